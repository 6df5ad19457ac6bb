// decoder/vector_pipeline.cpp: choice of the vector path and the views of the state its kernels
// work on.
#include "decoder/block_pipeline.h"

#include <cstddef>

namespace
{

using Path = CSurroundDecoder::Path;

bool Supports(Path path) noexcept
{
    // The built-in checks the operating system's saving of the wide registers too.
    __builtin_cpu_init();
    switch (path) {
    case Path::Automatic:
    case Path::Reference:
        return true;
    case Path::Sse2:
        return __builtin_cpu_supports("sse2") != 0;
    case Path::Avx2:
        return __builtin_cpu_supports("avx2") != 0;
    case Path::Avx512:
        return __builtin_cpu_supports("avx512f") != 0;
    }
    return false;
}

KernelDctTables DctView(const CSurroundDecoder::DctTables& t) noexcept
{
    return {t.cosScale64.data(), t.sinScale64.data(), t.cosScale32.data(), t.sinScale32.data(),
            t.oddScale32.data(), t.cosScale16.data(), t.sinScale16.data(), t.oddScale16.data(),
            t.leafIV8[0].data(), t.leafIII8[0].data()};
}

static_assert(sizeof(CSurroundDecoder::DctTables::leafIV8) == 64 * sizeof(double),
              "the leaves are 8 x 8 doubles without gaps");
static_assert(sizeof(DecoderState::Matrix) * DecoderState::kBands ==
                  sizeof(CSurroundDecoder::DecoderState::interpMatrix),
              "the band matrices lie back to back");
static_assert(sizeof(CSurroundDecoder::DecoderState::steerMatrix) ==
                  DecoderState::kGridCells * sizeof(DecoderState::Matrix),
              "the grid cells lie back to back");
static_assert(DecoderState::kPlaneLanes == kKernelLanes, "one layout of the planes");
static_assert(sizeof(DecoderState::PlaneRow) == kKernelLanes * sizeof(double), "rows without gaps");

} // namespace

bool CSurroundDecoder::IsPathAvailable(Path path) noexcept
{
    return Supports(path);
}

Path AutomaticPath() noexcept
{
    if (Supports(Path::Avx512)) { return Path::Avx512; }
    if (Supports(Path::Avx2)) { return Path::Avx2; }
    if (Supports(Path::Sse2)) { return Path::Sse2; }
    return Path::Reference;
}

const DecoderKernels* SelectKernels(Path path) noexcept
{
    switch (path) {
    case Path::Sse2:
        return &kSse2Kernels;
    case Path::Avx2:
        return &kAvx2Kernels;
    case Path::Avx512:
        return &kAvx512Kernels;
    default:
        return nullptr;
    }
}

namespace
{

// The views the kernels read and write: pointers into the decoder's state, stage by stage.
AnalysisView AnalysisViewOf(DecoderState& state, const int32_t* input,
                            const KernelDctTables& dct) noexcept
{
    AnalysisView analysis{};
    analysis.input = input;
    analysis.inputBlock = state.inputBlock.data();
    analysis.oldest = state.analysisOldest;
    for (std::size_t c = 0; c < 2; ++c) {
        analysis.history[c] = state.analysis[c].history.data();
        analysis.windowed[c] = state.analysis[c].windowed.data();
        analysis.folded[c] = state.analysis[c].folded.data();
        analysis.subbands[c] = state.analysis[c].subbands.data();
    }
    analysis.window = kPrototypeWindow.data();
    analysis.dct = &dct;
    return analysis;
}

// synthesised: one flag per plane, kept by the caller for as long as the view is used.
SynthesisView SynthesisViewOf(DecoderState& state, const uint8_t* synthesised,
                              const KernelDctTables& dct) noexcept
{
    SynthesisView synthesis{};
    synthesis.subbands[0] = state.analysis[0].subbands.data();
    synthesis.subbands[1] = state.analysis[1].subbands.data();
    synthesis.bandMatrices = state.interpMatrix[0].data();
    synthesis.bandWidth = state.bandWidth.data();
    synthesis.directFronts = state.directFronts;
    synthesis.synthesised = synthesised;
    synthesis.mixed = state.mixed[0].data();
    synthesis.history = state.synthesisHistory[0][0].data();
    synthesis.newest = state.synthesisNewest;
    synthesis.accum = state.accum[0].data();
    synthesis.pcm = state.pcm[0].data();
    synthesis.centerGain = static_cast<double>(state.centerGain);
    double first = 0.0;
    double second = 0.0;
    synthesis.centerShare = CenterShareFactors(state, first, second) ? 1 : 0;
    synthesis.shareFirst = first;
    synthesis.shareSecond = second;
    synthesis.centerAtConversion = nullptr;
    synthesis.mixAll = 1;
    synthesis.window = kPrototypeWindow.data();
    synthesis.dct = &dct;
    return synthesis;
}

} // namespace

void RunVectorStages(DecoderState& state, const DecoderKernels& kernels,
                     const int32_t* input) noexcept
{
    const KernelDctTables dct = DctView(state.dctTables);
    kernels.analyse(AnalysisViewOf(state, input, dct));

    DecoderState::BandArray x{};
    DecoderState::BandArray y{};
    SteerBands(state, x, y, &kernels);
    InterpolateBlock(state, &kernels, x, y, state.interpMatrix);
    // The mixing leaves the last band's matrix behind, as MixSubbands does.
    state.bandMatrix = state.interpMatrix[DecoderState::kBands - 1];

    state.synthesisNewest = (state.synthesisNewest + 1) & (DecoderState::kHistoryBlocks - 1);
    uint8_t synthesised[CSurroundDecoder::kPlanes];
    for (std::size_t p = 0; p < CSurroundDecoder::kPlanes; ++p) {
        synthesised[p] = IsPlaneSynthesised(state.outputChannels, p) ? 1 : 0;
    }
    kernels.synthesise(SynthesisViewOf(state, synthesised, dct));
}

void AnalyseBlock(DecoderState& state, const DecoderKernels* kernels, const int32_t* input,
                  double* left, double* right) noexcept
{
    if (kernels == nullptr) {
        LoadInput(state, input);
        AnalyseInputsInto(state, left, right);
        return;
    }
    const KernelDctTables dct = DctView(state.dctTables);
    AnalysisView analysis = AnalysisViewOf(state, input, dct);
    analysis.subbands[0] = left;
    analysis.subbands[1] = right;
    kernels->analyse(analysis);
}

void SteerBlock(DecoderState& state, const DecoderKernels* kernels) noexcept
{
    DecoderState::BandArray x{};
    DecoderState::BandArray y{};
    SteerBands(state, x, y, kernels);
    InterpolateBlock(state, kernels, x, y, state.interpMatrix);
    state.bandMatrix = state.interpMatrix[DecoderState::kBands - 1];
}

void InterpolateBlock(const DecoderState& state, const DecoderKernels* kernels,
                      const DecoderState::BandArray& x, const DecoderState::BandArray& y,
                      std::array<DecoderState::Matrix, DecoderState::kBands>& matrices) noexcept
{
    if (kernels == nullptr) {
        for (std::size_t b = 0; b < DecoderState::kBands; ++b) {
            InterpolateMatrix(state.steerMatrix, x[b], y[b], matrices[b]);
        }
        return;
    }
    InterpolationView interpolation{};
    interpolation.grid = state.steerMatrix[0].data();
    interpolation.x = x.data();
    interpolation.y = y.data();
    interpolation.matrices = matrices[0].data();
    kernels->interpolate(interpolation);
}

void SynthesiseBlockPlanes(DecoderState& state, const DecoderKernels* kernels,
                           const PlaneSynthesis& job) noexcept
{
    if (kernels == nullptr) {
        MixInto(state, job.left, job.right, *job.matrices, job.mixed);
        SynthesisePlanes(state, job.mixed, job.planes, job.newest, job.centerAtConversion);
        return;
    }
    const KernelDctTables dct = DctView(state.dctTables);
    SynthesisView synthesis = SynthesisViewOf(state, job.planes, dct);
    synthesis.subbands[0] = job.left;
    synthesis.subbands[1] = job.right;
    synthesis.bandMatrices = (*job.matrices)[0].data();
    synthesis.mixed = job.mixed[0].data();
    synthesis.newest = job.newest;
    synthesis.centerShare = 0;
    synthesis.centerAtConversion = job.centerAtConversion;
    synthesis.mixAll = 0;
    kernels->synthesise(synthesis);
}
