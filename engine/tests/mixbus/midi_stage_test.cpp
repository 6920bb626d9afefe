// The MIDI stage: event order, the chain with bypass and overrides, sequenced MIDI rows.
#include "mixbus/midi_stage.hpp"

#include <gtest/gtest.h>

namespace plix::mixbus {
namespace {

using core::BlockEvent;

// Drives the MIDI stage one buffer at a time and compares the events it leaves behind. The stage
// rewrites the event list in place, copies the input to a raw list, and runs the notes through
// chain entries or step-sequenced rows. A small key-shifting effect stands in for real ones, so
// the path a note took can be read from its final key. Chain, rows and scratch are kept between
// calls, because bypass and row switching depend on what the previous buffer did.
BlockEvent ev(std::uint8_t key, std::uint8_t vel, std::uint32_t off) {
    BlockEvent e;
    e.key = key;
    e.velocity = vel;
    e.offset = off;
    return e;
}

nodes::MidiEvent note(std::uint8_t key, std::uint8_t vel, std::uint32_t off) { return {key, vel, 0, off, 0.0f}; }

// Test double: shifts keys by its first parameter; on reset emits key 1, remembers held notes
// and emits their note-offs on flush.
class Shift : public nodes::MidiEffect {
public:
    std::vector<float> p{0.0f};
    std::vector<std::uint8_t> held;
    int resets = 0;
    void process(std::span<const nodes::MidiEvent> in, nodes::MidiEventList& out, const nodes::TransportInfo&,
                 std::uint32_t, float) override {
        for (auto e : in) {
            e.note = static_cast<std::uint8_t>(e.note + static_cast<int>(p[0]));
            // Holds the shifted key, the one sent downstream, so that a later flush releases the
            // note that actually sounded.
            if (e.velocity > 0) held.push_back(e.note);
            out.push_back(e);
        }
    }
    void flush_into(nodes::MidiEventList& out) override {
        for (auto k : held) out.push_back(note(k, 0, 0));
        // Without this, a second flush would release the same notes again.
        held.clear();
    }
    void reset_into(nodes::MidiEventList& out) override {
        ++resets;
        // Key 1 serves as a marker: the tests play keys from 40 up, so a 1 in the output can only
        // come from a reset.
        out.push_back(note(1, 0, 0));
    }
    void set_params(std::span<const float> v) override { p.assign(v.begin(), v.end()); }
    std::size_t read_params(std::span<float> out) const override { return nodes::copy_params(out, p); }
};

midi_fx::MidiFxChainEntry node_with(float shift, Shift** out = nullptr) {
    auto s = std::make_unique<Shift>();
    s->p = {shift};
    // The raw pointer is taken before ownership moves into the entry, and stays valid for as long
    // as that entry keeps the effect.
    if (out) *out = s.get();
    midi_fx::MidiFxChainEntry n;
    // Assigning a single value later keeps this capacity, so both lists have room for 32 values,
    // with mod_params still empty.
    n.base_params.reserve(32);
    n.mod_params.reserve(32);
    n.base_params = {shift};
    n.effect = std::move(s);
    return n;
}

TEST(SortBlockEvents, OffBeforeOnAtTheSameOffsetAndStableBeyondTwenty) {
    BlockEventList scratch;
    BlockEventList small{ev(60, 100, 5), ev(60, 0, 5), ev(61, 90, 0)};
    sort_block_events(small, scratch);
    EXPECT_EQ(small[0], ev(61, 90, 0));
    EXPECT_EQ(small[1], ev(60, 0, 5));
    EXPECT_EQ(small[2], ev(60, 100, 5));

    BlockEventList big;
    // Neighbouring pairs share an offset, and offsets fall as i rises, so the input arrives in
    // reverse. Keys 2 and 3 share offset 48 as on then off and must swap; keys 4 and 5 are both on
    // and must keep their order.
    for (std::uint8_t i = 0; i < 50; ++i) big.push_back(ev(i, static_cast<std::uint8_t>(i % 3 == 0 ? 0 : 100), 49 - i / 2));
    sort_block_events(big, scratch);
    for (std::size_t i = 1; i < big.size(); ++i) {
        const auto& a = big[i - 1];
        const auto& b = big[i];
        ASSERT_LE(a.offset, b.offset);
        if (a.offset == b.offset) {
            const bool a_off = a.velocity == 0, b_off = b.velocity == 0;
            // False only when a note-on comes before a note-off at the same offset.
            ASSERT_TRUE(a_off >= b_off);
            if (a_off == b_off) {
                ASSERT_LT(a.key, b.key) << "stable";  // keys rise in input order
            }
        }
    }
}

TEST(MidiStage, ChainRunsInOrderAndKeepsTheRawEvents) {
    MidiFxChain chain;
    chain.entries.push_back(node_with(1));
    chain.entries.push_back(node_with(10));
    BlockEventList events{ev(60, 100, 0)};
    BlockEventList raw;
    MidiStageScratch scratch;
    run_midi_stage(events, raw, chain, {}, {}, 0, {}, 64, 48000.0f, scratch);
    ASSERT_EQ(events.size(), 1u);
    // 60 + 1 + 10: the second effect works on the first one's output.
    EXPECT_EQ(events[0].key, 71);
    EXPECT_EQ(raw[0].key, 60);
}

TEST(MidiStage, BypassedEffectReleasesWhatItHeld) {
    MidiFxChain chain;
    Shift* arp = nullptr;
    chain.entries.push_back(node_with(0, &arp));
    BlockEventList events{ev(64, 100, 3)}, raw;
    MidiStageScratch scratch;
    run_midi_stage(events, raw, chain, {}, {}, 0, {}, 64, 48000.0f, scratch);
    chain.entries[0].bypassed = true;
    // With no input in this buffer, whatever comes out must be the release of the held key, placed
    // at offset 0 although the note began at offset 3.
    events.clear();
    run_midi_stage(events, raw, chain, {}, {}, 0, {}, 64, 48000.0f, scratch);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], ev(64, 0, 0));
}

TEST(MidiStage, OverrideActsForOneBufferAndLeavesTheStoredValues) {
    MidiFxChain chain;
    Shift* s = nullptr;
    chain.entries.push_back(node_with(2, &s));
    // The first two entries add up on the same parameter. The third names track 1 while the stage
    // runs for track 0, and the last names parameter 9 of an effect that has one.
    const std::vector<MidiFxTarget> overrides{{0, 0, 0, 5.0f}, {0, 0, 0, 1.0f}, {1, 0, 0, 100.0f}, {0, 0, 9, 1.0f}};
    BlockEventList events{ev(60, 100, 0)}, raw;
    MidiStageScratch scratch;
    run_midi_stage(events, raw, chain, {}, overrides, 0, {}, 64, 48000.0f, scratch);
    EXPECT_EQ(events[0].key, 68);  // 60 + 2 + 5 + 1; other tracks' and out-of-range entries ignored
    EXPECT_EQ(s->p[0], 2.0f);      // set back to the user's value
    events = {ev(60, 100, 0)};
    run_midi_stage(events, raw, chain, {}, {}, 0, {}, 64, 48000.0f, scratch);
    // 60 + 2: nothing of the earlier overrides is left.
    EXPECT_EQ(events[0].key, 62);
}

TEST(MidiStage, SequencedRowSwitchesOnWithItsResetFirstAndSoloSilencesOthers) {
    std::vector<SequencedMidiFx> seq(1);
    auto& fx = seq[0];
    fx.id = 7;
    fx.step_count = 4;
    fx.step_length_beats = 1.0;
    auto add_row = [&](float shift, std::vector<std::uint8_t> grid) {
        SequencedMidiRow row;
        row.base_values = {shift};
        row.grid = std::move(grid);
        // The effect starts with a shift of 0, so the expected keys appear only if the stage hands
        // it the row's base_values.
        row.effect = std::make_unique<Shift>();
        fx.rows.push_back(std::move(row));
    };
    add_row(12, {0, 1, 0, 0});
    add_row(24, {1, 1, 1, 1});
    MidiFxChain chain;
    MidiStageScratch scratch;
    BlockEventList raw;
    nodes::TransportInfo tr;

    tr.beat = 1.5;  // step 1: both rows on
    BlockEventList events{ev(60, 100, 10)};
    run_midi_stage(events, raw, chain, seq, {}, 0, tr, 64, 48000.0f, scratch);
    ASSERT_EQ(events.size(), 3u);
    // Sorted: the two reset events at offset 0 first, then 60 + 12 + 24.
    EXPECT_EQ(events[0].key, 1);
    // Still 1, not 25: the first row's reset event is not shifted by the second row's 24.
    EXPECT_EQ(events[1].key, 1);
    EXPECT_EQ(events[2].key, 96);

    // Beat 1.7 is still step 1, so row 1 stays on and sends no second reset. The key is then 60 +
    // 24 = 84.
    fx.rows[1].solo = true;  // only row 1 is eligible
    tr.beat = 1.7;
    events = {ev(60, 100, 10)};
    run_midi_stage(events, raw, chain, seq, {}, 0, tr, 64, 48000.0f, scratch);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].key, 84);

    // Step length 0: every row sits on step 0, where row 0 is inactive.
    fx.rows[1].solo = false;
    // A zero length cannot be divided into the beat, so the stage has to settle on step 0 by
    // itself.
    fx.step_length_beats = 0.0;
    events = {ev(60, 100, 10)};
    run_midi_stage(events, raw, chain, seq, {}, 0, tr, 64, 48000.0f, scratch);
    EXPECT_EQ(fx.current_step, 0u);
    ASSERT_FALSE(events.empty());
    // Reads the last event in sorted order, the note at offset 10, whatever precedes it at offset
    // 0.
    EXPECT_EQ(events.back().key, 84);
}

// A row switches on the frame its step begins, whatever the block size: the same keys through
// the same rows give the same events on the same frames at periods of 64, 100, 512, 1024 and 6000
// frames (a step is a beat, 24000 frames at 120 bpm and 48 kHz; the row shifts on steps 1 and 3).
TEST(MidiStage, SequencedRowsSwitchOnTheirStepsFrameAtEveryPeriod) {
    struct Heard {
        std::uint64_t frame;
        std::uint8_t key, velocity;
        bool operator==(const Heard&) const = default;
    };
    const auto play = [](std::uint32_t period) {
        std::vector<SequencedMidiFx> seq(1);
        seq[0].id = 3;
        seq[0].step_count = 4;
        seq[0].step_length_beats = 1.0;
        SequencedMidiRow row;
        row.base_values = {12};
        row.grid = {0, 1, 0, 1};
        row.effect = std::make_unique<Shift>();
        seq[0].rows.push_back(std::move(row));
        MidiFxChain chain;
        MidiStageScratch scratch;
        BlockEventList raw;
        std::vector<Heard> heard;
        // 96000 frames are four steps of 24000, one full pass over the grid.
        for (std::uint64_t at = 0; at < 96000; at += period) {
            BlockEventList events;
            // A key every 7001 frames, each held 3000.
            for (std::uint64_t k = 0; k * 7001 < 96000; ++k) {
                // Key 43 starts at 22003 and ends at 25003, so it is held while the row switches
                // on at 24000; key 50 does the same across 72000.
                const std::uint64_t on = 1000 + k * 7001, off = on + 3000;
                // The range is half open, so an event on a block boundary lands in exactly one
                // block and its offset stays below period.
                if (on >= at && on < at + period) events.push_back(ev(static_cast<std::uint8_t>(40 + k), 100, static_cast<std::uint32_t>(on - at)));
                if (off >= at && off < at + period) events.push_back(ev(static_cast<std::uint8_t>(40 + k), 0, static_cast<std::uint32_t>(off - at)));
            }
            nodes::TransportInfo tr;
            tr.playing = true;
            // Gives the beat at the block's first frame only. With 512 frames, the block starting
            // at 23552 contains the step change at its offset 448, which the stage must find
            // itself.
            tr.beat = static_cast<double>(at) / 24000.0;
            run_midi_stage(events, raw, chain, seq, {}, 0, tr, period, 48000.0f, scratch);
            // Periods of 512 and 1024 do not divide 96000, so their last block runs past the end;
            // events there are dropped to keep the lists comparable.
            for (const auto& e : events)
                if (at + e.offset < 96000) heard.push_back({at + e.offset, e.key, e.velocity});
        }
        return heard;
    };
    const auto reference = play(64);
    // The row's reset marks the frame its step begins.
    std::vector<std::uint64_t> resets;
    for (const auto& h : reference)
        if (h.key == 1) resets.push_back(h.frame);
    EXPECT_EQ(resets, (std::vector<std::uint64_t>{24000, 72000}));
    // Compares frame, key, velocity and order. Periods 100 and 6000 meet the step changes on a
    // block edge, 512 and 1024 inside a block.
    for (const std::uint32_t period : {100u, 512u, 1024u, 6000u}) EXPECT_TRUE(play(period) == reference) << "period " << period;
}

}  // namespace
}  // namespace plix::mixbus
