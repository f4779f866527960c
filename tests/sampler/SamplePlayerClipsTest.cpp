/*
 * Drives a SamplePlayer through loading, describing, downloading, uploading and menu work, with a
 * scripted web service in place of the real one. A typical test writes a small WAV or scripts an
 * answer, makes the player act, pumps messages until the loader and the client are idle, then
 * reads the clip's path, the meta tree, the parameters and the requests the service recorded. The
 * library, the user data and several static hooks outlive a single test, so the fixture empties
 * them before or after each one. Order matters: a path is scripted before it is asked for, and
 * recorded hits are cleared before the action whose requests are counted.
 */
#include "AudioClipTestSupport.h"
#include "core/processor/EditorRegistry.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "online/LibraryManager.h"
#include "sampler/SamplePlayer.h"
#include "support/MessagePump.h"
#include "support/TestPlayHead.h"
#include "support/WebService.h"

#include <gtest/gtest.h>

using tamberlo::test::pumpPostedCalls;
using tamberlo::test::pumpTimersDue;
using tamberlo::test::pumpUntil;
using tamberlo::test::Hit;
using tamberlo::test::ServiceScope;
using tamberlo::test::waitForQueue;

namespace
{
// One second of a test clip is 8000 samples in its file, but the player counts its length at the
// host's rate: four seconds come out as 4 * 48000 once the player is prepared at 48 kHz.
constexpr double clipFileRate = 8000.0;

using tamberlo::test::fieldsFrom;
using tamberlo::test::fieldsOf;

// The part after "Media/" is also the file's place in the media cache: "1/Loops/loop.wav" arrives
// as loop.wav in the cache's folder 1/Loops.
juce::String mediaLink (const juce::String& rest)
{
    // The address is read at each call rather than kept, and has to end with a slash since
    // "Media/" follows it directly.
    return API_Adaptor::getServiceAddress() + "Media/" + rest;
}

// Builds the flat tree that stands for one answer or store entry. A key given twice keeps its last
// value, as setProperty replaces.
juce::ValueTree infoAnswer (std::initializer_list<std::pair<const char*, juce::var>> pairs)
{
    juce::ValueTree tree ("response");
    for (const auto& [key, value] : pairs)
        tree.setProperty (key, value, nullptr);
    return tree;
}

// Only the tree's own properties are turned into JSON; children would be left out, so answers made
// here must be flat.
juce::String jsonOf (const juce::ValueTree& tree)
{
    // The juce::var made below takes a reference to this object and frees it when the last var
    // goes, so it is not deleted by hand.
    auto* object = new juce::DynamicObject();
    for (int i = 0; i < tree.getNumProperties(); ++i)
        object->setProperty (tree.getPropertyName (i), tree.getProperty (tree.getPropertyName (i)));
    return juce::JSON::toString (juce::var (object), true);
}

// A player in a clean media cache and library, with a 44.1 kHz host and nobody signed in.
class PlayerClips : public ::testing::Test
{
protected:
    // The player is made last, when the host rate is set and the library, the cache and the test
    // folder are empty, so nothing left by an earlier test can be found by its first load.
    void SetUp() override
    {
        shared->setHostSampleRate (44100.0f);
        // The library's reader replaces whole index trees: entries added before it ends are lost.
        ASSERT_TRUE (pumpUntil ([this] { return library().isLoaded(); }, tamberlo::test::slowWorkLimitMs));
        clearLibrary();
        SharedConstants::mediaCacheFolder().deleteRecursively();
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tamberlo-player-clips");
        folder.deleteRecursively();
        folder.createDirectory();
        player = std::make_unique<SamplePlayer>();
    }

    // Undoes what a test may have put into state that outlives it. The player goes first, then the
    // calls already posted are run, and only then are the library entries and files they might
    // look at removed.
    void TearDown() override
    {
        player.reset();
        pumpPostedCalls();
        clearLibrary();
        folder.deleteRecursively();
        SharedConstants::mediaCacheFolder().deleteRecursively();
        // The user data is shared by the whole process: an e-mail or id left here would add fields
        // to the requests of the next test, which compares them exactly.
        shared->getUserData().removeProperty ("id", nullptr);
        shared->getUserData().removeProperty ("email", nullptr);
        shared->setAdministratorAccounts ({});
        shared->setHostSampleRate (0.0f);
        // The hooks are static while the lambdas the tests store in them capture locals by
        // reference, so they must not stay set once the test's body has ended.
        SamplePlayer::onBrowseOnline = nullptr;
        LibraryManager::setScanWindowOpener (nullptr);
        EditorRegistry::setFileOpener ({});
    }

    LibraryManager& library() { return shared->getLibraryManager(); }

    // Empties the two index trees but keeps the trees themselves, because the tests append entries
    // to what getChildWithName finds under these names.
    void clearLibrary()
    {
        library().getLibraryRoot().getChildWithName ("Samples").removeAllChildren (nullptr);
        library().getLibraryRoot().getChildWithName ("Tracks").removeAllChildren (nullptr);
    }

    // Writes a 16-bit stereo sine and returns its file, or an empty juce::File if no writer could
    // be made. The tags go into the WAV's metadata; by default there are none.
    static juce::File writeClip (const juce::File& file, double seconds, const juce::StringPairArray& tags = {})
    {
        file.getParentDirectory().createDirectory();
        // A juce::FileOutputStream continues at the end of a file that exists, so an older clip of
        // the same name has to go first.
        file.deleteFile();
        const auto samples = tamberlo::test::stereoSine ((int) (seconds * clipFileRate), 200.0, clipFileRate);
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        // The writer takes over the stream only when it is created. If that fails, the unique_ptr
        // still owns the stream and closes it on the early return.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), clipFileRate, 2, 16, tags, 0));
        if (writer == nullptr)
            return {};
        // From here the writer deletes the stream, so letting go of it prevents a second delete.
        // The writer's own destructor, run on return, completes the WAV header before the caller
        // can load the file.
        stream.release();
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
        return file;
    }

    juce::File clipFile (const juce::String& name, double seconds) { return writeClip (folder.getChildFile (name), seconds); }

    // Until the player has taken the file in, with the messages that follow the load.
    bool loadAndWait (const juce::File& file, SamplePlayer* target = nullptr)
    {
        // Without a target the fixture's own player loads the file.
        auto& p = target != nullptr ? *target : *player;
        p.loadFile (file.getFullPathName());
        // Settling only shows that loading has ended, which is also true after a refused file, so
        // the path is compared as well.
        return settle (p) && juce::File (p.getClip().getPath()) == file;
    }

    // Returns false only if the loader is still busy after ten seconds. True says nothing about
    // which clip the player holds or whether the load succeeded.
    static bool settle (SamplePlayer& p)
    {
        // A load may begin at the player's message poll: that has its turn first.
        pumpPostedCalls();
        pumpTimersDue (30);
        // Both the player's loading flag and the clip's own thread must be at rest, otherwise a
        // check could read the clip between the two.
        const bool done = pumpUntil ([&p] { return ! p.isClipLoading() && ! p.getClip().isThreadRunning(); }, 10000);
        pumpPostedCalls();
        pumpTimersDue (30); // and again for the messages that follow the load
        return done;
    }

    // Until the player holds the file: a load chosen from a menu may not have begun when settle() looks.
    static bool settlesOn (SamplePlayer& p, const juce::File& file)
    {
        // The result is ignored on purpose: after a timeout the comparison below fails anyway.
        pumpUntil ([&p, &file] { return juce::File (p.getClip().getPath()) == file; }, tamberlo::test::slowWorkLimitMs);
        return settle (p) && juce::File (p.getClip().getPath()) == file;
    }

    // What reached the service on a path once the client's queue is served.
    std::vector<Hit> requestsTo (API_Adaptor& client, const std::string& path)
    {
        // Requests go through a queue, so reading the hits without waiting could miss one that has
        // been asked for but not sent. Reading does not use the hits up: a second call returns the
        // same ones until clearHits().
        waitForQueue (client, web);
        return web.service.hitsTo (path);
    }

    // The files the service was asked for (downloads are GETs).
    std::vector<Hit> downloads (API_Adaptor& client)
    {
        waitForQueue (client, web);
        // The queue being served does not mean the transfers have ended, so they are awaited
        // separately while messages keep running.
        pumpUntil ([&client] { return ! client.isDownloading(); }, tamberlo::test::slowWorkLimitMs);
        std::vector<Hit> found;
        for (const auto& h : web.service.hits())
            if (h.method == "GET")
                found.push_back (h);
        return found;
    }

    // The service's answer on a path, stored by the client as it arrives.
    void answer (API_Adaptor& client, const std::string& path, const juce::ValueTree& tree)
    {
        // The path is scripted first, then really asked for, so the answer takes the client's
        // usual way in. That request is itself recorded as a hit on the path, which is why callers
        // clear the hits before they count.
        web.service.scriptJson (path, jsonOf (tree).toStdString());
        client.sendRequest (juce::String (path), {}, true);
        pumpPostedCalls();
    }

    // A clip the service serves on a media path.
    void serveClip (const std::string& mediaPath, double seconds)
    {
        // Every served clip is made in the same scratch file, as only its bytes are kept for the
        // service.
        const auto made = writeClip (folder.getChildFile ("served.wav"), seconds);
        juce::MemoryBlock bytes;
        made.loadFileAsData (bytes);
        // The length is passed explicitly because a WAV holds zero bytes, at which a string built
        // from the pointer alone would end.
        web.service.script ("Media/" + mediaPath, { std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()), 200, "audio/wav" });
    }

    // A member, so the scripted service is there before SetUp makes the player and remains until
    // after TearDown has destroyed it.
    ServiceScope web;

    // Returns a handle on the player's live meta, so setting a property here changes the player's
    // asset and can set off a load. Without an asset the tree is invalid: hasProperty() is then
    // false and getProperty() gives an empty value.
    juce::ValueTree asset() const { return player->getMetaTree().getChildWithName ("asset"); }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    juce::File folder;
    // Held by pointer so that a test can destroy the player midway and see what that releases.
    std::unique_ptr<SamplePlayer> player;
};
} // namespace

// Three files share the stem "kick": the preview, a WAV and a FLAC. Asking for the preview has to
// end on the FLAC, even though the WAV is a full version too.
TEST_F (PlayerClips, PreviewLoadsItsLastFoundFullVersionAndOwnsTheAsset)
{
    // Plain text under an mp3 name: if the player tried to read the preview itself, there would be
    // no audio to load.
    folder.getChildFile ("kick_p.mp3").replaceWithText ("a preview");
    clipFile ("kick.wav", 1.0);
    const auto flac = folder.getChildFile ("kick.flac");
    ASSERT_TRUE (tamberlo::test::writeAudio (flac, tamberlo::test::stereoSine (4000, 200.0, clipFileRate), clipFileRate, 16));

    player->loadFile (folder.getChildFile ("kick_p.mp3").getFullPathName());
    // loadAndWait() would not do here, since it expects the player to end on the very file it was
    // given.
    ASSERT_TRUE (settle (*player));
    EXPECT_EQ (juce::File (player->getClip().getPath()), flac);
    EXPECT_TRUE ((bool) player->getMetaTree().getProperty ("owned"));
    EXPECT_TRUE (player->canEditPreset()) << "the full version is no preview";

    // Its information is asked for by the file's name, never claiming anything.
    const auto info = requestsTo (player->getWebClient(), "clip/get_audio_info/");
    ASSERT_EQ (info.size(), 1u);
    EXPECT_EQ (fieldsOf (info[0]), fieldsFrom ({ { "filename", "kick.flac" } })) << "queued, no pack, nobody's e-mail";
}

// Each path must leave the loaded clip and all that was set on it alone. A load that goes through
// resets such values, so they show whether the player began to treat the path as a new clip.
TEST_F (PlayerClips, WhatLoadsNothing)
{
    const auto kept = clipFile ("kept.wav", 1.0);
    ASSERT_TRUE (loadAndWait (kept));
    const auto unreadable = folder.getChildFile ("broken.wav");
    unreadable.replaceWithText ("RIFF but nothing more");

    struct Case
    {
        const char* what;
        juce::String path;
    };
    // The preview kept_p.mp3 is never written. Its name leads to the full version kept.wav, which
    // is the file already loaded, so that case ends like the one before it.
    const Case cases[] = {
        { "an empty path", {} },
        { "the loaded file", kept.getFullPathName() },
        { "the loaded file's preview", kept.getSiblingFile ("kept_p.mp3").getFullPathName() },
        { "a missing file", folder.getChildFile ("missing.wav").getFullPathName() },
        { "a file that cannot be read", unreadable.getFullPathName() },
        { "a relative path", "kept.wav" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The values are set again in each round, so one case that did reset them cannot make the
        // following cases fail too. None equals what a new clip leaves: cue 2 would go to 0.5 and
        // the slice trigger to 0.
        player->setCue (2, 0.9f);
        player->getPlayerParam (SamplePlayer::sliceTriggerIndex).setRealValue (1.0f);
        player->getInNode().getPan().setRealValue (30.0f);
        player->getMetaTree().setProperty ("title", "Kept", nullptr);

        player->loadFile (c.path);
        // The result is not checked, because the path compared next decides: it must still be the
        // first file.
        settle (*player);

        EXPECT_EQ (juce::File (player->getClip().getPath()), kept);
        EXPECT_GT (player->getClipLength(), 0);
        EXPECT_FLOAT_EQ (player->getCueControl().getCue (2), 0.9f);
        EXPECT_FLOAT_EQ (player->getPlayerParam (SamplePlayer::sliceTriggerIndex).getRealValue(), 1.0f);
        EXPECT_NEAR (player->getInNode().getPan().getRealValue(), 30.0f, 1.0e-3f);
        EXPECT_EQ (player->getMetaTree().getProperty ("title").toString(), "Kept");
    }
}

// Settings, cues and store content belong to one clip. They are changed on the first file by hand,
// and loading a second one must drop them all.
TEST_F (PlayerClips, ANewFileResetsOnceItIsInAndAnotherAssetsFileClearsFirst)
{
    ASSERT_TRUE (loadAndWait (clipFile ("first.wav", 1.0)));
    EXPECT_EQ (player->getMetaTree().getProperty ("filename").toString(), "first");
    // A local file has brought no asset, so one is made here as if the first clip had come from
    // the store.
    player->getMetaTree().getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 5, nullptr);
    player->setCue (2, 0.9f);
    player->getPlayerParam (SamplePlayer::sliceTriggerIndex).setRealValue (1.0f);
    player->getPlayerParam (SamplePlayer::tempoIndex).setRealValue (2.0f);

    const auto second = clipFile ("second.wav", 2.0);
    ASSERT_TRUE (loadAndWait (second));
    EXPECT_FLOAT_EQ (player->getCueControl().getCue (2), 0.5f);
    EXPECT_FLOAT_EQ (player->getPlayerParam (SamplePlayer::sliceTriggerIndex).getRealValue(), 0.0f);
    EXPECT_FALSE (asset().hasProperty ("id")) << "the old store content is forgotten";
    EXPECT_EQ (player->getMetaTree().getProperty ("filename").toString(), "second");
    // The value the new clip brings is left open; it only has to differ from the 2.0 set for the
    // old one.
    EXPECT_NE (player->getPlayerParam (SamplePlayer::tempoIndex).getRealValue(), 2.0f);
}

// A new clip in loop mode gets a measure count, full loop points and the sync lock. The same clip
// read again for another host rate keeps what the user set, and a long one becomes an unlocked
// track.
TEST_F (PlayerClips, OnClipLoadedGuessesTheLoopAndSetsTheSync)
{
    struct Case
    {
        double seconds;
        float measures;
    };
    // The expected values follow from 120 beats a minute in measures of four: 4 seconds are 8
    // beats or 2 measures, 1 second is 2 beats or half a measure, and 2 seconds are exactly one
    // measure.
    for (const auto& c : { Case { 4.0, 2.0f }, Case { 1.0, 0.5f }, Case { 2.0, 1.0f } })
    {
        SCOPED_TRACE (c.seconds);
        SamplePlayer loop;
        // The loop points and the lock start away from the values expected after the load, so the
        // checks cannot pass on values that nobody touched.
        loop.getLoopIn().setRealValue (0.3f);
        loop.getLoopOut().setRealValue (0.6f);
        loop.getPlayerParam (SamplePlayer::syncLockIndex).setRealValue (0.0f);
        ASSERT_EQ (loop.getPlayMode(), SamplePlayer::loopMode);
        ASSERT_TRUE (loadAndWait (clipFile ("loop" + juce::String (c.seconds) + ".wav", c.seconds), &loop));
        EXPECT_FLOAT_EQ (loop.getPlayerParam (SamplePlayer::measureLengthBaseIndex).getRealValue(), c.measures);
        EXPECT_FLOAT_EQ (loop.getLoopIn().getRealValue(), 0.0f);
        EXPECT_FLOAT_EQ (loop.getLoopOut().getRealValue(), 1.0f);
        EXPECT_TRUE (loop.isSyncLocked());
    }

    // A clip read again at a new rate is no new clip: its loop points stay.
    SamplePlayer loop;
    // Prepared at 44.1 kHz before the load, so the later call with 48 kHz is a real change of rate
    // and makes the player read the file again.
    loop.prepareToPlay (44100.0, 256);
    ASSERT_TRUE (loadAndWait (clipFile ("again.wav", 4.0), &loop));
    loop.getLoopOut().setRealValue (0.6f);
    loop.getPlayerParam (SamplePlayer::measureLengthBaseIndex).setRealValue (4.0f);
    loop.prepareToPlay (48000.0, 256);
    settle (loop);
    // The length proves that the clip was read again: four seconds are now 192000 samples, where
    // 44.1 kHz gave 176400.
    EXPECT_EQ (loop.getClipLength(), 4 * 48000);
    EXPECT_FLOAT_EQ (loop.getLoopOut().getRealValue(), 0.6f);
    EXPECT_FLOAT_EQ (loop.getPlayerParam (SamplePlayer::measureLengthBaseIndex).getRealValue(), 4.0f);

    // A long clip plays as a track, unlocked.
    ASSERT_TRUE (loadAndWait (clipFile ("track.wav", 61.0)));
    EXPECT_EQ (player->getPlayMode(), SamplePlayer::trackMode);
    EXPECT_FALSE (player->isSyncLocked());
}

// The flag set before a load works once: it is down again when the clip is in, and the very next
// block launches the clip without any trigger from the test.
TEST_F (PlayerClips, LaunchOnLoadStartsTheNewClipFromCueOne)
{
    tamberlo::test::TestPlayHead head (120.0, 4, true);
    player->setPlayHead (&head);
    // The block size given here matches the 256 samples of the buffer processed below.
    player->prepareToPlay (44100.0, 256);
    player->setLoopMode (false);
    player->launchOnLoad = true;
    ASSERT_TRUE (loadAndWait (clipFile ("launched.wav", 1.0)));
    EXPECT_FALSE (player->launchOnLoad.load());

    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    // Cleared first, so any level found after process() must come from the player.
    block.clear();
    player->process (block, midi);
    EXPECT_EQ (player->getLaunchCount(), 1);
    EXPECT_GT (block.getMagnitude (0, 0, 256), 0.0f);
}

// Covers what the player writes into its meta from a file alone, first without tags and then with
// a sampler loop among them.
TEST_F (PlayerClips, ClipInfoOfTheFile)
{
    ASSERT_TRUE (loadAndWait (clipFile ("my kick-01.wav", 2.0)));
    const auto meta = player->getMetaTree();
    // The blank and the dash of "my kick-01" are dropped from the name, while the path below keeps
    // the file's real spelling.
    EXPECT_EQ (meta.getProperty ("filename").toString(), "mykick01");
    EXPECT_EQ (meta.getProperty ("title").toString(), "mykick01");
    EXPECT_EQ (meta.getProperty ("artist").toString(), "Unknown") << "a WAV without tags";
    EXPECT_EQ (meta.getProperty ("album").toString(), "");
    EXPECT_EQ (meta.getProperty ("path").toString(), folder.getChildFile ("my kick-01.wav").getFullPathName());
    EXPECT_NEAR ((double) meta.getProperty ("duration"), 2.0, 1.0e-9) << "seconds of the file, at its own rate";
    EXPECT_NEAR ((double) meta.getProperty ("length"), 2.0, 1.0e-9);
    // Two seconds taken as one measure of four beats give 4 * 60 / 2 = 120.
    EXPECT_FLOAT_EQ ((float) meta.getProperty ("bpm"), 120.0f);
    EXPECT_FLOAT_EQ ((float) meta.getProperty ("tempo"), 120.0f);

    // Tags without an artist: "unknown"; the sampler loop becomes the meta's loop.
    juce::StringPairArray tags;
    tags.set ("NumSampleLoops", "1");
    // Loop points are sample positions in the file: at 8000 Hz, 800 is 0.1 seconds and 4000 is 0.5
    // seconds. They come back as the same numbers, not converted to the host's rate.
    tags.set ("Loop0Start", "800");
    tags.set ("Loop0End", "4000");
    SamplePlayer tagged;
    ASSERT_TRUE (loadAndWait (writeClip (folder.getChildFile ("tagged.wav"), 3.0, tags), &tagged));
    const auto taggedMeta = tagged.getMetaTree();
    // Lower case here, unlike the "Unknown" of a file without any tags: the two cases give
    // different defaults and both are pinned.
    EXPECT_EQ (taggedMeta.getProperty ("artist").toString(), "unknown");
    EXPECT_EQ (taggedMeta.getProperty ("album").toString(), "unknown");
    EXPECT_EQ (taggedMeta.getProperty ("loop_start").toString(), "800");
    EXPECT_EQ (taggedMeta.getProperty ("loop_end").toString(), "4000");
    EXPECT_EQ (taggedMeta.getProperty ("Loop0Start").toString(), "800") << "every tag, under its reduced key";
    // Three seconds as one measure of four beats: 4 * 60 / 3 = 80.
    EXPECT_FLOAT_EQ ((float) taggedMeta.getProperty ("bpm"), 80.0f);
}

// Follows a preview through three questions about the same clip id: a plain one, one that claims
// ownership, and one set off by the library. Only the claim carries the "owned" field.
TEST_F (PlayerClips, OwnedPreviewDownloadsItsFullClip)
{
    // With an e-mail in the user data each question also sends it, so it appears in all the field
    // lists below.
    shared->getUserData().setProperty ("email", "a@b.c", nullptr);
    ASSERT_TRUE (loadAndWait (clipFile ("snare_p.wav", 1.0)));
    EXPECT_TRUE (player->isPreviewClip());
    EXPECT_FALSE (player->canEditPreset());

    // The answer names only the preview that is already loaded, so the asset gets its id but no
    // full clip to fetch.
    answer (player->getWebClient(), "clip/get_audio_info/", infoAnswer ({ { "id", 42 }, { "preview_link", mediaLink ("1/Snares/snare_p.wav") } }));
    ASSERT_EQ ((int) asset().getProperty ("id"), 42);

    // Asking again about the clip never claims it.
    web.service.clearHits();
    player->requestClipInfo (false);
    ASSERT_EQ (requestsTo (player->getWebClient(), "clip/get_audio_info/").size(), 1u);
    EXPECT_EQ (fieldsOf (requestsTo (player->getWebClient(), "clip/get_audio_info/")[0]), fieldsFrom ({ { "id", "42" }, { "email", "a@b.c" } }));

    web.service.clearHits();
    player->setOwned (true);
    auto fullClip = requestsTo (player->getWebClient(), "clip/get_audio_info/");
    ASSERT_EQ (fullClip.size(), 1u) << "asked at once, waiting";
    EXPECT_EQ (fieldsOf (fullClip[0]), fieldsFrom ({ { "id", "42" }, { "email", "a@b.c" }, { "owned", "1" } }));

    // The library's news of an owned sample asks for the full clip as well.
    web.service.clearHits();
    // Two steps are needed: the sample is stored as owned, then a purchase answer for the same id
    // arrives at the library's own client, and that news is what makes the player ask.
    library().storeSample (infoAnswer ({ { "id", 42 }, { "owned", true } }));
    answer (library().getWebClient(), "clip/purchase/", infoAnswer ({ { "clip_id", 42 } }));
    pumpUntil ([this] { return ! web.service.hitsTo ("clip/get_audio_info/").empty(); }, 5000);
    pumpPostedCalls();
    fullClip = requestsTo (player->getWebClient(), "clip/get_audio_info/");
    // One request or several would do here, since the library's news may reach the player more
    // than once; only the content of the first is compared.
    ASSERT_FALSE (fullClip.empty());
    EXPECT_EQ (fieldsOf (fullClip[0]), fieldsFrom ({ { "id", "42" }, { "email", "a@b.c" } }));
    EXPECT_TRUE ((bool) asset().getProperty ("owned")) << "the library's mark reaches the asset";
}

// The client is told to download directly, without an asset or store entry, so it is the arrival
// of the file alone that makes the player load it.
TEST_F (PlayerClips, AFinishedDownloadLoads)
{
    const auto downloaded = SharedConstants::mediaCacheFolder().getChildFile ("1").getChildFile ("Loops").getChildFile ("loop.wav");
    serveClip ("1/Loops/loop.wav", 2.0);
    player->getWebClient().downloadToCache (mediaLink ("1/Loops/loop.wav"));
    ASSERT_TRUE (pumpUntil ([&] { return downloaded.existsAsFile() && ! player->getWebClient().isDownloading(); }, tamberlo::test::slowWorkLimitMs));
    pumpPostedCalls();
    settle (*player);
    EXPECT_EQ (juce::File (player->getClip().getPath()), downloaded);
    // The player takes the finished download out of the client's responses; one left there could
    // be handled again.
    EXPECT_TRUE (player->getWebClient().getResponses().isEmpty());
}

// A store preview keeps its mark through the cache's blank-for-"_" names: the player knows
// it for a preview, so it is neither editable nor saved as the user's own.
TEST_F (PlayerClips, ADownloadedStorePreviewStaysAPreview)
{
    // The blank replaces the "_" inside the name, but the "_p" at its end stays, and that ending
    // is what marks a preview.
    const auto cached = SharedConstants::mediaCacheFolder().getChildFile ("1/Funk/Funky Loop_p.wav");
    serveClip ("1/Funk/Funky_Loop_p.wav", 1.0);
    player->loadOnlineClip (infoAnswer ({ { "preview_link", mediaLink ("1/Funk/Funky_Loop_p.wav") } }));
    ASSERT_TRUE (pumpUntil ([&] { return cached.existsAsFile() && ! player->getWebClient().isDownloading(); }, tamberlo::test::slowWorkLimitMs));
    settle (*player);
    EXPECT_EQ (juce::File (player->getClip().getPath()), cached);
    EXPECT_TRUE (player->isPreviewClip());
    EXPECT_FALSE (player->canEditPreset());
}

// The same client fetches clips and presets, so the player has to tell the two apart when a
// download ends: this one becomes a preset request and leaves the clip empty.
TEST_F (PlayerClips, AFinishedPresetDownloadLoadsAsAPreset)
{
    const auto preset = SharedConstants::userPresetsFolder().getChildFile ("Sample Player").getChildFile ("User").getChildFile ("Drum Kit.fx");
    web.service.script ("presets/download_preset/", { "<Preset name=\"Drum Kit\"/>", 200, "application/octet-stream" });
    player->getWebClient().downloadPreset ("DrumKit", "Sample Player", "User");
    ASSERT_TRUE (web.service.waitForHits ("presets/download_preset/", 1));
    ASSERT_TRUE (pumpUntil ([&] { return ! player->getWebClient().isDownloading(); }, tamberlo::test::slowWorkLimitMs));
    pumpPostedCalls();
    EXPECT_EQ (player->getRequestedPresetName(), "Drum Kit");
    EXPECT_EQ (player->getClipLength(), 0) << "a preset is no clip";
    // TearDown leaves the presets folder alone, so the downloaded preset is removed here.
    SharedConstants::userPresetsFolder().deleteRecursively();
}

// Without a clip of its own the player follows its asset: it fetches the linked file, or loads it
// if the cache already has it.
TEST_F (PlayerClips, AnAssetReachingAnEmptyPlayerBringsItsClip)
{
    const auto link = mediaLink ("1/Store/arrived.wav");
    const auto target = SharedConstants::mediaCacheFolder().getChildFile ("1").getChildFile ("Store").getChildFile ("arrived.wav");
    // The first fetch is made to fail, so the cache stays empty and the later load can only come
    // from the file written by hand.
    web.service.script ("Media/1/Store/arrived.wav", { "", 404 });
    answer (player->getWebClient(), "clip/get_audio_info/", infoAnswer ({ { "id", 21 }, { "download_link", link } }));
    const auto fetched = downloads (player->getWebClient());
    ASSERT_EQ (fetched.size(), 1u) << "one download, however many of the asset's values changed";
    EXPECT_EQ (fetched[0].path, "Media/1/Store/arrived.wav");
    ASSERT_TRUE (pumpUntil ([&] { return ! player->getWebClient().isDownloading(); }, tamberlo::test::slowWorkLimitMs));
    EXPECT_FALSE (target.exists()) << "a 404 page is no clip";

    // With the file in the cache, a change of the asset loads it.
    writeClip (target, 1.0);
    // The title has nothing to do with the file; any change of the asset makes the player look for
    // its clip again.
    asset().setProperty ("title", "Arrived", nullptr);
    settle (*player);
    EXPECT_EQ (juce::File (player->getClip().getPath()), target);
}

// Goes through the ways an entry leads to a file: a sample by its "path", a track by its
// "audioFile", and a store entry by its link, fetched once and then taken from the cache.
TEST_F (PlayerClips, LibraryAndStoreEntriesBecomeFiles)
{
    const auto local = clipFile ("local.wav", 1.0);
    juce::ValueTree entry ("sample");
    entry.setProperty ("path", local.getFullPathName(), nullptr);
    library().getLibraryRoot().getChildWithName ("Samples").appendChild (entry, nullptr);
    juce::ValueTree track ("track");
    const auto trackFile = clipFile ("song.wav", 2.0);
    track.setProperty ("audioFile", trackFile.getFullPathName(), nullptr);
    library().getLibraryRoot().getChildWithName ("Tracks").appendChild (track, nullptr);

    // Index 0 of the samples is item 100000 itself.
    player->handleLoadMenuResult (LibraryManager::firstSampleItemId);
    EXPECT_TRUE (settlesOn (*player, local));
    player->handleLoadMenuResult (LibraryManager::firstTrackItemId);
    EXPECT_TRUE (settlesOn (*player, trackFile));

    // A store entry without a local file: its cached link, else its download.
    const auto link = mediaLink ("1/Store/store.wav");
    const auto target = SharedConstants::mediaCacheFolder().getChildFile ("1").getChildFile ("Store").getChildFile ("store.wav");
    serveClip ("1/Store/store.wav", 1.0);
    // Given both links, the player must fetch the full clip; the preview is not even served here.
    player->loadOnlineClip (infoAnswer ({ { "download_link", link }, { "preview_link", mediaLink ("1/Store/store_p.mp3") } }));
    auto fetched = downloads (player->getWebClient());
    ASSERT_EQ (fetched.size(), 1u);
    EXPECT_EQ (fetched[0].path, "Media/1/Store/store.wav");
    ASSERT_TRUE (pumpUntil ([&] { return target.existsAsFile() && ! player->getWebClient().isDownloading(); }, tamberlo::test::slowWorkLimitMs));
    EXPECT_TRUE (settlesOn (*player, target)) << "the arrived download loads";

    player->loadOnlineClip (infoAnswer ({ { "download_link", link } }));
    settle (*player);
    EXPECT_EQ (juce::File (player->getClip().getPath()), target);
    // The hits were not cleared, so the one request counted is still the first download.
    EXPECT_EQ (downloads (player->getWebClient()).size(), 1u) << "a cached link is not fetched again";
}

// Restores a state whose path leads nowhere, in three situations: with an asset to fetch from,
// without one so the service must be asked by name, and with the asset's file already cached.
TEST_F (PlayerClips, AStateWhoseFileIsMissingFetchesItsAsset)
{
    const auto link = mediaLink ("1/Pack/loop.wav");
    const auto cached = SharedConstants::mediaCacheFolder().getChildFile ("1").getChildFile ("Pack").getChildFile ("loop.wav");
    // Builds the saved tree by hand: the optional asset sits directly under the root, next to a
    // session tree that carries the clip's path.
    const auto stateWith = [&] (bool withAsset)
    {
        juce::ValueTree saved ("Sampler0");
        if (withAsset)
        {
            juce::ValueTree a ("asset");
            a.setProperty ("id", 9, nullptr);
            a.setProperty ("download_link", link, nullptr);
            saved.appendChild (a, nullptr);
        }
        // The session tree must bear the player's own state identifier, by which a restore can
        // find its part of the saved tree.
        juce::ValueTree session (player->getStateIdentifier().toString());
        juce::ValueTree child ("samplePlayer");
        child.setProperty ("path", folder.getChildFile ("gone").getChildFile ("loop.wav").getFullPathName(), nullptr);
        session.appendChild (child, nullptr);
        saved.appendChild (session, nullptr);
        return saved;
    };

    // A 404 keeps the clip out of the cache, so the next player starts from the same situation.
    web.service.script ("Media/1/Pack/loop.wav", { "", 404 });
    player->restoreState (stateWith (true));
    auto fetched = downloads (player->getWebClient());
    ASSERT_EQ (fetched.size(), 1u);
    EXPECT_EQ (fetched[0].path, "Media/1/Pack/loop.wav");
    EXPECT_EQ (player->getClipLength(), 0);

    // Without an asset the service is asked by the file's name, waiting, and its answer fetched.
    SamplePlayer fresh;
    web.service.clearHits();
    web.service.scriptJson ("clip/get_audio_info/", jsonOf (infoAnswer ({ { "id", 9 }, { "download_link", link } })).toStdString());
    fresh.restoreState (stateWith (false));
    // Read straight from the service, without waiting for the queue: requestsTo() would also
    // accept a question sent after the restore had returned.
    const auto info = web.service.hitsTo ("clip/get_audio_info/");
    ASSERT_FALSE (info.empty()) << "asked before the restore returns";
    EXPECT_EQ (fieldsOf (info[0]), fieldsFrom ({ { "filename", "loop.wav" } }));
    fetched = downloads (fresh.getWebClient());
    ASSERT_FALSE (fetched.empty());
    for (const auto& h : fetched)
        EXPECT_EQ (h.path, "Media/1/Pack/loop.wav");
    // The failed fetch has to be over before the clip is written to the same place in the cache.
    ASSERT_TRUE (pumpUntil ([&] { return ! fresh.getWebClient().isDownloading(); }, tamberlo::test::slowWorkLimitMs));

    // Once it is in the cache, the state loads it.
    writeClip (cached, 1.0);
    SamplePlayer again;
    again.restoreState (stateWith (true));
    settle (again);
    EXPECT_EQ (juce::File (again.getClip().getPath()), cached);
}

// Saving a session also writes the cues, loop points and play mode into the library entry with the
// clip's path, leaving its other properties alone.
TEST_F (PlayerClips, ASavedPlayersPointsReachItsLibraryEntry)
{
    const auto file = clipFile ("entry.wav", 1.0);
    juce::ValueTree entry ("sample");
    entry.setProperty ("path", file.getFullPathName(), nullptr);
    entry.setProperty ("title", "Entry", nullptr);
    // The appended tree and "entry" are the same node, so what the player writes in the library is
    // read back through this variable.
    library().getLibraryRoot().getChildWithName ("Samples").appendChild (entry, nullptr);
    ASSERT_TRUE (loadAndWait (file));

    player->setCue (3, 0.4f);
    player->getLoopIn().setRealValue (0.25f);
    player->getLoopOut().setRealValue (0.75f);
    juce::ValueTree session ("SamplePlayer");
    player->saveExtraState (session);

    EXPECT_FLOAT_EQ ((float) entry.getProperty ("playPoint3"), 0.4f);
    EXPECT_FLOAT_EQ ((float) entry.getProperty ("loopPoint0"), 0.25f);
    EXPECT_FLOAT_EQ ((float) entry.getProperty ("loopPoint1"), 0.75f);
    EXPECT_EQ ((int) entry.getProperty ("playMode"), player->getPlayMode());
    EXPECT_EQ (entry.getProperty ("title").toString(), "Entry");
}

// Three saves of the same player: a session save sends nothing, a preset save sends the user's
// clip, and a later preset save sends nothing because the clip now has a store id.
TEST_F (PlayerClips, UploadsOnlyBeforeAnExplicitSaveAndOnlyTheUsersOwnClip)
{
    shared->getUserData().setProperty ("id", 7, nullptr);
    const auto take = clipFile ("my_take.wav", 1.0);
    ASSERT_TRUE (loadAndWait (take));
    // Loading the file has already asked the service about it, so those hits are dropped first.
    web.service.clearHits();

    juce::ValueTree session ("SamplePlayer");
    player->saveExtraState (session);
    EXPECT_TRUE (requestsTo (player->getWebClient(), "clip/upload_audio/").empty()) << "a session save uploads nothing";

    web.service.scriptJson ("clip/upload_audio/", jsonOf (infoAnswer ({ { "id", 88 }, { "download_link", mediaLink ("7/User/my_take.wav") } })).toStdString());
    // On the message thread the upload runs on a worker; its answer comes back here.
    const auto began = juce::Time::getMillisecondCounter();
    player->beforePresetSave (false);
    EXPECT_LT (juce::Time::getMillisecondCounter() - began, 1000u);
    // The asset gets its id only when the answer is handled on this thread, so messages must be
    // pumped until then.
    ASSERT_TRUE (pumpUntil ([this] { return asset().hasProperty ("id"); }, tamberlo::test::slowWorkLimitMs));
    const auto uploads = requestsTo (player->getWebClient(), "clip/upload_audio/");
    ASSERT_EQ (uploads.size(), 1u);
    // The title is made from the file name: "my_take" becomes "My Take".
    EXPECT_EQ (fieldsOf (uploads[0]), fieldsFrom ({ { "user_id", "7" }, { "title", "My Take" }, { "pack", "User" } }));
    ASSERT_EQ (uploads[0].files.size(), 1u);
    EXPECT_EQ (uploads[0].files[0].name, "audio_file");
    EXPECT_EQ (uploads[0].files[0].fileName, "my_take.wav");
    EXPECT_EQ (uploads[0].files[0].contentType, "audio/wav");
    EXPECT_EQ ((int) asset().getProperty ("id"), 88) << "the stored clip is the preset's asset";

    player->beforePresetSave (true);
    pumpPostedCalls();
    // The hits still hold the first upload, so a count of one means that no second was sent.
    EXPECT_EQ (requestsTo (player->getWebClient(), "clip/upload_audio/").size(), 1u) << "a clip of the store is not uploaded";
}

// The request is looked for at the library's client, not the player's, since the library has to
// learn of the purchase when the answer arrives.
TEST_F (PlayerClips, PurchaseGoesThroughTheLibrarysClient)
{
    shared->getUserData().setProperty ("id", 7, nullptr);
    player->getMetaTree().getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 64, nullptr);
    player->purchaseClip();
    const auto purchases = requestsTo (library().getWebClient(), "clip/purchase/");
    ASSERT_EQ (purchases.size(), 1u);
    EXPECT_EQ (fieldsOf (purchases[0]), fieldsFrom ({ { "user_id", "7" }, { "clip_id", "64" } }));
}

// Checks the menu's content for a plain user, then which result ids act, and last what an
// administrator is offered.
TEST_F (PlayerClips, TheLoadMenuAndItsResults)
{
    juce::PopupMenu menu;
    player->getLoadMenu (menu);
    juce::Array<int> ids;
    juce::StringArray subMenus;
    // The iterator stays on the top level, so entries inside the Samples and Tracks menus are not
    // listed; items with id 0, such as separators, are skipped.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        if (it.getItem().subMenu != nullptr)
            subMenus.add (it.getItem().text);
        else if (it.getItem().itemID != 0)
            ids.add (it.getItem().itemID);
    }
    EXPECT_EQ (subMenus, juce::StringArray ({ "Samples", "Tracks" }));
    EXPECT_EQ (ids, juce::Array<int> ({ 217, 219, 220 })) << "no administrator tool for a user";
    EXPECT_EQ (SamplePlayer::getLoadMenuOwner(), player.get());
    EXPECT_EQ (SamplePlayer::getLoadDialogPatterns(), "*.wav;*.aif;*.aiff;*.flac;*.mp3");

    int scans = 0, browsers = 0;
    LibraryManager::setScanWindowOpener ([&scans] (LibraryManager&) { ++scans; });
    // Counting 100 for any other player makes the sum differ from 1 if the wrong one is handed
    // over.
    SamplePlayer::onBrowseOnline = [&browsers, this] (SamplePlayer& p) { browsers += &p == player.get() ? 1 : 100; };

    // Learn ids and everything else outside the menu's own ids do nothing.
    for (const int id : { -3, 0, 1, 2, 3, 216, 218, 224, 99999 })
        player->handleLoadMenuResult (id);
    // One of these two ids opens the scan window and the other the online browser, so each counter
    // must end at exactly 1. The id 225 is sent while nobody is an administrator and must do
    // nothing.
    player->handleLoadMenuResult (219);
    player->handleLoadMenuResult (220);
    player->handleLoadMenuResult (225);
    EXPECT_EQ (scans, 1);
    EXPECT_EQ (browsers, 1);
    EXPECT_EQ (player->getClipScanner(), nullptr) << "only for an administrator";

    // The address must be in the list of accounts and also be the signed-in user's; the menu is
    // then built anew, since the first one was filled before.
    shared->setAdministratorAccounts ({ "admin@brasswick.example" });
    shared->getUserData().setProperty ("email", "admin@brasswick.example", nullptr);
    shared->getUserData().setProperty ("id", 1, nullptr);
    juce::PopupMenu adminMenu;
    player->getLoadMenu (adminMenu);
    bool offered = false;
    for (juce::PopupMenu::MenuItemIterator it (adminMenu); it.next();)
        offered = offered || it.getItem().itemID == 225;
    EXPECT_TRUE (offered);
    EXPECT_EQ (player->getClipLength(), 0);
}

// The player knows no dialog itself: it asks through a registered opener, keeps the object it gets
// back, and loads what the callback delivers.
TEST_F (PlayerClips, TheLoadFileItemAsksTheUiForAFileAndLoadsTheChoice)
{
    // Without the UI nothing opens.
    player->handleLoadMenuResult (SamplePlayer::loadFileItemId);
    EXPECT_FALSE (player->hasAudio());

    // Reports its own destruction through a flag outside it, which can therefore still be read
    // when the dialog is gone.
    struct Dialog : EditorRegistry::OpenDialog
    {
        explicit Dialog (bool& closed)
            : closed (closed)
        {
        }
        ~Dialog() override { closed = true; }
        bool& closed;
    };
    struct Asked
    {
        juce::String title, patterns;
        bool foldersToo = false;
        EditorRegistry::FileChosen chosen;
    };
    juce::Array<Asked> asked;
    bool closed = false;
    // The opener only records what it was asked and keeps the callback, so the test itself plays
    // the user who picks a file.
    EditorRegistry::setFileOpener (
        [&] (const juce::String& title, const juce::String& patterns, bool foldersToo,
             EditorRegistry::FileChosen chosen) -> std::unique_ptr<EditorRegistry::OpenDialog>
        {
            asked.add ({ title, patterns, foldersToo, std::move (chosen) });
            return std::make_unique<Dialog> (closed);
        });

    player->handleLoadMenuResult (SamplePlayer::loadFileItemId);
    ASSERT_EQ (asked.size(), 1);
    EXPECT_EQ (asked[0].title, "Load Audio");
    EXPECT_EQ (asked[0].patterns, SamplePlayer::getLoadDialogPatterns());
    EXPECT_TRUE (asked[0].foldersToo);

    const auto file = clipFile ("chosen.wav", 1.0);
    // Calling the stored callback is the moment of choice; the file is loaded only from here on.
    asked[0].chosen (file);
    EXPECT_TRUE (settle (*player));
    EXPECT_EQ (juce::File (player->getClip().getPath()), file);

    // The dialog stays open as long as its player, and a late answer reaches nobody.
    EXPECT_FALSE (closed);
    // Destroying the player destroys the dialog it owns. The callback kept in "asked" outlives
    // both, and the call below must find that its player is gone.
    player.reset();
    EXPECT_TRUE (closed);
    asked[0].chosen (file);
    pumpPostedCalls();
}

// Offers links and finished downloads that lead outside the places the player loads from. For each
// one the clip, the asset and the files outside must stay as they were, nothing may be fetched,
// and the answer must not stay in the client's list.
TEST_F (PlayerClips, HostileAnswersAreDropped)
{
    const auto kept = clipFile ("kept.wav", 1.0);
    ASSERT_TRUE (loadAndWait (kept));
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // A real, readable clip outside the cache: were it accepted, it would load and the path check
    // would show it.
    const auto victim = writeClip (home.getChildFile ("victim.wav"), 1.0);
    const auto victimPreset = home.getChildFile ("victim.fx");
    victimPreset.replaceWithText ("<Preset name=\"victim\" pack=\"Core\"/>");
    const auto cache = SharedConstants::mediaCacheFolder();
    // The folder has to exist before a link can be made in it.
    cache.createDirectory();
    const auto linked = cache.getChildFile ("linked.wav");
    // By its path this file lies in the cache, while its content lies in the home directory, so
    // comparing paths as text would not tell it from a cached clip.
    ASSERT_TRUE (victim.createSymbolicLink (linked, true));
    // With its extension the name is 304 characters, more than the 255 bytes common file systems
    // allow for one name.
    const auto hugeName = juce::String::repeatedString ("x", 300);

    // The address decides the way in: one starting with "file" is stored as a finished download
    // with its text, any other is a service path that returns the answer tree.
    struct Case
    {
        const char* what;
        juce::String address, text;
        juce::ValueTree answer;
    };
    // The id 77 is what would give an accepted answer away, as the asset must have no id
    // afterwards.
    const auto info = [] (const juce::String& link) { return infoAnswer ({ { "id", 77 }, { "download_link", link } }); };
    const auto preview = [] (const juce::String& link) { return infoAnswer ({ { "id", 77 }, { "preview_link", link } }); };
    const auto fileAnswer = [] (const juce::String& path) { return juce::String ("file://") + path; };
    const Case cases[] = {
        { "a link to another host", "clip/get_audio_info/", {}, info ("https://elsewhere.example/API/Media/1/x.wav") },
        { "a link on another scheme", "clip/get_audio_info/", {}, info (API_Adaptor::getServiceAddress().replace ("http://", "ftp://") + "Media/1/x.wav") },
        { "a link with steps up", "clip/get_audio_info/", {}, info (mediaLink ("../../../../victim.wav")) },
        { "a link that is a local path", "clip/get_audio_info/", {}, preview (victim.getFullPathName()) },
        { "a link to a local file", "clip/get_audio_info/", {}, info (juce::URL (victim).toString (false)) },
        { "a link without a name", "clip/get_audio_info/", {}, info (mediaLink ("")) },
        { "a link with a huge name", "clip/get_audio_info/", {}, preview (mediaLink (hugeName + ".wav")) },
        { "a download outside the cache", fileAnswer (victim.getFullPathName()), victim.getFullPathName(), {} },
        { "a download stepping out of the cache", fileAnswer (cache.getFullPathName() + "/../../../victim.wav"),
          cache.getFullPathName() + "/../../../victim.wav", {} },
        { "a preset download outside the presets", fileAnswer (victimPreset.getFullPathName()), victimPreset.getFullPathName(), {} },
        { "a download linked out of the cache", fileAnswer (linked.getFullPathName()), linked.getFullPathName(), {} },
        { "a download without a name", "file://", {}, {} },
        { "a download with a huge name", fileAnswer (cache.getFullPathName() + "/" + hugeName + ".wav"), cache.getFullPathName() + "/" + hugeName + ".wav", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Cleared in each round, so a fetch is counted against the case that caused it.
        web.service.clearHits();
        // Service answers come over the connection; finished downloads are stored as the
        // download threads store them.
        if (c.address.startsWith ("file"))
            player->getWebClient().addResponse (juce::URL (c.address), c.text);
        else
            answer (player->getWebClient(), c.address.toStdString(), c.answer);
        pumpPostedCalls();
        settle (*player);

        EXPECT_EQ (juce::File (player->getClip().getPath()), kept) << "the player keeps its clip";
        EXPECT_FALSE (asset().hasProperty ("id")) << "the answer is not the asset";
        EXPECT_TRUE (downloads (player->getWebClient()).empty()) << "nothing is fetched";
        EXPECT_TRUE (player->getWebClient().getResponses().isEmpty()) << "the answer is dropped";
        EXPECT_TRUE (victim.existsAsFile());
        EXPECT_TRUE (victimPreset.existsAsFile());
        // A preset taken in would be copied under the user's presets, possibly in a pack's folder,
        // so the search goes through all subfolders.
        EXPECT_FALSE (SharedConstants::userPresetsFolder().findChildFiles (juce::File::findFiles, true, "victim*").size() > 0);
    }

    // Library and store entries with such links fetch nothing either.
    for (const auto& link : { juce::String ("https://elsewhere.example/API/Media/1/x.wav"), mediaLink ("../../victim.wav"), victim.getFullPathName() })
    {
        // These entries go in through loadOnlineClip() and not as answers, so the links have to be
        // refused on that way as well.
        SCOPED_TRACE (link);
        web.service.clearHits();
        player->loadOnlineClip (infoAnswer ({ { "download_link", link } }));
        settle (*player);
        EXPECT_TRUE (downloads (player->getWebClient()).empty());
        EXPECT_EQ (juce::File (player->getClip().getPath()), kept);
    }

    // TearDown clears the cache and the temporary folder but not the home directory, so the two
    // files there are deleted here, after the link that points to one of them.
    linked.deleteFile();
    victim.deleteFile();
    victimPreset.deleteFile();
}
