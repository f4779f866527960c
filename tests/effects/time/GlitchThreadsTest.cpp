#include "effects/time/GlitchProcessor.h"
#include "effects/time/TimeEffectTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tamberlo::test;

// Blocks run on their own thread while this one changes the tempo and pumps messages: the
// timer builds each new ring here, the audio thread takes it, and every block that ran
// before its ring arrived left the wet path silent. The panel's probability writes go on
// meanwhile.
TEST (GlitchProcessorThreads, TempoChangesSwapInRingsBuiltOnTheMessageThread)
{
    constexpr int block = 256;
    FakeTransport transport;
    auto glitch = makeTimeEffect<GlitchProcessor>();
    prepareEffect (*glitch, block);
    glitch->getDryNode().getMute().setRealValue (1.0f);
    glitch->getParam (3)->setRealValue (0.015625f);
    for (int i = 0; i < GlitchProcessor::numSteps; ++i)
        glitch->setProbability (i, 1.0f);

    const auto shared = glitch->getSharedData();
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, loudWhileWaiting { 0 };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, block);
                           juce::MidiBuffer midi;
                           juce::Random random (4);
                           while (! stop.load())
                           {
                               fillNoise (buffer, random);
                               const auto before = shared->getSamplesPerBar();
                               glitch->processBlock (buffer, midi);
                               // A tempo that changed while the block ran says nothing about it; the
                               // first blocks leave the muted dry node time to slew to silence.
                               const bool waiting = before == shared->getSamplesPerBar() && glitch->getCaptureLength() != 2 * before;
                               if (waiting && blocks.load() > 16 && buffer.getMagnitude (0, block) > 0.0f)
                                   ++loudWhileWaiting;
                               ++blocks;
                           } });

    const auto waitBlocks = [&] (int count)
    {
        const auto target = blocks.load() + count;
        while (blocks.load() < target)
            pumpMessages (1);
    };
    waitBlocks (32);
    for (const double bpm : { 90.0, 140.0, 120.0 })
    {
        transport.setBpm (bpm);
        for (int i = 0; i < 16; ++i)
            glitch->setProbability (i, (float) (i % 4) / 3.0f);
        const auto wanted = 2 * shared->getSamplesPerBar();
        EXPECT_TRUE (pumpUntil ([&] { return glitch->getCaptureLength() == wanted; }, slowWorkLimitMs)) << bpm;
        waitBlocks (8);
    }
    stop = true;
    audio.join();

    EXPECT_EQ (loudWhileWaiting.load(), 0);
    EXPECT_EQ (glitch->getCaptureLength(), 2 * 88200);
}
