// Counts allocations and frees on the rendering thread while the bass synth and the scratch deck
// play with their parameters automated, and while prepared states, gestures and samples are
// swapped in. This test program replaces the global allocation functions.
#include "synths/bass_synth/bass_synth.hpp"
#include "synths/scratch_deck/scratch_deck.hpp"

#include "commands/engine_command.hpp"

#include <gtest/gtest.h>

#include "../support/alloc_counter.hpp"

namespace plix::synths {
namespace {

namespace cmd = commands::cmd;

// Renders 200 blocks of 512 frames through both instruments with the allocation counter on, and
// expects no allocation and no free. Whatever needs memory (states, gesture, sample, event lists)
// is built before counting starts and only handed over inside the loop. The closing checks show
// that the swaps really took place.
TEST(SynthsAlloc, BassSynthAndScratchDeckPlayWithoutAllocating) {
    counting = true;  // the counter itself sees this thread's allocations
    // The volatile pointer keeps the compiler from removing the new and delete pair, which would
    // make the probe count nothing.
    int* volatile probe = new int(1);
    delete probe;
    counting = false;
    // exchange reads the counter and sets it back to zero, so the probe does not show up in the
    // final totals.
    ASSERT_EQ(allocations.exchange(0), 1);
    ASSERT_EQ(frees.exchange(0), 1);

    bass_synth::BassSynth bass(48000.0f);
    scratch_deck::ScratchDeck deck(48000.0f);
    for (auto [id, v] : {std::pair{48u, 0.0f}, {49u, 8.0f}, {68u, 0.5f}, {106u, 2.0f}, {52u, 0.5f}, {74u, 1.0f},
                         {40u, 255.0f}, {37u, 0.5f}, {14u, 0.3f}, {4u, 4.0f}, {105u, 0.5f}, {108u, 0.3f}})
        bass.set_param(id, v);
    bass_synth::SynthParams other = bass.patch();
    other.chorus_mode = bass_synth::ChorusMode::JunoIII;
    auto prepared_patch = bass_synth::BassSynth::prepare(bass_synth::write_patch(other));
    auto prepared_deck = scratch_deck::ScratchDeck::prepare(deck.save_state().value());
    ASSERT_TRUE(prepared_patch.ok());
    ASSERT_TRUE(prepared_deck.ok());
    model::ScratchCurveSpec g;
    g.position = {{0, -1}, {0.3f, 1}, {0.31f, -1}, {1, 1}};
    g.gain = {{0, 1}, {0.5f, 0}, {1, 1}};
    // The three commands live outside the loop. What the deck hands back in them is therefore
    // released at the end of the test, after counting has stopped.
    commands::EngineCommand gesture(cmd::SetScratchDeckGesture{scratch_deck::make_gesture_change(0, g), 0});
    commands::EngineCommand sample(cmd::SetScratchDeckSample{
        std::make_shared<const std::vector<float>>(20000, 0.25f), std::make_shared<const std::string>("x"), 0});
    commands::EngineCommand reset(cmd::ResetScratchDeckSample{0});

    std::vector<float> buffer(2 * 512);
    std::vector<core::BlockEvent> bass_notes;
    // Ten keys from 36 to 63, starting 40 frames apart; the last one starts at frame 360, still
    // inside the block.
    for (uint8_t k = 0; k < 10; ++k) bass_notes.push_back({static_cast<uint8_t>(36 + 3 * k), 100, 0, k * 40u, 0});
    std::vector<core::NoteExpressionEvent> expressions = {{0, 255, 6, 0.5f}, {10, 60, 2, 3.0f}, {20, 60, 6, 0.4f}};
    // Sized here so that the loop only overwrites elements and the vectors never grow.
    std::vector<core::ParamChange> bass_changes(5), deck_changes(4);

    counting = true;
    for (int block = 0; block < 200; ++block) {
        const double t = block / 200.0;
        bass_changes[0] = {16, 100.0 + 8000.0 * t, 0};
        bass_changes[1] = {15, static_cast<double>(block % 10), 0};
        bass_changes[2] = {53, static_cast<double>(block % 10), 0};
        bass_changes[3] = {0, static_cast<double>(block % 31), 0};
        bass_changes[4] = {22, 50.0 + t * 500.0, 0};  // envelope refresh on every voice
        deck_changes[0] = {11, std::sin(block * 0.3), 0};
        deck_changes[1] = {12, static_cast<double>((block / 20) % 2), 0};
        deck_changes[2] = {6, t, 0};
        deck_changes[3] = {0, -6.0 * t, 0};
        bass.set_block_tempo(100.0f + block);
        deck.set_block_tempo(100.0f + block);

        nodes::ProcessArgs a;
        a.buffer = buffer;
        a.sample_rate = 48000.0f;
        // The notes are sent at blocks 0, 50, 100 and 150. The arguments are made anew for each
        // block, so the other blocks carry no bass events.
        if (block % 50 == 0) a.events = bass_notes;
        a.expressions = expressions;
        a.param_changes = bass_changes;
        bass.process(a);

        core::BlockEvent deck_note[2] = {{static_cast<uint8_t>(60 + block % 12), 110, 0, 0, 0},
                                         {static_cast<uint8_t>(60 + block % 12), 0, 0, 300, 0}};
        // The span's length picks the events: one gives a note-on alone, two add the note-off at
        // frame 300, and zero gives neither.
        a.events = std::span<const core::BlockEvent>(deck_note, block % 8 == 0 ? 1 : (block % 8 == 5 ? 2 : 0));
        a.param_changes = deck_changes;
        deck.process(a);

        // Stays true in blocks without a swap, so the check below can run every time.
        bool adopted = true;
        if (block == 40) adopted = bass.adopt_state(prepared_patch.value());
        if (block == 60) adopted = deck.adopt_state(prepared_deck.value());
        ASSERT_TRUE(adopted);
        // The gesture follows the state adopted at block 60; the other way round, the state would
        // replace it and the last check would fail.
        if (block == 80) deck.handle_command(std::move(gesture));
        if (block == 100) deck.handle_command(std::move(sample));
        if (block == 150) deck.handle_command(std::move(reset));
    }
    // Switched off before the expectations, because a failing one builds a message and allocates.
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_EQ(bass.patch().chorus_mode, bass_synth::ChorusMode::JunoIII);
    // The default gesture in this slot has five points, so four prove that the new one is in
    // place.
    EXPECT_EQ(deck.compiled_slots()[0]->position.size(), 4u);
}

}  // namespace
}  // namespace plix::synths
