// decoder/decoder_tables.cpp: the typed-in design tables of the decoder.
#include "decoder/decoder_tables.h"

// Modes 0/4, 1/5, 2/6 and 3/7 give 6, 5, 4 and 3 channels; 0 to 3 steer the fronts, 4 to 7 carry
// the inputs on them.
const BandTable kAgileBandCoefficients = {0.05, 0.05, 0.1, 0.2, 0.2, 0.3, 0.3, 0.35,
                                          0.35, 0.4,  0.4, 0.4, 0.4, 0.5, 0.5, 0.5};

const double kSteadyBandCoefficient = 0.01;

const TrackBaseGains kTrackBaseGains = {0.025, 0.002, 0.008, 0.1, 0.025};

// 64 kHz: the double nearest 1 / 1.3333.
const std::array<RateFactor, 5> kRateFactors = {{
    {32, 1.5},
    {44, 1.088},
    {64, 0.7500187504687618},
    {88, 0.54421768707483},
    {96, 0.5},
}};

const std::array<BandWidthRow, 3> kBandWidths = {{
    {1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 8, 8, 8, 12},
    {1, 1, 1, 1, 1, 1, 2, 2, 2, 4, 4, 4, 4, 8, 8, 20},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 6, 10, 32},
}};

const std::array<BandTable, 3> kTrackThresholds = {{
    {0.95, 0.95, 0.9, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7},
    {0.9, 0.9, 0.7, 0.6, 0.6, 0.5, 0.45, 0.45, 0.45, 0.45, 0.45, 0.45, 0.45, 0.45, 0.4, 0.4},
    {0.6, 0.5, 0.4, 0.3, 0.3, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.2, 0.2},
}};

// Each line: front left, centre, front right, left surround, back surround, right surround pairs.
const std::array<DecoderState::Matrix, DecoderState::kGridCells> kSteerMatrices = {{
    // front row (in phase)
    {0.86, -0.254, 0.354, 0.354, -0.254, 0.254, 0.5, -0.5, 0, 0, 0, 0},
    {0.354, -0.354, 0.707, 0.707, -0.354, 0.354, 0.354, -0.354, 0, 0, 0.354, -0.354},
    {0.254, -0.254, 0.354, 0.354, -0.254, 0.86, 0, 0, 0, 0, 0.5, -0.5},
    // middle row
    {1, 0, 0, 0.5, 0, 0.707, 0, 0, 0, 0, 0, -0.354},
    {0.707, 0, 0.5, 0.5, 0, 0.707, 0.5, -0.5, 0, 0, 0.5, -0.5},
    {0.707, 0, 0.5, 0, 0, 1, 0.354, 0, 0, 0, 0, 0},
    // back row (out of phase)
    {0.077, 0.154, 0.077, 0.154, 0.154, 0.308, 1, -0.414, 0, 0, 0, 0},
    {0.154, 0.154, 0.25, 0.25, 0.154, 0.154, 0.5, -0.5, 0, 0, 0.5, -0.5},
    {0.308, 0.154, 0.154, 0.077, 0.154, 0.077, 0, 0, 0, 0, 0.414, -1},
}};

// Left surround, back surround, right surround pairs.
const std::array<PairTriple, 3> kSixChannelCenterSurrounds = {{
    {0.25, -0.25, 0.354, -0.354, 0.25, -0.25},
    {0.354, -0.354, 0.5, -0.5, 0.354, -0.354},
    {0, 0, 0.707, -0.707, 0, 0},
}};

// Front left, centre, front right pairs.
const std::array<PairTriple, 3> kSpreadFrontRow = {{
    {0.95, -0.1, 0.254, 0.254, -0.1, 0.6},
    {0.86, -0.254, 0.354, 0.354, -0.254, 0.86},
    {0.6, -0.1, 0.254, 0.254, -0.1, 0.95},
}};
