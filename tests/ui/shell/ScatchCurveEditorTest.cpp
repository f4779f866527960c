/*
 * Tests the scratch curve editor mostly by its pixels. Two pictures are rendered that differ in a
 * single input (the clip's level, the fade switch or the grid), and only the pixels that differ
 * between them are measured, so the rest of the drawing cancels out. The fixture gives each test a
 * fresh processor with neutral strength and length settings and a flat curve; a test then changes
 * the curve, the combo or the player and renders. The exit button and the curve trigger are
 * checked through their state, with the message loop pumped in between.
 */
#include "effect_editors/GraphTestSupport.h"

#include "UiSnapshot.h"
#include "core/instrument/TamberloProcessor.h"
#include "support/TestPlayHead.h"
#include "ui/shell/CurveTrigger.h"
#include "ui/shell/ScatchCurveEditor.h"

using namespace tamberlo::test;

namespace scatch_curve_editor_test
{
constexpr int width = 240;
constexpr int height = 160;
// Levels as linear gain: 10^(-6/20) = 0.5012 and 10^(-30/20) = 0.0316. They are far enough apart
// to tell the clip's two bars from each other.
constexpr float minus6dB = 0.5012f;
constexpr float minus30dB = 0.0316f;

using Scratch = TamberloEditor::ScatchCurveEditor;

/** The same editor without its time grid: the baseline the grid is measured against. */
struct WithoutGrid : Scratch
{
    using Scratch::Scratch;
    // The grid is drawn in this hook, so an empty override removes the grid and leaves the rest of
    // the picture the same.
    void drawOverlay (juce::Graphics&) override { }
};

bool differs (const juce::Image& a, const juce::Image& b, int x, int y)
{
    const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
    // Adds up the differences of the three colour channels. A sum of up to 2 passes as rounding;
    // alpha is not compared.
    return std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue()) > 2;
}

/** Runs of differing pixels along row y, or down column x when `down` is set. */
int differingRuns (const juce::Image& a, const juce::Image& b, int line, bool down = false)
{
    int runs = 0;
    bool inRun = false;
    for (int i = 0; i < (down ? a.getHeight() : a.getWidth()); ++i)
    {
        const bool d = down ? differs (a, b, line, i) : differs (a, b, i, line);
        // A run is counted where it begins, so a tick several pixels thick counts once. Two ticks
        // that touch would count as one.
        runs += d && ! inRun ? 1 : 0;
        inRun = d;
    }
    return runs;
}

int leftmostDifference (const juce::Image& a, const juce::Image& b, int y)
{
    for (int x = 0; x < a.getWidth(); ++x)
        if (differs (a, b, x, y))
            return x;
    // -1 means that the two rows are alike, so callers must check for it before they calculate
    // with the result.
    return -1;
}

class ScatchCurveEditorTest : public GraphWindowTest
{
protected:
    void SetUp() override
    {
        GraphWindowTest::SetUp();
        processor = std::make_unique<TamberloProcessor>();
        processor->setPlayHead (&head);
        shared->getTransport().copyFromHost (&head);
        // At full strength and length, with a combo strength of 1, the editor shows the clip
        // unscaled, so expected widths and tick counts can be worked out by hand.
        processor->getStrengthAdjustParam().setRealValue (100.0f);
        processor->getLengthAdjustParam().setRealValue (100.0f);
        processor->getComboStrengthParam().setRealValue (1.0f);
        curve().windowLength.store (1.0f);
        curve().resetFlat (1.0f); // the curve along the top edge, out of the way of the audio
    }

    void TearDown() override
    {
        // The processor holds a pointer to the play head and goes first. After that the shared
        // transport is set from the stopped head, before the base class tears down.
        processor.reset();
        shared->getTransport().copyFromHost (&stopped);
        GraphWindowTest::TearDown();
    }

    Curve& curve() { return *processor->getScratchCurve (processor->getScratchIndex()); }
    SamplePlayer& player() { return *processor->getFocusedPlayer(); }

    /** Two bars, the first at one level and the second at another, cue at 0.25: the scratch's
        bar from the cue covers the second half of bar one and the first half of bar two. */
    void loadClip (float firstLevel, float secondLevel)
    {
        const int bar = shared->getSamplesPerBar();
        juce::AudioBuffer<float> clip (2, 2 * bar);
        for (int c = 0; c < 2; ++c)
        {
            juce::FloatVectorOperations::fill (clip.getWritePointer (c), firstLevel, bar);
            juce::FloatVectorOperations::fill (clip.getWritePointer (c, bar), secondLevel, bar);
        }
        player().setClip (clip);
        // The new clip is waited for because its length may change only once the loop has turned;
        // the cue is set when the full two bars are there.
        ASSERT_TRUE (pumpUntil ([&]
                                { return player().getClipLength() == 2 * bar; }));
        // For a bar of B samples the cue lies at 0.25 x 2B = B / 2, so the scratch's bar ends at
        // 3B / 2 and the level changes exactly at its middle.
        player().getCueControl().setCue (processor->getCueIndex(), 0.25f);
    }

    // The editor type is a parameter so that WithoutGrid is rendered by the same steps and at the
    // same size as the real editor.
    template <typename Editor = Scratch>
    juce::Image render (const juce::String& name)
    {
        Editor editor (processor.get(), &curve());
        editor.setSize (width, height);
        return paintAndSnapshot (editor, name);
    }

    TestPlayHead head { 120.0, 4, false };
    TestPlayHead stopped { 120.0, 4, false };
    std::unique_ptr<TamberloProcessor> processor;
};
} // namespace scatch_curve_editor_test

using namespace scatch_curve_editor_test;

// The outline's width is the column's level x 100 from the right edge (w + 1); time runs upward.
TEST_F (ScatchCurveEditorTest, AudioOutlineIsTheLevelTimes100InEachHalf)
{
    ASSERT_NEAR (processor->getScratchLength(), 1.0f, 1.0e-4f);
    ASSERT_NEAR (processor->getEffectiveComboStrength(), 1.0f, 1.0e-4f);

    // The baseline is a silent clip of the same length, not an empty player, so that the two
    // pictures differ only in the audio.
    loadClip (0.0f, 0.0f);
    const auto silent = render ("scratch-editor-silent");
    loadClip (minus6dB, minus30dB);
    const auto fixture = render ("scratch-editor-outline");

    struct Row
    {
        int y;
        float level;
    };
    // The bottom half shows the clip's first bar (from the cue), the top half its second.
    const Row rows[] = { { height * 3 / 4, minus6dB }, { height * 7 / 8, minus6dB }, { height / 4, minus30dB }, { height * 3 / 8, minus30dB } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.y);
        const int left = leftmostDifference (silent, fixture, r.y);
        ASSERT_GE (left, 0);
        EXPECT_NEAR ((float) (width + 1 - left), r.level * 100.0f, 2.0f);
    }
}

TEST_F (ScatchCurveEditorTest, FadeNoteOfOneBeatFillsTheFirstQuarterOfTheBottom)
{
    auto* fade = processor->getFadeSequence (processor->getScratchIndex());
    fade->addNote (0.0, 1.0);
    auto& combo = processor->getCombo (processor->getCurrentCombo());

    combo.playFade.store (false);
    const auto off = render ("scratch-editor-fade-off");
    combo.playFade.store (true);
    const auto on = render ("scratch-editor-fade-on");

    const int y = height - 4;
    // One beat of four covers 240 / 4 = 60 columns. Columns 2 to 57 must change and those from 64
    // on must not; the few around the edge are left out.
    for (int x = 2; x < width / 4 - 2; ++x)
        EXPECT_TRUE (differs (off, on, x, y)) << "x " << x;
    for (int x = width / 4 + 4; x < width - 30; ++x)
        EXPECT_FALSE (differs (off, on, x, y)) << "x " << x;
    // Row 117 lies just above the bottom quarter, which starts at 120, so a fade drawn too tall
    // would show here.
    for (int x = 2; x < width - 30; ++x)
        EXPECT_FALSE (differs (off, on, x, height * 3 / 4 - 3)) << "above the bottom quarter, x " << x;
}

// Without a clip the cue sits at 0: horizontal tick k of 32 S lies at y = (1 - k / 32 S) h, so
// the one for k = 0 falls on the bottom edge, outside the image.
TEST_F (ScatchCurveEditorTest, GridHas32TicksPerMeasureAndNoneAtLengthZero)
{
    struct Case
    {
        float window, strengthAdjust;
        int verticalTicks, horizontalTicks;
    };
    // Half the window length halves the vertical ticks to 16. Half the strength gives S = 0.5, so
    // k runs from 0 to 15 and 15 ticks remain once k = 0 is left out.
    const Case cases[] = { { 1.0f, 100.0f, 32, 31 }, { 0.5f, 100.0f, 16, 31 }, { 0.0f, 100.0f, 0, 31 }, { 1.0f, 50.0f, 32, 15 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.window) + ", " + juce::String (c.strengthAdjust));
        curve().windowLength.store (c.window);
        processor->getStrengthAdjustParam().setRealValue (c.strengthAdjust);
        const auto grid = render ("scratch-editor-grid");
        const auto bare = render<WithoutGrid> ("scratch-editor-no-grid");
        EXPECT_EQ (differingRuns (grid, bare, height - 1), c.verticalTicks);
        EXPECT_EQ (differingRuns (grid, bare, width - 2, true), c.horizontalTicks);
    }
}

TEST_F (ScatchCurveEditorTest, ExitButtonFollowsTheLastPointNeverAboveY4)
{
    struct Case
    {
        float lastY;
        int buttonY;
    };
    // Placed at (w - 25, max (sy - 20, 4)) with sy = h (1 - y).
    const Case cases[] = { { 1.0f, 4 }, { 0.5f, height / 2 - 20 }, { 0.0f, height - 20 }, { 0.9f, 4 } };
    auto& combo = processor->getCombo (processor->getCurrentCombo());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lastY);
        curve().points.getLast()->y = c.lastY;
        // Changing a point does not change the path by itself, so it is rebuilt before the editor
        // is made. For y = 0.9 the button would sit at 16 - 20 = -4 and is held at 4.
        curve().rebuildPath (0.0f, 1.0f);
        Scratch editor (processor.get(), &curve());
        editor.setSize (width, height);
        paintAndSnapshot (editor, "scratch-editor-exit");
        EXPECT_EQ (editor.continueButton.getName(), "exit");
        EXPECT_EQ (editor.continueButton.getBounds(), juce::Rectangle<int> (width - 25, c.buttonY, 17, 17));
        EXPECT_EQ (editor.continueButton.getToggleState(), combo.muteOnEnd.load());

        // Each case flips the flag and leaves it flipped, so the next editor starts from the other
        // state and both states of the button are seen.
        const bool before = combo.muteOnEnd.load();
        editor.continueButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&]
                                { return combo.muteOnEnd.load() != before; }));
        EXPECT_EQ (combo.muteOnEnd.load(), editor.continueButton.getToggleState());
    }
}

TEST_F (ScatchCurveEditorTest, CurveTriggerTakesTheCurvesPathOnEveryChange)
{
    auto* param = processor->getParamIfExists (TamberloProcessor::firstScratchParamIndex);
    ASSERT_NE (param, nullptr);
    CurveTrigger trigger (param, &curve());
    EXPECT_FLOAT_EQ (trigger.leftProportion, 1.0f);
    EXPECT_EQ (trigger.triggerPath.getBounds(), curve().path.getBounds());

    curve().points.getFirst()->y = 0.0f;
    auto* end = new CurvePoint();
    end->x = 1.0f;
    end->y = 1.0f;
    curve().points.add (end);
    curve().rebuildPath (0.0f, 1.0f);
    // Nothing here tells the trigger about the new path; it has to notice the change by itself
    // while the loop runs.
    ASSERT_TRUE (pumpUntil ([&]
                            { return trigger.triggerPath.getBounds() == curve().path.getBounds(); }));
    // The bounds of a flat line have no height, so this shows that the trigger really took the new
    // shape.
    EXPECT_GT (trigger.triggerPath.getBounds().getHeight(), 0.9f) << "the rising diagonal";
}
