/*
 * Lays out two deck pages, one for scratching and one for slicing, whose sliders and buttons are
 * bound to the deck's parameters by index. Pressing the scratch slider writes the touch parameter
 * as 1, and the next mouse-up or the destructor writes it back to 0. The slicer also shows a level
 * picture: a timer and paint both call capture, which copies levels from the deck only when the
 * bar number has changed. Without a deck the pages still build, with null parameters.
 */
#include "ui/turntable/ScratchPages.h"

#include "core/shared/MySharedData.h"
#include "turntable/Turntable.h"
#include "ui/widgets/ShowingTimer.h"

namespace scratch_pages
{
MidiParam* deckParam (Turntable* d, int index)
{
    return d != nullptr ? &d->getDeckParam (index) : nullptr;
}
} // namespace scratch_pages

//==============================================================================
tt_ScratchControl::tt_ScratchControl (Turntable* d)
    : deck (d)
    , scratch (scratch_pages::deckParam (d, Turntable::freqTargetIndex))
    , touch (scratch_pages::deckParam (d, Turntable::touchIndex))
    , friction (scratch_pages::deckParam (d, Turntable::frictionIndex))
    , sensitivity (scratch_pages::deckParam (d, Turntable::sensitivityIndex))
{
    setName ("Scratch");
    setComponentID ("Scratch" + juce::String (d != nullptr ? d->getIndex() : 0));
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    // Events of the child controls arrive here too, which is how mouseDown sees a press on the
    // slider.
    addMouseListener (this, true);
    scratch.setDisplayName ("Scratch");
    touch.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff0000ff));
    addAndMakeVisible (scratch);
    addAndMakeVisible (friction);
    addAndMakeVisible (sensitivity);
    addAndMakeVisible (touch);
    setSize (150, 200);
}

tt_ScratchControl::~tt_ScratchControl()
{
    removeMouseListener (this);
    // A page closed mid-press gets no mouse-up.
    release();
}

void tt_ScratchControl::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != &scratch || deck == nullptr)
        return;
    holding = true;
    deck->setControlParam (Turntable::touchIndex, 1.0f);
}

void tt_ScratchControl::mouseUp (const juce::MouseEvent&)
{
    // The release of the slider's press, wherever the pointer is now: the framework sends it
    // to the pressed slider, so it always ends the hold.
    release();
}

void tt_ScratchControl::release()
{
    // Only a hold begun by mouseDown is undone, so releasing the friction slider leaves a touch
    // set by other means alone.
    if (holding && deck != nullptr)
        deck->setControlParam (Turntable::touchIndex, 0.0f);
    holding = false;
}

void tt_ScratchControl::resized()
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    scratch.setBounds (0, 0, 20, getHeight());
    // The fractions are of the page's size: at 150 by 200 the touch button lands at (40, 155), 75
    // by 40.
    const auto place = [w, h] (juce::Component& c, float x, float y, float cw, float ch)
    { c.setBounds (juce::Rectangle<float> (x * w, y * h, cw * w, ch * h).toNearestInt()); };
    place (friction, 0.3375f, 0.001f, 0.35f, 0.35f);
    place (sensitivity, 0.3375f, 0.4f, 0.35f, 0.35f);
    place (touch, 0.2675f, 0.775f, 0.5f, 0.2f);
}

//==============================================================================
LoopWaveform::LoopWaveform (Turntable* d)
    : deck (d)
{
    setOpaque (true);
}

void LoopWaveform::visibilityChanged()
{
    runTimerWhileShowing (*this, *this, 50);
}

int LoopWaveform::lineX() const
{
    return deck != nullptr ? (int) ((float) getWidth() * (float) deck->getMeasurePhase()) : 0;
}

void LoopWaveform::timerCallback()
{
    // Called ahead of the test, since the || would skip it whenever the line had moved.
    const bool captured = capture();
    if (shown.changed ({ (double) lineX() }) || captured)
        repaint();
}

bool LoopWaveform::capture()
{
    // Position 17 in a metre of four gives bar 4. Without a position the bar is 0, which is also
    // lastBar's first value, so a deck that has seen no other bar takes no picture.
    int bar = 0;
    const auto position = sharedData->getTransportPosition();
    if (position.hasValue() && position->getPpqPosition().hasValue() && position->getTimeSignature().hasValue()
        && position->getTimeSignature()->numerator > 0)
        bar = (int) (*position->getPpqPosition() / (double) position->getTimeSignature()->numerator);
    // lastBar is left alone while a slice is triggered, so a bar change missed meanwhile is caught
    // by the first call afterwards.
    if (bar == lastBar || deck == nullptr || deck->getDeckParam (Turntable::sliceTriggerIndex).getRealValue() != 0.0f)
        return false;
    lastBar = bar;
    // paint reads the second half only, entries w to 2w - 1.
    const auto& strip = deck->getWaveformStrip (2 * getWidth(), 2.0f);
    levels.assign (strip.begin(), strip.end());
    return true;
}

void LoopWaveform::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    const int w = getWidth(), h = getHeight();
    g.fillAll (findColour (10000));
    capture();
    g.setColour (findColour (10001));
    for (int i = 1; i < 8; ++i)
        g.drawVerticalLine (w * i / 8, 5.0f, (float) h - 5.0f);
    // After widening, the kept levels are too few for index w + i; the picture returns with the
    // next capture.
    if (w <= 0 || (int) levels.size() < 2 * w)
        return;
    juce::Path path;
    path.startNewSubPath (0.0f, 0.0f);
    for (int i = 0; i < w; ++i)
        path.lineTo ((float) i, (float) h / 2.0f * levels[(size_t) (w + i)]);
    path.lineTo ((float) w, 0.0f);
    auto mirror = path;
    mirror.applyTransform (juce::AffineTransform::verticalFlip (0.0f));
    path.addPath (mirror);
    // A silent measure has no height to scale, so its flat line is only moved to the middle.
    if (path.getBounds().getHeight() <= 0.01f)
        path.applyTransform (juce::AffineTransform::translation (0.0f, (float) h / 2.0f));
    else
        path.scaleToFit (0.0f, 10.0f, (float) w, (float) h - 20.0f, true);
    g.setColour (findColour (10001));
    g.fillPath (path);
    g.setColour (findColour (10020));
    g.strokePath (path, juce::PathStrokeType (1.0f));
    g.setColour (findColour (10005));
    g.drawVerticalLine (lineX(), 4.0f, (float) h - 4.0f);
    auto edge = getLocalBounds().toFloat();
    drawLightEdge (g, *this, edge, 2.0f, 1.0f, false);
}

//==============================================================================
tt_Slicer::tt_Slicer (Turntable* d)
    : shared (MySharedData::getInstance())
    , deck (d)
    , stutter (scratch_pages::deckParam (d, Turntable::sliceLengthIndex))
    , pitch (scratch_pages::deckParam (d, Turntable::playSpeedIndex))
    , waveform (d)
{
    setName ("Slicer");
    setComponentID ("Slicer" + juce::String (d != nullptr ? d->getIndex() : 0));
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    addMouseListener (this, true);
    stutter.setDisplayName ("Stutter");
    pitch.setDisplayName ("Pitch");
    addAndMakeVisible (stutter);
    addAndMakeVisible (pitch);
    addAndMakeVisible (waveform);
    for (int i = 0; i < Turntable::numSlices; ++i)
    {
        auto* button = slices.add (new BW_Button (scratch_pages::deckParam (d, Turntable::firstSliceIndex + i)));
        button->setSquare (3);
        addAndMakeVisible (button);
    }
    setSize (350, 200);
}

void tt_Slicer::resized()
{
    const int w = getWidth(), h = getHeight();
    // Multiplying before dividing spreads the rounding: at 350 wide the buttons are 43 wide and
    // start at 0, 43, 87, 131 and so on.
    for (int i = 0; i < slices.size(); ++i)
        slices[i]->setBounds (i * w / 8, 0, w / 8, 22);
    waveform.setBounds (0, 22, w, 55);
    // What is left under the 22 and 55 pixel rows gives the two squares their side, 123 at a
    // height of 200.
    const int s = h - 77;
    stutter.setBounds (0, 77, s, s);
    pitch.setBounds (s, 77, s, s);
}
