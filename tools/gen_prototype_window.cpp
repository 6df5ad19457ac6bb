// Designs the 1024-tap lowpass prototype of the 64-band cosine-modulated filter bank and writes it,
// with the bank's sign pattern built in, as decoder/prototype_window.cpp.
//
// Method:
//  1. h is a Kaiser-windowed ideal lowpass, h[n] = w[n] sin(wc t) / (pi t) with t = n - 511.5,
//     w the Kaiser window of length 1024 and shape beta (default 10). h is symmetric by
//     construction and is scaled to sum 1.
//  2. The bank reconstructs its input when every polyphase power sum
//     P(n) = sum over m = 0..15 of h[n + 64 m]^2, n = 0..63, equals 1/8192. The cut-off wc is the
//     one free parameter: a coarse scan brackets the minimum of the worst relative deviation
//     max |8192 P(n) - 1|, and a golden-section search narrows the bracket.
//  3. Each value of the first half is rounded to single precision and mirrored, so the table is
//     exactly symmetric and every stored double is exactly a float.
//  4. W[n] = (-1)^floor(n / 128) h[n]; with h symmetric this makes W odd about its middle.
// With beta near 10 the plain Kaiser design meets the reconstruction and stop-band goals, so no
// correction steps follow the cut-off search.
//
// Usage: gen_prototype_window [--beta=<b>] [<output.cpp>]   (stdout without an output path)
// The output depends only on the arguments, so reruns are byte-identical.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

bool ParseArguments(int argc, char** argv, double& beta, const char*& outputPath)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strncmp(arg, "--beta=", 7) == 0) {
            char* end = nullptr;
            beta = std::strtod(arg + 7, &end);
            if (end == arg + 7 || *end != '\0' || !(beta > 0.0) || beta > 40.0) { return false; }
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return false;
        } else if (outputPath == nullptr) {
            outputPath = arg;
        } else {
            return false;
        }
    }
    return true;
}

void Write(std::FILE* out, const Taps& window, const Measures& m, double beta, double cutoff)
{
    const double unit = kPi / 128.0;
    std::fprintf(out,
                 "// Filter-bank prototype window: 1024-tap lowpass prototype h of the 64-band\n");
    std::fprintf(out, "// cosine-modulated filter bank, with W[n] = (-1)^floor(n / 128) * h[n].\n");
    std::fprintf(out, "// Generated by tools/gen_prototype_window.cpp, arguments: --beta=%.17g\n",
                 beta);
    std::fprintf(out, "// Do not edit: change the generator, rerun it and commit both.\n");
    std::fprintf(out, "//\n");
    std::fprintf(out, "// Kaiser-windowed ideal lowpass, beta %.17g, cut-off %.17g rad/sample\n",
                 beta, cutoff);
    std::fprintf(out, "// (%.12f x pi/128), tuned for power complementarity; rounded to float.\n",
                 cutoff / unit);
    std::fprintf(out, "// Measured on the stored values of h:\n");
    std::fprintf(out, "//   sum                                 %.17g (off by %.3g)\n", m.sum,
                 m.sum - 1.0);
    std::fprintf(out, "//   sum of squares                      %.17g (x 128 = %.12f)\n",
                 m.sumOfSquares, m.sumOfSquares * 128.0);
    std::fprintf(out, "//   worst polyphase power deviation     %.3e of 1/8192\n",
                 m.worstPolyphase);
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
    double beta = kDefaultBeta;
    const char* outputPath = nullptr;
    if (!ParseArguments(argc, argv, beta, outputPath)) {
        std::fprintf(stderr, "usage: gen_prototype_window [--beta=<b>] [<output.cpp>]\n");
        return 2;
    }

    const double cutoff = TuneCutoff(beta);
    const Taps h = RoundToFloat(DesignKaiser(cutoff, beta));
    const Measures measures = Measure(h);

    Taps window{};
    for (std::size_t n = 0; n < kTaps; ++n) {
        window[n] = ((n / kSignRun) % 2 == 0) ? h[n] : -h[n];
    }

    std::FILE* out = stdout;
    if (outputPath != nullptr) {
        out = std::fopen(outputPath, "w");
        if (out == nullptr) {
            std::fprintf(stderr, "gen_prototype_window: cannot open %s for writing\n", outputPath);
            return 1;
        }
    }
    Write(out, window, measures, beta, cutoff);
    const bool written = std::ferror(out) == 0;
    if (outputPath != nullptr && std::fclose(out) != 0) {
        std::fprintf(stderr, "gen_prototype_window: cannot write %s\n", outputPath);
        return 1;
    }
    if (!written) {
        std::fprintf(stderr, "gen_prototype_window: write failed\n");
        return 1;
    }
    return 0;
}
