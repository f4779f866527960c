#pragma once

#include "dsp/filters/LockFreeQueue.h"
#include "parameters/MidiParam.h"
#include "parameters/ModLink.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class ParameterHost;

/** The base of every modulator, and the empty modulator slot itself (kind 0).

    Once per block a processor lets each modulator fill the output of its consumer state
    (process), then applyLinks adds every output, scaled by each link's depth, to the linked
    parameters. One modulator can feed several consumer lists; everything that differs between
    them (time, phase, stage, output) lives in a ModState, never in the modulator.

    Threads: links are edited on the message thread (or a loader) while the audio thread reads
    them. Edits build a new link array and publish it atomically; the old array is freed only
    after every reader that might still see it has left (LinkReader), so the audio thread never
    waits, allocates or frees for links. A writer must not edit links while it holds a
    LinkReader of the same modulator.
*/
class AutoMod : public juce::ReferenceCountedObject,
                public juce::ChangeBroadcaster
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AutoMod>;

    enum Kind
    {
        none = 0,
        lfo = 1,
        envelopeFollower = 2,
        adsr = 3,
        sequencer = 4,
        meta = 5,
        curve = 6,
        midi = 7,
        audioRate = 8
    };

    static constexpr int displayHistorySize = 70;
    static constexpr int displayQueueSize = 100;
    /** Per-sample modulation reaches at most this many samples of a target. */
    static constexpr int maxPerSampleLength = ParameterValueObject::modulationBufferSize;

    //==============================================================================
    /** One modulator's state for one consumer list. */
    class ModState : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<ModState>;

        /** Reserved at creation so blocks up to this length never allocate. */
        static constexpr int reservedLength = 12296;

        ModState();

        /** The modulator's current value for this consumer: the output at the end of the
            block, or 0 before any output. */
        float getCurrentValue() const noexcept;

        /** Grows the output to at least n values (new ones 0); never shrinks it. */
        void ensureOutputLength (int n);

        juce::int64 sampleClock = 0;
        bool isDisplaySource = true;
        float inputLevel = 0.0f;
        std::vector<float> output;
        int numSamples = 0;
        /** The rate of the buffer the consumer processes (the oversampled rate for the master). */
        double sampleRate = 44100.0;
        float stageTime = 0.0f;
        int stage = 0;
        bool gate = false;
        float releaseStartLevel = 0.0f;
        float phase = 0.0f;
        /** The LFO's phase at full precision (phase holds it rounded): a phase rounded to
            float after every block drifts like a float accumulator. */
        double precisePhase = 0.0;
        float followerTarget = 0.0f;
        float holdCounter = 0.0f;
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> smoother;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModState)
    };

    //==============================================================================
    /** Read access to the links for any thread, without locking or allocating. */
    class LinkReader
    {
    public:
        explicit LinkReader (const AutoMod& modulator) noexcept;
        ~LinkReader();

        int size() const noexcept { return links != nullptr ? links->size() : 0; }
        const ModLink& operator[] (int index) const noexcept { return links->getReference (index); }
        const ModLink* begin() const noexcept { return links != nullptr ? links->begin() : nullptr; }
        const ModLink* end() const noexcept { return links != nullptr ? links->end() : nullptr; }

    private:
        const AutoMod& owner;
        const juce::Array<ModLink>* links = nullptr;

        JUCE_DECLARE_NON_COPYABLE (LinkReader)
    };

    //==============================================================================
    AutoMod();
    ~AutoMod() override;

    /** Makes the state current (when it is one this modulator feeds), then retriggers. */
    virtual void trigger (ModState* state, bool hard);
    virtual void retrigger (bool hard);
    /** Fills the state's output for its block; the empty modulator produces nothing. */
    virtual void process (ModState* state);
    /** Every loader starts by removing the links: the owner restores them afterwards. */
    virtual void loadState (juce::ValueTree tree);
    virtual void saveState (juce::ValueTree tree);
    /** A new editor owned by the caller, or null for a modulator edited elsewhere. The base
        asks the UI's maker of the generic modulator editor (none without the UI). */
    virtual juce::Component* createEditor();

    using EditorMaker = std::function<juce::Component*(AutoMod&)>;
    /** Set by the UI: what the base createEditor returns. */
    static void setEditorMaker (EditorMaker maker);

    //==============================================================================
    // The audio-rate path (kind 8), driven by the processor once per block; the base has none.

    /** Called before the block: forget that the display values are fresh. */
    virtual void beginAudioRateBlock() {}
    /** True while the selected audio source is one the processor must not run. */
    virtual bool isSelectedSourceSkipped() const { return false; }
    /** Adds the block's per-sample output into the targets' audio-rate buffers. */
    virtual void processAudioRate (juce::AudioBuffer<float>& buffer, double sampleRate, double bpm);
    /** After the block's processing: false when processAudioRate did not run this block. */
    virtual bool hasFreshAudioRateDisplay() const { return true; }
    /** Zeroes the display values of a block in which the modulator did not run. */
    virtual void clearAudioRateDisplay() {}

    //==============================================================================
    int getType() const noexcept { return kind.load (std::memory_order_relaxed); }
    /** Stores a new kind and sends a change message when it differs. */
    void setModType (int newKind);
    bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }
    void setEnabled (bool shouldBeEnabled) noexcept { enabled.store (shouldBeEnabled, std::memory_order_relaxed); }

    static juce::String getKindName (int kind);
    /** The user's name, or the kind's name when there is none. */
    juce::String getDisplayName() const;
    /** The look-and-feel's icon for the kind; empty for an unknown kind. */
    juce::Path getIconPath() const;

    //==============================================================================
    void addState (ModState* state);
    void removeState (ModState* state);
    int getNumStates() const;
    ModState::Ptr getCurrentState() const;

    /** Audio thread, at the end of processing a state: makes it current and queues its value
        for the display. Gives up instead of waiting when the state lock is busy. */
    void pushDisplayValue (ModState* state);

    /** Message thread: the last 70 block values, oldest first. */
    std::array<float, displayHistorySize> getDisplayHistory();

    /** What the editors show of the display state, copied into atomics by the audio thread at
        the end of each block (pushDisplayValue): the state's own members are written plainly
        by the audio thread, so no other thread reads them. */
    struct DisplaySnapshot
    {
        std::atomic<float> output { 0.0f };
        std::atomic<float> phase { 0.0f };
        std::atomic<int> stage { 0 };
        std::atomic<float> stageTime { 0.0f };
        std::atomic<float> inputLevel { 0.0f };
        std::atomic<float> followerOutput { 0.0f };
        std::atomic<float> followerInput { 0.0f };
        std::atomic<bool> valid { false };
    };
    const DisplaySnapshot& getDisplaySnapshot() const noexcept { return snapshot; }

    //==============================================================================
    int getNumLinks() const;
    ModLink getLink (int index) const;
    juce::Array<ModLink> getLinks() const;
    void addLink (MidiParam* target, float depth);
    void setLinkDepth (int index, float depth);
    void removeLink (int index);
    void setLinks (const juce::Array<ModLink>& newLinks);
    /** Removes every link the predicate accepts; returns how many went. */
    int removeLinksIf (const std::function<bool (const ModLink&)>& shouldRemove);
    void clearLinks();

    //==============================================================================
    /** Adds the outputs of a list's modulators to their targets (audio thread).

        State i belongs to modulator i; a modulator without a state in the list takes the one
        at its index in the fallback list. Empty, disabled and audio-rate modulators are
        skipped, and so are inactive links. With grow, outputs shorter than the block are
        grown; with perSample, targets flagged for modulation offsets also get the output
        sample by sample in their modulation buffer. With onlyTarget, only links to that value
        object are applied. The caller keeps the lists from changing while this runs.
    */
    static void applyLinks (const juce::ReferenceCountedArray<AutoMod>& modulators,
                            const juce::ReferenceCountedArray<ModState>& modStates,
                            const juce::ReferenceCountedArray<ModState>* fallbackStates,
                            int numSamples, bool grow, bool perSample,
                            const ParameterValueObject* onlyTarget = nullptr);

    /** Zeroes the modulation buffers that applyLinks will add into for this block. */
    static void clearPerSampleTargets (const juce::ReferenceCountedArray<AutoMod>& modulators, int numSamples) noexcept;

    /** Makes the state list one state per modulator, registering new states with their
        modulator. The caller holds the modulator list's lock, then the state list's. */
    static void syncStates (juce::ReferenceCountedArray<ModState>& modStates,
                            const juce::ReferenceCountedArray<AutoMod>& modulators);

    /** True for a modulator that applyLinks runs: enabled, not empty, not audio rate. */
    bool takesPartInLinks() const noexcept;

    //==============================================================================
    juce::Colour colour;
    LockFreeQueue displayQueue;
    juce::String name;
    /** Made by an effect for one of its own parameters: keeps its kind, is not handed out. */
    bool fixed = false;
    std::shared_ptr<ParameterHost> sharedData;
    MidiParam syncParam { "Sync", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam rangeParam { "Range", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam loopModeParam { "Loop Mode", juce::NormalisableRange<float> (0.0f, 1.0f) };
    /** The parameter the modulator was made for, if any. */
    juce::WeakReference<MidiParam> boundParam;

protected:
    std::atomic<bool> enabled { true };
    std::atomic<int> kind { none };

    /** The play position a state shows (0..1); the base takes the state's phase. */
    virtual float displayPhaseOf (const ModState& state) const noexcept { return state.phase; }

private:
    void replaceLinks (std::unique_ptr<juce::Array<ModLink>> next);
    static void configureToggle (MidiParam& param, float value);

    DisplaySnapshot snapshot;
    std::array<float, displayHistorySize> displayHistory {};
    int historyWriteIndex = 0;

    juce::CriticalSection stateLock;
    juce::ReferenceCountedArray<ModState> states;
    ModState::Ptr currentState;

    juce::CriticalSection linkEditLock;
    std::atomic<juce::Array<ModLink>*> liveLinks { nullptr };
    mutable std::atomic<int> linkReaders { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (AutoMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoMod)
};
