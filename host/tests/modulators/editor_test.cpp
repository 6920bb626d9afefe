// The modulator detail editor and the slot body: each kind goes to its section with the readings
// of its own rack's row, and a routing that a row asks to remove leaves both copies.

#include "card_fixture.hpp"

#include "engine_base/modulator_tables.hpp"
#include "devices/modulators/detail_editor.hpp"
#include "devices/modulators/slot_body.hpp"

#include <memory>

namespace plix::devices::modulators::test {
namespace {

using Kind = model::ModSourceKind;

// The table pairs each kind with one section and at most one sort of reading, a monitor value or a
// preview trail. A new kind needs a row here, or its routing goes unchecked.
TEST(ModulatorCardEditor, EachKindGoesToItsSectionWithTheReadingItShows) {
    const struct {
        Kind kind;
        EditorSection section;
        EditorReading reading;
    } rows[] = {
        {Kind::Lfo, EditorSection::Lfo, EditorReading::Monitor},
        {Kind::Macro, EditorSection::Macro, EditorReading::None},
        {Kind::Adsr, EditorSection::Adsr, EditorReading::None},
        {Kind::Random, EditorSection::Random, EditorReading::None},
        {Kind::StepSeq, EditorSection::StepSeq, EditorReading::None},
        {Kind::Marbles, EditorSection::Marbles, EditorReading::None},
        {Kind::Markov, EditorSection::Markov, EditorReading::Monitor},
        {Kind::Cellular, EditorSection::Cellular, EditorReading::None},
        {Kind::Granular, EditorSection::Granular, EditorReading::Monitor},
        {Kind::Tidal, EditorSection::Tidal, EditorReading::Monitor},
        {Kind::Lorenz, EditorSection::Lorenz, EditorReading::Preview},
        {Kind::Orbital, EditorSection::Orbital, EditorReading::Preview},
        {Kind::Chladni, EditorSection::Chladni, EditorReading::Preview},
        {Kind::Sidechain, EditorSection::Sidechain, EditorReading::Monitor},
        {Kind::Script, EditorSection::Script, EditorReading::None},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(editor_section(r.kind), r.section) << static_cast<int>(r.kind);
        EXPECT_EQ(editor_reading(r.kind), r.reading) << static_cast<int>(r.kind);
    }
    // A number that belongs to no kind must still give a section that can be drawn.
    EXPECT_EQ(editor_section(static_cast<Kind>(77)), EditorSection::Fallback);
}

// Both lists of the value table are flat: the entry for a slot is at row x
// display_sources_per_rack + slot, with the row given by display_rack. googletest builds a new
// fixture for each test, so values stored by one test are not seen by the next.
class EditorReadings : public ::testing::Test {
protected:
    // A distinct display value and output in every rack's row at `slot`, so that a reading from
    // another row, or from the other list, shows.
    void fill(std::size_t slot) {
        // Row 2, for example, holds 2.5 as its display value and -2.25 as its output. The signs
        // keep the two lists apart and the whole part names the row.
        for (std::size_t row = 0; row < core::display_racks; ++row) {
            values->values[row * core::display_sources_per_rack + slot].store(static_cast<float>(row) + 0.5f);
            values->outputs[row * core::display_sources_per_rack + slot].store(-static_cast<float>(row) - 0.25f);
        }
    }
    // These two repeat the formulas of fill() and have to change together with it. They fit racks
    // that have a row in the table.
    float row_value(commands::RackLocation rack) const { return static_cast<float>(core::display_rack(rack.kind, rack.index)) + 0.5f; }
    float row_output(commands::RackLocation rack) const { return -static_cast<float>(core::display_rack(rack.kind, rack.index)) - 0.25f; }
    // Goes through the same function that prepares a section's arguments and keeps the monitor
    // part, returned by value because the modulator lives only for this call.
    MonitorReading reading(Kind kind, commands::RackLocation rack, std::size_t slot, const LiveReadings& live) {
        auto m = named_modulator(kind, "m");
        return editor_section_args(m, rack, slot, live, tx).monitor;
    }

    std::unique_ptr<core::ModulatorValueTable> values = std::make_unique<core::ModulatorValueTable>();
    std::unique_ptr<core::ModulatorTrailTable> trails = std::make_unique<core::ModulatorTrailTable>();
    // Only the sending end is kept and the receiver is dropped at once, so this fixture cannot
    // show what is sent; the tests on CardRig do that.
    commands::CommandSender tx = rt::unbounded<commands::EngineCommand>().first;
};

TEST_F(EditorReadings, EveryRackReadsItsOwnRow) {
    fill(3);
    // No trail table is given, so the monitor readings have to work from the value table alone.
    const LiveReadings live{values.get(), nullptr};
    const commands::RackLocation master{2, 0}, bus2{1, 2}, bus0{1, 0}, track5{0, 5};
    for (auto rack : {master, bus2, bus0, track5}) {
        const MonitorReading r = reading(Kind::Lfo, rack, 3, live);
        EXPECT_TRUE(r.available);
        EXPECT_FLOAT_EQ(r.display(), row_value(rack)) << rack.kind << "/" << rack.index;
        EXPECT_FLOAT_EQ(r.value, row_output(rack)) << "the output is the second reading, " << rack.kind << "/" << rack.index;
    }
    // Guards the loop above: if two of these racks shared a row, a reading from the wrong rack
    // would still match.
    EXPECT_NE(row_value(master), row_value(bus2));
    EXPECT_NE(row_value(bus2), row_value(bus0));
    EXPECT_NE(row_value(master), row_value(track5));
    // The master's slot 3 is written only where the master's row holds it.
    values->outputs[core::display_rack(2, 0) * core::display_sources_per_rack + 3].store(-0.75f);
    EXPECT_FLOAT_EQ(reading(Kind::Sidechain, master, 3, live).value, -0.75f);
    EXPECT_FLOAT_EQ(reading(Kind::Sidechain, bus2, 3, live).value, row_output(bus2));
}

TEST_F(EditorReadings, OutsideTheTableReadsZeroWithoutATableNothing) {
    // With 0.75 in every entry of both lists, a zero can come only from the bounds being checked,
    // not from reading some other entry that happens to be empty.
    for (std::size_t row = 0; row < core::display_racks; ++row)
        for (std::size_t s = 0; s < core::display_sources_per_rack; ++s)
            for (auto* list : {&values->values, &values->outputs}) (*list)[row * core::display_sources_per_rack + s].store(0.75f);
    const LiveReadings live{values.get(), trails.get()};
    const MonitorReading past = reading(Kind::Markov, {2, 0}, 16, live);
    EXPECT_TRUE(past.available) << "the table is there, the slot is not in it";
    EXPECT_EQ(past.value, 0.0f);
    EXPECT_EQ(past.kind_word, 0u);
    // The same for a rack index far beyond the tracks that have a row: the reading is present but
    // zero.
    const MonitorReading far_track = reading(Kind::Markov, {0, 100000}, 0, live);
    EXPECT_TRUE(far_track.available);
    EXPECT_EQ(far_track.value, 0.0f);
    // Being unavailable differs from reading zero: it means that there is no table, or that the
    // kind asks for no monitor value.
    EXPECT_FALSE(reading(Kind::Lfo, {2, 0}, 0, {}).available) << "no engine, no table";
    EXPECT_FALSE(reading(Kind::Macro, {2, 0}, 0, live).available) << "a kind that shows no reading gets none";
    // The counterpart to the zeros above: a slot inside the table gives the stored 0.75.
    EXPECT_FLOAT_EQ(reading(Kind::Granular, {2, 0}, 0, live).value, 0.75f);
}

TEST_F(EditorReadings, TrailKindsTakeTheirRowsSnapshotOthersNone) {
    const std::size_t row = core::display_rack(1, 2);
    // The flat index of slot 1 in the row of bus 2. In the trail table each such entry owns
    // trail_points consecutive points, so point k is at at x trail_points + k.
    const std::size_t at = row * core::display_sources_per_rack + 1;
    for (std::size_t k = 0; k < core::trail_points; ++k) {
        // x grows with the point's number, so x[5] = 0.05 shows that the points keep their order,
        // while y is the same throughout.
        trails->xs[at * core::trail_points + k].store(0.01f * static_cast<float>(k));
        trails->ys[at * core::trail_points + k].store(-0.5f);
    }
    // The counter may run past the number of points; the head of the trail is its remainder, as
    // checked below.
    trails->counters[at].store(37);
    const LiveReadings live{values.get(), trails.get()};
    auto lorenz = named_modulator(Kind::Lorenz, "l");
    const auto args = editor_section_args(lorenz, {1, 2}, 1, live, tx);
    ASSERT_TRUE(args.preview.has_value());
    EXPECT_FLOAT_EQ(args.preview->x[5], 0.05f);
    EXPECT_FLOAT_EQ(args.preview->y[31], -0.5f);
    EXPECT_EQ(args.preview->head, 37u % core::trail_points);
    // The value table is given too, but a kind that shows a trail takes no monitor reading from
    // it.
    EXPECT_FALSE(args.monitor.available);
    // Slot 1 again but on bus 1, whose trail was not written: the preview is present and holds
    // zeros, so a mistake in the row would bring in bus 2's points.
    auto other_bus = named_modulator(Kind::Chladni, "c");
    const auto elsewhere = editor_section_args(other_bus, {1, 1}, 1, live, tx);
    ASSERT_TRUE(elsewhere.preview.has_value());
    EXPECT_EQ(elsewhere.preview->x[5], 0.0f) << "another bus's row";
    // Without a trail table there is no preview at all, even for a kind that shows one and with
    // the value table at hand.
    EXPECT_FALSE(editor_section_args(lorenz, {1, 2}, 1, {values.get(), nullptr}, tx).preview.has_value());
    auto adsr = named_modulator(Kind::Adsr, "a");
    EXPECT_FALSE(editor_section_args(adsr, {0, 0}, 1, live, tx).preview.has_value());
}

TEST(ModulatorCardEditor, DrawingAnyKindSendsNothing) {
    CardRig rig(named_modulator(Kind::Lfo, "LFO"));
    // The bound is the number of the last kind tried, so a kind added after 14 is not drawn here
    // until it is raised. The header count is reset on each pass because it adds up over frames.
    for (int k = 0; k <= 14; ++k) {
        rig.modulator = named_modulator(static_cast<Kind>(k), "m");
        rig.headers = 0;
        for (int i = 0; i < 3; ++i) rig.frame();
        EXPECT_TRUE(rig.sent().empty()) << k;
        EXPECT_GT(rig.headers, 0) << "the routing section beside the editor, kind " << k;
    }
}

TEST(ModulatorCardBody, ARemovedRoutingLeavesBothCopiesAtTheSameIndex) {
    auto m = named_modulator(Kind::Lfo, "LFO");
    using T = model::LiveModTarget::Kind;
    // Three different target kinds, so that the ones left over can be told apart after the
    // removal.
    m.routings = {routing_to(T::TrackVolume, 0.1f), routing_to(T::TrackPan, 0.2f), routing_to(T::SynthParam, 0.3f)};
    CardRig rig(m, {2, 0});
    rig.frame();
    rig.sent();
    // Makes a routing row ask for the removal of index 0 during the next frame. The pan routing
    // then moves to index 0 and the synthesizer parameter to index 1.
    rig.remove_next = 0;
    rig.frame();
    ASSERT_EQ(rig.modulator.routings.size(), 2u);
    EXPECT_EQ(rig.modulator.routings[0].target.kind, T::TrackPan);
    EXPECT_EQ(rig.modulator.routings[1].target.kind, T::SynthParam);
    auto out = rig.sent();
    // One command for one removal. It names the routing by its index alone, so the engine's list
    // must have the same order as the card's, and a second command would take out a further
    // routing.
    ASSERT_EQ(out.size(), 1u);
    const auto* c = out[0].get_if<cmd::RemoveModRouting>();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->rack.kind, 2u);
    EXPECT_EQ(c->modulator, rig.modulator.id);
    EXPECT_EQ(c->route, 0u);
    EXPECT_EQ(rig.changes, 1);

    // Index 2 was valid while there were three routings; with two left it is the first past the
    // end. The refusal must also send no command and count no change, or the two copies would
    // part.
    rig.remove_next = 2;
    rig.frame();
    EXPECT_EQ(rig.modulator.routings.size(), 2u) << "an index past the list removes nothing";
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_EQ(rig.changes, 1);
}

// The header has to appear with an empty list too, so the routing section cannot be skipped when
// there is nothing to list.
TEST(ModulatorCardBody, WithoutRoutingsTheHeadIsStillDrawn) {
    CardRig rig(named_modulator(Kind::Macro, "Macro"));
    rig.frame();
    EXPECT_GT(rig.headers, 0);
    EXPECT_TRUE(rig.modulator.routings.empty());
}

}  // namespace
}  // namespace plix::devices::modulators::test
