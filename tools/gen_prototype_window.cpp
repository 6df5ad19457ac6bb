// Designs the 1024-tap lowpass prototype of the 64-band cosine-modulated filter bank and writes it,
// with the bank's sign pattern built in, as decoder/prototype_window.cpp.
//
// Method:
//  1. Start: a Kaiser-windowed ideal lowpass, h[n] = w[n] sin(wc t) / (pi t) with t = n - 511.5,
//     w the Kaiser window of length 1024 and shape beta (default 10), scaled to sum 1. The cut-off
//     wc is tuned for power complementarity: a coarse scan brackets the minimum of the worst
//     relative deviation of the polyphase power sums P(n) = sum over m = 0..15 of h[n + 64 m]^2
//     from 1/8192, and a golden-section search narrows the bracket. This alone meets the power
//     sums to about 1e-7, but the bank's pass-through residual is only about 63 dB down.
//  2. Refinement. Exact reconstruction needs the full condition on each pair of polyphase
//     components (k, k + 64) of the 128-phase decomposition: the sum of their autocorrelations is
//     1/8192 at lag 0 and vanishes at lags 1..7. An error e at lag d leaves an echo of relative
//     amplitude e at +-128 d samples, so the pass-through residual is the mean over the pairs of
//     the sum of 2 e^2. The Kaiser start misses the lags by up to 5e-4 (about 63 dB clean).
//     Newton steps over the first half x of h (the second half mirrors it) minimise
//       F(x) = sum of squared relative lag errors + kSumWeight^2 (sum of h - 1)^2
//              + weight * (integral of |H|^2 from 2 pi/128 to pi, the band up to
//                kEdgeBandEnd counted 1 + edge weight times) + anchor * |x - x0|^2,
//     x0 the Kaiser start. The stop-band term keeps the level near the band edge, the small pull
//     to x0 keeps the Kaiser shape where nothing else decides it and makes the optimum unique.
//     The lag-5 errors resist: they are sums of products of a tail value with a value near the
//     peak, and only the tails can cancel them, and changes there show at the stop-band edge. Each
//     dB of residual costs two to three dB there. Exact reconstruction (every pair projected onto
//     a lossless lattice, then the lattice angles optimised for the stop band) gave -45 dB at the
//     edge, and -57 dB after 200 slow steps. The weights trade the two: about 81 dB clean for
//     about -99.5 dB. The extra weight at the edge lets the level there fall while the rest of
//     the stop band, 10 dB better under plain weighting, takes up the difference. h is then
//     scaled back to sum 1.
//  3. Each value of the first half is rounded to single precision and mirrored, so the table is
//     exactly symmetric and every stored double is exactly a float.
//  4. W[n] = (-1)^floor(n / 128) h[n]; with h symmetric this makes W odd about its middle.
//
// Usage: gen_prototype_window [--beta=<b>] [--weight=<w>] [--edge-weight=<e>] [<output.cpp>]
// (stdout without a path)
// The output depends only on the arguments, so reruns are byte-identical. The iteration is run to
// convergence (not to a step count), so the table does not hang on the last bits of the
// arithmetic: summing in another order gives the same floats.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

constexpr std::size_t kTaps = 1024;
constexpr std::size_t kHalfTaps = kTaps / 2;
constexpr std::size_t kBands = 64;
constexpr std::size_t kSignRun = 128;
constexpr double kPi = 3.14159265358979323846;
constexpr double kPolyphaseTarget = 1.0 / 8192.0;
constexpr double kDefaultBeta = 10.0;
// The stop band starts at the edge of the neighbouring subband's pass band.
constexpr double kStopBandStart = 2.0 * kPi / 128.0;
// Grid step for the stop-band search: side lobes are about 2 pi / 1024 wide, so 16 points per lobe
// find each peak to well under 0.1 dB.
constexpr std::size_t kStopBandPoints = 8192;
// Grid for the stop-band energy: 4096 midpoints over the stop band, about eight per side lobe.
constexpr std::size_t kEnergyPoints = 4096;
// Weight of the stop-band energy against the squared relative lag errors (see Refine). Lower
// weights buy smaller lag errors, that is a cleaner pass-through, with stop band near the edge.
constexpr double kDefaultWeight = 2e4;
// The level peaks right at the stop-band edge, where the lag conditions pull hardest; the energy
// from the edge to kEdgeBandEnd counts 1 + edge weight times, so the iteration spends the margin
// of the rest of the stop band instead of the edge's.
constexpr double kEdgeBandEnd = 2.1 * kPi / 128.0;
constexpr double kDefaultEdgeWeight = 300.0;
// Weight of the pull towards the Kaiser start, relative to the mean diagonal of the weighted
// stop-band energy form. Without it some pass-band directions, which neither the conditions nor
// the stop band see, would be left wherever the iteration happens to stop.
constexpr double kAnchorWeight = 1e-6;
// The iteration stops when a step moves no entry by more than this fraction of the largest one.
constexpr double kStepGoal = 1e-15;
// Steps that move no entry by more than this fraction of the largest skip the line search.
constexpr double kLineSearchLimit = 1e-7;
constexpr int kRefineSteps = 200;
// Weight of the sum condition among the relative lag errors: holds the sum near 1 during the
// refinement, so the final exact scaling moves the power sums by well under 1e-6.
constexpr double kSumWeight = 1000.0;

using Taps = std::array<double, kTaps>;

// Modified Bessel function of the first kind, order 0, by its power series (converges fast for the
// arguments a Kaiser window needs).
double BesselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    const double half = x / 2.0;
    for (int k = 1; k < 500; ++k) {
        const double factor = half / static_cast<double>(k);
        term *= factor * factor;
        sum += term;
        if (term < 1e-21 * sum) { break; }
    }
    return sum;
}

Taps DesignKaiser(double cutoff, double beta)
{
    Taps h{};
    const double centre = static_cast<double>(kTaps - 1) / 2.0;
    const double norm = BesselI0(beta);
    for (std::size_t n = 0; n < kHalfTaps; ++n) {
        const double t = static_cast<double>(n) - centre;
        const double r = t / centre;
        const double window = BesselI0(beta * std::sqrt(1.0 - r * r)) / norm;
        h[n] = window * std::sin(cutoff * t) / (kPi * t);
        h[kTaps - 1 - n] = h[n];
    }
    double sum = 0.0;
    for (const double v : h) {
        sum += v;
    }
    for (double& v : h) {
        v /= sum;
    }
    return h;
}

double PolyphaseSum(const Taps& h, std::size_t n)
{
    double p = 0.0;
    for (std::size_t m = 0; m < kTaps / kBands; ++m) {
        p += h[n + kBands * m] * h[n + kBands * m];
    }
    return p;
}

double WorstPolyphaseDeviation(const Taps& h)
{
    double worst = 0.0;
    for (std::size_t n = 0; n < kBands; ++n) {
        worst = std::fmax(worst, std::fabs(PolyphaseSum(h, n) / kPolyphaseTarget - 1.0));
    }
    return worst;
}

// Zero-phase amplitude of the symmetric h at omega (radians per sample).
double Amplitude(const Taps& h, double omega)
{
    const double centre = static_cast<double>(kTaps - 1) / 2.0;
    double a = 0.0;
    for (std::size_t n = 0; n < kHalfTaps; ++n) {
        a += 2.0 * h[n] * std::cos(omega * (centre - static_cast<double>(n)));
    }
    return a;
}

double Decibels(double amplitude)
{
    return 20.0 * std::log10(std::fabs(amplitude));
}

double TuneCutoff(double beta)
{
    auto cost = [beta](double cutoff) {
        return WorstPolyphaseDeviation(DesignKaiser(cutoff, beta));
    };
    // The optimum lies a little above the subband half-width pi/128 (the -6 dB point of the ideal
    // lowpass moves past the -3 dB point the bank needs).
    const double unit = kPi / 128.0;
    const double scanLow = 1.0 * unit;
    const double scanStep = 0.002 * unit;
    const int scanPoints = 200;
    int best = 0;
    double bestCost = cost(scanLow);
    for (int i = 1; i <= scanPoints; ++i) {
        const double c = cost(scanLow + scanStep * i);
        if (c < bestCost) {
            bestCost = c;
            best = i;
        }
    }
    double low = scanLow + scanStep * (best - 1);
    double high = scanLow + scanStep * (best + 1);
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    double x1 = high - ratio * (high - low);
    double x2 = low + ratio * (high - low);
    double c1 = cost(x1);
    double c2 = cost(x2);
    for (int i = 0; i < 80; ++i) {
        if (c1 < c2) {
            high = x2;
            x2 = x1;
            c2 = c1;
            x1 = high - ratio * (high - low);
            c1 = cost(x1);
        } else {
            low = x1;
            x1 = x2;
            c1 = c2;
            x2 = low + ratio * (high - low);
            c2 = cost(x2);
        }
    }
    return c1 < c2 ? x1 : x2;
}

// Dot product of a[0..count) and b[0..count) in four interleaved partial sums, which lets the
// compiler keep several multiply-adds in flight without reassociating anything itself.
double Dot(const double* a, const double* b, std::size_t count)
{
    std::array<double, 4> partial{};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        for (std::size_t lane = 0; lane < 4; ++lane) {
            partial[lane] += a[i + lane] * b[i + lane];
        }
    }
    for (; i < count; ++i) {
        partial[0] += a[i] * b[i];
    }
    return (partial[0] + partial[1]) + (partial[2] + partial[3]);
}

// Lower-triangular Cholesky factor of the symmetric size x size matrix a (row major), in place;
// false if a is not positive definite.
bool Cholesky(std::vector<double>& a, std::size_t size)
{
    for (std::size_t j = 0; j < size; ++j) {
        const double* rowJ = &a[j * size];
        const double d = a[j * size + j] - Dot(rowJ, rowJ, j);
        if (!(d > 0.0)) { return false; }
        const double root = std::sqrt(d);
        a[j * size + j] = root;
        for (std::size_t i = j + 1; i < size; ++i) {
            a[i * size + j] = (a[i * size + j] - Dot(&a[i * size], rowJ, j)) / root;
        }
    }
    return true;
}

// Solves L L^T x = b in place, with L from Cholesky.
void CholeskySolve(const std::vector<double>& l, std::size_t size, double* b)
{
    for (std::size_t i = 0; i < size; ++i) {
        double v = b[i];
        for (std::size_t k = 0; k < i; ++k) {
            v -= l[i * size + k] * b[k];
        }
        b[i] = v / l[i * size + i];
    }
    for (std::size_t i = size; i-- > 0;) {
        double v = b[i];
        for (std::size_t k = i + 1; k < size; ++k) {
            v -= l[k * size + i] * b[k];
        }
        b[i] = v / l[i * size + i];
    }
}

// Integral of cos(c w) for w from low to high.
double CosineIntegral(double c, double low, double high)
{
    if (c == 0.0) { return high - low; }
    return (std::sin(c * high) - std::sin(c * low)) / c;
}

// Integral of cos(c w) over the stop band, with the edge band weighted.
double StopBandCosineIntegral(double c, double edgeWeight)
{
    return CosineIntegral(c, kStopBandStart, kPi) +
           edgeWeight * CosineIntegral(c, kStopBandStart, kEdgeBandEnd);
}

// Stop-band energy as a quadratic form in the first half x of h: with A(w) = sum of
// 2 x[n] cos(w a[n]), a[n] = 511.5 - n, the integral of A^2 is x^T Q x. Used as its Hessian.
std::vector<double> StopBandEnergyMatrix(double edgeWeight)
{
    const std::size_t size = kHalfTaps;
    const double centre = static_cast<double>(kTaps - 1) / 2.0;
    std::vector<double> q(size * size);
    for (std::size_t n = 0; n < size; ++n) {
        const double an = centre - static_cast<double>(n);
        for (std::size_t m = 0; m < size; ++m) {
            const double am = centre - static_cast<double>(m);
            q[n * size + m] = 2.0 * (StopBandCosineIntegral(an - am, edgeWeight) +
                                     StopBandCosineIntegral(an + am, edgeWeight));
        }
    }
    return q;
}

// The stop-band energy itself, by the midpoint rule on a grid of kEnergyPoints frequencies. The
// quadratic form x^T Q x would lose most of its digits: the energy is some 1e-10 of |x|^2, while
// the amplitudes on the grid keep their relative accuracy, so the cost and its gradient stay
// smooth down to the last steps of the iteration.
class CStopBandGrid
{
public:
    explicit CStopBandGrid(double edgeWeight)
        : weights(kEnergyPoints), cosines(kEnergyPoints * kHalfTaps)
    {
        const double centre = static_cast<double>(kTaps - 1) / 2.0;
        for (std::size_t i = 0; i < kEnergyPoints; ++i) {
            const double omega = kStopBandStart + spacing * (static_cast<double>(i) + 0.5);
            weights[i] = omega < kEdgeBandEnd ? 1.0 + edgeWeight : 1.0;
            for (std::size_t n = 0; n < kHalfTaps; ++n) {
                cosines[i * kHalfTaps + n] = std::cos(omega * (centre - static_cast<double>(n)));
            }
        }
    }

    double Energy(const Taps& h) const
    {
        double energy = 0.0;
        for (std::size_t i = 0; i < kEnergyPoints; ++i) {
            const double a = Amplitude(h, i);
            energy += weights[i] * a * a;
        }
        return energy * spacing;
    }

    // Half the gradient of Energy by the first half of h.
    void HalfGradient(const Taps& h, std::vector<double>& gradient) const
    {
        std::fill(gradient.begin(), gradient.end(), 0.0);
        for (std::size_t i = 0; i < kEnergyPoints; ++i) {
            const double a = 2.0 * spacing * weights[i] * Amplitude(h, i);
            const double* row = &cosines[i * kHalfTaps];
            for (std::size_t n = 0; n < kHalfTaps; ++n) {
                gradient[n] += a * row[n];
            }
        }
    }

private:
    double Amplitude(const Taps& h, std::size_t i) const
    {
        const double* row = &cosines[i * kHalfTaps];
        double a = 0.0;
        for (std::size_t n = 0; n < kHalfTaps; ++n) {
            a += 2.0 * h[n] * row[n];
        }
        return a;
    }

    const double spacing = (kPi - kStopBandStart) / static_cast<double>(kEnergyPoints);
    std::vector<double> weights;
    std::vector<double> cosines;
};

// Index into the first half of h of element m (0..15) of u_k[m] = h[k + 64 m], k = 0..31; the
// elements with m >= 8 lie in the second half and are read through the mirror.
std::size_t PolyphaseIndex(std::size_t k, std::size_t m)
{
    const std::size_t n = k + kBands * m;
    return n < kHalfTaps ? n : kTaps - 1 - n;
}

// In terms of u_k the reconstruction conditions read R_k(2 d) = sum of u_k[m] u_k[m + 2 d] =
// 1/8192 for d = 0 and 0 for d = 1..7. By symmetry u_{63-k} is u_k reversed and has the same
// autocorrelation, so k = 0..31 suffice. Each condition involves only the 16 entries of one u_k.
constexpr std::size_t kLags = kTaps / kBands / 2;
constexpr std::size_t kIndependentPhases = kBands / 2;
constexpr std::size_t kConditions = kIndependentPhases * kLags;
constexpr std::size_t kPhaseLength = 2 * kLags;

// Relative errors of the conditions, residual[k * kLags + d] = R_k(2 d) * 8192 - (d == 0).
double LagResiduals(const Taps& h, std::vector<double>& residual)
{
    double squares = 0.0;
    for (std::size_t k = 0; k < kIndependentPhases; ++k) {
        for (std::size_t d = 0; d < kLags; ++d) {
            double r = 0.0;
            for (std::size_t m = 0; m + 2 * d < kPhaseLength; ++m) {
                r += h[PolyphaseIndex(k, m)] * h[PolyphaseIndex(k, m + 2 * d)];
            }
            r = r / kPolyphaseTarget - (d == 0 ? 1.0 : 0.0);
            residual[k * kLags + d] = r;
            squares += r * r;
        }
    }
    return squares;
}

// Worst relative error at lags 1..7; lag 0 is the polyphase power sum, measured on its own.
double WorstLagResidual(const Taps& h)
{
    std::vector<double> residual(kConditions + 1);
    LagResiduals(h, residual);
    double worst = 0.0;
    for (std::size_t c = 0; c < kConditions; ++c) {
        if (c % kLags != 0) { worst = std::fmax(worst, std::fabs(residual[c])); }
    }
    return worst;
}

// The pass-through residual the lag errors leave, in dB against the signal: each relative error
// e at lag +-d adds an echo of e at +-128 d samples in its phase, so the residual power is the mean
// over the phases of the sum of 2 e^2 over lags 1..7. It matches the banks' measured residual on
// noise to a few hundredths of a dB.
double PassThroughResidualDb(const Taps& h)
{
    std::vector<double> residual(kConditions + 1);
    LagResiduals(h, residual);
    double power = 0.0;
    for (std::size_t c = 0; c < kConditions; ++c) {
        if (c % kLags != 0) { power += 2.0 * residual[c] * residual[c]; }
    }
    return 10.0 * std::log10(power / static_cast<double>(kIndependentPhases));
}

// One term of the least-squares cost: its value and its derivatives by the entries `index` of the
// first half of h.
struct Condition {
    std::vector<std::size_t> index;
    std::vector<double> derivative;
};

// The lag conditions, then the sum condition. The stop-band term pulls h towards zero, so without
// the sum condition the scale would drift and the final scaling to sum 1 would undo the lag-0
// conditions.
double Residuals(const Taps& h, std::vector<double>& residual, std::vector<Condition>* conditions)
{
    double squares = LagResiduals(h, residual);
    double sum = 0.0;
    for (const double x : h) {
        sum += x;
    }
    residual[kConditions] = kSumWeight * (sum - 1.0);
    squares += residual[kConditions] * residual[kConditions];
    if (conditions == nullptr) { return squares; }
    conditions->assign(kConditions + 1, Condition{});
    for (std::size_t k = 0; k < kIndependentPhases; ++k) {
        for (std::size_t d = 0; d < kLags; ++d) {
            Condition& condition = (*conditions)[k * kLags + d];
            condition.derivative.assign(kPhaseLength, 0.0);
            for (std::size_t m = 0; m < kPhaseLength; ++m) {
                condition.index.push_back(PolyphaseIndex(k, m));
            }
            for (std::size_t m = 0; m + 2 * d < kPhaseLength; ++m) {
                condition.derivative[m] += h[PolyphaseIndex(k, m + 2 * d)] / kPolyphaseTarget;
                condition.derivative[m + 2 * d] += h[PolyphaseIndex(k, m)] / kPolyphaseTarget;
            }
        }
    }
    Condition& total = (*conditions)[kConditions];
    for (std::size_t n = 0; n < kHalfTaps; ++n) {
        total.index.push_back(n);
        total.derivative.push_back(2.0 * kSumWeight);
    }
    return squares;
}

// Newton system of F(x) = |r(x)|^2 + weight x^T Q x + anchor |x - x0|^2 at x (halved):
// hessian = weight Q + anchor I + J^T J + curvature * (sum of r_c times the second derivatives of
// r_c), gradient = J^T r + weight Q x + anchor (x - x0).
void NewtonSystem(const Taps& h, const Taps& start, const std::vector<double>& q,
                  const CStopBandGrid& grid, double weight, double anchor, bool curvature,
                  std::vector<double>& hessian, std::vector<double>& gradient)
{
    const std::size_t size = kHalfTaps;
    std::vector<double> residual(kConditions + 1);
    std::vector<Condition> conditions;
    Residuals(h, residual, &conditions);
    grid.HalfGradient(h, gradient);
    for (std::size_t n = 0; n < size; ++n) {
        for (std::size_t m = 0; m < size; ++m) {
            hessian[n * size + m] = weight * q[n * size + m];
        }
        hessian[n * size + n] += anchor;
        gradient[n] = weight * gradient[n] + anchor * (h[n] - start[n]);
    }
    for (std::size_t c = 0; c < conditions.size(); ++c) {
        const Condition& condition = conditions[c];
        for (std::size_t i = 0; i < condition.index.size(); ++i) {
            const std::size_t a = condition.index[i];
            gradient[a] += condition.derivative[i] * residual[c];
            for (std::size_t j = 0; j < condition.index.size(); ++j) {
                hessian[a * size + condition.index[j]] +=
                    condition.derivative[i] * condition.derivative[j];
            }
        }
    }
    if (!curvature) { return; }
    // The second derivative of R_k(2 d) by u_k[a] and u_k[b] is 1 where |a - b| = 2 d (2 on the
    // diagonal for d = 0). Far out in the tails h is tiny, J^T J vanishes there, and this term
    // decides the step; plain Gauss-Newton stalls without it.
    for (std::size_t k = 0; k < kIndependentPhases; ++k) {
        for (std::size_t d = 0; d < kLags; ++d) {
            const double r = residual[k * kLags + d] / kPolyphaseTarget;
            for (std::size_t m = 0; m + 2 * d < kPhaseLength; ++m) {
                const std::size_t a = PolyphaseIndex(k, m);
                const std::size_t b = PolyphaseIndex(k, m + 2 * d);
                hessian[a * size + b] += r;
                hessian[b * size + a] += r;
            }
        }
    }
}

// Minimises F(x) = |r(x)|^2 + weight E(x) + anchor |x - x0|^2 over the first half x of h, E the
// stop-band energy and x0 the start, by Newton steps (Gauss-Newton where the full Hessian is not
// positive definite), then scales h to sum 1. Returns whether the steps converged.
bool Refine(Taps& h, double weight, double edgeWeight)
{
    const std::size_t size = kHalfTaps;
    const std::vector<double> q = StopBandEnergyMatrix(edgeWeight);
    const CStopBandGrid grid(edgeWeight);
    double trace = 0.0;
    for (std::size_t n = 0; n < size; ++n) {
        trace += q[n * size + n];
    }
    const double anchor = kAnchorWeight * weight * trace / static_cast<double>(size);
    const Taps start = h;
    std::vector<double> residual(kConditions + 1);
    auto cost = [&](const Taps& x) {
        double pull = 0.0;
        for (std::size_t n = 0; n < size; ++n) {
            pull += (x[n] - start[n]) * (x[n] - start[n]);
        }
        return Residuals(x, residual, nullptr) + weight * grid.Energy(x) + anchor * pull;
    };

    std::vector<double> hessian(size * size);
    std::vector<double> step(size);
    double current = cost(h);
    int steps = 0;
    bool converged = false;
    while (steps < kRefineSteps) {
        ++steps;
        NewtonSystem(h, start, q, grid, weight, anchor, true, hessian, step);
        if (!Cholesky(hessian, size)) {
            NewtonSystem(h, start, q, grid, weight, anchor, false, hessian, step);
            if (!Cholesky(hessian, size)) { break; }
        }
        CholeskySolve(hessian, size, step.data());
        double largestStep = 0.0;
        double largestEntry = 0.0;
        for (std::size_t n = 0; n < size; ++n) {
            largestStep = std::fmax(largestStep, std::fabs(step[n]));
            largestEntry = std::fmax(largestEntry, std::fabs(h[n]));
        }
        // Far from the optimum a full step may overshoot, so it is halved until F does not rise.
        // Close to it F is flat to within its rounding and cannot judge a step; there the full
        // Newton step is taken, which the gradient (accurate to its last bits) steers.
        const bool nearOptimum = largestStep <= kLineSearchLimit * largestEntry;
        double scale = 1.0;
        bool accepted = false;
        for (int halving = 0; halving < 40 && !accepted; ++halving) {
            Taps trial = h;
            for (std::size_t n = 0; n < size; ++n) {
                trial[n] = h[n] - scale * step[n];
                trial[kTaps - 1 - n] = trial[n];
            }
            const double trialCost = cost(trial);
            if (nearOptimum || trialCost <= current) {
                h = trial;
                current = trialCost;
                accepted = true;
            } else {
                scale /= 2.0;
            }
        }
        if (!accepted) { break; }
        if (nearOptimum && largestStep <= kStepGoal * largestEntry) {
            converged = true;
            break;
        }
    }

    double sum = 0.0;
    for (const double x : h) {
        sum += x;
    }
    for (double& x : h) {
        x /= sum;
    }
    return converged;
}

// Rounds the first half to float and mirrors it, so symmetry survives the rounding exactly.
Taps RoundToFloat(const Taps& h)
{
    Taps rounded{};
    for (std::size_t n = 0; n < kHalfTaps; ++n) {
        rounded[n] = static_cast<double>(static_cast<float>(h[n]));
        rounded[kTaps - 1 - n] = rounded[n];
    }
    return rounded;
}

struct Measures {
    double sum = 0.0;
    double sumOfSquares = 0.0;
    double worstPolyphase = 0.0;
    double worstLag = 0.0;
    double residualDb = 0.0;
    double atHalfWidthDb = 0.0;
    double halfPowerOmega = 0.0;
    double worstStopBandDb = -1000.0;
    double worstStopBandOmega = 0.0;
};

Measures Measure(const Taps& h)
{
    Measures m;
    for (const double v : h) {
        m.sum += v;
        m.sumOfSquares += v * v;
    }
    m.worstPolyphase = WorstPolyphaseDeviation(h);
    m.worstLag = WorstLagResidual(h);
    m.residualDb = PassThroughResidualDb(h);
    const double unit = kPi / 128.0;
    m.atHalfWidthDb = Decibels(Amplitude(h, unit));
    // Half-power point by bisection between 0.5 and 1.5 subband half-widths.
    const double halfPower = std::sqrt(0.5) * Amplitude(h, 0.0);
    double low = 0.5 * unit;
    double high = 1.5 * unit;
    for (int i = 0; i < 60; ++i) {
        const double mid = (low + high) / 2.0;
        if (Amplitude(h, mid) > halfPower) {
            low = mid;
        } else {
            high = mid;
        }
    }
    m.halfPowerOmega = (low + high) / 2.0;
    for (std::size_t i = 0; i <= kStopBandPoints; ++i) {
        const double omega = kStopBandStart + (kPi - kStopBandStart) * static_cast<double>(i) /
                                                  static_cast<double>(kStopBandPoints);
        const double level = Decibels(Amplitude(h, omega));
        if (level > m.worstStopBandDb) {
            m.worstStopBandDb = level;
            m.worstStopBandOmega = omega;
        }
    }
    return m;
}

struct Arguments {
    double beta = kDefaultBeta;
    double weight = kDefaultWeight;
    double edgeWeight = kDefaultEdgeWeight;
    const char* outputPath = nullptr;
};

// Parses "--name=<positive number>" into value; false if arg has another name or a bad number.
bool ParseNumber(const char* arg, const char* name, double& value, bool& matched)
{
    const std::size_t length = std::strlen(name);
    matched = std::strncmp(arg, name, length) == 0;
    if (!matched) { return true; }
    char* end = nullptr;
    value = std::strtod(arg + length, &end);
    return end != arg + length && *end == '\0' && value > 0.0 && value < 1e15;
}

bool ParseArguments(int argc, char** argv, Arguments& arguments)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        bool matched = false;
        if (!ParseNumber(arg, "--beta=", arguments.beta, matched)) { return false; }
        if (matched) { continue; }
        if (!ParseNumber(arg, "--weight=", arguments.weight, matched)) { return false; }
        if (matched) { continue; }
        if (!ParseNumber(arg, "--edge-weight=", arguments.edgeWeight, matched)) { return false; }
        if (matched) { continue; }
        if ((arg[0] == '-' && arg[1] != '\0') || arguments.outputPath != nullptr) { return false; }
        arguments.outputPath = arg;
    }
    return true;
}

struct DesignRecord {
    double cutoff = 0.0;
    double startLag = 0.0;
};

void Write(std::FILE* out, const Taps& window, const Measures& m, const Arguments& arguments,
           const DesignRecord& design)
{
    const double unit = kPi / 128.0;
    std::fprintf(out,
                 "// Filter-bank prototype window: 1024-tap lowpass prototype h of the 64-band\n");
    std::fprintf(out, "// cosine-modulated filter bank, with W[n] = (-1)^floor(n / 128) * h[n].\n");
    std::fprintf(out, "// Generated by tools/gen_prototype_window.cpp with arguments\n");
    std::fprintf(out, "//   --beta=%.17g --weight=%.17g --edge-weight=%.17g\n", arguments.beta,
                 arguments.weight, arguments.edgeWeight);
    std::fprintf(out, "// Do not edit: change the generator, rerun it and commit both.\n");
    std::fprintf(out, "//\n");
    // Digits of the start beyond about 12 would hang on the last bits of sin and cos.
    std::fprintf(out,
                 "// Start: Kaiser-windowed ideal lowpass, beta %.12g, cut-off %.12g rad/sample\n",
                 arguments.beta, design.cutoff);
    std::fprintf(out, "// (%.9f x pi/128), worst lag correlation error %.3e of 1/8192.\n",
                 design.cutoff / unit, design.startLag);
    std::fprintf(out,
                 "// Refined by Newton steps on the reconstruction conditions and the stop band\n");
    std::fprintf(out, "// (stop-band weight %.12g, %.12g more from 2 to %.12g x pi/128), then\n",
                 arguments.weight, arguments.edgeWeight, kEdgeBandEnd / unit);
    std::fprintf(out, "// scaled to sum 1 and rounded to float.\n");
    std::fprintf(out, "// Measured on the stored values of h:\n");
    std::fprintf(out, "//   sum                                 %.17g (off by %.3g)\n", m.sum,
                 m.sum - 1.0);
    std::fprintf(out, "//   sum of squares                      %.17g (x 128 = %.9f)\n",
                 m.sumOfSquares, m.sumOfSquares * 128.0);
    std::fprintf(out, "//   worst polyphase power deviation     %.3e of 1/8192\n",
                 m.worstPolyphase);
    std::fprintf(out, "//   worst lag 1..7 correlation error    %.3e of 1/8192\n", m.worstLag);
    std::fprintf(out, "//   pass-through residual they leave    %.2f dB\n", m.residualDb);
    std::fprintf(out, "//   response at pi/128                  %.4f dB\n", m.atHalfWidthDb);
    std::fprintf(out, "//   -3.01 dB (half power) point         %.6f x pi/128\n",
                 m.halfPowerOmega / unit);
    std::fprintf(out, "//   worst level from 2 pi/128 to pi     %.2f dB (at %.4f x pi/128)\n",
                 m.worstStopBandDb, m.worstStopBandOmega / unit);
    std::fprintf(out, "\n#include \"prototype_window.h\"\n\n");
    std::fprintf(out, "// clang-format off\n");
    std::fprintf(out, "extern const std::array<double, kPrototypeTaps> kPrototypeWindow = {\n");
    for (std::size_t n = 0; n < kTaps; n += 4) {
        std::fprintf(out, "   ");
        for (std::size_t k = n; k < n + 4; ++k) {
            std::fprintf(out, " %.17g,", window[k]);
        }
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "};\n");
    std::fprintf(out, "// clang-format on\n");
}

} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    if (!ParseArguments(argc, argv, arguments)) {
        std::fprintf(stderr,
                     "usage: gen_prototype_window [--beta=<b>] [--weight=<w>] [--edge-weight=<e>] "
                     "[<output.cpp>]\n");
        return 2;
    }

    DesignRecord design;
    design.cutoff = TuneCutoff(arguments.beta);
    Taps refined = DesignKaiser(design.cutoff, arguments.beta);
    design.startLag = WorstLagResidual(refined);
    if (!Refine(refined, arguments.weight, arguments.edgeWeight)) {
        std::fprintf(stderr, "gen_prototype_window: the refinement did not converge\n");
        return 1;
    }
    const Taps h = RoundToFloat(refined);
    const Measures measures = Measure(h);

    Taps window{};
    for (std::size_t n = 0; n < kTaps; ++n) {
        window[n] = ((n / kSignRun) % 2 == 0) ? h[n] : -h[n];
    }

    std::FILE* out = stdout;
    if (arguments.outputPath != nullptr) {
        // Binary mode: the committed table has LF line ends on every system.
        out = std::fopen(arguments.outputPath, "wb");
        if (out == nullptr) {
            std::fprintf(stderr, "gen_prototype_window: cannot open %s for writing\n",
                         arguments.outputPath);
            return 1;
        }
    }
    Write(out, window, measures, arguments, design);
    const bool written = std::ferror(out) == 0;
    if (arguments.outputPath != nullptr && std::fclose(out) != 0) {
        std::fprintf(stderr, "gen_prototype_window: cannot write %s\n", arguments.outputPath);
        return 1;
    }
    if (!written) {
        std::fprintf(stderr, "gen_prototype_window: write failed\n");
        return 1;
    }
    return 0;
}
