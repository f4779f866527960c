#pragma once

#include "parameters/AutoMod.h"
#include "ui/widgets/SyncRepaintComponent.h"

/** A link's depth slider (-100..100 %, the depth times 100) with two bars beside the handle
    that show the modulator's live output, positive upwards. The output is read from the
    modulator's display snapshot, which the audio thread publishes in atomics. */
class ModSlider : public juce::Slider
{
public:
    explicit ModSlider (AutoMod::Ptr modulatorToShow);
    ~ModSlider() override;

    void paint (juce::Graphics&) override;

    AutoMod* getModulator() const noexcept { return modulator.get(); }

private:
    AutoMod::Ptr modulator;
    FrameInputs shownOutput;

public:
    /** Its repaints at the display's blanks. */
    SyncRepaintProxy repaintProxy { *this };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModSlider)
};
