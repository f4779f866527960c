#include "effects/time/StereoSpeedReader.h"

#include <cmath>

namespace
{
constexpr float loudest = 100.0f;

bool isWild (float v) noexcept { return ! (v >= -loudest && v <= loudest); }
} // namespace

StereoSpeedReader::StereoSpeedReader()
    // b0, b1, a0, a1 of a first-order section that passes its input.
    : design (new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 1.0f, 0.0f))
{
    for (auto& f : lowPass)
    {
        f.coefficients = design;
        f.reset();
    }
}

void StereoSpeedReader::prepare (double newRate, int)
{
    fraction = 0.0f;
    if (newRate <= 0.0)
        return;
    if ((float) newRate != sampleRate)
        sampleRate = (float) newRate;
    setSpeed (1.0f);
    reset();
}

void StereoSpeedReader::setSpeed (float x)
{
    if (x == antiAliasSpeed)
        return;
    antiAliasSpeed = x;
    if (sampleRate <= 0.0f)
        return;

    // The first-order Butterworth low-pass by the bilinear transform, written into the set
    // both filters share: b0 = b1 = n / (n + 1), a1 = (n - 1) / (n + 1), n = tan (pi fc / fs).
    // At fc = fs / 2 (speed 1) that is exactly a wire, which is what is written, so no
    // pole sits on the unit circle.
    const double c = x > 1.0f ? 0.5 / x : 0.5 * x;
    auto* raw = design->getRawCoefficients();
    if (c >= 0.5)
    {
        raw[0] = 1.0f;
        raw[1] = 0.0f;
        raw[2] = 0.0f;
        return;
    }
    const auto n = std::tan (juce::MathConstants<double>::pi * c);
    raw[0] = (float) (n / (n + 1.0));
    raw[1] = raw[0];
    raw[2] = (float) ((n - 1.0) / (n + 1.0));
}

void StereoSpeedReader::reset()
{
    fraction = 0.0f;
    lastFed = noIndex;
    for (int j = 0; j < maxChannels; ++j)
    {
        previous[j] = next[j] = 0.0f;
        lowPass[j].reset();
    }
}

float StereoSpeedReader::filter (int channel, float x) noexcept
{
    auto& f = lowPass[channel];
    x = f.processSample (x);
    f.snapToZero();
    return x;
}

void StereoSpeedReader::feed (const juce::AudioBuffer<float>& source, int channels, int from, int to, bool forward, bool inclusive)
{
    const int length = source.getNumSamples();
    const int step = forward ? 1 : -1;
    // An index already past the target feeds nothing.
    const int stop = inclusive ? to + step : to;
    int reached = from;

    for (int j = 0; j < channels; ++j)
    {
        const auto* src = source.getReadPointer (juce::jmin (j, source.getNumChannels() - 1));
        int index = from;
        while ((forward ? index < stop : index > stop) && index >= 0 && index < length)
        {
            const auto v = antiAlias ? filter (j, src[index]) : src[index];
            previous[j] = next[j];
            next[j] = v;
            index += step;
        }
        reached = index;
    }
    if (reached != from)
        lastFed = reached - step;
    fedIndex = reached;
}

float StereoSpeedReader::process (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                                  const float* speeds, int numSpeeds, float start)
{
    const int length = source.getNumSamples();
    const int channels = juce::jmin (maxChannels, destination.getNumChannels());
    numSpeeds = juce::jmin (numSpeeds, destination.getNumSamples());
    const int sourceChannels = source.getNumChannels();
    double p = start;

    fedIndex = (numSpeeds == 0 || speeds[0] >= 0.0f) ? (int) std::ceil (p) : (int) std::floor (p);
    if (sourceChannels == 0 || numSpeeds <= 0)
        return start;

    for (int i = 0; i < numSpeeds; ++i)
    {
        const auto f = speeds[i];
        if (std::abs (antiAliasSpeed - f) >= redesignStep && std::abs (f) >= slowestDesignSpeed)
            setSpeed (std::abs (f));

        fraction = (float) std::fmod (p, 1.0);
        if (f < 0.0f)
            fraction = 1.0f - fraction;
        const bool forward = f >= 0.0f;
        const bool fast = antiAliasSpeed > fastPathSpeed;

        // A position outside the source adds nothing on either path.
        const auto lo = (int) std::floor (p);
        const auto hi = (int) std::ceil (p);
        const bool inside = lo >= 0 && hi < length;

        if (fast)
        {
            // The last two samples fed must be the two around the position: after a turn, or
            // a jump past the fed index, feeding starts again at the near point.
            int from = fedIndex;
            if (forward && ! (from <= lo || (from == hi && lastFed == lo)))
                from = lo;
            if (! forward && ! (from >= hi || (from == lo && lastFed == hi)))
                from = hi;
            feed (source, channels, from, forward ? hi + 1 : lo - 1, forward, false);
        }

        for (int j = 0; j < channels && inside; ++j)
        {
            if (! fast)
            {
                const auto* src = source.getReadPointer (juce::jmin (j, sourceChannels - 1));
                previous[j] = forward ? src[lo] : src[hi];
                next[j] = forward ? src[hi] : src[lo];
            }

            auto v = previous[j] + fraction * (next[j] - previous[j]);
            if (isWild (v))
                v = 0.0f;

            if (! fast && antiAlias)
            {
                v = filter (j, v);
                previous[j] = next[j];
                next[j] = v;
                if (isWild (v))
                {
                    reset();
                    v = 0.0f;
                }
            }
            destination.addSample (j, i, v);
        }
        // The slow path leaves the fed index where the fast path would have, so a speed that
        // crosses over does not feed from a stale place (possibly the wrong side).
        if (! fast)
        {
            fedIndex = forward ? hi + 1 : lo - 1;
            lastFed = forward ? hi : lo;
        }
        p += f;
    }

    const auto last = speeds[numSpeeds - 1];
    if (antiAliasSpeed > fastPathSpeed && last != 0.0f)
    {
        // Feed what the block crossed, so the next block starts where this one ended; a
        // whole position is the next block's first fed index, in either direction.
        const bool whole = p == std::floor (p);
        const int end = last > 0.0f ? (whole ? (int) p - 1 : (int) std::floor (p))
                                    : (whole ? (int) p + 1 : (int) std::ceil (p));
        feed (source, channels, fedIndex, end, last > 0.0f, true);
    }

    return (float) p;
}
