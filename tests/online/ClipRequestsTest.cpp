#include "core/shared/Notices.h"
#include "core/shared/SharedConstants.h"
#include "online/LibraryManager.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
// A signed-in (or signed-out) user for the requests of one test, and nobody afterwards.
struct UserScope
{
    explicit UserScope (int id, const juce::String& email = {})
    {
        if (id != -1)
            user.setProperty ("id", id, nullptr);
        if (email.isNotEmpty())
            user.setProperty ("email", email, nullptr);
        API_Adaptor::setUserTree (user);
    }
    ~UserScope() { API_Adaptor::setUserTree (previous); }

    juce::ValueTree previous = API_Adaptor::getUserTree();
    juce::ValueTree user { "userData" };
};

juce::StringPairArray fieldsOf (std::initializer_list<std::pair<const char*, juce::String>> pairs)
{
    juce::StringPairArray fields;
    for (const auto& [key, value] : pairs)
        fields.set (key, value);
    return fields;
}

juce::File writeBytes (const juce::String& name, size_t bytes)
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    juce::MemoryBlock block (bytes, true);
    file.replaceWithData (block.getData(), block.getSize());
    return file;
}

juce::String serviceLink (const juce::String& rest)
{
    return API_Adaptor::getServiceAddress().upToLastOccurrenceOf ("/API/", false, false) + "/API/Media/" + rest;
}
} // namespace

TEST (ClipRequests, PurchaseNeedsASignedInUser)
{
    API_Adaptor client;
    {
        UserScope nobody (-1);
        client.purchaseClip (12);
        EXPECT_TRUE (client.getRequests().isEmpty());
        tamberlo::test::pumpUntil ([] { return getLastDisplayWindowText() == "Not Logged In!"; }, 2000);
        EXPECT_EQ (getLastDisplayWindowText(), "Not Logged In!");
    }
    {
        UserScope signedIn (7, "a@b.c");
        client.purchaseClip (-1);
        EXPECT_TRUE (client.getRequests().isEmpty()) << "no clip, no request";
        client.purchaseClip (12);
        const auto requests = client.getRequests();
        ASSERT_EQ (requests.size(), 1);
        EXPECT_EQ (requests[0].path, "clip/purchase/");
        EXPECT_EQ (requests[0].fields, fieldsOf ({ { "user_id", "7" }, { "clip_id", "12" } }));
        EXPECT_FALSE (requests[0].wait);
    }
}

TEST (ClipRequests, UploadRefusesMissingOversizedOrAnonymousClips)
{
    const auto small = writeBytes ("tamberlo_upload_take.wav", 64);
    const auto tooLarge = writeBytes ("tamberlo-upload-large.wav", 0);
    // A sparse file reports the size without taking the disk.
    {
        juce::FileOutputStream out (tooLarge);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition (API_Adaptor::maxUploadBytes));
        out.writeByte (1);
    }
    ASSERT_GT (tooLarge.getSize(), API_Adaptor::maxUploadBytes);

    API_Adaptor client;
    {
        UserScope nobody (-1);
        EXPECT_FALSE (client.uploadClip (small, "User", true).response.isValid());
    }

    UserScope signedIn (7);
    EXPECT_FALSE (client.uploadClip (tooLarge, "User", true).response.isValid());
    EXPECT_FALSE (client.uploadClip (small.getSiblingFile ("missing.wav"), "User", true).response.isValid());
    EXPECT_TRUE (client.getRequests().isEmpty());

    juce::ValueTree stored ("response");
    stored.setProperty ("id", 55, nullptr);
    client.setCannedAnswer ("clip/upload_audio/", stored);
    const auto answer = client.uploadClip (small, "Drums", true).response;
    EXPECT_EQ ((int) answer.getProperty ("id"), 55);
    client.uploadClip (small, {}, false);

    const auto requests = client.getRequests();
    ASSERT_EQ (requests.size(), 2);
    EXPECT_EQ (requests[0].path, "clip/upload_audio/");
    EXPECT_EQ (requests[0].fields, fieldsOf ({ { "user_id", "7" }, { "title", "Tamberlo Upload Take" }, { "pack", "Drums" }, { "audio_file", small.getFullPathName() }, { "audio_file_type", "audio/wav" } }));
    EXPECT_TRUE (requests[0].wait);
    EXPECT_EQ (requests[0].timeoutMs, API_Adaptor::uploadTimeoutMs);
    EXPECT_EQ (requests[1].fields, fieldsOf ({ { "user_id", "7" }, { "title", "Tamberlo Upload Take" }, { "audio_file", small.getFullPathName() }, { "audio_file_type", "audio/wav" } }))
        << "no pack field for an empty pack";
    EXPECT_FALSE (requests[1].wait);

    small.deleteFile();
    tooLarge.deleteFile();
}

TEST (ClipRequests, ClipDownloadFetchesOnlyTheServicesLinks)
{
    UserScope signedIn (7, "a@b.c");
    struct Case
    {
        const char* what;
        juce::String link;
        bool fetched;
    };
    const Case cases[] = {
        { "the service's media", serviceLink ("1/Kicks/kick.wav"), true },
        { "another host", "https://elsewhere.example/API/Media/1/kick.wav", false },
        { "a host that only begins like the service's", API_Adaptor::getServiceAddress().replace (".com/", ".com.evil.example/") + "Media/1/kick.wav", false },
        { "a user part before the host", API_Adaptor::getServiceAddress().replace ("://", "://me@") + "Media/1/kick.wav", false },
        { "plain http", API_Adaptor::getServiceAddress().replace ("https://", "http://") + "Media/1/kick.wav", false },
        { "a step out of the cache", serviceLink ("../../../kick.wav"), false },
        { "an escaped step out", serviceLink ("1/%2e%2e/%2e%2e/%2e%2e/%2e%2e/kick.wav"), false },
        { "outside the media folder", API_Adaptor::getServiceAddress() + "kick.wav", false },
        { "a folder, no file name", serviceLink (""), false },
        { "a huge name", serviceLink (juce::String::repeatedString ("k", 400) + ".wav"), false },
        { "a local file", "file:///etc/passwd", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        API_Adaptor client;
        juce::ValueTree answer ("response");
        answer.setProperty ("download_link", c.link, nullptr);
        answer.setProperty ("preview_link", serviceLink ("1/Kicks/never.mp3"), nullptr);
        client.setCannedAnswer ("clip/get_audio_info/", answer);
        client.downloadClip (31, "Kicks", true);

        const auto requests = client.getRequests();
        ASSERT_EQ (requests.size(), c.fetched ? 2 : 1);
        EXPECT_EQ (requests[0].path, "clip/get_audio_info/");
        EXPECT_EQ (requests[0].fields, fieldsOf ({ { "id", "31" }, { "email", "a@b.c" }, { "pack", "Kicks" }, { "owned", "1" } }));
        EXPECT_EQ (requests[0].timeoutMs, API_Adaptor::clipDownloadTimeoutMs);
        EXPECT_TRUE (client.getResponses().isEmpty()) << "the answer is the call's own";
        if (c.fetched)
        {
            EXPECT_TRUE (requests[1].target.isAChildOf (SharedConstants::mediaCacheFolder()));
            EXPECT_EQ (requests[1].target.getFileName(), "kick.wav");
        }
    }

    API_Adaptor client;
    client.downloadClip (-1, {}, false);
    EXPECT_TRUE (client.getRequests().isEmpty());
}

TEST (ClipRequests, AnEqualDownloadWaitingIsDropped)
{
    API_Adaptor client;
    const auto link = serviceLink ("1/Kicks/kick.wav");
    client.downloadToCache (link);
    client.downloadToCache (link);
    ASSERT_EQ (client.getRequests().size(), 1);

    // Once the file has arrived it may be fetched again.
    const auto target = client.getRequests()[0].target;
    client.injectAnswer ({ juce::URL (target).toString (false), target.getFullPathName(), {}, 200, 0 });
    client.downloadToCache (link);
    EXPECT_EQ (client.getRequests().size(), 2);
}

TEST (ClipLibrary, LookupsAndMenus)
{
    LibraryManager library;
    auto samples = library.getSamplesTree();
    auto tracks = library.getTracksTree();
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
    auto byAudioFile = entry ("Ann", "Clap", "/s/clap-source.wav");
    byAudioFile.setProperty ("audioFile", "/s/clap.wav", nullptr);
    samples.appendChild (byAudioFile, nullptr);
    tracks.appendChild (entry ("Bo", "Song", "/t/song.wav"), nullptr);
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
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
            continue;
        EXPECT_GE (item.itemID, LibraryManager::firstSampleItemId);
        EXPECT_EQ (library.getSampleAt (item.itemID - LibraryManager::firstSampleItemId).getProperty ("title").toString(), item.text);
        seen.add (item.text);
    }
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
    LibraryManager library;
    library.downloadURL ("not an address");
    EXPECT_TRUE (library.getWebClient().getRequests().isEmpty());

    const auto link = serviceLink ("news/pack.zip");
    library.downloadURL (link);
    library.downloadURL (link);
    EXPECT_EQ (library.getSearchResults().getNumChildren(), 1);
    ASSERT_EQ (library.getWebClient().getRequests().size(), 1);
    EXPECT_TRUE (library.getWebClient().getRequests()[0].target.isAChildOf (SharedConstants::userDownloadsFolder()));

    const auto watched = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tamberlo-watched");
    watched.createDirectory();
    SharedConstants::userDownloadsFolder().createDirectory();
    library.rescanFolders (watched.getFullPathName());
    library.rescanFolders (watched.getFullPathName());
    library.rescanFolders ("/no/such/folder");
    EXPECT_EQ (library.getDirectoriesTree().getNumChildren(), 2);
    EXPECT_EQ (library.getLastScanFolders(), juce::StringArray (watched.getFullPathName(), SharedConstants::userDownloadsFolder().getFullPathName()))
        << "the watched folders that exist, then the downloads";

    int opened = 0;
    library.showScanForAudioWindow();
    library.onShowScanForAudioWindow = [&opened] { ++opened; };
    library.showScanForAudioWindow();
    EXPECT_EQ (opened, 1);
}
