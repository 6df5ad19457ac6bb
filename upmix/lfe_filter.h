// CLfeFilter: the low-pass that makes a layout's LFE channel from the input, for both alignments.
#pragma once

#include <array>
#include <cmath>
#include <sorvex/speaker_layouts.h>

// The LFE channel: the input's mid signal (L + R) / 2 through a fourth-order Linkwitz-Riley
// low-pass (two equal second-order Butterworth sections, -6 dB at the cut-off, the phase of a
// crossover's low half), times a gain. Computed in double; samples are in full-scale units.
class CLfeFilter
{
public:
    // Works out the coefficients (bilinear transform, pre-warped to the cut-off); the filter's
    // state is kept, so a cut-off can change while it runs. Returns false, and changes nothing,
    // for a cut-off outside sorvex::kLfeCutoffMinHz..sorvex::kLfeCutoffMaxHz, a rate below four
    // times the cut-off or a gain that is negative or not finite. A gain of 0 is silence.
    bool Setup(double cutoffHz, double rateHz, double gain) noexcept
    {
        if (!(cutoffHz >= sorvex::kLfeCutoffMinHz && cutoffHz <= sorvex::kLfeCutoffMaxHz)) {
            return false;
        }
        if (!(rateHz >= 4.0 * cutoffHz) || !(gain >= 0.0) || !std::isfinite(gain)) { return false; }
        const double k = std::tan(3.14159265358979323846 * cutoffHz / rateHz);
        const double kk = k * k;
        const double root2 = 1.41421356237309504880; // 1 / Q of a Butterworth section
        const double norm = 1.0 / (1.0 + root2 * k + kk);
        b0 = kk * norm;
        a1 = 2.0 * (kk - 1.0) * norm;
        a2 = (1.0 - root2 * k + kk) * norm;
        outputGain = gain;
        return true;
    }

    // Back to silence.
    void Reset() noexcept { state = {}; }

    // One input frame in, the LFE sample of that frame out.
    double Process(double left, double right) noexcept
    {
        double x = 0.5 * (left + right);
        for (Section& s : state) {
            // Transposed direct form II; b1 = 2 b0 and b2 = b0 for a low-pass.
            const double y = b0 * x + s.z1;
            s.z1 = 2.0 * b0 * x - a1 * y + s.z2;
            s.z2 = b0 * x - a2 * y;
            x = y;
        }
        return x * outputGain;
    }

private:
    struct Section {
        double z1;
        double z2;
    };
    double b0 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double outputGain = 0.0;
    std::array<Section, 2> state = {};
};
