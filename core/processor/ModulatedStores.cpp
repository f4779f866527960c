#include "core/processor/ModulatedStores.h"

ModulatedStores::~ModulatedStores()
{
    for (int l = 0; l < 2; ++l)
        for (int i = 0; i < numInList[l]; ++i)
            if (auto* store = lists[l][(size_t) i])
                store->decReferenceCount();
}

void ModulatedStores::visit (ParameterValueObject& store) noexcept
{
    auto& current = lists[currentList];
    auto& numCurrent = numInList[currentList];
    for (int i = 0; i < numCurrent; ++i)
        if (current[(size_t) i] == &store)
            return;

    if (numCurrent >= capacity)
        return;

    // A store the last block wrote too moves over with its reference.
    auto& previous = lists[1 - currentList];
    for (int i = 0; i < numInList[1 - currentList]; ++i)
    {
        if (previous[(size_t) i] == &store)
        {
            previous[(size_t) i] = nullptr;
            current[(size_t) numCurrent++] = &store;
            return;
        }
    }

    store.incReferenceCount();
    current[(size_t) numCurrent++] = &store;
}

void ModulatedStores::finishBlock (ModulatorReleasePool& pool) noexcept
{
    auto& previous = lists[1 - currentList];
    auto& current = lists[currentList];
    auto& numCurrent = numInList[currentList];

    for (int i = 0; i < numInList[1 - currentList]; ++i)
    {
        auto* store = previous[(size_t) i];
        if (store == nullptr)
            continue;

        returnToUnmodulated (*store);

        // The pool takes over the reference. While it is full the store stays on the list:
        // the next block puts it back once more and tries again (only a message thread stalled
        // for many blocks leaves no room, and then the reference is let go of here).
        if (pool.retain (store) || numCurrent >= (int) current.size())
            store->decReferenceCount();
        else
            current[(size_t) numCurrent++] = store;
    }

    numInList[1 - currentList] = 0;
    currentList = 1 - currentList;
}

float ModulatedStores::modulatedValue (const ParameterValueObject& vo, float modulation) noexcept
{
    const auto& maxRange = vo.getMaxRange();
    auto v = maxRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, vo.getNormalisedValue() + modulation));
    v = vo.getCurrentRange().snapToLegalValue (v);
    v = vo.quantise (v);
    v = maxRange.snapToLegalValue (v);
    if (vo.isInteger())
        v = std::round (v);
    return v;
}

void ModulatedStores::returnToUnmodulated (ParameterValueObject& vo) noexcept
{
    vo.setBlockModulationSum (0.0f);
    vo.setModulationOffset (0.0f);
    vo.clearModulationBuffer (ParameterValueObject::modulationBufferSize);

    const auto v = modulatedValue (vo, 0.0f);
    if (v != vo.getValue())
        vo.setValue (v, false);
}
