#include "ui/shell/AP_Editor.h"

#include "core/processor/InternalPlugin.h"
#include "support/MasterBlockRun.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// Ticks on the message thread: a block that waits for a few ticks knows the editor's own
// timers (100 ms the slowest) have had their turn meanwhile.
struct MessageTicks : juce::Timer
{
    MessageTicks() { startTimer (10); }
    ~MessageTicks() override { stopTimer(); }
    void timerCallback() override { ticks.fetch_add (1); }
    std::atomic<int> ticks { 0 };
};
} // namespace

// With the instrument's editor open, painted and its timers firing, the master's blocks still
// touch no heap, at every rate and block size a host may choose.
TEST (EditorOpenAllocation, MasterBlocksAllocateNothingWhileTheEditorIsOpen)
{
    std::unique_ptr<juce::AudioProcessor> master (createPluginFilter());
    ASSERT_TRUE (tamberlo::test::waitUntilMasterSettled (*master));
    auto* instrument = dynamic_cast<InternalPlugin*> (master.get());
    ASSERT_NE (instrument, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (instrument->createEditor());
    ASSERT_NE (dynamic_cast<AP_Editor*> (editor.get()), nullptr);
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
    }

    MessageTicks clock;
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            bool timersRan = false;
            const auto allocations = tamberlo::test::allocationsOverBlocks (
                *master, rate, blockSize,
                [&] (int block, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
                {
                    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                        for (int i = 0; i < blockSize; ++i)
                            buffer.setSample (ch, i, 0.25f * std::sin (0.05f * (float) (i + block * blockSize)));
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
                    midi.addEvent (juce::MidiMessage::noteOff (1, 60), blockSize - 1);

                    // Half way the blocks wait for the message thread, bounded only as a failure.
                    if (block == 8)
                    {
                        const auto start = clock.ticks.load();
                        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds (tamberlo::test::slowWorkLimitMs);
                        while (clock.ticks.load() < start + 12 && std::chrono::steady_clock::now() < limit)
                            std::this_thread::yield();
                        timersRan = clock.ticks.load() >= start + 12;
                    }
                });
            EXPECT_TRUE (timersRan) << "the message thread's timers never ran beside the blocks";
            EXPECT_EQ (allocations, 0u);
        }
    }

    instrument->editorBeingDeleted (editor.get());
    editor.reset();
    master.reset();
    tamberlo::test::pumpPostedCalls();
}
