// The state hand-over the CLAP, VST3 and LV2 hosts share, driven as their two threads drive it:
// the audio thread's loads and saves, the plug-in thread's turns.
#include "plugin_hosting/state_hand_over.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using plix::plugin_hosting::StateHandOver;

namespace {

using Bytes = std::vector<uint8_t>;

// One turn of the plug-in's thread: the load waiting (if any) is applied and becomes the state.
bool turn(StateHandOver& h, Bytes* loaded = nullptr) {
    const uint32_t generation = h.load_generation();
    bool changed = false;
    Bytes bytes;
    if (h.take_load(bytes)) {
        if (loaded) *loaded = bytes;
        h.set_good(std::move(bytes));
        changed = true;
    }
    if (h.mark_applied(generation)) changed = true;
    h.publish(changed);
    return changed;
}

TEST(StateHandOver, SavesAreAnsweredFromCopiesOfTheLatestGoodState) {
    StateHandOver h;
    Bytes out;
    EXPECT_FALSE(h.take_saved(out)) << "nothing saved yet";
    h.set_good({1, 2, 3});
    h.publish(false);
    // Several saves between two turns are all answered.
    for (int i = 0; i < 4; ++i) {
        Bytes copy;
        ASSERT_TRUE(h.take_saved(copy)) << i;
        EXPECT_EQ(copy, (Bytes{1, 2, 3}));
    }
    EXPECT_FALSE(h.take_saved(out)) << "the copies are used up until the next turn";
    EXPECT_FALSE(turn(h));
    EXPECT_TRUE(h.take_saved(out)) << "a turn makes the copies again";
}

TEST(StateHandOver, NoSaveAnswersWithAStateFromBeforeTheLatestLoad) {
    StateHandOver h;
    h.set_good({1});
    h.publish(false);
    EXPECT_FALSE(h.load_pending());
    ASSERT_TRUE(h.hand_over_load({2}));
    EXPECT_TRUE(h.load_pending());
    Bytes out;
    EXPECT_FALSE(h.take_saved(out)) << "the copies hold the state the load replaces";
    EXPECT_FALSE(h.hand_over_load({3})) << "one load waits at a time";
    Bytes loaded;
    EXPECT_TRUE(turn(h, &loaded));
    EXPECT_EQ(loaded, (Bytes{2}));
    EXPECT_FALSE(h.load_pending());
    ASSERT_TRUE(h.take_saved(out));
    EXPECT_EQ(out, (Bytes{2}));
}

TEST(StateHandOver, ALoadHandedOverDuringATurnWaitsForTheNext) {
    StateHandOver h;
    h.set_good({1});
    h.publish(false);
    const uint32_t generation = h.load_generation();
    ASSERT_TRUE(h.hand_over_load({2}));  // after the turn read its generation
    EXPECT_FALSE(h.mark_applied(generation)) << "a load still waits";
    EXPECT_TRUE(h.load_pending());
    EXPECT_TRUE(turn(h));
    EXPECT_FALSE(h.load_pending());
}

}  // namespace
