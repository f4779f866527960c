#include "effect_editors/GraphTestSupport.h"

#include "UiSnapshot.h"
#include "core/shared/Notices.h"
#include "parameters/HostParameter.h"
#include "parameters/MidiMapEntry.h"
#include "parameters/ParamTestSupport.h"
#include "support/TestProcessor.h"
#include "ui/shell/DisplayWindow.h"
#include "ui/widgets/BW_Button.h"
#include "ui/widgets/TriggerButton.h"

using namespace tamberlo::test;

namespace
{
juce::MouseEvent press (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f,
                             0.0f, 0.0f, &c, &c, now, p, now, 1, false);
}

void click (juce::Component& c, juce::Point<float> p = { 5.0f, 5.0f }, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    c.mouseDown (press (c, p, mods));
    c.mouseUp (press (c, p, mods));
}

juce::Path squareShape()
{
    juce::Path p;
    p.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
    return p;
}

// Buttons on a real processor's knobs, with what the host hears of the first one.
class BW_ButtonTest : public GraphWindowTest
{
protected:
    void SetUp() override
    {
        GraphWindowTest::SetUp();
        processor = std::make_unique<TestProcessor> (2);
        knob = processor->getParam (0);
        host = knob->getHostParameter();
        ASSERT_NE (host, nullptr);
        host->addListener (&heard);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pumpPostedCalls();
        host->removeListener (&heard);
        processor.reset();
        GraphWindowTest::TearDown();
    }

    std::unique_ptr<TestProcessor> processor;
    MidiParam* knob = nullptr;
    HostParameter* host = nullptr;
    RecordingParameterListener heard;
};
} // namespace

// A toggle goes to 1 on the press and stays; momentary goes to 1 on the press and back on the
// release; each step tells the host, inside one gesture; the press is the last touched.
TEST_F (BW_ButtonTest, PressAndReleasePerModeInOneGesture)
{
    struct Case
    {
        int mode;
        std::vector<float> afterPress, afterRelease;
    };
    const Case cases[] = { { 0, { 1.0f }, { 1.0f } }, { 1, { 1.0f }, { 1.0f, 0.0f } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        knob->setRealValue (0.0f);
        pumpPostedCalls();
        heard = {};
        BW_Button button (knob);
        button.setSize (40, 30);
        button.setButtonMode (c.mode);
        EXPECT_EQ (knob->buttonMode.load(), c.mode + 1);
        int selected = 0;
        button.onSelect = [&]
        { ++selected; };

        button.mouseDown (press (button, { 5.0f, 5.0f }));
        pumpPostedCalls();
        EXPECT_EQ (heard.values, c.afterPress);
        EXPECT_EQ (heard.gestures, std::vector<bool> ({ true }));
        EXPECT_TRUE (knob->isGestureActive());
        EXPECT_EQ (selected, 1);
        EXPECT_EQ (shared->getLastTouchedParam(), knob);

        button.mouseUp (press (button, { 5.0f, 5.0f }));
        pumpPostedCalls();
        EXPECT_EQ (heard.values, c.afterRelease);
        EXPECT_EQ (heard.gestures, std::vector<bool> ({ true, false }));
        EXPECT_FLOAT_EQ (knob->getRealValue(), c.afterRelease.back());
    }

    // A toggle at 1 goes back to 0.
    BW_Button button (knob);
    button.setButtonMode (0);
    knob->setRealValue (1.0f);
    click (button);
    EXPECT_FLOAT_EQ (knob->getRealValue(), 0.0f);
}

// A press whose release never comes (hidden, taken off its parent, destroyed) ends its
// gesture, and a momentary value goes back: the host's automation then reaches the parameter.
TEST_F (BW_ButtonTest, PressWithoutReleaseEndsItsGesture)
{
    enum class Loss
    {
        hidden,
        removed,
        destroyed
    };
    for (auto loss : { Loss::hidden, Loss::removed, Loss::destroyed })
    {
        SCOPED_TRACE ((int) loss);
        knob->setRealValue (0.0f);
        pumpPostedCalls();
        heard = {};
        juce::Component parent;
        auto button = std::make_unique<BW_Button> (knob);
        parent.addAndMakeVisible (*button);
        button->setButtonMode (1);
        button->mouseDown (press (*button, { 5.0f, 5.0f }));
        ASSERT_TRUE (knob->isGestureActive());

        if (loss == Loss::hidden)
            button->setVisible (false);
        else if (loss == Loss::removed)
            parent.removeChildComponent (button.get());
        else
            button.reset();
        pumpPostedCalls();

        EXPECT_FALSE (knob->isGestureActive());
        EXPECT_EQ (heard.gestures, std::vector<bool> ({ true, false }));
        EXPECT_FLOAT_EQ (knob->getRealValue(), 0.0f);
        host->setValue (1.0f);
        EXPECT_FLOAT_EQ (knob->getValue(), 1.0f) << "automation arrives again";
        if (button != nullptr)
            button->mouseUp (press (*button, { 5.0f, 5.0f }));
        EXPECT_EQ (heard.gestures.size(), 2u) << "a late release ends nothing more";
    }
}

// A right click opens the learn menu and leaves the value; while the parameter waits for
// MIDI a click only repeats the notice.
TEST_F (BW_ButtonTest, RightClickLearnMenuAndWaitingForMidiGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    BW_Button button (knob);
    button.setButtonMode (0);
    ASSERT_TRUE (showOnWindow (button, 40, 30));
    knob->setRealValue (0.0f);
    pumpPostedCalls();
    heard = {};

    // Checked at once: a popup under a synthesised press may close itself on a later turn.
    button.mouseDown (press (button, { 5.0f, 5.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "the learn menu was open";
    button.mouseUp (press (button, { 5.0f, 5.0f }, juce::ModifierKeys::rightButtonModifier));
    pumpPostedCalls();
    EXPECT_FLOAT_EQ (knob->getRealValue(), 0.0f);
    EXPECT_TRUE (heard.gestures.empty());

    juce::StringArray notices;
    Notices::setSink ([&] (NoticeKind, const juce::String& text)
                      { notices.add (text); });
    knob->startMidiLearn();
    Notices::deliverPending();
    notices.clear();
    click (button);
    Notices::deliverPending();
    DisplayWindow::installNoticeSink();
    knob->clearMappings();
    EXPECT_EQ (notices, juce::StringArray ({ " Waiting for Midi " })) << "once per click";
    EXPECT_FLOAT_EQ (knob->getRealValue(), 0.0f);
    EXPECT_TRUE (heard.gestures.empty());
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
}

// Learning without a mapping glows green, with one orange; modulation glows towards blue; none
// leaves no effect.
TEST_F (BW_ButtonTest, GlowFollowsLearningAndModulationGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    BW_Button button (knob);
    ASSERT_TRUE (showOnWindow (button, 40, 30));
    const auto modulated = button.findColour (BW_Button::learnedColourId).interpolatedWith (juce::Colours::blue, 0.5f);

    struct Case
    {
        const char* what;
        bool learning, mapped, modulatedNow;
        float radius;
        juce::Colour colour;
    };
    // In this order: learning, once on, stays on until a message is learned.
    const Case cases[] = {
        { "none", false, false, false, 0.0f, {} },
        { "modulated", false, false, true, 3.0f, modulated },
        { "learning", true, false, false, 3.0f, juce::Colour (0xff008000) },
        { "learning with a mapping", true, true, false, 3.0f, juce::Colour (0xffffa500) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.mapped)
            knob->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 0), juce::String()));
        knob->setModulationOffset (c.modulatedNow ? 0.2f : 0.0f);
        if (c.learning && ! knob->isMidiLearning())
        {
            // The parameter's own change message brings the glow.
            knob->startMidiLearn();
            ASSERT_TRUE (pumpUntil ([&]
                                    { return button.glowRadius > 0.0f; }));
        }
        button.syncGlow();
        EXPECT_FLOAT_EQ (button.glowRadius, c.radius);
        EXPECT_EQ (button.glowColour, c.colour);
        EXPECT_EQ (button.getComponentEffect(), c.radius > 0.0f ? &button.glow : nullptr);
    }
    knob->clearMappings();
}

// "alwaysOn" paints the on colour at 0; setSquare (0) rounds the corners again.
TEST_F (BW_ButtonTest, BackgroundOnColourAndCorners)
{
    BW_Button button (knob);
    button.setSize (40, 30);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::red);
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::blue);
    const juce::Point<int> top (20, 2), corner (1, 1);

    knob->setRealValue (1.0f);
    const auto on = paintAndSnapshot (button, "bw-button-on");
    knob->setRealValue (0.0f);
    const auto off = paintAndSnapshot (button, "bw-button-off");
    button.getProperties().set ("alwaysOn", true);
    const auto alwaysOn = paintAndSnapshot (button, "bw-button-always-on");
    EXPECT_NE (off.getPixelAt (top.x, top.y), on.getPixelAt (top.x, top.y));
    EXPECT_EQ (alwaysOn.getPixelAt (top.x, top.y), on.getPixelAt (top.x, top.y));

    for (int square : { 1, 0, 3 })
    {
        SCOPED_TRACE (square);
        button.setSquare (square);
        EXPECT_EQ ((bool) button.getProperties()["square"], square != 0);
        const auto image = paintAndSnapshot (button, "bw-button-square-" + juce::String (square));
        EXPECT_EQ (image.getPixelAt (corner.x, corner.y).getAlpha() > 0, square != 0);
    }
}

// The icon's colours: its own stroke and fill, moved half way towards the parameter's colour
// when it has one; off, the colour loses saturation; a name stands in for a missing icon.
TEST_F (BW_ButtonTest, PaintsTheIconInItsColours)
{
    const juce::Colour iconBlue (0xff0000ff);
    auto vo = knob->getValueObject();
    vo->setOnIcon (squareShape(), iconBlue, iconBlue);
    vo->setOffIcon (squareShape(), juce::Colours::transparentBlack, iconBlue);
    BW_Button button (knob);
    button.setSize (50, 50);
    const juce::Point<int> inside (25, 25);

    knob->setRealValue (1.0f);
    vo->setColour (juce::Colours::transparentBlack, true);
    const auto plain = paintAndSnapshot (button, "bw-button-icon");
    EXPECT_EQ (plain.getPixelAt (inside.x, inside.y), iconBlue);

    vo->setColour (juce::Colours::red, true);
    const auto tinted = paintAndSnapshot (button, "bw-button-icon-coloured").getPixelAt (inside.x, inside.y);
    const auto halfWay = juce::Colours::red.interpolatedWith (iconBlue, 0.5f);
    EXPECT_NEAR (tinted.getRed(), halfWay.getRed(), 2);
    EXPECT_NEAR (tinted.getBlue(), halfWay.getBlue(), 2);

    knob->setRealValue (0.0f);
    const auto off = paintAndSnapshot (button, "bw-button-icon-off");
    EXPECT_NE (off.getPixelAt (inside.x, inside.y), tinted) << "the off icon is not filled";

    TestProcessor bare (1);
    BW_Button named (bare.getParam (0));
    named.setSize (60, 30);
    const auto text = paintAndSnapshot (named, "bw-button-name");
    int lit = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x)
            lit += text.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;
    EXPECT_GT (lit, 10) << "the name";
}

TEST_F (BW_ButtonTest, OwnParameterAndNoParameter)
{
    BW_Button lone (nullptr);
    EXPECT_EQ (lone.getParameter(), nullptr);
    EXPECT_TRUE (lone.getTooltip().isEmpty());
    lone.setSize (30, 30);
    click (lone);
    const auto image = paintAndSnapshot (lone, "bw-button-none");
    EXPECT_EQ (image.getPixelAt (15, 15).getAlpha(), 0) << "nothing drawn without a parameter";

    auto* own = lone.getOrCreateParameter();
    ASSERT_NE (own, nullptr);
    EXPECT_EQ (own->getName (100), "button");
    EXPECT_EQ (lone.getOrCreateParameter(), own);
    click (lone);
    EXPECT_FLOAT_EQ (own->getRealValue(), 1.0f);

    BW_Button bound (knob);
    EXPECT_EQ (bound.getTooltip(), knob->getName (64)) << "the whole name";
    EXPECT_EQ (bound.getName(), knob->getName (64));
}

// The right half selects the row and leaves the parameter; the left half works it.
TEST_F (BW_ButtonTest, TriggerButtonRightHalfSelects)
{
    TriggerButton trigger (knob);
    trigger.setSize (100, 40);
    trigger.setButtonMode (0);
    knob->setRealValue (0.0f);
    pumpPostedCalls();
    heard = {};
    int selected = 0;
    trigger.onSelect = [&]
    { ++selected; };

    click (trigger, { 70.0f, 20.0f });
    EXPECT_EQ (selected, 1);
    EXPECT_FLOAT_EQ (knob->getRealValue(), 0.0f);
    EXPECT_TRUE (heard.gestures.empty());

    click (trigger, { 20.0f, 20.0f });
    EXPECT_EQ (selected, 2);
    EXPECT_FLOAT_EQ (knob->getRealValue(), 1.0f);
    EXPECT_EQ (heard.gestures, std::vector<bool> ({ true, false }));
}

TEST_F (BW_ButtonTest, TriggerButtonColoursFollowSelectionAndArming)
{
    TriggerButton trigger (knob);
    knob->getValueObject()->setColour (juce::Colour (0xff20a040), true);
    const auto base = knob->getValueObject()->getColour();
    bool selected = false, armed = false;
    trigger.isSelected = [&]
    { return selected; };
    trigger.isArmed = [&]
    { return armed; };

    trigger.updateColours (true);
    EXPECT_EQ (trigger.findColour (BW_Button::bottomColourId), base);
    EXPECT_EQ (trigger.findColour (juce::TextButton::buttonOnColourId), base);
    EXPECT_EQ (trigger.findColour (juce::TextButton::buttonColourId), base.withMultipliedBrightness (0.5f));

    trigger.updateColours (false);
    EXPECT_EQ (trigger.findColour (BW_Button::bottomColourId), base.withMultipliedBrightness (0.5f).withMultipliedSaturation (0.5f));

    selected = true;
    trigger.updateColours (false);
    const auto grey = juce::Colour (0xffd3d3d3).darker (0.4f);
    EXPECT_EQ (trigger.findColour (TriggerButton::selectionColourId), grey);
    EXPECT_EQ (trigger.findColour (BW_Button::bottomColourId), grey.withMultipliedLightness (0.7f));

    armed = true;
    trigger.updateColours (true);
    const auto selection = trigger.getLookAndFeel().findColour (TriggerButton::selectionColourId);
    EXPECT_EQ (trigger.findColour (BW_Button::bottomColourId), selection.withMultipliedLightness (0.7f).withMultipliedBrightness (1.3f));

    trigger.setSize (100, 40);
    trigger.triggerPath = squareShape();
    paintAndSnapshot (trigger, "trigger-button-armed");
    armed = selected = false;
    paintAndSnapshot (trigger, "trigger-button-idle");
}

// The face is kept between paints: after each change the kept button paints what a new button
// in the new state paints.
TEST_F (BW_ButtonTest, TriggerButtonKeptFaceFollowsEachChange)
{
    struct State
    {
        bool selected = false, armed = false, enabled = true, on = true;
        float pathHeight = 10.0f;
    };
    const auto apply = [] (TriggerButton& trigger, bool& selected, bool& armed, const State& state)
    {
        selected = state.selected;
        armed = state.armed;
        trigger.setEnabled (state.enabled);
        juce::Path path;
        path.startNewSubPath (0.0f, 0.0f);
        path.lineTo (10.0f, state.pathHeight);
        trigger.triggerPath = path;
        trigger.updateColours (state.on);
    };
    const auto face = [] (TriggerButton& trigger)
    {
        juce::Image image (juce::Image::ARGB, 100, 40, true);
        juce::Graphics g (image);
        trigger.paint (g);
        return image;
    };
    const State changes[] = {
        { true, false, true, true, 10.0f },
        { true, true, true, true, 10.0f },
        { false, false, true, false, 10.0f },
        { false, false, true, true, 3.0f },
        { false, false, false, true, 10.0f },
    };

    for (const auto& change : changes)
    {
        bool keptSelected = false, keptArmed = false, freshSelected = false, freshArmed = false;
        TriggerButton kept (knob), fresh (knob);
        for (auto* t : { &kept, &fresh })
            t->setSize (100, 40);
        kept.isSelected = [&]
        { return keptSelected; };
        kept.isArmed = [&]
        { return keptArmed; };
        fresh.isSelected = [&]
        { return freshSelected; };
        fresh.isArmed = [&]
        { return freshArmed; };
        apply (kept, keptSelected, keptArmed, {});
        const auto before = face (kept);
        apply (kept, keptSelected, keptArmed, change);
        apply (fresh, freshSelected, freshArmed, change);
        const auto after = face (kept), expected = face (fresh);
        int differing = 0, changed = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 100; ++x)
            {
                differing += after.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
                changed += after.getPixelAt (x, y) != before.getPixelAt (x, y) ? 1 : 0;
            }
        const auto which = juce::String ("selected ") + (change.selected ? "1" : "0") + " armed " + (change.armed ? "1" : "0") + " enabled "
                           + (change.enabled ? "1" : "0") + " on " + (change.on ? "1" : "0") + " path " + juce::String (change.pathHeight);
        EXPECT_EQ (differing, 0) << which;
        EXPECT_GT (changed, 0) << which;
    }
}

// The repaint ticks run only while the button shows.
TEST_F (BW_ButtonTest, TriggerButtonRepaintsOnlyWhileShowingGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    TriggerButton trigger (knob);
    EXPECT_FALSE (trigger.isRepaintTimerRunning());
    ASSERT_TRUE (showOnWindow (trigger, 100, 40));
    EXPECT_TRUE (trigger.isRepaintTimerRunning());
    trigger.setVisible (false);
    EXPECT_FALSE (trigger.isRepaintTimerRunning());
    trigger.setVisible (true);
    EXPECT_TRUE (trigger.isRepaintTimerRunning());
    window.setVisible (false);
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! trigger.isRepaintTimerRunning(); }));
}

// A combo or cue trigger's number stands out from the fill it lies on, in every fill colour,
// selected or not; a curve's fill runs under the curve, not across its ends.
TEST_F (BW_ButtonTest, TriggerNumbersStandOutFromTheirFillAndCurvesFillBelowThemselves)
{
    TriggerButton trigger (knob);
    trigger.setName ("8");
    trigger.setSize (100, 40);
    bool selected = false;
    trigger.isSelected = [&]
    { return selected; };
    for (const auto colour : { juce::Colour (0xffffff00), juce::Colour (0xff20a040), juce::Colour (0xff2040c0), juce::Colour (0xffe0e0e0) })
        for (const bool sel : { false, true })
        {
            SCOPED_TRACE (colour.toDisplayString (false) + (sel ? " selected" : ""));
            selected = sel;
            knob->getValueObject()->setColour (colour, true);
            trigger.updateColours (true);
            const auto image = paintAndSnapshot (trigger, "trigger-button-number");
            // The right half: the fill's brightness at its edge against the brightest or darkest glyph pixel.
            const float fill = image.getPixelAt (55, 20).getPerceivedBrightness();
            float furthest = 0.0f;
            for (int y = 8; y < 32; ++y)
                for (int x = 60; x < 90; ++x)
                    furthest = juce::jmax (furthest, std::abs (image.getPixelAt (x, y).getPerceivedBrightness() - fill));
            EXPECT_GT (furthest, 0.4f);
        }

    // A dip: under its two arms is filled, between them (above the curve) not.
    selected = false;
    juce::Path dip;
    dip.startNewSubPath (0.0f, 0.0f);
    dip.lineTo (5.0f, 10.0f);
    dip.lineTo (10.0f, 0.0f);
    trigger.triggerPath = dip;
    trigger.leftProportion = 1.0f;
    const auto image = paintAndSnapshot (trigger, "trigger-button-curve");
    // The dip is fitted into the 28 px square centred in the button; the background changes
    // only from row to row, so a pixel left of the square shows it.
    const auto covered = [&] (int x, int y)
    { return image.getPixelAt (x, y) != image.getPixelAt (20, y); };
    EXPECT_TRUE (covered (40, 30)) << "below the left arm";
    EXPECT_FALSE (covered (50, 12)) << "between the arms";

    // A flat curve (a new scratch curve) is a line across the middle, not nothing.
    juce::Path flat;
    flat.startNewSubPath (0.0f, 0.5f);
    flat.lineTo (1.0f, 0.5f);
    trigger.triggerPath = flat;
    const auto line = paintAndSnapshot (trigger, "trigger-button-flat-curve");
    trigger.triggerPath = {};
    const auto none = paintAndSnapshot (trigger, "trigger-button-no-curve");
    // Right of the play mark and the name, where only the line can be.
    EXPECT_NE (line.getPixelAt (90, 20), none.getPixelAt (90, 20)) << "a line across the middle";
    EXPECT_EQ (line.getPixelAt (90, 12), none.getPixelAt (90, 12)) << "nothing above it";
}
