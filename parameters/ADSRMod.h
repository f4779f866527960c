#pragma once

#include "parameters/AutoMod.h"

/** The attack-decay-sustain-release modulator (kind 3), with a curve per stage.

    In a processor's list it opens when the consumer's input level rises above triggerLevel
    and closes when it falls below, and writes a 10 ms smoothed envelope into the state's
    output. Embedded by value in effects and players it is a plain envelope: noteOn, noteOff,
    getNextSample and applyToBuffer drive the envelope's own state without smoothing.

    Threads: process and the plain-envelope operations run on the audio thread; parameters are
    read through their atomic stores. The editor writes triggerLevel from the message thread.
*/
class ADSRMod : public AutoMod,
                public juce::ChangeListener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ADSRMod>;

    enum Stage
    {
        idle = 0,
        attack = 1,
        decay = 2,
        sustain = 3,
        release = 4
    };

    ADSRMod();
    ~ADSRMod() override;

    void trigger (ModState* state, bool hard) override;
    void retrigger (bool hard) override;
    void process (ModState* state) override;
    void loadState (juce::ValueTree tree) override;
    void saveState (juce::ValueTree tree) override;

    //==============================================================================
    // The plain envelope, on the envelope's own state.
    /** Opens the envelope; a soft start resumes the attack at the present level. A null state
        means the envelope's own. */
    void noteOn (bool hard, ModState* state = nullptr);
    void noteOff (bool allowRelease);
    /** Advances by n samples and returns the level (no smoothing). */
    float getNextSample (int n);
    /** Multiplies channels 0 and 1 by the envelope; an idle envelope clears the buffer. */
    void applyToBuffer (juce::AudioBuffer<float>& buffer);
    bool isActive() const noexcept;
    float getLevel() const noexcept;
    void reset();
    void setSampleRate (int rate);

    /** Reads the parameters into the stage lengths, the sustain level and the slopes. */
    void updateTimes();
    /** The blocks' updateTimes (audio thread): the lengths and the sustain level are worked
        out again only when a value, a unit or the tempo they come from has changed. */
    void refreshTimes() noexcept;
    /** The stage curve at the state's stage and stage time. */
    float getLevelAt (const ModState& state) const noexcept;
    /** The time inside the attack or release at which the curve meets the state's level. */
    float findStageTime (const ModState* state) const noexcept;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    ModState& getOwnState() noexcept { return *ownState; }

    /** The stage curve for a normalised stage position u and slope s. */
    static float attackCurve (float u, float s) noexcept;
    static float fallCurve (float u, float s) noexcept;

    //==============================================================================
    // The audio thread refreshes these each block and the message thread on each change.
    std::atomic<float> attackMs { 1000.0f }, decayMs { 1000.0f }, releaseMs { 1000.0f };
    std::atomic<float> lastInputLevel { 0.0f };
    std::atomic<float> triggerLevel { 0.5f };
    std::atomic<float> sustainLevel { 0.1f };
    float sampleRate = 44100.0f;
    bool decayEnabled = true;
    float outputRms = 0.0f;
    /** The slopes (normalised) as updateTimes last read them; the curves use these. */
    std::atomic<float> attackSlope { 0.5f }, decaySlope { 0.5f }, releaseSlope { 0.5f };

    static constexpr float minStageMs = 0.1f;
    static constexpr float maxStageMs = 10000.0f;
    static constexpr double smootherSeconds = 0.01;

    MidiParam attackParam { "Attack", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam decayParam { "Decay", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam sustainParam { "Sustain", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam releaseParam { "Release", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam attackSlopeParam { "Attack Slope", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam decaySlopeParam { "Decay Slope", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam releaseSlopeParam { "Release Slope", juce::NormalisableRange<float> (0.0f, 1.0f) };

private:
    /** One stage's curve with its length, slope and end levels taken once. */
    struct StageCurve
    {
        /** The level at a time inside the stage, as getLevelAt gives it. */
        float operator() (float stageTime) const noexcept;
        /** operator() for each of n stage times that never fall (a run's), in place: one loop
            per stage, so that a run is one stream of arithmetic rather than a branch a sample. */
        void fill (float* times, int n) const noexcept;

        int stage = idle;
        float length = 1.0f, slope = 0.0f, sustainValue = 0.0f, releaseStart = 0.0f;
    };
    StageCurve curveOf (const ModState& state) const noexcept;

    /** A parameter's value and the code of its units, from one look at its value object. */
    struct Reading
    {
        float value = 0.0f;
        int units = ParameterValueObject::otherUnit;
        bool operator== (const Reading& o) const noexcept { return value == o.value && units == o.units; }
    };
    /** What the stage lengths and the sustain level are worked out from. */
    struct TimeInputs
    {
        Reading attack, decay, release, sustain;
        double bpm = 0.0;
        int beatsPerBar = 0;
        bool operator== (const TimeInputs& o) const noexcept
        {
            return attack == o.attack && decay == o.decay && release == o.release && sustain == o.sustain
                   && bpm == o.bpm && beatsPerBar == o.beatsPerBar;
        }
    };
    static Reading read (const ParameterValueObject* store) noexcept;
    /** From the parameters, or on the blocks' thread from its own references to their stores. */
    TimeInputs readTimeInputs (bool blockThread) noexcept;
    void applyTimeInputs (const TimeInputs& inputs) noexcept;
    void updateSlopes (bool blockThread) noexcept;
    static float stageLengthMs (const Reading& reading, const TimeInputs& inputs, float current) noexcept;
    /** Moves the state on by its stage time and ends every stage it has passed. */
    void advanceStages (ModState& state, bool severalStages) noexcept;
    float advancePlain (int n) noexcept;
    static void setLastOutput (ModState& state, float value);
    static float lastOutput (const ModState& state) noexcept;

    ModState::Ptr ownState;
    // The inputs refreshTimes last worked from; the audio thread's alone.
    TimeInputs lastTimeInputs;
    bool timeInputsKnown = false;
    // refreshTimes reads every block: through these (the audio thread's alone) no reference
    // is taken while a parameter keeps its store.
    MidiParam::StoreReader attackStore { attackParam }, decayStore { decayParam }, releaseStore { releaseParam },
        sustainStore { sustainParam }, attackSlopeStore { attackSlopeParam }, decaySlopeStore { decaySlopeParam },
        releaseSlopeStore { releaseSlopeParam };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ADSRMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSRMod)
};
