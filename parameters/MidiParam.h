#pragma once

#include "parameters/MidiLearner.h"
#include "parameters/ParameterHousekeeper.h"
#include "parameters/ParameterValueObject.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>

class HostParameter;

/** The one parameter type of the program.

    Every control of every processor, effect slot, chain and modulator is a MidiParam. The
    value lives in a shared ParameterValueObject: two parameters holding the same value object
    are one control. MIDI and computer keys drive it through its MidiLearner part, modulators
    offset it, and it saves its value state into sessions and its mapping state into the
    per-plug-in settings.

    A MidiParam is a member of its owner and is never handed to a host itself: the host gets
    a framework-owned HostParameter (createHostParameter) that forwards every call here and
    through which every gesture and value notification reaches the host.

    Threads: setValueNormalised runs on the audio thread (MIDI, automation, modulation) as
    well as on the message thread and the loader thread, without a lock. Change messages are
    always asynchronous. Mapped MIDI values (audio thread) set the value and run their gesture
    on the value object at once, and only raise flags: the learner's timer on the message
    thread then tells the value object's listeners, the host (gesture begin, value, end) and
    the gesture Value. The value object is published atomically: any thread may read it
    while the message thread replaces it, and a replaced one is freed on the message thread
    once no other thread holds it. Values go into paramState on the message thread only; a
    load replaces the tree under a lock shared with those writes.
*/
class MidiParam : public MidiLearner,
                  public juce::RangedAudioParameter,
                  public ParameterValueObject::Listener,
                  public juce::Value::Listener,
                  private juce::Timer
{
public:
    MidiParam (const juce::String& name, const juce::NormalisableRange<float>& range);

    /** An alias of another parameter, sharing its value object. */
    MidiParam (const juce::String& name, MidiParam* source);

    ~MidiParam() override;

    /** Host gesture messages go out only while this is on (one host is better off without). */
    static std::atomic<bool> hostGestureNotifications;

    //==============================================================================
    /** Makes the framework-owned face that a processor hands to the framework
        (AudioPluginInstance::addHostedParameter, or addParameter after release()); records it. */
    std::unique_ptr<juce::HostedAudioProcessorParameter> createHostParameter();
    /** The host face's index in its processor, or -1 while it has none. */
    int getHostIndex() const;
    HostParameter* getHostParameter() const;

    //==============================================================================
    // The host-facing operations.
    float getValue() const override;
    void setValue (float newValue) override;
    /** The host value to tell the host later than it changed (from a poll), noted so that the
        host's echo of it arriving after a host restore is taken as stale and left. */
    float valueToTellHost();
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    using MidiLearner::getName;
    juce::String getLabel() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isOrientationInverted() const override;
    bool isAutomatable() const override { return true; }
    bool isMetaParameter() const override { return meta; }
    juce::String getCurrentValueAsText() const override;
    juce::String getParameterID() const override { return paramID; }
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    //==============================================================================
    /** The main setter: proportion in host space (before inversion), sample time in block. */
    void setValueNormalised (float proportion, bool notify, double time = 0.0);
    void setRealValue (float realValue);
    float getRealValue() const;
    /** The real value the last setRealValue made (NaN before any, and once the value is set
        another way): what a constructor meant the value to be, whatever range or skew came
        after. */
    float getGivenRealValue() const noexcept { return givenRealValue.load (std::memory_order_relaxed); }
    float getNormalisedValue() const;

    ParameterValueObject::Ptr getValueObject() const;
    /** Any thread: what read returns for the published store (nullptr while there is none),
        without taking a reference. The store is not retired while read runs, so read must be
        short and must never replace this parameter's store; nothing it returns may point into
        the store. */
    template <typename Read>
    auto readValueObject (Read&& read) const
    {
        const ReaderScope scope (valueObjectReaders);
        return read (static_cast<const ParameterValueObject*> (valueObject.load()));
    }

    /** The real value of a store as a proportion of its range (getNormalisedValue); 0 for none. */
    static float normalisedValueOf (const ParameterValueObject* store) noexcept;

    /** One thread's own reference to a parameter's store, for a reader that looks at the same
        parameter every block: while the parameter keeps publishing that store, get() is one
        load, without a read-modify-write. Used by one thread only; never outlives the parameter.
        Holding the old store keeps it from the pool until the next get(). */
    class StoreReader
    {
    public:
        explicit StoreReader (const MidiParam& p) noexcept : param (p) {}

        const ParameterValueObject* get() noexcept
        {
            // Compared, never followed: while held keeps its store alive, no new store can
            // take its address.
            if (param.valueObject.load() != held.get())
                held = param.getValueObject();
            return held.get();
        }

    private:
        const MidiParam& param;
        ParameterValueObject::Ptr held;

        JUCE_DECLARE_NON_COPYABLE (StoreReader)
    };
    void setValueObject (ParameterValueObject::Ptr newValueObject);
    void copyFrom (MidiParam* source, bool copyName);

    void setActive (bool shouldBeActive);
    bool isActive() const;
    bool isGestureActive() const;

    void setModulationOffset (float offset);
    bool isModulated() const;
    float getDisplayModulation() const;

    //==============================================================================
    void setRange (float min, float max);
    void setRanges (float min, float max);
    void setQuantisedRange (int mode, const juce::NormalisableRange<float>& range, int baseKey, int baseKeyMenu);
    void setDefault (float value, bool isNormalised);
    void setSkew (float skew);
    void setSkewForCentre (float centre);
    /** A new range and skew for the same quantity: the real value stays, clamped into min..max.
        A skew centre inside the range sits at the middle; any other makes the range linear. */
    void setRangeKeepingValue (float min, float max, float skewCentre);
    void setUnits (const juce::String& units);
    juce::String getUnits() const;
    /** Any thread: the code of the units (ParameterValueObject::UnitCode), where the text
        would be a copy of a string the message thread may replace. */
    int getUnitCode() const noexcept;
    void setBeatQuantisation (int type);
    void setPitchQuantisation (int mask);
    void setBaseKey (int key);
    bool isQuantised() const;
    juce::NormalisableRange<float> getCurrentRange() const;
    juce::NormalisableRange<float> getMaxRange() const;
    /** A proportion placed on the skewed scale, for drawing. */
    float skewProportion (float proportion) const;

    void setChoices (const juce::StringArray& newChoices);
    const juce::StringArray& getChoices() const noexcept { return choices; }
    bool hasChoices() const noexcept { return choiceFlag; }

    void setMeta (bool isMeta) noexcept { meta = isMeta; }

    /** Sets the saving identifier from a text reduced to a-z, A-Z, 0-9 and "_". */
    void setParamID (const juce::String& text);

    //==============================================================================
    void beginGesture();
    void endGesture();

    MidiParam* getMasterParam() const { return masterLink.get(); }
    /** True when a registered master processor lists this parameter. */
    bool isMasterParam() const;
    /** Links to the master processor's parameter that shares this value object, if any. */
    void updateMasterLink();
    /** Written by applyLinks on the audio thread and by link edits on the message thread. */
    juce::Colour getRingColour() const noexcept { return juce::Colour (ringColour.load (std::memory_order_relaxed)); }
    void setRingColour (juce::Colour c) noexcept { ringColour.store (c.getARGB(), std::memory_order_relaxed); }
    /** The ring colour of the last parameter reached by following the master links. */
    juce::Colour getDisplayColour() const;

    //==============================================================================
    /** Returns whether the key was taken. */
    bool handleKey (const juce::KeyPress& key, bool isDown);
    void handleMappedValue (float value, double time) override;
    int getMidiValue() const override;

    // Learning is done on the master parameter while a master link holds one.
    bool isMapped() const override;
    bool isKeyLearning() const override;
    void setKeyLearning (bool shouldLearn) override;
    juce::KeyPress getMappedKey() const override;
    void setMappedKey (const juce::KeyPress& key) override;
    const juce::OwnedArray<MidiMapEntry>& getMappings() const override;
    void addMapping (const MidiMapEntry& entry) override;
    void clearMappings() override;
    bool hasMatchingMapping (const juce::MidiMessage& message, bool compareAllBytes) noexcept override;
    bool getFirstMappedMessage (juce::MidiMessage& result) noexcept override;

    //==============================================================================
    /** The value state (ranges, quantisation, units, value) as the identifier's child. */
    void saveState (juce::ValueTree tree);
    void loadState (juce::ValueTree tree);
    /** The mapping state (inverted flag, learned mappings) of the per-plug-in settings. */
    void saveMappingState (juce::ValueTree tree);
    void loadMappingState (juce::ValueTree tree);

    /** Held by a settings load on its thread: loadMappingState there leaves the value that a
        host restore numbered above restoresBefore (restores done when the load was asked for)
        set, and loads the rest of the mapping state. */
    class SettingsLoadScope
    {
    public:
        explicit SettingsLoadScope (int restoresBefore) noexcept;
        ~SettingsLoadScope();

    private:
        int previous;
        JUCE_DECLARE_NON_COPYABLE (SettingsLoadScope)
    };

    //==============================================================================
    void valueObjectChanged (ParameterValueObject* changed) override;
    void valueChanged (juce::Value& value) override;

    juce::int32 getLastSetTime() const noexcept { return lastSetTime.load (std::memory_order_relaxed); }
    float getLastSetValue() const noexcept { return lastSetValue.load (std::memory_order_relaxed); }

    /** After loading, a copy of the saved child; every value change writes "value" into it
        (a change made on another thread, once the message thread gets to it). */
    juce::ValueTree paramState { "paramState" };

    /** 0: the value state belongs to sessions; 1 and 2: it is kept with the mapping state too,
        and with 2 loading restores only the value. */
    std::atomic<int> persistenceMode { 0 };

    /** 0: the value follows keys and MIDI; 1: toggle; 2: held while any trigger is held. */
    std::atomic<int> triggerMode { 0 };

    /** What a bound button does with a press: 0 unset, 1 toggle, 2 momentary (1 while held). */
    std::atomic<int> buttonMode { 0 };
    /** A bound button shows its off state in a shifted hue, darker. */
    std::atomic<bool> offTint { false };

    /** One mode for the button and for keys and MIDI: 1 toggle, 2 held. */
    void setButtonMode (int mode) noexcept
    {
        buttonMode = mode;
        triggerMode = mode;
    }

    /** Set on every parameter of the master processor: block modulation then reaches the
        parameter as its modulation offset. */
    std::atomic<bool> modulationOffsetEnabled { false };

    /** Tag for value labels: "1/" and "1:" go before the number, ":1" after it. */
    juce::String valueFormat;

    /** Runs after every effective value change, on the thread that made it. */
    std::function<void()> onChange;

private:
    friend class ParameterHousekeeper;

    void attachToValueObject();
    void holdValueProperty();
    void detachFromValueObject();
    void publishStore (ParameterValueObject::Ptr newValueObject);
    void publishStateValue (float hostValue);
    void writeStateValue();
    void setValueNormalisedInternal (float proportion, bool notify, double time, bool force);
    /** The store's value in host space (inverted when this parameter is). */
    float hostValueOf (const ParameterValueObject& store) const noexcept;
    void setHostValueSpaceProportion (float proportion);
    void tellListenersOfHostValue (float hostValue);
    bool hostGestureMessagesGoDirect() const;
    void tellHostGestureBegins();
    void tellHostGestureEnds();
    void tellHostOfGestureChangeLate();
    void timerCallback() override;
    void finishAudioThreadWork() override;

    // Raises the reader count for its lifetime: a replacement waits for it before retiring.
    struct ReaderScope
    {
        explicit ReaderScope (std::atomic<int>& c) noexcept : count (c) { count.fetch_add (1); }
        ~ReaderScope() { count.fetch_sub (1); }
        std::atomic<int>& count;
        JUCE_DECLARE_NON_COPYABLE (ReaderScope)
    };

    juce::SharedResourcePointer<ParameterHousekeeper> housekeeper;
    // Holds one reference to the store; readers raise the count while they take their own.
    std::atomic<ParameterValueObject*> valueObject { nullptr };
    mutable std::atomic<int> valueObjectReaders { 0 };
    juce::CriticalSection paramStateLock; // between the message thread and a loader
    std::atomic<float> stateValue { 0.0f };
    std::atomic<bool> stateValuePending { false };
    bool meta = false;
    juce::StringArray choices;
    bool choiceFlag = false;
    std::atomic<juce::uint32> ringColour { 0 };
    std::atomic<juce::int32> lastSetTime { 0 };
    std::atomic<float> lastSetValue { -1.0f };
    std::atomic<float> givenRealValue { std::numeric_limits<float>::quiet_NaN() };
    // The last value told the host late, and the host restore that had set the value then.
    std::atomic<float> toldHostValue { std::numeric_limits<float>::quiet_NaN() };
    std::atomic<int> toldAtRestore { 0 };
    juce::WeakReference<MidiParam> masterLink;
    juce::WeakReference<HostParameter> hostFace;
    std::atomic<bool> hostGestureOpen { false };
    // What mapped MIDI left for the message thread: bits raised on the audio thread at the
    // end of each mapped value and taken all at once.
    enum MappedWork
    {
        mappedValueArrived = 1,
        mappedGestureBegan = 2,
        mappedValueChanged = 4,
        mappedHostValueChanged = 8,
        mappedGestureEnded = 16
    };
    std::atomic<int> pendingMappedWork { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiParam)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiParam)
};
