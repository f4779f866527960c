/*
 * Drives API_Adaptor against a scripted web service and checks the requests it makes for clip
 * uploads and clip fetches. Each test scripts the service's answers first, sets the signed-in user
 * through a UserScope, calls the client and then reads back the recorded hits. Calls that answer
 * directly are checked at once, while queued work is waited for before its hits or files are read.
 * The hit list is shared within a test, so counts depend on when it was last cleared.
 */
#include "core/shared/SharedConstants.h"
#include "online/API_Adaptor.h"
#include "support/MessagePump.h"
#include "support/WebService.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tamberlo::test;

// An upload is sent only for an existing file of at most 200000000 bytes while someone is
// signed in; its form names the user, the title, the pack and the file.
TEST (ClipUpload, SendsOnlyAFileThatMayGo)
{
    ServiceScope scope;
    scope.service.scriptJson ("clip/upload_audio/", R"({"id": 99})");
    const auto folder = juce::File::createTempFile ("uploads");
    ASSERT_TRUE (folder.createDirectory());
    const auto small = folder.getChildFile ("My Room.wav");
    ASSERT_TRUE (small.replaceWithText ("RIFF"));
    const auto huge = folder.getChildFile ("huge.wav");
    ASSERT_TRUE (huge.create());
    // Sets the size to one byte over the limit, 200000001, without the test writing that much
    // data.
    ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), (off_t) API_Adaptor::maxUploadBytes + 1), 0);

    {
        // The file itself may go, so only the missing user can refuse it; the block ends this
        // scope before user 5 is set.
        UserScope nobody (-1);
        API_Adaptor client;
        EXPECT_FALSE (client.uploadClip (small, "Hollowmark", true).isValid());
    }

    const UserScope user (5, "user@example.invalid");
    API_Adaptor client;
    EXPECT_FALSE (client.uploadClip (huge, "Hollowmark", true).isValid());
    EXPECT_FALSE (client.uploadClip (folder.getChildFile ("missing.wav"), "Hollowmark", true).isValid());
    // Must come before the accepted uploads, which add hits to the same path.
    EXPECT_TRUE (scope.service.hitsTo ("clip/upload_audio/").empty()) << "nobody signed in, too large, missing";

    EXPECT_EQ ((int) client.uploadClip (small, "Hollowmark", true).getProperty ("id"), 99);
    client.uploadClip (small, {}, false);
    // The count of 2 includes the direct upload above, so this waits for the queued one.
    ASSERT_TRUE (scope.service.waitForHits ("clip/upload_audio/", 2));
    const auto sent = scope.service.hitsTo ("clip/upload_audio/");
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0].fieldNames(), (std::vector<std::string> { "user_id", "title", "pack" }));
    EXPECT_EQ (sent[0].field ("user_id"), "5");
    // The title is the file name without its extension.
    EXPECT_EQ (sent[0].field ("title"), "My Room");
    EXPECT_EQ (sent[0].field ("pack"), "Hollowmark");
    ASSERT_EQ (sent[0].files.size(), 1u);
    EXPECT_EQ (sent[0].files[0].name, "audio_file");
    EXPECT_EQ (sent[0].files[0].fileName, "My Room.wav");
    EXPECT_EQ (sent[0].files[0].contentType, "audio/wav");
    EXPECT_EQ (sent[0].files[0].content, "RIFF");
    // An empty pack leaves the field out instead of sending it blank.
    EXPECT_FALSE (sent[1].hasField ("pack"));
    EXPECT_EQ (sent[1].files.size(), 1u) << "the queued upload carries its file too";
    folder.deleteRecursively();
}

// A clip fetch asks for the clip by file name and pack and queues the download of its
// download link, else its preview link, into the media cache; an empty name asks nothing.
TEST (ClipFetch, QueuesTheDownloadOfTheAnswersLink)
{
    ServiceScope scope;
    const UserScope user (5, "user@example.invalid");
    struct Case
    {
        const char* downloadLink;
        const char* previewLink;
        const char* expectedFile;
    };
    const Case cases[] = {
        { "1/Hollowmark/Room.wav", "1/Hollowmark/Room_p.mp3", "Room.wav" },
        // The preview mark stays on the cached name: the rules that know previews keep working.
        { "", "1/Hollowmark/Room_p.mp3", "Room_p.mp3" },
        { "", "", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.previewLink);
        scope.service.clearHits();
        const auto link = [&scope] (const char* rest)
        { return *rest == 0 ? juce::String() : scope.mediaLink (rest); };
        juce::String answer = "{";
        if (*c.downloadLink != 0)
            answer << "\"download_link\": \"" << link (c.downloadLink) << "\", ";
        answer << "\"preview_link\": \"" << link (c.previewLink) << "\"}";
        scope.service.scriptJson ("clip/get_audio_info/", answer.toStdString());
        // Both links can be served, so the name of the cached file shows which one was chosen:
        // Room.wav or Room_p.mp3.
        for (const auto* media : { c.downloadLink, c.previewLink })
            if (*media != 0)
                scope.service.script (std::string ("Media/") + media, { "audio bytes", 200, "audio/mpeg" });

        API_Adaptor client;
        client.fetchClipFile ("Room", "Hollowmark");

        const auto info = scope.service.hitsTo ("clip/get_audio_info/");
        ASSERT_EQ (info.size(), 1u) << "asked at once, on the calling thread";
        EXPECT_EQ (info[0].field ("file"), "Room");
        EXPECT_EQ (info[0].field ("pack"), "Hollowmark");
        EXPECT_EQ (info[0].field ("email"), "user@example.invalid");

        if (c.expectedFile == nullptr)
        {
            // With both links empty nothing may be queued, and waiting for a file would only time
            // out.
            EXPECT_EQ (client.getNumWaitingRequests(), 0);
            continue;
        }
        // The link's folders are kept below the cache folder, so 1/Hollowmark/Room.wav lands in
        // 1/Hollowmark.
        const auto expected = SharedConstants::mediaCacheFolder().getChildFile ("1/Hollowmark").getChildFile (c.expectedFile);
        ASSERT_TRUE (pumpUntil ([&]
                                { return expected.existsAsFile(); },
                                slowWorkLimitMs));
        EXPECT_EQ (expected.loadFileAsString(), "audio bytes");
        // The info request and one download make 2; fetching the preview as well would make 3 in
        // the first case.
        EXPECT_EQ (scope.service.hits().size(), 2u) << "one download, nothing else";
        // Emptied so that a leftover file can't satisfy a later wait.
        SharedConstants::mediaCacheFolder().deleteRecursively();
    }

    scope.service.clearHits();
    API_Adaptor client;
    client.fetchClipFile ({}, "Hollowmark");
    EXPECT_TRUE (scope.service.hits().empty());
}
