/*
 * Exercises a float queue built on a ring, first from one thread and then with a producer and a
 * consumer running together. The single-threaded tests fix the order, the capacity, and which
 * values survive when there is too little room. The threaded ones write rising numbers, so the
 * reader can spot a repeat or a reordering from the values alone. Where the writer may drop
 * values, gaps are allowed and only a strict rise is demanded.
 */
#include "dsp/filters/LockFreeQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Sizes the vector by what waits, then cuts it to the count readBlock reports. An empty queue
// gives an empty vector. With no writer running at the same time, this drains the queue.
std::vector<float> readAll (LockFreeQueue& queue)
{
    std::vector<float> values ((size_t) queue.getNumReady());
    const auto read = queue.readBlock (values.data(), (int) values.size());
    values.resize ((size_t) read);
    return values;
}
} // namespace

TEST (LockFreeQueue, NewQueueHasThousandPlacesAndKeepsOneFree)
{
    LockFreeQueue::Ptr queue = new LockFreeQueue();
    EXPECT_EQ (queue->getCapacity(), 1000);
    EXPECT_EQ (queue->getNumReady(), 0);
    // juce::AbstractFifo keeps one place free to tell full from empty.
    EXPECT_EQ (queue->getFreeSpace(), 999);
}

TEST (LockFreeQueue, ValuesComeOutInTheOrderWritten)
{
    LockFreeQueue queue (16);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE (queue.writeValue ((float) i));

    const auto values = readAll (queue);
    ASSERT_EQ (values.size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (values[(size_t) i], (float) i);
    EXPECT_EQ (queue.getNumReady(), 0);
}

TEST (LockFreeQueue, ReadsAcrossTheEndOfTheRing)
{
    LockFreeQueue queue (8);
    float next = 0.0f, expected = 0.0f;

    // Blocks of 5 through a ring of 8 start at every offset and cross its end repeatedly.
    for (int round = 0; round < 20; ++round)
    {
        // Successive rounds start at places 0, 5, 2, 7, 4, 1, 6 and 3, then repeat. Both counters
        // run on across rounds, so one lost value would shift every later comparison.
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE (queue.writeValue (next++));

        float destination[5] = {};
        ASSERT_EQ (queue.readBlock (destination, 5), 5);
        for (auto value : destination)
            EXPECT_EQ (value, expected++) << "round " << round;
    }
}

TEST (LockFreeQueue, ValueFindingNoRoomIsDropped)
{
    // Four places hold three values, because one stays free.
    LockFreeQueue queue (4);
    EXPECT_TRUE (queue.writeValue (1.0f));
    EXPECT_TRUE (queue.writeValue (2.0f));
    EXPECT_TRUE (queue.writeValue (3.0f));
    EXPECT_FALSE (queue.writeValue (4.0f));

    EXPECT_EQ (readAll (queue), (std::vector<float> { 1.0f, 2.0f, 3.0f }));
    // The refused 4 must leave no trace: once the queue has been drained, the next value out is
    // the 5.
    EXPECT_TRUE (queue.writeValue (5.0f));
    EXPECT_EQ (readAll (queue), (std::vector<float> { 5.0f }));
}

TEST (LockFreeQueue, ReadBlockTakesOnlyWhatWaitsAndIgnoresEmptyRequests)
{
    LockFreeQueue queue (8);
    queue.writeValue (7.0f);
    queue.writeValue (8.0f);

    // The -1 entries mark places not written to, so the check on the third entry shows that
    // readBlock stops after the two waiting values.
    float destination[4] = { -1.0f, -1.0f, -1.0f, -1.0f };
    EXPECT_EQ (queue.readBlock (destination, 0), 0);
    EXPECT_EQ (queue.readBlock (destination, -3), 0);
    EXPECT_EQ (queue.getNumReady(), 2);

    EXPECT_EQ (queue.readBlock (destination, 4), 2);
    EXPECT_EQ (destination[0], 7.0f);
    EXPECT_EQ (destination[1], 8.0f);
    EXPECT_EQ (destination[2], -1.0f);
}

TEST (LockFreeQueue, SkipDropsTheOldestSurplus)
{
    LockFreeQueue queue (32);
    for (int i = 0; i < 10; ++i)
        queue.writeValue ((float) i);

    queue.skip (7);
    EXPECT_EQ (readAll (queue), (std::vector<float> { 7.0f, 8.0f, 9.0f }));

    // The queue is already empty here, so a skip larger than what waits must leave the count at 0
    // and not drive it below.
    queue.skip (5);
    EXPECT_EQ (queue.getNumReady(), 0);
}

TEST (LockFreeQueue, SetCapacityEmptiesTheQueue)
{
    LockFreeQueue queue;
    for (int i = 0; i < 10; ++i)
        queue.writeValue (1.0f);

    // The ten waiting values are discarded although the new size could hold them.
    queue.setCapacity (256);
    EXPECT_EQ (queue.getCapacity(), 256);
    EXPECT_EQ (queue.getNumReady(), 0);
    EXPECT_EQ (queue.getFreeSpace(), 255);
}

TEST (LockFreeQueue, ThreadsDeliverEveryValueInOrderWhenTheWriterRetries)
{
    // Every whole number up to 2^24 is exact in a float, so 200000 distinct values can be compared
    // without rounding.
    constexpr int count = 200000;
    LockFreeQueue::Ptr queue = new LockFreeQueue (256);

    // The lambda copies the Ptr, so the thread holds its own reference to the queue while it runs.
    std::thread producer ([queue]
                          {
                              for (int i = 0; i < count; ++i)
                                  while (! queue->writeValue ((float) i))
                                      std::this_thread::yield(); });

    std::vector<float> received;
    received.reserve (count);
    float block[64];
    while ((int) received.size() < count)
    {
        const auto read = queue->readBlock (block, 64);
        received.insert (received.end(), block, block + read);
        if (read == 0)
            std::this_thread::yield();
    }
    // Joined before the assertions below: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the program.
    producer.join();

    ASSERT_EQ ((int) received.size(), count);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ (received[(size_t) i], (float) i) << "at " << i;
}

TEST (LockFreeQueue, ThreadsDroppingWriterNeverReordersOrRepeats)
{
    constexpr int count = 200000;
    LockFreeQueue::Ptr queue = new LockFreeQueue (64);
    std::atomic<bool> done { false };
    // Counts only accepted values, so it can be matched with what the reader received even though
    // the number of drops changes from run to run.
    std::atomic<int> written { 0 };

    // Like the audio thread: it never waits, a full queue drops the value.
    std::thread producer ([&, queue]
                          {
                              for (int i = 0; i < count; ++i)
                                  if (queue->writeValue ((float) i))
                                      written.fetch_add (1);
                              done.store (true); });

    int received = 0;
    float last = -1.0f;
    float block[16];
    for (;;)
    {
        // The flag is loaded before the queue is checked for emptiness. Once it is true nothing
        // more can be written, so an empty queue is final. Checked the other way round, values
        // written between the two checks could be missed.
        const auto finished = done.load();
        const auto read = queue->readBlock (block, 16);
        for (int i = 0; i < read; ++i)
        {
            // Strictly greater lets dropped values leave gaps but fails on a repeat or a step
            // back. Starting last at -1 lets the first value, 0, pass.
            ASSERT_GT (block[i], last);
            last = block[i];
        }
        received += read;
        if (finished && queue->getNumReady() == 0)
            break;
    }
    producer.join();

    // The count is final only because the producer has been joined.
    EXPECT_EQ (received, written.load());
    EXPECT_GT (received, 0);
}

TEST (LockFreeQueue, BlockPushKeepsTheNewestThatFitAndTheOldestOfWhatFindsNoRoom)
{
    struct Case
    {
        // firstStoredIndex is a position in the pushed block, not in the queue. The block holds
        // its own indices as values, so it is also the first value expected out.
        int alreadyWaiting, pushed, expectedStored, firstStoredIndex;
    };
    const Case cases[] = {
        // 1500 into a fresh queue: the newest 999, samples 501..1499.
        { 0, 1500, 999, 501 },
        // 512 onto 900: room for 99, the first 99 of the block.
        { 900, 512, 99, 0 },
        { 0, 256, 256, 0 },
        { 0, 0, 0, 0 },
        { 999, 10, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.alreadyWaiting) + " waiting, " + juce::String (c.pushed) + " pushed");
        LockFreeQueue queue;
        // The filler is -1, which no pushed block contains, so filler left over in the result
        // cannot pass for a pushed value.
        for (int i = 0; i < c.alreadyWaiting; ++i)
            queue.writeValue (-1.0f);

        std::vector<float> block ((size_t) c.pushed);
        for (int i = 0; i < c.pushed; ++i)
            block[(size_t) i] = (float) i;
        EXPECT_EQ (queue.push (block.data(), c.pushed), c.expectedStored);
        EXPECT_EQ (queue.getNumReady(), c.alreadyWaiting + c.expectedStored);

        // Removes exactly the filler, leaving the stored part of the block at the front.
        queue.skip (c.alreadyWaiting);
        const auto values = readAll (queue);
        ASSERT_EQ ((int) values.size(), c.expectedStored);
        for (int i = 0; i < c.expectedStored; ++i)
            ASSERT_EQ (values[(size_t) i], (float) (c.firstStoredIndex + i)) << i;
    }
}

TEST (LockFreeQueue, ReadIntoRingWrapsAndDiscardsTheOldestSurplus)
{
    struct Case
    {
        // Position is the place in the ring where the oldest copied value goes. In the first row,
        // 0 and 1 land at places 3 and 4 and 2 wraps to place 0.
        int waiting, ringSize, position;
        std::vector<float> expectedRing;
        int expectedCopied;
    };
    const Case cases[] = {
        { 3, 5, 3, { 2, -1, -1, 0, 1 }, 3 },
        // Seven waiting for a ring of four: 3..6 remain, written from position 1 on.
        { 7, 4, 1, { 6, 3, 4, 5 }, 4 },
        { 2, 4, -1, { -1, -1, -1, -1 }, 0 },
        { 0, 4, 0, { -1, -1, -1, -1 }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.waiting) + " into " + juce::String (c.ringSize) + " at " + juce::String (c.position));
        LockFreeQueue queue (16);
        for (int i = 0; i < c.waiting; ++i)
            queue.writeValue ((float) i);

        std::vector<float> ring ((size_t) c.ringSize, -1.0f);
        EXPECT_EQ (queue.readIntoRing (ring.data(), c.ringSize, c.position), c.expectedCopied);
        // Comparing the whole ring also shows that places outside the copied stretch keep their
        // -1. With position -1 nothing is written at all.
        EXPECT_EQ (ring, c.expectedRing);
    }

    LockFreeQueue queue;
    queue.writeValue (1.0f);
    EXPECT_EQ (queue.readIntoRing (nullptr, 0, 0), 0) << "an empty array";
    // With no array to fill, the waiting value must stay in the queue instead of being discarded
    // as surplus.
    EXPECT_EQ (queue.getNumReady(), 1);
}

TEST (LockFreeQueue, ThreadsBlockPushesArriveInOrderWithoutRepeats)
{
    // 400000 values in all, still exact as floats.
    constexpr int blocks = 4000, blockSize = 100;
    LockFreeQueue::Ptr queue = new LockFreeQueue (1024);
    std::atomic<bool> done { false };

    std::thread producer ([&, queue]
                          {
                              std::vector<float> block (blockSize);
                              for (int b = 0; b < blocks; ++b)
                              {
                                  for (int i = 0; i < blockSize; ++i)
                                      block[(size_t) i] = (float) (b * blockSize + i);
                                  // The returned count is not needed: the end of a block that
                                  // finds no room is dropped, and the reader accepts gaps.
                                  queue->push (block.data(), blockSize);
                              }
                              done.store (true); });

    std::vector<float> ring (256, -1.0f);
    float last = -1.0f;
    int position = 0;
    for (;;)
    {
        const auto finished = done.load();
        // Up to 1023 values can wait but the ring takes 256, so a slow reader loses the oldest
        // ones here. This is a second source of gaps.
        const int copied = queue->readIntoRing (ring.data(), (int) ring.size(), position);
        for (int i = 0; i < copied; ++i)
        {
            // The copied stretch may wrap. From position 200 with 100 copied, it covers places 200
            // to 255 and then 0 to 43, and the next position is 44.
            const float value = ring[(size_t) ((position + i) % (int) ring.size())];
            ASSERT_GT (value, last);
            last = value;
        }
        position = (position + copied) % (int) ring.size();
        if (finished && queue->getNumReady() == 0)
            break;
    }
    producer.join();
    // last started at -1, so this proves that at least one value arrived.
    EXPECT_GE (last, 0.0f);
}
