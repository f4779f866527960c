#pragma once

#include "core/instrument/TamberloProcessor.h"

namespace tamberlo::test
{
inline juce::MemoryBlock hostSave (TamberloProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// The instrument's host state as it saves it now, with the clip in every player.
inline juce::MemoryBlock hostStateWithClips (TamberloProcessor& p, const juce::File& clip)
{
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    auto state = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    auto session = state.getChildWithName (p.getStateIdentifier());
    for (int i = 0; i < TamberloProcessor::numPlayers; ++i)
        session.getOrCreateChildWithName ("Sampler" + juce::String (i), nullptr)
            .getOrCreateChildWithName ("SamplePlayer", nullptr)
            .getOrCreateChildWithName ("samplePlayer", nullptr)
            .setProperty ("path", clip.getFullPathName(), nullptr);

    juce::MemoryBlock result;
    juce::MemoryOutputStream out (result, false);
    state.writeToStream (out);
    out.flush();
    return result;
}
} // namespace tamberlo::test
