/*
 * Colours a level history, draws its frames and lets the mouse edit the threshold, while the base
 * class holds the history. The hooks beforeHistoryUpdate() and drawHistoryColours() supply the
 * tinted backdrop and the trace colours; paint() renders the history first and then picks a
 * composed frame or a full redraw through an image. levelToY(), its inverse yToLevel() and
 * gainToY() are the scales shared by grids, labels, tint and threshold drag, so a change to one
 * curve must be matched in its counterpart. The threshold is read afresh from its parameter in
 * each step, and a drag writes it back inside one gesture.
 */
#include "ui/effect_editors/CompHistGraph.h"

#include "core/shared/MySharedData.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "parameters/MidiParam.h"
#include "ui/effect_editors/GraphColourIds.h"
#include "ui/effect_editors/GraphFrameInputs.h"
#include "ui/effect_editors/LevelScatter.h"
#include "ui/effect_editors/XY_Graph.h"
#include "ui/widgets/PixelLayer.h"

#include <cmath>

namespace
{
constexpr float compFloorDb = -60.0f;
// Reach of the threshold line in pixels, above and below it, for the cursor and for starting a
// drag.
constexpr float thresholdGrab = 10.0f;
constexpr float compSeparator = 0.33f;
constexpr float compZoomPerPixel = 200.0f;
constexpr int compMinimumWaiting = 4; // more than 3 values

// Vertical gradient over height h with a narrow band around the fraction s: with s = 0.5 the
// colours sit at 0, 0.47, 0.5, 0.53 and 1. The inner stops are kept off 0 and 1 so that they
// cannot take the place of the end colours.
juce::ColourGradient fiveStops (float h, float s, const juce::Colour (&c)[5])
{
    juce::ColourGradient gradient (c[0], 0.0f, 0.0f, c[4], 0.0f, h, false);
    gradient.addColour (juce::jmax (0.001, (double) s - 0.03), c[1]);
    gradient.addColour (s, c[2]);
    gradient.addColour (juce::jmin (0.999, (double) s + 0.03), c[3]);
    return gradient;
}
} // namespace

CompHistGraph::CompHistGraph (CompressorProcessor* c)
    : LevelHistoryGraph (*c, { c->inputHistoryQueue, c->outputHistoryQueue, c->gainHistoryQueue, c->meterRate, compZoomPerPixel, compSeparator,
                               compMinimumWaiting })
    , compressor (c)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    ensureEdgeFadeMask (*sharedData);
    // The graph fades its edges itself, buttons included: the framework leaves a child at
    // alpha 0 unpainted, and paintButtons draws them into the faded frame.
    for (auto* button : { (juce::Component*) &zoomButton, (juce::Component*) &infoButton })
        button->setAlpha (0.0f);
}

CompHistGraph::~CompHistGraph() = default;

// The callers use the result without a null check, so the processor must have this parameter.
MidiParam* CompHistGraph::thresholdParam() const
{
    return compressor->getParam (CompressorProcessor::thresholdIndex);
}

//==============================================================================
float CompHistGraph::levelToY (float level) const noexcept
{
    // The 2/3 power gives loud levels more room than quiet ones: -7.5 dB is u = 0.125, which
    // becomes 0.25, a quarter of the way down, and -60 dB lands 4 pixels above the bottom. Levels
    // above 0 dB stay at the top; a level that is not finite, such as the logarithm of silence,
    // goes to the bottom.
    const float h = (float) getHeight();
    const float top = separatorY() + 10.0f;
    const float range = h - top - 4.0f;
    const float u = std::isfinite (level) ? juce::jlimit (0.0f, 1.0f, level / compFloorDb) : 1.0f;
    return top + range * std::pow (u, 2.0f / 3.0f);
}

float CompHistGraph::yToLevel (float y) const noexcept
{
    const float h = (float) getHeight();
    const float top = separatorY() + 10.0f;
    const float range = h - top - 4.0f;
    // A graph too low to hold the scale would divide by zero or a negative range below; it answers
    // 0 dB instead.
    if (range <= 0.0f)
        return 0.0f;
    // Exact inverse of levelToY(): a quarter of the way down gives 0.25 to the power 1.5 = 0.125,
    // so -7.5 dB. A y outside the scale is pulled to its nearer end, which keeps the result
    // between -60 and 0.
    const float u = juce::jlimit (0.0f, 1.0f, (juce::jlimit (top, top + range, y) - top) / range);
    return compFloorDb * std::pow (u, 1.5f);
}

float CompHistGraph::gainToY (float gain) const noexcept
{
    const float s = separatorY();
    // Full scale follows the threshold: at -20 dB it is -30 dB. The cap of -3 keeps c negative, so
    // the division below is defined even with the threshold at 0.
    const float c = juce::jmin (1.5f * thresholdParam()->getRealValue(), -3.0f);
    const float u = juce::jlimit (c, 0.0f, std::isfinite (gain) ? gain : 0.0f) / c;
    // With the boundary at 100 and a full scale of -30 dB, no gain change sits at 4, -3.75 dB at
    // 24 and -30 dB at 84. Positive gain was already cut to 0, and the outer limit keeps the trace
    // inside the upper region when that region is very low.
    return juce::jlimit (0.0f, juce::jmax (0.0f, s), 4.0f + (s - 20.0f) * std::pow (u, 2.0f / 3.0f));
}

void CompHistGraph::drawHistoryColours()
{
    auto& image = history.image;
    const float h = (float) image.getHeight();
    // The colours change at the threshold. Holding s within 0.1 to 0.9 leaves the stops 0.03 to
    // either side well inside the gradient.
    const float s = juce::jlimit (0.1f, 0.9f, levelToY (thresholdParam()->getRealValue()) / juce::jmax (1.0f, h));
    const auto back = findColour (GraphColourIds::background);
    const auto k = findColour (GraphColourIds::fill).withRotatedHue (-0.07f).withMultipliedSaturation (0.8f);
    const auto l = findColour (GraphColourIds::panel).withRotatedHue (0.02f).withAlpha (1.0f);
    const int mode = compressor->getCompressorMode();
    const bool downward = mode == CompressorProcessor::compressDown || mode == CompressorProcessor::expandDown;

    // Later layers cover earlier ones: input area and line, output area and line, then the gain
    // trace on top.
    juce::Graphics g (image);
    const juce::Colour inputFill[5] = { k.withMultipliedBrightness (0.4f), k.withMultipliedBrightness (0.3f), k.withMultipliedBrightness (0.1f),
                                        k.withMultipliedBrightness (0.0f), back.withAlpha (0.0f) };
    g.setGradientFill (fiveStops (h, s, inputFill));
    g.fillPath (history.inputArea);

    const juce::Colour inputLine[5] = { k.withMultipliedBrightness (0.5f), k.withMultipliedBrightness (0.9f), k.withMultipliedBrightness (1.2f), k,
                                        k.withMultipliedBrightness (0.0f) };
    const juce::PathStrokeType stroke (1.2f, juce::PathStrokeType::curved);
    g.setGradientFill (fiveStops (h, s, inputLine));
    g.strokePath (history.paths[LevelHistory::inputTrace], stroke);

    const juce::Colour downFill[5] = { l.withRotatedHue (-0.02f), l.withRotatedHue (-0.02f).withMultipliedBrightness (1.2f), l,
                                       l.withRotatedHue (0.07f).withMultipliedBrightness (0.33f).withAlpha (0.5f), back.withAlpha (0.5f) };
    const juce::Colour upFill[5] = { l.interpolatedWith (juce::Colours::white, 0.75f).withAlpha (0.6f), l.withMultipliedBrightness (1.1f).withAlpha (0.5f),
                                     l.withMultipliedBrightness (0.9f).withAlpha (0.3f), findColour (GraphColourIds::fill).withAlpha (0.4f),
                                     back.withAlpha (0.0f) };
    g.setGradientFill (fiveStops (h, s, downward ? downFill : upFill));
    g.fillPath (history.outputArea);

    const juce::Colour outputLine[5] = { l.withBrightness (0.8f).withRotatedHue (0.07f), l.withBrightness (0.8f).withRotatedHue (0.03f), l.withBrightness (1.0f),
                                         l.withBrightness (0.5f).withRotatedHue (-0.1f), back.withAlpha (0.0f) };
    g.setGradientFill (fiveStops (h, s, outputLine));
    g.strokePath (history.paths[LevelHistory::outputTrace], stroke);

    strokeGainTrace (g);
}

//==============================================================================
void CompHistGraph::paintBackground (juce::Graphics& g)
{
    const float h = (float) getHeight();
    const float s = separatorY();
    // Stops before the divisions by h - s when the lower region has less than a pixel of height.
    if (h - s < 1.0f)
        return;
    const float t = thresholdParam()->getRealValue();
    const auto gr = [this] (float db)
    { return compressor->getGainReductionForLevel (LevelScatter::toLinear (db)); };
    const int mode = compressor->getCompressorMode();
    const bool downward = mode == CompressorProcessor::compressDown || mode == CompressorProcessor::expandDown;
    // Gain change at the threshold, and below it the one at the end of the scale where the mode
    // acts hardest: 0 dB when working downward, the floor otherwise. Both are divisors in the
    // loop, so the lower limit of 1 also rules out a division by zero.
    const float gT = juce::jlimit (1.0f, 6.0f, std::abs (gr (t)));
    const float gMax = juce::jlimit (1.0f, 60.0f, std::abs (gr (downward ? 0.0f : compFloorDb)));
    const auto b = findColour (GraphColourIds::glow);
    const auto clear = findColour (GraphColourIds::background).withAlpha (0.0f);

    juce::ColourGradient gradient (clear, 0.0f, s, clear, 0.0f, h, false);
    // One colour stop per 5 pixels samples the law closely enough for a smooth tint: a region from
    // 100 to 300 gets 40 stops.
    for (float y = s; y < h; y += 5.0f)
    {
        const float v = yToLevel (y);
        const float d = gr (v);
        // A threshold of exactly 0 dB is replaced by a tiny value, as it would divide by zero.
        const float e = juce::jlimit (0.0f, 1.0f, std::abs (d / (t == 0.0f ? 0.001f : t)));
        const float gain = juce::jlimit (0.0f, 1.0f, std::abs (d / gMax));
        const float near = 1.0f - juce::jlimit (0.0f, 1.0f, std::abs (d - gT) / gT);
        const bool quietSide = downward ? v < t : v > t;
        const auto colour = quietSide ? b.withRotatedHue (-0.2f * gain).withMultipliedAlpha (near).withMultipliedBrightness (0.8f)
                                      : b.withRotatedHue (-0.5f * e).withMultipliedAlpha ((1.0f - gain) * (1.0f - juce::jmin (2.0f * e, 1.0f)));
        // The position is the fraction of the region, so y = 150 between 100 and 300 gives 0.25.
        // The lower limit matters for the first sample: at 0 it would replace the clear colour
        // that starts the gradient.
        gradient.addColour (juce::jlimit (0.01f, 0.99f, (y - s) / (h - s)), colour);
    }
    g.setGradientFill (gradient);
    g.fillAll();
}

void CompHistGraph::beforeHistoryUpdate()
{
    // The tinted background follows the settings, the size and the colours, not the audio, and
    // changes only down the graph: it is the backdrop the columns scroll over.
    auto& image = history.image;
    // clearQuick() keeps the storage, so collecting the values again does not allocate each time.
    // Whatever paintBackground() reads has to be in this list, or the backdrop stays as it was
    // when that value changes.
    backgroundValues.clearQuick();
    collectCompressorLaw (*compressor, backgroundValues);
    backgroundValues.addArray ({ (double) image.getWidth(), (double) image.getHeight(), (double) getWidth(), (double) getHeight(),
                                 (double) separator, (double) findColour (GraphColourIds::background).getARGB(),
                                 (double) findColour (GraphColourIds::glow).getARGB() });
    // changed() stands first so that it is called on each update, even while there is no valid
    // backdrop yet.
    if (! backgroundInputs.changed (backgroundValues.getRawDataPointer(), (size_t) backgroundValues.size()) && history.backdrop.isValid())
        return;
    history.backdrop = juce::Image (image.getFormat(), image.getWidth(), image.getHeight(), true);
    juce::Graphics bg (history.backdrop);
    bg.fillAll (findColour (GraphColourIds::background));
    paintBackground (bg);
    // Columns already in the history image were drawn over the old backdrop, so they have to be
    // drawn again.
    history.fullRedraw = true;
}

void CompHistGraph::addFrameInputs (juce::Array<double>& values)
{
    collectCompressorLaw (*compressor, values);
}

void CompHistGraph::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    renderHistory();
    // Readouts follow the pointer and are drawn by paintOverlay() but not by the static overlay,
    // so a frame that needs them cannot take the composed path.
    const bool readouts = isPaused() && pointerX > 0.1f;
    const bool opaque = findColour (GraphColourIds::background).isOpaque();
    // The composed frame has one pixel per unit and an opaque ground, and it lacks the held
    // threshold's value; if one of these conditions fails, the slower path draws the frame.
    // prepareFor() comes last, so the fade is prepared only when the other tests have passed.
    if (composeFrames && opaque && ! readouts && ! isButtonHeld() && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f
        && edgeFade.prepareFor (getWidth(), getHeight()))
        paintFaded (g);
    else
        paintThroughEffect (g);
}

void CompHistGraph::paintButtons (juce::Graphics& g)
{
    for (auto* child : getChildren())
    {
        if (! child->isVisible())
            continue;
        // Clip and origin are moved for one child at a time; the saved state puts them back before
        // the next child's position is applied.
        const juce::Graphics::ScopedSaveState state (g);
        if (g.reduceClipRegion (child->getBounds()))
        {
            g.setOrigin (child->getPosition());
            // The flag makes the child ignore its own alpha, which is 0 here; without it the
            // buttons would not appear.
            child->paintEntireComponent (g, true);
        }
    }
}

void CompHistGraph::paintThroughEffect (juce::Graphics& g)
{
    // What the framework does for a component effect.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The image has the size of the physical pixels: 400 x 200 at a scale of 1.5 becomes 600 x
    // 300. An empty component still gets one pixel, since an image needs a size.
    const auto scaled = getLocalBounds() * scale;
    juce::Image image (juce::Image::ARGB, juce::jmax (1, scaled.getWidth()), juce::jmax (1, scaled.getHeight()), true);
    {
        juce::Graphics ig (image);
        // Uses the rounded size rather than the scale itself, so the drawing fills the image to
        // its last pixel: 333 units at 1.25 are 416 pixels, a factor slightly below 1.25.
        ig.addTransform (juce::AffineTransform::scale ((float) scaled.getWidth() / (float) juce::jmax (1, getWidth()),
                                                       (float) scaled.getHeight() / (float) juce::jmax (1, getHeight())));
        drawHistoryAndOverlay (ig);
        paintButtons (ig);
    }
    const juce::Graphics::ScopedSaveState state (g);
    // Undoes the display's scale so that one image pixel falls on one physical pixel.
    g.addTransform (juce::AffineTransform::scale (1.0f / scale));
    edgeFade.applyEffect (image, g, scale, 1.0f);
}

void CompHistGraph::paintFaded (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const bool overlay = infoButton.getToggleState();
    const auto colourKey = [this] (juce::uint32 id)
    { return (juce::int64) findColour ((int) id).getARGB(); };
    // The key must cover everything paintStaticOverlay() reads, its five colours included; a new
    // input there needs an entry here, or an outdated overlay could be kept. Fractions are
    // multiplied before the cast so that small moves still count: a threshold of -20.5 becomes
    // -205000.
    const auto key = PixelLayer::keyOf ({ w, h, overlay ? 1 : 0, (juce::int64) (separator * 1.0e6f),
                                          (juce::int64) (thresholdParam()->getRealValue() * 1.0e4f), colourKey (GraphColourIds::text),
                                          colourKey (GraphColourIds::glow), colourKey (GraphColourIds::base),
                                          colourKey (GraphColourIds::background), colourKey (GraphColourIds::panel),
                                          lightSpotKey (*this, 1.0f) });
    // The history is opaque over its backdrop: the overlay blended on it, then the buttons.
    composeFrame (key, nullptr);
    {
        juce::Graphics fg (frame);
        paintButtons (fg);
    }

    // Where the fade keeps every pixel an opaque image blits as a copy; only the edges fade.
    edgeFade.drawFaded (g, frame);
}

void CompHistGraph::drawStaticOverlay (juce::Graphics& g)
{
    paintStaticOverlay (g);
}

void CompHistGraph::paintOverlay (juce::Graphics& g)
{
    drawReadouts (g);
    paintStaticOverlay (g);

    if (isButtonHeld())
    {
        const float t = thresholdParam()->getRealValue();
        g.setColour (findColour (GraphColourIds::text));
        // Sits just under the threshold line, within the strip at the left that carries the scale.
        g.drawText (juce::String (juce::roundToInt (t)), juce::Rectangle<float> (0.0f, levelToY (t), 20.0f, 20.0f), juce::Justification::centred);
    }
}

void CompHistGraph::paintStaticOverlay (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float s = separatorY();
    const float t = thresholdParam()->getRealValue();
    const auto text = findColour (GraphColourIds::text);
    const auto glow = findColour (GraphColourIds::glow);

    g.setColour (text.withAlpha (0.66f));
    const float ty = levelToY (t);
    g.drawLine (4.0f, ty, w - 4.0f, ty, 1.0f);

    // The strip is painted after the threshold line and before the labels, so it dims the line's
    // end but not the numbers.
    g.setColour (findColour (GraphColourIds::base).withAlpha (0.8f));
    g.fillRect (0.0f, 0.0f, juce::jmin (w, 22.0f), (float) getHeight());
    g.setFont (10.0f);

    HistoryOverlay::drawSeparator (g, findColour (GraphColourIds::background), w, s);
    const auto panel = findColour (GraphColourIds::panel);
    const auto level = [this] (float v)
    { return levelToY (v); };
    HistoryOverlay::drawGrid (g, panel, w, 60.0f, level);
    // Labels are positive numbers for levels below zero, so 12 is placed at -12 dB.
    HistoryOverlay::drawLabels (g, text, { 0, 1, 3, 6, 12, 24, 48, 60 }, 1000.0f, [this] (int v)
                                { return levelToY ((float) -v); });

    // Goes with the scale of gainToY(): a threshold of -20 dB gives 30 dB here and -30 dB there.
    const float range = juce::jlimit (6.0f, 60.0f, -1.5f * t);
    HistoryOverlay::drawGrid (g, panel, w, range, [this] (float v)
                              { return gainToY (v); });
    HistoryOverlay::drawLabels (g, glow.withMultipliedBrightness (1.2f), { 1, 3, 6, 12, 24, 48, 60 }, range, [this] (int v)
                                { return gainToY ((float) -v); });
}

//==============================================================================
bool CompHistGraph::nearThreshold (float y) const
{
    return std::abs (y - levelToY (thresholdParam()->getRealValue())) <= thresholdGrab;
}

void CompHistGraph::mouseMove (const juce::MouseEvent& e)
{
    // The base class goes first, so the resize cursor set here is the one that remains.
    LevelHistoryGraph::mouseMove (e);
    if (nearThreshold (e.position.y))
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

void CompHistGraph::mouseDown (const juce::MouseEvent& e)
{
    LevelHistoryGraph::mouseDown (e);
    if (! nearThreshold (e.position.y))
        return;
    // The base class may just have started to drag the boundary; where both are in reach the
    // threshold wins, so one drag never moves both.
    draggingSeparator = false;
    auto* p = thresholdParam();
    // A value of 0 or more also marks the drag as running for mouseDrag() and mouseUp().
    thresholdAtDragStart = p->getNormalisedValue();
    // The drag is one edit for the host, like every other control's.
    p->beginGesture();
}

void CompHistGraph::mouseDrag (const juce::MouseEvent& e)
{
    LevelHistoryGraph::mouseDrag (e);
    if (thresholdAtDragStart < 0.0f)
        return;
    // yToLevel() limits the position, so dragging past either end holds the threshold at 0 or -60
    // dB.
    thresholdParam()->setRealValue (yToLevel (e.position.y));
    // Trace colours and the gain scale depend on the threshold, so old columns no longer fit the
    // new value.
    history.fullRedraw = true;
    repaint();
}

void CompHistGraph::mouseUp (const juce::MouseEvent& e)
{
    LevelHistoryGraph::mouseUp (e);
    // Ends the gesture only if mouseDown() began one; the reset after it keeps a later click
    // elsewhere from ending it twice.
    if (thresholdAtDragStart >= 0.0f)
        thresholdParam()->endGesture();
    thresholdAtDragStart = -1.0f;
}
