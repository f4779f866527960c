/*
 * Offers loop lengths as a row of cells that roll while the mouse is held, for either a sample
 * player or a deck. Pressing a cell raises the trigger parameter and sets the length, dragging
 * changes the length, and letting go lowers the trigger. State lives in the parameters, which the
 * sliders and the trigger button share with the cells, so the views meet there and not through
 * calls to one another. For a deck, a monitor also compares its measure phase with the host's bar.
 */
#include "ui/turntable/LoopRoller.h"

#include "core/shared/MySharedData.h"
#include "sampler/SamplePlayer.h"
#include "turntable/Turntable.h"
#include "ui/shell/PlaySpeedControl.h"
#include "ui/widgets/ShowingTimer.h"

namespace loop_roller
{
// Width of the strip at each end that holds an arrow; the cells lie between the two.
constexpr int cellInset = 10;
constexpr int cellMinWidth = 30;
// As many as there are labels in lengthLabel(), from 1/64 to 16.
constexpr int maxCells = 11;
constexpr int speedWidth = 45;

// A null parameter is passed on when there is no player, so the controls can be built without one.
MidiParam* playerParam (SamplePlayer* p, int index)
{
    return p != nullptr ? &p->getPlayerParam (index) : nullptr;
}

MidiParam* deckParam (Turntable* d, int index)
{
    return d != nullptr ? &d->getDeckParam (index) : nullptr;
}

// Names a loop length, or gives an empty string for a length outside the table. The tolerance is
// far below the smallest entry, 1/64 or 0.015625, so neighbours cannot be mixed up.
juce::String lengthLabel (float v)
{
    static const std::pair<float, const char*> labels[] = { { 1.0f / 64.0f, "1/64" }, { 1.0f / 32.0f, "1/32" }, { 1.0f / 16.0f, "1/16" },
                                                            { 0.125f, "1/8" },        { 0.25f, "1/4" },         { 0.5f, "1/2" },
                                                            { 1.0f, "1" },            { 2.0f, "2" },            { 4.0f, "4" },
                                                            { 8.0f, "8" },            { 16.0f, "16" } };
    for (const auto& [value, text] : labels)
        if (std::abs (v - value) < 1.0e-6f)
            return text;
    return {};
}
} // namespace loop_roller

//==============================================================================
TrackLoopControl::TrackLoopControl (MidiParam* lengthParam, MidiParam* triggerParam)
    : length (lengthParam)
    , trigger (triggerParam)
{
    setOpaque (true);
    for (auto* p : { lengthParam, triggerParam })
        if (p != nullptr)
            p->addChangeListener (this);
}

TrackLoopControl::~TrackLoopControl()
{
    // A page closed mid-roll gets no mouse-up: the roll must not run on.
    release();
    for (auto* p : { length.get(), trigger.get() })
        if (p != nullptr)
            p->removeChangeListener (this);
}

// A width of 305 gives 285 / 30 = 9 cells, and 350 or more gives the full eleven. Below 50 there
// is no room for a cell and the result is 0, which callers must test before dividing by it.
int TrackLoopControl::getCount() const noexcept
{
    return juce::jmin ((getWidth() - 2 * loop_roller::cellInset) / loop_roller::cellMinWidth, loop_roller::maxCells);
}

// At a width of 305 a cell is 285 / 9 = 31.67 wide, so x = 100 gives 90 / 31.67 = 2.84, cell 2.
// Positions beyond either end stick to the nearest cell, which a drag leaving the control relies
// on.
int TrackLoopControl::cellAt (float x) const noexcept
{
    const int count = getCount();
    if (count <= 0)
        return 0;
    const auto c = (float) (getWidth() - 2 * loop_roller::cellInset) / (float) count;
    return juce::jlimit (0, count - 1, (int) ((x - (float) loop_roller::cellInset) / c));
}

// The outer strips change base, and with it the lengths on offer, without starting a roll. The
// space between them starts one.
void TrackLoopControl::mouseDown (const juce::MouseEvent& e)
{
    if (getCount() <= 0)
        return;
    const auto x = e.position.x;
    const int w = getWidth();
    if (x <= 9.0f)
    {
        if (base > minimumBase)
            base /= 2.0f;
    }
    else if (x >= (float) (w - 9))
    {
        // Looks at the last cell that fits, so how far base can rise depends on the width as well.
        if (cellLength (getCount() - 1) < longestCell)
            base *= 2.0f;
    }
    else if (trigger != nullptr && length != nullptr)
    {
        // Records that this control raised the trigger, which release() checks before lowering it.
        pressed = true;
        trigger->setRealValue (1.0f);
        length->setRealValue (cellLength (cellAt (x)));
    }
    repaint();
}

// Changes the length without touching the trigger, so a running roll goes on at the new length.
void TrackLoopControl::mouseDrag (const juce::MouseEvent& e)
{
    if (getCount() <= 0 || length == nullptr)
        return;
    length->setRealValue (cellLength (cellAt (e.position.x)));
    repaint();
}

void TrackLoopControl::mouseUp (const juce::MouseEvent&)
{
    if (trigger != nullptr)
        trigger->setRealValue (0.0f);
    pressed = false;
}

// Ends a roll this control began and leaves a trigger raised elsewhere alone. With the flag
// cleared, a second call does nothing.
void TrackLoopControl::release()
{
    if (pressed && trigger != nullptr)
        trigger->setRealValue (0.0f);
    pressed = false;
}

void TrackLoopControl::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int count = getCount();
    if (w < 30 || h < 30)
        return;
    g.fillAll (findColour (10000));
    const auto text = findColour (10006);
    g.setColour (text);
    juce::Path arrows;
    arrows.addArrow ({ 10.0f, (float) h / 2.0f, 0.0f, (float) h / 2.0f }, 1.0f, 10.0f, 10.0f);
    arrows.addArrow ({ (float) w - 10.0f, (float) h / 2.0f, (float) w, (float) h / 2.0f }, 1.0f, 10.0f, 10.0f);
    g.fillPath (arrows);
    // Highlights the arrow strip under the mouse, as a hint that a press there shifts the lengths.
    if (isMouseOver())
    {
        const auto x = getMouseXYRelative().x;
        g.setColour (text.withAlpha (0.3f));
        if (x <= 10)
            g.fillRect (0, 0, 10, h);
        else if (x > w - 10)
            g.fillRect (w - 10, 0, 10, h);
    }
    if (count > 0)
    {
        const auto c = (float) (w - 2 * loop_roller::cellInset) / (float) count;
        const bool on = trigger != nullptr && trigger->getRealValue() != 0.0f;
        // Without a length parameter, -1 matches no positive cell length, so no cell is marked.
        const auto current = length != nullptr ? length->getRealValue() : -1.0f;
        g.setFont (11.0f);
        for (int k = 0; k < count; ++k)
        {
            const auto x0 = (float) loop_roller::cellInset + (float) k * c;
            const auto v = cellLength (k);
            const juce::Rectangle<float> cell (x0, 4.0f, c, (float) h - 8.0f);
            auto labelColour = text;
            // Marks the cell holding the current length. If that length lies outside the cells on
            // offer, none is marked.
            if (std::abs (v - current) < 1.0e-6f)
            {
                // While rolling, the cell is filled dark with a bright outline and label.
                // Otherwise it is a faint outline, filled while the mouse is over the control.
                const auto colour = on ? findColour (10005).withBrightness (0.1f) : text.withAlpha (0.3f);
                g.setColour (colour);
                if (isMouseOver() || on)
                    g.fillRoundedRectangle (cell, 6.0f);
                else
                    g.drawRoundedRectangle (cell, 6.0f, 1.0f);
                if (on)
                {
                    g.setColour (findColour (10005));
                    g.drawRoundedRectangle (cell, 6.0f, 1.0f);
                    labelColour = findColour (10005);
                }
            }
            g.setColour (labelColour);
            g.drawFittedText (loop_roller::lengthLabel (v), juce::Rectangle<float> (x0, 0.0f, c, (float) h).toNearestInt(),
                              juce::Justification::centred, 1);
        }
    }
    g.setColour (findColour (10002));
    g.drawRect (getLocalBounds(), 1);
}

//==============================================================================
PhaseMonitor::PhaseMonitor (Turntable* d)
    : deck (d)
{
    setOpaque (true);
}

// Checks about ten times a second, and only while the monitor is showing.
void PhaseMonitor::visibilityChanged()
{
    runTimerWhileShowing (*this, *this, 100);
}

// Gives the host's place in its bar from 0 up to 1, or 0 when there is no position, no time
// signature, or a tempo of exactly 0. A tempo that is merely absent does not stop the calculation.
double PhaseMonitor::barPhase (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    if (! position.hasValue() || ! position->getTimeSignature().hasValue())
        return 0.0;
    if (position->getBpm().hasValue() && *position->getBpm() == 0.0)
        return 0.0;
    const int n = juce::jlimit (2, 20, position->getTimeSignature()->numerator);
    const auto q = position->getPpqPosition().orFallback (0.0);
    // With a numerator of 4, position 6 gives 2 / 4 = 0.5.
    auto p = std::fmod (q, (double) n) / (double) n;
    // fmod() keeps the sign, so a position before zero gives a negative phase, which is reported
    // as 0.
    if (p < 0.0 || p >= 1.0 || std::abs (p) < 1.0e-8)
        p = 0.0;
    return p;
}

// Tells how far the deck's phase d is ahead of the host's p, wrapped into one bar: 0.75 against
// 0.5 gives 0.25, and 0.25 against 0.5 gives 0.75. Phases within a hundredth of each other count
// as in step and give 0.5, the middle of the display.
double PhaseMonitor::lead (double d, double p)
{
    auto f = p < d ? d - p : d - p + 1.0;
    if (f < 0.01 || f > 0.99)
        f = 0.5;
    return f;
}

float PhaseMonitor::currentLead() const
{
    return (float) lead (deck != nullptr ? deck->getMeasurePhase() : 0.0, barPhase (sharedData->getTransportPosition()));
}

void PhaseMonitor::timerCallback()
{
    // The lead is the only input, so two phases moving together cause no repaint.
    if (shown.changed ({ (double) currentLead() }))
        repaint();
}

void PhaseMonitor::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    const auto w = (float) getWidth(), h = (float) getHeight(), x = (float) getX();
    g.fillAll (findColour (10001));
    const auto f = currentLead();
    // Brightness and hue drift with the distance from 0.5: a lead of 0.75 gives a brightness of
    // 0.45 - 0.05 = 0.40.
    const auto a = findColour (10006).withBrightness (0.45f - 0.2f * (f - 0.5f)).withRotatedHue (5.0f * (f - 0.5f) * (w / 2.0f + x) / 15000.0f);
    const auto b = a.withMultipliedBrightness (0.5f);
    g.setGradientFill (juce::ColourGradient (b, w / 2.0f, 0.0f, a, w * f, 0.0f, false));
    // The bar grows from the middle towards the lead. At a width of 200, 0.75 draws it from 100 to
    // 150 and 0.25 from 100 back to 50; its thickness is half the height.
    g.drawLine (w / 2.0f, h / 2.0f, w * f, h / 2.0f, h / 2.0f);
    g.setColour (findColour (10020).withRotatedHue ((w / 2.0f + x) / 15000.0f));
    // Quarter marks, drawn after the bar so that they stay visible across it.
    for (const auto lx : { w / 4.0f, w / 2.0f, 3.0f * w / 4.0f })
        g.drawLine (lx, 4.0f, lx, h - 4.0f);
    auto edge = getLocalBounds().toFloat();
    drawLightEdge (g, *this, edge, 2.0f, 1.0f, false);
}

//==============================================================================
LoopRoller::LoopRoller (SamplePlayer* player)
    : cells (std::make_unique<TrackLoopControl> (loop_roller::playerParam (player, SamplePlayer::sliceLengthIndex),
                                                 loop_roller::playerParam (player, SamplePlayer::sliceTriggerIndex)))
    , speed (std::make_unique<BW_Slider> (loop_roller::playerParam (player, SamplePlayer::speedIndex)))
    , small (loop_roller::playerParam (player, SamplePlayer::speedIndex))
    , lengthSlider (loop_roller::playerParam (player, SamplePlayer::sliceLengthIndex))
    , trigger (loop_roller::playerParam (player, SamplePlayer::sliceTriggerIndex))
{
    setComponentID ("LoopRoll" + juce::String (player != nullptr ? player->getIndex() : 0));
    build();
}

// For a deck the speed gets its own control, and the small slider holds the friction instead.
LoopRoller::LoopRoller (Turntable* deck)
    : phase (std::make_unique<PhaseMonitor> (deck))
    , cells (std::make_unique<TrackLoopControl> (loop_roller::deckParam (deck, Turntable::sliceLengthIndex),
                                                 loop_roller::deckParam (deck, Turntable::sliceTriggerIndex)))
    , speed (std::make_unique<PlaySpeedControl> (loop_roller::deckParam (deck, Turntable::playSpeedIndex), deck))
    , small (loop_roller::deckParam (deck, Turntable::frictionIndex))
    , lengthSlider (loop_roller::deckParam (deck, Turntable::sliceLengthIndex))
    , trigger (loop_roller::deckParam (deck, Turntable::sliceTriggerIndex))
{
    setComponentID ("LoopRoller");
    build();
}

// The part both constructors share. It uses the members directly, so it has to run after they are
// built.
void LoopRoller::build()
{
    setName ("Loop Roll");
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    // The page itself takes no clicks but its children do, so a press between them goes to
    // whatever lies behind.
    setInterceptsMouseClicks (false, true);
    speed->setDisplayName ("Speed");
    lengthSlider.setDisplayName ("length");
    if (phase != nullptr)
        addAndMakeVisible (*phase);
    addAndMakeVisible (*cells);
    addAndMakeVisible (*speed);
    addAndMakeVisible (small);
    addAndMakeVisible (lengthSlider);
    addAndMakeVisible (trigger);
    // Comes last, so the first layout finds the children in place.
    setSize (350, 200);
}

void LoopRoller::resized()
{
    const int w = getWidth(), h = getHeight();
    int a = 0;
    if (phase != nullptr)
    {
        phase->setBounds (0, 0, w - loop_roller::speedWidth, 14);
        a = phase->getBottom() + 2;
    }
    // For a deck at 350 x 200 the monitor ends at 14 and the cells run from 16 to 171, two pixels
    // above the bottom row at 173. Without the monitor they start at 0 and end at 155.
    cells->setBounds (0, a, w - loop_roller::speedWidth, h - 45);
    lengthSlider.setBounds (0, h - 27, w / 4, 25);
    trigger.setBounds (lengthSlider.getRight() + 2, h - 27, 25, 25);
    // Takes 40 of the 45 pixels the cells leave free, which makes a gap of 5. At a width of 350 it
    // starts at 310, and the small slider spans 245 to 305.
    speed->setBounds (w - 40, 0, 40, h);
    small.setBounds (speed->getX() - 65, h - 25, 60, 20);
    // Called once both sliders have their new bounds.
    speed->refreshNameLabel();
    small.refreshNameLabel();
}
