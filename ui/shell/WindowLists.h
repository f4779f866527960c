#pragma once

#include <juce_core/juce_core.h>

namespace WindowLists
{
/** Takes a window out of a process-wide list. The array's removal shrinks its storage when
    less than half of it is used; it keeps a few slots, since windows come and go all the time. */
template <typename Window>
void remove (juce::Array<Window*>& list, Window* window)
{
    constexpr int minimumSlots = 8;
    list.removeAllInstancesOf (window);
    list.ensureStorageAllocated (minimumSlots);
}

/** Runs the action on the message thread's behalf: at once there, under the message manager's
    lock elsewhere (nothing when the lock cannot be had, as the loop is going). */
template <typename Action>
void runLocked (Action&& action)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        action();
        return;
    }
    const juce::MessageManagerLock lock;
    if (lock.lockWasGained())
        action();
}
} // namespace WindowLists
