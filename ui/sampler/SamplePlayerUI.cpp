/*
 * Shows and drives one sample player: a waveform, a mode switch, and launch, play, stop, record
 * and stack buttons bound to the player's parameters. The buttons and the mode switch read the
 * player's state afresh in each paint instead of keeping a copy. Change messages from the player
 * bring repaints and a new layout, while the launch button runs a timer of its own to blink during
 * a wait. A missing player is allowed throughout: the buttons then have no parameter and the
 * state-dependent drawing is left out.
 */
#include "ui/sampler/SamplePlayerUI.h"

#include "core/shared/MySharedData.h"
#include "sampler/SamplePlayer.h"
#include "ui/widgets/ButtonBackground.h"

namespace SamplePlayerUILocal
{
constexpr juce::uint32 recordingColour = 0xffff3030;
constexpr juce::uint32 waitingColour = 0xffffd700;
// The transport state in which the launch button blinks. Its paint starts the timer on this value
// and its timer callback stops on any other, so both have to test the same one.
constexpr int waitingState = 8;

// Gives null for a missing player or an index past its parameter count, so the constructor below
// can build its buttons in either case.
MidiParam* paramOf (SamplePlayer* p, int index)
{
    return p != nullptr && index < p->getNumParams() ? &p->getPlayerParam (index) : nullptr;
}
} // namespace SamplePlayerUILocal

//==============================================================================
LaunchButton::LaunchButton (SamplePlayer* p, MidiParam* param)
    : BW_Button (param)
    , player (p)
    , shared (MySharedData::getInstance())
{
}

// Counts blink halves; callers use only whether the number is odd. With a host position it is the
// whole quarter note, so 7.6 gives 7 and the blink keeps to the beat. Otherwise it changes every
// 300 ms from blinkStart: 750 ms gives 2.
int LaunchButton::blinkPhase()
{
    const auto position = shared->getTransport().getPosition();
    // Flooring keeps the halves even in length before position 0 too: -0.5 gives -1, whose
    // remainder is -1, which is why callers compare with != 0 and not with 1.
    if (position.hasValue() && position->getPpqPosition().hasValue())
        return (int) std::floor (*position->getPpqPosition());
    return (int) ((juce::Time::getMillisecondCounterHiRes() - blinkStart) / 300.0);
}

void LaunchButton::timerCallback()
{
    auto* p = player.get();
    // The timer ends itself once the wait is over or the player is gone, and forgets the last
    // blink so that the next wait starts afresh.
    if (p == nullptr || p->getTransportState() != SamplePlayerUILocal::waitingState)
    {
        stopTimer();
        shownBlink.reset();
        return;
    }
    // What the face shows: the blink's half and whether it is the recording one.
    if (shownBlink.changed ({ (double) (blinkPhase() % 2 != 0), (double) (p->isRecording() || p->isOverdubbing()) }))
        repaint();
}

// Draws the face from the player's state, then the icon. It also starts the blink timer, so a wait
// begins to blink with the first paint that sees it.
void LaunchButton::paint (juce::Graphics& g)
{
    using namespace SamplePlayerUILocal;
    auto* p = player.get();
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    juce::Path shape;
    shape.addRoundedRectangle (area, juce::jmin (area.getWidth(), area.getHeight()) / 2.0f);
    const auto base = findColour (10001).darker (0.4f);
    auto face = p != nullptr ? p->getDisplayColour() : base;
    if (p != nullptr && p->getTransportState() == waitingState)
    {
        // blinkStart is set only when the timer starts. The blink causes repaints itself, and
        // setting it on each one would hold the count at its beginning.
        if (! isTimerRunning())
        {
            startTimer (50);
            blinkStart = juce::Time::getMillisecondCounterHiRes();
        }
        // The odd half shows the colour, red for recording or overdubbing and yellow for any other
        // wait; the even half shows the plain base.
        if (blinkPhase() % 2 != 0)
            face = p->isRecording() || p->isOverdubbing() ? juce::Colour (recordingColour).withAlpha (0.7f)
                                                          : juce::Colour (waitingColour).withAlpha (0.5f);
        else
            face = base;
    }
    if (isMouseOver())
        face = face.withMultipliedBrightness (1.2f);
    juce::ColourGradient fill (face, area.getX(), area.getY(), base, area.getRight(), area.getBottom(), false);
    g.setGradientFill (fill);
    g.fillPath (shape);
    fill.multiplyOpacity (1.0f);
    juce::ColourGradient edge (face.darker (0.4f), area.getX(), area.getY(), base.darker (0.4f), area.getRight(), area.getBottom(), false);
    g.setGradientFill (edge);
    g.strokePath (shape, juce::PathStrokeType (1.5f));

    if (p == nullptr)
        return;
    juce::Path icon;
    // The order decides: a player that is recording gets the circle even if it is active as well.
    // The triangle stands for active, the square for the rest.
    if (p->getTransportState() == 0 || p->isRecording())
        icon.addEllipse (0.0f, 0.0f, 1.0f, 1.0f);
    else if (p->isActive())
        icon.addTriangle (0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);
    else
        icon.addRectangle (0.0f, 0.0f, 1.0f, 1.0f);
    const auto w = (float) getWidth(), h = (float) getHeight();
    // The shapes above are one unit in size and are scaled here into the middle three fifths,
    // keeping their proportions. On a button of 60 by 60 the icon spans 12 to 48.
    icon.scaleToFit (w / 5.0f, h / 5.0f, 3.0f * w / 5.0f, 3.0f * h / 5.0f, true);
    g.setColour (p->isOverdubbing() ? juce::Colour (recordingColour) : findColour (10006));
    g.fillPath (icon);
}

//==============================================================================
PlayButton::PlayButton (SamplePlayer* p, MidiParam* param, bool litActive)
    : BW_Button (param)
    , player (p)
    , litWhenActive (litActive)
{
    if (p != nullptr)
        p->addChangeListener (this);
}

PlayButton::~PlayButton()
{
    // The player is asked for through the reference again, so nothing is done if there is none by
    // now.
    if (auto* p = player.get())
        p->removeChangeListener (this);
}

bool PlayButton::isLit() const
{
    auto* p = player.get();
    // With litWhenActive false the test turns round and the button is lit while the player is not
    // active. Without a player it is never lit.
    return p != nullptr && p->isActive() == litWhenActive;
}

void PlayButton::paint (juce::Graphics& g)
{
    const bool lit = isLit();
    paintButtonBackground (g, *this, isMouseOver(), isMouseButtonDown(), lit);
    // A fifth of the shorter side is left free all round: a button of 20 by 20 has an icon area of
    // 12 by 12.
    const auto inset = (float) juce::jmin (getWidth(), getHeight()) / 5.0f;
    const auto area = getLocalBounds().toFloat().reduced (inset);
    juce::Path icon;
    if (litWhenActive)
        icon.addTriangle (0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);
    else
        icon.addRectangle (0.0f, 0.0f, 1.0f, 1.0f);
    icon.scaleToFit (area.getX(), area.getY(), area.getWidth(), area.getHeight(), true);
    g.setColour (lit ? findColour (10006) : findColour (10006).withAlpha (0.5f));
    g.fillPath (icon);
}

//==============================================================================
PlayModeToggle::PlayModeToggle (SamplePlayer* p)
    : player (p)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Play mode\nIndicates the current play mode: Track, Sample, Loop or Drum");
    if (p != nullptr)
        p->addChangeListener (this);
}

PlayModeToggle::~PlayModeToggle()
{
    if (auto* p = player.get())
        p->removeChangeListener (this);
}

void PlayModeToggle::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (player)
        repaint();
}

void PlayModeToggle::mouseDown (const juce::MouseEvent&)
{
    // The mode is held by the player alone. The switch asks it for the next one, and the repaint
    // below reads back whatever mode resulted.
    if (auto* p = player.get())
        p->togglePlayMode();
    repaint();
}

void PlayModeToggle::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (findColour (10020).withAlpha (0.5f));
    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.0f, 1.5f);
    g.setColour (findColour (10006));
    g.setFont (12.0f);
    g.drawText ("mode", 0, 0, getWidth(), 20, juce::Justification::centred, false);
    auto* p = player.get();
    if (p == nullptr)
        return;
    // The symbol goes in the lower two thirds, under the caption, and y is the middle of that
    // area. At a height of 36 it runs from 16 to 32 with y at 24.
    const juce::Rectangle<float> area (4.0f, h / 3.0f + 4.0f, w - 8.0f, 2.0f * h / 3.0f - 8.0f);
    const auto y = 2.0f * h / 3.0f;
    switch (p->getPlayMode())
    {
        case SamplePlayer::loopMode:
        {
            juce::Path loop;
            loop.addEllipse (area.reduced (area.getWidth() * 0.2f, 2.0f));
            g.strokePath (loop, juce::PathStrokeType (2.0f));
            break;
        }
        case SamplePlayer::sampleMode:
        {
            juce::Path arrow;
            arrow.addArrow ({ 5.0f, y, w - 10.0f, y }, 4.0f, 10.0f, 10.0f);
            g.fillPath (arrow);
            break;
        }
        // A bar with a short tick across each end, 7 pixels in from the sides.
        case SamplePlayer::drumMode:
            g.drawLine (7.0f, y, w - 7.0f, y, 2.5f);
            g.drawLine (7.0f, y - 5.0f, 7.0f, y + 5.0f, 2.5f);
            g.drawLine (w - 7.0f, y - 5.0f, w - 7.0f, y + 5.0f, 2.5f);
            break;
        // Modes without a case of their own get a plain rectangle.
        default:
            g.drawRect (area, 1.5f);
            break;
    }
}

//==============================================================================
SamplePlayerUI::SamplePlayerUI (SamplePlayer* p)
    : waveform (p)
    , modeToggle (p)
    , launch (p, SamplePlayerUILocal::paramOf (p, SamplePlayer::launchIndex))
    , play (p, SamplePlayerUILocal::paramOf (p, SamplePlayer::playIndex), true)
    , stop (p, SamplePlayerUILocal::paramOf (p, SamplePlayer::stopIndex))
    , record (SamplePlayerUILocal::paramOf (p, SamplePlayer::recordIndex))
    , stack (SamplePlayerUILocal::paramOf (p, SamplePlayer::stackIndex))
    , player (p)
{
    setName ("Transport");
    launch.setButtonMode (1);
    stop.setButtonMode (1);
    launch.setTooltip ("Launch the current default action on the player");
    play.setTooltip ("Play");
    stop.setTooltip ("Stop");
    record.setTooltip ("Record");
    stack.setTooltip ("Stack - record new audio layer");
    for (auto* c : std::initializer_list<juce::Component*> { &waveform, &modeToggle, &launch, &play, &stop, &record, &stack })
        addAndMakeVisible (c);
    // Leads to resized, which gives the children their first bounds.
    setSize (300, 180);
    if (p != nullptr)
        p->addChangeListener (this);
}

SamplePlayerUI::~SamplePlayerUI()
{
    if (auto* p = player.get())
        p->removeChangeListener (this);
}

juce::String SamplePlayerUI::getTooltip()
{
    return "Sampler \nthe basic building block of sets, this is a sample player capable of playing one-shots, loops and tracks";
}

void SamplePlayerUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // These two are built from a parameter alone and don't know the player, so their repaint on a
    // change of its state is asked for here.
    record.repaint();
    stack.repaint();
    resized();
}

void SamplePlayerUI::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    g.setColour (findColour (10006).withAlpha (0.6f));
    // The caption goes in the 12 pixels just above the mode switch, so it follows the switch's
    // bounds from resized.
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("mode", modeToggle.getX(), modeToggle.getY() - 12, modeToggle.getWidth(), 12, juce::Justification::centred, false);
}

void SamplePlayerUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    // At 300 by 180 this is 134: the waveform takes the top 100 pixels, the mode switch is 75 by
    // 36 at x 225, and launch is a square of 60 at the bottom left.
    const auto rowY = 4 * h / 5 - 10;
    // Below a width of 100 the waveform is hidden, and the mode switch keeps the bounds it had.
    waveform.setVisible (w >= 100);
    if (w >= 100)
    {
        waveform.setBounds (0, 0, w, h / 2 + 10);
        modeToggle.setBounds (3 * w / 4, rowY, w / 4, h / 5);
    }
    // Each button takes its x from the right edge of one placed before it, so the order of these
    // lines matters. With launch 60 wide, play and record start at 60, stop and stack at 80, in
    // two rows 20 apart.
    launch.setBounds (0, 2 * h / 3, h / 3, h / 3);
    play.setBounds (launch.getRight(), rowY, 20, 20);
    stop.setBounds (play.getRight(), rowY, 20, 20);
    record.setBounds (launch.getRight(), rowY + 20, 20, 20);
    stack.setBounds (record.getRight(), rowY + 20, 20, 20);
}
