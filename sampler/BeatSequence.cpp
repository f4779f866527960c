#include "sampler/BeatSequence.h"

#include <algorithm>
#include <vector>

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
    // Walks the children rather than counting up to "numNotes": a damaged count must not
    // turn into billions of look-ups.
    const int count = juce::jmax (0, (int) tree.getProperty ("numNotes", 0));
    std::vector<std::pair<int, Note>> indexed;
    for (const auto child : tree)
    {
        const auto name = child.getType().toString();
        if (! name.startsWith ("note"))
            continue;
        const auto digits = name.substring (4);
        if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 9)
            continue;
        const int index = digits.getIntValue();
        if (index >= count || juce::String (index) != digits)
            continue;
        indexed.push_back ({ index, { (double) child.getProperty ("noteOnPPQ", 0.0),
                                      (double) child.getProperty ("noteOffPPQ", 0.0),
                                      (float) (double) child.getProperty ("noteVel", 1.0) } });
    }

    std::stable_sort (indexed.begin(), indexed.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    juce::Array<Note> loaded;
    for (size_t i = 0; i < indexed.size(); ++i)
        if (i == 0 || indexed[i].first != indexed[i - 1].first)
            loaded.add (indexed[i].second);

    {
        const juce::ScopedLock sl (lock);
        notes.swapWith (loaded);
    }
    sendChangeMessage();
}
