#pragma once

#include "parameters/PacedTimer.h"
#include "ui/widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/** The top bar's busy overlay: " Uploading ", " Saving " or the processor's status text
    between animated dots, with a progress bar when the status has one. A hidden child of the
    bar; every tick it shows or hides itself after the processor's state. Message thread only.
*/
class NotificationScreen : public ColorShiftingComponent,
                           public PacedTimer
{
public:
    static constexpr int tickMs = 100;
    static constexpr int maxBoxWidth = 210;
    static constexpr int maxBoxHeight = 90;
    /** How far the text moves up to make room for the bar. */
    static constexpr int textLiftForBar = 15;

    explicit NotificationScreen (InternalPlugin* processor);
    ~NotificationScreen() override;

    /** What the overlay shows now with the current dots; empty when it draws nothing. */
    juce::String getText() const;
    int getDots() const noexcept { return dots; }

    /** The box the text and bar sit in, and within it the text line and the bar's fill for
        a progress in percent (0: no bar). */
    juce::Rectangle<int> getBox() const;
    juce::Rectangle<int> getTextArea (float progressPercent) const;
    juce::Rectangle<float> getBarFill (float progressPercent) const;

    void resized() override;
    void parentSizeChanged() override;
    void parentHierarchyChanged() override;
    void timerCallback() override;
    void paint (juce::Graphics& g) override;

private:
    juce::WeakReference<InternalPlugin> processor;
    int dots = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationScreen)
};
