/*
 * Drives the real-time building blocks: a bounded ring between one writer and one reader, a
 * snapshot holder, a scoped floating-point mode, named threads and a channel for objects to be
 * destroyed elsewhere. The ring tests number what they push, so a lost, repeated or reordered item
 * shows as a wrong value. The snapshot tests follow a value from publishing through reading to
 * collection, and the garbage test does the same with a reference count. Two tests run a second
 * thread against the main one; the others fix the order of calls by hand.
 */
#include "rt/denormals.hpp"
#include "rt/garbage.hpp"
#include "rt/snapshot.hpp"
#include "rt/spsc_ring.hpp"
#include "rt/thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace plix::rt;

TEST(SpscRing, WrapsAroundTwiceTheCapacity) {
    struct Case {
        size_t capacity;
        size_t rounds;
    };
    // Odd and even capacities, and 1 as the smallest. With capacity 3 the rounds take 2 and 3 in
    // turn, so ten rounds move 25 items through three slots.
    for (auto c : {Case{1, 10}, Case{3, 10}, Case{4, 9}, Case{7, 20}}) {
        SCOPED_TRACE(c.capacity);
        auto [w, r] = spsc_ring<int>(c.capacity);
        int next_in = 0, next_out = 0;
        for (size_t round = 0; round < c.rounds; ++round) {
            // Fill to the brim: the ring holds exactly `capacity`, no spare slot.
            size_t held = static_cast<size_t>(next_in - next_out);
            for (size_t i = held; i < c.capacity; ++i) ASSERT_TRUE(w.try_push(next_in++));
            // The refused push offers -1 and leaves next_in alone, so if the ring did store it,
            // the pops below would meet a value out of sequence.
            EXPECT_FALSE(w.try_push(-1));
            EXPECT_EQ(r.available(), c.capacity);
            // Drain part of it so the indices move around the 2N range unevenly.
            size_t take = round % 2 ? c.capacity : (c.capacity + 1) / 2;
            for (size_t i = 0; i < take; ++i) {
                int v = -1;
                ASSERT_TRUE(r.try_pop(v));
                EXPECT_EQ(v, next_out++);
            }
        }
        // Only the capacity 4 case still holds items here: its ninth round is an even one and
        // takes 2 of 4. The other cases end on an odd round, which empties the ring.
        int v;
        while (r.try_pop(v)) EXPECT_EQ(v, next_out++);
        EXPECT_EQ(next_in, next_out);
        EXPECT_FALSE(r.try_pop(v));
    }
}

TEST(SpscRing, BulkPushAndPopAcrossTheWrap) {
    auto [w, r] = spsc_ring<float>(5);
    float in[4] = {1, 2, 3, 4};
    EXPECT_EQ(w.push_some(in, 4), 4u);
    float out[8];
    EXPECT_EQ(r.pop_some(out, 3), 3u);
    // One item is left, so all four fit in five slots: the first goes into the last slot and the
    // other three into slots 0 to 2.
    EXPECT_EQ(w.push_some(in, 4), 4u);  // crosses the end of the storage
    EXPECT_EQ(w.push_some(in, 4), 0u);  // full
    // Asking for more than is held gives what there is: the 4 left from the first push, then the
    // whole second push.
    EXPECT_EQ(r.pop_some(out, 8), 5u);
    float expect[5] = {4, 1, 2, 3, 4};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], expect[i]);
}

// A reserved window is filled in place (in two runs across the storage's end) and reaches the
// reader only when committed.
TEST(SpscRing, AReservedWindowIsSeenOnlyOnceCommitted) {
    auto [w, r] = spsc_ring<float>(5);
    float in[4] = {1, 2, 3, 4};
    ASSERT_EQ(w.push_some(in, 4), 4u);
    float out[8];
    ASSERT_EQ(r.pop_some(out, 3), 3u);
    // A window is granted whole or not at all: five slots with four free give an empty window, not
    // one of four.
    EXPECT_EQ(w.reserve(5).size(), 0u);  // four free
    auto win = w.reserve(4);
    ASSERT_EQ(win.first_count, 1u);
    ASSERT_EQ(win.second_count, 3u);
    win.first[0] = 10;
    for (std::size_t i = 0; i < 3; ++i) win.second[i] = 11.0f + static_cast<float>(i);
    // Still only the 4 left from the first push; the written window does not count yet.
    EXPECT_EQ(r.available(), 1u);
    w.commit(4);
    EXPECT_EQ(r.pop_some(out, 8), 5u);
    const float expect[5] = {4, 10, 11, 12, 13};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], expect[i]);
}

TEST(SpscRing, ProducerAndConsumerThreadsKeepOrder) {
    auto [w, r] = spsc_ring<uint32_t>(64);
    constexpr uint32_t count = 200000;
    // The writer end moves into the producer thread, which leaves the reader end as the only one
    // used here.
    std::thread producer([w = std::move(w)]() mutable {
        // The index advances only when the push succeeds, so a full ring means another try with
        // the same number and not a gap.
        for (uint32_t i = 0; i < count;)
            if (w.try_push(i)) ++i;
    });
    uint32_t expected = 0, v;
    while (expected < count) {
        if (r.try_pop(v)) {
            ASSERT_EQ(v, expected++);
        }
    }
    producer.join();
}

TEST(Snapshot, ReaderKeepsItsValueAliveAndNeverFrees) {
    struct Tracked {
        // Inside the constructor `alive` is the parameter, a reference to the same counter as the
        // member, so construction and destruction balance.
        explicit Tracked(int v, std::atomic<int>& alive) : value(v), alive(alive) { ++alive; }
        ~Tracked() { --alive; }
        int value;
        std::atomic<int>& alive;
    };
    std::atomic<int> alive{0};
    SnapshotHolder<Tracked> holder(std::make_shared<Tracked>(1, alive));
    auto reader = holder.reader();
    ASSERT_TRUE(reader.valid());
    {
        auto g = reader.read();
        EXPECT_EQ(g->value, 1);
        holder.publish(std::make_shared<Tracked>(2, alive));
        // The value being read is retired, not freed.
        EXPECT_EQ(alive.load(), 2);
        EXPECT_EQ(g->value, 1);
        EXPECT_EQ(holder.retired_count(), 1u);
    }
    // The writer frees it once no reader names it.
    holder.collect();
    // The guard's scope has ended, so value 1 is gone and only the published value 2 is left.
    EXPECT_EQ(alive.load(), 1);
    EXPECT_EQ(reader.read()->value, 2);
    EXPECT_EQ(holder.load()->value, 2);
}

TEST(Snapshot, ConcurrentPublishAndRead) {
    SnapshotHolder<std::vector<int>> holder(std::make_shared<std::vector<int>>(16, 0));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 1; i < 2000; ++i) holder.publish(std::make_shared<std::vector<int>>(16, i));
        stop = true;
    });
    auto reader = holder.reader();
    int last = 0;
    while (!stop) {
        auto g = reader.read();
        int first = (*g)[0];
        for (int v : *g) ASSERT_EQ(v, first);  // never a torn or freed value
        // Equal is allowed, since the reader may see one snapshot twice; it may also skip some,
        // but may not go back.
        ASSERT_GE(first, last);
        last = first;
    }
    writer.join();
}

TEST(Snapshot, ReaderSlotsRunOutCleanly) {
    SnapshotHolder<int> holder(std::make_shared<int>(0));
    std::vector<SnapshotReader<int>> readers;
    for (size_t i = 0; i < SnapshotHolder<int>::max_readers; ++i) {
        readers.push_back(holder.reader());
        ASSERT_TRUE(readers.back().valid());
    }
    EXPECT_FALSE(holder.reader().valid());
    // Destroying a reader gives its slot back, so the next request succeeds.
    readers.pop_back();
    EXPECT_TRUE(holder.reader().valid());
}

TEST(Denormals, GuardFlushesAndRestores) {
    uint32_t before = float_mode();
    {
        DenormalGuard guard;
        uint32_t mode = float_mode();
#if defined(__x86_64__)
        // Bit 15 and bit 6, which in the x86 MXCSR register are flush-to-zero and
        // denormals-are-zero.
        EXPECT_EQ(mode & 0x8040u, 0x8040u);
        // Volatile keeps the product from being worked out at compile time, outside the guard's
        // mode. 1e-40 lies below the smallest normal float, about 1.18e-38.
        volatile float tiny = 1e-30f;
        volatile float r = tiny * 1e-10f;  // a denormal result is flushed to zero
        EXPECT_EQ(r, 0.0f);
#else
        (void)mode;
#endif
    }
    EXPECT_EQ(float_mode(), before);
}

TEST(Thread, NamedThreadNamesItselfAndReportsAThrow) {
    std::string seen;
    // `seen` is written on the new thread and read here only after join, which orders the two.
    auto t = NamedThread::spawn("plix-test-name-long", 1 << 20, [&] { seen = current_thread_name(); });
    ASSERT_TRUE(t.ok());
    EXPECT_TRUE(t.value().join());
    EXPECT_EQ(seen, "plix-test-name-");  // the system keeps 15 bytes

    // The exception stays inside the thread and comes back as a false join instead of ending the
    // process.
    auto bad = NamedThread::spawn("thrower", 0, [] { throw 1; });
    ASSERT_TRUE(bad.ok());
    EXPECT_FALSE(bad.value().join());
}

TEST(Garbage, RetireSendsOrDestroysInPlace) {
    auto alive = std::make_shared<int>(0);
    auto [tx, rx] = unbounded<Garbage>();
    EXPECT_TRUE(retire(tx, std::make_unique<std::shared_ptr<int>>(alive)));
    EXPECT_EQ(alive.use_count(), 2);
    // Dropping the received item destroys the shared_ptr copy inside it, so the count returns to
    // 1.
    rx.try_recv().reset();
    EXPECT_EQ(alive.use_count(), 1);
    { auto drop = std::move(rx); }
    // With the receiving end destroyed the send cannot succeed; the object is destroyed within the
    // call, so the count is 1 again at once.
    EXPECT_FALSE(retire(tx, std::make_unique<std::shared_ptr<int>>(alive)));  // collector gone
    EXPECT_EQ(alive.use_count(), 1);
}
