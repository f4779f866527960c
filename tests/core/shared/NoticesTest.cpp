/*
 * Checks the path of a notice from the thread that posts it to the sink that receives it. The
 * tests post from other threads, then pump the message loop or call deliverPending, and the sink
 * fills `received` on the test's own thread. The queue and the sink are shared by the whole
 * process, so the fixture drains the queue before it installs its sink and again before it takes
 * the sink away. Order and kind, the cutting of long texts, a full queue and several writers at
 * once are covered.
 */
#include "core/shared/Notices.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
struct Received
{
    NoticeKind kind;
    juce::String text;
};

// Records the notices that start with the test's own mark while it runs (earlier tests may
// still have notices on their way), then leaves the process without a sink.
class NoticesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Hands older notices to whatever sink was set before. Left in the queue they would also
        // take up slots, and the full-queue test counts on finding numSlots of them free.
        Notices::deliverPending();
        Notices::setSink ([this] (NoticeKind kind, const juce::String& text)
                          {
                              if (text.startsWith (mark))
                                  received.push_back ({ kind, text }); });
    }

    void TearDown() override
    {
        // The sink captures this, so what is still queued goes out while `received` exists, and
        // the sink is cleared before the fixture is destroyed.
        Notices::deliverPending();
        Notices::setSink ({});
    }

    // Posts from a thread of its own, as the loaders and the audio thread do.
    static void postElsewhere (const std::function<void()>& post)
    {
        std::thread poster (post);
        // Joining here means that the posts are done on return, so the callers may capture locals
        // by reference and read them straight afterwards.
        poster.join();
    }

    // The space at the end separates the mark from what follows; the test with several writers
    // cuts the mark off and splits the rest at spaces.
    static inline const juce::String mark { "notice-test " };
    std::vector<Received> received;
};
} // namespace

TEST_F (NoticesTest, ReachTheSinkOnTheMessageThreadInOrderWithTheirKind)
{
    postElsewhere ([]
                   {
                       showDisplayWindow (mark + "first");
                       showDisplayWindow ("notice-test literal");
                       showDisplayWindow (mark + "failed", NoticeKind::loadFailure);
                       showDisplayWindow (mark + "alert", NoticeKind::alert); });

    ASSERT_TRUE (tamberlo::test::pumpUntil ([this]
                                            { return received.size() >= 4; }));
    // The pump stops at four or more, so the exact count is checked apart to catch a notice
    // delivered twice.
    ASSERT_EQ (received.size(), 4u);
    EXPECT_EQ (received[0].text, mark + "first");
    EXPECT_EQ (received[1].text, "notice-test literal");
    EXPECT_EQ (received[2].kind, NoticeKind::loadFailure);
    EXPECT_EQ (received[3].kind, NoticeKind::alert);
    // The alert was posted after "failed", yet the last display text is still "failed": an alert
    // doesn't replace it.
    EXPECT_EQ (getLastDisplayWindowText(), mark + "failed") << "an alert is no display text";
}

TEST_F (NoticesTest, ALongTextIsCutBetweenCharacters)
{
    struct Case
    {
        const char* name;
        juce::String filler;
    };
    // One filler for each encoded length, since a cut at a fixed byte could land inside a
    // character of two or three bytes.
    const Case cases[] = {
        { "one byte each", "a" },
        { "two bytes each", juce::String::fromUTF8 ("\xc3\xa9") },
        { "three bytes each", juce::String::fromUTF8 ("\xe2\x82\xac") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        received.clear();
        // Repeating the filler slotBytes times makes the text too long for a slot even at one byte
        // per character.
        const auto text = mark + c.filler.repeatedString (c.filler, Notices::slotBytes);
        postElsewhere ([&text]
                       { showDisplayWindow (text); });
        ASSERT_TRUE (tamberlo::test::pumpUntil ([this]
                                                { return ! received.empty(); }));

        const auto& got = received.front().text;
        EXPECT_TRUE (text.startsWith (got));
        EXPECT_LT (got.getNumBytesAsUTF8(), (size_t) Notices::slotBytes);
        // Together the two limits allow slotBytes - 3 to slotBytes - 1 bytes: a three-byte
        // character that doesn't fit leaves at most two usable bytes empty.
        EXPECT_GT (got.getNumBytesAsUTF8(), (size_t) Notices::slotBytes - 4) << "no more than the last character is lost";
    }
}

TEST_F (NoticesTest, AFullQueueDropsTheNewNoticeAndTakesMoreOnceDrained)
{
    int accepted = 0;
    bool overflowed = false;
    postElsewhere ([&]
                   {
                       // The test's thread waits in join meanwhile, so nothing is taken out and
                       // exactly numSlots posts fit.
                       for (int i = 0; i < Notices::numSlots; ++i)
                           accepted += Notices::post (NoticeKind::scanResult, mark + juce::String (i)) ? 1 : 0;
                       overflowed = ! Notices::post (NoticeKind::scanResult, mark + "dropped"); });

    EXPECT_EQ (accepted, Notices::numSlots);
    EXPECT_TRUE (overflowed);

    Notices::deliverPending();
    ASSERT_EQ (received.size(), (size_t) Notices::numSlots);
    // The last text is number numSlots - 1, which shows that the refused notice didn't push out an
    // older one.
    EXPECT_EQ (received.back().text, mark + juce::String (Notices::numSlots - 1));

    bool postedAgain = false;
    postElsewhere ([&]
                   { postedAgain = Notices::post (NoticeKind::scanResult, mark + "again"); });
    EXPECT_TRUE (postedAgain);
    ASSERT_TRUE (tamberlo::test::pumpUntil ([this]
                                            { return received.back().text == mark + "again"; }));
}

// Writers on several threads at once while the message thread takes notices out: each
// writer's notices all arrive, once and in its own order.
TEST_F (NoticesTest, ThreadsPostingAtOnceLoseAndRepeatNothing)
{
    constexpr int writers = 4, perWriter = 200;
    std::atomic<int> finished { 0 };
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back ([w, &finished]
                              {
                                  for (int i = 0; i < perWriter; ++i)
                                  {
                                      const auto text = mark + juce::String (w) + " " + juce::String (i);
                                      // A full queue refuses: wait for the message thread to make room.
                                      while (! Notices::post (NoticeKind::general, text))
                                          std::this_thread::yield();
                                  }
                                  ++finished; });

    // Writers spin on a full queue, so this thread has to keep delivering until they have
    // finished. The result is asserted after the joins, because a failed ASSERT returns at once
    // and destroying a joinable std::thread ends the process.
    const auto allIn = tamberlo::test::pumpUntil ([&]
                                                  { return finished.load() == writers && received.size() >= (size_t) (writers * perWriter); },
                                                  tamberlo::test::slowWorkLimitMs);
    for (auto& t : threads)
        t.join();
    Notices::deliverPending();
    ASSERT_TRUE (allIn);
    ASSERT_EQ (received.size(), (size_t) (writers * perWriter));

    // next[w] is the number expected from writer w. For "notice-test 2 17" the fields are "2" and
    // "17", so next[2] must be 17 and becomes 18.
    std::vector<int> next ((size_t) writers, 0);
    for (const auto& r : received)
    {
        const auto fields = juce::StringArray::fromTokens (r.text.fromFirstOccurrenceOf (mark, false, false), " ", "");
        ASSERT_EQ (fields.size(), 2) << r.text;
        const auto w = fields[0].getIntValue();
        ASSERT_TRUE (juce::isPositiveAndBelow (w, writers)) << r.text;
        EXPECT_EQ (fields[1].getIntValue(), next[(size_t) w]) << r.text;
        // Continues from the number that came, so one gap is reported once and not again for the
        // notices after it.
        next[(size_t) w] = fields[1].getIntValue() + 1;
    }
    // Catches notices missing at the end of a writer's run, which leave no gap in the loop above.
    for (const auto n : next)
        EXPECT_EQ (n, perWriter);
}
