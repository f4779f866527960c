#pragma once

#include "core/processor/EditorRegistry.h"
#include "core/processor/InternalPlugin.h"
#include "parameters/ADSRMod.h"
#include "sampler/AudioClip.h"
#include "effects/time/GrainDelayBuffer.h"
#include "effects/time/SpeedReader.h"
#include "sampler/CueControl.h"
#include "sampler/LoopRecordHelper.h"
#include "sampler/ScannerPresetUploader.h"

#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

class Turntable;
class SamplePlayerEffectsHost;
class SamplePlayerMidiAdaptor;

/** One measure in samples at the position's tempo and metre (44100 without a rate or metre). */
double samplesPerMeasure (double sampleRate, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position);
/** Where the position stands inside its measure, 0..1 (0 before the song start). */
double measurePhase (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position);

/** A launch or stop waiting for its sample in the block. */
struct PlayEvent
{
    double position = 0.0;
    double offset = 0.0;
    float gain = 1.0f;
    bool stop = false;
    /** Releases the envelope at the offset; the player stops once the release has run out. */
    bool release = false;
};

/** One sample player: a clip, eight cues, a play mode, an envelope and its own effects chain,
    played at the speed of the deck it follows.

    Launches and stops asked for on other threads pass a lock-free queue read at the start of
    the next block; on the audio thread they join the block's events at their sample offsets. The clip loads on its own thread and the block stays silent meanwhile; the
    audio thread only try-locks the clip. Presses of "Launch", "Play" and the cues arrive as
    timed events that the block takes into pre-sized arrays. Change messages the audio thread
    gives rise to (cues, modes, focus) are raised as flags and sent by the message thread.
*/
class SamplePlayer : public InternalPlugin,
                     private juce::ValueTree::Listener
{
public:
    enum PlayMode
    {
        loopMode = 0,
        sampleMode = 1,
        drumMode = 2,
        trackMode = 3
    };

    enum ParameterIndex
    {
        launchIndex = 0,
        recordIndex = 1,
        playIndex = 2,
        stopIndex = 3,
        stackIndex = 4,
        clearIndex = 5,
        firstCueIndex = 6,
        firstClearCueIndex = 14,
        volumeIndex = 22,
        panIndex = 23,
        muteIndex = 24,
        soloIndex = 25,
        stackDecayIndex = 26,
        attackIndex = 27,
        decayIndex = 28,
        sustainIndex = 29,
        releaseIndex = 30,
        tempoIndex = 31,
        pitchSemisIndex = 32,
        speedIndex = 33,
        freqIndex = 34,
        measureLengthBaseIndex = 35,
        sliceTriggerIndex = 36,
        sliceLengthIndex = 37,
        sliceOffsetIndex = 38,
        resyncIndex = 39,
        syncPositionIndex = 40,
        syncLockIndex = 41,
        numParameters = 42
    };

    /** What a pad draws for the player's state; the drawings belong to the look-and-feel. */
    enum class StateIcon
    {
        empty,
        armed,
        recording,
        play,
        stop,
        launchOn,
        overdub,
        loopPlaying,
        loopIdle
    };

    /** The transport states the player reports. */
    static constexpr int idleState = 0, playingState = 2, waitingForBarState = 8, stoppedState = 9;
    /** A clip longer than this is a track. */
    static constexpr double longClipSeconds = 60.0;
    /** Drum mode toggles to Loop only for a clip of at least this many bars. */
    static constexpr double shortestLoopBars = 0.8;
    /** Timed events one parameter can bring into one block. */
    static constexpr int maxEventsPerBlock = 64;
    /** Launches and stops one block can carry out; later ones in a full block are dropped. */
    static constexpr int maxPendingEvents = 256;

    SamplePlayer();
    ~SamplePlayer() override;

    const juce::String getName() const override { return "Sample Player"; }

    /** The player's number (0-based); its chain is named "Sampler " + (index + 1). */
    void setIndex (int newIndex);
    int getIndex() const noexcept { return index; }
    juce::String getChainName() const { return "Sampler " + juce::String (index + 1); }

    void setLinkedTurntable (Turntable* deck) noexcept { linkedTurntable.store (deck); }
    Turntable* getLinkedTurntable() const noexcept { return linkedTurntable.load(); }
    /** The deck link the last state named ("linkedTT": deck index + 1, 0 none). */
    int getSavedTurntableLink() const noexcept { return savedTurntableLink.load(); }

    //==============================================================================
    // Queries of panels, pads and decks
    /** True while recording; false while the clip loads; else whether a file or samples are there. */
    bool hasAudio() const;
    bool isActive() const;
    /** Longer than 60 s at the clip's rate. */
    bool isLongClip() const;
    bool isSyncLocked() const;
    bool isPositionInClip() const noexcept;
    double getPlayPositionFraction() const;
    bool isClipLoading() const;
    /** The player's web client is fetching a file, and how far it got (0..1). */
    bool isDownloading();
    float getDownloadProgress();
    /** The player the global focus last went to, while it exists. */
    static SamplePlayer* getFocused();
    /** Makes the player the focused processor (message thread). */
    void setFocused();
    float getPeakLevel (int start, int samplesPerPixel, int channel);
    juce::String getClipPath() const;
    juce::String getTitle() const;
    StateIcon getStateIcon() const;
    juce::Colour getDisplayColour() const;

    int getPlayMode() const noexcept { return playMode.load(); }
    int getTransportState() const noexcept { return transportState.load(); }
    bool isRecording() const noexcept { return recording.load(); }
    bool isOverdubbing() const noexcept { return overdubbing.load(); }
    void setRecording (bool isRecording) noexcept { recording = isRecording; }
    /** Ends the take's pass in the next block, on the thread that writes the take (any thread). */
    void requestRecordingPassEnd() noexcept { passEndRequested = true; }

    //==============================================================================
    // Loop recording and overdub
    /** Records the input from the current bar position (Loop mode) or from the start, into
        room reserved off the audio thread; until it is there the input waits in a backlog. */
    void startRecording();
    /** "Record" again: at once outside Loop mode, at 1/16 bar past the start's bar position in
        Loop mode; a recording with overdub ends both at once. */
    void endRecordingPass();
    /** Ends the recording: cut to its length, or handed to the finisher as whole bars. */
    void finishRecording();
    /** Overdub on or off, from the play position when asked; during a recording it waits for
        the recording's end. An empty clip first gets a cleared bar (on the message thread). */
    void setOverdub (bool on, bool fromPlayPosition);
    /** Step 5 of the render: writes the captured block in the work buffer into the clip and
        clears it. */
    void recordBlock (int numSamples) noexcept;

    int getRecordStartOffset() const noexcept { return recordStartOffset.load(); }
    double getRecordPosition() const noexcept { return recordPosition.load(); }
    float getOverdubLevel() const noexcept { return overdubLevel.load (std::memory_order_relaxed); }
    bool isFinishingLoop() const noexcept { return recordFinisher.isFinishing(); }
    /** The take's room is there and its input goes into the clip. */
    bool isRecordingRoomReady() const noexcept { return roomReady.load(); }
    LoopRecordHelper& getRecordFinisher() noexcept { return recordFinisher; }
    /** The most a recording may hold; the room past it is never reserved. */
    void setRecordingLimit (int samples) noexcept { recordingLimit = juce::jlimit (1, (int) AudioClip::maxClipSamples, samples); }
    /** Called by the finisher's thread: more room ahead of the recording. */
    void extendRecordingRoom();
    /** The notice of a recording that ran out of room. */
    static juce::String getNoRoomNotice() { return "Recording stopped: no more room for it"; }

    //==============================================================================
    // Play modes
    /** Loop to Sample to Drum to Loop (Sample for a clip under 0.8 bar); Track stays. */
    void togglePlayMode();
    void setLoopMode (bool loop);
    /** Track for a long clip, back to Sample when it is no longer long; the envelope follows the mode. */
    void updatePlayMode();
    /** With "Sync Lock" on, in Loop mode or with a long clip, the pitch controls stop following. */
    void deactivateSyncedParams();

    //==============================================================================
    // The clip
    void loadAudioFile (const juce::String& path) override { loadFile (path); }
    /** Replaces the clip with audio from memory, a recording (message thread). */
    void setClip (const juce::AudioBuffer<float>& audio, const juce::String& path = {});
    /** The clip's sample count; 0 while it loads or when there is none. */
    int getClipLength() const noexcept;
    AudioClip& getClip() noexcept { return clip; }
    /** Stops and empties the player (message thread). */
    void clearPlayer() { clearPlayer (false); }
    /** Where a recording that was never saved is written: a file of its own in the media cache. */
    juce::File getUnsavedRecordingFile() const;

    /** Queues a launch at a sample position (-1: cue 1). The gain follows the velocity
        (dB = clamp (v ^ 0.2, 0, 1) x 80 - 80). Nothing when the clip is loading or empty. */
    void launch (int position, float velocity, bool takeFocus);
    /** A launch at a clip position and a sample offset of the block, with a velocity; one
        within 0.1 of the offset of a pending launch is dropped (the first wins). */
    void queueLaunch (double position, double offset, float gain);
    /** A stop at a sample offset (negative counts as 0); ends overdub. */
    void queueStop (int offset);
    /** Stops in Drum mode or once the play position has reached the clip end. */
    void stopAtEnd();
    /** Steers "Freq" so the play position reaches the target in about 100 ms; a far target
        is launched at once. */
    void nudgeTowards (int target);
    /** Moves the play position without a launch, at the start of the next block. */
    void requestSeek (double position);
    double getPendingSeek() const noexcept { return seekRequest.load(); }
    /** Fits "Tempo" to the host; a latch until the deck is touched or the position held. */
    void resync();
    void setMeasureLengthBase (float measures);
    void jumpWithinMeasure (float) noexcept {}
    /** The tempo guess of the clip taken as one 4/4 measure: 80..200, 0 for a long clip. */
    float estimateClipBpm() const;
    /** The "Tempo" that makes a loop last "Measure Length Base" measures at the host tempo. */
    double getTempoRatio() const;

    // Steps of the block, public for the decks and tests (audio thread).
    void processParameterEvents (int numSamples);
    void updateTransportSync (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position, int numSamples);
    void computeSpeeds (int numSamples);
    void render (juce::AudioBuffer<float>& buffer);
    int getNumPendingEvents() const noexcept { return numPending; }
    const PlayEvent& getPendingEvent (int i) const noexcept { return pendingEvents[(size_t) i]; }
    const float* getSpeedBuffer() const noexcept { return speeds.data(); }

    void setCue (int cueIndex, float fraction) { cues.setCue (cueIndex, fraction); }
    CueControl& getCueControl() noexcept { return cues; }
    const CueControl& getCueControl() const noexcept { return cues; }

    //==============================================================================
    // Clips and the store (message thread)
    /** Loads an audio file. Nothing for an empty path or the file already loaded; a preview
        ("_p") beside its full version loads that instead and marks the asset owned. The
        player takes the file's clip, with its resets, only once the file has been read:
        one that fails leaves everything as it was. */
    void loadFile (const juce::String& path);
    /** After a load with audio: clip information, loop length, asset, sync and launch. */
    void onClipLoaded();
    /** Writes the file's names, tags, length and tempo guess into the preset meta. */
    void buildClipInfo();
    /** A library or store entry's clip: its file, else its cached link, else its download. */
    void loadOnlineClip (const juce::ValueTree& entry);
    void getLoadMenu (juce::PopupMenu& menu);
    void handleLoadMenuResult (int itemId);
    void triggerLoadDialog();
    /** The patterns the load dialog offers: every audio file extension the clip reads. */
    static juce::String getLoadDialogPatterns();
    void requestClipInfo (bool wait);
    /** The full version of an owned preview. */
    void downloadFullClip();
    void purchaseClip();
    /** The clip's file is a store preview: its name without extension ends in "_p". */
    bool isPreviewClip() const;
    /** The player the load menu was last built for, while it exists. */
    static SamplePlayer* getLoadMenuOwner();

    bool canEditPreset() override;
    void setOwned (bool owned) override;
    /** Uploads the user's own clip before an explicit preset save or share. */
    void beforePresetSave (bool share) override;
    /** Drops answers that would reach outside the media cache or the service, then the base. */
    void handleApiResponses() override;
    void handleApiResponse (const API_Adaptor::Response& answer);
    /** A finished download inside the media cache: a ".fx" as a preset, else as the clip. */
    void handleDownloadedFile (const API_Adaptor::Response& answer);

    /** Whether an answer may be used: its links lead to the service's media cache, a
        finished download lies inside the media cache (or a preset inside the presets). */
    static bool isAcceptableAnswer (const API_Adaptor::Response& answer);

    static constexpr int loadFileItemId = 217, scanForAudioItemId = 219, browseOnlineItemId = 220, administratorToolItemId = 225;
    /** Filled by the UI: the store browser for a player. */
    static std::function<void (SamplePlayer&)> onBrowseOnline;

    /** The administrator's clip scan and preset upload on this player (message thread); one
        still running is left to go on. */
    void startClipScan();
    /** The scan last started, while the player holds it. */
    ScannerPresetUploader* getClipScanner() noexcept { return clipScanner.get(); }
    /** The desktop and the notice sink of the scans started from now on. */
    void setClipScanSettings (ScannerPresetUploader::Settings settings) { clipScanSettings = std::move (settings); }

    //==============================================================================
    /** Launched, not stopped, and the position still inside the clip. */
    bool isPlaying() const noexcept;
    bool isJustLaunched() const noexcept { return justLaunched.load (std::memory_order_relaxed); }
    double getPlayPosition() const noexcept { return playPosition.load (std::memory_order_relaxed); }
    int getLaunchCount() const noexcept { return launchCount.load (std::memory_order_relaxed); }
    /** The velocity of the last launch, which a deck's loop roll relaunches with. */
    float getLaunchVelocity() const noexcept { return lastVelocity.load (std::memory_order_relaxed); }

    static float velocityToGain (float velocity) noexcept;
    /** Anti-aliasing of both channel readers (on by default). */
    void setAntiAliasing (bool on) noexcept;

    //==============================================================================
    bool skipProcessing() override;
    void prepare (double sampleRate, int blockSize) override;
    /** Renders the player at its own speed times its deck's platter speed. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** The deck's mix: adds the block as it left the player (after its chain and its "out"
        node) to channels 0 and 1; nothing while another channel is soloed and this one is not. */
    void addOutputTo (juce::AudioBuffer<float>& buffer) noexcept;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using InternalPlugin::processBlock;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    juce::Component* createPanel() override { return nullptr; }

    //==============================================================================
    void saveExtraState (juce::ValueTree tree) override;
    void loadExtraState (juce::ValueTree tree) override;

    /** Applies the state an owner saved with saveState and returns when it is in place, the
        clip included. The owner's loader thread calls it while the block skips the owner, so
        nothing plays a half-restored player; a stop request to the calling thread ends the
        wait early. */
    void restoreState (juce::ValueTree tree);

    /** The player's MIDI mappings in the settings child "samplePlayer" + its number. */
    void saveMidiMap (juce::ValueTree settings);
    void loadMidiMap (juce::ValueTree settings);
    juce::Identifier getMidiMapIdentifier() const { return "samplePlayer" + juce::String (index); }

    //==============================================================================
    MidiParam& getPlayerParam (int parameterIndex) { return *ownParams[parameterIndex]; }
    SamplePlayerMidiAdaptor& getMidiAdaptor() noexcept { return *midiAdaptor; }
    /** True while the player itself writes the parameter ("Record", "Stack"): its state, no press. */
    bool isOwnParameterWrite (int parameterIndex) const noexcept
    {
        return (ownSwitchWrites.load() & ((juce::uint64) 1 << parameterIndex)) != 0;
    }
    MidiParam& getLoopIn() noexcept { return loopIn; }
    MidiParam& getLoopOut() noexcept { return loopOut; }
    ADSRMod& getEnvelope() noexcept { return *envelope; }
    SamplePlayerEffectsHost& getPlayerEffectsHost() noexcept;
    const juce::AudioBuffer<float>& getFinishedBlock() const noexcept { return finishedBlock; }

    int entranceType = 1;
    bool soloEntranceType = false;
    int tempoEntranceType = 1;
    bool doublePressToggles = true;
    std::atomic<bool> positionHeld { false };
    std::atomic<bool> launchOnLoad { false };
    std::atomic<bool> loopEntered { false }, playRequested { false }, finishPending { false };

protected:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override;
    void handleAssetResponse (const API_Adaptor::Response& answer) override { handleApiResponse (answer); }
    void handleDownloadResponse (const API_Adaptor::Response& answer) override { handleDownloadedFile (answer); }

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree&) override {}
    void clearPlayer (bool keepClip);
    void attachClipListeners();
    void detachClipListeners();
    /** A message of the clip: takes a load in once the file is read, then onClipLoaded. */
    void handleClipMessage();
    void handleAssetChange();
    /** State load: the asset of a clip without one, then its file or its download. */
    void restoreClipAsset (const juce::ValueTree& child);
    /** State save: the library entry of the clip remembers the player's values. */
    void copyStateToLibraryEntry (const juce::ValueTree& child);

    void buildParameters();
    void takeRequests() noexcept;
    void pushRequest (const PlayEvent& request);
    bool onAudioThread() const noexcept;
    void appendEvent (const PlayEvent& event) noexcept;
    void queueRelease (double offset) noexcept;
    void prepareRecordingRoom();
    void finishLoop();
    void backlogBlock (int numSamples) noexcept;
    bool writeRecorded (AudioClip::ScopedRecordAccess& access, const juce::AudioBuffer<float>& source, int numSamples) noexcept;
    void overdubBlock (AudioClip::ScopedRecordAccess& access, int numSamples) noexcept;
    void setParamIfDifferent (int parameterIndex, float value);
    void setOwnSwitch (int parameterIndex, float value);
    static int recordBacklogSize (double rate, int blockSize) noexcept;
    void processCueEvents() noexcept;
    void retriggerSlice (int numSamples) noexcept;
    void applyLaunchVelocity() noexcept;
    /** Reads one segment of the clip into the work buffer, going round the loop in Loop mode. */
    void readSegment (const juce::AudioBuffer<float>& source, int from, int to, double& pos) noexcept;
    void readChannels (const juce::AudioBuffer<float>& source, int from, int count, const float* segment, double& pos) noexcept;
    /** Scales a stretch of both channels by the gain that follows its speeds near rest. */
    void applyRestGain (float* left, float* right, const float* segment, int count) noexcept;
    /** Mixes the fade grains into a stretch of the block while they, or the live gain's rise
        after a launch, still sound. */
    void mixGrains (juce::dsp::AudioBlock<float> block) noexcept;
    /** Sends a change message now on the message thread, else at the next poll. */
    void announceChange();
    void pollMessageThreadWork();
    float clipSampleRate() const noexcept;
    void applyEnvelopeForMode (bool sampleOrDrum);

    struct MessagePoll : public MessageThreadPoll::Client
    {
        explicit MessagePoll (SamplePlayer& o)
            : owner (o)
        {
        }
        void poll() override { owner.pollMessageThreadWork(); }
        SamplePlayer& owner;
    };

    int index = 0;
    std::atomic<Turntable*> linkedTurntable { nullptr };
    std::atomic<int> savedTurntableLink { 0 };

    ADSRMod::Ptr envelope;
    AudioClip clip;
    CueControl cues;
    MidiParam loopIn { "In", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam loopOut { "Out", juce::NormalisableRange<float> (0.0f, 1.0f) };
    juce::OwnedArray<MidiParam> ownParams;

    std::atomic<int> playMode { loopMode };
    std::atomic<int> transportState { idleState };
    std::atomic<bool> recording { false }, overdubbing { false };
    float clipBpm = 120.0f;
    float launchGain = 1.0f;
    // Set by a release event; the render stops the player once the envelope is idle.
    bool stopWhenReleased = false;

    std::array<PlayEvent, maxPendingEvents> pendingEvents {};
    int numPending = 0;
    std::array<PlayEvent, maxPendingEvents> requests {};
    juce::AbstractFifo requestFifo { maxPendingEvents };
    juce::SpinLock requestWriteLock;
    std::atomic<juce::Thread::ThreadID> audioThread { nullptr };

    std::array<SpeedReader, 2> readers;
    GrainDelayBuffer grains;
    // Samples for which the ring may still hold a grain or its live gain still rise: every
    // grain and every jump lasts at most one grain length, and past it the ring adds silence
    // at 0 dB, which leaves the block as it is.
    int grainsBusyFor = 0;
    juce::AudioBuffer<float> grainSource;
    std::vector<float> speeds, segmentSpeeds;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> speedSmoother { 1.0f };
    // A record at rest is silent whatever sample it stands on: the gain follows the speed
    // near 0, at most one step a sample, so that stopping, starting and turning never click.
    float restGain = 1.0f, restGainStep = 1.0f;
    double preparedRate = 0.0;
    double sliceStart = -1.0;
    bool speedFromRest = false;
    std::atomic<float> lastVelocity { 1.0f };
    juce::uint32 lastPressTime = 0;
    std::atomic<bool> clearRequested { false }, launchResetPending { false };

    std::atomic<bool> justLaunched { false };
    std::atomic<double> playPosition { 0.0 };
    std::atomic<double> seekRequest { -1.0 };
    std::atomic<int> launchCount { 0 };

    std::atomic<bool> changePending { false }, focusPending { false };
    std::atomic<bool> passEndRequested { false };
    std::atomic<juce::uint64> ownSwitchWrites { 0 };
    std::array<ParameterValueObject::TimedEvent, 2 * maxEventsPerBlock> eventScratch {};
    juce::AudioBuffer<float> playerBuffer, finishedBlock;
    int finishedSamples = 0;

    // Loop recording: the room is reserved by the message thread, extended and finished by
    // the finisher's thread; the audio thread keeps the input in the backlog meanwhile.
    struct FinisherListener : public juce::ChangeListener
    {
        explicit FinisherListener (SamplePlayer& o)
            : owner (o)
        {
        }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { owner.finishLoop(); }
        SamplePlayer& owner;
    };

    std::atomic<int> recordStartOffset { 0 };
    std::atomic<double> recordPosition { 0.0 };
    std::atomic<float> overdubLevel { 0.0f };
    std::atomic<bool> overdubAfterRecording { false };
    std::atomic<bool> roomRequested { false }, roomReady { false }, roomRunsOut { false }, noRoomNotice { false };
    std::atomic<bool> takeAbandoned { false };
    std::atomic<bool> backlogResetPending { false }, loopLaunchPending { false }, finishPendingLoop { false };
    std::atomic<int> roomAhead { 0 };
    std::atomic<int> overdubRequest { 0 }; // 1 on, 2 on from the play position: a cleared bar first
    int recordingLimit = (int) AudioClip::maxClipSamples;
    juce::AudioBuffer<float> recordBacklog;
    int backlogSamples = 0;
    bool flushingBacklog = false;

    LoopRecordHelper recordFinisher { *this };
    FinisherListener finisherListener { *this };
    // Clip loading: the load waiting for its file, and messages waiting for the message thread.
    struct PendingLoad
    {
        juce::File file;
        bool clearFirst = false, markOwned = false;
    };
    std::optional<PendingLoad> pendingLoad;
    std::atomic<bool> loadPending { false };
    bool freshClip = false;
    std::atomic<bool> clipChanged { false }, clipMessagePending { false }, libraryChanged { false }, hostChanged { false };
    std::atomic<bool> assetChanged { false }, ownedChanged { false };
    std::unique_ptr<EditorRegistry::OpenDialog> loadDialog;

    std::unique_ptr<SamplePlayerMidiAdaptor> midiAdaptor;
    MessagePoll messagePoll { *this };

    ScannerPresetUploader::Settings clipScanSettings;
    std::unique_ptr<ScannerPresetUploader> clipScanner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayer)
};
