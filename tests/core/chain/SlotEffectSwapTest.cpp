#include "core/chain/EffectSlotTestSupport.h"

#include "effects/dynamics/GraphicEQProcessor.h"
#include "effects/time/DelayProcessor.h"

#include <algorithm>
#include <vector>

using namespace tamberlo::test;

// The graphic equaliser, then the delay (fewer parameters, "Enabled" first) in one slot: the
// slot's proxies skip the switch, so the last one the delay reaches is left over. No entry of
// the effect or of the slot may go on sharing one of the equaliser's stores; the left-over
// one is nameless, and writing it changes nothing of either effect.
TEST (SlotEffectSwap, NoSlotParameterKeepsAStoreOfTheEffectBefore)
{
    EffectsHost chain;
    chain.prepare (slotTestRate, slotTestBlock);
    auto slot = chain.getSlot (0);
    ASSERT_TRUE (loadIntoSlot (*slot, builtInDescription (GraphicEQProcessor::typeId), "Graphic Equalizer"));
    pumpPostedCalls();

    auto* before = chain.getSlotProcessor (0);
    std::vector<ParameterValueObject::Ptr> oldStores;
    std::vector<float> oldValues;
    for (int i = 0; i < before->getNumParams(); ++i)
    {
        oldStores.push_back (before->getParamIfExists (i)->getValueObject());
        oldValues.push_back (oldStores.back()->getNormalisedValue());
    }

    ASSERT_TRUE (loadIntoSlot (*slot, builtInDescription (DelayProcessor::typeId), "Delay"));
    pumpPostedCalls();
    auto* after = chain.getSlotProcessor (0);
    ASSERT_EQ (after->getParamIfExists (0)->getName(), "Enabled");
    ASSERT_LT (after->getNumParams(), (int) oldStores.size());

    auto* effect = slot->getEffect();
    for (ObjectWithParamArray* list : { static_cast<ObjectWithParamArray*> (effect), static_cast<ObjectWithParamArray*> (slot.get()) })
        for (int i = 0; i < list->getNumParams(); ++i)
            EXPECT_EQ (std::find (oldStores.begin(), oldStores.end(), list->getParamIfExists (i)->getValueObject()), oldStores.end())
                << "entry " << i;

    const int leftOver = after->getNumParams() - 1;
    for (int i = 0; i < leftOver; ++i)
        EXPECT_EQ (effect->getParamIfExists (i)->getValueObject(), after->getParamIfExists (i + 1)->getValueObject()) << i;
    EXPECT_TRUE (effect->getParamIfExists (leftOver)->getName().isEmpty());

    std::vector<float> delayValues;
    for (int i = 0; i < after->getNumParams(); ++i)
        delayValues.push_back (after->getParamIfExists (i)->getValue());

    for (auto* entry : { effect->getParamIfExists (leftOver), slot->getParamIfExists (leftOver) })
    {
        const float other = entry->getValue() < 0.5f ? 0.9f : 0.1f;
        entry->setValueNormalised (other, true);
    }
    pumpPostedCalls();

    for (int i = 0; i < after->getNumParams(); ++i)
        EXPECT_FLOAT_EQ (after->getParamIfExists (i)->getValue(), delayValues[(size_t) i]) << "delay " << i;
    for (size_t i = 0; i < oldStores.size(); ++i)
        EXPECT_FLOAT_EQ (oldStores[i]->getNormalisedValue(), oldValues[i]) << "equaliser " << i;
}
