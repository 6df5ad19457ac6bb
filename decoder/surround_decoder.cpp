// decoder/surround_decoder.cpp: construction, the mode table, Configure and DecodeBlock.
#include "decoder/surround_decoder.h"

#include "decoder/block_pipeline.h"
#include "decoder/dct_tables.h"
#include "decoder/decoder_tables.h"
#include "sorvex/decoding.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace
{

// Sets up the decoder's state for a rate and mode and drives one block at a time through it.
// Configure wipes the state and rebuilds the gains, band layout and steering matrices from tables,
// so a changed setting reaches the sound only through it. DecodeBlock then runs either the scalar
// stages or one vector routine on the same state, and both routes share the delivery of the planes
// and the final advance of the analysis. Errors are returned before the state is touched.
static_assert(std::is_trivially_copyable_v<CSurroundDecoder::DecoderState>,
              "Configure clears the state bytewise");

// A decoding rate in kHz, truncated: 44100 and 88200 Hz are 44 and 88.
bool IsSupportedRate(int32_t rateKHz) noexcept
{
    for (const uint32_t rateHz : sorvex::kDecodingRates) {
        if (static_cast<int32_t>(rateHz / 1000) == rateKHz) { return true; }
    }
    return false;
}

void SetTrackGains(DecoderState& state) noexcept
{
    // Reads directFronts and rateKHz, so Configure must have stored both. A rate without a row in
    // kRateFactors keeps the base gains.
    state.mediumGain = kTrackBaseGains.medium;
    state.verySlowGain = kTrackBaseGains.verySlow;
    state.slowGain = kTrackBaseGains.slow;
    state.fastGain =
        state.directFronts != 0 ? kTrackBaseGains.fastDirect : kTrackBaseGains.fastSteered;
    for (const RateFactor& row : kRateFactors) {
        if (row.rateKHz == state.rateKHz) {
            state.mediumGain *= row.factor;
            state.verySlowGain *= row.factor;
            state.slowGain *= row.factor;
            state.fastGain *= row.factor;
        }
    }
    // Derived after the rate factor has been applied; taken earlier, keep and gain would no longer
    // add up to 1 and the tracks would settle at a wrong level.
    state.mediumKeep = 1.0 - state.mediumGain;
    state.verySlowKeep = 1.0 - state.verySlowGain;
    state.slowKeep = 1.0 - state.slowGain;
    state.fastKeep = 1.0 - state.fastGain;
}

void SetBandLayout(DecoderState& state) noexcept
{
    // Row 0 serves 32, 44 and 48 kHz, row 1 serves 64 and row 2 serves 88 and 96. Only the last
    // group also changes the thresholds.
    const bool high = state.rateKHz == 88 || state.rateKHz == 96;
    const std::size_t row = high ? 2 : (state.rateKHz == 64 ? 1 : 0);
    state.bandWidth = kBandWidths[row];

    // The order must match the rows of kTrackThresholds: fast, medium, slow.
    DecoderState::BandArray* const thresholds[3] = {&state.fastThreshold, &state.mediumThreshold,
                                                    &state.slowThreshold};
    for (std::size_t t = 0; t < 3; ++t) {
        // At the high rates band 3 takes entry 6, band 7 takes entry 14, and bands from 8 up share
        // entry 15.
        if (!high) {
            *thresholds[t] = kTrackThresholds[t];
            continue;
        }
        // Twice as many subbands per low band at high rates: take every second value, and the
        // last one for the wide upper bands.
        for (std::size_t b = 0; b < DecoderState::kBands; ++b) {
            (*thresholds[t])[b] = b < 8 ? kTrackThresholds[t][2 * b] : kTrackThresholds[t][15];
        }
    }
}

void LoadSteerMatrix(DecoderState& state) noexcept
{
    // Starts from a fresh copy, so the replacements below change this decoder's matrices and leave
    // the shared table as it is.
    state.steerMatrix = kSteerMatrices;
    if (state.outputChannels == 6) {
        // Centre column: front, middle and back cells; surround pairs are coefficients 6 to 11.
        for (std::size_t row = 0; row < 3; ++row) {
            // The nine cells are stored row by row, three to a row, so the centre column is cells
            // 1, 4 and 7.
            DecoderState::Matrix& cell = state.steerMatrix[3 * row + 1];
            for (std::size_t i = 0; i < 6; ++i) {
                cell[6 + i] = kSixChannelCenterSurrounds[row][i];
            }
        }
    }
    if (state.centerSpread != 0) {
        // Front row: front pairs are coefficients 0 to 5.
        for (std::size_t column = 0; column < 3; ++column) {
            // Cell 1 can be changed by both blocks. They write separate halves, coefficients 6 to
            // 11 above and 0 to 5 here, so neither undoes the other.
            DecoderState::Matrix& cell = state.steerMatrix[column];
            for (std::size_t i = 0; i < 6; ++i) {
                cell[i] = kSpreadFrontRow[column][i];
            }
        }
    }
}

} // namespace

CSurroundDecoder::CSurroundDecoder() noexcept : CSurroundDecoder(Path::Automatic) {}

CSurroundDecoder::CSurroundDecoder(Path path) noexcept
    : state(new (std::nothrow) DecoderState{}), activePath(Path::Reference), kernels(nullptr)
{
    // An unavailable path leaves the members at Reference with no kernels, which is a working
    // decoder. A failed allocation is not reported here; HasState tells the owner.
    const Path chosen = path == Path::Automatic ? AutomaticPath() : path;
    if (IsPathAvailable(chosen)) {
        activePath = chosen;
        kernels = SelectKernels(chosen);
    }
    // DecoderState{} leaves centerSpread 0, the one field Configure keeps.
    (void)Configure(44, 0); // a supported pair: fails only without the state
}

CSurroundDecoder::~CSurroundDecoder()
{
    delete state;
}

HRESULT CSurroundDecoder::Configure(int32_t rateKHz, int32_t mode) noexcept
{
    if (state == nullptr) { return E_OUTOFMEMORY; }
    if (!IsSupportedRate(rateKHz)) { return E_INVALIDARG; }
    int32_t channels = 0;
    int32_t steered = 0;
    int32_t direct = 0;
    // The three outputs are locals and cannot be null, so a failure here can only mean a bad mode.
    if (FAILED(DescribeMode(mode, &channels, &steered, &direct))) { return E_INVALIDARG; }

    // From here on nothing can fail. Clearing every byte leaves no trace of earlier audio and makes
    // the state depend only on (rate, mode, centerSpread).
    DecoderState& s = *state;
    // Saved before the wipe and put back before LoadSteerMatrix reads it; this is how a value from
    // SetCenterSpread comes into force.
    const int32_t spread = s.centerSpread;
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.rateKHz = rateKHz;
    s.outputChannels = channels;
    s.centerSpread = spread;
    s.steeredFronts = steered;
    s.directFronts = direct;

    // Direct fronts: the centre runs at the share level, which four channels (no centre) drop.
    s.directCenterLevel = direct != 0 && channels == 4 ? 0.0f : 0.3f;
    // Steered modes run the centre at 1, direct modes at 0.3, and direct modes with four channels
    // at 0.
    s.centerGain = direct != 0 ? s.directCenterLevel : 1.0f;
    // RefineByPeaks loads coefficients only for the block after it, so the first block needs
    // these. With the zeros left by the wipe its envelopes would stay at 0.
    for (std::size_t b = 0; b < DecoderState::kBands; ++b) {
        s.bandGain[b] = kAgileBandCoefficients[b];
        s.bandKeep[b] = 1.0 - kAgileBandCoefficients[b];
    }
    SetTrackGains(s);
    SetBandLayout(s);
    s.dctTables = kDctTables;
    LoadSteerMatrix(s);
    return S_OK;
}

HRESULT CSurroundDecoder::DecodeBlock(const int32_t* input, int32_t* frontLeft, int32_t* frontRight,
                                      int32_t* leftSurround, int32_t* rightSurround,
                                      int32_t* center, int32_t* backSurround) noexcept
{
    // Tested before the state, so a null pointer gives E_POINTER even when the state is missing
    // too.
    if (input == nullptr || frontLeft == nullptr || frontRight == nullptr ||
        leftSurround == nullptr || rightSurround == nullptr || center == nullptr ||
        backSurround == nullptr) {
        return E_POINTER;
    }
    if (state == nullptr) { return E_OUTOFMEMORY; }
    DecoderState& s = *state;
    // Either branch leaves its results in the state, where DeliverPlanes picks them up. The scalar
    // stages each build on the one before and cannot be reordered.
    if (kernels != nullptr) {
        RunVectorStages(s, *kernels, input);
    } else {
        LoadInput(s, input);
        AnalyseInputs(s);
        AnalyseSteering(s);
        MixSubbands(s);
        SynthesiseOutputs(s);
    }
    // The braces must list the destinations in plane order, with the centre fifth, after the
    // surrounds.
    DeliverPlanes(s, {frontLeft, frontRight, leftSurround, rightSurround, center, backSurround});
    // Belongs to both routes and runs once per block, after delivery.
    AdvanceAnalysis(s);
    return S_OK;
}

HRESULT CSurroundDecoder::SetCenterSpread(int32_t value) noexcept
{
    if (state == nullptr) { return E_OUTOFMEMORY; }
    state->centerSpread = value;
    return S_OK;
}

HRESULT CSurroundDecoder::GetCenterSpread(int32_t* value) const noexcept
{
    if (value == nullptr) { return E_POINTER; }
    if (state == nullptr) { return E_OUTOFMEMORY; }
    *value = state->centerSpread;
    return S_OK;
}

int32_t CSurroundDecoder::RateKHz() const noexcept
{
    return state != nullptr ? state->rateKHz : 0;
}

HRESULT CSurroundDecoder::DescribeMode(int32_t mode, int32_t* channels, int32_t* steered,
                                       int32_t* direct) noexcept
{
    // Pass-through (-1) is no decoding mode and is refused with the rest.
    if (!sorvex::IsDecodingMode(mode)) { return E_INVALIDARG; }
    // All three are tested before the first write, so a null among them leaves the others
    // unchanged. A bad mode is reported first.
    if (channels == nullptr || steered == nullptr || direct == nullptr) { return E_POINTER; }
    // The two flags are opposites: mode 5 gives steered 0 and direct 1, mode 2 the reverse.
    const bool directFronts = mode >= sorvex::kDirectFrontsOffset;
    *channels = static_cast<int32_t>(sorvex::ChannelCountOfMode(mode));
    *steered = directFronts ? 0 : 1;
    *direct = directFronts ? 1 : 0;
    return S_OK;
}
