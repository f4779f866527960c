#include "standalone/BW_PluginStandaloneApp.h"

#include "core/processor/InternalPlugin.h"
#include "core/scanner/PluginScannerWorker.h"
#include "core/shared/MySharedData.h"
#include "core/shared/Notices.h"
#include "online/API_Adaptor.h"
#include "standalone/BW_Plugin_Standalone_Window.h"
#include "standalone/StandaloneSession.h"
#include "ui/shell/AudioSettingsLayout.h"

#include <iostream>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
const juce::Identifier audioDeviceProperty { "audioDevice" };
constexpr int numInputChannels = 2;
constexpr int numOutputChannels = 2;
constexpr int versionDecimals = 2;
} // namespace

BW_PluginStandaloneApp::BW_PluginStandaloneApp()
{
    // No shared state here: a scanner worker must not build it (it would extract packs and
    // write the settings of the running program); initialise takes it once it knows.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
}

BW_PluginStandaloneApp::~BW_PluginStandaloneApp() = default;

const juce::String BW_PluginStandaloneApp::getApplicationVersion()
{
    const auto version = processor != nullptr ? processor->getVersionNumber()
                                              : juce::String (TAMBERLO_VERSION_STRING).getFloatValue();
    return juce::String (version, versionDecimals);
}

bool BW_PluginStandaloneApp::isLoopbackAddress (const juce::String& address)
{
    // Read strictly: user information ("127.0.0.1:80@elsewhere") or any other host text
    // would send the requests elsewhere.
    juce::String rest;
    if (address.startsWith ("http://"))
        rest = address.substring (7);
    else if (address.startsWith ("https://"))
        rest = address.substring (8);
    else
        return false;

    const auto authority = rest.upToFirstOccurrenceOf ("/", false, false);
    const auto host = authority.upToFirstOccurrenceOf (":", false, false);
    const auto port = authority.fromFirstOccurrenceOf (":", false, false);
    const bool portOk = ! authority.containsChar (':') || (port.isNotEmpty() && port.containsOnly ("0123456789"));

    return (host == "127.0.0.1" || host == "localhost") && portOk;
}

bool BW_PluginStandaloneApp::useServiceAddress (const juce::String& address, std::ostream& errors)
{
    if (address.isEmpty())
        return false;
    // Only a service on this machine may replace the program's own: the user's address and
    // purchases go to it.
    if (isLoopbackAddress (address) && API_Adaptor::setServiceAddress (address))
        return true;
    errors << serviceAddressVariable << " \"" << address.toStdString() << "\" is not a web service on this machine "
           << "(http://127.0.0.1:PORT/ or http://localhost:PORT/); the program's own service is used.\n";
    return false;
}

//==============================================================================
void BW_PluginStandaloneApp::initialise (const juce::String& commandLine)
{
    if (startScannerWorkerIfRequested (commandLine))
    {
        scannerWorker = true;
        return;
    }

    // Ended by the system or `kill`, it quits as its close button makes it quit, from the first
    // message on (before its window shows).
    terminationSignals.start ([this] { systemRequestedQuit(); });

    sharedData = MySharedData::getInstance();

    useServiceAddress (juce::SystemStats::getEnvironmentVariable (serviceAddressVariable, {}), std::cerr);

    auto& deviceManager = sharedData->getAudioDeviceManager();

    deviceStateRestored = sharedData->initAudioDevice (numInputChannels, numOutputChannels);

    if (! deviceStateRestored)
        for (const auto& input : juce::MidiInput::getAvailableDevices())
            deviceManager.setMidiInputDeviceEnabled (input.identifier, true);

    deviceManager.addChangeListener (this);

    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;

    window.reset();
    processor.reset (dynamic_cast<InternalPlugin*> (created.get()));
    jassert (processor != nullptr);
    created.release();

    copyDeviceSetup();
    processor->setAsMasterProcessor (true);
    processor->setPlayHead (&sharedData->getTransport());
    player.setProcessor (processor.get());
    attachMidiInputs();

    // Attached with no device too: a device opened later drives the processor from then on.
    deviceManager.addAudioCallback (&player);

    if (deviceManager.getCurrentAudioDevice() == nullptr)
        showDisplayWindow (noDeviceNotice);

    // After the device has prepared the processor: a restore that a first prepare follows at
    // once has its session replaced by the default preset. Without a device the prepare comes
    // only once the user opens one, long after the restore has been applied.
    session = std::make_unique<StandaloneSession> (*processor, StandaloneSession::fileFor (getApplicationName()));
    const auto restored = session->restore();
    if (restored == StandaloneSession::Restored::refused)
        showDisplayWindow (StandaloneSession::refusedNotice);
    else if (restored == StandaloneSession::Restored::earlier)
        showDisplayWindow (StandaloneSession::earlierNotice);
    session->keepSaving();

    window = std::make_unique<BW_Plugin_Standalone_Window> (processor->getName(), processor->createEditor());
    window->onDeviceMarkClicked = [this]
    {
        if (processor != nullptr)
            AudioSettingsLayout::showFor (*processor);
    };
    showDeviceState();
}

void BW_PluginStandaloneApp::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (sharedData == nullptr || source != &sharedData->getAudioDeviceManager())
        return;

    copyDeviceSetup();
    attachMidiInputs();
    showDeviceState();
}

void BW_PluginStandaloneApp::showDeviceState()
{
    // The notice fades; the mark stays until a device is open.
    if (window != nullptr && sharedData != nullptr)
        window->showDeviceMark (sharedData->getAudioDeviceManager().getCurrentAudioDevice() == nullptr);
}

void BW_PluginStandaloneApp::systemRequestedQuit()
{
    if (window != nullptr)
        window->setVisible (false);

    stopMessageLoop();
}

void BW_PluginStandaloneApp::shutdown()
{
    terminationSignals.stop();

    // A scanner worker has no device state to save and no processor.
    if (sharedData == nullptr)
        return;

    // While the processor still plays: its state is the one the user heard last.
    if (session != nullptr)
    {
        session->saveIfChanged();
        session.reset();
    }

    auto& deviceManager = sharedData->getAudioDeviceManager();
    const auto name = getApplicationName();

    if (auto state = deviceManager.createStateXml(); state != nullptr && name.isNotEmpty())
    {
        auto settings = sharedData->getSettings (name);
        settings.setProperty (audioDeviceProperty, state->toString(), nullptr);
        sharedData->saveSettings (name, settings);
    }

    deviceManager.removeChangeListener (this);

    if (auto* playing = player.getCurrentProcessor())
        playing->suspendProcessing (true);

    deviceManager.closeAudioDevice();

    // The device manager outlives the player (the processor and window still own the shared
    // state): it must not call a player that is gone, from a device or a MIDI input.
    deviceManager.removeAudioCallback (&player);
    for (const auto& identifier : attachedMidiInputs)
        deviceManager.removeMidiInputDeviceCallback (identifier, &player);
    attachedMidiInputs.clear();
}

//==============================================================================
void BW_PluginStandaloneApp::copyDeviceSetup()
{
    // Without a device the manager's set-up is empty; the shared copy keeps its defaults.
    auto& deviceManager = sharedData->getAudioDeviceManager();

    if (deviceManager.getCurrentAudioDevice() != nullptr)
        deviceManager.getAudioDeviceSetup (sharedData->getDeviceSetup());
}

void BW_PluginStandaloneApp::attachMidiInputs()
{
    auto& deviceManager = sharedData->getAudioDeviceManager();

    // Adding replaces an earlier registration of the same input, so this may run at every change.
    for (const auto& input : juce::MidiInput::getAvailableDevices())
    {
        if (deviceManager.isMidiInputDeviceEnabled (input.identifier))
        {
            deviceManager.addMidiInputDeviceCallback (input.identifier, &player);
            attachedMidiInputs.addIfNotAlreadyThere (input.identifier);
        }
        else
        {
            deviceManager.removeMidiInputDeviceCallback (input.identifier, &player);
            attachedMidiInputs.removeString (input.identifier);
        }
    }
}
