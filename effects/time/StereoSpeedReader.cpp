#include "effects/time/StereoSpeedReader.h"

#include <cmath>

namespace
{
constexpr float loudest = 100.0f;
// Below this the cast is exact and cheaper than the library's floor, ceil and remainder.
constexpr double castLimit = 2147483647.0;

bool isWild (float v) noexcept { return ! (v >= -loudest && v <= loudest); }

struct Around
{
    int lo, hi;
    double fraction; // what fmod (p, 1) gives, sign of zero included
};

Around around (double p) noexcept
{
    if (p > -castLimit && p < castLimit)
    {
        const auto t = (int) p;
        const auto whole = (double) t;
        return { p < whole ? t - 1 : t, p > whole ? t + 1 : t, std::copysign (p - whole, p) };
    }
    return { (int) std::floor (p), (int) std::ceil (p), std::fmod (p, 1.0) };
}
} // namespace

StereoSpeedReader::StereoSpeedReader() = default;

void StereoSpeedReader::prepare (double newRate, int)
{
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

    // The first-order Butterworth low-pass by the bilinear transform, one set for both
    // channels: b0 = b1 = n / (n + 1), a1 = (n - 1) / (n + 1), n = tan (pi fc / fs).
    // At fc = fs / 2 (speed 1) that is exactly a wire, which is what is written, so no
    // pole sits on the unit circle.
    const double c = x > 1.0f ? 0.5 / x : 0.5 * x;
    if (c >= 0.5)
    {
        design = {};
        return;
    }
    const auto n = std::tan (juce::MathConstants<double>::pi * c);
    design.b0 = (float) (n / (n + 1.0));
    design.b1 = design.b0;
    design.a1 = (float) ((n - 1.0) / (n + 1.0));
}

void StereoSpeedReader::reset()
{
    lastFed = noIndex;
    for (auto& lane : lanes)
        lane = {};
}

void StereoSpeedReader::feed (Lane* lanesToFeed, const float* const* sources, int channels, int length, int from, int to,
                              bool forward, bool inclusive) noexcept
{
    const int step = forward ? 1 : -1;
    // An index already past the target feeds nothing.
    const int stop = inclusive ? to + step : to;
    int reached = from;

    for (int j = 0; j < channels; ++j)
    {
        const auto* src = sources[j];
        auto& lane = lanesToFeed[j];
        int index = from;
        while ((forward ? index < stop : index > stop) && index >= 0 && index < length)
        {
            const auto v = antiAlias ? filter (lane, design, src[index]) : src[index];
            lane.previous = lane.next;
            lane.next = v;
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

    const float* sources[maxChannels] {};
    float* outs[maxChannels] {};
    // Raw rows, so that only a block that adds something stops counting as cleared.
    const auto* const* rows = destination.getArrayOfReadPointers();
    for (int j = 0; j < channels; ++j)
    {
        sources[j] = source.getReadPointer (juce::jmin (j, sourceChannels - 1));
        outs[j] = const_cast<float*> (rows[j]);
    }
    bool added = false;

    Lane lane[maxChannels];
    std::copy (std::begin (lanes), std::end (lanes), lane);

    for (int i = 0; i < numSpeeds; ++i)
    {
        const auto f = speeds[i];
        if (std::abs (antiAliasSpeed - f) >= redesignStep && std::abs (f) >= slowestDesignSpeed)
            setSpeed (std::abs (f));

        const auto at = around (p);
        auto fraction = (float) at.fraction;
        if (f < 0.0f)
            fraction = 1.0f - fraction;
        const bool forward = f >= 0.0f;
        const bool fast = antiAliasSpeed > fastPathSpeed;

        // A position outside the source adds nothing on either path.
        const auto lo = at.lo;
        const auto hi = at.hi;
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
            feed (lane, sources, channels, length, from, forward ? hi + 1 : lo - 1, forward, false);
        }

        for (int j = 0; j < channels && inside; ++j)
        {
            auto& l = lane[j];
            if (! fast)
            {
                const auto* src = sources[j];
                l.previous = forward ? src[lo] : src[hi];
                l.next = forward ? src[hi] : src[lo];
            }

            auto v = l.previous + fraction * (l.next - l.previous);
            if (isWild (v))
                v = 0.0f;

            if (! fast && antiAlias)
            {
                v = filter (l, design, v);
                l.previous = l.next;
                l.next = v;
                if (isWild (v))
                {
                    // A blown-up filter starts again from silence, both channels and the fraction.
                    lastFed = noIndex;
                    for (auto& other : lane)
                        other = {};
                    fraction = 0.0f;
                    v = 0.0f;
                }
            }
            outs[j][i] += v;
            added = true;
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
        feed (lane, sources, channels, length, fedIndex, end, last > 0.0f, true);
    }

    std::copy (std::begin (lane), std::end (lane), lanes);
    if (added)
        destination.setNotClear();
    return (float) p;
}
