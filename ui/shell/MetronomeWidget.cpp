/*
 * Shows the beat of the shared transport, and shows and sets its tempo, in two parts that each
 * poll it. The display works out its beat on a display tick and repaints only when the stopped
 * state, the bar length or the beat differs; paint derives the same values again. The widget's
 * timer copies the tempo into the field, while taps and typed text go the other way through
 * setBpm. The same timer drops a first tap that got no second one.
 */
#include "ui/shell/MetronomeWidget.h"

#include "core/shared/MySharedData.h"
#include "ui/widgets/NameAndValueLabel.h"
#include "ui/widgets/ShowingTimer.h"

#include <cmath>

namespace
{
constexpr juce::uint32 tapPendingColour = 0xffffd700;
constexpr int fallbackBeatsPerBar = 4;
} // namespace

//==============================================================================
MetronomeDisplay::MetronomeDisplay()
    : sharedData (MySharedData::getInstance())
{
}

MetronomeDisplay::~MetronomeDisplay() = default;

int MetronomeDisplay::beatsPerBar (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    if (! position.hasValue())
        return fallbackBeatsPerBar;
    const auto signature = position->getTimeSignature();
    // A host may send a numerator of 0; dividing the width or the beat by it is meaningless.
    return signature.hasValue() && signature->numerator >= 1 ? signature->numerator : fallbackBeatsPerBar;
}

void MetronomeDisplay::visibilityChanged()
{
    // Being on screen depends on the component's own visibility and on its parents, so both
    // callbacks ask again.
    tickWhileShowing (*this, *this);
}

void MetronomeDisplay::parentHierarchyChanged()
{
    tickWhileShowing (*this, *this);
}

bool MetronomeDisplay::displayTick()
{
    // An ancestor that hides tells no child: the tick finds out.
    tickWhileShowing (*this, *this);
    if (! isOnScreen (*this))
        return false;
    const auto position = sharedData->getTransport().getPosition();
    // Only a reported tempo of 0 counts as stopped. A missing position does not: it reads as beat
    // 0 of 4, so one cell is lit.
    const auto stopped = position.hasValue() && position->getBpm().hasValue() && *position->getBpm() == 0.0;
    const auto n = beatsPerBar (position);
    const auto ppq = position.hasValue() ? position->getPpqPosition().orFallback (0.0) : 0.0;
    // At position 6.7 with 4 beats, (int) 6.7 % 4 is 2. The fraction is cut before the comparison,
    // so movement within a beat causes no repaint.
    if (! shown.changed ({ stopped ? 1.0 : 0.0, (double) n, (double) ((int) ppq % n) }))
        return false;
    repaint();
    return true;
}

void MetronomeDisplay::paint (juce::Graphics& g)
{
    const auto position = sharedData->getTransport().getPosition();
    if (position.hasValue())
        if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm == 0.0)
            return;

    const auto n = beatsPerBar (position);
    const auto ppq = position.hasValue() ? position->getPpqPosition().orFallback (0.0) : 0.0;
    const auto beat = (int) ppq % n;
    // A width of 62 and 4 beats give 15.5 per cell; each is drawn 1 narrower, which leaves a gap
    // between neighbours.
    const auto w = (float) getWidth() / (float) n;
    const bool lightPalette = findColour (10021).getBrightness() >= 0.5f;

    auto c = findColour (10005);
    for (int k = 0; k <= beat; ++k)
    {
        // The change accumulates from cell to cell: the third one has 0.95 cubed, about 0.86, of
        // the starting brightness.
        c = c.withRotatedHue (0.02f).withMultipliedBrightness (0.95f);
        const juce::Rectangle<float> cell ((float) k * w, 0.0f, w - 1.0f, (float) getHeight());
        g.setColour (c);
        g.fillRect (cell);
        if (lightPalette)
        {
            g.setColour (c.withMultipliedBrightness (0.5f));
            g.drawRect (cell, 1.0f);
        }
    }
}

//==============================================================================
MetronomeWidget::MetronomeWidget()
    : sharedData (MySharedData::getInstance())
{
    bpmLabel.setText ("120", juce::dontSendNotification);
    // One click opens the editor, and losing the focus keeps the typed text instead of discarding
    // it.
    bpmLabel.setEditable (true, false, false);
    bpmLabel.addListener (this);

    tapButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    tapButton.setColour (juce::TextButton::textColourOffId, findColour (10006));
    tapButton.addListener (this);

    addAndMakeVisible (tapButton);
    addAndMakeVisible (display);
    addAndMakeVisible (bpmLabel);
    startTimer (refreshMs);
}

MetronomeWidget::~MetronomeWidget()
{
    tapButton.removeListener (this);
    bpmLabel.removeListener (this);
}

void MetronomeWidget::resized()
{
    const auto h = getHeight();
    tapButton.setBounds (tapButtonX, 2, 30, h - 4);
    bpmLabel.setBounds (tapButton.getRight(), 3, 40, h - 6);
    // The display takes what is left: at the bar width of 160 it starts at 95 and is 62 wide.
    display.setBounds (bpmLabel.getRight(), 4, getWidth() - bpmLabel.getRight() - 3, h - 8);
}

void MetronomeWidget::paint (juce::Graphics& g)
{
    g.fillAll (findColour (10000));
    g.setColour (findColour (10001));
    g.drawRect (getLocalBounds(), 1);
    g.setColour (findColour (10006));
    // The tap button starts at 25: the word keeps clear of it, narrowed or smaller if it must.
    const juce::Rectangle<int> area (3, 0, tapButtonX - 4, getHeight());
    if (const auto font = fontForWholeLine (juce::Font (11.0f, juce::Font::italic), bpmText, (float) area.getWidth()))
    {
        g.setFont (*font);
        g.drawFittedText (bpmText, area, juce::Justification::centredLeft, 1, 0.8f);
    }
}

double MetronomeWidget::bpmFromText (const juce::String& text)
{
    const auto value = text.getDoubleValue();
    // jlimit works by comparisons, which NaN would pass through unchanged, so it is caught first.
    // Text without a leading number reads as 0 and is raised to 20.
    if (std::isnan (value))
        return minimumBpm;
    return juce::jlimit (minimumBpm, maximumBpm, value);
}

void MetronomeWidget::clearTap()
{
    // 0 is the mark for "no tap pending" that isTapPending tests.
    tapTime = 0.0;
    tapButton.setColour (juce::TextButton::buttonOnColourId, findColour (10001));
    tapButton.setColour (juce::TextButton::textColourOffId, findColour (10006));
}

void MetronomeWidget::buttonClicked (juce::Button* button)
{
    if (button != &tapButton)
        return;

    const auto now = clock();
    if (isTapPending())
    {
        // Two taps at the same instant read as infinitely fast: the maximum.
        const auto interval = now - tapTime;
        // Taps 500 ms apart give 60000 / 500 = 120 BPM; 100 ms would give 600 and is limited to
        // 300.
        const auto bpm = interval > 0.0 ? juce::jlimit (minimumBpm, maximumBpm, 60000.0 / interval) : maximumBpm;
        sharedData->getTransport().setBpm ((float) bpm);
        // The pair is used up here, so a third tap starts a new measurement.
        clearTap();
        return;
    }

    tapTime = now;
    tapButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (tapPendingColour));
    tapButton.setColour (juce::TextButton::textColourOffId, juce::Colours::black);
}

void MetronomeWidget::labelTextChanged (juce::Label* label)
{
    if (label == &bpmLabel)
        sharedData->getTransport().setBpm ((float) bpmFromText (bpmLabel.getText()));
}

void MetronomeWidget::timerCallback()
{
    const auto position = sharedData->getTransport().getPosition();
    const auto bpm = position.hasValue() ? position->getBpm() : juce::Optional<double>();
    // An infinite or NaN tempo enters neither branch and leaves the field as it was.
    if (bpm.hasValue() && std::isfinite (*bpm))
    {
        // Label::setText closes an open editor, so a steady tempo must not rewrite the text on
        // each tick.
        if (*bpm != shownBpm)
        {
            // The cast cuts the fraction: 128.7 shows as 128. Without dontSendNotification that
            // cut value would come back through labelTextChanged and become the transport's tempo.
            bpmLabel.setText (juce::String ((juce::int64) *bpm), juce::dontSendNotification);
            shownBpm = *bpm;
        }
    }
    else if (! bpm.hasValue())
    {
        bpmLabel.setText ("120", juce::dontSendNotification);
        shownBpm = 120.0;
    }

    if (isTapPending() && clock() - tapTime > tapExpiryMs)
        clearTap();
}
