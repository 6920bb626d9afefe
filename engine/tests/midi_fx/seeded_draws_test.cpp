// The MIDI effects' random options draw from the project's seed: a chain played live, stopped and
// played again, and a chain fresh from the same project played at once, as the export plays it,
// make the same notes; so do two chains made from the same project. The same holds for an effect
// in a MIDI row of a sequenced effect.
#include "fx_fixture.hpp"

#include "midi_fx/chain.hpp"
#include "mixbus/midi_stage.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace plix::midi_fx {
namespace {

using model::MidiFxKind;
using model::MidiFxSlotData;
using model::MidiFxType;
using testing::off;
using testing::on;

constexpr std::uint32_t kFrames = 480;
constexpr float kRate = 48000.0f;
constexpr double kBpm = 120.0;
constexpr int kBlocks = 200;  // four beats
constexpr std::uint64_t kSeed = 0x0123'4567'89AB'CDEFULL;
constexpr const char* kTrack = "6f1f7f64-6a3c-4d7e-9a51-2f1d3c0b9e11";

struct Row {
    const char* name;
    MidiFxKind kind;
    std::vector<float> params;
    bool in_sequenced_row = false;  // else alone in the track's chain
};

// The effect where its row puts it. A sequenced row plays on three steps of four sixteenths, so
// it switches off and on again while it plays.
struct Rig {
    MidiFxChain chain;
    std::vector<mixbus::SequencedMidiFx> lanes;
    mixbus::BlockEventList events, raw;
    mixbus::MidiStageScratch scratch;
};

// A chord struck every quarter beat, held for most of it.
std::vector<nodes::MidiEvent> input_of(int block) {
    if (block % 25 == 0) return {on(60, 90, 10), on(64, 90, 10), on(67, 90, 10)};
    if (block % 25 == 20) return {off(60, 100), off(64, 100), off(67, 100)};
    return {};
}

nodes::TransportInfo transport(int block, bool playing) {
    nodes::TransportInfo t;
    t.bpm = kBpm;
    t.beat = playing ? block * kFrames * kBpm / (60.0 * kRate) : 0.0;
    t.playing = playing;
    return t;
}

// The events of `blocks` blocks from the start of the song, each at its frame from there.
nodes::MidiEventList play(Rig& rig, bool playing, int blocks = kBlocks) {
    nodes::MidiEventList all;
    for (int b = 0; b < blocks; ++b) {
        const auto in = input_of(b);
        const auto at = static_cast<std::uint32_t>(b) * kFrames;
        if (rig.lanes.empty()) {
            for (auto e : process_chain(rig.chain, in, transport(b, playing), kFrames, kRate)) {
                e.offset += at;
                all.push_back(e);
            }
            continue;
        }
        rig.events.clear();
        for (const auto& e : in) rig.events.push_back(core::BlockEvent{e.note, e.velocity, 0, e.offset, 0});
        mixbus::run_midi_stage(rig.events, rig.raw, rig.chain, rig.lanes, {}, 0, transport(b, playing), kFrames,
                               kRate, rig.scratch);
        for (const auto& e : rig.events) all.push_back(nodes::MidiEvent{e.key, e.velocity, 0, e.offset + at, 0.0f});
    }
    return all;
}

std::unique_ptr<Rig> rig_of(const Row& row, std::uint64_t seed) {
    auto rig = std::make_unique<Rig>();
    if (!row.in_sequenced_row) {
        const std::vector<MidiFxSlotData> slots{MidiFxSlotData{MidiFxType::of(row.kind), false, row.params}};
        for (auto& e : make_entries(slots, seed, kTrack)) add_entry(rig->chain, std::move(e));
        return rig;
    }
    auto& lane = rig->lanes.emplace_back();
    lane.id = 0;
    lane.step_count = 4;
    lane.step_length_beats = 0.25;
    mixbus::SequencedMidiRow r;
    r.effect = create(MidiFxType::of(row.kind));
    r.effect->seed_random(sequenced_row_seed(seed, kTrack, 0, 0));
    r.effect->set_params(row.params);
    r.base_values = row.params;
    r.grid = {1, 1, 0, 1};
    lane.rows.push_back(std::move(r));
    return rig;
}

const std::vector<Row>& rows() {
    static const std::vector<Row> r{
        {"random", MidiFxKind::Random, {12, 0, 40, 0, 0.1f, 0.6f, 0, 0, 0}},
        {"velocity", MidiFxKind::Velocity, {0, 0, 127, 0, 0, 100, 40}},
        {"chord", MidiFxKind::Chord, {1, 4, 7, 0, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"note length", MidiFxKind::NoteLength, {0, 0.25f, 1, 0.125f, 2, 0.3f}},
        {"arpeggiator", MidiFxKind::Arpeggiator, {0.0625f, 2, 3, 0.8f, 0, 0, 0, 1, 0}},
        {"walks", MidiFxKind::Walks, {0.0625f, 0.5f, 5, 0, 48, 84, 100, 0}},
        {"markov", MidiFxKind::Markov, {0.0625f, 0.5f, 0, 48, 84, 100, 0.8f, 0}},
        {"marbles", MidiFxKind::Marbles, {}},
        {"recaman", MidiFxKind::Recaman, {0.0625f, 0.5f, 60, 12, 100, 1, 64}},
        {"sequence", MidiFxKind::Sequence, {0.0625f, 0.5f, 0, 48, 24, 100, 1, 7}},
        {"random in a sequenced row", MidiFxKind::Random, {12, 0, 40, 0, 0.1f, 0.6f, 0, 0, 0}, true},
    };
    return r;
}

TEST(SeededDraws, LivePlaysAfterAStopAndTheExportMakeTheSameNotes) {
    for (const auto& row : rows()) {
        SCOPED_TRACE(row.name);
        auto offline = rig_of(row, kSeed);
        const auto expected = play(*offline, true);
        ASSERT_FALSE(expected.empty());

        auto live = rig_of(row, kSeed);
        (void)play(*live, false, 50);  // keys played while the transport stands draw too
        EXPECT_EQ(play(*live, true), expected) << "the first play";
        (void)play(*live, false, 25);
        auto again = play(*live, true);
        // A generator lets go of what the last play left sounding first.
        while (!again.empty() && again.front().velocity == 0 && again.front().offset == 0) again.erase(again.begin());
        EXPECT_EQ(again, expected) << "a play after a stop";
    }
}

TEST(SeededDraws, OneProjectDrawsTheSameAndItsSeedDecides) {
    for (const auto& row : rows()) {
        SCOPED_TRACE(row.name);
        auto first = rig_of(row, kSeed);
        auto second = rig_of(row, kSeed);
        const auto notes = play(*first, true);
        EXPECT_EQ(play(*second, true), notes) << "two renders of the same project";
        if (row.kind == MidiFxKind::Sequence) continue;  // its own Seed is set, never 0
        auto other = rig_of(row, kSeed + 1);
        EXPECT_NE(play(*other, true), notes) << "another project's seed";
    }
}

}  // namespace
}  // namespace plix::midi_fx
