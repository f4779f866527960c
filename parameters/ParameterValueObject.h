#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <memory>

/** The shared, reference-counted value behind one or more parameters.

    Parameters that hold the same value object are one control: setting any of them moves all.
    It keeps the value in real units and as a proportion, three range modes (free, beat in
    measures, pitch in semitones) with their quantisation, the modulation state that modulators
    and the audio-rate path write during a block, a queue of timed events rendered into
    sample-accurate ramps, the drawing attributes that widgets read, and the gesture and active
    flags. It knows nothing of hosts, MIDI or saving.

    Threads: the scalar state is atomic (relaxed), written by the message thread and the audio
    thread without a lock; the ranges are plain and change only on the message thread or while
    loading. The timed-event queue has its own lock. The gesture and active `juce::Value`s are
    only ever written on the message thread (changes made elsewhere are mirrored there), while
    `isGestureRunning` / `isActiveFlagSet` can be read from any thread.
*/
class ParameterValueObject : public juce::ReferenceCountedObject,
                             public juce::AsyncUpdater
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ParameterValueObject>;

    static constexpr int modulationBufferSize = 8192;
    static constexpr int audioRateBufferSize = 8192;
    static constexpr int modulationHistorySize = 128;

    /** The beat quantisation type that rounds to whole numbers (switches, counts). */
    static constexpr int wholeNumberBeats = 6;

    enum ModeIndex
    {
        freeMode = 0,
        beatMode = 1,
        pitchMode = 2
    };

    /** One range mode: the widest range it allows and the user-restricted part of it. */
    struct RangeMode
    {
        int enabled = 0;
        juce::NormalisableRange<float> maxRange { 0.0f, 1.0f };
        juce::NormalisableRange<float> currentRange { 0.0f, 1.0f };
        int baseKey = 0;
        int baseKeyMenu = 0;
        juce::String units;
        float defaultValue = 0.0f;
    };

    struct TimedEvent
    {
        float value = 0.0f;
        double time = 0.0; // sample offset within the current block
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void valueObjectChanged (ParameterValueObject* valueObject) = 0;
    };

    ParameterValueObject();
    ~ParameterValueObject() override;

    //==============================================================================
    float getValue() const noexcept { return value.load (std::memory_order_relaxed); }
    float getNormalisedValue() const noexcept { return normalisedValue.load (std::memory_order_relaxed); }
    void setNormalisedValue (float newValue) noexcept { normalisedValue.store (newValue, std::memory_order_relaxed); }

    /** Stores a value in real units; listeners are told synchronously when notify is set. */
    void setValue (float newValue, bool notify);

    /** The first-set flag lets the very first set of an unchanged value through once. */
    bool hasBeenSetOnce() const noexcept { return firstSet.load (std::memory_order_relaxed); }
    void markSetOnce() noexcept { firstSet.store (true, std::memory_order_relaxed); }

    /** The number of the last host restore that set this value (0: none). */
    int getHostRestore() const noexcept { return hostRestore.load(); }
    void markHostRestore (int restore) noexcept { hostRestore.store (restore); }

    //==============================================================================
    int getActiveMode() const noexcept { return activeMode.load (std::memory_order_relaxed); }
    RangeMode& getRangeMode (int mode) noexcept { return rangeModes[juce::jlimit (0, 2, mode)]; }
    const RangeMode& getRangeMode (int mode) const noexcept { return rangeModes[juce::jlimit (0, 2, mode)]; }
    RangeMode& getActiveRangeMode() noexcept { return getRangeMode (getActiveMode()); }
    const RangeMode& getActiveRangeMode() const noexcept { return getRangeMode (getActiveMode()); }

    const juce::NormalisableRange<float>& getMaxRange() const noexcept { return getActiveRangeMode().maxRange; }
    const juce::NormalisableRange<float>& getCurrentRange() const noexcept { return getActiveRangeMode().currentRange; }

    /** The default of the mode chosen by the quantisation settings, as a proportion. */
    float getDefault() const noexcept;

    bool isQuantised() const noexcept { return getActiveMode() != freeMode; }
    bool isBeatQuantised() const noexcept { return getActiveMode() == beatMode; }
    bool hasModLinks() const noexcept { return linkCount.load (std::memory_order_relaxed) > 0; }

    void setRanges (float min, float max);
    void setCurrentRange (float min, float max);
    void resetCurrentRange();
    void setSkew (float skew);
    void setDefault (float newDefault, bool isNormalised);
    void setQuantisedRange (int mode, const juce::NormalisableRange<float>& range, int baseKey, int baseKeyMenu);

    void setBeatQuantisation (int type);
    void setPitchQuantisation (int mask);
    void setBaseKey (int key);
    int getBeatQuantisation() const noexcept { return beatType.load (std::memory_order_relaxed); }
    int getPitchQuantisation() const noexcept { return pitchMask.load (std::memory_order_relaxed); }
    bool isInteger() const noexcept { return integerFlag.load (std::memory_order_relaxed); }

    /** The unit texts that code compares on the audio thread, as codes. */
    enum UnitCode
    {
        otherUnit = 0,
        measureUnit,
        hertzUnit,
        secondUnit,
        millisecondUnit,
        semitoneUnit,
        decibelUnit,
        percentUnit
    };
    static int unitCodeFor (const juce::String& unitText) noexcept;

    /** Replaces both the shown units and the free mode's own units when the text differs. */
    void setUnits (const juce::String& newUnits);
    /** Message thread only: the text is replaced there. */
    const juce::String& getUnits() const noexcept { return units; }
    /** Any thread: the code of the shown units, set together with their text. */
    int getUnitCode() const noexcept { return unitCode.load (std::memory_order_relaxed); }

    /** The value's own quantisation: beat grid when a beat type is set, else the pitch scale. */
    float quantise (float x) const noexcept;

    /** Snaps a length in measures to the grid of the given beat quantisation type. */
    static double quantiseBeat (double value, int type) noexcept;

    //==============================================================================
    void setColour (juce::Colour newColour, bool exact);
    juce::Colour getColour() const noexcept { return colour; }
    void setModulationColour (juce::Colour c) noexcept { modulationColour = c; }
    juce::Colour getModulationColour() const noexcept { return modulationColour; }
    /** A button's off or on icon: its shape with the fill and stroke it is drawn in. */
    struct Icon
    {
        juce::Path path;
        juce::Colour fill, stroke;
    };
    /** The shape alone takes the default look-and-feel's text colour for fill and stroke. */
    void setOffIcon (const juce::Path& p);
    void setOnIcon (const juce::Path& p);
    void setOffIcon (const juce::Path& p, juce::Colour fill, juce::Colour stroke) { offIcon = { p, fill, stroke }; }
    void setOnIcon (const juce::Path& p, juce::Colour fill, juce::Colour stroke) { onIcon = { p, fill, stroke }; }
    const juce::Path& getOffIcon() const noexcept { return offIcon.path; }
    const juce::Path& getOnIcon() const noexcept { return onIcon.path; }
    const Icon& getOffIconRecord() const noexcept { return offIcon; }
    const Icon& getOnIconRecord() const noexcept { return onIcon; }
    const juce::FillType& getBackgroundFill() const noexcept { return backgroundFill; }
    const juce::FillType& getOutlineFill() const noexcept { return outlineFill; }
    const juce::FillType& getSoftColourFill() const noexcept { return softColourFill; }
    const juce::FillType& getColourFill() const noexcept { return colourFill; }

    //==============================================================================
    float getModulationOffset() const noexcept { return modulationOffset.load (std::memory_order_relaxed); }
    void setModulationOffset (float offset) noexcept { modulationOffset.store (offset, std::memory_order_relaxed); }
    float getDisplayModulation() const noexcept { return displayModulation.load (std::memory_order_relaxed); }
    void setDisplayModulation (float m) noexcept { displayModulation.store (m, std::memory_order_relaxed); }
    float getBlockModulationSum() const noexcept { return blockModulationSum.load (std::memory_order_relaxed); }
    void setBlockModulationSum (float s) noexcept { blockModulationSum.store (s, std::memory_order_relaxed); }
    float getBlockModulationMax() const noexcept { return blockModulationMax.load (std::memory_order_relaxed); }
    float getBlockModulationMin() const noexcept { return blockModulationMin.load (std::memory_order_relaxed); }

    /** Per-sample modulation that links accumulate during a block (modulationBufferSize floats). */
    float* getModulationBuffer() noexcept { return modulationBuffer; }
    /** The audio-rate history, read by editors while the audio thread writes it: an entry of
        the ring (slot modulo its size) and the running count of entries written. */
    float getModulationHistoryEntry (int slot) const noexcept
    {
        return modulationHistory[(size_t) ((slot % modulationHistorySize + modulationHistorySize) % modulationHistorySize)].load (std::memory_order_relaxed);
    }
    int getModulationHistoryCount() const noexcept { return historyCount.load (std::memory_order_relaxed); }
    int getModulationHistoryIndex() const noexcept { return getModulationHistoryCount() % modulationHistorySize; }

    int getLinkCount() const noexcept { return linkCount.load (std::memory_order_relaxed); }
    void setLinkCount (int n) noexcept { linkCount.store (n, std::memory_order_relaxed); }

    void latchDisplayModulation() noexcept;
    void clearModulationBuffer (int numSamples) noexcept;
    void clearModulation() noexcept;

    bool isAudioRate() const noexcept { return audioRateFlag.load (std::memory_order_acquire); }
    /** Message thread: switching audio rate on makes the audio-rate buffers, before the audio
        thread can see the flag. */
    void setAudioRate (bool b);
    bool isAudioRateFed() const noexcept { return audioRateFed.load (std::memory_order_relaxed); }
    void setAudioRateFed (bool b) noexcept { audioRateFed.store (b, std::memory_order_relaxed); }
    bool isRecorded() const noexcept { return recorded.load (std::memory_order_relaxed); }
    void setRecorded (bool b) noexcept { recorded.store (b, std::memory_order_relaxed); }

    /** Audio thread: zeroes the audio-rate input buffer and clears the rendered flag. */
    void prepareAudioRateBuffer (int numSamples) noexcept;
    /** Turns the block's normalised audio-rate input into real values around the stored value. */
    void renderAudioRateValues (int numSamples) noexcept;
    float* getAudioRateInput() noexcept { return audioRateInput.get(); }
    const float* getAudioRateOutput() const noexcept { return audioRateOutput.get(); }
    bool isAudioRateRendered() const noexcept { return audioRateRendered; }

    //==============================================================================
    bool areTimedEventsEnabled() const noexcept { return timedEventsFlag.load (std::memory_order_relaxed); }
    void setTimedEventsEnabled (bool b) noexcept { timedEventsFlag.store (b, std::memory_order_relaxed); }
    void addTimedEvent (float eventValue, float time);
    /** Sizes the smoothed output for the largest block, so rendering never grows it. */
    void prepareSmoothedBlock (int maximumBlockSize);
    /** Renders the queued events into the smoothed output of one block and returns it. */
    const float* renderSmoothedBlock (int numSamples, int sampleRate);
    /** Whether the last rendered block is known to hold one value throughout (false may
        still be a steady block). */
    bool isSmoothedBlockSteady() const noexcept { return smoothedBlockSteady; }
    int getNumTimedEvents() const;
    /** Audio thread: moves up to `capacity` queued events, in time order, into the caller's
        pre-sized array under a try-lock and returns how many. When the lock is busy nothing
        moves and the events wait for the next block. */
    int takeTimedEvents (TimedEvent* destination, int capacity) noexcept;
    /** Drops the queued events whose time lies in from..to, both included. */
    void removeTimedEventsBetween (double from, double to);
    /** The rendered output stands at the present value from the next block on, with no ramp
        running (prepare time); queued events still apply. */
    void settleSmoothedBlock();

    //==============================================================================
    void addListener (Listener* l);
    void removeListener (Listener* l);
    void notifyListeners (bool synchronous);
    void handleAsyncUpdate() override;

    /** With mirrorNow false (the audio thread) the flag Values follow only at the next
        syncFlagValues, which the caller then runs on the message thread. */
    void startGesture (bool mirrorNow = true);
    void setGestureRunning (bool running, bool mirrorNow = true);
    /** Message thread: copies the atomic gesture and active flags into their Values. */
    void syncFlagValues();
    bool isGestureRunning() const noexcept { return gestureFlag.load (std::memory_order_relaxed); }
    int getGestureCounter() const noexcept { return gestureCounter.load (std::memory_order_relaxed); }
    int getGestureCounterAtLastChange() const noexcept { return counterAtLastChange.load (std::memory_order_relaxed); }

    void setActiveFlag (bool active);
    bool isActiveFlagSet() const noexcept { return activeFlag.load (std::memory_order_relaxed); }

    /** Mirrors of the gesture and active flags for message-thread observers. */
    juce::Value& getGestureValue() noexcept { return gesture; }
    juce::Value& getActiveValue() noexcept { return active; }

    bool isDebug() const noexcept { return debugFlag; }
    void setDebug (bool b) noexcept { debugFlag = b; }

    juce::uint32 getLastChangeTime() const noexcept { return lastChangeTime.load (std::memory_order_relaxed); }

private:
    void storeValue (float newValue) noexcept;
    void clampValueIntoCurrentRange();
    void setShownUnits (const juce::String& newUnits);
    RangeMode& getDefaultRecord() noexcept;
    const RangeMode& getDefaultRecord() const noexcept;
    void mirrorFlags();

    // Copies the atomic gesture and active flags into their juce::Values on the message thread.
    struct FlagMirror : public juce::AsyncUpdater
    {
        explicit FlagMirror (ParameterValueObject& o)
            : owner (o)
        {
        }
        void handleAsyncUpdate() override { owner.syncFlagValues(); }
        ParameterValueObject& owner;
    };

    std::atomic<int> gestureCounter { 0 };
    std::atomic<int> counterAtLastChange { 0 };
    juce::Array<float> smoothedOutput;

    Icon offIcon, onIcon;
    juce::FillType backgroundFill, outlineFill, softColourFill, colourFill;
    juce::Colour colour;
    juce::Colour modulationColour;
    juce::String units;
    std::atomic<int> unitCode { otherUnit };

    std::atomic<int> beatType { 0 };
    std::atomic<int> pitchMask { 1 };
    std::atomic<bool> integerFlag { false };
    std::atomic<float> normalisedValue { 0.0f };
    std::atomic<bool> firstSet { false };
    std::atomic<int> hostRestore { 0 };
    std::atomic<float> value { 0.0f };
    std::atomic<bool> timedEventsFlag { false };

    // Smoother of the timed events; touched only by renderSmoothedBlock.
    float smoothCurrent = 0.0f, smoothTarget = 0.0f;
    int smoothStepsLeft = 0;
    bool smoothedBlockSteady = false;
    float smoothIncrement = 0.0f;
    int rampLength = 0;
    double rampSampleRate = 0.0;

    std::atomic<float> modulationOffset { 0.0f };
    float modulationBuffer[modulationBufferSize] {};
    std::atomic<float> displayModulation { 0.0f };
    std::atomic<float> blockModulationSum { 0.0f };
    std::atomic<int> linkCount { 0 };
    std::atomic<bool> audioRateFlag { false };
    std::unique_ptr<float[]> audioRateInput, audioRateOutput;
    int audioRateCapacity = 0;
    bool audioRateRendered = false;
    std::atomic<bool> audioRateFed { false };
    std::atomic<bool> recorded { false };
    std::atomic<float> blockModulationMax { 0.0f }, blockModulationMin { 0.0f };
    std::atomic<float> modulationHistory[modulationHistorySize] {};
    std::atomic<int> historyCount { 0 };

    RangeMode rangeModes[3];
    std::atomic<int> activeMode { freeMode };

    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;
    std::atomic<bool> gestureFlag { false };
    std::atomic<bool> activeFlag { true };
    juce::Value gesture { juce::var (false) };
    juce::Value active { juce::var (true) };
    int lastMirroredGestureCounter = 0;
    FlagMirror flagMirror { *this };
    bool debugFlag = false;
    std::atomic<juce::uint32> lastChangeTime { 0 };

    juce::CriticalSection timedEventLock;
    juce::Array<TimedEvent> timedEvents;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterValueObject)
};
