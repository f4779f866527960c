#pragma once

#include "ui/widgets/BW_DrawableButton.h"
#include "ui/widgets/SyncRepaintComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class SimpleLimiter;

/** A narrow strip that edits one output limiter directly: an on/off button, a vertical
    ceiling bar that also shows the gain reduction growing down from its top, and attack and
    release knobs in milliseconds (converted at the shared sample rate). A restored limiter
    comes back through its change message. Message thread; the limiter's fields are atomics
    that its audio thread reads. */
class LimiterControl : public SyncRepaintComponent,
                       public juce::ChangeListener
{
public:
    /** The limiter outlives the strip. */
    explicit LimiterControl (SimpleLimiter& limiter);
    ~LimiterControl() override;

    /** Copies the limiter into the controls (nothing before the strip can paint); a value
        outside a control's range shows as its nearest end, and only a shown value that
        changed goes back to the limiter. */
    void syncFromLimiter();
    void changeListenerCallback (juce::ChangeBroadcaster*) override { syncFromLimiter(); }

    void paint (juce::Graphics& g) override;
    void resized() override;
    /** The reduction bar's height or the limiter's state changed. */
    bool hasNewFrame() override;
    /** Only the ceiling bar shows the reduction. */
    void repaintNewFrame() override { repaint (ceilingSlider.getBounds()); }

    /** The reduction bar's share of the ceiling bar for a linear gain: 0 at no reduction,
        1 from 24 dB. */
    static float reductionFor (float gain) noexcept;

    SimpleLimiter* limiter;
    BW_DrawableButton enableButton { "enable", juce::DrawableButton::ImageFitted };
    juce::Slider ceilingSlider { juce::Slider::LinearBarVertical, juce::Slider::NoTextBox };
    juce::Slider attackSlider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    juce::Slider releaseSlider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };

    static constexpr int knobsFromWidth = 51;

private:
    void writeMilliseconds (juce::Slider& slider, bool isAttack);
    bool synced = false;
    FrameInputs shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterControl)
};
