#include "GraphTestSupport.h"

#include "effects/time/GaterProcessor.h"
#include "effects/time/GlitchProcessor.h"
#include "effects/time/HollowmarkProcessor.h"
#include "effects/time/StutterProcessor.h"
#include "realtime/BlockAllocationSupport.h"

#include <chrono>

using namespace tamberlo::test;

namespace time_panels_allocation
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

class TimePanelsAllocation : public GraphWindowTest
{
};
} // namespace time_panels_allocation

using namespace time_panels_allocation;

// Each effect in the master's slot with its panel on a window, painted and its timers firing
// (the measure view drains the stutter's display queue): the master's blocks allocate nothing.
TEST_F (TimePanelsAllocation, EffectBlocksAllocateNothingWithTheirPanelsShowingGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    std::unique_ptr<juce::AudioProcessor> master (createPluginFilter());
    ASSERT_TRUE (waitUntilMasterSettled (*master));
    for (const int typeId : { StutterProcessor::typeId, GlitchProcessor::typeId, GaterProcessor::typeId, HollowmarkProcessor::typeId })
    {
        SCOPED_TRACE (typeId);
        auto* effect = loadIntoFirstSlot (*master, typeId);
        ASSERT_NE (effect, nullptr);
        if (auto* steps = dynamic_cast<ChanceSteps*> (effect))
            for (int i = 0; i < ChanceSteps::numSteps; ++i)
                steps->setProbability (i, 1.0f);
        effect->getParam (0)->setValueNormalised (1.0f, true);

        std::unique_ptr<juce::Component> made (effect->createPanel());
        auto* panel = dynamic_cast<ColorShiftingComponent*> (made.get());
        ASSERT_NE (panel, nullptr);
        ASSERT_TRUE (showOnWindow (*panel, panel->getWidth(), panel->getHeight()));

        PanelTicks clock;
        bool timersRan = false;
        const auto allocations = allocationsOverBlocks (*master, 44100.0, 256,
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
        made.reset();
    }
    master.reset();
    pumpPostedCalls();
}
