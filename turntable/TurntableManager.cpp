#include "turntable/TurntableManager.h"

#include "sampler/SamplePlayer.h"

TurntableManager::~TurntableManager()
{
    decks.clear();
}

void TurntableManager::createTurntables (int count)
{
    for (int i = 0; i < count; ++i)
    {
        auto* deck = decks.add (new Turntable (this));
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
    deckMidi.ensureSize (InternalPlugin::midiReserveBytes);
}

void TurntableManager::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBlock (buffer, buffer, midi);
}

void TurntableManager::processBlock (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& input, juce::MidiBuffer& midi)
{
    if (decks.isEmpty())
    {
        buffer.clear();
        return;
    }

    // Each deck runs its whole block road; the first in place, the others summed into it.
    // Without an input of its own the buffer is the first deck's input only.
    const bool ownInput = &input == &buffer;
    const int numSamples = juce::jmin (buffer.getNumSamples(), deckBuffer.getNumSamples());
    for (int d = 0; d < decks.size(); ++d)
    {
        auto* deck = decks.getUnchecked (d);
        deck->setBlockInput (ownInput ? nullptr : &input);
        deckMidi.clear();
        deckMidi.addEvents (midi, 0, -1, 0);
        if (d == 0)
        {
            deck->processBlock (buffer, deckMidi);
        }
        else
        {
            juce::AudioBuffer<float> view (deckBuffer.getArrayOfWritePointers(), deckBuffer.getNumChannels(), numSamples);
            view.clear();
            deck->processBlock (view, deckMidi);
            for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
                buffer.addFrom (ch, 0, view, ch, 0, numSamples);
        }
        deck->setBlockInput (nullptr);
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
    for (auto* deck : decks)
        deck->saveExtraState (state);
}

void TurntableManager::loadState (juce::ValueTree tree)
{
    auto state = tree.getOrCreateChildWithName ("turntableManager", nullptr);
    for (auto* deck : decks)
        deck->loadExtraState (state);
}

void TurntableManager::saveMidiMap (juce::ValueTree tree)
{
    auto map = tree.getOrCreateChildWithName ("ttManager", nullptr);
    for (auto* deck : decks)
        deck->saveMidiMap (map);
}

void TurntableManager::loadMidiMap (juce::ValueTree tree)
{
    auto map = tree.getOrCreateChildWithName ("ttManager", nullptr);
    for (auto* deck : decks)
        deck->loadMidiMap (map);
}
