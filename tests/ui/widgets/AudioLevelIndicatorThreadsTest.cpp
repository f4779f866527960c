/*
 * Runs processBlock on a second thread while the test's own thread calls drawMeter on a meter of
 * the same processor, checking the peak holds after each paint.
 */
#include "effect_editors/GraphTestSupport.h"

#include "core/processor/AudioNode.h"
#include "support/TestProcessor.h"
#include "ui/widgets/AudioLevelIndicator.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace tamberlo::test;

// The meter reads the node's levels without a lock while the audio thread writes them; its
// holds stay on the scale.
TEST (AudioLevelIndicatorThreads, PaintsWhileBlocksRun)
{
    // Released only after the inner block has destroyed the meter, then the processor whose node
    // it points to.
    auto shared = MySharedData::getInstance();
    {
        TestProcessor processor (0);
        processor.prepareToPlay (48000.0, 256);
        AudioLevelIndicator meter (&processor.getOutNode(), "out");
        meter.setSize (20, 120);

        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };
        std::thread audio ([&]
                           {
                               juce::AudioBuffer<float> buffer (2, 256);
                               juce::MidiBuffer midi;
                               for (int n = 0; ! stop.load(); ++n)
                               {
                                   // The amplitude steps through 0, 0.2 and so on to 1.2, then
                                   // restarts every seven blocks, so levels both rise and drop to
                                   // silence.
                                   for (int i = 0; i < 256; ++i)
                                       for (int c = 0; c < 2; ++c)
                                           buffer.setSample (c, i, (float) (n % 7) * 0.2f * std::sin (0.03f * (float) i));
                                   processor.processBlock (buffer, midi);
                                   blocks.fetch_add (1);
                               } });

        juce::Image image (juce::Image::ARGB, 20, 120, true);
        const auto end = juce::Time::getMillisecondCounter() + 2000;
        int paints = 0;
        // Ends early once both sides reach 200; otherwise the two-second limit stops it.
        while (juce::Time::getMillisecondCounter() < end && (paints < 200 || blocks.load() < 200))
        {
            juce::Graphics g (image);
            meter.drawMeter (g);
            ++paints;
            for (auto hold : meter.peakHold)
                ASSERT_TRUE (hold >= 0.0 && hold <= 1.0);
        }
        // The flag must precede the join, or the audio loop would never end.
        stop = true;
        audio.join();
        EXPECT_GE (paints, 200);
        EXPECT_GT (blocks.load(), 0);
    }
    shared.reset();
}
