#include "core/shared/SharedConstants.h"
#include "online/API_Adaptor.h"
#include "support/RecordedRequests.h"

#include <gtest/gtest.h>

#include <unistd.h>

using tamberlo::test::requestsTo;

namespace
{
struct SignedIn
{
    explicit SignedIn (int id)
    {
        juce::ValueTree user ("userData");
        user.setProperty ("id", id, nullptr);
        user.setProperty ("email", "user@example.invalid", nullptr);
        API_Adaptor::setUserTree (user);
    }
    ~SignedIn() { API_Adaptor::setUserTree ({}); }
};
} // namespace

// An upload is sent only for an existing file of at most 200000000 bytes while someone is
// signed in; its form names the user, the title, the pack and the file.
TEST (ClipUpload, SendsOnlyAFileThatMayGo)
{
    const auto folder = juce::File::createTempFile ("uploads");
    ASSERT_TRUE (folder.createDirectory());
    const auto small = folder.getChildFile ("My Room.wav");
    ASSERT_TRUE (small.replaceWithText ("RIFF"));
    const auto huge = folder.getChildFile ("huge.wav");
    ASSERT_TRUE (huge.create());
    ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), (off_t) API_Adaptor::maxUploadBytes + 1), 0);

    {
        API_Adaptor client;
        API_Adaptor::setUserTree ({});
        EXPECT_FALSE (client.uploadClip (small, "Hollowmark", true).response.isValid());
        EXPECT_TRUE (requestsTo (client, "clip/upload_audio/").isEmpty()) << "nobody signed in";
    }

    const SignedIn user (5);
    API_Adaptor client;
    client.uploadClip (huge, "Hollowmark", true);
    client.uploadClip (folder.getChildFile ("missing.wav"), "Hollowmark", true);
    EXPECT_TRUE (requestsTo (client, "clip/upload_audio/").isEmpty());

    juce::ValueTree answer ("response");
    answer.setProperty ("id", 99, nullptr);
    client.setCannedAnswer ("clip/upload_audio/", answer);
    EXPECT_EQ ((int) client.uploadClip (small, "Hollowmark", true).response.getProperty ("id"), 99);
    client.uploadClip (small, {}, false);
    const auto sent = requestsTo (client, "clip/upload_audio/");
    ASSERT_EQ (sent.size(), 2);
    EXPECT_EQ (sent[0].fields["user_id"], "5");
    EXPECT_EQ (sent[0].fields["title"], "My Room");
    EXPECT_EQ (sent[0].fields["pack"], "Hollowmark");
    EXPECT_EQ (sent[0].fields["audio_file_type"], "audio/wav");
    EXPECT_EQ (sent[0].upload, small);
    EXPECT_FALSE (sent[1].fields.containsKey ("pack"));
    folder.deleteRecursively();
}

// A clip fetch asks for the clip by file name and pack and queues the download of its
// download link, else its preview link, into the media cache; an empty name asks nothing.
TEST (ClipFetch, QueuesTheDownloadOfTheAnswersLink)
{
    const SignedIn user (5);
    struct Case
    {
        const char* downloadLink;
        const char* previewLink;
        const char* expectedFile;
    };
    const Case cases[] = {
        { "https://example.invalid/API/Media/1/Hollowmark/Room.wav", "https://example.invalid/API/Media/1/Hollowmark/Room_p.mp3", "Room.wav" },
        { "", "https://example.invalid/API/Media/1/Hollowmark/Room_p.mp3", "Room p.mp3" },
        { "", "", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.previewLink);
        API_Adaptor client;
        juce::ValueTree answer ("response");
        answer.setProperty ("download_link", c.downloadLink, nullptr);
        answer.setProperty ("preview_link", c.previewLink, nullptr);
        client.setCannedAnswer ("clip/get_audio_info/", answer);
        client.fetchClipFile ("Room", "Hollowmark");

        const auto info = requestsTo (client, "clip/get_audio_info/");
        ASSERT_EQ (info.size(), 1);
        EXPECT_EQ (info[0].fields["file"], "Room");
        EXPECT_EQ (info[0].fields["pack"], "Hollowmark");
        EXPECT_EQ (info[0].fields["email"], "user@example.invalid");
        EXPECT_TRUE (info[0].wait);

        juce::Array<juce::File> targets;
        for (const auto& r : client.getRequests())
            if (r.target != juce::File())
                targets.add (r.target);
        if (c.expectedFile == nullptr)
            EXPECT_TRUE (targets.isEmpty());
        else
        {
            ASSERT_EQ (targets.size(), 1);
            EXPECT_EQ (targets[0].getFileName(), c.expectedFile);
            EXPECT_TRUE (targets[0].isAChildOf (SharedConstants::mediaCacheFolder()));
        }
    }

    API_Adaptor client;
    client.fetchClipFile ({}, "Hollowmark");
    EXPECT_TRUE (client.getRequests().isEmpty());
}
