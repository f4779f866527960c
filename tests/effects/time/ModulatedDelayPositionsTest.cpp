/*
 * Checks the read and write positions a chorus reports for its delay line, first from one thread
 * against the largest possible delay, then polled while another thread processes blocks.
 */
#include "BlockLoopThread.h"
#include "effects/time/ChorusProcessor.h"
#include "effects/time/TimeEffectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tamberlo::test;

TEST (ModulatedDelayPositions, ReadHeadTrailsTheWriteHeadByTheDelay)
{
    auto chorus = makeTimeEffect<ChorusProcessor>();
    constexpr int block = 256;
    prepareEffect (*chorus, block);
    EXPECT_EQ (chorus->getLineLength(), (int) effectRate) << "a one-second line";
    EXPECT_EQ (chorus->getWritePosition(), 0.0);
    EXPECT_EQ (chorus->getReadPosition(), 0.0);

    chorus->depthAlias.setValueNormalised (1.0f, false);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int b = 0; b < 4; ++b)
    {
        buffer.clear();
        chorus->processBlock (buffer, midi);
    }
    EXPECT_EQ (chorus->getWritePosition(), 4.0 * block);
    const auto n = (double) chorus->getLineLength();
    // Adding the line length before the modulo keeps the distance positive once the read head has
    // wrapped: write 1024, read 43000 and length 44100 give 2124.
    const auto trail = std::fmod (chorus->getWritePosition() - chorus->getReadPosition() + n, n);
    // At most the depth: "Delay" (10..40 ms) of the line's rate, times (1 - lfo) up to 2.
    EXPECT_GT (trail, 0.0);
    EXPECT_LE (trail, 2.0 * 0.040 * effectRate);
}

TEST (ModulatedDelayPositions, EditorReadsPositionsWhileBlocksRunThreads)
{
    auto chorus = makeTimeEffect<ChorusProcessor>();
    constexpr int block = 64;
    prepareEffect (*chorus, block);
    // Declared after the chorus, so it is destroyed first.
    BlockLoopThread audio (*chorus, block);

    int reads = 0;
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    // Both minimums must be met, so reads overlap running blocks; after 60 seconds the loop gives
    // up and the final count decides.
    while ((reads < 1000 || audio.getBlocks() < 200) && juce::Time::getMillisecondCounter() < deadline)
    {
        const int n = chorus->getLineLength();
        const auto w = chorus->getWritePosition();
        // A block may run between the two reads, so only each position's range is checked, not
        // their distance.
        const auto r = chorus->getReadPosition();
        EXPECT_TRUE (w >= 0.0 && w < n && r >= 0.0 && r < n) << w << ", " << r;
        ++reads;
        std::this_thread::yield();
    }
    audio.stop();
    EXPECT_GE (audio.getBlocks(), 200);
}
