/*
 * Draws a filter's magnitude response and spectrum into a back image and keeps two boxes, for
 * model and mode, in step with the filter. A choice in either box goes to the filter and then
 * through syncWithFilter, which also answers the filter's change messages. hasNewGraphFrame
 * compares the values behind the picture with the last look; renderFrame refreshes the response,
 * glides the level range and strokes the curve. Curve, grid and node share that range, so they
 * stay aligned. The curve, grid and scale helpers are free functions that take the graph or the
 * range as arguments.
 */
#include "ui/effect_editors/FilterGraph.h"

#include "core/shared/SharedConstants.h"
#include "dsp/filters/FlowFilterProcessor.h"
#include "ui/effect_editors/GraphColourIds.h"
#include "ui/effect_editors/GraphFrameInputs.h"
#include "ui/widgets/StyleSheet.h"

#include <algorithm>
#include <optional>

namespace
{
constexpr int xParamIndex = 2, yParamIndex = 3;
// dbSpan is dbTop minus dbFloor. It scales the node's 0..1 value to dB and also stands in for a
// range that has collapsed, so the three constants must change together.
constexpr float dbFloor = -24.0f, dbTop = 24.0f, dbSpan = 48.0f;
constexpr int levelLabelInset = 6;

struct Item
{
    const char* text;
    int id;
};
// Each id is the filter type plus one, because a juce::ComboBox reserves id 0 for "nothing
// selected". Type 13 is therefore listed as 14, and readers of the box subtract one again.
constexpr Item topologies[] = { { "Clean", 14 }, { "Analog", 2 }, { "Morph", 19 }, { "Metamorph", 15 }, { "Warm", 3 }, { "Harsh", 8 }, { "Vintage Ladder", 12 }, { "Fat Ladder", 13 }, { "Metallic", 11 }, { "Mirror", 17 }, { "Harmonic", 9 }, { "Formant", 16 } };
bool boxHasId (const BW_IconComboBox& box, int id)
{
    return box.ids.contains (id);
}
} // namespace

namespace FilterModeList
{
std::vector<Item> itemsFor (bool morph)
{
    if (morph)
        return { { "LP-BP-HP", FilterMode::morphLpBpHp }, { "LP-Notch-HP", FilterMode::morphLpNotchHp }, { "LS-Peak-HS", FilterMode::morphShelfPeakShelf } };
    return { { "LP", 1 }, { "HP", 2 }, { "BP", 3 }, { "Notch", 4 }, { "Peak", 7 }, { "LS", 5 }, { "HS", 6 } };
}

bool typeOffersMorph (int type) noexcept
{
    return type == FilterType::metamorph || type == FilterType::morph;
}

int iconFor (int modeId) noexcept
{
    // Icons 95 to 101 for the seven standard modes, 102 to 104 for the morph ranges.
    return modeId <= FilterMode::peak ? 94 + modeId : 93 + modeId;
}

std::unique_ptr<juce::DrawablePath> iconOf (juce::LookAndFeel& look, int modeId)
{
    // The table's own drawables: the icon records hold none of the mode icons.
    const int index = iconFor (modeId);
    // A foreign look-and-feel or an index outside the table yields an empty drawable instead of
    // null, since fill() dereferences the result unchecked.
    auto* sheet = dynamic_cast<StyleSheet*> (&look);
    if (sheet == nullptr || ! juce::isPositiveAndBelow (index, StyleSheet::numIcons))
        return std::make_unique<juce::DrawablePath>();
    const auto& icon = sheet->icons[(size_t) index];
    auto copy = std::make_unique<juce::DrawablePath>();
    copy->setPath (icon.getPath());
    copy->setFill (icon.getFill());
    copy->setStrokeFill (icon.getStrokeFill());
    copy->setStrokeType (icon.getStrokeType());
    return copy;
}

void fill (BW_IconComboBox& box, juce::LookAndFeel& look, const std::vector<Item>& items)
{
    // The three lists run in parallel, so they are emptied and refilled together. selectedIndex
    // stays as it was and may now name another mode or lie past the end: index 4, "Peak" in the
    // standard list, has no entry among the three morph items. A caller has to select again
    // afterwards.
    box.icons.clear();
    box.ids.clear();
    box.names.clear();
    for (const auto& item : items)
        box.addItem (*iconOf (look, item.id), item.id, item.text);
    box.repaint();
}

int shownMode (const BW_IconComboBox& box) noexcept
{
    // The range check covers both an index of -1 and one left over from a longer list.
    return juce::isPositiveAndBelow (box.selectedIndex, box.ids.size()) ? box.ids[box.selectedIndex] : 0;
}

bool show (BW_IconComboBox& box, int modeId)
{
    const int index = box.ids.indexOf (modeId);
    if (index < 0)
        return false;
    box.selectedIndex = index;
    box.repaint();
    return true;
}
} // namespace FilterModeList

juce::Path closeCurveToLine (const juce::Path& curve, float lineY)
{
    const auto bounds = curve.getBounds();
    juce::Path closed;
    // The outline starts on the line under the curve's left edge and ends on it under the right
    // edge, which suits a curve drawn from left to right. A curve from (0, 10) to (100, 30) with
    // lineY 50 becomes (0, 50), (0, 10), (100, 30), (100, 50). Filling joins the last point to the
    // first, so no explicit close is needed.
    closed.startNewSubPath (bounds.getX(), lineY);
    bool started = false;
    for (juce::Path::Iterator it (curve); it.next();)
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
        {
            // A second sub-path ends the walk; joining it on would add its area to the fill.
            if (started)
                break;
            started = true;
            closed.lineTo (it.x1, it.y1);
        }
        else if (it.elementType == juce::Path::Iterator::lineTo)
            closed.lineTo (it.x1, it.y1);
        else if (it.elementType == juce::Path::Iterator::quadraticTo)
            closed.quadraticTo (it.x1, it.y1, it.x2, it.y2);
        else if (it.elementType == juce::Path::Iterator::cubicTo)
            closed.cubicTo (it.x1, it.y1, it.x2, it.y2, it.x3, it.y3);
    }
    closed.lineTo (bounds.getRight(), lineY);
    return closed;
}

void drawGraphCurve (juce::Graphics& g, const juce::Component& component, juce::Path curve, float lineY)
{
    const float w = (float) component.getWidth(), h = (float) component.getHeight();
    const auto bounds = curve.getBounds();
    // An empty path has bounds without width or height and is skipped here, while a flat response
    // still passes because it has width.
    if (w < 20.0f || h < 10.0f || (bounds.getWidth() == 0.0f && bounds.getHeight() == 0.0f))
        return;

    const auto c = component.findColour (GraphColourIds::curve);
    juce::ColourGradient fill (c.withAlpha (0.15f), 0.0f, 0.0f, c.withAlpha (0.15f), 0.0f, h, false);
    // The fill is transparent at the line and strongest away from it. With the line at the top or
    // bottom edge a two-colour gradient is enough; otherwise a clear stop goes in between, at 0.25
    // for lineY 50 in a height of 200. The clamp to 0.01..0.99 keeps that stop apart from the end
    // colours.
    if (lineY <= 1.0f)
        fill = juce::ColourGradient (c.withAlpha (0.0f), 0.0f, 0.0f, c.withAlpha (0.15f), 0.0f, h, false);
    else if (lineY >= h - 1.0f)
        fill = juce::ColourGradient (c.withAlpha (0.15f), 0.0f, 0.0f, c.withAlpha (0.0f), 0.0f, h, false);
    else
        fill.addColour (juce::jlimit (0.01, 0.99, (double) (lineY / h)), c.withAlpha (0.0f));
    g.setGradientFill (fill);
    g.fillPath (closeCurveToLine (curve, lineY));

    const auto centre = juce::Point<float> (w * 0.5f, h * 0.5f);
    // A radial gradient reaching half the width: full colour in the middle, fainter and slightly
    // turned in hue towards the sides.
    juce::ColourGradient stroke (c, centre, c.withRotatedHue (0.05f).withAlpha (0.7f), juce::Point<float> (0.0f, h * 0.5f), true);
    stroke.addColour (0.7, c.withAlpha (0.75f));
    g.setGradientFill (stroke);
    g.strokePath (curve, juce::PathStrokeType (1.5f));
}

//==============================================================================
FilterGraph::FilterGraph (FlowFilterProcessor& f)
    : XY_Graph (&f, xParamIndex, yParamIndex)
    , filter (&f)
    , fftView (&f.getAnalyser())
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    for (const auto& t : topologies)
        topologyBox.addItem (t.text, t.id);
    topologyBox.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (topologyBox);
    // The notification is asynchronous, so it arrives after onChange has been assigned below and
    // runs that handler for the initial type.
    topologyBox.setSelectedId (effectiveType() + 1, juce::sendNotificationAsync);
    topologyBox.onChange = [this]
    {
        shownTopology = topologyBox.getSelectedId() - 1;
        filter->setTopology (shownTopology);
        rebuildModeList();
        syncWithFilter();
    };

    FilterModeList::fill (modeBox, getLookAndFeel(), FilterModeList::itemsFor (false));
    // Added hidden; a host can show it with setVisible, or the first mouseEnter fades it in.
    addChildComponent (modeBox);
    modeBox.onChange = [this]
    {
        // While the filter's active type differs from the one shown, the mode list may belong to
        // another model, so a choice from it is dropped.
        if (effectiveType() != shownTopology)
            return;
        filter->setFilterMode (getShownMode());
        syncWithFilter();
    };

    xParam = f.getParamIfExists (xParamIndex);
    yParam = f.getNumParams() > 3 ? f.getParamIfExists (yParamIndex) : nullptr;
    showNode = true;
    setWantsKeyboardFocus (false);

    filter->addChangeListener (this);
    infoButton.setVisible (true);
    syncWithFilter();
    fadeCombosOnHover = true;
}

FilterGraph::~FilterGraph()
{
    filter->removeChangeListener (this);
}

int FilterGraph::effectiveType() const
{
    return filter->getFilter().getActiveType();
}

void FilterGraph::changeListenerCallback (juce::ChangeBroadcaster*)
{
    syncWithFilter();
}

void FilterGraph::syncWithFilter()
{
    // Nothing is synchronised until the graph can paint, so a call made earlier, even the
    // constructor's own, may leave the boxes as they are.
    if (! isReadyToPaint())
        return;

    const int type = effectiveType();
    // The model comes before the mode: rebuildModeList refills the mode box, and show() below can
    // only select a mode that the new list offers. The model box is set without notification, or
    // its handler would send the type back to the filter.
    if (type != shownTopology)
    {
        shownTopology = type;
        topologyBox.setSelectedId (type + 1, juce::dontSendNotification);
        rebuildModeList();
    }

    const int mode = filter->getFilter().getFilterMode();
    if (getShownMode() != mode && FilterModeList::show (modeBox, mode))
        repaint();

    // With the enable parameter at 0 the boxes still follow the filter, but no render is requested
    // here.
    if (filter->getEnabledParam().getRealValue() != 0.0f)
    {
        requestRender();
        repaint();
    }
}

void FilterGraph::rebuildModeList()
{
    // Read before the refill, after which the same index can stand for a different mode.
    const int remembered = getShownMode();

    auto& f = filter->getFilter();
    // While a type change is pending, the list is built for the type to come, so the modes offered
    // fit the model just chosen.
    const bool morph = FilterModeList::typeOffersMorph (f.typeChangePending.load() ? f.getPendingType() : f.getCurrentType());
    const int fallback = morph ? FilterMode::morphLpBpHp : FilterMode::lowPass;
    FilterModeList::fill (modeBox, getLookAndFeel(), FilterModeList::itemsFor (morph));

    const int current = f.getFilterMode();
    // The filter's own mode wins if the new list has it, then the mode shown before, then the
    // list's first entry. Going from a morph model to "Clean" with a morph range set, neither of
    // the first two is offered, so LP is chosen and passed to the filter.
    const int chosen = boxHasId (modeBox, current) ? current : (remembered > 0 && boxHasId (modeBox, remembered) ? remembered : fallback);
    FilterModeList::show (modeBox, chosen);
    if (chosen >= 1 && chosen != current)
        filter->setFilterMode (chosen);
}

void FilterGraph::chooseMode (int id)
{
    const int index = modeBox.ids.indexOf (id);
    // An id that the current list does not offer is ignored.
    if (index >= 0)
        modeBox.setSelectedId (index);
}

void FilterGraph::lookAndFeelChanged()
{
    XY_Graph::lookAndFeelChanged();
    // The icons carry the palette's colours: the same items, drawn afresh.
    for (int i = 0; i < modeBox.ids.size(); ++i)
        modeBox.icons.set (i, FilterModeList::iconOf (getLookAndFeel(), modeBox.ids[i]).release(), true);
    modeBox.repaint();
}

//==============================================================================
namespace ResponseScale
{
float dbToY (float db, float top, float bottom, float height) noexcept
{
    float span = top - bottom;
    if (span < 1.0f)
        span = dbSpan;
    // For a range of 24 to -24 dB and a height of 200, 0 dB lands at y 100 and 24 dB at y 0. The
    // substitute span above keeps the division away from zero.
    return (1.0f - (db - bottom) / span) * height;
}

float yToValue (float y, float top, float bottom, int height) noexcept
{
    float span = top - bottom;
    if (span < 1.0f)
        span = dbSpan;
    // The pixel is turned into dB under the visible range, then into a value on the fixed -24..24
    // dB scale. With a range of 24 to -24 and a height of 200, y 50 means 12 dB and gives 0.75. A
    // top of 28.8 puts levels above 24 dB on screen, and those clamp to 1.
    return juce::jlimit (0.0f, 1.0f, ((1.0f - y / (float) juce::jmax (1, height)) * span + bottom - dbFloor) / dbSpan);
}
} // namespace ResponseScale

float FilterGraph::dbToY (float db) const
{
    return ResponseScale::dbToY (db, rangeTop, rangeBottom, (float) getHeight());
}

float FilterGraph::yToValue (float y)
{
    return ResponseScale::yToValue (y, rangeTop, rangeBottom, getHeight());
}

float FilterGraph::valueToY (float v)
{
    return dbToY (v * dbSpan + dbFloor);
}

void FilterGraph::glideRange (float hi, float lo, bool held)
{
    // A tenth of the span is kept free above the highest level: hi 24 and lo -24 give a target of
    // 28.8.
    const float target = hi + 0.1f * (hi - lo);
    // A held mouse button freezes the scale, so the node does not slide away from the pointer
    // during a drag. Held or arrived, the delay starts anew.
    if (held || (rangeTop == target && lo == rangeBottom))
    {
        rangeHold = 10;
        return;
    }
    // Counting from 10 down to 5 lets five calls pass before the sixth moves the top, so a brief
    // peak does not rescale the graph.
    if (rangeHold > 5)
    {
        --rangeHold;
        return;
    }
    // Each step covers a tenth of the way: from 24 towards 28.8 the first gives 24.48. The snap
    // below 0.01 makes the top equal the target exactly, which the tests for arrival rely on.
    rangeTop = 0.9f * rangeTop + 0.10000002f * target;
    if (std::abs (rangeTop - target) < 0.01f)
        rangeTop = target;
}

void FilterGraph::renderGraph()
{
    if (isReadyToPaint() && filter != nullptr)
        renderFrame();
}

bool FilterGraph::hasNewGraphFrame()
{
    if (filter == nullptr)
        return false;
    auto& stage = filter->getFilter();
    // clearQuick keeps the array's storage, so this frequent check need not allocate anew each
    // time.
    pictureValues.clearQuick();
    collectParamValues (*filter, pictureValues);
    pictureValues.addArray ({ (double) stage.getActiveType(), (double) stage.getFilterMode(), (double) fftView.getNumFramesPublished(),
                              isMouseButtonDown() ? 1.0 : 0.0, infoVisible ? 1.0 : 0.0, (double) getWidth(), (double) getHeight(),
                              (double) findColour (GraphColourIds::background).getARGB(), (double) findColour (GraphColourIds::curve).getARGB(),
                              (double) findColour (GraphColourIds::text).getARGB() });
    const bool moved = pictureInputs.changed (pictureValues.getRawDataPointer(), (size_t) pictureValues.size());
    // Asked before the return, because || would skip this call whenever the first comparison had
    // already answered true.
    const bool node = nodeOrRenderChanged();
    // An unsettled range counts as a change in itself; without it the glide would stop after one
    // frame once the inputs stand still.
    return moved || node || stage.responseDirty.load() || stage.typeChangePending.load() || ! rangeSettled;
}

void FilterGraph::renderFrame()
{
    auto& image = getBackImage();
    image.clear (image.getBounds(), findColour (GraphColourIds::background).withAlpha (0.33f));
    juce::Graphics g (image);
    // The graph's coordinates, onto an image that may be smaller than the graph.
    g.addTransform (juce::AffineTransform::scale ((float) image.getWidth() / (float) juce::jmax (1, getWidth()),
                                                  (float) image.getHeight() / (float) juce::jmax (1, getHeight())));

    // Refreshed before the magnitudes are read, and their count is taken afterwards, since it may
    // follow the requested resolution.
    filter->refreshResponseCurve (getWidth() / 2);
    const auto& magnitudes = filter->getResponseMagnitudes();
    const int n = magnitudes.size();

    float hi = dbTop, lo = dbFloor;
    for (int i = 0; i < n; ++i)
    {
        // The stored magnitudes have the opposite sign to the drawn level: a stored 6 is drawn at
        // -6 dB. The same negation is needed where the curve is built.
        const float v = (float) -magnitudes[i];
        hi = juce::jmax (hi, v);
        lo = juce::jmin (lo, v);
    }
    if (auto* y = yParam.get())
    {
        const float r = juce::jlimit (0.0f, 1.0f, y->getValue() + y->getDisplayModulation()) * dbSpan + dbFloor;
        // The node keeps 3 dB of room on either side. At value 1 it stands at 24 dB, so hi becomes
        // at least 27. Display modulation is included, so the range follows the moving value.
        hi = juce::jmax (hi, r + 3.0f);
        lo = juce::jmin (lo, r - 3.0f);
    }
    const bool held = isMouseButtonDown();
    glideRange (hi, lo, held);
    // The top stops where it glides to; while held it waits for the release.
    rangeSettled = held || rangeTop == hi + 0.1f * (hi - lo);

    curve.clear();
    for (int i = 0; i < n; ++i)
    {
        // Points sit at (i + 1) / n, so four magnitudes fall at 0.25, 0.5, 0.75 and 1. With none,
        // the curve stays empty and drawGraphCurve returns early.
        const juce::Point<float> p (valueToX ((float) (i + 1) / (float) n), dbToY ((float) -magnitudes[i]));
        if (i == 0)
            curve.startNewSubPath (p);
        else
            curve.lineTo (p);
    }

    drawGraphCurve (g, *this, curve, dbToY (0.0f));
    fftView.draw (g);
}

namespace
{
constexpr int gridFrequencies[] = { 50, 200, 500, 1000, 2000, 5000, 10000, 15000 };

float frequencyLineX (XY_Graph& graph, int hz)
{
    return graph.valueToX (SharedConstants::convertSpectrumNormalized_Mel (20.0f, 20000.0f, (float) hz));
}
} // namespace

std::vector<GridLabel> layOutResponseGridLabels (XY_Graph& graph, const std::function<float (float)>& dbToY, float rangeTop,
                                                 const juce::Font& font)
{
    const float w = (float) graph.getWidth(), h = (float) graph.getHeight();
    std::vector<GridLabel> labels;

    // A label takes the first of its places that lies inside the graph and meets neither a
    // button on it (the info toggle, the equaliser's "fft") nor a label placed before; with
    // none free it is left out rather than covered.
    std::vector<juce::Rectangle<float>> taken;
    for (auto* child : graph.getChildren())
        if (dynamic_cast<juce::Button*> (child) != nullptr && child->isVisible())
            taken.push_back (child->getBounds().toFloat());
    const auto place = [&] (const juce::String& text, bool level, std::initializer_list<juce::Rectangle<float>> places)
    {
        for (const auto& box : places)
            if (box.getX() >= 0.0f && box.getRight() <= w && box.getY() >= 0.0f && box.getBottom() <= h
                && std::none_of (taken.begin(), taken.end(), [&] (const auto& t)
                                 { return t.intersects (box); }))
            {
                taken.push_back (box);
                labels.push_back ({ text, box, level });
                return;
            }
    };

    // Frequencies are placed before levels, so where the two would meet it is the level label that
    // moves or is left out.
    for (int hz : gridFrequencies)
    {
        const float x = frequencyLineX (graph, hz);
        if (x <= 0.0f || x >= w)
            continue;
        const auto text = hz >= 1000 ? juce::String (hz / 1000) + "k" : juce::String (hz);
        // Right of its line on the bottom row; else left of it, then a row higher.
        const float width = std::ceil (font.getStringWidthFloat (text));
        place (text, false, { { x + 2.0f, h - 14.0f, width, 12.0f }, { x - 2.0f - width, h - 14.0f, width, 12.0f }, { x + 2.0f, h - 26.0f, width, 12.0f }, { x - 2.0f - width, h - 26.0f, width, 12.0f } });
    }

    if (rangeTop >= dbFloor)
        for (int v = (int) dbFloor; (float) v <= rangeTop; v += 6)
        {
            const float y = dbToY ((float) v);
            if (y <= 0.0f || y >= h)
                continue;
            // Above its line, clear of the graph's faded edge, else below it.
            const auto x = (float) levelLabelInset, top = (float) (int) y;
            place (juce::String (v), true, { { x, top - 14.0f, 18.0f, 12.0f }, { x, top + 2.0f, 18.0f, 12.0f } });
        }
    return labels;
}

void drawResponseGrid (juce::Graphics& g, XY_Graph& graph, const std::function<float (float)>& dbToY, float rangeTop)
{
    const float w = (float) graph.getWidth(), h = (float) graph.getHeight();
    const auto grid = graph.findColour (GraphColourIds::text);
    g.setColour (grid.withAlpha (0.1f));
    for (int hz : gridFrequencies)
        if (const float x = frequencyLineX (graph, hz); x > 0.0f && x < w)
            g.drawVerticalLine ((int) x, 0.0f, h);
    if (rangeTop >= dbFloor)
        for (int v = (int) dbFloor; (float) v <= rangeTop; v += 6)
            if (const float y = dbToY ((float) v); y > 0.0f && y < h)
                g.drawHorizontalLine ((int) y, 0.0f, w);

    // Set before the layout, which measures the label widths with the current font.
    g.setFont (12.0f);
    g.setColour (grid.withAlpha (0.45f));
    for (const auto& label : layOutResponseGridLabels (graph, dbToY, rangeTop, g.getCurrentFont()))
    {
        // A level too wide for its box is narrowed rather than cut.
        if (label.level)
            g.drawFittedText (label.text, label.box.toNearestInt(), juce::Justification::centredRight, 1, 0.7f);
        else
            g.drawText (label.text, label.box, juce::Justification::centredLeft, false);
    }
}

void FilterGraph::drawInfoOverlay (juce::Graphics& g)
{
    if (! infoVisible)
        return;

    drawResponseGrid (g, *this, [this] (float db)
                      { return dbToY (db); }, rangeTop);
    // Painted after the grid, so its lines do not run through the info button's area.
    g.setColour (findColour (GraphColourIds::background));
    g.fillRoundedRectangle (infoButton.getBounds().toFloat(), 8.0f);
}

void FilterGraph::mouseEnter (const juce::MouseEvent&)
{
    modeBox.toFront (false);
    if (fadeCombosOnHover)
    {
        comboAnimator.fadeIn (&modeBox, 250);
        comboAnimator.fadeIn (&topologyBox, 250);
    }
}

void FilterGraph::mouseExit (const juce::MouseEvent&)
{
    // Moving onto one of the boxes also counts as leaving the graph itself. The check includes
    // children and drags, so the boxes do not fade while they are being used.
    if (isMouseOverOrDragging (true) || ! fadeCombosOnHover)
        return;
    comboAnimator.fadeOut (&modeBox, 1000);
    comboAnimator.fadeOut (&topologyBox, 1000);
}

void FilterGraph::resized()
{
    // The overlay needs the button switched on and at least 150 pixels each way; a smaller graph
    // drops the grid but keeps the toggle's state for when it grows again.
    infoVisible = showInfoButton && getWidth() >= 150 && getHeight() >= 150 && infoButton.getToggleState();
    infoButton.setVisible (showInfoButton);
    fftView.setRenderSize (getWidth(), getHeight());
    modeBox.setBounds (getWidth() - 35, 2, 35, 24);
    topologyBox.setBounds (modeBox.getX() - 120, 2, 120, 24);
    XY_Graph::resized();
}
