// decoder/matrix_mixing.cpp: matrix interpolation and the mixing of the input subbands into
// the six planes.
#include "decoder/block_pipeline.h"

#include <cstddef>
#include <iterator>

namespace
{

using Matrix = DecoderState::Matrix;
using Grid = std::array<Matrix, DecoderState::kGridCells>;

constexpr std::size_t kFront = 0;
constexpr std::size_t kMiddle = 1;
constexpr std::size_t kBack = 2;
constexpr std::size_t kLeft = 0;
constexpr std::size_t kCentre = 1;
constexpr std::size_t kRight = 2;

// Cells lie row by row, so the back row's centre cell is 3 * 2 + 1 = 7.
const Matrix& Cell(const Grid& grid, std::size_t row, std::size_t column) noexcept
{
    return grid[3 * row + column];
}

} // namespace

// Bilinear blend of the four cells around (x, y): x runs from 1 at the left column to -1 at the
// right, y from 1 at the front row to -1 at the back. Both must stay within -1 to 1, as nothing
// clamps them and larger values extrapolate.
void InterpolateMatrix(const Grid& grid, double x, double y, Matrix& result) noexcept
{
    // Quadrant by sign, 0 counting as not negative: along x from the near column towards the far
    // one, then along y between the lower and the upper row.
    const bool right = x < 0.0;
    const bool back = y < 0.0;
    const std::size_t nearColumn = right ? kRight : kCentre;
    const std::size_t farColumn = right ? kCentre : kLeft;
    // Adding 1 makes the weight of the far column run from 0 to 1 on this side too: x = -0.25
    // gives 0.75 centre and 0.25 right, and x = -1 exactly the right column.
    const double tx = right ? x + 1.0 : x;
    const std::size_t lowerRow = back ? kBack : kMiddle;
    const std::size_t upperRow = back ? kMiddle : kFront;
    const double ty = back ? y + 1.0 : y;
    const Matrix& lowerNear = Cell(grid, lowerRow, nearColumn);
    const Matrix& lowerFar = Cell(grid, lowerRow, farColumn);
    const Matrix& upperNear = Cell(grid, upperRow, nearColumn);
    const Matrix& upperFar = Cell(grid, upperRow, farColumn);
    for (std::size_t i = 0; i < DecoderState::kMatrixCoefficients; ++i) {
        // For example, near 0.707, far 1 and tx = 0.5 give 0.8535.
        const double a = lowerNear[i] - (lowerNear[i] - lowerFar[i]) * tx;
        const double b = upperNear[i] - (upperNear[i] - upperFar[i]) * tx;
        result[i] = (b - a) * ty + a;
    }
}

void MixSubbands(DecoderState& state) noexcept
{
    MixInto(state, state.analysis[0].subbands.data(), state.analysis[1].subbands.data(),
            state.interpMatrix, state.mixed.data());
    state.bandMatrix = state.interpMatrix[DecoderState::kBands - 1];
}

void MixInto(const DecoderState& state, const double* xl, const double* xr,
             const std::array<Matrix, DecoderState::kBands>& matrices,
             DecoderState::PlaneRow* mixed) noexcept
{
    // The bands follow one another without gaps, so their widths must add up to kSubbands: a
    // larger sum runs past the arrays, a smaller one leaves rows of the output stale.
    std::size_t begin = 0;
    for (std::size_t b = 0; b < DecoderState::kBands; ++b) {
        const Matrix& m = matrices[b];
        const std::size_t end = begin + static_cast<std::size_t>(state.bandWidth[b]);
        for (std::size_t pair = 0; pair < std::size(kPlaneOfPair); ++pair) {
            const std::size_t plane = kPlaneOfPair[pair];
            const double left = m[2 * pair];
            const double right = m[2 * pair + 1];
            for (std::size_t k = begin; k < end; ++k) {
                mixed[k][plane] = left * xl[k] + right * xr[k];
            }
        }
        begin = end;
    }
    // The direct-fronts family carries the input channels on the fronts unchanged.
    if (state.directFronts != 0) {
        // This has to follow the matrix loop, which has already written both front planes in every
        // band and would otherwise replace the copied inputs.
        for (std::size_t k = 0; k < DecoderState::kSubbands; ++k) {
            mixed[k][CSurroundDecoder::kPlaneFrontLeft] = xl[k];
            mixed[k][CSurroundDecoder::kPlaneFrontRight] = xr[k];
        }
    }
}
