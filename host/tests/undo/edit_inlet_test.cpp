// What a panel hands the project's history: an entry it records joins the history only when the
// frame moves the pending entries in; one it pushes is there at once and marks the project changed;
// an edit it applies is made by the document.

#include "document/edit_inlet.hpp"
#include "document/project_document.hpp"
#include "commands/areas/effect_chain.hpp"
#include "commands/areas/song.hpp"
#include "commands/areas/modulation_rack.hpp"
#include "commands/areas/track_level.hpp"
#include "commands/engine_command.hpp"
#include "project/project_state.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace plix::project {
namespace {

TEST(EditInlet, ARecordedEntryWaitsForTheFramesDrainAndAPushedOneIsInTheHistoryAtOnce) {
    document::Document document;
    const document::EditInlet edits{document};

    edits.record(document::action::RecordChange{{}, {.bpm = 100.0f}, {.bpm = 120.0f}});
    EXPECT_EQ(edits.undo_count(), 0u);
    EXPECT_EQ(document.pending_undo.size(), 1u);

    edits.push(document::action::RecordChange{{}, {.bpm = 90.0f}, {.bpm = 120.0f}});
    EXPECT_EQ(edits.undo_count(), 1u);
    EXPECT_TRUE(document.dirty());
    const auto stamp = document.change_stamp;
    EXPECT_GT(stamp, 0u);

    document.history.drain(document.pending_undo, [&document] { document.mark_dirty(); });
    EXPECT_EQ(edits.undo_count(), 2u);
    EXPECT_EQ(edits.redo_count(), 0u);

    edits.mark_dirty();
    EXPECT_GT(document.change_stamp, stamp);
}

// An edit applied through the inlet is made by the document: the record holds its after, the engine
// hears of it by the field's command, and the step that takes it back is in the history at once.
// An edit that changes nothing, or names a track that is gone, leaves everything as it was.
TEST(EditInlet, AnAppliedEditWritesTheRecordTellsTheEngineAndIsOneStep) {
    document::Document document;
    document.state.tracks.push_back(new_track_state());
    document.state.tracks.push_back(new_track_state());
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    const auto target = [&] {
        return document::EditTarget{document, tx};
    };
    const document::EditInlet edits{document, target};
    const Uuid second = document.state.tracks[1].id;
    const auto mutes = [&] {
        std::vector<std::pair<std::uint64_t, bool>> out;
        while (auto c = rx.try_recv())
            if (const auto* m = c->get_if<commands::cmd::SetTrackMute>()) out.emplace_back(m->track, m->muted);
        return out;
    };

    ASSERT_TRUE(edits.apply(document::action::RecordChange{second, {.mute = false}, {.mute = true}}));
    EXPECT_TRUE(document.state.tracks[1].data.mute);
    EXPECT_FALSE(document.state.tracks[0].data.mute);
    EXPECT_EQ(mutes(), (std::vector<std::pair<std::uint64_t, bool>>{{1, true}}));
    EXPECT_EQ(edits.undo_count(), 1u);
    EXPECT_TRUE(document.pending_undo.empty()) << "the step waits for no frame";
    EXPECT_TRUE(document.dirty());

    auto t = target();
    ASSERT_TRUE(document.history.undo(t));
    EXPECT_FALSE(document.state.tracks[1].data.mute);
    EXPECT_EQ(mutes(), (std::vector<std::pair<std::uint64_t, bool>>{{1, false}}));
    ASSERT_TRUE(document.history.redo(t));
    EXPECT_TRUE(document.state.tracks[1].data.mute);
    EXPECT_EQ(mutes(), (std::vector<std::pair<std::uint64_t, bool>>{{1, true}}));

    // Nothing to change, a track that is gone, an inlet with no way to the records: no step.
    EXPECT_FALSE(edits.apply(document::action::RecordChange{second, {.mute = true}, {.mute = true}}));
    EXPECT_FALSE(edits.apply(document::action::RecordChange{Uuid::new_v4(), {.mute = false}, {.mute = true}}));
    EXPECT_FALSE(document::EditInlet{document}.apply(document::action::RecordChange{second, {.mute = true}, {.mute = false}}));
    EXPECT_TRUE(document.state.tracks[1].data.mute);
    EXPECT_TRUE(mutes().empty());
    EXPECT_EQ(edits.undo_count(), 1u);
    EXPECT_EQ(edits.redo_count(), 0u);
}

// A value a drag moves is written and told to the engine as it moves, and marks the project, but
// is no step: the step is the release's, from the value at the press.
TEST(EditInlet, ALiveValueIsWrittenAndSentWithNoStep) {
    document::Document document;
    document.state.tracks.push_back(new_track_state());
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    const auto target = [&] {
        return document::EditTarget{document, tx};
    };
    const document::EditInlet edits{document, target};
    const Uuid id = document.state.tracks[0].id;
    const auto volumes = [&] {
        std::vector<float> out;
        while (auto c = rx.try_recv())
            if (const auto* v = c->get_if<commands::cmd::SetTrackVolume>()) out.push_back(v->volume);
        return out;
    };
    document.state.tracks[0].data.volume = 1.0f;

    ASSERT_TRUE(edits.live(document::action::RecordChange{id, {.volume = 1.0f}, {.volume = 0.75f}}));
    ASSERT_TRUE(edits.live(document::action::RecordChange{id, {.volume = 0.75f}, {.volume = 0.5f}}));
    EXPECT_EQ(document.state.tracks[0].data.volume, 0.5f);
    EXPECT_EQ(volumes(), (std::vector<float>{0.75f, 0.5f}));
    EXPECT_TRUE(document.dirty());
    EXPECT_EQ(edits.undo_count(), 0u);
    EXPECT_TRUE(document.pending_undo.empty());
    EXPECT_FALSE(edits.live(document::action::RecordChange{id, {.volume = 0.5f}, {.volume = 0.5f}})) << "nothing moved";
    EXPECT_FALSE(edits.live(document::action::RecordChange{Uuid::new_v4(), {.volume = 0.5f}, {.volume = 0.25f}}));
    EXPECT_TRUE(volumes().empty());
}

// A control names its value by place (a track or a return bus by its row): the live value goes to
// the record at that place, not a neighbour's, and the engine hears it by that place's command.
TEST(EditInlet, ALiveValueNamedByPlaceGoesWhereThePlaceSays) {
    using Owner = document::ParamAddress::Owner;
    document::Document document;
    auto& s = document.state;
    s.tracks = {new_track_state(), new_track_state()};
    model::LiveModulator lfo;
    lfo.id = Uuid::new_v4();
    lfo.params = {0.0f, 0.0f};
    model::FxSlotData chorus;
    chorus.fx_type = "Chorus";
    chorus.values = {0.0f, 0.0f};
    for (auto& t : s.tracks) {
        t.data.fx_slots = {chorus};
        t.modulators = {lfo};
    }
    s.return_buses.assign(2, ReturnBusState{});
    for (auto& b : s.return_buses) {
        b.id = Uuid::new_v4();
        b.fx = {chorus};
        b.modulators = {lfo};
    }
    s.master_fx = {chorus};
    s.master_modulators = {lfo};
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    const auto target = [&] { return document::EditTarget{document, tx}; };
    const document::EditInlet edits{document, target};
    // The engine's command as (what it names, its index, the value).
    struct Told {
        const char* what;
        std::uint64_t index;
        float value;
        bool operator==(const Told& o) const { return std::string(what) == o.what && index == o.index && value == o.value; }
    };
    const auto told = [&]() -> std::optional<Told> {
        std::optional<Told> out;
        while (auto c = rx.try_recv()) {
            if (const auto* x = c->get_if<commands::cmd::SetTrackEffectParam>()) out = Told{"track effect", x->track, x->value};
            if (const auto* x = c->get_if<commands::cmd::SetReturnBusEffectParam>()) out = Told{"bus effect", x->return_bus, x->value};
            if (const auto* x = c->get_if<commands::cmd::SetMasterEffectParam>()) out = Told{"master effect", 0, x->value};
            if (const auto* x = c->get_if<commands::cmd::SetModulatorParam>()) out = Told{"modulator", x->rack.kind * 10 + x->rack.index, x->value};
            if (const auto* x = c->get_if<commands::cmd::SetInstrumentParam>()) out = Told{"instrument", x->track, x->value};
        }
        return out;
    };
    struct Row {
        const char* name;
        document::ParamAddress at;
        std::function<float()> held;
        Told expected;
    };
    const std::vector<Row> rows{
        {"the second track's effect", {Owner::Effect, 1, 0, {}, 1}, [&] { return s.tracks[1].data.fx_slots[0].values[1]; }, {"track effect", 1, 0.5f}},
        {"the second return bus's effect", {Owner::ReturnEffect, 1, 0, {}, 1}, [&] { return s.return_buses[1].fx[0].values[1]; }, {"bus effect", 1, 0.5f}},
        {"the master's effect", {Owner::MasterEffect, 0, 0, {}, 1}, [&] { return s.master_fx[0].values[1]; }, {"master effect", 0, 0.5f}},
        {"the second track's modulator", {Owner::Modulator, 1, 0, lfo.id, 1}, [&] { return s.tracks[1].modulators[0].params[1]; }, {"modulator", 1, 0.5f}},
        {"the second return bus's modulator", {Owner::ReturnModulator, 1, 0, lfo.id, 1}, [&] { return s.return_buses[1].modulators[0].params[1]; }, {"modulator", 11, 0.5f}},
        {"the master's modulator", {Owner::MasterModulator, 0, 0, lfo.id, 1}, [&] { return s.master_modulators[0].params[1]; }, {"modulator", 20, 0.5f}},
        {"the second track's instrument", {Owner::Instrument, 1, 0, {}, 7}, [&] { return s.tracks[1].data.parameters.at(7); }, {"instrument", 1, 0.5f}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        document.state.project_dirty = false;
        ASSERT_TRUE(edits.live(r.at, {0.0f, r.at.owner != Owner::Instrument}, {0.5f, true}));
        EXPECT_EQ(r.held(), 0.5f);
        EXPECT_EQ(told(), std::optional<Told>(r.expected));
        EXPECT_TRUE(document.dirty());
    }
    // Nothing of the first track or bus moved.
    EXPECT_EQ(s.tracks[0].data.fx_slots[0].values[1], 0.0f);
    EXPECT_EQ(s.return_buses[0].fx[0].values[1], 0.0f);
    EXPECT_EQ(s.return_buses[0].modulators[0].params[1], 0.0f);
    EXPECT_EQ(edits.undo_count(), 0u) << "the release makes the step";
    // A row past the buses or the tracks has no place for the value.
    EXPECT_FALSE(edits.live({Owner::ReturnEffect, 2, 0, {}, 1}, {0.0f, true}, {0.25f, true}));
    EXPECT_FALSE(edits.live({Owner::Effect, 2, 0, {}, 1}, {0.0f, true}, {0.25f, true}));
    EXPECT_EQ(told(), std::nullopt);
}

// The engine names its markers by place and sorts its list after each marker it is given, as the
// timeline sorts its own: the song's markers edited with no step reach it as the one marker that
// came, went or changed (moved past others or not), and as the list made anew when more changed.
// The engine's list, followed through what it is told, ends as the song's.
TEST(EditInlet, TheEngineHearsTheMarkerThatChangedAndEndsWithTheSongsList) {
    const auto marker = [](double at, std::string name, std::optional<double> end = std::nullopt) {
        model::ArrangementMarker m;
        m.time_beats = at;
        m.name = std::move(name);
        m.end_beats = end;
        return m;
    };
    using Markers = std::vector<model::ArrangementMarker>;
    const Markers three{marker(2, "A"), marker(6, "B"), marker(10, "C")};
    struct Case {
        const char* name;
        Markers after;
        std::size_t commands;  // what the engine is told
    };
    const std::vector<Case> cases{
        {"one added between two", {marker(2, "A"), marker(4, "new"), marker(6, "B"), marker(10, "C")}, 1},
        {"one added at the end", {marker(2, "A"), marker(6, "B"), marker(10, "C"), marker(12, "new")}, 1},
        {"the middle one deleted", {marker(2, "A"), marker(10, "C")}, 1},
        {"the last one deleted", {marker(2, "A"), marker(6, "B")}, 1},
        {"one renamed in its place", {marker(2, "A"), marker(6, "Chorus"), marker(10, "C")}, 1},
        {"one made a section", {marker(2, "A", 18.0), marker(6, "B"), marker(10, "C")}, 1},
        {"the first dragged past the others", {marker(6, "B"), marker(10, "C"), marker(11, "A")}, 1},
        {"the last dragged before the others", {marker(1, "C"), marker(2, "A"), marker(6, "B")}, 1},
        {"two renamed at once", {marker(2, "a"), marker(6, "B"), marker(10, "c")}, 6},
        {"all taken away", {}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        document::Document document;
        document.state.markers = three;
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        const document::EditInlet edits{document, [&] { return document::EditTarget{document, tx}; }};
        ASSERT_TRUE(edits.apply_unstepped(document::action::RecordChange{{}, {.markers = three}, {.markers = c.after}}));
        EXPECT_EQ(document.state.markers, c.after);
        EXPECT_TRUE(document.dirty());
        EXPECT_EQ(edits.undo_count(), 0u) << "no step";
        // The engine's list as its marker commands leave it: appended or replaced, then sorted
        // stably by time; taken out at the place named.
        Markers engine = three;
        const auto sort = [&engine] {
            std::stable_sort(engine.begin(), engine.end(), [](const auto& a, const auto& b) { return a.time_beats < b.time_beats; });
        };
        std::size_t told = 0;
        while (auto cmd = rx.try_recv()) {
            ++told;
            if (const auto* a = cmd->get_if<commands::cmd::AddMarker>()) {
                engine.push_back(a->marker);
                sort();
            } else if (const auto* u = cmd->get_if<commands::cmd::UpdateMarker>()) {
                if (u->index < engine.size()) engine[u->index] = u->marker;
                sort();
            } else if (const auto* r = cmd->get_if<commands::cmd::RemoveMarker>()) {
                if (r->index < engine.size()) engine.erase(engine.begin() + static_cast<std::ptrdiff_t>(r->index));
            } else {
                ADD_FAILURE() << "a command that is not a marker's";
            }
        }
        EXPECT_EQ(told, c.commands);
        EXPECT_EQ(engine, c.after);
    }
}

}  // namespace
}  // namespace plix::project
