/*
 * Joins a modulator's curve, its play marker and four controls. Each timer tick stores the
 * modulator's phase in the curve editor's positionMarker and repaints the strips the marker left
 * and entered; drawOverlay then draws the line from that same field.
 */
#include "ui/modulation/CurveModUI.h"

#include "ui/modulation/ModEditorSupport.h"

void CurveModUI::PlayCurve::drawOverlay (juce::Graphics& g)
{
    if (positionMarker <= 0.0f)
        return;
    const auto x = toScreenX (positionMarker);
    g.setColour (findColour (glowColourId).withAlpha (0.8f));
    g.drawLine (x, 0.0f, x, (float) getHeight(), 1.5f);
}

// The modulator must not be null and must outlive this component, which keeps a pointer to its
// curve and a reference for the timer.
CurveModUI::CurveModUI (CurveMod* m)
    : AutoModUI (m)
    , curveEditor (&m->curve)
    , length (&m->length)
    , loop (&m->loopModeParam)
    , sync (&m->syncParam)
    , range (&m->rangeParam)
    , curveModulator (*m)
{
    addAndMakeVisible (curveEditor);
    ModEditorSupport::addControls (*this, { { &length, "Length: Adjust the duration of the curve sweep (bars/beats).", true },
                                            { &loop, "Loop: repeat the curve continuously, or play once (one-shot).", false, true },
                                            { &sync, "Sync: Lock the curve to host tempo.", false, true },
                                            { &range, "Mode: +/- for bipolar output, + for unipolar output.", false, true } });
    startTimerHz (30);
}

CurveModUI::~CurveModUI() = default;

juce::Rectangle<int> CurveModUI::PlayCurve::markerArea (float marker) const
{
    if (marker <= 0.0f)
        return {};
    // At x = 100.6 the 1.5-pixel line spans 99.85 to 101.35; the strip spans 98 to 103.
    return { (int) std::floor (toScreenX (marker)) - 2, 0, 5, getHeight() };
}

void CurveModUI::timerCallback()
{
    const auto before = curveEditor.positionMarker;
    curveEditor.positionMarker = curveModulator.getCurrentPhase();
    if (curveEditor.positionMarker == before)
        return;
    // Without this strip the old line would stay on screen.
    curveEditor.repaint (curveEditor.markerArea (before));
    curveEditor.repaint (curveEditor.markerArea (curveEditor.positionMarker));
}

void CurveModUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    curveEditor.setBounds (4, 0, juce::jmax (0, w - 8), (int) (0.6f * (float) h));
    const bool roomy = w >= 40;
    for (auto* c : { &length, &loop, &sync, &range })
        c->setVisible (roomy);
    if (! roomy)
        return;
    const auto y0 = curveEditor.getBottom() + 4;
    // At 300 by 200 the curve ends at 120, so y0 is 124 and q is 76.
    const auto q = h - y0;
    length.setBounds (0, y0, q, q);
    loop.setBounds (w - 2 * q, y0, q, q);
    sync.setBounds (w - q, y0, q, q / 2);
    range.setBounds (w - q, y0 + q / 2, q, q / 2);
}
