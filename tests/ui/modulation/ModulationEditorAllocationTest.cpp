/*
 * Counts the heap allocations of a whole plugin's audio blocks while its editor is alive and busy.
 * The test builds the master through JUCE's plugin entry point, links one modulator of each listed
 * kind to its own parameter, opens the modulator row and paints the editor once. It then runs
 * blocks at two sizes, and the block callback feeds a sine and holds at block 8 until a
 * message-thread timer has ticked on. Editor, links and processor are then taken down in that
 * order.
 */
#include "ui/modulation/ModLinkToggle.h"
#include "ui/modulation/ModRow.h"
#include "ui/shell/AP_Editor.h"

#include "core/processor/InternalPlugin.h"
#include "support/MasterBlockRun.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace modulation_editor_allocation_test
{
struct MessageTicks : juce::Timer
{
    MessageTicks() { startTimer (10); }
    ~MessageTicks() override { stopTimer(); }
    void timerCallback() override { ticks.fetch_add (1); }
    // Atomic so that the block callback can poll it from a thread other than the message thread
    // that raises it.
    std::atomic<int> ticks { 0 };
};

// Every modulator kind linked, the modulator row open with each kind's editor and their
// timers firing: the master's blocks, which publish what the editors show, touch no heap.
TEST (ModulationEditorAllocation, BlocksAllocateNothingWithEveryKindsEditorOpen)
{
    std::unique_ptr<juce::AudioProcessor> master (createPluginFilter());
    ASSERT_TRUE (tamberlo::test::waitUntilMasterSettled (*master));
    auto* instrument = dynamic_cast<InternalPlugin*> (master.get());
    ASSERT_NE (instrument, nullptr);

    int paramIndex = 0;
    for (const int kind : { AutoMod::lfo, AutoMod::envelopeFollower, AutoMod::adsr, AutoMod::sequencer, AutoMod::curve })
    {
        auto mod = instrument->addModulator (kind);
        ASSERT_NE (mod, nullptr);
        toggleModLink (instrument->getParamIfExists (paramIndex++), mod, {});
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (instrument->createEditor());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    frame->getLayout().setAutomationToolsToggled (true);
    tamberlo::test::pumpPostedCalls();
    ModRow* row = nullptr;
    for (auto* child : frame->getLayout().getChildren())
        if (auto* found = dynamic_cast<ModRow*> (child))
            row = found;
    ASSERT_NE (row, nullptr);
    row->rebuildRows();
    EXPECT_TRUE (row->isVisible());
    EXPECT_GE (row->getNumContainers(), 5);
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
    }

    MessageTicks clock;
    for (const int blockSize : { 64, 512 })
    {
        SCOPED_TRACE (juce::String (blockSize) + " samples");
        bool timersRan = false;
        const auto allocations = tamberlo::test::allocationsOverBlocks (
            *master, 48000.0, blockSize,
            [&] (int block, juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
            {
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (ch, i, 0.25f * std::sin (0.05f * (float) (i + block * blockSize)));
                if (block == 8)
                {
                    // Ticks come about 10 ms apart, so 12 more take some 120 ms: from 30 the wait
                    // ends at 42. The time limit ends it if the message thread is not dispatching,
                    // and timersRan then stays false.
                    const auto start = clock.ticks.load();
                    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds (tamberlo::test::slowWorkLimitMs);
                    while (clock.ticks.load() < start + 12 && std::chrono::steady_clock::now() < limit)
                        std::this_thread::yield();
                    timersRan = clock.ticks.load() >= start + 12;
                }
            });
        // A count of zero would prove little if no timer had fired during the blocks.
        EXPECT_TRUE (timersRan);
        EXPECT_EQ (allocations, 0u);
    }

    // JUCE expects a processor to hear of its editor's end before the editor is deleted.
    instrument->editorBeingDeleted (editor.get());
    editor.reset();
    for (auto* mod : instrument->getModulators())
        mod->clearLinks();
    master.reset();
    tamberlo::test::pumpPostedCalls();
}
} // namespace modulation_editor_allocation_test
