/*
 * Drives one API_Adaptor from several threads at once and judges it by the requests the scripted
 * service recorded and the files that landed in the media cache folder. Each test scripts the
 * service, creates the client in an inner block, lets worker threads ask for work while the test's
 * own thread pumps messages and reads answers, and joins the workers before the final counts. The
 * inner block ends with work still outstanding, so the client's destructor is part of what is
 * tested.
 */
#include "core/shared/SharedConstants.h"
#include "online/API_Adaptor.h"
#include "support/MessagePump.h"
#include "support/WebService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace tamberlo::test;

// Threads queueing, threads blocking, downloads ending while the message thread reads and
// removes answers, the callback set and cleared meanwhile, and a client destroyed mid-request.
TEST (WebClientThreads, QueueingBlockingDownloadingAndDestroying)
{
    ServiceScope scope;
    scope.service.scriptJson ("q/", R"({"ok": 1})");
    scope.service.scriptJson ("b/", R"({"ok": 2})");
    // The body length is compared again after the join, so the two 20000s must change together.
    for (int i = 0; i < 8; ++i)
        scope.service.script ("Media/t/" + std::to_string (i) + ".wav", { std::string (20000, 'w'), 200, "audio/wav", 0, 0, 4000, 5 });
    scope.service.script ("slow/", { "{}", 200, "application/json", 120000 });

    // Declared outside the client's block because the callback holds a reference to it and may run
    // until the client is destroyed.
    std::atomic<int> called { 0 };
    {
        API_Adaptor client;
        client.setOnResponseAdded ([&called]
                                   { ++called; });

        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back ([&client, t]
                                  {
                                      // No value repeats: thread 0 sends 0 to 9 and thread 3 sends
                                      // 300 to 309, which gives the 40 distinct requests expected
                                      // below.
                                      for (int i = 0; i < 10; ++i)
                                          client.queueRequest (API_Adaptor::serviceUrl ("q/").withParameter ("t", juce::String (t * 100 + i)), API_Adaptor::textRequest, {}); });
        std::atomic<int> ownAnswers { 0 };
        for (int t = 0; t < 2; ++t)
            threads.emplace_back ([&client, &ownAnswers, t]
                                  {
                                      for (int i = 0; i < 5; ++i)
                                      {
                                          // Ids run from 1 to 5 and from 11 to 15. The + 1 keeps
                                          // them above 0, an id for which the client sends
                                          // nothing.
                                          const auto answer = client.requestAudioInfo (t * 10 + i + 1, true, false);
                                          ownAnswers += answer.getAddress().contains ("id=" + juce::String (t * 10 + i + 1)) ? 1 : 0;
                                      } });
        for (int i = 0; i < 8; ++i)
            client.downloadToCache (scope.mediaLink ("t/" + std::to_string (i) + ".wav"));

        // The message thread reads and removes as the answers come in, and swaps the callback.
        int swaps = 0;
        // The condition also does the work of each pass. The hit count alone would not do as an
        // end, since a request can reach the service before the client has finished with it.
        pumpUntil ([&]
                   {
                       for (const auto& r : client.getResponses())
                           client.removeResponse (r);
                       // Pass 7 clears the callback, pass 14 sets it again, pass 21 clears it, and
                       // so on.
                       if (++swaps % 7 == 0)
                           client.setOnResponseAdded (swaps % 14 == 0 ? std::function<void()> ([&called] { ++called; }) : std::function<void()>());
                       return scope.service.hitsTo ("q/").size() == 40u && ! client.isDownloading() && client.getNumWaitingRequests() == 0; },
                   slowWorkLimitMs * 2);
        // The pump does not wait for the blocking calls, so ownAnswers is final only after this
        // join.
        for (auto& t : threads)
            t.join();

        EXPECT_EQ (scope.service.hitsTo ("q/").size(), 40u) << "every distinct request once";
        EXPECT_EQ (ownAnswers.load(), 10) << "each blocking call gets its own answer";
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (SharedConstants::mediaCacheFolder().getChildFile ("t/" + std::to_string (i) + ".wav").getSize(), 20000);

        // Destroyed while its worker waits on the service: the connection is cut, the worker joined.
        client.queueRequest (API_Adaptor::serviceUrl ("slow/"), API_Adaptor::textRequest, {});
        // Without this wait the client could be destroyed before the request had left, and no
        // connection would be open to cut.
        ASSERT_TRUE (scope.service.waitForHits ("slow/", 1));
    }
    // Only a lower bound can hold, because answers arriving while the callback is cleared are not
    // counted.
    EXPECT_GT (called.load(), 0);
    // Must follow the client's destruction: released earlier, the slow answer could arrive and the
    // destructor would find nothing waiting.
    scope.service.releaseDelays();
    SharedConstants::mediaCacheFolder().getChildFile ("t").deleteRecursively();
}

// Three threads ask for more downloads than there are slots, each link twice, while downloads
// end, waiting ones start and the message thread reads which run; every file lands once. A
// client destroyed with downloads running, ending and waiting joins them and drops the rest.
TEST (WebClientThreads, DownloadsWaitForSlotsWhileOthersEnd)
{
    ServiceScope scope;
    const int perThread = 30, total = 3 * perThread;
    const auto nameOf = [] (int i)
    { return "w/" + std::to_string (i) + ".wav"; };
    for (int i = 0; i < total; ++i)
        scope.service.script ("Media/" + nameOf (i), { std::string (3000, 'w'), 200, "audio/wav", 0, 0, 1000, 2 });
    const auto media = SharedConstants::mediaCacheFolder();
    {
        API_Adaptor client;
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back ([&, t]
                                  {
                                      for (int i = 0; i < perThread; ++i)
                                      {
                                          // Each thread has its own range, thread 1 taking 30 to
                                          // 59, so the only duplicates are the two calls in a row.
                                          // The second must not cause another hit.
                                          const auto link = scope.mediaLink (nameOf (t * perThread + i));
                                          client.downloadToCache (link);
                                          client.downloadToCache (link);
                                      } });
        const auto allLanded = [&]
        {
            // An exact size is needed, as a missing or partly written file must count as not
            // landed.
            for (int i = 0; i < total; ++i)
                if (media.getChildFile (nameOf (i)).getSize() != 3000)
                    return false;
            return true;
        };
        pumpUntil ([&]
                   {
                       // The results of these two reads are dropped; they run only to overlap with
                       // the threads that change the downloads.
                       client.getNumRunningDownloads();
                       client.isDownloading (media.getChildFile (nameOf (total - 1)).getFullPathName());
                       for (const auto& r : client.getResponses())
                           client.removeResponse (r);
                       // Both parts are needed: nothing is downloading before the threads have
                       // asked for anything, and a file can be complete before its download is
                       // taken off the list.
                       return allLanded() && ! client.isDownloading(); },
                   slowWorkLimitMs * 2);
        for (auto& t : threads)
            t.join();
        EXPECT_TRUE (allLanded());
        for (int i = 0; i < total; ++i)
            EXPECT_EQ (scope.service.hitsTo ("Media/" + nameOf (i)).size(), 1u) << i;

        // Gone while some download, some end and the rest wait.
        for (int i = 0; i < total; ++i)
            media.getChildFile (nameOf (i)).deleteFile();
        for (int i = 0; i < total; ++i)
            client.downloadToCache (scope.mediaLink (nameOf (i)));
        // Hits were not cleared, so the first file already has one from the round above; the
        // second shows that the new round has begun.
        ASSERT_TRUE (scope.service.waitForHits ("Media/" + nameOf (0), 2));
    }
    // How many files were completed depends on timing, so only the absence of partial files is
    // checked.
    for (int i = 0; i < total; ++i)
        EXPECT_FALSE (media.getChildFile (nameOf (i) + ".tmp").exists()) << i;
    media.getChildFile ("w").deleteRecursively();
}
