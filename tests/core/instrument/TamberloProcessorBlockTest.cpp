#include "core/shared/MySharedData.h"
#include "core/instrument/TamberloProcessor.h"
#include "support/MessagePump.h"

#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr double instrumentRate = 44100.0;
// 441 divides the 44100-sample run of a half-bar scratch at 120 bpm.
constexpr int blockSize = 441;
constexpr int clipLength = 200000;

// A prepared instrument whose players hold a clip, driven block by block through `process`
// (the instrument's own hook, without the base class's bypass fade around it).
class InstrumentBlock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::AudioBuffer<float> clip (2, clipLength);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < clipLength; ++i)
                clip.setSample (ch, i, 0.5f);
        for (int i = 0; i < p.getNumSamplePlayers(); ++i)
            p.getSamplePlayer (i)->setClip (clip);

        // The players' loops sound while the host plays.
        p.setPlayHead (&head);
        p.getSharedData()->getTransport().copyFromHost (&head);
        p.prepareToPlay (instrumentRate, blockSize);
        ASSERT_EQ (p.getSharedData()->getSamplesPerBar(), 88200);
    }

    void TearDown() override
    {
        p.getSharedData()->setFocusedProcessor (nullptr);
        tamberlo::test::TestPlayHead stopped (120.0, 4, false);
        p.getSharedData()->getTransport().copyFromHost (&stopped);
    }

    tamberlo::test::TestPlayHead head { 120.0, 4, true };

    void pressCombo (int combo)
    {
        auto* button = p.getParamIfExists (TamberloProcessor::firstComboParamIndex + combo);
        button->setValueNormalised (1.0f, true);
        button->setValueNormalised (0.0f, true);
    }

    void runBlock()
    {
        buffer.clear();
        midi.clear();
        p.process (buffer, midi);
    }

    /** Blocks until the run ends; the number of samples it lasted. */
    int runToEnd (int limitBlocks = 1000)
    {
        int samples = 0;
        for (int block = 0; block < limitBlocks; ++block)
        {
            runBlock();
            samples += blockSize;
            if (p.getComboCounter() < 0)
                return samples;
        }
        return -1;
    }

    /** A rising straight curve over its whole window. */
    static void makeRisingCurve (TamberloProcessor& instrument, int index)
    {
        auto* curve = instrument.getScratchCurve (index);
        curve->resetFlat (0.0f);
        {
            const juce::ScopedLock sl (curve->points.getLock());
            curve->points[0]->curveType = CurvePoint::linear;
            auto* end = curve->points.add (new CurvePoint());
            end->x = 1.0f;
            end->y = 1.0f;
        }
        curve->rebuildPath (0.0f, 1.0f);
    }

    /** Sets "Scratch Length", which writes the current curve's window; a fresh parameter
        already shows 0.5, so it is moved away first. */
    static void setScratchLength (TamberloProcessor& instrument, float length)
    {
        auto& param = instrument.getScratchLengthParam();
        param.setRealValue (length == 1.0f ? 2.0f : 1.0f);
        param.setRealValue (length);
    }

    TamberloProcessor p;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
};
} // namespace

TEST_F (InstrumentBlock, RunLengthFollowsTheCurveWindowAndLengthAdjust)
{
    struct Case
    {
        float scratchLength; // 0: left untouched, the fresh curve's window of 1 applies
        float lengthAdjust;
        int expected;
    };
    const Case cases[] = {
        { 0.5f, 100.0f, 44100 },
        { 0.5f, 200.0f, 88200 },
        { 0.5f, 50.0f, 22050 },
        { 0.0f, 100.0f, 88200 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.scratchLength) + " meas at " + juce::String (c.lengthAdjust) + " %");
        TamberloProcessor fresh;
        fresh.prepareToPlay (instrumentRate, blockSize);
        if (c.scratchLength > 0.0f)
            setScratchLength (fresh, c.scratchLength);
        fresh.getLengthAdjustParam().setRealValue (c.lengthAdjust);
        EXPECT_EQ (fresh.getRunLength(), c.expected);

        fresh.syncPlayersToCombo();
        int samples = 0;
        for (int block = 0; block < 1000 && fresh.getComboCounter() >= 0; ++block)
        {
            buffer.clear();
            fresh.process (buffer, midi);
            samples += blockSize;
        }
        EXPECT_EQ (samples, c.expected);
    }
}

TEST_F (InstrumentBlock, ComboDrivesTheDeckLaunchesThePlayerAndMutesAtTheEnd)
{
    makeRisingCurve (p, 0);
    setScratchLength (p, 0.5f);
    p.getCombo (0).scratchScale = 0.25f;
    p.getSamplePlayer (4)->setCue (0, 0.25f);
    p.getFadeSequence (0)->addNote (0.0, 4.0);

    auto* deck = p.getTurntable();
    auto* player = p.getSamplePlayer (4);
    const int deliveriesBefore = deck->getScratchBlockCount();

    pressCombo (0);
    runBlock();
    EXPECT_EQ (player->getLaunchCount(), 1);
    EXPECT_TRUE (player->isPlaying());
    // Launched at the cue: a quarter into the clip, then moved by one block of platter.
    EXPECT_NEAR (player->getPlayPosition(), clipLength / 4, blockSize);
    EXPECT_GT (buffer.getMagnitude (0, blockSize), 0.0f);

    // 0.25 measures of excursion over a 44100-sample run: a quarter of normal speed once
    // the 0.057 s ramp from the curve's starting slope has passed.
    for (int block = 1; block < 50; ++block)
        runBlock();
    EXPECT_NEAR (deck->getSpeedAt (blockSize / 2), 0.25f, 1.0e-3f);
    EXPECT_NEAR (p.getScratchRates()[blockSize / 2], 0.25f, 1.0e-3f);
    EXPECT_EQ (deck->getScratchBlockCount(), deliveriesBefore + 50);
    EXPECT_FLOAT_EQ (p.getGateGains()[0], 1.0f) << "the fade note keeps the gate open";

    EXPECT_EQ (runToEnd(), 50 * blockSize);
    EXPECT_FALSE (player->isPlaying()) << "muted at the end";
    EXPECT_FALSE (p.isScratchDelivered());

    // The platter goes on from the run's last rate and the motor pulls it back from there.
    runBlock();
    EXPECT_NEAR (deck->getSpeedAt (0), 0.25f, 1.0e-3f);
    EXPECT_GT (deck->getPlatterTarget(), 0.25f);
    EXPECT_EQ (deck->getScratchBlockCount(), deliveriesBefore + 100);
}

TEST_F (InstrumentBlock, PlayerKeepsPlayingWithoutMuteOnEnd)
{
    p.getCombo (0).muteOnEnd = false;
    setScratchLength (p, 0.0625f);
    pressCombo (0);
    ASSERT_GT (runToEnd(), 0);
    EXPECT_TRUE (p.getSamplePlayer (4)->isPlaying());
}

TEST_F (InstrumentBlock, EmptyFadeSequenceClosesTheGateOverTwentyMilliseconds)
{
    // The deck's block road fades in over its first 50 ms after a prepare.
    for (int b = 0; b < 6; ++b)
        runBlock();
    // A record held still is silent: the curve moves it, so the gate has a sound to scale.
    makeRisingCurve (p, 0);
    setScratchLength (p, 0.125f);
    pressCombo (0);

    // 0.02 s at 44.1 kHz is 882 samples: halfway after one block, closed after two. The
    // player's own launch fades in meanwhile: the gate scales what the player gave.
    auto* player = p.getSamplePlayer (4);
    runBlock();
    EXPECT_NEAR (p.getGateGains()[blockSize - 1], 0.5f, 1.0e-3f);
    EXPECT_NEAR (buffer.getSample (0, blockSize - 1) / player->getFinishedBlock().getSample (0, blockSize - 1), 0.5f, 2.0e-3f);
    runBlock();
    EXPECT_NEAR (p.getGateGains()[blockSize - 1], 1.0e-4f, 1.0e-6f);
    EXPECT_NEAR (buffer.getSample (0, blockSize - 1), player->getFinishedBlock().getSample (0, blockSize - 1) * 1.0e-4f, 1.0e-6f);

    // Once the run is over the gain climbs back one ramp step per block.
    ASSERT_GT (runToEnd(), 0);
    const float step = (1.0f - 1.0e-4f) / 882.0f;
    runBlock();
    EXPECT_NEAR (p.getGateGains()[0], 1.0e-4f + step, 1.0e-6f);
    EXPECT_FLOAT_EQ (p.getGateGains()[0], p.getGateGains()[blockSize - 1]);
    runBlock();
    EXPECT_NEAR (p.getGateGains()[0], 1.0e-4f + 2.0f * step, 1.0e-6f);
}

TEST_F (InstrumentBlock, DoubleLengthAdjustTraversesTheSameCurveAndFadeSlower)
{
    struct Trace
    {
        int length = 0;
        int gateClosesAt = -1;
        float endPosition = 0.0f;
    };

    // The gate is open for the first half of the fade window, the curve rises over the run.
    const auto trace = [this] (float adjust)
    {
        TamberloProcessor instrument;
        instrument.prepareToPlay (instrumentRate, blockSize);
        makeRisingCurve (instrument, 0);
        setScratchLength (instrument, 0.5f);
        instrument.getFadeSequence (0)->addNote (0.0, 1.0);
        instrument.getLengthAdjustParam().setRealValue (adjust);
        instrument.syncPlayersToCombo();

        Trace t;
        for (int block = 0; block < 1000 && instrument.getComboCounter() >= 0; ++block)
        {
            buffer.clear();
            instrument.process (buffer, midi);
            for (int i = 0; i < blockSize && t.gateClosesAt < 0; ++i)
                if (instrument.getGateGains()[i] < 1.0f)
                    t.gateClosesAt = t.length + i;
            t.length += blockSize;
        }
        t.endPosition = instrument.getScratchTargetPosition (1.0f);
        return t;
    };

    const auto normal = trace (100.0f);
    const auto doubled = trace (200.0f);
    EXPECT_EQ (normal.length, 44100);
    EXPECT_EQ (doubled.length, 2 * normal.length);
    EXPECT_NEAR (normal.gateClosesAt, 22050, 2);
    EXPECT_NEAR (doubled.gateClosesAt, 2 * normal.gateClosesAt, 2);
    EXPECT_NEAR (doubled.endPosition, normal.endPosition, 1.0f) << "the same excursion";
}

TEST_F (InstrumentBlock, RunWithoutScratchOrFadeOnlyLaunches)
{
    auto* deck = p.getTurntable();
    const int deliveries = deck->getScratchBlockCount();
    p.setPlayFlags (true, false, false);
    p.syncPlayersToCombo();
    for (int block = 0; block < 5; ++block)
    {
        runBlock();
        for (int i = 0; i < blockSize; ++i)
            ASSERT_FLOAT_EQ (p.getGateGains()[i], 1.0f);
    }
    EXPECT_EQ (deck->getScratchBlockCount(), deliveries);
    EXPECT_EQ (p.getSamplePlayer (4)->getLaunchCount(), 1);
}

TEST_F (InstrumentBlock, OutputFollowsTheHostBlockThroughTheWholeChain)
{
    // Through processBlock too: the base class hands `process` the working buffer.
    p.getCombo (0).playFade = false;
    makeRisingCurve (p, 0); // a record held still would be silent
    pressCombo (0);
    juce::AudioBuffer<float> host (2, blockSize);
    float peak = 0.0f;
    for (int block = 0; block < 20; ++block)
    {
        host.clear();
        p.processBlock (host, midi);
        peak = juce::jmax (peak, host.getMagnitude (0, blockSize));
    }
    EXPECT_GT (peak, 0.25f);
}

TEST (InstrumentInput, TheControlSignalIsNeverHeard)
{
    // The master instrument as a host runs it, with a tone on "Vinyl L/R" and nothing to play:
    // whatever fades or mixes towards the dry signal must lead to silence. The memory around
    // the host's channels is loud, so a read outside the block is heard too.
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    auto& instrument = dynamic_cast<TamberloProcessor&> (*processor);
    constexpr int size = 256, guard = 64;
    std::vector<float> memory ((size_t) (2 * (size + 2 * guard)), 1.0f);
    float* channels[] = { memory.data() + guard, memory.data() + size + 3 * guard };
    juce::AudioBuffer<float> buffer (channels, 2, size);
    juce::MidiBuffer midi;
    int sample = 0;

    const auto loudestOf = [&] (int blocks)
    {
        float peak = 0.0f;
        for (int block = 0; block < blocks; ++block)
        {
            for (int i = 0; i < size; ++i, ++sample)
            {
                const auto tone = 0.5f * std::sin ((float) sample * 0.1f);
                buffer.setSample (0, i, tone);
                buffer.setSample (1, i, tone);
            }
            midi.clear();
            instrument.processBlock (buffer, midi);
            peak = juce::jmax (peak, buffer.getMagnitude (0, size));
        }
        return peak;
    };

    for (const double instrumentRate : { 44100.0, 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (instrumentRate);
        instrument.prepareToPlay (instrumentRate, size);
        EXPECT_LT (loudestOf (40), 1.0e-4f) << "fading in after the prepare";

        instrument.fadeOutRequested = true;
        EXPECT_LT (loudestOf (40), 1.0e-4f) << "fading out for a load";
        instrument.fadeOutRequested = false;

        instrument.getEnabledParam().setRealValue (0.0f);
        EXPECT_LT (loudestOf (40), 1.0e-4f) << "switched off";
        instrument.getEnabledParam().setRealValue (1.0f);
    }

    instrument.stopLoaderThread();
    tamberlo::test::pumpPostedCalls();
}
