/*
 * Paints widgets and single parts of them into images and judges the style sheet by their pixels:
 * at chosen points, by the brightest colour in a band, or by comparing two pictures. The fixture
 * first brings up the shared state and then fetches the installed sheet from JUCE. Whole widgets
 * go through paintAndSnapshot, while drawAndSnapshot hands a canvas to one drawing call with
 * arguments picked by the test. Where a test expects something to be missing, it usually has a
 * counterpart that must show it, so a picture that stays blank can't pass.
 */
#include "core/shared/SharedDataTestSupport.h"

#include "KeptPictures.h"
#include "UiSnapshot.h"
#include "ui/widgets/ButtonBackground.h"
#include "ui/widgets/StyleSheet.h"

namespace
{
// The shared state installs the default sheet, whose typefaces every text then uses.
class StyleSheetDrawingTest : public tamberlo::test::SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();
        shared = MySharedData::getInstance();
        // The cast gives null if another look and feel is the default, and the ASSERT then stops
        // the test before it uses the pointer. The sheet is not owned here.
        sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
        ASSERT_NE (sheet, nullptr);
    }

    void TearDown() override
    {
        // The fixture's hold on the shared state ends before the base class takes its own part
        // down.
        shared.reset();
        SharedDataTest::TearDown();
    }

    static bool samePixels (const juce::Image& a, const juce::Image& b) { return tamberlo::test::samePixels (a, b); }

    // Compares exactly, alpha included, and stops at the first pixel that differs. An image
    // without pixels counts as a match.
    static bool allPixelsAre (const juce::Image& image, juce::Colour colour)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y) != colour)
                    return false;
        return true;
    }

    // The brightest pixel of a band of rows, inside the horizontal margins.
    static juce::Colour brightestIn (const juce::Image& image, int top, int bottom, int margin)
    {
        // Starts as transparent black, which is also the result for a black band. The row at
        // bottom is left out. Edges of smoothed glyphs are blends with the background, so on a
        // darker ground the brightest pixel is the text's full colour.
        juce::Colour best;
        for (int y = top; y < bottom; ++y)
            for (int x = margin; x < image.getWidth() - margin; ++x)
                if (const auto c = image.getPixelAt (x, y); c.getPerceivedBrightness() > best.getPerceivedBrightness())
                    best = c;
        return best;
    }

    std::shared_ptr<MySharedData> shared;
    StyleSheet* sheet = nullptr;
};

// Opaque, so a label filled with it gives back exactly this colour.
const auto labelBackground = juce::Colour (0xff224466);
} // namespace

TEST_F (StyleSheetDrawingTest, ALabelOfNinePixelsOrLessDrawsOnlyItsBackground)
{
    struct Case
    {
        int width, height;
        bool onlyBackground;
    };
    // Width and height are each tried at 9 with the other one ample, so either alone must hide the
    // text. The 60 x 40 label must show it.
    const Case cases[] = { { 9, 40, true }, { 40, 9, true }, { 60, 40, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        juce::Label label ("value", "Hello");
        label.setColour (juce::Label::backgroundColourId, labelBackground);
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setSize (c.width, c.height);
        const auto image = tamberlo::test::paintAndSnapshot (label, "label-" + juce::String (c.width) + "x" + juce::String (c.height));
        EXPECT_EQ (allPixelsAre (image, labelBackground), c.onlyBackground);
    }
}

TEST_F (StyleSheetDrawingTest, APasswordLabelDrawsOneStarPerCharacter)
{
    // The first argument is the component's name as well as part of the picture's. The name is
    // what makes the sheet hide the text, so labels named otherwise serve as references drawn
    // letter by letter.
    const auto paintLabel = [] (const juce::String& name, const juce::String& text)
    {
        juce::Label label (name, text);
        label.setColour (juce::Label::backgroundColourId, labelBackground);
        label.setSize (160, 30);
        return tamberlo::test::paintAndSnapshot (label, "label-" + name);
    };

    // Four characters must look just like a plain label reading "****". The three-star label shows
    // that the comparison can tell the number of stars apart.
    const auto hidden = paintLabel ("password field", "abcd");
    EXPECT_TRUE (samePixels (hidden, paintLabel ("stars", "****")));
    EXPECT_FALSE (samePixels (hidden, paintLabel ("plain", "abcd")));
    EXPECT_FALSE (samePixels (hidden, paintLabel ("three stars", "***"))) << "as many stars as characters";

    // A text that says "password" is a prompt, drawn as it is.
    EXPECT_TRUE (samePixels (paintLabel ("password prompt", "password"), paintLabel ("prompt", "password")));
}

TEST_F (StyleSheetDrawingTest, AScrollBarWithoutAThumbDrawsOnlyItsTrack)
{
    juce::ScrollBar bar (true);
    bar.setSize (10, 100);

    // Calls the sheet directly, so the thumb's place and size are the test's choice and need not
    // follow from the bar's range.
    const auto draw = [&] (int thumbStart, int thumbSize)
    {
        return tamberlo::test::drawAndSnapshot (10, 100, "scrollbar-thumb-" + juce::String (thumbSize), [&] (juce::Graphics& g)
                                                { sheet->drawScrollbar (g, bar, 0, 0, 10, 100, true, thumbStart, thumbSize, false, false); });
    };

    // The thumb covers y from 20 to 80, so the pixel at y = 50 lies well inside it. With size 0
    // the same pixel shows what is underneath.
    const auto withThumb = draw (20, 60);
    const auto withoutThumb = draw (20, 0);

    // The track is transparent in the palette, shaded only on its far side.
    EXPECT_EQ (withThumb.getPixelAt (3, 50), sheet->findColour (juce::ScrollBar::thumbColourId));
    EXPECT_EQ (withoutThumb.getPixelAt (3, 50).getAlpha(), 0);
    EXPECT_GT (withoutThumb.getPixelAt (8, 50).getAlpha(), 0) << "the track's shade is drawn";
}

TEST_F (StyleSheetDrawingTest, AResizableFrameWithoutABorderChangesNothing)
{
    const auto draw = [&] (const juce::BorderSize<int>& border, const juce::String& name)
    {
        return tamberlo::test::drawAndSnapshot (50, 50, name, [&] (juce::Graphics& g)
                                                {
                                                    g.fillAll (juce::Colours::olive);
                                                    sheet->drawResizableFrame (g, 50, 50, border); });
    };

    // An empty border is zero on all four sides, so the olive fill must survive in every pixel.
    EXPECT_TRUE (allPixelsAre (draw ({}, "frame-no-border"), juce::Colours::olive));

    const auto framed = draw (juce::BorderSize<int> (4), "frame-border-4");
    // With a border of 4 the inside starts at x = 4, which makes x = 3 the last column of the
    // frame. A y of 20 keeps clear of the corners.
    EXPECT_EQ (framed.getPixelAt (3, 20), sheet->findColour (10000)) << "one pixel outside the inner rectangle";
    EXPECT_EQ (framed.getPixelAt (20, 20), juce::Colours::olive) << "the inside is left alone";
}

TEST_F (StyleSheetDrawingTest, ATooltipDrawsItsTitleWhiteAndItsHelpLightGrey)
{
    const auto draw = [&] (const juce::String& tip, const juce::String& name)
    {
        // The area of 2000 x 2000 is far larger than the tip, so the width is held back by the
        // sheet's own limit and not by the screen. The same bounds then size the picture, so
        // measuring and drawing are tested together.
        const auto bounds = sheet->getTooltipBounds (tip, {}, { 0, 0, 2000, 2000 });
        EXPECT_LE (bounds.getWidth(), 400 + 16);
        return tamberlo::test::drawAndSnapshot (bounds.getWidth(), bounds.getHeight(), name, [&] (juce::Graphics& g)
                                                { sheet->drawTooltip (g, tip, bounds.getWidth(), bounds.getHeight()); });
    };

    const auto lightGrey = juce::Colour (0xffd3d3d3);

    // Title from y = 8 in a 14-point line, help below it.
    const auto twoLines = draw ("Refresh\nRefresh this preset from the server", "tooltip-two-lines");
    // Makes sure the help's band has rows to search: at the least height allowed, 35, it runs from
    // y = 26 to 32.
    ASSERT_GT (twoLines.getHeight(), 34);
    // The title's line ends at 8 + 14 = 22. Rows 8 to 19 therefore hold title alone, and the band
    // from 26 on starts below it.
    EXPECT_EQ (brightestIn (twoLines, 8, 20, 8), juce::Colours::white);
    EXPECT_EQ (brightestIn (twoLines, 26, twoLines.getHeight() - 2, 8), lightGrey);

    // Without a line break the whole tip counts as the title, so it is white.
    const auto oneLine = draw ("Refresh this preset", "tooltip-one-line");
    EXPECT_EQ (brightestIn (oneLine, 6, oneLine.getHeight() - 6, 8), juce::Colours::white);
}

TEST_F (StyleSheetDrawingTest, ATextButtonBelowTwelvePixelsHasNoText)
{
    const auto paintButton = [] (int height, const juce::String& text)
    {
        juce::TextButton button (text);
        button.setSize (80, height);
        // The suffix keeps the pictures with and without text apart when the heights are equal.
        return tamberlo::test::paintAndSnapshot (button, "text-button-" + juce::String (height) + (text.isEmpty() ? "-empty" : ""));
    };

    // A button without text is the reference: equal pictures mean that no text was drawn. At 24
    // pixels the two must differ, which shows that the text would have been noticed.
    EXPECT_TRUE (samePixels (paintButton (10, "Hello"), paintButton (10, {})));
    EXPECT_FALSE (samePixels (paintButton (24, "Hello"), paintButton (24, {})));
}

TEST_F (StyleSheetDrawingTest, ButtonBodiesAreSquareOnRequest)
{
    // A bare component is enough, since the painter works from its size, colours and properties
    // and needs no real button.
    juce::Component body;
    body.setSize (40, 20);
    body.setColour (juce::TextButton::buttonColourId, juce::Colours::red);
    body.setColour (10020, juce::Colours::red);

    const auto draw = [&] (const juce::String& name)
    {
        return tamberlo::test::drawAndSnapshot (40, 20, name, [&] (juce::Graphics& g)
                                                { paintButtonBackground (g, body, false, false, false); });
    };

    // Rounding cuts the corner away, so the pixel at (1, 1) keeps the canvas's transparency. The
    // square body covers it fully.
    EXPECT_EQ (draw ("button-rounded").getPixelAt (1, 1).getAlpha(), 0) << "a rounded corner";
    body.getProperties().set ("square", true);
    EXPECT_EQ (draw ("button-square").getPixelAt (1, 1).getAlpha(), 255);

    // Only the body shrinks; the canvas stays 40 x 20, so the check also proves that nothing is
    // painted beside the narrow body.
    body.setSize (9, 20);
    EXPECT_TRUE (allPixelsAre (draw ("button-too-narrow"), juce::Colours::transparentBlack));
}

TEST_F (StyleSheetDrawingTest, ABarSliderIsLitFromZeroToItsValue)
{
    struct Case
    {
        double value;
        float from, to; // lit share of the width
    };
    // On a range of -1 to 1 a value v sits at (v + 1) / 2 of the width and zero at 0.5. So 0.5
    // lights the stretch from 0.5 to 0.75, and -0.5 the one from 0.25 to 0.5, with zero as its
    // right end.
    const Case cases[] = { { 0.5, 0.5f, 0.75f }, { -0.5, 0.25f, 0.5f }, { 1.0, 0.5f, 1.0f } };
    constexpr int width = 200, row = 10;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        juce::Slider slider (juce::Slider::LinearBar, juce::Slider::NoTextBox);
        slider.setRange (-1.0, 1.0);
        slider.setValue (c.value, juce::dontSendNotification);
        slider.setColour (juce::Slider::backgroundColourId, juce::Colours::blue);
        slider.setColour (juce::Slider::trackColourId, juce::Colours::red);
        slider.setSize (width, 20);
        const auto image = tamberlo::test::paintAndSnapshot (slider, "bar-slider-" + juce::String (c.value));

        // The value's column: 0.5 gives 1.5 / 2 * 200 = 150. It and its neighbours are skipped,
        // because the thumb is drawn there.
        const auto thumbX = (int) ((c.value + 1.0) / 2.0 * width);
        for (int x = 1; x < width - 1; ++x)
        {
            if (std::abs (x - thumbX) <= 1)
                continue;
            // Columns next to an edge are neither lit nor dark, which leaves room for smoothing.
            // For 0.5 the edges are 100 and 150: 101 to 148 must be red, up to 98 and from 152 on
            // blue, and those between go unchecked.
            const auto lit = x >= (int) (c.from * width) + 1 && x < (int) (c.to * width) - 1;
            const auto dark = x < (int) (c.from * width) - 1 || x > (int) (c.to * width) + 1;
            if (lit)
                EXPECT_EQ (image.getPixelAt (x, row), juce::Colours::red) << x;
            else if (dark)
                EXPECT_EQ (image.getPixelAt (x, row), juce::Colours::blue) << x;
        }
    }
}

TEST_F (StyleSheetDrawingTest, ACapsuleThumbStaysWholeAtTheEnds)
{
    // A quarter of the height, 5 here, is how far the thumb's centre must stay from either end.
    constexpr int width = 200, height = 20, q = height / 4, row = 2; // the row is above the track

    for (auto value : { 0.0, 1.0 })
    {
        SCOPED_TRACE (value);
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setRange (0.0, 1.0);
        slider.setValue (value, juce::dontSendNotification);
        slider.setSize (width, height);
        const auto image = tamberlo::test::paintAndSnapshot (slider, "capsule-slider-" + juce::String (value));

        // Finds the first and last column with any paint in this row, which is the thumb's visible
        // extent.
        int first = -1, last = -1;
        for (int x = 0; x < width; ++x)
            if (image.getPixelAt (x, row).getAlpha() > 0)
            {
                if (first < 0)
                    first = x;
                last = x;
            }

        ASSERT_GE (first, 0) << "the thumb is drawn";
        // The + 1 counts the last column as a full pixel: a thumb over columns 0 to 9 has its
        // centre at 5, one over 190 to 199 at 195.
        const auto centre = (first + last + 1) / 2;
        // A thumb centred on the very end would be cut in half. With columns 0 to 4 left, its
        // centre would come out as 2, outside 5 give or take 1.
        EXPECT_NEAR (centre, value == 0.0 ? q : width - q, 1);
        EXPECT_GE (first, 0);
        EXPECT_LE (last, width - 1);
    }
}

TEST_F (StyleSheetDrawingTest, ARotarySliderShowsItsNameAndValueInItsOwnArea)
{
    // A text box below is asked for on purpose; once the sheet has handled the slider, it must be
    // gone and the value no longer editable.
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setName ("Mix");
    slider.setRange (0.0, 100.0, 1.0);
    slider.setValue (25.0, juce::dontSendNotification);
    slider.setSize (80, 80);
    tamberlo::test::paintAndSnapshot (slider, "rotary-slider");

    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_FALSE (slider.isTextBoxEditable());
}

// The value in a rotary's middle: a slider without an interval shows two decimals at most, no
// trailing zeros, with its suffix; one with a text function shows that.
TEST_F (StyleSheetDrawingTest, ARotarysValueReadsWithoutRunsOfDecimals)
{
    // The value -0.001 rounds to zero and must lose its minus sign as well as its decimals. With
    // no places asked for, 226.757 goes up to 227 and 2.26757 down to 2. The suffix is joined on
    // as it stands, so " %" brings its own space and "ms" has none.
    const struct
    {
        double low, high, interval, value;
        const char* suffix;
        const char* expected;
        int places = -1; // the decimals the slider is asked to show; -1 its own
    } cases[] = {
        { 0.0, 1.0, 0.0, 0.6, "", "0.6" },
        { 0.0, 1.0, 0.0, 0.123456, "", "0.12" },
        { 0.0, 1.0, 0.0, 1.0, "", "1" },
        { -1.0, 1.0, 0.0, -0.001, "", "0" },
        { 0.0, 100.0, 1.0, 25.0, " %", "25 %" },
        { 0.0, 20000.0, 0.0, 440.5, " Hz", "440.5 Hz" },
        { 5.0, 2500.0, 0.0, 226.757, "ms", "227ms", 0 },
        { 0.1, 20.0, 0.0, 2.26757, "ms", "2ms", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setRange (c.low, c.high, c.interval);
        slider.setValue (c.value, juce::dontSendNotification);
        slider.setTextValueSuffix (c.suffix);
        if (c.places >= 0)
            slider.setNumDecimalPlacesToDisplay (c.places);
        EXPECT_EQ (StyleSheet::getRotaryValueText (slider), c.expected);
    }

    // This slider also has no interval, so without its function 0.6 would read "0.6"; the
    // function's text must win over the rule for decimals.
    juce::Slider named (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    named.setRange (0.0, 1.0);
    named.setValue (0.6, juce::dontSendNotification);
    named.textFromValueFunction = [] (double v)
    { return juce::String (juce::roundToInt (v * 100.0)) + " percent"; };
    EXPECT_EQ (StyleSheet::getRotaryValueText (named), "60 percent");
}

// Each standard widget drawn by the sheet, for people to look at.
TEST_F (StyleSheetDrawingTest, StandardWidgetsPaintWithThePalette)
{
    // Gives the widgets a filled ground, so that their see-through parts show on the palette's
    // colour.
    struct Panel : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (findColour (10000)); }
    } panel;
    panel.setSize (420, 220);

    // The widgets are declared after the panel and so are destroyed before it, each leaving a
    // parent that still exists.
    juce::Label label ("title", "Section title");
    juce::TextButton button ("Refresh");
    button.setClickingTogglesState (true);
    button.setToggleState (true, juce::dontSendNotification);
    juce::ToggleButton toggle ("Sync");
    juce::ComboBox combo;
    combo.addItem ("Lowpass", 1);
    combo.setSelectedId (1, juce::dontSendNotification);
    juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    juce::Slider rotary (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    rotary.setName ("Gain");
    rotary.setRange (0.0, 1.0);
    rotary.setValue (0.6);
    juce::Slider capsule (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    // A JUCE slider starts with a range of 0 to 10, so this puts the thumb three tenths along.
    capsule.setValue (3.0);
    juce::TextEditor editor;
    editor.setText ("Typed text");

    juce::Component* children[] = { &label, &button, &toggle, &combo, &fader, &rotary, &capsule, &editor };
    // Matched to the children by index, so a new widget needs an entry at the same place in both
    // arrays.
    const juce::Rectangle<int> bounds[] = { { 10, 10, 200, 24 }, { 10, 40, 100, 30 }, { 120, 40, 90, 30 }, { 10, 80, 200, 24 }, { 230, 10, 30, 200 }, { 280, 10, 120, 120 }, { 10, 120, 200, 24 }, { 10, 160, 200, 28 } };
    for (size_t i = 0; i < std::size (children); ++i)
    {
        panel.addAndMakeVisible (children[i]);
        children[i]->setBounds (bounds[i]);
    }

    const auto image = tamberlo::test::paintAndSnapshot (panel, "standard-widgets");
    // The combo box starts at (10, 80), so this point lies five pixels inside its corner.
    EXPECT_EQ (image.getPixelAt (15, 85), sheet->findColour (10034)) << "combo boxes sit on the display colour";
}

TEST_F (StyleSheetDrawingTest, TableColumnsAreTitledWithACapital)
{
    juce::TableHeaderComponent header;
    const auto drawColumn = [&] (const juce::String& name)
    {
        // The title is passed in directly, so the header needs no columns of its own.
        return tamberlo::test::drawAndSnapshot (120, 24, "table-column-" + name, [&] (juce::Graphics& g)
                                                { sheet->drawTableHeaderColumn (g, header, name, 1, 120, 24, false, false, 0); });
    };

    // The title stops at the underscore, and a small first letter is raised. The last check shows
    // that different titles do give different pictures.
    EXPECT_TRUE (samePixels (drawColumn ("User_Name"), drawColumn ("User")));
    EXPECT_TRUE (samePixels (drawColumn ("name"), drawColumn ("Name")));
    EXPECT_FALSE (samePixels (drawColumn ("name"), drawColumn ("User")));
}

TEST_F (StyleSheetDrawingTest, AFaderCapIsAsWideAsANarrowSliderAndMissingOnAShortOne)
{
    // The cap is min(30, width) wide and a quarter of that high; the bar only spans the middle
    // half of the width, so the outer columns show the cap alone.
    const auto outerColumnLit = [] (int width, int height)
    {
        juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
        // Halfway along the default range of 0 to 10, which keeps the cap away from both ends.
        slider.setValue (5.0, juce::dontSendNotification);
        slider.setSize (width, height);
        const auto image = tamberlo::test::paintAndSnapshot (slider, "fader-" + juce::String (width) + "x" + juce::String (height));
        // At a width of 20 the bar covers about 5 to 15 and the cap all 20 columns, so paint at x
        // = 1 can come from the cap alone.
        for (int y = 0; y < height; ++y)
            if (image.getPixelAt (1, y).getAlpha() > 0)
                return true;
        return false;
    };

    EXPECT_TRUE (outerColumnLit (20, 100));
    EXPECT_FALSE (outerColumnLit (20, 9)) << "a quarter cap of 5 pixels does not fit twice into 9";
}
