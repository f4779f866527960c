#pragma once

#include "core/instrument/TamberloProcessor.h"
#include "ui/modulation/CurveEditor.h"
#include "ui/shell/TamberloEditor.h"
#include "ui/widgets/PointerWatch.h"

#include <functional>

/** The instrument's editor of its current scratch curve. Point editing is the base's; this
    draws what the instrument adds around the curve: the focused player's audio from the
    current cue over the combo strength (time running upward), the playhead band, the fade
    blocks of the fade sequence that shares the scratch's index, a grid in 32nds of a measure,
    the pitch guide, the shaded curve and the continue toggle "exit" at the curve's end.

    Message thread. Values of the processor, its player and its combo are plain reads of what
    the audio thread updates; the curve is read through the base's try-locked copy.
*/
class TamberloEditor::ScatchCurveEditor : public CurveEditor
{
public:
    ScatchCurveEditor (TamberloProcessor* processor, Curve* curve);
    ~ScatchCurveEditor() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** Audio outline, playhead band and fade blocks. */
    void drawBackground (juce::Graphics&) override;
    /** Pitch guide, shaded curve, points, handles, play marker; places the continue button. */
    void drawCurve (juce::Graphics&) override;
    /** The time grid: 32 ticks per measure along x, 32nds of the clip's measures along y. */
    void drawOverlay (juce::Graphics&) override;
    bool hasNewFrame() override;

    /** Set by the main editor: true while one of its "Range", "Speed", "Window" or "Stretch"
        sliders is dragged, which anchors the pitch guide at the bottom left. */
    std::function<bool()> isGuideSliderDragged;

    juce::DrawableButton continueButton { "exit", juce::DrawableButton::ImageFitted };

    static constexpr int continueIcon = 8;
    static constexpr int continueOnIcon = 13;
    static constexpr int ticksPerMeasure = 32;

private:
    TamberloProcessor* processor;
    FrameInputs shown;
    PointerWatch pointer { *this };

    TamberloProcessor::ComboSlot& currentCombo() const;
    /** The fade sequence's beat position at a fraction of the width, or of the scratch. */
    bool isInsideFade (float fraction) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScatchCurveEditor)
};
