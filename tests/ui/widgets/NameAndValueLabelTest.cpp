/*
 * Checks the text label of a BW_Slider: how a parameter value becomes text, when the label
 * switches between name and value, and how the name is drawn. Parameters are set directly and
 * their change messages sent synchronously, so the label reacts before the next line. Its timer is
 * either awaited with the message pump or fired by calling timerCallback. Drawing is judged by
 * recorded glyphs or by comparing snapshots.
 */
#include "ParamControlTestSupport.h"
#include "TextCuts.h"
#include "UiSnapshot.h"

using namespace tamberlo::test;

namespace
{
// Adds nothing to its base; it gives these tests a suite name of their own while they keep param,
// makeSlider and mouse.
class NameAndValueLabelTest : public ParamControlTest
{
};
} // namespace

TEST (FormatBeatFraction, NamesTripletsDottedAndStraightNotes)
{
    struct Case
    {
        double x;
        const char* text;
    };
    // A triplet is two thirds of the note it names: 1/12 is 2/3 of 1/8. A value that matches no
    // note, such as 0.3, falls back to three decimals, and a minus sign is kept in both forms.
    const Case cases[] = {
        { 1.0 / 12.0, "1/8 t" },
        { 3.0 / 16.0, "1/4 dot" },
        { 1.0 / 16.0, "1/16" },
        { 0.375, "1/2 dot" },
        { -0.25, "-1/4" },
        { 0.0, "0" },
        { 0.3, "0.300" },
        { -0.3, "-0.300" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatBeatFraction (c.x), c.text) << c.x;
}

TEST_F (NameAndValueLabelTest, ValueTextScalesRoundsAndNamesValues)
{
    struct Case
    {
        const char* what;
        std::function<void (MidiParam&)> setUp;
        float value;
        juce::String text;
    };
    // Returns a set-up function for later use. It captures by value because it runs after
    // withRange has returned and its arguments are gone.
    const auto withRange = [] (float lo, float hi, const char* units, const char* format = "")
    {
        return [=] (MidiParam& p)
        {
            p.setRanges (lo, hi);
            p.setUnits (units);
            p.valueFormat = format;
        };
    };
    const Case cases[] = {
        { "seconds", withRange (0, 5000, "ms"), 1500.0f, "1.5 s" },
        { "micro", withRange (0, 1, "ms"), 0.004f, juce::CharPointer_UTF8 ("4 \xc2\xb5s") },
        { "kilo", withRange (20, 20000, "Hz"), 2500.0f, "2.5 kHz" },
        { "decibels", withRange (-60, 6, "dB"), -2.5f, "-2 dB" },
        { "ratio", withRange (0, 0.99f, "x", ":1"), 0.75f, "4.0:1 x" },
        { "note", withRange (0, 127, "semis"), 61.0f, "Db4" },
        { "small", withRange (0, 1, "%"), 0.256f, "0.26 %" },
        { "tens", withRange (0, 100, ""), 42.7f, "42 " },
        { "beat dotted",
          [] (MidiParam& p)
          {
              p.setQuantisedRange (ParameterValueObject::beatMode, { 0.0f, 4.0f }, 0, 0);
              p.setBeatQuantisation (2);
          },
          0.375f, "1/2 dot" },
        { "beat measures",
          [] (MidiParam& p)
          {
              // Same mode and range as the case before; only the beat quantisation differs, 3
              // giving measures where 2 gives note fractions.
              p.setQuantisedRange (ParameterValueObject::beatMode, { 0.0f, 4.0f }, 0, 0);
              p.setBeatQuantisation (3);
          },
          2.0f, "2 meas" },
        { "choice", [] (MidiParam& p)
          { p.setChoices ({ "Sine", "Saw", "Square" }); },
          1.0f, "Saw" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case has a fresh parameter, declared before the slider that points to it, so the
        // slider is destroyed first.
        auto own = std::make_unique<MidiParam> (c.what, juce::NormalisableRange<float> (0.0f, 1.0f));
        c.setUp (*own);
        // Choices are picked by normalised position: 0.5 is the middle of three, index 1, which is
        // Saw.
        if (own->hasChoices())
            own->setValueNormalised (0.5f, false);
        else
            own->setRealValue (c.value);
        BW_Slider slider (own.get());
        EXPECT_EQ (slider.label.getValueText(), c.text);
    }
}

// A change shows the value for a second, hovering for half a second; the name comes back
// unless the editor is open.
TEST_F (NameAndValueLabelTest, ValueShowsAfterAChangeOrOnHoverThenTheName)
{
    auto& p = param (0);
    p.setUnits ("%");
    auto& slider = makeSlider (60, 60);
    auto& label = slider.label;
    EXPECT_EQ (label.getText(), "Knob 0");

    p.setValueNormalised (0.5f, true);
    // Delivers the change now; otherwise it would wait for the message loop and the label would
    // still show the name.
    p.sendSynchronousChangeMessage();
    EXPECT_EQ (label.getText(), "0.50 %");
    EXPECT_TRUE (label.isTimerRunning());
    EXPECT_EQ (label.getTimerInterval(), NameAndValueLabel::valueAfterChangeMs);

    // Lets the real timer run out. The limit is far above the one second needed, to allow for a
    // slow machine.
    ASSERT_TRUE (pumpUntil ([&]
                            { return label.getText() == "Knob 0"; },
                            10000));
    EXPECT_FALSE (label.isTimerRunning());

    slider.mouseEnter (mouse (slider, { 5, 5 }, { 5, 5 }, {}));
    EXPECT_EQ (label.getText(), "0.50 %");
    EXPECT_EQ (label.getTimerInterval(), NameAndValueLabel::valueOnHoverMs);

    // The same value again is no change to show.
    label.timerCallback();
    // The timer callback was called by hand to end the hover at once. Sending a change with the
    // value still at 0.5 must then leave the name in place.
    p.sendSynchronousChangeMessage();
    EXPECT_EQ (label.getText(), "Knob 0");

    slider.mouseDoubleClick (mouse (slider, { 30, 30 }, { 30, 30 }));
    ASSERT_NE (label.getCurrentTextEditor(), nullptr);
    // Started explicitly, so that a timer found running afterwards proves the callback did not
    // stop it while the editor was open.
    label.startTimer (NameAndValueLabel::valueOnHoverMs);
    label.timerCallback();
    EXPECT_NE (label.getCurrentTextEditor(), nullptr);
    EXPECT_TRUE (label.isTimerRunning()) << "the name waits for the editor to close";
    // Passing true discards what is in the editor, so closing it leaves the parameter alone.
    label.hideEditor (true);
}

// A name is drawn whole, smaller if it must, or not at all where even the smallest text cannot
// hold it (the tooltip names it then); never cut to "..." or to its first letters.
TEST_F (NameAndValueLabelTest, ANameIsDrawnWholeOrLeftToTheTooltip)
{
    const struct
    {
        const char* name;
        int width, height;
        bool drawn;
    } cases[] = {
        { "Knob", 45, 45, true },
        { "Sensitivity", 45, 45, true },
        { "Turntable Power", 20, 20, false },
        { "Turntable Power", 120, 45, true },
        { "Range", 45, 10, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " " + juce::String (c.width) + "x" + juce::String (c.height));
        auto& slider = makeSlider (c.width, c.height);
        slider.setDisplayName (c.name);
        auto& label = slider.label;
        juce::Image image (juce::Image::ARGB, label.getWidth(), label.getHeight(), true);
        GlyphRecorder recorder (image);
        {
            // The inner scope ends the Graphics object before the recorder is read.
            juce::Graphics g (recorder);
            label.paint (g);
        }
        EXPECT_FALSE (recorder.drewEllipsis());
        // Spaces are left out on both sides, so a name broken over two lines still compares equal.
        // Where no name should be drawn, the recorder must hold no text at all.
        EXPECT_EQ (recorder.drawnText().removeCharacters (" "), c.drawn ? juce::String (c.name).removeCharacters (" ") : juce::String());
        EXPECT_EQ (slider.getTooltip(), c.name);
    }
}

// A name over its own bar lets the level show: where a letter lies over the filled part, the
// bar's fill still tells that pixel from the same letter over the empty part.
TEST_F (NameAndValueLabelTest, ANameOverItsBarLetsTheLevelShow)
{
    auto& slider = makeSlider (45, 10);
    slider.setDisplayName ("Range");
    // The test rests on the 45 x 10 size giving a bar, where the name lies over the fill.
    ASSERT_EQ (slider.getShape(), BW_Slider::Shape::bar);
    auto& p = param (0);
    // Sets the value without notifying, then puts the name back as the label's text, so both
    // snapshots show the same letters and differ only in the level.
    const auto shot = [&] (float value)
    {
        p.setValueNormalised (value, false);
        slider.label.setText ("Range", juce::dontSendNotification);
        return paintAndSnapshot (slider, "bar name at " + juce::String (value));
    };
    const auto empty = shot (0.0f), full = shot (1.0f);
    // The letters' pixels: the brightest of the empty bar.
    int letters = 0, shows = 0;
    // Letter pixels are chosen from the empty bar alone and compared at the same place in the full
    // one. Either a brightness change above 0.04 or a hue change above 0.05 counts, since a fill
    // can alter colour while brightness barely moves.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 45; ++x)
            if (empty.getPixelAt (x, y).getBrightness() > 0.45f)
            {
                ++letters;
                shows += std::abs (full.getPixelAt (x, y).getBrightness() - empty.getPixelAt (x, y).getBrightness()) > 0.04f
                                 || std::abs (full.getPixelAt (x, y).getHue() - empty.getPixelAt (x, y).getHue()) > 0.05f
                             ? 1
                             : 0;
            }
    // With fewer letter pixels the share below would mean little. With 41 of them, for example, at
    // least 21 must show the fill.
    ASSERT_GT (letters, 10);
    EXPECT_GT (shows, letters / 2) << "the fill shows through most letter pixels";
}
