#pragma once

#include "core/processor/InternalPlugin.h"
#include "effects/time/ChanceSteps.h"
#include "parameters/ADSRMod.h"

#include <atomic>

/** The "Chance Gate": sixteen steps of a sixteenth note over four beats, whatever the time
    signature. When the transport enters a step, the step's probability is tested against a
    random draw: above it the envelope (an ADSR without its decay stage) restarts, else it
    releases. The block is multiplied by the envelope level, ramped across the block.

    The panel writes the probabilities from the message thread; the audio thread reads each
    one once per step change.
*/
class GaterProcessor : public InternalPlugin,
                       public ChanceSteps
{
public:
    static constexpr int typeId = 32;

    GaterProcessor();
    ~GaterProcessor() override;

    const juce::String getName() const override { return "Chance Gate"; }
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    /** The last step whose chance fired, -1 before the first. */
    int getActiveStep() const noexcept override { return activeStep.load (std::memory_order_relaxed); }
    float getEnvelopeLevel() const noexcept { return lastLevel.load (std::memory_order_relaxed); }
    ADSRMod& getEnvelope() noexcept { return *envelope; }

    /** The step of a quarter-note position: int (q x 4) mod 16, truncated toward zero. */
    static int stepAt (double quarterNotes) noexcept;

private:
    AudioNode gateNode { "" };
    juce::Random random { juce::Time::currentTimeMillis() };
    std::atomic<int> activeStep { -1 };
    ADSRMod::Ptr envelope { new ADSRMod() };
    // The step of the last block's position (position 0 before the first).
    int lastStep = 0;
    std::atomic<float> lastLevel { 0.0f };

    MidiParam attack { "", &envelope->attackParam };
    MidiParam release { "", &envelope->releaseParam };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GaterProcessor)
};
