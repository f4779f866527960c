#include "core/shared/Notices.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <thread>

// The audio thread hands notices over (a recording that ran out of room, a learned mapping):
// copying the text into its slot allocates nothing, literal or prepared, long or short.
TEST (NoticeAllocation, PostingFromTheAudioThreadAllocatesNothing)
{
    Notices::deliverPending();
    const juce::String prepared ("Recording stopped: no more room for it");
    const auto tooLong = juce::String ("x").paddedRight ('x', 2 * Notices::slotBytes);

    std::size_t allocations = 1;
    std::thread audio ([&]
                       {
                           tamberlo::test::ScopedAllocationCounter counter;
                           showDisplayWindow ("No Empty Players");
                           showDisplayWindow (prepared);
                           showDisplayWindow (tooLong, NoticeKind::loadFailure);
                           showDisplayWindow (prepared);
                           allocations = counter.getCount(); });
    audio.join();

    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return getLastDisplayWindowText() == prepared; }));
}
