#pragma once

#include "parameters/MidiParam.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

class ControllerMidiPorts;
class ControllerOutputSender;
class MidiProfileHandler;
class MySharedData;
struct MidiProfile;
class Turntable;

/** A deck's input from an outside DJ controller: jog-wheel MIDI becomes a per-sample platter
    speed, which the deck adds to its platter while it is held through MIDI.

    Four modes: 1 off; 2 tick jog (a learned message per jog tick, the speed from the time
    between ticks); 3 encoder jog (the "Touch" control sends positions that step by one);
    4 controller jog (the controller's own coarse and fine jog messages and its two deck
    buttons, which it lights). Each block the adaptor turns the block's messages into timed
    target speeds, ramps them over 5 ms, low-passes them and renders value - motor speed per
    sample. While nothing holds it, friction pulls it back towards the motor speed.

    An administrator's deck opens the controller's output by its device name and lights the
    buttons through it; the lights are queued on the audio thread and sent from the output's
    own thread. Tick learn and the controller profile run ahead of the modes.

    Threads: prepare and processMidi run with the deck's processing (the audio thread) and
    allocate nothing; learn notices and learned mappings are posted to the message thread.
    The "Freq" and "BW" change callbacks run on the message thread and leave the filter
    design for the next block. loadState and saveState run where the deck's MIDI map is
    loaded or saved. */
class TurntableMidiAdaptor : public juce::ChangeListener,
                             private juce::AsyncUpdater
{
public:
    enum Mode
    {
        offMode = 1,
        tickMode = 2,
        encoderMode = 3,
        controllerMode = 4
    };

    static constexpr const char* defaultControllerName = "DJControl Inpulse T7";
    static constexpr float tickSpeedLimit = 128.0f;
    static constexpr float controllerSpeedLimit = 24.0f;
    static constexpr juce::int64 learnTimeoutMs = 5000;

    explicit TurntableMidiAdaptor (Turntable& deck);
    ~TurntableMidiAdaptor() override;

    /** The output name to open: the settings' "controllerOutputName" when set, else the
        controller's own name (system MIDI names differ between drivers). */
    static juce::String getControllerName (const juce::ValueTree& settings);

    /** Sizes the event queue and the output for the largest block, sets the 5 ms ramp and
        designs the jog filter. */
    void prepare (double sampleRate, int maximumBlockSize);
    /** The block road: profile, tick learn, the mode, the friction pull, the render. */
    void processMidi (const juce::MidiBuffer& midi, int numSamples) noexcept;

    /** value - motor speed of each sample of the last block; the deck reads it only when
        getNumOutputSamples equals its block length. */
    const float* getOutput() const noexcept { return output.data(); }
    int getNumOutputSamples() const noexcept { return outputLength; }
    /** The jog speed the ramp heads for (audio thread, or while no block runs). */
    float getTargetSpeed() const noexcept { return speed.getTargetValue(); }

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void loadState (juce::ValueTree deckMap);
    void saveState (juce::ValueTree deckMap);

    /** Stores the device name; in a plug-in, the message thread then listens to that MIDI
        input only ("all": to every one). */
    void listenToDevice (const juce::String& name);
    juce::String getPreferredDevice() const;

    int getMidiTouchMode() const noexcept { return midiTouchMode.load (std::memory_order_relaxed); }
    bool usesControl() const noexcept { return useControl.load (std::memory_order_relaxed); }
    bool getLightState() const noexcept { return lightState; }
    bool hasControllerOutput() const noexcept { return sender != nullptr; }

    MidiParam& getFreqParam() noexcept { return freq; }
    MidiParam& getBandwidthParam() noexcept { return bandwidth; }

    /** Arms a tick learn of "Tick Forward" (or "Tick Back") from the given time on the
        system millisecond clock. */
    void startTickLearn (bool forward, juce::int64 startTimeMs = juce::Time::currentTimeMillis());
    bool isTickLearning() const noexcept { return learnForward.load() || learnBack.load(); }

    /** Message thread: a profile for the controller (null: none). */
    void setProfile (std::unique_ptr<MidiProfile> profile);
    MidiProfileHandler& getProfileHandler() noexcept { return *profileHandler; }

private:
    struct Event
    {
        double time = 0.0;
        float target = 0.0f;
    };

    void updateFilter() noexcept;
    void queueEvent (double time, float target) noexcept;
    void render (int numSamples) noexcept;
    void learnTicks (const juce::MidiBuffer& midi) noexcept;
    void processTicks (const juce::MidiBuffer& midi, int numSamples) noexcept;
    void processEncoder (const juce::MidiBuffer& midi, int numSamples) noexcept;
    void processController (const juce::MidiBuffer& midi, int numSamples) noexcept;
    void pullByFriction (int numSamples) noexcept;
    void sendLights (int channel) noexcept;
    void setDeckValue (int parameterIndex, float value) noexcept;
    float matchTick (MidiParam& tick, const juce::MidiMessage& message, int direction) noexcept;
    void handleAsyncUpdate() override;

    juce::MidiMessage deckButtonA, deckButtonB, jogCoarse;

    // Controller jog state (mode 4).
    int coarseDelta = 1, lastFine = 0, samplesSinceCoarse = 0, previousInterval = 0, previousCoarseDelta = 1;
    bool ratioGuard = true;

    std::shared_ptr<ControllerMidiPorts> ports;
    std::unique_ptr<ControllerOutputSender> sender;
    std::atomic<int> midiTouchMode { tickMode };
    float lastControllerValue = 0.0f, encoderIdle = 0.0f;
    std::shared_ptr<MySharedData> shared;
    Turntable& deck;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> speed { 0.0f };
    double lastTickTime = -1.0;
    bool tickForward = true;
    double sampleRate = 0.0;

    // A ring of events in arrival order, sized in prepare: what does not fit is dropped.
    std::vector<Event> events;
    int firstEvent = 0, numEvents = 0;
    std::vector<float> output;
    int outputLength = 0;

    std::atomic<bool> learnForward { false }, learnBack { false };
    std::atomic<juce::int64> learnStartTime { 0 };

    juce::String preferredDevice { "all" };
    juce::CriticalSection deviceLock;
    bool lightState = false;
    std::atomic<bool> useControl { true };
    /** The framework's filter, which can tell when a steady input no longer moves it. */
    struct JogLowPass : public juce::IIRFilter
    {
        /** Whether a sample of x leaves the state as it is, so that every later one gives
            the same output; that output goes to out. */
        bool restsAt (float x, float& out) const noexcept;
    };
    JogLowPass jogFilter;
    std::atomic<bool> filterPending { false };

    MidiParam freq, bandwidth;
    std::unique_ptr<MidiProfileHandler> profileHandler;

    // What the audio thread leaves for the message thread.
    enum PendingNotice
    {
        learnTimedOut = 1,
        learnMappedForward = 2,
        learnMappedBack = 4
    };
    std::atomic<int> pendingNotices { 0 };
    // Channel, controller number and value of the learned tick, packed for the message thread.
    std::atomic<int> learnedMessage { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (TurntableMidiAdaptor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TurntableMidiAdaptor)
};
