// The undo history: its limits, redo emptied by a new entry, tracks found by identity after other
// tracks were deleted or restored, the piano roll's note steps among the other entries, and the
// commands that keep the engine in line.

#include "../ui/headless_ui.hpp"

#include "app/note_steps.hpp"
#include "document/project_document.hpp"
#include "document/undo_history.hpp"
#include "commands/engine_command.hpp"
#include "document/master_chain.hpp"
#include "devices/param_gestures.hpp"
#include "model/effect_names.hpp"
#include "document/scratch_curve_slots.hpp"
#include "project/tempo_rescale.hpp"
#include "synths/scratch_deck/scratch_deck.hpp"
#include "view_state/clip_editor_state.hpp"
#include "view_state/note_ops.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace plix::app::undo_steps {
namespace {

// Name and volume are set on top of what new_track_state gives. The id comes with the new record,
// so a test that needs it later reads it from the list after the push.
project::TrackState track(const std::string& name, float volume) {
    project::TrackState t = project::new_track_state();
    t.data.name = name;
    t.data.volume = volume;
    return t;
}

// The tests count on two calls with the same arguments giving notes that undo takes for the same
// note. Undoing from keys 60,64 back to 60 sends a single RemoveNote for 64, and nothing for the
// 60 that both sides hold.
model::Note note_at(double start, std::uint8_t key) {
    model::Note n = model::Note::make_default();
    n.start = start;
    n.key = key;
    n.duration = 1;
    return n;
}

// The piano roll's step: the clip's notes before an edit, and no after.
document::action::RecordChange note_step(const Uuid& track, std::size_t slot, std::vector<model::Note> notes) {
    // The last braces are an empty set of fields. Since the step names no after, its redo can only
    // come from the notes the clip holds at the moment the step is undone.
    return {track, {.notes = {{slot, std::move(notes)}}}, {}};
}

// The project's tempo edited from `before` to `after`.
document::action::RecordChange tempo_edit(float before, float after) { return {Uuid::nil(), {.bpm = before}, {.bpm = after}}; }

// One project with the sending and receiving ends of an engine queue, and no engine behind it. The
// references below are bound to this object's own document, so a fixture is used where it was
// built: the references of a copy would still lead to the first one's document.
struct Fixture {
    document::Document document;
    // Members are initialised in the order they are declared, so document has to stay above the
    // references that are bound into it.
    std::vector<project::TrackState>& tracks = document.state.tracks;
    std::size_t& selected = document.state.selected_track;
    float& bpm = document.state.bpm;
    float& master = document.state.master_volume;
    std::vector<model::FxSlotData>& master_chain = document.state.master_fx;
    // Reading a slot's copy makes it from the factory gesture.
    mutable document::WorkingCopies curves;
    // Each mark of the project as changed moves the document's stamp by one.
    std::uint64_t& dirty_marks = document.change_stamp;
    // The history's side sends on tx and the tests read on rx. A test therefore sees exactly what
    // was put into the queue, in the order it was sent.
    commands::CommandSender tx;
    commands::CommandReceiver rx;
    // The channel comes as a pair, so both ends are made here and moved into members that were
    // default-constructed first. It is unbounded because nothing reads while an undo runs; the
    // commands wait until sent() takes them out.
    Fixture() {
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        tx = std::move(t);
        rx = std::move(r);
    }
    view_state::ClipEditorState editor;
    // Built anew on each call. The replacer is given tx, so changes to the master chain land in
    // the same queue as the other commands, and the curves are passed by address, so the fixture
    // has to outlive the port.
    document::LoaderPort port() {
        document::LoaderPort p;
        p.replace_master_chain = document::master_chain::replacer(tx, p.sample_rate, nullptr);
        p.scratch_curves = &curves;
        return p;
    }
    // The target works on the fixture's own document, not on a snapshot: after h.undo(t) the tests
    // read the result from f.tracks, f.bpm and f.master. One target can serve many undos and redos
    // in a row.
    document::EditTarget target() { return document::EditTarget{document, tx, port()}; }
    // As the window's, whose restored notes go through what the document knows of the engine's copies.
    document::EditTarget window_target() { return target(); }
    // Takes out what is queued and stops at the first empty read. Each call thus returns the
    // commands sent since the call before it, and a test that wants to look at one step alone
    // empties the queue first.
    std::vector<commands::EngineCommand> sent() {
        std::vector<commands::EngineCommand> out;
        while (auto c = rx.try_recv()) out.push_back(std::move(*c));
        return out;
    }
};

// Entry i takes the tempo from i to i+1, so the tempo left after undoing tells which entries were
// kept.
TEST(UndoHistory, KeepsTheNewestTwoHundredAndANewEntryEmptiesRedo) {
    Fixture f;
    document::UndoHistory h;
    // The function passed beside the entry is run once for each push. That gives 201 marks for 201
    // pushes, although only 200 entries remain: the push that drops the oldest entry marks the
    // project too.
    for (int i = 0; i < 201; ++i) h.push(tempo_edit(static_cast<float>(i), static_cast<float>(i + 1)), [&] { ++f.dirty_marks; });
    EXPECT_EQ(h.undo_count(), document::history_limit);
    EXPECT_EQ(f.dirty_marks, 201u);
    auto t = f.target();
    // These undos run from entry 200 down to entry 1, whose before is 1. Had the newest entry been
    // dropped instead of the oldest, they would have run from 199 down to 0 and left the tempo at
    // 0.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(h.undo(t));
    EXPECT_FLOAT_EQ(f.bpm, 1.0f) << "entry 0 was the one dropped";
    EXPECT_EQ(h.undo_count(), 0u);
    EXPECT_EQ(h.redo_count(), 200u);

    // The stamp is read after the 200 undos, so whatever they did to it stays out of the
    // comparison and only the refused undo is measured.
    const auto marks = f.dirty_marks;
    EXPECT_FALSE(h.undo(t));
    EXPECT_EQ(f.dirty_marks, marks) << "an empty history changes nothing";

    // One entry goes back to the undo side, which leaves 199 to redo. The push that follows has to
    // empty those 199, and the undo side then holds two: the redone entry and the new one.
    ASSERT_TRUE(h.redo(t));
    EXPECT_EQ(h.redo_count(), 199u);
    // An empty function in place of the marking one is accepted; the entry is stored all the same.
    h.push(document::action::RecordChange{{}, {.master_volume = 0.5f}, {.master_volume = f.master}}, {});
    EXPECT_EQ(h.redo_count(), 0u);
    EXPECT_EQ(h.undo_count(), 2u);
}

// Two entries that depend on each other's indices. C stands at 2 when its volume is recorded, at 1
// while B is gone and at 2 again once B is back, so an entry that kept an index instead of an id
// would reach the wrong track or none.
TEST(UndoHistory, UndoOfADeletedMiddleTrackRestoresItAtItsIndexAndRedoRemovesThatTrack) {
    Fixture f;
    f.tracks.push_back(track("A", 0.1f));
    f.tracks.push_back(track("B", 0.2f));
    f.tracks.push_back(track("C", 0.3f));
    document::UndoHistory h;
    // A volume edit on C, then B is deleted (the deletion records the whole track).
    h.push(document::action::RecordChange{f.tracks[2].id, {.volume = 0.9f}, {.volume = 0.3f}}, {});
    // The ids are copied before the record is moved out and the list closes up. From then on
    // f.tracks[1] is C.
    const Uuid b = f.tracks[1].id, c = f.tracks[2].id;
    // The record is moved out before the erase, because the deletion step has to hold the whole
    // track in order to put it back later.
    project::TrackState removed = std::move(f.tracks[1]);
    f.tracks.erase(f.tracks.begin() + 1);
    // The 1 is the index B had before the erase. Undo needs it to put B between A and C, not at
    // the end.
    h.push(document::removed_track_step(std::move(removed), 1), {});
    f.selected = 1;

    auto t = f.target();
    ASSERT_TRUE(h.undo(t));
    ASSERT_EQ(f.tracks.size(), 3u);
    EXPECT_EQ(f.tracks[1].id, b);
    EXPECT_EQ(f.tracks[1].data.name, "B");
    EXPECT_FLOAT_EQ(f.tracks[1].data.volume, 0.2f);
    // The new track arrives last in the engine, at index 2 behind A and C, and the move from 2 to
    // 1 then gives it the place it has in the document. The order matters: before the AddTrack
    // there is nothing at index 2 to move.
    auto sent = f.sent();
    ASSERT_EQ(sent.size(), 3u);
    ASSERT_TRUE(sent[0].is<commands::cmd::AddTrack>());
    const auto* added = sent[0].get_if<commands::cmd::AddTrack>();
    EXPECT_EQ(added->track_id, b);
    ASSERT_TRUE(added->track) << "the engine gets the whole record";
    EXPECT_FLOAT_EQ(added->track->volume, 0.2f);
    ASSERT_TRUE(sent[1].is<commands::cmd::MoveTrack>());
    EXPECT_EQ(sent[1].get_if<commands::cmd::MoveTrack>()->from, 2u);
    EXPECT_EQ(sent[1].get_if<commands::cmd::MoveTrack>()->to, 1u);
    ASSERT_TRUE(sent[2].is<commands::cmd::SetTrackTrim>()) << "the track's own commands follow the move";
    // Index 1 means B only once the move has been made. Sent before the move, the same command
    // would have reached C, which the engine still held at 1.
    EXPECT_EQ(sent[2].get_if<commands::cmd::SetTrackTrim>()->track, 1u);

    // The older volume edit still reaches C, now at index 2 again.
    ASSERT_TRUE(h.undo(t));
    EXPECT_FLOAT_EQ(f.tracks[2].data.volume, 0.9f);
    EXPECT_EQ(f.tracks[2].id, c);
    sent = f.sent();
    ASSERT_EQ(sent.size(), 1u);
    // The command names the index C has now that B is back, looked up from the id when the entry
    // is undone.
    EXPECT_EQ(sent[0].get_if<commands::cmd::SetTrackVolume>()->track, 2u);

    // Redo twice: C's volume back, then B (not the last track) removed again.
    ASSERT_TRUE(h.redo(t));
    ASSERT_TRUE(h.redo(t));
    ASSERT_EQ(f.tracks.size(), 2u);
    EXPECT_EQ(f.tracks[0].data.name, "A");
    EXPECT_EQ(f.tracks[1].data.name, "C");
    EXPECT_FLOAT_EQ(f.tracks[1].data.volume, 0.3f);
    sent = f.sent();
    // One command for C's volume and one for the removal. The removal names index 1, B's place at
    // that moment, while the last track is C at 2.
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_TRUE(sent[1].is<commands::cmd::RemoveTrack>());
    EXPECT_EQ(sent[1].get_if<commands::cmd::RemoveTrack>()->track, 1u);
}

// The entry carries a freshly made id that belongs to no track, which is how an entry looks once
// its track is gone.
TEST(UndoHistory, AnEntryWhoseTrackIsGoneIsDroppedWithoutReverse) {
    Fixture f;
    f.tracks.push_back(track("A", 0.5f));
    document::UndoHistory h;
    h.push(document::action::RecordChange{Uuid::new_v4(), {.mute = true}, {.mute = false}}, {});
    auto t = f.target();
    // True means that an entry was taken from the history, not that anything was changed. The
    // empty redo side and the empty queue show that the entry did nothing and left no reverse.
    EXPECT_TRUE(h.undo(t));
    EXPECT_EQ(h.redo_count(), 0u);
    EXPECT_TRUE(f.sent().empty());
    // The entry's before is a muted track, so if it were applied to the one track that is there,
    // mute would now read true.
    EXPECT_FALSE(f.tracks[0].data.mute);
}

// The step for an added track is given the id alone. Undo removes that track, and the name B after
// the redo shows that the reverse was made from the whole record as it stood when it was removed.
TEST(UndoHistory, RemovingTheLastTrackClampsTheSelection) {
    Fixture f;
    f.tracks.push_back(track("A", 0.5f));
    f.tracks.push_back(track("B", 0.5f));
    // The selection is put on the track that is about to go. With one track left the only valid
    // index is 0, so a selection left at 1 would point past the list.
    f.selected = 1;
    document::UndoHistory h;
    h.push(document::added_track_step(f.tracks[1].id), {});
    auto t = f.target();
    ASSERT_TRUE(h.undo(t));
    EXPECT_EQ(f.tracks.size(), 1u);
    EXPECT_EQ(f.selected, 0u);
    ASSERT_TRUE(h.redo(t));
    EXPECT_EQ(f.tracks.size(), 2u);
    EXPECT_EQ(f.tracks[1].data.name, "B");
}

// Entries gathered in a list outside the history are handed over in one go. They count as new
// entries, so the tempo entry that had been undone can no longer be redone.
TEST(UndoHistory, PendingEntriesArriveInOrderAndEmptyRedo) {
    Fixture f;
    document::UndoHistory h;
    h.push(tempo_edit(100, 120), {});
    auto t = f.target();
    ASSERT_TRUE(h.undo(t));
    std::vector<document::UndoAction> pending;
    pending.emplace_back(tempo_edit(90, 100));
    pending.emplace_back(document::action::RecordChange{{}, {.master_volume = 0.1f}, {.master_volume = 0.8f}});
    // The list is emptied as its entries are taken, so the same list can be filled again without
    // handing anything over twice. The undo side then holds two entries, since the first tempo
    // entry had already left it.
    h.drain(pending, [&] { ++f.dirty_marks; });
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(h.redo_count(), 0u);
    EXPECT_EQ(h.undo_count(), 2u);
    // The last of the list is the newest in the history, so the master volume goes back first, to
    // 0.1, and the tempo second, to 90.
    ASSERT_TRUE(h.undo(t));
    EXPECT_FLOAT_EQ(f.master, 0.1f);
    ASSERT_TRUE(h.undo(t));
    EXPECT_FLOAT_EQ(f.bpm, 90);
}

// The commands the engine hears a record's fields by, one line each.
std::string describe(const commands::EngineCommand& c) {
    namespace cmd = commands::cmd;
    // A command holds one kind, so at most one of these tests matches and their order does not
    // matter. A kind without a line here falls through to its index in the variant, so an
    // unexpected command still shows up as text in a failed comparison.
    if (auto* x = c.get_if<cmd::SetBpm>()) return fmt::format("SetBpm {}", x->bpm);
    // The first clip's start stands for the whole list. An empty list would throw at at(0), so
    // this line suits only steps that leave at least one clip on the timeline.
    if (auto* x = c.get_if<cmd::SetArrangementClips>())
        return fmt::format("SetArrangementClips track={} start={}", x->track, x->clips.at(0).start_time.samples);
    if (auto* x = c.get_if<cmd::SetArrangementClipStart>())
        return fmt::format("SetArrangementClipStart track={} clip={} start={}", x->track, x->clip, x->start_sample);
    // The number of segments is what tells the two lanes of drawn_lanes apart: 1 for the volume
    // lane and 0 for the effect's.
    if (auto* x = c.get_if<cmd::SetTrackAutomationLane>())
        return fmt::format("SetTrackAutomationLane track={} segments={}", x->track, x->segments.size());
    if (auto* x = c.get_if<cmd::RemoveTrackAutomationLane>()) return fmt::format("RemoveTrackAutomationLane track={}", x->track);
    if (auto* x = c.get_if<cmd::SetMasterVolume>()) return fmt::format("SetMasterVolume {}", x->volume);
    if (auto* x = c.get_if<cmd::SetTrackName>()) return fmt::format("SetTrackName track={} {}", x->track, x->name);
    if (auto* x = c.get_if<cmd::SetTrackVolume>()) return fmt::format("SetTrackVolume track={} {}", x->track, x->volume);
    if (auto* x = c.get_if<cmd::SetTrackPan>()) return fmt::format("SetTrackPan track={} {}", x->track, x->pan);
    if (auto* x = c.get_if<cmd::SetTrackTrim>()) return fmt::format("SetTrackTrim track={} {}", x->track, x->trim);
    if (auto* x = c.get_if<cmd::SetTrackMute>()) return fmt::format("SetTrackMute track={} {}", x->track, x->muted);
    if (auto* x = c.get_if<cmd::SetTrackEffectParam>())
        return fmt::format("SetTrackEffectParam track={} slot={} {}={}", x->track, x->slot, x->param, x->value);
    if (auto* x = c.get_if<cmd::SetInstrumentParam>())
        return fmt::format("SetInstrumentParam track={} {}={}", x->track, x->param_id, x->value);
    // A modulator rack is named by a kind and an index, printed as numbers. For the tests' second
    // track this reads 0/1.
    if (auto* x = c.get_if<cmd::SetModulatorParam>())
        return fmt::format("SetModulatorParam rack={}/{} {}={}", x->rack.kind, x->rack.index, x->param_id, x->value);
    if (auto* x = c.get_if<cmd::SetModRoutingAmount>())
        return fmt::format("SetModRoutingAmount rack={}/{} route={} {}", x->rack.kind, x->rack.index, x->route, x->amount);
    // Only the first of the three colour bytes is printed. A byte cannot be -1, so -1 marks a
    // command that carries no colour.
    if (auto* x = c.get_if<cmd::SetClipColor>())
        return fmt::format("SetClipColor track={} slot={} {}", x->track, x->slot, x->color ? int{(*x->color)[0]} : -1);
    if (auto* x = c.get_if<cmd::UpdateTrackSampler>()) return fmt::format("UpdateTrackSampler track={}", x->track);
    if (auto* x = c.get_if<cmd::SetClip>()) return fmt::format("SetClip track={} slot={}", x->track, x->slot);
    if (auto* x = c.get_if<cmd::RemoveNote>()) return fmt::format("RemoveNote track={} slot={} key={}", x->track, x->clip, x->key);
    if (auto* x = c.get_if<cmd::SetTrackEffectChain>())
        return fmt::format("SetTrackEffectChain track={} n={}", x->track, x->slots.size());
    if (auto* x = c.get_if<cmd::SetClipPatternData>())
        return fmt::format("SetClipPatternData track={} slot={}", x->track, x->slot);
    // The command holds its gesture through a base type, so the slot can be read only after a
    // cast. Anything other than a GestureChange gives -1, which matches no expected line.
    if (auto* x = c.get_if<cmd::SetScratchDeckGesture>()) {
        const auto* change = dynamic_cast<const synths::scratch_deck::GestureChange*>(x->gesture.get());
        return fmt::format("SetScratchDeckGesture track={} slot={}", x->track, change ? int{change->slot} : -1);
    }
    // The kind is turned into its name by searching the table of effect names, so the expected
    // lines can say Delay. A kind missing from the table gives a question mark and fails the
    // comparison without ending the run.
    if (auto* x = c.get_if<cmd::AddMasterEffect>()) {
        for (const auto& n : model::fx_kind_names())
            if (n.kind == x->kind) return fmt::format("AddMasterEffect {}", n.name);
        return "AddMasterEffect ?";
    }
    if (auto* x = c.get_if<cmd::RemoveMasterEffect>()) return fmt::format("RemoveMasterEffect slot={}", x->slot);
    if (auto* x = c.get_if<cmd::MoveMasterEffect>()) return fmt::format("MoveMasterEffect {}->{}", x->from, x->to);
    if (auto* x = c.get_if<cmd::LoadMasterEffectState>()) return fmt::format("LoadMasterEffectState slot={}", x->slot);
    if (auto* x = c.get_if<cmd::GetInstrumentState>()) return fmt::format("GetInstrumentState track={}", x->track);
    return fmt::format("command#{}", c.index());
}

// The clip slot case tells its clips apart by this name alone; the other fields stay at their
// defaults.
model::Clip named_clip(const std::string& name) {
    model::Clip c = model::Clip::make_default();
    c.name = name;
    return c;
}

// One buffer shared by the tests that load the kick. Comparing the pointers shows that a slot was
// given this very buffer back and not another one with equal samples.
const project::SampleCache kick_audio = std::make_shared<const std::vector<float>>(4, 0.5f);

model::SamplerData kick_sampler() {
    model::SamplerData s = model::SamplerData::make_default();
    s.source_path = "kick.wav";
    return s;
}

// The clip carries the sampler's data as well, so the step for a loaded sample has the same source
// path in two places: the track's sampler and the clip in the slot.
model::Clip kick_clip() {
    model::Clip c = named_clip("kick");
    c.sampler = kick_sampler();
    return c;
}

// The names of a chain's effects, in chain order.
std::string chain_names(const std::vector<model::FxSlotData>& chain) {
    std::string out;
    for (const auto& s : chain) out += (out.empty() ? "" : ",") + s.fx_type;
    return out;
}

// With the type alone the list of values stays empty. That is enough for the cases that compare
// chains by the names and number of their effects.
model::FxSlotData effect(std::string type, std::vector<float> values = {}) {
    model::FxSlotData e;
    e.fx_type = std::move(type);
    e.values = std::move(values);
    return e;
}

// The root key is the field that varies and the one the cases read back. 60 is the pattern
// add_devices gives to the clips, so another number shows that an edit was made.
model::StepSequencerData pattern_on(std::uint8_t root) {
    model::StepSequencerData p = model::StepSequencerData::make_default();
    p.root_key = root;
    return p;
}

// Each pattern of the bank is the same one, because the cases ask only whether a clip has banks at
// all.
model::PatternBankData banks_of(const model::StepSequencerData& p) {
    model::PatternBankData b;
    b.patterns.fill(p);
    return b;
}

model::DrumPad pad(std::string name) {
    model::DrumPad p;
    p.name = std::move(name);
    return p;
}

// The swing alone varies: 50 is what add_devices sets, and the edited pattern uses 70.
model::EuclideanSequencerData euclid_swing(std::uint8_t swing) {
    model::EuclideanSequencerData e = model::EuclideanSequencerData::make_default();
    e.swing = swing;
    return e;
}

// The name is what the scratch deck case reads back, to compare it with the name of the slot's
// factory curve. The points are listed from 0 to 1 in their first coordinate.
model::ScratchCurveSpec drawn_curve() {
    model::ScratchCurveSpec c = model::ScratchCurveSpec::make_default();
    c.name = "Drawn";
    c.position = {{0.0f, -0.3f}, {0.4f, 0.8f}, {1.0f, 0.1f}};
    return c;
}

// The keys are listed in the order the clip holds them, so a note put back in another place would
// change the text as well.
std::string keys(const std::vector<model::Note>& notes) {
    std::string out;
    for (const auto& n : notes) out += (out.empty() ? "" : ",") + std::to_string(int{n.key});
    return out;
}

using Owner = devices::ParamAddress::Owner;
// The id is made once for the whole run, because the tables of cases name this modulator before a
// fixture has a track that holds it.
const Uuid lfo_id = Uuid::new_v4();

// The second track of a two-track project, with an effect, instrument values, a modulator with
// one routing, and a clip on the timeline.
void add_devices(project::TrackState& t) {
    // Three values, at indices 0 to 2. The knob case edits index 2, and the case for a value past
    // the effect's uses 3, so a fourth value here would give that dropped entry a place to go.
    t.data.fx_slots.push_back(effect("Reverb", {0.1f, 0.2f, 0.3f}));
    // Parameter 7 is the one value of the instrument's own. Parameter 3 has to stay absent for the
    // case of a knob that had no value.
    t.data.parameters = {{7, 0.5f}};
    model::LiveModulator lfo;
    lfo.id = lfo_id;
    // Two values: the knob case edits index 1, and index 2 is the one past the list.
    lfo.params = {0.0f, 0.4f};
    // The routing at index 0 is the only one, with an amount of 0.25. Its target stays at the
    // default, since the cases only touch the amount.
    lfo.routings.push_back({{}, 0.25f, true});
    t.modulators.push_back(lfo);
    model::ArrangementClip clip;
    // The tempo case starts from this place: 48000 samples at 120 become 96000 at 60.
    clip.start_time.samples = 48000;
    t.data.arrangement.clips.push_back(clip);
    t.data.plugin_path = "builtin://synth";
    // Two bytes kept from the instrument. The instrument cases expect them back when the engine
    // gives no answer, so they differ from the answer used there.
    t.kept_plugin_state = std::vector<std::uint8_t>{1, 2};
    // The clips of all slots start from the same pattern, so a stroke over slots 1 and 3 can be
    // checked against 60 in both.
    for (auto& slot : t.slots) slot.clip.step_sequencer = pattern_on(60);
    // Slot 2 holds a drum clip that plays its Euclidean sequencer, with a note left from before.
    model::Clip& drums = t.slots[2].clip;
    drums.notes = {note_at(0, 60)};
    drums.drum_rack.pads = {pad("Kick")};
    drums.drum_rack.active_pad = 0;
    drums.euclidean_sequencer = euclid_swing(50);
    // The mode and use_sequencer are two separate fields. A bake changes both, and its undo has to
    // put both back.
    drums.sequencer_mode = model::SequencerMode::Euclidean;
    drums.use_sequencer = true;
}

// Made the same way as the clip in add_devices, so in the timeline case the two sides differ in
// their start alone, and a single SetArrangementClipStart is enough.
model::ArrangementClip timeline_clip(std::uint64_t start) {
    model::ArrangementClip c;
    c.start_time.samples = start;
    return c;
}

// A volume lane with one segment drawn, and a lane of the effect's second value.
std::vector<model::AutomationLane> drawn_lanes() {
    // The first lane keeps the default target. The second drives value 1 of effect 0 and has no
    // segments, only a resting value of 0.5. The effect's record holds 0.2 for that value, so the
    // 0.5 sent when the lanes are taken back can only come from the lane.
    model::AutomationLane volume;
    volume.segments = {model::AutomSegment{}};
    model::AutomationLane wet;
    wet.target = model::autom_target::FxParam{0, 1};
    wet.default_value = 0.5f;
    return {volume, wet};
}

// With set false the record had no value of its own at that place: undo removes it from the
// record, while v is still sent to the engine as the value the control showed.
document::RecordFields device_value(document::ValueAt at, float v, bool set = true) { return {.values = {{at, {v, set}}}}; }

// An edit of one control of the second track or of the project: the record holds `after` once
// `edit` has run, as the control leaves it; `value` reads the control's field from the record.
struct ControlCase {
    // Names the case in the trace, so a failure in the shared loop tells which control it belongs
    // to.
    const char* control;
    // Fields left out are not part of the step. Undo writes the ones named here and leaves the
    // rest of the track alone.
    document::RecordFields before;
    document::RecordFields after;
    // Changes the record directly, as the control would have done by the time its entry is pushed.
    // The loop runs it before the push.
    std::function<void(Fixture&)> edit;
    // Returns text so that controls with values of different types fit one table. fmt prints a
    // float in the shortest form that reads back the same, so 0.3f compares as 0.3.
    std::function<std::string(const Fixture&)> value;
    std::string value_before;
    std::string value_after;
    // The complete list in the order of sending. An extra command fails the case as much as a
    // missing one, and an empty list demands silence.
    std::vector<std::string> undo_sends;
    std::vector<std::string> redo_sends;
};

// Empties the queue, like sent(), so each call describes one undo or redo.
std::vector<std::string> described(Fixture& f) {
    std::vector<std::string> out;
    for (const auto& c : f.sent()) out.push_back(describe(c));
    return out;
}

// Each control's entry puts back its field, undo and redo alike, and the engine hears that field
// alone; an entry whose before equals its after changes and sends nothing.
TEST(UndoHistory, EachControlsEntryPutsItsFieldBackAndTheEngineHearsOnlyThatField) {
    // The return type is written out so that the lambda hands back the track itself; left to
    // deduction it would copy the whole record at each read.
    const auto track_b = [](const Fixture& f) -> const project::TrackState& { return f.tracks[1]; };
    const std::vector<ControlCase> cases = {
        {"mixer fader", {.volume = 0.25f}, {.volume = 0.75f}, [](Fixture& f) { f.tracks[1].data.volume = 0.75f; },
         [&](const Fixture& f) { return fmt::format("{}", track_b(f).data.volume); }, "0.25", "0.75",
         {"SetTrackVolume track=1 0.25"}, {"SetTrackVolume track=1 0.75"}},
        {"pan", {.pan = 0.0f}, {.pan = -0.5f}, [](Fixture& f) { f.tracks[1].data.pan = -0.5f; },
         [&](const Fixture& f) { return fmt::format("{}", track_b(f).data.pan); }, "0", "-0.5",
         {"SetTrackPan track=1 0"}, {"SetTrackPan track=1 -0.5"}},
        {"trim", {.trim = 1.0f}, {.trim = 1.5f}, [](Fixture& f) { f.tracks[1].data.trim = 1.5f; },
         [&](const Fixture& f) { return fmt::format("{}", track_b(f).data.trim); }, "1", "1.5",
         {"SetTrackTrim track=1 1"}, {"SetTrackTrim track=1 1.5"}},
        {"mute", {.mute = false}, {.mute = true}, [](Fixture& f) { f.tracks[1].data.mute = true; },
         [&](const Fixture& f) { return fmt::format("{}", track_b(f).data.mute); }, "false", "true",
         {"SetTrackMute track=1 false"}, {"SetTrackMute track=1 true"}},
        {"name", {.name = "B"}, {.name = "Bass"}, [](Fixture& f) { f.tracks[1].data.name = "Bass"; },
         [&](const Fixture& f) { return track_b(f).data.name; }, "B", "Bass", {"SetTrackName track=1 B"},
         {"SetTrackName track=1 Bass"}},
        // The arrangement's clips keep their places in beats.
        {"tempo", {.bpm = 120.0f}, {.bpm = 60.0f},
         [](Fixture& f) {
             // The old tempo is passed in as f.bpm, so the clips are rescaled before the new tempo
             // is stored. At half the tempo a beat takes twice as many samples, hence 48000
             // becomes 96000 while the clip stays on the same beat.
             project::rescale_for_tempo(f.tracks, project::begin_tempo_edit(f.tracks, f.bpm), 60.0f);
             f.bpm = 60.0f;
         },
         [&](const Fixture& f) {
             return fmt::format("{} at {}", f.bpm, track_b(f).data.arrangement.clips[0].start_time.samples);
         },
         "120 at 48000", "60 at 96000", {"SetBpm 120", "SetArrangementClips track=1 start=48000"},
         {"SetBpm 60", "SetArrangementClips track=1 start=96000"}},
        {"master volume", {.master_volume = 0.8f}, {.master_volume = 0.5f}, [](Fixture& f) { f.master = 0.5f; },
         [](const Fixture& f) { return fmt::format("{}", f.master); }, "0.8", "0.5", {"SetMasterVolume 0.8"},
         {"SetMasterVolume 0.5"}},
        {"an effect's knob", device_value({Owner::Effect, 0, {}, 2}, 0.3f), device_value({Owner::Effect, 0, {}, 2}, 0.9f),
         [](Fixture& f) { f.tracks[1].data.fx_slots[0].values[2] = 0.9f; },
         [&](const Fixture& f) { return fmt::format("{}", track_b(f).data.fx_slots[0].values[2]); }, "0.3", "0.9",
         {"SetTrackEffectParam track=1 slot=0 2=0.3"}, {"SetTrackEffectParam track=1 slot=0 2=0.9"}},
        {"an instrument's knob", device_value({Owner::Instrument, 0, {}, 7}, 0.5f),
         device_value({Owner::Instrument, 0, {}, 7}, 0.1f), [](Fixture& f) { f.tracks[1].data.parameters[7] = 0.1f; },
         [&](const Fixture& f) { return fmt::format("{}", track_b(f).data.parameters.at(7)); }, "0.5", "0.1",
         {"SetInstrumentParam track=1 7=0.5"}, {"SetInstrumentParam track=1 7=0.1"}},
        // The record loses the value again; the engine gets the default the control showed.
        {"a plug-in's knob that had no value of its own", device_value({Owner::Instrument, 0, {}, 3}, 0.6f, false),
         device_value({Owner::Instrument, 0, {}, 3}, 0.2f), [](Fixture& f) { f.tracks[1].data.parameters[3] = 0.2f; },
         [&](const Fixture& f) {
             // at() throws for a missing key, so the key is looked for first. A missing value has
             // its own text because undo has to remove the entry from the map, not write the
             // default 0.6 into it.
             const auto& p = track_b(f).data.parameters;
             return p.contains(3) ? fmt::format("{}", p.at(3)) : std::string("none");
         },
         "none", "0.2", {"SetInstrumentParam track=1 3=0.6"}, {"SetInstrumentParam track=1 3=0.2"}},
        {"a modulator's knob", device_value({Owner::Modulator, 0, lfo_id, 1}, 0.4f),
         device_value({Owner::Modulator, 0, lfo_id, 1}, 0.7f), [](Fixture& f) { f.tracks[1].modulators[0].params[1] = 0.7f; },
         [&](const Fixture& f) { return fmt::format("{}", track_b(f).modulators[0].params[1]); }, "0.4", "0.7",
         {"SetModulatorParam rack=0/1 1=0.4"}, {"SetModulatorParam rack=0/1 1=0.7"}},
        {"a modulator's amount", device_value({Owner::ModAmount, 0, lfo_id, 0}, 0.25f),
         device_value({Owner::ModAmount, 0, lfo_id, 0}, -0.5f),
         [](Fixture& f) { f.tracks[1].modulators[0].routings[0].amount = -0.5f; },
         [&](const Fixture& f) { return fmt::format("{}", track_b(f).modulators[0].routings[0].amount); }, "0.25",
         "-0.5", {"SetModRoutingAmount rack=0/1 route=0 0.25"}, {"SetModRoutingAmount rack=0/1 route=0 -0.5"}},
        {"a clip's colour", {.clip_colours = {{2, std::nullopt}}}, {.clip_colours = {{2, std::array<std::uint8_t, 3>{90, 0, 0}}}},
         [](Fixture& f) { f.tracks[1].slots[2].clip.color = std::array<std::uint8_t, 3>{90, 0, 0}; },
         [&](const Fixture& f) {
             // No colour and a colour are two different states, so the undo must clear the field
             // again instead of writing some default colour.
             const auto& c = track_b(f).slots[2].clip.color;
             return c ? fmt::format("{}", (*c)[0]) : std::string("the track's");
         },
         "the track's", "90", {"SetClipColor track=1 slot=2 -1"}, {"SetClipColor track=1 slot=2 90"}},
        // A menu entry or a drop put another clip into the slot.
        {"a clip slot", {.clips = {{2, named_clip(""), nullptr}}}, {.clips = {{2, named_clip("Drop"), nullptr}}},
         [](Fixture& f) { f.tracks[1].slots[2].clip = named_clip("Drop"); },
         [&](const Fixture& f) { return track_b(f).slots[2].clip.name; }, "", "Drop",
         {"SetClip track=1 slot=2"}, {"SetClip track=1 slot=2"}},
        // A sample loaded onto a track without a sampler named the track, gave it the sampler and
        // filled a slot; undone, the engine's sampler is replaced by one without a sample.
        {"a sample load", {.name = "B", .sampler = document::TrackSampler{}, .clips = {{3, named_clip(""), nullptr}}},
         {.name = "kick", .sampler = document::TrackSampler{kick_sampler(), kick_audio}, .clips = {{3, kick_clip(), kick_audio}}},
         [](Fixture& f) {
             // One load touches the track's name, its sampler, the sampler's audio and a slot, and
             // a single entry has to put all of them back.
             auto& t = f.tracks[1];
             t.data.name = "kick";
             t.data.sampler = kick_sampler();
             t.sampler_cache = kick_audio;
             t.slots[3] = {kick_clip(), kick_audio};
         },
         [&](const Fixture& f) {
             const auto& t = track_b(f);
             // On the undone side the slot's clip has an empty name, which leaves the two spaces
             // in a row in the expected text.
             return fmt::format("{} {} {} {}", t.data.name, t.data.sampler ? t.data.sampler->source_path : "none",
                                t.slots[3].clip.name, t.slots[3].audio_cache == kick_audio);
         },
         "B none  false", "kick kick.wav kick true", {"SetTrackName track=1 B", "UpdateTrackSampler track=1", "SetClip track=1 slot=3"},
         {"SetTrackName track=1 kick", "UpdateTrackSampler track=1", "SetClip track=1 slot=3"}},
        // A chain preset replaced the track's effects.
        {"an effect chain", {.fx_chain = std::vector{effect("Reverb", {0.1f, 0.2f, 0.3f})}},
         {.fx_chain = std::vector{effect("Delay"), effect("Chorus")}},
         [](Fixture& f) { f.tracks[1].data.fx_slots = {effect("Delay"), effect("Chorus")}; },
         [&](const Fixture& f) { return chain_names(track_b(f).data.fx_slots); }, "Reverb", "Delay,Chorus",
         {"SetTrackEffectChain track=1 n=1"}, {"SetTrackEffectChain track=1 n=2"}},
        // The piano roll records the clip's notes before its edit and names no after.
        {"a clip's notes", {.notes = {{2, {note_at(0, 60)}}}}, {},
         [](Fixture& f) { f.tracks[1].slots[2].clip.notes.push_back(note_at(1, 64)); },
         [&](const Fixture& f) { return keys(track_b(f).slots[2].clip.notes); }, "60", "60,64",
         // A removal goes note by note; an addition to a clip whose room in the engine is not
         // known goes whole.
         {"RemoveNote track=1 slot=2 key=64"}, {"SetClip track=1 slot=2"}},
        {"a step pattern and its banks", {.step_patterns = {{2, pattern_on(60), std::nullopt}}},
         {.step_patterns = {{2, pattern_on(62), banks_of(pattern_on(62))}}},
         [](Fixture& f) {
             // The pattern and its banks belong to one step. The banks were absent before, so undo
             // has to take them away again and not only put the old pattern back.
             auto& c = f.tracks[1].slots[2].clip;
             c.step_sequencer = pattern_on(62);
             c.pattern_banks = banks_of(pattern_on(62));
         },
         [&](const Fixture& f) {
             const auto& c = track_b(f).slots[2].clip;
             return fmt::format("{} {}", c.step_sequencer.root_key, c.pattern_banks ? "banks" : "none");
         },
         "60 none", "62 banks", {"SetClipPatternData track=1 slot=2"}, {"SetClipPatternData track=1 slot=2"}},
        // One stroke over a drum track's lanes, which are its clips.
        {"a stroke over two lanes",
         {.step_patterns = {{1, pattern_on(60), std::nullopt}, {3, pattern_on(60), std::nullopt}}},
         {.step_patterns = {{1, pattern_on(61), std::nullopt}, {3, pattern_on(63), std::nullopt}}},
         [](Fixture& f) {
             // The two lanes get different roots, 61 and 63, so a redo that swapped the slots
             // would be noticed.
             f.tracks[1].slots[1].clip.step_sequencer = pattern_on(61);
             f.tracks[1].slots[3].clip.step_sequencer = pattern_on(63);
         },
         [&](const Fixture& f) {
             return fmt::format("{} {}", track_b(f).slots[1].clip.step_sequencer.root_key,
                                track_b(f).slots[3].clip.step_sequencer.root_key);
         },
         "60 60", "61 63", {"SetClipPatternData track=1 slot=1", "SetClipPatternData track=1 slot=3"},
         {"SetClipPatternData track=1 slot=1", "SetClipPatternData track=1 slot=3"}},
        {"drum pads", {.drum_pads = {{2, {pad("Kick")}, 0}}}, {.drum_pads = {{2, {pad("Kick"), pad("Snare")}, 1}}},
         [](Fixture& f) {
             // The active pad is an index into the pads and moves with them: pad 1 exists only
             // while the snare does, so undo has to restore both together.
             auto& rack = f.tracks[1].slots[2].clip.drum_rack;
             rack.pads.push_back(pad("Snare"));
             rack.active_pad = 1;
         },
         [&](const Fixture& f) {
             const auto& rack = track_b(f).slots[2].clip.drum_rack;
             return fmt::format("{} pads, pad {} shown", rack.pads.size(), rack.active_pad);
         },
         "1 pads, pad 0 shown", "2 pads, pad 1 shown", {"SetClipPatternData track=1 slot=2"},
         {"SetClipPatternData track=1 slot=2"}},
        {"a Euclidean pattern", {.euclid = {{2, euclid_swing(50)}}}, {.euclid = {{2, euclid_swing(70)}}},
         [](Fixture& f) { f.tracks[1].slots[2].clip.euclidean_sequencer.swing = 70; },
         [&](const Fixture& f) { return fmt::format("{}", track_b(f).slots[2].clip.euclidean_sequencer.swing); }, "50",
         "70", {"SetClipPatternData track=1 slot=2"}, {"SetClipPatternData track=1 slot=2"}},
        // A bake turned the sequencer into notes: the notes and the mode reach the engine together.
        {"a bake into notes",
         {.notes = {{2, {note_at(0, 60)}}}, .euclid = {{2, euclid_swing(50)}},
          .modes = {{2, model::SequencerMode::Euclidean, true}}},
         {.notes = {{2, {note_at(0, 36), note_at(1, 38)}}}, .euclid = {{2, euclid_swing(50)}},
          .modes = {{2, model::SequencerMode::PianoRoll, false}}},
         [](Fixture& f) {
             // The bake leaves the Euclidean pattern as it was, and the step holds the same
             // pattern on both sides. The notes, the mode and the use of the sequencer are what
             // differ, and one whole SetClip carries them.
             auto& c = f.tracks[1].slots[2].clip;
             c.notes = {note_at(0, 36), note_at(1, 38)};
             c.sequencer_mode = model::SequencerMode::PianoRoll;
             c.use_sequencer = false;
         },
         [&](const Fixture& f) {
             const auto& c = track_b(f).slots[2].clip;
             // The mode is printed as its number, and the expected texts are formed from the same
             // enum values, so they hold even if the numbers change.
             return fmt::format("{} {} {}", keys(c.notes), static_cast<int>(c.sequencer_mode), c.use_sequencer);
         },
         fmt::format("60 {} true", static_cast<int>(model::SequencerMode::Euclidean)),
         fmt::format("36,38 {} false", static_cast<int>(model::SequencerMode::PianoRoll)), {"SetClip track=1 slot=2"},
         {"SetClip track=1 slot=2"}},
        // The deck's slot had never been set: it held its factory gesture.
        {"a scratch deck's slot curve", {.scratch_curves = {{4, std::nullopt}}}, {.scratch_curves = {{4, drawn_curve()}}},
         [](Fixture& f) { document::store_working_copy(f.curves, f.tracks[1].id, 4, drawn_curve()); },
         [&](const Fixture& f) { return document::working_copy(f.curves, track_b(f).id, 4).name; },
         document::factory_curve(4).name, "Drawn", {"SetScratchDeckGesture track=1 slot=4"},
         {"SetScratchDeckGesture track=1 slot=4"}},
        // A comparison slot or a chain preset replaced the master chain; the reverb on both sides
        // keeps its node and is only given its values.
        {"the master chain", {.master_fx = std::vector{effect("Reverb", {0.1f, 0.2f, 0.3f})}},
         {.master_fx = std::vector{effect("Delay"), effect("Reverb", {0.1f, 0.2f, 0.3f})}},
         [](Fixture& f) { f.master_chain.insert(f.master_chain.begin(), effect("Delay")); },
         [](const Fixture& f) { return chain_names(f.master_chain); }, "Reverb",
         "Delay,Reverb", {"RemoveMasterEffect slot=0", "LoadMasterEffectState slot=0"},
         {"AddMasterEffect Delay", "MoveMasterEffect 1->0", "LoadMasterEffectState slot=0", "LoadMasterEffectState slot=1"}},
        // Another instrument was chosen: the engine is asked for the state of the one that goes.
        {"an instrument", {.instrument = document::TrackInstrument{"B", "builtin://synth", std::vector<std::uint8_t>{1, 2}, {{7, 0.5f}}}},
         {.instrument = document::TrackInstrument{"Lead", "builtin://lead"}},
         [](Fixture& f) {
             // The name, the path, the kept state and the parameter values all belong to the
             // instrument. The after names only a name and a path, so its state and values are
             // empty, and the edit clears them here to match.
             auto& t = f.tracks[1];
             t.data.name = "Lead";
             t.data.plugin_path = "builtin://lead";
             t.kept_plugin_state.reset();
             t.data.parameters.clear();
         },
         [&](const Fixture& f) {
             const auto& t = track_b(f);
             return fmt::format("{} {} {} {}", t.data.name, t.data.plugin_path,
                                t.kept_plugin_state ? fmt::format("{} bytes", t.kept_plugin_state->size()) : "no state",
                                t.data.parameters.size());
         },
         "B builtin://synth 2 bytes 1", "Lead builtin://lead no state 0",
         {"GetInstrumentState track=1", "SetTrackName track=1 B"},
         {"GetInstrumentState track=1", "SetTrackName track=1 Lead"}},
        // A drag on the timeline moved the track's clip: the engine hears the clip's place alone.
        {"the timeline's clips", {.timeline_clips = std::vector{timeline_clip(48000)}},
         {.timeline_clips = std::vector{timeline_clip(24000)}},
         [](Fixture& f) { f.tracks[1].data.arrangement.clips[0].start_time.samples = 24000; },
         [&](const Fixture& f) { return fmt::format("{}", track_b(f).data.arrangement.clips[0].start_time.samples); },
         "48000", "24000", {"SetArrangementClipStart track=1 clip=0 start=48000"},
         {"SetArrangementClipStart track=1 clip=0 start=24000"}},
        // Two lanes were drawn: taking them back takes them out of the engine, and the effect's
        // value its lane drove goes back to the lane's resting value.
        {"automation lanes", {.lanes = std::vector<model::AutomationLane>{}}, {.lanes = drawn_lanes()},
         [](Fixture& f) { f.tracks[1].data.automation.lanes = drawn_lanes(); },
         [&](const Fixture& f) { return fmt::format("{} lanes", track_b(f).data.automation.lanes.size()); }, "0 lanes",
         "2 lanes",
         {"RemoveTrackAutomationLane track=1", "RemoveTrackAutomationLane track=1", "SetTrackEffectParam track=1 slot=0 1=0.5"},
         {"SetTrackAutomationLane track=1 segments=1", "SetTrackAutomationLane track=1 segments=0"}},
        // A warp marker moved on the timeline: the session clip the timeline clip was made from
        // keeps the same markers, which the engine hears with the timeline clip alone.
        {"a session clip's warp markers", {.warp_markers = {{2, {}}}},
         {.warp_markers = {{2, {model::WarpMarker{0, 0.0}, model::WarpMarker{24000, 1.5}}}}},
         [](Fixture& f) {
             // No commands are expected in either direction: the step changes the record, and the
             // test checks that the history stays silent about it.
             f.tracks[1].slots[2].clip.sampler.warp_markers = {model::WarpMarker{0, 0.0}, model::WarpMarker{24000, 1.5}};
         },
         [&](const Fixture& f) { return fmt::format("{} markers", track_b(f).slots[2].clip.sampler.warp_markers.size()); },
         "0 markers", "2 markers", {}, {}},
        {"a fader beside a pan that did not move", {.volume = 0.25f, .pan = 0.0f}, {.volume = 0.75f, .pan = 0.0f},
         [](Fixture& f) { f.tracks[1].data.volume = 0.75f; },
         [&](const Fixture& f) { return fmt::format("{} {}", track_b(f).data.volume, track_b(f).data.pan); },
         "0.25 0", "0.75 0", {"SetTrackVolume track=1 0.25"}, {"SetTrackVolume track=1 0.75"}},
    };
    // Each case gets its own project and history, so nothing an earlier control left behind can
    // reach the next one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        Fixture f;
        f.tracks.push_back(track("A", 1));
        f.tracks.push_back(track("B", 0.25f));
        add_devices(f.tracks[1]);
        // The master chain starts as one reverb. The redo of its case adds the delay at the end,
        // at index 1, and then moves it to 0, while the undo just removes slot 0.
        f.master_chain = {effect("Reverb", {0.1f, 0.2f, 0.3f})};
        ASSERT_EQ(c.value(f), c.value_before) << "the record holds the value before the edit";
        // This asks whether the step names one of the project's own fields, not what its value is.
        // Such steps carry the nil id, and the others carry the id of the second track.
        const bool of_the_project = c.before.bpm || c.before.master_volume || c.before.master_fx;
        const Uuid id = of_the_project ? Uuid::nil() : f.tracks[1].id;
        // The edit comes before the push, because an entry describes a change that has already
        // been made. The undo below therefore starts from the after side.
        c.edit(f);
        document::UndoHistory h;
        h.push(document::action::RecordChange{id, c.before, c.after}, {});
        auto t = f.target();

        ASSERT_TRUE(h.undo(t));
        EXPECT_EQ(c.value(f), c.value_before);
        EXPECT_EQ(described(f), c.undo_sends);
        ASSERT_TRUE(h.redo(t));
        EXPECT_EQ(c.value(f), c.value_after);
        EXPECT_EQ(described(f), c.redo_sends);
        // The second undo works from the entry that the redo made, not from the one that was
        // pushed, so it shows that a reverse of a reverse is still complete, including what it
        // sends.
        ASSERT_TRUE(h.undo(t));
        EXPECT_EQ(c.value(f), c.value_before) << "the redo's reverse puts the value back again";
        EXPECT_EQ(described(f), c.undo_sends);

        // An entry whose before equals its after still takes its place in the history.
        ASSERT_TRUE(h.redo(t));
        (void)f.sent();
        // The record holds the after side already and the redo's commands have just been read
        // away, so anything described below would come from this entry. For the clip's notes the
        // after names no field, which makes the entry an empty one.
        h.push(document::action::RecordChange{id, c.after, c.after}, {});
        ASSERT_TRUE(h.undo(t));
        EXPECT_EQ(c.value(f), c.value_after);
        EXPECT_TRUE(described(f).empty());
        ASSERT_TRUE(h.redo(t));
        EXPECT_EQ(c.value(f), c.value_after);
        EXPECT_TRUE(described(f).empty());
    }
}

// An entry whose effect, value, modulator, routing, clip slot or master chain went since the edit
// is dropped, as one whose track went, and so is one that would put back a track that is there.
TEST(UndoHistory, AnEntryWhosePlaceIsGoneIsDroppedWithoutReverse) {
    // The two values merely differ. Neither may ever be written, because the place they name does
    // not exist.
    const auto knob = [](document::ValueAt at) { return std::make_pair(device_value(at, 0.5f), device_value(at, 0.6f)); };
    // This has to stay above the number of slots in a new track; otherwise the cases that use it
    // would find a clip and change it.
    constexpr std::size_t gone = 999;
    // The places are missing only in relation to add_devices: one effect with three values, and
    // one modulator with two values and one routing. Adding to what it builds can turn a missing
    // place into one that is there.
    const std::vector<std::pair<const char*, std::pair<document::RecordFields, document::RecordFields>>> cases = {
        {"an effect slot past the chain", knob({Owner::Effect, 1, {}, 0})},
        {"a value past the effect's", knob({Owner::Effect, 0, {}, 3})},
        {"a modulator that went", knob({Owner::Modulator, 0, Uuid::new_v4(), 0})},
        {"a modulator's value past its list", knob({Owner::Modulator, 0, lfo_id, 2})},
        {"a routing past the modulator's", knob({Owner::ModAmount, 1, lfo_id, 0})},
        {"a clip slot past the list",
         {{.clip_colours = {{999, std::nullopt}}}, {.clip_colours = {{999, std::array<std::uint8_t, 3>{1, 2, 3}}}}}},
        {"notes of a slot past the list", {{.notes = {{gone, {note_at(0, 60)}}}}, {}}},
        {"a step pattern of a slot past the list",
         {{.step_patterns = {{gone, pattern_on(60), std::nullopt}}}, {.step_patterns = {{gone, pattern_on(61), std::nullopt}}}}},
        {"pads of a slot past the list", {{.drum_pads = {{gone, {}, 0}}}, {.drum_pads = {{gone, {pad("Kick")}, 0}}}}},
        {"a Euclidean pattern of a slot past the list",
         {{.euclid = {{gone, euclid_swing(50)}}}, {.euclid = {{gone, euclid_swing(60)}}}}},
        {"the mode of a slot past the list",
         {{.modes = {{gone, model::SequencerMode::Euclidean, true}}},
          {.modes = {{gone, model::SequencerMode::PianoRoll, false}}}}},
        {"a track to put back that is there",
         {{.presence = document::TrackPresence{true, std::make_shared<const project::TrackState>(track("B", 1)), 1}},
          {.presence = document::TrackPresence{}}}},
        {"warp markers of a slot past the list",
         {{.warp_markers = {{gone, {}}}}, {.warp_markers = {{gone, {model::WarpMarker{0, 1.0}}}}}}},
        {"a master chain the window does not hold",
         {{.master_fx = std::vector{effect("Reverb")}}, {.master_fx = std::vector{effect("Delay")}}}},
    };
    for (const auto& [place, change] : cases) {
        SCOPED_TRACE(place);
        Fixture f;
        f.tracks.push_back(track("A", 1));
        f.tracks.push_back(track("B", 1));
        add_devices(f.tracks[1]);
        // A full copy from before the undo, to show that a dropped entry did not write part of its
        // change before it was given up.
        const project::TrackState kept = f.tracks[1];
        document::UndoHistory h;
        h.push(document::action::RecordChange{f.tracks[1].id, change.first, change.second}, {});
        auto t = f.target();
        t.port.replace_master_chain = nullptr;  // no way to the master chain: its entries are dropped
        // As with a missing track, true says that the entry was used up. The redo side stays
        // empty, so the entry cannot come back.
        EXPECT_TRUE(h.undo(t));
        EXPECT_EQ(h.redo_count(), 0u);
        EXPECT_TRUE(f.sent().empty());
        EXPECT_EQ(f.tracks[1].data.fx_slots, kept.data.fx_slots);
        EXPECT_EQ(f.tracks[1].modulators, kept.modulators);
        // The sizes are checked first, and a mismatch ends the test, since the loop below indexes
        // both lists up to the old size.
        ASSERT_EQ(f.tracks[1].slots.size(), kept.slots.size());
        for (std::size_t k = 0; k < kept.slots.size(); ++k) EXPECT_EQ(f.tracks[1].slots[k].clip, kept.slots[k].clip);
    }
}

// An instrument step asks the engine for the state of the instrument that goes; putting it back
// gives the track that answer once it has come, and the state the track knew when none came.
TEST(UndoHistory, AnInstrumentComesBackWithTheStateTheEngineAnswered) {
    using State = std::optional<std::vector<std::uint8_t>>;
    // The answer differs from the bytes {1, 2} the track already kept, so the restored state shows
    // which of the two was used.
    const std::vector<std::pair<const char*, State>> cases = {
        {"the engine answered", std::vector<std::uint8_t>{9, 9, 9}},
        {"no answer came", std::nullopt},
    };
    for (const auto& [how, answer] : cases) {
        SCOPED_TRACE(how);
        Fixture f;
        f.tracks.push_back(track("A", 1));
        f.tracks.push_back(track("B", 1));
        add_devices(f.tracks[1]);
        document::UndoHistory h;
        // instrument_of is given the track's index and the sender, and sends the question while
        // the step is being built. It has to run while the record still describes the old
        // instrument, so the new path is written only further down.
        h.push(document::action::RecordChange{f.tracks[1].id, {.instrument = document::instrument_of(f.tracks[1], 1, f.tx)},
                                    {.instrument = document::TrackInstrument{"Lead", "builtin://lead"}}},
               {});
        auto asked = f.sent();
        ASSERT_EQ(asked.size(), 1u);
        auto* ask = asked[0].get_if<commands::cmd::GetInstrumentState>();
        ASSERT_NE(ask, nullptr);
        EXPECT_EQ(ask->track, 1u);
        // The answer arrives after the step was pushed and still has to reach it. It must be sent
        // before the list is cleared, because the reply belongs to the command in that list.
        if (answer) ask->reply.send(answer);
        asked.clear();  // an unanswered question goes with its command
        f.tracks[1].data.plugin_path = "builtin://lead";
        f.tracks[1].kept_plugin_state.reset();

        auto t = f.target();
        ASSERT_TRUE(h.undo(t));
        EXPECT_EQ(f.tracks[1].data.plugin_path, "builtin://synth");
        // The state add_devices kept, which the step took along when it was built. It is the
        // fallback when the question goes unanswered.
        const State known = std::vector<std::uint8_t>{1, 2};
        EXPECT_EQ(f.tracks[1].kept_plugin_state, answer ? answer : known);
    }
}

// Note steps have a limit of their own inside the history. The 55 steps here are far below the
// general limit of 200, yet five of them go, while the tempo entries on both sides stay.
TEST(UndoHistory, KeepsTheNewestFiftyNoteStepsAndEveryOtherEntryAroundThem) {
    Fixture f;
    f.tracks.push_back(track("Keys", 1));
    document::UndoHistory h;
    h.push(tempo_edit(100, 120), {});
    // Step i holds one note that starts at i. With 50 of the 55 kept, steps 0 to 4 are gone, and
    // the last one undone is step 5, which leaves a note starting at 5.
    for (int i = 0; i < 55; ++i) h.push(note_step(f.tracks[0].id, 0, {note_at(i, 60)}), {});
    h.push(tempo_edit(110, 100), {});
    ASSERT_EQ(h.undo_count(), 2 + document::note_step_limit);

    auto t = f.target();
    ASSERT_TRUE(h.undo(t));
    EXPECT_FLOAT_EQ(f.bpm, 110);
    // The newer tempo entry has just been undone, so these 50 undos meet nothing but note steps,
    // newest first.
    for (std::size_t i = 0; i < document::note_step_limit; ++i) ASSERT_TRUE(h.undo(t));
    const auto& notes = f.tracks[0].slots[0].clip.notes;
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].start, 5) << "the five oldest note steps went";
    ASSERT_TRUE(h.undo(t));
    EXPECT_FLOAT_EQ(f.bpm, 100) << "the tempo entry older than all of them stays";
    EXPECT_FALSE(h.undo(t));
}

// A note step finds its clip by the track's identity after a track was put before it, restores
// the notes with their selection and tells the engine: by single note commands while the engine's
// copy has room for the additions, as one whole clip when no room is known. Its reverse does the
// edit again.
TEST(UndoHistory, ANoteStepRestoresItsClipsNotesAndTheEngineHearsOfIt) {
    for (const bool with_room : {true, false}) {
        SCOPED_TRACE(with_room ? "with the engine's room known" : "with no room known");
        Fixture f;
        f.tracks.push_back(track("Keys", 1));
        // This note differs from the clip's own note on key 60 in its selection alone. The
        // selection has to come back, yet no command is expected for it: the two sent are for keys
        // 67 and 62.
        model::Note kept = note_at(0, 60);
        kept.selected = true;
        const std::vector<model::Note> before = {kept, note_at(1, 62)};
        // This reference leads into the list of tracks and does not survive the insertion below.
        // The notes are copied into after for that reason, and later reads go through f.tracks[1].
        auto& clip = f.tracks[0].slots[3].clip;
        clip.notes = {note_at(0, 60), note_at(4, 67)};
        const auto after = clip.notes;
        document::UndoHistory h;
        h.push(note_step(f.tracks[0].id, 3, before), {});
        // Pushed last, so it is undone first. Its drop must not disturb the valid step beneath it.
        h.push(note_step(f.tracks[0].id, 99, before), {});  // a slot that is not there
        // The clip's track moves from index 0 to 1. The step still finds it by its id, and the
        // commands have to name the new index.
        f.tracks.insert(f.tracks.begin(), track("Drums", 1));
        // The engine's copy has room for single additions, as after an edit sent it whole; a clip
        // not sent whole since it was loaded has no room known.
        if (with_room) f.document.note_rooms.set(f.tracks[1].id, 3, 300);

        auto t = f.target();
        ASSERT_TRUE(h.undo(t));
        EXPECT_EQ(h.redo_count(), 0u) << "the step for a missing slot is dropped";
        (void)f.sent();
        ASSERT_TRUE(h.undo(t));
        const auto& restored = f.tracks[1].slots[3].clip.notes;
        EXPECT_EQ(restored, before);
        EXPECT_TRUE(f.tracks[0].slots[3].clip.notes.empty()) << "the track put before is left alone";
        auto sent = f.sent();
        if (with_room) {
            // The note on key 67 is removed before the one on 62 is added. The room of 300 gains
            // one place and loses one, so it ends at 300 again.
            ASSERT_EQ(sent.size(), 2u);
            const auto* removed = sent[0].get_if<commands::cmd::RemoveNote>();
            ASSERT_NE(removed, nullptr);
            EXPECT_EQ(removed->track, 1u);
            EXPECT_EQ(removed->clip, 3u);
            EXPECT_EQ(removed->key, 67);
            const auto* added = sent[1].get_if<commands::cmd::AddNote>();
            ASSERT_NE(added, nullptr);
            EXPECT_EQ(added->note.key, 62);
            EXPECT_EQ(f.document.note_rooms.room(f.tracks[1].id, 3), std::optional<std::size_t>{300}) << "one removed, one added";
        } else {
            // Without a known room one SetClip carries the whole clip, even though the change is
            // the same two notes.
            ASSERT_EQ(sent.size(), 1u);
            const auto* set = sent[0].get_if<commands::cmd::SetClip>();
            ASSERT_NE(set, nullptr);
            EXPECT_EQ(set->track, 1u);
            EXPECT_EQ(set->slot, 3u);
        }
        ASSERT_TRUE(h.redo(t));
        // The step named no after, so these notes were taken from the clip during the undo and
        // kept in the reverse.
        EXPECT_EQ(f.tracks[1].slots[3].clip.notes, after);
        EXPECT_FALSE(f.sent().empty());
    }
}

// The piano roll's way in: its steps name the track by identity, and its undo and redo wait for
// the editor's frame to end.
TEST(UndoHistory, TheEditorsStepsWaitForTheEndOfItsFrame) {
    Fixture f;
    f.tracks.push_back(track("Keys", 1));
    document::UndoHistory h;
    // The steps are given a way to make a target instead of a finished one. The lambda holds the
    // fixture by reference, so the fixture has to outlive them.
    EditorNoteSteps steps(h, [&] { return f.window_target(); });
    // The editor names a clip by track index and slot. The index is turned into the track's id
    // when the step is recorded, and index 5 matches no track, so the second call adds nothing to
    // the history.
    steps.record({0, 2}, {note_at(0, 60)});
    steps.record({5, 2}, {note_at(0, 60)});  // no such track
    ASSERT_EQ(h.undo_count(), 1u);
    EXPECT_EQ(f.dirty_marks, 0u) << "the edit marks the project, not its step";
    // True here means that the request was accepted. The clip stays empty until settle carries it
    // out, so the editor's notes do not change under it in the middle of a frame.
    EXPECT_TRUE(steps.undo());
    EXPECT_TRUE(f.tracks[0].slots[2].clip.notes.empty()) << "not before the frame ends";
    steps.settle();
    ASSERT_EQ(f.tracks[0].slots[2].clip.notes.size(), 1u);
    EXPECT_TRUE(steps.redo());
    // At this moment the only entry is still on the redo side, because the redo before it is
    // merely waiting. The undo is accepted all the same, counting on that redo. Carried out the
    // other way round, the undo would find nothing and the redo would leave the clip empty.
    EXPECT_TRUE(steps.undo());
    steps.settle();
    EXPECT_EQ(f.tracks[0].slots[2].clip.notes.size(), 1u) << "redo then undo, in the order asked";
    EXPECT_EQ(h.redo_count(), 1u);
    // No request is waiting now. If settle repeated the old ones, the history would move again, so
    // a count that stays at 1 goes with an empty list of requests.
    steps.settle();
    EXPECT_EQ(h.redo_count(), 1u) << "each request is carried out once";
}

}  // namespace
}  // namespace plix::app::undo_steps
