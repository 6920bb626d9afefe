#include "area_sender.hpp"

#include "commands/engine_command.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>
#include <utility>

using namespace plix;
namespace cmd = plix::commands::cmd;

namespace {

// Every alternative of the command list has its area's send, and a record sent so does not fall
// back to the whole-command send.
template <class List>
struct EveryRecordSends;
template <class... Ts>
struct EveryRecordSends<commands::CommandUnion<Ts...>> {
    static constexpr bool value =
        (std::is_same_v<decltype(std::declval<commands::CommandSender&>().try_send(std::declval<Ts>())),
                        commands::SendRefusal> && ...);
};
static_assert(EveryRecordSends<commands::CommandVariant>::value);

}  // namespace

TEST(RecordSend, RecordsArriveAsTheirOwnCommandsInOrder) {
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    const auto refusals = test::send_from_areas(tx, 7, 0.25f);
    ASSERT_EQ(refusals.size(), 3u);
    for (const auto& r : refusals) EXPECT_FALSE(r);

    auto first = rx.try_recv();
    ASSERT_TRUE(first);
    const auto* color = first->get_if<cmd::SetTrackColor>();
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->track, 7u);
    EXPECT_EQ(color->r, 1);
    EXPECT_EQ(color->g, 2);
    EXPECT_EQ(color->b, 3);
    auto second = rx.try_recv();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->is<cmd::Play>());
    auto third = rx.try_recv();
    ASSERT_TRUE(third);
    ASSERT_TRUE(third->is<cmd::SetMasterGain>());
    EXPECT_FLOAT_EQ(third->get_if<cmd::SetMasterGain>()->gain, 0.25f);
    EXPECT_FALSE(rx.try_recv());
    // The copy the sender made is gone again: dropping the last sender disconnects the channel.
    tx = commands::CommandSender{};
    rt::RecvError why = rt::RecvError::empty;
    EXPECT_FALSE(rx.try_recv(&why));
    EXPECT_EQ(why, rt::RecvError::disconnected);
}

TEST(RecordSend, ARefusedRecordSaysWhyAndIsReleasedAtOnce) {
    struct Case {
        const char* name;
        std::size_t capacity;  // of a bounded channel, filled before the send
        bool receiver_gone;
        rt::SendError error;
    };
    for (const auto& c : {Case{"full", 1, false, rt::SendError::full},
                          Case{"disconnected", 4, true, rt::SendError::disconnected}}) {
        SCOPED_TRACE(c.name);
        auto [tx, rx] = rt::bounded<commands::EngineCommand>(c.capacity);
        for (std::size_t i = 0; i < c.capacity && !c.receiver_gone; ++i) ASSERT_FALSE(tx.try_send(cmd::Stop{}));
        if (c.receiver_gone) rx = commands::CommandReceiver{};

        auto [reply_tx, reply_rx] = rt::reply_channel<uint64_t>();
        const commands::SendRefusal refused = tx.try_send(cmd::AddReturnBus{std::move(reply_tx), "Bus", {}});
        ASSERT_TRUE(refused);
        EXPECT_EQ(*refused, c.error);
        // The record went with the refusal: its reply end is dropped, so the asker stops waiting.
        rt::RecvError why = rt::RecvError::empty;
        EXPECT_FALSE(reply_rx.try_recv(&why));
        EXPECT_EQ(why, rt::RecvError::disconnected);
    }
}
