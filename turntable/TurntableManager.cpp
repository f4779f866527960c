#include "turntable/TurntableManager.h"

#include "sampler/SamplePlayer.h"

namespace
{
juce::Identifier deckChildName (int index)
{
    return "turntable" + juce::String (index);
}
} // namespace

TurntableManager::~TurntableManager()
{
    decks.clear();
}

void TurntableManager::createTurntables (int count)
{
    for (int i = 0; i < count; ++i)
    {
        auto* deck = decks.add (new Turntable());
        deck->setIndex (decks.size() - 1);
        deck->getInNode().setName ("Turntable " + juce::String (decks.size()));
        deck->getOutNode().setName ("Turntable " + juce::String (decks.size()));
        if (! samplePlayers.isEmpty())
            deck->setSamplePlayers (samplePlayers);
    }
}

void TurntableManager::addSamplePlayers (const juce::Array<SamplePlayer*>& players)
{
    samplePlayers.addArray (players);
    for (auto* deck : decks)
        deck->setSamplePlayers (samplePlayers);
}

void TurntableManager::prepareToPlay (double sampleRate, int blockSize)
{
    for (auto* deck : decks)
        deck->prepareToPlay (sampleRate, blockSize);
    deckBuffer.setSize (2, juce::jmax (1, blockSize), false, true, false);
}

void TurntableManager::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (decks.isEmpty())
    {
        buffer.clear();
        return;
    }

    decks.getUnchecked (0)->process (buffer, midi);

    const int numSamples = juce::jmin (buffer.getNumSamples(), deckBuffer.getNumSamples());
    for (int d = 1; d < decks.size(); ++d)
    {
        juce::AudioBuffer<float> view (deckBuffer.getArrayOfWritePointers(), deckBuffer.getNumChannels(), numSamples);
        decks.getUnchecked (d)->process (view, midi);
        for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
            buffer.addFrom (ch, 0, view, ch, 0, numSamples);
    }
}

void TurntableManager::setPlayHead (juce::AudioPlayHead* playHead)
{
    for (auto* deck : decks)
        deck->setPlayHead (playHead);
}

void TurntableManager::saveState (juce::ValueTree tree)
{
    auto state = tree.getOrCreateChildWithName ("turntableManager", nullptr);
    for (int d = 0; d < decks.size(); ++d)
        decks.getUnchecked (d)->saveExtraState (state.getOrCreateChildWithName (deckChildName (d), nullptr));
}

void TurntableManager::loadState (juce::ValueTree tree)
{
    auto state = tree.getOrCreateChildWithName ("turntableManager", nullptr);
    for (int d = 0; d < decks.size(); ++d)
        decks.getUnchecked (d)->loadExtraState (state.getOrCreateChildWithName (deckChildName (d), nullptr));
}

void TurntableManager::saveMidiMap (juce::ValueTree tree)
{
    auto map = tree.getOrCreateChildWithName ("ttManager", nullptr);
    for (int d = 0; d < decks.size(); ++d)
        decks.getUnchecked (d)->saveMidiMap (map.getOrCreateChildWithName (deckChildName (d), nullptr));
}

void TurntableManager::loadMidiMap (juce::ValueTree tree)
{
    auto map = tree.getOrCreateChildWithName ("ttManager", nullptr);
    for (int d = 0; d < decks.size(); ++d)
        decks.getUnchecked (d)->loadMidiMap (map.getOrCreateChildWithName (deckChildName (d), nullptr));
}
