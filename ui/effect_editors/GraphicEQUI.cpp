/*
 * Draws an equaliser as a row of bars over a live spectrum and lets the mouse set their levels.
 * The panel listens to its sliders' mouse events, so one drag can cross several bands: the x
 * position picks the band, the y position its level. A gesture opens when a band is first touched
 * and stays open until the mouse is released or the panel goes. Layout and mouse handling divide
 * the width in the same way and must stay in step.
 */
#include "ui/effect_editors/GraphicEQUI.h"

#include "effects/dynamics/GraphicEQProcessor.h"
#include "parameters/MidiParam.h"
#include "ui/widgets/SyncRepaintComponent.h"

namespace
{
// The parameters before this index are not bands: resized() gives their sliders no bounds and the
// mouse cannot select them.
constexpr int graphicFirstBand = 2;
constexpr int graphicTopId = 10034, graphicFallbackTopId = 10020, graphicBottomId = 10000, graphicBarId = 10002;
constexpr int graphicSmallestWidth = 10;
} // namespace

void EQSlider::paint (juce::Graphics& g)
{
    if (getWidth() < 10 || getHeight() < 10)
        return;
    hideLabel();
    auto* p = getParameter();
    if (p == nullptr)
        return;

    const float v = juce::jlimit (0.0f, 1.0f, p->getValue());
    const float h = (float) getHeight();
    // Stopping 2 px above the bottom keeps a bar 1 px high at zero. In a slider 200 px high, 0.25
    // puts the top at 150 and makes the bar 49 px high.
    const float top = juce::jlimit (0.0f, h - 2.0f, (1.0f - v) * h);
    // The bar's place across the panel, 0 at the left, turns its hue so that neighbouring bands
    // differ slightly.
    const float across = getParentComponent() != nullptr ? (float) getX() / (float) juce::jmax (1, getParentWidth()) : 0.0f;
    const auto c = findColour (graphicBarId).withBrightness (0.5f + 0.5f * v).withRotatedHue (0.1f * v + 0.15f * across);
    const juce::Rectangle<float> bar (1.0f, top, (float) getWidth() - 2.0f, h - top - 1.0f);
    g.setColour (c.withAlpha (0.15f));
    g.fillRect (bar);
    g.setColour (c.withSaturation (0.5f).withAlpha (0.7f));
    g.drawRect (bar, 1.0f);
}

//==============================================================================
GraphicEQUI::GraphicEQUI (GraphicEQProcessor& e)
    : spectrum (&e.getAnalyser())
    , eq (&e)
{
    spectrum.setTrailFade (0.0f);
    for (int i = 0; i < e.getNumParams(); ++i)
    {
        auto* slider = sliders.add (new EQSlider (e.getParamIfExists (i)));
        slider->sliderStyle = juce::Slider::RotaryHorizontalVerticalDrag;
        addAndMakeVisible (slider);
    }
    // One entry per slider, indexed like the parameters, so this has to follow the loop that adds
    // them.
    openGestures.resize ((size_t) sliders.size());
    addMouseListener (this, true);
    spectrumRepaints = std::make_unique<SyncRepaintProxy> (*this);
    // The bars repaint themselves when their levels move; the panel only for the spectrum.
    spectrumRepaints->hasNewFrame = [this]
    {
        const int frame = spectrum.getNumFramesPublished();
        const bool changed = frame != shownSpectrumFrame;
        // Remembering the frame here makes each published frame count as new only once.
        shownSpectrumFrame = frame;
        return changed;
    };
    setSize (fullWidth, fullHeight);
}

GraphicEQUI::~GraphicEQUI()
{
    // A panel closed in the middle of a drag gets no mouseUp, and its gestures would stay open.
    endGestures();
    removeMouseListener (this);
}

void GraphicEQUI::setBandFromMouse (const juce::MouseEvent& e)
{
    const int n = sliders.size();
    if (getWidth() < graphicSmallestWidth || n <= graphicFirstBand)
        return;

    // Events arrive from the sliders too, with positions relative to them, and are converted to
    // the panel first.
    const auto p = e.getEventRelativeTo (this).position;
    const int bands = n - graphicFirstBand;
    // With an inset of 10, a width of 320 and 30 bands, x = 160 gives 150 / 300 * 30 = band 15.
    // Positions outside the bars go to the nearest end band.
    const int k = juce::jlimit (0, bands - 1, (int) ((p.x - (float) inset) / (float) (getWidth() - 2 * inset) * (float) bands));
    const float v = juce::jlimit (0.0f, 1.0f, 1.0f - p.y / (float) juce::jmax (1, getHeight()));

    auto* param = eq->getParamIfExists (k + graphicFirstBand);
    if (param == nullptr)
        return;
    auto& open = openGestures[(size_t) (k + graphicFirstBand)];
    // Begins the gesture only on the band's first touch, so that each begin is matched by one end.
    if (open.get() == nullptr)
    {
        param->beginGesture();
        open = param;
    }
    param->setValueNormalised (v, true);
    if (auto* slider = sliders[k + graphicFirstBand])
        slider->repaint();
}

void GraphicEQUI::mouseUp (const juce::MouseEvent&)
{
    endGestures();
}

void GraphicEQUI::endGestures()
{
    for (auto& open : openGestures)
    {
        if (auto* param = open.get())
            param->endGesture();
        // Cleared so that a second call, as from the destructor after mouseUp, ends nothing twice.
        open = nullptr;
    }
}

void GraphicEQUI::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    auto top = findColour (graphicTopId);
    // Transparent black is taken to mean that the first id has no colour.
    if (top == juce::Colours::transparentBlack)
        top = findColour (graphicFallbackTopId);
    const auto bounds = juce::Rectangle<float> (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, findColour (graphicBottomId), 0.0f, (float) getHeight(), false));
    g.fillRoundedRectangle (bounds, 4.0f);

    // The spectrum behind the bars, inside the same inset.
    {
        // Restores the origin after the spectrum, so the edge below is drawn in the panel's own
        // coordinates.
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (inset, inset);
        spectrum.draw (g);
    }

    juce::Rectangle<float> edge;
    drawLightEdge (g, *this, edge, 4.0f, 1.0f, false);
}

void GraphicEQUI::resized()
{
    const int n = sliders.size();
    if (getWidth() < graphicSmallestWidth || n <= graphicFirstBand)
        return;
    spectrum.setRenderSize (getWidth() - 2 * inset, getHeight() - 2 * inset);
    // Kept fractional, so rounding does not add up across the bands: 700 px for 30 bands is 23.33
    // a slot, with bars 23 px wide.
    const float slot = (float) (getWidth() - 2 * inset) / (float) (n - graphicFirstBand);
    for (int k = 0; k < n - graphicFirstBand; ++k)
        sliders[k + graphicFirstBand]->setBounds ((int) ((float) k * slot + (float) inset), inset, (int) slot, (int) ((float) getHeight() - 2.0f * inset));
}
