/*
 * Base of the graphs whose pointer position sets two parameters, x to the right and y upwards.
 * GraphCanvas hands its painting to paintCanvas, which has the subclass render into a back image
 * when needed, shows the front image and draws the parameter nodes over it. nodeOrRenderChanged
 * tells whether a new frame would look different, by comparing the values the picture depends on
 * with those of the last frame. Mouse presses and drags turn positions into normalised values
 * between a begin and an end of gesture.
 */
#include "ui/effect_editors/XY_Graph.h"

#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "parameters/MidiParam.h"
#include "ui/effect_editors/GraphColourIds.h"
#include "ui/widgets/ShowingTimer.h"

namespace
{
constexpr int initialImageSide = 500;
constexpr int maxImageWidth = 1280, maxImageHeight = 720;
constexpr int maxTrailEntries = 88;

juce::Image makeClearedImage (int w, int h)
{
    return juce::Image (juce::Image::ARGB, w, h, true);
}

// The larger of the block's two modulation extremes by size, so a swing from -0.4 to 0.1 gives
// 0.4; zero means there is no modulation to show.
float audioRateExtent (const ParameterValueObject& vo)
{
    return juce::jmax (std::abs (vo.getBlockModulationMax()), std::abs (vo.getBlockModulationMin()));
}
} // namespace

void ensureEdgeFadeMask (MySharedData& shared)
{
    shared.ensureGlowImage();
}

XY_Graph::XY_Graph (InternalPlugin* p, int xParamIndex, int yParamIndex)
    : plugin (p)
{
    for (auto& image : images)
        image = makeClearedImage (initialImageSide, initialImageSide);

    infoButton.setClickingTogglesState (true);
    infoButton.setToggleState (true, juce::dontSendNotification);
    infoButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffd3d3d3));
    infoButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff555555));
    addChildComponent (infoButton);
    infoButton.onClick = [this]
    {
        showInfo = infoButton.getToggleState();
        repaint();
    };

    bindParams (xParamIndex, yParamIndex);

    // Clicks pass through the canvas, so the graph's own mouse methods receive them.
    canvas.setInterceptsMouseClicks (false, false);
    canvas.setOpaque (false);
    // The effect belongs to the canvas alone, so infoButton and other children of the graph are
    // drawn without it.
    canvas.setComponentEffect (&canvas.edgeFade);
    addAndMakeVisible (canvas);
    canvas.toBack();

    ensureEdgeFadeMask (*sharedData);
}

XY_Graph::~XY_Graph() = default;

void XY_Graph::bindParams (int xParamIndex, int yParamIndex)
{
    // A null plugin or a negative index leaves both parameters unbound; WaveGeneratorGraph relies
    // on this and passes null and -1.
    auto* p = plugin.get();
    if (p == nullptr || xParamIndex < 0 || yParamIndex < 0)
        return;

    // Only parameters the processor really has; no placeholders are made for a graph.
    xParam = p->getParamIfExists (xParamIndex);
    yParam = p->getParamIfExists (yParamIndex);
}

//==============================================================================
bool XY_Graph::isAnimated()
{
    if (! isEnabled())
        return false;

    if (auto* p = plugin.get(); p != nullptr && p->getEnabledParam().getRealValue() == 0.0f)
        return false;

    // With a parameter missing there is no activity to ask about, so the graph counts as animated
    // as long as it is enabled and its processor, if it has one, is switched on.
    if (xParam == nullptr || yParam == nullptr)
        return true;

    return xParam->isActive() && yParam->isActive();
}

bool XY_Graph::nodeOrRenderChanged()
{
    frameValues.clearQuick();
    for (auto* param : { xParam.get(), yParam.get() })
    {
        if (param == nullptr)
            continue;
        const auto vo = param->getValueObject();
        // The modulation history count is included so that new trail entries call for a frame even
        // when the value itself stands still.
        frameValues.addArray ({ (double) param->getNormalisedValue(), (double) param->getValue(), (double) param->getDisplayModulation(),
                                param->isActive() ? 1.0 : 0.0, vo != nullptr ? (double) vo->getModulationHistoryCount() : 0.0 });
    }
    auto* p = plugin.get();
    frameValues.addArray ({ isEnabled() ? 1.0 : 0.0, p != nullptr ? (double) p->getEnabledParam().getRealValue() : 1.0, showInfo ? 1.0 : 0.0 });
    // Kept out of the return expression so the comparison runs on every call, whatever the other
    // conditions say.
    const bool moved = shownInputs.changed (frameValues.getRawDataPointer(), (size_t) frameValues.size());
    // A graph that just stopped animating renders once more.
    return moved || renderRequested || ! rendered || lastAnimated != isAnimated();
}

// These four convert between pixels and 0 to 1 with clamping, and y is flipped: in a 200 by 200
// graph, the point (50, 50) gives x = 0.25 and y = 0.75. The divisions use at least 1, so a graph
// without size does not divide by zero.
float XY_Graph::xToValue (float x) { return juce::jlimit (0.0f, 1.0f, x / (float) juce::jmax (1, getWidth())); }
float XY_Graph::yToValue (float y) { return juce::jlimit (0.0f, 1.0f, 1.0f - y / (float) juce::jmax (1, getHeight())); }
float XY_Graph::valueToX (float v) { return (float) getWidth() * juce::jlimit (0.0f, 1.0f, v); }
float XY_Graph::valueToY (float v) { return (float) getHeight() * (1.0f - juce::jlimit (0.0f, 1.0f, v)); }

//==============================================================================
void XY_Graph::setParamsFromPointer (juce::Point<int> position, bool beginGestures)
{
    // xParam is required: without it yParam does not move either. mouseUp makes the same check, so
    // gestures are closed for the same parameters that were opened.
    if (xParam == nullptr)
        return;

    const float vx = xToValue ((float) position.x), vy = yToValue ((float) position.y);
    if (beginGestures)
        xParam->beginGesture();
    xParam->setValueNormalised (vx, true);
    if (yParam != nullptr)
    {
        if (beginGestures)
            yParam->beginGesture();
        yParam->setValueNormalised (vy, true);
    }
}

void XY_Graph::mouseDown (const juce::MouseEvent& e)
{
    setParamsFromPointer (e.getPosition(), true);
}

void XY_Graph::mouseDrag (const juce::MouseEvent& e)
{
    setMouseCursor (juce::MouseCursor::NoCursor);
    setParamsFromPointer (e.getPosition(), false);
}

void XY_Graph::mouseUp (const juce::MouseEvent&)
{
    // Restored before the early return, so the cursor hidden by a drag comes back even on a graph
    // without parameters.
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    if (xParam == nullptr)
        return;
    xParam->endGesture();
    if (yParam != nullptr)
        yParam->endGesture();
}

//==============================================================================
void XY_Graph::drawNodeDot (juce::Graphics& g, float nx, float ny, juce::Colour colour)
{
    if (getWidth() < 10 || getHeight() < 10)
        return;

    // nx and ny are normalised with ny upwards, hence the flip; drawNodes undoes it when it passes
    // pixel positions.
    const auto centre = juce::Point<float> ((float) getWidth() * nx, (1.0f - ny) * (float) getHeight());
    const auto dot = juce::Rectangle<float> (10.0f, 10.0f).withCentre (centre);
    g.setColour (colour.withMultipliedAlpha (0.6f));
    g.fillEllipse (dot);
    g.setColour (colour);
    g.drawEllipse (dot, 1.3f);
}

void XY_Graph::drawNodes (juce::Graphics& g)
{
    auto* x = xParam.get();
    auto* y = yParam.get();
    if (x == nullptr || y == nullptr)
        return;

    // The modulated position is clamped, so a value of 0.9 with 0.3 of modulation sits on the edge
    // at 1.
    const float xm = juce::jlimit (0.0f, 1.0f, x->getValue() + x->getDisplayModulation());
    const float ym = juce::jlimit (0.0f, 1.0f, y->getValue() + y->getDisplayModulation());

    const auto xo = x->getValueObject(), yo = y->getValueObject();
    if (xo != nullptr && yo != nullptr)
    {
        const int xCount = xo->getModulationHistoryCount(), yCount = yo->getModulationHistoryCount();
        const int N = juce::jmax (xCount, yCount);
        if (N > 0)
        {
            const bool xShows = audioRateExtent (*xo) > 0.0f, yShows = audioRateExtent (*yo) > 0.0f;
            // Mixes both colours when both axes are modulated, otherwise takes the colour of the
            // one that is, with y's as the fallback.
            auto trail = xShows && yShows ? xo->getModulationColour().interpolatedWith (yo->getModulationColour(), 0.5f)
                                          : (xShows ? xo->getModulationColour() : yo->getModulationColour());
            const int n = juce::jmin (N, maxTrailEntries);
            constexpr int ring = ParameterValueObject::modulationHistorySize;
            for (int k = n - 1; k >= 0; --k)
            {
                // Entry j of the history lies in slot j % ring. With N = 100 and n = 88, k runs
                // over entries 12 to 99, so the oldest 12 are skipped and k = 87 is the newest.
                const int slot = (k + N - n) % ring;
                const float dx = xCount >= 1 ? xo->getModulationHistoryEntry (slot) : 0.0f;
                const float dy = yCount >= 1 ? yo->getModulationHistoryEntry (slot) : 0.0f;
                // An entry without deviation would only pile another glow onto the modulated node.
                if (dx == 0.0f && dy == 0.0f)
                    continue;

                const float px = juce::jlimit (0.0f, 1.0f, xm + dx), py = juce::jlimit (0.0f, 1.0f, ym + dy);
                const auto centre = juce::Point<float> (valueToX (px), valueToY (py));
                // t nears 1 for the newest entry. With n = 88 the newest glow has a radius of
                // about 10 pixels and alpha 0.94, the oldest 34 pixels and 0.05, so the trail
                // widens and dims with age.
                const float t = (float) k / (float) n;
                const auto c = trail.withRotatedHue (0.125f * (1.0f - t)).withMultipliedBrightness (0.75f).withAlpha (1.0f);
                const float r = (6.0f * (1.0f - t) + 2.5f) * 4.0f;
                juce::ColourGradient glow (c.withAlpha (std::pow (t, 6.0f) * 0.95f + 0.05f), centre,
                                           c.withAlpha (0.0f), centre.translated (r, 0.0f), true);
                g.setGradientFill (glow);
                g.fillEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (centre));
            }
        }
    }

    const float w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    const auto p0 = juce::Point<float> (valueToX (x->getValue()), valueToY (y->getValue()));
    drawNodeDot (g, p0.x / w, 1.0f - p0.y / h, findColour (GraphColourIds::glow));

    const auto p1 = juce::Point<float> (valueToX (xm), valueToY (ym));
    const float d = p0.getDistanceFrom (p1);
    const auto colour = x->getDisplayColour().interpolatedWith (y->getDisplayColour(), 0.5f);
    // Fades the modulated node in with its distance from the set one: nothing at 8 pixels, alpha
    // factor 0.165 at 12 and the full 0.33 from 16 on.
    const auto modulated = colour.withMultipliedAlpha (0.33f * juce::jlimit (0.0f, 1.0f, (d - 8.0f) * 0.125f));
    // The line stops 7 pixels short of both centres, clear of the dots of radius 5. Above 14
    // pixels it has a positive length, and the division by d cannot meet zero.
    if (d > 14.0f)
    {
        const auto along = (p1 - p0) / d;
        g.setColour (modulated);
        g.drawLine ({ p0 + along * 7.0f, p0 + along * (d - 7.0f) }, 1.0f);
    }
    if (d > 8.0f)
        drawNodeDot (g, p1.x / w, 1.0f - p1.y / h, modulated);
}

//==============================================================================
juce::String XY_Graph::frameRateText (double seconds)
{
    // Written as a negation so that NaN is rejected along with zero and negative times. The rate
    // is truncated: 0.03 seconds gives "FPS 33"; a rate of 1 or less gives no text.
    if (! (seconds > 0.0) || ! std::isfinite (seconds))
        return {};
    const double rate = 1.0 / seconds;
    return rate > 1.0 && std::isfinite (rate) ? "FPS " + juce::String ((int) rate) : juce::String();
}

void XY_Graph::paintOverChildren (juce::Graphics& g)
{
    if (! isOnScreen (*this) || getWidth() < 50 || getHeight() < 50 || ! sharedData->showDebug.load())
        return;

    const auto now = juce::Time::getCurrentTime();
    // While a mouse button is down the last reading stays on show. The first frame has no earlier
    // time, so it yields 0 and no text.
    if (! isMouseButtonDown())
    {
        const double seconds = lastFrameTime.toMilliseconds() == 0 ? 0.0 : (now - lastFrameTime).inSeconds();
        fps = seconds > 0.0 ? (float) (1.0 / seconds) : 0.0f;
        lastFrameTime = now;
    }
    const auto text = frameRateText (fps > 0.0f ? 1.0 / (double) fps : 0.0);
    if (text.isNotEmpty())
    {
        g.setColour (juce::Colours::white);
        g.setFont (30.0f);
        g.drawText (text, juce::Rectangle<int> (10, 35, 100, 30), juce::Justification::centredLeft, true);
    }
}

void XY_Graph::resized()
{
    // Each side is capped on its own, so a 1600 by 600 graph gets 1280 by 600 images, which
    // paintCanvas stretches back. Rescaling keeps the old picture until the next render.
    const int w = juce::jmin (getWidth(), maxImageWidth), h = juce::jmin (getHeight(), maxImageHeight);
    if (getWidth() > 40 && getHeight() > 10 && (images[0].getWidth() != w || images[0].getHeight() != h))
        for (auto& image : images)
            image = image.rescaled (w, h, juce::Graphics::lowResamplingQuality);

    canvas.setBounds (getLocalBounds());
    canvas.toBack();
    infoButton.setBounds (0, 0, 20, 20);
}

//==============================================================================
void XY_Graph::paintCanvas (juce::Graphics& g, juce::Component& on)
{
    const float h = (float) on.getHeight();
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.15f), (float) on.getWidth() * 0.5f, 0.0f,
                                             juce::Colours::transparentBlack, (float) on.getWidth() * 0.5f, 0.33f * h, false));
    g.fillRect (0.0f, 0.0f, (float) on.getWidth(), juce::jmin (h, 0.33f * h));

    const bool animated = isAnimated();
    // A graph that just stopped renders once more, so it keeps the newest picture rather
    // than an older one; after that it shows the same image without rendering.
    const bool renderNow = animated || ! rendered || lastAnimated || renderRequested;
    lastAnimated = animated;
    // Cleared before renderGraph, so a request raised during the render survives to the next
    // paint.
    renderRequested = false;
    renderedLastPaint = renderNow;
    if (renderNow)
    {
        renderGraph();
        rendered = true;
        // A still graph swaps at once, so the image just rendered is the one shown below. An
        // animated one shows the previous render and swaps at the end, which puts its picture one
        // paint behind.
        if (! animated)
            frontIndex = (juce::uint8) (1 - frontIndex);
    }

    if (rendered)
        g.drawImage (images[frontIndex], on.getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);

    // Nodes go straight onto the canvas and not into the images, so they show current values
    // despite the delay of the animated picture.
    if (animated && showNode)
        drawNodes (g);
    if (showInfo)
        drawInfoOverlay (g);
    if (animated)
        frontIndex = (juce::uint8) (1 - frontIndex);

    // Comes last so it lies over the picture, nodes and info, and it is drawn on still graphs too.
    drawLightSpot (g, on);
}

XY_Graph::GraphCanvas::GraphCanvas (XY_Graph& owner)
    : graph (owner)
{
}

void XY_Graph::GraphCanvas::paint (juce::Graphics& g)
{
    // Without a window behind it the canvas neither renders nor swaps images, so the graph's state
    // is left as it was.
    if (getPeer() == nullptr)
        return;
    graph.paintCanvas (g, *this);
}
