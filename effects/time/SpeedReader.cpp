#include "effects/time/SpeedReader.h"

#include <cmath>
#include <limits>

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
constexpr float defaultCutoffHz = 1000.0f;

int positiveModulo (int i, int n) noexcept
{
    const auto r = i % n;
    return r < 0 ? r + n : r;
}

// An index already inside the table is its own remainder: the division is for the others.
int wrapIndex (int i, int n) noexcept
{
    return (unsigned) i < (unsigned) n ? i : positiveModulo (i, n);
}

// Keeps a runaway position from overflowing the index arithmetic; the floor without the
// library call, exact inside the limit.
int floorToIndex (double p) noexcept
{
    constexpr double limit = 1 << 30;
    p = juce::jlimit (-limit, limit, p);
    const auto i = (int) p;
    return (double) i > p ? i - 1 : i;
}
} // namespace

void SpeedReader::LowPass::design (float cutoffHz, double rate) noexcept
{
    // The framework filter's own steps, in its order and precision.
    const auto resonance = static_cast<float> (1.0 / std::sqrt (2.0));
    const auto r2 = static_cast<float> (1.0 / resonance);
    g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffHz / rate));
    h = static_cast<float> (1.0 / (1.0 + r2 * g + g * g));
    gPlusR2 = g + r2;
}

void SpeedReader::LowPass::reset (float value) noexcept
{
    for (int i = 0; i < 2; ++i)
        s1[i] = s2[i] = value;
}

void SpeedReader::LowPass::snapToZero() noexcept
{
    for (int i = 0; i < 2; ++i)
    {
        juce::dsp::util::snapToZero (s1[i]);
        juce::dsp::util::snapToZero (s2[i]);
    }
}

SpeedReader::SpeedReader()
{
    cursor.lowPass.design (defaultCutoffHz, nominalRate);
}

void SpeedReader::reset (float value)
{
    cursor.previous = { 0, value };
    cursor.next = { 0, value };
    if (designed)
        cursor.lowPass.reset (value);
    cursor.currentIndex = 0;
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
        cursor.lowPass.reset (0.0f);
    }
    cursor.lowPass.design ((float) (cutoff * nominalRate), nominalRate);
}

int SpeedReader::indexFor (int i, int tableLength, bool wrap) noexcept
{
    if ((unsigned) i < (unsigned) tableLength)
        return i;
    return wrap ? positiveModulo (i, tableLength) : juce::jlimit (0, tableLength - 1, i);
}

int SpeedReader::endIndexFor (double position, int tableLength, bool wrap) noexcept
{
    const auto i = floorToIndex (position);
    return wrap ? wrapIndex (i, tableLength) : i;
}

void SpeedReader::loadPoints (const float* table, int lower, int upper) noexcept
{
    cursor.previous = { lower, table[lower] };
    cursor.next = { upper, table[upper] };
}

forcedinline void SpeedReader::feedTo (Cursor& c, int target, const float* table, int tableLength, bool forward, bool wrap, bool filtering) noexcept
{
    if (wrap)
        target = wrapIndex (target, tableLength);

    const int step = forward ? 1 : -1;
    // A run that stays inside the table, in the reading direction, is fed in one go: no index
    // is checked on the way, and the filter keeps its states in locals.
    const int count = forward ? target - c.currentIndex : c.currentIndex - target;
    if (count > 0 && (forward ? c.currentIndex >= -1 && target < tableLength : c.currentIndex <= tableLength && target >= 0))
    {
        const auto* first = table + c.currentIndex + step;
        float before = c.next.value, last = table[target];
        if (filtering)
            last = c.lowPass.processRun (first, count, step, before);
        else if (count > 1)
            before = table[target - step];
        c.previous = count > 1 ? Point { target - step, before } : c.next;
        c.next = { target, last };
        c.currentIndex = target;
        return;
    }

    while (c.currentIndex != target)
    {
        c.currentIndex += step;
        if (wrap)
            c.currentIndex = wrapIndex (c.currentIndex, tableLength);
        else if (c.currentIndex < 0 || c.currentIndex >= tableLength)
            break;

        const auto x = table[c.currentIndex];
        c.previous = c.next;
        c.next = { c.currentIndex, filtering ? c.lowPass.process (x) : x };
    }
}

void SpeedReader::advanceTo (int target, const float* table, int tableLength, bool forward, bool wrap)
{
    if (! antiAlias || tableLength <= 0)
        return;
    auto c = cursor;
    feedTo (c, target, table, tableLength, forward, wrap, designed);
    cursor = c;
}

template <typename SpeedAt>
int SpeedReader::runForwards (Cursor& c, float* out, const float* table, int tableLength, double& p, double& distance,
                              int k, int numSamples, SpeedAt speedAt, bool constantSpeed, float designedFor, bool wrap) noexcept
{
    // The walk's step for a sample on the fast path, forwards, without a turn or a redesign and
    // with both points inside the table: the same arithmetic in the same order.
    const float g = c.lowPass.g, h = c.lowPass.h, gPlusR2 = c.lowPass.gPlusR2;
    float a0 = c.lowPass.s1[0], b0 = c.lowPass.s2[0], a1 = c.lowPass.s1[1], b1 = c.lowPass.s2[1];
    auto previous = c.previous, next = c.next;
    int index = c.currentIndex;
    const auto length = (double) tableLength;
    const int first = k;

    // Inside the table and below floorToIndex's limit the floor is the cast.
    const auto lastLower = (double) juce::jmin (tableLength - 1, 1 << 30);

    for (; k < numSamples; ++k)
    {
        // A speed equal to the fast path's design is above 1, so forwards.
        const float speed = speedAt (k);
        if (constantSpeed ? ! (speed > 0.0f) : ! (speed == designedFor))
            break;
        if (! (p >= 0.0 && p < lastLower))
            break;
        const auto l = (int) p;
        const int upper = l + 1;
        if (index < -1 || index > upper)
            break;

        if (index < upper)
        {
            float before = next.value, last = next.value;
            for (int j = index + 1; j <= upper; ++j)
            {
                before = last;
                last = LowPass::stage (LowPass::stage (table[j], g, h, gPlusR2, a0, b0), g, h, gPlusR2, a1, b1);
            }
            previous = upper - index > 1 ? Point { l, before } : next;
            next = { upper, last };
            index = upper;
        }

        const auto w = (float) (p - l);
        const float o = previous.value * (1.0f - w) + next.value * w;
        p += speed;
        distance += speed;
        if (wrap && ! (p < length && p > -length))
            p = std::fmod (p, length);
        out[k] = o;
    }

    c.lowPass.s1[0] = a0;
    c.lowPass.s2[0] = b0;
    c.lowPass.s1[1] = a1;
    c.lowPass.s2[1] = b1;
    c.previous = previous;
    c.next = next;
    c.currentIndex = index;
    c.lastForward = c.lastForward || k > first;
    return k;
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
                         && (! constantSpeed || startsForward == cursor.lastForward);
    if (! resumes)
    {
        loadPoints (table, indexFor (startIndex, n, wrap), indexFor (startIndex + 1, n, wrap));
        cursor.currentIndex = cursor.next.index;
    }

    bool fast = false;
    float magnitude = 0.0f;
    // The design of one magnitude is the design of the next equal one: only a change redesigns.
    float designedFor = std::numeric_limits<float>::quiet_NaN();
    if (constantSpeed && numSamples > 0)
    {
        magnitude = std::abs (speedAt (0));
        setSpeed (magnitude);
        fast = antiAlias && magnitude > fastPathSpeed;
        designedFor = magnitude;
    }

    auto c = cursor;
    bool filtering = designed;
    const auto length = (double) n;
    double p = start;
    for (int k = 0; k < numSamples; ++k)
    {
        if (fast && filtering && (constantSpeed || c.lastForward) && speedAt (k) > 0.0f)
        {
            k = runForwards (c, out, table, n, p, distance, k, numSamples, speedAt, constantSpeed, designedFor, wrap);
            if (k == numSamples)
                break;
        }

        const float h = speedAt (k);
        const auto l = floorToIndex (p);
        const auto lower = indexFor (l, n, wrap);
        const auto upper = indexFor (l + 1, n, wrap);
        const bool forward = h >= 0.0f;

        if (! constantSpeed)
        {
            magnitude = std::abs (h);
            if (! (magnitude == designedFor))
            {
                cursor.lowPass = c.lowPass;
                setSpeed (magnitude);
                c.lowPass = cursor.lowPass;
                filtering = designed;
                designedFor = magnitude;
                fast = antiAlias && magnitude > fastPathSpeed;
            }
        }

        if (fast)
        {
            // Backwards the points are fed from above, so the last one crossed is the lower.
            if (! constantSpeed && forward != c.lastForward)
            {
                c.currentIndex = forward ? upper : lower;
                const auto near = forward ? lower : upper;
                c.previous = { near, table[near] };
                c.next = { c.currentIndex, table[c.currentIndex] };
            }
            feedTo (c, forward ? upper : lower, table, n, forward, wrap, filtering);
        }
        else
        {
            c.currentIndex = upper;
            if (forward == c.lastForward)
            {
                if (c.previous.index != lower)
                    c.previous = { lower, table[lower] };
                if (c.next.index != upper)
                    c.next = { upper, table[upper] };
            }
            else
            {
                c.previous = { lower, table[lower] };
                c.next = { upper, table[upper] };
            }
        }

        // Backwards on the fast path the previous point is the upper one.
        auto w = (float) (p - l);
        if (fast && ! forward)
            w = 1.0f - w;
        float o = c.previous.value * (1.0f - w) + c.next.value * w;

        p += h;
        distance += h;
        // Inside one table length the remainder is the position itself.
        if (wrap && ! (p < length && p > -length))
            p = std::fmod (p, length);

        if (! fast && antiAlias && filtering)
            o = c.lowPass.process (o);

        out[k] = o;
        c.lastForward = forward;
    }
    cursor = c;

    // The next read's first sample feeds what this one's end crossed.
    lastRead = { table, n, endIndexFor (p, n, wrap), wrap, antiAlias };

    cursor.lowPass.snapToZero();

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
