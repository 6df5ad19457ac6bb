// The C interface: the handle over the two engines, the checks of each call, and a live stream's
// interleaved and integer samples on their way through.
#include "upmix/file_upmixer.h"
#include "upmix/layout_mixer.h"
#include "upmix/live_upmixer.h"
#include "upmix/pcm_channels.h"
#include "upmix/upmix_settings.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <sorvex/pcm_samples.h>
#include <sorvex/upmix.h>

namespace
{

// A live stream's interleaved or integer samples go through the engine in pieces this long.
constexpr std::size_t kLivePieceFrames = 256;

// Integer PCM to a full-scale float for a live stream.
float PcmToFloat(int32_t sample) noexcept
{
    return static_cast<float>(static_cast<double>(sample) * (1.0 / sorvex::kPcmFullScale));
}

LiveControls LiveControlsOf(const SorvexOptions& options, const UpmixSettings& settings) noexcept
{
    LiveControls controls;
    controls.directFronts = settings.mode >= sorvex::kDirectFrontsOffset;
    controls.centerSpread = settings.centerSpread;
    controls.lfeCutoffHz = options.lfe_cutoff_hz;
    return controls;
}

} // namespace

// The handle: the settings and one of the two engines, with what a live stream's interleaved and
// integer samples need on the way through.
struct SorvexUpmixer {
    UpmixSettings settings;
    CFileUpmixer* file = nullptr;
    CLiveUpmixer* live = nullptr;
    bool liveFinished = false;
    std::array<uint64_t, sorvex::kMaxLayoutChannels> liveClipped = {}; // per output channel
    std::array<std::array<float, kLivePieceFrames>, 2> pieceIn = {};
    std::array<std::array<float, kLivePieceFrames>, sorvex::kMaxLayoutChannels> pieceOut = {};
    std::array<double, kLivePieceFrames> pieceValues = {};   // one output channel on its way to PCM
    std::array<int32_t, kLivePieceFrames> pieceSamples = {}; // one channel's PCM, in or out

    ~SorvexUpmixer()
    {
        delete file;
        delete live;
    }

    uint32_t Channels() const noexcept { return settings.layout->channels; }
    bool Finished() const noexcept { return live != nullptr && liveFinished; }
};

namespace
{

// A live stream: planes through the engine, the output planes put in layout order.
void LivePlanes(SorvexUpmixer& u, const float* const* input, float* const* output,
                std::size_t frames) noexcept
{
    std::array<float*, sorvex::kMaxLayoutChannels> layoutPlanes = {};
    for (std::size_t c = 0; c < u.Channels(); ++c) {
        layoutPlanes[u.settings.outputOrder[c]] = output[c];
    }
    const float* const silence[2] = {nullptr, nullptr};
    u.live->Process(input != nullptr ? input : silence, layoutPlanes.data(), frames);
}

// count frames of a live stream's interleaved stereo from frame `from` into the input piece
// (null input: silence).
void ReadLivePiece(SorvexUpmixer& u, const void* input, std::size_t from,
                   std::size_t count) noexcept
{
    const uint32_t bits = u.settings.bits;
    for (std::size_t ch = 0; ch < 2; ++ch) {
        float* const to = u.pieceIn[ch].data();
        if (input == nullptr) {
            std::fill_n(to, count, 0.0f);
            continue;
        }
        if (bits == 0) {
            const float* const samples = static_cast<const float*>(input) + 2 * from + ch;
            for (std::size_t i = 0; i < count; ++i) {
                to[i] = samples[2 * i];
            }
            continue;
        }
        UnpackChannel(static_cast<const uint8_t*>(input) + (2 * from + ch) * bits / 8, 2 * bits / 8,
                      count, bits, u.pieceSamples.data());
        for (std::size_t i = 0; i < count; ++i) {
            to[i] = PcmToFloat(u.pieceSamples[i]);
        }
    }
}

// The output piece's count frames into interleaved output from frame `from`.
void WriteLivePiece(SorvexUpmixer& u, void* output, std::size_t from, std::size_t count) noexcept
{
    const uint32_t bits = u.settings.bits;
    const std::size_t channels = u.Channels();
    for (std::size_t c = 0; c < channels; ++c) {
        const float* const samples = u.pieceOut[c].data();
        if (bits == 0) {
            float* const to = static_cast<float*>(output) + from * channels + c;
            for (std::size_t i = 0; i < count; ++i) {
                to[i * channels] = samples[i];
            }
            continue;
        }
        // Rounded and limited as the file alignment's integer layouts are.
        std::copy_n(samples, count, u.pieceValues.begin());
        u.liveClipped[c] +=
            CLayoutMixer::RoundToPcm(u.pieceValues.data(), count, bits, u.pieceSamples.data());
        PackChannel(u.pieceSamples.data(), count, bits,
                    static_cast<uint8_t*>(output) + (from * channels + c) * bits / 8,
                    channels * bits / 8);
    }
}

// A live stream's interleaved samples (null input: silence) in pieces through the planes.
void LiveInterleaved(SorvexUpmixer& u, const void* input, void* output, std::size_t frames) noexcept
{
    std::array<float*, sorvex::kMaxLayoutChannels> planes = {};
    for (std::size_t c = 0; c < u.Channels(); ++c) {
        planes[c] = u.pieceOut[c].data();
    }
    const float* const in[2] = {u.pieceIn[0].data(), u.pieceIn[1].data()};
    for (std::size_t done = 0; done < frames; done += kLivePieceFrames) {
        const std::size_t count = std::min(frames - done, kLivePieceFrames);
        ReadLivePiece(u, input, done, count);
        LivePlanes(u, in, planes.data(), count);
        WriteLivePiece(u, output, done, count);
    }
}

// The checks every processing call makes, in order, before it touches anything.
int CheckCall(const SorvexUpmixer* u, bool hasInput, std::size_t frames, bool hasOutput,
              std::size_t capacity, const size_t* written) noexcept
{
    if (u == nullptr || written == nullptr) { return SORVEX_ERROR_NULL_POINTER; }
    if (frames != 0 && (!hasInput || !hasOutput)) { return SORVEX_ERROR_NULL_POINTER; }
    if (u->Finished() || (u->file != nullptr && u->file->Finished())) {
        return SORVEX_ERROR_FINISHED;
    }
    if (capacity < sorvex_max_output_frames(u, frames) && frames != 0) {
        return SORVEX_ERROR_OUTPUT_TOO_SMALL;
    }
    return SORVEX_OK;
}

// A checked call's work: interleaved samples or planes in, into target, by either engine.
int Process(SorvexUpmixer& u, const void* interleaved, const float* const* planes,
            std::size_t frames, OutputTarget& target, size_t& written) noexcept
{
    written = 0;
    if (frames == 0) { return SORVEX_OK; }
    if (u.file != nullptr) {
        const int result = u.file->Process(interleaved, planes, frames, target);
        written = target.written;
        return result;
    }
    if (planes != nullptr) {
        LivePlanes(u, planes, target.planes, frames);
    } else {
        LiveInterleaved(u, interleaved, target.interleaved, frames);
    }
    written = frames;
    return SORVEX_OK;
}

int Finish(SorvexUpmixer* u, void* interleaved, float* const* planes, std::size_t capacity,
           size_t* written) noexcept
{
    if (u == nullptr || written == nullptr || (interleaved == nullptr && planes == nullptr)) {
        return SORVEX_ERROR_NULL_POINTER;
    }
    *written = 0;
    if (u->Finished() || (u->file != nullptr && u->file->Finished())) {
        return SORVEX_ERROR_FINISHED;
    }
    if (capacity < sorvex_max_output_frames(u, 0)) { return SORVEX_ERROR_OUTPUT_TOO_SMALL; }
    if (u->file != nullptr) {
        OutputTarget target;
        target.interleaved = interleaved;
        target.planes = planes;
        target.capacity = capacity;
        const int error = u->file->Finish(target);
        *written = target.written;
        return error;
    }
    // What the latency still holds comes out as if silence followed.
    if (planes != nullptr) {
        LivePlanes(*u, nullptr, planes, CLiveUpmixer::kLatencyFrames);
    } else {
        LiveInterleaved(*u, nullptr, interleaved, CLiveUpmixer::kLatencyFrames);
    }
    u->liveFinished = true;
    *written = CLiveUpmixer::kLatencyFrames;
    return SORVEX_OK;
}

} // namespace

extern "C" {

const char* sorvex_version(void)
{
    return SORVEX_LIBRARY_VERSION;
}

void sorvex_options_init(SorvexOptions* options)
{
    if (options == nullptr) { return; }
    *options = SorvexOptions();
    options->layout = SORVEX_LAYOUT_5_1;
    options->mode = SORVEX_MODE_FROM_LAYOUT;
    options->lfe_cutoff_hz = sorvex::kLfeCutoffDefaultHz;
    options->alignment = SORVEX_ALIGN_FILE;
    options->sample_format = SORVEX_SAMPLE_FLOAT32;
    options->threads = 1;
}

int sorvex_layout_info(int32_t layout, SorvexLayoutInfo* info)
{
    if (info == nullptr) { return SORVEX_ERROR_NULL_POINTER; }
    if (layout < 0 || layout >= SORVEX_LAYOUT_COUNT) { return SORVEX_ERROR_LAYOUT; }
    const sorvex::SpeakerLayout& row = sorvex::kSpeakerLayouts[static_cast<std::size_t>(layout)];
    *info = SorvexLayoutInfo();
    info->name = row.name;
    info->channels = row.channels;
    info->channel_mask = row.channelMask;
    for (std::size_t c = 0; c < row.channels; ++c) {
        info->speakers[c] = row.channel[c].speaker;
    }
    info->steered_mode = row.steeredMode;
    info->has_lfe = row.HasLfe() ? 1 : 0;
    info->has_surrounds = row.HasSurrounds() ? 1 : 0;
    return SORVEX_OK;
}

int32_t sorvex_layout_find(const char* name)
{
    if (name == nullptr) { return -1; }
    const sorvex::SpeakerLayout* layout = sorvex::FindSpeakerLayout(name);
    return layout == nullptr ? -1 : static_cast<int32_t>(layout - sorvex::kSpeakerLayouts.data());
}

const char* sorvex_speaker_name(uint32_t speaker)
{
    return sorvex::NameOfSpeaker(speaker);
}

uint32_t sorvex_speaker_bit(const char* name)
{
    if (name == nullptr) { return 0; }
    for (const sorvex::SpeakerName& row : sorvex::kSpeakerNames) {
        std::size_t i = 0;
        while (row.name[i] != '\0' &&
               std::toupper(static_cast<unsigned char>(name[i])) == row.name[i]) {
            ++i;
        }
        if (row.name[i] == '\0' && name[i] == '\0') { return row.bit; }
    }
    return 0;
}

SorvexUpmixer* sorvex_create(uint32_t input_rate, const SorvexOptions* options, int* error)
{
    int ignored = 0;
    int& result = error != nullptr ? *error : ignored;
    SorvexOptions defaults;
    sorvex_options_init(&defaults);
    const SorvexOptions& wanted = options != nullptr ? *options : defaults;
    result = CheckUpmixOptions(input_rate, wanted);
    if (result != SORVEX_OK) { return nullptr; }
    SorvexUpmixer* upmixer = new (std::nothrow) SorvexUpmixer;
    if (upmixer == nullptr) {
        result = SORVEX_ERROR_OUT_OF_MEMORY;
        return nullptr;
    }
    upmixer->settings = ResolveUpmixOptions(input_rate, wanted);
    const UpmixSettings& settings = upmixer->settings;
    if (settings.live) {
        upmixer->live = CLiveUpmixer::Create(
            *settings.layout, settings.outputRate, settings.surroundDelayFrames, settings.lfeGain,
            settings.surroundWidth, LiveControlsOf(wanted, settings));
        result = upmixer->live != nullptr ? SORVEX_OK : SORVEX_ERROR_OUT_OF_MEMORY;
    } else {
        upmixer->file = CFileUpmixer::Create(settings, &result);
    }
    if (result != SORVEX_OK) {
        delete upmixer;
        return nullptr;
    }
    return upmixer;
}

void sorvex_destroy(SorvexUpmixer* upmixer)
{
    delete upmixer;
}

uint32_t sorvex_output_rate(const SorvexUpmixer* upmixer)
{
    return upmixer != nullptr ? upmixer->settings.outputRate : 0;
}

uint32_t sorvex_output_channels(const SorvexUpmixer* upmixer)
{
    return upmixer != nullptr ? upmixer->Channels() : 0;
}

uint32_t sorvex_channel_mask(const SorvexUpmixer* upmixer)
{
    return upmixer != nullptr ? upmixer->settings.channelMask : 0;
}

uint32_t sorvex_channel_speaker(const SorvexUpmixer* upmixer, uint32_t channel)
{
    if (upmixer == nullptr || channel >= upmixer->Channels()) { return 0; }
    return upmixer->settings.speakers[upmixer->settings.outputOrder[channel]];
}

const char* sorvex_channel_name(const SorvexUpmixer* upmixer, uint32_t channel)
{
    const uint32_t speaker = sorvex_channel_speaker(upmixer, channel);
    return speaker != 0 ? sorvex_speaker_name(speaker) : nullptr;
}

uint32_t sorvex_latency(const SorvexUpmixer* upmixer)
{
    return upmixer != nullptr && upmixer->live != nullptr ? CLiveUpmixer::kLatencyFrames : 0;
}

size_t sorvex_max_output_frames(const SorvexUpmixer* upmixer, size_t input_frames)
{
    if (upmixer == nullptr) { return 0; }
    if (upmixer->file != nullptr) { return upmixer->file->MaxOutputFrames(input_frames); }
    return input_frames != 0 ? input_frames : CLiveUpmixer::kLatencyFrames;
}

uint64_t sorvex_clipped_samples(const SorvexUpmixer* upmixer, uint32_t channel)
{
    if (upmixer == nullptr || channel >= upmixer->Channels()) { return 0; }
    return upmixer->file != nullptr ? upmixer->file->Clipped(channel)
                                    : upmixer->liveClipped[channel];
}

int sorvex_process(SorvexUpmixer* upmixer, const void* input, size_t input_frames, void* output,
                   size_t output_capacity, size_t* output_frames)
{
    const int error = CheckCall(upmixer, input != nullptr, input_frames, output != nullptr,
                                output_capacity, output_frames);
    if (error != SORVEX_OK) { return error; }
    OutputTarget target;
    target.interleaved = output;
    target.capacity = output_capacity;
    return Process(*upmixer, input, nullptr, input_frames, target, *output_frames);
}

int sorvex_process_planar(SorvexUpmixer* upmixer, const float* const* input, size_t input_frames,
                          float* const* output, size_t output_capacity, size_t* output_frames)
{
    const int error = CheckCall(upmixer, input != nullptr, input_frames, output != nullptr,
                                output_capacity, output_frames);
    if (error != SORVEX_OK) { return error; }
    if (upmixer->settings.bits != 0) { return SORVEX_ERROR_NOT_FLOAT; }
    OutputTarget target;
    target.planes = output;
    target.capacity = output_capacity;
    return Process(*upmixer, nullptr, input, input_frames, target, *output_frames);
}

int sorvex_finish(SorvexUpmixer* upmixer, void* output, size_t output_capacity,
                  size_t* output_frames)
{
    return Finish(upmixer, output, nullptr, output_capacity, output_frames);
}

int sorvex_finish_planar(SorvexUpmixer* upmixer, float* const* output, size_t output_capacity,
                         size_t* output_frames)
{
    if (upmixer != nullptr && upmixer->settings.bits != 0) { return SORVEX_ERROR_NOT_FLOAT; }
    return Finish(upmixer, nullptr, output, output_capacity, output_frames);
}

int sorvex_reset(SorvexUpmixer* upmixer)
{
    if (upmixer == nullptr) { return SORVEX_ERROR_NULL_POINTER; }
    if (upmixer->file != nullptr) { return upmixer->file->Reset(); }
    upmixer->live->Reset();
    upmixer->liveFinished = false;
    upmixer->liveClipped.fill(0);
    return SORVEX_OK;
}

int sorvex_set_live_controls(SorvexUpmixer* upmixer, const SorvexLiveControls* controls)
{
    if (upmixer == nullptr || controls == nullptr) { return SORVEX_ERROR_NULL_POINTER; }
    if (upmixer->live == nullptr) { return SORVEX_ERROR_NOT_LIVE; }
    if (!IsInRange(controls->lfe_cutoff_hz, sorvex::kLfeCutoffMinHz, sorvex::kLfeCutoffMaxHz)) {
        return SORVEX_ERROR_LFE_CUTOFF;
    }
    LiveControls wanted;
    wanted.directFronts = controls->direct_fronts != 0;
    wanted.centerSpread = controls->center_spread != 0 ? 1 : 0;
    wanted.bypass = controls->bypass != 0;
    wanted.lfeCutoffHz = controls->lfe_cutoff_hz;
    upmixer->live->SetControls(wanted);
    return SORVEX_OK;
}

} // extern "C"
