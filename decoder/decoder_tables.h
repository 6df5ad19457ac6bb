// decoder/decoder_tables.h: the typed-in design tables of the decoder (private to decoder/).
#pragma once

#include "decoder/decoder_state.h"

#include <array>
#include <cstddef>
#include <cstdint>

using BandTable = std::array<double, DecoderState::kBands>;
using BandWidthRow = std::array<int32_t, DecoderState::kBands>;
// Three coefficient pairs: either the front pairs (front left, centre, front right) or the
// surround pairs (left surround, back surround, right surround) of a matrix.
using PairTriple = std::array<double, 6>;

// Envelope gains per band, band 0 first; the keep is 1 - gain.
extern const BandTable kAgileBandCoefficients;
// The slow envelope gain of every band once both channels are dominated by one or two bands.
extern const double kSteadyBandCoefficient;

// Base gains of the four steering tracks, before the rate factor.
struct TrackBaseGains {
    double medium;
    double verySlow;
    double slow;
    double fastSteered; // steered-fronts family
    double fastDirect;  // direct-fronts family
};
extern const TrackBaseGains kTrackBaseGains;

// Factor applied to all four track gains; 48 kHz has none and is absent.
struct RateFactor {
    int32_t rateKHz;
    double factor;
};
extern const std::array<RateFactor, 5> kRateFactors;

// Subbands per band: row 0 for 32, 44 and 48 kHz, row 1 for 64 kHz, row 2 for 88 and 96 kHz.
extern const std::array<BandWidthRow, 3> kBandWidths;

// Per-band thresholds on |steerX| or |steerY| of the fast, medium and slow tracks (in that order).
extern const std::array<BandTable, 3> kTrackThresholds;

// The base 3 x 3 grid of mixing matrices, cells row by row (front, middle, back; left, centre,
// right), each six (left, right) pairs: front left, centre, front right, left surround, back
// surround, right surround.
extern const std::array<DecoderState::Matrix, DecoderState::kGridCells> kSteerMatrices;
// With six channels: surround pairs of the centre column, rows front, middle, back.
extern const std::array<PairTriple, 3> kSixChannelCenterSurrounds;
// With centerSpread: front pairs of the front row, columns left, centre, right.
extern const std::array<PairTriple, 3> kSpreadFrontRow;
