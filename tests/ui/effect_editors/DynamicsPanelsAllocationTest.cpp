#include "PanelAllocationSupport.h"

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "effects/dynamics/OverdriveProcessor.h"
#include "effects/dynamics/SculptaneAP.h"
#include "effects/dynamics/ZestoraProcessor.h"
#include "effects/time/EnvFollowerProcessor.h"

using namespace tamberlo::test;

namespace dynamics_panels_allocation
{
class DynamicsPanelsAllocation : public PanelAllocationTest
{
};
} // namespace dynamics_panels_allocation

using namespace dynamics_panels_allocation;

// The compressor, follower, multiband, distortion, tone and transfer-curve effects in the
// master's slot, switched on, with the host playing so that every meter, history and spectrum
// queue fills, and with each one's panel on a window, painted and its timers draining those
// queues: the master's blocks allocate nothing.
TEST_F (DynamicsPanelsAllocation, EffectBlocksAllocateNothingWithTheirPanelsShowingGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    std::unique_ptr<juce::AudioProcessor> master (createPluginFilter());
    ASSERT_TRUE (waitUntilMasterSettled (*master));
    TestPlayHead head (120.0, 4, true);
    master->setPlayHead (&head);
    for (const int typeId : { CompressorProcessor::typeId, EnvFollowerProcessor::typeId, MBandCompressorProcessor::typeId,
                              OverdriveProcessor::typeId, ZestoraProcessor::typeId, SculptaneAP::typeId })
    {
        SCOPED_TRACE (typeId);
        expectSlotBlocksAllocateNothingWithPanelShowing (*master, typeId, [] (InternalPlugin& effect)
                                                         {
                                                             effect.getEnabledParam().setValueNormalised (1.0f, true);
                                                             if (auto* compressor = dynamic_cast<CompressorProcessor*> (&effect))
                                                                 compressor->meterRate = 2000.0f;
                                                             if (auto* sculptane = dynamic_cast<SculptaneAP*> (&effect))
                                                                 sculptane->historyRate = 2000.0f; });
    }
    master->setPlayHead (nullptr);
    master.reset();
    pumpPostedCalls();
}
