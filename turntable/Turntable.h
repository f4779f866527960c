#pragma once

#include "core/processor/InternalPlugin.h"
#include "dsp/filters/LockFreeQueue.h"
#include "parameters/MessageThreadPoll.h"

#include <array>
#include <atomic>
#include <vector>

class SamplePlayer;
class TurntableManager;
class TurntableEffectsHost;
class VinylAdaptor;
class TurntableMidiAdaptor;
class LibraryManager;

/** One deck: a platter whose speed plays its sample players like a record.

    Each block the deck analyses the control signal on its input, moves its platter (the motor
    pulls it towards the motor speed through the friction; touch, the mouse, FF and Rew set
    it; the control signal, the controller jog and the instrument's scratch curves scale or
    add to it) into one speed per sample, advances its slice loop and measure phase by that
    travel, relaunching its players where the loop jumps, then runs every player linked to it
    on a copy of its input and mixes them through its gain buffer (crossfader cut and output
    volume). The players read the platter speeds themselves.

    Threads: process runs on the audio thread. Parameter actions that touch the players or
    the deck's block state (stop, resync, the slicer) are carried out at once when the audio
    thread changes the parameter, and at the start of the next block when any other thread
    does. Parameters the audio thread writes are set without notifications; the host and the
    panels hear of them every 100 ms from the deck's turn of the shared message-thread poll, which
    also adopts the focused player.
*/
class Turntable : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        playIndex = 0,
        stopIndex = 1,
        syncIndex = 2,
        syncLockIndex = 3,
        ffIndex = 4,
        rewIndex = 5,
        playSpeedIndex = 6,
        touchIndex = 7,
        freqTargetIndex = 8,
        useTicksIndex = 9,
        tickForwardIndex = 10,
        tickBackIndex = 11,
        tempoShiftIndex = 12,
        pitchShiftIndex = 13,
        firstCueIndex = 14,
        firstClearCueIndex = 22,
        sliceTriggerIndex = 30,
        sliceLengthIndex = 31,
        sliceOffsetIndex = 32,
        firstSliceIndex = 33,
        sensitivityIndex = 41,
        frictionIndex = 42,
        numParameters = 43
    };

    static constexpr int numCues = 8;
    static constexpr int numSlices = 8;
    static constexpr int noticeIntervalMs = 100;
    static constexpr int speedHistorySize = 400;
    static constexpr int displayQueueCapacity = 1000;

    /** A deck of the manager (not owned); without one the deck counts as index 0. */
    explicit Turntable (TurntableManager* manager = nullptr);
    ~Turntable() override;

    const juce::String getName() const override { return "Turntable"; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    /** The deck's position in its manager's list; -1 when not in it, 0 without a manager. */
    int getIndex() const;
    TurntableManager* getManager() const noexcept { return manager; }
    TurntableEffectsHost& getTurntableEffectsHost() noexcept;
    VinylAdaptor& getVinylAdaptor() noexcept { return *vinyl; }
    /** The DJ controller input; its output is the jog speed added while MIDI touch holds. */
    TurntableMidiAdaptor& getMidiAdaptor() noexcept { return *controllerInput; }

    /** Gives the deck its players; the first becomes the current one (message thread). */
    void setSamplePlayers (const juce::Array<SamplePlayer*>& players);
    /** The manager's shared list of players (message thread). */
    juce::Array<SamplePlayer*> getAllSamplePlayers() const;
    SamplePlayer* getCurrentPlayer() const noexcept { return currentPlayer.load(); }

    /** Copies one block of scratch-curve factors; the platter speed of the next block of that
        length is multiplied by them. Audio thread; factors beyond twice the prepared block
        size are dropped. */
    void setScratchCurve (const float* rates, int numRates) noexcept;
    void setScratchCurve (const juce::Array<float>& rates) noexcept { setScratchCurve (rates.getRawDataPointer(), rates.size()); }

    /** Holds the platter at a speed with no ramp (audio thread). */
    void setPlatterSpeed (float speed) noexcept;
    /** The platter's ramped speed before the low-pass, and the speed it is ramping to. */
    float getPlatterSpeed() const noexcept { return platterSmoother.getCurrentValue(); }
    float getPlatterTarget() const noexcept { return platterSmoother.getTargetValue(); }
    /** The speed of the last sample rendered, for displays on any thread. */
    float getLastSpeed() const noexcept { return lastSpeed.load (std::memory_order_relaxed); }

    /** The jog hook of the controller input: one block of jog speeds that the platter adds
        to its speed while the controller holds it (MIDI touch), only when the count is the
        block's length. Handed over each block before the platter runs (audio thread); the
        pointer is read in that block only and must stay valid until then. */
    void setJogSpeeds (const float* speeds, int numSpeeds) noexcept;

    /** The platter's part of process (audio thread): the target speed for the block from
        the motor, friction, touch, the mouse and the transport buttons, then the speed
        buffer (renderPlatterSpeed). */
    void updatePlatter (int numSamples) noexcept;
    /** One speed per sample: the ramp, its low-pass, the outside sources, history and
        display feeds, the automatic resync, the slice loop and "Scratch". */
    void renderPlatterSpeed (int numSamples) noexcept;

    /** The speeds of the block being rendered (or last rendered); numSamples at most the
        prepared size. Null before prepare. */
    const float* getSpeeds (int numSamples) const noexcept;
    float getSpeedAt (int sampleIndex) const noexcept;
    /** How many blocks of scratch rates the deck has been handed. */
    int getScratchBlockCount() const noexcept { return scratchBlocks.load (std::memory_order_relaxed); }
    /** The speed history, one value every 32 samples, oldest first (any thread). */
    int getSpeedHistorySize() const noexcept { return historyCount.load (std::memory_order_acquire); }
    float getSpeedHistoryValue (int indexFromOldest) const noexcept;

    /** Held by a hand, the mouse or a controller: "Touch" is not 0. */
    bool isTouched() const noexcept;
    /** The last speed lies within 0.05 of the motor speed. */
    bool isAtMotorSpeed() const noexcept;
    /** 0 while "Play" is 0, else 2 ^ ("Play Speed" / 12). */
    float getMotorSpeed() const noexcept;
    bool isMidiTouched() const noexcept { return midiTouch.load (std::memory_order_relaxed); }
    /** The controller holds the platter (audio thread): "Touch" follows a change. */
    void setMidiTouch (bool touched);
    /** A deck parameter set by an outside control, from any thread (see setParam). */
    void setControlParam (int parameterIndex, float realValue) { setParam (parameterIndex, realValue); }
    /** Mouse scratching holds the platter (message thread): "Touch" follows. */
    void setMouseTouch (bool touched);
    /** The speed mouse scratching asks for, before "Sensitivity" and the motor. */
    void setMouseSpeed (float speed) noexcept { mouseSpeed.store (speed, std::memory_order_relaxed); }
    float getMouseSpeed() const noexcept { return mouseSpeed.load (std::memory_order_relaxed); }
    bool isMouseTouched() const noexcept { return mouseTouch.load (std::memory_order_relaxed); }

    /** The friction's share of the way to the motor speed that one block of numSamples
        covers: "Friction" per 11.6 ms (512 samples at 44.1 kHz), compounded over the block,
        so the platter spins up and brakes in the same time at any block size. */
    static float frictionStep (float friction, int numSamples, double sampleRate) noexcept;

    MidiParam& getDeckParam (int parameterIndex) noexcept { return *ownParams[parameterIndex]; }
    MidiParam& getFreqTargetParam() noexcept { return getDeckParam (freqTargetIndex); }
    MidiParam& getFrictionParam() noexcept { return getDeckParam (frictionIndex); }

    //==============================================================================
    // Sync and the slice loop
    /** Loop players fit their tempo to the host; a deck out of sync is put back: platter at
        1, unmuted, no shifts, no play speed, the host's measure phase, no slice loop. */
    void resync();
    /** No play speed, both shifts at exactly 1, no slice loop and the host's measure phase;
        sets "Sync" when that holds. */
    bool isInSync();
    double getMeasurePhase() const noexcept { return measurePhase.load (std::memory_order_relaxed); }
    /** The length of the running slice loop in samples; 0 without one. */
    double getLoopLength() const noexcept { return loopLength.load (std::memory_order_relaxed); }
    double getLoopPosition() const noexcept { return loopPosition.load (std::memory_order_relaxed); }
    /** One measure in samples at the deck's rate and the shared transport. */
    double getSamplesPerMeasure() const;
    /** The host's position inside its measure, 0..1. */
    double getHostMeasurePhase() const;
    /** Advances the loop position and the measure phase by the block's platter travel and
        relaunches the deck's playing players where the loop jumps (audio thread). */
    void advanceLoop (const float* speeds, int numSamples, bool constantSpeed = false) noexcept;

    //==============================================================================
    /** Peak levels around the play positions of the deck's players, as display levels
        0..1 (message thread). */
    const std::vector<float>& getWaveformStrip (int points, float measures);

    /** Drops on the deck's strip, handed to the content library (message thread): a web
        address to download, a folder to add to the watched folders and scan. */
    void downloadURL (const juce::String& address);
    void rescanLibrary (const juce::File& folder);

    /** The per-sample output gain the mix is multiplied by: the crossfader's cut times the
        "out" node's Volume, which the node itself then leaves out. */
    float* getGainBuffer() noexcept { return gainBuffer.data(); }
    int getGainBufferSize() const noexcept { return (int) gainBuffer.size(); }
    /** The deck's gain buffer for the block from the crossfader's per-sample positions
        (audio thread); null positions leave the deck uncut. positionsSteady: the caller
        knows all positions to be alike. */
    void updateCrossfadeGain (const float* positions, int numSamples, bool positionsSteady = false) noexcept;
    /** The cut gain the crossfader law gives this deck at a fader position. */
    float getCutGain (float position) const noexcept;

    /** The instrument's input for the next block road, in place of the block itself; null
        restores the block. Set and cleared around processBlock on the audio thread. */
    void setBlockInput (const juce::AudioBuffer<float>* input) noexcept { blockInput = input; }

    LockFreeQueue& getDisplayQueue (int index) noexcept { return *displayQueues[(size_t) juce::jlimit (0, 1, index)]; }

    //==============================================================================
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** Each linked player's block road on a copy of the input, mixed, times the gain buffer. */
    void renderPlayers (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& input, juce::MidiBuffer& midi);
    juce::Component* createPanel() override { return nullptr; }

    /** The deck's child "Turntable" + index of the manager's state tree. */
    void saveExtraState (juce::ValueTree tree) override;
    void loadExtraState (juce::ValueTree tree) override;
    /** Off while an owner restores the deck's on/off switch itself: a load then leaves it. */
    std::atomic<bool> switchOnWhenLoaded { true };
    /** The deck's child "turntable" + index of the manager's MIDI map. */
    void saveMidiMap (juce::ValueTree tree);
    void loadMidiMap (juce::ValueTree tree);
    void applyButtonLooks();

protected:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    void buildParameters();
    void pollMessageThreadWork();
    bool onAudioThread() const noexcept;
    /** Sets a parameter from any thread; on the audio thread without notifications, which
        the poll sends later, and the deck's own action runs at once. */
    void setParam (int parameterIndex, float realValue);
    void setOtherParam (MidiParam& param, float realValue);
    void handleParameter (int parameterIndex, float realValue);
    void announceChange();
    void runPendingActions() noexcept;
    void stopPlayers() noexcept;
    void updateSlicer (bool fromTrigger) noexcept;
    void pressSlice (int sliceNumber) noexcept;
    void relaunchPlayers (int offset, double travel) noexcept;
    bool drivesPlayer (const SamplePlayer* player) const noexcept;
    int findStripIndex() const;
    void pushHistory (float speed) noexcept;
    void autoResync() noexcept;

    std::shared_ptr<MySharedData> shared;
    LibraryManager* library = nullptr;
    TurntableManager* manager = nullptr;
    /** The platter speed's low-pass: the framework's IIR low-pass design and arithmetic in
        double precision (in float its gain at rest is 1e-4 off, a platter at the motor speed
        would play flat), with a state that can be put at a steady speed, so a platter set to
        a speed plays that speed at once. */
    struct SpeedLowPass
    {
        void design (double sampleRate) noexcept;
        /** knownSteady: the caller knows all samples to be alike. Returns whether the
            output is known to be one value throughout. */
        bool process (float* samples, int numSamples, bool knownSteady = false) noexcept;
        void settleAt (float speed) noexcept;

        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double v1 = 0.0, v2 = 0.0;
        bool designed = false;
    };
    SpeedLowPass speedFilter;
    float sampleRate = 0.0f;
    std::vector<float> speeds, scratchRates;
    int speedCount = 0, scratchCount = 0;
    std::atomic<bool> midiTouch { false }, mouseTouch { false };
    std::atomic<float> mouseSpeed { 1.0f };
    const float* jogSpeeds = nullptr;
    int jogCount = 0;
    float samplesAtMotorSpeed = 0.0f;
    float lastQuarterPosition = 0.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> cutSmoother { 1.0f }, platterSmoother { 0.0f };
    std::atomic<float> lastSpeed { 0.0f };
    std::atomic<SamplePlayer*> currentPlayer { nullptr };
    std::vector<float> gainBuffer;
    bool gainReady = false;
    float lastCutDisplay = -1.0f;
    juce::AudioBuffer<float> mixBuffer, inputCopy;
    std::array<std::atomic<float>, speedHistorySize> speedHistory {};
    std::atomic<int> historyCount { 0 }, historyNext { 0 };
    std::array<LockFreeQueue::Ptr, 2> displayQueues;
    std::atomic<double> measurePhase { 0.0 };
    std::atomic<double> loopLength { 0.0 }, loopPosition { 0.0 };
    juce::Array<SamplePlayer*> players;
    juce::SpinLock playersLock;
    std::unique_ptr<VinylAdaptor> vinyl;
    std::unique_ptr<TurntableMidiAdaptor> controllerInput;
    std::vector<float> waveformStrip;
    /** Where each point of the strip reads the clip (-1: nowhere). */
    std::vector<int> stripStarts;

    std::atomic<int> scratchBlocks { 0 };
    juce::OwnedArray<MidiParam> ownParams;
    const juce::AudioBuffer<float>* blockInput = nullptr;
    juce::MidiBuffer deckMidi;

    // Work other threads leave for the next block, and notices the audio thread leaves for
    // the timer.
    enum PendingAction : int
    {
        pendingStop = 1,
        pendingResync = 2,
        pendingSliceUpdate = 4,
        pendingSliceTriggerUpdate = 8
    };
    std::atomic<int> pendingActions { 0 };
    std::atomic<int> pendingSlice { 0 };
    std::atomic<juce::uint64> pendingNotices { 0 };
    std::atomic<bool> changePending { false };
    std::atomic<juce::Thread::ThreadID> audioThread { nullptr };
    bool tellingHostLate = false;

    // The shared poll, not a timer of the deck's own: the deck adds no wake-up of the process.
    struct MessagePoll : public MessageThreadPoll::Client
    {
        explicit MessagePoll (Turntable& o)
            : owner (o)
        {
        }
        void poll() override { owner.pollMessageThreadWork(); }
        Turntable& owner;
    };
    juce::uint32 lastPollMs = 0;
    MessagePoll messagePoll { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Turntable)
};
