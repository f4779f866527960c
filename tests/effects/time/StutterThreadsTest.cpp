#include "effects/time/StutterProcessor.h"
#include "effects/time/TimeEffectTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tamberlo::test;

// Grain position, fade and the live enable switch change on this thread while another runs the
// blocks: the changes are only noted, and the block applies them. The last position asked
// for is where the grain ends up.
TEST (StutterProcessorThreads, ParameterChangesFromAnotherThreadReachTheNextBlock)
{
    constexpr int block = 256;
    FakeTransport transport;
    auto stutter = makeTimeEffect<StutterProcessor>();
    prepareEffect (*stutter, block);
    stutter->getLiveParam().setRealValue (1.0f);
    stutter->setGateEnabled (true);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, block);
                           juce::MidiBuffer midi;
                           juce::Random random (2);
                           while (! stop.load())
                           {
                               fillNoise (buffer, random);
                               stutter->processBlock (buffer, midi);
                               transport.advance (block);
                               ++blocks;
                           } });

    for (int i = 0; i < 400; ++i)
    {
        stutter->getGrainPositionParam().setRealValue ((float) (i % 7) * 12.5f);
        stutter->getFadeLengthParam().setRealValue ((float) (i % 5) * 20.0f);
        stutter->getEnabledParam().setRealValue (i % 3 == 0 ? 0.0f : 1.0f);
        std::this_thread::yield();
    }
    // Without "Live" the switch no longer jumps; the grain goes to the start, then to the middle.
    stutter->getLiveParam().setRealValue (0.0f);
    stutter->getEnabledParam().setRealValue (1.0f);
    const auto waitBlocks = [&] (int count)
    {
        const auto target = blocks.load() + count;
        while (blocks.load() < target)
            std::this_thread::yield();
    };
    stutter->getGrainPositionParam().setRealValue (0.0f);
    waitBlocks (4);
    stutter->getGrainPositionParam().setRealValue (50.0f);
    waitBlocks (4);
    stop = true;
    audio.join();

    EXPECT_EQ (stutter->getGrainPosition(), 88200 / 2);
}
