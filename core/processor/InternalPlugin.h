#pragma once

#include "core/processor/AudioModList.h"
#include "core/processor/AudioNode.h"
#include "core/chain/EffectsHost.h"
#include "core/processor/ModulatedStores.h"
#include "core/processor/SimpleLimiter.h"
#include "online/API_Adaptor.h"
#include "parameters/AutoMod.h"
#include "parameters/MessageThreadPoll.h"
#include "parameters/MidiParam.h"
#include "parameters/ObjectWithParamArray.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

class MySharedData;

/** The base of every processor of the program.

    The same object can be the top-level processor that a host or the standalone player
    drives, a processor placed in an effect slot, or one nested inside another processor.
    Subclasses add their parameters to the list in their constructor (the order fixes the
    host index and the saved order), implement getName, prepare, process and createPanel,
    and end their constructor with registerParameters.
*/
class InternalPlugin : public juce::AudioPluginInstance,
                       public juce::Value::Listener,
                       public juce::ChangeBroadcaster,
                       public ObjectWithParamArray,
                       public juce::ChangeListener,
                       public juce::AsyncUpdater,
                       public juce::AudioProcessorParameter::Listener
{
public:
    explicit InternalPlugin (const BusesProperties& buses);
    ~InternalPlugin() override;

    //==============================================================================
    // Framework operations
    const juce::String getName() const override { return "Plugin"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioPluginInstance::processBlock;
    double getTailLengthSeconds() const override { return 1.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    void reset() override {}
    juce::AudioProcessorEditor* createEditor() override;
    /** True when the UI is there to make editors. */
    bool hasEditor() const override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    const juce::String getParameterName (int parameterIndex) override;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    const juce::String getInputChannelName (int channelIndex) const override { return juce::String (channelIndex + 1); }
    const juce::String getOutputChannelName (int channelIndex) const override { return juce::String (channelIndex + 1); }
    void fillInPluginDescription (juce::PluginDescription& description) const override;

    //==============================================================================
    // The program's own hooks
    virtual bool addEffect (std::unique_ptr<juce::PluginDescription> description);
    virtual void focusChanged() {}
    virtual bool skipProcessing();
    struct ModulatorInput
    {
        juce::String identifier, name;
        int firstChannel = 0;
        bool skip = false;
        InternalPlugin* source = nullptr;
    };
    virtual juce::Array<ModulatorInput> getModulatorInputs();
    virtual void prepare (double sampleRate, int blockSize) = 0;
    virtual void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;
    virtual void onPresetLoaded() {}
    virtual juce::Component* createPanel() = 0;
    virtual juce::Component* createDebugPanel() { return nullptr; }
    virtual void loadAudioFile (const juce::String&) {}
    virtual void loadExtraSettings (juce::ValueTree) {}
    /** Runs when the web client has stored an answer, on the thread that stored it. */
    virtual void handleApiResponses();
    virtual void loadSettings();
    virtual void saveSettings();
    virtual void loadExtraState (juce::ValueTree) {}
    virtual void saveExtraState (juce::ValueTree) {}
    virtual void loadSessionExtra (juce::ValueTree) {}
    virtual void saveSessionExtra (juce::ValueTree) {}
    /** From a session about to be loaded: the part of its extra state that gives parameters
        their names and ranges (a filter model), applied at once. */
    virtual void loadParameterRanges (juce::ValueTree) {}
    /** Runs just before an explicit preset save writes the file (share: it is to be shared
        too), on the thread that writes it; never from a host's state save. */
    virtual void beforePresetSave (bool /*share*/) {}

    //==============================================================================
    /** Marks the top-level processor: registers it, flags its parameters for modulation
        offsets, gives it a chain of at least four slots and requests its settings load. */
    void setAsMasterProcessor (bool master);
    bool isMasterProcessor() const noexcept { return isMaster; }

    //==============================================================================
    // The modulator lists, edited on the message thread or the loader; the audio thread takes
    // the changes at its next block.
    AutoMod::Ptr addModulator (int kind);
    /** Appends a modulator made by the caller to the regular list, with a state of its own. */
    AutoMod::Ptr addModulator (AutoMod::Ptr modulator);
    AutoMod::Ptr addMetaModulator();
    AutoMod::Ptr findOrCreateModulator (int kind, MidiParam* param);
    void setModulatorType (int index, int kind);
    void setModulatorCount (int count);
    void removeModulator (int index);
    void resetModulatorTargets (AutoMod& modulator);
    /** A new modulator of a kind, or null for a kind this build cannot make. */
    static AutoMod::Ptr createModulatorOfKind (int kind);
    juce::ReferenceCountedArray<AutoMod> getModulators() const
    {
        const juce::ScopedLock sl (modsLock);
        return mods;
    }
    juce::ReferenceCountedArray<AutoMod> getMetaModulators() const
    {
        const juce::ScopedLock sl (metaModsLock);
        return metaMods;
    }
    juce::ReferenceCountedArray<AutoMod> getMidiModulators() const
    {
        const juce::ScopedLock sl (midiModsLock);
        return midiMods;
    }
    /** The regular list without waiting for its lock: false (and nothing copied) while the
        lock is busy. */
    bool tryGetModulators (juce::ReferenceCountedArray<AutoMod>& copy) const
    {
        const juce::ScopedTryLock stl (modsLock);
        if (! stl.isLocked())
            return false;
        copy = mods;
        return true;
    }
    /** Sends a change message after every change of any of the three modulator lists. */
    juce::ChangeBroadcaster& getModulatorBroadcaster() noexcept { return modulatorBroadcaster; }
    juce::ReferenceCountedArray<AutoMod::ModState> getModulatorStates() const
    {
        const juce::ScopedLock sl (modsLock);
        return modStates;
    }

    /** Stops and joins every thread of the processor and saves the master's settings.
        Every subclass calls it first in its destructor, while its own members still exist;
        calling it again does nothing. */
    void shutDownProcessor();

    /** Hands every parameter the host does not hold yet to the host; safe to call again. */
    void registerParameters();

    /** The effect factory: a new built-in effect for its type id, owned by the caller, with
        every parameter registered; null for an id without a class. */
    static InternalPlugin* createEffect (int typeId);

    EffectsHost* getEffectsHost();
    bool isBusy() { return skipProcessing(); }

    // What the busy overlay shows. The status text is published under a short lock of its
    // own that the audio thread never takes; a text read across threads could be freed
    // under its reader.
    /** True while a preset file is being written. */
    virtual bool isSaving() const { return saving.load(); }
    /** True while the processor's web client sends an upload. */
    bool isUploading() const noexcept { return apiClient.uploading.load(); }
    /** Any thread but the audio thread: the text (empty: nothing to show) and its progress in
        percent (0: no bar). */
    void setStatus (const juce::String& text, float progressPercent);
    void clearStatus() { setStatus ({}, 0.0f); }
    juce::String getStatusText() const;
    float getStatusProgress() const noexcept { return statusProgress.load(); }
    bool isFocused() const;
    float getVersionNumber() const;
    void startUsageSessionOnce();
    /** Asks the web client for the current versions once per process, from the master only
        (a nested processor's call neither asks nor uses up the check). */
    void checkForUpdateOnce();
    static bool hasCheckedForUpdate() noexcept { return updateCheckDone.load(); }

    juce::String getQuickLaunchName (int index) const;
    void setQuickLaunchName (int index, const juce::String& name);
    juce::StringArray getPresetNames() const { return copyPresetNames(); }
    juce::var getStateProperty (const juce::Identifier& name, const juce::var& defaultValue = {}) const;
    void setStateProperty (const juce::Identifier& name, const juce::var& value);
    void sendPresetChange();
    void stopLoaderThread();

    static constexpr int numQuickLaunchNames = 10;
    /** Bytes every MIDI buffer the block copies into is reserved with, so copying never grows it. */
    static constexpr int midiReserveBytes = 4096;

    /** The MIDI part of the block: program changes (master) and learned parameter mappings. */
    void processMidi (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    /** The dry/wet stage alone, for a subclass that mixes inside its own process. */
    void applyDryWetMix (juce::AudioBuffer<float>& buffer);
    /** Rebuilds the master's oversampler for another channel count. */
    void recreateOversampler (int numChannels, int blockSize);

    int getOversamplingFactor() const noexcept { return oversamplingFactor; }
    /** The rate the processor's own work runs at: the oversampled rate for the master. */
    double getProcessingSampleRate() const noexcept { return processingSampleRate; }
    int getProcessingBlockSize() const noexcept { return processingBlockSize; }
    AudioNode& getInNode() noexcept { return inNode; }
    AudioNode& getOutNode() noexcept { return outNode; }
    SimpleLimiter& getLimiter() noexcept { return *limiter; }
    float getBypassFadeDb() const noexcept { return bypassFade.getCurrentValue(); }

    //==============================================================================
    // Session state
    /** The processor's name reduced to a-z, A-Z, 0-9 and "_": the type of its session tree. */
    juce::Identifier getStateIdentifier() const;
    /** Writes the session (and the preset's "asset") into the target tree. */
    void saveState (juce::ValueTree& target);
    juce::ValueTree saveSession();
    /** Picks the session out of a tree and hands it to the loader from the message thread;
        fromHost: the host's parameter values were restored already and the load keeps them. */
    void LoadStateNode (juce::ValueTree tree, bool fromHost = false);
    /** Whether the tree holds a session of this processor (its own child or the old hex form). */
    bool carriesSession (const juce::ValueTree& tree) const;
    /** The session a tree holds for this processor: its own child, else the one the old hex
        form decodes to; invalid when it holds neither (or damaged hex). */
    juce::ValueTree pickSession (const juce::ValueTree& tree) const;
    /** Restores a nested processor from the tree its owner saved. */
    void reloadState (juce::ValueTree tree);
    /** The names and ranges that reloadState (tree) gives the parameters, in place at once. */
    void reloadParameterRanges (const juce::ValueTree& tree);
    void adoptPresetMeta (const juce::ValueTree& tree);
    void clearPresetTrees();
    juce::ValueTree getStateTree() const { return stateTree; }
    juce::ValueTree getSessionStateTree() const { return sessionStateTree; }

    /** The loaded preset's name, else the session's "loaded_preset"; empty when neither. */
    juce::String getLoadedPresetName() const;

    std::shared_ptr<MySharedData> getSharedData() const noexcept { return sharedData; }
    MidiParam& getEnabledParam() noexcept { return enabledParam; }
    MidiParam& getMixParam() noexcept { return mixParam; }
    MidiParam& getLiveParam() noexcept { return liveParam; }
    MidiParam& getTouchRecordRate() noexcept { return touchRecordRate; }
    MidiParam& getTouchRecordOption() noexcept { return touchRecordOption; }

    const juce::Array<int>& getTouchedParameters() const noexcept { return touchedParameters; }
    int getHeldNoteCount() const noexcept { return heldNoteCount.load(); }
    juce::MidiKeyboardState& getKeyboardState() noexcept { return keyboardState; }
    juce::ValueTree getSettingsTree() const { return settingsTree; }
    juce::ValueTree getMetaTree() const { return metaTree; }

    /** The loader thread: mode 0 loads the per-plug-in settings, mode 2 applies a session tree. */
    class PlugLoadSave : public juce::Thread
    {
    public:
        explicit PlugLoadSave (InternalPlugin& owner);
        ~PlugLoadSave() override;

        void setMode (int newMode) noexcept { mode = newMode; }
        int getMode() const noexcept { return mode; }
        /** For a settings load: the host restores done when it was asked for. */
        void setRestoresBeforeSettings (int restores) noexcept { restoresBeforeSettings = restores; }
        void setTree (juce::ValueTree newTree);
        /** The run's session came from the host, whose parameter values are already in place. */
        void setKeepsHostValues (bool keep) noexcept { keepsHostValues = keep; }
        bool keepsHostValuesOfRun() const noexcept { return keepsHostValues; }
        /** The session this run applies; what a save during the run must write. */
        juce::ValueTree getTree() const;
        void run() override;

    private:
        void applySession (juce::ValueTree session);
        void applySettings();
        bool shouldStop() const { return threadShouldExit(); }

        InternalPlugin& owner;
        std::atomic<int> mode { 0 };
        std::atomic<bool> keepsHostValues { false };
        std::atomic<int> restoresBeforeSettings { 0 };
        mutable juce::CriticalSection treeLock;
        juce::ValueTree tree;
    };

    /** Keeps the preset names and the content library's entries of the product up to date:
        mode 1 rebuilds the names, mode 2 refreshes the library entries, 3 is idle. */
    class PresetSearcher : public juce::Thread,
                           public juce::Timer
    {
    public:
        explicit PresetSearcher (InternalPlugin& owner);
        ~PresetSearcher() override;
        void run() override;
        void timerCallback() override;

        void setMode (int newMode) noexcept { mode = newMode; }
        int getMode() const noexcept { return mode; }
        bool isLibraryRefreshed() const noexcept { return libraryRefreshed; }

        void rebuildPresetNames();
        void refreshLibraryEntries();

    private:
        void collectFolder (const juce::File& folder);

        juce::WeakReference<InternalPlugin> owner;
        std::shared_ptr<MySharedData> shared;
        std::atomic<int> mode { 0 };
        std::atomic<bool> libraryRefreshed { false };
    };

    /** The administrator's preset tools, run on a thread of their own. */
    class Preset_Scanner : public juce::Thread
    {
    public:
        explicit Preset_Scanner (InternalPlugin& owner);
        ~Preset_Scanner() override;
        void run() override;

        void setMode (int newMode) noexcept { mode = newMode; }
        API_Adaptor& getWebClient() noexcept { return webClient; }
        juce::File getInstallerFolder() const { return installerFolder; }

        /** Polls (100 ms) until a load began and settled; gives up when none began within 3 s.
            True when the preset asked for is the loaded one: nothing is saved over another. */
        bool loadPresetAndWait (const juce::String& name);
        /** The poll step of the waits; shorter only where waiting is all that is tested. */
        void setPollInterval (int ms) noexcept { pollMs = ms; }
        void savePresetAndUpload (bool upload);
        void refreshAllPresets();
        void downloadPackPresets();
        void exportPreset (const juce::String& name);
        void exportAllPacks();
        void zipPackFolders();

    private:
        juce::File productInstallerFolder() const;
        void waitWhileBusy (int pollMs);

        InternalPlugin* owner;
        API_Adaptor webClient;
        juce::File installerFolder;
        std::atomic<int> mode { 0 };
        std::atomic<int> pollMs { 100 };
    };

    PresetSearcher& getPresetSearcher() noexcept { return *presetSearcher; }
    Preset_Scanner* getContentRescanner() noexcept { return contentRescanner.get(); }
    API_Adaptor& getWebClient() noexcept { return apiClient; }

    //==============================================================================
    // Presets: ".fx" files below the user and shared "Presets" folders
    juce::File findPresetFile (const juce::String& productName, const juce::String& presetName) const;
    juce::ValueTree readPresetFile (const juce::File& file) const;
    void loadPresetFile (const juce::String& name, bool force);
    void requestPresetDownload (const juce::String& name);
    void loadPresetByIndex (int index);
    void loadNextPreset();
    void loadPreviousPreset();
    virtual void reloadCurrentPreset();
    juce::ValueTree getPresetEntry (const juce::String& name);
    void addPresetFileToList (const juce::File& file);
    /** Adds the ".fx" files of the pack folder that holds the file to the preset list; nothing
        for a file outside the preset folders. */
    void loadPackPresets (const juce::File& presetFile);
    void clearPreset();
    void triggerPresetSearch();
    juce::StringArray getPacks() const;
    /** The pack's preset files; an empty pack name gives the files outside every pack. */
    juce::Array<juce::File> getPresetsInPack (const juce::String& pack) const;
    /** The names of getPresetsInPack, in its order. */
    juce::StringArray getPresetNamesInPack (const juce::String& pack) const;
    /** Loads a preset of the list by name, forced, and makes it the current index. */
    void loadPresetByName (const juce::String& name);

    /** Holds the preset lock only when it was free: the interface never waits for a loader. */
    class PresetListTryLock
    {
    public:
        explicit PresetListTryLock (const InternalPlugin& owner)
            : lock (owner.presetLock)
        {
        }
        bool isLocked() const noexcept { return lock.isLocked(); }

    private:
        juce::ScopedTryLock lock;
        JUCE_DECLARE_NON_COPYABLE (PresetListTryLock)
    };

    /** Adds the names the preset list lacks (case-sensitive) and sorts it once. The caller
        holds a PresetListTryLock that is locked. */
    void addMissingPresetNames (const juce::StringArray& names);
    void deletePresetFile (const juce::String& name);
    juce::File findPresetFileInUserFolder (const juce::String& name) const;
    juce::ValueTree preparePackNodes();
    void rescanContent (int mode);
    juce::ValueTree getPresetsTree() const { return presetsTree; }
    juce::ValueTree getPacksTree() const { return packsTree; }
    int getCurrentPresetIndex() const noexcept { return currentPresetIndex; }
    juce::String getRequestedPresetName() const;
    const juce::String& getDefaultPresetName() const noexcept { return defaultPresetName; }
    static juce::String getLastDownloadName();

    // Preset information and saving
    void mergePresetInfo (juce::ValueTree tree, bool force);
    /** Takes an edited copy of the preset metadata: its properties replace the metadata's,
        whose children (the asset among them) stay. */
    void savePresetMeta (const juce::ValueTree& edited);
    /** Writes the preset's file; returns the file written (none when nothing was). */
    juce::File savePresetFile();
    juce::ValueTree getPresetMeta() const { return metaTree; }
    virtual bool canEditPreset();
    static bool isPresetEditable (const juce::ValueTree& meta, int userId);
    virtual juce::String getPresetInfo();
    void requestLoadedPresetInfo (bool wait);

    // Online answers and the preset's clip
    void setAssetInfo (juce::ValueTree description, bool force);
    virtual void setOwned (bool owned);
    virtual bool hasOwnedAsset();
    virtual void setAssetState (bool owned);
    int getAssetId();
    juce::String getAssetUrl();
    juce::String getAssetUrlText();
    void refreshAssetInfo (bool wait);
    virtual void handleAssetResponse (const API_Adaptor::Response&) {}
    virtual void handleDownloadResponse (const API_Adaptor::Response&) {}

    PlugLoadSave& getLoader() noexcept { return *loader; }

    //==============================================================================
    // Modulation
    /** Removes, from every modulator list, the links to the parameters with list indexes
        firstIndex .. firstIndex + count - 1, then tells the modulation editors. */
    void removeModLinks (int firstIndex, int count);
    /** Clears the modulation a modulator left on its targets (before it goes or changes kind). */
    void clearModulationOfTargets (AutoMod& modulator);

    // Set by the owner before the first prepare; the audio thread reads them.
    int effectTypeId = -1;
    bool isInstrument = false;
    bool usesMixStage = false;
    bool loadDefaultPresetOnPrepare = true;
    bool hostedInSlot = false;
    std::atomic<bool> fadeOutRequested { false };
    int touchRecordMode = 0;
    bool armToRec = false;
    bool followHostTransport = true;

protected:
    //==============================================================================
    // Listener operations
    void valueChanged (juce::Value&) override {}
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override {}
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    /** Runs when "Live" changes: "Enabled" becomes a held trigger while live. */
    void applyLiveMode (bool live);

    /** True while a host restore puts the saved parameter values in place: change callbacks
        leave what a value change would start (runs, linked values) undone. */
    bool isRestoringHostValues() const noexcept { return restoringHostValues.load(); }
    /** In a loader run: the session came with the host's parameter values, which it must keep. */
    bool loadKeepsHostValues() const noexcept { return loader != nullptr && loader->keepsHostValuesOfRun(); }

    /** restoresBefore: the host restores done when the load was asked for; the values later
        ones set stay. */
    void requestSettingsLoad (int restoresBefore);
    /** Asks for the settings load from the message thread, after the current loader run. */
    void postSettingsLoadRequest();
    void postHostParameterResync();
    void announceModulatorChange (int listBit);
    /** Waits (at most about 500 ms) until the master's bypass fade has reached silence. */
    void waitForFadeOut (const std::function<bool()>& shouldStop, int stepMs);

    // The modulator lists' part of the session.
    virtual void saveModulators (juce::ValueTree& session);
    virtual void loadModulators (juce::ValueTree& session, const std::function<bool()>& shouldStop);

    /** Steps through the preset list from a program change (message thread). */
    virtual void stepPreset (int delta);
    /** True while program-change steps from the audio thread wait for the message thread. */
    bool hasPendingPresetSteps() const noexcept { return presetStepper.pendingDelta.load() != 0; }

    // The modulation stage of the block.
    virtual void runModulators (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    virtual void applyModulation (juce::AudioBuffer<float>& buffer);
    virtual void commitModulation();
    /** Turns the block modulation sums of a list's targets into parameter values. */
    void commitBlockOffsets (const AudioModList& list);
    /** After process: resets what audio-rate modulators that did not run left on their targets. */
    void finishAudioRateModulation (int numSamples);
    /** Master: latches the display modulation of the meta knobs and of every linked store. */
    void latchLinkedDisplayModulation();
    /** Audio thread: the copies hold more than the one empty slot. */
    bool hasModulationToRun() const noexcept;
    /** Copies each pending editable pair to the audio thread when its lock is free. */
    void refreshAudioModLists();
    /** Message thread: gives every modulator of the editable lists its state. */
    void syncEditableModStates();

    // Construction order matters: the teardown releases these in reverse.

    // Set on the message thread in prepare; the audio thread reads them between prepares.
    AudioNode inNode { "in" }, outNode { "out" };
    float currentSampleRate = 44100.0f;
    bool isMaster = false;
    int oversamplingFactor = 1;
    int oversamplingLimitRate = 96000;
    double processingSampleRate = 44100.0;
    int processingBlockSize = 0;

    // Modulators: the message thread edits the lists under their locks (which the audio thread
    // only try-locks); the copies, the stores they wrote and the pool's intake are the audio thread's.
    mutable juce::CriticalSection modsLock, metaModsLock, midiModsLock;
    juce::ReferenceCountedArray<AutoMod> mods, metaMods, midiMods;
    juce::ReferenceCountedArray<AutoMod::ModState> modStates, metaModStates, midiModStates;
    std::atomic<int> pendingListCopies { 7 };
    // The audio thread's copies of the three pairs; declared before the pool that frees what
    // they drop, and after the editable lists that the pool's housekeeping reads.
    AudioModList audioMods, audioMetaMods, audioMidiMods;
    ModulatorReleasePool modReleasePool { [this] { syncEditableModStates(); } };
    ModulatedStores modulatedStores; // what the last commit wrote

    // Audio thread: the block's buffers, ramps and MIDI state (the keyboard state locks itself).
    juce::MidiKeyboardState keyboardState;
    std::atomic<int> heldNoteCount { 0 };
    int lastProgramChange = -1;
    juce::AudioBuffer<float> workBuffer;
    juce::AudioBuffer<float> dryBuffer;
    juce::MidiBuffer midiCopy, midiOutput, keyboardEvents;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> bypassFade { -100.0f };
    std::atomic<float> bypassFadeLevel { -100.0f }; // what other threads read of bypassFade
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixRamp { 1.0f };
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    int oversamplerChannels = 0;
    int oversamplerBlockSize = 0;

    // Message thread only: parameters tell their host faces of gestures there, mapped MIDI too.
    bool usageSessionStarted = false;
    static inline std::atomic<bool> updateCheckDone { false };
    bool isShutDown = false;
    juce::Array<int> touchedParameters;
    juce::ChangeBroadcaster modulatorBroadcaster;

    // Presets and session trees: the message thread and the loader, under presetLock.
    mutable juce::CriticalSection presetLock;
    juce::ValueTree packsTree { "packs" }, presetsTree { "presets" }, metaTree { "meta" },
        stateTree { "state" }, settingsTree { "settings" }, sessionStateTree { "state" };
    juce::ValueTree loadingMeta { "meta" }; // the meta a save reads while the loader holds presetLock
    juce::StringArray packNames, presetNames, quickLaunchNames;
    juce::String defaultPresetName { "Default" };
    juce::String fallbackPresetName, requestedPresetName;
    int currentPresetIndex = -1;
    // Set by a preset load or a restore; the default preset of a first prepare waits for neither.
    std::atomic<bool> presetLoadRequested { false };
    /** A restored session wins over the default preset of a first prepare, before or after it,
        and over a preset whose download was asked for before it. */
    void keepRestoredSession();
    // Short lock of the names that other threads read while the loader holds presetLock.
    mutable juce::CriticalSection nameLock;
    juce::String refreshedClipKey; // the clip whose address asked for a refresh since the load
    std::atomic<bool> stateTreeFromHost { false }; // stateTree came with the host's parameter values
    std::atomic<int> loadStartsPosted { 0 }; // loads asked for whose loader has not started yet
    std::atomic<bool> restoringHostValues { false };
    // Host restores of every processor so far: a settings load asked for before one keeps the
    // values it set.
    static inline std::atomic<int> hostRestores { 0 };

    // The busy overlay's status, written by the loader and the savers.
    std::atomic<bool> saving { false };
    mutable juce::CriticalSection statusLock;
    juce::String statusText;
    std::atomic<float> statusProgress { 0.0f };

private:
    void saveHostValues (juce::ValueTree& state) const;
    void restoreHostValues (const juce::ValueTree& state, int restore);
    /** This processor's session in a saved tree: its own child, or the filter's older name. */
    juce::ValueTree findSession (const juce::ValueTree& tree) const;

    void handleFinishedDownload (const API_Adaptor::Response& answer);
    void handleAnswer (const API_Adaptor::Response& answer);
    juce::StringArray copyPresetNames() const;
    void stepToExistingPreset (int direction);

protected:

    // Any thread: each guards itself.
    API_Adaptor apiClient;
    std::shared_ptr<MySharedData> sharedData;

    // Parameters: any thread reads and writes them through their atomic stores.
    MidiParam touchRecordRate { "none", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam touchRecordOption { "none", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam enabledParam { "intPlugEnabled", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam mixParam { "Mix", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam liveParam { "Live", juce::NormalisableRange<float> (0.0f, 1.0f) };

    // The block's last stages and the threads of their own; released first.
    std::unique_ptr<SimpleLimiter> limiter;
    std::unique_ptr<EffectsHost> effectsHost;
    std::unique_ptr<PlugLoadSave> loader;
    std::unique_ptr<PresetSearcher> presetSearcher;
    std::unique_ptr<Preset_Scanner> contentRescanner;

private:
    /** Carries program-change preset steps from the audio thread to the message thread. The
        message thread polls: posting a message from the audio thread may allocate. */
    struct PresetStepper : public MessageThreadPoll::Client
    {
        explicit PresetStepper (InternalPlugin& o) : owner (o) {}
        void poll() override;
        InternalPlugin& owner;
        std::atomic<int> pendingDelta { 0 };
    };
    PresetStepper presetStepper { *this };

    void fadeBetween (juce::AudioBuffer<float>& wet, float startWet, float endWet, int numSamples);

    juce::WeakReference<InternalPlugin>::Master masterReference;
    friend class juce::WeakReference<InternalPlugin>;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPlugin)
};
