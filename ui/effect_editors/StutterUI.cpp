/*
 * Shows the measure being captured as a mirrored waveform and lets the pointer play the stutter on
 * it, with knobs, meters and two switches around it. On a timer tick the viewer moves waiting
 * levels from the processor's queue into a ring covering one measure, then draws the columns that
 * have filled up into an image. Painting resamples the changed part of that image into a cached
 * layer and lays the cursor, the grain and two rulers over it. Pressing and dragging write to the
 * trigger, position and size parameters, inside gestures for the last two.
 */
#include "ui/effect_editors/StutterUI.h"

#include "effects/time/StutterProcessor.h"
#include "parameters/HostParameter.h"
#include "ui/effect_editors/EffectPanelParts.h"
#include "ui/effect_editors/GraphColourIds.h"
#include "ui/widgets/ShowingTimer.h"

#include <cmath>

namespace stutter_view
{
// Only the image's size at the start: resized() replaces it with one that follows the view.
constexpr int imageWidth = 300, imageHeight = 50;
constexpr int knobSide = 80, firstKnobX = 150;
constexpr int firstGrainKnob = 2, lastGrainKnob = 7;
const juce::Colour cursorColour (0xffffd700);
const juce::Colour grainColour (0xffe0ffff);
const juce::Colour windowRuler (0xff808080);
const juce::Colour lengthRuler (0xff87ceeb);
} // namespace stutter_view

//==============================================================================
StutterUI::MeasureViewer::MeasureViewer (StutterProcessor& p)
    : processor (&p)
    , queue (p.getDisplayQueue())
    , waveImage (juce::Image::RGB, stutter_view::imageWidth, stutter_view::imageHeight, true)
    , positionParam (p.getParamIfExists (6))
    , sizeParam (p.getParamIfExists (2))
    , triggerParam (p.getParamIfExists (0))
{
    waveImage.clear (waveImage.getBounds(), findColour (GraphColourIds::background));
    // Room for a full queue, so one read can take everything waiting; at least one element keeps
    // the buffer valid.
    if (queue != nullptr)
        scratch.resize ((size_t) juce::jmax (1, queue->getCapacity()));
    p.addChangeListener (this);
    runTimerWhileShowing (*this, *this, timerMs);
}

StutterUI::MeasureViewer::~MeasureViewer()
{
    // The timer stops first, so no tick can reach a viewer that is being taken apart.
    stopTimer();
    processor->removeChangeListener (this);
    // A press still held closes its gestures.
    if (positionParam != nullptr && positionParam->isGestureActive())
        positionParam->endGesture();
    if (sizeParam != nullptr && sizeParam->isGestureActive())
        sizeParam->endGesture();
}

void StutterUI::MeasureViewer::visibilityChanged()
{
    runTimerWhileShowing (*this, *this, timerMs);
}

void StutterUI::MeasureViewer::parentHierarchyChanged()
{
    runTimerWhileShowing (*this, *this, timerMs);
}

void StutterUI::MeasureViewer::timerCallback()
{
    // Asked again on each tick because hiding a parent calls neither visibilityChanged() nor
    // parentHierarchyChanged() here.
    runTimerWhileShowing (*this, *this, timerMs);
    if (isReadyToPaint())
        update();
}

void StutterUI::MeasureViewer::update()
{
    // This comes first: it sets the measure, stride and record position that the drawing divides
    // by and compares with.
    takeRecordedLevels();
    drawNewColumns();
}

void StutterUI::MeasureViewer::takeRecordedLevels()
{
    const int n = processor->getCaptureLength();
    if (n <= 0 || queue == nullptr)
        return;
    if (n != measure)
    {
        // A new measure: what waits belongs to the old one.
        measure = n;
        stride = StutterProcessor::getDisplayStride (n);
        // One level per stride, rounded up so that a last partial stride has its own: 1000 samples
        // at a stride of 64 give 16.
        levels.assign ((size_t) ((n + stride - 1) / stride), 0.0f);
        queue->clear();
        drawnUpTo = 0;
        lastPoint = {};
        waveImage.clear (waveImage.getBounds(), findColour (GraphColourIds::background));
        waveChanged (0, waveImage.getWidth());
    }

    // The levels read end at the stride the record position is in.
    recordPosition = juce::jlimit (0, n - 1, processor->getRecordPosition());
    const int got = queue->readBlock (scratch.data(), (int) scratch.size());
    const int points = (int) levels.size();
    const int end = recordPosition / stride;
    // The newest level lands just before index end, and older ones wrap back over the start of the
    // ring. With 16 points, end = 2 and 5 levels read, the indices are 13, 14, 15, 0 and 1. The
    // second modulo is needed because the first can leave a negative index.
    for (int i = 0; i < got; ++i)
        levels[(size_t) (((end - got + i) % points + points) % points)] = scratch[(size_t) i];
}

// The root mean square of the levels whose strides touch samples from up to, but not including,
// to. At a stride of 64, samples 128 to 256 take levels 2 and 3. Ranges past the measure's end are
// held to the last level, and an empty range or a result that is not finite counts as silence.
float StutterUI::MeasureViewer::levelOver (int from, int to) const
{
    if (levels.empty() || to <= from)
        return 0.0f;
    const int first = juce::jlimit (0, (int) levels.size() - 1, from / stride);
    const int last = juce::jlimit (first, (int) levels.size() - 1, (to - 1) / stride);
    double sum = 0.0;
    for (int k = first; k <= last; ++k)
        sum += (double) levels[(size_t) k] * levels[(size_t) k];
    const auto level = (float) std::sqrt (sum / (last - first + 1));
    return std::isfinite (level) ? level : 0.0f;
}

void StutterUI::MeasureViewer::drawNewColumns()
{
    const int n = measure;
    const int p = recordPosition;
    const int wi = waveImage.getWidth(), hi = waveImage.getHeight();
    // Whole samples per image column: a measure of 96000 in 600 columns gives 160.
    const int perColumn = wi > 0 ? n / wi : 0;
    // Before a capture, or an image wider than the measure: no column holds a sample.
    if (n <= 0 || perColumn <= 0 || drawnUpTo == p)
        return;

    // A record position behind the drawn one has wrapped, so this tick finishes the old pass and
    // the next starts at column 0. With 160 samples per column, drawn up to 95000 and now at 800,
    // columns 593 to 600 come first, then 0 to 5.
    const int target = p < drawnUpTo ? n : p;
    const int l = drawnUpTo / perColumn, o = juce::jmin (wi, target / perColumn);
    if (l >= o)
        return; // less than a column so far: it waits for the next tick

    {
        juce::Graphics g (waveImage);
        g.setColour (juce::Colour (0xff000000));
        g.fillRect (l, 0, o - l, hi);

        const auto colour = findColour (GraphColourIds::text);
        // Both end stops exist from the start, so the loop recolours them and inserts only the
        // even columns between. The division there is by at least 1, as l < o.
        juce::ColourGradient fill (colour, (float) l, 0.0f, colour, (float) o, 0.0f, false);
        juce::Path curve, area;
        curve.startNewSubPath (lastPoint);
        // The area hangs from y = 0, the edge that becomes the middle line once the picture is
        // mirrored; louder levels reach further down.
        area.startNewSubPath (lastPoint.x, 0.0f);
        area.lineTo (lastPoint);
        // Column o is included as the joint to the next call, which starts from lastPoint and
        // works out that column again with the samples that have come in since.
        for (int v = l; v <= o; ++v)
        {
            const auto f = juce::jlimit (0.0f, 1.0f, levelOver (v * perColumn, (v + 1) * perColumn));
            const juce::Point<float> point ((float) v, f * (float) hi);
            curve.lineTo (point);
            area.lineTo (point);
            lastPoint = point;
            const auto stop = colour.withMultipliedBrightness (f);
            if (v == l)
                fill.setColour (0, stop);
            else if (v == o)
                fill.setColour (fill.getNumColours() - 1, stop);
            else if (v % 2 == 0)
                fill.addColour ((double) (v - l) / (double) (o - l), stop);
        }
        area.lineTo (lastPoint.x, 0.0f);
        area.closeSubPath();
        g.setGradientFill (fill);
        g.fillPath (area);
        g.setColour (juce::Colours::white);
        g.strokePath (curve, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    // The stroke reaches back to the last column's point and a little past its ends.
    waveChanged (l - 2, o + 2);

    // The sample is kept, not the column's edge, so a partly recorded column is taken up again
    // next time.
    drawnUpTo = target;
    if (drawnUpTo >= n)
    {
        drawnUpTo = 0;
        // Only x goes back: the new pass starts at the height where the old one ended.
        lastPoint.x = 0.0f;
    }
    repaint();
}

// The image is kept at one and a half times the size it is shown at: a view of 400 by 100 gets 600
// by 75, and each mirrored half is 50 high. Very small views keep the old image, so neither side
// can become 0.
void StutterUI::MeasureViewer::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w < 100 || h < 20)
        return;
    // The image is rescaled, so what was drawn stays until the pointer passes again.
    const int wi = (int) (1.5 * w), hi = (int) (0.75 * h);
    if (wi == waveImage.getWidth() && hi == waveImage.getHeight())
        return;
    const auto sx = (float) wi / (float) waveImage.getWidth(), sy = (float) hi / (float) waveImage.getHeight();
    waveImage = waveImage.rescaled (wi, hi);
    // The joint moves with the picture, or the next stroke would start away from the curve's end.
    lastPoint = { lastPoint.x * sx, lastPoint.y * sy };
    waveChanged (0, wi);
}

void StutterUI::MeasureViewer::waveChanged (int from, int to)
{
    const juce::Range<int> columns (juce::jmax (0, from), juce::jmin (waveImage.getWidth(), to));
    // An empty range is replaced, not joined, since a union with one at 0 would stretch back to
    // the first column. Separate strips merge into one range that also covers the gap between
    // them.
    staleColumns = staleColumns.isEmpty() ? columns : staleColumns.getUnionWith (columns);
}

// Resampling the measure's image twice took most of a frame: the mirrored picture is kept,
// and only the columns drawn since are resampled again.
void StutterUI::MeasureViewer::updateWaveLayer()
{
    const int w = getWidth(), h = getHeight();
    juce::Rectangle<int> stale;
    if (waveLayer.getWidth() != w || waveLayer.getHeight() != h)
    {
        waveLayer = juce::Image (juce::Image::ARGB, w, h, true);
        stale = waveLayer.getBounds();
    }
    else if (! staleColumns.isEmpty())
    {
        // A layer pixel takes from the image columns under it and their neighbours.
        const auto scale = (double) w / (double) waveImage.getWidth();
        // With 600 image columns in a view 400 wide, columns 31 to 35 make layer pixels 18 to 26
        // stale.
        const int from = (int) std::floor (staleColumns.getStart() * scale) - 2;
        const int to = (int) std::ceil (staleColumns.getEnd() * scale) + 2;
        stale = juce::Rectangle<int> (from, 0, to - from, h).getIntersection (waveLayer.getBounds());
    }
    staleColumns = {};
    if (stale.isEmpty())
        return;
    // The strip is emptied first because drawing blends with what the layer already holds.
    waveLayer.clear (stale);
    juce::Graphics g (waveLayer);
    // The whole image is still placed below, so the strip lines up with its surroundings; the clip
    // limits the work to the stale pixels.
    g.reduceClipRegion (stale);
    const auto wf = (float) w, hf = (float) h;
    const auto wi = (float) waveImage.getWidth(), hi = (float) waveImage.getHeight();
    // The waveform mirrored about the middle line.
    g.drawImageTransformed (waveImage, juce::AffineTransform::scale (wf / wi, -(hf / 2.0f) / hi).translated (0.0f, hf / 2.0f));
    g.drawImage (waveImage, 0, (int) (hf / 2.0f), w, (int) (hf / 2.0f), 0, 0, (int) wi, (int) hi);
}

void StutterUI::MeasureViewer::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    using namespace stutter_view;
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;
    updateWaveLayer();
    g.drawImageAt (waveLayer, 0, 0);

    const int n = processor->getCaptureLength();
    if (n > 0)
    {
        const auto scale = w / (float) n;
        g.setColour (cursorColour);
        // The cursor stands where the drawing has got to, not at the record position, so it stays
        // at the edge of the new waveform.
        g.drawVerticalLine ((int) ((float) drawnUpTo * scale), 0.0f, h);

        const auto start = (float) processor->getGrainPosition();
        const auto length = processor->getEffectiveGrainLength();
        g.setColour (grainColour.withAlpha (processor->isActive() ? 0.7f : 0.3f));
        g.fillRect (start * scale, 0.0f, length * scale, h);
        g.drawVerticalLine ((int) ((start + (float) processor->getGrainBufferLength()) * scale), 0.0f, h);

        const auto window = scale * processor->getGrainWindowSamples();
        // Below this width the bars, drawn 2 pixels narrower than their step, would hardly show.
        // The test also keeps the loop finite, as a step of 0 would never reach w.
        if (window > 4.0f)
        {
            g.setColour (windowRuler);
            for (float x = 0.0f; x < w; x += window)
                g.fillRect (x + 1.0f, 2.0f, window - 2.0f, 10.0f);
        }
        const auto grain = scale * processor->getGrainLengthSamples();
        if (grain > 4.0f)
        {
            g.setColour (lengthRuler);
            for (float x = 0.0f; x < w; x += grain)
                g.fillRect (x + 1.0f, 14.0f, grain - 2.0f, 5.0f);
        }
    }
    drawLightSpot (g, *this);
}

// Left to right is position and bottom to top is size: in a view of 400 by 100, the point (100,
// 25) gives 0.25 and 0.75. A drag beyond the edges is held to 0 or 1.
void StutterUI::MeasureViewer::setFromPointer (juce::Point<float> position)
{
    const auto w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    if (positionParam != nullptr)
        positionParam->setValueNormalised (juce::jlimit (0.0f, 1.0f, position.x / w), true);
    if (sizeParam != nullptr)
        sizeParam->setValueNormalised (juce::jlimit (0.0f, 1.0f, 1.0f - position.y / h), true);
}

void StutterUI::MeasureViewer::mouseDown (const juce::MouseEvent& e)
{
    if (triggerParam != nullptr)
    {
        triggerParam->setValueNormalised (1.0f, true);
        // Live, a press also switches the effect on through the host; mouseUp() lets go of the
        // trigger but leaves this on.
        if (processor->getLiveParam().getRealValue() == 1.0f)
            if (auto* host = processor->getEnabledParam().getHostParameter())
                host->setValueNotifyingHost (1.0f);
    }
    // The gestures open before the first value is set, so the jump to the pressed point belongs to
    // them too.
    for (auto* param : { positionParam, sizeParam })
        if (param != nullptr)
            param->beginGesture();
    setFromPointer (e.position);
}

void StutterUI::MeasureViewer::mouseDrag (const juce::MouseEvent& e)
{
    setFromPointer (e.position);
}

void StutterUI::MeasureViewer::mouseUp (const juce::MouseEvent&)
{
    // Live, the trigger is held only while pressed; otherwise the stutter stays on.
    if (triggerParam != nullptr && processor->getLiveParam().getRealValue() == 1.0f)
        triggerParam->setValueNormalised (0.0f, true);
    for (auto* param : { positionParam, sizeParam })
        if (param != nullptr && param->isGestureActive())
            param->endGesture();
}

//==============================================================================
StutterUI::StutterUI (StutterProcessor& p)
    : processor (&p)
    , thruMeter (&p.getThruNode(), "Thru")
    , stutterMeter (&p.getStutterNode(), "Stutters")
    , measureViewer (p)
{
    EffectPanelParts::addParamSliders (*this, p, sliders);
    const std::pair<int, const char*> shownNames[] = { { 2, "Size" }, { 3, "Window" }, { 4, "Freq" }, { 5, "Move" }, { 6, "Position" }, { 7, "Fade" } };
    // The indices are the sliders' places in the array, which yields null for one that is not
    // there.
    for (const auto& [index, name] : shownNames)
        if (auto* slider = sliders[index])
            slider->setDisplayName (name);

    addAndMakeVisible (thruMeter);
    addAndMakeVisible (stutterMeter);
    addAndMakeVisible (measureViewer);
    for (auto* button : { &gateButton, &dynamicsButton })
    {
        button->setClickingTogglesState (true);
        addAndMakeVisible (button);
        button->addListener (this);
    }
    // The switches start off and do not read the processor's flags back.
    gateButton.onClick = [this]
    { processor->setGateEnabled (gateButton.getToggleState()); };
    dynamicsButton.onClick = [this]
    { processor->setDynamicsEnabled (dynamicsButton.getToggleState()); };
    // Set last, as it can call resized() at once, which places the children added above.
    setSize (defaultWidth, defaultHeight);
}

StutterUI::~StutterUI()
{
    for (auto* button : { &gateButton, &dynamicsButton })
        button->removeListener (this);
}

void StutterUI::resized()
{
    using namespace stutter_view;
    const int w = getWidth(), h = getHeight();
    measureViewer.setBounds (4, 4, w - 68, h / 2 - 8);
    stutterMeter.setBounds (w - 60, 0, 30, 3 * h / 4);
    thruMeter.setBounds (w - 30, 0, 30, 3 * h / 4);
    gateButton.setBounds (4, h / 2 + 4, 100, 25);
    dynamicsButton.setBounds (4, h / 2 + 34, 100, 25);
    // Knob i starts at 150 + (i - 2) * 80, so knob 7 ends at 630 whatever the panel's width.
    for (int i = firstGrainKnob; i <= lastGrainKnob; ++i)
        EffectPanelParts::place (sliders, i, { firstKnobX + (i - firstGrainKnob) * knobSide, h / 2 + 4, knobSide, knobSide });
    // Runs after the loop, when the knobs that have a place are known; 0 and 1 get none from it.
    EffectPanelParts::hideUnplaced (sliders);
}
