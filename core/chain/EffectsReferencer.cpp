/*
 * Keeps the link registered as a listener of the chain it points at: the constructor registers,
 * setHost moves the registration and the destructor ends it.
 */
#include "core/chain/EffectsReferencer.h"

#include "core/chain/EffectsHost.h"

EffectsReferencer::EffectsReferencer (EffectsHost* newHost)
    : host (newHost)
{
    if (newHost != nullptr)
        newHost->addChangeListener (this);
}

EffectsReferencer::~EffectsReferencer()
{
    // Weak references to the link turn null before teardown goes on.
    masterReference.clear();
    if (auto* h = host.get())
        h->removeChangeListener (this);
}

void EffectsReferencer::setHost (EffectsHost* newHost)
{
    auto* old = host.get();
    if (pinned != 0 || old == newHost)
        return;

    if (old != nullptr)
        old->removeChangeListener (this);

    host = newHost;
    if (newHost != nullptr)
        newHost->addChangeListener (this);

    // Listeners of the old chain hear that a link moved away.
    if (old != nullptr)
        old->sendChangeMessage();
    sendChangeMessage();
}

juce::String EffectsReferencer::getHostName() const
{
    auto* h = host.get();
    if (h == nullptr)
        return "none";
    return h->getName().isNotEmpty() ? h->getName() : h->getType();
}
