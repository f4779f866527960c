#include "core/shared/SharedConstants.h"
#include "online/API_Adaptor.h"
#include "support/MessagePump.h"
#include "support/WebService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tamberlo::test;

namespace
{
// Pumps until the condition holds, posting a call every 50 ms, and keeps the worst lateness.
bool pumpWatchingTheMessageThread (const std::function<bool()>& condition, int limitMs, juce::uint32& worstMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    auto worst = std::make_shared<std::atomic<juce::uint32>> (0);
    juce::uint32 lastPost = 0;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now - lastPost >= 50)
        {
            lastPost = now;
            juce::MessageManager::callAsync ([worst, now]
                                             {
                                                 const auto late = juce::Time::getMillisecondCounter() - now;
                                                 if (late > worst->load())
                                                     *worst = late; });
        }
        pumpMessages (5);
    }
    pumpPostedCalls();
    worstMs = juce::jmax (worstMs, worst->load());
    return condition();
}

enum class Kind
{
    text,
    blocking,
    upload,
    download
};

const char* nameOf (Kind k)
{
    switch (k)
    {
        case Kind::text:
            return "queued text";
        case Kind::blocking:
            return "blocking";
        case Kind::upload:
            return "upload";
        case Kind::download:
            return "download";
    }
    return "";
}
} // namespace

// Whatever the service answers, a request ends within its bound with the empty answer, a
// download leaves the old file as it was, and the message thread never waits.
TEST (WebClientHostile, AnswersOfEveryKindEndInTheEmptyAnswer)
{
    ServiceScope scope;
    UserScope user (3, "a@b.c");
    const auto upload = juce::File::createTempFile (".wav");
    ASSERT_TRUE (upload.replaceWithText ("RIFF"));
    const auto preset = SharedConstants::userPresetsFolder().getChildFile ("Tamberlo/User/Old.fx");
    const auto elsewhere = "http://127.0.0.2:" + std::to_string (scope.service.getPort()) + "/API/h/";

    struct Case
    {
        const char* what;
        Scripted answer;
        std::vector<Kind> kinds;
        bool refused = false;
        bool textKept = false; // a text that is no JSON is kept as it came, its tree empty
    };
    const std::vector<Kind> all { Kind::text, Kind::blocking, Kind::upload, Kind::download };
    const std::vector<Kind> quick { Kind::text, Kind::blocking, Kind::download };
    const std::vector<Kind> answers { Kind::text, Kind::blocking, Kind::upload };
    Scripted stall { "{}", 200, "application/json", 120000 };
    Scripted trickle { "", 200, "application/json", 0, 64u * 1024u * 1024u, 400, 200 };
    Scripted huge { "", 200, "application/json", 0, 64u * 1024u * 1024u };
    Scripted redirectElsewhere { "{}" };
    redirectElsewhere.redirectTo = elsewhere;
    Scripted redirectHttps { "{}" };
    redirectHttps.redirectTo = "https://127.0.0.1:1/API/h/";
    Scripted dropped { std::string (100000, 'x'), 200, "application/octet-stream" };
    dropped.dropMidBody = true;
    const Case cases[] = {
        { "bad JSON", { "{\"a\": [1, ", 200 }, answers, false, true },
        { "100000-deep JSON", { std::string (100000, '[') + std::string (100000, ']'), 200 }, answers, false, true },
        { "a 64 MiB body", huge, answers },
        { "a stall past the time-out", stall, quick },
        { "a trickle", trickle, quick },
        { "a redirect elsewhere", redirectElsewhere, all },
        { "a redirect to an unreachable https", redirectHttps, all },
        { "a 404 page", { "<html>404</html>", 404, "text/html" }, all },
        { "a 500 page", { "<html>500</html>", 500, "text/html" }, all },
        { "a wrong content type", { "{\"a\": 1}", 200, "image/png" }, answers },
        { "an HTML page for a file", { "<html>login</html>", 200, "text/html" }, { Kind::download } },
        { "a dropped connection", dropped, all },
        { "a refused port", { "{}" }, all, true },
    };

    juce::uint32 worstMs = 0;
    for (const auto& c : cases)
        for (const auto kind : c.kinds)
        {
            SCOPED_TRACE (std::string (c.what) + ", " + nameOf (kind));
            scope.service.clearHits();
            for (const auto* path : { "h/", "clip/upload_audio/", "presets/download_preset/" })
                scope.service.script (path, c.answer);
            if (c.refused)
                ASSERT_TRUE (API_Adaptor::setServiceAddress (LoopbackService::refusedBase()));
            ASSERT_TRUE (preset.getParentDirectory().createDirectory());
            ASSERT_TRUE (preset.replaceWithText ("old preset"));

            auto client = std::make_unique<API_Adaptor>();
            const auto began = juce::Time::getMillisecondCounter();
            int boundMs = 0;
            std::atomic<bool> done { false };
            API_Adaptor::Response answer;
            juce::ValueTree uploadAnswer;
            std::thread caller;
            const auto url = API_Adaptor::serviceUrl ("h/");
            switch (kind)
            {
                case Kind::text:
                    boundMs = API_Adaptor::textTimeoutMs;
                    client->queueRequest (url, API_Adaptor::textRequest, {});
                    break;
                case Kind::blocking:
                    boundMs = API_Adaptor::sendRequestTimeoutMs;
                    caller = std::thread ([&]
                                          { answer = client->sendRequest (url, true); done = true; });
                    break;
                case Kind::upload:
                    boundMs = API_Adaptor::waitingUploadTimeoutMs;
                    caller = std::thread ([&]
                                          { uploadAnswer = client->uploadClip (upload, {}, true); done = true; });
                    break;
                case Kind::download:
                    boundMs = API_Adaptor::downloadTimeoutMs;
                    client->downloadPreset ("Old", "Tamberlo", "User");
                    break;
            }

            const auto ended = [&]
            {
                switch (kind)
                {
                    case Kind::text:
                        return client->getResponseFor (url).time != 0;
                    case Kind::blocking:
                    case Kind::upload:
                        return done.load();
                    case Kind::download:
                        // A request taken off the queue is still being served until its
                        // download has started: waiting for the queue alone can end between the two.
                        return ! client->hasUnansweredRequests() && ! client->isDownloading()
                               && (c.refused || ! scope.service.hitsTo ("presets/download_preset/").empty());
                }
                return true;
            };
            const auto limit = boundMs + API_Adaptor::readAllowanceMs + 20000;
            EXPECT_TRUE (pumpWatchingTheMessageThread (ended, limit, worstMs));
            if (caller.joinable())
                caller.join();
            pumpPostedCalls();
            EXPECT_LT ((int) (juce::Time::getMillisecondCounter() - began), limit) << "within its bound";

            switch (kind)
            {
                case Kind::text:
                    answer = client->getResponseFor (url);
                    break;
                case Kind::upload:
                    answer.tree = uploadAnswer;
                    break;
                default:
                    break;
            }
            if (kind == Kind::download)
            {
                EXPECT_EQ (preset.loadFileAsString(), "old preset") << "the old file is kept";
                EXPECT_FALSE (preset.getSiblingFile ("Old.fx.tmp").exists());
                EXPECT_TRUE (client->getResponses().isEmpty()) << "a failed download stores nothing";
            }
            else
            {
                EXPECT_TRUE (c.textKept || answer.text.isEmpty());
                EXPECT_TRUE (answer.tree.isValid());
                EXPECT_EQ (answer.tree.getNumProperties() + answer.tree.getNumChildren(), 0);
            }
            EXPECT_TRUE (scope.service.hitsTo ("elsewhere").empty());

            // Its end joins every thread it started, whatever is still running.
            client.reset();
            if (c.refused)
                API_Adaptor::setServiceAddress (scope.service.base());
        }
    // A message thread that waited on a request would be late by one of its time-outs (the
    // shortest is the text request's); a loaded machine alone is late by far less.
    EXPECT_LT (worstMs, (juce::uint32) API_Adaptor::textTimeoutMs - 500u) << "no posted call waited for a request";
    scope.service.releaseDelays();
    upload.deleteFile();
    preset.getParentDirectory().deleteRecursively();
}

// Links from answers and callers lead only into the cache, only over https or the
// service's own origin; nothing is written anywhere else.
TEST (WebClientHostile, LinksStayInTheirFolder)
{
    ServiceScope scope;
    scope.service.script ("Media/ok.wav", { "ok", 200, "audio/wav" });
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto before = home.findChildFiles (juce::File::findFiles, true).size();
    const juce::String links[] = {
        scope.link ("Media/../../../../escape.wav"),
        scope.link ("Media/%2e%2e/%2e%2e/%2e%2e/%2e%2e/escape.wav"),
        scope.link ("Media/%2F..%2F..%2F..%2Fescape.wav"),
        "file:///etc/passwd",
        "file://" + home.getChildFile ("escape.wav").getFullPathName(),
        "http://127.0.0.2:" + juce::String (scope.service.getPort()) + "/API/Media/ok.wav",
    };
    API_Adaptor client;
    for (const auto& link : links)
    {
        SCOPED_TRACE (link);
        client.downloadToCache (link);
        const auto local = API_Adaptor::urlToLocalFile (link, false);
        if (local != juce::File())
            EXPECT_TRUE (local.isAChildOf (SharedConstants::userDownloadsFolder()));
    }
    // An answer's "file:" link is never fetched either.
    scope.service.scriptJson ("clip/get_audio_info/", R"({"download_link": "file:///etc/passwd"})");
    client.fetchClipFile ("x", {});
    waitForQueue (client, scope);
    pumpUntil ([&]
               { return ! client.isDownloading(); },
               slowWorkLimitMs);

    EXPECT_TRUE (scope.service.hitsTo ("Media/ok.wav").empty()) << "another origin over http is not asked";
    EXPECT_FALSE (home.getChildFile ("escape.wav").exists());
    EXPECT_EQ (home.findChildFiles (juce::File::findFiles, true).size(), before);
}

// Two links that differ only in what a file name cannot hold (a NUL, a colon, the characters past
// the length limit, an escape decoded twice, leading dots, bytes that are no text) are two cache files, each downloaded
// with its own bytes; a link keeps its one name from call to call.
TEST (WebClientHostile, LinksThatDifferHaveTheirOwnCacheFiles)
{
    ServiceScope scope;
    const std::string longStem (200, 'a');
    struct Case
    {
        const char* what;
        std::string first, second; // as written in the link
        std::string firstPath, secondPath; // as the service reads them
    };
    const Case cases[] = {
        { "past the length limit", longStem + "1.png", longStem + "2.png", longStem + "1.png", longStem + "2.png" },
        { "a NUL", "a%00b.png", "a.png", std::string ("a\0b.png", 7), "a.png" },
        { "a NUL and a blank", "c%00d.png", "c%20d.png", std::string ("c\0d.png", 7), "c d.png" },
        { "a colon", "e%3Af.png", "ef.png", "e:f.png", "ef.png" },
        { "an escape decoded twice", "g%2541.png", "gA.png", "g%41.png", "gA.png" },
        { "leading dots", "%2E%2Eh.png", "h.png", "..h.png", "h.png" },
        { "a folder with a colon", "i%3Aj/k.png", "ij/k.png", "i:j/k.png", "ij/k.png" },
        { "bytes that are no text", "n%FF.png", "n%FE.png", "n\xFF.png", "n\xFE.png" },
        { "a mark of its own", "l%3Am.png", "l%20~0000000000000000.png", "l:m.png", "l ~0000000000000000.png" },
    };
    API_Adaptor client;
    std::vector<juce::File> landed;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        scope.service.script ("Media/" + c.firstPath, { std::string ("first ") + c.what, 200, "image/png" });
        scope.service.script ("Media/" + c.secondPath, { std::string ("second ") + c.what, 200, "image/png" });
        const auto first = API_Adaptor::urlToLocalFile (scope.mediaLink (c.first), false);
        const auto second = API_Adaptor::urlToLocalFile (scope.mediaLink (c.second), false);
        ASSERT_NE (first, juce::File());
        ASSERT_NE (second, juce::File());
        EXPECT_NE (first.getFullPathName(), second.getFullPathName());
        EXPECT_EQ (first, API_Adaptor::urlToLocalFile (scope.mediaLink (c.first), false));
        EXPECT_TRUE (first.isAChildOf (SharedConstants::mediaCacheFolder())) << first.getFullPathName();
        EXPECT_TRUE (second.isAChildOf (SharedConstants::mediaCacheFolder())) << second.getFullPathName();
        EXPECT_TRUE (first.hasFileExtension ("png")) << first.getFullPathName();

        client.downloadToCache (scope.mediaLink (c.first));
        client.downloadToCache (scope.mediaLink (c.second));
        EXPECT_TRUE (pumpUntil ([&]
                                { return first.existsAsFile() && second.existsAsFile() && ! client.isDownloading(); },
                                slowWorkLimitMs));
        EXPECT_EQ (first.loadFileAsString(), juce::String ("first ") + c.what) << first.getFullPathName();
        EXPECT_EQ (second.loadFileAsString(), juce::String ("second ") + c.what) << second.getFullPathName();
        landed.push_back (first);
        landed.push_back (second);
    }
    for (const auto& f : landed)
        f.deleteFile();
}
