#pragma once

#include "parameters/AutoMod.h"

/** The meta modulator (kind 5): one knob, "Meta", whose value is the modulator's output.

    Its parameter takes modulation offsets, so other modulators can move the knob; the knob
    itself is drawn by the meta panel, so the modulator has no editor of its own.
*/
class MetaMod : public AutoMod,
                public juce::ChangeListener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<MetaMod>;

    MetaMod();
    ~MetaMod() override;

    /** Writes "Meta" / 100 into every sample of the state's block. */
    void process (ModState* state) override;
    juce::Component* createEditor() override { return nullptr; }
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    MidiParam& getMetaParam() noexcept { return metaParam; }

private:
    MidiParam metaParam { "Meta", juce::NormalisableRange<float> (-100.0f, 100.0f) };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetaMod)
};
