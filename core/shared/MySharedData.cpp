/*
 * Holds the state that the processors of one process share: user data, settings trees, the known
 * plug-in list, the audio device set-up, recent MIDI and stock images. getInstance builds it on
 * demand, and the destructor writes settings back when the last owner lets go. Settings are looked
 * up by the focused processor's name, or else the application's, read from disk once and then kept
 * as one live tree per name. Changes to the plug-in list, device or user data return through
 * listener callbacks that save them. The processor registry and the settings trees have a lock
 * each.
 */
#include "core/shared/MySharedData.h"

#include "core/chain/BuiltInEffectList.h"
#include "core/processor/InternalPlugin.h"
#include "core/scanner/CustomPluginScanner.h"
#include "core/scanner/PluginListWindow.h"
#include "core/shared/BrowserLauncher.h"
#include "core/shared/PackExtraction.h"
#include "core/shared/SettingsFiles.h"
#include "core/shared/SharedConstants.h"
#include "online/API_Adaptor.h"
#include "online/LibraryManager.h"
#include "parameters/ProgramLook.h"

#include <mutex>

namespace
{
// A message of 1..3 bytes as one word: its length, then its bytes; 0 for any other message.
juce::uint32 packMidi (const juce::MidiMessage& message) noexcept
{
    const auto size = message.getRawDataSize();
    if (size < 1 || size > 3 || message.isSysEx())
        return 0;
    const auto* data = message.getRawData();
    juce::uint32 packed = (juce::uint32) size;
    // The length sits in the low byte and byte i in bits 8 * (i + 1) and up. The note-on 0x90 0x01
    // 0x7f packs to 0x7f019003. One word per message lets a history slot be stored and read in a
    // single atomic step.
    for (int i = 0; i < size; ++i)
        packed |= (juce::uint32) data[i] << (8 * (i + 1));
    return packed;
}

juce::MidiMessage unpackMidi (juce::uint32 packed)
{
    const int size = (int) (packed & 0xff);
    // A word without a valid length, such as 0, gives a default-constructed message.
    if (size < 1 || size > 3)
        return {};
    juce::uint8 bytes[3] {};
    for (int i = 0; i < size; ++i)
        bytes[i] = (juce::uint8) (packed >> (8 * (i + 1)));
    return juce::MidiMessage (bytes, size);
}
} // namespace

namespace
{
// The holder: creation is serialised, and the object lives exactly as long
// as some owner keeps it. Nothing that the constructor builds may ask for the instance.
std::mutex instanceMutex;
std::weak_ptr<MySharedData> instance;

const juce::Identifier idProperty { "id" };
const juce::Identifier emailProperty { "email" };
const juce::Identifier nameProperty { "name" };
const juce::Identifier userNameProperty { "user_name" };
const juce::Identifier balanceProperty { "balance" };
const juce::Identifier directoryProperty { "directory" };
const juce::Identifier audioDeviceProperty { "audioDevice" };
const juce::Identifier productsPageProperty { "productsPage" };

constexpr int minBeatsPerBar = 2;
constexpr int maxBeatsPerBar = 20;
constexpr int samplesPerBarFallback = 44100;
constexpr int stockImageSize = 128;
constexpr int greyNoiseImageSize = 256;
constexpr juce::uint32 glowColour = 0xffffffff;

} // namespace

//==============================================================================
std::shared_ptr<MySharedData> MySharedData::getInstance()
{
    // Held while the constructor runs, so two first callers cannot build two objects. The mutex is
    // not recursive: a call from inside the constructor would block for good.
    std::lock_guard<std::mutex> lock (instanceMutex);
    if (auto existing = instance.lock())
        return existing;

    std::shared_ptr<MySharedData> created (new MySharedData());
    instance = created;
    return created;
}

std::shared_ptr<MySharedData> MySharedData::getExisting()
{
    // Never creates the object: the result is null before the first getInstance and after the last
    // owner has gone.
    std::lock_guard<std::mutex> lock (instanceMutex);
    return instance.lock();
}

bool MySharedData::isAudioUnitValidator()
{
    const auto exeName = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName();
    return exeName.containsIgnoreCase ("auval") || exeName.containsIgnoreCase ("auvaltool");
}

// The parameters reach the shared state through their own interface, from the first one on.
[[maybe_unused]] const bool parameterHostNamed = []
{
    // The first getter may give null and creates nothing; the second builds the shared state when
    // there is none.
    ParameterHost::setGetters ([]() -> std::shared_ptr<ParameterHost>
                               { return MySharedData::getExisting(); },
                               []() -> std::shared_ptr<ParameterHost>
                               { return MySharedData::getInstance(); });
    return true;
}();

//==============================================================================
MySharedData::MySharedData()
{
    deviceSetup.sampleRate = defaultSampleRate;
    deviceSetup.bufferSize = defaultBufferSize;

    // Inside the validator the style sheet, the start directory and the commands are left out;
    // everything below is still set up.
    if (!isAudioUnitValidator())
    {
        ensureStyleSheet();
        lastDirectory = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
        commandManager.registerAllCommandsForTarget (this);
        commandManager.setFirstCommandTarget (this);
    }

    libraryManager = std::make_unique<LibraryManager>();

    // Gives every slot a real message, so the history can be read before any MIDI has arrived.
    for (auto& entry : midiHistory)
        entry.store (packMidi (juce::MidiMessage::noteOn (1, 1, 1.0f)));

    // Added before the list is filled, so the loading below also counts as a change, and the list
    // is written back once the change message is delivered.
    knownPlugins.addChangeListener (this);
    // VST hosting is not built (no VST2 SDK), so VST3 is the only hosted format.
    formatManager.addFormat (new juce::VST3PluginFormat());
    knownPlugins.setCustomScanner (std::make_unique<CustomPluginScanner>());

    const auto pluginsFile = SharedConstants::knownPluginsFile();
    pluginsFile.getParentDirectory().createDirectory();

    if (pluginsFile.existsAsFile())
        if (auto xml = juce::parseXML (pluginsFile))
            knownPlugins.recreateFromXml (*xml);

    // Must follow recreateFromXml, which empties the list first and would drop the built-in
    // entries.
    addBuiltInEffects();

    // The listener belongs to this ValueTree variable, so it stays attached when loadUserData
    // assigns another tree to it.
    userData.addListener (this);
    loadUserData();
    PackExtraction::extractDownloadedPacks (SharedConstants::userDataRoot());

    buildStockImages();
}

MySharedData::~MySharedData()
{
    // The list window (it deletes itself when closed) shows this object's list.
    if (juce::MessageManager::existsAndIsCurrentThread())
        delete pluginListWindow.getComponent();
    // A queued handleAsyncUpdate must not run on a half-destroyed object; the settings it would
    // have saved are written below.
    cancelPendingUpdate();
    knownPlugins.removeChangeListener (this);

    if (deviceManager != nullptr)
        deviceManager->removeChangeListener (this);

    userData.removeListener (this);
    saveUserData();

    const juce::ScopedLock sl (settingsLock);
    // Each child's type is the name it was requested under in getSettings, so it leads back to the
    // same file.
    for (const auto& child : allSettings)
    {
        const auto name = child.getType().toString();

        if (name.isNotEmpty())
            SettingsFiles::writeTree (child, SettingsFiles::settingsFileFor (name));
    }

    glowImage = {};
    colourNoiseImage = {};
    greyNoiseImage = {};
    libraryManager.reset();
    commandManager.setFirstCommandTarget (nullptr);
    commandManager.clearCommands();
    deviceManager.reset();

    // The default look must be released before the sheets are deleted, or the framework would keep
    // a pointer to a destroyed look.
    for (auto* sheet : styleSheets)
        if (&juce::LookAndFeel::getDefaultLookAndFeel() == &sheet->getLookAndFeel())
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    styleSheets.clear();

    // The comparison asks whether both refer to the same tree, not whether the contents match, so
    // a tree set by someone else stays.
    if (API_Adaptor::getUserTree() == userData)
        API_Adaptor::setUserTree ({});
}

//==============================================================================
void MySharedData::registerProcessor (InternalPlugin* processor)
{
    if (processor == nullptr || isAudioUnitValidator())
        return;

    const juce::ScopedLock sl (registryLock);
    // Registering twice leaves one entry, and the mixer is chosen again because the newcomer may
    // be the first master.
    processors.addIfNotAlreadyThere (processor);
    choosePreviewMixer();
}

void MySharedData::unregisterProcessor (InternalPlugin* processor)
{
    const juce::ScopedLock sl (registryLock);
    processors.removeAllInstancesOf (processor);
    // Focus is dropped together with the registration, so getFocusedProcessor does not return a
    // processor that has left.
    if (focusedProcessor.get() == processor)
        focusedProcessor = nullptr;
    choosePreviewMixer();
}

void MySharedData::choosePreviewMixer()
{
    // Call with registryLock held. The focused processor wins if it is registered and a master,
    // otherwise the first registered master, otherwise null. With A (no master), B and C (masters)
    // registered in that order, focus on C picks C, while focus on A picks B.
    const InternalPlugin* chosen = nullptr;
    if (auto* focused = focusedProcessor.get(); focused != nullptr && processors.contains (focused) && focused->isMasterProcessor())
        chosen = focused;
    for (int i = 0; chosen == nullptr && i < processors.size(); ++i)
        if (processors[i] != nullptr && processors[i]->isMasterProcessor())
            chosen = processors[i];
    previewMixer = chosen;
}

AudioPlayer* MySharedData::getPreviewPlayer() noexcept
{
    return &libraryManager->getPreviewPlayer();
}

bool MySharedData::isRegistered (InternalPlugin* processor) const
{
    const juce::ScopedLock sl (registryLock);
    return processors.contains (processor);
}

void MySharedData::setFocusedProcessor (InternalPlugin* processor)
{
    juce::Array<InternalPlugin*> toTell;
    {
        const juce::ScopedLock sl (registryLock);
        focusedProcessor = processor;
        choosePreviewMixer();
        // The list is copied so that the callbacks run after the lock is released and do not hold
        // up threads that register or look up processors. Every registered processor is told, not
        // just the one gaining focus.
        toTell = processors;
    }
    for (auto* p : toTell)
        p->focusChanged();
}

InternalPlugin* MySharedData::getFocusedProcessor() const
{
    const juce::ScopedLock sl (registryLock);
    return focusedProcessor.get();
}

//==============================================================================
bool MySharedData::isAdministratorAddress (const juce::String& email, const juce::StringArray& administratorAddresses)
{
    // Surrounding blanks and letter case do not matter on either side. Text without an "@" is
    // refused before the list is looked at, and blank list entries match nothing.
    const auto address = email.trim();

    if (address.isEmpty() || !address.containsChar ('@'))
        return false;

    for (const auto& entry : administratorAddresses)
    {
        const auto listed = entry.trim();

        if (listed.isNotEmpty() && address.equalsIgnoreCase (listed))
            return true;
    }

    return false;
}

bool MySharedData::isDeveloperAccount() const
{
    // The placeholder address of a user without an account never counts.
    return userData.hasProperty (emailProperty) && isAdministratorAddress (getUserEmail(), administratorAccounts);
}

//==============================================================================
juce::Array<juce::PluginDescription> MySharedData::getPluginTypes() const
{
    juce::Array<juce::PluginDescription> result;

    // Together with getInstrumentTypes this splits the known list in two: each type appears in
    // exactly one of the results, in list order.
    for (const auto& type : knownPlugins.getTypes())
        if (!type.isInstrument)
            result.add (type);

    return result;
}

juce::Array<juce::PluginDescription> MySharedData::getInstrumentTypes() const
{
    juce::Array<juce::PluginDescription> result;

    for (const auto& type : knownPlugins.getTypes())
        if (type.isInstrument)
            result.add (type);

    return result;
}

void MySharedData::addBuiltInEffects (juce::KnownPluginList& list)
{
    for (const auto& entry : BuiltInEffectList::getEntries())
        list.addType (BuiltInEffectList::createDescription (entry));
}

void MySharedData::resetPluginList()
{
    // Clearing removes the built-in effects as well, so they are put back at once. The file is
    // rewritten later by changeListenerCallback.
    knownPlugins.clear();
    addBuiltInEffects();
}

void MySharedData::writeKnownPluginsFile()
{
    if (auto xml = knownPlugins.createXml())
        SettingsFiles::writeXml (*xml, SharedConstants::knownPluginsFile());
}

//==============================================================================
double MySharedData::getSampleRate() const noexcept
{
    // A host rate above 0 wins; 0 or below means no host has given one, and the device set-up's
    // rate counts.
    const auto hostRate = hostSampleRate.load();
    return hostRate > 0.0f ? (double) hostRate : deviceSetup.sampleRate;
}

int MySharedData::calculateSamplesPerBar (double sampleRate, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    const auto rate = (float) sampleRate;

    // Written as a negated comparison so that a NaN rate is caught too.
    if (!(rate > 0.0f))
        return samplesPerBarFallback;

    // A tempo of 0 or below would divide by zero; it counts as the default, like a missing one.
    double bpm = CustomPlayHead::defaultBpm;
    if (position.hasValue())
        if (const auto hostBpm = position->getBpm(); hostBpm.hasValue() && *hostBpm > 0.0)
            bpm = *hostBpm;

    // Without a time signature the fixed fallback is returned whatever the rate and tempo are.
    if (!position.hasValue() || !position->getTimeSignature().hasValue())
        return samplesPerBarFallback;

    // Only the numerator counts. At 48000 Hz and 120 bpm, 4/4 gives 60 / 120 * 4 * 48000 = 96000
    // samples and 6/8 gives 144000. A numerator of 1 is raised to 2, and the result is cut to a
    // whole number.
    const auto beats = juce::jlimit (minBeatsPerBar, maxBeatsPerBar, position->getTimeSignature()->numerator);
    return (int) (60.0 / bpm * (double) beats * (double) rate);
}

int MySharedData::getSamplesPerBar() const
{
    return calculateSamplesPerBar (getSampleRate(), transport.getPosition());
}

//==============================================================================
juce::AudioDeviceManager& MySharedData::getAudioDeviceManager()
{
    // Created on first use, so a process that never asks for the manager has none; other methods
    // must check for null.
    if (deviceManager == nullptr)
    {
        deviceManager = std::make_unique<juce::AudioDeviceManager>();
        deviceManager->addChangeListener (this);
    }

    return *deviceManager;
}

bool MySharedData::initAudioDevice (int inputs, int outputs)
{
    auto& manager = getAudioDeviceManager();

    // A negative count means "as it is now": the open device's active channels, or 1 input and 2
    // outputs when none is open. With no device, (-1, 2) becomes 1 in and 2 out.
    if (inputs < 0 || outputs < 0)
    {
        auto* device = manager.getCurrentAudioDevice();

        if (inputs < 0)
            inputs = device != nullptr ? device->getActiveInputChannels().countNumberOfSetBits() : 1;
        if (outputs < 0)
            outputs = device != nullptr ? device->getActiveOutputChannels().countNumberOfSetBits() : 2;
    }

    const auto name = getCurrentSettingsName();

    if (name.isNotEmpty())
    {
        // This text is the device state that changeListenerCallback stored under the same settings
        // name. Text that does not parse as XML is passed over.
        const auto saved = getSettings (name).getProperty (audioDeviceProperty).toString();

        if (saved.isNotEmpty())
            if (auto xml = juce::parseXML (saved))
                manager.initialise (inputs, outputs, xml.get(), true);
    }

    // With no sound card the default initialisation reports no error and opens nothing;
    // the result is false then too.
    bool openedSavedDevice = true;

    // The result is true if any device is open at this point, and false once the default
    // initialisation was needed, even if that opens one.
    if (manager.getCurrentAudioDevice() == nullptr)
    {
        manager.initialise (inputs, outputs, nullptr, true);
        openedSavedDevice = false;
    }

    // Without a device the manager's set-up is empty (no rate, no block size): the copy keeps
    // its defaults until a device opens.
    if (manager.getCurrentAudioDevice() != nullptr)
        manager.getAudioDeviceSetup (deviceSetup);

    markSettingsLoaded();
    return openedSavedDevice;
}

//==============================================================================
juce::String MySharedData::getCurrentSettingsName() const
{
    // The answer follows the focus, so two calls can give different names. Callers treat an empty
    // name as having no settings to load or save.
    if (auto* focused = getFocusedProcessor())
    {
        const auto name = focused->getName();

        if (name.isNotEmpty())
            return name;
    }

    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationName();

    return {};
}

juce::ValueTree MySharedData::getSettings (const juce::String& name)
{
    // An empty name has no file and no place in allSettings: the caller gets a tree of
    // its own that is never saved.
    if (name.isEmpty())
        return juce::ValueTree ("Settings");

    // Every master's loader asks from its own thread: finding and adding the child is one step.
    const juce::ScopedLock sl (settingsLock);
    const juce::Identifier type (name);
    auto settings = allSettings.getChildWithName (type);

    // A ValueTree refers to shared data: all callers asking for one name get the same tree, and
    // what they set in it is what the destructor writes.
    if (settings.isValid())
        return settings;

    settings = juce::ValueTree (type);
    // The child is added even when no file can be read, so the file is tried once per name and the
    // caller starts with an empty tree.
    allSettings.appendChild (settings, nullptr);

    const auto stored = SettingsFiles::readTree (SettingsFiles::settingsFileFor (name));

    if (stored.isValid())
    {
        settings.copyPropertiesFrom (stored, nullptr);

        // Copies are needed because a node can have only one parent; moving the originals would
        // also change the list being walked.
        for (const auto& child : stored)
            settings.appendChild (child.createCopy(), nullptr);
    }

    return settings;
}

bool MySharedData::saveSettings (const juce::String& name, const juce::ValueTree& tree)
{
    if (name.isEmpty())
        return false;

    return SettingsFiles::writeTree (tree, SettingsFiles::settingsFileFor (name));
}

void MySharedData::handleAsyncUpdate()
{
    // The name is worked out when the update runs, not when it was requested. Several requests
    // before that lead to one save.
    const auto name = getCurrentSettingsName();

    if (name.isNotEmpty())
        saveSettings (name);
}

//==============================================================================
void MySharedData::loadUserData()
{
    const auto file = SharedConstants::userFile();

    if (!file.exists())
        file.getParentDirectory().createDirectory();

    {
        // While this flag is set, valueTreePropertyChanged does not save, so loading cannot write
        // the file it is reading.
        const juce::ScopedValueSetter<bool> bulk (updatingUserData, true);
        const auto stored = SettingsFiles::readTree (file);

        if (stored.isValid())
            userData = stored;
    }

    if (!userData.isValid())
        userData = juce::ValueTree ("userData");

    const auto directory = userData.getProperty (directoryProperty).toString();

    // A stored directory that is relative or no longer exists is ignored, and lastDirectory keeps
    // its earlier value.
    if (directory.isNotEmpty() && juce::File::isAbsolutePath (directory) && juce::File (directory).exists())
        lastDirectory = juce::File (directory);
}

void MySharedData::saveUserData()
{
    // Before the first settings read, defaults must not overwrite a file not yet read.
    if (!settingsLoaded.load())
        return;

    {
        // Without the flag, a changed directory would call back into this method through the
        // listener and write the file twice.
        const juce::ScopedValueSetter<bool> bulk (updatingUserData, true);
        userData.setProperty (directoryProperty, lastDirectory.getFullPathName(), nullptr);
    }

    if (SettingsFiles::writeTree (userData, SharedConstants::userFile()))
        ++userFileWrites;
}

void MySharedData::clearUserData()
{
    {
        // The flag keeps each removed property from causing its own save; one save follows. That
        // save puts the directory property back, so it is in the file even after clearing.
        const juce::ScopedValueSetter<bool> bulk (updatingUserData, true);
        userData.removeAllProperties (nullptr);
        userData.removeAllChildren (nullptr);
    }

    saveUserData();
}

int MySharedData::getUserId() const
{
    // Gives -1 while the user data has no id.
    return (int) userData.getProperty (idProperty, -1);
}

juce::String MySharedData::getUserEmail() const
{
    if (userData.hasProperty (emailProperty))
        return userData.getProperty (emailProperty).toString();

    return SharedConstants::guestEmail;
}

juce::String MySharedData::getUserName() const
{
    // The presence of the property decides, not its text: an empty "name" is returned as it is,
    // and "user_name" is not consulted.
    if (userData.hasProperty (nameProperty))
        return userData.getProperty (nameProperty).toString();

    if (userData.hasProperty (userNameProperty))
        return userData.getProperty (userNameProperty).toString();

    return {};
}

void MySharedData::setBalance (int balance)
{
    // No save call is needed: a changed value reaches valueTreePropertyChanged, which saves.
    // Setting the same balance again changes nothing and writes nothing.
    userData.setProperty (balanceProperty, balance, nullptr);
}

void MySharedData::mergeUserData (const juce::ValueTree& tree)
{
    {
        const juce::ScopedValueSetter<bool> bulk (updatingUserData, true);

        // Incoming properties replace those of the same name and leave the rest alone; children
        // are appended as copies, without being matched to existing ones. The flag turns all of
        // this into one save at the end.
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto property = tree.getPropertyName (i);
            userData.setProperty (property, tree.getProperty (property), nullptr);
        }

        for (const auto& child : tree)
            userData.appendChild (child.createCopy(), nullptr);
    }

    saveUserData();
}

void MySharedData::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    // Covers properties of the root and of nodes below it; the flag leaves out changes made by
    // this class's own bulk updates, which do their own saving.
    if (!updatingUserData && (tree == userData || tree.isAChildOf (userData)))
        saveUserData();
}

//==============================================================================
void MySharedData::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.addArray ({ managePluginsCommand, downloadPluginsCommand });
}

void MySharedData::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    if (commandID == managePluginsCommand)
        result.setInfo ("Manage Plugins", "Manage the plugin list", "General", 0);
    else if (commandID == downloadPluginsCommand)
        result.setInfo ("Download Plugins", {}, "General", 0);
}

bool MySharedData::perform (const InvocationInfo& info)
{
    if (info.commandID == managePluginsCommand)
    {
        // An opener that has been set replaces the built-in window entirely.
        if (pluginListWindowOpener != nullptr)
            pluginListWindowOpener();
        else
        {
            // An open window is replaced by a new one; deleting null does nothing when the user
            // has already closed it.
            delete pluginListWindow.getComponent();
            pluginListWindow = new PluginListWindow (*this);
        }

        return true;
    }

    if (info.commandID == downloadPluginsCommand)
    {
        // The command counts as handled even when the address is refused or no browser starts.
        BrowserLauncher::openInBrowser (getProductsPageAddress());
        return true;
    }

    return false;
}

juce::String MySharedData::getProductsPageAddress()
{
    const auto name = getCurrentSettingsName();

    if (name.isNotEmpty())
    {
        // The page comes from the current settings, so it can differ with the focused processor;
        // an empty entry falls back to the default address.
        const auto fromSettings = getSettings (name).getProperty (productsPageProperty).toString();

        if (fromSettings.isNotEmpty())
            return fromSettings;
    }

    return SharedConstants::defaultProductsPageAddress;
}

bool MySharedData::visitMasterParams (const std::function<bool (MidiParam&)>& visit)
{
    // Held for the whole walk, so no processor can unregister while its parameters are visited.
    // The visitor must not wait for a thread that needs the registry.
    const juce::ScopedLock sl (registryLock);

    for (auto* processor : processors)
    {
        if (processor == nullptr || ! processor->isMasterProcessor())
            continue;

        const ObjectWithParamArray& list = *processor;
        // The first visit that returns true ends the walk over all processors, and true then tells
        // the caller that something was found.
        for (int i = 0; i < list.getNumParams(); ++i)
            if (auto* p = list.getParamIfExists (i))
                if (visit (*p))
                    return true;
    }

    return false;
}

//==============================================================================
void MySharedData::ensureStyleSheet()
{
    if (isAudioUnitValidator())
        return;

    // Nothing is built when a program look is already the default, so repeated calls add no
    // further sheets.
    if (ProgramLook::findDefault() != nullptr)
        return;

    // Earlier sheets stay alive: components may still point at them.
    if (auto look = ProgramLook::create())
        juce::LookAndFeel::setDefaultLookAndFeel (&styleSheets.add (look.release())->getLookAndFeel());
}

void MySharedData::addToMidiHistory (const juce::MidiMessage& message) noexcept
{
    const auto packed = packMidi (message);
    if (packed == 0)
        return;

    const auto position = midiHistoryPosition.load();
    // The message is stored before the position moves on, so a reader of the new position finds it
    // in place. Reading and advancing the position are separate steps, so only one thread may add
    // at a time.
    midiHistory[(size_t) position].store (packed);
    midiHistoryPosition.store ((position + 1) % midiHistorySize);
}

std::array<juce::MidiMessage, MySharedData::midiHistorySize> MySharedData::getMidiHistory() const
{
    std::array<juce::MidiMessage, midiHistorySize> copy;
    // Copied in slot order, not by age. Each slot is read whole, but messages may arrive between
    // two reads.
    for (size_t i = 0; i < copy.size(); ++i)
        copy[i] = unpackMidi (midiHistory[i].load());
    return copy;
}

juce::MidiMessage MySharedData::getRecentMidiMessage (int r) const
{
    // The position is the next slot to write, so r = 0 means the newest message, one slot back. At
    // position 0 that is -1, and since % keeps the sign, the size is added and the remainder taken
    // again, giving the last slot.
    const auto slot = ((midiHistoryPosition.load() - 1 - r) % midiHistorySize + midiHistorySize) % midiHistorySize;
    return unpackMidi (midiHistory[(size_t) slot].load());
}

void MySharedData::setLinkMode (bool on, juce::Colour colour)
{
    // Set before the flag, so a reader that sees link mode turn on finds its colour in place.
    linkColour = colour;
    linkMode.store (on);
}

void MySharedData::ensureGlowImage()
{
    if (glowImage.isValid())
        return;

    glowImage = juce::Image (juce::Image::SingleChannel, stockImageSize, stockImageSize, true);
    {
        juce::Graphics g (glowImage);

        // Ten rounded squares are painted over each other from the outside in, so the glow grows
        // towards the middle. The first is 128 wide with opacity 0.01; the last starts at 13.5, is
        // 101 wide (13.5 + 101 + 13.5 = 128) and is fully opaque.
        for (int k = 0; k < 10; ++k)
        {
            const auto opacity = std::pow ((float) (k + 1) / 10.0f, 2.0f);
            const auto offset = 1.5f * (float) k;
            const auto size = (float) (stockImageSize - 3 * k);
            g.setColour (juce::Colour (glowColour).withAlpha (opacity));
            g.fillRoundedRectangle (offset, offset, size, size, (float) (24 - k));
        }
    }
}

void MySharedData::buildStockImages()
{
    juce::Random random; // seeded afresh for each construction

    ensureGlowImage();

    // The image is not cleared on creation, which is fine as the loops write every pixel.
    colourNoiseImage = juce::Image (juce::Image::ARGB, stockImageSize, stockImageSize, false);
    {
        juce::Image::BitmapData pixels (colourNoiseImage, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < stockImageSize; ++y)
            for (int x = 0; x < stockImageSize; ++x)
                pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256)));
    }

    greyNoiseImage = juce::Image (juce::Image::SingleChannel, greyNoiseImageSize, greyNoiseImageSize, false);
    {
        juce::Image::BitmapData pixels (greyNoiseImage, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < greyNoiseImageSize; ++y)
            for (int x = 0; x < greyNoiseImageSize; ++x)
                *pixels.getPixelPointer (x, y) = (juce::uint8) random.nextInt (256);
    }
}

//==============================================================================
void MySharedData::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &knownPlugins)
    {
        writeKnownPluginsFile();
        return;
    }

    if (deviceManager == nullptr || source != deviceManager.get())
        return;

    auto* device = deviceManager->getCurrentAudioDevice();

    // With no running device the last known set-up and channel names stay as they are.
    if (device == nullptr || device->getCurrentSampleRate() == 0.0)
        return;

    deviceManager->getAudioDeviceSetup (deviceSetup);
    inputChannelNames = device->getInputChannelNames();
    outputChannelNames = device->getOutputChannelNames();

    // Rebuilt with one empty array per channel name, so an index into the names also fits the
    // data.
    inputChannelData.clear();
    outputChannelData.clear();

    for (int i = 0; i < inputChannelNames.size(); ++i)
        inputChannelData.add (new juce::Array<float>());
    for (int i = 0; i < outputChannelNames.size(); ++i)
        outputChannelData.add (new juce::Array<float>());

    if (auto xml = deviceManager->createStateXml())
    {
        const auto name = getCurrentSettingsName();

        if (name.isNotEmpty())
        {
            // The tree in memory is updated at once, while the file waits until the settings have
            // been loaded. initAudioDevice reads this text back.
            getSettings (name).setProperty (audioDeviceProperty, xml->toString(), nullptr);

            if (settingsLoaded.load())
                saveSettings (name);
        }
    }
}
