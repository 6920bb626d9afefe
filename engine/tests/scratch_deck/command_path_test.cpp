// The engine commands that reach a deck in a track's instrument slot, through the command
// processor: gesture and sample changes, and a saved state prepared off the audio thread.
#include "synths/builtin_instruments.hpp"
#include "synths/scratch_deck/scratch_deck.hpp"

#include "../commands/command_fixture.hpp"

#include <gtest/gtest.h>

namespace plix::synths::scratch_deck {
namespace {

namespace cmd = commands::cmd;

struct DeckOnTrack {
    test::CommandFixture f;
    ScratchDeck* deck = nullptr;
    DeckOnTrack() {
        auto node = std::make_unique<ScratchDeck>(48000.0f);
        deck = node.get();
        auto& s = f.e.state();
        s.track_node_index[0] = s.rt_pool->add_node(std::move(node));
    }
};

TEST(ScratchDeckCommands, GestureAndSampleCommandsReachTheTracksDeck) {
    DeckOnTrack t;
    model::ScratchCurveSpec g;
    g.name = "Mine";
    g.position = {{0, 0.5f}};
    t.f.run(cmd::SetScratchDeckGesture{make_gesture_change(2, g), 0});
    ASSERT_TRUE(t.deck->state().slots[2]);
    EXPECT_EQ(t.deck->state().slots[2]->name, "Mine");
    EXPECT_EQ(t.deck->compiled_slots()[2]->position.size(), 2u);

    t.f.run(cmd::SetScratchDeckSample{std::make_shared<const std::vector<float>>(10, 0.0f),
                                      std::make_shared<const std::string>("short"), 0});
    EXPECT_EQ(t.deck->sample_frames(), 5u);
    EXPECT_EQ(t.deck->sample_name(), "short");
    t.f.run(cmd::ResetScratchDeckSample{0});
    EXPECT_EQ(t.deck->sample_name(), "(default chirp)");
    // A gesture command without a payload of the deck's own changes nothing.
    t.f.run(cmd::SetScratchDeckGesture{nullptr, 0});
    EXPECT_EQ(t.deck->state().slots[2]->name, "Mine");
}

TEST(ScratchDeckCommands, LoadInstrumentStateSwapsInAPreparedState) {
    DeckOnTrack t;
    ScratchDeckState s = ScratchDeckState::make_default();
    s.anchor_s = 3.5;
    s.slots[0].reset();
    const auto bytes = encode_state(s);
    auto prepared = prepare_builtin_state(uri, bytes);
    ASSERT_TRUE(prepared.ok());
    ASSERT_TRUE(prepared.value());
    t.f.run(cmd::LoadInstrumentState{{}, 0, std::move(prepared.value())});
    EXPECT_EQ(t.deck->state(), s);
    EXPECT_FALSE(t.deck->compiled_slots()[0]);

    // Without a prepared state the bytes are decoded as before.
    s.anchor_s = 1.0;
    t.f.run(cmd::LoadInstrumentState{encode_state(s), 0});
    EXPECT_EQ(t.deck->get_param(1), 1.0f);

    EXPECT_FALSE(prepare_builtin_state(uri, std::vector<uint8_t>{1, 2}).ok());
    auto none = prepare_builtin_state("builtin://zirka", bytes);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value());
}

}  // namespace
}  // namespace plix::synths::scratch_deck
