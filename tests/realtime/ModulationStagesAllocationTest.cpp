/*
 * Sends four modulation effects, one after the other, through a shared slot helper that checks
 * their allocations. A table pairs each effect's id with a hook that casts the generic plug-in to
 * its own type and sets its parameters; a second hook, common to the four, finds a display queue
 * and checks that it was fed. A new effect needs both an entry in the table and a branch in the
 * second hook, or the null check there fails.
 */
#include "effects/time/FlangerProcessor.h"
#include "effects/time/RingModProcessor.h"
#include "effects/time/StereoizerProcessor.h"
#include "effects/time/TremoloProcessor.h"
#include "realtime/BlockAllocationSupport.h"

// Each effect by its id in a slot of the hosted plug-in, at its heaviest settings: its blocks
// allocate nothing at any rate and block size.
TEST (ModulationStagesAllocation, FlangerTremoloWidenerAndRingModInASlotAllocateNothing)
{
    // The hooks capture nothing and get their effect as an argument, so the table exists before
    // the effects do. They cast to references: an id paired with the wrong hook throws
    // std::bad_cast instead of quietly leaving the settings unapplied.
    const std::vector<std::pair<int, tamberlo::test::SlotHook>> cases {
        { FlangerProcessor::typeId,
          [] (InternalPlugin& effect)
          {
              auto& flanger = dynamic_cast<FlangerProcessor&> (effect);
              flanger.depth.setRealValue (20.0f);
              flanger.feedback.setRealValue (50.0f);
          } },
        { TremoloProcessor::typeId,
          [] (InternalPlugin& effect)
          { dynamic_cast<TremoloProcessor&> (effect).depthAlias.setRealValue (100.0f); } },
        { StereoizerProcessor::typeId,
          [] (InternalPlugin& effect)
          {
              auto& widener = dynamic_cast<StereoizerProcessor&> (effect);
              widener.getEnabledParam().setRealValue (1.0f);
              widener.width.setRealValue (1.0f);
          } },
        { RingModProcessor::typeId,
          [] (InternalPlugin& effect)
          {
              auto& ring = dynamic_cast<RingModProcessor&> (effect);
              // The braced list needs one pointer type throughout, so a parameter of another class
              // can't simply be added to it.
              for (auto* p : { &ring.flangerEnable, &ring.chorusEnable, &ring.stereoEnable })
                  p->setRealValue (1.0f);
              ring.flangerFeedback.setRealValue (50.0f);
          } },
    };
    for (const auto& [typeId, setUp] : cases)
    {
        SCOPED_TRACE ("effect " + juce::String (typeId));
        // Each ran in the slot: its LFO's or its own display queue was fed.
        tamberlo::test::expectSlotEffectAllocatesNothing (typeId, 21, setUp,
                                                          [] (InternalPlugin& effect)
                                                          {
                                                              // Pointer casts here, since a failed one gives null
                                                              // and lets the next type be tried. An effect that
                                                              // matches no branch leaves the queue null.
                                                              LockFreeQueue::Ptr queue;
                                                              if (auto* flanger = dynamic_cast<FlangerProcessor*> (&effect))
                                                                  queue = flanger->getLfo().getDisplayQueue();
                                                              else if (auto* tremolo = dynamic_cast<TremoloProcessor*> (&effect))
                                                                  queue = tremolo->getLfo().getDisplayQueue();
                                                              else if (auto* widener = dynamic_cast<StereoizerProcessor*> (&effect))
                                                                  queue = widener->getLeftDisplayQueue();
                                                              else if (auto* ring = dynamic_cast<RingModProcessor*> (&effect))
                                                                  queue = ring->lfo.getDisplayQueue();
                                                              // Leaves this lambda only, not the test, but that is
                                                              // enough to keep the two lines below from using a
                                                              // null queue.
                                                              ASSERT_NE (queue, nullptr);
                                                              EXPECT_GT (queue->getNumReady(), 0);
                                                              // Emptied once checked, so that a later look at the
                                                              // same queue counts only what newer blocks have put
                                                              // in.
                                                              queue->clear();
                                                          });
    }
}
