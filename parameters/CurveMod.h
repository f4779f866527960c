#pragma once

#include "parameters/AutoMod.h"
#include "parameters/Curve.h"

/** The curve modulator (kind 6): plays a breakpoint Curve over a length in measures.

    Looping, it follows the tempo (counted in samples, or locked to the host position with
    "Sync"); as a one-shot, an input level above triggerLevel or a trigger starts one pass, which
    then holds the curve's end value until the level falls to triggerLevel or below.

    Threads: process runs on the audio thread for each consumer's state and reads the curve
    through its own lock; the editor reads getCurrentPhase on the message thread.
*/
class CurveMod : public AutoMod,
                 public juce::ChangeListener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<CurveMod>;

    enum Stage
    {
        idle = 0,
        running = 1,
        finished = 2
    };

    CurveMod();
    ~CurveMod() override;

    /** Restarts the current state's pass in one-shot mode. */
    void retrigger (bool hard) override;
    void process (ModState* state) override;
    void loadState (juce::ValueTree tree) override;
    void saveState (juce::ValueTree tree) override;

    float getCurrentPhase() const;
    float getPhase (const ModState* state) const noexcept;

    void changeListenerCallback (juce::ChangeBroadcaster*) override { sendChangeMessage(); }

    std::atomic<float> lastInputLevel { 0.0f };
    std::atomic<float> triggerLevel { 0.5f };
    MidiParam length { "Length", juce::NormalisableRange<float> (0.0f, 1.0f) };
    Curve curve;

    static constexpr float minMeasures = 1.0f / 64.0f;
    static constexpr juce::uint32 loopModeColour = 0xFF9ACD32;

protected:
    float displayPhaseOf (const ModState& state) const noexcept override { return (float) getPhase (&state); }

private:
    struct Timing
    {
        double measures, lengthMs, msPerSample, pass, syncedPhase;
        bool sync, loop, bipolar;
    };
    /** Read once per block: the parameters and the transport. */
    Timing getTiming (const ModState* state) const noexcept;
    float phaseWith (const Timing& timing, const ModState& state) const noexcept;
    float mapped (const Timing& timing, float value) const noexcept { return timing.bipolar ? 2.0f * value - 1.0f : value; }

    ModState::Ptr ownState;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CurveMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveMod)
};
