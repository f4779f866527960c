#include "core/shared/MySharedData.h"
#include "parameters/MidiMapEntry.h"
#include "sampler/SamplePlayer.h"
#include "sampler/SamplePlayerMidiAdaptor.h"
#include "support/MasterBlockRun.h"
#include "support/PlayerTransport.h"

#include <gtest/gtest.h>

#include <memory>

// Learned controls on every parameter the MIDI adaptor acts on, moved in every block of a
// playing player on a thread of its own while the message thread carries out what they ask
// for: the stops they queue and the requests they leave allocate nothing, at every rate and
// block size.
TEST (SamplePlayerMidiAdaptorAllocation, LearnedPlayerControlsInTheBlockAllocateNothing)
{
    constexpr int firstController = 20;
    tamberlo::test::PlayingSharedTransport transport;
    auto shared = transport.shared;
    const auto clip = tamberlo::test::playerSineClip (120000, 0.03f, 0.4f);

    juce::Array<int> learned { SamplePlayer::recordIndex, SamplePlayer::stopIndex, SamplePlayer::stackIndex,
                               SamplePlayer::clearIndex, SamplePlayer::tempoIndex, SamplePlayer::pitchSemisIndex,
                               SamplePlayer::speedIndex, SamplePlayer::measureLengthBaseIndex, SamplePlayer::resyncIndex,
                               SamplePlayer::syncLockIndex };
    for (int k = 0; k < CueControl::numCues; ++k)
        learned.add (SamplePlayer::firstClearCueIndex + k);

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        shared->setHostSampleRate ((float) rate);
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            auto player = std::make_unique<SamplePlayer>();
            player->setPlayHead (&transport.head);
            player->setClip (clip);
            player->setLoopMode (false);
            for (int k = 0; k < learned.size(); ++k)
                player->getPlayerParam (learned[k]).addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, firstController + k, 0), {}));

            const auto allocations = tamberlo::test::allocationsOverBlocks (
                *player, rate, blockSize,
                [&] (int b, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
                {
                    for (int k = 0; k < learned.size(); ++k)
                        midi.addEvent (juce::MidiMessage::controllerEvent (1, firstController + k, (b + k) % 2 == 0 ? 127 : 0),
                                       (k * 3) % blockSize);
                    if (b % 5 == 2)
                        player->requestRecordingPassEnd();
                    block.clear();
                },
                [&] { player->launch (0, 1.0f, false); });
            EXPECT_EQ (allocations, 0u);
        }
    }
    shared->setHostSampleRate (0.0f);
}
