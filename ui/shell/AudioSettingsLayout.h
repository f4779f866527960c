#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

class MySharedData;
class Screen;

/** The device selector of the audio and MIDI settings window: its children take the
    selector's colours whenever they change. */
class BW_AudioDevSelector : public juce::AudioDeviceSelectorComponent
{
public:
    using juce::AudioDeviceSelectorComponent::AudioDeviceSelectorComponent;

    void colourChanged() override;
};

/** The audio and MIDI device set-up of the process's device manager, for the settings window
    that the main menu's "Audio & Midi" opens where the program drives the device itself.
    Message thread only.
*/
class AudioSettingsLayout : public juce::Component
{
public:
    static constexpr int defaultWidth = 400;
    static constexpr int defaultHeight = 500;
    static constexpr float windowScale = 1.25f;
    static constexpr int maxChannels = 16;

    AudioSettingsLayout();
    ~AudioSettingsLayout() override;

    /** Only a standalone program, or a processor made inside the rack, drives its device. */
    static bool isOfferedFor (const juce::AudioProcessor& processor);
    /** Opens the layout in a settings window "Audio & Midi" on a new screen; nullptr where
        the window is not offered. */
    static Screen* showFor (const juce::AudioProcessor& processor);

    BW_AudioDevSelector& getSelector() noexcept { return *selector; }

    void resized() override;

private:
    std::unique_ptr<BW_AudioDevSelector> selector;
    juce::AudioDeviceManager* deviceManager = nullptr;
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSettingsLayout)
};
