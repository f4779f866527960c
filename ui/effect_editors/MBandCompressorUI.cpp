/*
 * Shows and edits the compressor's band thresholds on a strip, with three knobs beside it. The
 * strip keeps no copy of the values: paint, the pointer and the timer all go to the parameters
 * through thresholdOfRow and ratioOfRow. A press or drag writes a threshold and notes the touched
 * band, and endGestures closes what was opened. The timer compares each bar's geometry with its
 * last look, so changes made elsewhere show up too.
 */
#include "ui/effect_editors/MBandCompressorUI.h"

#include "effects/dynamics/MBandCompressorProcessor.h"
#include "parameters/MidiParam.h"
#include "ui/widgets/ShowingTimer.h"

namespace mband_view
{
using M = MBandCompressorProcessor;
constexpr int repaintMs = 50;
// A band's ratio parameter sits one index after its threshold.
constexpr int ratioOffset = 1;
// Row 0 shows the high band.
constexpr int thresholdIndexOfRow[] = { M::hiThresholdIndex, M::midThresholdIndex, M::loThresholdIndex };
} // namespace mband_view

using namespace mband_view;

BandedAudioLevelIndicators::BandedAudioLevelIndicators (MBandCompressorProcessor* p)
    : processor (p)
{
}

BandedAudioLevelIndicators::~BandedAudioLevelIndicators()
{
    endGestures();
}

MidiParam* BandedAudioLevelIndicators::thresholdOfRow (int row) const
{
    // A pointer dragged below the strip yields a row of 3 or more, which ends here as null;
    // callers must also expect null for a parameter that does not exist.
    return juce::isPositiveAndBelow (row, numRows) ? processor->getParamIfExists (thresholdIndexOfRow[row]) : nullptr;
}

MidiParam* BandedAudioLevelIndicators::ratioOfRow (int row) const
{
    return juce::isPositiveAndBelow (row, numRows) ? processor->getParamIfExists (thresholdIndexOfRow[row] + ratioOffset) : nullptr;
}

float BandedAudioLevelIndicators::barStart (int row) const
{
    const auto* t = thresholdOfRow (row);
    const float w = (float) getWidth();
    // This comes to the normalised value times the width: 0.25 on a 300 px strip starts the bar at
    // 75. Without a parameter the bar is empty.
    return t != nullptr ? w - (1.0f - t->getNormalisedValue()) * w : w;
}

float BandedAudioLevelIndicators::rampEnd (int row) const
{
    const auto* q = ratioOfRow (row);
    const float w = (float) getWidth();
    const float b = w - barStart (row);
    // With w = 300 and a bar from 200, a ratio of 0.5 ends the ramp at 251 and a ratio of 1 at
    // 201. The extra pixel keeps the end off the start at ratio 1.
    return w + 1.0f - (q != nullptr ? q->getRealValue() : 1.0f) * b;
}

void BandedAudioLevelIndicators::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    g.setGradientFill (juce::ColourGradient (findColour (10020), 0.0f, 0.0f, findColour (10000), w, 0.0f, false));
    g.fillAll();
    for (int row = numRows; --row >= 0;)
    {
        const float xs = barStart (row);
        const float b = w - xs;
        const auto y0 = (float) rowTop[row];
        if (b > 0.0f)
        {
            g.setGradientFill (juce::ColourGradient (findColour (10020), xs, 0.0f, findColour (10034), rampEnd (row), 0.0f, false));
            g.fillRect (xs, y0, b, (float) barHeight);
        }
        g.setColour (findColour (10020));
        g.drawRect (xs, y0, b + 1.0f, (float) barHeight, 1.0f);
    }
    g.setColour (findColour (10006));
    g.drawRect (0, 0, getWidth(), getHeight() - 1, 1);
}

void BandedAudioLevelIndicators::setFromPointer (juce::Point<float> p)
{
    // Under 3 px a row is no pixel high: nothing to aim at.
    const int rowHeight = getHeight() / numRows;
    if (rowHeight <= 0 || getWidth() <= 0 || p.y < 0.0f)
        return;
    // The cast truncates towards zero, so a y just above the strip would land in row 0 had it not
    // been refused before.
    const int row = (int) (p.y / (float) rowHeight);
    auto* t = thresholdOfRow (row);
    if (t == nullptr)
        return;
    // A drag across rows opens one gesture per band, at its first touch, and keeps them all open
    // until endGestures.
    if (touched[(size_t) row] == nullptr)
    {
        touched[(size_t) row] = t;
        t->beginGesture();
    }
    // The inverse of barStart, so the bar's left edge follows the pointer.
    t->setValueNormalised (juce::jlimit (0.0f, 1.0f, p.x / (float) getWidth()), true);
    repaint();
}

void BandedAudioLevelIndicators::endGestures()
{
    // Each slot is emptied before its endGesture call, so a repeated call finds nothing to end
    // twice.
    for (auto& t : touched)
        if (t != nullptr)
            std::exchange (t, nullptr)->endGesture();
}

void BandedAudioLevelIndicators::mouseDown (const juce::MouseEvent& e)
{
    endGestures();
    setFromPointer (e.position);
}

void BandedAudioLevelIndicators::mouseDrag (const juce::MouseEvent& e)
{
    setFromPointer (e.position);
}

void BandedAudioLevelIndicators::mouseUp (const juce::MouseEvent&)
{
    endGestures();
}

void BandedAudioLevelIndicators::visibilityChanged()
{
    // A strip hidden in mid-drag may get no mouseUp, which would leave the host's gesture open.
    if (! isVisible())
        endGestures();
    runTimerWhileShowing (*this, *this, repaintMs);
}

void BandedAudioLevelIndicators::parentHierarchyChanged()
{
    runTimerWhileShowing (*this, *this, repaintMs);
}

void BandedAudioLevelIndicators::timerCallback()
{
    // Asked again at each tick because hiding a parent calls neither visibilityChanged nor
    // parentHierarchyChanged on this component.
    runTimerWhileShowing (*this, *this, repaintMs);
    const auto colour = [this] (int id)
    { return (double) findColour (id).getARGB(); };
    const bool whole = shownStrip.changed ({ (double) getWidth(), (double) getHeight(), colour (10000), colour (10006), colour (10020), colour (10034) });
    // changed() stands before the test of whole so that each row's record is renewed even when the
    // full repaint covers it.
    for (int row = 0; row < numRows; ++row)
        if (shownRows[(size_t) row].changed ({ (double) barStart (row), (double) rampEnd (row) }) && ! whole)
            repaint (0, rowTop[row], getWidth(), barHeight);
    if (whole)
        repaint();
}

//==============================================================================
MBandCompressorUI::MBandCompressorUI (MBandCompressorProcessor* p)
    : processor (p)
    , strip (std::make_unique<BandedAudioLevelIndicators> (p))
{
    addAndMakeVisible (*strip);
    ratioSlider = std::make_unique<BW_Slider> (p->getParamIfExists (M::loThresholdIndex + ratioOffset));
    midMixSlider = std::make_unique<BW_Slider> (p->getParamIfExists (M::midMixIndex));
    hiMixSlider = std::make_unique<BW_Slider> (p->getParamIfExists (M::hiMixIndex));
    // resized uses the knobs and the strip unchecked, so all must exist before the panel gets a
    // size.
    for (auto* s : { ratioSlider.get(), midMixSlider.get(), hiMixSlider.get() })
        addAndMakeVisible (s);
}

void MBandCompressorUI::paint (juce::Graphics& g)
{
    const int w = getWidth();
    g.fillAll (findColour (10000));
    g.setColour (findColour (10006));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("slope", w - 100, 10, 70, 17, juce::Justification::centred, false);
    g.drawText ("thres", w - 70, 10, 70, 17, juce::Justification::centred, false);
}

void MBandCompressorUI::resized()
{
    midMixSlider->setBounds (10, 20, 35, 35);
    hiMixSlider->setBounds (10, 60, 35, 35);
    ratioSlider->setBounds (10, 100, 35, 35);
    // A height of 120 gives setFromPointer rows of 40 px, which match rowTop and barHeight;
    // another height would part the drawn rows from those the pointer hits.
    strip->setBounds (50, 20, getWidth() - 140, 120);
}
