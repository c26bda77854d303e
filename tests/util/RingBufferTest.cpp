/*
 * Uses RingBuffer as a queue through Push and Pop and as a delay line through Exchange, then tests
 * the log queue that threads fill with QueueLogText. A ring of capacity n holds n - 1 values. The
 * log queue is shared by the whole program, so its tests empty it before they count.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "util/LogQueue.h"
#include "util/RingBuffer.h"

TEST(RingBuffer, KeepsOneSlotFreeAndOrder)
{
    RingBuffer<int> ring(4);
    EXPECT_TRUE(ring.Push(1));
    EXPECT_TRUE(ring.Push(2));
    EXPECT_TRUE(ring.Push(3));
    // With 3 values in 4 slots the ring is full; the free slot tells a full ring from an empty
    // one.
    EXPECT_FALSE(ring.Push(4));
    int out = 0;
    for (int expected = 1; expected <= 3; ++expected) {
        ASSERT_TRUE(ring.Pop(out));
        EXPECT_EQ(out, expected);
    }
    EXPECT_FALSE(ring.Pop(out));
    // wraps around
    for (int round = 0; round < 10; ++round) {
        EXPECT_TRUE(ring.Push(round));
        ASSERT_TRUE(ring.Pop(out));
        EXPECT_EQ(out, round);
    }
}

TEST(RingBuffer, WithoutStorageEverythingFailsAndExchangeEchoes)
{
    RingBuffer<int> ring;
    int out = 0;
    EXPECT_FALSE(ring.Push(1));
    EXPECT_FALSE(ring.Pop(out));
    // With nowhere to keep the value, Exchange hands it straight back, which amounts to no delay.
    EXPECT_EQ(ring.Exchange(42), 42);
    ring.Resize(3);
    EXPECT_TRUE(ring.Push(1));
    ring.Resize(0);
    EXPECT_FALSE(ring.Pop(out));
    EXPECT_EQ(ring.GetCapacity(), 0);
}

TEST(RingBuffer, ExchangeReturnsTheOldestValueStillInTheRing)
{
    RingBuffer<int> line;
    line.Resize(3);
    line.Exchange(1);
    line.Exchange(2);
    line.Exchange(3);
    // Capacity 3 delays by two calls, so storing 4 gives back 2. After the resize to 2 the delay
    // is one call, and storing 12 gives back 11.
    EXPECT_EQ(line.Exchange(4), 2);
    EXPECT_EQ(line.Exchange(5), 3);
    EXPECT_EQ(line.Exchange(6), 4);
    line.Resize(2);
    line.Exchange(10);
    line.Exchange(11);
    EXPECT_EQ(line.Exchange(12), 11);
}

TEST(RingBuffer, ResizeEmptiesTheRing)
{
    RingBuffer<int> ring(5);
    ring.Push(1);
    ring.Push(2);
    ring.Resize(5);
    int out = 0;
    EXPECT_FALSE(ring.Pop(out));
}

TEST(LogQueue, StoresNinetyNineOfAHundredInOrder)
{
    wxString text;
    while (LogQueue().Pop(text)) {
    }
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(QueueLogText(wxString::Format("line %d", i)), i < 99) << i;
    for (int i = 0; i < 99; ++i) {
        ASSERT_TRUE(LogQueue().Pop(text));
        EXPECT_EQ(text, wxString::Format("line %d", i));
    }
    EXPECT_FALSE(LogQueue().Pop(text));
}

TEST(LogQueue, ProducersOnManyThreadsLoseNothingThatFits)
{
    wxString text;
    while (LogQueue().Pop(text)) {
    }
    std::atomic<int> stored{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t) {
        producers.emplace_back([t, &stored] {
            // Four threads with 20 lines make 80, below the 99 the queue can hold, so no line may
            // be refused.
            for (int i = 0; i < 20; ++i) {
                if (QueueLogText(wxString::Format("t%d-%d", t, i)))
                    ++stored;
            }
        });
    }
    int popped = 0;
    auto drain = [&] {
        while (LogQueue().Pop(text))
            ++popped;
    };
    for (auto& p : producers)
        p.join();
    drain();
    EXPECT_EQ(stored.load(), 80);
    EXPECT_EQ(popped, 80);
}
