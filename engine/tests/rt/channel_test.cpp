#include "rt/channel.hpp"
#include "rt/reply.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace plix::rt;
using namespace std::chrono_literals;

namespace {

struct ChannelKind {
    const char* name;
    size_t capacity;  // 0 = unbounded
};

std::pair<Sender<int>, Receiver<int>> make(const ChannelKind& k) {
    return k.capacity ? bounded<int>(k.capacity) : unbounded<int>();
}

const ChannelKind kinds[] = {{"bounded", 8}, {"unbounded", 0}};

}  // namespace

TEST(Channel, DisconnectIsSeenOnBothSides) {
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        {
            auto [tx, rx] = make(k);
            ASSERT_FALSE(tx.try_send(1));
            { auto drop = std::move(tx); }
            RecvError why{};
            // Queued messages are still delivered after the last sender left.
            auto v = rx.try_recv(&why);
            ASSERT_TRUE(v);
            EXPECT_EQ(*v, 1);
            EXPECT_FALSE(rx.try_recv(&why));
            EXPECT_EQ(why, RecvError::disconnected);
            EXPECT_FALSE(rx.recv(&why));  // a blocking receive returns at once
            EXPECT_EQ(why, RecvError::disconnected);
        }
        {
            auto [tx, rx] = make(k);
            { auto drop = std::move(rx); }
            auto failure = tx.try_send(7);
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->error, SendError::disconnected);
            EXPECT_EQ(failure->value, 7);  // the message comes back to its sender
            EXPECT_TRUE(tx.is_disconnected());
        }
        {
            // Clones keep the channel open until the last one goes.
            auto [tx, rx] = make(k);
            auto tx2 = tx;
            { auto drop = std::move(tx); }
            RecvError why{};
            EXPECT_FALSE(rx.try_recv(&why));
            EXPECT_EQ(why, RecvError::empty);
            { auto drop = std::move(tx2); }
            EXPECT_FALSE(rx.try_recv(&why));
            EXPECT_EQ(why, RecvError::disconnected);
        }
    }
}

TEST(Channel, FullBoundedChannelRefusesWithoutBlocking) {
    for (size_t cap : {1u, 3u, 1024u}) {
        auto [tx, rx] = bounded<int>(cap);
        for (size_t i = 0; i < cap; ++i) ASSERT_FALSE(tx.try_send(static_cast<int>(i)));
        auto t0 = std::chrono::steady_clock::now();
        auto failure = tx.try_send(-1);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->error, SendError::full);
        EXPECT_EQ(failure->value, -1);
        // Taking one makes room for exactly one.
        ASSERT_TRUE(rx.try_recv());
        EXPECT_FALSE(tx.try_send(99));
        EXPECT_TRUE(tx.try_send(100));
    }
}

// Loaders queue behind a full editor thread: a waiting send sleeps until the receiver takes one,
// gives up at its deadline, and fails at once when the receiver goes.
TEST(Channel, AWaitingSendWaitsForRoomAndEndsWithTheReceiver) {
    auto [tx, rx] = bounded<int>(2);
    ASSERT_FALSE(tx.try_send(1));
    ASSERT_FALSE(tx.try_send(2));
    auto refused = tx.send_waiting(3, 20ms);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error, SendError::full);
    EXPECT_EQ(refused->value, 3);

    std::atomic<bool> sent{false};
    std::thread producers[3];
    for (int i = 0; i < 3; ++i)
        producers[i] = std::thread([&, i, tx = tx] () mutable {
            EXPECT_FALSE(tx.send_waiting(10 + i));
            sent = true;
        });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(sent) << "all three wait while the channel is full";
    std::vector<int> got;
    while (got.size() < 5) {
        if (auto v = rx.recv_timeout(2s)) got.push_back(*v);
        else break;
    }
    for (auto& t : producers) t.join();
    ASSERT_EQ(got.size(), 5u);
    std::sort(got.begin() + 2, got.end());
    EXPECT_EQ(got, (std::vector<int>{1, 2, 10, 11, 12}));

    ASSERT_FALSE(tx.try_send(4));
    ASSERT_FALSE(tx.try_send(5));
    std::thread last([&, tx = tx]() mutable {
        auto r = tx.send_waiting(6);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->error, SendError::disconnected);
    });
    std::this_thread::sleep_for(20ms);
    { auto gone = std::move(rx); }
    last.join();
}

TEST(Channel, RecvTimeoutReportsTimeout) {
    auto [tx, rx] = unbounded<int>();
    RecvError why{};
    EXPECT_FALSE(rx.recv_timeout(5ms, &why));
    EXPECT_EQ(why, RecvError::timeout);
}

// Taken by a blocking receiver, and by one that polls as the audio thread does: an empty look
// remembered between polls must never hide a message sent after it.
TEST(Channel, ManyProducersDeliverEveryMessageOnce) {
    for (const bool polling : {false, true})
        for (const auto& k : {ChannelKind{"bounded", 64}, ChannelKind{"unbounded", 0}}) {
            SCOPED_TRACE(k.name);
            SCOPED_TRACE(polling ? "polling" : "blocking");
            auto [tx, rx] = make(k);
            constexpr int producers = 4, per = 2000;
            std::vector<std::thread> threads;
            for (int p = 0; p < producers; ++p) {
                threads.emplace_back([tx = tx, p]() mutable {
                    for (int i = 0; i < per; ++i) {
                        int v = p * per + i;
                        while (auto f = tx.try_send(v)) v = f->value;  // retry when full
                        if (i % 64 == 0) std::this_thread::yield();
                    }
                });
            }
            { auto drop = std::move(tx); }
            std::set<int> seen;
            if (polling) {
                const auto end = std::chrono::steady_clock::now() + 20s;
                RecvError why = RecvError::empty;
                while (std::chrono::steady_clock::now() < end) {
                    if (auto v = rx.try_recv(&why)) ASSERT_TRUE(seen.insert(*v).second);
                    else if (why == RecvError::disconnected) break;
                }
                EXPECT_EQ(why, RecvError::disconnected);
            } else {
                while (auto v = rx.recv()) ASSERT_TRUE(seen.insert(*v).second);
            }
            for (auto& t : threads) t.join();
            EXPECT_EQ(seen.size(), static_cast<size_t>(producers * per));
        }
}

TEST(Channel, QuietAfterAnEmptyLookUntilTheNextSendOrALeavingSender) {
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        auto [tx, rx] = make(k);
        EXPECT_FALSE(rx.quiet()) << "nothing looked at yet";
        EXPECT_FALSE(rx.try_recv());
        EXPECT_TRUE(rx.quiet());
        EXPECT_FALSE(rx.try_recv());
        ASSERT_FALSE(tx.try_send(5));
        EXPECT_FALSE(rx.quiet());
        auto v = rx.try_recv();
        ASSERT_TRUE(v);
        EXPECT_EQ(*v, 5);
        EXPECT_FALSE(rx.quiet()) << "a message was taken, not an empty look";
        EXPECT_FALSE(rx.try_recv());
        EXPECT_TRUE(rx.quiet());
        // Moved, the receiver keeps what it saw.
        Receiver<int> moved;
        moved = std::move(rx);
        EXPECT_TRUE(moved.quiet());
        { auto drop = std::move(tx); }
        EXPECT_FALSE(moved.quiet());
        RecvError why{};
        EXPECT_FALSE(moved.try_recv(&why));
        EXPECT_EQ(why, RecvError::disconnected);
    }
}

TEST(Channel, QueuedOwnedMessagesAreReleasedWithTheReceiver) {
    auto counter = std::make_shared<int>(0);
    auto [tx, rx] = unbounded<std::shared_ptr<int>>();
    for (int i = 0; i < 10; ++i) ASSERT_FALSE(tx.try_send(counter));
    EXPECT_EQ(counter.use_count(), 11);
    { auto drop = std::move(rx); }
    EXPECT_EQ(counter.use_count(), 1);
}

TEST(Reply, AnsweredExactlyOnce) {
    auto [tx, rx] = reply_channel<int>();
    RecvError why{};
    EXPECT_FALSE(rx.try_recv(&why));
    EXPECT_EQ(why, RecvError::empty);
    EXPECT_TRUE(tx.send(5));
    EXPECT_FALSE(tx);            // the sending end is used up
    EXPECT_FALSE(tx.send(6));    // a second answer goes nowhere
    auto v = rx.try_recv();
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, 5);
    EXPECT_FALSE(rx.try_recv(&why));
    EXPECT_EQ(why, RecvError::disconnected);
}

TEST(Reply, DroppedUnansweredIsDisconnected) {
    auto [tx, rx] = reply_channel<std::vector<int>>();
    std::thread t([s = std::move(tx)]() mutable { auto drop = std::move(s); });
    RecvError why{};
    EXPECT_FALSE(rx.recv_timeout(5s, &why));
    EXPECT_EQ(why, RecvError::disconnected);
    t.join();
}

TEST(Reply, AnswerFromAnotherThreadWakesTheWaiter) {
    auto [tx, rx] = reply_channel<int>();
    std::thread t([s = std::move(tx)]() mutable {
        std::this_thread::sleep_for(10ms);
        s.send(42);
    });
    auto v = rx.recv_timeout(5s);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, 42);
    t.join();
}

TEST(Reply, SendToAGoneAskerIsDropped) {
    auto [tx, rx] = reply_channel<int>();
    { auto drop = std::move(rx); }
    EXPECT_TRUE(tx.receiver_gone());
    EXPECT_FALSE(tx.send(1));
}

// The answering thread may be one that must not free (the audio thread): an answer the asker is
// no longer there for stays with the sending end, and is freed only where that end is destroyed,
// or where the sender that took its place by assignment goes.
TEST(Reply, AnAnswerRefusedByAGoneAskerGoesWithTheSender) {
    for (bool reassigned : {false, true}) {
        SCOPED_TRACE(reassigned ? "assigned over" : "destroyed");
        auto answer = std::make_shared<int>(1);
        auto [tx, rx] = reply_channel<std::shared_ptr<int>>();
        { auto drop = std::move(rx); }
        EXPECT_FALSE(tx.send(answer));
        EXPECT_FALSE(tx);
        EXPECT_EQ(answer.use_count(), 2) << "the refused answer was freed by the answering thread";
        if (reassigned) {
            auto [next_tx, next_rx] = reply_channel<std::shared_ptr<int>>();
            tx = std::move(next_tx);
            EXPECT_EQ(answer.use_count(), 2) << "freed by the assignment";
            { auto drop = std::move(next_tx); }
            EXPECT_TRUE(tx.send(nullptr)) << "the assigned channel answers its own asker";
            EXPECT_TRUE(next_rx.try_recv().has_value());
        } else {
            auto drop = std::move(tx);
        }
        EXPECT_EQ(answer.use_count(), 1);
    }
}
