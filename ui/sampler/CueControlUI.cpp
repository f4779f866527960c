/*
 * Lets the user place, move and clear a sample player's cues on its waveform, and shows a pad and
 * a clear button for each cue. A press on the waveform either selects a cue or marks a pending
 * spot, and that choice decides what a drag and the two small buttons do next. The page around it
 * hands its player and cue control to the waveform, rebuilds the pads whenever the player changes,
 * and switches player when its timer sees the focus move. Change messages from the player come
 * back through an async update that lays out the markers again.
 */
#include "ui/sampler/CueControlUI.h"

#include "sampler/CueControl.h"
#include "sampler/SamplePlayer.h"

namespace CueControlUILocal
{
// Greatest distance in pixels, to either side, at which the mouse counts as being on a cue. Hover
// and press share it, so the hand cursor appears just where a press would select.
constexpr float nearCue = 10.0f;
constexpr juce::uint32 pendingMarkerColour = 0xffffd700;
} // namespace CueControlUILocal

//==============================================================================
CueWaveform::CueWaveform (SamplePlayer* p, CueControl* cues)
    : WaveformViewer (p)
    , cueControl (cues)
{
    setName ("Cues");
    for (auto* b : { &plusButton, &minusButton })
    {
        b->setColour (juce::TextButton::buttonColourId, findColour (10006));
        b->setColour (juce::TextButton::buttonOnColourId, findColour (10006));
        // Added hidden: layoutButtons shows them once the view is high enough.
        addChildComponent (b);
        b->addListener (this);
    }
}

void CueWaveform::mouseMove (const juce::MouseEvent& e)
{
    if (! clipUsable() || cueControl == nullptr)
        return;
    bool near = false;
    for (int i = 0; i < CueControl::numCues; ++i)
    {
        const auto cue = cueControl->getCue (i);
        // An unset cue is negative and must be skipped; 0 is a valid cue at the start of the clip.
        near = near || (cue >= 0.0f && std::abs (cue * (float) getWidth() - e.position.x) <= CueControlUILocal::nearCue);
    }
    setMouseCursor (near ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
}

void CueWaveform::mouseDown (const juce::MouseEvent& e)
{
    auto* p = player.get();
    if (! clipUsable() || getWidth() <= 0)
        return;
    // The loop doesn't stop at a match, so where two cues lie within reach of the mouse the one
    // with the higher index is selected.
    int near = -1;
    if (cueControl != nullptr)
        for (int i = 0; i < CueControl::numCues; ++i)
        {
            const auto cue = cueControl->getCue (i);
            if (cue >= 0.0f && std::abs (cue * (float) getWidth() - e.position.x) <= CueControlUILocal::nearCue)
                near = i;
        }
    if (near >= 0)
    {
        // A selected cue and a pending spot exclude each other: each branch resets the other's
        // value to -1. mouseDrag and layoutButtons rely on this to tell which of the two is in
        // play.
        selectedCue = near;
        pendingX = -1;
    }
    else
    {
        pendingX = juce::jlimit (0, getWidth(), e.x);
        selectedCue = -1;
        // The audio thread takes the seek at its next block: writing the position here would race its own.
        p->requestSeek ((double) pendingX / (double) getWidth() * (double) p->getClipLength());
    }
    layoutButtons();
    repaint();
}

void CueWaveform::mouseDrag (const juce::MouseEvent& e)
{
    if (getWidth() <= 0)
        return;
    // Clamped, so a drag past either edge holds the cue or the marker at that edge.
    const auto x = juce::jlimit (0, getWidth(), e.x);
    // The pixel is mapped through the shown range: at x 100 of 400, with a start of 0.25 and a
    // span of 0.5, the cue becomes 0.25 * 0.5 + 0.25 = 0.375. Without a selected cue just the
    // pending marker moves; the seek was requested on the press and is not repeated here.
    if (selectedCue >= 0 && cueControl != nullptr)
        cueControl->setCue (selectedCue, (float) x / (float) getWidth() * rangeSpan + rangeStart);
    else
        pendingX = x;
    repaint();
}

void CueWaveform::buttonClicked (juce::Button* button)
{
    if (button == &plusButton)
    {
        if (pendingX < 0 || cueControl == nullptr || getWidth() <= 0)
            return;
        // Takes the lowest free slot. With every cue set the loop ends without a change and the
        // pending spot stays marked.
        for (int i = 0; i < CueControl::numCues; ++i)
            if (cueControl->getCue (i) < 0.0f)
            {
                cueControl->setCue (i, (float) pendingX / (float) getWidth() * rangeSpan + rangeStart);
                // The spot has become a cue, so it is handed over as the selection; layoutButtons
                // then disables "+" and enables "-".
                pendingX = -1;
                selectedCue = i;
                layoutButtons();
                repaint();
                return;
            }
    }
    else if (button == &minusButton)
    {
        if (selectedCue == -1 || cueControl == nullptr)
            return;
        cueControl->clearCue (selectedCue);
        selectedCue = -1;
        // Ends in layoutButtons, which disables "-" now that nothing is selected.
        resized();
    }
    else
    {
        // Buttons other than these two belong to the base viewer, which handles them itself.
        WaveformViewer::buttonClicked (button);
    }
}

void CueWaveform::layoutButtons()
{
    if (! isReadyToPaint())
        return;
    const bool show = getHeight() > 30;
    plusButton.setVisible (show);
    minusButton.setVisible (show);
    // At a width of 400 "+" spans 356 to 376 and "-" 376 to 396, which leaves 4 pixels to the
    // edge. They touch, so paint can back both with one rectangle.
    plusButton.setBounds (getWidth() - 44, 4, 20, 20);
    minusButton.setBounds (getWidth() - 24, 4, 20, 20);
    plusButton.setEnabled (pendingX >= 0);
    minusButton.setEnabled (selectedCue != -1);
}

void CueWaveform::resized()
{
    if (! player)
        return;
    // The base layout runs first, so that the changes below to its button and navigator have the
    // last word.
    WaveformViewer::resized();
    // The cue page loads through its pads and the drop, not through the viewer's button.
    loadButton.setVisible (false);
    if (navigator != nullptr)
        navigator->setBounds (1, 3 * getHeight() / 4, getWidth() - 2, getHeight() / 4);
    layoutButtons();
}

void CueWaveform::paint (juce::Graphics& g)
{
    if (getWidth() < 70)
        return;
    shiftColoursFromParent();
    g.fillAll (findColour (10034));
    // The path is kept between paints and built again only when it has been emptied.
    if (wavePath.isEmpty())
        buildWaveformPath();
    const auto c = findColour (10020);
    g.setColour (c.withMultipliedAlpha (0.5f));
    g.fillPath (wavePath);
    g.setColour (c);
    g.strokePath (wavePath, juce::PathStrokeType (1.2f));
    if (pendingX >= 0)
    {
        g.setColour (juce::Colour (CueControlUILocal::pendingMarkerColour));
        g.drawVerticalLine (pendingX, 2.0f, (float) getHeight() - 2.0f);
    }
    g.setColour (findColour (10000));
    g.fillRect (plusButton.getX() - 1, plusButton.getY() - 1, plusButton.getWidth() * 2 + 2, plusButton.getHeight() + 2);
    drawDropHighlight (g);
}

//==============================================================================
CueControlUI::CueControlUI (SamplePlayer* p)
{
    setName ("Sampler Cues");
    addAndMakeVisible (waveform);
    startTimer (100);
    setSamplePlayer (p);
    // A page container opens at its page's size.
    setSize (400, 200);
}

CueControlUI::~CueControlUI()
{
    stopTimer();
    if (auto* p = player.get())
        p->removeChangeListener (this);
}

// Null is ignored and the present player kept. For a new player the order matters: the listener
// leaves the old player before the reference is replaced, and the buttons bound to the old
// player's parameters go before new ones are made.
void CueControlUI::setSamplePlayer (SamplePlayer* p)
{
    if (p == nullptr)
        return;
    if (auto* old = player.get())
        old->removeChangeListener (this);
    pads.clear();
    clearButtons.clear();
    player = p;
    p->addChangeListener (this);
    cueControl = &p->getCueControl();
    waveform.setCueControl (cueControl);
    waveform.setSamplePlayer (p);
    for (int n = 0; n < CueControl::numCues; ++n)
    {
        // Cue and clear parameters each lie in a consecutive run, one per cue. An index past the
        // player's count gives a button without a parameter, so both arrays still hold one entry
        // per cue, as resized expects.
        const auto cueParam = SamplePlayer::firstCueIndex + n;
        const auto clearParam = SamplePlayer::firstClearCueIndex + n;
        auto* pad = pads.add (new BW_Button (cueParam < p->getNumParams() ? &p->getPlayerParam (cueParam) : nullptr));
        auto* clear = clearButtons.add (new BW_Button (clearParam < p->getNumParams() ? &p->getPlayerParam (clearParam) : nullptr));
        pad->setSquare (1);
        clear->setSquare (1);
        addAndMakeVisible (pad);
        addAndMakeVisible (clear);
    }
    // The new buttons have no bounds yet, and the page's size has not changed to trigger a layout.
    resized();
}

void CueControlUI::timerCallback()
{
    auto* p = player.get();
    // The page stays where it is while its own player has the focus, and also when no player has
    // it. Without a player it doesn't follow the focus at all.
    if (p == nullptr || p->isFocused())
        return;
    if (auto* focused = SamplePlayer::getFocused(); focused != nullptr && focused != p)
        setSamplePlayer (focused);
}

// Several change messages in a row are merged into one pending update, so the markers are laid out
// once for all of them.
void CueControlUI::handleAsyncUpdate()
{
    waveform.layoutCueMarkers();
    repaint();
}

void CueControlUI::resized()
{
    const auto h = getHeight();
    waveform.setBounds (0, 0, getWidth(), 2 * h / 3);
    // An eighth of the width per cue, shared by pad and clear button. At 400 by 200 a column is 50
    // wide, so cue 2 has its pad at x 100 and its clear button at x 125, both 25 wide and 62 high
    // from y 137.
    const auto cw = (float) getWidth() * 0.125f;
    const auto rowY = 2 * h / 3 + 4;
    for (int n = 0; n < pads.size(); ++n)
    {
        pads[n]->setBounds ((int) ((float) n * cw), rowY, (int) (cw / 2.0f), h / 3 - 4);
        clearButtons[n]->setBounds ((int) ((float) n * cw + cw / 2.0f), rowY, (int) (cw / 2.0f), h / 3 - 4);
    }
}
