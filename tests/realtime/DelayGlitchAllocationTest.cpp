#include "effects/time/DelayProcessor.h"
#include "realtime/BlockAllocationSupport.h"

// The delay in a slot, both taps running with their filters and full feedback, allocates
// nothing at any rate or block size.
TEST (DelayGlitchAllocation, DelayInASlotAllocatesNothing)
{
    tamberlo::test::expectSlotEffectAllocatesNothing (DelayProcessor::typeId, 11,
                                                      [] (InternalPlugin& effect)
                                                      {
                                                          for (int t = 0; t < DelayProcessor::numTaps; ++t)
                                                          {
                                                              effect.getParam (3 + 9 * t)->setRealValue (0.0f);
                                                              effect.getParam (4 + 9 * t)->setRealValue (97.0f);
                                                          }
                                                      });
}
