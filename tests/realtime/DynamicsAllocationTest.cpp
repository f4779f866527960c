/*
 * Expects the compressor and the equaliser to process noise without allocating. Two tests run
 * their effect in the master's first slot through the shared helper and differ in what their
 * set-up hooks switch on. The third has no master: it hands a compressor of its own straight to
 * the block runner and widens the buffer part way through a run.
 */
#include "effects/dynamics/AmbivoEQAP.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "realtime/BlockAllocationSupport.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

using tamberlo::test::allocationsOverBlocks;
using tamberlo::test::expectSlotEffectAllocatesNothing;

// Lookahead, link, automatic release and make-up, the detector equaliser with every band on.
TEST (DynamicsAllocation, CompressorInAMasterSlotAllocatesNothing)
{
    // No hook is passed for after the runs, so the settings made here hold for all rates and block
    // sizes.
    expectSlotEffectAllocatesNothing (CompressorProcessor::typeId, 13,
                                      [] (InternalPlugin& effect)
                                      {
                                          // The detector equaliser is reached through the
                                          // compressor's own type, not through a parameter. The
                                          // cast is to a reference, so another effect in the slot
                                          // would throw and fail the test instead of running with
                                          // the wrong set-up.
                                          auto& c = dynamic_cast<CompressorProcessor&> (effect);
                                          c.getParamIfExists (CompressorProcessor::lookaheadIndex)->setRealValue (10.0f);
                                          c.getParamIfExists (CompressorProcessor::stereoLinkIndex)->setRealValue (50.0f);
                                          c.getParamIfExists (CompressorProcessor::autoReleaseIndex)->setRealValue (1.0f);
                                          c.getParamIfExists (CompressorProcessor::autoMakeupIndex)->setRealValue (1.0f);
                                          c.getParamIfExists (CompressorProcessor::enableEqIndex)->setRealValue (1.0f);
                                          // Both flags are written on the band itself, in one
                                          // chained assignment.
                                          for (int b = 0; b < AmbivoEQAP::numBands; ++b)
                                              c.getDetectorEQ().getBand (b).bandSet = c.getDetectorEQ().getBand (b).bandEnabled = true;
                                      });
}

// Every band on, some on one channel only, a model change pending for the first block.
TEST (DynamicsAllocation, EqualiserInAMasterSlotAllocatesNothing)
{
    expectSlotEffectAllocatesNothing (AmbivoEQAP::typeId, 13,
                                      [] (InternalPlugin& effect)
                                      {
                                          auto& eq = dynamic_cast<AmbivoEQAP&> (effect);
                                          for (int b = 0; b < AmbivoEQAP::numBands; ++b)
                                          {
                                              eq.getBand (b).bandSet = eq.getBand (b).bandEnabled = true;
                                              // False for bands 1, 4, 7 and so on, where the
                                              // remainder is 1; bands 0, 2, 3, 5 and so on keep
                                              // the right channel.
                                              eq.getBand (b).useRight = b % 3 != 1;
                                          }
                                          // Comes after the loop, so band 3 already has its flags
                                          // set, the right channel included (3 % 3 is 0), when its
                                          // type changes.
                                          eq.setBandType (3, FilterType::saturated, true);
                                      });
}

// The sidechain pair appears in the middle of a run (two channels, then four with "Sidechain"
// on, in mid/side mode with the detector equaliser): the work buffers were sized for it.
TEST (DynamicsAllocation, SidechainAppearingMidRunAllocatesNothing)
{
    for (const bool midSide : { false, true })
    {
        SCOPED_TRACE (midSide);
        // Made afresh for each mode, then kept for all 21 pairs of rate and block size, so later
        // pairs run on a compressor that has already been used.
        CompressorProcessor compressor;
        // On from the start, while the buffer still has two channels, so the growth of the buffer
        // alone brings the sidechain in.
        compressor.getParamIfExists (CompressorProcessor::sidechainIndex)->setRealValue (1.0f);
        compressor.getParamIfExists (CompressorProcessor::enableEqIndex)->setRealValue (1.0f);
        compressor.getParamIfExists (CompressorProcessor::lookaheadIndex)->setRealValue (5.0f);
        compressor.useMidSideMode = midSide;

        // Seeded again for each mode, so both modes hear the same noise.
        std::mt19937 random (17);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
            {
                SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
                // The callback fills the buffer for each block and learns the block's number,
                // which is how it can change the channel count in the middle of a run.
                const auto allocations = allocationsOverBlocks (compressor, rate, blockSize,
                                                                [&] (int block, juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
                                                                {
                                                                    // The test's own buffer grows here, outside the count.
                                                                    if (block == 8)
                                                                        buffer.setSize (4, blockSize);
                                                                    // The channel count is read after the growth, so
                                                                    // from block 8 on the noise fills all four channels.
                                                                    // This also matters because setSize, called this
                                                                    // way, does not keep the old samples.
                                                                    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                                                                        for (int i = 0; i < blockSize; ++i)
                                                                            buffer.setSample (ch, i, noise (random));
                                                                });
                // An expectation rather than an assertion, so one failing pair does not stop the
                // others; the traces tell which mode, rate and block size it was.
                EXPECT_EQ (allocations, 0u);
            }
        }
        // Gives calls posted to the message thread a turn while the compressor still exists; it is
        // destroyed at the end of this pass.
        tamberlo::test::pumpMessages (20);
    }
}
