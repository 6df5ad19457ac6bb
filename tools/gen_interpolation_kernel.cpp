// gen_interpolation_kernel: designs the rate converter's interpolation kernel and writes its table.
//
// The kernel h(t), 0 <= t <= 8 in input sample periods, is a cosine series about its centre,
//     h(t) = sum over n = 0 .. terms-1 of a[n] cos(pi n (t - 4) / 4),
// so it is symmetric about t = 4 by construction, and its response at frequency F (in units of
// the input rate) is linear in the coefficients:
//     R(F) = 8 a[0] sinc(8F) + sum over n >= 1 of 4 a[n] (sinc(n - 8F) + sinc(n + 8F)).
// The coefficients minimise a weighted least-squares error between R(F) and the target response
// on a dense frequency grid, plus a small curvature penalty (smoothing x sum n^4 a[n]^2), subject
// to equality constraints: the fixed shape rows, a zero slope at the minimum (t = 2.53125) and the
// DC gain 8 a[0] = 495192 / 524288. The constrained problem is solved through its KKT system by
// Gaussian elimination with partial pivoting.
//
// The table samples h at 512 points per period and is quantised to multiples of 2^-19. The 8
// values at integer spacing for one fractional offset are 8 distinct entries of the half table,
// and the offsets' groups are disjoint, so each group's sum is then made exactly 495192 / 2^19 by
// moving its free entries by one step each, those with the largest rounding residual first. The
// group of offset 1/2 consists of fixed rows only and keeps their sum, 495188 / 2^19.
//
// Usage: gen_interpolation_kernel [--terms N] [--smoothing X] OUTPUT.cpp
// Standard library only.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr int kTableSize = 4097;
constexpr int kCentre = 2048;
constexpr int kPerPeriod = 512;
constexpr double kQuantum = 1.0 / 524288.0; // 2^-19
constexpr long kDcSum = 495192;             // integer-spacing sum in quanta
constexpr double kPi = 3.14159265358979323846;

struct FixedRow {
    int index;
    long quanta; // value x 2^19
};

// The rows that fix the kernel's shape; mirrored about the centre.
constexpr std::array<FixedRow, 13> kFixedRows = {{
    {0, 0},
    {128, -59},
    {256, 142},
    {512, 3548},
    {768, 8365},
    {1024, -14357},
    {1280, -55251},
    {1296, -55521}, // the table's minimum
    {1536, 28796},
    {1664, 150027},
    {1792, 294338},
    {1920, 412808},
    {2048, 459218}, // the peak
}};

constexpr int kMinimumIndex = 1296;

struct TargetPoint {
    double frequency; // in units of the input rate
    double levelDb;
};

// The response to follow; monotone cubic interpolation in dB between the points.
constexpr std::array<TargetPoint, 9> kTarget = {{
    {0.0, -0.4967},
    {0.1, -0.4967},
    {0.2, -0.5},
    {0.4, -3.6},
    {0.451, -6.0},
    {0.5, -9.2},
    {0.6, -19.0},
    {0.7, -35.0},
    {0.8, -70.0},
}};

struct Options {
    int terms = 80;
    double smoothing = 1e-9;
    std::string outputPath;
};

double Sinc(double x)
{
    if (std::fabs(x) < 1e-12) { return 1.0; }
    return std::sin(kPi * x) / (kPi * x);
}

// Fritsch-Carlson monotone cubic through the target points, in dB.
double TargetDb(double f)
{
    const int count = static_cast<int>(kTarget.size());
    if (f >= kTarget[count - 1].frequency) { return kTarget[count - 1].levelDb; }
    std::array<double, kTarget.size()> slope{};
    std::array<double, kTarget.size() - 1> secant{};
    for (int i = 0; i + 1 < count; ++i) {
        secant[i] = (kTarget[i + 1].levelDb - kTarget[i].levelDb) /
                    (kTarget[i + 1].frequency - kTarget[i].frequency);
    }
    slope[0] = secant[0];
    slope[count - 1] = secant[count - 2];
    for (int i = 1; i + 1 < count; ++i) {
        slope[i] = (secant[i - 1] * secant[i] <= 0.0) ? 0.0 : 0.5 * (secant[i - 1] + secant[i]);
    }
    for (int i = 0; i + 1 < count; ++i) {
        if (secant[i] == 0.0) {
            slope[i] = 0.0;
            slope[i + 1] = 0.0;
            continue;
        }
        const double alpha = slope[i] / secant[i];
        const double beta = slope[i + 1] / secant[i];
        const double norm = alpha * alpha + beta * beta;
        if (norm > 9.0) {
            const double tau = 3.0 / std::sqrt(norm);
            slope[i] = tau * alpha * secant[i];
            slope[i + 1] = tau * beta * secant[i];
        }
    }
    int i = 0;
    while (f > kTarget[i + 1].frequency) {
        ++i;
    }
    const double h = kTarget[i + 1].frequency - kTarget[i].frequency;
    const double s = (f - kTarget[i].frequency) / h;
    const double h00 = (1 + 2 * s) * (1 - s) * (1 - s);
    const double h10 = s * (1 - s) * (1 - s);
    const double h01 = s * s * (3 - 2 * s);
    const double h11 = s * s * (s - 1);
    return h00 * kTarget[i].levelDb + h10 * h * slope[i] + h01 * kTarget[i + 1].levelDb +
           h11 * h * slope[i + 1];
}

// Response of basis term n at frequency f.
double BasisResponse(int n, double f)
{
    if (n == 0) { return 8.0 * Sinc(8.0 * f); }
    return 4.0 * (Sinc(n - 8.0 * f) + Sinc(n + 8.0 * f));
}

double BasisValue(int n, double t)
{
    return std::cos(kPi * n * (t - 4.0) / 4.0);
}

double BasisSlope(int n, double t)
{
    return -(kPi * n / 4.0) * std::sin(kPi * n * (t - 4.0) / 4.0);
}

// Solves m x = r in place by Gaussian elimination with partial pivoting; false when singular.
bool Solve(std::vector<std::vector<double>>& m, std::vector<double>& r)
{
    const std::size_t size = r.size();
    for (std::size_t col = 0; col < size; ++col) {
        std::size_t pivot = col;
        for (std::size_t row = col + 1; row < size; ++row) {
            if (std::fabs(m[row][col]) > std::fabs(m[pivot][col])) { pivot = row; }
        }
        if (std::fabs(m[pivot][col]) < 1e-300) { return false; }
        std::swap(m[pivot], m[col]);
        std::swap(r[pivot], r[col]);
        for (std::size_t row = col + 1; row < size; ++row) {
            const double factor = m[row][col] / m[col][col];
            if (factor == 0.0) { continue; }
            for (std::size_t k = col; k < size; ++k) {
                m[row][k] -= factor * m[col][k];
            }
            r[row] -= factor * r[col];
        }
    }
    for (std::size_t col = size; col-- > 0;) {
        double sum = r[col];
        for (std::size_t k = col + 1; k < size; ++k) {
            sum -= m[col][k] * r[k];
        }
        r[col] = sum / m[col][col];
    }
    return true;
}

// The constrained least-squares design of the cosine coefficients.
bool DesignCoefficients(const Options& options, std::vector<double>& coefficients)
{
    const int terms = options.terms;
    std::vector<std::vector<double>> normal(terms, std::vector<double>(terms, 0.0));
    std::vector<double> rhs(terms, 0.0);
    std::vector<double> basis(terms);

    // Pass band and transition follow the target; the stop band is weighted to reach -60 dB.
    const double gridStep = 1.0 / 1024.0;
    const double gridEnd = terms / 8.0 + 2.0;
    for (double f = 0.0; f <= gridEnd; f += gridStep) {
        double target = 0.0;
        double weight = 1.0;
        if (f < 0.75) {
            target = std::pow(10.0, TargetDb(f) / 20.0);
            weight = (f < 0.62) ? 1.0 : 4.0;
        } else {
            weight = (f < 0.78) ? 30.0 : 300.0;
        }
        for (int n = 0; n < terms; ++n) {
            basis[n] = BasisResponse(n, f);
        }
        for (int i = 0; i < terms; ++i) {
            rhs[i] += weight * target * basis[i];
            for (int j = 0; j < terms; ++j) {
                normal[i][j] += weight * basis[i] * basis[j];
            }
        }
    }
    for (int n = 0; n < terms; ++n) {
        const double n2 = static_cast<double>(n) * n;
        normal[n][n] += options.smoothing * n2 * n2;
    }

    // Equality constraints: fixed rows, zero slope at the minimum, DC gain.
    std::vector<std::vector<double>> constraints;
    std::vector<double> values;
    for (const FixedRow& row : kFixedRows) {
        const double t = static_cast<double>(row.index) / kPerPeriod;
        std::vector<double> c(terms);
        for (int n = 0; n < terms; ++n) {
            c[n] = BasisValue(n, t);
        }
        constraints.push_back(c);
        values.push_back(static_cast<double>(row.quanta) * kQuantum);
    }
    {
        const double t = static_cast<double>(kMinimumIndex) / kPerPeriod;
        std::vector<double> c(terms);
        for (int n = 0; n < terms; ++n) {
            c[n] = BasisSlope(n, t);
        }
        constraints.push_back(c);
        values.push_back(0.0);
    }
    {
        std::vector<double> c(terms, 0.0);
        c[0] = 8.0;
        constraints.push_back(c);
        values.push_back(static_cast<double>(kDcSum) * kQuantum);
    }

    const std::size_t size = static_cast<std::size_t>(terms) + constraints.size();
    std::vector<std::vector<double>> kkt(size, std::vector<double>(size, 0.0));
    std::vector<double> r(size, 0.0);
    for (int i = 0; i < terms; ++i) {
        for (int j = 0; j < terms; ++j) {
            kkt[i][j] = normal[i][j];
        }
        r[i] = rhs[i];
    }
    for (std::size_t c = 0; c < constraints.size(); ++c) {
        const std::size_t row = static_cast<std::size_t>(terms) + c;
        for (int n = 0; n < terms; ++n) {
            kkt[row][n] = constraints[c][n];
            kkt[n][row] = constraints[c][n];
        }
        r[row] = values[c];
    }
    if (!Solve(kkt, r)) { return false; }
    coefficients.assign(r.begin(), r.begin() + terms);
    return true;
}

bool IsFixed(int index)
{
    for (const FixedRow& row : kFixedRows) {
        if (row.index == index) { return true; }
    }
    return false;
}

// Samples the half table (0 .. 2048) in quanta, with the fixed rows exact and every offset
// group's sum exact where it has free entries.
std::vector<long> QuantiseHalfTable(const std::vector<double>& coefficients)
{
    std::vector<double> scaled(kCentre + 1);
    for (int i = 0; i <= kCentre; ++i) {
        const double t = static_cast<double>(i) / kPerPeriod;
        double sum = 0.0;
        for (std::size_t n = 0; n < coefficients.size(); ++n) {
            sum += coefficients[n] * BasisValue(static_cast<int>(n), t);
        }
        scaled[i] = sum / kQuantum;
    }
    std::vector<long> quanta(kCentre + 1);
    for (int i = 0; i <= kCentre; ++i) {
        quanta[i] = std::lround(scaled[i]);
    }
    for (const FixedRow& row : kFixedRows) {
        quanta[row.index] = row.quanta;
    }
    const long minimum = quanta[kMinimumIndex];
    for (int k = 1; k < kPerPeriod / 2; ++k) {
        const std::array<int, 8> members = {k,       512 + k,  1024 + k, 1536 + k,
                                            512 - k, 1024 - k, 1536 - k, 2048 - k};
        long sum = 0;
        for (int m : members) {
            sum += quanta[m];
        }
        long deficit = kDcSum - sum;
        while (deficit != 0) {
            const long direction = deficit > 0 ? 1 : -1;
            // Move the free entry whose rounding went furthest the other way; never below the
            // minimum, so the minimum row stays the table's minimum.
            int best = -1;
            double bestResidual = 0.0;
            for (int m : members) {
                if (IsFixed(m) || (direction < 0 && quanta[m] - 1 <= minimum)) { continue; }
                const double residual =
                    (scaled[m] - static_cast<double>(quanta[m])) * static_cast<double>(direction);
                if (best < 0 || residual > bestResidual) {
                    best = m;
                    bestResidual = residual;
                }
            }
            if (best < 0) { break; }
            quanta[best] += direction;
            deficit -= direction;
        }
    }
    return quanta;
}

// Response of the table as the piecewise-linear function through its entries, exactly:
// each entry's triangle has the transform sinc^2(F / 512) / 512.
double TableResponse(const std::vector<float>& table, double f)
{
    const double theta = 2.0 * kPi * f / kPerPeriod;
    const double c1 = std::cos(theta);
    double previous = 1.0; // cos(0)
    double current = c1;   // cos(theta)
    double sum = table[kCentre];
    for (int d = 1; d <= kCentre; ++d) {
        sum += 2.0 * static_cast<double>(table[kCentre - d]) * current;
        const double next = 2.0 * c1 * current - previous;
        previous = current;
        current = next;
    }
    const double s = Sinc(f / kPerPeriod);
    return sum * s * s / kPerPeriod;
}

double Db(double amplitude)
{
    return 20.0 * std::log10(std::max(std::fabs(amplitude), 1e-30));
}

constexpr std::array<double, 6> kReportFrequencies = {0.2, 0.4, 0.451, 0.5, 0.6, 0.7};

struct Measured {
    double worstSumError = 0.0;
    int worstSumOffset = 0;
    double otherSumError = 0.0; // worst over the offsets other than the worst one
    std::array<double, kReportFrequencies.size()> responseDb = {}; // at kReportFrequencies
    double worstStopDb = -1000.0;
    double worstStopFrequency = 0.0;
    double zeroCrossings[3] = {};
    bool minimumHolds = false;
};

constexpr double kStopEnd = 16.0;

Measured Measure(const std::vector<float>& table)
{
    Measured m;
    const double dc = static_cast<double>(kDcSum) * kQuantum;
    for (int k = 0; k < kPerPeriod; ++k) {
        double sum = 0.0;
        for (int j = 0; j < 8; ++j) {
            sum += static_cast<double>(table[kPerPeriod * j + k]);
        }
        const double error = std::fabs(sum - dc);
        if (error > m.worstSumError) {
            m.otherSumError = m.worstSumError;
            m.worstSumError = error;
            m.worstSumOffset = k;
        } else {
            m.otherSumError = std::max(m.otherSumError, error);
        }
    }
    for (std::size_t i = 0; i < kReportFrequencies.size(); ++i) {
        m.responseDb[i] = Db(TableResponse(table, kReportFrequencies[i]));
    }
    for (double f = 0.8; f <= kStopEnd; f += 1.0 / 512.0) {
        const double level = Db(TableResponse(table, f));
        if (level > m.worstStopDb) {
            m.worstStopDb = level;
            m.worstStopFrequency = f;
        }
    }
    int found = 0;
    for (int i = kCentre; i > 0 && found < 3; --i) {
        if ((table[i] > 0.0f) != (table[i - 1] > 0.0f)) {
            // Linear interpolation of the crossing, reported as a distance from the centre.
            const double a = table[i];
            const double b = table[i - 1];
            const double t = (static_cast<double>(i) - a / (a - b)) / kPerPeriod;
            m.zeroCrossings[found++] = 4.0 - t;
        }
    }
    const float minimum = *std::min_element(table.begin(), table.end());
    m.minimumHolds = minimum == table[kMinimumIndex];
    return m;
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--terms") == 0 && i + 1 < argc) {
            options.terms = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--smoothing") == 0 && i + 1 < argc) {
            options.smoothing = std::atof(argv[++i]);
        } else if (argv[i][0] != '-' && options.outputPath.empty()) {
            options.outputPath = argv[i];
        } else {
            return false;
        }
    }
    return !options.outputPath.empty() && options.terms >= 16 && options.terms <= 400;
}

bool WriteTable(const Options& options, const std::vector<float>& table, const Measured& m)
{
    // Binary mode: the committed table has LF line ends on every system.
    FILE* out = std::fopen(options.outputPath.c_str(), "wb");
    if (out == nullptr) { return false; }
    std::fprintf(out, "// The interpolation kernel table of the rate converter.\n");
    std::fprintf(out,
                 "// Generated by tools/gen_interpolation_kernel --terms %d --smoothing %g; do not "
                 "edit.\n",
                 options.terms, options.smoothing);
    std::fprintf(out, "// Method: cosine series about t = 4 fitted by constrained least squares "
                      "to the target response\n");
    std::fprintf(out, "// (fixed rows, zero slope at the minimum and DC gain as equality "
                      "constraints, curvature\n");
    std::fprintf(out, "// penalty), sampled at 512 points per period, quantised to 2^-19 with "
                      "each offset's sum\n");
    std::fprintf(out, "// of integer-spaced entries made exact.\n");
    std::fprintf(out,
                 "// Measured: symmetric about entry 2048; fixed rows exact; minimum at entry "
                 "1296%s;\n",
                 m.minimumHolds ? "" : " FAILED");
    std::fprintf(out,
                 "// integer-spacing sum error %.3g at offset %d/512, at most %.3g elsewhere;\n",
                 m.worstSumError, m.worstSumOffset, m.otherSumError);
    std::fprintf(out, "// zero crossings at 4 +- %.3f, %.3f, %.3f;\n", m.zeroCrossings[0],
                 m.zeroCrossings[1], m.zeroCrossings[2]);
    std::fprintf(out,
                 "// response (dB) at 0.2/0.4/0.451/0.5/0.6/0.7 fs: %.2f %.2f %.2f %.2f "
                 "%.2f %.2f;\n",
                 m.responseDb[0], m.responseDb[1], m.responseDb[2], m.responseDb[3],
                 m.responseDb[4], m.responseDb[5]);
    std::fprintf(out, "// worst level from 0.8 to %.0f fs: %.1f dB at %.3f fs.\n", kStopEnd,
                 m.worstStopDb, m.worstStopFrequency);
    std::fprintf(out, "#include \"resampler/interpolation_kernel.h\"\n\n");
    std::fprintf(out, "// clang-format off\n");
    std::fprintf(out,
                 "const std::array<float, kInterpolationKernelSize> kInterpolationKernel = {\n");
    for (int i = 0; i < kTableSize; ++i) {
        // %.9g round-trips a float; a decimal point keeps the f suffix a float literal.
        char number[32];
        std::snprintf(number, sizeof number, "%.9g", static_cast<double>(table[i]));
        const bool integral = std::strpbrk(number, ".e") == nullptr;
        std::fprintf(out, "%s%s%sf,%s", (i % 8 == 0) ? "    " : " ", number, integral ? ".0" : "",
                     (i % 8 == 7 || i == kTableSize - 1) ? "\n" : "");
    }
    std::fprintf(out, "};\n");
    std::fprintf(out, "// clang-format on\n");
    return std::fclose(out) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: gen_interpolation_kernel [--terms N] [--smoothing X] OUTPUT.cpp\n");
        return 2;
    }
    std::vector<double> coefficients;
    if (!DesignCoefficients(options, coefficients)) {
        std::fprintf(stderr, "gen_interpolation_kernel: the design system is singular\n");
        return 1;
    }
    const std::vector<long> half = QuantiseHalfTable(coefficients);
    std::vector<float> table(kTableSize);
    for (int i = 0; i <= kCentre; ++i) {
        const float value = static_cast<float>(static_cast<double>(half[i]) * kQuantum);
        table[i] = value;
        table[kTableSize - 1 - i] = value;
    }
    const Measured measured = Measure(table);
    if (!WriteTable(options, table, measured)) {
        std::fprintf(stderr, "gen_interpolation_kernel: cannot write %s\n",
                     options.outputPath.c_str());
        return 1;
    }
    return 0;
}
