/*
 * Draws a scratch curve over the stretch of clip at the cue and leaves the editing to CurveEditor.
 * Across runs the scratch length, upwards the combo strength. hasNewFrame compares the state
 * behind the picture with that of the last frame; drawBackground paints the waveform and fade
 * zone, drawCurve the curve with its points and handles, drawOverlay the tick marks. currentCombo
 * and isInsideFade use the processor without checking it, so their callers must have found it
 * non-null.
 */
#include "ui/shell/ScatchCurveEditor.h"

#include "core/shared/MySharedData.h"
#include "ui/widgets/StyleSheet.h"

namespace scatch_curve_editor
{
constexpr juce::uint32 guideGrey = 0xff808080;
constexpr juce::uint32 tickGrey = 0xff555555;
constexpr int buttonSize = 17;
constexpr int buttonRightInset = 25;
constexpr int buttonLift = 20;
constexpr int buttonTopLimit = 4;
constexpr int gradientStops = 100;
constexpr float outlineScale = 100.0f;
} // namespace scatch_curve_editor

using TamberloEditorScratch = TamberloEditor::ScatchCurveEditor;

TamberloEditorScratch::ScatchCurveEditor (TamberloProcessor* processorToUse, Curve* curveToEdit)
    : CurveEditor (curveToEdit)
    , processor (processorToUse)
{
    addAndMakeVisible (continueButton);
    auto normal = StyleSheet::getDefaultIcon (continueIcon);
    auto toggled = StyleSheet::getDefaultIcon (continueOnIcon);
    continueButton.setImages (normal.get(), nullptr, nullptr, nullptr, toggled.get());
    continueButton.setColour (juce::TextButton::buttonColourId, juce::Colours::black.withAlpha (0.66f));
    continueButton.setClickingTogglesState (true);
    continueButton.setTooltip ("Continue by playing or stopping");
    if (processor != nullptr)
        continueButton.setToggleState (currentCombo().muteOnEnd.load(), juce::dontSendNotification);
    continueButton.onClick = [this]
    {
        // The combo is looked up at the click, so the flag goes to the one current then, not the
        // one current when the editor was made.
        if (processor != nullptr)
            currentCombo().muteOnEnd.store (continueButton.getToggleState());
    };
}

TamberloEditorScratch::~ScatchCurveEditor() = default;

TamberloProcessor::ComboSlot& TamberloEditorScratch::currentCombo() const
{
    return processor->getCombo (processor->getCurrentCombo());
}

bool TamberloEditorScratch::isInsideFade (float beats) const
{
    // A scratch without a fade sequence has no inside: with playFade on and no point selected,
    // drawCurve then darkens the whole curve.
    const auto* sequence = processor->getFadeSequence (processor->getScratchIndex());
    if (sequence == nullptr)
        return false;
    const float stretch = sequence->getTimeScale();
    // At a time scale of 2, beat 3 is looked up at 1.5; a scale of 0 leaves the beat as it is,
    // which avoids the division. Only gate state 1 counts as inside.
    return sequence->gateStateAt (stretch != 0.0f ? beats / stretch : beats) == 1;
}

bool TamberloEditorScratch::hasNewFrame()
{
    if (processor == nullptr)
        return false;
    auto* player = processor->getFocusedPlayer();
    const auto cueIndex = processor->getCueIndex();
    auto& combo = currentCombo();
    auto* curve = getCurve();
    const auto pressed = isMouseButtonDown();
    // Away from the editor the position counts as 0, 0, so mouse moves elsewhere bring no new
    // frame.
    const auto mouse = pressed || pointer.isOver() ? pointer.getPosition() : juce::Point<int>();
    // The player's address is in the list so that a switch to another player shows even when their
    // numbers agree. The path's top and height are mixed into one value: 0.1 and 0.5 give 3.6. New
    // state that the drawing depends on belongs here too, or a change in it alone goes unnoticed.
    return shown.changed ({ (double) (juce::pointer_sized_int) player, player != nullptr && player->isActive() ? 1.0 : 0.0,
                            player != nullptr ? player->getPlayPosition() : 0.0, player != nullptr ? (double) player->getClipLength() : 0.0,
                            player != nullptr ? (double) player->getCueControl().getCue (cueIndex) : 0.0, (double) cueIndex,
                            (double) processor->getSharedData()->getSamplesPerBar(), (double) processor->getEffectiveComboStrength(),
                            (double) processor->getScratchLength(), (double) processor->getScratchIndex(), (double) processor->getCurrentCombo(),
                            combo.playFade.load() ? 1.0 : 0.0, combo.muteOnEnd.load() ? 1.0 : 0.0,
                            curve != nullptr ? (double) curve->windowLength.load() : 0.0, curve != nullptr ? (double) curve->getLastX() : 0.0,
                            curve != nullptr ? (double) curve->path.getBounds().getWidth() : 0.0,
                            curve != nullptr ? (double) curve->path.getBounds().getY() + 7.0 * curve->path.getBounds().getHeight() : 0.0, pressed ? 1.0 : 0.0,
                            (double) mouse.x, (double) mouse.y, isGuideSliderDragged != nullptr && isGuideSliderDragged() ? 1.0 : 0.0 });
}

void TamberloEditorScratch::mouseDown (const juce::MouseEvent& e)
{
    CurveEditor::mouseDown (e);
    repaint();
}

void TamberloEditorScratch::mouseUp (const juce::MouseEvent& e)
{
    CurveEditor::mouseUp (e);
    repaint();
}

//==============================================================================
void TamberloEditorScratch::drawBackground (juce::Graphics& g)
{
    auto* player = processor != nullptr ? processor->getFocusedPlayer() : nullptr;
    const int w = getWidth(), h = getHeight();
    if (player == nullptr || w <= 0 || h <= 0)
        return;

    const int n = player->getClipLength();
    // The cue is a fraction of the clip: 0.25 in a clip of 400000 samples starts at 100000.
    const int start = (int) (player->getCueControl().getCue (processor->getCueIndex()) * (float) n);
    const int m = processor->getSharedData()->getSamplesPerBar();
    const float strength = processor->getEffectiveComboStrength();
    const float length = processor->getScratchLength();
    // Samples per pixel row: 96000 a bar, strength 0.5 and a height of 200 give 240.
    const int step = (int) ((float) m * strength / (float) h);
    const auto fw = (float) w, fh = (float) h;
    const auto base = findColour (curveColourId);

    // Time runs upward: the bottom edge is the cue, the top edge one combo strength later.
    juce::Path outline;
    outline.preallocateSpace (3 * h + 9);
    outline.startNewSubPath (fw + 1.0f, fh);
    for (int i = 0; i < h; ++i)
    {
        // Row i is drawn i pixels above the bottom, its peak reaching left from the right edge,
        // 100 pixels for a peak of 1. The extra pixel keeps the outline's straight side out of
        // view.
        const float peak = player->getPeakLevel (start + i * step, step, -1);
        outline.lineTo (fw + 1.0f - peak * scatch_curve_editor::outlineScale, fh - (float) i);
    }
    outline.lineTo (fw + 1.0f, 0.0f);
    g.setColour (base.withAlpha (0.2f));
    g.fillPath (outline);
    g.setColour (base.withAlpha (0.3f));
    g.strokePath (outline, juce::PathStrokeType (1.0f));

    const bool pressed = isMouseButtonDown();
    const int span = (int) ((float) start + (float) m * strength) - start;
    // A press lights the band at the mouse; otherwise the player must be active and the span
    // positive, as it is divided by below.
    if ((pressed || player->isActive()) && (pressed || span > 0))
    {
        // With start 100000, span 48000 and the player at 112000 the share is 0.25, so y is three
        // quarters down. Positions before the cue stay at the bottom edge, those past the span at
        // the top.
        const float y = pressed ? (float) getMouseXYRelative().y
                                : (1.0f - juce::jlimit (0.0f, 1.0f, (float) (player->getPlayPosition() - start) / (float) span)) * fh;
        const auto white = juce::Colours::white;
        juce::ColourGradient band (white.withAlpha (0.0f), 0.0f, y - 10.0f, white.withAlpha (0.0f), 0.0f, y + 10.0f, false);
        band.addColour (0.35, white.withAlpha (0.25f));
        band.addColour (0.5, findColour (glowColourId));
        band.addColour (0.65, white.withAlpha (0.25f));
        g.setGradientFill (band);
        g.strokePath (outline, juce::PathStrokeType (1.2f));
        g.setOpacity (0.5f);
        g.fillPath (outline);
        g.setOpacity (1.0f);
    }

    if (! currentCombo().playFade.load())
        return;

    juce::ColourGradient fade (base.withAlpha (0.25f), 0.0f, fh, base.withAlpha (0.0f), 0.0f, fh * 0.75f, false);
    fade.addColour (0.25, base.withAlpha (0.1f));
    g.setGradientFill (fade);
    int runStart = -1;
    for (int x = 0; x < w; x += 2)
    {
        // The full width is four beats per unit of length: at length 0.5 and width 200, x 100 is
        // beat 1.
        const bool inside = isInsideFade ((float) x * 4.0f * length / fw);
        if (inside && runStart < 0)
            runStart = x;
        // The last step closes an open run as well, else a fade that lasts to the right edge would
        // not be drawn.
        const bool closes = runStart >= 0 && (! inside || x >= w - 2);
        if (closes)
        {
            g.fillRect (juce::Rectangle<float> ((float) runStart, fh * 0.75f, (float) (x - runStart), fh * 0.25f));
            runStart = -1;
        }
    }
}

void TamberloEditorScratch::drawCurve (juce::Graphics& g)
{
    refreshDrawnCopy();
    auto* shown = getCurve();
    const auto fw = (float) getWidth(), fh = (float) getHeight();
    if (processor == nullptr || shown == nullptr || fw <= 0.0f || fh <= 0.0f)
        return;

    const float length = processor->getScratchLength();
    const float strength = processor->getEffectiveComboStrength();
    const float range = xTo - xFrom;
    auto& combo = currentCombo();
    const auto& pts = getDrawnPoints();

    const juce::Graphics::ScopedSaveState saved (g);
    // From here on coordinates are inside the margin; the saved state takes the transform back on
    // return.
    const auto margin = marginTransform();
    g.addTransform (margin);

    // The pitch a scratch would give at the anchor: its slope is one strength per length.
    std::optional<juce::Point<float>> anchor;
    // The mouse is taken back through the margin, since the line drawn from it goes through the
    // margin again.
    if (isMouseButtonDown() && selection.size() == 1)
        anchor = getMouseXYRelative().toFloat().transformedBy (margin.inverted());
    else if (isGuideSliderDragged != nullptr && isGuideSliderDragged())
        anchor = juce::Point<float> (0.0f, fh);
    if (anchor.has_value() && strength > 0.0f)
    {
        // With length 1, strength 0.5 and 400 by 200 pixels the slope is 1: the line climbs 400
        // pixels, two heights, over the width.
        const float slope = (length / strength) * fh / fw;
        const float dashes[] = { 4.0f, 4.0f };
        g.setColour (juce::Colour (scatch_curve_editor::guideGrey).withAlpha (0.35f));
        g.drawDashedLine ({ 0.0f, anchor->y + anchor->x * slope, fw, anchor->y - (fw - anchor->x) * slope }, dashes, 2, 1.5f);
    }

    // Maps xFrom to xTo onto the width; an empty range keeps the earlier transform, as it would
    // divide by zero.
    if (range > 0.0f)
        curveTransform = juce::AffineTransform::translation (-xFrom, 0.0f).scaled (fw / range, fh);

    const auto base = findColour (curveColourId);
    const auto glow = findColour (glowColourId);
    const auto c = base.withAlpha (0.85f);
    juce::ColourGradient shade (c, 0.0f, 0.0f, c, fw, 0.0f, false);
    bool anySelected = false;
    for (const auto& p : pts)
        anySelected = anySelected || p.selected;
    const bool fading = combo.playFade.load();
    if (anySelected || fading)
    {
        const float s = getCurveScale();
        for (int k = 1; k < scatch_curve_editor::gradientStops; ++k)
        {
            const float t = (float) k / (float) scatch_curve_editor::gradientStops;
            juce::Colour stop;
            if (anySelected)
            {
                const float x = (xFrom + range * t) / s;
                const DrawnPoint* before = nullptr;
                const DrawnPoint* after = nullptr;
                // Relies on the points standing in order of x: the last one at or before x and the
                // first at or after it enclose the stop, which glows only when both are selected.
                for (const auto& p : pts)
                {
                    if (p.values.x <= x)
                        before = &p;
                    if (after == nullptr && p.values.x >= x)
                        after = &p;
                }
                const bool both = before != nullptr && after != nullptr && before->selected && after->selected;
                stop = both ? glow : base.darker (0.75f);
            }
            else
            {
                stop = c.withMultipliedBrightness (isInsideFade (t * 4.0f * length) ? 1.05f : 0.3f);
            }
            shade.addColour (t, stop);
        }
    }
    g.setGradientFill (shade);
    g.strokePath (getDrawnPath(), juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded), curveTransform);

    const float window = shown->windowLength.load();
    const float xScale = curveTransform.mat00;
    std::vector<juce::Point<float>> screen;
    screen.reserve (pts.size());
    for (const auto& p : pts)
    {
        // Point y counts upwards: 0.25 in a height of 200 lies at 150.
        const juce::Point<float> at (p.values.x * window * xScale, fh - p.values.y * fh);
        screen.push_back (at);
        auto k = base;
        if (anySelected)
            k = p.selected ? glow : base.darker (0.5f);
        g.setColour (k.withMultipliedBrightness (0.75f));
        g.fillEllipse (at.x - 3.0f, at.y - 3.0f, 6.0f, 6.0f);
        g.setColour (k);
        g.drawEllipse (at.x - 3.0f, at.y - 3.0f, 6.0f, 6.0f, 2.0f);
    }

    // The button's top is 20 pixels above the last point, but at least 4: a point at 100 gives 80,
    // one at 10 gives 4. Without points it stays where it was.
    if (! screen.empty())
    {
        continueButton.setToggleState (combo.muteOnEnd.load(), juce::dontSendNotification);
        const int top = juce::jmax ((int) (screen.back().y - (float) scatch_curve_editor::buttonLift), scatch_curve_editor::buttonTopLimit);
        continueButton.setBounds (getWidth() - scatch_curve_editor::buttonRightInset, top, scatch_curve_editor::buttonSize, scatch_curve_editor::buttonSize);
    }

    const bool pressed = isMouseButtonDown();
    const auto mouse = getMouseXYRelative().toFloat();
    const bool over = isMouseOver() && mouse.y >= 0.0f && mouse.y < fh;
    const auto handleColour = glow.withBrightness (0.75f).withMultipliedSaturation (0.5f);
    // Written as i + 1 because size() - 1 would wrap round on an empty list.
    for (size_t i = 0; i + 1 < screen.size(); ++i)
    {
        const auto a = screen[i], b = screen[i + 1];
        // While pressed, the segment that holds pressX shows its handle wherever the mouse goes.
        // On hover the right end is left out, so a point shared by two segments shows one handle.
        const bool shows = (pressed && pressX >= a.x && pressX <= b.x) || (! pressed && over && mouse.x >= a.x && mouse.x < b.x);
        if (! shows)
            continue;
        const auto& left = pts[i].values;
        // Fractions of the way from a to b: (100, 150) to (200, 50) with 0.5 and 0.25 gives (150,
        // 125).
        const juce::Point<float> handle (a.x + (b.x - a.x) * left.curve_x, a.y + (b.y - a.y) * left.curve_y);
        g.setColour (handleColour);
        g.drawEllipse (handle.x - 2.0f, handle.y - 2.0f, 4.0f, 4.0f, 1.5f);
        g.setColour (glow.withAlpha (0.25f));
        g.drawLine ({ handle, a }, 1.5f);
        g.drawLine ({ handle, b }, 1.5f);
    }

    const float played = shown->getLastX();
    if (played > 0.0f && range > 0.0f)
    {
        g.setColour (glow);
        g.drawVerticalLine ((int) (fw * played / range), 0.0f, fh);
    }
}

void TamberloEditorScratch::drawOverlay (juce::Graphics& g)
{
    if (processor == nullptr)
        return;
    const int w = getWidth(), h = getHeight();
    const auto fw = (float) w, fh = (float) h;
    const auto grey = juce::Colour (scatch_curve_editor::tickGrey).withAlpha (0.5f);
    const auto white = juce::Colours::white.withAlpha (0.2f);

    const float n = (float) ticksPerMeasure * processor->getScratchLength();
    g.setGradientFill (juce::ColourGradient (white, 0.0f, 0.7f * fh, grey, 0.0f, fh, false));
    for (int k = 0; (float) k < n; ++k)
    {
        // The cuts add up: tick 2 starts at 0.95 of the height, 4 at 0.9, 8 at 0.8 and 16 at 0.7,
        // where the gradient begins.
        float y0 = 0.975f * fh;
        if (k % 2 == 0)
            y0 -= 0.025f * fh;
        if (k % 4 == 0)
            y0 -= 0.05f * fh;
        if (k % 8 == 0)
            y0 -= 0.1f * fh;
        if (k % 16 == 0)
            y0 -= 0.1f * fh;
        g.drawVerticalLine ((int) ((float) k / n * fw), y0, fh);
    }

    // 32nds of the clip's own measures, counted from the start of the measure holding the cue.
    float q = 0.0f;
    if (auto* player = processor->getFocusedPlayer())
    {
        const int perBar = player->getSharedData()->getSamplesPerBar();
        if (perBar > 0)
            q = player->getCueControl().getCue (processor->getCueIndex()) * ((float) player->getClipLength() / (float) perBar);
    }
    // Where the cue lies within its bar, in ticks. If ticksPerMeasure were 32, a cue 1.2 bars in
    // would give 6.4, and the count starts from tick 6.
    const float a = (float) ticksPerMeasure * (q - std::floor (q));
    const int a0 = (int) a;
    const float s = (float) ticksPerMeasure * processor->getEffectiveComboStrength();
    g.setGradientFill (juce::ColourGradient (white, 0.8f * fw, 0.0f, grey, fw, 0.0f, false));
    for (int k = a0; (float) (k - a0) < s; ++k)
    {
        int x0 = w - 3;
        if (k % 2 == 0)
            x0 -= 2;
        if (k % 4 == 0)
            x0 -= 2;
        if (k % 8 == 0)
            x0 -= 4;
        if (k % 16 == 0)
            x0 -= 4;
        // With a at 6.4 and s at 16, tick 8 lies 1.6 ticks after the cue, at 0.9 of the height.
        // Tick 6 falls at 1.025, below the bottom edge.
        const int y = (int) (((a - (float) a0) / s + 1.0f - (float) (k - a0) / s) * fh);
        g.drawHorizontalLine (y, (float) x0, (float) (w - 1));
    }
}
