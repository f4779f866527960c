/*
 * Shows a glitch effect's captured input and lays out its controls. The viewer polls the processor
 * on a timer, compares what it reads with the last look and repaints only on a change; paint then
 * reads the processor afresh. The panel hears changes of the filter stage as change messages,
 * folds them into one async update, and there renames the filter parameters, syncs their sliders
 * and redraws the graph. Sliders are addressed by parameter index throughout, so the layout, the
 * names and the title strips all depend on the parameter order.
 */
#include "ui/effect_editors/GlitchMachineUI.h"

#include "core/shared/MySharedData.h"
#include "effects/time/GlitchProcessor.h"
#include "ui/effect_editors/EffectPanelParts.h"
#include "ui/effect_editors/GraphColourIds.h"
#include "ui/widgets/ShowingTimer.h"

#include <array>
#include <cmath>

namespace glitch_view
{
constexpr int minimumSide = 50;
constexpr int meterWidth = 40;
// These index the processor's parameters and the sliders alike; a parameter inserted before them
// shifts these and the literal indices further down.
constexpr int firstFilterKnob = 12, lastFilterKnob = 16;
constexpr int envelopeKnobs = 4;

void drawCaption (juce::Graphics& g, const juce::Component& c, const juce::String& text, juce::Rectangle<int> area)
{
    g.setColour (c.findColour (GraphColourIds::text).withAlpha (0.6f));
    auto font = juce::Font (12.0f, juce::Font::italic);
    font.setExtraKerningFactor (0.075f);
    g.setFont (font);
    g.drawText (text, area, juce::Justification::centredTop, false);
}
} // namespace glitch_view

//==============================================================================
StutterViewer::StutterViewer (GlitchProcessor& p)
    : processor (&p)
{
    setOpaque (true);
    runTimerWhileShowing (*this, *this, timerMs);
}

StutterViewer::~StutterViewer()
{
    stopTimer();
}

void StutterViewer::visibilityChanged()
{
    // The timer's state depends on whether the view is showing, so it is looked at again whenever
    // its visibility or its parents change.
    runTimerWhileShowing (*this, *this, timerMs);
}

void StutterViewer::parentHierarchyChanged()
{
    runTimerWhileShowing (*this, *this, timerMs);
}

int StutterViewer::cursorX() const
{
    return (int) ((float) getWidth() * processor->getRepeatPhase());
}

void StutterViewer::timerCallback()
{
    // Hiding an ancestor sends this component no visibilityChanged, so each tick checks again
    // whether the timer should go on.
    runTimerWhileShowing (*this, *this, timerMs);
    std::array<double, GlitchProcessor::displayColumns> levels;
    for (size_t k = 0; k < levels.size(); ++k)
        levels[k] = (double) processor->getCaptureLevel ((int) k);
    // Both comparisons are made before either result is tested. Joined in one || expression, a
    // change of levels would skip the second, and its stale values would cause another full
    // repaint on the next look.
    const bool levelsMoved = shownLevels.changed (levels.data(), levels.size());
    const int bar = sharedData->getSamplesPerBar();
    // The key is split into its 32-bit halves below, because a double holds only 53 bits exactly
    // and could miss a change in the low ones.
    const auto light = lightSpotKey (*this, 1.0f);
    const auto colour = [this] (juce::uint32 id)
    { return (double) findColour ((int) id).getARGB(); };
    const bool restMoved = shownRest.changed ({ (double) getWidth(), (double) getHeight(), (double) processor->getCaptureLength(), (double) bar,
                                                (double) (bar > 0 ? processor->getSliceStart() % bar : 0),
                                                (double) (bar > 0 ? processor->getSliceEnd() % bar : 0), (double) (light >> 32),
                                                (double) (juce::uint32) light, colour (GraphColourIds::background),
                                                colour (GraphColourIds::panel), colour (GraphColourIds::glow), colour (GraphColourIds::text) });

    const auto cursor = cursorX();
    if (levelsMoved || restMoved)
        repaint();
    else if (cursor != shownCursor)
    {
        // The old column must be redrawn as well as the new one, or the cursor would leave a
        // trail.
        repaint (shownCursor, 0, 1, getHeight());
        repaint (cursor, 0, 1, getHeight());
    }
    shownCursor = cursor;
}

// Squares and averages the feed's columns that fall under pixel x, then maps the root to a log
// scale. The result has no upper limit, and it is NaN if the feed holds a NaN, which paint has to
// handle.
float StutterViewer::columnLevel (int x, int w) const
{
    const int length = processor->getCaptureLength();
    if (length <= 0 || w <= 0)
        return 0.0f;
    // The column's samples [x L / W, x L / W + L / W) in the feed's columns.
    constexpr int columns = GlitchProcessor::displayColumns;
    // Both ends are inclusive and last is never below first, so a view wider than the feed still
    // finds a column for each pixel. With 512 feed columns on 200 px, x = 10 takes columns 25 to
    // 28. The products are long long so that they cannot overflow an int.
    const int first = juce::jlimit (0, columns - 1, (int) ((long long) x * columns / w));
    const int last = juce::jlimit (first, columns - 1, (int) (((long long) (x + 1) * columns - 1) / w));
    double sum = 0.0;
    for (int k = first; k <= last; ++k)
    {
        const auto level = (double) processor->getCaptureLevel (k);
        sum += level * level;
    }
    const auto rms = std::sqrt (sum / (last - first + 1));
    // Written as a negated test so that it catches NaN as well as zero; the logarithm of zero
    // would be minus infinity.
    if (! (rms > 0.0))
        return rms == 0.0 ? 0.0f : std::numeric_limits<float>::quiet_NaN();
    // An RMS of 1 gives 9 / 15 = 0.6 and 0.5 gives 8 / 15; 1/512 and anything quieter gives 0, and
    // it would take 64 to reach 1.
    return juce::jmax (0.0f, (float) ((std::log2 (rms) + 9.0) / 15.0));
}

void StutterViewer::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    const auto background = findColour (GraphColourIds::background);
    // The view is declared opaque, so its whole area has to be filled before the early return for
    // small sizes.
    g.fillAll (background);
    const int w = getWidth(), h = getHeight();
    if (w < glitch_view::minimumSide || h < 10)
        return;
    const auto fw = (float) w, fh = (float) h, mid = fh / 2.0f;

    const auto base = background.withRotatedHue (0.1f).withBrightness (0.7f).withSaturation (0.7f);
    // The gradient runs from the right edge to the left, like the loop below, so the stop for
    // pixel x lies at 1 - x / w.
    juce::ColourGradient gradient (base, fw, mid, base, 0.0f, mid, false);
    envelope.clear();
    envelope.startNewSubPath (fw, mid);
    for (int x = w - 2; x >= 1; --x)
    {
        const auto l = columnLevel (x, w);
        // A NaN must not enter the path; the outline stops here and is joined straight to the left
        // end of the middle line.
        if (std::isnan (l))
            break;
        envelope.lineTo ((float) x, mid - l * mid);
        // Fades the colour towards both sides: 1 in the middle, 0.5 at a quarter of the width, 0
        // at the edge. The level sets the rest: silence has brightness 0.2 and a hue turned by
        // 0.3, level 1 has full brightness and the base hue.
        const auto o = 1.0f - std::abs ((float) x - fw / 2.0f) * 2.0f / fw;
        const auto colour = base.withBrightness (l * 0.8f + 0.2f).withRotatedHue ((1.0f - l) * 0.3f);
        gradient.addColour (1.0 - (double) x / fw, colour.withMultipliedBrightness (o));
    }
    envelope.lineTo (0.0f, mid);
    // The flip takes y to h - y, which leaves the middle line where it is, so the two halves meet
    // at both ends.
    auto lower = envelope;
    lower.applyTransform (juce::AffineTransform::verticalFlip (fh));
    envelope.addPath (lower);

    g.setGradientFill (gradient);
    g.fillPath (envelope);
    g.drawHorizontalLine ((int) mid, 0.0f, fw);
    const auto c1 = base.withBrightness (1.0f).withSaturation (0.5f);
    g.setGradientFill (juce::ColourGradient (c1, fw / 2.0f, mid, c1.withRotatedHue (0.15f).withMultipliedBrightness (0.4f),
                                             fw / 4.0f, fh, true));
    g.strokePath (envelope, juce::PathStrokeType (1.5f));

    // The replayed slice within the bar; the rest is shaded.
    const int bar = sharedData->getSamplesPerBar();
    // A bar length of zero would break both the remainder and the division. With a bar of 88200
    // samples on 400 px, a slice from 22050 to 66150 gives 100 and 300, so both outer quarters are
    // shaded. One from 66150 to 99225 wraps to 300 and 50, and only 50 to 300 is shaded.
    if (bar > 0)
    {
        const auto xs = (float) (processor->getSliceStart() % bar) / (float) bar * fw;
        const auto xt = (float) (processor->getSliceEnd() % bar) / (float) bar * fw;
        g.setColour (findColour (GraphColourIds::panel));
        g.drawVerticalLine ((int) xs, 2.0f, fh - 2.0f);
        g.drawVerticalLine ((int) xt, 2.0f, fh - 2.0f);
        g.setColour (background.withAlpha (0.75f));
        for (const auto& span : shadedSpans (xs, xt, fw))
            g.fillRect (span.getStart(), 0.0f, span.getLength(), fh);
    }

    // Drawn after the shading, so the cursor keeps its full colour outside the slice too.
    g.setColour (findColour (GraphColourIds::glow));
    g.drawVerticalLine (cursorX(), 2.0f, fh - 2.0f);

    drawLightSpot (g, *this);
    glitch_view::drawCaption (g, *this, "Input", getLocalBounds());
}

std::vector<juce::Range<float>> StutterViewer::shadedSpans (float xs, float xt, float w)
{
    // A slice that ends exactly on the bar line also lands here: its end wraps to 0, and
    // everything before its start is shaded.
    if (xs > xt)
        return { { xt, xs } };
    return { { 0.0f, xs }, { xt, w } };
}

//==============================================================================
GlitchMachineUI::GlitchMachineUI (GlitchProcessor& p)
    : processor (&p)
    , inputViewer (p)
    , chanceDisplay (&p)
    , dryMeter (&p.getDryNode(), "Volume")
    , glitchMeter (&p.getWetNode(), "Volume")
    , filterGraph (p.getFilterStage())
    , envelopeEditor (&p.getEnvelope())
{
    setFocusContainerType (FocusContainerType::focusContainer);
    addAndMakeVisible (inputViewer);
    addAndMakeVisible (chanceDisplay);
    chanceDisplay.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);

    // Each row holds the parameter's index, its meter, the name given to the parameter and the
    // name its knob shows; parameter 2 is "Wet" but reads "Glitches" on the meter. A meter whose
    // parameter doesn't exist is not added.
    const std::tuple<int, AudioLevelIndicator*, const char*, const char*> meters[] = { { 1, &dryMeter, "Thru", "Thru" },
                                                                                      { 2, &glitchMeter, "Wet", "Glitches" } };
    for (const auto& [index, meter, paramName, shown] : meters)
        if (auto* param = p.getParamIfExists (index))
        {
            param->setName (paramName, false);
            meter->setParameter (param, true);
            if (auto* slider = meter->getSlider())
                slider->setDisplayName (shown);
            addAndMakeVisible (meter);
        }

    addAndMakeVisible (filterGraph);
    filterGraph.modeBox.setVisible (true);
    filterGraph.modeBox.toFront (false);
    filterGraph.fadeCombosOnHover = true;
    filterGraph.syncWithFilter();
    p.getFilterStage().addChangeListener (this);

    EffectPanelParts::addParamSliders (*this, p, sliders);
    // An index past the end of the slider array yields null, so a processor with fewer parameters
    // just leaves names out.
    const std::pair<int, const char*> shownNames[] = { { 1, "Thru" }, { 2, "Wet" }, { 8, "Chance" }, { 9, "Amount" }, { 10, "Ramp" }, { 7, "Reverse" }, { 12, "Mix" }, { 13, "Freq" }, { 14, "Res" }, { 15, "Drive" }, { 16, "Slope" } };
    for (const auto& [index, name] : shownNames)
        if (auto* slider = sliders[index])
            slider->setDisplayName (name);
    // The same index ranges decide in resized() which sliders are shown; the two have to change
    // together.
    for (int i = 0; i < sliders.size(); ++i)
        if ((i >= 3 && i <= 10) || (i >= glitch_view::firstFilterKnob && i <= glitch_view::lastFilterKnob))
            sliders[i]->forceRotary = true;
    // Starts at 13, not 12: "Mix" keeps its name, while the next four are renamed from the filter
    // in handleAsyncUpdate().
    for (int i = 13; i <= glitch_view::lastFilterKnob; ++i)
        if (auto* slider = sliders[i])
            slider->followParamName = true;

    addAndMakeVisible (envelopeEditor);
    setSize (defaultWidth, defaultHeight);
}

GlitchMachineUI::~GlitchMachineUI()
{
    // The listener goes first, so no new update can be queued after the cancel. This uses the
    // processor, which must therefore outlive the panel.
    processor->getFilterStage().removeChangeListener (this);
    cancelPendingUpdate();
}

int GlitchMachineUI::firstEnvelopeParam() const noexcept
{
    // Counts back from the end but never into the filter knobs: 25 sliders give 21, while 20 would
    // give 16 and are held at 17.
    return juce::jmax (glitch_view::lastFilterKnob + 1, sliders.size() - glitch_view::envelopeKnobs);
}

void GlitchMachineUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Several change messages before the next update cause a single refresh.
    triggerAsyncUpdate();
}

void GlitchMachineUI::handleAsyncUpdate()
{
    const auto& filter = processor->getFilterStage().getFilter();
    // Filter parameter k is shown by the processor's parameter 13 + k. An empty name leaves the
    // old one in place, and the names are set before the sliders sync so that they find the new
    // ones.
    for (int k = 0; k < 4; ++k)
        if (auto* param = processor->getParamIfExists (13 + k))
        {
            const auto name = filter.getParameterInfo (k).name;
            if (name.isNotEmpty())
                param->setName (name, false);
        }
    for (int i = 11; i <= 17; ++i)
        if (auto* slider = sliders[i])
            slider->syncWithParameter();
    filterGraph.renderGraph();
}

void GlitchMachineUI::resized()
{
    using EffectPanelParts::place;
    const int w = getWidth(), h = getHeight();
    if (w < glitch_view::minimumSide || h < glitch_view::minimumSide)
        return;

    dryMeter.setBounds (0, 0, glitch_view::meterWidth, (int) (0.67 * h));
    glitchMeter.setBounds (w - glitch_view::meterWidth, 0, glitch_view::meterWidth, (int) (0.67 * h));

    // At 720 px wide, e is 44 and f is 632 * 2 / 3 = 421: the viewer and the chances take two
    // thirds of the space between the meters, the envelope and the filter graph the rest.
    const int e = dryMeter.getWidth() + 4;
    const int f = (w - 2 * e) * 2 / 3;
    inputViewer.setBounds (e, 0, f, (int) (0.25 * h));
    chanceDisplay.setBounds (e, inputViewer.getBottom() + 4, f, (int) (0.5 * h));

    const int y = chanceDisplay.getBottom() + 16;
    // Eight knobs in two groups of four, with 4 px between the groups; 421 px gives knobs 52 px
    // wide.
    const int knob = (f - 4) / 8;
    // "Reverse", index 7, goes last in its group. paint() relies on this order when it stretches
    // the title from knob 8 to knob 7.
    const int grainKnobs[] = { 3, 4, 5, 6 }, pitchKnobs[] = { 8, 9, 10, 7 };
    for (int k = 0; k < 4; ++k)
    {
        place (sliders, grainKnobs[k], { e + k * knob, y, knob, h - y });
        place (sliders, pitchKnobs[k], { e + 4 * knob + 4 + k * knob, y, knob, h - y });
    }

    const int x0 = chanceDisplay.getRight() + 4;
    // The 44 px are the right meter's 40 and a gap of 4.
    const int l = w - x0 - 44;
    envelopeEditor.setBounds (x0, 0, l, inputViewer.getHeight());
    const int first = firstEnvelopeParam();

    filterGraph.setBounds (x0, chanceDisplay.getY(), l, chanceDisplay.getHeight());
    filterGraph.modeBox.setVisible (true);
    filterGraph.modeBox.toFront (false);
    filterGraph.fadeCombosOnHover = true;
    filterGraph.syncWithFilter();

    // The 16 px gap leaves room for the title, which paint() draws 10 px high, starting 11 px
    // above the knobs.
    const int fy = filterGraph.getBottom() + 16;
    const int fx = (l - 16) / 5;
    for (int k = 0; k < 5; ++k)
        place (sliders, glitch_view::firstFilterKnob + k, { x0 + k * (fx + 4), fy, fx, h - fy });

    // The meters carry "Dry" and "Wet" and the envelope's editor its own knobs; the rest have
    // no place.
    for (int i = 0; i < sliders.size(); ++i)
    {
        const bool shown = i < first && ((i >= 3 && i <= 10) || (i >= glitch_view::firstFilterKnob && i <= glitch_view::lastFilterKnob));
        sliders[i]->setVisible (shown);
        if (! shown)
            sliders[i]->setBounds ({});
    }
}

void GlitchMachineUI::paint (juce::Graphics& g)
{
    const auto strip = [&] (int from, int to, const char* title)
    {
        auto* a = sliders[from];
        auto* b = sliders[to];
        // A missing slider, or one that has no area yet, leaves its title out.
        if (a == nullptr || b == nullptr || a->getBounds().isEmpty())
            return;
        drawTitledPanel (g, *this, title,
                         juce::Rectangle<float> ((float) a->getX(), (float) (a->getY() - 11), (float) (b->getRight() - a->getX()), 10.0f));
    };
    strip (3, 6, "Grain");
    strip (8, 7, "Pitch Shift");
    strip (glitch_view::firstFilterKnob, glitch_view::lastFilterKnob, "Filter");
}

void GlitchMachineUI::paintOverChildren (juce::Graphics& g)
{
    // These captions lie within child components, which would cover them if they were drawn in
    // paint().
    glitch_view::drawCaption (g, *this, "Chance", chanceDisplay.getBounds());
    glitch_view::drawCaption (g, *this, "ADSR", envelopeEditor.getBounds());
}
