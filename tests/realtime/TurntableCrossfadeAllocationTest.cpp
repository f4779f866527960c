/*
 * Puts two decks through scratching, winding, cutting and crossfader sweeps on a script indexed by
 * block number, and counts allocations over the whole of it. Each iteration first sets the
 * controls for its block, then lets the manager process, then scans both decks' gain buffers and
 * the output level. Most gestures overlap on purpose, so states such as a fader move under a held
 * cut button arise. The results are gathered in plain variables and read after the join.
 */
#include "sampler/SamplePlayer.h"
#include "support/AllocationCounter.h"
#include "support/PlayerTransport.h"
#include "turntable/TurntableManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

// Two decks with players on each, scratched by a curve, the controller jog and the mouse,
// run at FF and Rew, cut by the three buttons (presses and releases inside blocks and across
// them, fader movements under them), their volume moved, the crossfader's curve and offset
// swept to their extremes: every rate and block size runs its blocks on a thread of their
// own without allocating, and every gain the crossfader gives stays finite within 0..1.
TEST (TurntableCrossfadeAllocation, TwoDecksScratchedAndCutAllocateNothing)
{
    constexpr int numPlayers = 5;
    constexpr int blocksPerRun = 40;
    tamberlo::test::PlayingSharedTransport transport;
    auto shared = transport.shared;
    const auto clip = tamberlo::test::playerSineClip (200000, 0.05f, 0.5f);

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        shared->setHostSampleRate ((float) rate);
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            TurntableManager manager;
            manager.createTurntables (2);
            std::unique_ptr<SamplePlayer> players[numPlayers];
            juce::Array<SamplePlayer*> list;
            for (int k = 0; k < numPlayers; ++k)
            {
                auto& player = players[k];
                player = std::make_unique<SamplePlayer>();
                player->setPlayHead (&transport.head);
                player->prepareToPlay (rate, blockSize);
                player->setClip (clip);
                player->setLoopMode (k % 2 == 0);
                // Players 0 to 2 go to the first deck and 3 and 4 to the second. With even players
                // looping, each deck gets at least one looping and one non-looping player.
                player->setLinkedTurntable (manager.getTurntable (k < 3 ? 0 : 1));
                list.add (player.get());
            }
            manager.addSamplePlayers (list);
            manager.setPlayHead (&transport.head);
            manager.prepareToPlay (rate, blockSize);
            for (int k = 0; k < numPlayers; ++k)
                players[k]->queueLaunch (20000.0 * (k + 1), 0.0, 1.0f);

            auto* first = manager.getTurntable (0);
            auto* second = manager.getTurntable (1);
            // Both vectors are sized outside the counted thread, which then passes just their
            // data. The sine needs about 157 samples to reach its peak of 2, so a block of 32
            // rises to roughly 0.61 and a block of 2048 swings through both directions.
            std::vector<float> curve ((size_t) blockSize), jog ((size_t) blockSize, 0.3f);
            for (int i = 0; i < blockSize; ++i)
                curve[(size_t) i] = std::sin (0.01f * (float) i) * 2.0f;

            juce::AudioBuffer<float> block (2, blockSize), input (4, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (InternalPlugin::midiReserveBytes);
            for (int ch = 0; ch < 4; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    input.setSample (ch, i, 0.1f * std::sin (0.01f * (float) (i + ch)));

            // These start as failures: a count of 1, not finite and a silent peak, so each has to
            // be earned by the run.
            std::size_t allocations = 1;
            bool finite = false;
            float peak = 0.0f;
            std::thread audio ([&]
                               {
                tamberlo::test::ScopedAllocationCounter counter;
                bool allFinite = true;
                // Turns quarters of a block into sample offsets: with 32 samples, parts 1, 2 and 3
                // give 8, 16 and 24. Parts must stay below 4, or the offset would land past the
                // block.
                const auto at = [blockSize] (int part) { return (double) (blockSize * part / 4); };
                for (int b = 0; b < blocksPerRun; ++b)
                {
                    // The curve is renewed on every third block, while the jog speeds are handed
                    // over on each one, so blocks with and without a new curve both occur.
                    if (b % 3 == 0)
                        first->setScratchCurve (curve.data(), blockSize);
                    first->setMidiTouch (b >= 20 && b < 26);
                    first->setJogSpeeds (jog.data(), blockSize);
                    // The first deck winds forward in blocks 4 to 7 and the second winds back in
                    // blocks 6 to 11, so both run together in 6 and 7. Values are set every block,
                    // which also exercises repeated, unchanged ones.
                    first->getDeckParam (Turntable::ffIndex).setValueNormalised (b >= 4 && b < 8 ? 1.0f : 0.0f, false);
                    second->getDeckParam (Turntable::rewIndex).setValueNormalised (b >= 6 && b < 12 ? 1.0f : 0.0f, false);
                    if (b == 10)
                        second->setMouseTouch (true);
                    // The mouse holds the second deck from block 10 until the release at 18, going
                    // from -2 to 0.5 at block 15. Rewind is still on in blocks 10 and 11, so the
                    // two overlap there.
                    if (b == 10 || b == 15)
                        second->setMouseSpeed (b == 10 ? -2.0f : 0.5f);
                    if (b == 18)
                        second->setMouseTouch (false);
                    if (b == 12)
                        second->getOutNode().getVolume().setValueNormalised (0.3f, false, at (1));

                    // Presses and releases inside one block, across blocks, and stacked.
                    auto& cut0 = manager.getCutButton (0);
                    auto& cut1 = manager.getCutButton (1);
                    auto& cut2 = manager.getCutButton (2);
                    // This button stays down from a quarter into block 6 to the middle of block
                    // 11. The fader move in block 7 and the whole press of the third button, from
                    // block 8 to block 9, fall under it.
                    if (b == 6)
                        cut0.setValueNormalised (1.0f, false, at (1));
                    if (b == 7)
                        manager.getCrossfadeParam().setValueNormalised (0.9f, false, at (2));
                    // Held across a block boundary for half a block: with 32 samples, from sample
                    // 24 to sample 8 of the next.
                    if (b == 8)
                        cut2.setValueNormalised (1.0f, false, at (3));
                    if (b == 9)
                        cut2.setValueNormalised (0.0f, false, at (1));
                    if (b == 11)
                        cut0.setValueNormalised (0.0f, false, at (2));
                    if (b == 14)
                    {
                        // Two timed values for one parameter within a block; with 32 samples the
                        // press lies at 8 and the release at 24.
                        cut1.setValueNormalised (1.0f, false, at (1));
                        cut1.setValueNormalised (0.0f, false, at (3));
                    }

                    // The crossfader's curve and offset at their extremes.
                    auto& curveParam = manager.getCrossfadeCurveParam();
                    auto& offsetParam = manager.getCrossfadeOffsetParam();
                    // The setter takes normalised values, hence the conversion from real ones.
                    // Over eight blocks the curve goes 1, 1, 6, 6 twice while the offset stays at
                    // 0 for four blocks, then 1 for two and 4 for two. So offset 4 is met with
                    // curve 6, in blocks such as 6 and 7.
                    curveParam.setValueNormalised (curveParam.convertTo0to1 (b % 4 < 2 ? 1.0f : 6.0f), false);
                    offsetParam.setValueNormalised (offsetParam.convertTo0to1 (b % 8 < 4 ? 0.0f : (b % 8 < 6 ? 1.0f : 4.0f)), false);
                    // From here the fader jumps from end to end at changing places: to 0 halfway
                    // through block 30, to 1 three quarters through block 31, to 0 at the start of
                    // block 32.
                    if (b >= 30)
                        manager.getCrossfadeParam().setValueNormalised (b % 2 == 0 ? 0.0f : 1.0f, false, at (b % 4));

                    block.clear();
                    if (b % 2 == 0)
                        manager.processBlock (block, input, midi);
                    else
                        manager.processBlock (block, midi);

                    // Every sample of both decks is tested, inside the counted region. The flag
                    // can go from true to false but not back, so one bad gain in any block fails
                    // the run.
                    for (auto* deck : { first, second })
                        for (int i = 0; i < blockSize; ++i)
                        {
                            const auto g = deck->getGainBuffer()[i];
                            allFinite = allFinite && std::isfinite (g) && g >= 0.0f && g <= 1.0f;
                        }
                    peak = juce::jmax (peak, block.getMagnitude (0, blockSize));
                }
                finite = allFinite;
                allocations = counter.getCount(); });
            audio.join();
            EXPECT_EQ (allocations, 0u);
            EXPECT_TRUE (finite);
            EXPECT_TRUE (std::isfinite (peak));
            EXPECT_GT (peak, 0.0f) << "the decks played";
            // Shows that the first deck's scratch path ran, so that the zero count covers it.
            EXPECT_GT (first->getScratchBlockCount(), 0);
        }
    }
    shared->setHostSampleRate (0.0f);
}
