// decoder/decoder_state.h: CSurroundDecoder's state record and the extents of its arrays (private
// to decoder/; the tests read the record to prove the stages).
#pragma once

#include "decoder/surround_decoder.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Factor tables of the fast type-IV/type-III cosine transforms.
struct CSurroundDecoder::DctTables {
    std::array<double, 32> cosScale64;
    std::array<double, 32> sinScale64;
    std::array<double, 16> cosScale32;
    std::array<double, 16> sinScale32;
    std::array<double, 16> oddScale32;
    std::array<double, 8> cosScale16;
    std::array<double, 8> sinScale16;
    std::array<double, 8> oddScale16;
    std::array<std::array<double, 8>, 8> leafIV8;  // [k][i] = cos((2k+1)(2i+1) pi/32)
    std::array<std::array<double, 8>, 8> leafIII8; // [k][i] = cos((2k+1) i pi/16)
};

// Every field of the decoder. A plain record so tests and tools can read (and copy) the whole
// state; only the decoder's own operations write the decoder's copy.
struct CSurroundDecoder::DecoderState {
    static constexpr std::size_t kSubbands = 64;           // filter-bank subbands per channel
    static constexpr std::size_t kBands = 16;              // steering bands of consecutive subbands
    static constexpr std::size_t kHistoryLength = 1024;    // 16 blocks: the prototype's length
    static constexpr std::size_t kAccumLength = 128;       // overlap-add accumulator of a plane
    static constexpr std::size_t kMatrixCoefficients = 12; // six (left, right) pairs
    static constexpr std::size_t kGridCells = 9;           // 3 x 3 grid, stored row by row
    static constexpr std::size_t kPeakHistoryBlocks = 40;

    static constexpr std::size_t kHistoryBlocks = 16; // blocks in a filter-bank history
    // Lanes of a plane-major row: the six planes and two lanes that stay zero, so a row fills whole
    // vectors of 2, 4 or 8 doubles.
    static constexpr std::size_t kPlaneLanes = 8;

    // One input channel's analysis filter bank.
    struct AnalysisChannelState {
        // Scaled input: a ring of 16 blocks of 64 samples; block slot analysisOldest holds the
        // oldest block, the newest is the one before it.
        std::array<double, kHistoryLength> history;
        std::array<double, kAccumLength> windowed; // windowed polyphase sums of the current block
        std::array<double, kSubbands> folded;      // input of the 64-point transform
        std::array<double, kSubbands> subbands;    // subband samples of the current block
    };

    // A row of one value per plane, in plane order, lanes 6 and 7 zero.
    using PlaneRow = std::array<double, kPlaneLanes>;
    // A plane's 128 rows of the window and the accumulator, side by side.
    using PlaneRun = std::array<double, kAccumLength>;
    // Folded transform outputs v of the last 16 blocks, [block slot][plane][row]: row j < 64 holds
    // v[j] - v[63 - j], row 64 + j holds -v[j] - v[63 - j], the two differences the synthesis
    // window takes. A plane's rows lie side by side, so the window runs across rows.
    using FoldedHistory = std::array<std::array<PlaneRun, kPlanes>, kHistoryBlocks>;

    using BandArray = std::array<double, kBands>;
    using Matrix = std::array<double, kMatrixCoefficients>;

    // Configuration.
    int32_t rateKHz;
    int32_t outputChannels;
    int32_t centerSpread;
    int32_t steeredFronts;
    int32_t directFronts;
    double mediumGain;
    double mediumKeep;
    double verySlowGain;
    double verySlowKeep;
    double slowGain;
    double slowKeep;
    double fastGain;
    double fastKeep;

    // Steering, envelope and centre-gain state; one element per band, band 0 lowest.
    BandArray steerX; // +1 fully left, -1 fully right
    BandArray steerY; // +1 in phase (front), -1 out of phase (back)
    float directCenterLevel;
    float centerGain;
    BandArray envL;
    BandArray envR;
    BandArray envSum;
    BandArray envDiff;
    BandArray bandL;
    BandArray bandR;
    BandArray bandSum;
    BandArray bandDiff;
    BandArray bandGain;
    BandArray bandKeep;
    BandArray xVerySlow;
    BandArray yVerySlow;
    BandArray xSlow;
    BandArray ySlow;
    BandArray xMedium;
    BandArray yMedium;
    BandArray xFast;
    BandArray yFast;
    std::array<int32_t, kPeakHistoryBlocks> peakHistoryL; // newest first
    std::array<int32_t, kPeakHistoryBlocks> peakHistoryR;

    // Filter-bank state and tables. The mixed subbands have one lane per plane, so the six
    // planes go through the transform side by side; the window, the accumulator and the
    // samples are plane by plane, rows side by side. Planes the channel count leaves out keep
    // zeros (+0.0) there.
    std::array<int32_t, kBlockValues> inputBlock;
    std::array<AnalysisChannelState, 2> analysis;      // 0 left, 1 right
    uint32_t analysisOldest;                           // block slot of the oldest analysis block
    uint32_t synthesisNewest;                          // block slot of the newest folded block
    alignas(64) std::array<PlaneRow, kSubbands> mixed; // mixed subbands of the current block
    alignas(64) FoldedHistory synthesisHistory;
    // Overlap-add accumulator: rows [0, 64) complete this block, [64, 128) the next.
    alignas(64) std::array<PlaneRun, kPlanes> accum;
    // Output samples of the current block, [plane][frame].
    alignas(64) std::array<std::array<int32_t, kBlockFrames>, kPlanes> pcm;
    DctTables dctTables;
    std::array<Matrix, kGridCells> steerMatrix; // rows front, middle, back; columns L, C, R
    Matrix bandMatrix;
    std::array<Matrix, kBands> interpMatrix;
    std::array<int32_t, kBands> bandWidth; // subbands per band; adds up to 64
    BandArray fastThreshold;
    BandArray mediumThreshold;
    BandArray slowThreshold;
};

using DecoderState = CSurroundDecoder::DecoderState;
