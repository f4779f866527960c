/*
 * Holds a parameter's value with its ranges, quantisation, modulation, timed events and the state
 * a display needs. The free, pitch and beat range records share one active index: switching
 * quantisation moves the index and clamps the value into the range now active. Plain changes go
 * through storeValue and on to the listeners, while timed events queue under a lock and are turned
 * into a ramped block of samples. Audio-rate modulation needs a fixed order:
 * prepareAudioRateBuffer clears the input, then renderAudioRateValues computes the output once.
 * Gesture and active flags are atomics that are copied into Value objects for the message thread.
 */
#include "parameters/ParameterValueObject.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float zeroSnapTolerance = 1.0e-8f;
constexpr double shortestBeat = 1.0 / 64.0; // measures
constexpr double timedEventRampSeconds = 0.0005;
constexpr int smoothedOutputReserve = 1000;
constexpr int timedEventReserve = 16;

// The array's removals shrink its storage, and the next add on the audio thread would grow it
// again: the kept events are copied aside and put back instead.
template <typename Events, typename Keep>
void keepTimedEvents (Events& events, Keep&& keep)
{
    // Up to 64 kept events go through this stack array, which needs no heap memory; at the 65th
    // the function falls back to removeIf, with the events untouched until then.
    constexpr int room = 64;
    ParameterValueObject::TimedEvent kept[room];
    int count = 0;
    bool dropped = false;
    for (const auto& e : events)
    {
        if (! keep (e))
            dropped = true;
        else if (count < room)
            kept[count++] = e;
        else
            return (void) events.removeIf ([&keep] (const ParameterValueObject::TimedEvent& x) { return ! keep (x); });
    }
    if (! dropped)
        return;
    // clearQuick keeps the allocation, and no more events come back than were there, so these adds
    // cannot grow it.
    events.clearQuick();
    for (int i = 0; i < count; ++i)
        events.add (kept[i]);
}

const auto initialColour = juce::Colour (0xff4fa3e0);
const auto initialBackground = juce::Colour (0xff1e2228);
const auto initialOutline = juce::Colour (0xff5c6470);

// Absolute tolerance of the smallest normal float, relative tolerance of the float epsilon.
bool approximatelyEqual (float a, float b) noexcept
{
    if (! std::isfinite (a) || ! std::isfinite (b))
        return a == b;

    const auto diff = std::abs (a - b);
    return diff <= std::numeric_limits<float>::min()
           || diff <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

float finiteOrZero (float v) noexcept { return std::isfinite (v) ? v : 0.0f; }
} // namespace

ParameterValueObject::ParameterValueObject()
    : colour (initialColour)
{
    smoothedOutput.ensureStorageAllocated (smoothedOutputReserve);
    timedEvents.ensureStorageAllocated (timedEventReserve);

    backgroundFill = juce::FillType (initialBackground);
    outlineFill = juce::FillType (initialOutline);
    softColourFill = juce::FillType (colour.withMultipliedAlpha (0.33f));
    colourFill = juce::FillType (colour);

    auto& pitch = rangeModes[pitchMode];
    pitch.units = "semis";
    pitch.maxRange = juce::NormalisableRange<float> (-24.0f, 24.0f);
    pitch.currentRange = pitch.maxRange;

    auto& beat = rangeModes[beatMode];
    beat.units = "meas";
    beat.maxRange = juce::NormalisableRange<float> ((float) shortestBeat, 4.0f);
    beat.currentRange = beat.maxRange;
}

ParameterValueObject::~ParameterValueObject()
{
    cancelPendingUpdate();
}

//==============================================================================
void ParameterValueObject::storeValue (float newValue) noexcept
{
    // Remembers which gesture the change fell in. The three relaxed stores are independent, so a
    // reader on another thread may see the new value before its time stamp.
    counterAtLastChange.store (gestureCounter.load (std::memory_order_relaxed), std::memory_order_relaxed);
    value.store (newValue, std::memory_order_relaxed);
    lastChangeTime.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
}

void ParameterValueObject::setValue (float newValue, bool notify)
{
    // Snapped before the comparison, so 5e-9 arriving on a stored 0 counts as no change: no new
    // time stamp and no call to the listeners.
    if (std::abs (newValue) <= zeroSnapTolerance)
        newValue = 0.0f;

    if (newValue == getValue())
        return;

    storeValue (newValue);

    if (notify)
        notifyListeners (true);
}

//==============================================================================
ParameterValueObject::RangeMode& ParameterValueObject::getDefaultRecord() noexcept
{
    return const_cast<RangeMode&> (static_cast<const ParameterValueObject&> (*this).getDefaultRecord());
}

const ParameterValueObject::RangeMode& ParameterValueObject::getDefaultRecord() const noexcept
{
    if (getBeatQuantisation() != 0)
        return rangeModes[beatMode];

    if (getPitchQuantisation() == 1)
        return rangeModes[freeMode];

    return rangeModes[pitchMode];
}

float ParameterValueObject::getDefault() const noexcept
{
    return getDefaultRecord().defaultValue;
}

void ParameterValueObject::setRanges (float min, float max)
{
    // Loads set these again while blocks read them: bounds that stay are not written.
    auto& mode = getActiveRangeMode();
    for (auto* range : { &mode.maxRange, &mode.currentRange })
    {
        if (range->start != min)
            range->start = min;
        if (range->end != max)
            range->end = max;
    }
}

void ParameterValueObject::setCurrentRange (float min, float max)
{
    auto& mode = getActiveRangeMode();
    mode.currentRange.start = min;
    mode.currentRange.end = max;
}

void ParameterValueObject::resetCurrentRange()
{
    auto& mode = getActiveRangeMode();
    mode.currentRange = mode.maxRange;
}

void ParameterValueObject::setSkew (float skew)
{
    getActiveRangeMode().maxRange.skew = skew;
}

void ParameterValueObject::setDefault (float newDefault, bool isNormalised)
{
    if (! isNormalised)
    {
        // A linear proportion of the active maximum range; the skew is not applied here.
        const auto& range = getMaxRange();
        // With a range of -24 to 24, a default of 0 becomes (0 + 24) / 48 = 0.5. The length of the
        // range is the divisor, so it must not be zero.
        newDefault = (newDefault - range.start) / (range.end - range.start);
    }

    getDefaultRecord().defaultValue = newDefault;
}

void ParameterValueObject::setQuantisedRange (int mode, const juce::NormalisableRange<float>& range, int baseKey, int baseKeyMenu)
{
    // Fills a record only: the active mode, the shown units and the value stay as they are until a
    // quantisation setter is called. The base key counts for pitch alone, and an unknown mode
    // changes nothing.
    if (mode == pitchMode)
    {
        auto& pitch = rangeModes[pitchMode];
        pitch.enabled = 1;
        pitch.units = "semis";
        pitch.maxRange = range;
        pitch.currentRange = range;
        pitch.baseKey = baseKey;
        pitch.baseKeyMenu = baseKeyMenu;
    }
    else if (mode == beatMode)
    {
        auto& beat = rangeModes[beatMode];
        beat.enabled = 1;
        beat.units = "meas";
        beat.maxRange = range;
        beat.currentRange = range;
    }
    else if (mode == freeMode)
    {
        auto& free = rangeModes[freeMode];
        free.maxRange = range;
        free.currentRange = range;
    }
}

void ParameterValueObject::clampValueIntoCurrentRange()
{
    const auto& range = getCurrentRange();
    const auto v = getValue();
    // The inner max lets the start win when the range is upside down: with start 1 and end 0, a
    // value of 3 gives 1.
    const auto clamped = v < range.start ? range.start : std::min (v, std::max (range.start, range.end));

    if (clamped != v)
    {
        storeValue (std::abs (clamped) <= zeroSnapTolerance ? 0.0f : clamped);
        notifyListeners (true);
    }
}

void ParameterValueObject::setBeatQuantisation (int type)
{
    // These two types mean whole numbers only; they leave the beat grid alone.
    if (type == 6 || type == 9)
    {
        integerFlag.store (true, std::memory_order_relaxed);
        return;
    }

    beatType.store (type, std::memory_order_relaxed);

    if (type != 0)
    {
        auto& beat = rangeModes[beatMode];
        activeMode.store (beatMode, std::memory_order_relaxed);
        beat.enabled = 1;
        // A mask of 1 switches pitch quantisation off. The two kinds exclude each other here, and
        // setPitchQuantisation clears the beat type in the same way.
        pitchMask.store (1, std::memory_order_relaxed);
        beat.units = "meas";
        setShownUnits ("meas");
    }
    else
    {
        activeMode.store (freeMode, std::memory_order_relaxed);
        setShownUnits (rangeModes[freeMode].units);
    }

    // The active record may have changed, and with it the range: a free value of 10 becomes 4 when
    // the beat range still ends at 4 measures.
    clampValueIntoCurrentRange();
}

void ParameterValueObject::setPitchQuantisation (int mask)
{
    pitchMask.store (mask, std::memory_order_relaxed);

    if (mask == 1)
    {
        activeMode.store (freeMode, std::memory_order_relaxed);
        setShownUnits (rangeModes[freeMode].units);
    }
    else
    {
        auto& pitch = rangeModes[pitchMode];
        pitch.enabled = 1;
        activeMode.store (pitchMode, std::memory_order_relaxed);
        pitch.units = "semis";
        setShownUnits ("semis");
        // Brings back the full pitch range, dropping a narrower one, before the clamp below uses
        // it.
        pitch.currentRange = pitch.maxRange;
        beatType.store (0, std::memory_order_relaxed);
    }

    clampValueIntoCurrentRange();
}

void ParameterValueObject::setBaseKey (int key)
{
    rangeModes[pitchMode].baseKey = key;
}

void ParameterValueObject::setUnits (const juce::String& newUnits)
{
    // The free record keeps the parameter's own units, so switching quantisation off restores them.
    if (newUnits != units)
    {
        setShownUnits (newUnits);
        rangeModes[freeMode].units = newUnits;
    }
}

void ParameterValueObject::setShownUnits (const juce::String& newUnits)
{
    units = newUnits;
    unitCode.store (unitCodeFor (newUnits), std::memory_order_relaxed);
}

int ParameterValueObject::unitCodeFor (const juce::String& unitText) noexcept
{
    if (unitText == "meas")
        return measureUnit;
    if (unitText == "Hz")
        return hertzUnit;
    if (unitText == "sec")
        return secondUnit;
    if (unitText == "ms")
        return millisecondUnit;
    if (unitText == "semis")
        return semitoneUnit;
    if (unitText == "dB")
        return decibelUnit;
    if (unitText == "%")
        return percentUnit;
    return otherUnit;
}

// Works on the size of v and puts the sign back at the end. Sizes below 1/64 become 0 for the
// known types, and an unknown type returns v as it came.
double ParameterValueObject::quantiseBeat (double v, int type) noexcept
{
    auto a = std::abs (v);
    if (a < shortestBeat)
        a = 0.0;

    // The nearest power of two on a logarithmic scale.
    auto p = a > 0.0 ? std::pow (2.0, std::round (std::log2 (a))) : 0.0;
    double result = 0.0;

    switch (type)
    {
        case 3: // straight
            result = p;
            break;

        case 2: // dotted
            // Doubling p above 1.1 p keeps the result near a: 0.3 has p = 0.25, passes 0.275 and
            // gives 0.75 * 0.5 = 0.375, while 0.25 gives 0.1875.
            if (a > 1.1 * p)
                p *= 2.0;
            result = 0.75 * p;
            break;

        case 4: // triplets
            if (a > 1.1 * p)
                p *= 2.0;
            result = 2.0 * p / 3.0;
            break;

        case 5: // the common lengths: straight, dotted and triplets
            // After this step a nonzero finite a lies between about 0.55 p and 1.1 p, so among
            // finite sizes the first branch below serves zero alone. The others split that span:
            // 0.3 gives 1/3, 0.39 gives 0.375 and 0.45 gives 0.5.
            if (a >= 1.1 * p)
                p *= 2.0;

            if (a <= 0.52 * p)
                result = a;
            else if (a <= 0.68 * p)
                result = 2.0 * p / 3.0;
            else if (a <= 0.8 * p)
                result = 0.75 * p;
            else
                result = p;
            break;

        case wholeNumberBeats:
            result = std::round (a);
            break;

        default:
            return v;
    }

    return v < 0.0 ? -result : result;
}

float ParameterValueObject::quantise (float x) const noexcept
{
    if (const auto type = getBeatQuantisation(); type != 0)
        return (float) quantiseBeat (x, type);

    const auto mask = getPitchQuantisation();
    const auto degrees = mask & 0xfff; // bit n: n semitones above the base key

    // Without a degree to land on, the value passes unchanged. Infinity and NaN must leave here
    // too: minus infinity would keep the loop below running, and none of them converts to an int.
    if (mask <= 1 || degrees == 0 || ! std::isfinite (x))
        return x;

    auto k = rangeModes[pitchMode].baseKey;
    while ((float) k > x)
        k -= 12;

    const auto n = (int) x; // truncated toward zero
    const auto e = ((n - k) % 12 + 12) % 12;

    // Looks upward for the next allowed degree, and past 11 takes the lowest one an octave higher.
    // With degrees 0, 4 and 7 on base key 0, 5.6 has n = e = 5 and gives 7, while 9 finds nothing
    // up to 11 and gives 9 - 9 + 12 = 12.
    auto f = -1;
    for (int bit = e; bit < 12 && f < 0; ++bit)
        if ((degrees >> bit) & 1)
            f = bit;

    for (int bit = 0; bit < 12 && f < 0; ++bit)
        if ((degrees >> bit) & 1)
            f = 12 + bit;

    return (float) (n - e + f);
}

//==============================================================================
namespace
{
juce::Colour defaultIconColour()
{
    return juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::Label::textColourId);
}
} // namespace

void ParameterValueObject::setOffIcon (const juce::Path& p)
{
    setOffIcon (p, defaultIconColour(), defaultIconColour());
}

void ParameterValueObject::setOnIcon (const juce::Path& p)
{
    setOnIcon (p, defaultIconColour(), defaultIconColour());
}

void ParameterValueObject::setColour (juce::Colour newColour, bool exact)
{
    colour = newColour;
    colourFill = juce::FillType (newColour);
    softColourFill = juce::FillType (exact ? newColour : newColour.withMultipliedAlpha (0.33f));
}

//==============================================================================
void ParameterValueObject::latchDisplayModulation() noexcept
{
    const auto offset = getModulationOffset();
    if (getDisplayModulation() != offset)
        displayModulation.store (offset, std::memory_order_relaxed);
}

void ParameterValueObject::clearModulationBuffer (int numSamples) noexcept
{
    displayModulation.store (0.0f, std::memory_order_relaxed);
    const auto n = juce::jlimit (0, modulationBufferSize, numSamples);
    std::fill (modulationBuffer, modulationBuffer + n, 0.0f);
}

void ParameterValueObject::clearModulation() noexcept
{
    for (auto& entry : modulationHistory)
        entry.store (0.0f, std::memory_order_relaxed);
    historyCount.store (0, std::memory_order_relaxed);
    blockModulationMax.store (0.0f, std::memory_order_relaxed);
    blockModulationMin.store (0.0f, std::memory_order_relaxed);

    if (audioRateInput != nullptr)
        std::fill (audioRateInput.get(), audioRateInput.get() + audioRateCapacity, 0.0f);
    if (audioRateOutput != nullptr)
        std::fill (audioRateOutput.get(), audioRateOutput.get() + audioRateCapacity, 0.0f);

    audioRateFed.store (false, std::memory_order_relaxed);
}

void ParameterValueObject::setAudioRate (bool b)
{
    // Both buffers are made once at their fixed size, so the audio thread never allocates.
    if (b && audioRateInput == nullptr)
    {
        audioRateInput.reset (new float[audioRateBufferSize]());
        audioRateOutput.reset (new float[audioRateBufferSize]());
        audioRateCapacity = audioRateBufferSize;
    }
    // Release order puts the finished buffers before the flag for a thread that reads it with
    // acquire. Switching off keeps the buffers, so switching on again allocates nothing.
    audioRateFlag.store (b, std::memory_order_release);
}

void ParameterValueObject::prepareAudioRateBuffer (int numSamples) noexcept
{
    if (! isAudioRate() || audioRateInput == nullptr)
        return;

    const auto n = juce::jlimit (0, audioRateCapacity, numSamples);
    std::fill (audioRateInput.get(), audioRateInput.get() + n, 0.0f);
    // Lets the next renderAudioRateValues compute again; without this it returns at once and
    // leaves the last block's output.
    audioRateRendered = false;
}

void ParameterValueObject::renderAudioRateValues (int numSamples) noexcept
{
    if (! isAudioRate() || audioRateInput == nullptr || audioRateOutput == nullptr || audioRateRendered)
        return;

    const auto n = juce::jlimit (0, audioRateCapacity, numSamples);
    // Takes about eight history entries per block: 512 samples step by 64 and give 8, 100 step by
    // 12 and give 9, and fewer than 16 step by 1.
    const auto historyStep = std::max (1, n / 8);
    const auto* in = audioRateInput.get();
    auto* out = audioRateOutput.get();

    float blockMax = 0.0f, blockMin = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const auto v = finiteOrZero (in[i]);
        blockMax = std::max (blockMax, v);
        blockMin = std::min (blockMin, v);

        if (i % historyStep == 0)
        {
            // A running count, so a reader can tell how many entries are new.
            const auto count = historyCount.load (std::memory_order_relaxed);
            modulationHistory[count % modulationHistorySize].store (v, std::memory_order_relaxed);
            // At the largest int the count restarts at the history size, so it neither overflows
            // nor reads as an empty history.
            historyCount.store (count == std::numeric_limits<int>::max() ? modulationHistorySize : count + 1, std::memory_order_relaxed);
        }
    }

    const auto& range = getMaxRange();
    // Offsets are added on the 0 to 1 scale of the maximum range. With a linear range of 0 to 100
    // and a value of 50, an offset of 0.25 gives 0.75 and so 75, while 0.8 is cut to 1 and gives
    // 100.
    const auto base = range.convertTo0to1 (getValue());

    for (int i = 0; i < n; ++i)
        out[i] = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, base + finiteOrZero (in[i])));

    blockModulationMax.store (blockMax, std::memory_order_relaxed);
    blockModulationMin.store (blockMin, std::memory_order_relaxed);
    audioRateRendered = true;
}

//==============================================================================
void ParameterValueObject::addTimedEvent (float eventValue, float time)
{
    const juce::ScopedLock sl (timedEventLock);

    // The first event at a given time stays; a second one for exactly that time is dropped, value
    // and all.
    for (const auto& e : timedEvents)
        if (e.time == (double) time)
            return;

    timedEvents.add ({ eventValue, (double) time });
    std::sort (timedEvents.begin(), timedEvents.end(), [] (const TimedEvent& a, const TimedEvent& b)
               { return a.time < b.time; });

    // The value follows the latest event in time, not the latest added: with 0.8 queued at 100,
    // adding 0.5 at 50 leaves 0.8. Listeners are not called here.
    value.store (timedEvents.getLast().value, std::memory_order_relaxed);
    lastChangeTime.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
}

int ParameterValueObject::getNumTimedEvents() const
{
    const juce::ScopedLock sl (timedEventLock);
    return timedEvents.size();
}

int ParameterValueObject::takeTimedEvents (TimedEvent* destination, int capacity) noexcept
{
    // A try-lock, so the caller is not held up: when another thread has the queue it gets 0, and
    // the events stay for a later call.
    const juce::ScopedTryLock stl (timedEventLock);
    if (! stl.isLocked() || destination == nullptr)
        return 0;

    const auto n = juce::jlimit (0, timedEvents.size(), capacity);
    for (int i = 0; i < n; ++i)
        destination[i] = timedEvents.getReference (i);
    // Taking them all keeps the storage; only a queue longer than the caller's array (which
    // the owner sizes beyond what one block can bring) is shifted and may shrink.
    if (n == timedEvents.size())
        timedEvents.clearQuick();
    else
        timedEvents.removeRange (0, n);
    return n;
}

void ParameterValueObject::removeTimedEventsBetween (double from, double to)
{
    const juce::ScopedLock sl (timedEventLock);
    keepTimedEvents (timedEvents, [from, to] (const TimedEvent& e)
                     { return e.time < from || e.time > to; });
}

void ParameterValueObject::settleSmoothedBlock()
{
    const juce::ScopedLock sl (timedEventLock);
    // Ends a running ramp at the stored value, so the next block starts there without a glide;
    // queued events stay.
    smoothCurrent = smoothTarget = getValue();
    smoothStepsLeft = 0;
}

void ParameterValueObject::prepareSmoothedBlock (int maximumBlockSize)
{
    smoothedOutput.ensureStorageAllocated (maximumBlockSize);
}

// Event times count in samples from the start of this block. The result points into
// smoothedOutput, which the next call writes over, so it has to be used before then.
const float* ParameterValueObject::renderSmoothedBlock (int numSamples, int sampleRate)
{
    numSamples = std::max (0, numSamples);
    if (smoothedOutput.size() < numSamples)
        smoothedOutput.resize (numSamples);

    const juce::ScopedLock sl (timedEventLock);

    std::sort (timedEvents.begin(), timedEvents.end(), [] (const TimedEvent& a, const TimedEvent& b)
               { return a.time < b.time; });

    // Taken from the front by index and dropped once at the end, so the queue keeps its room.
    int next = 0;
    const int queued = timedEvents.size();
    // Events from before the block are passed over here and dropped at the end without being
    // played.
    while (next < queued && timedEvents.getReference (next).time < 0.0)
        ++next;

    if (next < queued && timedEvents.getReference (next).time > (double) numSamples)
        ++next;

    if ((double) sampleRate != rampSampleRate)
    {
        rampSampleRate = sampleRate;
        // At 44100 Hz this is floor (22.05) = 22 samples; below 2000 Hz it is 0, and events then
        // jump straight to their value.
        rampLength = (int) std::floor (sampleRate * timedEventRampSeconds);
        smoothCurrent = smoothTarget;
        smoothStepsLeft = 0;
    }

    auto* out = smoothedOutput.getRawDataPointer();

    // No ramp running and no event inside the block: the target all through.
    smoothedBlockSteady = smoothStepsLeft == 0 && (next >= queued || timedEvents.getReference (next).time > (double) (numSamples - 1));
    if (smoothedBlockSteady)
    {
        std::fill (out, out + numSamples, smoothTarget);
        numSamples = 0;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        // Takes at most one event per sample: events at 10.2 and 10.6 start on samples 11 and 12.
        if (next < queued && (double) i >= timedEvents.getReference (next).time)
        {
            const auto event = timedEvents.getReference (next++);

            // An event that repeats the target must not restart a ramp already on its way.
            if (! approximatelyEqual (event.value, smoothTarget))
            {
                smoothTarget = event.value;

                if (rampLength > 0)
                {
                    // Starts from where the output stands, even halfway through another ramp, so
                    // there is no step. From 0 to 1 in 22 samples, the event's own sample is
                    // already 1/22.
                    smoothStepsLeft = rampLength;
                    smoothIncrement = (smoothTarget - smoothCurrent) / (float) rampLength;
                }
                else
                {
                    smoothCurrent = smoothTarget;
                }
            }
        }

        if (smoothStepsLeft > 0)
        {
            --smoothStepsLeft;
            // The last step lands on the target itself, as repeated adding of a rounded increment
            // could end slightly beside it.
            smoothCurrent = smoothStepsLeft == 0 ? smoothTarget : smoothCurrent + smoothIncrement;
            out[i] = smoothCurrent;
        }
        else
        {
            out[i] = smoothTarget;
        }
    }

    if (next > 0)
    {
        // An event's index is worked out from its address, so the test has to be given the array's
        // own elements and not copies.
        const auto* front = timedEvents.begin();
        keepTimedEvents (timedEvents, [front, next] (const TimedEvent& e)
                         { return &e - front >= next; });
    }
    return out;
}

//==============================================================================
void ParameterValueObject::addListener (Listener* l)
{
    if (l != nullptr)
        listeners.add (l);
}

void ParameterValueObject::removeListener (Listener* l)
{
    if (l != nullptr)
        listeners.remove (l);
}

void ParameterValueObject::notifyListeners (bool synchronous)
{
    if (listeners.isEmpty())
        return;

    // Requests made before the message thread gets round to them merge into one call; a
    // synchronous call runs the listeners on the calling thread.
    if (! synchronous)
        triggerAsyncUpdate();
    else
        listeners.call (&Listener::valueObjectChanged, this);
}

void ParameterValueObject::handleAsyncUpdate()
{
    listeners.call (&Listener::valueObjectChanged, this);
}

//==============================================================================
void ParameterValueObject::startGesture (bool mirrorNow)
{
    // The count stays raised after the flag is cleared, which lets syncFlagValues notice a gesture
    // too short to be seen in the flag.
    gestureCounter.fetch_add (1, std::memory_order_relaxed);
    setGestureRunning (true, mirrorNow);
}

void ParameterValueObject::setGestureRunning (bool running, bool mirrorNow)
{
    gestureFlag.store (running, std::memory_order_relaxed);
    if (mirrorNow)
        mirrorFlags();
}

void ParameterValueObject::setActiveFlag (bool isActive)
{
    activeFlag.store (isActive, std::memory_order_relaxed);
    mirrorFlags();
}

void ParameterValueObject::mirrorFlags()
{
    // The Value objects are for the message thread; from another thread the copy is only asked
    // for, and several requests may merge into one pass.
    if (juce::MessageManager::existsAndIsCurrentThread())
        syncFlagValues();
    else
        flagMirror.triggerAsyncUpdate();
}

void ParameterValueObject::syncFlagValues()
{
    const auto running = isGestureRunning();
    const auto counter = getGestureCounter();

    // A gesture that began and ended between two passes still shows as one on the Value.
    if (! running && counter != lastMirroredGestureCounter && ! (bool) gesture.getValue())
        gesture.setValue (true);

    // Remembered after the comparison above, so a finished gesture is shown once. When the counter
    // went from 4 to 5 and the flag is already down, the Value is set to true and then to false.
    lastMirroredGestureCounter = counter;
    gesture.setValue (running);
    active.setValue (isActiveFlagSet());
}
