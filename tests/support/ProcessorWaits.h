#pragma once

#include "support/MessagePump.h"

#include "core/processor/InternalPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tamberlo::test
{
// A master posts its settings load when it is made, and its loader thread applies them while
// its blocks are skipped: pumps until that posted call has run and the loader is done.
inline bool waitUntilMasterSettled (juce::AudioProcessor& master, int limitMs = slowWorkLimitMs)
{
    auto& plugin = dynamic_cast<InternalPlugin&> (master);
    return pumpPostedCalls (limitMs) && pumpUntil ([&] { return ! plugin.isBusy(); }, limitMs);
}

// A state load posts the start of the processor's loader thread, which applies the state and
// posts what the host and the panels hear of it: pumps until all of that has run.
inline bool waitForStateLoad (InternalPlugin& processor, int limitMs = slowWorkLimitMs)
{
    return pumpPostedCalls (limitMs) && pumpUntil ([&] { return ! processor.getLoader().isThreadRunning(); }, limitMs)
           && pumpPostedCalls (limitMs);
}
} // namespace tamberlo::test
