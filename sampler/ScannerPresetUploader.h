#pragma once

#include "online/API_Adaptor.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

class MySharedData;
class SamplePlayer;

/** The administrator's batch that fills the store from a folder of clips: each audio file in
    "Sample Player" on the desktop is loaded into the player, uploaded as a clip and saved and
    uploaded as a preset named after the file.

    The batch runs on its own thread, "SP Scanner", but every step that reads or changes the
    player (or the shared user data) is handed to the message thread and waited for, so the
    player is only ever touched where its own loading and listeners run. The tool's thread
    itself only walks the folder, waits and makes the blocking clip upload. The player owns
    the tool and stops and joins it before it goes; a stop request ends every wait.
*/
class ScannerPresetUploader : public juce::Thread,
                              public juce::ChangeBroadcaster
{
public:
    struct Settings
    {
        /** The folder that holds "Sample Player"; the user's desktop when none is given. */
        juce::File desktop;
        /** Where the notices go, on the tool's thread; the transient message window when none. */
        std::function<void (const juce::String&)> notify;
        /** How long a file may keep the player busy before it counts as not loaded. */
        int loadTimeLimitMs = 0;
    };

    static constexpr int busyPollMs = 50;
    /** A clip that keeps the player's loader busy longer than this is taken as not loaded. */
    static constexpr int defaultLoadTimeLimitMs = 60000;
    static constexpr const char* scanFolderName = "Sample Player";
    static constexpr const char* audioWildcards = "*.wav, *.mp3, *.aif, *.aiff";
    static constexpr const char* clipPack = "Sample Player";

    /** Starts the batch at once. */
    ScannerPresetUploader (SamplePlayer& player, Settings settings);
    /** Stops the batch and joins its thread. */
    ~ScannerPresetUploader() override;

    void run() override;

    /** The web client of the clip uploads. */
    API_Adaptor& getWebClient() noexcept { return webClient; }

    /** The full path of the preset "<name>.fx" below the player's product folder of the user
        presets, "" when there is none (or the name is no single legal file name). */
    static juce::String findPresetFile (const SamplePlayer& player, const juce::String& presetName);

    /** The preset name a clip file gives: its name without extension made a legal file name;
        "" when that is no single file name that stays inside the presets folder. */
    static juce::String presetNameFor (const juce::File& clipFile);

private:
    struct PendingCall;

    /** Runs the work on the message thread and waits for it; false when the tool is asked to
        stop first (the work then never runs). */
    bool callOnMessageThread (std::function<void()> work);
    /** Polls the player's busy state until it is idle; false when it stays busy past the
        limit or the tool is asked to stop. */
    bool waitWhilePlayerBusy();
    /** Loads one file and makes a preset of it; every failure is a notice. */
    void scanFile (const juce::File& file, const juce::File& scanFolder);
    /** The preset steps of an accepted clip, on the message thread; false when no preset was
        written. */
    bool saveAndUploadPreset (const juce::String& name, const juce::var& clipId);
    void notify (const juce::String& text);

    API_Adaptor webClient;
    std::shared_ptr<MySharedData> sharedData;
    SamplePlayer& player;
    Settings settings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScannerPresetUploader)
};
