/*
 * Checks how a CueControl keeps its cue positions, decides between storing and calling a cue when
 * one is triggered, and reports changes. Values go in through setCue, triggerCue, clearCue and
 * resetCues and are read back with getCue, where -1 means unset. Listeners hear of changes through
 * the message loop, so the tests pump it before they count. A change made on the audio thread
 * takes a second step: it waits as pending until the message thread sends it.
 */
#include "sampler/CueControl.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace
{
struct CueChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// The order matters: the first pump delivers messages left over from earlier calls, the count is
// zeroed, and only then does the action run. The counter is a local, so it is taken off before it
// goes away. Changes merged into one message count once.
int changesAfter (CueControl& cues, const std::function<void()>& action)
{
    CueChangeCounter counter;
    cues.addChangeListener (&counter);
    tamberlo::test::pumpMessages (10);
    counter.count = 0;
    action();
    tamberlo::test::pumpMessages (20);
    cues.removeChangeListener (&counter);
    return counter.count;
}
} // namespace

TEST (CueControl, ValuesAreFractionsOrUnset)
{
    CueControl cues;
    EXPECT_FLOAT_EQ (cues.getCue (0), -1.0f);
    cues.setCue (2, 0.4f);
    // Stored values are brought into range: 7 becomes 1, while NaN and -0.3 both become exactly
    // -1.
    cues.setCue (3, 7.0f);
    cues.setCue (4, std::numeric_limits<float>::quiet_NaN());
    cues.setCue (5, -0.3f);
    cues.setCue (99, 0.5f);
    EXPECT_FLOAT_EQ (cues.getCue (2), 0.4f);
    EXPECT_FLOAT_EQ (cues.getCue (3), 1.0f);
    EXPECT_FLOAT_EQ (cues.getCue (4), -1.0f);
    EXPECT_FLOAT_EQ (cues.getCue (5), -1.0f) << "any negative value is unset";
    EXPECT_FLOAT_EQ (cues.getCue (8), 0.0f) << "the ninth cue reads 0, not -1";
    EXPECT_FLOAT_EQ (cues.getCue (-1), 0.0f);
}

TEST (CueControl, TriggerStoresAFirmPressInsideTheClipOrCallsASetCue)
{
    // A stored value of -1 starts the case with an unset cue. The result is true only when the
    // trigger stored a position, not when it called the callback.
    struct Case
    {
        float stored, position, velocity;
        bool expectedResult;
        float expectedCue;
        int expectedCalls;
    };
    // Velocity 0.5 is just enough to store and 0.49 is not; positions 0 and 1 themselves are
    // refused. A cue that is set is called at any of the velocities tried, even 0.1, and keeps its
    // value.
    const Case cases[] = {
        { -1.0f, 0.3f, 0.5f, true, 0.3f, 0 },
        { -1.0f, 0.3f, 0.49f, false, -1.0f, 0 },
        { -1.0f, 0.0f, 1.0f, false, -1.0f, 0 },
        { -1.0f, 1.0f, 1.0f, false, -1.0f, 0 },
        { 0.6f, 0.3f, 1.0f, false, 0.6f, 1 },
        { 0.0f, 0.3f, 0.1f, false, 0.0f, 1 }, // a cue at 0 is set
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.stored) + " " + juce::String (c.position) + " " + juce::String (c.velocity));
        CueControl cues;
        int calls = 0;
        // Starts at a value no case uses, so a match below can only come from the callback.
        float handedVelocity = -1.0f;
        cues.onTrigger = [&] (int index, float velocity)
        {
            EXPECT_EQ (index, 2);
            handedVelocity = velocity;
            ++calls;
        };
        cues.setCue (2, c.stored);
        EXPECT_EQ (cues.triggerCue (2, c.position, c.velocity), c.expectedResult);
        EXPECT_FLOAT_EQ (cues.getCue (2), c.expectedCue);
        EXPECT_EQ (calls, c.expectedCalls);
        if (calls > 0)
            EXPECT_FLOAT_EQ (handedVelocity, c.velocity);
    }

    // Without a callback, triggering a set cue does nothing and returns false. So does index 8,
    // one past the last cue.
    CueControl withoutCallback;
    withoutCallback.setCue (0, 0.5f);
    EXPECT_FALSE (withoutCallback.triggerCue (0, 0.3f, 1.0f));
    EXPECT_FALSE (withoutCallback.triggerCue (8, 0.3f, 1.0f));
    EXPECT_FLOAT_EQ (withoutCallback.getCue (0), 0.5f);
}

TEST (CueControl, ResetGivesQuartersAndOneMessage)
{
    CueControl cues;
    // 0.9 differs from every value the reset gives, so all the cues really change.
    for (int i = 0; i < CueControl::numCues; ++i)
        cues.setCue (i, 0.9f);
    EXPECT_EQ (changesAfter (cues, [&]
                             { cues.resetCues(); }),
               1);
    // The first four are i / 4, so cue 0 is set at the clip's start, and the rest are unset.
    const float expected[] = { 0.0f, 0.25f, 0.5f, 0.75f, -1.0f, -1.0f, -1.0f, -1.0f };
    for (int i = 0; i < CueControl::numCues; ++i)
        EXPECT_FLOAT_EQ (cues.getCue (i), expected[i]) << i;
}

TEST (CueControl, ChangeMessagesOnlyForRealChanges)
{
    CueControl cues;
    cues.setCue (1, 0.5f);
    struct Case
    {
        const char* what;
        std::function<void (CueControl&)> action;
        int expected;
    };
    // The cases share one CueControl and build on each other, so their order counts: cue 1 goes
    // from 0.5 to 0.6 and is then still set when it is cleared.
    const Case cases[] = {
        { "the stored value again", [] (CueControl& c)
          { c.setCue (1, 0.5f); },
          0 },
        { "a new value", [] (CueControl& c)
          { c.setCue (1, 0.6f); },
          1 },
        { "clearing an unset cue", [] (CueControl& c)
          { c.clearCue (3); },
          0 },
        { "clearing a set cue", [] (CueControl& c)
          { c.clearCue (1); },
          1 },
        { "an index outside", [] (CueControl& c)
          { c.setCue (12, 0.2f); },
          0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (changesAfter (cues, [&]
                                 { c.action (cues); }),
                   c.expected)
            << c.what;
}

// A cue recorded on the audio thread is only flagged there; the message thread sends it.
TEST (CueControl, AudioThreadChangesAreSentByTheMessageThreadThreads)
{
    CueControl cues;
    CueChangeCounter counter;
    cues.addChangeListener (&counter);

    // 0.4 lies inside the clip and the press is firm, so the unset cue 4 is stored right away on
    // this thread; only the message is held back.
    std::thread audio ([&]
                       { EXPECT_TRUE (cues.triggerCue (4, 0.4f, 1.0f)); });
    audio.join();
    // The pump gives a wrongly posted message time to arrive; without it a count of 0 would prove
    // nothing.
    tamberlo::test::pumpMessages (20);
    EXPECT_EQ (counter.count, 0) << "nothing was posted from the audio thread";
    EXPECT_TRUE (cues.hasPendingChange());

    cues.sendPendingChange();
    tamberlo::test::pumpMessages (20);
    EXPECT_EQ (counter.count, 1);
    EXPECT_FALSE (cues.hasPendingChange());
    EXPECT_FLOAT_EQ (cues.getCue (4), 0.4f);
    // The counter was declared after the cues and is destroyed first, so it is taken off while it
    // still exists.
    cues.removeChangeListener (&counter);
}
