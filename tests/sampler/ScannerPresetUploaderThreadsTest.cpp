/*
 * Runs the batch that turns a folder of audio files into uploaded clips and local presets, with
 * real players and scan threads but a scripted web service. The fixture's player starts a scan
 * from its menu, or a test builds a scanner directly; the scan thread needs the message thread,
 * which runs only while the test pumps it. Tests therefore put files, answers and account state in
 * place first, then pump until the thread ends. Results are read from three sides: the notices the
 * scan reports, the requests the service received, and the preset files on disk. The last two
 * tests check name and lookup rules without a scan.
 */
#include "AudioClipTestSupport.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "sampler/SamplePlayer.h"
#include "sampler/ScannerPresetUploader.h"
#include "support/MessagePump.h"
#include "support/WebService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

using tamberlo::test::pumpPostedCalls;
using tamberlo::test::pumpUntil;
using tamberlo::test::Hit;
using tamberlo::test::ServiceScope;
using tamberlo::test::Scripted;

namespace
{
// Also used as the frame count, so 8000 frames at 8000 Hz give clips of one second.
constexpr double scanClipRate = 8000.0;
// Generous: the batch waits on clip loaders and the message thread, slow under a sanitizer.
constexpr int scanEndLimitMs = 240000;
// Long enough for a one-second clip to load however slow the machine, short beside a minute.
constexpr int stuckLimitMs = 5000;
const juce::String adminAddress { "admin@brasswick.example" };

// Creates missing parent folders, so a name such as "kits/snare.aif" works. Returns an invalid
// File when writing fails, and most callers ignore the result: a clip that was not written shows
// up later as a missing notice.
juce::File writeScanClip (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    return tamberlo::test::writeAudio (file, tamberlo::test::stereoSine ((int) scanClipRate, 200.0, scanClipRate), scanClipRate, 16)
               ? file
               : juce::File();
}

// The first descendant of a tree that carries the property.
juce::var findDeep (const juce::ValueTree& tree, const juce::Identifier& key)
{
    // The tree itself is tried before its children, then each child's whole subtree in order. A
    // void result means the property is nowhere.
    if (tree.hasProperty (key))
        return tree.getProperty (key);
    for (const auto& child : tree)
        if (const auto found = findDeep (child, key); ! found.isVoid())
            return found;
    return {};
}

juce::ValueTree readPreset (const juce::File& file)
{
    const auto xml = juce::XmlDocument::parse (file);
    // Unreadable XML gives an invalid tree, whose properties read as void, so the expectations on
    // it fail instead of dereferencing null.
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

// A player that stays busy as long as its clip is the one file named: a loader that never ends.
class StuckPlayer : public SamplePlayer
{
public:
    bool skipProcessing() override
    {
        // The base class's own reasons to be busy still count; the name only adds one. Once the
        // scan moves on to a file of another name, the player is free again.
        return SamplePlayer::skipProcessing() || juce::File (getClip().getPath()).getFileName() == stuckName;
    }
    // Change it only before a scan starts, as the scan may consult it from its own thread.
    juce::String stuckName { "stuck.wav" };
};

// A player, a desktop and user presets of their own, and an administrator signed in.
class ScannerPresetUploaderThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The shared data is one instance for the whole process, so what is set on it here is
        // undone in TearDown; otherwise it would reach the next test.
        shared->setHostSampleRate (44100.0f);
        desktop = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tamberlo-scan-desktop");
        // Leftovers of an interrupted run would be scanned as well and add notices.
        desktop.deleteRecursively();
        desktop.createDirectory();
        scanFolder = desktop.getChildFile ("Sample Player");
        presetsFolder().deleteRecursively();
        signIn (adminAddress);
        shared->setAdministratorAccounts ({ adminAddress });
        // Comes last because the settings handed to the player copy the desktop path as it is at
        // that moment.
        makePlayer (std::make_unique<SamplePlayer>());
    }

    void TearDown() override
    {
        // The player goes first: its destruction ends a scan still running, which may be using the
        // folders, the notices and the service. The pump then delivers what was posted before
        // that.
        player.reset();
        pumpPostedCalls();
        desktop.deleteRecursively();
        presetsFolder().deleteRecursively();
        shared->getUserData().removeProperty ("id", nullptr);
        shared->getUserData().removeProperty ("email", nullptr);
        shared->setAdministratorAccounts ({});
        shared->setHostSampleRate (0.0f);
    }

    // Replaces the current player. Call it before starting a scan, since a scanner taken from the
    // old player goes with it.
    void makePlayer (std::unique_ptr<SamplePlayer> newPlayer)
    {
        player = std::move (newPlayer);
        // The scanner that the menu starts later works with these settings, so they must be in
        // place before the menu choice.
        player->setClipScanSettings (settings());
        // Drops the requests recorded so far, so that a test counts those made after its player
        // was set up.
        web.service.clearHits();
    }

    // A limit of 0 leaves the scan its ordinary wait of a minute per load; a test of the limit
    // passes its own.
    ScannerPresetUploader::Settings settings (int loadTimeLimitMs = 0)
    {
        ScannerPresetUploader::Settings s;
        s.desktop = desktop;
        s.loadTimeLimitMs = loadTimeLimitMs;
        // The callback holds the fixture by pointer, so a scanner must end before the fixture
        // does.
        s.notify = [this] (const juce::String& text)
        {
            {
                // Notices are added by the scan while the test's thread may read them. The lock
                // covers only the append and is free again before the hook runs, so a slow hook
                // does not hold up readers.
                const juce::ScopedLock sl (noticeLock);
                notices.add (text);
            }
            // The hook runs inside the notify call, so the scan continues only after it returns.
            // That lets a test change something at an exact point of the batch.
            if (onNotice)
                onNotice (text);
        };
        return s;
    }

    void signIn (const juce::String& email)
    {
        // Changes only the local user data; no login request is made. The id is 7 whatever the
        // address is.
        shared->getUserData().setProperty ("email", email, nullptr);
        shared->getUserData().setProperty ("id", 7, nullptr);
    }

    // Emptied before and after each fixture test, since a preset left by another test would
    // satisfy a lookup that should fail.
    static juce::File presetsFolder() { return SharedConstants::userPresetsFolder().getChildFile ("Sample Player"); }

    // The service stores every clip named in `ids`, each under its own id.
    void answerUploads (const std::map<juce::String, int>& ids)
    {
        // The map is captured by value because the handler is called long after the caller's
        // temporary map is gone.
        web.service.respond ("clip/upload_audio/", [ids] (const Hit& hit)
                             {
                                 // The upload carries a bare file name, not an absolute path,
                                 // which the ordinary File constructor expects.
                                 const auto name = hit.files.empty() ? juce::String() : juce::File::createFileWithoutCheckingPath (hit.files[0].fileName).getFileNameWithoutExtension();
                                 // The lookup is case-sensitive, so "Drum Loop 3" and "drum loop
                                 // 3" can have different ids.
                                 const auto found = ids.find (name);
                                 // With "snare" mapped to 103 the answer is status ok with id 103.
                                 // A name not in the map also gets status ok but no id, and the
                                 // scan has to take that as a refusal.
                                 return Scripted { found != ids.end() ? "{\"status\": \"ok\", \"id\": " + std::to_string (found->second) + "}" : "{\"status\": \"ok\"}" };
                             });
    }

    // What reached the service on a path once the client's queue is served.
    std::vector<Hit> requestsTo (API_Adaptor& client, const std::string& path)
    {
        // Without this wait, a request still queued in the client would be missed and the count
        // would come out too low.
        tamberlo::test::waitForQueue (client, web);
        return web.service.hitsTo (path);
    }

    bool nothingSent (API_Adaptor& client)
    {
        tamberlo::test::waitForQueue (client, web);
        // Compares totals: each recorded request must be one to "marker/". The hits are those of
        // the whole service, but only the given client's queue has been waited for, so tests ask
        // once per client.
        return web.service.hits().size() == web.service.hitsTo ("marker/").size();
    }

    // The tool's first step waits for the message thread, which only this test runs: the
    // answers are in place before it can upload anything.
    ScannerPresetUploader& startFromMenu (const std::map<juce::String, int>& ids)
    {
        // The menu handler creates the scanner before it returns, so it can be fetched at once. It
        // belongs to the player, so the returned reference must not be used after the player is
        // reset.
        player->handleLoadMenuResult (SamplePlayer::administratorToolItemId);
        auto* scanner = player->getClipScanner();
        EXPECT_NE (scanner, nullptr);
        answerUploads (ids);
        return *scanner;
    }

    static bool finish (ScannerPresetUploader& scanner)
    {
        // Blocking on the thread here would deadlock, as the scan waits for calls that only this
        // thread can run. False means the time limit passed with the thread still running.
        const bool ended = pumpUntil ([&scanner] { return ! scanner.isThreadRunning(); }, scanEndLimitMs);
        // Delivers what the scan posted just before it ended, such as its change message.
        pumpPostedCalls();
        return ended;
    }

    juce::StringArray noticesSoFar()
    {
        // Returns a copy, so the caller can compare it after the lock is released.
        const juce::ScopedLock sl (noticeLock);
        return notices;
    }

    ServiceScope web;
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    juce::File desktop, scanFolder;
    // Declared before the notices and the hook, so by member order alone it would outlive them.
    // TearDown resets it explicitly so that its scan cannot report into destroyed members.
    std::unique_ptr<SamplePlayer> player;
    juce::CriticalSection noticeLock;
    juce::StringArray notices;
    // Set it before the scan starts; it is called on whichever thread reports the notice.
    std::function<void (const juce::String&)> onNotice;
};

struct ChangeCounter : public juce::ChangeListener
{
    // Change messages arrive on the message thread, which is the test's own, so a plain int is
    // enough.
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};
} // namespace

TEST_F (ScannerPresetUploaderThreads, ABatchGoesOnAfterEachFailureAndMakesPresetsOfAcceptedClipsOnly)
{
    // This file and the next differ only in case and need a file system that keeps them apart.
    writeScanClip (scanFolder.getChildFile ("drum loop 3.wav"));
    writeScanClip (scanFolder.getChildFile ("Drum Loop 3.wav"));
    writeScanClip (scanFolder.getChildFile ("kits/snare.aif"));
    // Left out of the ids below, so the service answers its upload without an id.
    writeScanClip (scanFolder.getChildFile ("refused.wav"));
    // Has an audio extension but no audio, so it is tried and fails to load; the text file after
    // it is not to be tried and causes no notice.
    scanFolder.getChildFile ("broken.mp3").replaceWithText ("no audio in here");
    scanFolder.getChildFile ("notes.txt").replaceWithText ("not audio at all");

    const std::map<juce::String, int> ids { { "drum loop 3", 101 }, { "Drum Loop 3", 102 }, { "snare", 103 } };
    auto& scanner = startFromMenu (ids);
    ChangeCounter changes;
    // Adding the listener after the start loses nothing: the scan cannot pass its first step until
    // finish pumps messages.
    scanner.addChangeListener (&changes);
    ASSERT_TRUE (finish (scanner));
    // The scanner lives until the player goes, longer than this local listener.
    scanner.removeChangeListener (&changes);

    // Files in the order of their full paths; only the lower-case name is a loop.
    EXPECT_EQ (noticesSoFar(), juce::StringArray ({ "Uploading Drum Loop 3", "FAILED to load", "LOOP FOUND ", "Uploading drum loop 3",
                                                    "Uploading snare", "Uploading refused", "FAILED refused" }));
    // One change message for the batch, although it makes three presets.
    EXPECT_EQ (changes.count, 1);

    // Every clip that loaded went up, waiting, as a clip of the pack "Sample Player".
    const auto clipUploads = requestsTo (scanner.getWebClient(), "clip/upload_audio/");
    juce::StringArray uploaded;
    for (const auto& r : clipUploads)
    {
        ASSERT_EQ (r.files.size(), 1u);
        uploaded.add (r.files[0].fileName);
        EXPECT_EQ (r.field ("pack"), "Sample Player");
    }
    EXPECT_EQ (uploaded, juce::StringArray ({ "Drum Loop 3.wav", "drum loop 3.wav", "snare.aif", "refused.wav" }));

    struct Expected
    {
        const char* name;
        int id;
        int playMode;
    };
    // Listed in upload order, because the loop below pairs entry i with preset upload i. Upper
    // case sorts before lower case, so id 102 comes before 101.
    const Expected accepted[] = { { "Drum Loop 3", 102, SamplePlayer::sampleMode },
                                  { "drum loop 3", 101, SamplePlayer::loopMode },
                                  { "snare", 103, SamplePlayer::sampleMode } };
    const auto presetUploads = requestsTo (player->getWebClient(), "presets/upload_preset/");
    // Stops the test on a wrong count, since the loop indexes three entries.
    ASSERT_EQ (presetUploads.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        const auto& e = accepted[i];
        SCOPED_TRACE (e.name);
        // The two drum loops must end up in separate files; the name and id read back show that
        // neither replaced the other.
        const auto path = ScannerPresetUploader::findPresetFile (*player, e.name);
        ASSERT_TRUE (path.isNotEmpty());
        const auto preset = readPreset (juce::File (path));
        EXPECT_EQ (preset.getProperty ("name").toString(), e.name);
        EXPECT_EQ (preset.getProperty ("preset_name").toString(), e.name);
        EXPECT_EQ ((int) preset.getProperty ("id"), e.id);
        EXPECT_EQ (preset.getProperty ("tags").toString(), "clean");
        EXPECT_EQ (preset.getProperty ("preset_group").toString(), "default");
        EXPECT_EQ (preset.getProperty ("product_name").toString(), "Sample Player");
        // The version is stored as text with two decimals, so a version of 1.5 would read "1.50".
        EXPECT_EQ (preset.getProperty ("product_version").toString(), juce::String (player->getVersionNumber(), 2));
        // Searched for through the whole tree, as the player's state may sit at any depth of the
        // preset.
        EXPECT_EQ ((int) findDeep (preset, "playMode"), e.playMode);

        // Uploaded from the player's client without waiting, with the file it was found as.
        const auto& upload = presetUploads[i];
        EXPECT_EQ (upload.field ("name"), e.name);
        EXPECT_EQ (upload.field ("id"), std::to_string (e.id));
        ASSERT_EQ (upload.files.size(), 1u);
        EXPECT_EQ (upload.files[0].name, "preset_file");
        EXPECT_EQ (upload.files[0].fileName, juce::File (path).getFileName().toStdString());
    }
    for (const auto* name : { "refused", "broken" })
        EXPECT_TRUE (ScannerPresetUploader::findPresetFile (*player, name).isEmpty()) << name;

    // The pack's presets are in the player's list.
    const auto names = player->getPresetNames();
    EXPECT_TRUE (names.contains ("Drum Loop 3")) << names.joinIntoString (", ");
    // The comparison is case-sensitive: the list shows "Snare" although the preset itself is named
    // "snare".
    EXPECT_TRUE (names.contains ("Snare")) << names.joinIntoString (", ");
}

TEST_F (ScannerPresetUploaderThreads, BadNamesAndAFileThatVanishesFailAloneAndTheBatchGoesOn)
{
    for (const auto* name : { "???.wav", ".hidden.wav", "good.wav", "vanishing.wav" })
        writeScanClip (scanFolder.getChildFile (name));
    const auto vanishing = scanFolder.getChildFile ("vanishing.wav");
    // Gone between its load and its upload.
    onNotice = [vanishing] (const juce::String& text)
    {
        // The scan reports the upload before it reads the file for sending, so deleting it here
        // hits the gap between the two.
        if (text == "Uploading vanishing")
            vanishing.deleteFile();
    };

    // The service would accept "vanishing" too, so its failure can come only from the missing
    // file.
    auto& scanner = startFromMenu ({ { "good", 5 }, { "vanishing", 6 } });
    ASSERT_TRUE (finish (scanner));

    // The bad names fail without an "Uploading" notice, so they are rejected before anything is
    // sent. They come first because "." and "?" sort before letters.
    EXPECT_EQ (noticesSoFar(), juce::StringArray ({ "FAILED .hidden", "FAILED ???", "Uploading good", "Uploading vanishing", "FAILED vanishing" }));
    const auto uploads = requestsTo (scanner.getWebClient(), "clip/upload_audio/");
    ASSERT_EQ (uploads.size(), 1u) << "nothing is sent of a missing file";
    EXPECT_EQ (uploads[0].files.at (0).fileName, "good.wav");
    EXPECT_EQ (requestsTo (player->getWebClient(), "presets/upload_preset/").size(), 1u);
    EXPECT_TRUE (ScannerPresetUploader::findPresetFile (*player, "good").isNotEmpty());
    EXPECT_TRUE (ScannerPresetUploader::findPresetFile (*player, "vanishing").isEmpty());

    // Nothing of the bad names was written anywhere below the presets.
    const auto written = presetsFolder().findChildFiles (juce::File::findFiles, true, "*.fx");
    // The search is recursive, so a preset written to an unexpected subfolder would be counted
    // too.
    ASSERT_EQ (written.size(), 1);
    EXPECT_EQ (written[0].getFileName(), "good.fx");
}

TEST_F (ScannerPresetUploaderThreads, OnlyAWholeAdministratorAddressRunsTheBatch)
{
    writeScanClip (scanFolder.getChildFile ("kick.wav"));

    struct Case
    {
        const char* who;
        juce::String email;
    };
    // The third address contains the administrator's in full with text on both sides, so a check
    // by substring would wrongly admit it.
    const Case cases[] = {
        { "nobody signed in", {} },
        { "a user", "user@brasswick.example" },
        { "an address that contains an administrator's", "x" + adminAddress + ".org" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.who);
        {
            const juce::ScopedLock sl (noticeLock);
            notices.clear();
        }
        // SetUp has signed the administrator in, so the address must be removed for the case that
        // sets none. The user id stays, which shows that an id alone is not enough.
        shared->getUserData().removeProperty ("email", nullptr);
        if (c.email.isNotEmpty())
            signIn (c.email);

        // The menu does not offer it; started anyway, the tool asks again itself.
        player->handleLoadMenuResult (SamplePlayer::administratorToolItemId);
        EXPECT_EQ (player->getClipScanner(), nullptr);
        // Built directly to get past the menu's check and reach the one the scan makes itself.
        ScannerPresetUploader scanner (*player, settings());
        ASSERT_TRUE (finish (scanner));

        EXPECT_EQ (noticesSoFar(), juce::StringArray ({ "Not Logged in" }));
        EXPECT_EQ (player->getClipLength(), 0) << "nothing loaded";
        EXPECT_TRUE (nothingSent (scanner.getWebClient())) << "nothing sent";
        EXPECT_TRUE (nothingSent (player->getWebClient())) << "nothing sent";
    }
}

TEST_F (ScannerPresetUploaderThreads, AnAccountSignedOutBeforeTheThreadAsksGetsNoBatch)
{
    writeScanClip (scanFolder.getChildFile ("kick.wav"));
    auto& scanner = startFromMenu ({ { "kick", 1 } });
    // The menu has already accepted the account, but the scan's own check cannot run before finish
    // pumps messages, so it sees the address gone.
    shared->getUserData().removeProperty ("email", nullptr);
    ASSERT_TRUE (finish (scanner));

    EXPECT_EQ (noticesSoFar(), juce::StringArray ({ "Not Logged in" }));
    EXPECT_EQ (player->getClipLength(), 0);
    EXPECT_TRUE (nothingSent (scanner.getWebClient()));
}

TEST_F (ScannerPresetUploaderThreads, NoScanFolderEndsTheRun)
{
    struct Case
    {
        const char* what;
        bool fileInItsPlace;
    };
    for (const auto& c : { Case { "no folder", false }, Case { "a file in its place", true } })
    {
        SCOPED_TRACE (c.what);
        {
            const juce::ScopedLock sl (noticeLock);
            notices.clear();
        }
        // Also clears what the previous round left, so both cases start with nothing at that path.
        scanFolder.deleteRecursively();
        if (c.fileInItsPlace)
            scanFolder.replaceWithText ("a file named like the folder");

        ScannerPresetUploader scanner (*player, settings());
        ASSERT_TRUE (finish (scanner));
        EXPECT_EQ (noticesSoFar(), juce::StringArray ({ "NO SCAN DIR" }));
        EXPECT_TRUE (nothingSent (scanner.getWebClient()));
    }
}

TEST_F (ScannerPresetUploaderThreads, MenuStartsOneScanAtATime)
{
    writeScanClip (scanFolder.getChildFile ("kick.wav"));
    auto& scanner = startFromMenu ({ { "kick", 3 } });
    // Still waiting for this thread's first step: a second choice leaves it alone.
    player->handleLoadMenuResult (SamplePlayer::administratorToolItemId);
    // The same scanner is still there, and the single notice below shows that the file was not
    // processed twice.
    EXPECT_EQ (player->getClipScanner(), &scanner);
    ASSERT_TRUE (finish (scanner));
    EXPECT_EQ (noticesSoFar(), juce::StringArray ({ "Uploading kick" }));
}

TEST_F (ScannerPresetUploaderThreads, AFileThatKeepsThePlayerBusyPastTheLimitFailsToLoad)
{
    makePlayer (std::make_unique<StuckPlayer>());
    writeScanClip (scanFolder.getChildFile ("a.wav"));
    writeScanClip (scanFolder.getChildFile ("b.wav"));
    // Set before the scanner exists, so the scan thread never sees it change. The cast holds
    // because makePlayer has just installed a StuckPlayer.
    static_cast<StuckPlayer&> (*player).stuckName = "a.wav";

    // Built directly because the settings given to the player carry no short limit.
    ScannerPresetUploader scanner (*player, settings (stuckLimitMs));
    answerUploads ({ { "a", 1 }, { "b", 2 } });
    ASSERT_TRUE (finish (scanner));

    // "a.wav" loads but keeps the player busy for the 5000 ms, which counts as a failed load.
    // "b.wav" then goes up normally, as the player is busy only while its clip is "a.wav".
    EXPECT_EQ (noticesSoFar(), juce::StringArray ({ "FAILED to load", "Uploading b" }));
    const auto uploads = requestsTo (scanner.getWebClient(), "clip/upload_audio/");
    ASSERT_EQ (uploads.size(), 1u);
    EXPECT_EQ (uploads[0].files.at (0).fileName, "b.wav");
}

TEST_F (ScannerPresetUploaderThreads, APlayerDeletedDuringAScanStopsItFirst)
{
    makePlayer (std::make_unique<StuckPlayer>());
    const auto stuck = writeScanClip (scanFolder.getChildFile ("stuck.wav"));
    writeScanClip (scanFolder.getChildFile ("then.wav"));

    // Without its limit the wait would last a minute: only the stop ends it.
    player->handleLoadMenuResult (SamplePlayer::administratorToolItemId);
    auto* scanner = player->getClipScanner();
    ASSERT_NE (scanner, nullptr);
    // Waits until the clip is in the player and its loader has finished. From then on only the
    // overridden busy check holds the scan, so it is known to be in its wait when the player is
    // deleted.
    ASSERT_TRUE (pumpUntil ([this, stuck] { return juce::File (player->getClip().getPath()) == stuck && ! player->isClipLoading(); }, scanEndLimitMs));
    EXPECT_TRUE (scanner->isThreadRunning());

    // Has to stop the scan thread before the player's parts go, as the thread is still asking the
    // player whether it is busy.
    player.reset();
    pumpPostedCalls();
    tamberlo::test::pumpTimersDue (100); // what the stopped scan could still have shown has had its turn

    // No notice at all: the interrupted file is reported neither as uploading nor as failed, and
    // "then.wav" is not begun.
    EXPECT_TRUE (noticesSoFar().isEmpty()) << noticesSoFar().joinIntoString (" | ");
}

TEST (ScannerPresetUploaderNames, PresetNamesComeFromFileNamesOnlyWhenTheyStayOneLegalName)
{
    struct Case
    {
        const char* file;
        const char* preset;
    };
    // An empty result means the name is refused. A name is refused whole when it holds an escaped
    // separator, rather than being shortened to its last part.
    const Case cases[] = {
        { "drum loop 3.wav", "drum loop 3" },
        { "a:b.wav", "ab" }, // the framework's legal file name drops the colon
        { "???.wav", "" },
        { ".hidden.wav", "" },
        { " .wav", "" },
        { "..%2F..%2Fevil.wav", "" }, // an escaped separator
        { "kick%2Fx.wav", "" },
    };
    // Only paths are built and no file is created, so names that a file system might reject can be
    // tested too.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        EXPECT_EQ (ScannerPresetUploader::presetNameFor (folder.getChildFile (c.file)), c.preset);
    }
}

TEST (ScannerPresetUploaderNames, FindPresetFileLooksOnlyBelowThePlayersPresets)
{
    // A plain player without the fixture, so this test clears its folders itself.
    SamplePlayer player;
    const auto own = SharedConstants::userPresetsFolder().getChildFile ("Sample Player");
    const auto other = SharedConstants::userPresetsFolder().getChildFile ("Other");
    own.deleteRecursively();
    // Creating the file also creates "Core", and finding it shows that subfolders are searched.
    own.getChildFile ("Core/kick.fx").create();
    // This preset exists, so a lookup that left the player's folder, by plain name or through
    // "../Other/snare", would find it and fail the test.
    other.getChildFile ("snare.fx").create();

    EXPECT_EQ (ScannerPresetUploader::findPresetFile (player, "kick"), own.getChildFile ("Core/kick.fx").getFullPathName());
    for (const auto* name : { "snare", "../Other/snare", "", "missing" })
        EXPECT_TRUE (ScannerPresetUploader::findPresetFile (player, name).isEmpty()) << name;

    own.deleteRecursively();
    other.deleteRecursively();
}
