/*
 * Builds a falling correction curve from a windowed sinc and stretches it into tables of different
 * lengths. The constructor takes its master from makeMasterResidual: minimumPhase moves the
 * impulse's energy to the front, a running sum makes a step of it, and the step is scaled and
 * flipped. Each table then reads that master at its own pace with linear interpolation, and
 * taperEnd fades its tail. The first getInstance call builds them all, so it takes far longer than
 * later ones.
 */
#include "effects/time/StepCorrectionTables.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
constexpr double stepPi = 3.14159265358979323846;
constexpr std::array<double, StepCorrectionTables::numTables> cutoffRatios { 0.9, 0.45, 0.225, 0.112, 0.056, 0.028,
                                                                             0.014, 0.007, 0.0035, 0.00175, 0.000875 };
constexpr double sincHalfWidth = 9.0;
constexpr double taperStart = 0.9;
// Keeps the logarithm of a spectral zero finite.
constexpr double smallestMagnitude = 1.0e-20;

using Spectrum = std::vector<std::complex<double>>;

// Plain O(N^2) transforms: the tables are built once, on 161 points.
Spectrum transform (const Spectrum& in, bool inverse)
{
    const auto n = in.size();
    const double sign = inverse ? 1.0 : -1.0;
    Spectrum out (n);
    for (size_t k = 0; k < n; ++k)
    {
        std::complex<double> sum;
        // Whole turns change nothing, so k * i is reduced modulo n first, which keeps the angle
        // small and accurate.
        for (size_t i = 0; i < n; ++i)
            sum += in[i] * std::polar (1.0, sign * 2.0 * stepPi * (double) (k * i % n) / (double) n);
        out[k] = inverse ? sum / (double) n : sum;
    }
    return out;
}

// The real-cepstrum construction: the same magnitude with all zeros inside the unit circle.
std::vector<double> minimumPhase (const std::vector<double>& signal)
{
    const auto n = signal.size();
    Spectrum s (signal.begin(), signal.end());
    auto spectrum = transform (s, false);
    for (auto& x : spectrum)
        x = std::log (std::max (std::abs (x), smallestMagnitude));
    const auto cepstrum = transform (spectrum, true);

    // Folding the cepstrum's negative-time half onto the positive one makes it causal: its
    // transform then carries the log magnitude together with the matching minimum phase.
    Spectrum folded (n);
    const auto half = n / 2;
    folded[0] = cepstrum[0].real();
    for (size_t i = 1; i < half; ++i)
        folded[i] = 2.0 * cepstrum[i].real();
    if (n % 2 == 0)
        folded[half] = cepstrum[half].real();

    auto shaped = transform (folded, false);
    for (auto& x : shaped)
        x = std::exp (x);
    const auto result = transform (shaped, true);

    std::vector<double> out (n);
    for (size_t i = 0; i < n; ++i)
        out[i] = result[i].real();
    return out;
}

// Fades the last tenth linearly: of 89 entries, number 80 keeps factor 1 and number 88 gets 1/9,
// so the end is small but not zero.
template <typename Value>
void taperEnd (Value* values, int length)
{
    const int w = (int) (taperStart * length);
    for (int i = w; i < length; ++i)
        values[i] *= (Value) (1.0 - (double) (i - w) / (double) (length - w));
}
} // namespace

const StepCorrectionTables& StepCorrectionTables::getInstance()
{
    static const StepCorrectionTables instance;
    return instance;
}

std::vector<double> StepCorrectionTables::makeMasterResidual()
{
    constexpr int n = masterLength;
    std::vector<double> impulse (n);
    for (int i = 0; i < n; ++i)
    {
        // x runs from -9 to 9 in steps of 0.1125 and is exactly 0 at point 80, where the quotient
        // below would be 0 / 0.
        const double x = -sincHalfWidth + 2.0 * sincHalfWidth * i / (n - 1);
        const double sinc = x == 0.0 ? 1.0 : std::sin (stepPi * x) / (stepPi * x);
        const double window = 0.42 - 0.5 * std::cos (2.0 * stepPi * i / (n - 1)) + 0.08 * std::cos (4.0 * stepPi * i / (n - 1));
        impulse[(size_t) i] = sinc * window;
    }

    auto sum = minimumPhase (impulse);
    for (int i = 1; i < n; ++i)
        sum[(size_t) i] += sum[(size_t) i - 1];

    const double last = sum.back();
    for (auto& s : sum)
        s /= last;

    // Taken after the scaling, so that entry 0 becomes 1 + first - first = 1.
    const double first = sum.front();
    for (auto& s : sum)
        s = 1.0 + first - s;
    return sum;
}

StepCorrectionTables::StepCorrectionTables()
{
    const auto master = makeMasterResidual();

    for (int k = 0; k < numTables; ++k)
    {
        // The smallest ratio stays as it is, so the longest table has its 92000 entries.
        const int length = (int) (masterLength / (2.0 * cutoffRatios[(size_t) k]));
        auto& table = tables[(size_t) k];
        table.length = length;
        table.stepTable.resize ((size_t) length);

        for (int i = 0; i < length; ++i)
        {
            const double position = (double) i * masterLength / length;
            const int lower = std::min ((int) position, masterLength - 1);
            // The longest table's last entry sits at about 160.998, past the last master point:
            // both indices are then 160 and the value holds.
            const int upper = std::min (lower + 1, masterLength - 1);
            const double f = position - lower;
            table.stepTable[(size_t) i] = (float) (master[(size_t) lower] + f * (master[(size_t) upper] - master[(size_t) lower]));
        }

        taperEnd (table.stepTable.data(), length);
    }
}
