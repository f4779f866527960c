#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "online/API_Adaptor.h"
#include "support/MessagePump.h"
#include "support/WebService.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tamberlo::test;

namespace
{
// Counts the client's change messages on the message thread.
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (API_Adaptor& c)
        : client (c)
    {
        client.addChangeListener (this);
    }
    ~ChangeCounter() override { client.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    API_Adaptor& client;
    int count = 0;
};

juce::StringArray storedPaths (API_Adaptor& client)
{
    juce::StringArray paths;
    for (const auto& r : client.getResponses())
        paths.add (r.url.toString (false).fromFirstOccurrenceOf ("/API/", false, false));
    return paths;
}
} // namespace

// One worker serves the queue oldest first; a request equal to one still waiting is dropped.
TEST (WebClientQueue, ServesRequestsOnceEachInOrder)
{
    ServiceScope scope;
    scope.service.script ("a/", { R"({"n": "a"})", 200, "application/json", 60000 });
    for (const auto* p : { "b/", "c/" })
        scope.service.scriptJson (p, R"({"n": 1})");

    API_Adaptor client;
    ChangeCounter changes (client);
    client.queueRequest (API_Adaptor::serviceUrl ("a/"), API_Adaptor::textRequest, {});
    ASSERT_TRUE (scope.service.waitForHits ("a/", 1));
    client.queueRequest (API_Adaptor::serviceUrl ("b/").withParameter ("q", "1"), API_Adaptor::textRequest, {});
    client.queueRequest (API_Adaptor::serviceUrl ("b/").withParameter ("q", "1"), API_Adaptor::textRequest, {});
    client.queueRequest (API_Adaptor::serviceUrl ("c/"), API_Adaptor::textRequest, {});
    EXPECT_EQ (client.getNumWaitingRequests(), 2);
    EXPECT_EQ (scope.service.hits().size(), 1u) << "B waits while A is served";

    scope.service.releaseDelays();
    ASSERT_TRUE (pumpUntil ([&]
                            { return storedPaths (client).size() == 3; },
                            slowWorkLimitMs));
    std::vector<std::string> order;
    for (const auto& h : scope.service.hits())
        order.push_back (h.path);
    EXPECT_EQ (order, (std::vector<std::string> { "a/", "b/", "c/" }));
    EXPECT_EQ (storedPaths (client), juce::StringArray ({ "a/", "b/", "c/" }));
    EXPECT_EQ (client.getResponseFor (API_Adaptor::serviceUrl ("a/")).tree.getProperty ("n").toString(), "a");
    EXPECT_TRUE (pumpUntil ([&]
                            { return changes.count >= 1; }));
}

// The newer answer to a path replaces the older even when its parameters differ.
TEST (WebClientQueue, NextPageLeavesOnlyTheNewerPageStored)
{
    ServiceScope scope;
    scope.service.scriptJson ("audioclip/search_audio/", R"({"clips": []})");
    scope.service.scriptJson ("clip/search_packs/", R"({"packs": []})");
    API_Adaptor client;
    API_Adaptor::SearchQuery q;
    q.pages = 3;
    client.search (q, true);
    ASSERT_TRUE (pumpUntil ([&]
                            { return storedPaths (client).size() == 2; },
                            slowWorkLimitMs));
    client.nextPage();
    ASSERT_TRUE (scope.service.waitForHits ("clip/search_packs/", 2));
    waitForQueue (client, scope);

    const auto clips = scope.service.hitsTo ("audioclip/search_audio/");
    ASSERT_EQ (clips.size(), 2u);
    EXPECT_EQ (clips[0].field ("page"), "1");
    EXPECT_EQ (clips[1].field ("page"), "2");
    const auto stored = client.getResponseFor (API_Adaptor::serviceUrl ("audioclip/search_audio/"));
    EXPECT_TRUE (stored.url.toString (true).contains ("page=2"));
    EXPECT_EQ (storedPaths (client).size(), 2) << "one answer per path";

    client.query.page = 3;
    client.nextPage();
    waitForQueue (client, scope);
    EXPECT_EQ (scope.service.hitsTo ("audioclip/search_audio/").size(), 2u) << "page 3 of 3 asks nothing";
}

// Answers older than 5000 ms go, but only those a consumer has seen.
TEST (WebClientAnswers, PurgeDropsOnlyOldDeliveredAnswers)
{
    API_Adaptor client;
    const auto first = client.addResponse (juce::URL ("https://service.invalid/API/x/"), R"({"a": 1})");
    client.addResponse (juce::URL ("https://service.invalid/API/unread/"), R"({"a": 2})");
    ASSERT_EQ (client.getResponse (0).text, first.text);

    client.purgeOldResponses (first.time + 5000);
    EXPECT_EQ (client.getResponse (0).time, first.time) << "5000 ms old stays";
    client.purgeOldResponses (first.time + 5001);
    const juce::ScopedLock sl (client.responseLock);
    EXPECT_EQ (client.getResponse (0).url.toString (false), "https://service.invalid/API/unread/")
        << "the read answer went; the unread one is still owed to its consumer";
    EXPECT_EQ (client.getResponse (1).time, 0u);
}

TEST (WebClientAnswers, NineAnswersComeBackOldOrNotTenArePurgedFirst)
{
    API_Adaptor client;
    for (int i = 0; i < 9; ++i)
        client.addResponse (juce::URL ("https://service.invalid/API/p" + juce::String (i) + "/"), "{}");
    const auto stored = client.getResponses();
    ASSERT_EQ (stored.size(), 9);
    // The answers age; the wait ends when the newest is old enough (on a loaded machine the
    // nine can be stored milliseconds apart).
    auto since = stored.getFirst().time;
    for (const auto& answer : stored)
        since = juce::jmax (since, answer.time);
    while (juce::Time::getMillisecondCounter() - since <= 5001)
        juce::Thread::sleep (20);
    EXPECT_EQ (client.getResponses().size(), 9);
    client.addResponse (juce::URL ("https://service.invalid/API/p9/"), "{}");
    const auto after = client.getResponses();
    ASSERT_EQ (after.size(), 1);
    EXPECT_TRUE (after[0].url.toString (false).endsWith ("p9/"));
}

// Removing a handled answer takes only that answer, not a newer one to the same address.
TEST (WebClientAnswers, RemovingAnAnswerLeavesANewerOneToTheSameAddress)
{
    API_Adaptor client;
    const juce::URL address ("https://service.invalid/API/presets/get_preset/?preset_id=4");
    client.addResponse (address, R"({"old": 1})");
    const auto seen = client.getResponses()[0];
    client.addResponse (address, R"({"new": 1})");
    client.removeResponse (seen);
    const auto left = client.getResponses();
    ASSERT_EQ (left.size(), 1);
    EXPECT_TRUE (left[0].tree.hasProperty ("new"));
    client.removeResponse (left[0]);
    EXPECT_TRUE (client.getResponses().isEmpty());
}

TEST (WebClientAnswers, OutOfRangeIsTheEmptyAnswer)
{
    API_Adaptor client;
    client.addResponse (juce::URL ("https://service.invalid/API/x/"), "{}");
    const juce::ScopedLock sl (client.responseLock);
    const auto none = client.getResponse (1);
    EXPECT_TRUE (none.tree.isValid());
    EXPECT_EQ (none.tree.getType().toString(), "response");
    EXPECT_TRUE (none.text.isEmpty());
    EXPECT_EQ (none.time, 0u);
    EXPECT_TRUE (none.url.isEmpty());
}

//==============================================================================
TEST (WebClientJson, AnswersBecomeTrees)
{
    struct Case
    {
        const char* what;
        juce::String text;
        bool stored;
        std::function<void (const juce::ValueTree&)> check;
    };
    const auto deep = [] (int levels)
    { return juce::String::repeatedString ("[", levels) + juce::String::repeatedString ("]", levels); };
    const Case cases[] = {
        { "file text", "file:///x", false, nullptr },
        { "empty object", "{}", true, [] (const juce::ValueTree& t)
          { EXPECT_EQ (t.getNumProperties() + t.getNumChildren(), 0); } },
        { "array of numbers", "[1, 2]", true, [] (const juce::ValueTree& t)
          {
              EXPECT_EQ (t.getProperty ("0").toString(), "1");
              EXPECT_EQ (t.getProperty ("1").toString(), "2");
              EXPECT_TRUE (t.getProperty ("0").isString());
          } },
        { "nested", R"({"a": 1, "b": {"c": [{"d": 2}, [3]]}})", true, [] (const juce::ValueTree& t)
          {
              EXPECT_EQ ((int) t.getProperty ("a"), 1);
              const auto c = t.getChildWithName ("b").getChildWithName ("c");
              ASSERT_EQ (c.getNumChildren(), 2);
              EXPECT_EQ (c.getChild (0).getType().toString(), "object");
              EXPECT_EQ ((int) c.getChild (0).getProperty ("d"), 2);
              EXPECT_EQ (c.getChild (1).getType().toString(), "array");
          } },
        { "member order reversed", R"({"x": 1, "y": 2})", true, [] (const juce::ValueTree& t)
          {
              ASSERT_EQ (t.getNumProperties(), 2);
              EXPECT_EQ (t.getPropertyName (0).toString(), "y");
              EXPECT_EQ (t.getPropertyName (1).toString(), "x");
          } },
        { "a scalar", "5", true, [] (const juce::ValueTree& t)
          { EXPECT_EQ (t.getNumProperties(), 0); } },
        { "bad JSON", "{\"a\": ", true, [] (const juce::ValueTree& t)
          { EXPECT_EQ (t.getNumProperties(), 0); } },
        { "64 levels", deep (64), true, [] (const juce::ValueTree& t)
          { EXPECT_EQ (t.getNumChildren(), 1); } },
        { "65 levels", deep (65), true, [] (const juce::ValueTree& t)
          { EXPECT_EQ (t.getNumChildren(), 0); } },
        { "100000 levels", deep (100000), true, [] (const juce::ValueTree& t)
          { EXPECT_EQ (t.getNumChildren(), 0); } },
        { "brackets inside a string", R"({"s": "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})", true, [] (const juce::ValueTree& t)
          { EXPECT_TRUE (t.hasProperty ("s")); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        API_Adaptor client;
        client.addResponse (juce::URL ("https://service.invalid/API/j/"), c.text);
        const auto stored = client.getResponses();
        ASSERT_EQ (stored.size(), c.stored ? 1 : 0);
        if (c.stored)
        {
            EXPECT_EQ (stored[0].tree.getType().toString(), "response");
            c.check (stored[0].tree);
        }
    }
}

//==============================================================================
TEST (WebClientDownloads, CacheNamesKeepThePreviewMark)
{
    const auto media = SharedConstants::mediaCacheFolder();
    const auto base = juce::String ("https://www.brasswick.com/API/Media/");
    struct Case
    {
        juce::String link, expected;
    };
    const Case cases[] = {
        { base + "1/my_clip.wav", "1/my clip.wav" },
        { base + "1/a+b%20c.wav", "1/a b c.wav" },
        { base + "1/Funky_Loop_p.mp3", "1/Funky Loop_p.mp3" },
        { base + "Pack_One/x_y_p.wav", "Pack One/x y_p.wav" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (API_Adaptor::urlToLocalFile (c.link, false), media.getChildFile (c.expected)) << c.link;

    // With neither file present the user's own cache name is the answer.
    EXPECT_EQ (API_Adaptor::urlToLocalFile (base + "1/none.wav", true), media.getChildFile ("1/none.wav"));
    const auto shared = SharedConstants::sharedDownloadsFolder().getChildFile ("API/Media/1/shared.wav");
    if (shared.getParentDirectory().createDirectory() && shared.replaceWithText ("x"))
    {
        EXPECT_EQ (API_Adaptor::urlToLocalFile (base + "1/shared.wav", true), shared);
        EXPECT_EQ (API_Adaptor::urlToLocalFile (base + "1/shared.wav", false), media.getChildFile ("1/shared.wav"));
        shared.deleteFile();
    }
}

// Every download goes to a ".tmp" name first and replaces its target only when whole.
TEST (WebClientDownloads, WritesTmpFilesAndMovesThemWhenWhole)
{
    ServiceScope scope;
    const auto media = SharedConstants::mediaCacheFolder();
    const std::string body (4000, 'x');
    scope.service.script ("Media/d/my_clip.wav", { body, 200, "audio/wav", 0, 0, 100, 20 });
    scope.service.script ("presets/download_preset/", { "new preset", 200, "application/octet-stream", 0, 0, 2, 20 });
    scope.service.script ("Media/d/cover.png", { "new", 200, "image/png" });

    API_Adaptor client;
    const auto clip = media.getChildFile ("d/my clip.wav");
    client.downloadToCache (scope.mediaLink ("d/my_clip.wav"));
    ASSERT_TRUE (pumpUntil ([&]
                            { return clip.getSiblingFile ("my clip.wav.tmp").existsAsFile(); },
                            slowWorkLimitMs))
        << "the blank-named target's \".tmp\" while the bytes arrive";
    EXPECT_FALSE (clip.existsAsFile());
    EXPECT_TRUE (client.isDownloading (clip.getFullPathName())) << "known by its final name";
    ASSERT_TRUE (pumpUntil ([&]
                            { return clip.existsAsFile(); },
                            slowWorkLimitMs));
    EXPECT_EQ (clip.loadFileAsString().toStdString(), body);
    EXPECT_FALSE (clip.getSiblingFile ("my clip.wav.tmp").exists());
    ASSERT_TRUE (pumpUntil ([&]
                            { return client.getResponseFor (juce::URL (clip)).text == clip.getFullPathName(); }));

    // A preset that exists is fetched again through ".fx.tmp" and replaced when complete.
    const auto preset = SharedConstants::userPresetsFolder().getChildFile ("Tamberlo/Factory/My Preset.fx");
    ASSERT_TRUE (preset.getParentDirectory().createDirectory());
    ASSERT_TRUE (preset.replaceWithText ("old preset"));
    client.downloadPreset ("my_preset", "BW Tamberlo", "Factory");
    ASSERT_TRUE (pumpUntil ([&]
                            { return preset.getSiblingFile ("My Preset.fx.tmp").existsAsFile(); },
                            slowWorkLimitMs));
    EXPECT_EQ (preset.loadFileAsString(), "old preset") << "the old file stays until the new one is whole";
    ASSERT_TRUE (pumpUntil ([&]
                            { return preset.loadFileAsString() == "new preset"; },
                            slowWorkLimitMs));
    const auto presetHit = scope.service.hitsTo ("presets/download_preset/");
    ASSERT_EQ (presetHit.size(), 1u);
    EXPECT_EQ (presetHit[0].method, "GET");
    EXPECT_EQ (fieldsOf (presetHit[0]), fieldsFrom ({ { "preset_name", "My Preset" }, { "product_name", "Tamberlo" } }));

    // An image that exists is not fetched again.
    const auto cover = media.getChildFile ("d/cover.png");
    ASSERT_TRUE (cover.replaceWithText ("old"));
    client.downloadToCache (scope.mediaLink ("d/cover.png"));
    waitForQueue (client, scope);
    EXPECT_TRUE (scope.service.hitsTo ("Media/d/cover.png").empty());
    media.getChildFile ("d").deleteRecursively();
    preset.getParentDirectory().deleteRecursively();
}

// Past 32 running downloads the rest wait for a slot: none is lost, and each is known as
// downloading while it waits.
TEST (WebClientDownloads, DownloadsPastThirtyTwoWaitForASlot)
{
    ServiceScope scope;
    const int count = API_Adaptor::maxDownloads + 8;
    const auto media = SharedConstants::mediaCacheFolder();
    const auto nameOf = [] (int i)
    { return "stall/" + std::to_string (i) + ".wav"; };
    for (int i = 0; i < count; ++i)
        scope.service.script ("Media/" + nameOf (i), { "clip " + std::to_string (i), 200, "audio/wav", 120000 });

    API_Adaptor client;
    for (int i = 0; i < count; ++i)
        client.downloadToCache (scope.mediaLink (nameOf (i)));
    ASSERT_TRUE (scope.service.waitForOpenConnections (API_Adaptor::maxDownloads));
    waitForQueue (client, scope);
    size_t asked = 0;
    for (const auto& h : scope.service.hits())
        asked += h.path.rfind ("Media/stall/", 0) == 0 ? 1 : 0;
    EXPECT_EQ (asked, (size_t) API_Adaptor::maxDownloads);
    const auto last = media.getChildFile (nameOf (count - 1));
    EXPECT_TRUE (client.isDownloading (last.getFullPathName())) << "a waiting download is known";
    EXPECT_EQ (client.getNumRunningDownloads(), count);

    client.downloadToCache (scope.mediaLink (nameOf (count - 1)));
    scope.service.releaseDelays();
    EXPECT_TRUE (pumpUntil ([&]
                            { return ! client.isDownloading(); },
                            slowWorkLimitMs));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ (media.getChildFile (nameOf (i)).loadFileAsString(), juce::String ("clip ") + juce::String (i)) << i;
    EXPECT_EQ (scope.service.hitsTo ("Media/" + nameOf (count - 1)).size(), 1u) << "asked once while it waited";
    media.getChildFile ("stall").deleteRecursively();
}

// A client's end cuts its running downloads and drops the waiting ones, without waiting for the service.
TEST (WebClientDownloads, TheClientsEndCutsEveryDownload)
{
    ServiceScope scope;
    const int count = API_Adaptor::maxDownloads + 1;
    for (int i = 0; i < count; ++i)
        scope.service.script ("Media/stall/" + std::to_string (i) + ".wav", { "x", 200, "audio/wav", 120000 });
    {
        API_Adaptor client;
        for (int i = 0; i < count; ++i)
            client.downloadToCache (scope.mediaLink ("stall/" + std::to_string (i) + ".wav"));
        ASSERT_TRUE (scope.service.waitForOpenConnections (API_Adaptor::maxDownloads));
        waitForQueue (client, scope);
        EXPECT_TRUE (client.isDownloading());
    }
    scope.service.releaseDelays();
    for (const auto* name : { "stall/0.wav", "stall/0.wav.tmp", "stall/32.wav" })
        EXPECT_FALSE (SharedConstants::mediaCacheFolder().getChildFile (name).exists()) << name;
    EXPECT_TRUE (scope.service.hitsTo ("Media/stall/32.wav").empty());
}

TEST (WebClientDownloads, ProgressOfAnUnknownOrEmptyTotal)
{
    API_Adaptor client;
    const struct
    {
        juce::int64 done, total;
        int percent;
    } cases[] = { { 0, 0, 100 }, { 50, 200, 25 }, { 10, -1, 0 }, { 300, 200, 100 } };
    for (const auto& c : cases)
    {
        client.progress (c.done, c.total);
        EXPECT_EQ (client.downloadPercent.load(), c.percent) << c.done << "/" << c.total;
    }
}

//==============================================================================
TEST (WebClientService, BaseAddressIsHttpsOrLoopback)
{
    const auto previous = API_Adaptor::getServiceAddress();
    const struct
    {
        const char* address;
        const char* taken; // as stored; none when refused
    } cases[] = {
        { "https://api.example.com/API/", "https://api.example.com/API/" },
        { "https://api.example.com/API", "https://api.example.com/API/" },
        { "http://127.0.0.1:8080/API/", "http://127.0.0.1:8080/API/" },
        { "http://127.0.0.1:8080", "http://127.0.0.1:8080/" },
        { "http://localhost:8080/", "http://localhost:8080/" },
        { "http://localhost:8080", "http://localhost:8080/" },
        { "http://localhost/API/", "http://localhost/API/" },
        { "http://api.example.com/API/", nullptr },
        { "http://127.0.0.1.example.com/API/", nullptr },
        { "http://localhost.example.com/API/", nullptr },
        { "http://127.0.0.1:8080@elsewhere.example/API/", nullptr },
        { "http://localhost@elsewhere.example/", nullptr },
        { "http://127.0.0.1:/API/", nullptr },
        { "http://127.0.0.1:80a/API/", nullptr },
        { "http://127.0.0.1:123456/API/", nullptr },
        { "file:///etc/", nullptr },
        { "ftp://127.0.0.1/", nullptr },
        { "", nullptr },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (API_Adaptor::setServiceAddress (c.address), c.taken != nullptr) << c.address;
        EXPECT_EQ (API_Adaptor::getServiceAddress(), c.taken != nullptr ? juce::String (c.taken) : previous) << c.address;
        API_Adaptor::setServiceAddress (previous);
    }
}

// "localhost" as the README names it, without its "/", reaches the service on this machine.
TEST (WebClientService, ALocalhostAddressWithoutItsSlashReachesTheService)
{
    ServiceScope scope;
    scope.service.scriptJson ("x/", R"({"a": 1})");
    ASSERT_TRUE (API_Adaptor::setServiceAddress ("http://localhost:" + juce::String (scope.service.getPort()) + "/API"));
    API_Adaptor client;
    const auto answer = client.sendRequest (API_Adaptor::serviceUrl ("x/"), true);
    EXPECT_EQ ((int) answer.tree.getProperty ("a"), 1);
    EXPECT_EQ (scope.service.hitsTo ("x/").size(), 1u);
}

TEST (WebClientService, OnlineFollowsTheLastConnection)
{
    ServiceScope scope;
    scope.service.scriptJson ("x/", "{}");
    API_Adaptor client;
    client.sendRequest (API_Adaptor::serviceUrl ("x/"), true);
    EXPECT_TRUE (MySharedData::online.load());
    ASSERT_TRUE (API_Adaptor::setServiceAddress (LoopbackService::refusedBase()));
    const auto refused = client.sendRequest (API_Adaptor::serviceUrl ("x/"), true);
    EXPECT_FALSE (MySharedData::online.load());
    EXPECT_TRUE (refused.text.isEmpty());
    EXPECT_EQ (refused.tree.getNumProperties(), 0);
    EXPECT_EQ (client.getResponseFor (API_Adaptor::serviceUrl ("x/")).time, refused.time) << "a failed connection still leaves its empty answer";
    API_Adaptor::setServiceAddress (scope.service.base());
    client.sendRequest (API_Adaptor::serviceUrl ("x/"), true);
    EXPECT_TRUE (MySharedData::online.load());
}

// The password goes out once; the token it earns stays in a file only the user reads and
// goes to the service as a header, never in an address or a form.
TEST (WebClientService, SignInKeepsTheTokenOutOfTheUserData)
{
    ServiceScope scope;
    scope.service.scriptJson ("registration/login/", R"({"token": "tok-123", "id": 42, "email": "me@example.invalid"})");
    scope.service.scriptJson ("x/", "{}");
    juce::ValueTree user ("userData");
    UserScope scoped (-1);
    API_Adaptor::setUserTree (user);

    ASSERT_TRUE (API_Adaptor::signIn ("me@example.invalid", "secret-pw"));
    const auto login = scope.service.hitsTo ("registration/login/");
    ASSERT_EQ (login.size(), 1u);
    EXPECT_EQ (login[0].field ("password"), "secret-pw");
    EXPECT_EQ ((int) user.getProperty ("id"), 42);
    EXPECT_EQ (user.toXmlString().indexOf ("tok-123"), -1);
    EXPECT_EQ (user.toXmlString().indexOf ("secret-pw"), -1);

    struct stat info
    {
    };
    ASSERT_EQ (::stat (API_Adaptor::sessionTokenFile().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600);
    ASSERT_EQ (::stat (API_Adaptor::sessionTokenFile().getParentDirectory().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700);
    EXPECT_FALSE (API_Adaptor::sessionTokenFile().isAChildOf (SharedConstants::userDataRoot())) << "out of the folder packs extract into";

    API_Adaptor client;
    client.sendRequest (API_Adaptor::serviceUrl ("x/").withParameter ("a", "1"), true);
    const auto hit = scope.service.hitsTo ("x/");
    ASSERT_EQ (hit.size(), 1u);
    EXPECT_EQ (hit[0].header ("Authorization"), "Bearer tok-123");
    for (const auto& [key, value] : hit[0].fields)
        EXPECT_EQ (value.find ("tok-123"), std::string::npos);
    EXPECT_EQ (client.getResponses()[0].url.toString (true).indexOf ("tok-123"), -1);

    API_Adaptor::signOut();
    EXPECT_FALSE (API_Adaptor::hasSessionToken());
    scope.service.scriptJson ("registration/login/", R"({"error_message": "no"})");
    EXPECT_FALSE (API_Adaptor::signIn ("me@example.invalid", "wrong"));
    EXPECT_FALSE (API_Adaptor::hasSessionToken());
}

// A token that sign-in left at its old place, inside the folder packs extract into, moves out
// at its first use: the user stays signed in. A link there is never followed.
TEST (WebClientService, AnOldTokenMovesOutOnceAndALinkThereIsNotFollowed)
{
    ServiceScope scope;
    scope.service.scriptJson ("x/", "{}");
    const auto old = SharedConstants::userDataRoot().getChildFile ("session");
    const auto secret = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tamberlo-secret-key");
    ASSERT_TRUE (secret.replaceWithText ("private key"));

    enum class Old
    {
        token,
        link,
        twoLines,
        beside
    };
    const struct
    {
        const char* what;
        Old kind;
        const char* header; // the request's Authorization
        const char* kept; // the token file afterwards; none: no file
    } cases[] = {
        { "a token", Old::token, "Bearer old-token", "old-token" },
        { "a link to another file", Old::link, "", nullptr },
        { "two lines", Old::twoLines, "", nullptr },
        { "a newer token beside it", Old::beside, "Bearer new-token", "new-token" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        API_Adaptor::signOut();
        scope.service.clearHits();
        ASSERT_TRUE (old.getParentDirectory().createDirectory());
        switch (c.kind)
        {
            case Old::token:
                ASSERT_TRUE (old.replaceWithText ("old-token\n"));
                break;
            case Old::link:
                ASSERT_TRUE (secret.createSymbolicLink (old, true));
                break;
            case Old::twoLines:
                ASSERT_TRUE (old.replaceWithText ("a\nb"));
                break;
            case Old::beside:
                ASSERT_TRUE (old.replaceWithText ("old-token"));
                ASSERT_TRUE (API_Adaptor::sessionTokenFile().getParentDirectory().createDirectory());
                ASSERT_TRUE (API_Adaptor::sessionTokenFile().replaceWithText ("new-token"));
                break;
        }

        for (int request = 0; request < 2; ++request)
        {
            API_Adaptor client;
            client.sendRequest (API_Adaptor::serviceUrl ("x/"), true);
        }
        const auto hits = scope.service.hitsTo ("x/");
        ASSERT_EQ (hits.size(), 2u);
        for (const auto& hit : hits)
            EXPECT_EQ (hit.header ("Authorization"), c.header);
        EXPECT_FALSE (old.exists() || old.isSymbolicLink()) << "gone from the old place";
        EXPECT_EQ (API_Adaptor::sessionTokenFile().existsAsFile(), c.kept != nullptr);
        if (c.kept != nullptr)
            EXPECT_EQ (API_Adaptor::sessionTokenFile().loadFileAsString(), c.kept);
        EXPECT_EQ (secret.loadFileAsString(), "private key");
    }
    API_Adaptor::signOut();
    secret.deleteFile();
}
