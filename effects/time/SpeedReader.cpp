#include "effects/time/SpeedReader.h"

#include <cmath>

namespace
{
constexpr float lowestCutoff = 0.025f;
constexpr float highestCutoff = 0.45f;
constexpr float stillSpeed = 0.0001f;
constexpr float stillCutoff = 0.00005f;
constexpr float largestDesignSpeed = 10000.0f;
constexpr double smallestDesignSpeed = 0.001;
constexpr double relativeRedesignStep = 0.05;
constexpr double absoluteRedesignStep = 0.01;

int positiveModulo (int i, int n) noexcept
{
    const auto r = i % n;
    return r < 0 ? r + n : r;
}

// Keeps a runaway position from overflowing the index arithmetic.
int floorToIndex (double p) noexcept
{
    constexpr double limit = 1 << 30;
    return (int) std::floor (juce::jlimit (-limit, limit, p));
}
} // namespace

SpeedReader::SpeedReader()
{
    for (auto& f : lowPass)
    {
        f.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        f.prepare ({ nominalRate, 1024, 1 });
    }
}

void SpeedReader::reset (float value)
{
    previous = { 0, value };
    next = { 0, value };
    if (designed)
        for (auto& f : lowPass)
            f.reset (value);
    currentIndex = 0;
    lastRead = {};
}

void SpeedReader::setSpeed (float x)
{
    if (! antiAlias)
        return;

    const auto s = juce::jmax (smallestDesignSpeed, (double) x);
    if (std::abs (designSpeed - s) < juce::jmin (relativeRedesignStep * (designSpeed + s) / 2.0, absoluteRedesignStep))
        return;
    designSpeed = s;

    float c = stillCutoff;
    if (x >= stillSpeed)
    {
        const auto limited = juce::jmin (x, largestDesignSpeed);
        c = limited > 1.0f ? 0.5f / limited : 0.5f * limited;
    }
    cutoff = juce::jlimit (lowestCutoff, highestCutoff, c);

    if (! designed)
    {
        // The filters join the signal at their first design, empty.
        designed = true;
        for (auto& f : lowPass)
            f.reset();
    }
    for (auto& f : lowPass)
        f.setCutoffFrequency ((float) (cutoff * nominalRate));
}

float SpeedReader::filter (float x) noexcept
{
    if (! designed)
        return x;
    for (auto& f : lowPass)
        x = f.processSample (0, x);
    return x;
}

int SpeedReader::indexFor (int i, int tableLength, bool wrap) noexcept
{
    return wrap ? positiveModulo (i, tableLength) : juce::jlimit (0, tableLength - 1, i);
}

int SpeedReader::endIndexFor (double position, int tableLength, bool wrap) noexcept
{
    const auto i = floorToIndex (position);
    return wrap ? positiveModulo (i, tableLength) : i;
}

void SpeedReader::loadPoints (const float* table, int lower, int upper) noexcept
{
    previous = { lower, table[lower] };
    next = { upper, table[upper] };
}

void SpeedReader::advanceTo (int target, const float* table, int tableLength, bool forward, bool wrap)
{
    if (! antiAlias || tableLength <= 0)
        return;
    if (wrap)
        target = positiveModulo (target, tableLength);

    while (currentIndex != target)
    {
        currentIndex += forward ? 1 : -1;
        if (wrap)
            currentIndex = positiveModulo (currentIndex, tableLength);
        else if (currentIndex < 0 || currentIndex >= tableLength)
            break;

        previous = next;
        next = { currentIndex, filter (table[currentIndex]) };
    }
}

template <typename SpeedAt>
double SpeedReader::walk (float* out, const float* table, int tableLength, double start, int numSamples,
                          SpeedAt speedAt, bool constantSpeed, bool wrap)
{
    double distance = 0.0;
    if (tableLength <= 0)
    {
        lastRead = {};
        for (int k = 0; k < numSamples; ++k)
        {
            out[k] = 0.0f;
            distance += speedAt (k);
        }
        return distance;
    }

    const auto n = tableLength;
    const auto startIndex = floorToIndex (start);
    const bool startsForward = numSamples == 0 || speedAt (0) >= 0.0f;
    // A read from where the last one ended goes on with its points and filters, so that a read
    // split into blocks is the one long read; at a constant speed it must keep its direction.
    const bool resumes = lastRead.table == table && lastRead.length == n && lastRead.wrap == wrap
                         && lastRead.antiAlias == antiAlias && lastRead.index == endIndexFor (start, n, wrap)
                         && (! constantSpeed || startsForward == lastForward);
    if (! resumes)
    {
        loadPoints (table, indexFor (startIndex, n, wrap), indexFor (startIndex + 1, n, wrap));
        currentIndex = next.index;
    }

    bool fast = false;
    float magnitude = 0.0f;
    if (constantSpeed && numSamples > 0)
    {
        magnitude = std::abs (speedAt (0));
        setSpeed (magnitude);
        fast = antiAlias && magnitude > fastPathSpeed;
    }

    double p = start;
    for (int k = 0; k < numSamples; ++k)
    {
        const float h = speedAt (k);
        const auto l = floorToIndex (p);
        const auto lower = indexFor (l, n, wrap);
        const auto upper = indexFor (l + 1, n, wrap);
        const bool forward = h >= 0.0f;

        if (! constantSpeed)
        {
            magnitude = std::abs (h);
            setSpeed (magnitude);
            fast = antiAlias && magnitude > fastPathSpeed;
        }

        if (fast)
        {
            // Backwards the points are fed from above, so the last one crossed is the lower.
            if (! constantSpeed && forward != lastForward)
            {
                currentIndex = forward ? upper : lower;
                if (forward)
                    loadPoints (table, lower, upper);
                else
                    loadPoints (table, upper, lower);
            }
            advanceTo (forward ? upper : lower, table, n, forward, wrap);
        }
        else
        {
            currentIndex = upper;
            if (forward == lastForward)
            {
                if (previous.index != lower)
                    previous = { lower, table[lower] };
                if (next.index != upper)
                    next = { upper, table[upper] };
            }
            else
            {
                loadPoints (table, lower, upper);
            }
        }

        // Backwards on the fast path the previous point is the upper one.
        auto w = (float) (p - l);
        if (fast && ! forward)
            w = 1.0f - w;
        float o = previous.value * (1.0f - w) + next.value * w;

        p += h;
        distance += h;
        if (wrap)
            p = std::fmod (p, (double) n);

        if (! fast && antiAlias)
            o = filter (o);

        out[k] = o;
        lastForward = forward;
    }

    // The next read's first sample feeds what this one's end crossed.
    lastRead = { table, n, endIndexFor (p, n, wrap), wrap, antiAlias };

    for (auto& f : lowPass)
        f.snapToZero();

    return distance;
}

double SpeedReader::readWithSpeeds (float* out, const float* table, int tableLength, double start,
                                    const float* speeds, int numSpeeds, bool wrap)
{
    return walk (out, table, tableLength, start, numSpeeds, [speeds] (int k) { return speeds[k]; }, false, wrap);
}

double SpeedReader::readWithSpeed (float* out, const float* table, int tableLength, double start,
                                   int numSamples, float speed, bool wrap)
{
    walk (out, table, tableLength, start, numSamples, [speed] (int) { return speed; }, true, wrap);
    return (double) numSamples * speed;
}
