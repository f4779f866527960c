#pragma once

#include "GraphTestSupport.h"
#include "realtime/BlockAllocationSupport.h"

#include <chrono>
#include <cmath>

namespace tamberlo::test
{
// Ticks on the message thread, so a block that waits for a few knows the panels' timers
// (333 ms the slowest) have had their turn meanwhile.
struct PanelTicks : juce::Timer
{
    PanelTicks() { startTimer (10); }
    ~PanelTicks() override { stopTimer(); }
    void timerCallback() override { ticks.fetch_add (1); }
    std::atomic<int> ticks { 0 };
};

class PanelAllocationTest : public GraphWindowTest
{
protected:
    /** The effect the factory makes for the id in the master's first slot, set up, with its
        panel on a window, painted and its timers firing: the master's blocks of a sine
        allocate nothing, while half way they wait for the message thread's ticks. */
    void expectSlotBlocksAllocateNothingWithPanelShowing (juce::AudioProcessor& master, int typeId, const SlotHook& setUp)
    {
        auto* effect = loadIntoFirstSlot (master, typeId);
        ASSERT_NE (effect, nullptr);
        setUp (*effect);

        std::unique_ptr<juce::Component> made (effect->createPanel());
        auto* panel = dynamic_cast<ColorShiftingComponent*> (made.get());
        ASSERT_NE (panel, nullptr);
        ASSERT_TRUE (showOnWindow (*panel, panel->getWidth(), panel->getHeight()));

        PanelTicks clock;
        bool timersRan = false;
        const auto allocations = allocationsOverBlocks (master, 44100.0, 256,
                                                        [&] (int block, juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
                                                        {
                                                            for (int ch = 0; ch < 2; ++ch)
                                                                for (int i = 0; i < 256; ++i)
                                                                    buffer.setSample (ch, i, 0.3f * std::sin (0.05f * (float) (i + block * 256)));
                                                            if (block == 8)
                                                            {
                                                                const auto start = clock.ticks.load();
                                                                const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds (slowWorkLimitMs);
                                                                while (clock.ticks.load() < start + 40 && std::chrono::steady_clock::now() < limit)
                                                                    std::this_thread::yield();
                                                                timersRan = clock.ticks.load() >= start + 40;
                                                            }
                                                        });
        EXPECT_TRUE (timersRan);
        EXPECT_EQ (allocations, 0u);
        window.removeAllChildren();
    }
};
} // namespace tamberlo::test
