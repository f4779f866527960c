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
    With no device open it says so under the selector, with the back ends it tried.
    Message thread only.
*/
class AudioSettingsLayout : public juce::Component,
                            private juce::ChangeListener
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
    /** Below the selector while no device is open: that there is none, and what was tried. */
    juce::Label& getDevicesNote() noexcept { return devicesNote; }

    /** The note for a device manager with no open device: every back end it knows, each with
        what it found (a JACK back end with nothing found means no server is running). */
    static juce::String describeMissingDevice (juce::AudioDeviceManager& manager);

    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

private:
    void placeNote();
    void changeListenerCallback (juce::ChangeBroadcaster*) override { showDeviceState(); }
    void showDeviceState();

    std::unique_ptr<BW_AudioDevSelector> selector;
    juce::Label devicesNote;
    juce::AudioDeviceManager* deviceManager = nullptr;
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSettingsLayout)
};
