/*
 * Turns three queues of level and gain values into a picture that scrolls left, one pixel column
 * per value. renderHistory runs LevelHistory::update, which reads the queues into rings, shifts
 * the image and builds paths for the columns freed on the right; the derived graph then draws
 * those paths into the image. Painting puts an overlay of grid, labels and light over that image.
 * The fullRedraw flag ties the parts together: a new size, a moved separator or a new look sets
 * it, and the next update replots the whole width from the rings.
 */
#include "ui/effect_editors/LevelHistory.h"

#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "ui/effect_editors/FrameRows.h"
#include "ui/effect_editors/GraphColourIds.h"
#include "ui/effect_editors/GraphFrameInputs.h"
#include "ui/effect_editors/OscScope.h"
#include "ui/widgets/StyleSheet.h"

#include <cstring>

namespace
{
constexpr int zoomIcon = 79;
const juce::Colour infoBlue { 0xffadd8e6 };
// Ascending, because drawGrid stops at the first value past its limit.
constexpr int gridValues[] = { 0, 1, 3, 6, 9, 12, 18, 24, 36, 48, 60 };
constexpr float grabDistance = 10.0f;
constexpr float separatorGripWidth = 30.0f;
// The graph's destructor writes under these names and its constructor reads them; a changed name
// loses settings already stored.
const juce::Identifier infoKey { "infoEnabled" };
const juce::Identifier separatorKey { "graph_separator_prop" };
} // namespace

// Gives the ring position of drawn column k; the last column, k = columns - 1, is the newest
// value, just before writePos. With writePos 3, 10 columns and a ring of 500, column 0 comes to -7
// and so to 493.
int historyIndex (int writePos, int k, int columns, int length) noexcept
{
    if (length <= 0)
        return 0;
    // The sum is negative whenever the draw reaches back past the ring's start.
    const int i = (writePos + k - columns) % length;
    // A C++ remainder keeps the sign of its left operand and is smaller than length, so one
    // addition is enough.
    return i < 0 ? i + length : i;
}

//==============================================================================
LevelHistory::LevelHistory (int initialLength, float initialGain)
{
    length = initialLength;
    for (int t = 0; t < numTraces; ++t)
        rings[t].insertMultiple (0, t == gainTrace ? initialGain : floorDb, length);
}

void LevelHistory::resize (int width, int height, float gainFill)
{
    if (image.getWidth() != width || image.getHeight() != height)
    {
        image = image.rescaled (width, height, juce::Graphics::lowResamplingQuality);
    }
    // One ring entry per pixel column, which indexUnder relies on.
    length = width;
    for (int t = 0; t < numTraces; ++t)
    {
        // The old values are dropped, not resampled, so the level curves start over at the floor.
        rings[t].clearQuick();
        rings[t].insertMultiple (0, t == gainTrace ? gainFill : floorDb, length);
    }
    // The old position could lie past the end of a shorter ring.
    writePos = 0;
}

int LevelHistory::update (bool paused, int minimumWaiting, LockFreeQueue& in, LockFreeQueue& out, LockFreeQueue& gain,
                          const Mapping& levelToY, const Mapping& gainToY)
{
    // While paused the queues stay unread, but a full redraw still replots what the rings hold.
    if (paused && ! fullRedraw)
        return 0;
    if (in.getNumReady() < minimumWaiting && ! fullRedraw)
        return 0;

    int n = 0;
    if (! paused)
    {
        // The three reads start at the same position, which then moves by the smallest count: 12,
        // 12 and 10 values move it by 10, so a new column has a value in each ring.
        const int a = readQueueIntoRing (in, rings[inputTrace], writePos);
        const int b = readQueueIntoRing (out, rings[outputTrace], writePos);
        const int c = readQueueIntoRing (gain, rings[gainTrace], writePos);
        n = juce::jmin (a, b, c);
        writePos = (writePos + n) % juce::jmax (1, length);
    }

    const int width = image.getWidth();
    // When more values arrive than the image is wide, the newest ones fill it.
    int columns = juce::jmin (n, width);
    if (fullRedraw)
    {
        columns = width;
        fullRedraw = false;
    }
    if (columns <= 0)
        return 0;

    // With a width of 500 and 12 new columns, pixels 12 to 499 move to 0 to 487, and 488 to 499
    // become free.
    if (columns < width)
        image.moveImageSection (0, 0, columns, 0, width - columns, image.getHeight());
    const juce::Rectangle<int> fresh (width - columns, 0, columns, image.getHeight());
    // Rows are copied as raw bytes, so size and pixel format must match; without a fitting
    // backdrop the free columns become transparent.
    if (backdrop.isValid() && backdrop.getBounds() == image.getBounds() && backdrop.getFormat() == image.getFormat())
    {
        const juce::Image::BitmapData from (backdrop, fresh.getX(), 0, fresh.getWidth(), fresh.getHeight(), juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (image, fresh.getX(), 0, fresh.getWidth(), fresh.getHeight(), juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < fresh.getHeight(); ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (fresh.getWidth() * to.pixelStride));
    }
    else
    {
        image.clear (fresh);
    }

    // One column left of the free area and at the heights last drawn, so that the new piece joins
    // the old curve: 487 for 12 columns of 500. A full redraw starts at -1, outside the image.
    const float startX = (float) (width - columns - 1);
    for (int t = 0; t < numTraces; ++t)
    {
        paths[t].clear();
        paths[t].startNewSubPath (startX, lastY[t]);
    }
    for (int k = 0; k < columns; ++k)
    {
        const int i = historyIndex (writePos, k, columns, length);
        const float x = (float) (width - columns + k);
        lastY[inputTrace] = levelToY (rings[inputTrace][i]);
        lastY[outputTrace] = levelToY (rings[outputTrace][i]);
        lastY[gainTrace] = gainToY (rings[gainTrace][i]);
        for (int t = 0; t < numTraces; ++t)
            paths[t].lineTo (x, lastY[t]);
    }

    const float h = (float) image.getHeight();
    // Each level curve is closed along the bottom edge to make an area that can be filled; the
    // gain is just a line.
    for (auto [trace, area] : { std::pair { inputTrace, &inputArea }, std::pair { outputTrace, &outputArea } })
    {
        *area = paths[trace];
        area->lineTo (paths[trace].getCurrentPosition().x, h);
        area->lineTo (startX, h);
        area->closeSubPath();
    }
    return columns;
}

int LevelHistory::indexUnder (float x, int width) const noexcept
{
    // Works because ring and image are equally wide: the rightmost column gives the newest value.
    return historyIndex (writePos, (int) x, width, length);
}

//==============================================================================
HistoryZoomButton::HistoryZoomButton (std::atomic<float>& r, float perPixel)
    : rate (r)
    , ratePerPixel (perPixel)
{
}

void HistoryZoomButton::mouseDown (const juce::MouseEvent&)
{
    // The drag offset counts from the press, so it has to be added to the rate held then; added to
    // the current rate it would pile up with each event.
    rateAtDown = rate.load();
}

void HistoryZoomButton::mouseDrag (const juce::MouseEvent& e)
{
    const auto d = e.getOffsetFromDragStart();
    // y grows downwards, so right and up both raise the rate: 10 right and 4 up at 50 per pixel
    // add 700, before the limits.
    rate.store (juce::jlimit (minimumRate, maximumRate, rateAtDown + ratePerPixel * (float) (d.x - d.y)));
    repaint();
}

void HistoryZoomButton::paint (juce::Graphics& g)
{
    auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());
    if (sheet == nullptr)
        return;
    auto icon = sheet->getTableIcon (zoomIcon);
    if (icon == nullptr)
        return;
    const float w = (float) getWidth();
    // The icon grows with the rate.
    const float a = (rate.load() - 100.0f) / 2000.0f * 0.23f * w + 0.25f * w;
    const auto centre = getLocalBounds().toFloat().getCentre();
    // a is half the icon's side: a button 22 wide shows it at 11 pixels for a rate of 100 and at
    // about 21 for 2100.
    icon->drawWithin (g, juce::Rectangle<float> (2.0f * a, 2.0f * a).withCentre (centre), juce::RectanglePlacement::stretchToFit, 1.0f);
}

//==============================================================================
namespace HistoryOverlay
{
void setUpInfoToggle (juce::TextButton& toggle, bool on)
{
    toggle.setTooltip ("info");
    toggle.setClickingTogglesState (true);
    toggle.setColour (juce::TextButton::buttonColourId, infoBlue);
    toggle.setColour (juce::TextButton::buttonOnColourId, infoBlue);
    toggle.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    toggle.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    // Restoring a stored state must not count as a click, hence no notification.
    toggle.setToggleState (on, juce::dontSendNotification);
}

void drawSeparator (juce::Graphics& g, juce::Colour lineColour, float width, float y)
{
    g.setColour (lineColour);
    g.drawLine (0.0f, y, width, y, 6.0f);
    g.setColour (infoBlue.withAlpha (0.7f));
    const float lines[][4] = { { 2, -2, 10, -3 }, { 2, 2, 10, 3 }, { 2, 0, 18, 0 }, { 10, -3, 18, -2 }, { 10, 3, 18, 2 } };
    for (const auto& l : lines)
        g.drawLine (l[0], y + l[1], l[2], y + l[3], 1.0f);
}

void drawGrid (juce::Graphics& g, juce::Colour colour, float width, float limit, const std::function<float (float)>& toY)
{
    int lastMajor = 0;
    for (int v : gridValues)
    {
        if ((float) v > limit)
            break;
        // Lines up to 3 are strong, then each that doubles the last strong one: 6, 12, 24 and 48,
        // while 9, 18, 36 and 60 stay faint.
        const bool major = v <= 3 || v == 2 * lastMajor;
        if (major)
            lastMajor = v;
        g.setColour (colour.withAlpha (major ? 0.2f : 0.1f));
        const float y = toY ((float) -v);
        g.drawLine (4.0f, y, width - 4.0f, y, 1.0f);
    }
}

void drawLabels (juce::Graphics& g, juce::Colour colour, std::initializer_list<int> values, float limit,
                 const std::function<float (int)>& toY, const juce::String& prefix)
{
    g.setColour (colour);
    float last = -1.0e9f;
    for (int v : values)
    {
        if ((float) v >= limit)
            break;
        const float y = toY (v) - 10.0f;
        // Needs heights that grow along the list. After a label at 40, one at 46 is skipped and
        // one at 53 is drawn; a skipped label does not move last.
        if (y <= last + 10.0f)
            continue;
        g.drawText (prefix + juce::String (v), juce::Rectangle<float> (0.0f, y, 20.0f, 20.0f), juce::Justification::centred);
        last = y;
    }
}

void drawReadout (juce::Graphics& g, juce::Colour box, juce::Colour dot, float x, float y, const juce::String& label, float value)
{
    const juce::Rectangle<float> area (x + 3.0f, y, 80.0f, 20.0f);
    g.setColour (box);
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (dot);
    g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre ({ x, y }));
    g.drawText (label + juce::String (value, 1) + " dB", area, juce::Justification::centred);
}
} // namespace HistoryOverlay

//==============================================================================
LevelHistoryGraph::LevelHistoryGraph (InternalPlugin& o, Feeds f)
    : owner (o)
    , feeds (f)
    , shared (MySharedData::getInstance())
    , history (500, 0.0f)
    , separator (f.defaultSeparator)
    , zoomButton (f.rate, f.ratePerPixel)
{
    auto settings = owner.getSettingsTree();
    HistoryOverlay::setUpInfoToggle (infoButton, (bool) settings.getProperty (infoKey, true));
    const float saved = (float) (double) settings.getProperty (separatorKey, feeds.defaultSeparator);
    // Limiting cannot repair a stored NaN, so a value that is not finite gives way to the default.
    separator = std::isfinite (saved) ? juce::jlimit (minSeparator, maxSeparator, saved) : feeds.defaultSeparator;
    infoButton.onClick = [this]
    { repaint(); };
    addAndMakeVisible (zoomButton);
    addAndMakeVisible (infoButton);
}

LevelHistoryGraph::~LevelHistoryGraph()
{
    // The plugin has to outlive the graph for this write.
    auto settings = owner.getSettingsTree();
    settings.setProperty (infoKey, infoButton.getToggleState(), nullptr);
    settings.setProperty (separatorKey, separator, nullptr);
}

bool LevelHistoryGraph::isPaused() const
{
    const auto position = shared->getTransport().getPosition();
    // A held button freezes the picture, so values under the pointer can be read during playback.
    // A transport without a position counts as stopped.
    return buttonHeld || ! (position.hasValue() && position->getIsPlaying());
}

int LevelHistoryGraph::renderHistory (bool force)
{
    if (! force && ! isReadyToPaint())
        return 0;
    beforeHistoryUpdate();
    const int columns = history.update (
        isPaused(), feeds.minimumWaiting, *feeds.input, *feeds.output, *feeds.gain,
        [this] (float v)
        { return levelToY (v); },
        [this] (float v)
        { return gainToY (v); });
    // The paths cover just the new columns; drawing them again when none were added would thicken
    // translucent fills.
    if (columns > 0)
        drawHistoryColours();
    return columns;
}

bool LevelHistoryGraph::hasNewFrame()
{
    const bool paused = isPaused();
    frameValues.clearQuick();
    collectParamValues (owner, frameValues);
    // mouseMove and mouseExit change pointerX without a repaint; its place in this list is what
    // brings the new frame. Other state that paint comes to depend on belongs here too.
    frameValues.addArray ({ paused ? 1.0 : 0.0, (double) pointerX, infoButton.getToggleState() ? 1.0 : 0.0, (double) separator,
                            (double) feeds.rate.load(), buttonHeld ? 1.0 : 0.0 });
    addFrameInputs (frameValues);
    const bool moved = shown.changed (frameValues.getRawDataPointer(), (size_t) frameValues.size());
    // The same threshold as in update, so waiting values do not ask for a frame before update
    // would take them.
    const bool waiting = ! paused && feeds.input->getNumReady() >= feeds.minimumWaiting;
    return moved || waiting || history.fullRedraw;
}

void LevelHistoryGraph::resized()
{
    const int w = getWidth(), h = getHeight();
    // A graph under 30 pixels keeps its former image and rings, so composeFrame must cope with an
    // image of another size.
    if (w < 30 || h < 30)
        return;
    history.resize (w, h, 0.0f);
    // Without this a paused graph would go on showing the old picture stretched to the new size.
    history.fullRedraw = true;
    zoomButton.setBounds (w - 25, 3, 22, 22);
    infoButton.setBounds (w - 50, 4, 22, 22);
    repaint();
}

void LevelHistoryGraph::lookAndFeelChanged()
{
    // The colours are already drawn into the image, so a new look needs the whole width drawn
    // again.
    history.fullRedraw = true;
}

bool LevelHistoryGraph::nearSeparator (juce::Point<float> p) const
{
    return infoButton.getToggleState() && std::abs (p.y - separatorY()) < grabDistance && p.x < separatorGripWidth;
}

void LevelHistoryGraph::drawReadouts (juce::Graphics& g)
{
    // mouseExit sets pointerX to -1, which ends the readouts here.
    if (! isPaused() || pointerX <= 0.1f)
        return;
    const int i = history.indexUnder (pointerX, getWidth());
    g.setFont (12.0f);
    const auto box = findColour (GraphColourIds::base).withAlpha (0.6f);
    const auto levelDot = findColour (GraphColourIds::text).withMultipliedBrightness (1.2f);
    const float in = history.valueAt (LevelHistory::inputTrace, i);
    const float out = history.valueAt (LevelHistory::outputTrace, i);
    const float gain = history.valueAt (LevelHistory::gainTrace, i);
    HistoryOverlay::drawReadout (g, box, levelDot, pointerX, levelToY (in), "IN ", in);
    HistoryOverlay::drawReadout (g, box, levelDot, pointerX, levelToY (out), "OUT ", out);
    HistoryOverlay::drawReadout (g, box, findColour (GraphColourIds::glow).withMultipliedBrightness (1.2f), pointerX, gainToY (gain), "GR ", gain);
}

void LevelHistoryGraph::drawHistoryAndOverlay (juce::Graphics& g)
{
    // JUCE draws an image at the opacity of the current fill, which earlier drawing may have
    // changed.
    g.setOpacity (1.0f);
    g.drawImageAt (history.image, 0, 0);
    if (infoButton.getToggleState() || buttonHeld)
        drawOverlay (g);
    drawLightSpot (g, *this);
}

void LevelHistoryGraph::composeFrame (juce::int64 layerKey, const juce::PixelARGB* rowBase)
{
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;
    ++composedFrames;
    // The layer is kept until the size or the key changes, so the caller must put into the key
    // whatever the overlay depends on.
    if (! overlayLayer.isValid() || overlayLayer.getWidth() != w || overlayLayer.getHeight() != h || layerKey != overlayKey)
    {
        overlayLayer = juce::Image (juce::Image::ARGB, w, h, true);
        juce::Graphics og (overlayLayer);
        if (infoButton.getToggleState())
            drawStaticOverlay (og);
        drawLightSpot (og, *this);
        overlayKey = layerKey;
    }
    if (frame.getWidth() != w || frame.getHeight() != h)
        frame = juce::Image (juce::Image::RGB, w, h, false);
    // The row blending below reads 32-bit ARGB pixels of equal size; any other history image goes
    // through juce::Graphics.
    if (history.image.getBounds() != frame.getBounds() || history.image.getFormat() != juce::Image::ARGB)
    {
        juce::Graphics fg (frame);
        for (int y = 0; y < h; ++y)
        {
            fg.setColour (rowBase != nullptr ? juce::Colour (rowBase[y].getNativeARGB()) : findColour (GraphColourIds::background));
            fg.fillRect (0, y, w, 1);
        }
        fg.drawImageAt (history.image, 0, 0);
        fg.drawImageAt (overlayLayer, 0, 0);
        return;
    }
    const juce::Image::BitmapData out (frame, juce::Image::BitmapData::writeOnly);
    const juce::Image::BitmapData below (history.image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData above (overlayLayer, juce::Image::BitmapData::readOnly);
    blendRow.resize ((size_t) w);
    auto* row = blendRow.data();
    for (int y = 0; y < h; ++y)
    {
        const auto* b = reinterpret_cast<const juce::uint32*> (below.getLinePointer (y));
        const auto* t = reinterpret_cast<const juce::uint32*> (above.getLinePointer (y));
        // When rowBase is given it must hold one entry for each of the h rows.
        if (rowBase != nullptr)
            FrameRows::blendOnColour (rowBase[y].getNativeARGB(), b, t, row, w);
        else
            FrameRows::blend (b, t, row, w);
        FrameRows::writeRgb (row, out.getLinePointer (y), w, out.pixelStride);
    }
}

void LevelHistoryGraph::strokeGainTrace (juce::Graphics& g)
{
    const auto glow = findColour (GraphColourIds::glow);
    // The length is at least 1, so the gradient's two end points stay apart with the separator at
    // the top.
    g.setGradientFill (juce::ColourGradient (glow, 0.0f, 0.0f, glow.withRotatedHue (0.1f).withMultipliedLightness (1.5f), 0.0f,
                                             juce::jmax (1.0f, separatorY()), false));
    g.strokePath (history.paths[LevelHistory::gainTrace], juce::PathStrokeType (0.7f, juce::PathStrokeType::curved));
}

void LevelHistoryGraph::mouseMove (const juce::MouseEvent& e)
{
    pointerX = e.position.x;
    setMouseCursor (nearSeparator (e.position) ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
}

void LevelHistoryGraph::mouseExit (const juce::MouseEvent&)
{
    pointerX = -1.0f;
}

void LevelHistoryGraph::mouseDown (const juce::MouseEvent& e)
{
    buttonHeld = true;
    pointerX = e.position.x;
    // Decided at the press, so a drag goes on after the pointer leaves the grip, and one begun
    // elsewhere does not catch it.
    draggingSeparator = nearSeparator (e.position);
}

void LevelHistoryGraph::mouseDrag (const juce::MouseEvent& e)
{
    pointerX = e.position.x;
    if (! draggingSeparator)
        return;
    // A pointer at 90 in a graph 300 high gives 0.3, before the limits, which also hold a drag
    // that leaves the panel.
    separator = juce::jlimit (minSeparator, maxSeparator, e.position.y / (float) juce::jmax (1, getHeight()));
    // The separator changes the height at which each value is drawn, so the columns already in the
    // image no longer fit.
    history.fullRedraw = true;
    // The editor lays the curve graph over the level region again.
    if (auto* parent = getParentComponent())
        parent->resized();
    repaint();
}

void LevelHistoryGraph::mouseUp (const juce::MouseEvent&)
{
    buttonHeld = false;
    draggingSeparator = false;
}
