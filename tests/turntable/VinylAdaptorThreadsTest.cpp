#include "turntable/Turntable.h"
#include "turntable/VinylAdaptor.h"

#include "VinylSignalSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tamberlo::test;

namespace
{
constexpr double threadsRate = 44100.0;
constexpr int threadsBlock = 256;
} // namespace

// A block that finds the lock taken (a state load changing the type) repeats the last speed
// for the whole block instead of leaving the platter at the motor's speed.
TEST (VinylAdaptorThreads, ABlockThatFindsTheLockTakenRepeatsTheLastSpeed)
{
    Turntable deck;
    VinylAdaptor adaptor (deck);
    adaptor.prepare (threadsRate, threadsBlock);
    adaptor.setVinylType (1);
    adaptor.setChannel (0);
    ControlTone tone { threadsRate, 1200.0 };
    juce::AudioBuffer<float> block (2, threadsBlock);
    juce::MidiBuffer midi;
    for (int b = 0; b < 40; ++b)
    {
        tone.render (block.getWritePointer (0), block.getWritePointer (1), threadsBlock, 1.1);
        adaptor.process (block, midi);
    }
    const auto last = adaptor.getSpeedBuffer()[threadsBlock - 1];
    ASSERT_GT (last, 1.0f);

    tone.render (block.getWritePointer (0), block.getWritePointer (1), threadsBlock, 0.5);
    {
        const juce::ScopedLock held (adaptor.getLock());
        std::thread audio ([&] { adaptor.process (block, midi); });
        audio.join();
    }
    ASSERT_EQ (adaptor.getSpeedBufferSize(), threadsBlock);
    for (int i = 0; i < threadsBlock; ++i)
        ASSERT_EQ (adaptor.getSpeedBuffer()[i], last) << i;

    // With the lock free again the analysis goes on from there.
    adaptor.process (block, midi);
    EXPECT_NE (adaptor.getSpeedBuffer()[threadsBlock - 1], last);
}

// State loads on another thread while blocks run: every block hands the platter a finite
// speed for each of its samples, whatever the order in which the two threads meet.
TEST (VinylAdaptorThreads, StateLoadsBesideRunningBlocksKeepTheSpeedFinite)
{
    Turntable deck;
    VinylAdaptor adaptor (deck);
    adaptor.prepare (threadsRate, threadsBlock);
    adaptor.loadState (vinylSettings (1, 0));

    std::thread audio ([&]
                       {
        ControlTone tone { threadsRate, 1200.0 };
        juce::AudioBuffer<float> block (2, threadsBlock);
        juce::MidiBuffer midi;
        for (int b = 0; b < 400; ++b)
        {
            tone.render (block.getWritePointer (0), block.getWritePointer (1), threadsBlock, b % 100 < 50 ? 1.0 : -1.0);
            adaptor.process (block, midi);
            const auto size = adaptor.getSpeedBufferSize();
            EXPECT_TRUE (size == threadsBlock || size == 0) << size;
            for (int i = 0; i < size; ++i)
                if (! std::isfinite (adaptor.getSpeedBuffer()[i]))
                {
                    ADD_FAILURE() << "block " << b << ", sample " << i;
                    return;
                }
        } });

    const int types[] = { 1, 2, 0, 9, 7, 5 };
    for (int k = 0; k < 60; ++k)
        adaptor.loadState (vinylSettings (types[k % 6], k % 3 == 0 ? -1 : 0));
    audio.join();
    EXPECT_EQ (adaptor.getVinylType(), 5);
}
