#include "turntable/VinylAdaptor.h"

#include <juce_data_structures/juce_data_structures.h>

namespace
{
const juce::Identifier vinylChannelId { "channel" };
}

VinylAdaptor::VinylAdaptor (Turntable& owningDeck)
    : deck (owningDeck)
{
}

VinylAdaptor::~VinylAdaptor() = default;

void VinylAdaptor::prepare (double sampleRate, int blockSize)
{
    rate = (int) sampleRate;
    work.setSize (2, juce::jmax (1, blockSize), false, true, false);
    work.clear();
}

void VinylAdaptor::process (const juce::AudioBuffer<float>& input, const juce::MidiBuffer&) noexcept
{
    const int n = juce::jmin (input.getNumSamples(), work.getNumSamples());
    const int first = getChannel();
    if (rate <= 0 || n <= 0)
        return;

    float peak = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
    {
        const int source = first + ch;
        if (first >= 0 && source < input.getNumChannels() && ! input.hasBeenCleared())
        {
            work.copyFrom (ch, 0, input, source, 0, n);
            peak = juce::jmax (peak, work.getMagnitude (ch, 0, n));
        }
        else
        {
            work.clear (ch, 0, n);
        }
    }
    inputLevel.store (peak, std::memory_order_relaxed);
}

void VinylAdaptor::saveState (juce::ValueTree tree)
{
    tree.setProperty (vinylChannelId, getChannel(), nullptr);
}

void VinylAdaptor::loadState (juce::ValueTree tree)
{
    const auto v = tree.getProperty (vinylChannelId);
    if (v.isInt() || v.isInt64() || v.isDouble())
        setChannel (juce::jlimit (-1, 62, (int) v));
}
