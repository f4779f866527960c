#include "sampler/BeatSequence.h"

void BeatSequence::addNote (double onBeat, double offBeat, float velocity)
{
    {
        const juce::ScopedLock sl (lock);
        notes.add ({ onBeat, offBeat, velocity });
    }
    sendChangeMessage();
}

void BeatSequence::clearNotes()
{
    {
        const juce::ScopedLock sl (lock);
        notes.clearQuick();
    }
    sendChangeMessage();
}

int BeatSequence::getNumNotes() const
{
    const juce::ScopedLock sl (lock);
    return notes.size();
}

BeatSequence::Note BeatSequence::getNote (int index) const
{
    const juce::ScopedLock sl (lock);
    return notes[index];
}

int BeatSequence::gateStateAt (double beat) const noexcept
{
    const juce::ScopedTryLock stl (lock);
    if (! stl.isLocked())
        return -1;

    for (const auto& note : notes)
        if (note.noteOnPPQ <= beat && beat <= note.noteOffPPQ)
            return 1;
    return 0;
}

void BeatSequence::saveNotes (juce::ValueTree tree) const
{
    const juce::ScopedLock sl (lock);
    tree.setProperty ("numNotes", notes.size(), nullptr);
    for (int i = 0; i < notes.size(); ++i)
    {
        auto child = tree.getOrCreateChildWithName ("note" + juce::String (i), nullptr);
        child.setProperty ("noteOnPPQ", notes[i].noteOnPPQ, nullptr);
        child.setProperty ("noteOffPPQ", notes[i].noteOffPPQ, nullptr);
        child.setProperty ("noteVel", notes[i].noteVel, nullptr);
    }
}

void BeatSequence::loadNotes (juce::ValueTree tree)
{
    juce::Array<Note> loaded;
    const int count = juce::jmax (0, (int) tree.getProperty ("numNotes", 0));
    for (int i = 0; i < count; ++i)
    {
        const auto child = tree.getChildWithName ("note" + juce::String (i));
        if (! child.isValid())
            continue;
        loaded.add ({ (double) child.getProperty ("noteOnPPQ", 0.0),
                      (double) child.getProperty ("noteOffPPQ", 0.0),
                      (float) (double) child.getProperty ("noteVel", 1.0) });
    }

    {
        const juce::ScopedLock sl (lock);
        notes.swapWith (loaded);
    }
    sendChangeMessage();
}
