#include "core/shared/MySharedData.h"
#include "sampler/SamplePlayer.h"
#include "support/AllocationCounter.h"
#include "support/PlayerTransport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

// The player's whole block road (its process, chain and strips) with cue presses arriving as
// timed events in every block, set cues launching and unset ones recording a position.
TEST (SamplePlayerAllocation, BlocksWithCuePressesAllocateNothing)
{
    constexpr int playerBlocksPerRun = 16;
    tamberlo::test::PlayingSharedTransport transport;
    auto shared = transport.shared;
    auto& head = transport.head;
    const auto clip = tamberlo::test::playerSineClip (200000, 0.02f, 0.4f);

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            SamplePlayer player;
            player.setPlayHead (&head);
            player.prepareToPlay (rate, blockSize);
            player.setClip (clip);
            player.getCueControl().clearCue (3);
            juce::AudioBuffer<float> block (2, blockSize), mix (2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (InternalPlugin::midiReserveBytes);

            // Blocks run where a host runs them, off the message thread, which is where the
            // player leaves its change messages and focus for the message thread to send.
            std::size_t allocations = 1;
            std::thread audio ([&]
                               {
                tamberlo::test::ScopedAllocationCounter counter;
                for (int b = 0; b < playerBlocksPerRun; ++b)
                {
                    // Presses queue as the host would deliver them: one per block at an offset.
                    auto* cue = player.getParamIfExists (SamplePlayer::firstCueIndex + (b % 4))->getValueObject().get();
                    cue->addTimedEvent (1.0f, (float) (b % blockSize));
                    block.clear();
                    player.processBlock (block, midi);
                    mix.clear();
                    player.addOutputTo (mix);
                }
                allocations = counter.getCount(); });
            audio.join();
            EXPECT_EQ (allocations, 0u);
            EXPECT_TRUE (player.isPlaying());
        }
    }
}
