/*
 * Stores a reference to the owning processor, which must outlive the chain.
 */
#include "core/EffectsHost.h"

EffectsHost::EffectsHost (InternalPlugin& ownerToUse) : owner (ownerToUse)
{
    juce::ignoreUnused (owner);
}

EffectsHost::~EffectsHost() = default;
