/*
 * Drives the web client and the clip library against a scripted loopback service, then checks
 * which requests went out, which calls were refused and which files arrived. A test usually
 * scripts an answer for a path, makes the call and compares the requests the service recorded.
 * Calls that queue their work need waitForQueue before hits are counted, since a request still
 * waiting would be missed; its own marker request is part of any overall total. Downloads land in
 * the shared media cache, so tests delete what they fetched where a leftover would change a later
 * result.
 */
#include "core/shared/Notices.h"
#include "core/shared/SharedConstants.h"
#include "online/LibraryManager.h"
#include "support/LibraryFiles.h"
#include "support/MessagePump.h"
#include "support/WebService.h"

#include <gtest/gtest.h>

using namespace tamberlo::test;

namespace
{
// The block is zero-filled. For a size of 0, JUCE's replaceWithData deletes the file instead of
// writing an empty one, so the caller starts without leftovers of an earlier run.
juce::File writeBytes (const juce::String& name, size_t bytes)
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    juce::MemoryBlock block (bytes, true);
    file.replaceWithData (block.getData(), block.getSize());
    return file;
}

} // namespace

TEST (ClipRequests, PurchaseNeedsASignedInUser)
{
    ServiceScope scope;
    API_Adaptor client;
    {
        UserScope nobody (-1);
        client.purchaseClip (12);
        // The result is not checked here: after a time-out the comparison below fails and prints
        // the text that was shown instead.
        pumpUntil ([]
                   { return getLastDisplayWindowText() == "Not Logged In!"; },
                   2000);
        EXPECT_EQ (getLastDisplayWindowText(), "Not Logged In!");
    }
    {
        UserScope signedIn (7, "a@b.c");
        // The refused id goes first and the hits are never cleared, so a request made for it, or
        // for the anonymous call above, would add to the single one expected below.
        client.purchaseClip (-1);
        client.purchaseClip (12);
        ASSERT_TRUE (scope.service.waitForHits ("clip/purchase/", 1));
        waitForQueue (client, scope);
        const auto requests = scope.service.hitsTo ("clip/purchase/");
        ASSERT_EQ (requests.size(), 1u) << "nobody signed in or no clip: no request";
        EXPECT_EQ (requests[0].method, "POST");
        // Compared as a vector, so the order of the fields counts as well as their names.
        EXPECT_EQ (requests[0].fieldNames(), (std::vector<std::string> { "user_id", "clip_id" }));
        EXPECT_EQ (fieldsOf (requests[0]), fieldsFrom ({ { "user_id", "7" }, { "clip_id", "12" } }));
    }
}

TEST (ClipRequests, UploadRefusesMissingOversizedOrAnonymousClips)
{
    ServiceScope scope;
    scope.service.scriptJson ("clip/upload_audio/", R"({"id": 55})");
    const auto small = writeBytes ("tamberlo_upload_take.wav", 64);
    const auto tooLarge = writeBytes ("tamberlo-upload-large.wav", 0);
    // A sparse file reports the size without taking the disk.
    {
        // The inner scope closes the stream, which writes out its buffered byte before the size is
        // read.
        juce::FileOutputStream out (tooLarge);
        ASSERT_TRUE (out.openedOk());
        // Seeking to the limit and writing one byte makes the file maxUploadBytes + 1 long, just
        // one over.
        ASSERT_TRUE (out.setPosition (API_Adaptor::maxUploadBytes));
        out.writeByte (1);
    }
    ASSERT_GT (tooLarge.getSize(), API_Adaptor::maxUploadBytes);

    API_Adaptor client;
    {
        // The file itself is acceptable here, as the later upload shows, so the missing user is
        // the only ground for refusal.
        UserScope nobody (-1);
        EXPECT_FALSE (client.uploadClip (small, "User", true).isValid());
    }

    UserScope signedIn (7);
    EXPECT_FALSE (client.uploadClip (tooLarge, "User", true).isValid());
    EXPECT_FALSE (client.uploadClip (small.getSiblingFile ("missing.wav"), "User", true).isValid());
    // Covers all three refusals above, the anonymous one included.
    EXPECT_TRUE (scope.service.hits().empty());

    const auto answer = client.uploadClip (small, "Drums", true);
    EXPECT_EQ ((int) answer.getProperty ("id"), 55);
    client.uploadClip (small, {}, false);
    ASSERT_TRUE (scope.service.waitForHits ("clip/upload_audio/", 2));

    const auto requests = scope.service.hitsTo ("clip/upload_audio/");
    ASSERT_EQ (requests.size(), 2u);
    // The title comes from the file name: "tamberlo_upload_take.wav" loses its extension, its
    // underscores become spaces and each word gets a capital.
    EXPECT_EQ (fieldsOf (requests[0]), fieldsFrom ({ { "user_id", "7" }, { "title", "Tamberlo Upload Take" }, { "pack", "Drums" } }));
    ASSERT_EQ (requests[0].files.size(), 1u);
    EXPECT_EQ (requests[0].files[0].name, "audio_file");
    EXPECT_EQ (requests[0].files[0].contentType, "audio/wav");
    EXPECT_EQ (requests[0].files[0].content.size(), 64u);
    EXPECT_EQ (fieldsOf (requests[1]), fieldsFrom ({ { "user_id", "7" }, { "title", "Tamberlo Upload Take" } }))
        << "no pack field for an empty pack";
    EXPECT_EQ (requests[1].files.size(), 1u);

    small.deleteFile();
    tooLarge.deleteFile();
}

// Each case plants its link as the download_link of the service's answer; downloadClip has to
// judge that link before fetching it. The request for the answer is made in every case, so only
// the hits after it tell a fetch from a refusal.
TEST (ClipRequests, ClipDownloadFetchesOnlyTheServicesLinks)
{
    ServiceScope scope;
    UserScope signedIn (7, "a@b.c");
    const auto base = API_Adaptor::getServiceAddress();
    struct Case
    {
        const char* what;
        juce::String link;
        bool fetched;
    };
    // Comparing only the beginning of a link is not enough. The escaped one starts with the media
    // address, but %2e%2e decodes to "..", so 1/../../../../kick.wav goes down one folder and up
    // four, ending three levels above the media folder.
    const Case cases[] = {
        { "the service's media", scope.mediaLink ("1/Kicks/kick.wav"), true },
        { "another host", "https://elsewhere.example/API/Media/1/kick.wav", false },
        { "a host that only begins like the service's", base.replace ("127.0.0.1:", "127.0.0.1.evil.example:") + "Media/1/kick.wav", false },
        { "a user part before the host", base.replace ("://", "://me@") + "Media/1/kick.wav", false },
        { "another port", base.replace (juce::String (scope.service.getPort()), juce::String (scope.service.getPort() + 1)) + "Media/1/kick.wav", false },
        { "a step out of the cache", scope.mediaLink ("../../../kick.wav"), false },
        { "an escaped step out", scope.mediaLink ("1/%2e%2e/%2e%2e/%2e%2e/%2e%2e/kick.wav"), false },
        { "outside the media folder", base + "kick.wav", false },
        { "a folder, no file name", scope.mediaLink (""), false },
        { "a huge name", scope.mediaLink (juce::String::repeatedString ("k", 400).toStdString() + ".wav"), false },
        { "a local file", "file:///etc/passwd", false },
    };
    scope.service.script ("Media/1/Kicks/kick.wav", { "kick", 200, "audio/wav" });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        scope.service.clearHits();
        // The preview_link is valid but must not be used: fetching never.mp3 in place of a refused
        // download_link would raise the total at the end of the loop.
        scope.service.scriptJson ("clip/get_audio_info/", ("{\"download_link\": \"" + c.link + "\", \"preview_link\": \"" + scope.mediaLink ("1/Kicks/never.mp3") + "\"}").toStdString());
        // A new client for each case, so no queued download is carried into the next count.
        API_Adaptor client;
        client.downloadClip (31, "Kicks", true);

        // Read without waiting: the request has been answered by the time downloadClip returns.
        const auto info = scope.service.hitsTo ("clip/get_audio_info/");
        ASSERT_EQ (info.size(), 1u);
        EXPECT_EQ (fieldsOf (info[0]), fieldsFrom ({ { "id", "31" }, { "email", "a@b.c" }, { "pack", "Kicks" }, { "owned", "1" } }));
        EXPECT_EQ (info[0].fieldNames(), (std::vector<std::string> { "id", "email", "pack", "owned" }));
        EXPECT_TRUE (client.getResponses().isEmpty()) << "the answer is the call's own";
        waitForQueue (client, scope);
        if (c.fetched)
        {
            // The cache repeats the link's path below Media/, here 1/Kicks/kick.wav.
            const auto kick = SharedConstants::mediaCacheFolder().getChildFile ("1/Kicks/kick.wav");
            ASSERT_TRUE (pumpUntil ([&]
                                    { return kick.existsAsFile(); },
                                    slowWorkLimitMs));
            EXPECT_EQ (kick.loadFileAsString(), "kick");
            // The next test fetches to this same path, and a file already there would not be
            // fetched again.
            kick.deleteFile();
        }
        const auto all = scope.service.hits();
        EXPECT_EQ (all.size(), c.fetched ? 3u : 2u) << "the answer, the marker and only a fetch of the service's file";
    }

    scope.service.clearHits();
    API_Adaptor client;
    client.downloadClip (-1, {}, false);
    EXPECT_TRUE (scope.service.hits().empty());
}

TEST (ClipRequests, AnEqualDownloadWaitingIsDropped)
{
    ServiceScope scope;
    // The long delay keeps the first download unfinished until releaseDelays, so the repeated
    // calls meet it waiting or running.
    scope.service.script ("Media/1/Kicks/kick.wav", { "kick", 200, "audio/wav", 60000 });
    API_Adaptor client;
    const auto link = scope.mediaLink ("1/Kicks/kick.wav");
    const auto target = SharedConstants::mediaCacheFolder().getChildFile ("1/Kicks/kick.wav");
    client.downloadToCache (link);
    client.downloadToCache (link);
    ASSERT_TRUE (scope.service.waitForHits ("Media/1/Kicks/kick.wav", 1));
    EXPECT_TRUE (client.isDownloading (target.getFullPathName()));
    // The service has been asked by now, so this repeat meets a running download; the one before
    // may have met a waiting one.
    client.downloadToCache (link);
    waitForQueue (client, scope);
    EXPECT_EQ (scope.service.hitsTo ("Media/1/Kicks/kick.wav").size(), 1u) << "waiting or running, an equal download is not sent again";

    // Once the file has arrived it is not fetched again.
    scope.service.releaseDelays();
    // Both conditions matter: with no download left running, only the file's presence can explain
    // why the next call sends nothing.
    ASSERT_TRUE (pumpUntil ([&]
                            { return target.existsAsFile() && ! client.isDownloading(); },
                            slowWorkLimitMs));
    client.downloadToCache (link);
    waitForQueue (client, scope);
    EXPECT_EQ (scope.service.hitsTo ("Media/1/Kicks/kick.wav").size(), 1u);
    target.deleteFile();
}

TEST (ClipLibrary, LookupsAndMenus)
{
    // Comes before the library is built, so that the four samples added below are its only ones
    // and index 4 lies past the end.
    freshLibraryFolder ("tamberlo-lookups");
    LibraryManager library;
    ASSERT_TRUE (waitUntilLoaded (library));
    auto samples = library.getLibraryRoot().getChildWithName ("Samples");
    auto tracks = library.getLibraryRoot().getChildWithName ("Tracks");
    const auto entry = [] (const char* artist, const char* title, const juce::String& path)
    {
        juce::ValueTree e ("sample");
        e.setProperty ("artist", artist, nullptr);
        e.setProperty ("title", title, nullptr);
        e.setProperty ("path", path, nullptr);
        return e;
    };
    samples.appendChild (entry ("Zed", "Snare", "/s/snare.wav"), nullptr);
    samples.appendChild (entry ("Ann", "Kick", "/s/kick.wav"), nullptr);
    samples.appendChild (entry ("Ann", "Hat", "/s/hat.wav"), nullptr);
    // Its path differs from its audioFile, so a lookup of /s/clap.wav can succeed only through the
    // latter.
    auto byAudioFile = entry ("Ann", "Clap", "/s/clap-source.wav");
    byAudioFile.setProperty ("audioFile", "/s/clap.wav", nullptr);
    samples.appendChild (byAudioFile, nullptr);
    tracks.appendChild (entry ("Bo", "Song", "/t/song.wav"), nullptr);
    // Shares /s/kick.wav with a sample to show which list wins. ValueTree copies refer to one node
    // and == compares nodes, so the kept handle identifies the exact entry found.
    auto sharedPath = entry ("Bo", "Kick Track", "/s/kick.wav");
    tracks.appendChild (sharedPath, nullptr);

    EXPECT_EQ (library.findSampleByPath ("/s/clap.wav"), byAudioFile) << "by \"audioFile\" when no \"path\" matches";
    EXPECT_EQ (library.findSampleByPath ("/s/kick.wav"), sharedPath) << "tracks come first";
    EXPECT_FALSE (library.findSampleByPath ("/s/none.wav").isValid());
    EXPECT_FALSE (library.findSampleByPath ({}).isValid());
    EXPECT_FALSE (library.getSampleAt (4).isValid());
    EXPECT_FALSE (library.getSampleAt (-1).isValid());

    // Sorted by artist, then title; an item's id leads back to its entry.
    const auto menu = library.getSampleArtists();
    juce::StringArray seen;
    // The true makes the iterator enter submenus; items that merely open one are skipped below,
    // leaving the entries themselves.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
            continue;
        EXPECT_GE (item.itemID, LibraryManager::firstSampleItemId);
        EXPECT_EQ (library.getSampleAt (item.itemID - LibraryManager::firstSampleItemId).getProperty ("title").toString(), item.text);
        seen.add (item.text);
    }
    // Added as Snare, Kick, Hat, Clap: Ann's three come first in title order, then Zed's Snare.
    EXPECT_EQ (seen, juce::StringArray ({ "Clap", "Hat", "Kick", "Snare" }));

    const auto trackMenu = library.getTrackArtists();
    for (juce::PopupMenu::MenuItemIterator it (trackMenu, true); it.next();)
        if (it.getItem().subMenu == nullptr)
        {
            const auto id = it.getItem().itemID;
            EXPECT_GE (id, LibraryManager::firstTrackItemId) << "track ids meet no other item of the menus";
            EXPECT_EQ (library.getTrackAt (id - LibraryManager::firstTrackItemId).getProperty ("title").toString(), it.getItem().text);
        }
}

TEST (ClipLibrary, DownloadsRescansAndTheScanWindowHook)
{
    ServiceScope scope;
    scope.service.script ("Media/news/art.png", { "png", 200, "image/png" });
    LibraryManager library;
    // Must send nothing: a request for it would show in the total of two hits below.
    library.downloadURL ("not an address");

    const auto link = scope.mediaLink ("news/art.png");
    library.downloadURL (link);
    library.downloadURL (link);
    const auto pack = SharedConstants::mediaCacheFolder().getChildFile ("news/art.png");
    ASSERT_TRUE (pumpUntil ([&]
                            { return pack.existsAsFile(); },
                            slowWorkLimitMs));
    EXPECT_TRUE (pack.isAChildOf (SharedConstants::userDownloadsFolder()));
    waitForQueue (library.getWebClient(), scope);
    EXPECT_EQ (scope.service.hitsTo ("Media/news/art.png").size(), 1u);
    EXPECT_EQ (scope.service.hits().size(), 2u) << "one download and the marker";

    const auto watched = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tamberlo-watched");
    watched.createDirectory();
    SharedConstants::userDownloadsFolder().createDirectory();
    library.rescanFolders (watched.getFullPathName());
    library.rescanFolders (watched.getFullPathName());
    library.rescanFolders ("/no/such/folder");
    // The watched folder counts once although given twice, and the folder that does not exist is
    // still listed: 1 + 1 + 1 = 3.
    EXPECT_EQ (library.getLibraryRoot().getChildWithName ("directories").getNumChildren(), 3) << "the samples' downloads, then the two given";

    int opened = 0;
    LibraryManager::setScanWindowOpener (nullptr);
    library.showScanForAudioWindow();
    // Adds 1 when asked for this library and 100 for another, so a final 1 proves a single call
    // with the right one.
    LibraryManager::setScanWindowOpener ([&opened, &library] (LibraryManager& asked)
                                         { opened += &asked == &library ? 1 : 100; });
    library.showScanForAudioWindow();
    // The opener is set on the class and holds references to two locals, so it has to be removed
    // before they go out of scope.
    LibraryManager::setScanWindowOpener (nullptr);
    EXPECT_EQ (opened, 1);
}
