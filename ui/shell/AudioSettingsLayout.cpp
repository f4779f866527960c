/*
 * Shows JUCE's device selector for the shared device manager and, while no device is open, a note
 * on the back ends that were scanned. A change message from the manager leads to showDeviceState,
 * which rewrites the note and shows or hides it. A change in the selector's bounds leads to
 * placeNote, which moves the note to stay below it.
 */
#include "ui/shell/AudioSettingsLayout.h"

#include "core/shared/MySharedData.h"
#include "ui/shell/Screen.h"
#include "ui/shell/SettingsWindow.h"

void BW_AudioDevSelector::colourChanged()
{
    for (auto* child : getChildren())
    {
        // The copy comes before the slider background is set, as it would otherwise overwrite that
        // colour with the selector's own.
        copyAllExplicitColoursTo (*child);
        child->setColour (juce::Slider::backgroundColourId, juce::Colour (0xff008000));
        for (auto* grandChild : child->getChildren())
        {
            copyAllExplicitColoursTo (*grandChild);
            grandChild->setColour (juce::Slider::backgroundColourId, juce::Colour (0xff008000));
        }
    }
}

namespace
{
constexpr int noteHeight = 110;
} // namespace

AudioSettingsLayout::AudioSettingsLayout()
    : sharedData (MySharedData::getInstance())
{
    deviceManager = &sharedData->getAudioDeviceManager();
    selector = std::make_unique<BW_AudioDevSelector> (*deviceManager, 0, maxChannels, 0, maxChannels, true, true, true, false);
    addAndMakeVisible (*selector);
    devicesNote.setJustificationType (juce::Justification::topLeft);
    devicesNote.setFont (juce::Font (14.0f));
    addChildComponent (devicesNote);
    deviceManager->addChangeListener (this);
    showDeviceState();
    setRepaintsOnMouseActivity (true);
    setOpaque (false);
    // Comes last because it runs resized, which needs the selector to exist.
    setSize (defaultWidth, defaultHeight);
}

AudioSettingsLayout::~AudioSettingsLayout()
{
    deviceManager->removeChangeListener (this);
    // sharedData is declared last and so is released first among the members; the selector goes
    // here, while the manager it uses is still held.
    selector.reset();
}

juce::String AudioSettingsLayout::describeMissingDevice (juce::AudioDeviceManager& manager)
{
    juce::StringArray lines { "No audio device is open. Tried:" };
    for (auto* type : manager.getAvailableDeviceTypes())
    {
        // A device type must be scanned before its names can be read; passing false then asks for
        // the output names.
        type->scanForDevices();
        const auto found = type->getDeviceNames (false).size();
        if (found > 0)
            lines.add (type->getTypeName() + ": " + juce::String (found) + (found == 1 ? " device, not opened" : " devices, none opened"));
        else if (type->getTypeName() == "JACK")
            lines.add (type->getTypeName() + ": no JACK server is running");
        else
            lines.add (type->getTypeName() + ": no devices found");
    }
    // Only the heading is present, so the manager offered no device type.
    if (lines.size() == 1)
        lines.add ("no audio back end");
    return lines.joinIntoString ("\n");
}

void AudioSettingsLayout::showDeviceState()
{
    const auto missing = deviceManager->getCurrentAudioDevice() == nullptr;
    if (missing)
        devicesNote.setText (describeMissingDevice (*deviceManager), juce::dontSendNotification);
    devicesNote.setVisible (missing);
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
    // Called directly as well, since setBounds reports to childBoundsChanged only when the
    // selector's bounds really change.
    placeNote();
}

void AudioSettingsLayout::childBoundsChanged (juce::Component* child)
{
    // The selector takes the height its rows need, whenever they change.
    if (child == selector.get())
        placeNote();
}

// At a height of 500 the note starts at 380 at the lowest: a selector ending at 200 puts it at
// 210, one ending at 490 puts it at 380.
void AudioSettingsLayout::placeNote()
{
    // In the part the selector leaves empty when it has no device to show.
    const auto top = juce::jmin (selector->getBottom() + 10, getHeight() - 10 - noteHeight);
    devicesNote.setBounds (20, top, juce::jmax (0, getWidth() - 40), noteHeight);
}
