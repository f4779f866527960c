#pragma once

#include "core/processor/InternalPlugin.h"
#include "parameters/Curve.h"
#include "sampler/BeatSequence.h"
#include "sampler/SamplePlayer.h"
#include "turntable/TurntableManager.h"

#include <array>
#include <atomic>

/** Makes a parameter a button: toggle, or held while any trigger is held; 0..1 whole numbers. */
void makeParamToggle (MidiParam& param, bool held);

/** The instrument: the top-level processor of every deliverable.

    It owns five sample players, a deck manager with one deck, five scratch curves, five fade
    sequences and ten combos. A run (started by a combo, sampler, cue or scratch button)
    launches the focused player at its cue, then for the scratch's length drives the deck's
    platter from the scratch curve and gates the output with the fade sequence.

    Threads: button callbacks run on whatever thread changed the button, the audio thread
    included (MIDI, host automation). Off the message thread they only touch atomics; focus
    changes, change messages and host notifications they cause are handed to the message
    thread through pending flags that the shared message-thread poll collects. A run started from any thread is
    picked up by the audio thread at the start of its next block.
*/
class TamberloProcessor : public InternalPlugin,
                          private MessageThreadPoll::Client
{
public:
    static constexpr int typeId = 27;
    static constexpr int numPlayers = 5;
    static constexpr int numCombos = 10;
    static constexpr int numScratches = 5;

    enum ParameterIndex
    {
        scratchParamIndex = 0,
        gainParamIndex = 1,
        firstComboParamIndex = 2,
        comboStrengthParamIndex = 12,
        scratchLengthParamIndex = 13,
        strengthAdjustParamIndex = 14,
        lengthAdjustParamIndex = 15,
        firstSamplerParamIndex = 16,
        firstCueParamIndex = 21,
        firstScratchParamIndex = 26,
        firstFadeParamIndex = 31,
        frictionParamIndex = 36,
        powerParamIndex = 37,
        numInstrumentParams = 38
    };

    /** One combo memory. Indexes are clamped when set: sampler -1 (none) or 0..4, the others
        0..4. Fields are single atomics shared with the audio thread. */
    struct ComboSlot
    {
        std::atomic<int> sampler { 0 }, cue { 0 }, scratch { 0 }, fade { 0 };
        std::atomic<float> scratchScale { 4.0f };
        std::atomic<bool> muteOnEnd { true }, playSample { true }, playScratch { true }, playFade { true };
        std::atomic<bool> lockRatio { false };
        std::atomic<float> lengthRatio { 1.0f };

        void setTargets (int samplerIndex, int cueIndex, int scratchIndex, int fadeIndex) noexcept;

        static int clampSampler (int index) noexcept { return index < 0 ? -1 : juce::jmin (index, numPlayers - 1); }
        static int clampIndex (int index) noexcept { return juce::jlimit (0, numScratches - 1, index); }
    };

    TamberloProcessor();
    ~TamberloProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Tamberlo"; }
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;
    const juce::String getInputChannelName (int channelIndex) const override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    /** The base's load, then the host is told every restored value once the loader is done. */

    void focusChanged() override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;
    /** The instrument's palette, its panel framed with the metronome in the bar. */
    juce::AudioProcessorEditor* createEditor() override;
    juce::Component* createDebugPanel() override;
    void loadAudioFile (const juce::String& path) override;

    /** The players, scratch curves, fade sequences, combos and the deck manager. */
    void saveExtraState (juce::ValueTree tree) override;
    void loadExtraState (juce::ValueTree tree) override;
    /** The base's settings plus the MIDI mappings of the deck manager and the players. */
    void saveSettings() override;
    void loadSettings() override;

    //==============================================================================
    /** What a combo button does: stores the selection into the current combo, loads combo
        `index`, takes its play flags and starts a run. */
    void pressCombo (int index);
    /** Copies combo `index` into the selection, "Combo Strength" and "Scratch Length". */
    void triggerCombo (int index);
    /** Writes the current selection into combo `index`. */
    void storeComboSelection (int index);
    /** Sets a combo's player, cue, scratch curve and fade sequence, clamped to valid indexes. */
    void setComboTargets (int comboIndex, int sampler, int cue, int scratch, int fade);
    void setScratchIndex (int index);
    /** Makes a cue current, clamped to 0..4; starts nothing. */
    void setCueIndex (int index) noexcept { cueIndex = ComboSlot::clampIndex (index); }
    void setPlayFlags (bool sample, bool scratch, bool fade);
    /** Starts a run; nothing while a session or preset loads. */
    void syncPlayersToCombo();
    /** "Length Adjust" / 100 x the current scratch curve's window length, in measures. */
    float getScratchLength() const;
    /** "Strength Adjust" / 100 x "Combo Strength". */
    float getEffectiveComboStrength() const;
    /** The scratch's target position in samples of the focused player's clip at progress h. */
    float getScratchTargetPosition (float progress);
    /** A run's length in samples: trunc (getScratchLength() x samples per bar). */
    int getRunLength() const;
    void applyLengthAdjust();
    void setParameterColours (juce::Colour colour);

    //==============================================================================
    SamplePlayer* getSamplePlayer (int index) const noexcept { return samplePlayers[index]; }
    int getNumSamplePlayers() const noexcept { return samplePlayers.size(); }
    SamplePlayer* getFocusedPlayer() const noexcept { return samplePlayers[focusedPlayer.load (std::memory_order_relaxed)]; }
    int getFocusedPlayerIndex() const noexcept { return focusedPlayer.load (std::memory_order_relaxed); }
    Curve* getScratchCurve (int index) const noexcept { return scratchCurves[index]; }
    BeatSequence* getFadeSequence (int index) const noexcept { return fadeSequences[index]; }
    ComboSlot& getCombo (int index) noexcept { return combos[(size_t) juce::jlimit (0, numCombos - 1, index)]; }
    TurntableManager& getTurntableManager() const noexcept { return *turntableManager; }
    Turntable* getTurntable() const noexcept { return turntableManager->getTurntable (0); }

    int getCueIndex() const noexcept { return cueIndex.load (std::memory_order_relaxed); }
    int getCurrentCombo() const noexcept { return currentCombo.load (std::memory_order_relaxed); }
    int getScratchIndex() const noexcept { return scratchIndex.load (std::memory_order_relaxed); }
    int getFadeIndex() const noexcept { return fadeIndex.load (std::memory_order_relaxed); }
    bool getPlaySample() const noexcept { return playSample.load (std::memory_order_relaxed); }
    bool getPlayScratch() const noexcept { return playScratch.load (std::memory_order_relaxed); }
    bool getPlayFade() const noexcept { return playFade.load (std::memory_order_relaxed); }

    /** Samples elapsed in the running combo (0 when one has been started but no block has
        run yet); -1 when none runs. */
    int getComboCounter() const noexcept;
    bool isScratchDelivered() const noexcept { return scratchDelivered.load (std::memory_order_relaxed); }
    /** The per-sample output gains and scratch rates of the last block (audio thread). */
    const juce::Array<float>& getGateGains() const noexcept { return gateGains; }
    const juce::Array<float>& getScratchRates() const noexcept { return scratchRates; }

    MidiParam& getGainParam() noexcept { return gainParam; }
    MidiParam& getComboStrengthParam() noexcept { return comboStrengthParam; }
    MidiParam& getScratchLengthParam() noexcept { return scratchLengthParam; }
    MidiParam& getStrengthAdjustParam() noexcept { return strengthAdjustParam; }
    MidiParam& getLengthAdjustParam() noexcept { return lengthAdjustParam; }

protected:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    enum Notice : juce::uint32
    {
        noticeProcessor = 1u << 0,
        noticeFirstCurve = 1u << 1,
        noticeFirstFade = 1u << 6,
        noticeStrength = 1u << 11,
        noticeLength = 1u << 12
    };

    void buildParameters();
    void assignDefaultKeys();
    void attachCallbacks();
    void spreadUnsetCues();
    void keepInstrumentCues (SamplePlayer& player);

    void onComboButton (int index);
    void onSamplerButton (int index);
    void onCueButton (int index);
    void onScratchButton (int index);
    void onStrengthChanged();
    void onLengthChanged();

    /** Moves the focus to a player the way triggerCombo does, without locks off the message thread. */
    void focusPlayer (int index);
    /** triggerCombo, with or without copying into "Combo Strength" and "Scratch Length". */
    void selectCombo (int index, bool setParameters);
    /** Sets a real value; off the message thread without notifications, which follow later. */
    void setParamFromAnyThread (MidiParam& param, float realValue, juce::uint32 notice);
    /** Sends change messages now on the message thread, else leaves them to the next poll. */
    void notify (juce::uint32 notices);
    void sendNotices (juce::uint32 notices);
    void poll() override;

    Curve* getCurrentCurve() const noexcept { return scratchCurves[getScratchIndex()]; }
    float gateGainFor (bool open) const noexcept;

    struct RunContext
    {
        float excursion = 0.0f;   // effective strength x samples per bar
        float cueOffset = 0.0f;   // clip length x cue fraction
        float curveSpan = 0.0f;   // getScratchLength
        Curve* curve = nullptr;
    };
    RunContext makeRunContext() const noexcept;
    static float targetPositionAt (float progress, const RunContext& context) noexcept;

    //==============================================================================
    juce::OwnedArray<Curve> scratchCurves;
    juce::OwnedArray<BeatSequence> fadeSequences;
    std::atomic<bool> scratchDelivered { false };
    std::unique_ptr<TurntableManager> turntableManager;
    juce::AudioBuffer<float> inputBuffer;
    AudioNode inputNode { juce::String() };
    std::atomic<int> comboCounter { -1 };
    float lastScratchPosition = -1.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> scratchRateRamp { 0.0f };
    // Starts open, like the idle gains: a first run must not jump from unity to silence.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gateGainRamp { 1.0f };
    juce::Array<float> scratchRates, gateGains;
    std::array<ComboSlot, numCombos> combos;
    std::atomic<bool> playSample { true }, playScratch { true }, playFade { true };
    std::atomic<bool> applyingCombo { false };
    std::atomic<int> cueIndex { 0 }, currentCombo { 0 }, scratchIndex { 0 }, fadeIndex { 0 };
    juce::OwnedArray<SamplePlayer> samplePlayers;
    std::atomic<int> focusedPlayer { numPlayers - 1 };

    // The player holding the shared focus (-1: none of ours), mirrored for the audio thread.
    std::atomic<int> sharedFocusPlayer { -1 };
    std::atomic<int> pendingFocus { -1 };
    std::atomic<juce::uint32> pendingNotices { 0 };

    // A run start requested from any thread, taken up by the next block.
    std::atomic<bool> runStartPending { false }, runStartMovesScratch { false };
    std::atomic<float> runStartPosition { 0.0f }, runStartRate { 0.0f };
    bool lastGateOpen = true;
    juce::MidiBuffer managerMidi;

    MidiParam gainParam { "Gain", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam comboStrengthParam { "Combo Strength", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam scratchLengthParam { "Scratch Length", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam strengthAdjustParam { "Strength Adjust", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam lengthAdjustParam { "Length Adjust", juce::NormalisableRange<float> (0.0f, 1.0f) };
    std::unique_ptr<MidiParam> scratchParam, frictionParam, powerParam;
    juce::OwnedArray<MidiParam> comboButtons, samplerButtons, cueButtons, scratchButtons, fadeButtons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TamberloProcessor)
};
