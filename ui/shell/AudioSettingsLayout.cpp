#include "ui/shell/AudioSettingsLayout.h"

#include "core/shared/MySharedData.h"
#include "ui/shell/Screen.h"
#include "ui/shell/SettingsWindow.h"

void BW_AudioDevSelector::colourChanged()
{
    for (auto* child : getChildren())
    {
        copyAllExplicitColoursTo (*child);
        child->setColour (juce::Slider::backgroundColourId, juce::Colour (0xff008000));
        for (auto* grandChild : child->getChildren())
        {
            copyAllExplicitColoursTo (*grandChild);
            grandChild->setColour (juce::Slider::backgroundColourId, juce::Colour (0xff008000));
        }
    }
}

AudioSettingsLayout::AudioSettingsLayout()
    : sharedData (MySharedData::getInstance())
{
    deviceManager = &sharedData->getAudioDeviceManager();
    selector = std::make_unique<BW_AudioDevSelector> (*deviceManager, 0, maxChannels, 0, maxChannels, true, true, true, false);
    addAndMakeVisible (*selector);
    setRepaintsOnMouseActivity (true);
    setOpaque (false);
    setSize (defaultWidth, defaultHeight);
}

AudioSettingsLayout::~AudioSettingsLayout()
{
    selector.reset();
}

bool AudioSettingsLayout::isOfferedFor (const juce::AudioProcessor& processor)
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone
           || processor.wrapperType == juce::AudioProcessor::wrapperType_Undefined;
}

Screen* AudioSettingsLayout::showFor (const juce::AudioProcessor& processor)
{
    if (! isOfferedFor (processor))
        return nullptr;
    return new Screen (new SettingsWindow ("Audio & Midi", new AudioSettingsLayout(), windowScale));
}

void AudioSettingsLayout::resized()
{
    selector->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    selector->sendLookAndFeelChange();
    selector->setBounds (10, 10, getWidth() - 20, getHeight() - 20);
}
