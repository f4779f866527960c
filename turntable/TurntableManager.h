#pragma once

#include "turntable/Turntable.h"

class SamplePlayer;

/** Owns the decks and renders them, with the sample players they play, into one block.

    With a single deck the deck plays at unity; further decks are summed.
*/
class TurntableManager
{
public:
    TurntableManager() = default;
    ~TurntableManager();

    /** Creates that many decks, each given the shared player list. */
    void createTurntables (int count);
    void addSamplePlayers (const juce::Array<SamplePlayer*>& players);
    const juce::Array<SamplePlayer*>& getSamplePlayers() const noexcept { return samplePlayers; }

    int getNumTurntables() const noexcept { return decks.size(); }
    Turntable* getTurntable (int index) const noexcept { return decks[index]; }
    /** The deck's place in the list; -1 for a deck of another manager or none. */
    int indexOf (const Turntable* deck) const noexcept { return decks.indexOf (deck); }

    void prepareToPlay (double sampleRate, int blockSize);
    /** Renders every deck into the buffer; the MIDI is the manager's own copy. The decks
        read their input from `input` (the instrument's copy of its input), else from the
        buffer itself. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void processBlock (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& input, juce::MidiBuffer& midi);
    void setPlayHead (juce::AudioPlayHead* playHead);

    /** The child "turntableManager" of the tree, holding each deck's child "Turntable" + index. */
    void saveState (juce::ValueTree tree);
    void loadState (juce::ValueTree tree);
    /** The child "ttManager" of the settings tree, holding each deck's MIDI mappings. */
    void saveMidiMap (juce::ValueTree tree);
    void loadMidiMap (juce::ValueTree tree);

private:
    juce::OwnedArray<Turntable> decks;
    juce::Array<SamplePlayer*> samplePlayers;
    juce::AudioBuffer<float> deckBuffer;
    juce::MidiBuffer deckMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TurntableManager)
};
