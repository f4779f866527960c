/*
 * Unpacks and replaces the base64 text in the IComponent child of a host state blob's XML, so that
 * a test can change a plug-in's own state and wrap it again.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tamberlo::test
{
// JUCE's VST3 hosting wraps a plug-in's own state in the component's part of an XML envelope.
inline juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostBlob)
{
    juce::MemoryBlock component;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostBlob.getData(), (int) hostBlob.getSize()))
        if (auto* part = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (part->getAllSubText());
    return component;
}

inline juce::MemoryBlock withComponentState (const juce::MemoryBlock& hostBlob, const juce::MemoryBlock& component)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostBlob.getData(), (int) hostBlob.getSize());
    if (xml == nullptr)
        return {};
    if (auto* part = xml->getChildByName ("IComponent"))
    {
        // The old text is itself a child element: left in place, it would be read back joined to
        // the new one.
        part->deleteAllChildElements();
        part->addTextElement (component.toBase64Encoding());
    }
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}
} // namespace tamberlo::test
