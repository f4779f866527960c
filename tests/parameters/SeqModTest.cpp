#include "parameters/SeqMod.h"

#include "ParamTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
constexpr double seqTestRate = 48000.0;

SeqMod::Ptr makeSequencer (int steps = 16)
{
    SeqMod::Ptr seq (new SeqMod());
    seq->stepsParam.setRealValue ((float) steps);
    seq->syncParam.setRealValue (0.0f);
    seq->rangeParam.setRealValue (1.0f);
    return seq;
}

void runBlock (SeqMod& seq, AutoMod::ModState& state, int numSamples)
{
    state.sampleRate = seqTestRate;
    state.numSamples = numSamples;
    seq.process (&state);
}

// Position of cell c in a 128-cell table.
double at (int cell)
{
    return cell / 128.0;
}
} // namespace

TEST (SeqMod, FreshSequencerOutputsZeroOrHalfUnipolar)
{
    auto seq = makeSequencer();
    auto& state = tamberlo::test::addConsumerState (*seq);
    EXPECT_EQ (seq->getNumCells(), SeqMod::defaultCells);

    for (const auto [range, expected] : { std::pair { 1.0f, 0.0f }, std::pair { 0.0f, 0.5f } })
    {
        seq->rangeParam.setRealValue (range);
        runBlock (*seq, state, 256);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (state.output[(size_t) i], expected) << "range " << range;
    }
}

// Step 1 drawn at 1 and step 2 at -0.5 (16 steps of 8 cells): the cells between them follow
// the shape curve from h = 1 towards l = -0.5 at t = d / 8, with k the skew in percent and
// q = (k + 100) / 200 its normalised value.
TEST (SeqMod, ShapesAndSkewFillTheSteps)
{
    const float h = 1.0f, l = -0.5f;
    const auto bend = [] (float u, float v)
    { return (u - u * u) * 2.0f * v + u * u; };

    for (int shape = SeqMod::linear; shape <= SeqMod::exponential; ++shape)
    {
        for (const float k : { -100.0f, 0.0f, 100.0f })
        {
            SCOPED_TRACE ("shape " + juce::String (shape) + ", skew " + juce::String (k));
            auto seq = makeSequencer();
            seq->destParam.setRealValue ((float) SeqMod::toNext);
            seq->shapeParam.setRealValue ((float) shape);
            seq->skewParam.setRealValue (k);
            seq->setStepValue (at (0), h);
            seq->setStepValue (at (8), l);

            const float q = (k + 100.0f) / 200.0f;
            for (int d = 1; d < 8; ++d)
            {
                const float t = (float) d / 8.0f;
                float expected = 0.0f;
                switch (shape)
                {
                    case SeqMod::linear:
                        expected = h + t * (1.0f + 2.0f * k / 100.0f) * (l - h);
                        break;
                    case SeqMod::bezier:
                        expected = bend (t, 1.2f * q - 0.1f) * (l - h) + h;
                        break;
                    case SeqMod::quad:
                        expected = (bend (t, 1.2f * q - 0.1f) * (1.0f - t) + bend (t, 1.0f - (1.2f * q - 0.1f)) * t) * (l - h) + h;
                        break;
                    default:
                        expected = std::pow (t, 3.75f * q + 0.25f) * (l - h) + h;
                        break;
                }
                EXPECT_NEAR (seq->getCell (d), juce::jlimit (-1.0f, 1.0f, expected), 1e-5f) << "cell " << d;
            }
            EXPECT_EQ (seq->getCell (0), h) << "drawn steps stay as drawn";
            EXPECT_EQ (seq->getCell (8), l);
        }
    }
}

// "Dest" picks where each step falls to; "Amt" 0 keeps every step at its drawn value.
TEST (SeqMod, DestinationAndAmount)
{
    struct Case
    {
        int dest;
        float amount, expectedMid; // cell 4, half-way through step 1 drawn at 0.5 (linear)
    };
    const Case cases[] = { { SeqMod::toZero, 100.0f, 0.25f }, { SeqMod::toMax, 100.0f, 0.75f }, { SeqMod::toMin, 100.0f, -0.25f }, { SeqMod::toNext, 100.0f, 0.25f }, { SeqMod::toMax, 0.0f, 0.5f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("dest " + juce::String (c.dest) + ", amount " + juce::String (c.amount));
        auto seq = makeSequencer();
        seq->shapeParam.setRealValue ((float) SeqMod::linear);
        seq->destParam.setRealValue ((float) c.dest);
        seq->amountParam.setRealValue (c.amount);
        seq->setStepValue (at (0), 0.5f);
        EXPECT_NEAR (seq->getCell (4), c.expectedMid, 1e-6f);
    }
}

// Free running at 120 bpm in 4/4, 48 kHz and "Length" 1: one cycle lasts 96000 samples.
// Synced without a host position the phase stays at 0.
TEST (SeqMod, PhaseFreeAndSynced)
{
    auto seq = makeSequencer();
    auto& state = tamberlo::test::addConsumerState (*seq);
    for (int b = 0; b < 375; ++b)
        runBlock (*seq, state, 128);
    EXPECT_NEAR (seq->getPhase (&state), 0.5, 1e-9);
    EXPECT_NEAR (state.stageTime, 0.5f, 1e-6f);
    for (int b = 0; b < 375; ++b)
        runBlock (*seq, state, 128);
    EXPECT_NEAR (seq->getPhase (&state), 0.0, 1e-9);

    seq->syncParam.setRealValue (1.0f);
    runBlock (*seq, state, 128);
    EXPECT_EQ (seq->getPhase (&state), 0.0);
}

// The recording walk between two writes fills the step starts it passes.
TEST (SeqMod, RecordingWalkFillsThePassedSteps)
{
    {
        auto seq = makeSequencer();
        seq->setRecording (true);
        seq->setStepValue (at (8), 0.2f);
        seq->setStepValue (at (24), 1.0f);
        // Cell 16 is last visited at k = 15 of t = 16: 15/16 of the way from 0.2 to 1.
        EXPECT_NEAR (seq->getCell (16), 0.2f + 0.8f * 15.0f / 16.0f, 1e-6f);
    }
    {
        auto seq = makeSequencer();
        seq->setStepValue (at (64), 0.7f);
        seq->setRecording (false); // the drawn step is no start of a walk
        seq->setRecording (true);
        seq->setStepValue (at (120), 0.4f);
        seq->setStepValue (at (0), -0.4f);
        EXPECT_EQ (seq->getCell (0), -0.4f);
        EXPECT_EQ (seq->getCell (120), 0.4f);
        EXPECT_EQ (seq->getCell (64), 0.7f) << "the forward walk through the end touches no other step";
        for (int step = 1; step < 15; ++step)
            if (step != 8)
                EXPECT_EQ (seq->getCell (step * 8), 0.0f) << "step " << step;
    }
}

TEST (SeqMod, SavedTableTextAndOlderLength)
{
    auto seq = makeSequencer();
    seq->setStepValue (at (0), 0.5f);
    seq->lengthParam.setRealValue (4.0f);
    juce::ValueTree tree ("mod0");
    seq->saveState (tree);

    const auto text = tree.getProperty ("autoData").toString();
    EXPECT_TRUE (text.startsWith ("0.5000 ")) << text;
    EXPECT_TRUE (text.endsWith (" "));
    EXPECT_EQ (juce::StringArray::fromTokens (text.trim(), " ", "").size(), SeqMod::defaultCells);

    // The older form kept the length as "Len".
    auto older = tree.createCopy();
    auto length = older.getChildWithName ("Length");
    juce::ValueTree len ("Len");
    len.copyPropertiesFrom (length, nullptr);
    older.removeChild (length, nullptr);
    older.appendChild (len, nullptr);

    auto loaded = makeSequencer();
    loaded->loadState (older);
    EXPECT_FLOAT_EQ (loaded->lengthParam.getRealValue(), 4.0f);
    EXPECT_FLOAT_EQ (loaded->getCell (0), 0.5f);
}

// A loaded table takes its length from the text, but damaged cells read as 0 and the length
// is capped, so nothing loaded reaches the targets as a non-finite value.
TEST (SeqMod, LoadedTablesAreChecked)
{
    juce::String huge;
    for (int i = 0; i < 5000; ++i)
        huge << "0.25 ";

    struct Case
    {
        juce::String text;
        int expectedCells;
        float expectedFirst, expectedSecond;
    };
    const Case cases[] = { { "0.5000 -0.2500 ", 2, 0.5f, -0.25f },
                           { "nan 0.75 ", 2, 0.0f, 0.75f },
                           { "inf -inf 0.1 ", 3, 0.0f, 0.0f },
                           { huge, SeqMod::maxCells, 0.25f, 0.25f },
                           { "   ", SeqMod::defaultCells, 0.0f, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.substring (0, 20));
        auto seq = makeSequencer();
        juce::ValueTree tree ("mod0");
        tree.setProperty ("autoData", c.text, nullptr);
        seq->loadState (tree);
        EXPECT_EQ (seq->getNumCells(), c.expectedCells);
        EXPECT_EQ (seq->getCell (0), c.expectedFirst);
        EXPECT_EQ (seq->getCell (1), c.expectedSecond);

        auto& state = tamberlo::test::addConsumerState (*seq);
        seq->rangeParam.setRealValue (1.0f);
        runBlock (*seq, state, 4096);
        for (int i = 0; i < 4096; ++i)
            ASSERT_TRUE (std::isfinite (state.output[(size_t) i])) << "sample " << i;
    }
}

// The audio thread reads a snapshot of the table: while the message thread rewrites it
// (holding the table's lock), every block still runs and reads one whole table.
TEST (SeqModThreads, BlocksReadWholeTablesWhileTheTableIsRewritten)
{
    auto seq = makeSequencer();
    seq->fillSteps (0.5f);
    auto& state = tamberlo::test::addConsumerState (*seq);
    runBlock (*seq, state, 64); // the first snapshot: every later block has a whole table

    std::atomic<bool> done { false };
    std::thread editor ([&]
                        {
                            for (int i = 0; ! done.load(); ++i)
                                seq->fillSteps ((i % 2) == 0 ? -0.5f : 0.5f); });

    int badBlock = -1;
    for (int block = 0; block < 2000 && badBlock < 0; ++block)
    {
        runBlock (*seq, state, 64);
        const float first = state.output[0];
        for (int i = 0; i < 64; ++i)
            if (state.output[(size_t) i] != first || std::abs (first) != 0.5f)
                badBlock = block;
    }
    done = true;
    editor.join();
    EXPECT_EQ (badBlock, -1) << "a block read a table that was never written whole";
}
