/*
 * Paints the sixteen-step chance display into off-screen images and reads pixels back, so bars,
 * glow and play head are checked without a window. The fixture builds one display on the processor
 * under test, and each typed test runs once for the gater and once for the glitch. Tests set
 * probabilities on the processor or send mouse events to the display, then compare pixels or
 * stored values. Only the lit-step test runs audio, stepping a playing transport block by block.
 * The untyped test at the end covers the titled strip drawn by a free function.
 */
#include "GraphTestSupport.h"

#include "KeptPictures.h"
#include "UiSnapshot.h"
#include "effects/time/GaterProcessor.h"
#include "effects/time/GlitchProcessor.h"
#include "support/TestPlayHead.h"
#include "ui/effect_editors/ChanceSequenceUI.h"

using namespace tamberlo::test;

namespace chance_sequence_test
{
// With 8 px taken off for the margins, 168 leaves 160 px for 16 steps, so each step is exactly 10
// px wide and bar centres fall on whole pixels.
constexpr int stepsDisplayWidth = 168, stepsDisplayHeight = 100;
constexpr double stepsRate = 44100.0;
constexpr int stepsBlock = 512;
const juce::Colour stepsGlow (0xffff0000);

// The base class depends on the template parameter, so its members are reached through this-> here
// and in the test bodies; plain names would not be looked up in it.
template <typename Processor>
class ChanceSequenceUITest : public GraphWindowTestWith<Processor>
{
protected:
    void SetUp() override
    {
        GraphWindowTestWith<Processor>::SetUp();
        this->shared->setHostSampleRate ((float) stepsRate);
        display = std::make_unique<ChanceSequenceUI> (this->owner.get());
        display->setSize (stepsDisplayWidth, stepsDisplayHeight);
        // A look without the simulated light, so a column's pixels compare with its top row.
        display->setLookAndFeel (&unlit);
        display->setColour (10020, juce::Colour (0xff204060));
        display->setColour (10005, stepsGlow);
    }

    void TearDown() override
    {
        // The display goes first, while the processor it points to and the look it borrows still
        // exist. The shared transport and sample rate are then put back to stopped and zero,
        // because runUntilActive leaves the transport playing.
        display->setLookAndFeel (nullptr);
        display.reset();
        TestPlayHead stopped (120.0, 4, false);
        this->shared->getTransport().copyFromHost (&stopped);
        this->shared->setHostSampleRate (0.0f);
        GraphWindowTestWith<Processor>::TearDown();
    }

    void setAll (float p)
    {
        for (int i = 0; i < ChanceSteps::numSteps; ++i)
            this->owner->setProbability (i, p);
    }

    juce::Image paintDisplay()
    {
        // The image starts fully transparent, so an alpha of 0 afterwards means that paint left
        // the pixel alone.
        juce::Image image (juce::Image::ARGB, display->getWidth(), display->getHeight(), true);
        juce::Graphics g (image);
        display->paint (g);
        return image;
    }

    // Each bar is 2 px narrower than its step. Step 3 gives 5 + 3 * 10 + 8 / 2 = 39, which is
    // column 39.
    static int barCentre (int step)
    {
        const float w = (float) (stepsDisplayWidth - 8) / 16.0f;
        return (int) (5.0f + (float) step * w + (w - 2.0f) / 2.0f);
    }

    // The rows of a column whose colour differs from its top row's, which no bar reaches.
    static std::vector<int> barRows (const juce::Image& image, int x)
    {
        std::vector<int> rows;
        // Row 0 is the reference, so 1 is the smallest row this can return. It relies on a
        // background that is the same all the way down the column.
        for (int y = 1; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y) != image.getPixelAt (x, 0))
                rows.push_back (y);
        return rows;
    }

    // Runs blocks along a playing transport until the step has fired.
    bool runUntilActive (int step)
    {
        juce::AudioBuffer<float> buffer (2, stepsBlock);
        juce::MidiBuffer midi;
        this->owner->setRateAndBufferSizeDetails (stepsRate, stepsBlock);
        this->owner->prepareToPlay (stepsRate, stepsBlock);
        double ppq = 0.0;
        // At 120 bpm a block advances 512 * 2 / 44100, about 0.023 quarter notes, so the limit of
        // 2000 blocks spans some 46 quarter notes, or more than eleven bars of 4/4. A step that
        // never fires ends in false instead of an endless loop.
        for (int block = 0; block < 2000; ++block)
        {
            TestPlayHead head (120.0, 4, true, ppq);
            this->shared->getTransport().copyFromHost (&head);
            buffer.clear();
            this->owner->processBlock (buffer, midi);
            if (this->owner->getActiveStep() == step)
                return true;
            ppq += (double) stepsBlock * 2.0 / stepsRate;
            pumpMessages (1); // the glitch builds its capture ring on the message thread
        }
        return false;
    }

    // Declared before the display so that it is destroyed after it.
    juce::LookAndFeel_V4 unlit;
    std::unique_ptr<ChanceSequenceUI> display;
};

using StepProcessors = ::testing::Types<GaterProcessor, GlitchProcessor>;
TYPED_TEST_SUITE (ChanceSequenceUITest, StepProcessors);
} // namespace chance_sequence_test

using namespace chance_sequence_test;

// The pointer sets the step under it at once; x = W is the last step, above the top is 1,
// below the bottom 0, and outside horizontally nothing changes. The value is saved.
TYPED_TEST (ChanceSequenceUITest, PointerSetsTheStepUnderIt)
{
    // A step of -1 matches no index, so every step must keep 0.3 and the value is ignored. The
    // drag flag picks the handler, as mouseDown and mouseDrag must both set steps.
    struct Case
    {
        float x, y;
        bool drag;
        int step;
        float value;
    };
    const Case cases[] = {
        { 168.0f, 50.0f, false, 15, 0.5f },
        { 0.0f, 0.0f, false, 0, 1.0f },
        { 84.0f, -20.0f, true, 8, 1.0f },
        { 42.0f, 130.0f, true, 4, 0.0f },
        { 10.5f, 25.0f, true, 1, 0.75f },
        { -1.0f, 50.0f, false, -1, 0.0f },
        { 169.0f, 50.0f, true, -1, 0.0f },
    };
    for (const auto& c : cases)
    {
        // Refilled for each case, so a change left by the case before cannot pass for this one's.
        this->setAll (0.3f);
        const juce::Point<float> at (c.x, c.y);
        const auto e = this->mouseAt (*this->display, at, at, c.drag);
        if (c.drag)
            this->display->mouseDrag (e);
        else
            this->display->mouseDown (e);
        for (int i = 0; i < ChanceSteps::numSteps; ++i)
            EXPECT_FLOAT_EQ (this->owner->getProbability (i), i == c.step ? c.value : 0.3f) << at.toString() << " step " << i;
    }

    // Height 25 of 100 gives 1 - 0.25 = 0.75, which a float holds exactly, so the saved double can
    // be compared without a tolerance.
    this->setAll (0.0f);
    const juce::Point<float> right (168.0f, 25.0f);
    this->display->mouseDown (this->mouseAt (*this->display, right, right, false));
    juce::ValueTree saved ("state");
    this->owner->saveExtraState (saved);
    EXPECT_DOUBLE_EQ ((double) saved["prob15"], 0.75);
}

// A bar of 0 is 1 px high just above the bottom; a bar of 1 runs from y 1 to H - 1.
TYPED_TEST (ChanceSequenceUITest, BarHeightsFollowTheProbabilities)
{
    this->setAll (0.0f);
    this->owner->setProbability (3, 1.0f);
    this->owner->setProbability (9, 0.5f);
    const auto image = this->paintDisplay();
    saveSnapshot (image, "chance-steps");

    const auto empty = this->barRows (image, this->barCentre (0));
    ASSERT_EQ (empty.size(), 1u);
    EXPECT_EQ (empty.front(), stepsDisplayHeight - 2);

    // First row 1, last row 98 and 98 rows in all can only be an unbroken bar.
    const auto full = this->barRows (image, this->barCentre (3));
    ASSERT_FALSE (full.empty());
    EXPECT_EQ (full.front(), 1);
    EXPECT_EQ (full.back(), stepsDisplayHeight - 2);
    EXPECT_EQ ((int) full.size(), stepsDisplayHeight - 2) << "no gap";

    const auto half = this->barRows (image, this->barCentre (9));
    ASSERT_FALSE (half.empty());
    EXPECT_EQ (half.front(), stepsDisplayHeight / 2 + 1);
}

// The step that fired last is lit in the glow colour; the others are not.
TYPED_TEST (ChanceSequenceUITest, LitBarFollowsTheActiveStep)
{
    constexpr int step = 2;
    this->setAll (0.0f);
    this->owner->setProbability (step, 1.0f);
    ASSERT_TRUE (this->runUntilActive (step));
    // Raised only after the run, so the neighbour had no chance to fire. Both bars now cross the
    // middle row, and the two samples differ by the lighting and not by the bar height.
    this->owner->setProbability (step + 1, 1.0f);
    const auto image = this->paintDisplay();
    const auto lit = image.getPixelAt (this->barCentre (step), stepsDisplayHeight / 2);
    const auto other = image.getPixelAt (this->barCentre (step + 1), stepsDisplayHeight / 2);
    EXPECT_NEAR (lit.getHue(), stepsGlow.getHue(), 0.02f);
    EXPECT_GT (lit.getSaturation(), 0.9f);
    EXPECT_LT (other.getSaturation(), 0.9f);
}

// The play head stands at the bar's phase, at the left edge without a position.
TYPED_TEST (ChanceSequenceUITest, PlayHeadStandsAtTheBarPhase)
{
    this->setAll (0.0f);
    struct Case
    {
        int numerator;
        double ppq;
        bool hasPosition;
        int x;
    };
    // The phase is the position modulo the bar length: 6 in 4/4 is 2 of 4, so x = 84; 4 in 3/4 is
    // 1 of 3, so x = 56; -1 wraps to 3 of 4, so x = 126.
    const Case cases[] = {
        { 4, 6.0, true, stepsDisplayWidth / 2 },
        { 3, 4.0, true, stepsDisplayWidth / 3 },
        { 4, -1.0, true, stepsDisplayWidth * 3 / 4 },
        { 4, 0.0, false, 0 },
    };
    for (const auto& c : cases)
    {
        TestPlayHead head (120.0, c.numerator, true, c.ppq);
        if (! c.hasPosition)
            head.info.setPpqPosition ({});
        this->display->playHead = &head;
        const auto image = this->paintDisplay();
        EXPECT_EQ (image.getPixelAt (c.x, stepsDisplayHeight / 2), stepsGlow) << c.ppq << " of " << c.numerator;
        EXPECT_NE (image.getPixelAt (c.x + 2, stepsDisplayHeight / 2), stepsGlow) << c.ppq << " of " << c.numerator;
    }
    // The last head went out of scope with the loop, so the display is pointed back at an object
    // that outlives it.
    this->display->playHead = &this->shared->getTransport();
}

TYPED_TEST (ChanceSequenceUITest, NarrowerThan80PixelsPaintsNothing)
{
    this->display->setSize (79, stepsDisplayHeight);
    const auto image = this->paintDisplay();
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
    this->display->setSize (80, stepsDisplayHeight);
    EXPECT_EQ (this->paintDisplay().getPixelAt (40, 0).getAlpha(), 255);
}

// The header strip: a rounded fill in 10031 and its title in 10032 in the middle.
TEST (TitledPanel, FillsItsAreaAndCentresTheTitle)
{
    juce::Component owner;
    owner.setColour (10031, juce::Colour (0xff102030));
    owner.setColour (10032, juce::Colour (0xffffffff));
    const auto image = drawAndSnapshot (120, 20, "titled-panel", [&] (juce::Graphics& g)
                                        { drawTitledPanel (g, owner, "Grain", { 0.0f, 5.0f, 120.0f, 10.0f }); });
    EXPECT_EQ (image.getPixelAt (5, 10), juce::Colour (0xff102030));
    EXPECT_EQ (image.getPixelAt (5, 2).getAlpha(), 0) << "above the strip";
    // Counting the bright pixels keeps the position checks from passing on a strip with no title
    // at all.
    int lit = 0;
    for (int x = 0; x < 120; ++x)
        for (int y = 5; y < 15; ++y)
            if (image.getPixelAt (x, y).getBrightness() > 0.5f)
            {
                ++lit;
                EXPECT_GT (x, 35) << "the title is centred";
                EXPECT_LT (x, 85) << "the title is centred";
            }
    EXPECT_GT (lit, 0);
}

// The display keeps its beats' shading between frames: after a change of size or of the colours
// it is drawn from, the kept display paints what a fresh one paints.
TYPED_TEST (ChanceSequenceUITest, KeptBeatsFollowSizeAndColours)
{
    const std::pair<const char*, std::function<void (ChanceSequenceUI&)>> changes[] = {
        { "panel colour", [] (ChanceSequenceUI& d)
          { d.setColour (10020, juce::Colour (0xff603020)); } },
        { "light palette", [] (ChanceSequenceUI& d)
          { d.getLookAndFeel().setColour (10021, juce::Colours::white); } },
        { "size", [] (ChanceSequenceUI& d)
          { d.setSize (200, 80); } },
    };
    const std::function<juce::Image (ChanceSequenceUI&)> paint = [] (ChanceSequenceUI& d)
    {
        juce::Image image (juce::Image::ARGB, d.getWidth(), d.getHeight(), true);
        juce::Graphics g (image);
        d.paint (g);
        return image;
    };
    this->setAll (0.5f);
    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE (name);
        // The palette change writes to the look shared by both displays and outlasts its own pass,
        // so the colour is reset before the next pair is built.
        this->unlit.setColour (10021, juce::Colours::black);
        ChanceSequenceUI kept (this->owner.get()), fresh (this->owner.get());
        for (auto* d : { &kept, &fresh })
        {
            d->setSize (stepsDisplayWidth, stepsDisplayHeight);
            d->setLookAndFeel (&this->unlit);
            d->setColour (10020, juce::Colour (0xff204060));
        }
        expectKeptPictureFollows<ChanceSequenceUI> (kept, fresh, change, paint);
        kept.setLookAndFeel (nullptr);
        fresh.setLookAndFeel (nullptr);
    }
}
