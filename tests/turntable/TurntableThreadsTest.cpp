#include "TurntableDeckSupport.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using tamberlo::test::DeckRig;

// The deck's blocks run on their own thread while this (message) thread presses its
// controls and reads its state: stops, slices, syncs and cue presses from here take effect at
// a block start of the audio thread, and values the audio thread writes reach the host.
TEST (TurntableDeckThreads, ControlsFromTheMessageThreadActAtTheNextBlock)
{
    DeckRig rig (48000.0, 256, 1, 3);
    auto* deck = rig.deck();
    for (int i = 0; i < 3; ++i)
        rig.player (i).queueLaunch (5000.0 * (i + 1), 0.0, 1.0f);
    // The presses here are the only source of syncs: the automatic resync of a platter that
    // reaches its motor speed would come in at a time of its own.
    rig.param (Turntable::syncLockIndex).setRealValue (0.0f);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
                       {
        while (running.load())
        {
            rig.runBlocks (1);
            blocks.fetch_add (1);
            // At a host's pace: far ahead of it, the clips could play out while this thread
            // waits for a turn, and the players would stop on their own.
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        } });

    const auto waitBlocks = [&] (int count)
    {
        const auto target = blocks.load() + count;
        return tamberlo::test::pumpUntil ([&] { return blocks.load() >= target; }, 10000);
    };
    ASSERT_TRUE (waitBlocks (4));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (rig.player (i).isActive()) << i;

    rig.param (Turntable::sliceLengthIndex).setRealValue (0.125f);
    for (int round = 0; round < 20; ++round)
    {
        rig.param (Turntable::firstSliceIndex + round % 8).setRealValue (1.0f);
        (void) deck->getMeasurePhase();
        (void) deck->getWaveformStrip (64, 1.0f);
        rig.param (Turntable::firstCueIndex + round % 8).setRealValue (1.0f);
        rig.param (Turntable::firstCueIndex + round % 8).setRealValue (0.0f);
        ASSERT_TRUE (waitBlocks (2));
        EXPECT_DOUBLE_EQ (deck->getLoopLength(), 12000.0) << round;
        rig.param (Turntable::firstSliceIndex + round % 8).setRealValue (0.0f);
        rig.param (Turntable::playSpeedIndex).setRealValue (1.0f);
        rig.param (Turntable::syncIndex).setRealValue (1.0f);
        ASSERT_TRUE (waitBlocks (2));
        EXPECT_DOUBLE_EQ (deck->getLoopLength(), 0.0) << round;
    }

    // What the audio thread changed reaches the panels and the host from the deck's timer.
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&] { return rig.param (Turntable::playSpeedIndex).getRealValue() == 0.0f; }, 10000));
    EXPECT_FLOAT_EQ (rig.param (Turntable::syncIndex).getRealValue(), 1.0f);

    rig.param (Turntable::stopIndex).setRealValue (1.0f);
    EXPECT_FLOAT_EQ (rig.param (Turntable::stopIndex).getRealValue(), 0.0f);
    ASSERT_TRUE (waitBlocks (6));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (rig.player (i).isActive()) << i;

    running = false;
    audio.join();
    tamberlo::test::pumpPostedCalls();
}

// Another thread holds the clip, as the loop finisher's fold does under the clip lock, while
// the deck's blocks run a slice loop on their own thread: the blocks go on, wrap after wrap,
// and the player plays again once the clip is free.
TEST (TurntableDeckThreads, ASliceLoopRunsOnWhileAnotherThreadHoldsTheClip)
{
    constexpr int blocksWhileHeld = 200; // about 34 wraps of a 1/64-measure loop
    DeckRig rig (48000.0, 256, 1, 1);
    auto& player = rig.player (0);
    player.queueLaunch (5000.0, 0.0, 1.0f);
    rig.runBlocks (2);
    rig.param (Turntable::sliceLengthIndex).setRealValue (1.0f / 64.0f);
    rig.param (Turntable::sliceTriggerIndex).setRealValue (1.0f);
    ASSERT_DOUBLE_EQ (rig.deck()->getLoopLength(), 1500.0);
    ASSERT_TRUE (player.isActive());

    std::atomic<bool> held { false };
    juce::WaitableEvent release;
    std::thread holder ([&]
                        { player.getClip().finishRecording (player.getClip().getLength(), [&] (juce::AudioBuffer<float>&)
                                                            {
                                                                held = true;
                                                                release.wait (-1); }); });
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return held.load(); },
                                            10000));

    std::atomic<int> blocks { 0 };
    std::atomic<bool> stop { false };
    std::thread audio ([&]
                       {
        while (! stop.load() && blocks.load() < 2 * blocksWhileHeld)
        {
            rig.runBlocks (1);
            // Once the clip is free again the blocks go on to show the player still plays.
            if (blocks.fetch_add (1) + 1 == blocksWhileHeld)
                release.signal();
        } });
    const bool ranWhileHeld = tamberlo::test::pumpUntil ([&]
                                                         { return blocks.load() >= blocksWhileHeld; },
                                                         10000);
    release.signal();
    const bool ranOn = tamberlo::test::pumpUntil ([&]
                                                  { return blocks.load() >= 2 * blocksWhileHeld; },
                                                  10000);
    stop = true;
    audio.join();
    holder.join();
    // The holder may still have been finishing when the last of those blocks ran.
    rig.runBlocks (8);

    EXPECT_TRUE (ranWhileHeld) << "the blocks waited for the clip at a wrap";
    EXPECT_TRUE (ranOn);
    EXPECT_TRUE (player.isActive());
    EXPECT_GT (rig.block.getRMSLevel (0, 0, rig.block.getNumSamples()), 0.01f) << "the player sounds again";
    tamberlo::test::pumpMessages (50);
}
