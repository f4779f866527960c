#pragma once

#include "core/instrument/TamberloProcessor.h"
#include "sampler/SamplePlayer.h"
#include "support/MessagePump.h"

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
// Bounded: a load that does not end within the limit fails the test as a hang. The players apply
// their sessions and read their clips on threads of their own after the master's loader. With
// blocks, one is played at each look, as a running device plays them.
inline bool waitForInstrumentLoads (TamberloProcessor& p, bool playingBlocks = false)
{
    const auto idle = [&p, playingBlocks]
    {
        if (playingBlocks)
        {
            juce::AudioBuffer<float> block (2, 512);
            block.clear();
            juce::MidiBuffer midi;
            p.processBlock (block, midi);
        }
        if (p.skipProcessing() || p.getLoader().isThreadRunning()) // its loader or the rack's slots still at work
            return false;
        for (int i = 0; i < p.getNumSamplePlayers(); ++i)
            if (auto* player = p.getSamplePlayer (i))
                if (player->getLoader().isThreadRunning() || player->isClipLoading())
                    return false;
        return true;
    };
    pumpPostedCalls();
    const bool ended = pumpUntil (idle, 10000);
    pumpPostedCalls();
    return ended && pumpUntil (idle, 10000);
}
} // namespace tamberlo::test
