#include "PanelAllocationSupport.h"

#include "effects/time/GaterProcessor.h"
#include "effects/time/GlitchProcessor.h"
#include "effects/time/HollowmarkProcessor.h"
#include "effects/time/StutterProcessor.h"

using namespace tamberlo::test;

namespace time_panels_allocation
{
class TimePanelsAllocation : public PanelAllocationTest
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
        expectSlotBlocksAllocateNothingWithPanelShowing (*master, typeId, [] (InternalPlugin& effect)
                                                         {
                                                             if (auto* steps = dynamic_cast<ChanceSteps*> (&effect))
                                                                 for (int i = 0; i < ChanceSteps::numSteps; ++i)
                                                                     steps->setProbability (i, 1.0f);
                                                             effect.getParam (0)->setValueNormalised (1.0f, true); });
    }
    master.reset();
    pumpPostedCalls();
}
