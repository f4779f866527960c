/*
 * Runs the time effects on a separate audio thread while the test thread, acting as the message
 * thread, draws their panels. The first test feeds a glitch and a stutter from a transport whose
 * tempo flips, and polls their capture lengths until each has shown two different ones. The second
 * goes through four effects and opens, paints and deletes the editor of each 50 times as blocks
 * keep flowing. Atomic flags and block counters are how the two threads talk, and the audio thread
 * is joined before the final checks or before resources are released.
 */
#include "GraphTestSupport.h"

#include "effects/time/GaterProcessor.h"
#include "effects/time/GlitchProcessor.h"
#include "effects/time/HollowmarkProcessor.h"
#include "effects/time/StutterProcessor.h"
#include "support/TestPlayHead.h"
#include "support/WebService.h"
#include "ui/effect_editors/GlitchMachineUI.h"
#include "ui/effect_editors/StutterUI.h"

#include <thread>

using namespace tamberlo::test;

namespace time_panels_threads
{
constexpr double timePanelsRate = 44100.0;
constexpr int timePanelsBlock = 256;

class TimePanelsThreads : public GraphWindowTest
{
protected:
    void TearDown() override
    {
        // The transport is stopped first, while the fixture's shared object is still there to be
        // dereferenced.
        stopSharedTransport (*shared);
        GraphWindowTest::TearDown();
    }
};
} // namespace time_panels_threads

using namespace time_panels_threads;

// The audio thread runs the glitch and the stutter on a playing transport whose tempo keeps
// changing, so both swap their capture buffers for new lengths, while the message thread
// draws the input view and the measure from the display feeds and builds the new buffers.
TEST_F (TimePanelsThreads, ViewersDrawWhileTheCapturesAreSwappedThreads)
{
    shared->setHostSampleRate ((float) timePanelsRate);
    TestPlayHead start (120.0, 4, true);
    shared->getTransport().copyFromHost (&start);
    GlitchProcessor glitch;
    StutterProcessor stutter;
    // Both effects must be prepared at the test's rate and block size before the audio thread
    // sends them their first block.
    for (auto* p : std::initializer_list<InternalPlugin*> { &glitch, &stutter })
    {
        p->setRateAndBufferSizeDetails (timePanelsRate, timePanelsBlock);
        p->prepareToPlay (timePanelsRate, timePanelsBlock);
    }
    for (int i = 0; i < ChanceSteps::numSteps; ++i)
        glitch.setProbability (i, 0.7f);
    stutter.getParam (0)->setValueNormalised (1.0f, true);

    StutterViewer input (glitch);
    input.setSize (400, 80);
    StutterUI::MeasureViewer measure (stutter);
    measure.setSize (600, 120);

    std::atomic<bool> stop { false };
    // Counts finished blocks. The audio thread uses it as the clock for tempo changes, and the
    // message thread reads it to see progress.
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, timePanelsBlock);
                           juce::MidiBuffer midi;
                           // The position in quarter notes is kept across blocks, so a change of
                           // tempo alters its speed but never makes it jump.
                           double ppq = 0.0;
                           int index = 0;
                           while (! stop.load())
                           {
                               const int b = blocks.load();
                               // The tempo flips every 150 blocks: blocks 0 to 149 run at 120, 150
                               // to 299 at 150, then 120 again. A quarter note is 22050 samples at
                               // 120 and 17640 at 150, so lengths tied to the tempo must change.
                               const double bpm = (b / 150) % 2 == 0 ? 120.0 : 150.0;
                               TestPlayHead head (bpm, 4, true, ppq);
                               shared->getTransport().copyFromHost (&head);
                               // The buffer is refilled each time because the effects process it
                               // in place. The running index keeps the sine continuous from block
                               // to block.
                               for (int i = 0; i < timePanelsBlock; ++i, ++index)
                                   for (int c = 0; c < 2; ++c)
                                       buffer.setSample (c, i, 0.5f * (float) std::sin (0.03 * index));
                               glitch.processBlock (buffer, midi);
                               stutter.processBlock (buffer, midi);
                               // Moved on only after both effects have run, so they see the same
                               // position. One block adds 256 * 120 / 60 / 44100, about 0.0116
                               // quarter notes, or about 0.0145 at 150.
                               ppq += timePanelsBlock * bpm / 60.0 / timePanelsRate;
                               blocks.fetch_add (1);
                               std::this_thread::yield();
                           } });

    juce::Image image (juce::Image::ARGB, 600, 120, true);
    // Sets drop repeated lengths, so their size is the number of different lengths seen so far.
    std::set<int> glitchLengths, stutterLengths;
    const auto end = juce::Time::getMillisecondCounter() + 1500;
    // A hard stop for a slow machine: if a swap never shows up, the loop ends here and the
    // expectations below report it.
    const auto limit = juce::Time::getMillisecondCounter() + slowWorkLimitMs;
    // Runs for at least 1.5 seconds, and longer until 50 blocks have passed and both effects have
    // shown two lengths.
    while ((juce::Time::getMillisecondCounter() < end || blocks.load() < 50 || glitchLengths.size() < 2 || stutterLengths.size() < 2)
           && juce::Time::getMillisecondCounter() < limit)
    {
        glitchLengths.insert (glitch.getCaptureLength());
        stutterLengths.insert (stutter.getCaptureLength());
        measure.update();
        juce::Graphics g (image);
        input.paint (g);
        measure.paint (g);
        pumpMessages (1); // the processors build their new buffers here
    }
    // The thread holds references to locals of this test, so it must be stopped and joined before
    // they go away. After the join no block can swap a buffer during the checks.
    stop.store (true);
    audio.join();
    EXPECT_GE (glitchLengths.size(), 2u) << "the glitch swapped its ring";
    EXPECT_GE (stutterLengths.size(), 2u) << "the stutter swapped its measure";
    measure.update(); // the blocks may have swapped once more since the last tick
    EXPECT_EQ (measure.measure, stutter.getCaptureLength());
    // The drawing position is an index into the measure, so it must lie between 0 and the
    // measure's length minus one, even after a swap to a shorter one.
    EXPECT_GE (measure.drawnUpTo, 0);
    EXPECT_LT (measure.drawnUpTo, measure.measure);
}

// Each effect's editor opened, painted and closed 50 times while its blocks run on an audio
// thread on a playing transport: nothing races or leaks.
TEST_F (TimePanelsThreads, EditorsOpenAndCloseWhileBlocksRunThreads)
{
    ServiceScope scope; // the echo asks the web service for its first impulse
    shared->setHostSampleRate ((float) timePanelsRate);
    TestPlayHead playing (120.0, 4, true);
    shared->getTransport().copyFromHost (&playing);
    // Factories rather than finished objects, so each effect is built inside the loop and
    // destroyed before the next one starts.
    const std::function<std::unique_ptr<InternalPlugin>()> makers[] = {
        [] { return std::make_unique<GaterProcessor>(); },
        [] { return std::make_unique<GlitchProcessor>(); },
        [] { return std::make_unique<StutterProcessor>(); },
        [] { return std::make_unique<HollowmarkProcessor>(); },
    };
    for (const auto& make : makers)
    {
        auto effect = make();
        SCOPED_TRACE (effect->getName());
        effect->setRateAndBufferSizeDetails (timePanelsRate, timePanelsBlock);
        effect->prepareToPlay (timePanelsRate, timePanelsBlock);
        effect->getParam (0)->setValueNormalised (1.0f, true);

        std::atomic<bool> running { true };
        std::atomic<int> blocks { 0 };
        std::thread audio ([&]
                           {
                               juce::AudioBuffer<float> buffer (2, timePanelsBlock);
                               juce::MidiBuffer midi;
                               int index = 0;
                               while (running.load())
                               {
                                   for (int i = 0; i < timePanelsBlock; ++i, ++index)
                                       for (int c = 0; c < 2; ++c)
                                           buffer.setSample (c, i, 0.4f * (float) std::sin (0.02 * index));
                                   effect->processBlock (buffer, midi);
                                   blocks.fetch_add (1);
                                   std::this_thread::yield();
                               } });

        for (int i = 0; i < 50; ++i)
        {
            // The test owns the editor, and the unique_ptr deletes it at the end of each pass
            // while the audio thread is still running.
            std::unique_ptr<juce::AudioProcessorEditor> editor (effect->createEditor());
            ASSERT_NE (editor, nullptr);
            // An image needs at least one pixel each way, hence the lower bound on both sizes.
            juce::Image image (juce::Image::ARGB, juce::jmax (1, editor->getWidth()), juce::jmax (1, editor->getHeight()), true);
            juce::Graphics g (image);
            editor->paintEntireComponent (g, true);
            // Gives messages queued by the open editor a chance to run before it is closed.
            pumpMessages (2);
            // Must come before the editor is destroyed: JUCE asserts in the editor's destructor if
            // the processor still counts it as active.
            effect->editorBeingDeleted (editor.get());
        }

        // Waits for a block finished after the last editor closed, which shows that the audio
        // thread is still getting through.
        const auto before = blocks.load();
        EXPECT_TRUE (pumpUntil ([&]
                                { return blocks.load() > before; }));
        // The audio thread has to be gone before releaseResources, or a block could still be
        // running while the effect gives up its buffers.
        running = false;
        audio.join();
        effect->releaseResources();
    }
}
