#pragma once

#include "ui/widgets/ColorShiftingComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

class InternalPlugin;

/** The row of ten preset slots the top bar shows while "favorites" is on. An empty slot
    takes the loaded preset when clicked; a filled one loads its preset, or empties itself
    from its "x". The names live in the processor's quick-launch list between editors.
    Message thread only. */
class PresetQuickLaunch : public ColorShiftingComponent
{
public:
    static constexpr int numSlots = 10;
    static constexpr int rowHeight = 35;
    static constexpr int minimumSlots = 4;
    static constexpr int slotStep = 100;

    class PresetButton : public ColorShiftingComponent,
                         public juce::AudioProcessorListener
    {
    public:
        /** The right edge a press empties a filled slot from. */
        static constexpr int clearZone = 25;

        PresetButton (InternalPlugin* processor, int slot);
        ~PresetButton() override;

        void mouseDown (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { }

        bool isEmpty() const noexcept { return presetName.isEmpty(); }
        /** True when the slot holds the preset the processor has loaded. */
        bool isLoaded() const;

        InternalPlugin* processor;
        juce::String presetName;
        int presetIndex;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetButton)
    };

    explicit PresetQuickLaunch (InternalPlugin* processor);
    ~PresetQuickLaunch() override;

    void resized() override;
    void paint (juce::Graphics& g) override;

    InternalPlugin* processor;
    juce::OwnedArray<PresetButton> buttons;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetQuickLaunch)
};
