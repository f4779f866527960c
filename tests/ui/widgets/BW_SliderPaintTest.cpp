/*
 * Paints sliders into images and checks pixels against the state of the parameter, the value
 * object, the style sheet and the shared link mode. Each test sets that state, paints, changes one
 * thing and paints again, so most checks compare two pictures rather than fixed colours. Sliders
 * made for the same parameter share its state, which is why the tests that loop reset it on every
 * round. The later tests cover the picture a knob keeps between paints and the colours it hands to
 * its label.
 */
#include "ParamControlTestSupport.h"

#include "KeptPictures.h"
#include "UiSnapshot.h"
#include "ui/widgets/StyleSheet.h"

using namespace tamberlo::test;

namespace
{
class BW_SliderPaintTest : public ParamControlTest
{
};

// Measures a bar's length along row y as the number of pixels that are not exactly the background.
// Two columns at either end are skipped to keep the edges out, so a 100 pixel wide image gives at
// most 96.
int differingColumns (const juce::Image& image, int y, juce::Colour background)
{
    int n = 0;
    for (int x = 2; x < image.getWidth() - 2; ++x)
        n += image.getPixelAt (x, y) != background ? 1 : 0;
    return n;
}

// An audio-rate block of constant offset on the parameter's value object.
void audioRateBlock (ParameterValueObject& vo, float offset)
{
    // The input buffer is fetched only after it has been prepared, and rendering comes last
    // because it reads what was filled in. All three steps must use the same 64 samples.
    vo.prepareAudioRateBuffer (64);
    std::fill (vo.getAudioRateInput(), vo.getAudioRateInput() + 64, offset);
    vo.renderAudioRateValues (64);
}

// Perceived brightness is computed from red, green and blue alone, so callers check alpha
// separately.
float brightnessAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getPerceivedBrightness();
}
} // namespace

TEST_F (BW_SliderPaintTest, BarLengthFollowsTheValue)
{
    auto& bar = makeSlider (100, 30);
    bar.hideLabel();
    const auto background = bar.findColour (10034);
    for (const float v : { 0.25f, 0.75f })
    {
        SCOPED_TRACE (v);
        param (0).setValueNormalised (v, false);
        const auto image = paintAndSnapshot (bar, "slider-bar-" + juce::String (v));
        // The bar ends at 1.5 + 97 * v, and the two skipped columns on the left come off the
        // count. For 0.25 that is 1.5 + 24.25 - 2 = 23.75 columns, for 0.75 it is 72.25, each give
        // or take 2.
        EXPECT_NEAR (differingColumns (image, 15, background), 1.5f + 97.0f * v - 2.0f, 2.0f);
    }

    // Vertical: the bar rises from the bottom.
    auto& vertical = makeSlider (30, 100, 1);
    vertical.hideLabel();
    param (1).setValueNormalised (0.5f, false);
    const auto image = paintAndSnapshot (vertical, "slider-vertical-bar");
    // At 0.5 the bar fills about the lower half of the 100 pixels, so y = 80 lies inside it and y
    // = 20 above it.
    EXPECT_NE (image.getPixelAt (15, 80), background);
    EXPECT_EQ (image.getPixelAt (15, 20), background);
}

TEST_F (BW_SliderPaintTest, RestrictedRangeDrawsTheYellowArc)
{
    auto& knob = makeSlider (60, 60);
    param (0).setRanges (0.0f, 10.0f);
    param (0).setValueNormalised (0.0f, false);
    const auto full = paintAndSnapshot (knob, "slider-knob");
    param (0).setRange (5.0f, 10.0f);
    // Set again after the range is narrowed, so both pictures are taken at normalised value 0 and
    // differ by the restriction.
    param (0).setValueNormalised (0.0f, false);
    const auto restricted = paintAndSnapshot (knob, "slider-knob-restricted");

    int yellowish = 0, changed = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 60; ++x)
            if (full.getPixelAt (x, y) != restricted.getPixelAt (x, y))
            {
                ++changed;
                const auto c = restricted.getPixelAt (x, y), before = full.getPixelAt (x, y);
                // A pixel counts as yellowish when red and green have not dropped and blue has
                // risen by 2 at most. Going from (40, 40, 40) to (200, 180, 20) counts; going to
                // (200, 200, 200) fails on blue.
                yellowish += (c.getRed() >= before.getRed() && c.getGreen() >= before.getGreen() && c.getBlue() <= before.getBlue() + 2) ? 1 : 0;
            }
    EXPECT_GT (changed, 40);
    EXPECT_GT (yellowish, changed * 8 / 10);
    // The restricted half is the right one (from 12 o'clock clockwise to the end).
    EXPECT_NE (full.getPixelAt (49, 25), restricted.getPixelAt (49, 25));
    // x = 11 and x = 49 both lie 19 pixels from the centre at 30, so the two checks compare
    // mirrored spots on the knob.
    EXPECT_EQ (full.getPixelAt (11, 25), restricted.getPixelAt (11, 25));
}

// Audio-rate modulation leaves a trail on the bar when it stops, fading by 0.9 a tick.
TEST_F (BW_SliderPaintTest, ModulationTrailFadesAfterAudioRateModulationStops)
{
    auto& bar = makeSlider (100, 30);
    bar.hideLabel();
    param (0).setValueNormalised (0.2f, false);
    auto& vo = *param (0).getValueObject();
    vo.setAudioRate (true);

    for (int i = 0; i < 5; ++i)
    {
        // Each round renders a block and then updates the display, which adds one history entry.
        // No trail exists while the modulation is still running.
        audioRateBlock (vo, 0.5f);
        bar.updateDisplayState();
    }
    EXPECT_EQ (bar.historyWriteIndex, 5);
    EXPECT_EQ (bar.trailCount, 0);
    const auto live = paintAndSnapshot (bar, "slider-bar-modulated");

    // A block of zero offset ends the modulation. The same update turns the five history entries
    // into the trail and applies the first fade, so alpha is already 0.9 here and then 0.81, 0.729
    // and 0.6561.
    audioRateBlock (vo, 0.0f);
    bar.updateDisplayState();
    EXPECT_EQ (bar.trailCount, 5);
    EXPECT_NEAR (bar.trailAlpha, 0.9f, 1.0e-6f);
    for (int tick = 2; tick <= 4; ++tick)
    {
        bar.updateDisplayState();
        EXPECT_NEAR (bar.trailAlpha, std::pow (0.9f, (float) tick), 1.0e-5f);
    }
    const auto fading = paintAndSnapshot (bar, "slider-bar-trail");
    // The strips cover 0.2 .. 0.7 of the bar, beyond the value bar.
    const auto background = bar.findColour (10034);
    // With value 0.2 and offset 0.5 the strips run from about x = 21 to x = 69. Column 60 is
    // therefore covered by modulation only, and column 90 by neither the bar nor the trail.
    EXPECT_NE (live.getPixelAt (60, 15), background);
    EXPECT_NE (fading.getPixelAt (60, 15), background);
    EXPECT_EQ (fading.getPixelAt (90, 15), live.getPixelAt (90, 15));

    // The cap of 100 ticks makes a trail that never ends fail the next check instead of hanging
    // the test.
    for (int tick = 0; tick < 100 && bar.trailCount > 0; ++tick)
        bar.updateDisplayState();
    EXPECT_EQ (bar.trailCount, 0);
    EXPECT_EQ (paintAndSnapshot (bar, "slider-bar-trail-gone").getPixelAt (60, 15), background);
}

TEST_F (BW_SliderPaintTest, LinkModeCoversSlidersThatCannotTakeTheAudioRateModulator)
{
    auto& knob = makeSlider (60, 60);
    param (0).setValueNormalised (0.5f, false);
    const auto plain = paintAndSnapshot (knob, "slider-link-plain");

    AutoMod::Ptr audioRate (InternalPlugin::createModulatorOfKind (AutoMod::audioRate));
    ASSERT_NE (audioRate, nullptr);
    shared->setSelectedModulator (audioRate.get());
    shared->setLinkMode (true, juce::Colours::orange);
    const auto covered = paintAndSnapshot (knob, "slider-link-covered");
    // The corner has to be empty beforehand, otherwise the alpha read below would not be that of
    // the cover alone.
    ASSERT_EQ (plain.getPixelAt (1, 1).getAlpha(), 0);
    EXPECT_NEAR (covered.getPixelAt (1, 1).getAlpha(), 128, 2) << "black at half alpha over the empty corner";
    EXPECT_LT (brightnessAt (covered, 1, 1), 0.05f);
    const auto body = plain.getPixelAt (30, 20), dark = covered.getPixelAt (30, 20);
    // Black at half alpha over an opaque colour halves each channel: a red of 100 becomes about
    // 50.
    EXPECT_NEAR (dark.getRed(), body.getRed() / 2, 3);
    EXPECT_NEAR (dark.getGreen(), body.getGreen() / 2, 3);

    // The same modulator stays selected and link mode stays on; only the parameter's ability to
    // take audio-rate modulation changes, which swaps the dark cover for a light veil.
    param (0).getValueObject()->setAudioRate (true);
    const auto open = paintAndSnapshot (knob, "slider-link-open");
    EXPECT_GT (brightnessAt (open, 1, 1), 0.9f) << "a white veil, not black";
    EXPECT_NEAR (open.getPixelAt (1, 1).getAlpha(), 32, 2);
    // The selection was given as a raw pointer, so it is cleared while the local Ptr still holds
    // the modulator.
    shared->setSelectedModulator (nullptr);
}

// A knob keeps its picture between paints: after any change of what it is drawn from, the kept
// knob paints what a fresh one paints.
TEST_F (BW_SliderPaintTest, KeptKnobFollowsEveryChange)
{
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    const auto intensity = sheet->lightIntensity;
    // Entries that use their slider argument alter that slider alone. The others ignore it and
    // change the parameter or the sheet, which both sliders of a pair draw from.
    const std::pair<const char*, std::function<void (BW_Slider&)>> changes[] = {
        { "size", [] (BW_Slider& s)
          { s.setSize (72, 90); } },
        { "track colour", [] (BW_Slider& s)
          { s.setColour (10034, juce::Colours::darkred); } },
        { "face colour", [] (BW_Slider& s)
          { s.setColour (10001, juce::Colours::teal); } },
        { "light colour", [] (BW_Slider& s)
          { s.setColour (10036, juce::Colours::orange); } },
        { "parameter colour", [this] (BW_Slider&)
          { param (0).getValueObject()->setColour (juce::Colours::limegreen, true); } },
        { "light strength", [sheet] (BW_Slider&)
          { sheet->lightIntensity = 0.2f; } },
        { "disabled", [this] (BW_Slider&)
          { param (0).setActive (false); } },
        { "value", [this] (BW_Slider&)
          { param (0).setValueNormalised (0.8f, false); } },
        { "restricted range", [this] (BW_Slider&)
          { param (0).setRange (5.0f, 10.0f); } },
        { "modulation", [this] (BW_Slider&)
          { param (0).getValueObject()->setDisplayModulation (0.25f); } },
        { "recorded", [this] (BW_Slider&)
          { param (0).getValueObject()->setRecorded (true); } },
        { "bar style", [] (BW_Slider& s)
          { s.sliderStyle = juce::Slider::LinearHorizontal; } },
    };
    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE (name);
        // Puts shared state back to one starting point, so that a change from an earlier entry
        // cannot hide or cause a difference in this one. The new pair of sliders does the same for
        // size, colours and style.
        sheet->lightIntensity = intensity;
        param (0).setActive (true);
        param (0).setRanges (0.0f, 10.0f);
        param (0).setValueNormalised (0.3f, false);
        param (0).getValueObject()->setColour (juce::Colours::transparentBlack, true);
        param (0).getValueObject()->setDisplayModulation (0.0f);
        param (0).getValueObject()->setRecorded (false);
        auto& kept = makeSlider (60, 70);
        auto& fresh = makeSlider (60, 70);
        expectKeptPictureFollows (kept, fresh, change);
        // The bar style entry leaves the slider with a shape other than knob, and then no picture
        // may be kept.
        EXPECT_EQ (kept.keepsKnobPicture(), kept.getShape() == BW_Slider::Shape::knob);
    }
    // The sheet is the default look and feel, not an object of this test, so its light strength is
    // restored.
    sheet->lightIntensity = intensity;
    param (0).setActive (true);
    param (0).getValueObject()->setDisplayModulation (0.0f);
    param (0).getValueObject()->setRecorded (false);
}

// Under a scale or a fractional shift a kept image would be resampled and look soft: there the
// knob is drawn directly and lets go of what it kept.
TEST_F (BW_SliderPaintTest, OnlyAKnobOnWholePixelsKeepsItsPicture)
{
    auto& knob = makeSlider (60, 70);
    param (0).setValueNormalised (0.4f, false);
    // One knob goes through these in order. The identity transform after the first scale shows
    // that a picture let go is built again once the knob is back on whole pixels.
    const std::pair<juce::AffineTransform, bool> contexts[] = {
        { juce::AffineTransform::translation (3.0f, 2.0f), true },
        { juce::AffineTransform::scale (0.989f), false },
        { {}, true },
        { juce::AffineTransform::translation (0.5f, 0.0f), false },
        { juce::AffineTransform::scale (2.0f), false },
    };
    for (const auto& [transform, keeps] : contexts)
    {
        SCOPED_TRACE (keeps ? "whole pixels" : "resampled");
        // Large enough for the 60 by 70 knob at double scale, which needs 120 by 140.
        juce::Image image (juce::Image::ARGB, 140, 160, true);
        juce::Graphics g (image);
        g.addTransform (transform);
        knob.paintEntireComponent (g, true);
        EXPECT_EQ (knob.keepsKnobPicture(), keeps);
        int drawn = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                drawn += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        EXPECT_GT (drawn, 500) << "the knob is drawn either way";
    }
}

// The label shows in the slider's colours: one set on the slider, and one the slider takes from
// its parent's palette at a paint.
TEST_F (BW_SliderPaintTest, TheLabelFollowsTheSlidersColours)
{
    auto& knob = makeSlider (60, 70);
    knob.setColour (10006, juce::Colours::orange);
    EXPECT_EQ (knob.label.findColour (10006), juce::Colours::orange);

    juce::Component parent;
    parent.addAndMakeVisible (knob);
    parent.setColour (10000, juce::Colours::darkblue);
    parent.setColour (10034, juce::Colours::darkgreen);
    // The label takes over inherited colours during a paint, so each palette change is followed by
    // one before the label is compared.
    paintedPicture (knob);
    EXPECT_EQ (knob.label.findColour (10034), knob.findColour (10034));
    EXPECT_NE (knob.label.findColour (10034), juce::Colours::orange);
    parent.setColour (10000, juce::Colours::darkred);
    parent.setColour (10034, juce::Colours::yellow);
    paintedPicture (knob);
    EXPECT_EQ (knob.label.findColour (10034), knob.findColour (10034));
    // Detaches the knob, which the test holds only by reference, before the local parent goes out
    // of scope.
    parent.removeChildComponent (&knob);
}
