#pragma once

#include "parameters/PacedTimer.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/PixelLayer.h"

#include <array>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

class ChanceSteps;

/** Sixteen step probabilities as bars over a background shaded in four beats, the step that
    fired last lit and a play head at the transport's place in the bar; the mouse draws the
    bars straight into the processor's steps. Looks ten times a second while showing and
    repaints when a bar, the lit step or the play head moved. Message thread. */
class ChanceSequenceUI : public ColorShiftingComponent,
                         public PacedTimer
{
public:
    /** The steps outlive the display. */
    explicit ChanceSequenceUI (ChanceSteps* steps);
    ~ChanceSequenceUI() override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    /** Sets the step under a point: x = width is the last step, a point outside horizontally
        changes nothing; the value is 1 at the top, 0 at the bottom. */
    void setStepFrom (juce::Point<float> position);
    /** The play head's place in the bar, 0..1; 0 while the play head gives no position. */
    static float barFraction (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position);

    ChanceSteps* steps;
    /** The shared transport, unless another is put here. */
    juce::AudioPlayHead* playHead = nullptr;

    static constexpr int timerMs = 100;
    static constexpr int minimumWidth = 80;

private:
    /** The play head's column. */
    int playLineX() const;
    /** What the last look saw: the bars, the lit step and the play head's column. */
    std::array<double, 18> lookedAt {};
    bool lookedBefore = false;
    void timerCallback() override;

    PixelLayer background;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChanceSequenceUI)
};

/** A titled header strip: a rounded fill in the component's palette colour 10031 and the
    title in 10032, italic, 10 px, centred between 10 px margins. */
void drawTitledPanel (juce::Graphics& g, const juce::Component& component, const juce::String& title,
                      juce::Rectangle<float> area);
