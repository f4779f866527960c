#pragma once

#include "parameters/PacedTimer.h"
#include "ui/widgets/BW_Slider.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/SyncRepaintComponent.h"

class ConvolutionProcessor;

/** The impulse-response player's display area: a framed, opaque strip whose frame is lit from
    where it stands on the screen; looked at every 500 ms while showing, repainted when its
    light moved. */
class IR_Histogram : public juce::Component,
                     private PacedTimer
{
public:
    explicit IR_Histogram (ConvolutionProcessor& processor);
    ~IR_Histogram() override;

    void paint (juce::Graphics& g) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    ConvolutionProcessor* processor;
    static constexpr int timerMs = 500;

    void timerCallback() override;

private:
    FrameInputs shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IR_Histogram)
};

/** The impulse-response player's small panel: its enable parameter as a vertical bar and the
    display area along the bottom. Message thread only. */
class FIRImpulseFilterUI : public ColorShiftingComponent,
                           public juce::Button::Listener,
                           public juce::ChangeListener
{
public:
    static constexpr int defaultWidth = 300;
    static constexpr int defaultHeight = 120;

    explicit FIRImpulseFilterUI (ConvolutionProcessor& processor);
    ~FIRImpulseFilterUI() override;

    void buttonClicked (juce::Button*) override { }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { }
    void resized() override;

    juce::OwnedArray<BW_Slider> sliders;
    IR_Histogram irDisplay;
    ConvolutionProcessor* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FIRImpulseFilterUI)
};
