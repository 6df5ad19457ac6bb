// decoder/surround_decoder.h: CSurroundDecoder, the matrix surround decoder engine.
#pragma once

#include "platform/win_base.h"
#include "sorvex/decoding.h"

#include <array>
#include <cstddef>
#include <cstdint>

struct DecoderKernels;

// Turns blocks of 64 stereo frames into six planes of 64 samples: analysis filter bank, per-band
// steering analysis, 6 x 2 matrix mixing and synthesis filter banks. The state is one record taken
// at construction and never resized; nothing on DecodeBlock's path allocates, locks or throws.
// Not safe for concurrent use: the owner serialises every call (the media object does so under its
// object lock). Not copyable.
class CSurroundDecoder
{
public:
    static constexpr std::size_t kBlockFrames = 64;  // stereo frames per block
    static constexpr std::size_t kBlockValues = 128; // interleaved input values per block
    static constexpr std::size_t kPlanes = sorvex::kPlaneCount; // output planes, plane order

    // Plane order of the outputs and of DecodeBlock's destinations, as <sorvex/decoding.h> has it.
    static constexpr std::size_t kPlaneFrontLeft = sorvex::kPlaneFrontLeft;
    static constexpr std::size_t kPlaneFrontRight = sorvex::kPlaneFrontRight;
    static constexpr std::size_t kPlaneLeftSurround = sorvex::kPlaneLeftSurround;
    static constexpr std::size_t kPlaneRightSurround = sorvex::kPlaneRightSurround;
    static constexpr std::size_t kPlaneCenter = sorvex::kPlaneCenter;
    static constexpr std::size_t kPlaneBackSurround = sorvex::kPlaneBackSurround;

    // Every field of the decoder, and the factor tables of its cosine transforms; both private to
    // decoder/ (decoder/decoder_state.h), which its own files and the tests include.
    struct DecoderState;
    struct DctTables;

    // The code that runs DecodeBlock. Every path gives bit for bit the same outputs and state:
    // Reference is the plain scalar code, the others the x86 vector units of that width.
    // Automatic takes the widest one the processor (and its operating system) supports.
    enum class Path : int32_t { Automatic, Reference, Sse2, Avx2, Avx512 };

    // Configured for 44 kHz, mode 0, centerSpread 0, on the Automatic path. Takes the state's
    // memory (about 140 KB): see HasState.
    CSurroundDecoder() noexcept;

    // The same, on the given path; a path this machine cannot run falls back to Reference.
    explicit CSurroundDecoder(Path path) noexcept;

    ~CSurroundDecoder();

    CSurroundDecoder(const CSurroundDecoder&) = delete;
    CSurroundDecoder& operator=(const CSurroundDecoder&) = delete;
    CSurroundDecoder(CSurroundDecoder&&) = delete;
    CSurroundDecoder& operator=(CSurroundDecoder&&) = delete;

    // False only when the constructor could not have the state's memory; the owner then gives up
    // on the decoder. Without its state every operation below answers E_OUTOFMEMORY (after its
    // pointer checks) and changes nothing.
    bool HasState() const noexcept { return state != nullptr; }

    // Whether this machine can run the path (Automatic and Reference always can).
    static bool IsPathAvailable(Path path) noexcept;

    // The path DecodeBlock runs: never Automatic.
    Path ActivePath() const noexcept { return activePath; }

    // (Re)initialises everything for a rate in kHz (32, 44, 48, 64, 88, 96) and a decoder mode
    // (0 to 7); decoding restarts from silence. E_INVALIDARG for any other rate or mode, and then
    // nothing changes, the audio history included. centerSpread is kept.
    HRESULT Configure(int32_t rateKHz, int32_t mode) noexcept;

    // Decodes one block: input is 128 values (64 frames, left before right); each destination
    // receives 64 samples (zeros for the planes the channel count leaves out). The output is the
    // input 960 samples (15 blocks) later. E_POINTER if any pointer is null, and then nothing is
    // read, written or changed; otherwise S_OK.
    HRESULT DecodeBlock(const int32_t* input, int32_t* frontLeft, int32_t* frontRight,
                        int32_t* leftSurround, int32_t* rightSurround, int32_t* center,
                        int32_t* backSurround) noexcept;

    // Stores the value (any value; nonzero selects the spread front row). It reaches the mixing
    // matrices only at the next Configure. S_OK.
    HRESULT SetCenterSpread(int32_t value) noexcept;

    // Writes the stored centerSpread; E_POINTER if value is null, S_OK otherwise.
    HRESULT GetCenterSpread(int32_t* value) const noexcept;

    // A mode's channel count (sorvex::ChannelCountOfMode), steered-fronts flag (modes 0 to 3) and
    // direct-fronts flag (modes 4 to 7). E_INVALIDARG with the outputs untouched
    // for a mode outside 0 to 7, E_POINTER if an output is null.
    static HRESULT DescribeMode(int32_t mode, int32_t* channels, int32_t* steered,
                                int32_t* direct) noexcept;

    // The rate in kHz the decoder runs at since its last Configure (0 without its state).
    int32_t RateKHz() const noexcept;

    // The whole state (decoder/decoder_state.h), read-only, for tests and diagnostics.
    const DecoderState& State() const noexcept { return *state; }

private:
    friend class CDecodePipeline;

    DecoderState* state; // owned; null only when its memory could not be had
    Path activePath;
    const DecoderKernels* kernels; // null on the Reference path
};

// Decodes runs of blocks of one stream on several cores. The analysis banks, the steering and
// mixing, and the planes' synthesis run on threads taken at set-up, a few blocks apart, handing
// the blocks on through rings whose memory is also taken then. The outputs, and the decoder's
// state after a run, are the bytes DecodeBlock gives block by block, at every thread count and
// on every path. One thread (the default) is DecodeBlock block by block on the caller's thread.
// One caller at a time (the media object calls it under its object lock); not copyable.
class CDecodePipeline
{
public:
    // More threads than stages (analysis, steering, six planes) would find no work.
    static constexpr uint32_t kMaxThreads = 8;

    CDecodePipeline() noexcept = default;
    // Stops and joins the workers.
    ~CDecodePipeline();

    CDecodePipeline(const CDecodePipeline&) = delete;
    CDecodePipeline& operator=(const CDecodePipeline&) = delete;
    CDecodePipeline(CDecodePipeline&&) = delete;
    CDecodePipeline& operator=(CDecodePipeline&&) = delete;

    // Runs on threads threads from now on, the caller's among them (0 and 1: the caller's alone;
    // above kMaxThreads: kMaxThreads). Where the system gives fewer threads, runs on those it
    // gave (Threads() says how many) and returns S_OK; E_OUTOFMEMORY when the rings could not
    // be had, and then it runs on the caller's thread alone. Not during Decode.
    HRESULT SetThreads(uint32_t threads) noexcept;

    // The threads Decode runs on, the caller's included.
    uint32_t Threads() const noexcept { return threadCount; }

    // Decodes blocks blocks of 128 values from input; plane p of block b goes to destinations[p]
    // + 64 b. E_POINTER if a pointer is null, E_OUTOFMEMORY for a decoder without its state
    // (nothing changes then), otherwise S_OK. Returns once every block is out.
    HRESULT Decode(CSurroundDecoder& decoder, const int32_t* input, uint32_t blocks,
                   const std::array<int32_t*, CSurroundDecoder::kPlanes>& destinations) noexcept;

    // One part of work cut into parts that touch disjoint memory.
    using Part = void (*)(void* context, uint32_t part, uint32_t parts) noexcept;

    // Runs part(context, i, count) for every i below count = min(parts, Threads()), at least 1, on
    // the pipeline's threads, part 0 on the caller's, and returns once all have run: the work
    // around a Decode (the samples' conversions) uses the threads that wait between runs. With
    // one thread, runs part 0 of 1 on the caller. Not during Decode.
    void RunParts(Part part, void* context, uint32_t parts) noexcept;

    struct Runtime; // the workers, their counters and the rings (decode_pipeline.cpp)

private:
    void Stop() noexcept;

    Runtime* runtime = nullptr;
    uint32_t threadCount = 1;
};
