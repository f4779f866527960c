#pragma once

#include "core/processor/CustomPlayHead.h"
#include "parameters/AutoMod.h"
#include "parameters/MidiParam.h"
#include "parameters/ParameterHost.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class AudioPlayer;
class InternalPlugin;
class LibraryManager;
class ProgramLook;

/** The process-wide state that every processor, editor and widget shares:
    the signed-in user's data and the settings trees, the registry of live
    processors and the focused one, the plug-in formats and the known plug-in list with the
    built-in effects in it, a keyboard state, a short MIDI history, the shared transport,
    the audio device manager of the standalone program, the application commands, the
    content library, the developer switches and tempo arithmetic.

    Created by its first owner and destroyed with its last; a process that has no owner
    left gets a fresh object from the next one, which reads all files again. Everything
    but the registry and the MIDI history is used on the message thread.
*/
class MySharedData : public juce::ChangeListener,
                     public juce::ApplicationCommandTarget,
                     public juce::ValueTree::Listener,
                     public juce::ChangeBroadcaster,
                     public juce::AsyncUpdater,
                     public ParameterHost
{
public:
    enum CommandIds
    {
        managePluginsCommand = 204,
        downloadPluginsCommand = 208,
    };

    static constexpr int midiHistorySize = 20;
    static constexpr double defaultSampleRate = 44100.0;
    static constexpr int defaultBufferSize = 512;
    /** False after a web request failed to connect, true after one connected. */
    static inline std::atomic<bool> online { false };

    ~MySharedData() override;

    /** Takes a shared owner, creating the object when nobody holds it. */
    static std::shared_ptr<MySharedData> getInstance();

    /** The living object, or null when no owner holds one. Never creates it. */
    static std::shared_ptr<MySharedData> getExisting();

    //==============================================================================
    // Processor registry

    /** The processor registry; guarded by its own lock. */
    void registerProcessor (InternalPlugin* processor);
    void unregisterProcessor (InternalPlugin* processor);
    bool isRegistered (InternalPlugin* processor) const;
    juce::CriticalSection& getRegistryLock() const noexcept { return registryLock; }
    /** Read only while holding the registry lock. */
    const juce::Array<InternalPlugin*>& getRegisteredProcessors() const noexcept { return processors; }
    /** Every parameter of every registered master processor, under the registry lock. */
    bool visitMasterParams (const std::function<bool (MidiParam&)>& visit) override;

    /** Points the focus at a processor (or none), then calls focusChanged on every
        registered processor in registry order. Message thread. */
    void setFocusedProcessor (InternalPlugin* processor);
    InternalPlugin* getFocusedProcessor() const;

    //==============================================================================
    // Developer switches: written on the message thread, read by any thread.

    std::atomic<bool> showDebug { false };
    std::atomic<bool> noGraphPainting { false };
    /** Set by the editor frame when it paints, cleared when its parent hierarchy changes:
        graphs and scopes render only while it is set. */
    std::atomic<bool> graphPaintingAllowed { false };
    /** Set by the editor frame's first paint. */
    std::atomic<bool> editorPainted { false };
    /** The halt switch: every processBlock clears its block and returns while it is set. */
    std::atomic<bool> noAudioProcessing { false };
    /** Set while any channel of the instrument is soloed: the others stay out of the mix. */
    std::atomic<bool> soloActive { false };

    /** Administrator accounts are a setting: e-mail addresses that unlock the "Admin" menu.
        An account is one only when the signed-in address equals an entry as a whole
        (ignoring case and surrounding blanks); containment is not enough. */
    bool isDeveloperAccount() const;
    void setAdministratorAccounts (const juce::StringArray& addresses) { administratorAccounts = addresses; }
    const juce::StringArray& getAdministratorAccounts() const noexcept { return administratorAccounts; }
    static bool isAdministratorAddress (const juce::String& email, const juce::StringArray& administratorAddresses);

    //==============================================================================
    // Plug-in formats and the known plug-in list

    juce::AudioPluginFormatManager& getFormatManager() noexcept { return formatManager; }
    juce::KnownPluginList& getKnownPlugins() noexcept { return knownPlugins; }
    /** Copies of the descriptions that are not instruments, in list order. */
    juce::Array<juce::PluginDescription> getPluginTypes() const;
    /** Copies of the descriptions that are instruments, in list order. */
    juce::Array<juce::PluginDescription> getInstrumentTypes() const;
    /** Adds the 20 built-in effects to the list in registration order. */
    static void addBuiltInEffects (juce::KnownPluginList& list);
    void addBuiltInEffects() { addBuiltInEffects (knownPlugins); }
    /** Clears the known list, then adds the built-in effects again. */
    void resetPluginList();

    //==============================================================================
    // Transport and tempo

    /** The shared transport, created with this object. */
    CustomPlayHead& getTransport() noexcept { return transport; }
    const CustomPlayHead& getTransport() const noexcept { return transport; }
    double getTransportBpm() const noexcept override { return transport.getBpm(); }
    int getTransportBeatsPerBar() const noexcept override { return transport.getTimeSigNumerator(); }
    juce::Optional<juce::AudioPlayHead::PositionInfo> getTransportPosition() const override { return transport.getPosition(); }

    /** The base sample rate that InternalPlugin::prepareToPlay writes. */
    void setHostSampleRate (float newRate) noexcept { hostSampleRate = newRate; }
    /** `hostSampleRate` when above 0, else the device set-up's rate. */
    double getSampleRate() const noexcept;

    /** One bar in samples at the transport's tempo and metre. */
    int getSamplesPerBar() const;
    /** The arithmetic behind getSamplesPerBar: 44100 for a rate of 0 or no time signature;
        the numerator counts within 2..20; a missing or non-positive tempo counts as 120. */
    static int calculateSamplesPerBar (double sampleRate, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position);

    //==============================================================================
    // Audio device

    juce::AudioDeviceManager::AudioDeviceSetup& getDeviceSetup() noexcept { return deviceSetup; }
    /** Created on first call; this object then listens to it. No device is opened here. */
    juce::AudioDeviceManager& getAudioDeviceManager();
    /** Opens the audio device (standalone program): true when the saved
        "audioDevice" state opened a device, false when the default had to be used. */
    bool initAudioDevice (int inputs, int outputs);
    const juce::StringArray& getInputChannelNames() const noexcept { return inputChannelNames; }
    const juce::StringArray& getOutputChannelNames() const noexcept { return outputChannelNames; }

    //==============================================================================
    // Settings and the user file

    /** The settings tree of an application name, read from its file on first request. */
    juce::ValueTree getSettings (const juce::String& name);
    /** Writes a settings tree to the file of `name` through a temporary file; nothing for
        an empty name. */
    bool saveSettings (const juce::String& name, const juce::ValueTree& tree);
    bool saveSettings (const juce::String& name) { return saveSettings (name, getSettings (name)); }

    /** The name whose settings hold the device state: the focused processor's name, else
        the running application's name (empty in a test program or a plug-in host that
        has none). */
    juce::String getCurrentSettingsName() const;

    /** Set once settings have been read (initAudioDevice, InternalPlugin::loadSettings);
        the user file and "audioDevice" are not written before. */
    void markSettingsLoaded() noexcept { settingsLoaded.exchange (true); }
    bool areSettingsLoaded() const noexcept { return settingsLoaded.load(); }

    void saveUserData();
    void clearUserData();
    juce::ValueTree getUserData() const { return userData; }
    int getUserId() const;
    bool isLoggedIn() const { return getUserId() != -1; }
    juce::String getUserEmail() const;
    juce::String getUserName() const;
    void setBalance (int balance);
    /** Copies every property of `tree` into the user data and appends a deep copy of every
        child, then writes the user file once. */
    void mergeUserData (const juce::ValueTree& tree);
    /** How often the user file was written by this object (a diagnostic). */
    int getUserFileWriteCount() const noexcept { return userFileWrites; }

    juce::File getLastDirectory() const { return lastDirectory; }
    void setLastDirectory (const juce::File& directory) { lastDirectory = directory; }

    //==============================================================================
    // Commands

    juce::ApplicationCommandManager& getCommandManager() noexcept { return commandManager; }
    ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    /** Opens the plug-in list window for command 204; installed by the plug-in scanner's
        window. Without one, the command does nothing but is still handled. */
    void setPluginListWindowOpener (std::function<void()> opener) { pluginListWindowOpener = std::move (opener); }

    /** The products page that command 208 opens: the application settings' "productsPage"
        when present, else the maker's default address. */
    juce::String getProductsPageAddress();

    //==============================================================================
    // Look-and-feel, library, keyboard, MIDI history, images

    /** Installs a new program look (the UI's StyleSheet) as the default look-and-feel when
        the default is not one (never inside an Audio Unit validator; never without the UI). */
    void ensureStyleSheet();
    LibraryManager& getLibraryManager() noexcept { return *libraryManager; }
    /** The library's preview player. */
    AudioPlayer* getPreviewPlayer() noexcept;
    /** Audio thread too: whether this master adds the preview into its block. Only one
        does, or the preview would advance once per master: the focused master, else the
        first registered one. */
    bool mixesPreview (const InternalPlugin* processor) const noexcept { return previewMixer.load() == processor; }
    juce::MidiKeyboardState& getKeyboardState() noexcept { return keyboardState; }

    /** Audio thread: keeps the message in the 20-entry ring. Only messages of up to three
        bytes are kept (no system-exclusive ones), packed into one atomic word each, so the
        editors read them while the audio thread writes. */
    void addToMidiHistory (const juce::MidiMessage& message) noexcept;
    /** Any thread: a copy of the ring, entry i as written at slot i. */
    std::array<juce::MidiMessage, midiHistorySize> getMidiHistory() const;
    /** Any thread: the r-th most recent message (0 the latest). */
    juce::MidiMessage getRecentMidiMessage (int r) const;
    int getMidiHistoryPosition() const noexcept { return midiHistoryPosition.load(); }

    //==============================================================================
    // The controls' shared state: message thread.

    /** The parameter a control was last pressed on; held weakly. */
    void setLastTouchedParam (MidiParam* param) { lastTouchedParam = param; }
    MidiParam* getLastTouchedParam() const { return lastTouchedParam.get(); }

    /** Link mode: while on, a press on a control links the selected modulator to its parameter
        instead of changing the value. */
    void setLinkMode (bool on, juce::Colour colour = {});
    bool isLinkMode() const noexcept { return linkMode.load(); }
    juce::Colour getLinkColour() const noexcept { return linkColour; }

    /** The modulator that link mode links (a modulator row's selection); held weakly. */
    /** Sends a change message when the selection changes. */
    void setSelectedModulator (AutoMod* modulator)
    {
        if (selectedModulator.get() == modulator)
            return;
        selectedModulator = modulator;
        sendChangeMessage();
    }
    /** Clears the selection without telling anybody (a released pin). */
    void clearSelectedModulatorQuietly() { selectedModulator = nullptr; }
    AutoMod* getSelectedModulator() const { return selectedModulator.get(); }

    /** The 128 x 128 single-channel edge mask: ten nested rounded squares whose outer 15
        pixels ramp from transparent to opaque. */
    const juce::Image& getGlowImage() const noexcept { return glowImage; }
    /** Message thread: makes the edge mask when it is missing (after a shutdown released it). */
    void ensureGlowImage();
    const juce::Image& getColourNoiseImage() const noexcept { return colourNoiseImage; }
    const juce::Image& getGreyNoiseImage() const noexcept { return greyNoiseImage; }

    /** True when the running executable's name contains "auval" (or "auvaltool"). */
    static bool isAudioUnitValidator();

    //==============================================================================
    // Listener callbacks

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { }
    void valueTreeParentChanged (juce::ValueTree&) override { }
    void valueTreeRedirected (juce::ValueTree&) override { }
    /** Saves the settings of the current settings name. */
    void handleAsyncUpdate() override;

private:
    MySharedData();

    void loadUserData();
    void writeKnownPluginsFile();
    void buildStockImages();

    juce::ValueTree userData { "userData" };
    juce::CriticalSection settingsLock;
    juce::ValueTree allSettings { "ALLSettings" };

    /** Under the registry lock. */
    void choosePreviewMixer();

    juce::WeakReference<InternalPlugin> focusedProcessor;
    mutable juce::CriticalSection registryLock;
    juce::Array<InternalPlugin*> processors;
    std::atomic<const InternalPlugin*> previewMixer { nullptr };

    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;
    juce::MidiKeyboardState keyboardState;
    // Length in the low byte, then up to three message bytes.
    std::array<std::atomic<juce::uint32>, midiHistorySize> midiHistory;
    std::atomic<int> midiHistoryPosition { 0 };
    juce::WeakReference<MidiParam> lastTouchedParam;
    juce::WeakReference<AutoMod> selectedModulator;
    std::atomic<bool> linkMode { false };
    juce::Colour linkColour;
    CustomPlayHead transport;
    juce::AudioDeviceManager::AudioDeviceSetup deviceSetup;
    std::atomic<float> hostSampleRate { 0.0f };
    juce::StringArray inputChannelNames, outputChannelNames;
    juce::OwnedArray<juce::Array<float>> inputChannelData, outputChannelData;
    juce::File lastDirectory;
    juce::Image glowImage, colourNoiseImage, greyNoiseImage;
    std::atomic<bool> settingsLoaded { false };
    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    juce::ApplicationCommandManager commandManager;
    juce::OwnedArray<ProgramLook> styleSheets;
    std::unique_ptr<LibraryManager> libraryManager;
    bool updatingUserData = false;
    int userFileWrites = 0;

    juce::StringArray administratorAccounts;
    std::function<void()> pluginListWindowOpener;
    juce::Component::SafePointer<juce::Component> pluginListWindow;

    JUCE_DECLARE_NON_COPYABLE (MySharedData)
};
