#include "online/API_Adaptor.h"

namespace
{
juce::CriticalSection& userTreeLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::ValueTree& userTreeStorage()
{
    static juce::ValueTree tree;
    return tree;
}
} // namespace

API_Adaptor::API_Adaptor() = default;

API_Adaptor::~API_Adaptor()
{
    stopWorker();
}

void API_Adaptor::stopWorker()
{
    // Joined without a limit: a timed stop kills the thread in the middle of a request.
    worker.stopThread (-1);
}

void API_Adaptor::setUserTree (const juce::ValueTree& userTree)
{
    const juce::ScopedLock sl (userTreeLock());
    userTreeStorage() = userTree;
}

juce::ValueTree API_Adaptor::getUserTree()
{
    const juce::ScopedLock sl (userTreeLock());
    return userTreeStorage();
}
