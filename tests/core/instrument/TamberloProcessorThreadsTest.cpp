/*
 * Drives one TamberloProcessor from several threads at once and checks the focus, scratch and
 * combo state it ends with. The first test fires a combo by MIDI on a second thread while the main
 * thread keeps the registry lock, then frees the lock and pumps messages until the shared focus
 * catches up. The second lets three threads press buttons and run blocks, so it can only check
 * that the indices stay in range.
 */
#include "core/shared/MySharedData.h"
#include "core/instrument/TamberloProcessor.h"
#include "support/MessagePump.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <thread>

// A MIDI-learned combo fires on the audio thread. That thread must not wait for the processor
// registry (the focus lives there): here the message thread holds the registry lock for the
// whole block, and the focus change still arrives once the message thread runs again.
TEST (TamberloProcessorThreads, MidiTriggeredComboNeverWaitsForTheRegistry)
{
    constexpr int blockSize = 256;
    TamberloProcessor p;
    auto shared = p.getSharedData();
    // The players' loops sound while the host plays.
    tamberlo::test::TestPlayHead head (120.0, 4, true);
    p.setPlayHead (&head);
    shared->getTransport().copyFromHost (&head);
    p.prepareToPlay (44100.0, blockSize);

    juce::AudioBuffer<float> clip (2, 50000);
    clip.clear();
    p.getSamplePlayer (1)->setClip (clip);
    // The checks below expect combo 2 to focus player 1 and select scratch 3.
    p.setComboTargets (2, 1, 0, 3, 3);

    // The button learns the same message that the block later carries, so the mapping is sure to
    // match.
    const auto press = juce::MidiMessage::controllerEvent (1, 20, 127);
    auto* button = p.getParamIfExists (TamberloProcessor::firstComboParamIndex + 2);
    button->addMapping (MidiMapEntry (press, {}));
    tamberlo::test::pumpMessages (30);

    juce::WaitableEvent blockDone;
    std::thread audio;
    {
        // JUCE's CriticalSection is re-entrant, so the blocks must run on another thread: on this
        // one a second lock attempt would simply succeed and prove nothing.
        const juce::ScopedLock registryHeld (shared->getRegistryLock());
        audio = std::thread ([&]
                             {
                                 juce::AudioBuffer<float> buffer (2, blockSize);
                                 buffer.clear();
                                 juce::MidiBuffer midi;
                                 midi.addEvent (press, 0);
                                 p.processBlock (buffer, midi);
                                 midi.clear();
                                 midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 0), 0);
                                 p.processBlock (buffer, midi);
                                 blockDone.signal();
                             });

        // A blocked audio thread makes this time out after 20 s. The check is an EXPECT because
        // returning from here would destroy a joinable std::thread, which ends the program.
        const bool finished = blockDone.wait (20000);
        EXPECT_TRUE (finished) << "the audio thread waited for the registry";

        // The run itself needs nothing from the message thread.
        EXPECT_EQ (p.getCurrentCombo(), 2);
        EXPECT_EQ (p.getFocusedPlayerIndex(), 1);
        EXPECT_EQ (p.getScratchIndex(), 3);
        EXPECT_GT (p.getComboCounter(), 0);
        EXPECT_EQ (p.getSamplePlayer (1)->getLaunchCount(), 1);
    }
    // Joined only after the lock's scope has ended: a thread stuck on the registry could not
    // finish while the lock is held here.
    audio.join();

    EXPECT_TRUE (tamberlo::test::pumpUntil ([&] { return shared->getFocusedProcessor() == p.getSamplePlayer (1); }))
        << "the shared focus follows on the message thread";
    EXPECT_EQ (p.getFocusedPlayerIndex(), 1);
    // The shared focus points at one of p's players, so it is cleared before p goes out of scope.
    shared->setFocusedProcessor (nullptr);
    tamberlo::test::TestPlayHead stopped (120.0, 4, false);
    shared->getTransport().copyFromHost (&stopped);
}

// Combos pressed from a host automation thread, the other buttons from the message thread,
// while blocks run.
TEST (TamberloProcessorThreads, ButtonsFromSeveralThreadsWhileBlocksRun)
{
    constexpr int blockSize = 128;
    TamberloProcessor p;
    p.prepareToPlay (44100.0, blockSize);
    p.getScratchLengthParam().setRealValue (0.0625f);

    std::atomic<bool> stop { false };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, blockSize);
                           juce::MidiBuffer midi;
                           while (! stop)
                           {
                               buffer.clear();
                               p.process (buffer, midi);
                           }
                       });
    std::thread automation ([&]
                            {
                                // Each thread has its own generator, since juce::Random is not
                                // thread-safe. Fixed seeds repeat the presses, not the way the
                                // threads interleave.
                                juce::Random random (3);
                                for (int i = 0; i < 2000; ++i)
                                {
                                    auto* button = p.getParamIfExists (TamberloProcessor::firstComboParamIndex + random.nextInt (TamberloProcessor::numCombos));
                                    button->setValueNormalised (random.nextBool() ? 1.0f : 0.0f, true);
                                }
                            });

    juce::Random random (5);
    for (int i = 0; i < 300; ++i)
    {
        auto* button = p.getParamIfExists (TamberloProcessor::firstSamplerParamIndex + random.nextInt (20));
        button->setValueNormalised (random.nextBool() ? 1.0f : 0.0f, true);
        if (i % 20 == 0)
            tamberlo::test::pumpMessages (1);
    }

    // The audio loop is told to stop only after all 2000 automation presses have been made.
    automation.join();
    stop = true;
    audio.join();
    EXPECT_TRUE (tamberlo::test::pumpPostedCalls());

    EXPECT_TRUE (juce::isPositiveAndBelow (p.getFocusedPlayerIndex(), TamberloProcessor::numPlayers));
    EXPECT_TRUE (juce::isPositiveAndBelow (p.getScratchIndex(), TamberloProcessor::numScratches));
    p.getSharedData()->setFocusedProcessor (nullptr);
}
