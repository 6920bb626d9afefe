/*
 * Sends drum pattern, sequenced effect and automation commands through a test fixture and compares
 * the project and engine state with the values expected. Two doubles stand at the receiving end:
 * an instrument that tallies the commands reaching it, and an effect that exposes its grid and row
 * effects to the commands. A test hands a double to the node pool or an effect chain, which then
 * owns it, and keeps a raw pointer to look inside afterwards. Within a test the commands build on
 * one another, so a size or count expected late depends on the steps before it.
 */
#include "command_fixture.hpp"

#include "commands/areas/drum_synth.hpp"
#include "commands/areas/sequenced_fx.hpp"
#include "midi_fx/chain.hpp"

#include <cmath>

#include <gtest/gtest.h>

using namespace plix;
using test::CommandFixture;
namespace cmd = plix::commands::cmd;

namespace {

// Counts the commands handed to it.
class CommandSink final : public nodes::InstrumentNode {
public:
    int patterns = 0;
    int others = 0;
    void process(const nodes::ProcessArgs&) override {}
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return fail("Not supported"); }
    Status load_state(std::vector<uint8_t>) override { return fail("Not supported"); }
    // Anything that is not a pattern command lands in `others`, so a test can tell a forwarded
    // pattern from other traffic to the same node.
    void handle_command(commands::EngineCommand&& c) override {
        (c.is<cmd::SetDrumSynthPattern>() ? patterns : others)++;
    }
};

// A sequenced effect: its grid and one effect per row.
class SequencedDouble final : public nodes::EffectNode, public commands::SequencedFxEditor {
public:
    model::SequencedFxGridData grid_;
    // Runs parallel to the rows of `grid_`: row i is played by `effects_[i]`, so adding or
    // removing a row has to change both lists.
    std::vector<nodes::EffectNodePtr> effects_;
    SequencedDouble() {
        // 16 steps of a quarter beat make a grid of 4 beats, the starting point for the limits
        // tested below.
        grid_.step_count = 16;
        grid_.step_length_beats = 0.25;
    }
    model::SequencedFxGridData& grid() override { return grid_; }
    std::vector<nodes::EffectNodePtr>& row_effects() override { return effects_; }
    void process(std::span<float>, size_t, float) override {}
    void process_with_sidechain(std::span<float>, std::span<const float>, size_t, float) override {}
    void reset() override {}
    nodes::EffectState get_state() const override {
        return {builtin_fx::FxKind{model::FxKind::SequencedFx}, {}, false};
    }
    void load_state(const nodes::EffectState&) override {}
    std::string_view name() const override { return "Sequenced"; }
    bool is_bypassed() const override { return false; }
    void set_bypassed(bool) override {}
    // The commands find the editor through the typed access.
    std::any as_any_mut() override { return static_cast<commands::SequencedFxEditor*>(this); }
    void set_param(size_t, float) override {}
    float get_param(size_t) const override { return 0.0f; }
};

// Builds a pattern whose first channels take the listed lengths and rates, while the remaining
// ones have length 0 and cannot stretch the pattern. The list must not be longer than the
// pattern's channel array, as the index is not checked.
zirkan::Pattern pattern_with(std::initializer_list<std::pair<uint64_t, zirkan::StepRate>> channels) {
    auto p = zirkan::Pattern::make_default();
    for (auto& ch : p.channels) ch.length = 0;
    size_t i = 0;
    for (auto [steps, rate] : channels) {
        p.channels[i].length = steps;
        p.channels[i++].step_rate = rate;
    }
    return p;
}

}  // namespace

TEST(DrumSynthCommands, PatternSetsTheActiveClipLengthAndAlwaysReachesTheInstrument) {
    CommandFixture f;
    auto sink = std::make_unique<CommandSink>();
    auto* seen = sink.get();
    // Moving the `unique_ptr` leaves the object where it is, so `seen` stays usable while the pool
    // owns the node. Pointing track 0's index at the new node is what routes the track's commands
    // to the sink.
    f.e.state().track_node_index[0] = f.e.state().rt_pool->add_node(std::move(sink));
    f.track(0).active_clip_index = 1;
    struct Case {
        zirkan::Pattern pattern;
        double beats;
    };
    // The longest channel sets the length in beats. 16 sixteenths give 16 * 0.25 = 4.0 and 12
    // eighth triplets 12 / 3 = 4.0, so both channels agree; 6 eighths give 6 * 0.5 = 3.0. With no
    // steps anywhere the clip still gets 0.25 beats instead of a length of zero.
    const Case cases[] = {
        {pattern_with({}), 0.25},
        {pattern_with({{16, zirkan::StepRate::Sixteenth}, {12, zirkan::StepRate::EighthTriplet}}), 4.0},
        {pattern_with({{6, zirkan::StepRate::Eighth}}), 3.0},
    };
    for (const auto& c : cases) {
        f.run(commands::prepare_drum_pattern(c.pattern, 0));
        EXPECT_EQ(f.track(0).clips[1].length, c.beats);
        EXPECT_TRUE(f.track(0).clips[1].zirka_pattern_bytes);
    }
    f.track(0).active_clip_index.reset();
    // A length that none of the patterns above produces, so a write to this clip would show.
    f.track(0).clips[1].length = 8.0;
    f.run(commands::prepare_drum_pattern(pattern_with({}), 0));
    EXPECT_EQ(f.track(0).clips[1].length, 8.0) << "no active clip: no clip changes";
    // Three patterns from the table and the one sent without an active clip: the instrument gets
    // the pattern whether or not a clip takes it.
    EXPECT_EQ(seen->patterns, 4);
    f.run(cmd::SetDrumSynthChannelMute{0, 2, true});
    EXPECT_EQ(seen->others, 1);
    auto [tx, rx] = rt::reply_channel<commands::DrumSynthPresetPtr>();
    f.run(cmd::GetDrumSynthPreset{std::move(tx), 7});
    f.collect();  // no instrument: the asker sees the channel close once the sender has left the audio thread
    // A failed receive alone would not tell an open, empty channel from a closed one, so the
    // reason is read as well.
    rt::RecvError why{};
    EXPECT_FALSE(rx.try_recv(&why));
    EXPECT_EQ(why, rt::RecvError::disconnected);
}

// Follows one grid of two rows through its limits: step count, step length, a row's own count,
// rotation, removal and randomizing. Row 1 gets its own step count early, which lets the later
// grid changes show which rows follow the grid.
TEST(SequencedFxCommands, AudioRowGridLimitsFollowTheGrid) {
    CommandFixture f;
    auto fx = std::make_unique<SequencedDouble>();
    // Taken before the chain becomes the owner; the pointer stays good as long as the effect
    // remains in the chain.
    auto* seq = fx.get();
    f.bus->track_fx_chains[0].effects.push_back(std::move(fx));
    const commands::EffectChainTarget t{commands::EffectChainTarget::Kind::Track, 0};
    f.run(cmd::AddSequencedFxRow{t, "Gain", {0.5f}, 0, std::make_unique<test::TableFx>()});
    f.run(cmd::AddSequencedFxRow{t, "Delay", {}, 0, std::make_unique<test::TableFx>()});
    ASSERT_EQ(seq->grid_.rows.size(), 2u);
    ASSERT_EQ(seq->effects_.size(), 2u);
    f.run(cmd::SetSequencedFxRowStepCount{t, 0, 1, 5});
    struct Case {
        uint64_t count;
        size_t expect;
    };
    // The step count is held to 1 to 32: 0 becomes 1, 100 becomes 32 and 12 passes unchanged. 12
    // comes last because the checks below rely on a grid of 12 steps.
    for (auto c : {Case{0, 1}, Case{100, 32}, Case{12, 12}}) {
        f.run(cmd::SetSequencedFxStepCount{t, 0, c.count});
        EXPECT_EQ(seq->grid_.step_count, c.expect);
        EXPECT_EQ(seq->grid_.rows[0].grid.size(), c.expect);
        EXPECT_EQ(seq->grid_.rows[1].grid.size(), 5u) << "a row with its own count keeps it";
    }
    // The step length is held to 0.0625 to 4 beats. These limits and 0.5 are exact in binary, so
    // comparing doubles with `==` is sound here.
    for (auto [asked, stored] : {std::pair{0.01, 0.0625}, {8.0, 4.0}, {0.5, 0.5}}) {
        f.run(cmd::SetSequencedFxStepLength{t, 0, asked});
        EXPECT_EQ(seq->grid_.step_length_beats, stored);
    }
    f.run(cmd::SetSequencedFxRowStepCount{t, 0, 1, 0});
    EXPECT_EQ(seq->grid_.rows[1].grid.size(), 12u) << "0 follows the grid again";
    seq->grid_.rows[0].grid[0].active = true;
    // A direction of 0 turns the row left by one step. The active step 0 wraps round to the last
    // place, 11 in a row of 12.
    f.run(cmd::RotateSequencedFxRow{t, 0, 0, 0});
    EXPECT_TRUE(seq->grid_.rows[0].grid[11].active);
    // The rows are 0 and 1, so 2 is the first index past the end and the command removes nothing.
    f.run(cmd::RemoveSequencedFxRow{t, 0, 2});
    EXPECT_EQ(seq->grid_.rows.size(), 2u);
    // Row and effect go together. The former row 1 moves down to index 0, which is why "Delay" is
    // expected there.
    f.run(cmd::RemoveSequencedFxRow{t, 0, 0});
    EXPECT_EQ(seq->grid_.rows.size(), 1u);
    EXPECT_EQ(seq->effects_.size(), 1u);
    EXPECT_EQ(seq->grid_.rows[0].fx_type_str, "Delay");
    // With a density of 0.0 no cell may come out active, whatever the random numbers are, so the
    // check needs no fixed seed.
    f.run(cmd::RandomizeSequencedFxGrid{t, 0, 0.0f});
    for (auto& cell : seq->grid_.rows[0].grid) EXPECT_FALSE(cell.active);
}

TEST(SequencedFxCommands, WholeRowListsBypassAndStepValues) {
    CommandFixture f;
    auto fx = std::make_unique<SequencedDouble>();
    auto* seq = fx.get();
    f.bus->track_fx_chains[0].effects.push_back(std::move(fx));
    const commands::EffectChainTarget t{commands::EffectChainTarget::Kind::Track, 0};
    auto table = std::make_unique<test::TableFx>();
    // The command passes the effect on to the new row, and this pointer is how the test reads the
    // values that were loaded into it.
    auto* row_fx = table.get();
    f.run(cmd::AddSequencedFxRow{t, "Filter", {0.5f, 0.25f}, 0, std::move(table)});

    // A single value stays within the row's list; the whole list reaches past it.
    f.run(cmd::SetSequencedFxRowBaseValue{t, 0, 0, 3, 0.9f});
    EXPECT_EQ(seq->grid_.rows[0].base_values, (std::vector<float>{0.5f, 0.25f}));
    f.run(cmd::SetSequencedFxRowValues{t, 0, 0, {builtin_fx::FxKind{}, {0.1f, 0.2f, 0.3f, 0.4f}, false}});
    EXPECT_EQ(seq->grid_.rows[0].base_values, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(row_fx->values, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f})) << "loaded into the row's effect";
    f.run(cmd::SetSequencedFxRowBaseValue{t, 0, 0, 3, 0.9f});
    EXPECT_FLOAT_EQ(row_fx->values[3], 0.9f) << "the grown list takes single edits";

    f.run(cmd::SetSequencedFxRowBypass{t, 0, 0, true});
    EXPECT_TRUE(seq->grid_.rows[0].bypass);
    // Step values are optional per cell: a list sets them, `nullopt` takes them away again, so the
    // cell goes back to having none instead of an empty list.
    f.run(cmd::SetSequencedFxCellParams{t, 0, 0, 5, std::vector<float>{1, 2}});
    ASSERT_TRUE(seq->grid_.rows[0].grid[5].params);
    EXPECT_EQ(*seq->grid_.rows[0].grid[5].params, (std::vector<float>{1, 2}));
    f.run(cmd::SetSequencedFxCellParams{t, 0, 0, 5, std::nullopt});
    EXPECT_FALSE(seq->grid_.rows[0].grid[5].params);
    // Rows and steps that do not exist, and lists that are not numbers, change nothing.
    f.run(cmd::SetSequencedFxCellParams{t, 0, 0, 16, std::vector<float>{1}});
    f.run(cmd::SetSequencedFxRowValues{t, 0, 1, {builtin_fx::FxKind{}, {7}, false}});
    f.run(cmd::SetSequencedFxRowValues{t, 0, 0, {builtin_fx::FxKind{}, {NAN}, false}});
    // Both refused lists have one entry, so a size of 4 shows that neither replaced the row's
    // values.
    EXPECT_EQ(seq->grid_.rows[0].base_values.size(), 4u);
    EXPECT_EQ(seq->grid_.rows[0].grid.size(), 16u);

    // A new MIDI grid runs on the slot's step count and length, set before it existed.
    f.run(cmd::SetSequencedFxStepCount{t, 0, 8});
    f.run(cmd::SetSequencedFxStepLength{t, 0, 0.5});
    f.run(cmd::AddSequencedMidiFxRow{{1, 2}, model::MidiFxType::of(model::MidiFxKind::NoteDelay), 0, 0,
                                     midi_fx::create(model::MidiFxType::of(model::MidiFxKind::NoteDelay))});
    // Bound after the add command, which creates the grid. No later command in this test adds
    // another grid, so the reference is not put at risk by a growing list.
    auto& midi = f.bus->sequenced_midi_fx[0][0];
    EXPECT_EQ(midi.step_count, 8u);
    EXPECT_EQ(midi.step_length_beats, 0.5);
    EXPECT_EQ(midi.rows[0].grid.size(), 8u);
    f.run(cmd::SetSequencedMidiRowValues{0, 0, 0, {3, 4, 5}});
    EXPECT_EQ(midi.rows[0].base_values, (std::vector<float>{3, 4, 5}));
    f.run(cmd::SetSequencedMidiRowBypass{0, 0, 0, true});
    EXPECT_TRUE(midi.rows[0].bypass);

    // Audio row 0 and MIDI row 0 are different rows: a row's change stays with its kind, the
    // grid's reaches both.
    f.run(cmd::SetSequencedFxRowMute{t, 0, 0, true});
    f.run(cmd::SetSequencedFxRowSolo{t, 0, 0, true});
    // Gives audio row 0 a count of its own. MIDI row 0 has the same index and must stay at 8 steps
    // until the grid itself goes to 12.
    f.run(cmd::SetSequencedFxRowStepCount{t, 0, 0, 3});
    EXPECT_TRUE(seq->grid_.rows[0].mute && seq->grid_.rows[0].solo);
    EXPECT_FALSE(midi.rows[0].mute || midi.rows[0].solo);
    EXPECT_EQ(midi.rows[0].grid.size(), 8u);
    f.run(cmd::SetSequencedFxStepCount{t, 0, 12});
    EXPECT_EQ(midi.rows[0].grid.size(), 12u);
}

TEST(AutomationCommands, LanesAreFoundByIdAndSegmentsReplaceThePoints) {
    CommandFixture f;
    f.add_arrangement_clip(0, 0, 1000);
    auto lane = [](uint32_t id, std::string name) {
        auto l = model::AutomationLane::make_default();
        l.param_id = id;
        l.param_name = std::move(name);
        return l;
    };
    f.run(cmd::AddArrangementClipAutomationLane{lane(4, "first"), 0, 0});
    // The id 4 is taken, so this lane is not added and the first one keeps its name.
    f.run(cmd::AddArrangementClipAutomationLane{lane(4, "second"), 0, 0});
    // No lane has the id 9, so one is created, even for an empty list of points, and it starts
    // with the default colour checked below.
    f.run(cmd::SetArrangementClipAutomation{{}, 0, 0, 9});
    auto& clip_lanes = f.arrangement(0)[0].automation_lanes;
    ASSERT_EQ(clip_lanes.size(), 2u);
    EXPECT_EQ(clip_lanes[0].param_name, "first");
    EXPECT_TRUE(clip_lanes[1].points.empty());
    EXPECT_EQ(clip_lanes[1].color, (std::array<uint8_t, 3>{80, 140, 255}));

    f.run(cmd::SetTrackAutomationLane{model::autom_target::TrackPan{}, {}, std::pair{0.0, 2.0}, 0, 5, {}, {}});
    auto& lanes = f.track(0).automation.lanes;
    ASSERT_EQ(lanes.size(), 1u);
    // Gives the lane a loose point, so that its disappearance shows the segment taking the points'
    // place.
    lanes[0].points.push_back(model::AutomationPoint{});
    auto seg = model::AutomSegment::make_default();
    seg.id = 11;
    f.run(cmd::SetTrackAutomationSegment{seg, 0, {model::autom_target::TrackPan{}, {}}});
    EXPECT_EQ(lanes[0].segments.size(), 1u);
    EXPECT_TRUE(lanes[0].points.empty());
    // Makes a second lane with the same key, which the removal has to find too. A vector allows
    // `push_back` of one of its own elements.
    lanes.push_back(lanes[0]);
    f.run(cmd::RemoveTrackAutomationLane{0, {model::autom_target::TrackPan{}, {}}});
    EXPECT_TRUE(lanes.empty()) << "every lane with the key goes";
}

// Lanes that share a number but not a target or a slot stay apart through every lane command:
// before lanes were named by key, each of these pairs was one lane to the engine.
TEST(AutomationCommands, LanesSharingANumberStayApart) {
    namespace at = model::autom_target;
    // Two lane keys, each a target with an optional clip slot, and the numbers sent along with
    // them. `what` names the pair in a failure message.
    struct Pair {
        const char* what;
        commands::LaneKey a, b;
        uint32_t id_a, id_b;
    };
    // Slot 2 shifted up by 16 bits with the top bit set: 0x20000 | 0x80000000 = 0x80020000. Volume
    // and pan of that slot both carry it, so the number cannot tell them apart.
    const uint32_t clip_mark = (2u << 16) | 0x8000'0000u;
    // In each row `id_a` equals `id_b`. The first three pairs differ in their target, the last one
    // in its slot alone.
    const std::vector<Pair> pairs = {
        {"per-clip volume and pan of one slot", {at::TrackVolume{}, 2}, {at::TrackPan{}, 2}, clip_mark, clip_mark},
        {"instrument parameter 1 and the track's pan", {at::SynthParam{1}, {}}, {at::TrackPan{}, {}}, 1, 1},
        {"effect parameter 100 and the next slot's parameter 0", {at::FxParam{0, 100}, {}}, {at::FxParam{1, 0}, {}}, 3100,
         3100},
        {"one target track-wide and per clip", {at::TrackVolume{}, {}}, {at::TrackVolume{}, 0}, 0, 0},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.what);
        CommandFixture f;
        auto segment = [](uint64_t id, double start) {
            auto s = model::AutomSegment::make_default();
            s.id = id;
            s.start_beat = start;
            s.points.push_back(model::AutomationPoint{});
            return s;
        };
        // Lane a holds segment 1 and lane b segment 2. Had the number decided, the second command
        // would have found the first lane and the count below would be 1.
        f.run(cmd::SetTrackAutomationLane{p.a.target, {segment(1, 0.0)}, std::pair{0.0, 1.0}, 0, p.id_a, p.a.clip_scope, {}});
        f.run(cmd::SetTrackAutomationLane{p.b.target, {segment(2, 4.0)}, std::pair{-1.0, 1.0}, 0, p.id_b, p.b.clip_scope, {}});
        auto& lanes = f.track(0).automation.lanes;
        ASSERT_EQ(lanes.size(), 2u);
        EXPECT_TRUE(p.a.names(lanes[0]));
        EXPECT_TRUE(p.b.names(lanes[1]));
        EXPECT_EQ(lanes[1].clip_scope, p.b.clip_scope) << "a new lane keeps its slot";

        f.run(cmd::SetTrackAutomationSegment{segment(3, 8.0), 0, p.b});
        // Segment 1 belongs to lane a, but the key names lane b, which has no such segment. Lane b
        // therefore ends with segments 2 and 3, and lane a still has its own.
        f.run(cmd::RemoveTrackAutomationSegment{0, 1, p.b});
        f.run(cmd::SetTrackAutomationLaneArmed{0, p.b, true});
        ASSERT_EQ(lanes.size(), 2u);
        ASSERT_EQ(lanes[0].segments.size(), 1u) << "the other lane's segment of the same id stays";
        EXPECT_EQ(lanes[0].segments[0].id, 1u);
        EXPECT_FALSE(lanes[0].armed);
        EXPECT_EQ(lanes[1].segments.size(), 2u);
        EXPECT_TRUE(lanes[1].armed);

        f.run(cmd::RemoveTrackAutomationLane{0, p.b});
        ASSERT_EQ(lanes.size(), 1u);
        EXPECT_TRUE(p.a.names(lanes[0]));
    }
}
