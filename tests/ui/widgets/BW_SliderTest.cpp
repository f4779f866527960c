/*
 * Drives BW_Slider with hand-made mouse events, typed text and menu results, and checks what
 * reaches the parameter behind it. Most sliders are bound to parameters that param (i) hands out,
 * and the lists in heard let a test assert that a press opens and closes exactly one gesture. A
 * test that counts entries has to see to it that its own setup is not among them. The tests whose
 * names end in Gui need a display, because they depend on real painting or on the real pointer.
 */
#include "ParamControlTestSupport.h"

#include "UiSnapshot.h"
#include "ui/shell/AP_Layout.h"
#include "ui/widgets/ParameterMenu.h"

using namespace tamberlo::test;

namespace
{
class BW_SliderTest : public ParamControlTest
{
};

const auto shiftHeld = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
const auto altHeld = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
} // namespace

// forceRotary wins over the proportions: 100 x 30 is a bar until it is set, then a knob. A bar's
// label covers the whole slider, a knob's takes the bottom 12 pixels (y = 60 - 12 = 48, or 30 - 12
// = 18) and a fader's the top 15.
TEST_F (BW_SliderTest, ShapeAndLabelFollowSizeAndStyle)
{
    struct Case
    {
        int w, h;
        bool forceRotary;
        BW_Slider::Shape shape;
        juce::Rectangle<int> label;
    };
    const Case cases[] = {
        { 100, 30, false, BW_Slider::Shape::bar, { 0, 0, 100, 30 } },
        { 30, 100, false, BW_Slider::Shape::verticalBar, { 0, 0, 30, 100 } },
        { 60, 60, false, BW_Slider::Shape::knob, { 0, 48, 60, 12 } },
        { 100, 30, true, BW_Slider::Shape::knob, { 0, 18, 100, 12 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h) + (c.forceRotary ? " rotary" : ""));
        BW_Slider slider (&param (0));
        slider.forceRotary = c.forceRotary;
        // The size comes last, so that the resize it triggers already sees forceRotary.
        slider.setSize (c.w, c.h);
        EXPECT_EQ (slider.getShape(), c.shape);
        EXPECT_EQ (slider.label.getBounds(), c.label);
    }

    // Same size as the vertical bar above, so the style alone makes it a fader.
    BW_Slider fader (&param (0));
    fader.sliderStyle = juce::Slider::LinearVertical;
    fader.setSize (30, 100);
    EXPECT_EQ (fader.getShape(), BW_Slider::Shape::fader);
    EXPECT_EQ (fader.label.getBounds(), juce::Rectangle<int> (0, 0, 30, 15));
}

// Knobs drag relatively (300 pixels for the range, a tenth of that with a modifier), bars
// and faders absolutely; each press is one host gesture.
TEST_F (BW_SliderTest, DragsSetTheValueInOneGesture)
{
    struct Case
    {
        const char* what;
        int w, h;
        bool forceRotary;
        juce::Point<float> down, by;
        juce::ModifierKeys mods;
        float expected;
        juce::Slider::SliderStyle style = juce::Slider::RotaryHorizontalVerticalDrag;
    };
    // All start at 0.2. Knobs add the distance / 300: 150 to the right gives 0.2 + 0.5 = 0.7, 30
    // up gives 0.2 + 0.1 = 0.3, and shift cuts the 0.5 to 0.05, hence 0.25. Where a knob is
    // pressed does not count, so "rotary bar" pressed at x = 80 also ends at 0.7. Bars and faders
    // take the pointer's last place: 80 - 60 = 20 of 100 gives 0.2, and since the top is 1, y = 25
    // of 100 gives 1 - 0.25 = 0.75.
    const Case cases[] = {
        { "knob", 60, 60, false, { 30, 30 }, { 150, 0 }, juce::ModifierKeys::leftButtonModifier, 0.7f },
        { "knob up", 60, 60, false, { 30, 30 }, { 0, -30 }, juce::ModifierKeys::leftButtonModifier, 0.3f },
        { "knob with shiftHeld", 60, 60, false, { 30, 30 }, { 150, 0 }, shiftHeld, 0.25f },
        { "rotary bar", 100, 30, true, { 80, 15 }, { 150, 0 }, juce::ModifierKeys::leftButtonModifier, 0.7f },
        { "bar", 100, 30, false, { 80, 15 }, { -60, 0 }, juce::ModifierKeys::leftButtonModifier, 0.2f },
        { "bar pressed", 100, 30, false, { 80, 15 }, {}, juce::ModifierKeys::leftButtonModifier, 0.8f },
        { "vertical bar", 30, 100, false, { 15, 25 }, {}, juce::ModifierKeys::leftButtonModifier, 0.75f },
        { "fader dragged up", 30, 100, false, { 15, 75 }, { 0, -50 }, juce::ModifierKeys::leftButtonModifier, 0.75f, juce::Slider::LinearVertical },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        param (0).setValueNormalised (0.2f, false);
        // Emptied after the start value is set, so that only the press below is counted.
        heard.gestures.clear();
        heard.values.clear();
        BW_Slider slider (&param (0));
        slider.forceRotary = c.forceRotary;
        slider.sliderStyle = c.style;
        slider.setSize (c.w, c.h);

        pressDragRelease (slider, c.down, c.by, c.mods);
        EXPECT_NEAR (param (0).getValue(), c.expected, 1.0e-4f);
        EXPECT_EQ (heard.gestures, std::vector<bool> ({ true, false }));
        // The "bar" case ends on its start value of 0.2, so the parameter alone could not show
        // that anything was sent. This has to be an ASSERT because back() on an empty vector is
        // undefined.
        ASSERT_FALSE (heard.values.empty());
        EXPECT_NEAR (heard.values.back(), c.expected, 1.0e-4f);
        EXPECT_FALSE (param (0).isGestureActive());
        EXPECT_EQ (shared->getLastTouchedParam(), &param (0));
    }
}

// Alt-click gives the default and the press is over: the bar does not then follow the pointer.
TEST_F (BW_SliderTest, AltClickSetsTheDefaultAndEndsThePress)
{
    param (0).setDefault (0.3f, true);
    param (0).setValueNormalised (0.9f, false);
    auto& bar = makeSlider (100, 30);

    // At x = 80 an ordinary press would give 0.8, and the start value was 0.9, so 0.3 can only be
    // the default.
    bar.mouseDown (mouse (bar, { 80, 15 }, { 80, 15 }, altHeld));
    EXPECT_NEAR (param (0).getRealValue(), 0.3f, 1.0e-4f);
    EXPECT_EQ (heard.gestures, std::vector<bool> ({ true, false }));
    EXPECT_FALSE (param (0).isGestureActive());

    // If the press still counted, this drag to x = 90 would set 0.9 and the release would add to
    // the gestures.
    bar.mouseDrag (mouse (bar, { 90, 15 }, { 80, 15 }, altHeld, true));
    bar.mouseUp (mouse (bar, { 90, 15 }, { 80, 15 }, altHeld, true));
    EXPECT_NEAR (param (0).getRealValue(), 0.3f, 1.0e-4f);
    EXPECT_EQ (heard.gestures.size(), 2u);
}

// Outside link mode this press at x = 80 and the drag to 90 would take the value from 0.4 to 0.9.
// In link mode the press only records the parameter as the last one touched.
TEST_F (BW_SliderTest, LinkModePressChangesNothing)
{
    param (0).setValueNormalised (0.4f, false);
    auto& bar = makeSlider (100, 30);
    shared->setLinkMode (true, juce::Colours::orange);

    pressDragRelease (bar, { 80, 15 }, { 10, 0 });
    EXPECT_NEAR (param (0).getValue(), 0.4f, 1.0e-6f);
    EXPECT_TRUE (heard.gestures.empty());
    EXPECT_EQ (shared->getLastTouchedParam(), &param (0)) << "the press still names the parameter for linking";

    // The press happened in link mode: its release after link mode ended opens nothing either.
    bar.valueMenuMode = true;
    bar.mouseDown (mouse (bar, { 80, 15 }, { 80, 15 }));
    shared->setLinkMode (false);
    bar.mouseUp (mouse (bar, { 80, 15 }, { 80, 15 }));
    // The flag belongs to a single press: it keeps the mode the press began in, whatever the mode
    // is at release, and the release clears it.
    EXPECT_FALSE (bar.pressedInLinkMode);
    EXPECT_NEAR (param (0).getValue(), 0.4f, 1.0e-6f);
    EXPECT_TRUE (heard.gestures.empty());
}

// A press while the parameter waits for MIDI only repeats the notice; a toggle flips without
// a gesture.
TEST_F (BW_SliderTest, PressWhileLearningKeepsTheValueAndAToggleFlips)
{
    param (0).setValueNormalised (0.4f, false);
    auto& bar = makeSlider (100, 30);
    param (0).startMidiLearn();
    // The press must neither set 0.8 nor end the learning: the parameter still waits afterwards.
    pressDragRelease (bar, { 80, 15 }, { 5, 0 });
    EXPECT_NEAR (param (0).getValue(), 0.4f, 1.0e-6f);
    EXPECT_TRUE (heard.gestures.empty());
    EXPECT_TRUE (param (0).isMidiLearning());

    auto& toggle = makeSlider (40, 40, 1);
    // Set after the slider was made, so the slider has to follow the parameter's present
    // quantisation to count as a toggle.
    param (1).setBeatQuantisation (ParameterValueObject::wholeNumberBeats);
    ASSERT_TRUE (toggle.isToggle());
    EXPECT_EQ (toggle.getShape(), BW_Slider::Shape::toggle);
    for (const float expected : { 1.0f, 0.0f, 1.0f })
    {
        // The 10 pixels of drag have no effect of their own: each press flips the value once, so
        // three presses give 1, 0, 1.
        pressDragRelease (toggle, { 20, 20 }, { 0, 10 });
        EXPECT_EQ (param (1).getRealValue(), expected);
        EXPECT_FALSE (param (1).isGestureActive());
    }
}

// A gesture left open would keep the host's automation out (MidiParam::setValue drops it).
TEST_F (BW_SliderTest, GestureOfAPressEndsWhenTheSliderIsHiddenOrDestroyed)
{
    for (const bool destroy : { false, true })
    {
        SCOPED_TRACE (destroy ? "destroyed" : "hidden");
        heard.gestures.clear();
        auto slider = std::make_unique<BW_Slider> (&param (0));
        slider->setSize (100, 30);
        slider->setVisible (true);
        // At x = 50 of 100 the press sets 0.5, so the 0.125 sent below is a change in both rounds
        // and can only come from the host.
        slider->mouseDown (mouse (*slider, { 50, 15 }, { 50, 15 }));
        ASSERT_TRUE (param (0).isGestureActive());

        // The button is still down and no mouseUp follows in either branch, so the slider has to
        // close the gesture by itself.
        if (destroy)
            slider.reset();
        else
            slider->setVisible (false);
        EXPECT_FALSE (param (0).isGestureActive());
        EXPECT_EQ (heard.gestures, std::vector<bool> ({ true, false }));

        host->setValue (0.125f);
        EXPECT_NEAR (param (0).getValue(), 0.125f, 1.0e-6f) << "automation reaches the parameter again";
    }
}

// The slider does not own its parameter and here outlives it. Once the parameter is deleted,
// getParameter() returns null instead of a dangling pointer, and the mouse handling, painting and
// naming all have to work without one.
TEST_F (BW_SliderTest, ParameterThatGoesLeavesAnEmptySliderThatIgnoresTheMouse)
{
    auto own = std::make_unique<MidiParam> ("Spare", juce::NormalisableRange<float> (0.0f, 1.0f));
    BW_Slider slider (own.get());
    slider.setSize (100, 30);
    EXPECT_EQ (slider.getName(), "Spare");
    own.reset();
    EXPECT_EQ (slider.getParameter(), nullptr);
    pressDragRelease (slider, { 50, 15 }, { 20, 0 });

    const auto image = paintAndSnapshot (slider, "slider-without-parameter");
    const auto empty = slider.findColour (10034).withAlpha (0.75f);
    // With no value to draw, this pixel near the corner shows the background alone, at the 0.75
    // alpha used for it.
    EXPECT_EQ (image.getPixelAt (3, 3).getAlpha(), empty.getAlpha());
    slider.setParameter (nullptr, true);
    EXPECT_EQ (slider.getName(), "-");
}

// Typed text: digits, "." and "-" only; a ratio takes 1 - 1/x; nothing outside the range or
// not finite ever reaches the parameter, and no other parameter moves.
TEST_F (BW_SliderTest, TypedValuesSetTheNearestValidValue)
{
    param (1).valueFormat = ":1";
    // Far beyond the largest float (about 3.4e38), so reading it as a float can end in infinity.
    // The parameter must still land on the end of its range.
    const juce::String manyDigits = juce::String::repeatedString ("9", 300);
    struct Case
    {
        int index;
        juce::String text;
        float expected; // real value; -1: unchanged
    };
    // For the ratio, 4 gives 1 - 1/4 = 0.75, while 0.5 gives 1 - 1/0.5 = -1, which is held at 0. A
    // text with a refused character is dropped whole, not read up to that character: "4x" and
    // "1e39" leave the value alone although they begin with a valid digit. The same goes for a
    // text without any digit. The plain parameter takes numbers as they are and holds -5 at 0 and
    // 7 at 1.
    const Case cases[] = {
        { 1, "4", 0.75f },
        { 1, "4x", -1.0f },
        { 1, "", -1.0f },
        { 1, "-", -1.0f },
        { 1, ".", -1.0f },
        { 1, "1e39", -1.0f },
        { 1, "0", 0.0f },
        { 1, "0.5", 0.0f },
        { 1, manyDigits, 1.0f },
        { 0, "0.25", 0.25f },
        { 0, "-5", 0.0f },
        { 0, "7", 1.0f },
        { 0, manyDigits, 1.0f },
        { 0, "--", -1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("\"" + c.text.substring (0, 10) + "\" into " + juce::String (c.index));
        // All three start equal, so a value written to the wrong parameter shows up: param (2) is
        // not edited in any case, and param (1 - c.index) is the one of the first two that this
        // case leaves alone.
        for (int i = 0; i < 3; ++i)
            param (i).setRealValue (0.5f);
        BW_Slider slider (&param (c.index));
        slider.setSize (60, 60);

        slider.mouseDoubleClick (mouse (slider, { 30, 30 }, { 30, 30 }));
        auto* editor = slider.label.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        // The editor opens with the real value for the ratio too, although typing 2 would be the
        // way to enter 0.5 there (1 - 1/2).
        EXPECT_EQ (editor->getText(), "0.5");
        editor->setText (c.text, false);
        // The argument false keeps what was typed and so commits it; true would discard the text.
        slider.label.hideEditor (false);

        const auto real = param (c.index).getRealValue();
        EXPECT_TRUE (std::isfinite (real));
        EXPECT_NEAR (real, c.expected < 0.0f ? 0.5f : c.expected, 1.0e-5f);
        EXPECT_FLOAT_EQ (param (2).getRealValue(), 0.5f);
        EXPECT_FLOAT_EQ (param (1 - c.index).getRealValue(), 0.5f);
    }
}

// Value menus: a choice's item, an integer and a beat value (also of a measure and more).
TEST_F (BW_SliderTest, ValueMenuItemsSetTheValueTheyShow)
{
    auto& choice = param (0);
    choice.setChoices ({ "Low", "Mid", "High" });
    auto& integer = param (1);
    integer.setRanges (0.0f, 8.0f);
    integer.setBeatQuantisation (6);
    auto& beat = param (2);
    beat.setQuantisedRange (ParameterValueObject::beatMode, { 0.0f, 4.0f }, 0, 0);
    beat.setBeatQuantisation (3);

    for (auto* p : { &choice, &integer, &beat })
    {
        SCOPED_TRACE (p->getName());
        BW_Slider slider (p);
        slider.valueMenuMode = true;
        int kind = 0;
        // buildValueMenu reports through kind which handler understands the item ids: 1 for
        // choices, 3 for integers, otherwise the static one that is given the slider. The 0 set
        // above must have been replaced.
        const auto menu = slider.buildValueMenu (kind);
        ASSERT_NE (kind, 0);
        int items = 0;
        // The menu is built once, before any item is applied, so the values set in the loop do not
        // change the list being walked.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            SCOPED_TRACE (item.text);
            ++items;
            if (kind == 1)
                slider.handleChoiceMenuResult (item.itemID);
            else if (kind == 3)
                slider.handleIntegerMenuResult (item.itemID);
            else
                BW_Slider::handleMenuResult (item.itemID, &slider);
            // Beat items show the value as a fraction. For the others the formatted value is cut
            // at its first space, so that anything after the number or name is left out of the
            // comparison.
            if (kind == 2)
                EXPECT_EQ (formatBeatFraction (p->getRealValue()), item.text);
            else
                EXPECT_EQ (formatParameterValue (*p).upToFirstOccurrenceOf (" ", false, false), item.text);
        }
        EXPECT_GT (items, 2);
    }

    // One choice: nowhere to go, and nothing divides by zero.
    choice.setChoices ({ "Only" });
    BW_Slider one (&choice);
    one.handleChoiceMenuResult (1);
    EXPECT_TRUE (std::isfinite (choice.getValue()));
    EXPECT_EQ (formatParameterValue (choice), "Only");
}

// The host and the audio thread set values without a change message: the display ticks
// repaint for them, and runs only while the slider is showing.
TEST_F (BW_SliderTest, OutsideValueChangesRepaintWhileShowingGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    // The paint count is the only sign of a repaint, so the subclass adds the counter and leaves
    // the drawing to BW_Slider.
    struct CountingSlider : BW_Slider
    {
        using BW_Slider::BW_Slider;
        void paint (juce::Graphics& g) override
        {
            ++paints;
            BW_Slider::paint (g);
        }
        int paints = 0;
    };
    CountingSlider slider (&param (0));
    slider.setSize (100, 30);
    EXPECT_FALSE (slider.isTicking());

    showOnWindow (slider);
    ASSERT_TRUE (pumpUntil ([&]
                            { return slider.paints > 0 && slider.isTicking(); }));
    // Showing a window causes paints of its own. Once a whole pumpMessages (100) has passed
    // without one, the next paint can be put down to the host's value.
    ASSERT_TRUE (pumpUntil ([&]
                            {
        const int before = slider.paints;
        pumpMessages (100);
        return slider.paints == before; }));

    const int before = slider.paints;
    host->setValue (0.6f);
    EXPECT_TRUE (pumpUntil ([&]
                            { return slider.paints > before; }));

    // No messages are pumped between these checks, so the ticks have to start and stop at once.
    // Hiding the window must stop them as well, although the slider's own visible flag stays set.
    slider.setVisible (false);
    EXPECT_FALSE (slider.isTicking());
    slider.setVisible (true);
    EXPECT_TRUE (slider.isTicking());
    window.setVisible (false);
    window.removeFromDesktop();
    EXPECT_FALSE (slider.isTicking());
}

// The events are made by hand and do not move the real pointer, so the test moves it as well. With
// the window at (100, 100) the local press point (30, 30) is (130, 130) on the screen, and the
// drag of 50 pixels ends at (180, 130).
TEST_F (BW_SliderTest, PointerReturnsToThePressPointAfterADragGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto& knob = makeSlider (60, 60);
    showOnWindow (knob);
    window.setTopLeftPosition (100, 100);
    // A window move may take effect late, and local and screen points agree only once it has.
    ASSERT_TRUE (pumpUntil ([&]
                            { return knob.getScreenBounds().getX() == 100; }));

    juce::Desktop::setMousePosition ({ 130, 130 });
    knob.mouseDown (mouse (knob, { 30, 30 }, { 30, 30 }));
    juce::Desktop::setMousePosition ({ 180, 130 });
    knob.mouseDrag (mouse (knob, { 80, 30 }, { 30, 30 }, juce::ModifierKeys::leftButtonModifier, true));
    knob.mouseUp (mouse (knob, { 80, 30 }, { 30, 30 }, juce::ModifierKeys::leftButtonModifier, true));
    EXPECT_TRUE (pumpUntil ([]
                            { return juce::Desktop::getMousePosition() == juce::Point<int> (130, 130); }))
        << juce::Desktop::getMousePosition().toString();
}
