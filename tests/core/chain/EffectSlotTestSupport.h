#pragma once

#include "core/chain/BuiltInEffectList.h"
#include "core/chain/EffectsHost.h"
#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "core/chain/PluginReferencer.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace tamberlo::test
{
constexpr double slotTestRate = 44100.0;
constexpr int slotTestBlock = 256;

inline juce::PluginDescription builtInDescription (int typeId)
{
    const auto* entry = BuiltInEffectList::findEntry (typeId);
    return entry != nullptr ? BuiltInEffectList::createDescription (*entry) : juce::PluginDescription();
}

inline juce::String loadedName (PluginReferencer& slot)
{
    auto* p = slot.getEffect()->getProcessor();
    return p != nullptr ? p->getName() : juce::String();
}

/** Gives the slot a description and waits until the message thread has loaded it. */
inline bool loadIntoSlot (PluginReferencer& slot, const juce::PluginDescription& description, const juce::String& expectedName)
{
    slot.setDescription (description, true);
    return pumpUntil ([&] { return loadedName (slot) == expectedName; }, slowWorkLimitMs);
}

inline void fillBuffer (juce::AudioBuffer<float>& buffer, float value)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, buffer.getNumSamples());
}

/** Runs blocks of a constant input through the chain; returns the last block. */
inline juce::AudioBuffer<float> runChain (EffectsHost& chain, int numBlocks, float input = 1.0f,
                                          int channels = 2, int blockSize = slotTestBlock)
{
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < numBlocks; ++i)
    {
        fillBuffer (buffer, input);
        chain.process (buffer, midi);
    }
    return buffer;
}

/** Enough blocks for every fade of a freshly loaded slot to settle. */
constexpr int settleBlocks = 40;

#ifdef TAMBERLO_TEST_GAIN_VST3
/** The test gain plug-in, described by scanning its bundle into the shared known list. */
inline juce::PluginDescription scanTestGain()
{
    auto shared = MySharedData::getInstance();
    juce::AudioPluginFormat* vst3 = nullptr;
    for (auto* format : shared->getFormatManager().getFormats())
        if (format->getName() == "VST3")
            vst3 = format;

    if (vst3 == nullptr)
        return {};

    juce::OwnedArray<juce::PluginDescription> found;
    shared->getKnownPlugins().scanAndAddFile (TAMBERLO_TEST_GAIN_VST3, false, found, *vst3);
    return found.isEmpty() ? juce::PluginDescription() : *found.getFirst();
}
#endif
} // namespace tamberlo::test
