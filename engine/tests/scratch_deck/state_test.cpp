// The deck's saved state: round trip of a new deck, the upgrade of version 1, and every reading
// failure leaving the deck as it was.
#include "synths/scratch_deck/scratch_deck.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace plix::synths::scratch_deck {
namespace {

// Checks the deck's saved form by moving whole states through it and comparing states, compiled
// slots and bytes. Bytes come from save_state or encode_state and go in through load_state, or
// through prepare followed by adopt_state; state(), compiled_slots() and a second save then show
// what arrived. The failure cases overwrite or cut single positions in a valid encoding, so they
// depend on the order and width of the encoded fields. Adding or resizing a field means working
// those offsets out again.
TEST(ScratchState, NewDeckRoundTripsAllFieldsAndCompiledSlots) {
    ScratchDeck deck(48000.0f);
    const auto saved = deck.save_state().value();
    // The version is the last field.
    uint32_t version = 0;
    // The upgrade test finds the low byte of the version first, so this plain copy yields 2 on a
    // little-endian host.
    std::memcpy(&version, saved.data() + saved.size() - 4, 4);
    EXPECT_EQ(version, 2u);
    EXPECT_EQ(saved[0], 0);  // opaque value absent

    ScratchDeck other(44100.0f);
    // Moves the receiving deck away from its fresh values, so the equality below cannot come from
    // a load that did nothing.
    other.set_param(4, 0.25f);
    ASSERT_TRUE(other.load_state(saved).ok());
    EXPECT_EQ(other.state(), deck.state());
    EXPECT_EQ(other.state(), ScratchDeckState::make_default());
    for (size_t i = 0; i < slot_count; ++i) {
        // Stops the test on an empty slot, because the next lines dereference it.
        ASSERT_TRUE(other.compiled_slots()[i]);
        EXPECT_EQ(other.compiled_slots()[i]->position, deck.compiled_slots()[i]->position);
        EXPECT_EQ(other.compiled_slots()[i]->gain, deck.compiled_slots()[i]->gain);
        EXPECT_EQ(other.compiled_slots()[i]->name, deck.compiled_slots()[i]->name);
    }
    EXPECT_EQ(other.save_state().value(), saved);
}

TEST(ScratchState, OpaqueFieldsAndLibraryAreWrittenBackAsLoaded) {
    ScratchDeckState s = ScratchDeckState::make_default();
    s.opaque_value = 0.75f;
    s.opaque_text = "kept";
    // Copies a whole gesture out of a default slot, so the library entry carries every field of a
    // real one.
    s.gesture_library.push_back(*s.slots[3]);
    s.slots[5].reset();
    s.gain_db = -6.0f;
    s.surface_db = -20.0f;
    ScratchDeck deck(48000.0f);
    ASSERT_TRUE(deck.load_state(encode_state(s)).ok());
    EXPECT_EQ(deck.state(), s);
    // An empty slot has to clear the compiled curve that the new deck had built for its default
    // gesture.
    EXPECT_FALSE(deck.compiled_slots()[5]);
    EXPECT_EQ(deck.save_state().value(), encode_state(s));
}

TEST(ScratchState, VersionOneUpgradesPositionsAndSavesAsVersionTwo) {
    ScratchDeckState s = ScratchDeckState::make_default();
    s.version = 1;
    s.slots[0]->position = {{0, 0}, {1, 1}};
    s.slots[0]->gain = {{0, 0}, {1, 0.5f}};
    model::ScratchCurveSpec library;
    library.position = {{0, 0.5f}, {1, 0.75f}};
    s.gesture_library.push_back(library);
    auto prepared = ScratchDeck::prepare(encode_state(s));
    ASSERT_TRUE(prepared.ok());
    ScratchDeck deck(48000.0f);
    ASSERT_TRUE(deck.adopt_state(prepared.value()));
    // Version 1 positions run from 0 to 1 and become 2q - 1, so 0 gives -1 and 1 stays 1. Gains
    // are not rescaled.
    const std::vector<model::CurvePoint> upgraded = {{0, -1}, {1, 1}};
    EXPECT_EQ(deck.state().slots[0]->position, upgraded);
    EXPECT_EQ(deck.state().slots[0]->gain, s.slots[0]->gain);
    // The same mapping reaches the library: 0.5 becomes 0 and 0.75 becomes 0.5.
    const std::vector<model::CurvePoint> lib = {{0, 0}, {1, 0.5f}};
    EXPECT_EQ(deck.state().gesture_library[0].position, lib);
    EXPECT_EQ(deck.state().version, 2u);
    EXPECT_EQ(deck.compiled_slots()[0]->position, upgraded);
    const auto saved = deck.save_state().value();
    EXPECT_EQ(saved.back(), 0);
    EXPECT_EQ(saved[saved.size() - 4], 2);
    // The replaced state left with the prepared object.
    EXPECT_EQ(static_cast<PreparedDeck&>(*prepared.value()).state, ScratchDeckState::make_default());
}

TEST(ScratchState, ReadingFailuresLeaveTheDeckUnchanged) {
    ScratchDeckState s;
    s.opaque_text = "ab";
    model::ScratchCurveSpec g;
    g.name = "n";
    g.position = {{0, 0}, {1, 1}};
    g.gain = {{0, 1}, {1, 1}};
    s.slots[0] = g;
    const auto good = encode_state(s);
    ASSERT_TRUE(decode_state(good).ok());
    // Layout: tag 0, text 1..10, doubles 11..26, floats 27..42, slot 0's tag 43, its id count 44.
    ASSERT_EQ(good[43], 1);
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
        // When set, at is the new length of the data and value is unused; otherwise at is the
        // index of the byte to replace.
        bool cut = false;
    };
    // The text's 8-byte count fills bytes 1 to 8, so byte 9 is its first letter, and 0xFF occurs
    // nowhere in UTF-8. Byte 44 is the low byte of the id count, where 16 is expected. The play
    // mode is addressed from the end of the data.
    const Case cases[] = {
        {"ends early", good.size() - 1, 0, true},
        {"ends inside a gesture", 60, 0, true},
        {"tag byte 2", 0, 2},
        {"id of 15 bytes", 44, 15},
        {"text not UTF-8", 9, 0xFF},
        {"interp 3", 44 + 8 + 16 + 9 + 8 + 24 + 24, 3},
        {"play mode 2", good.size() - 20, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = good;
        if (c.cut)
            bytes.resize(c.at);
        else
            bytes[c.at] = c.value;
        ScratchDeck deck(48000.0f);
        // A value set by hand would be lost if a failed load reset the deck or applied part of the
        // data.
        deck.set_param(1, 2.5f);
        const auto before = deck.save_state().value();
        auto status = deck.load_state(bytes);
        EXPECT_FALSE(status.ok());
        // Asks for the error text only after a failure; an unexpected success is already reported
        // by the line above.
        EXPECT_FALSE(status.ok() ? false : status.error().empty());
        EXPECT_EQ(deck.save_state().value(), before);
        EXPECT_EQ(deck.get_param(1), 2.5f);
    }
    // Bytes after the version are ignored.
    auto longer = good;
    longer.push_back(9);
    EXPECT_TRUE(decode_state(longer).ok());
}

}  // namespace
}  // namespace plix::synths::scratch_deck
