/*
 * Draws a compressor's output level against its input level over a dB scale that gives the loud
 * end more room. hasNewFrame decides whether a frame is due; paint then rebuilds the cached
 * background and curve if their inputs changed, shows the fading trail, drains the waiting level
 * pairs and draws the curve, ball and threshold line on top. The trail lives in two images that
 * swap roles through flag after every paint. Drags run the same scale backwards, through
 * positionToLevel, to set the threshold.
 */
#include "ui/effect_editors/TransferCurve.h"

#include "effects/dynamics/CompressorProcessor.h"
#include "parameters/MidiParam.h"
#include "ui/effect_editors/GraphColourIds.h"
#include "ui/effect_editors/GraphFrameInputs.h"

#include <cmath>

namespace
{
// hasNewFrame and the drain in drainPairs share this count, so a frame is asked for at the same
// queue length that the drain is given.
constexpr int minimumPairs = 5;
constexpr float histogramDecay = 0.97f;
} // namespace

TransferCurve::TransferCurve (CompressorProcessor* c)
    : compressor (c)
{
    for (auto& image : images)
        image = juce::Image (juce::Image::ARGB, 400, 400, true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

TransferCurve::~TransferCurve() = default;

MidiParam* TransferCurve::param (int index) const
{
    return compressor->getParam (index);
}

// Inverts positionToLevel: with a floor of -60 dB and exponent 1.5, -30 dB gives 0.5^(2/3), about
// 0.63 of the way down. The negated comparison also sends NaN to the floor position, and the two
// early returns keep the base of pow between 0 and 1.
float TransferCurve::levelToPosition (float level) const noexcept
{
    if (! (level > floorDb))
        return 1.0f;
    if (level >= 0.0f)
        return 0.0f;
    return std::pow (level / floorDb, 1.0f / exponent);
}

// Position 0.5 gives -60 * 0.5^1.5, about -21.2 dB, so the upper half of the view covers roughly
// the top 21 dB. Positions outside 0 to 1 are clamped, and a non-finite one counts as the floor.
float TransferCurve::positionToLevel (float u) const noexcept
{
    return floorDb * std::pow (juce::jlimit (0.0f, 1.0f, std::isfinite (u) ? u : 1.0f), exponent);
}

// lastInput and lastOutput are fractions running right and up, so the output is flipped for y,
// which grows downwards.
juce::Point<float> TransferCurve::ballCentre() const noexcept
{
    return { lastInput * (float) getWidth(), (1.0f - lastOutput) * (float) getHeight() };
}

bool TransferCurve::hasNewFrame()
{
    frameValues.clearQuick();
    collectCompressorLaw (*compressor, frameValues);
    // Compared before the return expression, so the comparison runs on every call and not just
    // when the trail has faded out.
    const bool moved = shown.changed (frameValues.getRawDataPointer(), (size_t) frameValues.size());
    // A pair takes one entry from each queue, so the shorter queue decides.
    if (juce::jmin (compressor->inputLevelQueue->getNumReady(), compressor->outputLevelQueue->getNumReady()) >= minimumPairs)
        framesSincePairs = 0;
    // The counter starts above fadingFrames, so a new graph does not count as fading. After a
    // reset, the call that found the pairs is number 1 and the trail keeps frames coming up to
    // call 60.
    return ++framesSincePairs <= fadingFrames || moved;
}

void TransferCurve::resized()
{
    // Below 30 pixels in either direction the trail images and the histogram layout keep their
    // last size; paint copes with the mismatch by stretching the trail.
    const int w = getWidth(), h = getHeight();
    if (w < 30 || h < 30)
        return;
    for (auto& image : images)
    {
        image = image.rescaled (w, h, juce::Graphics::lowResamplingQuality);
    }
    scatter.layOut ((float) h);
}

void TransferCurve::buildCurve()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    curve.clear();
    // The empty sub-paths keep the bounds on the whole view.
    curve.startNewSubPath (0.0f, 0.0f);
    curve.startNewSubPath (w, h);
    curve.startNewSubPath (0.0f, h);
    // Column b is read as an input level, from the floor at the left towards 0 dB at the right. In
    // a view 200 wide, column 100 is about -21.2 dB: with no gain reduction it lands at half the
    // height, on the diagonal; with 6 dB of it, -27.2 dB lands at about 0.59 of the height.
    for (int b = 0; (float) b < w; ++b)
    {
        const float in = positionToLevel (1.0f - (float) b / w);
        const float gr = compressor->getGainReductionForLevel (LevelScatter::toLinear (in));
        curve.lineTo ((float) b, levelToY (in - gr));
    }
}

void TransferCurve::drainPairs (juce::Image& into, float thresholdY)
{
    const float w = (float) getWidth();
    const auto glow = findColour (GraphColourIds::glow);
    juce::Graphics g (into);
    scatter.drain (*compressor->inputLevelQueue, *compressor->outputLevelQueue, minimumPairs, histogramDecay,
                   [&] (int i, int n, float inDb, float outDb)
                   {
                       // m is 0 for pair 0 and 1 for pair n - 1, so alpha rises from 0.297 to 0.33
                       // and later pairs are slightly stronger.
                       const float m = (float) i / (float) (n - 1);
                       // Overwritten pair by pair, so after the drain both hold the last pair
                       // delivered, which is where paint puts the ball.
                       lastInput = 1.0f - levelToPosition (inDb);
                       lastOutput = 1.0f - levelToPosition (outDb);
                       scatter.light (lastInput, lastOutput);
                       const float y = levelToY (outDb);
                       // The hue turns by 0.03 of the circle for every 40 pixels between the dot
                       // and the threshold line.
                       g.setColour (glow.withAlpha ((0.9f + 0.1f * m) * 0.33f).withRotatedHue (std::abs (y - thresholdY) / 40.0f * 0.03f));
                       g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre ({ lastInput * w, y }));
                   });
}

void TransferCurve::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto panel = findColour (GraphColourIds::panel);
    const auto back = findColour (GraphColourIds::background);

    // The background and the curve change only with the size, the colours or a parameter.
    curveValues.clearQuick();
    collectCompressorLaw (*compressor, curveValues);
    curveValues.addArray ({ (double) w, (double) h, (double) panel.getARGB(), (double) back.getARGB() });
    if (curveInputs.changed (curveValues.getRawDataPointer(), (size_t) curveValues.size()) || ! background.isValid())
    {
        buildCurve();
        curveOutline.clear();
        juce::PathStrokeType (1.75f).createStrokedPath (curveOutline, curve);
        background = juce::Image (juce::Image::ARGB, juce::jmax (1, getWidth()), juce::jmax (1, getHeight()), true);
        juce::Graphics bg (background);
        bg.fillAll (back.withAlpha (0.66f));
        LevelScatter::shadeBelowDiagonal (bg, w, h, panel.withAlpha (0.15f));
    }

    auto& current = images[flag ? 1 : 0];
    auto& other = images[flag ? 0 : 1];
    LevelScatter::fadeAndShrink (current, other);
    // The trail on show is the last one faded by one step, as `other` starts, over the background.
    if (composite.getBounds() != background.getBounds())
        composite = juce::Image (juce::Image::ARGB, background.getWidth(), background.getHeight(), false);
    if (current.getBounds() == background.getBounds())
    {
        LevelScatter::composeLayers (composite, background, current, LevelScatter::trailFade256, nullptr);
        g.drawImageAt (composite, 0, 0);
    }
    else
    {
        g.drawImageAt (background, 0, 0);
        g.setOpacity ((float) LevelScatter::trailFade256 / 256.0f);
        g.drawImage (current, juce::Rectangle<float> (0.0f, 0.0f, w, h));
        g.setOpacity (1.0f);
    }

    const float t = levelToY (param (CompressorProcessor::thresholdIndex)->getRealValue());
    // Drawn after the fade, so new dots enter the stored trail at full strength. They go into the
    // image not on show and are first seen at the next paint, while the ball already uses them in
    // this one.
    drainPairs (other, t);

    {
        juce::Graphics og (other);
        scatter.drawBars (og, w, h, findColour (GraphColourIds::glow), 0.2f);
    }

    g.setColour (panel);
    g.fillPath (curveOutline);

    const auto ball = ballCentre();
    g.setColour (panel.withAlpha (0.5f).withRotatedHue (0.1f * lastInput));
    g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (ball));
    const auto edge = panel.withAlpha (1.0f).withRotatedHue (0.12f * lastInput);
    g.setColour (edge);
    g.drawEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (ball), 1.0f);
    // Starts on the diagonal, where output would equal input, so its vertical length shows how far
    // the newest output lies from its input.
    g.drawLine (lastInput * w, (1.0f - lastInput) * h, ball.x, ball.y, 2.0f);

    g.setColour (panel.withAlpha (0.4f));
    g.drawLine (4.0f, t, w - 4.0f, t, 1.75f);
    flag = ! flag;
}

//==============================================================================
void TransferCurve::setFromPointer (juce::Point<float> p)
{
    const float w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    // The clamp in positionToLevel holds a pointer dragged past the top at 0 dB and one past the
    // bottom at the floor.
    param (CompressorProcessor::thresholdIndex)->setRealValue (positionToLevel (p.y / h));
    param (CompressorProcessor::ratioIndex)->setValueNormalised (juce::jlimit (0.0f, 1.0f, p.x / w), true);
}

void TransferCurve::mouseDown (const juce::MouseEvent& e)
{
    // Both gestures open before the first value is set and close in mouseUp, so the whole drag
    // lies inside them.
    param (CompressorProcessor::thresholdIndex)->beginGesture();
    param (CompressorProcessor::ratioIndex)->beginGesture();
    setFromPointer (e.position);
}

void TransferCurve::mouseDrag (const juce::MouseEvent& e)
{
    setFromPointer (e.position);
}

void TransferCurve::mouseUp (const juce::MouseEvent&)
{
    param (CompressorProcessor::thresholdIndex)->endGesture();
    param (CompressorProcessor::ratioIndex)->endGesture();
}
