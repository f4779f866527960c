#pragma once

#include "parameters/CurveMod.h"
#include "parameters/PacedTimer.h"
#include "ui/modulation/AutoModUI.h"
#include "ui/modulation/CurveEditor.h"
#include "ui/widgets/BW_Slider.h"

/** The curve modulator's editor: the curve with the modulator's play position and four
    controls. The position follows the modulator 30 times a second. */
class CurveModUI : public AutoModUI,
                   private PacedTimer
{
public:
    explicit CurveModUI (CurveMod* curveModulator);
    ~CurveModUI() override;

    /** The curve editor with a play marker; a marker at 0 or below is not drawn. */
    struct PlayCurve : CurveEditor
    {
        using CurveEditor::CurveEditor;
        void drawOverlay (juce::Graphics&) override;
        /** Where a marker is drawn: its line and what its edges touch (empty when not drawn). */
        juce::Rectangle<int> markerArea (float marker) const;
        float positionMarker = 0.0f;
    };

    PlayCurve curveEditor;
    BW_Slider length, loop, sync, range;

    void resized() override;
    /** One tick: the marker takes the modulator's phase; where it moved is repainted. */
    void timerCallback() override;

private:
    CurveMod& curveModulator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveModUI)
};
