#pragma once

#include "core/shared/MySharedData.h"
#include "sampler/SamplePlayer.h"
#include "turntable/TurntableManager.h"

#include "support/PlayerTransport.h"

#include <memory>
#include <vector>

namespace tamberlo::test
{
/** A manager with its decks and players on a playing 120 bpm 4/4 host, prepared at one rate
    and block size; each player holds a sine clip at that rate and plays in Sample mode.
    Players are linked to deck 0 unless the test links them elsewhere. */
struct DeckRig
{
    DeckRig (double rate, int blockSize, int numDecks, int numPlayers, int clipLength = 200000)
        : sampleRate (rate)
        , block (2, blockSize)
    {
        transport.shared->setHostSampleRate ((float) rate);
        manager.createTurntables (numDecks);
        const auto clip = playerSineClip (clipLength, 0.03f, 0.4f);
        juce::Array<SamplePlayer*> list;
        for (int i = 0; i < numPlayers; ++i)
        {
            auto& player = *players.emplace_back (std::make_unique<SamplePlayer>());
            player.setPlayHead (&transport.head);
            player.setClip (clip);
            player.getClip().setSampleRate ((float) rate);
            player.setLoopMode (false);
            player.setLinkedTurntable (deck());
            player.prepareToPlay (rate, blockSize);
            list.add (&player);
        }
        manager.addSamplePlayers (list);
        manager.setPlayHead (&transport.head);
        manager.prepareToPlay (rate, blockSize);
        midi.ensureSize (InternalPlugin::midiReserveBytes);
    }

    ~DeckRig() { transport.shared->setHostSampleRate (0.0f); }

    Turntable* deck (int index = 0) const { return manager.getTurntable (index); }
    SamplePlayer& player (int index) { return *players[(size_t) index]; }
    MidiParam& param (int index, int deckIndex = 0) { return deck (deckIndex)->getDeckParam (index); }

    void runBlocks (int count)
    {
        for (int b = 0; b < count; ++b)
        {
            block.clear();
            manager.processBlock (block, midi);
        }
    }

    PlayingSharedTransport transport;
    double sampleRate;
    TurntableManager manager;
    std::vector<std::unique_ptr<SamplePlayer>> players;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
};
} // namespace tamberlo::test
