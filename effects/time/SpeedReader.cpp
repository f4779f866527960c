/*
 * Reads a table along a position that moves by a given speed per output sample, joining
 * neighbouring points linearly. With anti-aliasing on, a two-stage low-pass follows the speed:
 * above fastPathSpeed the crossed table samples are filtered before the joining, otherwise the
 * joined output is. setSpeed picks the design, walk runs the loop on copies of the cursors, and
 * runForwards takes over steady forward stretches. A read leaves its points, filter states and end
 * position behind, and the next one goes on from them if it starts there.
 */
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
    // The cast rounds towards zero: -0.25 becomes 0, which lies above it, so the result is -1.
    const auto i = (int) p;
    return (double) i > p ? i - 1 : i;
}
} // namespace

// Reduces one filter stage to six factors, each new state being a weighted sum of the two old ones
// and the input. At a cutoff of a quarter of the rate g is 1, h about 0.293 and s1FromX about
// 0.586. The states are left alone, so a redesign goes on in mid-signal.
void SpeedReader::LowPass::design (float cutoffHz, double rate) noexcept
{
    // The framework filter's own steps, in its order and precision.
    const auto resonance = static_cast<float> (1.0 / std::sqrt (2.0));
    const auto r2 = static_cast<float> (1.0 / resonance);
    g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffHz / rate));
    const auto h = static_cast<float> (1.0 / (1.0 + r2 * g + g * g));
    const auto gPlusR2 = g + r2;

    // With yHP = h (x - gPlusR2 s1 - s2): s1' = 2 g yHP + s1, yBP = g yHP + s1 and
    // s2' = 2 g yBP + s2, the output g yBP + s2 being (s2 + s2') / 2. Solved in double.
    const auto dg = (double) g, dh = (double) h, gh = dg * dh, gr = (double) gPlusR2;
    step.s1FromS1 = (float) (1.0 - 2.0 * gh * gr);
    step.s1FromS2 = (float) (-2.0 * gh);
    step.s1FromX = (float) (2.0 * gh);
    step.s2FromS1 = (float) (2.0 * dg * (1.0 - gh * gr));
    step.s2FromS2 = (float) (1.0 - 2.0 * dg * gh);
    step.s2FromX = (float) (2.0 * dg * gh);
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

// Clearing lastRead makes the next read load its points from its table instead of using these. The
// design and the designed flag stay, so the filters remain in the signal.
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
    // Measured from the last designed speed, so a slow drift still adds up to a redesign. Near 0.1
    // the relative step rules: 0.104 keeps the design, 0.106 replaces it. Above about 0.2 the
    // fixed step rules: from 2, 2.005 keeps it and 2.02 does not.
    if (std::abs (designSpeed - s) < juce::jmin (relativeRedesignStep * (designSpeed + s) / 2.0, absoluteRedesignStep))
        return;
    designSpeed = s;

    float c = stillCutoff;
    if (x >= stillSpeed)
    {
        const auto limited = juce::jmin (x, largestDesignSpeed);
        // The cutoff is a fraction of the rate. Speed 2 gives 0.25, which removes what would fold
        // when every second sample is skipped; speed 0.5 also gives 0.25, the top of the stretched
        // signal. The limits below turn speed 1 from 0.5 to 0.45 and speed 100 from 0.005 to
        // 0.025.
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

// In a table of 8, index -1 reads 7 and 9 reads 1 with wrap; without it the edges are held, giving
// 0 and 7. The unsigned comparison also catches negatives, which turn into huge values.
int SpeedReader::indexFor (int i, int tableLength, bool wrap) noexcept
{
    if ((unsigned) i < (unsigned) tableLength)
        return i;
    return wrap ? positiveModulo (i, tableLength) : juce::jlimit (0, tableLength - 1, i);
}

// Unlike indexFor this does not clamp: without wrap an end at 9.5 in a table of 8 stays 9, so a
// read starting on the last sample is not taken for its continuation.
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

// Steps the cursor to target and feeds the table samples it crosses, leaving the last two as
// previous and next. With wrap a target behind the cursor is reached round the end: in a table of
// 8, forwards from 6 to 9 becomes target 1 and feeds 7, 0 and 1. A cursor already on target feeds
// nothing.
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
        // With one sample crossed, the old next point is the neighbour; with more, it is the
        // sample just before target, which was never stored in next.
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

// Carries the points and filters on without output. lastRead stays, so the next read resumes only
// if it starts where the last read ended, not at target.
void SpeedReader::advanceTo (int target, const float* table, int tableLength, bool forward, bool wrap)
{
    if (! antiAlias || tableLength <= 0)
        return;
    auto c = cursor;
    feedTo (c, target, table, tableLength, forward, wrap, designed);
    cursor = c;
}

template <int lanes, typename SpeedAt>
int SpeedReader::runForwards (Cursor* c, float* const* out, const float* const* tables, int tableLength, double& p, double& distance,
                              int k, int numSamples, SpeedAt speedAt, bool constantSpeed, float designedFor, bool wrap) noexcept
{
    // The walk's step for a sample on the fast path, forwards, without a turn or a redesign and
    // with both points inside the table: the same arithmetic in the same order. Lanes in step
    // share the design, the indices and the position; only the samples and states are their own.
    const auto step = c[0].lowPass.step;
    float a0[lanes], b0[lanes], a1[lanes], b1[lanes], previous[lanes], next[lanes];
    const float* table[lanes];
    float* o[lanes];
    for (int i = 0; i < lanes; ++i)
    {
        a0[i] = c[i].lowPass.s1[0];
        b0[i] = c[i].lowPass.s2[0];
        a1[i] = c[i].lowPass.s1[1];
        b1[i] = c[i].lowPass.s2[1];
        previous[i] = c[i].previous.value;
        next[i] = c[i].next.value;
        table[i] = tables[i];
        o[i] = out[i];
    }
    int previousIndex = c[0].previous.index, nextIndex = c[0].next.index;
    int index = c[0].currentIndex;
    const auto length = (double) tableLength;
    const int first = k;

    // Inside the table and below floorToIndex's limit the floor is the cast.
    const auto lastLower = (double) juce::jmin (tableLength - 1, 1 << 30);

    for (; k < numSamples; ++k)
    {
        // A speed equal to the fast path's design is above 1, so forwards.
        const float speed = speedAt (k);
        // Written as negations so that a NaN also leaves the loop. At varying speeds any change
        // leaves it too, since walk must redesign the filters first.
        if (constantSpeed ? ! (speed > 0.0f) : ! (speed == designedFor))
            break;
        // Keeps both points inside the table: with 8 samples p = 6.9 reads 6 and 7, while p = 7.0
        // goes back to walk, where indexFor wraps or clamps the upper point.
        if (! (p >= 0.0 && p < lastLower))
            break;
        const auto l = (int) p;
        const int upper = l + 1;
        // After a wrap the cursor can lie ahead of the position, say at 7 with upper now 2; feedTo
        // then goes round through 0, 1 and 2.
        if (index < -1 || index > upper)
            break;

        // From index 3 with p = 5.3 the samples 4, 5 and 6 run through both stages, the filtered 5
        // and 6 become the points and w is 0.3. Sample 4 is fed although it is not output, because
        // the filter states depend on it.
        if (index < upper)
        {
            float before[lanes], last[lanes];
            for (int i = 0; i < lanes; ++i)
                before[i] = last[i] = next[i];
            for (int j = index + 1; j <= upper; ++j)
                for (int i = 0; i < lanes; ++i)
                {
                    before[i] = last[i];
                    last[i] = LowPass::stage (LowPass::stage (table[i][j], step, a0[i], b0[i]), step, a1[i], b1[i]);
                }
            const bool crossedMore = upper - index > 1;
            for (int i = 0; i < lanes; ++i)
            {
                previous[i] = crossedMore ? before[i] : next[i];
                next[i] = last[i];
            }
            previousIndex = crossedMore ? l : nextIndex;
            nextIndex = upper;
            index = upper;
        }

        const auto w = (float) (p - l);
        p += speed;
        distance += speed;
        if (wrap && ! (p < length && p > -length))
            p = std::fmod (p, length);
        for (int i = 0; i < lanes; ++i)
            o[i][k] = previous[i] * (1.0f - w) + next[i] * w;
    }

    for (int i = 0; i < lanes; ++i)
    {
        c[i].lowPass.s1[0] = a0[i];
        c[i].lowPass.s2[0] = b0[i];
        c[i].lowPass.s1[1] = a1[i];
        c[i].lowPass.s2[1] = b1[i];
        c[i].previous = { previousIndex, previous[i] };
        c[i].next = { nextIndex, next[i] };
        c[i].currentIndex = index;
        c[i].lastForward = c[i].lastForward || k > first;
    }
    return k;
}

// The table is compared by address and the start by whole index, so samples rewritten in place
// still count as the same read; reset() forces a new start.
bool SpeedReader::resumes (const float* table, int tableLength, double start, bool wrap, bool constantSpeed, bool startsForward) const noexcept
{
    // A read from where the last one ended goes on with its points and filters, so that a read
    // split into blocks is the one long read; at a constant speed it must keep its direction.
    return lastRead.table == table && lastRead.length == tableLength && lastRead.wrap == wrap
           && lastRead.antiAlias == antiAlias && lastRead.index == endIndexFor (start, tableLength, wrap)
           && (! constantSpeed || startsForward == cursor.lastForward);
}

// Sample values and filter states may differ between the two, but runForwards takes the step
// factors and the indices from the first lane alone, so these must match.
bool SpeedReader::isInStepWith (const SpeedReader& other) const noexcept
{
    const auto& a = cursor;
    const auto& b = other.cursor;
    return designSpeed == other.designSpeed && cutoff == other.cutoff && antiAlias == other.antiAlias
           && designed == other.designed && a.previous.index == b.previous.index && a.next.index == b.next.index
           && a.currentIndex == b.currentIndex && a.lastForward == b.lastForward && a.lowPass.g == b.lowPass.g;
}

template <int lanes, typename SpeedAt>
double SpeedReader::walk (SpeedReader* const* readers, float* const* out, const float* const* tables, int tableLength, double start,
                          int numSamples, SpeedAt speedAt, bool constantSpeed, bool wrap)
{
    // The first reader's flags and design stand for all: the lanes are in step.
    auto& lead = *readers[0];
    double distance = 0.0;
    if (tableLength <= 0)
    {
        for (int i = 0; i < lanes; ++i)
            readers[i]->lastRead = {};
        for (int k = 0; k < numSamples; ++k)
        {
            for (int i = 0; i < lanes; ++i)
                out[i][k] = 0.0f;
            distance += speedAt (k);
        }
        return distance;
    }

    const auto n = tableLength;
    const auto startIndex = floorToIndex (start);
    const bool startsForward = numSamples == 0 || speedAt (0) >= 0.0f;
    if (! lead.resumes (tables[0], n, start, wrap, constantSpeed, startsForward))
    {
        // With the cursor on the upper point, a forward read on the fast path feeds nothing for
        // its first sample and joins the two raw table points. The filter states are kept.
        for (int i = 0; i < lanes; ++i)
        {
            readers[i]->loadPoints (tables[i], indexFor (startIndex, n, wrap), indexFor (startIndex + 1, n, wrap));
            readers[i]->cursor.currentIndex = readers[i]->cursor.next.index;
        }
    }

    bool fast = false;
    float magnitude = 0.0f;
    // The design of one magnitude is the design of the next equal one: only a change redesigns.
    float designedFor = std::numeric_limits<float>::quiet_NaN();
    if (constantSpeed && numSamples > 0)
    {
        magnitude = std::abs (speedAt (0));
        for (int i = 0; i < lanes; ++i)
            readers[i]->setSpeed (magnitude);
        fast = lead.antiAlias && magnitude > fastPathSpeed;
        designedFor = magnitude;
    }

    // Copied only now because setSpeed above redesigns the filter inside the readers' own cursors.
    // From here until the write-back at the end the copies hold the current state.
    Cursor c[lanes];
    for (int i = 0; i < lanes; ++i)
        c[i] = readers[i]->cursor;
    bool filtering = lead.designed;
    const bool antiAlias = lead.antiAlias;
    const auto length = (double) n;
    double p = start;
    for (int k = 0; k < numSamples; ++k)
    {
        // At varying speeds a turn must first pass through the general step below, which reloads
        // the points in forward order. runForwards may return the same k, and that sample is then
        // rendered below.
        if (fast && filtering && (constantSpeed || c[0].lastForward) && speedAt (k) > 0.0f)
        {
            k = runForwards<lanes> (c, out, tables, n, p, distance, k, numSamples, speedAt, constantSpeed, designedFor, wrap);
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
                for (int i = 0; i < lanes; ++i)
                {
                    // setSpeed works on the reader's cursor, so the running states are handed over
                    // first and come back with the new design; without this copy they would fall
                    // back to old ones.
                    readers[i]->cursor.lowPass = c[i].lowPass;
                    readers[i]->setSpeed (magnitude);
                    c[i].lowPass = readers[i]->cursor.lowPass;
                }
                filtering = lead.designed;
                designedFor = magnitude;
                fast = antiAlias && magnitude > fastPathSpeed;
            }
        }

        // Backwards on the fast path the previous point is the upper one.
        auto w = (float) (p - l);
        // Backwards at p = 5.3 previous is sample 6 and next is 5; w turns from 0.3 to 0.7, so
        // sample 5 still weighs 0.7.
        if (fast && ! forward)
            w = 1.0f - w;

        for (int i = 0; i < lanes; ++i)
        {
            auto& ci = c[i];
            const auto* table = tables[i];
            if (fast)
            {
                // Backwards the points are fed from above, so the last one crossed is the lower.
                if (! constantSpeed && forward != ci.lastForward)
                {
                    // After a turn the points are in the wrong order, so both are read anew. With
                    // the index already on its target, the feed below adds nothing for this
                    // sample.
                    ci.currentIndex = forward ? upper : lower;
                    const auto near = forward ? lower : upper;
                    ci.previous = { near, table[near] };
                    ci.next = { ci.currentIndex, table[ci.currentIndex] };
                }
                feedTo (ci, forward ? upper : lower, table, n, forward, wrap, filtering);
            }
            else
            {
                // Keeps the cursor ready for a switch to the fast path. A point whose index still
                // fits is kept, as it may hold a value filtered there; after a turn both are
                // reloaded as lower and upper.
                ci.currentIndex = upper;
                if (forward == ci.lastForward)
                {
                    if (ci.previous.index != lower)
                        ci.previous = { lower, table[lower] };
                    if (ci.next.index != upper)
                        ci.next = { upper, table[upper] };
                }
                else
                {
                    ci.previous = { lower, table[lower] };
                    ci.next = { upper, table[upper] };
                }
            }

            float o = ci.previous.value * (1.0f - w) + ci.next.value * w;
            if (! fast && antiAlias && filtering)
                o = ci.lowPass.process (o);
            out[i][k] = o;
            ci.lastForward = forward;
        }

        p += h;
        distance += h;
        // Inside one table length the remainder is the position itself.
        if (wrap && ! (p < length && p > -length))
            p = std::fmod (p, length);
    }

    for (int i = 0; i < lanes; ++i)
    {
        auto& reader = *readers[i];
        reader.cursor = c[i];
        // The next read's first sample feeds what this one's end crossed.
        reader.lastRead = { tables[i], n, endIndexFor (p, n, wrap), wrap, antiAlias };
        reader.cursor.lowPass.snapToZero();
    }

    // The sum is signed and not wrapped: speeds of 1.5, 1.5 and -1 give 2, even when p went round
    // the table.
    return distance;
}

double SpeedReader::readWithSpeeds (float* out, const float* table, int tableLength, double start,
                                    const float* speeds, int numSpeeds, bool wrap)
{
    SpeedReader* const self[] { this };
    return walk<1> (self, &out, &table, tableLength, start, numSpeeds, [speeds] (int k) { return speeds[k]; }, false, wrap);
}

// Reads both tables in one loop if the readers are in step and agree on whether they resume. walk
// asks only the first reader, so a second one with another answer would start from the wrong
// points. Read apart, both cover the same distance, so the first one's stands for the pair.
double SpeedReader::readPairWithSpeeds (SpeedReader& first, SpeedReader& second, float* firstOut, float* secondOut,
                                        const float* firstTable, const float* secondTable, int tableLength, double start,
                                        const float* speeds, int numSpeeds, bool wrap)
{
    const auto startsForward = numSpeeds == 0 || speeds[0] >= 0.0f;
    if (! first.isInStepWith (second)
        || first.resumes (firstTable, tableLength, start, wrap, false, startsForward)
               != second.resumes (secondTable, tableLength, start, wrap, false, startsForward))
    {
        const auto d = first.readWithSpeeds (firstOut, firstTable, tableLength, start, speeds, numSpeeds, wrap);
        second.readWithSpeeds (secondOut, secondTable, tableLength, start, speeds, numSpeeds, wrap);
        return d;
    }

    SpeedReader* const readers[] { &first, &second };
    float* const out[] { firstOut, secondOut };
    const float* const tables[] { firstTable, secondTable };
    return walk<2> (readers, out, tables, tableLength, start, numSpeeds, [speeds] (int k) { return speeds[k]; }, false, wrap);
}

double SpeedReader::readWithSpeed (float* out, const float* table, int tableLength, double start,
                                   int numSamples, float speed, bool wrap)
{
    SpeedReader* const self[] { this };
    walk<1> (self, &out, &table, tableLength, start, numSamples, [speed] (int) { return speed; }, true, wrap);
    // The product stands in for the walk's running sum, which can gather rounding: 512 samples at
    // 1.5 give 768.
    return (double) numSamples * speed;
}
