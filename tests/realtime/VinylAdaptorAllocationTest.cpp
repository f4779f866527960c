#include "core/instrument/TamberloProcessor.h"
#include "turntable/Turntable.h"
#include "turntable/VinylAdaptor.h"
#include "support/MasterBlockRun.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

// A 1200 Hz control tone on the master instrument's input with the first record type chosen:
// the analyser measures it in every block, at every rate and block size, without allocating.
TEST (VinylAdaptorAllocation, AnalysingAControlToneAllocatesNothing)
{
    std::unique_ptr<juce::AudioProcessor> master (createPluginFilter());
    ASSERT_TRUE (tamberlo::test::waitUntilMasterSettled (*master));
    auto& instrument = dynamic_cast<TamberloProcessor&> (*master);
    auto& adaptor = instrument.getTurntable()->getVinylAdaptor();

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            double phase = 0.0;
            const auto step = juce::MathConstants<double>::twoPi * 1200.0 / rate;
            const auto allocations = tamberlo::test::allocationsOverBlocks (
                *master, rate, blockSize,
                [&] (int, juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
                {
                    for (int i = 0; i < blockSize; ++i, phase += step)
                    {
                        buffer.setSample (0, i, 0.5f * (float) std::sin (phase));
                        buffer.setSample (1, i, 0.5f * (float) std::cos (phase));
                    }
                },
                [&]
                {
                    // A load in progress skips the instrument's blocks, the analyser's with them.
                    ASSERT_TRUE (tamberlo::test::pumpUntil ([&] { return ! instrument.isBusy(); }, 20000));
                    adaptor.setVinylType (1);
                    adaptor.setChannel (0);
                });
            EXPECT_EQ (allocations, 0u);
            EXPECT_EQ (adaptor.getVinylType(), 1);
            ASSERT_GT (adaptor.getSpeedBufferSize(), 0) << "the analyser ran";
            // Sixteen blocks of 1024 outlast the lock (about 110 ms) at every rate.
            if (blockSize >= 1024)
                EXPECT_NEAR (adaptor.getSpeedBuffer()[adaptor.getSpeedBufferSize() - 1], 1.0f, 0.01f) << "locked to the tone";
        }
    }
    master.reset();
    tamberlo::test::pumpPostedCalls();
}
