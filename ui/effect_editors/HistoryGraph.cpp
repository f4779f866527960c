/*
 * Draws a scrolling picture of input and output levels below a separator and of the applied gain
 * above it. A paint first has the base class take new values from the processor's queues, which
 * calls back into levelToY and gainToY for heights and into drawHistoryColours to stroke the new
 * columns into the kept image. It then works out one background colour per pixel row and joins
 * rows, history and overlay, either as one composed frame or by drawing each in turn.
 */
#include "ui/effect_editors/HistoryGraph.h"

#include "core/shared/MySharedData.h"
#include "effects/dynamics/SculptaneAP.h"
#include "ui/effect_editors/GraphColourIds.h"
#include "ui/widgets/ColourLightness.h"
#include "ui/widgets/PixelLayer.h"

#include <cmath>

namespace
{
constexpr float historyFloorDb = -60.0f;
constexpr float historySilenceDb = -100.0f;
constexpr float gainSpanDb = 60.0f;
constexpr float effectSeparator = 0.15f;
constexpr float effectZoomPerPixel = 50.0f;
constexpr int effectMinimumWaiting = 10;

// Zero, negative and NaN input fail the comparison and give -100, so the logarithm never sees
// them; 0.001 gives -60.
float historyDb (float linear) noexcept
{
    return linear > 0.0f ? juce::jmax (historySilenceDb, 20.0f * std::log10 (linear)) : historySilenceDb;
}
} // namespace

// p is read while the base is built, so it must not be null, and it must outlive the graph, whose
// base destructor still writes settings to it.
HistoryGraph::HistoryGraph (SculptaneAP* p)
    : LevelHistoryGraph (*p, { p->inputMeterQueue, p->outputMeterQueue, p->gainQueue, p->historyRate, effectZoomPerPixel, effectSeparator,
                               effectMinimumWaiting })
    , processor (p)
{
    setOpaque (true);
}

HistoryGraph::~HistoryGraph() = default;

// The 2/3 power gives the loud end more room: -7.5 dB is 0.125 of the floor, which becomes 0.25, a
// quarter of the way down. Levels above 0 dB stay at the top, values that are not finite go to the
// bottom.
float HistoryGraph::levelToY (float level) const noexcept
{
    const float h = (float) getHeight();
    const float top = separatorY() + 10.0f;
    const float l = std::isfinite (level) ? level : historyFloorDb;
    return top + (h - top - 10.0f) * std::pow (juce::jlimit (0.0f, 1.0f, l / historyFloorDb), 2.0f / 3.0f);
}

// With the separator at 120, gains of +60, 0 and -60 dB land at 4, 54 and 104. The outer limit
// matters for a separator under 20 pixels, where the scale turns negative.
float HistoryGraph::gainToY (float gain) const noexcept
{
    const float s = separatorY();
    const float g = std::isfinite (gain) ? juce::jlimit (-gainSpanDb, gainSpanDb, gain) : 0.0f;
    return juce::jlimit (0.0f, juce::jmax (0.0f, s), 4.0f + (1.0f - (g + gainSpanDb) / (2.0f * gainSpanDb)) * (s - 20.0f));
}

void HistoryGraph::drawHistoryColours()
{
    auto& image = history.image;
    const float h = (float) image.getHeight();
    // A level of -30 dB gives q 0.5 and a stop at 0.8. The limits on q keep the three stops
    // between 0.69 and 0.928, in order inside the gradient.
    const float q = juce::jlimit (0.1f, 0.99f, (historyDb (processor->historyLevel.load()) + 60.0f) / 60.0f);
    const float stop = 0.7f + 0.2f * q;
    const auto back = findColour (GraphColourIds::background);
    const auto fill = findColour (GraphColourIds::fill);
    const auto text = findColour (GraphColourIds::text).withRotatedHue (0.066f);
    const auto deep = fill.withRotatedHue (-0.07f);
    const auto tinted = [&] (juce::Colour shade)
    {
        juce::ColourGradient gradient (back, 0.0f, 0.0f, fill.withAlpha (0.0f), 0.0f, h, false);
        gradient.addColour (stop - 0.03f, shade.withAlpha (0.5f));
        gradient.addColour (stop, shade.withMultipliedBrightness (1.2f).withAlpha (0.7f));
        gradient.addColour (stop + 0.03f, deep.withAlpha (0.4f));
        return gradient;
    };

    juce::Graphics g (image);
    const juce::PathStrokeType stroke (1.2f, juce::PathStrokeType::curved);
    // The paths hold just the newly added columns. Output goes over input, and the gain comes last
    // so that neither area covers it.
    g.setGradientFill (tinted (text));
    g.fillPath (history.inputArea);
    g.setColour (text);
    g.strokePath (history.paths[LevelHistory::inputTrace], stroke);

    const auto panel = findColour (GraphColourIds::panel);
    g.setGradientFill (tinted (panel));
    g.fillPath (history.outputArea);
    g.setColour (panel);
    g.strokePath (history.paths[LevelHistory::outputTrace], stroke);

    strokeGainTrace (g);
}

float HistoryGraph::litFraction() const
{
    auto& out = processor->getOutNode();
    const float level = 0.5f * (out.getLevel (0) + out.getLevel (1));
    return juce::jlimit (0.0f, 1.0f, (historyDb (level) + 60.0f) / 60.0f);
}

void HistoryGraph::addFrameInputs (juce::Array<double>& values)
{
    // paint colours the band by this value, so the new-frame check has to compare it too;
    // otherwise a level change alone could leave an old glow on screen.
    values.add ((double) litFraction());
}

void HistoryGraph::paint (juce::Graphics& g)
{
    renderHistory();
    shiftColoursFromParent();
    const auto background = findColour (GraphColourIds::background);
    const float h = (float) getHeight(), s = separatorY();
    const float lit = litFraction();
    juce::ColourGradient glowBand (juce::Colours::transparentBlack, 0.0f, s, juce::Colours::transparentBlack, 0.0f, h, false);
    const auto band = findColour (GraphColourIds::fill).withBrightness (0.6f).withSaturation (0.7f).withRotatedHue (0.1f * lit);
    glowBand.addColour (0.5, withMultipliedLightnessKeepingAlpha (band, 1.0f + 0.3f * lit).withAlpha (0.66f));
    // The band changes only down the graph: one solid colour a row instead of a gradient over the area.
    rowColours.resize ((size_t) juce::jmax (0, getHeight()));
    const int bandTop = juce::jlimit (0, getHeight(), (int) std::ceil (s));
    for (int y = 0; y < getHeight(); ++y)
    {
        // Taken at the row's centre: with the separator at 100 in a graph 300 high, row 149 gives
        // 49.5 / 200, about 0.25.
        const auto t = juce::jlimit (0.0, 1.0, ((double) y + 0.5 - (double) s) / juce::jmax (1.0, (double) (h - s)));
        rowColours[(size_t) y] = y < bandTop ? background : background.overlaidWith (glowBand.getColourAtPosition (t));
    }

    // The composed frame holds the static overlay alone, so readouts at the pointer, or a held
    // button that forces the overlay on, need the direct drawing below. The frame also has one
    // pixel per logical unit, hence the scale test.
    const bool readouts = isPaused() && pointerX > 0.1f;
    if (composeFrames && background.isOpaque() && ! readouts && ! isButtonHeld() && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f)
    {
        // Opaque rows under the history, the kept overlay and light blended on them, one copy out.
        rowPixels.resize (rowColours.size());
        for (size_t y = 0; y < rowColours.size(); ++y)
            rowPixels[y] = rowColours[y].getPixelARGB();
        const auto colourKey = [this] (juce::uint32 id)
        { return (juce::int64) findColour ((int) id).getARGB(); };
        // The key names what the kept overlay is drawn from; anything new that drawStaticOverlay
        // reads must join it, or an old layer stays. The separator is scaled to survive as an
        // integer: 0.15 becomes 150000.
        composeFrame (PixelLayer::keyOf ({ getWidth(), getHeight(), infoButton.getToggleState() ? 1 : 0, (juce::int64) (separator * 1.0e6f),
                                           colourKey (GraphColourIds::text), colourKey (GraphColourIds::glow),
                                           colourKey (GraphColourIds::panel), colourKey (GraphColourIds::base),
                                           colourKey (GraphColourIds::background), lightSpotKey (*this, 1.0f) }),
                      rowPixels.data());
        g.drawImageAt (frame, 0, 0);
        return;
    }

    for (int y = 0; y < getHeight(); ++y)
    {
        g.setColour (rowColours[(size_t) y]);
        g.fillRect (0, y, getWidth(), 1);
    }
    drawHistoryAndOverlay (g);
}

void HistoryGraph::drawOverlay (juce::Graphics& g)
{
    drawReadouts (g);
    drawStaticOverlay (g);
}

void HistoryGraph::drawStaticOverlay (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto text = findColour (GraphColourIds::text);
    const auto glow = findColour (GraphColourIds::glow);
    const auto panel = findColour (GraphColourIds::panel);
    g.setColour (findColour (GraphColourIds::base).withAlpha (0.8f));
    g.fillRect (0.0f, 0.0f, juce::jmin (w, 22.0f), h);
    // drawReadouts may have left the font at 12.
    g.setFont (10.0f);
    HistoryOverlay::drawSeparator (g, findColour (GraphColourIds::background), w, separatorY());

    HistoryOverlay::drawGrid (g, panel, w, 60.0f, [this] (float v)
                              { return levelToY (v); });
    HistoryOverlay::drawLabels (g, text, { 0, 1, 3, 6, 12, 24, 48, 60 }, 1000.0f, [this] (int v)
                                { return levelToY ((float) -v); });

    for (int b : { 3, 6, 9, 12, 18, 24, 36, 48, 60 })
    {
        g.setColour (panel.withAlpha (b <= 3 ? 0.2f : 0.1f));
        for (float sign : { -1.0f, 1.0f })
        {
            const float y = gainToY (sign * (float) b);
            g.drawLine (4.0f, y, w - 4.0f, y, 1.0f);
        }
    }
    // drawLabels wants heights that grow from one value to the next, which holds for falling
    // gains; rising gains need the loop below.
    HistoryOverlay::drawLabels (
        g, glow.withMultipliedBrightness (1.2f), { 1, 3, 6, 12, 24, 48, 60 }, 1000.0f, [this] (int v)
        { return gainToY ((float) -v); },
        "-");
    // Rising gains climb towards the top: each label must clear the one below it.
    float lastUp = 1.0e9f;
    for (int b : { 1, 3, 6, 12, 24, 48, 60 })
    {
        const float y = gainToY ((float) b) - 10.0f;
        // With the separator at 100, +1 is drawn at 33.3; +3, +6 and +12 are too close to it; +24
        // and +48 follow at 18 and 2. The label of +60 would start at -6, above the graph, and is
        // left out.
        if (y < lastUp - 10.0f && y > 0.0f)
        {
            g.drawText (juce::String (b), juce::Rectangle<float> (0.0f, y, 20.0f, 20.0f), juce::Justification::centred);
            lastUp = y;
        }
    }
}
