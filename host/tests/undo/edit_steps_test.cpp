// Every edit a musician makes in the panels is one step of the history: the edit, its undo and its
// redo each leave the record, what the engine was told and the title's changed mark as they
// should, and undoing back to the saved project clears the mark.

#include "../device_chain/chain_fixture.hpp"
#include "../piano_roll/no_note_history.hpp"
#include "../support/scripted_file_dialogs.hpp"

#include "app/ai_assistants.hpp"
#include "app/session_context.hpp"
#include "app/top_bar_context.hpp"
#include "app/arrangement_context.hpp"
#include "app/master_panel_context.hpp"
#include "app/update_logic/frame_logic.hpp"
#include "app/update_logic/midi_steps.hpp"
#include "app/update_logic/steps.hpp"
#include "app/update_logic/track_jobs.hpp"
#include "export_jobs/export_jobs.hpp"
#include "project/snapshot.hpp"
#include "app/windows/map_editors.hpp"
#include "arrangement/arrangement_area.hpp"
#include "base/log.hpp"
#include "builtin_fx/factory.hpp"
#include "commands/areas/arrangement.hpp"
#include "commands/areas/automation.hpp"
#include "commands/areas/cc_lane.hpp"
#include "commands/areas/clip_launch.hpp"
#include "commands/areas/clip_pattern.hpp"
#include "commands/areas/clip_slot.hpp"
#include "commands/areas/drum_synth.hpp"
#include "commands/areas/duplication.hpp"
#include "model/drum_pattern.hpp"
#include "commands/areas/effect_chain.hpp"
#include "commands/areas/instrument_state.hpp"
#include "commands/areas/midi_fx_chain.hpp"
#include "commands/areas/note_clip.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/modulation_rack.hpp"
#include "commands/areas/project.hpp"
#include "commands/areas/song.hpp"
#include "commands/areas/track_setup.hpp"
#include "commands/areas/track_level.hpp"
#include "commands/areas/transport.hpp"
#include "document/project_document.hpp"
#include "document/scratch_curve_slots.hpp"
#include "devices/add_fx_menu.hpp"
#include "devices/drum_cells.hpp"
#include "devices/fx/dispatch.hpp"
#include "devices/fx/panels.hpp"
#include "devices/modulators/clipboard.hpp"
#include "devices/modulators/generator_tables.hpp"
#include "devices/modulators/handmade_table.hpp"
#include "devices/modulators/lfo_values.hpp"
#include "devices/modulators/sections.hpp"
#include "devices/modulators/step_seq.hpp"
#include "devices/instrument_menu.hpp"
#include "device_chain/editor_page.hpp"
#include "device_chain/modulator_drawer.hpp"
#include "devices/midi_fx/mod.hpp"
#include "devices/mod_requests.hpp"
#include "master_panel/console_strips.hpp"
#include "midi_file/midi_writer.hpp"
#include "piano_roll/cc_lanes_view.hpp"
#include "piano_roll/clip_editor_panel.hpp"
#include "piano_roll/midi_exchange.hpp"
#include "piano_roll/melody_bar.hpp"
#include "piano_roll/progression_bar.hpp"
#include "theory/scales.hpp"
#include "view_state/note_ops.hpp"
#include "app/clip_editor_context.hpp"
#include "master_panel/master_panel.hpp"
#include "master_panel/monitor_section.hpp"
#include "model/alchemy.hpp"
#include "model/midi_fx_slots.hpp"
#include "model/modulation.hpp"
#include "nodes/effect_node.hpp"
#include "nodes/instrument_factory.hpp"
#include "project_convert/modulation_records.hpp"
#include "sampler/sample_source.hpp"
#include "session/fx_chain_presets.hpp"
#include "session/chain_editor.hpp"
#include "session/return_bus_panel.hpp"
#include "session/sample_loading.hpp"
#include "session/session_drops.hpp"
#include "session/session_grid.hpp"
#include "session/session_view.hpp"
#include "session/track_settings.hpp"
#include "synth_panels/factory_presets.hpp"
#include "synth_panels/reaction_recipe.hpp"
#include "synth_panels/reactor.hpp"
#include "synth_panels/scratch_deck_panel.hpp"
#include "synth_panels/scratch_recorder.hpp"
#include "synth_panels/scratch_turntable.hpp"
#include "top_bar/top_bar.hpp"
#include "ui/icons.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cxxabi.h>
#include <typeinfo>
#include <array>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace plix::device_chain::test {
namespace {

namespace cmd = commands::cmd;
using Commands = std::vector<commands::EngineCommand>;

// What one edit is and what each of its three moments must leave.
struct EditCase {
    const char* name;
    // Puts the project as the edit finds it (the project then counts as saved).
    std::function<void(app::PlixApp&)> set_up;
    // The musician's edit, through the panel.
    std::function<void()> edit;
    // The record as the edit leaves it (`edited`) and as it was (`!edited`).
    std::function<bool(const app::PlixApp&, bool edited)> record_is;
    // The engine heard of the edit (`edited`) or of its undo (`!edited`).
    std::function<bool(const Commands&, bool edited)> engine_told;
};

std::vector<std::string> fx_names(const std::vector<model::FxSlotData>& slots) {
    std::vector<std::string> out;
    for (const auto& s : slots) out.push_back(s.fx_type);
    return out;
}

template <class C>
std::vector<const C*> all_of(const Commands& cmds) {
    std::vector<const C*> out;
    for (const auto& c : cmds)
        if (const auto* x = c.template get_if<C>()) out.push_back(x);
    return out;
}

// One modulation rack as the engine holds it (a track's, a return bus's or the master's),
// followed through the commands it is sent: the modulators by identity, each with its device and
// the targets of its routings in order. An effect removed or moved takes the routings to it along,
// and its modulators when they are of this rack, as the engine's chain does.
class EngineRack {
public:
    commands::RackLocation at{0, 0};
    struct Modulator {
        Uuid id;
        model::ModulatorOwner owner;
        std::vector<commands::ModRouteTarget> routes;
    };
    void hold(const std::vector<model::LiveModulator>& rack) {
        held_.clear();
        for (const auto& m : rack) {
            Modulator e{m.id, m.owner, {}};
            for (const auto& r : m.routings) e.routes.push_back(project_convert::engine_target(r.target));
            held_.push_back(std::move(e));
        }
    }
    void follow(const Commands& cmds) {
        const auto here = [&](const commands::RackLocation& r) { return r.kind == at.kind && r.index == at.index; };
        const bool own_track_chain = at.kind == 0;
        for (const auto& c : cmds) {
            if (const auto* a = c.get_if<cmd::AddModulator>(); a && here(a->rack)) held_.push_back({a->modulator, a->owner, {}});
            if (const auto* a = c.get_if<cmd::AddScriptModulator>(); a && here(a->rack))
                held_.push_back({a->modulator, a->owner, {}});
            if (const auto* r = c.get_if<cmd::RemoveModulator>(); r && here(r->rack))
                std::erase_if(held_, [&](const Modulator& m) { return m.id == r->modulator; });
            if (const auto* a = c.get_if<cmd::AddModRouting>(); a && here(a->rack))
                if (auto* m = find(a->modulator)) m->routes.push_back(a->target);
            if (const auto* r = c.get_if<cmd::RemoveModRouting>(); r && here(r->rack))
                if (auto* m = find(r->modulator); m && r->route < m->routes.size())
                    m->routes.erase(m->routes.begin() + static_cast<std::ptrdiff_t>(r->route));
            if (const auto* r = c.get_if<cmd::RemoveTrackEffect>(); r && own_track_chain) remove_effect(fx_route, 0, r->slot, true);
            if (const auto* mv = c.get_if<cmd::MoveTrackEffect>(); mv && own_track_chain) move_effect(fx_route, 0, mv->from, mv->to, true);
            if (const auto* r = c.get_if<cmd::RemoveReturnBusEffect>())
                remove_effect(return_route, r->return_bus, r->slot, here({1, r->return_bus}));
            if (const auto* mv = c.get_if<cmd::MoveReturnBusEffect>())
                move_effect(return_route, mv->return_bus, mv->from, mv->to, here({1, mv->return_bus}));
            if (const auto* r = c.get_if<cmd::RemoveMasterEffect>()) remove_effect(master_route, 0, r->slot, at.kind == 2);
            if (const auto* mv = c.get_if<cmd::MoveMasterEffect>()) move_effect(master_route, 0, mv->from, mv->to, at.kind == 2);
            if (const auto* r = c.get_if<cmd::RemoveMidiEffect>(); r && own_track_chain)
                remove_effect<model::OwnerMidiFx>(midi_route, 0, r->slot, true);
            if (const auto* mv = c.get_if<cmd::MoveMidiEffect>(); mv && own_track_chain)
                move_effect<model::OwnerMidiFx>(midi_route, 0, mv->from, mv->to, true);
            // An effect added goes at the end: nothing refers to it yet.
        }
    }
    // The same modulators as the record's rack, each driving the same targets in the same order.
    bool matches(const std::vector<model::LiveModulator>& rack) const {
        if (rack.size() != held_.size()) return false;
        for (const auto& m : rack) {
            const auto* e = const_cast<EngineRack*>(this)->find(m.id);
            if (!e || !(e->owner == m.owner) || e->routes.size() != m.routings.size()) return false;
            for (std::size_t k = 0; k < m.routings.size(); ++k)
                if (!(e->routes[k] == project_convert::engine_target(m.routings[k].target))) return false;
        }
        return true;
    }

private:
    static constexpr std::uint32_t fx_route = static_cast<std::uint32_t>(commands::RouteKind::FxParam);
    static constexpr std::uint32_t return_route = static_cast<std::uint32_t>(commands::RouteKind::ReturnFxParam);
    static constexpr std::uint32_t master_route = static_cast<std::uint32_t>(commands::RouteKind::MasterFxParam);
    static constexpr std::uint32_t midi_route = static_cast<std::uint32_t>(commands::RouteKind::MidiFxParam);
    Modulator* find(const Uuid& id) {
        const auto it = std::find_if(held_.begin(), held_.end(), [&](const Modulator& m) { return m.id == id; });
        return it == held_.end() ? nullptr : &*it;
    }
    // A route into the chain of routes `route` (of the bus `bus` for a return bus's).
    static bool into(const commands::ModRouteTarget& t, std::uint32_t route, std::uint64_t bus) {
        return t.type == route && (route != return_route || t.return_index == bus);
    }
    // `Owned` is the owner of the chain's own modulators: an effect's or a MIDI effect's.
    template <class Owned = model::OwnerFx>
    void remove_effect(std::uint32_t route, std::uint64_t bus, std::uint64_t slot, bool owns) {
        if (owns)
            std::erase_if(held_, [&](const Modulator& m) {
                const auto* o = std::get_if<Owned>(&m.owner);
                return o && o->slot == slot;
            });
        for (auto& m : held_) {
            if (auto* o = std::get_if<Owned>(&m.owner); owns && o && o->slot > slot) --o->slot;
            std::erase_if(m.routes, [&](const commands::ModRouteTarget& t) { return into(t, route, bus) && t.slot == slot; });
            for (auto& t : m.routes)
                if (into(t, route, bus) && t.slot > slot) --t.slot;
        }
    }
    template <class Owned = model::OwnerFx>
    void move_effect(std::uint32_t route, std::uint64_t bus, std::uint64_t from, std::uint64_t to, bool owns) {
        const auto moved = [&](std::uint64_t n) -> std::uint64_t {
            if (n == from) return to;
            if (from < to && n > from && n <= to) return n - 1;
            if (from > to && n >= to && n < from) return n + 1;
            return n;
        };
        for (auto& m : held_) {
            if (auto* o = std::get_if<Owned>(&m.owner); owns && o) o->slot = moved(o->slot);
            for (auto& t : m.routes)
                if (into(t, route, bus)) t.slot = moved(t.slot);
        }
    }
    std::vector<Modulator> held_;
};

// A session clip's notes and length as the engine holds them, followed through the commands it is
// sent: single notes taken out, changed and added as the engine matches them (by key and start),
// and the clip sent whole.
class EngineClip {
public:
    std::uint64_t track = 0, slot = 0;
    void hold(const model::Clip& clip) {
        notes_ = clip.notes;
        length_ = clip.length;
    }
    void follow(const Commands& cmds) {
        for (const auto& c : cmds) {
            if (const auto* w = c.get_if<cmd::SetClip>(); w && w->clip && here(w->track, w->slot)) hold(*w->clip);
            if (const auto* l = c.get_if<cmd::SetClipLength>(); l && here(l->track, l->slot)) length_ = l->length;
            if (const auto* r = c.get_if<cmd::RemoveNote>(); r && here(r->track, r->clip))
                if (auto it = find(r->start, r->key); it != notes_.end()) notes_.erase(it);
            if (const auto* u = c.get_if<cmd::UpdateNote>(); u && here(u->track, u->clip))
                if (auto it = find(u->old_start, u->old_key); it != notes_.end()) *it = u->note;
            if (const auto* a = c.get_if<cmd::AddNote>(); a && here(a->track, a->clip)) notes_.push_back(a->note);
        }
    }
    // The same notes (their selection, the grid's own, aside) and the same length as the record's clip.
    bool matches(const model::Clip& clip) const { return length_ == clip.length && sorted(notes_) == sorted(clip.notes); }

private:
    bool here(std::uint64_t t, std::uint64_t s) const { return t == track && s == slot; }
    std::vector<model::Note>::iterator find(double start, std::uint8_t key) {
        return std::find_if(notes_.begin(), notes_.end(),
                            [&](const model::Note& n) { return n.key == key && model::same_note_start(n.start, start); });
    }
    static std::vector<model::Note> sorted(std::vector<model::Note> notes) {
        for (auto& n : notes) n.selected = false;
        std::sort(notes.begin(), notes.end(), [](const model::Note& a, const model::Note& b) {
            return a.start != b.start ? a.start < b.start : a.key < b.key;
        });
        return notes;
    }
    std::vector<model::Note> notes_;
    double length_ = 0;
};

// The tracks' timeline clips as the engine holds them, followed through the commands it is sent:
// clips added at the end, taken out, replaced, each field that has a command of its own, and a
// track's list sent whole. A command that names no clip the engine has changes nothing, as in the
// engine.
class EngineTimeline {
public:
    void hold(const std::vector<project::TrackState>& tracks) {
        lists_.clear();
        for (const auto& t : tracks) lists_.push_back(t.data.arrangement.clips);
    }
    void follow(const Commands& cmds) {
        for (const auto& c : cmds) {
            if (const auto* a = c.get_if<cmd::AddArrangementClip>(); a && a->clip && a->track < lists_.size())
                lists_[a->track].push_back(*a->clip);
            if (const auto* r = c.get_if<cmd::RemoveArrangementClip>(); r && clip(r->track, r->clip))
                lists_[r->track].erase(lists_[r->track].begin() + static_cast<std::ptrdiff_t>(r->clip));
            if (const auto* w = c.get_if<cmd::SetArrangementClips>(); w && w->track < lists_.size()) lists_[w->track] = w->clips;
            if (const auto* p = c.get_if<cmd::ReplaceArrangementClip>(); p && p->clip)
                if (auto* x = clip(p->track, p->clip_index)) *x = *p->clip;
            if (const auto* m = c.get_if<cmd::SetArrangementClipStart>())
                if (auto* x = clip(m->track, m->clip)) x->start_time.samples = m->start_sample;
            if (const auto* b = c.get_if<cmd::SetArrangementClipBounds>())
                if (auto* x = clip(b->track, b->clip)) {
                    x->start_time.samples = b->start;
                    x->length.samples = b->length;
                    x->start_offset.samples = b->start_offset;
                    x->loop_length = b->loop_length;
                }
            if (const auto* f = c.get_if<cmd::SetArrangementClipFades>())
                if (auto* x = clip(f->track, f->clip)) {
                    x->fade_in_samples = f->fade_in;
                    x->fade_out_samples = f->fade_out;
                    x->fade_curve = f->curve;
                }
            if (const auto* g = c.get_if<cmd::SetArrangementClipGain>())
                if (auto* x = clip(g->track, g->clip)) x->gain = g->gain;
            if (const auto* u = c.get_if<cmd::SetArrangementClipMuted>())
                if (auto* x = clip(u->track, u->clip)) x->muted = u->muted;
            if (const auto* w = c.get_if<cmd::SetArrangementClipWarpMode>())
                if (auto* x = clip(w->track, w->clip)) x->warp_mode = w->mode;
        }
    }
    bool matches(const std::vector<project::TrackState>& tracks) const {
        if (tracks.size() != lists_.size()) return false;
        for (std::size_t t = 0; t < tracks.size(); ++t)
            if (!(tracks[t].data.arrangement.clips == lists_[t])) return false;
        return true;
    }

private:
    model::ArrangementClip* clip(std::uint64_t t, std::uint64_t c) {
        return t < lists_.size() && c < lists_[t].size() ? &lists_[t][c] : nullptr;
    }
    std::vector<std::vector<model::ArrangementClip>> lists_;
};

// A session clip's controller lanes as the engine holds them, followed through the commands it is
// sent: lanes added and taken out, points set, erased and cleared by the rules the engine's lane
// keeps, a lane's switch and curve, and the clip sent whole. A lane's name and height are the
// window's alone.
class EngineLanes {
public:
    std::uint64_t track = 0, slot = 0;
    void hold(const model::Clip& clip) { lanes_ = clip.cc_lanes; }
    void follow(const Commands& cmds) {
        for (const auto& c : cmds) {
            if (const auto* w = c.get_if<cmd::SetClip>(); w && w->clip && here(w->track, w->slot)) hold(*w->clip);
            if (const auto* a = c.get_if<cmd::AddCcLane>(); a && here(a->track, a->slot)) {
                auto lane = model::MidiCCLane::make_default();
                lane.cc_number = a->cc_number;
                lanes_.push_back(std::move(lane));
            }
            if (const auto* r = c.get_if<cmd::RemoveCcLane>(); r && here(r->track, r->slot))
                std::erase_if(lanes_, [&](const model::MidiCCLane& l) { return l.cc_number == r->cc_number; });
            if (const auto* p = c.get_if<cmd::SetCcPoint>(); p && here(p->track, p->slot))
                if (auto* l = lane(p->cc_number)) l->set_point(p->value, p->time_beats);
            if (const auto* p = c.get_if<cmd::RemoveCcPoint>(); p && here(p->track, p->slot))
                if (auto* l = lane(p->cc_number)) l->remove_point_near(p->time_beats, p->tolerance);
            if (const auto* k = c.get_if<cmd::ClearCcLane>(); k && here(k->track, k->slot))
                if (auto* l = lane(k->cc_number)) l->points.clear();
            if (const auto* e = c.get_if<cmd::SetCcLaneEnabled>(); e && here(e->track, e->slot))
                if (auto* l = lane(e->cc_number)) l->enabled = e->enabled;
            if (const auto* i = c.get_if<cmd::SetCcLaneInterpolation>(); i && here(i->track, i->slot))
                if (auto* l = lane(i->cc_number)) l->interpolation = static_cast<model::CcInterpolation>(i->interpolation);
        }
    }
    // The same lanes, in order, with the same points, switch and curve as the record's clip.
    bool matches(const model::Clip& clip) const {
        if (clip.cc_lanes.size() != lanes_.size()) return false;
        for (std::size_t i = 0; i < lanes_.size(); ++i) {
            const auto &a = lanes_[i], &b = clip.cc_lanes[i];
            if (a.cc_number != b.cc_number || a.points != b.points || a.enabled != b.enabled || a.interpolation != b.interpolation)
                return false;
        }
        return true;
    }

private:
    bool here(std::uint64_t t, std::uint64_t s) const { return t == track && s == slot; }
    model::MidiCCLane* lane(std::uint8_t cc) {
        const auto it = std::find_if(lanes_.begin(), lanes_.end(), [cc](const model::MidiCCLane& l) { return l.cc_number == cc; });
        return it == lanes_.end() ? nullptr : &*it;
    }
    std::vector<model::MidiCCLane> lanes_;
};

// The drum synthesizer's morph between its A and B sounds.
constexpr std::uint32_t drum_morph = 9999;

model::LiveModTarget fx_param(std::uint64_t slot, std::uint64_t param) {
    model::LiveModTarget t;
    t.kind = model::LiveModTarget::Kind::FxParam;
    t.slot_index = slot;
    t.param_index = param;
    return t;
}
model::LiveModTarget midi_fx_param(std::uint64_t slot, std::uint64_t param) {
    model::LiveModTarget t;
    t.kind = model::LiveModTarget::Kind::MidiFxParam;
    t.slot_index = slot;
    t.param_index = param;
    return t;
}
model::MidiFxSlotData midi_slot(model::MidiFxKind kind) { return {model::MidiFxType::of(kind), false, {}}; }
std::vector<model::MidiFxKind> midi_kinds(const app::PlixApp& a) {
    std::vector<model::MidiFxKind> out;
    for (const auto& s : a.document.state.tracks[0].data.midi_fx) out.push_back(s.fx_type.kind);
    return out;
}
// A bus's lane on one parameter of its own effect, held at `value`.
model::AutomationLane fx_lane(std::uint64_t slot, std::uint64_t param, float value) {
    model::AutomationLane lane;
    lane.target = model::autom_target::FxParam{slot, param};
    lane.param_id = static_cast<std::uint32_t>(3000 + slot * 100 + param);
    lane.points = {{0.0, value}, {8.0, value}};
    return lane;
}

// A lane on the first parameter of the first effect of the return bus at `bus`, held at `value`.
model::AutomationLane bus_lane(std::uint64_t bus, float value) {
    model::AutomationLane lane;
    lane.target = model::autom_target::ReturnFxParam{bus, 0, 0};
    lane.param_id = 1;  // a lane's stored number; lanes are named by their target
    lane.points = {{0.0, value}, {8.0, value}};
    return lane;
}

// The song settings of the top bar and the points of a timeline automation lane, as the engine was
// last told of them.
std::optional<model::GrooveTemplate> groove_told(const Commands& cmds) {
    std::optional<model::GrooveTemplate> out;
    for (const auto& c : cmds) {
        if (const auto* g = c.get_if<commands::cmd::SetGroove>()) out = g->groove;
        if (const auto* g = c.get_if<commands::cmd::SetSwing>()) out = g->groove;
    }
    return out;
}
std::optional<model::PunchRegion> punch_told(const Commands& cmds) {
    const auto s = all_of<commands::cmd::SetPunchRegion>(cmds);
    return s.empty() ? std::nullopt : std::optional(s.back()->region);
}
// A volume lane of the first track with one segment over beats 0 to 8 whose points sit at beat 1
// (a quarter up) and beat 4 (three quarters up), shown under its track.
model::AutomationLane volume_lane() {
    model::AutomationLane lane;
    lane.param_name = "Volume";
    lane.visible = true;
    model::AutomSegment seg;
    seg.id = project::next_segment_id();
    seg.start_beat = 0.0;
    seg.length_beats = 8.0;
    seg.points = {{.time_beats = 1.0, .value = 0.25f}, {.time_beats = 4.0, .value = 0.75f}};
    lane.segments = {seg};
    return lane;
}
// The times and values of the lane's points, segment by segment, selection marks aside.
using LanePoints = std::vector<std::vector<std::pair<double, float>>>;
LanePoints points_of(const std::vector<model::AutomSegment>& segments) {
    LanePoints out;
    for (const auto& g : segments) {
        auto& pts = out.emplace_back();
        for (const auto& p : g.points) pts.emplace_back(g.start_beat + p.time_beats, p.value);
    }
    return out;
}
// The last segments the engine was told the first track's first lane holds.
std::optional<LanePoints> lane_told(const Commands& cmds) {
    std::optional<LanePoints> out;
    for (const auto& c : cmds) {
        if (const auto* l = c.get_if<commands::cmd::SetTrackAutomationLane>(); l && l->track == 0) out = points_of(l->segments);
        if (const auto* l = c.get_if<commands::cmd::SetLaneList>();
            l && l->owner == commands::LaneOwner::Track && l->index == 0 && !l->lanes.empty())
            out = points_of(l->lanes[0].segments);
    }
    return out;
}

model::LiveModTarget return_fx_param(std::uint64_t bus, std::uint64_t slot, std::uint64_t param) {
    model::LiveModTarget t;
    t.kind = model::LiveModTarget::Kind::ReturnFxParam;
    t.return_index = bus;
    t.slot_index = slot;
    t.param_index = param;
    return t;
}
model::LiveModTarget master_fx_param(std::uint64_t slot, std::uint64_t param) {
    model::LiveModTarget t;
    t.kind = model::LiveModTarget::Kind::MasterFxParam;
    t.slot_index = slot;
    t.param_index = param;
    return t;
}
model::LiveModTarget mixer_target(model::LiveModTarget::Kind kind) {
    model::LiveModTarget t;
    t.kind = kind;
    return t;
}
model::LiveModulator lfo_on(model::ModulatorOwner owner, std::string name, std::vector<model::LiveModTarget> targets) {
    model::LiveModulator m;
    m.id = Uuid::new_v4();
    m.name = std::move(name);
    m.owner = owner;
    m.source_kind = model::ModSourceKind::Lfo;
    for (const auto& t : targets) m.routings.push_back({t, 0.5f, true});
    return m;
}

// A plug-in effect that keeps what it was loaded with, for the test to read.
class KeptStateEffect final : public nodes::EffectNode {
public:
    void process(std::span<float>, std::size_t, float) override {}
    void process_with_sidechain(std::span<float>, std::span<const float>, std::size_t, float) override {}
    void reset() override {}
    nodes::EffectState get_state() const override { return state_; }
    void load_state(const nodes::EffectState& state) override { state_ = state; }
    std::string_view name() const override { return "Kept State"; }
    bool is_bypassed() const override { return state_.bypassed; }
    void set_bypassed(bool bypassed) override { state_.bypassed = bypassed; }
    void set_param(std::size_t index, float value) override {
        if (index < state_.values.size()) state_.values[index] = value;
    }
    float get_param(std::size_t index) const override { return index < state_.values.size() ? state_.values[index] : 0.0f; }

private:
    nodes::EffectState state_;
};

class EditSteps : public DeviceChainTest {
protected:
    // The panels a case edits through, one at a time: the device chain, the session grid, the
    // timeline.
    // `PlainValues`: the device chain with no instrument editor, which lists the instrument's
    // values plainly.
    // `Routing`: the first track's routing menu, as its track settings open it.
    // `ConsoleSections`: the expanded console's row of sections (monitor, loudness target,
    // reference, export), without an engine.
    enum class Panel { Devices, PlainValues, Grid, Scenes, Timeline, Returns, Mixer, Console, ConsoleSections, Master, Routing, ClipEditor, Editor, TopBar, Session, Chains };
    Panel panel = Panel::Devices;
    // What the console's reference chooser answers, and whether it was asked.
    std::optional<std::string> reference_choice = std::string("/music/new.wav");
    bool reference_asked = false;

    std::function<void()> panel_body() {
        return [this] {
            switch (panel) {
                case Panel::Devices: body()(); break;
                case Panel::PlainValues: {
                    ImGui::SetNextWindowPos(ImVec2(0, 0));
                    ImGui::SetNextWindowSize(ImVec2(1600, 700));
                    ImGui::Begin("bottom", nullptr, ImGuiWindowFlags_NoDecoration);
                    device_chain_row(app::device_chain_context(*app), nullptr);
                    ImGui::End();
                    break;
                }
                case Panel::Grid: {
                    ImGui::SetNextWindowPos(ImVec2(0, 0));
                    ImGui::SetNextWindowSize(ImVec2(1600, 900));
                    ImGui::Begin("grid", nullptr, ImGuiWindowFlags_NoDecoration);
                    session::GridReports reports;
                    auto ctx = app::session_context(*app);
                    session::central_panel::track_row(ctx, reports);
                    ImGui::End();
                    break;
                }
                case Panel::Scenes: {
                    ImGui::SetNextWindowPos(ImVec2(0, 0));
                    ImGui::SetNextWindowSize(ImVec2(600, 900));
                    ImGui::Begin("scenes", nullptr, ImGuiWindowFlags_NoDecoration);
                    session::GridReports reports;
                    auto ctx = app::session_context(*app);
                    session::scenes_column(ctx, reports);
                    ImGui::End();
                    break;
                }
                case Panel::Mixer: {
                    ImGui::SetNextWindowPos(ImVec2(0, 0));
                    ImGui::SetNextWindowSize(ImVec2(1600, 900));
                    ImGui::Begin("mixer", nullptr, ImGuiWindowFlags_NoDecoration);
                    auto ctx = app::session_context(*app);
                    session::mixer::track_strip(ctx, 0);
                    ImGui::End();
                    break;
                }
                case Panel::Console: {
                    ImGui::SetNextWindowPos(ImVec2(0, 0));
                    ImGui::SetNextWindowSize(ImVec2(1600, 900));
                    ImGui::Begin("console", nullptr, ImGuiWindowFlags_NoDecoration);
                    master_panel::console::StripRequests requests;
                    master_panel::console::strips_pane(app::master_panel_context(*app), nullptr, requests);
                    ImGui::End();
                    break;
                }
                case Panel::ConsoleSections: {
                    ImGui::SetNextWindowPos(ImVec2(0, 0));
                    ImGui::SetNextWindowSize(ImVec2(1600, 300));
                    ImGui::Begin("console sections", nullptr, ImGuiWindowFlags_NoDecoration);
                    auto ctx = app::master_panel_context(*app);
                    app::ConsoleRowInputs in;
                    in.command_tx = &app->engine_link.command_tx;
                    in.project_serial = app->document.serial;
                    in.edits = &ctx.edits;
                    in.console = &app->windows.master_console;
                    in.settings = &app->document.state.master_console;
                    // The reference file the musician picks, answered in the frame it is asked.
                    const ui::FileChoice pick{[this] { reference_asked = true; },
                                              [this]() -> std::optional<std::string> {
                                                  if (!std::exchange(reference_asked, false)) return std::nullopt;
                                                  return reference_choice;
                                              }};
                    master_panel::console_section_row(in, app::bottom_row_height, pick);
                    ImGui::End();
                    break;
                }
                case Panel::Master: {
                    ImGui::SetNextWindowPos(ImVec2(0, 0));
                    ImGui::SetNextWindowSize(ImVec2(120, 900));
                    ImGui::Begin("master", nullptr, ImGuiWindowFlags_NoDecoration);
                    master_panel::compact_panel(app::master_panel_context(*app), nullptr);
                    ImGui::End();
                    break;
                }
                case Panel::Returns: {
                    ImGui::SetNextWindowPos(ImVec2(0, 0));
                    ImGui::SetNextWindowSize(ImVec2(1600, 900));
                    ImGui::Begin("returns", nullptr, ImGuiWindowFlags_NoDecoration);
                    auto ctx = app::session_context(*app);
                    session::mixer::return_bus_panel(ctx);
                    ImGui::End();
                    break;
                }
                case Panel::Routing: {
                    ImGui::SetNextWindowPos(ImVec2(0, 0));
                    ImGui::SetNextWindowSize(ImVec2(400, 600));
                    ImGui::Begin("routing", nullptr, ImGuiWindowFlags_NoDecoration);
                    auto ctx = app::session_context(*app);
                    session::mixer::routing_menu(ctx, 0);
                    ImGui::End();
                    break;
                }
                case Panel::ClipEditor: {
                    ImGui::SetNextWindowPos(ImVec2(0, 0));
                    ImGui::SetNextWindowSize(ImVec2(1600, 900));
                    ImGui::Begin("clip editor", nullptr, ImGuiWindowFlags_NoDecoration);
                    piano_roll::clip_editor::clip_editor_panel(app::clip_editor_context(*app));
                    ImGui::End();
                    break;
                }
                // The bottom panel's editor page, which shows a sampler track's sample editor.
                case Panel::Editor: {
                    ImGui::SetNextWindowPos(ImVec2(0, 0));
                    ImGui::SetNextWindowSize(ImVec2(1600, 900));
                    ImGui::Begin("editor page", nullptr, ImGuiWindowFlags_NoDecoration);
                    device_chain::bottom_panel::editor_page(app::clip_editor_context(*app), piano_roll::clip_editor::clip_editor_panel);
                    ImGui::End();
                    break;
                }
                case Panel::TopBar: {
                    ImGui::SetNextWindowPos(ImVec2(0, 0));
                    ImGui::SetNextWindowSize(ImVec2(1600, 60));
                    ImGui::Begin("top bar", nullptr, ImGuiWindowFlags_NoDecoration);
                    top_bar::show(app::top_bar_context(*app));
                    ImGui::End();
                    break;
                }
                case Panel::Session: {
                    ImGui::SetNextWindowPos(ImVec2(0, 0));
                    ImGui::SetNextWindowSize(ImVec2(1600, 900));
                    ImGui::Begin("session", nullptr, ImGuiWindowFlags_NoDecoration);
                    auto ctx = app::session_context(*app);
                    session::central_panel::session_view(ctx);
                    ImGui::End();
                    break;
                }
                // The chain editor, on the chain the session view's `chain_editor` names.
                case Panel::Chains: {
                    ImGui::SetNextWindowPos(ImVec2(0, 0));
                    ImGui::SetNextWindowSize(ImVec2(1200, 800));
                    ImGui::Begin("chains", nullptr, ImGuiWindowFlags_NoDecoration);
                    auto ctx = app::session_context(*app);
                    session::chain_settings::chain_settings_panel(ctx);
                    ImGui::End();
                    break;
                }
                case Panel::Timeline: {
                    ImGui::SetNextWindowPos(ImVec2(0, 0));
                    ImGui::SetNextWindowSize(ImVec2(1600, 900));
                    ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
                    arrangement::arrangement_area(app::arrangement_context(*app));
                    ImGui::End();
                    break;
                }
            }
            // As the window's frame does before the next one draws: the menus' modulator requests
            // are carried out, the chains' edits reach the modulators, and what the panels recorded
            // becomes the history's.
            app::update_logic::run_modulator_requests(*app, ui::memory());
            app::update_logic::run_chain_edits(*app);
            app::update_logic::take_panel_steps(*app);
        };
    }
    void step_frame() { ui->frame(panel_body()); }
    bool press(const std::string& label) { return ui->click(label, panel_body()); }
    // A secondary click on the widget `label`, which opens its context menu.
    bool right_click(const std::string& label) {
        step_frame();
        const auto* w = ui->window().widgets.find(label);
        if (!w) return false;
        ui->right_click_at(w->center(), panel_body());
        return true;
    }
    // A drag of the widget `label` by `dy` points (and `dx` across) over a few frames, released at
    // the end.
    void drag(const std::string& label, float dy, float dx = 0.0f) {
        hold_drag(label, dy, dx);
        release();
    }
    // The same drag, still held after its last move.
    void hold_drag(const std::string& label, float dy, float dx = 0.0f) {
        step_frame();
        const auto* w = ui->window().widgets.find(label);
        ASSERT_NE(w, nullptr) << label;
        const ImVec2 c = w->center();
        ui->move_pointer(c);
        step_frame();
        ui->press(true);
        step_frame();
        for (int i = 1; i <= 3; ++i) {
            const float f = static_cast<float>(i) / 3.0f;
            ui->move_pointer(ImVec2(c.x + dx * f, c.y + dy * f));
            step_frame();
        }
    }
    void release() {
        ui->press(false);
        step_frame();
        step_frame();
    }
    // A card's grip dragged onto another card.
    void drag_card(const std::string& grip, const std::string& onto) {
        step_frame();
        step_frame();
        const auto* g = ui->window().widgets.find(grip);
        ASSERT_NE(g, nullptr) << grip;
        ImVec2 p = g->center();
        ui->move_pointer(p);
        step_frame();
        ui->press(true);
        step_frame();
        p.x += 20;
        ui->move_pointer(p);
        step_frame();
        step_frame();
        const auto* card = ui->window().widgets.find(onto);
        ASSERT_NE(card, nullptr) << onto;
        ui->move_pointer(card->center());
        step_frame();
        step_frame();
        ui->press(false);
        step_frame();
        step_frame();
    }
    // Characters typed into the field that holds the keyboard, over one frame.
    void type(const char* text) {
        ImGui::SetCurrentContext(ui->window().imgui());
        ImGui::GetIO().AddInputCharactersUTF8(text);
        step_frame();
    }
    // A fresh project with one track and a return bus, as `set_up` leaves it and saved, drawn and
    // with nothing sent yet.
    void start_saved(const std::function<void(app::PlixApp&)>& set_up) {
        app->document.state.tracks.clear();
        app->document.state.master_fx.clear();
        app->document.state.master_modulators.clear();
        app->document.state.return_buses.assign(1, project::ReturnBusState{});
        app->windows.frame_logic.shared.param_list.clear();
        engine_rack.at = {0, 0};
        app->document.state.selected_track = 0;
        app->view.panels.device_focus = 0;
        app->view.session.chain_editor = view_state::chain_editor::None{};
        panel = Panel::Devices;
        add_track("builtin://polysynth");
        set_up(*app);
        app->document.history.clear();
        app->document.history.mark_saved();
        app->document.state.project_dirty = false;
        step_frame();
        step_frame();
        sent();
    }
    bool dirty() const { return app->document.state.project_dirty; }
    std::size_t steps() const { return app->document.history.undo_count(); }
    // The rack a row on modulation follows as the engine holds it: the first track's unless the
    // row names another.
    EngineRack engine_rack;
    // The timeline's clips as the engine holds them, from each row's start.
    EngineTimeline engine_timeline;
    // The engine holds the record's clips once it has heard the commands; `cheap`: none of them
    // was a track's whole list.
    bool engine_timeline_follows(const Commands& c, bool cheap = false) {
        engine_timeline.follow(c);
        if (cheap && !all_of<cmd::SetArrangementClips>(c).empty()) return false;
        return !c.empty() && engine_timeline.matches(app->document.state.tracks);
    }
    const std::vector<model::LiveModulator>& record_rack() const {
        const auto& s = app->document.state;
        switch (engine_rack.at.kind) {
            case 1: return s.return_buses.at(engine_rack.at.index).modulators;
            case 2: return s.master_modulators;
            default: return s.tracks.at(engine_rack.at.index).modulators;
        }
    }
    bool engine_rack_follows(const Commands& c) {
        engine_rack.follow(c);
        return engine_rack.matches(record_rack());
    }
    // The track's instrument becomes `uri` with the engine's parameter list of it, so that the
    // device chain shows the instrument's own editor.
    void show_instrument_editor(app::PlixApp& a, const std::string& uri) {
        a.document.state.tracks[0].data.plugin_path = uri;
        const auto instrument = nodes::instrument_constructors().builtins.at(uri)(48000.0f);
        const auto params = instrument->parameters();
        a.windows.frame_logic.shared.param_list.assign(params.begin(), params.end());
    }
    // Plug-in effects load on the test's thread as this double, from the path given.
    void load_plugins_as_kept_state(const std::string& path) {
        app->prefs.browser.plugin_allowlist.push_back(path);
        app->files.plugin_factories->native_fx = [](std::string_view, double) -> Result<nodes::EffectNodePtr> {
            return nodes::EffectNodePtr(std::make_unique<KeptStateEffect>());
        };
    }
};

TEST_F(EditSteps, EachEditIsOneStepAndUndoAndRedoLeaveRecordEngineAndMarkAsTheyShould) {
    auto& fixture = *this;
    const auto track_fx = [](const app::PlixApp& a) { return fx_names(a.document.state.tracks[0].data.fx_slots); };
    // The reverb's two kinds, each with values of its own that are not the kind's starting ones.
    const std::vector<float> algorithmic_values{0.9f, 0.2f, 0.7f, 0.4f, 20.0f, 0.0f};
    // What a kind starts from when the switch makes it: the new effect's values, filled up to
    // its table's length with the table's defaults.
    const auto starting = [](const char* fx_type) {
        auto v = devices::fx::new_effect_values(fx_type);
        for (const auto& d : builtin_fx::value_table_for_name(fx_type))
            if (v.size() == d.index) v.push_back(d.default_value);
        return v;
    };
    const std::vector<float> convolution_values = [&] {
        auto v = starting("ConvolutionReverb");
        if (!v.empty()) v[0] = v[0] > 0.5f ? 0.25f : 0.75f;
        return v;
    }();
    // The response the convolution reverb page of the first track's second effect keeps, installed
    // for the file `path` (as the page keeps it once loaded), whole.
    const std::vector<float> kept_response(1000, 0.3f);
    const auto keep_response = [&](auto& f, const std::string& path) {
        f.ui->frame([&] {
            const auto& track = f.app->document.state.tracks[0];
            auto& kept = devices::fx::ir_slot_state({devices::FxSlotLocation::Tag::Track, 0}, 1, track.data.id.to_string());
            kept.samples = std::make_shared<const std::vector<float>>(kept_response);
            kept.trim = 1.0f;
            kept.response_of = path;
            f.panel_body()();
        });
        (void)f.sent();
    };
    // A decoded file `path` arrives at the first track's second effect's page, as its decoding
    // thread hands it over, and the page installs it in the same frame.
    const std::vector<float> room_response(800, 0.1f);
    const auto decoded_arrives = [&](auto& f, const std::string& path) {
        f.ui->frame([&] {
            const auto& track = f.app->document.state.tracks[0];
            auto& page = devices::fx::ir_slot_state({devices::FxSlotLocation::Tag::Track, 0}, 1, track.data.id.to_string());
            page.pending = std::make_shared<devices::fx::IrLoadCell>();
            page.pending->result = Result<std::vector<float>>(room_response);
            page.pending_path = path;
            f.panel_body()();
        });
    };
    // The one response the first track's second effect was given, by its file's name and size.
    const auto response_given = [](const Commands& c, const std::string& name, std::size_t size) {
        const auto r = all_of<cmd::SetEffectImpulseResponse>(c);
        return r.size() == 1 && r[0]->slot == 1 && r[0]->target.index == 0 && r[0]->name == name && r[0]->impulse &&
               r[0]->impulse->size() == size;
    };
    // The engine's second effect of the first track was replaced by one of `kind` in its place (the
    // chorus before it keeping its node), playing `values` when given.
    const auto reverb_replaced = [](const Commands& c, model::FxKind kind, const std::vector<float>* values) {
        const auto r = all_of<cmd::ReplaceEffect>(c);
        if (r.size() != 1 || r[0]->kind != kind || r[0]->slot != 1 || r[0]->target.index != 0 ||
            r[0]->target.kind != commands::EffectChainTarget::Kind::Track || !r[0]->prepared.effect)
            return false;
        if (!all_of<cmd::SetTrackEffectChain>(c).empty() || !all_of<cmd::RemoveTrackEffect>(c).empty()) return false;
        if (!values) return true;
        const auto played = r[0]->prepared.effect->get_state().values;
        return played.size() >= values->size() && std::equal(values->begin(), values->end(), played.begin());
    };
    // The size of the one response given the first track's second effect; 0 when none was.
    const auto response_sent = [](const Commands& c) -> std::size_t {
        const auto r = all_of<cmd::SetEffectImpulseResponse>(c);
        if (r.size() != 1) return 0;
        if (r[0]->slot != 1 || r[0]->target.index != 0 || r[0]->name != "/irs/hall.wav" || !r[0]->impulse) return 0;
        return r[0]->impulse->size();
    };
    using Names = std::vector<std::string>;
    using Kind = model::LiveModTarget::Kind;
    // The rack of the chain whose first effect goes: a modulator of its own, routed to it and to
    // the next; the instrument's, routed to both; and the next effect's own.
    const std::vector<model::LiveModulator> chorus_rack{
        lfo_on(model::OwnerFx{0}, "Wobble", {fx_param(0, 1), fx_param(1, 0)}),
        lfo_on(model::OwnerInstrument{}, "Sweep", {fx_param(0, 0), fx_param(1, 2)}),
        lfo_on(model::OwnerFx{1}, "Tremor", {fx_param(1, 1)})};
    // A return bus's rack whose first effect goes: that effect's own modulator, routed to it and to
    // the next, and the next's own; the master's and the track's racks drive both effects too.
    const std::vector<model::LiveModulator> return_rack{
        lfo_on(model::OwnerFx{0}, "Wobble", {return_fx_param(0, 0, 1), return_fx_param(0, 1, 0)}),
        lfo_on(model::OwnerFx{1}, "Tremor", {return_fx_param(0, 1, 1)})};
    const std::vector<model::LiveModulator> master_rack{
        lfo_on(model::OwnerFx{0}, "Drift", {return_fx_param(0, 0, 0), return_fx_param(0, 1, 2)})};
    const std::vector<model::LiveModulator> track_rack{
        lfo_on(model::OwnerInstrument{}, "Sweep", {return_fx_param(0, 0, 0), return_fx_param(0, 1, 2)})};
    const auto bus_rack = [](const app::PlixApp& a) -> const std::vector<model::LiveModulator>& {
        return a.document.state.return_buses[0].modulators;
    };
    // The rows on a bus's or the master's own rack: its chain shown, its rack the one followed.
    const auto on_bus = [&](app::PlixApp& a, std::vector<model::LiveModulator> rack) {
        a.document.state.return_buses[0].fx = {slot("Delay")};
        a.document.state.return_buses[0].modulators = std::move(rack);
        a.view.panels.device_focus = 1;
        fixture.engine_rack.at = {1, 0};
    };
    const auto on_master = [&](app::PlixApp& a, std::vector<model::LiveModulator> rack) {
        a.document.state.master_fx = {slot("Delay")};
        a.document.state.master_modulators = std::move(rack);
        a.view.panels.device_focus = a.document.state.return_buses.size() + 1;
        fixture.engine_rack.at = {2, 0};
    };
    // The same modulators with the same routings (a card fills in the values a new one lacks).
    const auto same_rack = [](const std::vector<model::LiveModulator>& a, const std::vector<model::LiveModulator>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
            return x.id == y.id && x.owner == y.owner && x.enabled == y.enabled && x.routings == y.routings;
        });
    };
    // A bus's drawers are known by the bus's place: one an earlier row opened is open still.
    const auto open_drawer_and_press = [&](const std::string& label) {
        fixture.step_frame();
        if (!fixture.ui->window().widgets.find(label)) {
            ASSERT_TRUE(fixture.press("fx_drawer_0"));
            fixture.step_frame();
        }
        ASSERT_TRUE(fixture.press(label));
    };
    const model::LiveModulator bus_lfo = lfo_on(model::OwnerFx{0}, "LFO", {return_fx_param(0, 0, 1), return_fx_param(0, 0, 2)});
    const model::LiveModulator master_lfo = lfo_on(model::OwnerFx{0}, "LFO", {master_fx_param(0, 1)});
    // The knob rows on a modulator: an LFO with all its values, its phase dragged up from 0.
    const auto with_lfo_values = [](model::LiveModulator m) {
        const auto& d = devices::modulators::lfo::defaults;
        m.params.assign(d.begin(), d.end());
        return m;
    };
    const auto open_drawer_and_drag = [&](const std::string& label) {
        fixture.step_frame();
        if (!fixture.ui->window().widgets.find(label)) {
            ASSERT_TRUE(fixture.press("fx_drawer_0"));
            fixture.step_frame();
        }
        fixture.drag(label, -30.0f);
    };
    constexpr std::uint32_t phase = devices::modulators::lfo::param::phase;
    const auto phase_turned = [](const std::vector<model::LiveModulator>& rack, bool edited) {
        const float v = rack.at(0).params.at(phase);
        return edited ? v > 0.0f : v == 0.0f;
    };
    const auto phase_told = [](const Commands& c, std::uint64_t rack_kind, bool edited) {
        const auto s = all_of<cmd::SetModulatorParam>(c);
        if (s.empty() || s.back()->rack.kind != rack_kind || s.back()->param_id != phase) return false;
        return edited ? s.back()->value > 0.0f : s.size() == 1 && s[0]->value == 0.0f;
    };
    // The first routing's depth, 0.5 as `lfo_on` makes it, dragged up.
    const auto depth_turned = [](const std::vector<model::LiveModulator>& rack, bool edited) {
        const float v = rack.at(0).routings.at(0).amount;
        return edited ? v > 0.5f : v == 0.5f;
    };
    const auto depth_told = [](const Commands& c, std::uint64_t rack_kind, bool edited) {
        const auto s = all_of<cmd::SetModRoutingAmount>(c);
        if (s.empty() || s.back()->rack.kind != rack_kind || s.back()->route != 0) return false;
        return edited ? s.back()->amount > 0.5f : s.size() == 1 && s[0]->amount == 0.5f;
    };
    // What the Add Modulation menu of a knob asks for an existing modulator of the rack at `at`.
    const auto route_by_menu = [&](const Uuid& modulator, model::LiveModTarget target, commands::RackLocation at) {
        devices::queue_modulator_request(fixture.ui->shared().memory, devices::mod_request::AddRouting{modulator, target, at});
        fixture.step_frame();
    };
    const auto added_and_taken_back = [&](const Commands& c, bool edited) {
        return fixture.engine_rack_follows(c) &&
               (edited ? all_of<cmd::AddModulator>(c).size() == 1 : all_of<cmd::RemoveModulator>(c).size() == 1);
    };
    const auto removed_and_put_back = [&](const Commands& c, bool edited) {
        return fixture.engine_rack_follows(c) &&
               (edited ? all_of<cmd::RemoveModulator>(c).size() == 1 : all_of<cmd::AddModulator>(c).size() == 1);
    };
    const auto routing_added_and_taken_back = [&](const Commands& c, bool edited) {
        return fixture.engine_rack_follows(c) && all_of<cmd::RemoveModulator>(c).empty() &&
               (edited ? all_of<cmd::AddModRouting>(c).size() == 1 : all_of<cmd::RemoveModRouting>(c).size() == 1);
    };
    // A return bus's first effect removed with its own modulator and the routings to it from the
    // bus's, the master's and the track's racks, in either panel.
    const auto with_return_racks = [&](app::PlixApp& a) {
        a.document.state.return_buses[0].fx = {slot("Chorus"), slot("Limiter")};
        a.document.state.return_buses[0].modulators = return_rack;
        a.document.state.master_fx = {slot("Saturator")};
        a.document.state.master_modulators = master_rack;
        a.document.state.tracks[0].modulators = track_rack;
        a.view.panels.device_focus = 1;
        fixture.engine_rack.at = {1, 0};
    };
    const auto return_removal_record = [&](const app::PlixApp& a, bool edited) {
        const auto& s = a.document.state;
        if (!edited)
            return fx_names(s.return_buses[0].fx) == Names{"Chorus", "Limiter"} && same_rack(bus_rack(a), return_rack) &&
                   same_rack(s.master_modulators, master_rack) && same_rack(s.tracks[0].modulators, track_rack);
        // The Chorus's own modulator and every routing to it went; the rest follow the Limiter to
        // the first place.
        auto tremor = return_rack[1];
        tremor.owner = model::OwnerFx{0};
        tremor.routings = {{return_fx_param(0, 0, 1), 0.5f, true}};
        auto drift = master_rack[0];
        drift.routings = {{return_fx_param(0, 0, 2), 0.5f, true}};
        auto sweep = track_rack[0];
        sweep.routings = {{return_fx_param(0, 0, 2), 0.5f, true}};
        return fx_names(s.return_buses[0].fx) == Names{"Limiter"} && same_rack(bus_rack(a), {tremor}) &&
               same_rack(s.master_modulators, {drift}) && same_rack(s.tracks[0].modulators, {sweep});
    };
    const auto return_removal_told = [&](const Commands& c, bool edited) {
        if (!fixture.engine_rack_follows(c)) return false;
        if (edited) return all_of<cmd::RemoveReturnBusEffect>(c).size() == 1;
        const auto added = all_of<cmd::AddModulator>(c);
        const auto routed = all_of<cmd::AddModRouting>(c);
        // The track's and the master's routings to the Chorus come back in their own racks.
        const auto to_rack = [&](std::uint64_t kind) {
            return std::count_if(routed.begin(), routed.end(), [&](const cmd::AddModRouting* r) { return r->rack.kind == kind; });
        };
        return added.size() == 1 && added[0]->modulator == return_rack[0].id && to_rack(0) >= 1 && to_rack(2) >= 1;
    };
    model::FxSlotData plugin = slot("Kept State", {0.25f, 0.75f});
    plugin.plugin_path = "/plugins/kept.clap";
    // The synthesizer's cutoff, as its own table gives it.
    const std::uint32_t cutoff = 16;
    const float cutoff_default = [&] {
        const auto synth = nodes::instrument_constructors().builtins.at("builtin://polysynth")(48000.0f);
        for (const auto& p : synth->parameters())
            if (p.index == cutoff) return static_cast<float>(p.default_value);
        return 0.0f;
    }();
    // The track settings' and the timeline header's group, freeze and routing edits: a group bus
    // with the second track routed into it, which clearing the bus lets go of.
    const auto with_member = [&](app::PlixApp& a, Panel on) {
        fixture.add_track("builtin://polysynth");
        auto& s = a.document.state;
        s.tracks[0].data.is_group = true;
        s.tracks[1].data.group_target = s.tracks[0].id;
        fixture.panel = on;
    };
    const auto member_released = [](const app::PlixApp& a, bool edited) {
        const auto& s = a.document.state;
        if (edited) return !s.tracks[0].data.is_group && !s.tracks[1].data.group_target;
        return s.tracks[0].data.is_group && s.tracks[1].data.group_target == s.tracks[0].id;
    };
    const auto member_release_told = [&](const Commands& c, bool edited) {
        const auto g = all_of<cmd::SetTrackIsGroup>(c);
        if (g.size() != 1 || g[0]->track != 0 || g[0]->is_group == edited) return false;
        // The engine lets go of the bus's members itself; put back, the bus is one again before
        // the member is routed into it.
        const Uuid bus = fixture.app->document.state.tracks[0].id;
        bool bus_again = false, routed_after = false;
        for (const auto& x : c) {
            if (x.get_if<cmd::SetTrackIsGroup>()) bus_again = true;
            if (const auto* r = x.get_if<cmd::SetTrackGroupTarget>(); r && r->track == 1 && r->group_target == bus)
                routed_after = bus_again;
        }
        return edited || routed_after;
    };
    const auto frozen_track = [&](app::PlixApp& a, Panel on) {
        auto& d = a.document.state.tracks[0].data;
        d.frozen = true;
        d.freeze_asset_id = 7u;
        d.freeze_pre_fader = true;
        fixture.panel = on;
    };
    const auto unfrozen = [](const app::PlixApp& a, bool edited) {
        const auto& d = a.document.state.tracks[0].data;
        if (edited) return !d.frozen && !d.freeze_asset_id && !d.freeze_pre_fader;
        return d.frozen && d.freeze_asset_id == 7u && d.freeze_pre_fader;
    };
    const auto unfreeze_told = [](const Commands& c, bool edited) {
        if (edited) return all_of<cmd::UnfreezeTrack>(c).size() == 1 && all_of<cmd::FreezeTrack>(c).empty();
        // Frozen again on the audio it had rendered.
        const auto f = all_of<cmd::FreezeTrack>(c);
        return f.size() == 1 && f[0]->track == 0 && f[0]->freeze_asset_id == 7u && all_of<cmd::UnfreezeTrack>(c).empty();
    };
    // The gear's menu of the first track, opened unless an earlier row left it open.
    const auto settings_press = [&](const std::string& label) {
        fixture.step_frame();
        if (!fixture.ui->window().widgets.find(label)) {
            ASSERT_TRUE(fixture.press("track settings 0"));
            fixture.step_frame();
        }
        ASSERT_TRUE(fixture.press(label));
    };
    const auto second_track = [&](app::PlixApp& a, const char* name, bool group) {
        fixture.add_track("builtin://polysynth");
        a.document.state.tracks[1].data.name = name;
        a.document.state.tracks[1].data.is_group = group;
        fixture.panel = Panel::Routing;
    };
    // An effect's LFO of the hand-drawn shape, flat at zero.
    model::LiveModulator handmade_lfo = lfo_on(model::OwnerFx{0}, "LFO", {});
    handmade_lfo.routings.clear();
    handmade_lfo.params = {6.0f, 1.0f, 0.0f, 8.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f};
    handmade_lfo.handmade_table = std::vector<float>(64, 0.0f);
    // The same LFO with one raised point, which smoothing spreads to its neighbours.
    model::LiveModulator spiked_lfo = handmade_lfo;
    spiked_lfo.handmade_table->at(10) = 0.9f;
    const auto spiked_table = [&](const app::PlixApp& a) -> std::optional<std::vector<float>> {
        const auto& m = a.document.state.tracks[0].modulators;
        if (m.size() != 1) return std::nullopt;
        return m[0].handmade_table;
    };
    // A button of the hand-drawn shape's editor pressed on the spiked LFO (the compact row's, or
    // the large window's, opened for it and closed after): one step to `made`, and the engine hears
    // the one table of each moment, once.
    const auto drawn_tool = [&](const char* name, std::string button, bool in_window, std::vector<float> made) {
        return EditCase{
            name,
            [&](app::PlixApp& a) {
                a.document.state.tracks[0].data.fx_slots = {slot("Delay")};
                a.document.state.tracks[0].modulators = {spiked_lfo};
            },
            [&fixture, button, in_window, spiked_id = spiked_lfo.id] {
                fixture.step_frame();
                if (!fixture.ui->window().widgets.find("Handmade canvas")) ASSERT_TRUE(fixture.press("fx_drawer_0"));
                if (in_window) ASSERT_TRUE(fixture.press(ui::icons::text(ui::icons::arrows_out) + " Expand Editor"));
                fixture.step_frame();
                ASSERT_TRUE(fixture.press(button));
                // Shut as its title bar's cross shuts it: it may lie over the card's own row.
                if (in_window) fixture.ui->frame([&] { devices::modulators::set_handmade_window_open(spiked_id, false); });
            },
            [&, made](const app::PlixApp& a, bool edited) { return spiked_table(a) == (edited ? made : *spiked_lfo.handmade_table); },
            [&, made](const Commands& c, bool edited) {
                const auto tables = all_of<cmd::SetModulatorTable>(c);
                return tables.size() == 1 && tables[0]->table == (edited ? made : *spiked_lfo.handmade_table);
            }};
    };
    // A value of an effect's LFO set on its card (`made` the value it is set to, none: any other
    // than `was`): one step, the engine told of it alone.
    const auto lfo_value_row = [&](const char* name, std::uint32_t param, float was, std::optional<float> made,
                                   std::function<void()> act, bool synced = false) {
        const auto holds = [was, made](float v, bool edited) { return edited ? (made ? v == *made : v != was) : v == was; };
        return EditCase{
            name,
            [synced](app::PlixApp& a) {
                a.document.state.tracks[0].data.fx_slots = {slot("Delay")};
                auto lfo = lfo_on(model::OwnerFx{0}, "LFO", {});
                const auto& d = devices::modulators::lfo::defaults;
                lfo.params.assign(d.begin(), d.end());
                lfo.params[devices::modulators::lfo::param::sync] = synced ? 1.0f : 0.0f;
                a.document.state.tracks[0].modulators = {lfo};
            },
            [&fixture, act] {
                fixture.step_frame();
                if (!fixture.ui->window().widgets.find("lfo_steps")) ASSERT_TRUE(fixture.press("fx_drawer_0"));
                fixture.step_frame();
                act();
            },
            [param, holds](const app::PlixApp& a, bool edited) {
                const auto& m = a.document.state.tracks[0].modulators;
                return m.size() == 1 && holds(m[0].params.at(param), edited);
            },
            [param, holds](const Commands& c, bool edited) {
                const auto s = all_of<cmd::SetModulatorParam>(c);
                return !s.empty() && s.back()->param_id == param && holds(s.back()->value, edited) &&
                       std::all_of(s.begin(), s.end(), [&](const cmd::SetModulatorParam* p) { return p->param_id == param; });
            }};
    };
    // The values a card's click or drag sets on an effect's modulator of another kind than the LFO
    // (`made` the value each is set to, none: any other than `was`): one step, and the engine told
    // of those values alone, each last at what the record holds.
    struct Moved {
        std::uint32_t param;
        float was;
        std::optional<float> made;
    };
    const auto section_row = [&](const char* name, model::ModSourceKind kind, std::vector<float> params,
                                 std::string shown, std::vector<Moved> moved, std::function<void()> act) {
        const auto holds = [](const Moved& m, float v, bool edited) {
            return edited ? (m.made ? v == *m.made : v != m.was) : v == m.was;
        };
        return EditCase{
            name,
            [kind, params](app::PlixApp& a) {
                a.document.state.tracks[0].data.fx_slots = {slot("Delay")};
                auto m = lfo_on(model::OwnerFx{0}, "Mod", {});
                m.source_kind = kind;
                m.params = params;
                a.document.state.tracks[0].modulators = {m};
            },
            [&fixture, act, shown] {
                fixture.step_frame();
                if (!fixture.ui->window().widgets.find(shown)) ASSERT_TRUE(fixture.press("fx_drawer_0"));
                fixture.step_frame();
                act();
            },
            [moved, holds](const app::PlixApp& a, bool edited) {
                const auto& m = a.document.state.tracks[0].modulators;
                return m.size() == 1 && std::all_of(moved.begin(), moved.end(), [&](const Moved& x) {
                           return x.param < m[0].params.size() && holds(x, m[0].params[x.param], edited);
                       });
            },
            [moved, holds](const Commands& c, bool edited) {
                const auto s = all_of<cmd::SetModulatorParam>(c);
                const auto last = [&](std::uint32_t param) -> const cmd::SetModulatorParam* {
                    for (auto it = s.rbegin(); it != s.rend(); ++it)
                        if ((*it)->param_id == param) return *it;
                    return nullptr;
                };
                const auto named = [&](const cmd::SetModulatorParam* p) {
                    return std::any_of(moved.begin(), moved.end(), [&](const Moved& x) { return x.param == p->param_id; });
                };
                return std::all_of(s.begin(), s.end(), named) &&
                       std::all_of(moved.begin(), moved.end(), [&](const Moved& x) {
                           const auto* p = last(x.param);
                           return p && holds(x, p->value, edited);
                       });
            }};
    };
    namespace seq = devices::modulators::step_seq;
    using Source = model::ModSourceKind;
    // A step sequencer of eight steps, none of them at zero.
    std::vector<float> steps_pattern(seq::kMaxSteps, 0.0f);
    for (std::size_t i = 0; i < 8; ++i) steps_pattern[i] = 0.125f * static_cast<float>(i + 1) * (i % 2 ? -1.0f : 1.0f);
    seq::complete_params(steps_pattern);
    std::vector<Moved> raised;
    for (std::uint32_t i = 0; i < 8; ++i) raised.push_back({i, steps_pattern[i], std::clamp(steps_pattern[i] + 0.1f, -1.0f, 1.0f)});
    const std::vector<float> sidechain{0.1f, 0.3f, 0.5f, 0.4f, 0.0f, 1.0f, 0.0f};
    const auto generator = [](Source kind) {
        const auto d = devices::modulators::generator_defaults(kind);
        return std::vector<float>(d.begin(), d.end());
    };
    std::vector<float> smoothed(64, 0.0f);
    smoothed[9] = smoothed[10] = smoothed[11] = 0.9f / 3.0f;
    // A shape preset's table at the LFO's 64 points.
    const auto preset_table = [](std::size_t k) {
        const auto& preset = ui::lfo_shape_presets().at(k);
        std::vector<float> t(64);
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = std::clamp(preset.shape(i, t.size()), -1.0f, 1.0f);
        return t;
    };
    const auto preset_label = [](std::size_t k) { return std::string(ui::lfo_shape_presets().at(k).label); };
    // A hand-drawn modulator copied from its card, for the add menus to paste.
    model::LiveModulator drawn_lfo = lfo_on(model::OwnerFx{0}, "Drawn", {});
    drawn_lfo.params = {0.25f, 0.5f, 0.75f, 1.0f};
    drawn_lfo.handmade_table = std::vector<float>{0.0f, 0.5f, 1.0f, -0.5f};
    drawn_lfo.routings.clear();
    // A sampler track named "Drums" and a short file to load onto it, made by sox.
    const std::string kick = (std::filesystem::path(::testing::TempDir()) / "Kick.wav").string();
    const bool have_kick =
        std::system(("sox -n -r 48000 -c 2 '" + kick + "' synth 0.1 sine 220 vol 0.5 2>/dev/null").c_str()) == 0;
    const auto sampler_track = [&](app::PlixApp& a) {
        auto& t = a.document.state.tracks[0];
        t.data.plugin_path.clear();
        t.data.name = "Drums";
    };
    const auto named = [](const Commands& c, const char* name) {
        const auto n = all_of<cmd::SetTrackName>(c);
        return n.size() == 1 && n[0]->name == name && n[0]->track == 0;
    };
    // The sample editor on a sampler track holding a sample of its own, on the slot `clip` shows
    // (one past the list: the track's own sampler).
    const auto in_sample_editor = [&](app::PlixApp& a, std::uint64_t clip) {
        auto& t = a.document.state.tracks[0];
        t.data.plugin_path.clear();
        auto sampler = model::SamplerData::make_default();
        sampler.source_path = "/samples/kick.wav";
        sampler.source_id = 3;
        t.data.sampler = sampler;
        t.sampler_cache = std::make_shared<std::vector<float>>(9600, 0.25f);
        if (clip < t.slots.size()) {
            t.slots[clip].clip.clip_type = model::ClipType::Audio;
            t.slots[clip].clip.sampler = sampler;
            t.slots[clip].audio_cache = t.sampler_cache;
        }
        a.document.state.selected_clip = clip;
        a.view.panels.editor_mode = view_state::EditorMode::Sample;
        fixture.panel = Panel::Editor;
    };
    // The piano roll's rows: the first track's first clip, with `notes` and `length` beats long,
    // shown in the piano roll with the Select tool and a quarter-beat snap. The engine holds the
    // clip as the record does, and what each moment tells it must leave it holding the record's.
    EngineClip engine_clip;
    const auto piano_roll_with = [&](app::PlixApp& a, std::vector<model::Note> notes, double length) {
        auto& slots = a.document.state.tracks[0].slots;
        if (slots.empty()) slots.resize(1);
        slots[0].clip = model::Clip::make_default();
        slots[0].clip.length = length;
        slots[0].clip.notes = std::move(notes);
        a.document.state.selected_clip = 0;
        auto& s = a.view.clip_editor;
        s.tool = view_state::ToolSelect;
        s.snap = 3;
        s.fold = view_state::FoldOff;
        s.scale = 0;
        s.scale_root = 0;
        s.chord_kind = 0;
        s.expression_kind = 0;
        s.audition = false;
        s.chop_divisions = 2;
        s.chop_mode = view_state::ChopMode{};
        fixture.panel = Panel::ClipEditor;
        engine_clip.hold(slots[0].clip);
        // The engine's copy as a load gives it: no room for single additions is known.
        a.document.note_rooms.forget(a.document.state.tracks[0].id, 0);
    };
    const auto shown_clip = [](const app::PlixApp& a) -> const model::Clip& { return a.document.state.tracks[0].slots.at(0).clip; };
    const auto engine_holds_clip = [&](const Commands& c) {
        engine_clip.follow(c);
        return engine_clip.matches(shown_clip(*fixture.app));
    };
    const auto keys_of = [](const model::Clip& c) {
        std::vector<std::pair<double, int>> out;
        for (const auto& n : c.notes) out.emplace_back(n.start, n.key);
        std::sort(out.begin(), out.end());
        return out;
    };
    using Keys = std::vector<std::pair<double, int>>;
    // Where the grid the frame just drawn shows `beat` on the row of `key`.
    const auto grid_point = [&](double beat, int key) {
        fixture.step_frame();
        const auto* canvas = fixture.ui->window().widgets.find("note_canvas");
        const auto& s = fixture.app->view.clip_editor;
        if (!canvas) return ImVec2(-1000, -1000);
        return ImVec2(canvas->min.x + static_cast<float>(beat) * s.pixels_per_beat - s.scroll.first,
                      canvas->min.y + static_cast<float>(127 - key) * s.row_height - s.scroll.second + s.row_height / 2);
    };
    // A press at `from`, moved to `to` over a few frames, released there.
    const auto drag_between = [&](ImVec2 from, ImVec2 to) {
        fixture.ui->move_pointer(from);
        fixture.step_frame();
        fixture.ui->press(true);
        fixture.step_frame();
        for (int i = 1; i <= 4; ++i) {
            const float t = static_cast<float>(i) / 4.0f;
            fixture.ui->move_pointer(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
            fixture.step_frame();
        }
        fixture.release();
    };
    const auto key_press = [&](SDL_Keycode k, frame_io::Modifiers m = {}) {
        fixture.step_frame();
        fixture.ui->key(k, m);
        fixture.step_frame();
    };
    const auto selected_note = [](double start, std::uint8_t key, double duration, bool selected = true) {
        model::Note n = view_state::new_note(start, key, duration);
        n.selected = selected;
        return n;
    };
    // Each note's start, length and key, in time order.
    using Spans = std::vector<std::tuple<double, double, int>>;
    const auto spans_of = [](const model::Clip& c) {
        Spans out;
        for (const auto& n : c.notes) out.emplace_back(n.start, n.duration, n.key);
        std::sort(out.begin(), out.end());
        return out;
    };
    // The CC lanes' rows: the piano roll's clip with one Mod Wheel lane, shown and chosen under the
    // grid, whose points are (step, value) with times in the lane's snap steps at the editor's zoom.
    EngineLanes engine_lanes;
    const auto cc_step = [&] { return piano_roll::cc_lanes_view::snap_step(fixture.app->view.clip_editor.pixels_per_beat); };
    using CcPoints = std::vector<std::pair<int, int>>;
    const auto cc_lane_with = [&](app::PlixApp& a, CcPoints points) {
        piano_roll_with(a, {}, 4.0);
        auto lane = model::MidiCCLane::make_default();
        lane.cc_number = 1;
        lane.name = "Mod Wheel";
        for (const auto& [step, value] : points) lane.set_point(static_cast<std::uint8_t>(value), step * cc_step());
        auto& clip = a.document.state.tracks[0].slots[0].clip;
        clip.cc_lanes = {lane};
        a.view.clip_editor.cc_lanes_visible = true;
        a.view.clip_editor.selected_cc_lane = 1;
        engine_lanes.hold(clip);
    };
    const auto first_lane = [&](const app::PlixApp& a) -> const model::MidiCCLane* {
        const auto& lanes = shown_clip(a).cc_lanes;
        return lanes.empty() ? nullptr : &lanes[0];
    };
    const auto cc_points = [&](const app::PlixApp& a) {
        CcPoints out;
        if (const auto* l = first_lane(a))
            for (const auto& p : l->points) out.emplace_back(static_cast<int>(std::lround(p.time_beats / cc_step())), p.value);
        return out;
    };
    // Where the lane the frame just drawn shows `value` at snap step `step`, on the nearest row of
    // whole pixels, where a pointer lands (the values the rows use come back from there as they are).
    const auto cc_point = [&](int step, int value) {
        fixture.step_frame();
        const auto* w = fixture.ui->window().widgets.find("cc_content");
        if (!w) return ImVec2(-1000, -1000);
        const auto& s = fixture.app->view.clip_editor;
        return ImVec2(w->min.x + static_cast<float>(step * cc_step()) * s.pixels_per_beat - s.scroll.first,
                      w->min.y + std::round((1.0f - static_cast<float>(value) / 127.0f) * (w->max.y - w->min.y)));
    };
    const auto engine_holds_lanes = [&](const Commands& c) {
        engine_lanes.follow(c);
        return engine_lanes.matches(shown_clip(*fixture.app));
    };
    // The same, told by the lane commands alone: the rest of the engine's clip plays on as it was.
    const auto lanes_told = [&](const Commands& c) { return engine_holds_lanes(c) && all_of<cmd::SetClip>(c).empty(); };
    std::vector<EditCase> cases{
        {"adding a modulator in an effect's drawer",
         [](app::PlixApp& a) { a.document.state.tracks[0].data.fx_slots = {slot("Delay")}; },
         [&] {
             ASSERT_TRUE(fixture.press("fx_drawer_0"));
             fixture.step_frame();
             ASSERT_TRUE(fixture.press("Add modulator"));
             ASSERT_TRUE(fixture.press(device_chain::offered_kind_labels({0, 0})[0]));
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& m = a.document.state.tracks[0].modulators;
             return edited ? m.size() == 1 && m[0].owner == model::ModulatorOwner(model::OwnerFx{0}) : m.empty();
         },
         [&](const Commands& c, bool edited) {
             return fixture.engine_rack_follows(c) &&
                    (edited ? all_of<cmd::AddModulator>(c).size() == 1 : all_of<cmd::RemoveModulator>(c).size() == 1);
         }},
        {"making a modulator routed to a knob from its Add Modulation menu",
         [](app::PlixApp& a) { a.document.state.tracks[0].data.fx_slots = {slot("Delay")}; },
         [&] {
             // What the menu of the Delay's third knob asks for.
             devices::queue_modulator_request(fixture.ui->shared().memory,
                                              devices::mod_request::NewModulator{0, fixture.app->document.state.tracks[0].id,
                                                                                 fx_param(0, 2)});
             fixture.step_frame();
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& m = a.document.state.tracks[0].modulators;
             if (!edited) return m.empty();
             return m.size() == 1 && m[0].owner == model::ModulatorOwner(model::OwnerFx{0}) && m[0].routings.size() == 1 &&
                    m[0].routings[0].target == fx_param(0, 2);
         },
         [&](const Commands& c, bool edited) {
             if (!fixture.engine_rack_follows(c)) return false;
             if (!edited) return all_of<cmd::RemoveModulator>(c).size() == 1;
             return all_of<cmd::AddModulator>(c).size() == 1 && all_of<cmd::AddModRouting>(c).size() == 1;
         }},
        {"removing a modulator from an effect's drawer",
         [](app::PlixApp& a) {
             a.document.state.tracks[0].data.fx_slots = {slot("Delay")};
             a.document.state.tracks[0].modulators = {lfo_on(model::OwnerFx{0}, "LFO", {mixer_target(Kind::TrackPan)})};
         },
         [&] {
             ASSERT_TRUE(fixture.press("fx_drawer_0"));
             fixture.step_frame();
             ASSERT_TRUE(fixture.press("Remove LFO"));
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& m = a.document.state.tracks[0].modulators;
             return edited ? m.empty() : m.size() == 1 && m[0].name == "LFO" && m[0].routings.size() == 1;
         },
         [&](const Commands& c, bool edited) {
             // It comes back under its own identity, with its routing.
             return fixture.engine_rack_follows(c) &&
                    (edited ? all_of<cmd::RemoveModulator>(c).size() == 1 : all_of<cmd::AddModulator>(c).size() == 1);
         }},
        {"adding a routing to a modulator",
         [](app::PlixApp& a) {
             a.document.state.tracks[0].data.fx_slots = {slot("Delay")};
             a.document.state.tracks[0].modulators = {lfo_on(model::OwnerFx{0}, "LFO", {})};
         },
         [&] {
             ASSERT_TRUE(fixture.press("fx_drawer_0"));
             fixture.step_frame();
             ASSERT_TRUE(fixture.press("Add Routing"));
             fixture.step_frame();
             ASSERT_TRUE(fixture.press("  Volume"));
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& r = a.document.state.tracks[0].modulators.at(0).routings;
             return edited ? r.size() == 1 && r[0].target.kind == Kind::TrackVolume : r.empty();
         },
         [&](const Commands& c, bool edited) {
             return fixture.engine_rack_follows(c) &&
                    (edited ? all_of<cmd::AddModRouting>(c).size() == 1 : all_of<cmd::RemoveModRouting>(c).size() == 1) &&
                    all_of<cmd::RemoveModulator>(c).empty();
         }},
        {"removing a routing of a modulator",
         [](app::PlixApp& a) {
             a.document.state.tracks[0].data.fx_slots = {slot("Delay")};
             a.document.state.tracks[0].modulators = {
                 lfo_on(model::OwnerFx{0}, "LFO", {mixer_target(Kind::TrackVolume), mixer_target(Kind::TrackPan)})};
         },
         [&] {
             ASSERT_TRUE(fixture.press("fx_drawer_0"));
             fixture.step_frame();
             ASSERT_TRUE(fixture.press("remove routing 0"));
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& r = a.document.state.tracks[0].modulators.at(0).routings;
             if (edited) return r.size() == 1 && r[0].target.kind == Kind::TrackPan;
             return r.size() == 2 && r[0].target.kind == Kind::TrackVolume && r[1].target.kind == Kind::TrackPan;
         },
         [&](const Commands& c, bool) { return fixture.engine_rack_follows(c) && all_of<cmd::RemoveModulator>(c).empty(); }},
        {"switching a routing of a modulator off",
         [](app::PlixApp& a) {
             a.document.state.tracks[0].data.fx_slots = {slot("Delay")};
             a.document.state.tracks[0].modulators = {
                 lfo_on(model::OwnerFx{0}, "LFO", {mixer_target(Kind::TrackVolume), mixer_target(Kind::TrackPan)})};
         },
         [&] {
             ASSERT_TRUE(fixture.press("fx_drawer_0"));
             fixture.step_frame();
             ASSERT_TRUE(fixture.press("routing on 1"));
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& r = a.document.state.tracks[0].modulators.at(0).routings;
             return r.size() == 2 && r[0].enabled && r[1].enabled == !edited;
         },
         [&](const Commands& c, bool edited) {
             const auto e = all_of<cmd::SetModRoutingEnabled>(c);
             return fixture.engine_rack_follows(c) && e.size() == 1 && e[0]->route == 1 && e[0]->enabled == !edited;
         }},
        {"adding a modulator in a return bus effect's drawer",
         [&](app::PlixApp& a) { on_bus(a, {}); },
         [&] {
             open_drawer_and_press("Add modulator");
             ASSERT_TRUE(fixture.press(device_chain::offered_kind_labels({1, 0})[0]));
         },
         [&](const app::PlixApp& a, bool edited) {
             const auto& m = bus_rack(a);
             return edited ? m.size() == 1 && m[0].owner == model::ModulatorOwner(model::OwnerFx{0}) : m.empty();
         },
         added_and_taken_back},
        {"adding a modulator in a master effect's drawer",
         [&](app::PlixApp& a) { on_master(a, {}); },
         [&] {
             open_drawer_and_press("Add modulator");
             ASSERT_TRUE(fixture.press(device_chain::offered_kind_labels({2, 0})[0]));
         },
         [](const app::PlixApp& a, bool edited) { return a.document.state.master_modulators.size() == (edited ? 1u : 0u); },
         added_and_taken_back},
        {"removing a modulator from a return bus effect's drawer",
         [&](app::PlixApp& a) { on_bus(a, {bus_lfo}); },
         [&] { open_drawer_and_press("Remove LFO"); },
         [&](const app::PlixApp& a, bool edited) { return edited ? bus_rack(a).empty() : same_rack(bus_rack(a), {bus_lfo}); },
         removed_and_put_back},
        {"removing a modulator from a master effect's drawer",
         [&](app::PlixApp& a) { on_master(a, {master_lfo}); },
         [&] { open_drawer_and_press("Remove LFO"); },
         [&](const app::PlixApp& a, bool edited) {
             const auto& m = a.document.state.master_modulators;
             return edited ? m.empty() : same_rack(m, {master_lfo});
         },
         removed_and_put_back},
        {"removing a routing of a return bus's modulator",
         [&](app::PlixApp& a) { on_bus(a, {bus_lfo}); },
         [&] { open_drawer_and_press("remove routing 0"); },
         [&](const app::PlixApp& a, bool edited) {
             const auto& r = bus_rack(a).at(0).routings;
             return edited ? r.size() == 1 && r[0].target == return_fx_param(0, 0, 2) : r == bus_lfo.routings;
         },
         [&](const Commands& c, bool) { return fixture.engine_rack_follows(c) && all_of<cmd::RemoveModulator>(c).empty(); }},
        {"switching a track's modulator off by its card's power",
         [](app::PlixApp& a) {
             a.document.state.tracks[0].data.fx_slots = {slot("Delay")};
             a.document.state.tracks[0].modulators = {lfo_on(model::OwnerFx{0}, "LFO", {fx_param(0, 1)})};
         },
         [&] {
             ASSERT_TRUE(fixture.press("fx_drawer_0"));
             fixture.step_frame();
             ASSERT_TRUE(fixture.press("Power LFO"));
         },
         [](const app::PlixApp& a, bool edited) { return a.document.state.tracks[0].modulators.at(0).enabled == !edited; },
         [&](const Commands& c, bool edited) {
             const auto e = all_of<cmd::SetModulatorEnabled>(c);
             return fixture.engine_rack_follows(c) && e.size() == 1 && e[0]->enabled == !edited;
         }},
        {"turning a knob of a return bus's modulator",
         [&](app::PlixApp& a) { on_bus(a, {with_lfo_values(bus_lfo)}); },
         [&] { open_drawer_and_drag("Phase"); },
         [&](const app::PlixApp& a, bool edited) { return phase_turned(bus_rack(a), edited); },
         [&](const Commands& c, bool edited) { return phase_told(c, 1, edited); }},
        {"turning a knob of the master's modulator",
         [&](app::PlixApp& a) { on_master(a, {with_lfo_values(master_lfo)}); },
         [&] { open_drawer_and_drag("Phase"); },
         [&](const app::PlixApp& a, bool edited) { return phase_turned(a.document.state.master_modulators, edited); },
         [&](const Commands& c, bool edited) { return phase_told(c, 2, edited); }},
        {"turning the depth of a return bus modulator's routing",
         [&](app::PlixApp& a) { on_bus(a, {bus_lfo}); },
         [&] { open_drawer_and_drag("routing depth 0"); },
         [&](const app::PlixApp& a, bool edited) { return depth_turned(bus_rack(a), edited); },
         [&](const Commands& c, bool edited) { return depth_told(c, 1, edited); }},
        {"turning the depth of the master modulator's routing",
         [&](app::PlixApp& a) { on_master(a, {master_lfo}); },
         [&] { open_drawer_and_drag("routing depth 0"); },
         [&](const app::PlixApp& a, bool edited) { return depth_turned(a.document.state.master_modulators, edited); },
         [&](const Commands& c, bool edited) { return depth_told(c, 2, edited); }},
        {"switching a return bus's modulator off",
         [&](app::PlixApp& a) { on_bus(a, {bus_lfo}); },
         [&] { open_drawer_and_press("Power LFO"); },
         [&](const app::PlixApp& a, bool edited) { return bus_rack(a).at(0).enabled == !edited; },
         [&](const Commands& c, bool edited) {
             const auto e = all_of<cmd::SetModulatorEnabled>(c);
             return fixture.engine_rack_follows(c) && e.size() == 1 && e[0]->enabled == !edited;
         }},
        {"routing a return bus's modulator from a knob's Add Modulation menu",
         [&](app::PlixApp& a) { on_bus(a, {bus_lfo}); },
         [&] { route_by_menu(bus_lfo.id, return_fx_param(0, 0, 0), {1, 0}); },
         [&](const app::PlixApp& a, bool edited) {
             const auto& r = bus_rack(a).at(0).routings;
             return r.size() == (edited ? 3u : 2u) && (!edited || r[2].target == return_fx_param(0, 0, 0));
         },
         routing_added_and_taken_back},
        {"routing the master's modulator from a knob's Add Modulation menu",
         [&](app::PlixApp& a) { on_master(a, {master_lfo}); },
         [&] { route_by_menu(master_lfo.id, master_fx_param(0, 0), {2, 0}); },
         [](const app::PlixApp& a, bool edited) {
             return a.document.state.master_modulators.at(0).routings.size() == (edited ? 2u : 1u);
         },
         routing_added_and_taken_back},
        drawn_tool("smoothing a hand-drawn shape by its card's Smooth", "\ue802 Smooth", false, smoothed),
        drawn_tool("resetting a hand-drawn shape by its card's Reset", "\u21BA Reset", false,
                   devices::modulators::handmade::default_sine()),
        drawn_tool("resetting a hand-drawn shape by its window's Reset Sine", "\u21BA Reset Sine", true,
                   devices::modulators::handmade::default_sine()),
        drawn_tool("filling a hand-drawn shape from its window's triangle", preset_label(0), true, preset_table(0)),
        drawn_tool("filling a hand-drawn shape from its window's saw", preset_label(1), true, preset_table(1)),
        drawn_tool("filling a hand-drawn shape from its window's square", preset_label(2), true, preset_table(2)),
        drawn_tool("filling a hand-drawn shape from its window's half", preset_label(3), true, preset_table(3)),
        drawn_tool("filling a hand-drawn shape from its window's bump", preset_label(4), true, preset_table(4)),
        {"switching an LFO to the hand-drawn shape, which makes its table",
         [&](app::PlixApp& a) {
             a.document.state.tracks[0].data.fx_slots = {slot("Delay")};
             auto sine = with_lfo_values(lfo_on(model::OwnerFx{0}, "LFO", {}));
             a.document.state.tracks[0].modulators = {sine};
         },
         [&] {
             fixture.step_frame();
             if (!fixture.ui->window().widgets.find("Sine")) ASSERT_TRUE(fixture.press("fx_drawer_0"));
             fixture.step_frame();
             ASSERT_TRUE(fixture.press("Sine"));
             fixture.step_frame();
             ASSERT_TRUE(fixture.press("Handmade"));
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& m = a.document.state.tracks[0].modulators;
             if (m.size() != 1) return false;
             const float shape = m[0].params.at(devices::modulators::lfo::param::shape);
             if (!edited) return shape == 0.0f && !m[0].handmade_table;
             return shape == 6.0f && m[0].handmade_table == devices::modulators::handmade::default_sine();
         },
         [](const Commands& c, bool edited) {
             const auto shapes = all_of<cmd::SetModulatorParam>(c);
             const auto tables = all_of<cmd::SetModulatorTable>(c);
             if (shapes.size() != 1 || shapes[0]->param_id != devices::modulators::lfo::param::shape) return false;
             // Back at the sine the engine keeps the table it no longer plays: the record has none.
             if (!edited) return shapes[0]->value == 0.0f && tables.empty();
             return shapes[0]->value == 6.0f && tables.size() == 1 && tables[0]->table == devices::modulators::handmade::default_sine();
         }},
        lfo_value_row("choosing an LFO's polarity on its card", devices::modulators::lfo::param::polarity, 0.0f, 2.0f,
                      [&] { ASSERT_TRUE(fixture.press("\u2212")); }),
        lfo_value_row("choosing a synced LFO's division on its card", devices::modulators::lfo::param::division, 8.0f, 9.0f,
                      [&] {
                          ASSERT_TRUE(fixture.press("1/4"));
                          fixture.step_frame();
                          ASSERT_TRUE(fixture.press("1/8"));
                      },
                      true),
        lfo_value_row("dragging an LFO's Steps on its card", devices::modulators::lfo::param::steps, 1.0f, std::nullopt,
                      [&] { fixture.drag("lfo_steps", 0.0f, 40.0f); }),
        section_row("adding a step to a step sequencer on its card", Source::StepSeq, steps_pattern, "Sync",
                    {{seq::kCount, 8.0f, 9.0f}}, [&] { ASSERT_TRUE(fixture.press("+")); }),
        section_row("switching a step sequencer to tempo sync on its card", Source::StepSeq, steps_pattern, "Sync",
                    {{seq::kSync, 0.0f, 1.0f}}, [&] { ASSERT_TRUE(fixture.press("Sync")); }),
        section_row("raising all of a step sequencer's steps on its card", Source::StepSeq, steps_pattern, "Sync", raised,
                    [&] { ASSERT_TRUE(fixture.press("shift_up")); }),
        section_row("drawing a step sequencer's bars on its card", Source::StepSeq, steps_pattern, "Sync",
                    {{7, steps_pattern[7], std::nullopt}}, [&] { fixture.drag("step_seq_steps", -30.0f); }),
        section_row("dragging a step sequencer's Glide on its card", Source::StepSeq, steps_pattern, "Sync",
                    {{seq::kGlide, 0.0f, std::nullopt}}, [&] { fixture.drag("Glide", -40.0f); }),
        section_row("choosing a cellular modulator's quick rule on its card", Source::Cellular, generator(Source::Cellular),
                    "Rule field", {{0, generator(Source::Cellular)[0], 90.0f}}, [&] { ASSERT_TRUE(fixture.press("90")); }),
        section_row("dragging a cellular modulator's Rule field on its card", Source::Cellular, generator(Source::Cellular),
                    "Rule field", {{0, generator(Source::Cellular)[0], std::nullopt}},
                    [&] { fixture.drag("Rule field", 0.0f, 30.0f); }),
        section_row("locking a Markov modulator's loop on its card", Source::Markov, generator(Source::Markov), "steps field",
                    {{4, 0.0f, 1.0f}}, [&] { ASSERT_TRUE(fixture.press("\ue2e4 live")); }),
        section_row("switching a Markov modulator to tempo sync on its card", Source::Markov, generator(Source::Markov),
                    "steps field", {{1, 0.0f, 1.0f}}, [&] { ASSERT_TRUE(fixture.press("\ue492 free")); }),
        section_row("dragging a Marbles modulator's loop steps on its card", Source::Marbles, generator(Source::Marbles),
                    "steps field", {{9, generator(Source::Marbles)[9], std::nullopt}},
                    [&] { fixture.drag("steps field", 0.0f, 30.0f); }),
        section_row("dragging a Chladni modulator's Freq A on its card", Source::Chladni, generator(Source::Chladni),
                    "sources field", {{0, generator(Source::Chladni)[0], std::nullopt}},
                    [&] { fixture.drag("Freq A", -40.0f); }),
        section_row("dragging a Chladni modulator's sources on its card", Source::Chladni, generator(Source::Chladni),
                    "sources field", {{2, generator(Source::Chladni)[2], std::nullopt}},
                    [&] { fixture.drag("sources field", 0.0f, 30.0f); }),
        section_row("choosing a Chladni modulator's polarity on its card", Source::Chladni, generator(Source::Chladni),
                    "sources field", {{7, generator(Source::Chladni)[7], 2.0f}},
                    [&] { ASSERT_TRUE(fixture.press("\u2212")); }),
        section_row("dragging a Tidal modulator's seed on its card", Source::Tidal, generator(Source::Tidal), "Seed field",
                    {{8, generator(Source::Tidal)[8], std::nullopt}}, [&] { fixture.drag("Seed field", 0.0f, 30.0f); }),
        section_row("choosing a sidechain modulator's mode on its card", Source::Sidechain, sidechain, "Trans",
                    {{4, 0.0f, 1.0f}}, [&] { ASSERT_TRUE(fixture.press("Trans")); }),
        section_row("dragging a sidechain modulator's Attack on its card", Source::Sidechain, sidechain, "Trans",
                    {{0, 0.1f, std::nullopt}}, [&] { fixture.drag("Attack", -40.0f); }),
        {"removing a return bus's effect with its own modulator and every rack's routings to it",
         [&](app::PlixApp& a) { with_return_racks(a); },
         [&] { ASSERT_TRUE(fixture.press("fx_remove_0")); },
         return_removal_record, return_removal_told},
        {"removing an effect in the session's return bus column with its own modulator and every rack's routings to it",
         [&](app::PlixApp& a) {
             with_return_racks(a);
             fixture.panel = Panel::Returns;
         },
         [&] { ASSERT_TRUE(fixture.press("return fx remove 0 0")); },
         return_removal_record, return_removal_told},
        {"removing a master effect with its own modulator and every rack's routings to it",
         [&](app::PlixApp& a) {
             auto& s = a.document.state;
             s.master_fx = {slot("Chorus"), slot("Limiter")};
             s.master_modulators = {lfo_on(model::OwnerFx{0}, "Wobble", {master_fx_param(0, 1), master_fx_param(1, 0)}),
                                    lfo_on(model::OwnerFx{1}, "Tremor", {master_fx_param(1, 1)})};
             s.return_buses[0].fx = {slot("Saturator")};
             s.return_buses[0].modulators = {lfo_on(model::OwnerFx{0}, "Drift", {master_fx_param(0, 0), master_fx_param(1, 2)})};
             s.tracks[0].modulators = {lfo_on(model::OwnerInstrument{}, "Sweep", {master_fx_param(0, 0), master_fx_param(1, 2)})};
             a.view.panels.device_focus = s.return_buses.size() + 1;
             fixture.engine_rack.at = {2, 0};
         },
         [&] { ASSERT_TRUE(fixture.press("fx_remove_0")); },
         [&](const app::PlixApp& a, bool edited) {
             const auto& s = a.document.state;
             const auto& m = s.master_modulators;
             const auto& drift = s.return_buses[0].modulators.at(0).routings;
             const auto& sweep = s.tracks[0].modulators.at(0).routings;
             if (!edited)
                 return fx_names(s.master_fx) == Names{"Chorus", "Limiter"} && m.size() == 2 && m[0].name == "Wobble" &&
                        m[0].routings.size() == 2 && m[1].routings.at(0).target == master_fx_param(1, 1) &&
                        drift.size() == 2 && drift[1].target == master_fx_param(1, 2) && sweep.size() == 2 &&
                        sweep[1].target == master_fx_param(1, 2);
             // The Chorus's own modulator and every routing to it went; the rest follow the
             // Limiter to the first place.
             return fx_names(s.master_fx) == Names{"Limiter"} && m.size() == 1 && m[0].name == "Tremor" &&
                    m[0].owner == model::ModulatorOwner(model::OwnerFx{0}) && m[0].routings.at(0).target == master_fx_param(0, 1) &&
                    drift.size() == 1 && drift[0].target == master_fx_param(0, 2) && sweep.size() == 1 &&
                    sweep[0].target == master_fx_param(0, 2);
         },
         [&](const Commands& c, bool edited) {
             if (!fixture.engine_rack_follows(c)) return false;
             if (edited) return all_of<cmd::RemoveMasterEffect>(c).size() == 1;
             return all_of<cmd::AddModulator>(c).size() == 1;
         }},
        {"removing a master plug-in effect with its own modulator and every rack's routings to it",
         [&](app::PlixApp& a) {
             fixture.load_plugins_as_kept_state(*plugin.plugin_path);
             auto& s = a.document.state;
             s.master_fx = {slot("Chorus"), plugin};
             s.master_modulators = {lfo_on(model::OwnerFx{1}, "Wobble", {master_fx_param(1, 0), master_fx_param(0, 1)}),
                                    lfo_on(model::OwnerFx{0}, "Tremor", {master_fx_param(1, 1)})};
             s.tracks[0].modulators = {lfo_on(model::OwnerInstrument{}, "Sweep", {master_fx_param(1, 0), master_fx_param(0, 2)})};
             a.view.panels.device_focus = s.return_buses.size() + 1;
             fixture.engine_rack.at = {2, 0};
         },
         [&] { ASSERT_TRUE(fixture.press("fx_remove_1")); },
         [&](const app::PlixApp& a, bool edited) {
             const auto& s = a.document.state;
             const auto& m = s.master_modulators;
             const auto& sweep = s.tracks[0].modulators.at(0).routings;
             if (edited)
                 return fx_names(s.master_fx) == Names{"Chorus"} && m.size() == 1 && m[0].name == "Tremor" &&
                        m[0].routings.empty() && sweep.size() == 1 && sweep[0].target == master_fx_param(0, 2);
             // It comes back as it went, with its path and values, its modulator and the routings to it.
             return fx_names(s.master_fx) == Names{"Chorus", "Kept State"} && s.master_fx[1] == plugin && m.size() == 2 &&
                    m[0].name == "Wobble" && m[0].owner == model::ModulatorOwner(model::OwnerFx{1}) &&
                    m[0].routings.size() == 2 && m[1].routings.size() == 1 && sweep.size() == 2 &&
                    sweep[0].target == master_fx_param(1, 0);
         },
         [&](const Commands& c, bool edited) {
             if (!fixture.engine_rack_follows(c)) return false;
             // Taken out, or held by the engine outside the chain for a later step.
             if (edited) return all_of<cmd::RemoveMasterEffect>(c).size() + all_of<cmd::ParkMasterEffect>(c).size() == 1;
             // A placeholder stands in its slot until the plug-in, loaded again with the values it
             // had, takes its place.
             const auto loaded = all_of<cmd::AddMasterEffectNode>(c);
             return loaded.size() == 2 && !loaded[0]->slot && loaded[1]->slot == 1u && loaded[1]->effect &&
                    loaded[1]->effect->get_state().values == plugin.values && all_of<cmd::AddModulator>(c).size() == 1;
         }},
        {"moving a return bus's effect by its grip",
         [&](app::PlixApp& a) {
             on_bus(a, {lfo_on(model::OwnerFx{0}, "LFO", {return_fx_param(0, 2, 0)})});
             a.document.state.return_buses[0].fx = {slot("Chorus"), slot("Limiter"), slot("Saturator")};
         },
         [&] { fixture.drag_card("fx_grip_0", "fx_card_2"); },
         [&](const app::PlixApp& a, bool edited) {
             // The modulator stays with the Chorus, its routing with the Saturator.
             const auto& m = bus_rack(a).at(0);
             if (edited)
                 return fx_names(a.document.state.return_buses[0].fx) == Names{"Limiter", "Saturator", "Chorus"} &&
                        m.owner == model::ModulatorOwner(model::OwnerFx{2}) && m.routings[0].target == return_fx_param(0, 1, 0);
             return fx_names(a.document.state.return_buses[0].fx) == Names{"Chorus", "Limiter", "Saturator"} &&
                    m.owner == model::ModulatorOwner(model::OwnerFx{0}) && m.routings[0].target == return_fx_param(0, 2, 0);
         },
         [&](const Commands& c, bool edited) {
             const auto m = all_of<cmd::MoveReturnBusEffect>(c);
             return fixture.engine_rack_follows(c) && m.size() == 1 && m[0]->from == (edited ? 0u : 2u) &&
                    m[0]->to == (edited ? 2u : 0u);
         }},
        {"removing an effect with its own modulator and the routings to it",
         [&](app::PlixApp& a) {
             a.document.state.tracks[0].data.fx_slots = {slot("Chorus"), slot("Limiter")};
             a.document.state.tracks[0].modulators = chorus_rack;
         },
         [&] { ASSERT_TRUE(fixture.press("fx_remove_0")); },
         [&](const app::PlixApp& a, bool edited) {
             const auto& t = a.document.state.tracks[0];
             if (!edited) return track_fx(a) == Names{"Chorus", "Limiter"} && t.modulators == chorus_rack;
             // The Chorus's own modulator and the routings to it went with it; the rest follow the
             // Limiter to the first place.
             auto sweep = chorus_rack[1];
             sweep.routings = {{fx_param(0, 2), 0.5f, true}};
             auto tremor = chorus_rack[2];
             tremor.owner = model::OwnerFx{0};
             tremor.routings = {{fx_param(0, 1), 0.5f, true}};
             return track_fx(a) == Names{"Limiter"} && t.modulators == std::vector<model::LiveModulator>{sweep, tremor};
         },
         [&](const Commands& c, bool edited) {
             if (!fixture.engine_rack_follows(c)) return false;
             if (edited) return all_of<cmd::RemoveTrackEffect>(c).size() == 1;
             const auto added = all_of<cmd::AddModulator>(c);
             return added.size() == 1 && added[0]->modulator == chorus_rack[0].id;
         }},
        {"removing a plug-in effect",
         [&](app::PlixApp& a) {
             fixture.load_plugins_as_kept_state(*plugin.plugin_path);
             a.document.state.tracks[0].data.fx_slots = {slot("Chorus"), plugin};
         },
         [&] { ASSERT_TRUE(fixture.press("fx_remove_1")); },
         [&](const app::PlixApp& a, bool edited) {
             if (edited) return track_fx(a) == Names{"Chorus"};
             // It comes back as it went, with its path and values.
             const auto& fx = a.document.state.tracks[0].data.fx_slots;
             return track_fx(a) == Names{"Chorus", "Kept State"} && fx[1] == plugin;
         },
         [&](const Commands& c, bool edited) {
             if (edited) {
                 const auto r = all_of<cmd::RemoveTrackEffect>(c);
                 return r.size() == 1 && r[0]->slot == 1;
             }
             // The plug-in is loaded again, with the values it had, into the place its placeholder
             // holds meanwhile.
             const auto loaded = all_of<cmd::AddTrackEffectNode>(c);
             return all_of<cmd::AddTrackEffect>(c).size() == 1 && loaded.size() == 1 && loaded[0]->slot == 1u &&
                    loaded[0]->effect && loaded[0]->effect->get_state().values == plugin.values;
         }},
        {"removing a track's effect by its trash icon",
         [](app::PlixApp& a) {
             a.document.state.tracks[0].data.fx_slots = {slot("Chorus", {0.25f, 0.5f}), slot("Limiter", {0.75f})};
         },
         [&] { ASSERT_TRUE(fixture.press("fx_remove_0")); },
         [&](const app::PlixApp& a, bool edited) {
             if (edited) return track_fx(a) == Names{"Limiter"};
             // It comes back with its settings.
             const auto& fx = a.document.state.tracks[0].data.fx_slots;
             return track_fx(a) == Names{"Chorus", "Limiter"} && fx[0].values.size() >= 2 && fx[0].values[0] == 0.25f &&
                    fx[0].values[1] == 0.5f;
         },
         [](const Commands& c, bool edited) {
             if (edited) {
                 const auto r = all_of<cmd::RemoveTrackEffect>(c);
                 return r.size() == 1 && r[0]->slot == 0;
             }
             // Added at the end and moved to its place: the other effect keeps its node.
             const auto m = all_of<cmd::MoveTrackEffect>(c);
             return all_of<cmd::AddTrackEffect>(c).size() == 1 && m.size() == 1 && m[0]->from == 1 && m[0]->to == 0 &&
                    all_of<cmd::SetTrackEffectChain>(c).empty();
         }},
        {"adding a built-in effect from the Add FX menu",
         [](app::PlixApp& a) { a.document.state.tracks[0].data.fx_slots = {slot("Limiter", {0.75f})}; },
         [&] {
             ASSERT_TRUE(fixture.press("Add FX"));
             ASSERT_TRUE(fixture.press("Delay"));
         },
         [&](const app::PlixApp& a, bool edited) {
             return edited ? track_fx(a) == Names{"Limiter", "Delay"} : track_fx(a) == Names{"Limiter"};
         },
         [](const Commands& c, bool edited) {
             if (edited) return all_of<cmd::AddTrackEffect>(c).size() == 1;
             const auto r = all_of<cmd::RemoveTrackEffect>(c);
             return r.size() == 1 && r[0]->slot == 1;
         }},
        {"adding a scanned plug-in effect from the Add FX menu",
         [&](app::PlixApp& a) {
             fixture.load_plugins_as_kept_state(*plugin.plugin_path);
             a.prefs.browser.scanned_plugins = {{"Kept State", "Maker", *plugin.plugin_path, "CLAP", settings::PluginCategory::Effect}};
             a.document.state.tracks[0].data.fx_slots = {slot("Limiter", {0.75f})};
         },
         [&] {
             ASSERT_TRUE(fixture.press("Add FX"));
             ASSERT_TRUE(fixture.press("Kept State  [CLAP]"));
         },
         [&](const app::PlixApp& a, bool edited) {
             const auto& fx = a.document.state.tracks[0].data.fx_slots;
             if (!edited) return track_fx(a) == Names{"Limiter"};
             return track_fx(a) == Names{"Limiter", "Kept State"} && fx[1].plugin_path == plugin.plugin_path;
         },
         [](const Commands& c, bool edited) {
             if (!edited) {
                 const auto r = all_of<cmd::RemoveTrackEffect>(c);
                 return r.size() == 1 && r[0]->slot == 1;
             }
             // The plug-in stands in its place (a placeholder holds it while it loads).
             const auto nodes = all_of<cmd::AddTrackEffectNode>(c);
             return all_of<cmd::RemoveTrackEffect>(c).empty() && !nodes.empty() && nodes.back()->effect &&
                    nodes.back()->effect->name() == "Kept State";
         }},
        {"adding a built-in effect to a return bus's chain from the Add FX menu",
         [](app::PlixApp& a) {
             a.document.state.return_buses[0].fx = {slot("Limiter", {0.75f})};
             a.view.panels.device_focus = 1;
         },
         [&] {
             ASSERT_TRUE(fixture.press("+ Add FX"));
             ASSERT_TRUE(fixture.press("Delay"));
         },
         [](const app::PlixApp& a, bool edited) {
             const auto names = fx_names(a.document.state.return_buses[0].fx);
             return edited ? names == Names{"Limiter", "Delay"} : names == Names{"Limiter"};
         },
         [](const Commands& c, bool edited) {
             if (edited) return all_of<cmd::AddReturnBusEffect>(c).size() == 1 && all_of<cmd::SetReturnBusEffectChain>(c).empty();
             const auto r = all_of<cmd::RemoveReturnBusEffect>(c);
             return r.size() == 1 && r[0]->slot == 1;
         }},
        {"adding a built-in effect to the master's chain from the Add FX menu",
         [](app::PlixApp& a) {
             a.document.state.master_fx = {slot("Limiter", {0.75f})};
             a.view.panels.device_focus = a.document.state.return_buses.size() + 1;
         },
         [&] {
             ASSERT_TRUE(fixture.press("+ Add FX"));
             ASSERT_TRUE(fixture.press("Delay"));
         },
         [](const app::PlixApp& a, bool edited) {
             const auto names = fx_names(a.document.state.master_fx);
             return edited ? names == Names{"Limiter", "Delay"} : names == Names{"Limiter"};
         },
         [](const Commands& c, bool edited) {
             if (edited) return all_of<cmd::AddMasterEffect>(c).size() == 1 && all_of<cmd::SetMasterEffectChain>(c).empty();
             const auto r = all_of<cmd::RemoveMasterEffect>(c);
             return r.size() == 1 && r[0]->slot == 1 && all_of<cmd::SetMasterEffectChain>(c).empty();
         }},
        // The reverb behind a chorus switched to convolution with the response it played before as
        // one, kept by its page: the engine gets the convolution reverb with that response each time
        // it comes, and the algorithmic one back with its own values.
        {"switching a track's reverb to convolution",
         [&](app::PlixApp& a) {
             auto reverb = slot("Reverb", algorithmic_values);
             reverb.ir_path = "/irs/hall.wav";
             a.document.state.tracks[0].data.fx_slots = {slot("Chorus"), reverb};
         },
         [&] {
             keep_response(fixture, "/irs/hall.wav");
             ASSERT_TRUE(fixture.press("Convolution"));
         },
         [&](const app::PlixApp& a, bool edited) {
             const auto& fx = a.document.state.tracks[0].data.fx_slots;
             if (fx.size() != 2 || fx[0].fx_type != "Chorus" || fx[1].ir_path != "/irs/hall.wav") return false;
             if (edited)
                 return fx[1].fx_type == "ConvolutionReverb" && fx[1].values == starting("ConvolutionReverb");
             return fx[1].fx_type == "Reverb" && fx[1].values == algorithmic_values;
         },
         [&](const Commands& c, bool edited) {
             return reverb_replaced(c, edited ? model::FxKind::ConvolutionReverb : model::FxKind::Reverb,
                                    edited ? nullptr : &algorithmic_values) &&
                    response_sent(c) == (edited ? kept_response.size() : 0u);
         }},
        {"switching a track's convolution reverb back to algorithmic",
         [&](app::PlixApp& a) {
             auto reverb = slot("ConvolutionReverb", convolution_values);
             reverb.ir_path = "/irs/hall.wav";
             a.document.state.tracks[0].data.fx_slots = {slot("Chorus"), reverb};
         },
         [&] {
             keep_response(fixture, "/irs/hall.wav");
             ASSERT_TRUE(fixture.press("Algorithmic"));
         },
         [&](const app::PlixApp& a, bool edited) {
             const auto& fx = a.document.state.tracks[0].data.fx_slots;
             if (fx.size() != 2 || fx[1].ir_path != "/irs/hall.wav") return false;
             if (edited) return fx[1].fx_type == "Reverb" && fx[1].values == starting("Reverb");
             return fx[1].fx_type == "ConvolutionReverb" && fx[1].values == convolution_values;
         },
         [&](const Commands& c, bool edited) {
             return reverb_replaced(c, edited ? model::FxKind::Reverb : model::FxKind::ConvolutionReverb,
                                    edited ? nullptr : &convolution_values) &&
                    response_sent(c) == (edited ? 0u : kept_response.size());
         }},
        {"loading an impulse response file into a track's convolution reverb",
         [&](app::PlixApp& a) {
             auto reverb = slot("ConvolutionReverb", convolution_values);
             reverb.ir_path = "/irs/hall.wav";
             a.document.state.tracks[0].data.fx_slots = {slot("Chorus"), reverb};
         },
         [&] {
             keep_response(fixture, "/irs/hall.wav");
             decoded_arrives(fixture, "/irs/room.wav");
         },
         [&](const app::PlixApp& a, bool edited) {
             const auto& fx = a.document.state.tracks[0].data.fx_slots;
             return fx.size() == 2 && fx[1].fx_type == "ConvolutionReverb" &&
                    fx[1].ir_path == (edited ? "/irs/room.wav" : "/irs/hall.wav");
         },
         [&](const Commands& c, bool edited) {
             // The reverb keeps its node: only its response changes, back to the one it played.
             return all_of<cmd::ReplaceEffect>(c).empty() &&
                    (edited ? response_given(c, "/irs/room.wav", room_response.size())
                            : response_given(c, "/irs/hall.wav", kept_response.size()));
         }},
        {"loading the first impulse response into a track's convolution reverb",
         [&](app::PlixApp& a) { a.document.state.tracks[0].data.fx_slots = {slot("Chorus"), slot("ConvolutionReverb", convolution_values)}; },
         [&] { decoded_arrives(fixture, "/irs/room.wav"); },
         [&](const app::PlixApp& a, bool edited) {
             const auto& fx = a.document.state.tracks[0].data.fx_slots;
             return fx.size() == 2 && fx[1].ir_path == (edited ? std::optional<std::string>("/irs/room.wav") : std::nullopt);
         },
         [&](const Commands& c, bool edited) {
             if (edited) return all_of<cmd::ReplaceEffect>(c).empty() && response_given(c, "/irs/room.wav", room_response.size());
             // The engine's reverb plays no response again: a new one of its values stands in its place.
             return all_of<cmd::SetEffectImpulseResponse>(c).empty() &&
                    reverb_replaced(c, model::FxKind::ConvolutionReverb, &convolution_values);
         }},
        {"picking the source of a track compressor's key input",
         [](app::PlixApp& a) {
             a.document.state.tracks[0].data.fx_slots = {slot("Compressor", devices::fx::new_effect_values("Compressor"))};
         },
         [&] {
             // The combo's pick, as the compressor's panel hands it over.
             fixture.ui->frame([&] {
                 auto& t = fixture.app->document.state.tracks[0];
                 devices::choose_sidechain_source(t.data.fx_slots[0], 0, 0, model::SidechainReturnBus{0},
                                                  fixture.app->engine_link.command_tx);
             });
         },
         [](const app::PlixApp& a, bool edited) {
             const model::SidechainSource want =
                 edited ? model::SidechainSource(model::SidechainReturnBus{0}) : model::SidechainSource(model::SidechainNone{});
             return a.document.state.tracks[0].data.fx_slots.at(0).sidechain_source == want;
         },
         [](const Commands& c, bool edited) {
             const model::SidechainSource want =
                 edited ? model::SidechainSource(model::SidechainReturnBus{0}) : model::SidechainSource(model::SidechainNone{});
             const auto s = all_of<cmd::SetEffectSidechainSource>(c);
             return s.size() == 1 && s[0]->track == 0 && s[0]->slot == 0 && s[0]->source == want;
         }},
        {"moving a track's effect by its grip",
         [](app::PlixApp& a) { a.document.state.tracks[0].data.fx_slots = {slot("Chorus"), slot("Limiter"), slot("Saturator")}; },
         [&] { fixture.drag_card("fx_grip_0", "fx_card_2"); },
         [&](const app::PlixApp& a, bool edited) {
             return edited ? track_fx(a) == Names{"Limiter", "Saturator", "Chorus"}
                           : track_fx(a) == Names{"Chorus", "Limiter", "Saturator"};
         },
         [](const Commands& c, bool edited) {
             const auto m = all_of<cmd::MoveTrackEffect>(c);
             return m.size() == 1 && m[0]->from == (edited ? 0u : 2u) && m[0]->to == (edited ? 2u : 0u);
         }},
        {"switching a track's effect off",
         [](app::PlixApp& a) { a.document.state.tracks[0].data.fx_slots = {slot("Chorus"), slot("Limiter")}; },
         [&] { ASSERT_TRUE(fixture.press("fx_bypass_1")); },
         [](const app::PlixApp& a, bool edited) { return a.document.state.tracks[0].data.fx_slots[1].bypass == edited; },
         [](const Commands& c, bool edited) {
             const auto e = all_of<cmd::SetTrackEffectEnabled>(c);
             return e.size() == 1 && e[0]->slot == 1 && e[0]->enabled == !edited;
         }},
        {"removing an effect of the master's chain in the device view",
         [](app::PlixApp& a) {
             a.document.state.master_fx = {slot("Chorus"), slot("Limiter")};
             a.view.panels.device_focus = a.document.state.return_buses.size() + 1;
         },
         [&] { ASSERT_TRUE(fixture.press("fx_remove_1")); },
         [](const app::PlixApp& a, bool edited) {
             return edited ? fx_names(a.document.state.master_fx) == Names{"Chorus"}
                           : fx_names(a.document.state.master_fx) == Names{"Chorus", "Limiter"};
         },
         [](const Commands& c, bool edited) {
             if (edited) return all_of<cmd::RemoveMasterEffect>(c).size() == 1 || !all_of<cmd::SetMasterEffectChain>(c).empty();
             return !all_of<cmd::AddMasterEffect>(c).empty() || !all_of<cmd::SetMasterEffectChain>(c).empty();
         }},
        {"removing an effect of a return bus's chain",
         [](app::PlixApp& a) {
             a.document.state.return_buses[0].fx = {slot("Chorus"), slot("Limiter")};
             a.view.panels.device_focus = 1;
         },
         [&] { ASSERT_TRUE(fixture.press("fx_remove_0")); },
         [](const app::PlixApp& a, bool edited) {
             return edited ? fx_names(a.document.state.return_buses[0].fx) == Names{"Limiter"}
                           : fx_names(a.document.state.return_buses[0].fx) == Names{"Chorus", "Limiter"};
         },
         [](const Commands& c, bool edited) {
             if (edited) return all_of<cmd::RemoveReturnBusEffect>(c).size() == 1;
             return all_of<cmd::AddReturnBusEffect>(c).size() == 1 && all_of<cmd::MoveReturnBusEffect>(c).size() == 1;
         }},
        {"removing an effect in the mixer strip's effect list",
         [&](app::PlixApp& a) {
             a.document.state.tracks[0].data.fx_slots = {slot("Chorus"), slot("Limiter")};
             a.document.state.tracks[0].modulators = {lfo_on(model::OwnerFx{0}, "Wobble", {fx_param(1, 0)})};
             fixture.panel = Panel::Mixer;
         },
         [&] { ASSERT_TRUE(fixture.press("fx remove 0 0")); },
         [](const app::PlixApp& a, bool edited) {
             // The Chorus's own modulator goes with it and comes back with it.
             const auto& t = a.document.state.tracks[0];
             return edited ? fx_names(t.data.fx_slots) == Names{"Limiter"} && t.modulators.empty()
                           : fx_names(t.data.fx_slots) == Names{"Chorus", "Limiter"} && t.modulators.size() == 1;
         },
         [&](const Commands& c, bool edited) {
             if (!fixture.engine_rack_follows(c)) return false;
             if (edited) return all_of<cmd::RemoveTrackEffect>(c).size() == 1;
             return all_of<cmd::AddTrackEffect>(c).size() == 1 && all_of<cmd::AddModulator>(c).size() == 1;
         }},
        {"removing an effect in the session's return bus column",
         [&](app::PlixApp& a) {
             a.document.state.return_buses[0].fx = {slot("Chorus"), slot("Limiter")};
             fixture.panel = Panel::Returns;
         },
         [&] { ASSERT_TRUE(fixture.press("return fx remove 0 0")); },
         [](const app::PlixApp& a, bool edited) {
             return edited ? fx_names(a.document.state.return_buses[0].fx) == Names{"Limiter"}
                           : fx_names(a.document.state.return_buses[0].fx) == Names{"Chorus", "Limiter"};
         },
         [](const Commands& c, bool edited) {
             if (edited) return all_of<cmd::RemoveReturnBusEffect>(c).size() == 1;
             return all_of<cmd::AddReturnBusEffect>(c).size() == 1 && all_of<cmd::MoveReturnBusEffect>(c).size() == 1;
         }},
        {"turning a knob of the master's effect",
         [](app::PlixApp& a) {
             a.document.state.master_fx = {slot("Chorus", {1.0f, 0.5f, 0.5f, 0.0f})};
             a.view.panels.device_focus = a.document.state.return_buses.size() + 1;
         },
         [&] { fixture.drag("Depth", -30.0f); },
         [](const app::PlixApp& a, bool edited) {
             const float v = a.document.state.master_fx[0].values[1];
             return edited ? v > 0.5f : v == 0.5f;
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetMasterEffectParam>(c);
             if (s.empty() || s.back()->param != 1) return false;
             return edited ? s.back()->value > 0.5f : s.size() == 1 && s[0]->value == 0.5f;
         }},
        {"turning a knob of a return bus's effect",
         [](app::PlixApp& a) {
             a.document.state.return_buses[0].fx = {slot("Chorus", {1.0f, 0.5f, 0.5f, 0.0f})};
             a.view.panels.device_focus = 1;
         },
         [&] { fixture.drag("Depth", -30.0f); },
         [](const app::PlixApp& a, bool edited) {
             const float v = a.document.state.return_buses[0].fx[0].values[1];
             return edited ? v > 0.5f : v == 0.5f;
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetReturnBusEffectParam>(c);
             if (s.empty() || s.back()->param != 1) return false;
             return edited ? s.back()->value > 0.5f : s.size() == 1 && s[0]->value == 0.5f;
         }},
        {"choosing the delay's bucket-brigade type, which darkens a bright cutoff with it",
         [](app::PlixApp& a) { a.document.state.tracks[0].data.fx_slots = {slot("Delay", {375, 0.3f, 0.3f, 0, 8000, 0})}; },
         [&] {
             fixture.step_frame();
             ASSERT_TRUE(fixture.press("BBD Analog"));
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& v = a.document.state.tracks[0].data.fx_slots[0].values;
             return v.size() > 5 && v[4] == (edited ? 4000.0f : 8000.0f) && v[5] == (edited ? 1.0f : 0.0f);
         },
         [](const Commands& c, bool edited) {
             std::map<std::uint64_t, float> last;
             for (const auto* p : all_of<cmd::SetTrackEffectParam>(c)) last[p->param] = p->value;
             return last.size() == 2 && last[4] == (edited ? 4000.0f : 8000.0f) && last[5] == (edited ? 1.0f : 0.0f);
         }},
        {"removing a MIDI effect with its own modulator and the routings to it",
         [](app::PlixApp& a) {
             a.document.state.tracks[0].data.midi_fx = {midi_slot(model::MidiFxKind::Chord), midi_slot(model::MidiFxKind::Velocity)};
             a.document.state.tracks[0].modulators = {
                 lfo_on(model::OwnerMidiFx{0}, "Strum", {midi_fx_param(0, 1), midi_fx_param(1, 0)}),
                 lfo_on(model::OwnerMidiFx{1}, "Push", {midi_fx_param(1, 2)})};
         },
         [&] { ASSERT_TRUE(fixture.press("midi_fx_remove_0")); },
         [](const app::PlixApp& a, bool edited) {
             using K = model::MidiFxKind;
             const auto& m = a.document.state.tracks[0].modulators;
             if (edited)
                 return midi_kinds(a) == std::vector{K::Velocity} && m.size() == 1 && m[0].name == "Push" &&
                        m[0].owner == model::ModulatorOwner(model::OwnerMidiFx{0}) && m[0].routings.size() == 1 &&
                        m[0].routings[0].target == midi_fx_param(0, 2);
             return midi_kinds(a) == std::vector{K::Chord, K::Velocity} && m.size() == 2 && m[0].name == "Strum" &&
                    m[0].routings.size() == 2 && m[1].owner == model::ModulatorOwner(model::OwnerMidiFx{1}) &&
                    m[1].routings[0].target == midi_fx_param(1, 2);
         },
         [&](const Commands& c, bool edited) {
             // The Velocity keeps its node: the Chord alone leaves and comes back, releasing what it
             // held as it goes.
             if (!fixture.engine_rack_follows(c) || !all_of<cmd::SetMidiEffectChain>(c).empty()) return false;
             const auto removed = all_of<cmd::RemoveMidiEffect>(c);
             if (edited) return removed.size() == 1 && removed[0]->slot == 0 && all_of<cmd::AddMidiEffect>(c).empty();
             const auto added = all_of<cmd::AddMidiEffect>(c);
             const auto moved = all_of<cmd::MoveMidiEffect>(c);
             return removed.empty() && added.size() == 1 && added[0]->entry && added[0]->entry->effect &&
                    added[0]->fx_type == model::MidiFxType::of(model::MidiFxKind::Chord) && moved.size() == 1 &&
                    moved[0]->from == 1 && moved[0]->to == 0;
         }},
        {"moving a MIDI effect by its grip, its modulator and the routings to the effects going along",
         [](app::PlixApp& a) {
             a.document.state.tracks[0].data.midi_fx = {midi_slot(model::MidiFxKind::Velocity), midi_slot(model::MidiFxKind::NoteLength),
                                                        midi_slot(model::MidiFxKind::Random)};
             a.document.state.tracks[0].modulators = {lfo_on(model::OwnerMidiFx{0}, "Push", {midi_fx_param(2, 0)})};
         },
         [&] { fixture.drag_card("midi_fx_grip_0", "midi_fx_card_2"); },
         [](const app::PlixApp& a, bool edited) {
             using K = model::MidiFxKind;
             const auto& m = a.document.state.tracks[0].modulators.at(0);
             // The modulator stays with the Velocity, its routing with the Random.
             if (edited)
                 return midi_kinds(a) == std::vector{K::NoteLength, K::Random, K::Velocity} &&
                        m.owner == model::ModulatorOwner(model::OwnerMidiFx{2}) && m.routings.at(0).target == midi_fx_param(1, 0);
             return midi_kinds(a) == std::vector{K::Velocity, K::NoteLength, K::Random} &&
                    m.owner == model::ModulatorOwner(model::OwnerMidiFx{0}) && m.routings.at(0).target == midi_fx_param(2, 0);
         },
         [&](const Commands& c, bool edited) {
             const auto m = all_of<cmd::MoveMidiEffect>(c);
             return fixture.engine_rack_follows(c) && all_of<cmd::SetMidiEffectChain>(c).empty() && m.size() == 1 &&
                    m[0]->from == (edited ? 0u : 2u) && m[0]->to == (edited ? 2u : 0u);
         }},
        {"bypassing a MIDI effect",
         [](app::PlixApp& a) {
             a.document.state.tracks[0].data.midi_fx = {midi_slot(model::MidiFxKind::Chord), midi_slot(model::MidiFxKind::Velocity)};
         },
         [&] { ASSERT_TRUE(fixture.press("midi_fx_bypass_1")); },
         [](const app::PlixApp& a, bool edited) {
             const auto& m = a.document.state.tracks[0].data.midi_fx;
             return m.size() == 2 && !m[0].bypassed && m[1].bypassed == edited;
         },
         [](const Commands& c, bool edited) {
             const auto b = all_of<cmd::SetMidiEffectBypassed>(c);
             return all_of<cmd::SetMidiEffectChain>(c).empty() && b.size() == 1 && b[0]->track == 0 && b[0]->slot == 1 &&
                    b[0]->bypassed == edited;
         }},
        {"adding a MIDI effect from the add tile's menu",
         [](app::PlixApp& a) { a.document.state.tracks[0].data.midi_fx = {midi_slot(model::MidiFxKind::Chord)}; },
         [&] {
             ASSERT_TRUE(fixture.press("Add MIDI FX"));
             ASSERT_TRUE(fixture.press(fmt::format("{} {}", ui::icons::text(0xE2DE), "Note Echo")));
         },
         [](const app::PlixApp& a, bool edited) {
             using K = model::MidiFxKind;
             const auto& m = a.document.state.tracks[0].data.midi_fx;
             if (!edited) return midi_kinds(a) == std::vector{K::Chord};
             const auto d = devices::midi_fx_panels::kind_defaults(K::NoteDelay);
             return midi_kinds(a) == std::vector{K::Chord, K::NoteDelay} && !m[1].bypassed &&
                    m[1].parameters == std::vector<float>(d.begin(), d.end());
         },
         [](const Commands& c, bool edited) {
             if (!all_of<cmd::SetMidiEffectChain>(c).empty() || !all_of<cmd::MoveMidiEffect>(c).empty()) return false;
             const auto added = all_of<cmd::AddMidiEffect>(c);
             const auto removed = all_of<cmd::RemoveMidiEffect>(c);
             if (!edited) return added.empty() && removed.size() == 1 && removed[0]->slot == 1;
             return removed.empty() && added.size() == 1 && added[0]->track == 0 && added[0]->entry && added[0]->entry->effect &&
                    added[0]->fx_type == model::MidiFxType::of(model::MidiFxKind::NoteDelay);
         }},
        {"picking a built-in instrument for a track without one",
         [](app::PlixApp& a) { a.document.state.tracks[0].data.plugin_path.clear(); },
         [&] {
             ASSERT_TRUE(fixture.press("+ Instrument"));
             ASSERT_TRUE(fixture.press(devices::builtin_menu_label(devices::builtin_menu_entries()[1])));
         },
         [](const app::PlixApp& a, bool edited) {
             return a.document.state.tracks[0].data.plugin_path == (edited ? "builtin://polysynth" : "");
         },
         [](const Commands& c, bool edited) {
             const auto r = all_of<cmd::ReplaceTrackInstrument>(c);
             return r.size() == 1 && r[0]->plugin_path == (edited ? "builtin://polysynth" : "") && r[0]->instrument;
         }},
        {"turning a MIDI effect's knob",
         [](app::PlixApp& a) {
             const auto d = devices::midi_fx_panels::kind_defaults(model::MidiFxKind::Velocity);
             a.document.state.tracks[0].data.midi_fx = {
                 {model::MidiFxType::of(model::MidiFxKind::Velocity), false, std::vector<float>(d.begin(), d.end())}};
         },
         [&] { fixture.drag("Human", -30.0f); },
         [](const app::PlixApp& a, bool edited) {
             const float start = devices::midi_fx_panels::kind_defaults(model::MidiFxKind::Velocity)[6];
             const auto& p = a.document.state.tracks[0].data.midi_fx[0].parameters;
             return p.size() > 6 && (edited ? p[6] > start : p[6] == start);
         },
         [](const Commands& c, bool edited) {
             const float start = devices::midi_fx_panels::kind_defaults(model::MidiFxKind::Velocity)[6];
             const auto s = all_of<cmd::SetMidiEffectParam>(c);
             if (s.empty() || s.back()->param != 6) return false;
             return edited ? s.back()->value > start : s.size() == 1 && s[0]->value == start;
         }},
        {"adding a MIDI track by the grid's + MIDI",
         [&](app::PlixApp&) { fixture.panel = Panel::Grid; },
         [&] { ASSERT_TRUE(fixture.press("+ MIDI")); },
         [](const app::PlixApp& a, bool edited) { return a.document.state.tracks.size() == (edited ? 2u : 1u); },
         [](const Commands& c, bool edited) {
             return edited ? all_of<cmd::AddTrack>(c).size() == 1 : all_of<cmd::RemoveTrack>(c).size() == 1;
         }},
        {"adding an audio track by the grid's + Audio",
         [&](app::PlixApp&) { fixture.panel = Panel::Grid; },
         [&] { ASSERT_TRUE(fixture.press("+ Audio")); },
         [](const app::PlixApp& a, bool edited) {
             return a.document.state.tracks.size() == (edited ? 2u : 1u) &&
                    (!edited || a.document.state.tracks[1].data.sampler.has_value());
         },
         [](const Commands& c, bool edited) {
             return edited ? all_of<cmd::AddTrack>(c).size() == 1 : all_of<cmd::RemoveTrack>(c).size() == 1;
         }},
        {"renaming a scene in its menu, the menu then closed by a click beside it",
         [&](app::PlixApp& a) {
             a.document.state.scenes.assign(8, model::SceneData{});
             fixture.panel = Panel::Scenes;
         },
         [&] {
             ASSERT_TRUE(fixture.right_click("scene 0"));
             ASSERT_TRUE(fixture.press("scene name field"));
             fixture.type("Verse");
             fixture.ui->move_pointer(ImVec2(550, 880));
             fixture.step_frame();
             fixture.ui->press(true);
             fixture.step_frame();
             fixture.ui->press(false);
             fixture.step_frame();
         },
         [](const app::PlixApp& a, bool edited) { return a.document.state.scenes[0].name == (edited ? "Verse" : ""); },
         [](const Commands& c, bool edited) {
             // Each letter may reach the engine as it is typed; the last word is the whole name.
             const auto s = all_of<cmd::SetScene>(c);
             return !s.empty() && s.back()->scene == 0 && s.back()->name == (edited ? "Verse" : "");
         }},
        {"colouring a scene from its menu",
         [&](app::PlixApp& a) {
             a.document.state.scenes.assign(8, model::SceneData{});
             a.document.state.scenes[1].name = "Chorus";
             fixture.panel = Panel::Scenes;
         },
         [&] {
             ASSERT_TRUE(fixture.right_click("scene 1"));
             ASSERT_TRUE(fixture.press("swatch 0,0"));
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& sc = a.document.state.scenes[1];
             return sc.name == "Chorus" && sc.color.has_value() == edited;
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetScene>(c);
             return s.size() == 1 && s[0]->scene == 1 && s[0]->name == "Chorus" && s[0]->color.has_value() == edited;
         }},
        {"arming a track in the timeline's header",
         [&](app::PlixApp&) { fixture.panel = Panel::Timeline; },
         [&] { ASSERT_TRUE(fixture.press("arm:0")); },
         [](const app::PlixApp& a, bool edited) { return a.document.state.tracks[0].data.record_armed == edited; },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackRecordArm>(c);
             return s.size() == 1 && s[0]->track == 0 && s[0]->armed == edited;
         }},
        {"arming a track in the grid",
         [&](app::PlixApp&) { fixture.panel = Panel::Grid; },
         [&] { ASSERT_TRUE(fixture.press("arm 0")); },
         [](const app::PlixApp& a, bool edited) { return a.document.state.tracks[0].data.record_armed == edited; },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackRecordArm>(c);
             return s.size() == 1 && s[0]->track == 0 && s[0]->armed == edited;
         }},
        {"loading a sample onto a sampler track",
         [&](app::PlixApp& a) {
             ASSERT_TRUE(have_kick) << "sox makes the file";
             sampler_track(a);
         },
         [&] {
             auto ctx = app::session_context(*fixture.app);
             ASSERT_TRUE(session::sample_loading::load_audio_clip(ctx, nullptr, 0, kick));
         },
         [&](const app::PlixApp& a, bool edited) {
             const auto& t = a.document.state.tracks[0];
             const bool audio_clip = !t.slots.empty() && t.slots[0].clip.clip_type == model::ClipType::Audio &&
                                     t.slots[0].clip.sampler.source_path == kick;
             if (edited) return t.data.sampler && t.data.sampler->source_path == kick && t.data.name == "Kick" && audio_clip;
             return !t.data.sampler && t.data.name == "Drums" && !audio_clip;
         },
         [&](const Commands& c, bool edited) {
             const auto u = all_of<cmd::UpdateTrackSampler>(c);
             // The engine's sampler goes too: the track is given one without a sample.
             if (!edited) return named(c, "Drums") && u.size() == 1 && !sampler::has_sample(*u[0]->sampler);
             return named(c, "Kick") && u.size() == 1 && u[0]->sampler->source_path == kick;
         }},
        {"dropping a sample on a sampler track's clip slot",
         [&](app::PlixApp& a) {
             ASSERT_TRUE(have_kick) << "sox makes the file";
             sampler_track(a);
         },
         [&] {
             auto ctx = app::session_context(*fixture.app);
             ASSERT_TRUE(session::sample_loading::load_sample_for_clip_sampler(ctx, nullptr, 0, 2, kick));
         },
         [&](const app::PlixApp& a, bool edited) {
             const auto& t = a.document.state.tracks[0];
             const bool audio_clip = t.slots.size() > 2 && t.slots[2].clip.clip_type == model::ClipType::Audio &&
                                     t.slots[2].clip.sampler.source_path == kick;
             if (edited) return t.data.sampler && t.data.name == "Kick" && audio_clip;
             return !t.data.sampler && t.data.name == "Drums" && !audio_clip;
         },
         [&](const Commands& c, bool edited) { return named(c, edited ? "Kick" : "Drums"); }},
        {"loading a sample onto a clip slot in the background",
         [&](app::PlixApp& a) {
             ASSERT_TRUE(have_kick) << "sox makes the file";
             sampler_track(a);
             ASSERT_GT(a.document.state.tracks[0].slots.size(), 1u);
         },
         [&] {
             auto ctx = app::session_context(*fixture.app);
             ASSERT_TRUE(session::sample_loading::start_clip_sampler_load(ctx, 0, 1, kick));
             // The file is read on a job; each frame takes what has landed.
             const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             for (session::sample_loading::finish_sample_loads(ctx); session::sample_loading::loads_pending(ctx);
                  session::sample_loading::finish_sample_loads(ctx)) {
                 ASSERT_LT(std::chrono::steady_clock::now(), end) << "the load lands";
                 std::this_thread::sleep_for(std::chrono::milliseconds(2));
             }
         },
         [&](const app::PlixApp& a, bool edited) {
             const auto& s = a.document.state.tracks[0].slots.at(1);
             const bool audio_clip = s.clip.clip_type == model::ClipType::Audio && s.clip.sampler.source_path == kick;
             if (edited) return audio_clip && s.audio_cache && a.document.state.tracks[0].data.name == "Kick";
             return !audio_clip && !s.audio_cache && a.document.state.tracks[0].data.name == "Drums";
         },
         [&](const Commands& c, bool edited) {
             if (!named(c, edited ? "Kick" : "Drums")) return false;
             // The engine hears the load as the clip's sampler (and its length), a redo as the
             // clip put back whole with both; the clip without its sample goes whole.
             const auto samplers = all_of<cmd::SetClipSampler>(c);
             const auto clips = all_of<cmd::SetClip>(c);
             if (edited)
                 return samplers.size() + clips.size() == 1 &&
                        (samplers.empty() ? clips[0]->slot == 1 && clips[0]->clip && clips[0]->clip->sampler.source_path == kick
                                          : samplers[0]->track == 0 && samplers[0]->slot == 1 &&
                                                samplers[0]->sampler->source_path == kick);
             return samplers.empty() && clips.size() == 1 && clips[0]->slot == 1 && clips[0]->clip &&
                    clips[0]->clip->clip_type != model::ClipType::Audio && !sampler::has_sample(clips[0]->clip->sampler);
         }},
        {"switching the sample editor's trigger for the track's own sampler",
         [&](app::PlixApp& a) { in_sample_editor(a, 999); },
         [&] { ASSERT_TRUE(fixture.press("MIDI")); },
         [](const app::PlixApp& a, bool edited) {
             const auto& s = a.document.state.tracks[0].data.sampler;
             return s && s->trigger_mode == (edited ? model::TriggerMode::Midi : model::TriggerMode::Auto);
         },
         [](const Commands& c, bool edited) {
             const auto u = all_of<cmd::UpdateTrackSampler>(c);
             return u.size() == 1 && u[0]->sampler->trigger_mode == (edited ? model::TriggerMode::Midi : model::TriggerMode::Auto);
         }},
        {"dragging the sample's start marker in the sample editor",
         [&](app::PlixApp& a) { in_sample_editor(a, 999); },
         [&] {
             // The start marker stands at the waveform's left edge; the marker moves with the
             // pointer while it is held.
             fixture.step_frame();
             const auto* w = fixture.ui->window().widgets.find("waveform_main");
             ASSERT_NE(w, nullptr);
             ImVec2 p(w->min.x + 2.0f, w->center().y);
             fixture.ui->move_pointer(p);
             fixture.step_frame();
             fixture.ui->press(true);
             fixture.step_frame();
             for (int i = 0; i < 3; ++i) {
                 p.x += 30.0f;
                 fixture.ui->move_pointer(p);
                 fixture.step_frame();
             }
             fixture.ui->press(false);
             fixture.step_frame();
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& s = a.document.state.tracks[0].data.sampler;
             return s && (s->sample_start != 0) == edited;
         },
         [&](const Commands& c, bool edited) {
             const auto u = all_of<cmd::UpdateTrackSampler>(c);
             return u.size() == 1 && (u[0]->sampler->sample_start != 0) == edited &&
                    u[0]->sampler->sample_start == fixture.app->document.state.tracks[0].data.sampler->sample_start;
         }},
        {"switching the sample editor's trigger for a clip's sampler",
         [&](app::PlixApp& a) { in_sample_editor(a, 0); },
         [&] { ASSERT_TRUE(fixture.press("MIDI")); },
         [](const app::PlixApp& a, bool edited) {
             const auto& s = a.document.state.tracks[0].slots.at(0).clip.sampler;
             return s.trigger_mode == (edited ? model::TriggerMode::Midi : model::TriggerMode::Auto) &&
                    a.document.state.tracks[0].data.sampler->trigger_mode == model::TriggerMode::Auto;
         },
         [](const Commands& c, bool edited) {
             const auto want = edited ? model::TriggerMode::Midi : model::TriggerMode::Auto;
             const auto by_sampler = all_of<cmd::SetClipSampler>(c);
             const auto by_clip = all_of<cmd::SetClip>(c);
             const bool told = std::any_of(by_sampler.begin(), by_sampler.end(),
                                           [&](const cmd::SetClipSampler* x) { return x->slot == 0 && x->sampler->trigger_mode == want; }) ||
                               std::any_of(by_clip.begin(), by_clip.end(),
                                           [&](const cmd::SetClip* x) { return x->slot == 0 && x->clip->sampler.trigger_mode == want; });
             return told;
         }},
        {"arming a track by a controller bound to its arm",
         [](app::PlixApp& a) {
             namespace ml = midi_learn;
             a.windows.frame_logic.shared.midi_learn.rebuild_indexes(
                 {{ml::target::TrackArm{0}, ml::StoredBinding{{0, 20, std::nullopt, ml::CcMode::Absolute}, 0.0f, 1.0f}}});
         },
         [&] {
             app::update_logic::handle_midi_message(*fixture.app, app::update_logic::midi_msg::ControlChange{0, 20, 127});
             app::update_logic::run_controller_queues(*fixture.app);
         },
         [](const app::PlixApp& a, bool edited) { return a.document.state.tracks[0].data.record_armed == edited; },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackRecordArm>(c);
             return s.size() == 1 && s[0]->track == 0 && s[0]->armed == edited;
         }},
        {"switching a track's playback source in the timeline's header",
         [&](app::PlixApp&) { fixture.panel = Panel::Timeline; },
         [&] { ASSERT_TRUE(fixture.press("src:0")); },
         [](const app::PlixApp& a, bool edited) {
             return a.document.state.tracks[0].data.playback_source == (edited ? model::PlaybackSource::Session : model::PlaybackSource::Auto);
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackPlaybackSource>(c);
             return s.size() == 1 && s[0]->source == (edited ? model::PlaybackSource::Session : model::PlaybackSource::Auto);
         }},
        {"switching a track's playback source in the grid",
         [&](app::PlixApp& a) {
             a.document.state.tracks[0].data.playback_source = model::PlaybackSource::Session;
             fixture.panel = Panel::Grid;
         },
         [&] { ASSERT_TRUE(fixture.press("source 0")); },
         [](const app::PlixApp& a, bool edited) {
             return a.document.state.tracks[0].data.playback_source ==
                    (edited ? model::PlaybackSource::Arrangement : model::PlaybackSource::Session);
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackPlaybackSource>(c);
             return s.size() == 1 && s[0]->source == (edited ? model::PlaybackSource::Arrangement : model::PlaybackSource::Session);
         }},
        {"collapsing a track's row in the timeline's header",
         [&](app::PlixApp&) { fixture.panel = Panel::Timeline; },
         [&] { ASSERT_TRUE(fixture.press("collapse:0")); },
         [](const app::PlixApp& a, bool edited) { return a.document.state.tracks[0].data.collapsed == edited; },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackCollapsed>(c);
             return s.size() == 1 && s[0]->track == 0 && s[0]->collapsed == edited;
         }},
        {"opening a collapsed track's row in the timeline's header",
         [&](app::PlixApp& a) {
             a.document.state.tracks[0].data.collapsed = true;
             fixture.panel = Panel::Timeline;
         },
         [&] { ASSERT_TRUE(fixture.press("expand:0")); },
         [](const app::PlixApp& a, bool edited) { return a.document.state.tracks[0].data.collapsed != edited; },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackCollapsed>(c);
             return s.size() == 1 && s[0]->track == 0 && s[0]->collapsed != edited;
         }},
        {"dragging a track's row taller by its height handle in the timeline's header",
         [&](app::PlixApp& a) {
             a.document.state.tracks[0].data.height = 80.0f;
             fixture.panel = Panel::Timeline;
         },
         [&] { fixture.drag("resize_h:0", 30.0f); },
         [](const app::PlixApp& a, bool edited) {
             const float h = a.document.state.tracks[0].data.height;
             return edited ? h > 80.0f : h == 80.0f;
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackHeight>(c);
             if (s.empty() || s.back()->track != 0) return false;
             return edited ? s.back()->height > 80.0f : s.size() == 1 && s[0]->height == 80.0f;
         }},
        {"soloing a track in the grid",
         [&](app::PlixApp&) { fixture.panel = Panel::Grid; },
         [&] { ASSERT_TRUE(fixture.press("solo 0")); },
         [](const app::PlixApp& a, bool edited) { return a.document.state.tracks[0].data.solo == edited; },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackSolo>(c);
             return s.size() == 1 && s[0]->solo == edited;
         }},
        {"muting a track in the timeline's header",
         [&](app::PlixApp&) { fixture.panel = Panel::Timeline; },
         [&] { ASSERT_TRUE(fixture.press("mute:0")); },
         [](const app::PlixApp& a, bool edited) { return a.document.state.tracks[0].data.mute == edited; },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackMute>(c);
             return s.size() == 1 && s[0]->muted == edited;
         }},
        {"soloing a track in the timeline's header",
         [&](app::PlixApp&) { fixture.panel = Panel::Timeline; },
         [&] { ASSERT_TRUE(fixture.press("solo:0")); },
         [](const app::PlixApp& a, bool edited) { return a.document.state.tracks[0].data.solo == edited; },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackSolo>(c);
             return s.size() == 1 && s[0]->solo == edited;
         }},
        {"dragging a plug-in instrument's plain value",
         [&](app::PlixApp& a) {
             a.document.state.tracks[0].data.plugin_path = "/plugins/synth.clap";
             a.windows.frame_logic.shared.param_list = {{"Cutoff", 0.0, 1.0, 0.25, 3, 0}};
             fixture.panel = Panel::PlainValues;
         },
         [&] { fixture.drag("Cutoff", 0.0f, 30.0f); },
         [](const app::PlixApp& a, bool edited) {
             // Untouched, the value is the instrument's default, none of the track's own.
             const auto& p = a.document.state.tracks[0].data.parameters;
             const auto it = p.find(3);
             return edited ? it != p.end() && it->second > 0.25f : it == p.end();
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetInstrumentParam>(c);
             if (s.empty() || s.back()->param_id != 3) return false;
             return edited ? s.back()->value > 0.25f : s.size() == 1 && s[0]->value == 0.25f;
         }},
        {"dragging a track's fader in the timeline's header",
         [&](app::PlixApp& a) {
             a.document.state.tracks[0].data.height = 120.0f;
             a.document.state.tracks[0].data.volume = 1.0f;
             fixture.panel = Panel::Timeline;
         },
         [&] { fixture.drag("vol_fader:0", 0.0f, -30.0f); },
         [](const app::PlixApp& a, bool edited) {
             const float v = a.document.state.tracks[0].data.volume;
             return edited ? v < 1.0f : v == 1.0f;
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackVolume>(c);
             if (s.empty()) return false;
             return edited ? s.back()->volume < 1.0f : s.size() == 1 && s[0]->volume == 1.0f;
         }},
        {"soloing a track in the console's strip",
         [&](app::PlixApp&) { fixture.panel = Panel::Console; },
         [&] { ASSERT_TRUE(fixture.press("solo 0")); },
         [](const app::PlixApp& a, bool edited) { return a.document.state.tracks[0].data.solo == edited; },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackSolo>(c);
             return s.size() == 1 && s[0]->solo == edited;
         }},
        {"muting a track in the console's strip",
         [&](app::PlixApp&) { fixture.panel = Panel::Console; },
         [&] { ASSERT_TRUE(fixture.press("mute 0")); },
         [](const app::PlixApp& a, bool edited) { return a.document.state.tracks[0].data.mute == edited; },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackMute>(c);
             return s.size() == 1 && s[0]->muted == edited;
         }},
        {"dragging a track's trim in the console's strip",
         [&](app::PlixApp& a) {
             a.document.state.master_console.strip_show_trim = true;
             fixture.panel = Panel::Console;
         },
         [&] { fixture.drag("trim 0", 0.0f, 30.0f); },
         [](const app::PlixApp& a, bool edited) {
             const float t = a.document.state.tracks[0].data.trim;
             return edited ? t > 1.0f : t == 1.0f;
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackTrim>(c);
             if (s.empty()) return false;
             return edited ? s.back()->trim > 1.0f : s.size() == 1 && s[0]->trim == 1.0f;
         }},
        {"dragging a track's fader in the console's strip",
         [&](app::PlixApp& a) {
             a.document.state.tracks[0].data.volume = 0.5f;
             fixture.panel = Panel::Console;
         },
         [&] { fixture.drag("track fader 0", -40.0f); },
         [](const app::PlixApp& a, bool edited) {
             const float v = a.document.state.tracks[0].data.volume;
             return edited ? v > 0.5f : v == 0.5f;
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackVolume>(c);
             if (s.empty()) return false;
             return edited ? s.back()->volume > 0.5f : s.size() == 1 && s[0]->volume == 0.5f;
         }},
        {"dragging the master fader in the console",
         [&](app::PlixApp& a) {
             a.document.state.master_volume = 0.5f;
             fixture.panel = Panel::Console;
         },
         [&] { fixture.drag("master fader", -40.0f); },
         [](const app::PlixApp& a, bool edited) {
             const float v = a.document.state.master_volume;
             return edited ? v > 0.5f : v == 0.5f;
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetMasterVolume>(c);
             if (s.empty()) return false;
             return edited ? s.back()->volume > 0.5f : s.size() == 1 && s[0]->volume == 0.5f;
         }},
        {"switching a track's insert off in the console's strip",
         [&](app::PlixApp& a) {
             a.document.state.tracks[0].data.fx_slots = {slot("Chorus"), slot("Limiter")};
             fixture.panel = Panel::Console;
         },
         [&] { ASSERT_TRUE(fixture.press("track insert 0 1 bypass")); },
         [](const app::PlixApp& a, bool edited) {
             const auto& f = a.document.state.tracks[0].data.fx_slots;
             return f.size() == 2 && !f[0].bypass && f[1].bypass == edited;
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackEffectEnabled>(c);
             return s.size() == 1 && s[0]->slot == 1 && s[0]->enabled == !edited && all_of<cmd::RemoveTrackEffect>(c).empty();
         }},
        {"switching a return bus's insert off in the console's strip",
         [&](app::PlixApp& a) {
             a.document.state.return_buses[0].fx = {slot("Chorus")};
             fixture.panel = Panel::Console;
         },
         [&] { ASSERT_TRUE(fixture.press("return insert 0 0 bypass")); },
         [](const app::PlixApp& a, bool edited) { return a.document.state.return_buses[0].fx.at(0).bypass == edited; },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetReturnBusEffectEnabled>(c);
             return s.size() == 1 && s[0]->enabled == !edited;
         }},
        {"switching the master's insert off in the console's strip",
         [&](app::PlixApp& a) {
             a.document.state.master_fx = {slot("Chorus")};
             fixture.panel = Panel::Console;
         },
         [&] { ASSERT_TRUE(fixture.press("master insert 0 bypass")); },
         [](const app::PlixApp& a, bool edited) { return a.document.state.master_fx.at(0).bypass == edited; },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetMasterEffectEnabled>(c);
             return s.size() == 1 && s[0]->enabled == !edited;
         }},
        {"removing a track's insert in the console's strip with its own modulator",
         [&](app::PlixApp& a) {
             a.document.state.tracks[0].data.fx_slots = {slot("Chorus"), slot("Limiter")};
             a.document.state.tracks[0].modulators = {lfo_on(model::OwnerFx{0}, "Wobble", {fx_param(1, 0)})};
             fixture.panel = Panel::Console;
         },
         [&] { ASSERT_TRUE(fixture.press("track insert 0 0 remove")); },
         [](const app::PlixApp& a, bool edited) {
             const auto& t = a.document.state.tracks[0];
             return edited ? fx_names(t.data.fx_slots) == Names{"Limiter"} && t.modulators.empty()
                           : fx_names(t.data.fx_slots) == Names{"Chorus", "Limiter"} && t.modulators.size() == 1;
         },
         [&](const Commands& c, bool edited) {
             if (!fixture.engine_rack_follows(c)) return false;
             if (edited) return all_of<cmd::RemoveTrackEffect>(c).size() == 1;
             return all_of<cmd::AddTrackEffect>(c).size() == 1 && all_of<cmd::AddModulator>(c).size() == 1;
         }},
        {"removing a master insert in the console's strip",
         [&](app::PlixApp& a) {
             a.document.state.master_fx = {slot("Chorus"), slot("Limiter")};
             fixture.panel = Panel::Console;
         },
         [&] { ASSERT_TRUE(fixture.press("master insert 1 remove")); },
         [](const app::PlixApp& a, bool edited) {
             return fx_names(a.document.state.master_fx) == (edited ? Names{"Chorus"} : Names{"Chorus", "Limiter"});
         },
         [](const Commands& c, bool edited) {
             if (edited) return all_of<cmd::RemoveMasterEffect>(c).size() == 1;
             return all_of<cmd::AddMasterEffect>(c).size() == 1;
         }},
        {"adding a built-in effect from the console strip's Add FX menu",
         [&](app::PlixApp& a) {
             a.document.state.tracks[0].data.fx_slots = {slot("Limiter", {0.75f})};
             fixture.panel = Panel::Console;
         },
         [&] {
             ASSERT_TRUE(fixture.press("track_strip_add_fx_0"));
             fixture.step_frame();  // a combo's list takes its place in the frame after it opened
             ASSERT_TRUE(fixture.press("Delay"));
         },
         [&](const app::PlixApp& a, bool edited) { return track_fx(a) == (edited ? Names{"Limiter", "Delay"} : Names{"Limiter"}); },
         [](const Commands& c, bool edited) {
             if (edited) return all_of<cmd::AddTrackEffect>(c).size() == 1;
             const auto r = all_of<cmd::RemoveTrackEffect>(c);
             return r.size() == 1 && r[0]->slot == 1;
         }},
        {"renaming a track in the console's strip",
         [&](app::PlixApp& a) {
             a.windows.master_console.rename_track = 0;
             a.windows.master_console.rename_buffer = "Lead";
             fixture.panel = Panel::Console;
         },
         [&] {
             // The field takes the keyboard in its first frames; a click beside it ends it.
             fixture.step_frame();
             fixture.step_frame();
             fixture.ui->move_pointer(ImVec2(1500, 880));
             fixture.step_frame();
             fixture.ui->press(true);
             fixture.step_frame();
             fixture.ui->press(false);
             fixture.step_frame();
         },
         [](const app::PlixApp& a, bool edited) { return (a.document.state.tracks[0].data.name == "Lead") == edited; },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackName>(c);
             return s.size() == 1 && (s[0]->name == "Lead") == edited;
         }},
        {"turning a track's send in the session mixer's strip",
         [&](app::PlixApp& a) {
             a.document.state.tracks[0].data.send_levels = {0.25f};
             a.view.session.show_strip_sends = true;
             fixture.panel = Panel::Mixer;
         },
         [&] { fixture.drag("send_0_0", -40.0f); },
         [](const app::PlixApp& a, bool edited) {
             const float v = a.document.state.tracks[0].data.send_levels.at(0);
             return edited ? v > 0.25f : v == 0.25f;
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackSendLevel>(c);
             if (s.empty()) return false;
             return edited ? s.back()->level > 0.25f : s.size() == 1 && s[0]->level == 0.25f && s[0]->return_bus == 0;
         }},
        {"turning a track's send in the console's strip",
         [&](app::PlixApp& a) {
             a.document.state.tracks[0].data.send_levels = {0.25f};
             fixture.panel = Panel::Console;
         },
         [&] { fixture.drag("send 0 0", -40.0f); },
         [](const app::PlixApp& a, bool edited) {
             const float v = a.document.state.tracks[0].data.send_levels.at(0);
             return edited ? v > 0.25f : v == 0.25f;
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackSendLevel>(c);
             if (s.empty()) return false;
             return edited ? s.back()->level > 0.25f : s.size() == 1 && s[0]->level == 0.25f;
         }},
        {"switching a track's send to pre-fader in the console's strip",
         [&](app::PlixApp& a) {
             a.document.state.tracks[0].data.send_levels = {0.25f};
             a.document.state.tracks[0].data.send_pre_fader = {false};
             fixture.panel = Panel::Console;
         },
         [&] { ASSERT_TRUE(fixture.press("send pre 0 0")); },
         [](const app::PlixApp& a, bool edited) { return a.document.state.tracks[0].data.send_pre_fader.at(0) == edited; },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackSendPreFader>(c);
             return s.size() == 1 && s[0]->pre_fader == edited && s[0]->return_bus == 0;
         }},
        {"dragging a return bus's fader in the console",
         [&](app::PlixApp& a) {
             a.document.state.return_buses[0].volume = 0.5f;
             fixture.panel = Panel::Console;
         },
         [&] { fixture.drag("return fader 0", -40.0f); },
         [](const app::PlixApp& a, bool edited) {
             const float v = a.document.state.return_buses[0].volume;
             return edited ? v > 0.5f : v == 0.5f;
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetReturnBusLevel>(c);
             if (s.empty()) return false;
             return edited ? s.back()->level > 0.5f : s.size() == 1 && s[0]->level == 0.5f && s[0]->return_bus == 0;
         }},
        {"turning a return bus's volume in the return bus panel",
         [&](app::PlixApp& a) {
             a.document.state.return_buses[0].volume = 0.5f;
             fixture.panel = Panel::Returns;
         },
         [&] { fixture.drag("return_vol_0", -40.0f); },
         [](const app::PlixApp& a, bool edited) {
             const float v = a.document.state.return_buses[0].volume;
             return edited ? v > 0.5f : v == 0.5f;
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetReturnBusLevel>(c);
             if (s.empty()) return false;
             return edited ? s.back()->level > 0.5f : s.size() == 1 && s[0]->level == 0.5f;
         }},
        {"adding a return bus with the return panel's + Return",
         [&](app::PlixApp&) { fixture.panel = Panel::Returns; },
         [&] { ASSERT_TRUE(fixture.press("+ Return")); },
         [](const app::PlixApp& a, bool edited) {
             const auto& b = a.document.state.return_buses;
             return edited ? b.size() == 2 && b[1].name == "Return 2" && b[1].volume == 1.0f : b.size() == 1;
         },
         [](const Commands& c, bool edited) {
             const auto added = all_of<cmd::AddReturnBus>(c);
             const auto removed = all_of<cmd::RemoveReturnBus>(c);
             if (edited) return added.size() == 1 && added[0]->name == "Return 2" && removed.empty();
             // The newest bus is the engine's last.
             return added.empty() && removed.size() == 1 && removed[0]->return_bus == 1;
         }},
        {"removing a return bus that another follows, with its chain, rack, level and the sends to it",
         [&](app::PlixApp& a) {
             auto& s = a.document.state;
             s.return_buses.resize(2);
             s.return_buses[0].name = "Room";
             s.return_buses[0].volume = 0.4f;
             s.return_buses[0].fx = {slot("Chorus")};
             s.return_buses[0].modulators = {lfo_on(model::OwnerFx{0}, "Sway", {return_fx_param(0, 0, 1)})};
             s.return_buses[1].name = "Hall";
             s.return_buses[1].fx = {slot("Limiter")};
             auto& t = s.tracks[0];
             t.data.send_levels = {0.3f, 0.6f};
             t.data.send_pre_fader = {true, false};
             t.modulators = {lfo_on(model::OwnerInstrument{}, "Pulse", {return_fx_param(0, 0, 0), return_fx_param(1, 0, 2)})};
             fixture.panel = Panel::Returns;
         },
         [&] { ASSERT_TRUE(fixture.press("remove return 0")); },
         [](const app::PlixApp& a, bool edited) {
             const auto& s = a.document.state;
             const auto& t = s.tracks[0];
             const auto& pulse = t.modulators.at(0).routings;
             if (edited)
                 return s.return_buses.size() == 2 - 1 && s.return_buses[0].name == "Hall" &&
                        t.data.send_levels == std::vector<float>{0.6f} && t.data.send_pre_fader == std::vector<bool>{false} &&
                        pulse.size() == 1 && pulse[0].target == return_fx_param(0, 0, 2);
             if (s.return_buses.size() != 2) return false;
             const auto& room = s.return_buses[0];
             return room.name == "Room" && s.return_buses[1].name == "Hall" && room.volume == 0.4f &&
                    fx_names(room.fx) == Names{"Chorus"} && room.modulators.size() == 1 &&
                    room.modulators[0].name == "Sway" && fx_names(s.return_buses[1].fx) == Names{"Limiter"} &&
                    t.data.send_levels == std::vector<float>{0.3f, 0.6f} &&
                    t.data.send_pre_fader == std::vector<bool>{true, false} && pulse.size() == 2 &&
                    pulse[0].target == return_fx_param(0, 0, 0) && pulse[1].target == return_fx_param(1, 0, 2);
         },
         [](const Commands& c, bool edited) {
             const auto removed = all_of<cmd::RemoveReturnBus>(c);
             const auto added = all_of<cmd::AddReturnBus>(c);
             if (edited) return removed.size() == 1 && removed[0]->return_bus == 0 && added.empty();
             // The engine adds at the end: the bus after it (now the first) goes, and both come back in order.
             if (removed.size() != 1 || removed[0]->return_bus != 0 || added.size() != 2 || added[0]->name != "Room" ||
                 added[1]->name != "Hall")
                 return false;
             const auto levels = all_of<cmd::SetReturnBusLevel>(c);
             const bool level = std::any_of(levels.begin(), levels.end(), [](const auto* l) { return l->return_bus == 0 && l->level == 0.4f; });
             const auto chains = all_of<cmd::SetReturnBusEffectChain>(c);
             const auto sends = all_of<cmd::SetTrackSendLevel>(c);
             const auto sent_to = [&](std::uint64_t bus, float v) {
                 return std::any_of(sends.begin(), sends.end(), [&](const auto* x) { return x->track == 0 && x->return_bus == bus && x->level == v; });
             };
             const auto pre = all_of<cmd::SetTrackSendPreFader>(c);
             const bool pre_room = std::any_of(pre.begin(), pre.end(), [](const auto* x) { return x->return_bus == 0 && x->pre_fader; });
             // The bus's own modulator comes back into its rack, and the track's routings into both buses.
             const auto mods = all_of<cmd::AddModulator>(c);
             const bool sway = std::any_of(mods.begin(), mods.end(), [](const auto* m) { return m->rack.kind == 1 && m->rack.index == 0; });
             const auto routes = all_of<cmd::AddModRouting>(c);
             const auto routed = [&](std::uint64_t bus) {
                 return std::any_of(routes.begin(), routes.end(), [&](const auto* r) {
                     return r->rack.kind == 0 && r->target.return_index == bus &&
                            r->target.type == static_cast<std::uint32_t>(commands::RouteKind::ReturnFxParam);
                 });
             };
             return level && chains.size() == 2 && sent_to(0, 0.3f) && sent_to(1, 0.6f) && pre_room && sway && routed(0) &&
                    routed(1);
         }},
        {"removing a return bus that another follows, both with automation lanes",
         [&](app::PlixApp& a) {
             auto& s = a.document.state;
             s.return_buses.resize(2);
             s.return_buses[0].name = "Room";
             s.return_buses[0].fx = {slot("Chorus")};
             s.return_buses[0].automation.lanes = {fx_lane(0, 2, 0.25f)};
             s.return_buses[1].name = "Hall";
             s.return_buses[1].fx = {slot("Limiter")};
             s.return_buses[1].automation.lanes = {fx_lane(0, 1, 0.75f)};
             fixture.panel = Panel::Returns;
         },
         [&] { ASSERT_TRUE(fixture.press("remove return 0")); },
         [](const app::PlixApp& a, bool edited) {
             const auto& b = a.document.state.return_buses;
             if (edited) return b.size() == 1 && b[0].name == "Hall" && b[0].automation.lanes == std::vector{fx_lane(0, 1, 0.75f)};
             return b.size() == 2 && b[0].automation.lanes == std::vector{fx_lane(0, 2, 0.25f)} &&
                    b[1].automation.lanes == std::vector{fx_lane(0, 1, 0.75f)};
         },
         [](const Commands& c, bool edited) {
             const auto removed = all_of<cmd::RemoveReturnBus>(c);
             const auto added = all_of<cmd::AddReturnBus>(c);
             if (edited) return removed.size() == 1 && removed[0]->return_bus == 0 && added.empty();
             // Each bus made again brings its own lanes to the engine.
             const auto lanes_of = [&](std::size_t k) {
                 return added[k]->record ? added[k]->record->automation.lanes : std::vector<model::AutomationLane>{};
             };
             return added.size() == 2 && lanes_of(0) == std::vector{fx_lane(0, 2, 0.25f)} &&
                    lanes_of(1) == std::vector{fx_lane(0, 1, 0.75f)};
         }},
        {"removing a return bus's plug-in effect",
         [&](app::PlixApp& a) {
             fixture.load_plugins_as_kept_state(*plugin.plugin_path);
             a.document.state.return_buses[0].fx = {slot("Chorus"), plugin};
             a.view.panels.device_focus = 1;
         },
         [&] { ASSERT_TRUE(fixture.press("fx_remove_1")); },
         [&](const app::PlixApp& a, bool edited) {
             const auto& fx = a.document.state.return_buses[0].fx;
             if (edited) return fx_names(fx) == Names{"Chorus"};
             return fx_names(fx) == Names{"Chorus", "Kept State"} && fx[1] == plugin;
         },
         [&](const Commands& c, bool edited) {
             if (edited) {
                 const auto r = all_of<cmd::RemoveReturnBusEffect>(c);
                 return r.size() == 1 && r[0]->slot == 1;
             }
             // A placeholder holds its slot until the plug-in, loaded again with the values it
             // had, takes its place.
             const auto loaded = all_of<cmd::AddReturnBusEffectNode>(c);
             return all_of<cmd::AddReturnBusEffect>(c).size() == 1 && loaded.size() == 1 && loaded[0]->return_bus == 0 &&
                    loaded[0]->slot == 1u && loaded[0]->effect && loaded[0]->effect->get_state().values == plugin.values;
         }},
        {"removing a return bus whose chain holds a plug-in effect",
         [&](app::PlixApp& a) {
             fixture.load_plugins_as_kept_state(*plugin.plugin_path);
             auto& s = a.document.state;
             s.return_buses.resize(2);
             s.return_buses[0].name = "Room";
             s.return_buses[0].fx = {plugin, slot("Chorus")};
             s.return_buses[1].name = "Hall";
             s.return_buses[1].fx = {slot("Limiter")};
             fixture.panel = Panel::Returns;
         },
         [&] { ASSERT_TRUE(fixture.press("remove return 0")); },
         [&](const app::PlixApp& a, bool edited) {
             const auto& b = a.document.state.return_buses;
             if (edited) return b.size() == 1 && b[0].name == "Hall";
             return b.size() == 2 && b[0].name == "Room" && fx_names(b[0].fx) == Names{"Kept State", "Chorus"} && b[0].fx[0] == plugin &&
                    fx_names(b[1].fx) == Names{"Limiter"};
         },
         [&](const Commands& c, bool edited) {
             if (edited) return all_of<cmd::RemoveReturnBus>(c).size() == 1;
             // The bus's chain comes back with a pass-through of the plug-in's kind in its slot, not
             // a built-in effect fed the plug-in's state, and the plug-in loads into it.
             const auto chains = all_of<cmd::SetReturnBusEffectChain>(c);
             const auto room = std::find_if(chains.begin(), chains.end(), [](const auto* x) { return x->return_bus == 0; });
             const auto loaded = all_of<cmd::AddReturnBusEffectNode>(c);
             return room != chains.end() && (*room)->slots.size() == 2 && (*room)->slots[0].kind == model::FxKind::Clap &&
                    loaded.size() == 1 && loaded[0]->return_bus == 0 && loaded[0]->slot == 0u && loaded[0]->effect &&
                    loaded[0]->effect->get_state().values == plugin.values;
         }},
        {"turning the master panel's volume",
         [&](app::PlixApp& a) {
             a.document.state.master_volume = 0.5f;
             fixture.panel = Panel::Master;
         },
         [&] { fixture.drag("master volume", -30.0f); },
         [](const app::PlixApp& a, bool edited) {
             const float v = a.document.state.master_volume;
             return edited ? v > 0.5f : v == 0.5f;
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetMasterVolume>(c);
             if (s.empty()) return false;
             return edited ? s.back()->volume > 0.5f : s.size() == 1 && s[0]->volume == 0.5f;
         }},
        {"switching the master panel's effect off",
         [&](app::PlixApp& a) {
             a.document.state.master_fx = {slot("Chorus")};
             fixture.panel = Panel::Master;
         },
         [&] { ASSERT_TRUE(fixture.press("master fx bypass 0")); },
         [](const app::PlixApp& a, bool edited) { return a.document.state.master_fx.at(0).bypass == edited; },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetMasterEffectEnabled>(c);
             return s.size() == 1 && s[0]->enabled == !edited;
         }},
        {"dragging a track's trim in the mixer strip",
         [&](app::PlixApp& a) {
             a.view.session.show_strip_pan_trim = true;
             fixture.panel = Panel::Mixer;
         },
         [&] { fixture.drag("mixer_trim_slider0", 0.0f, 30.0f); },
         [](const app::PlixApp& a, bool edited) {
             const float t = a.document.state.tracks[0].data.trim;
             return edited ? t > 1.0f : t == 1.0f;
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackTrim>(c);
             if (s.empty()) return false;
             return edited ? s.back()->trim > 1.0f : s.size() == 1 && s[0]->trim == 1.0f;
         }},
        {"switching an effect off in the mixer strip's effect list",
         [&](app::PlixApp& a) {
             a.document.state.tracks[0].data.fx_slots = {slot("Chorus")};
             fixture.panel = Panel::Mixer;
         },
         [&] { ASSERT_TRUE(fixture.press("fx bypass 0 0")); },
         [](const app::PlixApp& a, bool edited) { return a.document.state.tracks[0].data.fx_slots.at(0).bypass == edited; },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackEffectEnabled>(c);
             return s.size() == 1 && s[0]->enabled == !edited;
         }},
        {"switching an effect off in the session's return bus column",
         [&](app::PlixApp& a) {
             a.document.state.return_buses[0].fx = {slot("Chorus")};
             fixture.panel = Panel::Returns;
         },
         [&] { ASSERT_TRUE(fixture.press("return fx bypass 0 0")); },
         [](const app::PlixApp& a, bool edited) { return a.document.state.return_buses[0].fx.at(0).bypass == edited; },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetReturnBusEffectEnabled>(c);
             return s.size() == 1 && s[0]->enabled == !edited;
         }},
        {"resetting a synthesizer by its preset row's Init",
         [&](app::PlixApp& a) {
             fixture.show_instrument_editor(a, "builtin://polysynth");
             a.document.state.tracks[0].data.parameters = {{cutoff, cutoff_default + 1000.0f}};
         },
         [&] { ASSERT_TRUE(fixture.press("Init")); },
         [&](const app::PlixApp& a, bool edited) {
             const auto& p = a.document.state.tracks[0].data.parameters;
             const auto it = p.find(cutoff);
             return it != p.end() && it->second == (edited ? cutoff_default : cutoff_default + 1000.0f);
         },
         [&](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetInstrumentParam>(c);
             return std::count_if(s.begin(), s.end(), [&](const cmd::SetInstrumentParam* p) {
                        return p->param_id == cutoff && p->value == (edited ? cutoff_default : cutoff_default + 1000.0f);
                    }) == 1;
         }},
        {"switching an effect's toggle (the delay's Ping Pong)",
         [](app::PlixApp& a) {
             for (const auto& row : devices::fx::builtin_fx_rows())
                 if (row.kind == model::FxKind::Delay) a.document.state.tracks[0].data.fx_slots = {devices::fx::builtin_slot(row)};
             a.document.state.tracks[0].data.fx_slots.at(0).values.at(3) = 0.0f;
         },
         [&] { ASSERT_TRUE(fixture.press("Ping Pong")); },
         [](const app::PlixApp& a, bool edited) {
             return a.document.state.tracks[0].data.fx_slots.at(0).values.at(3) == (edited ? 1.0f : 0.0f);
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackEffectParam>(c);
             return s.size() == 1 && s[0]->param == 3 && s[0]->value == (edited ? 1.0f : 0.0f);
         }},
        {"switching the scratch deck to Transpose",
         [&](app::PlixApp& a) { fixture.show_instrument_editor(a, "builtin://scratch-deck"); },
         [&] { ASSERT_TRUE(fixture.press("Transpose")); },
         [](const app::PlixApp& a, bool edited) {
             const auto& p = a.document.state.tracks[0].data.parameters;
             const auto it = p.find(synth_panels::scratch_deck::play_mode_param);
             return edited ? it != p.end() && it->second == 1.0f : it == p.end();
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetInstrumentParam>(c);
             return s.size() == 1 && s[0]->param_id == synth_panels::scratch_deck::play_mode_param &&
                    s[0]->value == (edited ? 1.0f : 0.0f);
         }},
        // The track settings menu's and the timeline header's group, freeze and routing edits.
        {"making a track a group bus in its track settings",
         [&](app::PlixApp&) { fixture.panel = Panel::Grid; },
         [&] { settings_press("Group / Bus track"); },
         [](const app::PlixApp& a, bool edited) { return a.document.state.tracks[0].data.is_group == edited; },
         [](const Commands& c, bool edited) {
             const auto g = all_of<cmd::SetTrackIsGroup>(c);
             return g.size() == 1 && g[0]->track == 0 && g[0]->is_group == edited;
         }},
        {"clearing a group bus in its track settings, which lets go of its members",
         [&](app::PlixApp& a) { with_member(a, Panel::Grid); },
         [&] { settings_press("Group / Bus track"); },
         member_released, member_release_told},
        {"unfreezing a track in its track settings",
         [&](app::PlixApp& a) { frozen_track(a, Panel::Grid); },
         [&] { settings_press("\u2744 Unfreeze Track"); },
         unfrozen, unfreeze_told},
        {"picking another track's sound as a track's audio input",
         [&](app::PlixApp& a) { second_track(a, "Two", false); },
         [&] {
             ASSERT_TRUE(fixture.press("audio input 0"));
             fixture.step_frame();
             ASSERT_TRUE(fixture.press("audio input Two / Main"));
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& s = a.document.state;
             const auto* aux = std::get_if<model::TrackAudioSource::AuxOutput>(&s.tracks[0].data.audio_source.source);
             return edited ? aux && aux->source_track_id == s.tracks[1].id && aux->bus_index == 0 : !aux;
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackAudioSource>(c);
             return s.size() == 1 && s[0]->track == 0 &&
                    std::holds_alternative<model::TrackAudioSource::AuxOutput>(s[0]->source.source) == edited;
         }},
        {"picking a group bus as a track's audio output",
         [&](app::PlixApp& a) { second_track(a, "Bus", true); },
         [&] {
             ASSERT_TRUE(fixture.press("audio output 0"));
             fixture.step_frame();
             ASSERT_TRUE(fixture.press("audio output Bus"));
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& s = a.document.state;
             return s.tracks[0].data.group_target == (edited ? std::optional<Uuid>(s.tracks[1].id) : std::nullopt);
         },
         [&](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackGroupTarget>(c);
             const Uuid bus = fixture.app->document.state.tracks[1].id;
             return s.size() == 1 && s[0]->track == 0 && s[0]->group_target == (edited ? std::optional<Uuid>(bus) : std::nullopt);
         }},
        {"switching a track's MIDI out on",
         [&](app::PlixApp&) { fixture.panel = Panel::Routing; },
         [&] { ASSERT_TRUE(fixture.press("midi out 0")); },
         [](const app::PlixApp& a, bool edited) {
             const auto& m = a.document.state.tracks[0].data.midi_output;
             return edited ? m && m->enabled : !m || !m->enabled;
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackMidiOutput>(c);
             return s.size() == 1 && s[0]->track == 0 && s[0]->config.enabled == edited;
         }},
        {"dragging a track's MIDI out channel",
         [&](app::PlixApp& a) {
             a.document.state.tracks[0].data.midi_output = model::MidiOutputConfig{true, "", 0, false};
             fixture.panel = Panel::Routing;
         },
         [&] { fixture.drag("midi channel 0", 0.0f, 30.0f); },
         [](const app::PlixApp& a, bool edited) {
             const auto& m = a.document.state.tracks[0].data.midi_output;
             return m && m->enabled && (edited ? m->channel > 0 : m->channel == 0);
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackMidiOutput>(c);
             if (s.empty()) return false;
             return edited ? s.back()->config.channel > 0 : s.size() == 1 && s[0]->config.channel == 0;
         }},
        {"converting a track to a group in the timeline's header",
         [&](app::PlixApp&) { fixture.panel = Panel::Timeline; },
         [&] {
             ASSERT_TRUE(fixture.right_click("hdr_ctx:0"));
             ASSERT_TRUE(fixture.press("Convert to Group"));
         },
         [](const app::PlixApp& a, bool edited) { return a.document.state.tracks[0].data.is_group == edited; },
         [](const Commands& c, bool edited) {
             const auto g = all_of<cmd::SetTrackIsGroup>(c);
             return g.size() == 1 && g[0]->track == 0 && g[0]->is_group == edited;
         }},
        {"converting a group back to a track in the timeline's header, which lets go of its members",
         [&](app::PlixApp& a) { with_member(a, Panel::Timeline); },
         [&] {
             ASSERT_TRUE(fixture.right_click("hdr_ctx:0"));
             ASSERT_TRUE(fixture.press("Convert to Track"));
         },
         member_released, member_release_told},
        {"indenting a track in the timeline's header",
         [&](app::PlixApp&) { fixture.panel = Panel::Timeline; },
         [&] {
             ASSERT_TRUE(fixture.right_click("hdr_ctx:0"));
             ASSERT_TRUE(fixture.press("Indent (Move into Group)"));
         },
         [](const app::PlixApp& a, bool edited) { return a.document.state.tracks[0].data.depth == (edited ? 1u : 0u); },
         // The engine keeps no nesting: it is the timeline's to draw.
         [](const Commands&, bool) { return true; }},
        {"outdenting a track in the timeline's header",
         [&](app::PlixApp& a) {
             a.document.state.tracks[0].data.depth = 2;
             fixture.panel = Panel::Timeline;
         },
         [&] {
             ASSERT_TRUE(fixture.right_click("hdr_ctx:0"));
             ASSERT_TRUE(fixture.press("Outdent (Remove from Group)"));
         },
         [](const app::PlixApp& a, bool edited) { return a.document.state.tracks[0].data.depth == (edited ? 1u : 2u); },
         [](const Commands&, bool) { return true; }},
        {"unfreezing a track in the timeline's header",
         [&](app::PlixApp& a) { frozen_track(a, Panel::Timeline); },
         [&] {
             ASSERT_TRUE(fixture.right_click("hdr_ctx:0"));
             ASSERT_TRUE(fixture.press("\u2744 Unfreeze Track"));
         },
         unfrozen, unfreeze_told},
        {"unfreezing a track in a clip slot's menu",
         [&](app::PlixApp& a) { frozen_track(a, Panel::Grid); },
         [&] {
             ASSERT_TRUE(fixture.right_click("slot 0 0"));
             ASSERT_TRUE(fixture.press("\u2744 Unfreeze Track"));
         },
         unfrozen, unfreeze_told},
        {"dragging the tempo in the timeline's toolbar",
         [&](app::PlixApp& a) {
             a.document.state.bpm = 120.0f;
             auto clip = model::ArrangementClip::make_default();
             clip.start_time.samples = 96000;
             clip.length.samples = 48000;
             a.document.state.tracks[0].data.arrangement.clips = {clip};
             fixture.panel = Panel::Timeline;
         },
         [&] { fixture.drag("bpm", 0.0f, 30.0f); },
         [](const app::PlixApp& a, bool edited) {
             const auto& s = a.document.state;
             const auto start = s.tracks[0].data.arrangement.clips.at(0).start_time.samples;
             // The clip keeps its place in beats: it starts sooner at a faster tempo.
             return edited ? s.bpm > 120.0f && start < 96000 : s.bpm == 120.0f;
         },
         [](const Commands& c, bool edited) {
             const auto b = all_of<cmd::SetBpm>(c);
             // The engine takes the clips' places as the record holds them once the edit is over.
             const auto clips = all_of<cmd::SetArrangementClips>(c);
             if (b.empty() || clips.empty()) return false;
             return edited ? b.back()->bpm > 120.0f : b.size() == 1 && b[0]->bpm == 120.0f;
         }},
        // The instrument editors' own controls, and the modulators' and clips' own editors.
        {"dragging the drum synthesizer's morph",
         [&](app::PlixApp& a) { fixture.show_instrument_editor(a, "builtin://zirka"); },
         [&] { fixture.drag("morph", 0.0f, 40.0f); },
         [](const app::PlixApp& a, bool edited) {
             const auto& p = a.document.state.tracks[0].data.parameters;
             const auto it = p.find(drum_morph);
             return edited ? it != p.end() && it->second > 0.0f : it == p.end();
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetInstrumentParam>(c);
             if (s.empty() || s.back()->param_id != drum_morph) return false;
             return edited ? s.back()->value > 0.0f : s.size() == 1 && s[0]->value == 0.0f;
         }},
        {"turning a drum channel's level on the sequencer page",
         [&](app::PlixApp& a) { fixture.show_instrument_editor(a, "builtin://zirka"); },
         [&] {
             fixture.step_frame();
             if (!fixture.ui->window().widgets.find("level_0")) ASSERT_TRUE(fixture.press("Seq"));
             fixture.drag("level_0", -30.0f);
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& p = a.document.state.tracks[0].data.parameters;
             const auto it = p.find(devices::zirkan_param_id(105, 0));
             return edited ? it != p.end() && it->second != 0.8f : it == p.end();
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetInstrumentParam>(c);
             if (s.empty() || s.back()->param_id != devices::zirkan_param_id(105, 0)) return false;
             return edited ? s.back()->value != 0.8f : s.size() == 1 && s[0]->value == 0.8f;
         }},
        {"muting a drum channel on the sequencer page",
         [&](app::PlixApp& a) { fixture.show_instrument_editor(a, "builtin://zirka"); },
         [&] {
             fixture.step_frame();
             if (!fixture.ui->window().widgets.find("mute_0")) ASSERT_TRUE(fixture.press("Seq"));
             ASSERT_TRUE(fixture.press("mute_0"));
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& p = a.document.state.tracks[0].data.parameters;
             const auto it = p.find(devices::zirkan_param_id(398, 0));
             return edited ? it != p.end() && it->second == 1.0f : it == p.end();
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetInstrumentParam>(c);
             return s.size() == 1 && s[0]->param_id == devices::zirkan_param_id(398, 0) && s[0]->value == (edited ? 1.0f : 0.0f);
         }},
        {"clicking a step of a drum channel on the sequencer page",
         [&](app::PlixApp& a) {
             fixture.show_instrument_editor(a, "builtin://zirka");
             a.document.state.selected_clip = 0;
         },
         [&] {
             fixture.step_frame();
             if (!fixture.ui->window().widgets.find("step_0_3")) ASSERT_TRUE(fixture.press("Seq"));
             ASSERT_TRUE(fixture.press("step_0_3"));
         },
         [](const app::PlixApp& a, bool edited) {
             // The clip keeps the pattern, and the length its longest channel gives it.
             const auto& clip = a.document.state.tracks[0].slots.at(0).clip;
             const auto& bytes = clip.zirka_pattern_bytes;
             const auto in_clip = bytes ? zirkan::decode_pattern_channels(*bytes) : Result<zirkan::Pattern>(fail("none"));
             const bool kept = in_clip ? in_clip->channels[0].steps[3].trigger : false;
             return kept == edited && (!edited || clip.length == commands::drum_pattern_length_beats(*in_clip));
         },
         [](const Commands& c, bool edited) {
             const auto p = all_of<cmd::SetDrumSynthPattern>(c);
             return p.size() == 1 && p[0]->track == 0 && p[0]->pattern && p[0]->encoded &&
                    p[0]->pattern->channels[0].steps[3].trigger == edited;
         }},
        {"painting a stroke across a drum channel's steps on the sequencer page",
         [&](app::PlixApp& a) {
             fixture.show_instrument_editor(a, "builtin://zirka");
             a.document.state.selected_clip = 0;
         },
         [&] {
             fixture.step_frame();
             if (!fixture.ui->window().widgets.find("step_1_2")) ASSERT_TRUE(fixture.press("Seq"));
             const auto* from = fixture.ui->window().widgets.find("step_1_2");
             const auto* to = fixture.ui->window().widgets.find("step_1_5");
             ASSERT_TRUE(from && to);
             // Held across four cells, then let go: each cell lights as the stroke passes it.
             fixture.hold_drag("step_1_2", 0.0f, to->center().x - from->center().x);
             fixture.release();
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& bytes = a.document.state.tracks[0].slots.at(0).clip.zirka_pattern_bytes;
             const auto in_clip = bytes ? zirkan::decode_pattern_channels(*bytes) : Result<zirkan::Pattern>(fail("none"));
             const auto lit = [&](std::size_t s) { return in_clip && in_clip->channels[1].steps[s].trigger; };
             return edited ? lit(2) && lit(5) : !lit(2) && !lit(3) && !lit(4) && !lit(5);
         },
         [](const Commands& c, bool edited) {
             const auto p = all_of<cmd::SetDrumSynthPattern>(c);
             if (p.empty() || !p.back()->pattern) return false;
             const auto& steps = p.back()->pattern->channels[1].steps;
             return edited ? steps[2].trigger && steps[5].trigger : p.size() == 1 && !steps[2].trigger && !steps[5].trigger;
         }},
        {"dragging the start handle of the scratch deck's sample window",
         [&](app::PlixApp& a) { fixture.show_instrument_editor(a, "builtin://scratch-deck"); },
         [&] { fixture.drag("scratch_deck_trim_start", 0.0f, 60.0f); },
         [](const app::PlixApp& a, bool edited) {
             const auto& p = a.document.state.tracks[0].data.parameters;
             const auto anchor = p.find(synth_panels::scratch_deck::anchor_param);
             const auto range = p.find(synth_panels::scratch_deck::range_param);
             if (!edited) return anchor == p.end() && range == p.end();
             return anchor != p.end() && range != p.end() && anchor->second > 0.0f && range->second < 1.0f;
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetInstrumentParam>(c);
             if (s.size() < 2) return false;
             const auto* anchor = s[s.size() - 2];
             const auto* range = s.back();
             if (anchor->param_id != synth_panels::scratch_deck::anchor_param || range->param_id != synth_panels::scratch_deck::range_param)
                 return false;
             return edited ? anchor->value > 0.0f : s.size() == 2 && anchor->value == 0.0f && range->value == 1.0f;
         }},
        {"saving a previewed recording into the scratch deck's slot, the length its preview set with it",
         [&](app::PlixApp& a) {
             fixture.show_instrument_editor(a, "builtin://scratch-deck");
             a.document.state.bpm = 120.0f;
         },
         [&] {
             fixture.ui->frame([&] {
                 namespace rec = synth_panels::scratch_deck::recorder;
                 rec::ScratchRecorder r;
                 r.points = {{0, -1}, {0.5f, 1}, {1, 0}};
                 r.duration_sec = 2.0f;  // four beats at 120 BPM
                 r.state = rec::RecorderState::Preview;
                 rec::store_state(fixture.app->document.state.tracks[0].id, r);
             });
             ASSERT_TRUE(fixture.press("\u25b6 Play"));
             ASSERT_TRUE(fixture.press("Save \u2192 slot 1"));
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& p = a.document.state.tracks[0].data.parameters;
             const auto it = p.find(3);
             return edited ? it != p.end() && it->second == 4.0f : it == p.end();
         },
         [](const Commands& c, bool edited) {
             std::vector<float> lengths;
             for (const auto* s : all_of<cmd::SetInstrumentParam>(c))
                 if (s->param_id == 3) lengths.push_back(s->value);
             if (lengths.empty() || all_of<cmd::SetScratchDeckGesture>(c).empty()) return false;
             return lengths.back() == (edited ? 4.0f : 1.0f);
         }},
        {"choosing the scratch deck's curve slot",
         [&](app::PlixApp& a) { fixture.show_instrument_editor(a, "builtin://scratch-deck"); },
         [&] { ASSERT_TRUE(fixture.press("slot 03 " + document::factory_curve(2).name)); },
         [](const app::PlixApp& a, bool edited) {
             const auto& p = a.document.state.tracks[0].data.parameters;
             const auto it = p.find(9);
             return edited ? it != p.end() && it->second == 2.0f : it == p.end();
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetInstrumentParam>(c);
             return s.size() == 1 && s[0]->param_id == 9 && s[0]->value == (edited ? 2.0f : 0.0f);
         }},
        {"dragging the piano roll's clip end",
         [&](app::PlixApp& a) {
             auto& slots = a.document.state.tracks[0].slots;
             if (slots.empty()) slots.resize(1);
             slots[0].clip = model::Clip{};
             slots[0].clip.length = 4.0;
             a.document.state.selected_clip = 0;
             fixture.panel = Panel::ClipEditor;
         },
         [&] { fixture.drag("pr_loop_end", 0.0f, 150.0f); },
         [](const app::PlixApp& a, bool edited) {
             const double length = a.document.state.tracks[0].slots.at(0).clip.length;
             return edited ? length > 4.0 : length == 4.0;
         },
         [](const Commands& c, bool edited) {
             const auto lengths = all_of<cmd::SetClipLength>(c);
             if (lengths.empty() || lengths.back()->slot != 0) return false;
             return edited ? lengths.back()->length > 4.0 : lengths.size() == 1 && lengths[0]->length == 4.0;
         }},
        // The piano roll's tools and menus, each through the editor as a musician uses it.
        {"inserting a pivot chord by the piano roll's Modulate, which lengthens the clip",
         [&](app::PlixApp& a) {
             piano_roll_with(a, {selected_note(0, 60, 4, false), selected_note(0, 64, 4, false), selected_note(0, 67, 4, false)}, 4.0);
             a.view.clip_editor.scale = static_cast<std::uint8_t>(theory::Scale::Major);
         },
         [&] {
             ASSERT_TRUE(fixture.press(ui::icons::text(ui::icons::target) + " Modulate"));
             ASSERT_TRUE(fixture.press("G   V \u2192 I"));
         },
         [&](const app::PlixApp& a, bool edited) {
             const auto& c = shown_clip(a);
             return edited ? c.notes.size() == 6 && c.length == 8.0 : c.notes.size() == 3 && c.length == 4.0;
         },
         [&](const Commands& c, bool) { return engine_holds_clip(c) && !all_of<cmd::SetClipLength>(c).empty(); }},
        {"generating a melody by the melody row's Generate, which sets the clip's length",
         [&](app::PlixApp& a) {
             piano_roll_with(a, {}, 4.0);
             piano_roll::melody_bar_state(a.document.state.tracks[0].id, 0) = piano_roll::MelodyBarState{};
         },
         [&] { ASSERT_TRUE(fixture.press("melody_generate")); },
         [&](const app::PlixApp& a, bool edited) {
             const auto& c = shown_clip(a);
             return edited ? !c.notes.empty() && c.length == 16.0 : c.notes.empty() && c.length == 4.0;
         },
         [&](const Commands& c, bool) { return engine_holds_clip(c) && !all_of<cmd::SetClipLength>(c).empty(); }},
        {"generating a progression by the progression row's Generate, which sets the clip's length",
         [&](app::PlixApp& a) {
             piano_roll_with(a, {}, 4.0);
             piano_roll::progression_bar_state(a.document.state.tracks[0].id, 0) = piano_roll::ProgressionBarState{};
         },
         [&] { ASSERT_TRUE(fixture.press("progression_generate")); },
         [&](const app::PlixApp& a, bool edited) {
             const auto& c = shown_clip(a);
             return edited ? !c.notes.empty() && c.length == 16.0 : c.notes.empty() && c.length == 4.0;
         },
         [&](const Commands& c, bool) { return engine_holds_clip(c) && !all_of<cmd::SetClipLength>(c).empty(); }},
        {"transposing the selected notes by the Up key",
         [&](app::PlixApp& a) { piano_roll_with(a, {selected_note(0, 60, 1), selected_note(1, 64, 1, false)}, 4.0); },
         [&] { key_press(SDLK_UP); },
         [&](const app::PlixApp& a, bool edited) { return keys_of(shown_clip(a)) == (edited ? Keys{{0, 61}, {1, 64}} : Keys{{0, 60}, {1, 64}}); },
         [&](const Commands& c, bool) { return engine_holds_clip(c); }},
        {"transposing forty selected notes by the Up key, which the engine hears as its whole clip",
         [&](app::PlixApp& a) {
             std::vector<model::Note> many;
             for (int i = 0; i < 40; ++i) many.push_back(selected_note(i * 0.25, 60, 0.25));
             piano_roll_with(a, std::move(many), 16.0);
         },
         [&] { key_press(SDLK_UP); },
         [&](const app::PlixApp& a, bool edited) {
             const auto& notes = shown_clip(a).notes;
             return notes.size() == 40 && std::all_of(notes.begin(), notes.end(), [&](const model::Note& n) {
                        return n.key == (edited ? 61 : 60);
                    });
         },
         [&](const Commands& c, bool) { return engine_holds_clip(c) && all_of<cmd::SetClip>(c).size() == 1; }},
        {"nudging the selected notes by the Right key",
         [&](app::PlixApp& a) { piano_roll_with(a, {selected_note(0, 60, 1), selected_note(1, 64, 1, false)}, 4.0); },
         [&] { key_press(SDLK_RIGHT); },
         [&](const app::PlixApp& a, bool edited) {
             return keys_of(shown_clip(a)) == (edited ? Keys{{0.25, 60}, {1, 64}} : Keys{{0, 60}, {1, 64}});
         },
         [&](const Commands& c, bool) { return engine_holds_clip(c); }},
        {"deleting the selected notes by the Delete key",
         [&](app::PlixApp& a) { piano_roll_with(a, {selected_note(0, 60, 1), selected_note(1, 64, 1, false)}, 4.0); },
         [&] { key_press(SDLK_DELETE); },
         [&](const app::PlixApp& a, bool edited) { return keys_of(shown_clip(a)) == (edited ? Keys{{1, 64}} : Keys{{0, 60}, {1, 64}}); },
         [&](const Commands& c, bool) { return engine_holds_clip(c); }},
        {"duplicating the selected notes by Ctrl+D",
         [&](app::PlixApp& a) { piano_roll_with(a, {selected_note(0, 60, 1)}, 4.0); },
         [&] { key_press(SDLK_d, {.ctrl = true}); },
         [&](const app::PlixApp& a, bool edited) { return keys_of(shown_clip(a)) == (edited ? Keys{{0, 60}, {1, 60}} : Keys{{0, 60}}); },
         [&](const Commands& c, bool) { return engine_holds_clip(c); }},
        {"quantizing the selected notes by Ctrl+Shift+Q",
         [&](app::PlixApp& a) { piano_roll_with(a, {selected_note(1.1, 60, 1)}, 4.0); },
         [&] { key_press(SDLK_q, {.ctrl = true, .shift = true}); },
         [&](const app::PlixApp& a, bool edited) { return keys_of(shown_clip(a)) == (edited ? Keys{{1, 60}} : Keys{{1.1, 60}}); },
         [&](const Commands& c, bool) { return engine_holds_clip(c); }},
        {"making the selected notes legato by Ctrl+L",
         [&](app::PlixApp& a) { piano_roll_with(a, {selected_note(0, 60, 0.5), selected_note(2, 62, 0.5)}, 4.0); },
         [&] { key_press(SDLK_l, {.ctrl = true}); },
         [&](const app::PlixApp& a, bool edited) { return shown_clip(a).notes.at(0).duration == (edited ? 2.0 : 0.5); },
         [&](const Commands& c, bool) { return engine_holds_clip(c); }},
        {"pasting the copied notes by Ctrl+C and Ctrl+V",
         [&](app::PlixApp& a) { piano_roll_with(a, {selected_note(0, 60, 1)}, 4.0); },
         [&] {
             key_press(SDLK_c, {.ctrl = true});
             key_press(SDLK_v, {.ctrl = true});
         },
         [&](const app::PlixApp& a, bool edited) { return keys_of(shown_clip(a)) == (edited ? Keys{{0, 60}, {1, 60}} : Keys{{0, 60}}); },
         [&](const Commands& c, bool) { return engine_holds_clip(c); }},
        {"chopping the selected notes by the Scissors tool's Chop",
         [&](app::PlixApp& a) {
             piano_roll_with(a, {selected_note(0, 60, 2)}, 4.0);
             a.view.clip_editor.tool = view_state::ToolSplit;
         },
         [&] { ASSERT_TRUE(fixture.press(ui::icons::text(0xE6B6) + " Chop")); },
         [&](const app::PlixApp& a, bool edited) { return keys_of(shown_clip(a)) == (edited ? Keys{{0, 60}, {1, 60}} : Keys{{0, 60}}); },
         [&](const Commands& c, bool) { return engine_holds_clip(c); }},
        {"splitting a note by a click of the Scissors tool",
         [&](app::PlixApp& a) {
             piano_roll_with(a, {selected_note(0, 60, 2, false)}, 4.0);
             a.view.clip_editor.tool = view_state::ToolSplit;
         },
         [&] {
             const ImVec2 p = grid_point(1.0, 60);
             drag_between(p, p);
         },
         [&](const app::PlixApp& a, bool edited) { return keys_of(shown_clip(a)) == (edited ? Keys{{0, 60}, {1, 60}} : Keys{{0, 60}}); },
         [&](const Commands& c, bool) { return engine_holds_clip(c); }},
        {"erasing a note with the Eraser",
         [&](app::PlixApp& a) {
             piano_roll_with(a, {selected_note(0, 60, 2, false), selected_note(2, 64, 1, false)}, 4.0);
             a.view.clip_editor.tool = view_state::ToolErase;
         },
         [&] {
             const ImVec2 p = grid_point(1.0, 60);
             drag_between(p, p);
         },
         [&](const app::PlixApp& a, bool edited) { return keys_of(shown_clip(a)) == (edited ? Keys{{2, 64}} : Keys{{0, 60}, {2, 64}}); },
         [&](const Commands& c, bool) { return engine_holds_clip(c); }},
        {"moving a note by dragging it a beat later",
         [&](app::PlixApp& a) { piano_roll_with(a, {selected_note(0, 60, 2, false)}, 4.0); },
         [&] { drag_between(grid_point(1.0, 60), grid_point(2.0, 60)); },
         [&](const app::PlixApp& a, bool edited) { return keys_of(shown_clip(a)) == (edited ? Keys{{1, 60}} : Keys{{0, 60}}); },
         [&](const Commands& c, bool) { return engine_holds_clip(c); }},
        {"lengthening a note by dragging its right edge",
         [&](app::PlixApp& a) { piano_roll_with(a, {selected_note(0, 60, 1, false)}, 4.0); },
         [&] {
             const ImVec2 from = grid_point(1.0, 60), to = grid_point(2.0, 60);
             drag_between(ImVec2(from.x - 2, from.y), ImVec2(to.x - 2, to.y));
         },
         [&](const app::PlixApp& a, bool edited) { return spans_of(shown_clip(a)) == Spans{{0, edited ? 2 : 1, 60}}; },
         [&](const Commands& c, bool) { return engine_holds_clip(c); }},
        {"moving a note's start earlier by dragging its left edge",
         [&](app::PlixApp& a) { piano_roll_with(a, {selected_note(1, 60, 2, false)}, 4.0); },
         [&] {
             const ImVec2 from = grid_point(1.0, 60), to = grid_point(0.5, 60);
             drag_between(ImVec2(from.x + 2, from.y), ImVec2(to.x + 2, to.y));
         },
         [&](const app::PlixApp& a, bool edited) {
             return spans_of(shown_clip(a)) == (edited ? Spans{{0.5, 2.5, 60}} : Spans{{1, 2, 60}});
         },
         [&](const Commands& c, bool) { return engine_holds_clip(c); }},
        {"copying a note by dragging it with Alt held",
         [&](app::PlixApp& a) { piano_roll_with(a, {selected_note(0, 60, 1, false)}, 4.0); },
         [&] {
             const ImVec2 from = grid_point(0.5, 60), to = grid_point(2.5, 60);
             ImGui::SetCurrentContext(fixture.ui->window().imgui());
             ImGui::GetIO().KeyAlt = true;
             drag_between(from, to);
             ImGui::GetIO().KeyAlt = false;
         },
         [&](const app::PlixApp& a, bool edited) {
             return spans_of(shown_clip(a)) == (edited ? Spans{{0, 1, 60}, {2, 1, 60}} : Spans{{0, 1, 60}});
         },
         [&](const Commands& c, bool) { return engine_holds_clip(c); }},
        {"drawing a note with the pencil and dragging out its length",
         [&](app::PlixApp& a) {
             piano_roll_with(a, {}, 4.0);
             a.view.clip_editor.tool = view_state::ToolDraw;
         },
         [&] { drag_between(grid_point(1.0, 60), grid_point(2.5, 60)); },
         [&](const app::PlixApp& a, bool edited) { return spans_of(shown_clip(a)) == (edited ? Spans{{1, 1.5, 60}} : Spans{}); },
         [&](const Commands& c, bool) { return engine_holds_clip(c); }},
        {"lengthening a note with the pencil pressed where the grid snaps to its start",
         [&](app::PlixApp& a) {
             piano_roll_with(a, {selected_note(1, 60, 1, false)}, 4.0);
             a.view.clip_editor.tool = view_state::ToolDraw;
         },
         [&] { drag_between(grid_point(0.9, 60), grid_point(2.5, 60)); },
         [&](const app::PlixApp& a, bool edited) { return spans_of(shown_clip(a)) == Spans{{1, edited ? 1.5 : 1, 60}}; },
         [&](const Commands& c, bool) { return engine_holds_clip(c); }},
        {"drawing a point in a CC lane by a click",
         [&](app::PlixApp& a) { cc_lane_with(a, {}); },
         [&] {
             const ImVec2 p = cc_point(8, 95);
             drag_between(p, p);
         },
         [&](const app::PlixApp& a, bool edited) { return cc_points(a) == (edited ? CcPoints{{8, 95}} : CcPoints{}); },
         [&](const Commands& c, bool) { return lanes_told(c); }},
        {"drawing a run of points in a CC lane by one drag",
         [&](app::PlixApp& a) { cc_lane_with(a, {}); },
         [&] { drag_between(cc_point(5, 79), cc_point(25, 79)); },
         [&](const app::PlixApp& a, bool edited) {
             const auto p = cc_points(a);
             if (!edited) return p.empty();
             return p.size() >= 3 && p.front() == std::pair{5, 79} && p.back() == std::pair{25, 79} &&
                    std::all_of(p.begin(), p.end(), [](const auto& q) { return q.second == 79; });
         },
         [&](const Commands& c, bool) { return lanes_told(c); }},
        {"dragging a CC point's value up",
         [&](app::PlixApp& a) { cc_lane_with(a, {{10, 20}, {30, 90}}); },
         [&] { drag_between(cc_point(10, 95), cc_point(10, 111)); },
         [&](const app::PlixApp& a, bool edited) {
             return cc_points(a) == (edited ? CcPoints{{10, 111}, {30, 90}} : CcPoints{{10, 20}, {30, 90}});
         },
         [&](const Commands& c, bool) { return lanes_told(c); }},
        {"erasing a CC point with the secondary button",
         [&](app::PlixApp& a) { cc_lane_with(a, {{10, 20}, {30, 90}}); },
         [&] { fixture.ui->right_click_at(cc_point(10, 50), fixture.panel_body()); },
         [&](const app::PlixApp& a, bool edited) {
             return cc_points(a) == (edited ? CcPoints{{30, 90}} : CcPoints{{10, 20}, {30, 90}});
         },
         [&](const Commands& c, bool) { return lanes_told(c); }},
        {"erasing CC points by one sweep of the secondary button",
         [&](app::PlixApp& a) { cc_lane_with(a, {{10, 20}, {20, 50}, {30, 90}}); },
         [&] {
             const ImVec2 from = cc_point(8, 50), to = cc_point(22, 50);
             fixture.ui->move_pointer(from);
             fixture.step_frame();
             ImGui::SetCurrentContext(fixture.ui->window().imgui());
             ImGui::GetIO().MouseDown[1] = true;
             for (int i = 0; i <= 4; ++i) {
                 const float t = static_cast<float>(i) / 4.0f;
                 fixture.ui->move_pointer(ImVec2(from.x + (to.x - from.x) * t, from.y));
                 fixture.step_frame();
             }
             ImGui::GetIO().MouseDown[1] = false;
             fixture.step_frame();
             fixture.step_frame();
         },
         [&](const app::PlixApp& a, bool edited) {
             return cc_points(a) == (edited ? CcPoints{{30, 90}} : CcPoints{{10, 20}, {20, 50}, {30, 90}});
         },
         [&](const Commands& c, bool) { return lanes_told(c); }},
        {"clearing a CC lane by its tab's Clear all points",
         [&](app::PlixApp& a) { cc_lane_with(a, {{10, 20}, {30, 90}}); },
         [&] {
             ASSERT_TRUE(fixture.right_click("CC1: Mod Wheel"));
             ASSERT_TRUE(fixture.press(ui::icons::text(0xE21E) + " Clear all points"));
         },
         [&](const app::PlixApp& a, bool edited) {
             return first_lane(a) && cc_points(a) == (edited ? CcPoints{} : CcPoints{{10, 20}, {30, 90}});
         },
         [&](const Commands& c, bool) { return lanes_told(c); }},
        {"removing a CC lane by its tab's Remove lane",
         [&](app::PlixApp& a) { cc_lane_with(a, {{10, 20}}); },
         [&] {
             ASSERT_TRUE(fixture.right_click("CC1: Mod Wheel"));
             ASSERT_TRUE(fixture.press(ui::icons::text(0xE4A6) + " Remove lane"));
         },
         [&](const app::PlixApp& a, bool edited) { return edited ? !first_lane(a) : cc_points(a) == CcPoints{{10, 20}}; },
         [&](const Commands& c, bool) { return lanes_told(c); }},
        {"removing the first of two CC lanes by its header's close, which undo puts back before the other",
         [&](app::PlixApp& a) {
             cc_lane_with(a, {{10, 20}});
             auto& clip = a.document.state.tracks[0].slots[0].clip;
             auto volume = model::MidiCCLane::make_default();
             volume.cc_number = 7;
             volume.name = "Volume";
             volume.set_point(90, 30 * cc_step());
             clip.cc_lanes.push_back(volume);
             engine_lanes.hold(clip);
         },
         [&] { ASSERT_TRUE(fixture.press("cc_remove")); },
         [&](const app::PlixApp& a, bool edited) {
             std::vector<int> numbers;
             for (const auto& l : shown_clip(a).cc_lanes) numbers.push_back(l.cc_number);
             return numbers == (edited ? std::vector<int>{7} : std::vector<int>{1, 7}) && (edited || cc_points(a) == CcPoints{{10, 20}});
         },
         [&](const Commands& c, bool) { return lanes_told(c); }},
        {"adding a CC lane by the add menu",
         [&](app::PlixApp& a) { cc_lane_with(a, {{10, 20}}); },
         [&] {
             ASSERT_TRUE(fixture.press("cc_add"));
             fixture.step_frame();  // the menu takes its place
             ASSERT_TRUE(fixture.press("CC 7 \u2014 Volume"));
         },
         [&](const app::PlixApp& a, bool edited) {
             const auto& lanes = shown_clip(a).cc_lanes;
             return edited ? lanes.size() == 2 && lanes[1].cc_number == 7 && lanes[1].points.empty() : lanes.size() == 1;
         },
         [&](const Commands& c, bool) { return lanes_told(c); }},
        {"switching a CC lane off by its header's dot",
         [&](app::PlixApp& a) { cc_lane_with(a, {{10, 20}}); },
         [&] { ASSERT_TRUE(fixture.press("cc_bypass")); },
         [&](const app::PlixApp& a, bool edited) { return first_lane(a) && first_lane(a)->enabled != edited; },
         [&](const Commands& c, bool) { return lanes_told(c); }},
        {"switching a CC lane to linear by its header's Step",
         [&](app::PlixApp& a) { cc_lane_with(a, {{10, 20}}); },
         [&] { ASSERT_TRUE(fixture.press("cc_interp")); },
         [&](const app::PlixApp& a, bool edited) {
             return first_lane(a) &&
                    first_lane(a)->interpolation == (edited ? model::CcInterpolation::Linear : model::CcInterpolation::Step);
         },
         [&](const Commands& c, bool) { return lanes_told(c); }},
        {"dragging a CC lane's height by the strip under it",
         [&](app::PlixApp& a) { cc_lane_with(a, {{10, 20}}); },
         [&] { fixture.drag("cc_resize", 40); },
         [&](const app::PlixApp& a, bool edited) { return first_lane(a) && first_lane(a)->height_px == (edited ? 112.0f : 72.0f); },
         [&](const Commands& c, bool) { return lanes_told(c); }},
        {"joining the selected notes by the canvas menu's Join",
         [&](app::PlixApp& a) { piano_roll_with(a, {selected_note(0, 60, 1), selected_note(1, 60, 1)}, 4.0); },
         [&] {
             const ImVec2 p = grid_point(3.0, 50);
             ImGui::SetCurrentContext(fixture.ui->window().imgui());
             ImGui::GetIO().KeyCtrl = true;
             fixture.ui->right_click_at(p, fixture.panel_body());
             ImGui::GetIO().KeyCtrl = false;
             ASSERT_TRUE(fixture.press(ui::icons::text(0xE2E2) + "  Join"));
         },
         [&](const app::PlixApp& a, bool edited) {
             const auto& c = shown_clip(a);
             return edited ? c.notes.size() == 1 && c.notes[0].duration == 2.0 : keys_of(c) == Keys{{0, 60}, {1, 60}};
         },
         [&](const Commands& c, bool) { return engine_holds_clip(c); }},
        {"humanizing the selected notes by the expressions' Humanize",
         [&](app::PlixApp& a) { piano_roll_with(a, {selected_note(1, 60, 1)}, 4.0); },
         [&] { ASSERT_TRUE(fixture.press("Humanize \u2726")); },
         [&](const app::PlixApp& a, bool edited) {
             const auto& n = shown_clip(a).notes.at(0);
             const bool same = n.velocity == 100 && n.start == 1.0 && n.pan == 0.0f;
             return edited != same;
         },
         [&](const Commands& c, bool) { return engine_holds_clip(c); }},
        {"dragging the selected notes' velocity on the expressions' value slider",
         [&](app::PlixApp& a) { piano_roll_with(a, {selected_note(0, 60, 1), selected_note(1, 64, 1)}, 4.0); },
         [&] {
             fixture.step_frame();
             const auto* volume = fixture.ui->window().widgets.find("Volume");
             ASSERT_NE(volume, nullptr);
             // The slider stands just after the last mode button, 140 points wide.
             const ImVec2 at(volume->max.x + 40, volume->center().y);
             drag_between(at, ImVec2(at.x + 60, at.y));
         },
         [&](const app::PlixApp& a, bool edited) {
             const auto& notes = shown_clip(a).notes;
             return notes.size() == 2 && notes[0].velocity == notes[1].velocity && (notes[0].velocity != 100) == edited;
         },
         [&](const Commands& c, bool) { return engine_holds_clip(c); }},
        {"drawing velocities in the expression lane, the stroke started beside the notes",
         [&](app::PlixApp& a) { piano_roll_with(a, {selected_note(2, 60, 1, false)}, 4.0); },
         [&] {
             fixture.step_frame();
             const auto* lane = fixture.ui->window().widgets.find("expression_lane");
             ASSERT_NE(lane, nullptr);
             const auto& s = fixture.app->view.clip_editor;
             // Where the lane draws a note's stem: past its 40 points of heading.
             const auto stem = [&](double beat) { return lane->min.x + 40 + static_cast<float>(beat) * s.pixels_per_beat - s.scroll.first + 1; };
             const float y = lane->min.y + (lane->max.y - lane->min.y) * 0.8f;
             drag_between(ImVec2(stem(0.5), y), ImVec2(stem(2.0), y));
         },
         [&](const app::PlixApp& a, bool edited) { return (shown_clip(a).notes.at(0).velocity != 100) == edited; },
         [&](const Commands& c, bool) { return engine_holds_clip(c); }},
        {"taking the AI melody assistant's reply, which sets the clip's length",
         [&](app::PlixApp& a) { piano_roll_with(a, {selected_note(0, 60, 1, false)}, 4.0); },
         [&] {
             auto& a = *fixture.app;
             app::ai::MelodyAiRequest asked;
             asked.bars = 2;
             asked.beats_per_bar = 4;
             app::ai::AssistantHost host{a.document.state.tracks,
                                         a.engine_link.command_tx,
                                         a.prefs.ai,
                                         a.generation.ai_services,
                                         document::EditInlet{a.document, [&a] { return app::edit_target(a); }},
                                         [&a] { a.document.mark_dirty(); },
                                         {}};
             app::ai::apply_melody(a.generation.assistants.melody, app::ai::MelodyReply{{{"E4", 0, 1, 90}, {"G4", 2, 1, 90}}, asked}, host);
         },
         [&](const app::PlixApp& a, bool edited) {
             const auto& c = shown_clip(a);
             return edited ? c.notes.size() == 2 && c.length == 8.0 : keys_of(c) == Keys{{0, 60}} && c.length == 4.0;
         },
         [&](const Commands& c, bool) { return engine_holds_clip(c); }},
        {"importing a MIDI file by the piano roll's Import MIDI, which names the clip",
         [&](app::PlixApp& a) {
             piano_roll_with(a, {selected_note(0, 60, 1, false)}, 4.0);
             a.document.state.tracks[0].slots[0].clip.name = "Riff";
         },
         [&] {
             auto& a = *fixture.app;
             const auto file = std::filesystem::path(::testing::TempDir()) / "three_notes.mid";
             std::vector<model::Note> notes(3, model::Note::make_default());
             for (std::size_t i = 0; i < notes.size(); ++i) notes[i].start = static_cast<double>(i);
             std::string cause;
             ASSERT_TRUE(midi_file::export_midi_file(file.string(), notes, &cause)) << cause;
             auto scripted = std::make_unique<plix::test::ScriptedFileDialogs>();
             scripted->answers = {file.string()};
             auto kept = std::exchange(a.files.file_dialogs, std::move(scripted));
             // As the toolbar's Import MIDI asks (at this window's width it waits behind the row's
             // "more" pop-up): the chooser's answer is taken by the editor as it draws.
             piano_roll::test::NoNoteHistory no_steps;
             auto& clip = a.document.state.tracks[0].slots[0].clip;
             const view_state::NoteContext asking{clip, a.view.clip_editor, a.engine_link.command_tx, {0, 0}, no_steps, 44100,
                                                  a.document.state.tracks[0].id};
             piano_roll::ask_import_midi(asking, a.files.file_picks, a.files.file_dialogs.get());
             for (int i = 0; i < 4; ++i) {
                 app::poll_file_picks(a);
                 fixture.step_frame();
             }
             a.files.file_dialogs = std::move(kept);
         },
         [&](const app::PlixApp& a, bool edited) {
             const auto& c = shown_clip(a);
             return edited ? c.notes.size() == 3 && c.name == "Imported Clip 1" : keys_of(c) == Keys{{0, 60}} && c.name == "Riff";
         },
         [&](const Commands& c, bool) { return engine_holds_clip(c); }},
        {"switching a clip's editor to the step sequencer",
         [&](app::PlixApp& a) {
             auto& slots = a.document.state.tracks[0].slots;
             if (slots.empty()) slots.resize(1);
             slots[0].clip = model::Clip{};
             a.document.state.selected_clip = 0;
             fixture.panel = Panel::ClipEditor;
         },
         [&] { ASSERT_TRUE(fixture.press("STEP SEQUENCER")); },
         [](const app::PlixApp& a, bool edited) {
             const auto& c = a.document.state.tracks[0].slots.at(0).clip;
             return edited ? c.sequencer_mode == model::SequencerMode::StepSequencer && c.use_sequencer
                           : c.sequencer_mode == model::SequencerMode::PianoRoll && !c.use_sequencer;
         },
         [](const Commands& c, bool edited) {
             const auto mode = edited ? model::SequencerMode::StepSequencer : model::SequencerMode::PianoRoll;
             const auto patterns = all_of<cmd::SetClipPatternData>(c);
             const auto clips = all_of<cmd::SetClip>(c);
             return (!patterns.empty() && patterns.back()->sequencer_mode == mode) ||
                    (!clips.empty() && clips.back()->clip && clips.back()->clip->sequencer_mode == mode);
         }},
        {"setting a step's velocity in the step sequencer",
         [&](app::PlixApp& a) {
             auto& slots = a.document.state.tracks[0].slots;
             if (slots.empty()) slots.resize(1);
             slots[0].clip = model::Clip{};
             slots[0].clip.sequencer_mode = model::SequencerMode::StepSequencer;
             slots[0].clip.use_sequencer = true;
             auto& v = slots[0].clip.step_sequencer.velocity;
             v = model::SequencerLane<std::uint8_t>::filled(16, 100);
             v.loop_end = 16;
             slots[0].clip.step_sequencer.muted.assign(16, false);
             a.document.state.selected_clip = 0;
             a.windows.frame_logic.shared.step_seq_mode_chosen = model::lane_index::velocity;
             fixture.panel = Panel::ClipEditor;
         },
         [&] { fixture.drag("Velocity step 3", 0.0f); },
         [](const app::PlixApp& a, bool edited) {
             const auto& steps = a.document.state.tracks[0].slots.at(0).clip.step_sequencer.velocity.steps;
             return steps.size() == 16 && (steps[2] != 100) == edited && steps[1] == 100 && steps[3] == 100;
         },
         [&](const Commands& c, bool edited) {
             // The engine's pattern is the record's.
             const auto p = all_of<cmd::SetClipPatternData>(c);
             const auto& record = fixture.app->document.state.tracks[0].slots.at(0).clip.step_sequencer.velocity.steps;
             return !p.empty() && p.back()->patterns && p.back()->patterns->step_sequencer.velocity.steps == record &&
                    (record[2] != 100) == edited;
         }},
        {"removing an automation lane in the timeline's track header",
         [&](app::PlixApp& a) {
             model::AutomationLane lane;
             lane.param_name = "Volume";
             lane.visible = true;
             lane.points = {{.time_beats = 0.0, .value = 0.5f}, {.time_beats = 4.0, .value = 1.0f}};
             a.document.state.tracks[0].data.automation.lanes = {lane};
             a.view.arrangement.automation_shown.of(a.document.state.tracks[0].id) = true;
             fixture.panel = Panel::Timeline;
         },
         [&] { ASSERT_TRUE(fixture.press("lane_remove:0:0")); },
         [](const app::PlixApp& a, bool edited) {
             return a.document.state.tracks[0].data.automation.lanes.size() == (edited ? 0u : 1u);
         },
         [](const Commands& c, bool edited) {
             if (edited) return all_of<cmd::RemoveTrackAutomationLane>(c).size() == 1;
             return all_of<cmd::SetTrackAutomationLane>(c).size() == 1 && all_of<cmd::RemoveTrackAutomationLane>(c).empty();
         }},
        {"pasting a copied hand-drawn modulator into an effect's drawer",
         [](app::PlixApp& a) { a.document.state.tracks[0].data.fx_slots = {slot("Delay")}; },
         [&] {
             fixture.ui->frame([&] { devices::modulators::copy_modulator(drawn_lfo); });
             ASSERT_TRUE(fixture.press("fx_drawer_0"));
             fixture.step_frame();
             ASSERT_TRUE(fixture.press("Add modulator"));
             ASSERT_TRUE(fixture.press(ui::icons::text(ui::icons::clipboard) + " Paste \"Drawn\""));
         },
         [&](const app::PlixApp& a, bool edited) {
             const auto& m = a.document.state.tracks[0].modulators;
             if (!edited) return m.empty();
             // The card fills in the values a short list lacks.
             return m.size() == 1 && m[0].id != drawn_lfo.id && m[0].params.size() >= drawn_lfo.params.size() &&
                    std::equal(drawn_lfo.params.begin(), drawn_lfo.params.end(), m[0].params.begin()) &&
                    m[0].handmade_table == drawn_lfo.handmade_table;
         },
         [&](const Commands& c, bool edited) {
             if (!fixture.engine_rack_follows(c)) return false;
             if (!edited) return all_of<cmd::RemoveModulator>(c).size() == 1;
             const auto tables = all_of<cmd::SetModulatorTable>(c);
             return all_of<cmd::AddModulator>(c).size() == 1 && tables.size() == 1 &&
                    tables[0]->table == *drawn_lfo.handmade_table &&
                    all_of<cmd::SetModulatorParam>(c).size() >= drawn_lfo.params.size();
         }},
        {"drawing a stroke on a modulator's hand-drawn shape",
         [&](app::PlixApp& a) {
             a.document.state.tracks[0].data.fx_slots = {slot("Delay")};
             a.document.state.tracks[0].modulators = {handmade_lfo};
         },
         [&] {
             fixture.step_frame();
             if (!fixture.ui->window().widgets.find("Handmade canvas")) ASSERT_TRUE(fixture.press("fx_drawer_0"));
             fixture.drag("Handmade canvas", -30.0f, 40.0f);
         },
         [&](const app::PlixApp& a, bool edited) {
             const auto& m = a.document.state.tracks[0].modulators;
             return m.size() == 1 && m[0].handmade_table && (*m[0].handmade_table != *handmade_lfo.handmade_table) == edited;
         },
         [&](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetModulatorTable>(c);
             if (s.empty()) return false;
             return edited ? s.back()->table != *handmade_lfo.handmade_table : s.back()->table == *handmade_lfo.handmade_table;
         }},
        // The recipe's other clicks are steps as the recall is: an element added to the
        // synthesizer's first recipe (water, which the page shows unwritten), a new weather seed.
        {"adding carbon to the chemistry synthesizer's recipe on its reaction page",
         [&](app::PlixApp& a) { fixture.show_instrument_editor(a, "builtin://alchemy"); },
         [&] {
             fixture.step_frame();
             ASSERT_TRUE(fixture.press("C"));
         },
         [](const app::PlixApp& a, bool edited) {
             namespace ids = synth_panels::alchemy_ids;
             const auto& p = a.document.state.tracks[0].data.parameters;
             if (!edited) return !p.contains(ids::ingredient) && !p.contains(ids::ingredient + 2);
             return p.contains(ids::ingredient + 2) && p.at(ids::ingredient) == 1.0f && p.at(ids::ingredient + 1) == 8.0f &&
                    p.at(ids::ingredient + 2) == 6.0f;
         },
         [](const Commands& c, bool edited) {
             // The ingredients reach the engine with the whole recipe, the last one sent.
             const auto l = all_of<cmd::LoadInstrumentState>(c);
             if (l.empty()) return false;
             const auto& bytes = l.back()->state;
             const auto recipe = model::AlchemyData::deserialize(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
             if (!recipe.ok()) return false;
             std::vector<int> elements;
             for (const auto& i : recipe.value().ingredients) elements.push_back(i.atomic_number);
             return edited ? elements == std::vector<int>{1, 8, 6} : std::find(elements.begin(), elements.end(), 6) == elements.end();
         }},
        // A drag of a blend power is one step at its release, whatever whole steps it passed.
        {"dragging hydrogen's blend power up on the chemistry synthesizer's reaction page",
         [&](app::PlixApp& a) { fixture.show_instrument_editor(a, "builtin://alchemy"); },
         [&] { fixture.drag("chip H", -40.0f); },
         [](const app::PlixApp& a, bool edited) {
             namespace ids = synth_panels::alchemy_ids;
             const auto& p = a.document.state.tracks[0].data.parameters;
             if (!edited) return !p.contains(ids::ingredient) && !p.contains(ids::stoichiometry);
             return p.contains(ids::stoichiometry) && p.at(ids::ingredient) == 1.0f && p.at(ids::stoichiometry) >= 4.0f;
         },
         [](const Commands& c, bool edited) {
             const auto l = all_of<cmd::LoadInstrumentState>(c);
             if (l.empty()) return false;
             const auto& bytes = l.back()->state;
             const auto recipe = model::AlchemyData::deserialize(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
             if (!recipe.ok()) return false;
             // The undo leaves the first recipe unwritten again: no hydrogen stronger than water's.
             const auto& in = recipe.value().ingredients;
             if (!edited) return std::none_of(in.begin(), in.end(), [](const auto& i) { return i.stoichiometry > 2; });
             return !in.empty() && in[0].atomic_number == 1 && in[0].stoichiometry >= 4;
         }},
        {"rolling a new weather seed on the chemistry synthesizer's reaction page",
         [&](app::PlixApp& a) {
             fixture.show_instrument_editor(a, "builtin://alchemy");
             a.document.state.tracks[0].data.parameters[synth_panels::alchemy_ids::weather_seed] = 0.0f;
         },
         [&] {
             fixture.step_frame();
             ASSERT_TRUE(fixture.press("Reroll"));
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& p = a.document.state.tracks[0].data.parameters;
             const auto it = p.find(synth_panels::alchemy_ids::weather_seed);
             return it != p.end() && (it->second != 0.0f) == edited;
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetInstrumentParam>(c);
             return s.size() == 1 && s[0]->param_id == synth_panels::alchemy_ids::weather_seed &&
                    (s[0]->value != 0.0f) == edited && !all_of<cmd::LoadInstrumentState>(c).empty();
         }},
        {"recalling a chemistry synthesizer's stored recipe from its ampoule",
         [&](app::PlixApp& a) {
             fixture.show_instrument_editor(a, "builtin://alchemy");
             auto& p = a.document.state.tracks[0].data.parameters;
             // The ampoule holds a hot recipe of hydrogen; the patch plays a cold one.
             std::map<std::uint32_t, float> hot;
             hot[synth_panels::alchemy_ids::ingredient] = 1.0f;
             hot[0] = 0.9f;
             auto stored = synth_panels::alchemy::snapshot_patch(hot);
             synth_panels::write_ampoule_params(p, 0, stored);
             p[0] = 0.1f;
         },
         [&] {
             fixture.step_frame();
             ASSERT_TRUE(fixture.press("Ampoule 1"));
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& p = a.document.state.tracks[0].data.parameters;
             const auto it = p.find(0);
             return it != p.end() && it->second == (edited ? 0.9f : 0.1f);
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetInstrumentParam>(c);
             const bool temperature = std::any_of(s.begin(), s.end(), [&](const cmd::SetInstrumentParam* p) {
                 return p->param_id == 0 && p->value == (edited ? 0.9f : 0.1f);
             });
             // The ingredients reach the engine only with the whole recipe.
             return temperature && !all_of<cmd::LoadInstrumentState>(c).empty();
         }},
        // The clip editor's drum machine and drum track.
        {"slicing a sampled drum clip by an Auto ÷ button",
         [&](app::PlixApp& a) {
             auto& slots = a.document.state.tracks[0].slots;
             if (slots.empty()) slots.resize(1);
             auto& clip = slots[0].clip;
             clip = model::Clip{};
             clip.sequencer_mode = model::SequencerMode::DrumMachine;
             clip.use_sequencer = true;
             clip.sampler.source_id = 5;
             clip.sampler.source_path = "/samples/loop.wav";
             clip.sampler.playback_mode = model::PlaybackMode::Slice;
             slots[0].audio_cache = std::make_shared<const std::vector<float>>(2 * 1600, 0.0f);
             a.document.state.selected_clip = 0;
             fixture.panel = Panel::ClipEditor;
         },
         [&] { ASSERT_TRUE(fixture.press("8")); },
         [](const app::PlixApp& a, bool edited) {
             const auto& c = a.document.state.tracks[0].slots.at(0).clip;
             const std::size_t n = edited ? 8 : 0;
             return c.sampler.slices.size() == n && c.drum_rack.pads.size() == n;
         },
         [](const Commands& c, bool edited) {
             const std::size_t n = edited ? 8 : 0;
             const auto samplers = all_of<cmd::SetClipSampler>(c);
             const auto patterns = all_of<cmd::SetClipPatternData>(c);
             return samplers.size() == 1 && samplers[0]->sampler->slices.size() == n && !patterns.empty() &&
                    patterns.back()->patterns->drum_rack.pads.size() == n;
         }},
        {"painting a step of a drum track's lane",
         [&](app::PlixApp& a) {
             auto& t = a.document.state.tracks[0];
             t.data.drum_mode = true;
             t.slots.resize(3);
             for (auto& slot : t.slots) slot.clip = model::Clip::make_default();
             a.document.state.selected_clip = 0;
             fixture.panel = Panel::ClipEditor;
         },
         [&] { fixture.drag("lane 2 step 3", 0.0f); },
         [](const app::PlixApp& a, bool edited) {
             const auto& slots = a.document.state.tracks[0].slots;
             return slots.at(1).clip.step_sequencer.muted.at(2) == edited && !slots[0].clip.step_sequencer.muted.at(2) &&
                    !slots[1].clip.step_sequencer.muted.at(3);
         },
         [](const Commands& c, bool edited) {
             const auto p = all_of<cmd::SetClipPatternData>(c);
             return !p.empty() && p.back()->slot == 1 && p.back()->patterns->step_sequencer.muted.at(2) == edited;
         }},
        // Lanes naming a bus by its index: Hall's lane drives Plate's effect, the track's lanes
        // drive Room's and Hall's, the master's Plate's. Room goes.
        {"removing a return bus that lanes of a later bus, a track and the master name by index",
         [&](app::PlixApp& a) {
             auto& s = a.document.state;
             s.return_buses.resize(3);
             for (std::size_t b = 0; b < 3; ++b) {
                 s.return_buses[b].name = std::array{"Room", "Hall", "Plate"}[b];
                 s.return_buses[b].fx = {slot("Chorus")};
             }
             s.return_buses[1].automation.lanes = {bus_lane(2, 0.75f)};
             s.tracks[0].data.automation.lanes = {bus_lane(0, 0.25f), bus_lane(1, 0.5f)};
             s.master_automation.lanes = {bus_lane(2, 0.125f)};
             fixture.panel = Panel::Returns;
         },
         [&] { ASSERT_TRUE(fixture.press("remove return 0")); },
         [](const app::PlixApp& a, bool edited) {
             const auto& s = a.document.state;
             const auto& b = s.return_buses;
             const auto& track = s.tracks[0].data.automation.lanes;
             const auto& master = s.master_automation.lanes;
             if (edited)
                 return b.size() == 2 && b[0].name == "Hall" && b[0].automation.lanes == std::vector{bus_lane(1, 0.75f)} &&
                        track == std::vector{bus_lane(0, 0.5f)} && master == std::vector{bus_lane(1, 0.125f)};
             return b.size() == 3 && b[1].automation.lanes == std::vector{bus_lane(2, 0.75f)} &&
                    track == std::vector{bus_lane(0, 0.25f), bus_lane(1, 0.5f)} && master == std::vector{bus_lane(2, 0.125f)};
         },
         [](const Commands& c, bool edited) {
             const auto removed = all_of<cmd::RemoveReturnBus>(c);
             const auto added = all_of<cmd::AddReturnBus>(c);
             const auto lists = all_of<cmd::SetLaneList>(c);
             const auto list_of = [&](commands::LaneOwner owner) -> const cmd::SetLaneList* {
                 for (const auto* l : lists)
                     if (l->owner == owner && l->index == 0) return l;
                 return nullptr;
             };
             if (edited)
                 // The engine renumbers its own lanes; room for the track's lane on Room leaves with it.
                 return removed.size() == 1 && removed[0]->return_bus == 0 && removed[0]->lane_room.capacity() >= 1 &&
                        added.empty() && lists.empty();
             if (added.size() != 3 || !added[1]->record ||
                 added[1]->record->automation.lanes != std::vector{bus_lane(2, 0.75f)})
                 return false;
             const auto* track = list_of(commands::LaneOwner::Track);
             const auto* master = list_of(commands::LaneOwner::Master);
             return track && track->lanes == std::vector{bus_lane(0, 0.25f), bus_lane(1, 0.5f)} && master &&
                    master->lanes == std::vector{bus_lane(2, 0.125f)};
         }},
        // The sample editor's waveform on a clip's sampler.
        {"dragging a one-shot clip's end marker in the sample editor, the clip's length following it",
         [&](app::PlixApp& a) {
             in_sample_editor(a, 0);
             a.document.state.bpm = 120.0f;
             // Two seconds at 48 kHz: four beats at 120 BPM.
             auto& slot = a.document.state.tracks[0].slots.at(0);
             slot.audio_cache = std::make_shared<const std::vector<float>>(2 * 96000, 0.25f);
             slot.clip.length = 4.0;
         },
         [&] {
             // The end marker stands where the sample ends, 256 frames a point at the editor's
             // first zoom; the clip's length goes with it at the release, nothing being sent while
             // it is held.
             fixture.step_frame();
             const auto* w = fixture.ui->window().widgets.find("waveform_main");
             ASSERT_NE(w, nullptr);
             ImVec2 p(w->min.x + 96000.0f / 256.0f, w->center().y);
             ASSERT_LT(p.x, w->max.x);
             fixture.ui->move_pointer(p);
             fixture.step_frame();
             fixture.ui->press(true);
             fixture.step_frame();
             for (int i = 0; i < 4; ++i) {
                 p.x -= 47.0f;
                 fixture.ui->move_pointer(p);
                 fixture.step_frame();
             }
             const Commands held = fixture.sent();
             EXPECT_TRUE(all_of<cmd::SetClip>(held).empty() && all_of<cmd::SetClipSampler>(held).empty() &&
                         all_of<cmd::SetClipLength>(held).empty())
                 << "nothing is sent while the marker is held";
             EXPECT_EQ(fixture.app->document.state.tracks[0].slots[0].clip.length, 4.0) << "the record waits for the release";
             fixture.ui->press(false);
             fixture.step_frame();
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& c = a.document.state.tracks[0].slots.at(0).clip;
             if (!edited) return !c.sampler.sample_end && c.length == 4.0;
             return c.sampler.sample_end && *c.sampler.sample_end < 96000 && c.length >= 1.5 && c.length <= 2.5;
         },
         [](const Commands& c, bool edited) {
             const auto clips = all_of<cmd::SetClip>(c);
             if (clips.size() != 1 || clips[0]->slot != 0) return false;
             const auto& clip = *clips[0]->clip;
             return edited ? clip.sampler.sample_end && clip.length < 4.0 : !clip.sampler.sample_end && clip.length == 4.0;
         }},
        // Away from the other tempo row: two presses on the same field in a row would be a
        // double click, which opens it for typing.
        {"dragging the tempo with a one-shot sample clip, the clip's length following it",
         [&](app::PlixApp& a) {
             in_sample_editor(a, 0);
             a.document.state.bpm = 120.0f;
             // Two seconds at 48 kHz: four beats at 120 BPM.
             auto& slot = a.document.state.tracks[0].slots.at(0);
             slot.audio_cache = std::make_shared<const std::vector<float>>(2 * 96000, 0.25f);
             slot.clip.length = 4.0;
             fixture.panel = Panel::Timeline;
         },
         [&] { fixture.drag("bpm", 0.0f, 30.0f); },
         [](const app::PlixApp& a, bool edited) {
             const auto& s = a.document.state;
             const double length = s.tracks[0].slots.at(0).clip.length;
             return edited ? s.bpm > 120.0f && length > 4.0 : s.bpm == 120.0f && length == 4.0;
         },
         [](const Commands& c, bool edited) {
             const auto lengths = all_of<cmd::SetClipLength>(c);
             if (lengths.empty() || lengths.back()->track != 0 || lengths.back()->slot != 0) return false;
             return edited ? lengths.back()->length > 4.0 : lengths.size() == 1 && lengths[0]->length == 4.0;
         }},
        {"removing a slice of a slice drum machine's clip in the sample editor, its pads following",
         [&](app::PlixApp& a) {
             in_sample_editor(a, 0);
             auto& slot = a.document.state.tracks[0].slots.at(0);
             slot.audio_cache = std::make_shared<const std::vector<float>>(2 * 96000, 0.25f);
             auto& clip = slot.clip;
             clip.sequencer_mode = model::SequencerMode::DrumMachine;
             clip.use_sequencer = true;
             clip.sampler.playback_mode = model::PlaybackMode::Slice;
             clip.sampler.trigger_mode = model::TriggerMode::Midi;
             clip.sampler.slices.clear();
             clip.drum_rack.pads.clear();
             for (std::uint8_t k = 0; k < 4; ++k) {
                 model::SliceMarker m;
                 m.start_frame = 24000u * k;
                 m.midi_note = static_cast<std::uint8_t>(60 + k);
                 clip.sampler.slices.push_back(m);
                 model::DrumPad pad;
                 pad.name = "S" + std::to_string(k + 1);
                 pad.note = m.midi_note;
                 pad.seq = model::StepSequencerData::make_default();
                 clip.drum_rack.pads.push_back(std::move(pad));
             }
         },
         [&] {
             // A secondary click on the second slice's marker, 256 frames a point at the editor's
             // first zoom.
             fixture.step_frame();
             const auto* w = fixture.ui->window().widgets.find("waveform_main");
             ASSERT_NE(w, nullptr);
             fixture.ui->right_click_at(ImVec2(w->min.x + 24000.0f / 256.0f, w->center().y), fixture.panel_body());
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& c = a.document.state.tracks[0].slots.at(0).clip;
             const std::size_t n = edited ? 3 : 4;
             return c.sampler.slices.size() == n && c.drum_rack.pads.size() == n &&
                    c.drum_rack.pads[1].note == (edited ? 62 : 61);
         },
         [](const Commands& c, bool edited) {
             const auto clips = all_of<cmd::SetClip>(c);
             return clips.size() == 1 && clips[0]->slot == 0 && clips[0]->clip->drum_rack.pads.size() == (edited ? 3u : 4u);
         }},
        {"switching a track with audio clips to drum mode in the editor page",
         [&](app::PlixApp& a) {
             auto& slots = a.document.state.tracks[0].slots;
             if (slots.size() < 2) slots.resize(2);
             slots[1].clip.clip_type = model::ClipType::Audio;
             a.document.state.selected_clip = 0;
             a.view.panels.editor_mode = view_state::EditorMode::Midi;
             fixture.panel = Panel::Editor;
         },
         [&] { ASSERT_TRUE(fixture.press("Drum Mode (all clips play as lanes)")); },
         [](const app::PlixApp& a, bool edited) { return a.document.state.tracks[0].data.drum_mode == edited; },
         [](const Commands& c, bool edited) {
             const auto d = all_of<cmd::SetTrackDrumMode>(c);
             return d.size() == 1 && d[0]->track == 0 && d[0]->drum_mode == edited;
         }},
        {"moving a track up by its timeline header's Move Up",
         [&](app::PlixApp& a) { second_track(a, "Bass", false), fixture.panel = Panel::Timeline; },
         [&] {
             ASSERT_TRUE(fixture.right_click("hdr_ctx:1"));
             ASSERT_TRUE(fixture.press("Move Up"));
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& t = a.document.state.tracks;
             return t.size() == 2 && (t[0].data.name == "Bass") == edited && (t[1].data.name == "Bass") == !edited;
         },
         // The engine's list moves as the record's: one move, the second track before the first,
         // and back after it.
         [](const Commands& c, bool edited) {
             const auto m = all_of<cmd::MoveTrack>(c);
             return m.size() == 1 && (edited ? m[0]->from == 1 && m[0]->to == 0 : m[0]->from == 0 && m[0]->to == 2);
         }},
        {"removing a track by its timeline header's Delete Track",
         [&](app::PlixApp& a) { second_track(a, "Bass", false), fixture.panel = Panel::Timeline; },
         [&] {
             ASSERT_TRUE(fixture.right_click("hdr_ctx:1"));
             ASSERT_TRUE(fixture.press("Delete Track"));
             app::update_logic::run_track_requests(*fixture.app);
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& t = a.document.state.tracks;
             return edited ? t.size() == 1 : t.size() == 2 && t[1].data.name == "Bass";
         },
         [](const Commands& c, bool edited) {
             return edited ? all_of<cmd::RemoveTrack>(c).size() == 1 : all_of<cmd::AddTrack>(c).size() == 1;
         }},
        {"duplicating a track by its timeline header's Duplicate Track",
         [&](app::PlixApp& a) { sampler_track(a), fixture.panel = Panel::Timeline; },
         [&] {
             ASSERT_TRUE(fixture.right_click("hdr_ctx:0"));
             ASSERT_TRUE(fixture.press("Duplicate Track"));
             app::update_logic::run_track_requests(*fixture.app);
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& t = a.document.state.tracks;
             return edited ? t.size() == 2 && t[1].data.name == "Drums (Copy)" : t.size() == 1;
         },
         [](const Commands& c, bool edited) {
             if (!edited) return all_of<cmd::RemoveTrack>(c).size() == 1;
             return all_of<cmd::DuplicateTrack>(c).size() == 1 || all_of<cmd::AddTrack>(c).size() == 1;
         }},
        {"drawing a note with the piano roll's pencil",
         [&](app::PlixApp& a) {
             auto& slots = a.document.state.tracks[0].slots;
             if (slots.empty()) slots.resize(1);
             slots[0].clip = model::Clip::make_default();
             a.document.state.selected_clip = 0;
             a.view.clip_editor.tool = view_state::ToolDraw;
             fixture.panel = Panel::ClipEditor;
         },
         [&] {
             fixture.step_frame();
             const auto* canvas = fixture.ui->window().widgets.find("note_canvas");
             ASSERT_NE(canvas, nullptr);
             fixture.ui->move_pointer(ImVec2(canvas->min.x + 60, canvas->min.y + 5));
             fixture.step_frame();
             fixture.ui->press(true);
             fixture.step_frame();
             fixture.release();
         },
         [](const app::PlixApp& a, bool edited) { return a.document.state.tracks[0].slots.at(0).clip.notes.size() == (edited ? 1u : 0u); },
         [](const Commands& c, bool edited) {
             const auto whole = all_of<cmd::SetClip>(c);
             const bool as_clip = !whole.empty() && whole.back()->clip && whole.back()->clip->notes.size() == (edited ? 1u : 0u);
             return as_clip || (edited ? all_of<cmd::AddNote>(c).size() == 1 : all_of<cmd::RemoveNote>(c).size() == 1);
         }},
        {"deleting a clip in the timeline by a click on it and the Delete key",
         [&](app::PlixApp& a) {
             model::ArrangementClip clip;
             clip.start_time.samples = 0;
             clip.length.samples = 48000 * 4;
             clip.name = "Verse";
             a.document.state.tracks[0].data.arrangement.clips = {clip};
             fixture.panel = Panel::Timeline;
         },
         [&] {
             ASSERT_TRUE(fixture.press("clip:0:0"));
             ASSERT_EQ(fixture.app->view.arrangement.selected_clips.size(), 1u);
             fixture.ui->key(SDLK_DELETE);
             fixture.step_frame();
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& clips = a.document.state.tracks[0].data.arrangement.clips;
             return edited ? clips.empty() : clips.size() == 1 && clips[0].name == "Verse";
         },
         // The engine takes the one clip out, and back in by the undo.
         [&fixture](const Commands& c, bool edited) {
             const auto r = all_of<cmd::RemoveArrangementClip>(c);
             if (edited && (r.size() != 1 || r[0]->track != 0 || r[0]->clip != 0)) return false;
             return fixture.engine_timeline_follows(c, true);
         }},
        {"clearing a clip by its slot's Clear Clip in the grid",
         [&](app::PlixApp& a) {
             auto& slots = a.document.state.tracks[0].slots;
             if (slots.empty()) slots.resize(1);
             slots[0].clip = model::Clip::make_default();
             slots[0].clip.name = "Riff";
             slots[0].clip.notes = {model::Note{}};
             fixture.panel = Panel::Grid;
         },
         [&] {
             ASSERT_TRUE(fixture.right_click("slot 0 0"));
             ASSERT_TRUE(fixture.press(ui::icons::text(0xE4A6) + " Clear Clip"));
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& clip = a.document.state.tracks[0].slots.at(0).clip;
             return edited ? clip.notes.empty() && clip.name != "Riff" : clip.notes.size() == 1 && clip.name == "Riff";
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetClip>(c);
             return s.size() == 1 && s[0]->track == 0 && s[0]->slot == 0 && s[0]->clip &&
                    s[0]->clip->notes.size() == (edited ? 0u : 1u);
         }},
        {"dragging the time signature's numerator in the top bar",
         [&](app::PlixApp& a) {
             a.document.state.time_signature = {};
             fixture.panel = Panel::TopBar;
         },
         [&] { fixture.drag("Numerator", 0.0f, 30.0f); },
         [](const app::PlixApp& a, bool edited) {
             const auto& ts = a.document.state.time_signature;
             return ts.denominator == 4 && (ts.numerator != 4) == edited;
         },
         [&](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTimeSignature>(c);
             const auto& ts = fixture.app->document.state.time_signature;
             return !s.empty() && s.back()->numerator == ts.numerator && s.back()->denominator == 4 && (ts.numerator != 4) == edited;
         }},
        {"switching the launcher's clips to launch at once by the session's Next Loop",
         [&](app::PlixApp& a) {
             a.document.state.clip_launch_mode = model::ClipLaunchMode::NextLoop;
             fixture.panel = Panel::Session;
         },
         [&] { ASSERT_TRUE(fixture.press("Next Loop")); },
         [](const app::PlixApp& a, bool edited) {
             return a.document.state.clip_launch_mode == (edited ? model::ClipLaunchMode::Immediate : model::ClipLaunchMode::NextLoop);
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetClipLaunchMode>(c);
             return s.size() == 1 && s[0]->mode == (edited ? model::ClipLaunchMode::Immediate : model::ClipLaunchMode::NextLoop);
         }},
    };
    // The session's chains, which play scenes or a track's clips one after another, and the
    // clips' follow actions, edited in the chain editor; and the grid's other edits: a clip put
    // into a slot by its menu or by a drop, a clip or a track coloured, a track's pan in the
    // session mixer.
    namespace step = model::chain_step;
    // The chain editor open on the scene chain (`scenes`) or on the first track's clip chain, the
    // scene chain holding `scene_steps`.
    const auto chain_editor = [&fixture](app::PlixApp& a, bool scenes, std::vector<model::SceneChainStep> scene_steps = {}) {
        a.document.state.scene_chain = model::SceneChain::make_default();
        a.document.state.scene_chain.steps = std::move(scene_steps);
        if (scenes)
            a.view.session.chain_editor = view_state::chain_editor::SceneChain{};
        else
            a.view.session.chain_editor = view_state::chain_editor::ClipChain{0};
        fixture.panel = Panel::Chains;
    };
    // The step table fits its columns over its first frames; clicks aim where they settle.
    const auto settled_press = [&fixture](const std::string& label) {
        for (int i = 0; i < 3; ++i) fixture.step_frame();
        ASSERT_TRUE(fixture.press(label));
    };
    const auto scene_chains = [](const Commands& c) { return all_of<cmd::SetSceneChain>(c); };
    const auto& scene_chain = fixture.app->document.state.scene_chain;
    const std::string follow_header = ui::icons::text(0xE03E) + " Follow Actions  (when Chain is OFF)";
    // A riff in the first slot and the second slot empty, the grid shown.
    const auto riff_in_slot = [&fixture](app::PlixApp& a) {
        auto& slots = a.document.state.tracks[0].slots;
        if (slots.size() < 2) slots.resize(2);
        slots[0].clip = model::Clip::make_default();
        slots[0].clip.name = "Riff";
        slots[0].clip.notes = {model::Note{}};
        slots[1].clip = model::Clip::make_default();
        fixture.panel = Panel::Grid;
    };
    const auto riff_in_second = [](const app::PlixApp& a, bool edited) {
        const auto& clip = a.document.state.tracks[0].slots.at(1).clip;
        return edited ? clip.notes.size() == 1 && clip.name == "Riff" : clip.notes.empty() && clip.name != "Riff";
    };
    // Undo empties the second slot in the engine as in the record.
    const auto second_emptied = [](const Commands& c) {
        const auto s = all_of<cmd::SetClip>(c);
        return s.size() == 1 && s[0]->track == 0 && s[0]->slot == 1 && s[0]->clip && s[0]->clip->notes.empty();
    };
    // The engine is given, once, the very clip the first track's slot holds in the record: its
    // name, notes, length and follow action alike, at the edit as at its redo.
    const auto engine_holds_slot = [&fixture](const Commands& c, std::size_t slot) {
        const auto s = all_of<cmd::SetClip>(c);
        const auto& clip = fixture.app->document.state.tracks[0].slots.at(slot).clip;
        return s.size() == 1 && all_of<cmd::CopyClip>(c).empty() && s[0]->track == 0 && s[0]->slot == slot && s[0]->clip &&
               s[0]->clip->name == clip.name && s[0]->clip->notes == clip.notes && s[0]->clip->length == clip.length &&
               s[0]->clip->follow_action == clip.follow_action;
    };
    std::vector<EditCase> session_cases{
        {"choosing a clip's follow action in the chain editor",
         [&](app::PlixApp& a) { chain_editor(a, false); },
         [&] {
             fixture.step_frame();
             if (!fixture.ui->window().widgets.find("follow 0 Stop")) {
                 ASSERT_TRUE(fixture.press(follow_header));
             }
             settled_press("follow 0 Stop");
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& slots = a.document.state.tracks[0].slots;
             return !slots.empty() &&
                    slots[0].clip.follow_action.kind == (edited ? model::FollowAction::Kind::Stop : model::FollowAction::Kind::Loop);
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetClipFollowAction>(c);
             return s.size() == 1 && s[0]->track == 0 && s[0]->slot == 0 &&
                    s[0]->action.kind == (edited ? model::FollowAction::Kind::Stop : model::FollowAction::Kind::Loop);
         }},
        {"switching the scene chain on in the chain editor",
         [&](app::PlixApp& a) { chain_editor(a, true, {step::Scene{0}}); },
         [&] { settled_press("chain enable"); },
         [](const app::PlixApp& a, bool edited) { return a.document.state.scene_chain.enabled == edited; },
         [&](const Commands& c, bool edited) {
             const auto s = scene_chains(c);
             return s.size() == 1 && s[0]->chain.enabled == edited;
         }},
        {"adding a step to a track's clip chain",
         [&](app::PlixApp& a) { chain_editor(a, false); },
         [&] { settled_press("+ Add Step"); },
         [](const app::PlixApp& a, bool edited) {
             const auto& chain = a.document.state.tracks[0].data.clip_chain;
             return chain.steps.size() == (edited ? 1u : 0u) && chain.per_step_probability.size() == chain.steps.size();
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetClipChain>(c);
             return s.size() == 1 && s[0]->track == 0 && s[0]->chain.steps.size() == (edited ? 1u : 0u);
         }},
        {"removing the scene chain's step that plays, which sends the chain back to its first",
         [&](app::PlixApp& a) {
             chain_editor(a, true, {step::Scene{0}, step::Scene{1}, step::Scene{2}});
             a.document.state.scene_chain.playback.position = 2;
         },
         [&] { settled_press("remove 2"); },
         [](const app::PlixApp& a, bool edited) {
             const auto& chain = a.document.state.scene_chain;
             const std::vector<model::SceneChainStep> three{step::Scene{0}, step::Scene{1}, step::Scene{2}};
             if (!edited) return chain.steps == three;
             return chain.steps == std::vector<model::SceneChainStep>(three.begin(), three.begin() + 2) &&
                    chain.playback.position == 0;
         },
         [&](const Commands& c, bool edited) {
             const auto s = scene_chains(c);
             return s.size() == 1 && s[0]->chain.steps.size() == (edited ? 2u : 3u) && s[0]->chain.playback.position < 2;
         }},
        {"dragging a scene chain step's probability",
         [&](app::PlixApp& a) { chain_editor(a, true, {step::Scene{0}}); },
         [&] {
             for (int i = 0; i < 3; ++i) fixture.step_frame();
             fixture.hold_drag("probability 0", 0.0f, -40.0f);
             // While it moves the song and the engine follow it, with no step yet.
             EXPECT_LT(scene_chain.per_step_probability.at(0), 100) << "the record follows the drag";
             EXPECT_TRUE(fixture.dirty()) << "the drag marks the song changed";
             EXPECT_FALSE(scene_chains(fixture.sent()).empty()) << "the engine follows the drag";
             EXPECT_EQ(fixture.steps(), 0u) << "no step before the release";
             fixture.release();
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& p = a.document.state.scene_chain.per_step_probability;
             return p.size() == 1 && (edited ? p[0] < 100 : p[0] == 100);
         },
         [&](const Commands& c, bool edited) {
             const auto s = scene_chains(c);
             // Undo and redo tell it once; the release may tell it the value it holds.
             return !s.empty() && (edited || s.size() == 1) && s.back()->chain.per_step_probability.size() == 1 &&
                    s.back()->chain.per_step_probability[0] == scene_chain.per_step_probability.at(0);
         }},
        {"pasting a copied clip into an empty slot by its menu in the grid",
         [&](app::PlixApp& a) {
             riff_in_slot(a);
             a.view.session.clip_clipboard = a.document.state.tracks[0].slots[0].clip;
         },
         [&] {
             ASSERT_TRUE(fixture.right_click("slot 0 1"));
             ASSERT_TRUE(fixture.press(ui::icons::text(0xE3E2) + " Paste Clip"));
         },
         riff_in_second,
         [&](const Commands& c, bool edited) {
             if (!edited) return second_emptied(c);
             return engine_holds_slot(c, 1) && all_of<cmd::SetClip>(c)[0]->clip->notes.size() == 1;
         }},
        {"duplicating a clip into the slot below by its menu in the grid",
         riff_in_slot,
         [&] {
             ASSERT_TRUE(fixture.right_click("slot 0 0"));
             ASSERT_TRUE(fixture.press(ui::icons::text(0xE20A) + " Duplicate Below"));
         },
         riff_in_second,
         [&](const Commands& c, bool edited) {
             if (!edited) return second_emptied(c);
             return engine_holds_slot(c, 1) && all_of<cmd::SetClip>(c)[0]->clip->notes.size() == 1;
         }},
        {"colouring a clip by its slot's menu in the grid",
         riff_in_slot,
         [&] {
             ASSERT_TRUE(fixture.right_click("slot 0 0"));
             ASSERT_TRUE(fixture.press("swatch 0,0"));
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& clip = a.document.state.tracks[0].slots.at(0).clip;
             return clip.name == "Riff" && clip.color.has_value() == edited;
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetClipColor>(c);
             return s.size() == 1 && s[0]->track == 0 && s[0]->slot == 0 && s[0]->color.has_value() == edited;
         }},
        {"colouring a track from its header's menu in the grid",
         [&](app::PlixApp& a) {
             a.document.state.tracks[0].data.name = "Lead";
             a.document.state.tracks[0].data.color = {100, 150, 200};
             fixture.panel = Panel::Grid;
         },
         [&] {
             ASSERT_TRUE(fixture.right_click("header Lead"));
             ASSERT_TRUE(fixture.press("swatch 0,0"));
         },
         [](const app::PlixApp& a, bool edited) {
             const bool kept = a.document.state.tracks[0].data.color == std::array<std::uint8_t, 3>{100, 150, 200};
             return kept != edited;
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackColor>(c);
             const bool kept = s.size() == 1 && s[0]->r == 100 && s[0]->g == 150 && s[0]->b == 200;
             return s.size() == 1 && s[0]->track == 0 && kept != edited;
         }},
        {"dragging a track's pan in the session mixer's strip",
         [&](app::PlixApp& a) {
             a.view.session.show_strip_pan_trim = true;
             fixture.panel = Panel::Mixer;
         },
         [&] { fixture.drag("mixer_pan_slider0", 0.0f, 30.0f); },
         [](const app::PlixApp& a, bool edited) {
             const float p = a.document.state.tracks[0].data.pan;
             return edited ? p > 0.0f : p == 0.0f;
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackPan>(c);
             if (s.empty()) return false;
             return edited ? s.back()->pan > 0.0f : s.size() == 1 && s[0]->pan == 0.0f;
         }},
        {"dropping chords from the browser on an empty clip slot in the grid",
         riff_in_slot,
         [&] {
             auto ctx = app::session_context(*fixture.app);
             model::Note a, b;
             b.start = 1.0;
             session::run_session_drop(ctx, view_state::launcher_drop::MidiClipOnSlot{{a, b}, "Riff", 0, 1, 2.0});
         },
         [](const app::PlixApp& a, bool edited) {
             return a.document.state.tracks[0].slots.at(1).clip.notes.size() == (edited ? 2u : 0u);
         },
         [&](const Commands& c, bool edited) {
             if (!edited) return second_emptied(c);
             const auto s = all_of<cmd::SetClip>(c);
             return s.size() == 1 && s[0]->slot == 1 && s[0]->clip && s[0]->clip->notes.size() == 2;
         }},
        // The riff stops after one pass: the chords join its notes, and the engine's riff still stops.
        {"dropping chords from the browser on a slot that holds a riff, after its notes",
         [&](app::PlixApp& a) {
             riff_in_slot(a);
             a.document.state.tracks[0].slots[0].clip.follow_action.kind = model::FollowAction::Kind::Stop;
         },
         [&] {
             auto ctx = app::session_context(*fixture.app);
             model::Note a, b;
             b.start = 1.0;
             session::run_session_drop(ctx, view_state::launcher_drop::MidiClipOnSlot{{a, b}, "Pop", 0, 0, 2.0});
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& clip = a.document.state.tracks[0].slots.at(0).clip;
             return clip.name == "Riff" && clip.follow_action.kind == model::FollowAction::Kind::Stop &&
                    clip.notes.size() == (edited ? 3u : 1u);
         },
         [&](const Commands& c, bool) { return engine_holds_slot(c, 0); }},
        // A live bounce's written take becomes a new audio track; undo takes the track away, redo
        // brings it back playing the same take in the launcher and on the timeline.
        {"a live bounce's take arriving as a new audio track",
         [](app::PlixApp&) {},
         [&] {
             (void)fixture.app->exporting.live_bounce.results.first.try_send(
                 export_jobs::LiveBounceResult{"Bounce of Lead", 96000, 48000, 7});
             app::update_logic::run_track_requests(*fixture.app);
         },
         [](const app::PlixApp& a, bool edited) {
             const auto& t = a.document.state.tracks;
             if (!edited) return t.size() == 1;
             return t.size() == 2 && t[1].data.name == "Bounce of Lead" && t[1].data.sampler && t[1].data.sampler->source_id == 7 &&
                    t[1].slots.at(0).clip.sampler.source_id == 7 && t[1].data.arrangement.clips.size() == 1 &&
                    t[1].data.arrangement.clips[0].source_id == 7 && t[1].data.arrangement.clips[0].start_time.samples == 96000;
         },
         [](const Commands& c, bool edited) {
             if (!edited) {
                 const auto r = all_of<cmd::RemoveTrack>(c);
                 return r.size() == 1 && r[0]->track == 1;
             }
             // The track comes whole with its take, or is made and then given it: either way the
             // engine's track ends up playing the take from its sampler and its one timeline clip.
             const auto added = all_of<cmd::AddTrack>(c);
             if (added.size() != 1 || added[0]->name != "Bounce of Lead") return false;
             std::optional<std::uint32_t> sampler;
             std::vector<std::uint32_t> timeline;
             if (const auto& whole = added[0]->track) {
                 if (whole->sampler) sampler = whole->sampler->source_id;
                 for (const auto& clip : whole->arrangement.clips) timeline.push_back(clip.source_id);
             }
             for (const auto* s : all_of<cmd::SetTrackSampler>(c))
                 if (s->track == 1 && s->sampler) sampler = s->sampler->source_id;
             for (const auto* a : all_of<cmd::AddArrangementClip>(c))
                 if (a->track == 1 && a->clip) timeline.push_back(a->clip->source_id);
             for (const auto* s : all_of<cmd::SetArrangementClips>(c))
                 if (s->track == 1) {
                     timeline.clear();
                     for (const auto& clip : s->clips) timeline.push_back(clip.source_id);
                 }
             return sampler == 7u && timeline == std::vector<std::uint32_t>{7};
         }},
    };
    for (auto& c : session_cases) cases.push_back(std::move(c));
    // A sequenced effect's grid, edited in its card on a track's, a return bus's and the master's
    // chain: each kind of edit is one step that undo and redo take back and make again, in the
    // record and in the engine. The grid holds a Delay row with its first step on, then a Filter.
    enum class Chain { Track, Bus, Master };
    using ChainKind = commands::EffectChainTarget::Kind;
    struct GridKind {
        const char* name;
        std::function<void()> edit;
        std::function<bool(const model::SequencedFxGridData&, bool edited)> grid_is;
        std::function<bool(const Commands&, ChainKind, bool edited)> told;
    };
    const auto delay_row = [] {
        model::SequencedFxRowData r;
        r.row_kind = "audio";
        r.fx_type_str = "Delay";
        r.base_values = {375, 0.3f, 0.3f, 0, 8000};
        r.grid.resize(16);
        r.grid[0].active = true;
        return r;
    }();
    auto filter_row = delay_row;
    filter_row.fx_type_str = "Filter";
    filter_row.base_values = {1000, 0, 0};
    filter_row.grid[0].active = false;
    model::SequencedFxGridData start_grid;
    start_grid.step_count = 16;
    start_grid.step_length_beats = 0.25;
    start_grid.rows = {delay_row, filter_row};
    // The commands of one kind the engine heard for the chain `kind`.
    const auto of_chain = []<class C>(const Commands& c, ChainKind kind, std::type_identity<C>) {
        auto all = all_of<C>(c);
        std::erase_if(all, [&](const C* x) { return x->target.kind != kind; });
        return all;
    };
    const auto cells_on = [](const model::SequencedFxRowData& r, std::vector<std::size_t> steps) {
        for (std::size_t i = 0; i < r.grid.size(); ++i)
            if (r.grid[i].active != (std::find(steps.begin(), steps.end(), i) != steps.end())) return false;
        return true;
    };
    const std::vector<GridKind> kinds{
        {"a cell clicked on",
         [&] { ASSERT_TRUE(fixture.press("seq_cell_0_3")); },
         [&](const model::SequencedFxGridData& g, bool edited) {
             return g.rows.size() == 2 && cells_on(g.rows[0], edited ? std::vector<std::size_t>{0, 3} : std::vector<std::size_t>{0});
         },
         [&](const Commands& c, ChainKind k, bool edited) {
             const auto s = of_chain(c, k, std::type_identity<cmd::SetSequencedFxCellActive>{});
             return s.size() == 1 && s[0]->row == 0 && s[0]->step == 3 && s[0]->active == edited;
         }},
        {"a stroke painted across cells",
         [&] { fixture.drag("seq_cell_0_2", 0.0f, 40.0f); },
         [&](const model::SequencedFxGridData& g, bool edited) {
             return g.rows.size() == 2 &&
                    cells_on(g.rows[0], edited ? std::vector<std::size_t>{0, 2, 3, 4} : std::vector<std::size_t>{0});
         },
         [&](const Commands& c, ChainKind k, bool edited) {
             const auto s = of_chain(c, k, std::type_identity<cmd::SetSequencedFxCellActive>{});
             return s.size() == 3 && std::all_of(s.begin(), s.end(), [&](const cmd::SetSequencedFxCellActive* x) {
                        return x->row == 0 && x->step >= 2 && x->step <= 4 && x->active == edited;
                    });
         }},
        {"a row's step count dragged",
         [&] { fixture.drag("seq_row_steps_0", 0.0f, -54.0f); },
         [&](const model::SequencedFxGridData& g, bool edited) {
             const auto n = g.rows.at(0).row_step_count;
             return edited ? n >= 1 && n < 16 && g.rows[0].grid.size() == n : n == 0 && cells_on(g.rows[0], {0});
         },
         [&](const Commands& c, ChainKind k, bool edited) {
             const auto s = of_chain(c, k, std::type_identity<cmd::SetSequencedFxRowStepCount>{});
             return !s.empty() && s.back()->row == 0 && (edited ? s.back()->count >= 1 && s.back()->count < 16 : s.back()->count == 0);
         }},
        {"the grid's step count dragged",
         [&] { fixture.drag("Steps", 0.0f, -54.0f); },
         [&](const model::SequencedFxGridData& g, bool edited) {
             return edited ? g.step_count < 16 && g.rows.at(0).grid.size() == g.step_count
                           : g.step_count == 16 && g.rows.at(0).grid.size() == 16 && cells_on(g.rows[0], {0});
         },
         [&](const Commands& c, ChainKind k, bool edited) {
             const auto s = of_chain(c, k, std::type_identity<cmd::SetSequencedFxStepCount>{});
             return !s.empty() && (edited ? s.back()->count < 16 : s.back()->count == 16);
         }},
        {"a row muted",
         [&] { ASSERT_TRUE(fixture.press("seq_mute_1")); },
         [&](const model::SequencedFxGridData& g, bool edited) { return g.rows.size() == 2 && g.rows[1].mute == edited && !g.rows[0].mute; },
         [&](const Commands& c, ChainKind k, bool edited) {
             const auto s = of_chain(c, k, std::type_identity<cmd::SetSequencedFxRowMute>{});
             return s.size() == 1 && s[0]->row == 1 && s[0]->mute == edited;
         }},
        {"a row's steps turned to the left",
         [&] { ASSERT_TRUE(fixture.press("seq_left_0")); },
         [&](const model::SequencedFxGridData& g, bool edited) { return cells_on(g.rows.at(0), {edited ? 15u : 0u}); },
         [&](const Commands& c, ChainKind k, bool edited) {
             const auto s = of_chain(c, k, std::type_identity<cmd::RotateSequencedFxRow>{});
             return s.size() == 1 && s[0]->row == 0 && s[0]->direction == (edited ? -1 : 1);
         }},
        {"a row added",
         [&] {
             ASSERT_TRUE(fixture.press("+ Add Row"));
             fixture.step_frame();
             ASSERT_TRUE(fixture.press("[FX] Chorus"));
         },
         [&](const model::SequencedFxGridData& g, bool edited) {
             return g.rows.size() == (edited ? 3u : 2u) && (!edited || g.rows[2].fx_type_str == "Chorus");
         },
         [&](const Commands& c, ChainKind k, bool edited) {
             if (edited) {
                 const auto s = of_chain(c, k, std::type_identity<cmd::AddSequencedFxRow>{});
                 return s.size() == 1 && s[0]->effect_name == "Chorus" && s[0]->effect;
             }
             const auto s = of_chain(c, k, std::type_identity<cmd::RemoveSequencedFxRow>{});
             return s.size() == 1 && s[0]->row == 2;
         }},
        {"a row removed",
         [&] { ASSERT_TRUE(fixture.press("seq_remove_0")); },
         [&](const model::SequencedFxGridData& g, bool edited) {
             if (edited) return g.rows.size() == 1 && g.rows[0].fx_type_str == "Filter";
             return g.rows.size() == 2 && g.rows[0] == delay_row && g.rows[1] == filter_row;
         },
         [&](const Commands& c, ChainKind k, bool edited) {
             const auto removed = of_chain(c, k, std::type_identity<cmd::RemoveSequencedFxRow>{});
             if (edited) return removed.size() == 1 && removed[0]->row == 0;
             // The Delay comes back before the Filter: the rows after it are made again after it,
             // its lit step with it.
             const auto added = of_chain(c, k, std::type_identity<cmd::AddSequencedFxRow>{});
             const auto lit = of_chain(c, k, std::type_identity<cmd::SetSequencedFxCellActive>{});
             return removed.size() == 1 && added.size() == 2 && added[0]->effect_name == "Delay" &&
                    added[0]->values == delay_row.base_values && added[1]->effect_name == "Filter" && lit.size() == 1 &&
                    lit[0]->row == 0 && lit[0]->step == 0 && lit[0]->active;
         }},
        // Last of a chain's rows: the row's window stays open over the grid.
        {"a row's value turned in its window",
         [&] {
             ASSERT_TRUE(fixture.press("seq_row_header_0"));
             fixture.step_frame();
             fixture.step_frame();
             fixture.drag("Fdbk", -30.0f);
         },
         [&](const model::SequencedFxGridData& g, bool edited) {
             const auto& v = g.rows.at(0).base_values;
             return v.size() >= 2 && (v[1] != 0.3f) == edited && cells_on(g.rows[0], {0});
         },
         [&](const Commands& c, ChainKind k, bool edited) {
             const auto s = of_chain(c, k, std::type_identity<cmd::SetSequencedFxRowBaseValue>{});
             return !s.empty() && s.back()->row == 0 && s.back()->param == 1 && (s.back()->value != 0.3f) == edited;
         }},
    };
    const auto grid_of = [](const app::PlixApp& a, Chain chain) -> const model::SequencedFxGridData* {
        const auto& s = a.document.state;
        const auto& fx = chain == Chain::Track ? s.tracks[0].data.fx_slots : chain == Chain::Bus ? s.return_buses[0].fx : s.master_fx;
        return fx.size() == 1 && fx[0].sequenced_grid ? &*fx[0].sequenced_grid : nullptr;
    };
    const std::pair<Chain, const char*> chains[] = {{Chain::Track, "a track's"}, {Chain::Bus, "a return bus's"}, {Chain::Master, "the master's"}};
    std::deque<std::string> names;  // each case keeps a pointer to its name
    for (const auto& [chain, whose] : chains)
        for (const auto& kind : kinds) {
            names.push_back(std::string(kind.name) + " on " + whose + " sequenced effect");
            model::FxSlotData seq = slot("Sequenced FX");
            seq.sequenced_grid = start_grid;
            const ChainKind k = chain == Chain::Track ? ChainKind::Track : chain == Chain::Bus ? ChainKind::ReturnBus : ChainKind::Master;
            cases.push_back(EditCase{
                names.back().c_str(),
                [chain, seq](app::PlixApp& a) {
                    auto& s = a.document.state;
                    if (chain == Chain::Track) s.tracks[0].data.fx_slots = {seq};
                    if (chain == Chain::Bus) {
                        s.return_buses[0].fx = {seq};
                        a.view.panels.device_focus = 1;
                    }
                    if (chain == Chain::Master) {
                        s.master_fx = {seq};
                        a.view.panels.device_focus = s.return_buses.size() + 1;
                    }
                },
                kind.edit,
                [grid_of, chain, is = kind.grid_is](const app::PlixApp& a, bool edited) {
                    const auto* g = grid_of(a, chain);
                    return g && is(*g, edited);
                },
                [k, told = kind.told](const Commands& c, bool edited) { return told(c, k, edited); }});
        }
    // A MIDI row, on a track's chain alone, is told by the track's place.
    model::FxSlotData midi_seq = slot("Sequenced FX");
    midi_seq.sequenced_grid = start_grid;
    midi_seq.sequenced_grid->rows[0].row_kind = "midi";
    midi_seq.sequenced_grid->rows[0].fx_type_str = "NoteDelay";
    midi_seq.sequenced_grid->rows[0].midi_fx_type = model::MidiFxType::of(model::MidiFxKind::NoteDelay);
    cases.push_back(EditCase{
        "a cell clicked on in a MIDI row of a track's sequenced effect",
        [midi_seq](app::PlixApp& a) { a.document.state.tracks[0].data.fx_slots = {midi_seq}; },
        [&] { ASSERT_TRUE(fixture.press("seq_cell_0_3")); },
        [&](const app::PlixApp& a, bool edited) {
            const auto* g = grid_of(a, Chain::Track);
            return g && cells_on(g->rows.at(0), edited ? std::vector<std::size_t>{0, 3} : std::vector<std::size_t>{0});
        },
        [](const Commands& c, bool edited) {
            const auto s = all_of<cmd::SetSequencedMidiStepActive>(c);
            return s.size() == 1 && s[0]->track == 0 && s[0]->slot == 0 && s[0]->row == 0 && s[0]->step == 3 &&
                   s[0]->active == edited && all_of<cmd::SetSequencedFxCellActive>(c).empty();
        }});
    // Loads and swaps onto a track's devices: a sample whose clip takes its length, a factory
    // preset on a synthesizer, an effect-chain preset, another built-in instrument.
    const std::uint32_t short_clip = 3;
    cases.push_back(EditCase{
        "loading a sample onto a track whose clip was shorter, the clip's length following the sample",
        [&](app::PlixApp& a) {
            ASSERT_TRUE(have_kick) << "sox makes the file";
            sampler_track(a);
            a.document.state.tracks[0].slots.at(0).clip.length = short_clip;
        },
        [&] {
            auto ctx = app::session_context(*fixture.app);
            ASSERT_TRUE(session::sample_loading::load_audio_clip(ctx, nullptr, 0, kick));
        },
        [&](const app::PlixApp& a, bool edited) {
            const auto& clip = a.document.state.tracks[0].slots.at(0).clip;
            return (clip.length != short_clip) == edited && (clip.sampler.source_path == kick) == edited;
        },
        [&](const Commands& c, bool edited) {
            // The engine's clip ends where the record's does: a length of its own, or the clip
            // put back whole.
            const double length = fixture.app->document.state.tracks[0].slots.at(0).clip.length;
            std::optional<double> heard;
            for (const auto& x : c) {
                if (const auto* l = x.get_if<cmd::SetClipLength>(); l && l->track == 0 && l->slot == 0) heard = l->length;
                if (const auto* w = x.get_if<cmd::SetClip>(); w && w->track == 0 && w->slot == 0 && w->clip) heard = w->clip->length;
            }
            return heard && *heard == length && (length != short_clip) == edited;
        }});
    const auto& warm_pad = synth_panels::polysynth_factory_presets()[1];
    const std::map<std::uint32_t, float> before_preset{{cutoff, cutoff_default + 1000.0f}};
    // What the preset sets over the synthesizer's defaults.
    const auto set_by_preset = [&warm_pad](const std::map<std::uint32_t, float>& p) {
        return std::all_of(warm_pad.pairs.begin(), warm_pad.pairs.end(), [&](const auto& v) {
            const auto it = p.find(v.first);
            return it != p.end() && it->second == v.second;
        });
    };
    cases.push_back(EditCase{
        "picking a factory preset for a synthesizer from its preset row",
        [&](app::PlixApp& a) {
            fixture.show_instrument_editor(a, "builtin://polysynth");
            a.document.state.tracks[0].data.parameters = before_preset;
        },
        [&] {
            ASSERT_TRUE(fixture.press("Factory\u2026"));
            fixture.step_frame();
            ASSERT_TRUE(fixture.press(std::string(warm_pad.name)));
        },
        [&](const app::PlixApp& a, bool edited) {
            const auto& p = a.document.state.tracks[0].data.parameters;
            return edited ? set_by_preset(p) : p == before_preset;
        },
        [&](const Commands& c, bool edited) {
            std::map<std::uint32_t, float> heard;
            for (const auto* x : all_of<cmd::SetInstrumentParam>(c))
                if (x->track == 0) heard[x->param_id] = x->value;
            return edited ? set_by_preset(heard) : heard.count(cutoff) == 1 && heard.at(cutoff) == cutoff_default + 1000.0f;
        }});
    const std::string chain_preset = (std::filesystem::path(::testing::TempDir()) / "edit_steps_chain.fxp").string();
    const bool preset_written = static_cast<bool>(session::save_fx_preset(chain_preset, {slot("Delay"), slot("Chorus")}));
    cases.push_back(EditCase{
        "loading an effect-chain preset from the mixer strip's effect list",
        [&](app::PlixApp& a) {
            ASSERT_TRUE(preset_written);
            a.document.state.tracks[0].data.fx_slots = {slot("Limiter")};
            auto dialogs = std::make_unique<plix::test::ScriptedFileDialogs>();
            dialogs->answers.push_back(chain_preset);
            a.files.file_dialogs = std::move(dialogs);
            fixture.panel = Panel::Mixer;
        },
        [&] {
            ASSERT_TRUE(fixture.press("load fx preset 0"));
            // The chooser answers when the window's frame polls it (the mixer's body here does not);
            // the strip takes the file at its next draw.
            auto& files = fixture.app->files;
            (void)files.file_picks.poll(files.file_dialogs.get());
            fixture.step_frame();
        },
        [&](const app::PlixApp& a, bool edited) {
            return edited ? track_fx(a) == Names{"Delay", "Chorus"} : track_fx(a) == Names{"Limiter"};
        },
        [&](const Commands& c, bool edited) {
            // The engine's chain is made anew as the record holds it.
            const auto whole = all_of<cmd::SetTrackEffectChain>(c);
            if (whole.empty() || whole.back()->track != 0) return false;
            std::vector<model::FxKind> heard, held;
            for (const auto& r : whole.back()->slots) heard.push_back(r.kind);
            for (const auto& n : edited ? Names{"Delay", "Chorus"} : Names{"Limiter"}) held.push_back(model::fx_kind_from_name(n));
            return heard == held;
        }});
    // The preset replaces the whole chain: the modulators of its effects and the routings to them
    // go with it, and undo brings them back.
    const auto no_effect_modulation = [](const std::vector<model::LiveModulator>& rack) {
        return std::none_of(rack.begin(), rack.end(), [](const model::LiveModulator& m) {
            return std::holds_alternative<model::OwnerFx>(m.owner) ||
                   std::any_of(m.routings.begin(), m.routings.end(),
                               [](const auto& r) { return r.target.kind == model::LiveModTarget::Kind::FxParam; });
        });
    };
    cases.push_back(EditCase{
        "loading an effect-chain preset over effects with their own modulators and routings to them",
        [&](app::PlixApp& a) {
            ASSERT_TRUE(preset_written);
            a.document.state.tracks[0].data.fx_slots = {slot("Chorus"), slot("Limiter")};
            a.document.state.tracks[0].modulators = chorus_rack;
            auto dialogs = std::make_unique<plix::test::ScriptedFileDialogs>();
            dialogs->answers.push_back(chain_preset);
            a.files.file_dialogs = std::move(dialogs);
            fixture.panel = Panel::Mixer;
        },
        [&] {
            ASSERT_TRUE(fixture.press("load fx preset 0"));
            auto& files = fixture.app->files;
            (void)files.file_picks.poll(files.file_dialogs.get());
            fixture.step_frame();
        },
        [&](const app::PlixApp& a, bool edited) {
            const auto& rack = a.document.state.tracks[0].modulators;
            if (edited) return track_fx(a) == Names{"Delay", "Chorus"} && no_effect_modulation(rack) && rack.size() == 1;
            return track_fx(a) == Names{"Chorus", "Limiter"} && same_rack(rack, chorus_rack);
        },
        [&](const Commands& c, bool) { return fixture.engine_rack_follows(c); }});
    cases.push_back(EditCase{
        "swapping a track's synthesizer for another built-in instrument from its header's Load Instrument",
        [&](app::PlixApp& a) {
            a.document.state.tracks[0].data.parameters = {{cutoff, cutoff_default + 1000.0f}};
            fixture.panel = Panel::Grid;
        },
        [&] {
            ASSERT_TRUE(fixture.press(ui::icons::text(0xE256)));
            fixture.step_frame();
            ASSERT_TRUE(fixture.press(devices::builtin_menu_label(devices::builtin_menu_entries()[0])));
        },
        [&](const app::PlixApp& a, bool edited) {
            const auto& d = a.document.state.tracks[0].data;
            if (edited) return d.plugin_path == "builtin://bass-synth";
            return d.plugin_path == "builtin://polysynth" && d.parameters.count(cutoff) == 1 &&
                   d.parameters.at(cutoff) == cutoff_default + 1000.0f;
        },
        [&](const Commands& c, bool edited) {
            const auto r = all_of<cmd::ReplaceTrackInstrument>(c);
            if (r.size() != 1 || !r[0]->instrument) return false;
            if (edited) return r[0]->plugin_path == "builtin://bass-synth";
            // The synthesizer comes back with the value it was given.
            const auto p = all_of<cmd::SetInstrumentParam>(c);
            return r[0]->plugin_path == "builtin://polysynth" &&
                   std::any_of(p.begin(), p.end(), [&](const cmd::SetInstrumentParam* x) {
                       return x->param_id == cutoff && x->value == cutoff_default + 1000.0f;
                   });
        }});
    // The song settings of the top bar, and the points of an automation lane in the timeline.
    {
        // A press at `from`, moved to `to` over a few frames and released there.
        const auto drag_between = [&fixture](ImVec2 from, ImVec2 to) {
            fixture.ui->move_pointer(from);
            fixture.step_frame();
            fixture.ui->press(true);
            fixture.step_frame();
            for (int i = 1; i <= 3; ++i) {
                const float f = static_cast<float>(i) / 3.0f;
                fixture.ui->move_pointer(ImVec2(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f));
                fixture.step_frame();
            }
            fixture.release();
        };
        // The swing's field comes after its caption of the same name.
        const auto swing_field = [&fixture] {
            fixture.step_frame();
            std::vector<ImVec2> at;
            for (const auto& w : fixture.ui->window().widgets.this_frame())
                if (w.label == "SWING") at.push_back(w.center());
            EXPECT_EQ(at.size(), 2u);
            return at.empty() ? ImVec2(0, 0) : at.back();
        };
        const auto on_top_bar = [&](std::function<void(app::PlixApp&)> more) {
            return [&fixture, more](app::PlixApp& a) {
                more(a);
                fixture.panel = Panel::TopBar;
            };
        };
        const auto groove_is = [](model::GrooveTemplate g) {
            return [g](const app::PlixApp& a, bool edited) {
                return edited ? a.document.state.groove == g : a.document.state.groove == model::GrooveTemplate{};
            };
        };
        const auto groove_heard = [&fixture](const Commands& c, bool) {
            return groove_told(c) == std::optional(fixture.app->document.state.groove);
        };
        auto swing_60 = model::mpc_swing(0.60f);
        swing_60.swing_amount = 0.60f;
        cases.push_back({"choosing a swing groove in the top bar's groove menu",
                         on_top_bar([](app::PlixApp& a) { a.document.state.groove = {}; }),
                         [&] {
                             ASSERT_TRUE(fixture.press("Groove"));
                             fixture.step_frame();  // the menu takes its place
                             ASSERT_TRUE(fixture.press("60%"));
                         },
                         groove_is(swing_60), groove_heard});
        const auto punch_heard = [&fixture](const Commands& c, bool) {
            return punch_told(c) == std::optional(fixture.app->document.state.punch_region);
        };
        const model::PunchRegion punch_on{0.0, 16.0, true};
        cases.push_back({"switching punch recording on by the top bar's P",
                         on_top_bar([](app::PlixApp& a) { a.document.state.punch_region = {0.0, 16.0, false}; }),
                         [&] { ASSERT_TRUE(fixture.press("P")); },
                         [](const app::PlixApp& a, bool edited) {
                             return a.document.state.punch_region == model::PunchRegion{0.0, 16.0, edited};
                         },
                         punch_heard});
        cases.push_back({"dragging the punch-in position in the top bar",
                         on_top_bar([punch_on](app::PlixApp& a) { a.document.state.punch_region = punch_on; }),
                         [&] { fixture.drag("Punch In", 0.0f, 30.0f); },
                         [](const app::PlixApp& a, bool edited) {
                             const auto& p = a.document.state.punch_region;
                             return p.enabled && p.out_beats == 16.0 && (p.in_beats > 0.0) == edited;
                         },
                         punch_heard});
        cases.push_back({"dragging the punch-out position in the top bar",
                         on_top_bar([punch_on](app::PlixApp& a) { a.document.state.punch_region = punch_on; }),
                         [&] { fixture.drag("Punch Out", 0.0f, 30.0f); },
                         [](const app::PlixApp& a, bool edited) {
                             const auto& p = a.document.state.punch_region;
                             return p.enabled && p.in_beats == 0.0 && (p.out_beats > 16.0) == edited;
                         },
                         punch_heard});
        cases.push_back({"choosing K-14 in the top bar's meter calibration",
                         on_top_bar([](app::PlixApp& a) { a.document.state.metering_mode = model::MeteringMode::Peak; }),
                         [&] {
                             ASSERT_TRUE(fixture.press("Metering"));
                             fixture.step_frame();  // the menu takes its place
                             ASSERT_TRUE(fixture.press("K-14"));
                         },
                         [](const app::PlixApp& a, bool edited) {
                             return a.document.state.metering_mode == (edited ? model::MeteringMode::K14 : model::MeteringMode::Peak);
                         },
                         [](const Commands& c, bool edited) {
                             const auto s = all_of<cmd::SetMeteringMode>(c);
                             const auto want = static_cast<std::uint8_t>(edited ? model::MeteringMode::K14 : model::MeteringMode::Peak);
                             return !s.empty() && s.back()->mode == want;
                         }});

        // The master console's settings the project keeps: each monitor output's polarity, and
        // how the reference track is levelled (the engine hears the gain the level makes, the
        // match to the mix as it was measured at the edit).
        const auto on_console_sections = [&fixture](std::function<void(app::PlixApp&)> more) {
            return [&fixture, more](app::PlixApp& a) {
                a.document.state.master_console = {};
                auto& console = a.windows.master_console;
                console.reference_loaded = console.reference_listen = false;
                console.reference_for.reset();
                console.reference_error.reset();
                more(a);
                fixture.panel = Panel::ConsoleSections;
            };
        };
        for (std::uint8_t channel : {0, 1}) {
            const auto polarity = [channel](const model::MasterConsoleSettings& s) {
                return channel == 0 ? s.monitor_polarity_l : s.monitor_polarity_r;
            };
            cases.push_back({channel == 0 ? "inverting the left output's polarity in the console's monitor section"
                                          : "inverting the right output's polarity in the console's monitor section",
                             on_console_sections([](app::PlixApp&) {}),
                             [&fixture, channel] { ASSERT_TRUE(fixture.press(channel == 0 ? "\u00d8 L" : "\u00d8 R")); },
                             [polarity, channel](const app::PlixApp& a, bool edited) {
                                 // That switch alone moves, of all the console's settings.
                                 const auto& s = a.document.state.master_console;
                                 auto rest = s;
                                 (channel == 0 ? rest.monitor_polarity_l : rest.monitor_polarity_r) = false;
                                 return polarity(s) == edited && rest == model::MasterConsoleSettings{};
                             },
                             [channel](const Commands& c, bool edited) {
                                 const auto p = all_of<cmd::SetMonitorPolarity>(c);
                                 return p.size() == 1 && p[0]->channel == channel && p[0]->inverted == edited;
                             }});
        }
        // The reference file is the project's; the section decodes whatever file the record names.
        const auto reference_told = [](const Commands& c) -> std::optional<std::string> {
            const auto l = all_of<cmd::LoadReference>(c);
            const auto u = all_of<cmd::UnloadReference>(c);
            if (l.size() + u.size() != 1) return std::string("(told more than once)");
            return l.empty() ? std::nullopt : std::optional(l[0]->path);
        };
        const auto reference_is = [](std::optional<std::string> path, std::optional<float> lufs) {
            return [path, lufs](const model::MasterConsoleSettings& s) {
                return s.reference_path == path && s.reference_integrated_lufs == lufs;
            };
        };
        cases.push_back({"loading another reference track in the console's reference section",
                         on_console_sections([](app::PlixApp& a) {
                             auto& s = a.document.state.master_console;
                             s.reference_path = "/music/old.wav";
                             s.reference_integrated_lufs = -14.0f;
                             a.windows.master_console.reference_for = s.reference_path;
                         }),
                         [&] { ASSERT_TRUE(fixture.press("Load\u2026")); },
                         [reference_is](const app::PlixApp& a, bool edited) {
                             const auto& s = a.document.state.master_console;
                             return edited ? reference_is("/music/new.wav", std::nullopt)(s)
                                           : reference_is("/music/old.wav", -14.0f)(s);
                         },
                         [reference_told](const Commands& c, bool edited) {
                             return reference_told(c) == std::optional<std::string>(edited ? "/music/new.wav" : "/music/old.wav");
                         }});
        cases.push_back({"unloading the reference track in the console's reference section",
                         on_console_sections([](app::PlixApp& a) {
                             auto& s = a.document.state.master_console;
                             s.reference_path = "/music/old.wav";
                             s.reference_integrated_lufs = -14.0f;
                             a.windows.master_console.reference_for = s.reference_path;
                             a.windows.master_console.reference_loaded = true;
                         }),
                         [&] { ASSERT_TRUE(fixture.press("\u2715")); },
                         [reference_is](const app::PlixApp& a, bool edited) {
                             const auto& s = a.document.state.master_console;
                             return edited ? reference_is(std::nullopt, std::nullopt)(s) : reference_is("/music/old.wav", -14.0f)(s);
                         },
                         [reference_told](const Commands& c, bool edited) {
                             return reference_told(c) == (edited ? std::nullopt : std::optional<std::string>("/music/old.wav"));
                         }});
        cases.push_back({"switching the reference track's loudness match off in the console's reference section",
                         on_console_sections([](app::PlixApp& a) {
                             auto& s = a.document.state.master_console;
                             s.reference_gain_db = -3.0f;
                             s.reference_integrated_lufs = -14.0f;
                             a.windows.master_console.reference_loaded = true;
                             a.windows.master_console.live_integrated_lufs = -10.0f;
                         }),
                         [&] { ASSERT_TRUE(fixture.press("Loudness match")); },
                         [](const app::PlixApp& a, bool edited) {
                             const auto& s = a.document.state.master_console;
                             return s.reference_loudness_match == !edited && s.reference_gain_db == -3.0f;
                         },
                         [](const Commands& c, bool edited) {
                             const auto m = all_of<cmd::SetReferenceLoudnessMatch>(c);
                             const auto g = all_of<cmd::SetReferenceGainDb>(c);
                             // Matched, the reference at -14 LUFS plays 4 dB up to the mix at -10.
                             return m.size() == 1 && m[0]->enabled == !edited && g.size() == 1 &&
                                    g[0]->gain_db == (edited ? -3.0f : 4.0f);
                         }});

        // The lane's tool is the view's; the points are the song's.
        const auto on_lane = [&fixture](view_state::AutomationTool tool) {
            return [&fixture, tool](app::PlixApp& a) {
                a.document.state.tracks[0].data.automation.lanes = {volume_lane()};
                a.view.arrangement.automation_shown.of(a.document.state.tracks[0].id) = true;
                a.view.arrangement.automation_tool = tool;
                a.view.arrangement.snap_enabled = false;
                fixture.panel = Panel::Timeline;
            };
        };
        // Where a beat and a value of the first track's first lane are on the screen.
        const auto lane_at = [&fixture](double beat, float value) {
            fixture.step_frame();
            const auto* w = fixture.ui->window().widgets.find("auto_lane_interact:0:0");
            EXPECT_NE(w, nullptr);
            if (!w) return ImVec2(0, 0);
            const auto& s = fixture.app->view.arrangement;
            const float top = w->min.y + 4, bottom = w->max.y - 12;
            return ImVec2(w->min.x + static_cast<float>(beat) * s.pixels_per_beat - s.scroll_x, bottom - value * (bottom - top));
        };
        const auto click_lane = [&fixture, lane_at](double beat, float value, frame_io::Modifiers held = {}) {
            const ImVec2 p = lane_at(beat, value);
            fixture.ui->move_pointer(p);
            fixture.step_frame();
            fixture.ui->window().input.modifiers = held;
            fixture.ui->press(true);
            fixture.step_frame();
            fixture.ui->press(false);
            fixture.step_frame();
            fixture.ui->window().input.modifiers = {};
            fixture.step_frame();
        };
        const auto lane_is = [](LanePoints want) {
            return [want](const app::PlixApp& a, bool edited) {
                const auto& lanes = a.document.state.tracks[0].data.automation.lanes;
                if (lanes.size() != 1) return false;
                const LanePoints start{{{1.0, 0.25f}, {4.0, 0.75f}}};
                return points_of(lanes[0].segments) == (edited ? want : start);
            };
        };
        const auto lane_heard = [&fixture](const Commands& c, bool) {
            return lane_told(c) == std::optional(points_of(fixture.app->document.state.tracks[0].data.automation.lanes.at(0).segments));
        };
        cases.push_back({"drawing a point on a timeline automation lane with the pencil",
                         on_lane(view_state::AutomationTool::Pencil), [click_lane] { click_lane(6.0, 0.5f); },
                         lane_is({{{1.0, 0.25f}, {4.0, 0.75f}, {6.0, 0.5f}}}), lane_heard});
        cases.push_back({"moving a point of a timeline automation lane with the pointer",
                         on_lane(view_state::AutomationTool::Pointer),
                         [drag_between, lane_at] { drag_between(lane_at(1.0, 0.25f), lane_at(2.0, 0.5f)); },
                         lane_is({{{2.0, 0.5f}, {4.0, 0.75f}}}), lane_heard});
        cases.push_back({"deleting a point of a timeline automation lane by Alt and a click",
                         on_lane(view_state::AutomationTool::Pointer), [click_lane] { click_lane(1.0, 0.25f, {.alt = true}); },
                         lane_is({{{4.0, 0.75f}}}), lane_heard});
        cases.push_back({"rubbing out a point of a timeline automation lane with the eraser",
                         on_lane(view_state::AutomationTool::Eraser), [click_lane] { click_lane(4.0, 0.75f); },
                         lane_is({{{1.0, 0.25f}}}), lane_heard});
        cases.push_back({"deleting a segment of a timeline automation lane by Alt and a click on it",
                         on_lane(view_state::AutomationTool::Pointer), [click_lane] { click_lane(6.0, 0.1f, {.alt = true}); },
                         lane_is({}),
                         [](const Commands& c, bool edited) {
                             // The edit takes the one segment out; undo and redo may give the engine the whole lane.
                             if (edited) return all_of<cmd::RemoveTrackAutomationSegment>(c).size() == 1 || lane_told(c) == std::optional(LanePoints{});
                             return lane_told(c) == std::optional(LanePoints{{{1.0, 0.25f}, {4.0, 0.75f}}});
                         }});

        // Segments taken out from their menu and by the Delete key: the document gives the engine
        // the lane without them, as their undo gives it the lane with them.
        cases.push_back({"deleting a segment of a timeline automation lane from its menu",
                         on_lane(view_state::AutomationTool::Pointer),
                         [&fixture, lane_at] {
                             fixture.ui->right_click_at(lane_at(6.0, 0.1f), fixture.panel_body());
                             fixture.step_frame();
                             ASSERT_TRUE(fixture.press("Delete segment"));
                         },
                         lane_is({}), lane_heard});
        cases.push_back({"deleting the selected segment of a timeline automation lane by the Delete key",
                         on_lane(view_state::AutomationTool::Pointer),
                         [&fixture, click_lane] {
                             click_lane(6.0, 0.1f);  // selects the segment
                             fixture.ui->key(SDLK_DELETE);
                             fixture.step_frame();
                         },
                         lane_is({}), lane_heard});
        cases.push_back({"drawing a line of points on a timeline automation lane with the line tool",
                         on_lane(view_state::AutomationTool::Line),
                         [drag_between, lane_at] { drag_between(lane_at(5.0, 0.5f), lane_at(7.0, 1.0f)); },
                         lane_is({{{1.0, 0.25f}, {4.0, 0.75f}, {5.0, 0.5f}, {7.0, 1.0f}}}), lane_heard});
        cases.push_back({"moving a segment of a timeline automation lane with the pointer",
                         on_lane(view_state::AutomationTool::Pointer),
                         [drag_between, lane_at] { drag_between(lane_at(6.0, 0.1f), lane_at(7.0, 0.1f)); },
                         lane_is({{{2.0, 0.25f}, {5.0, 0.75f}}}), lane_heard});
        // The loop box in the segment's top right corner.
        cases.push_back({"switching a timeline automation segment to loop by its box",
                         on_lane(view_state::AutomationTool::Pointer),
                         [&fixture, click_lane] {
                             const double beat = 8.0 - 10.0 / fixture.app->view.arrangement.pixels_per_beat;
                             click_lane(beat, 38.0f / 44.0f);
                         },
                         [](const app::PlixApp& a, bool edited) {
                             const auto& lanes = a.document.state.tracks[0].data.automation.lanes;
                             return lanes.size() == 1 && lanes[0].segments.size() == 1 && lanes[0].segments[0].looping == edited;
                         },
                         [&fixture](const Commands& c, bool) {
                             const auto s = all_of<cmd::SetTrackAutomationLane>(c);
                             const auto& record = fixture.app->document.state.tracks[0].data.automation.lanes.at(0).segments;
                             return !s.empty() && s.back()->segments.size() == 1 && s.back()->segments[0].looping == record.at(0).looping;
                         }});

        // The tempo-map and time-signature-map windows, each drawn alone; the song's maps are the
        // whole lists of points.
        const auto map_window = [&fixture](bool tempo) {
            return [&fixture, tempo] {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(400, 500));
                ImGui::Begin(tempo ? "Tempo Map" : "Time Signature Map");
                if (tempo) app::tempo_map_body(*fixture.app);
                else app::time_sig_map_body(*fixture.app);
                ImGui::End();
                app::update_logic::take_panel_steps(*fixture.app);
            };
        };
        const auto click_in = [&fixture](std::function<void()> body, std::string label) {
            fixture.ui->frame(body);
            ASSERT_TRUE(fixture.ui->click(label, body)) << label;
            fixture.ui->frame(body);
        };
        const auto drag_in = [&fixture](std::function<void()> body, std::string label, float dx) {
            fixture.ui->frame(body);
            const auto* w = fixture.ui->window().widgets.find(label);
            ASSERT_NE(w, nullptr) << label;
            const ImVec2 from = w->center();
            fixture.ui->move_pointer(from);
            fixture.ui->frame(body);
            fixture.ui->press(true);
            fixture.ui->frame(body);
            for (int i = 1; i <= 3; ++i) {
                fixture.ui->move_pointer(ImVec2(from.x + dx * static_cast<float>(i) / 3.0f, from.y));
                fixture.ui->frame(body);
            }
            fixture.ui->press(false);
            fixture.ui->frame(body);
            fixture.ui->frame(body);
        };
        const auto tempo_points = [](std::vector<model::TempoPoint> points) {
            return [points](app::PlixApp& a) { a.document.state.tempo_map.points = points; };
        };
        const model::TempoPoint at_0{0.0, 120.0, model::TempoCurve::Step};
        const model::TempoPoint at_16{16.0, 90.0, model::TempoCurve::Step};
        const auto tempo_map_is = [](std::vector<model::TempoPoint> was, std::function<bool(const std::vector<model::TempoPoint>&)> edited_is) {
            return [was, edited_is](const app::PlixApp& a, bool edited) {
                const auto& p = a.document.state.tempo_map.points;
                return edited ? edited_is(p) : p == was;
            };
        };
        const auto tempo_map_heard = [&fixture](const Commands& c, bool) {
            const auto s = all_of<cmd::SetTempoMap>(c);
            return !s.empty() && s.back()->points == fixture.app->document.state.tempo_map.points;
        };
        cases.push_back({"adding a point in the tempo-map window", tempo_points({at_0}),
                         [click_in, map_window] { click_in(map_window(true), "+ Add Tempo Point"); },
                         tempo_map_is({at_0}, [](const auto& p) { return p.size() == 2 && p[1].beat == 16.0; }), tempo_map_heard});
        cases.push_back({"removing a point in the tempo-map window", tempo_points({at_0, at_16}),
                         [click_in, map_window] { click_in(map_window(true), "\u2715"); },
                         tempo_map_is({at_0, at_16}, [at_16](const auto& p) { return p == std::vector{at_16}; }), tempo_map_heard});
        cases.push_back({"dragging a point's tempo in the tempo-map window", tempo_points({at_0, at_16}),
                         [drag_in, map_window] { drag_in(map_window(true), "BPM of tempo point 2", 30.0f); },
                         tempo_map_is({at_0, at_16}, [at_0](const auto& p) { return p.size() == 2 && p[0] == at_0 && p[1].bpm > 90.0; }),
                         tempo_map_heard});
        const model::TimeSigPoint bar_0{0, 4, 4};
        cases.push_back({"adding a meter change in the time-signature-map window",
                         [bar_0](app::PlixApp& a) { a.document.state.time_sig_map.points = {bar_0}; },
                         [click_in, map_window] { click_in(map_window(false), "+ Add Time Sig Change"); },
                         [bar_0](const app::PlixApp& a, bool edited) {
                             const auto& p = a.document.state.time_sig_map.points;
                             return edited ? p.size() == 2 && p[1].bar == 8 : p == std::vector{bar_0};
                         },
                         [&fixture](const Commands& c, bool) {
                             const auto s = all_of<cmd::SetTimeSignatureMap>(c);
                             return !s.empty() && s.back()->points == fixture.app->document.state.time_sig_map.points;
                         }});
        cases.push_back({"dragging a meter change's numerator in the time-signature-map window",
                         [bar_0](app::PlixApp& a) { a.document.state.time_sig_map.points = {bar_0}; },
                         [drag_in, map_window] { drag_in(map_window(false), "Numerator of meter change 1", 30.0f); },
                         [bar_0](const app::PlixApp& a, bool edited) {
                             const auto& p = a.document.state.time_sig_map.points;
                             return edited ? p.size() == 1 && p[0].numerator > 4 : p == std::vector{bar_0};
                         },
                         [&fixture](const Commands& c, bool) {
                             const auto s = all_of<cmd::SetTimeSignatureMap>(c);
                             return !s.empty() && s.back()->points == fixture.app->document.state.time_sig_map.points;
                         }});
    }
    {
        // The timeline's clip edits: the engine follows the record through the commands of the
        // edit, its undo and its redo; a drag's frames and a one-clip edit never send the whole list.
        const std::uint64_t bar = 48000 * 2;  // four beats at 120 BPM
        const auto on_timeline = [&fixture, bar](std::function<void(app::PlixApp&, model::ArrangementClip&)> also) {
            return [&fixture, bar, also](app::PlixApp& a) {
                a.document.state.bpm = 120.0f;
                auto clip = model::ArrangementClip::make_default();
                clip.start_time.samples = bar;
                clip.length.samples = bar;
                clip.name = "Verse";
                a.view.arrangement.snap_enabled = false;
                a.view.arrangement.selected_clips.clear();
                a.view.arrangement.range_selection.reset();
                a.view.arrangement.current_tool = view_state::ArrangementTool::Pointer;
                if (also) also(a, clip);
                a.document.state.tracks[0].data.arrangement.clips.push_back(std::move(clip));
                fixture.panel = Panel::Timeline;
            };
        };
        const auto clips_of = [](const app::PlixApp& a, std::size_t t) -> const std::vector<model::ArrangementClip>& {
            return a.document.state.tracks.at(t).data.arrangement.clips;
        };
        const auto heard = [&fixture](bool cheap) {
            return [&fixture, cheap](const Commands& c, bool edited) { return fixture.engine_timeline_follows(c, cheap && edited); };
        };
        const auto click_at = [&fixture](ImVec2 at) {
            fixture.ui->move_pointer(at);
            fixture.step_frame();
            fixture.ui->press(true);
            fixture.step_frame();
            fixture.ui->press(false);
            fixture.step_frame();
            fixture.step_frame();
        };
        // A press at `from`, three moves by (dx, dy) in all and the release.
        const auto drag_from = [&fixture](ImVec2 from, float dx, float dy) {
            fixture.ui->move_pointer(from);
            fixture.step_frame();
            fixture.ui->press(true);
            fixture.step_frame();
            for (int i = 1; i <= 3; ++i) {
                const float f = static_cast<float>(i) / 3.0f;
                fixture.ui->move_pointer(ImVec2(from.x + dx * f, from.y + dy * f));
                fixture.step_frame();
            }
            fixture.release();
        };
        const auto box = [&fixture](const char* label) {
            fixture.step_frame();
            const auto* w = fixture.ui->window().widgets.find(label);
            EXPECT_NE(w, nullptr) << label;
            return w ? std::pair{w->min, w->max} : std::pair{ImVec2(-1000, -1000), ImVec2(-1000, -1000)};
        };
        const auto centre = [](std::pair<ImVec2, ImVec2> b) { return ImVec2((b.first.x + b.second.x) / 2, (b.first.y + b.second.y) / 2); };
        // The menu is let go by a click far from it, as a menu that stays open for its next
        // choice would otherwise take the next row's pointer.
        const auto menu_item = [&fixture](std::vector<std::string> path) {
            ASSERT_TRUE(fixture.right_click("clip:0:0"));
            for (const auto& item : path) {
                fixture.step_frame();
                ASSERT_TRUE(fixture.press(item)) << item;
            }
            fixture.step_frame();
            fixture.ui->move_pointer(ImVec2(1590, 895));
            fixture.step_frame();
            fixture.ui->press(true);
            fixture.step_frame();
            fixture.ui->press(false);
            fixture.step_frame();
        };
        const auto audio = [](app::PlixApp& a, model::ArrangementClip& clip) {
            auto& slots = a.document.state.tracks[0].slots;
            if (slots.empty()) slots.resize(1);
            clip.clip_type = model::ArrangementClipType::Audio;
            clip.source_id = 7;
            clip.source_clip_index = 0;
        };
        cases.push_back({"muting a timeline clip in its menu", on_timeline(nullptr), [menu_item] { menu_item({"Toggle Mute"}); },
                         [clips_of](const app::PlixApp& a, bool edited) { return clips_of(a, 0).at(0).muted == edited; },
                         [&fixture](const Commands& c, bool) {
                             return all_of<cmd::SetArrangementClipMuted>(c).size() == 1 && fixture.engine_timeline_follows(c, true);
                         }});
        cases.push_back({"duplicating a timeline clip in its menu", on_timeline(nullptr),
                         [menu_item] { menu_item({"Duplicate (Ctrl+D)"}); },
                         [clips_of, bar](const app::PlixApp& a, bool edited) {
                             const auto& clips = clips_of(a, 0);
                             return clips.size() == (edited ? 2u : 1u) && (!edited || clips[1].start_time.samples >= 2 * bar);
                         },
                         heard(true)});
        cases.push_back({"splitting a timeline clip at the playhead in its menu",
                         on_timeline([](app::PlixApp& a, model::ArrangementClip&) { a.windows.frame_logic.shared.playhead_beat = 6.0; }),
                         [menu_item] { menu_item({"Split at Playhead"}); },
                         [clips_of, bar](const app::PlixApp& a, bool edited) {
                             const auto& clips = clips_of(a, 0);
                             if (!edited) return clips.size() == 1 && clips[0].length.samples == bar;
                             return clips.size() == 2 && clips[0].length.samples < bar &&
                                    clips[0].length.samples + clips[1].length.samples == bar &&
                                    clips[1].start_time.samples == bar + clips[0].length.samples;
                         },
                         heard(true)});
        cases.push_back({"giving a timeline clip fades with a curve in its menu", on_timeline(nullptr),
                         [menu_item] { menu_item({"Fade Curve", "S-Curve"}); },
                         [clips_of](const app::PlixApp& a, bool edited) {
                             const auto& clip = clips_of(a, 0).at(0);
                             return edited ? clip.fade_in_samples > 0 && clip.fade_curve == model::FadeCurve::SCurve
                                           : clip.fade_in_samples == 0 && clip.fade_curve == model::FadeCurve::Linear;
                         },
                         [&fixture](const Commands& c, bool) {
                             return all_of<cmd::SetArrangementClipFades>(c).size() == 1 && fixture.engine_timeline_follows(c, true);
                         }});
        cases.push_back({"choosing a timeline clip's warp mode in its menu", on_timeline(audio),
                         [menu_item] { menu_item({"Warp: Repitch", "Beats"}); },
                         [clips_of](const app::PlixApp& a, bool edited) {
                             return clips_of(a, 0).at(0).warp_mode == (edited ? model::WarpMode::Beats : model::WarpMode::Repitch);
                         },
                         [&fixture](const Commands& c, bool) {
                             return all_of<cmd::SetArrangementClipWarpMode>(c).size() == 1 && fixture.engine_timeline_follows(c, true);
                         }});
        cases.push_back({"switching a timeline clip's time stretch on in its menu", on_timeline(audio),
                         [menu_item] { menu_item({"Time Stretch"}); },
                         [clips_of](const app::PlixApp& a, bool edited) { return clips_of(a, 0).at(0).stretch == edited; },
                         heard(true)});
        cases.push_back({"moving a timeline clip by a drag", on_timeline(nullptr),
                         [drag_from, box, centre] { drag_from(centre(box("clip:0:0")), 60.0f, 0.0f); },
                         [clips_of, bar](const app::PlixApp& a, bool edited) {
                             const auto& clips = clips_of(a, 0);
                             return clips.size() == 1 && (edited ? clips[0].start_time.samples > bar : clips[0].start_time.samples == bar);
                         },
                         heard(true)});
        cases.push_back({"copying a timeline clip by a Ctrl-drag", on_timeline(nullptr),
                         [&fixture, drag_from, box, centre] {
                             const ImVec2 from = centre(box("clip:0:0"));
                             fixture.ui->window().input.modifiers.ctrl = true;
                             drag_from(from, 60.0f, 0.0f);
                             fixture.ui->window().input.modifiers = {};
                         },
                         [clips_of, bar](const app::PlixApp& a, bool edited) {
                             const auto& clips = clips_of(a, 0);
                             if (!edited) return clips.size() == 1;
                             return clips.size() == 2 && clips[0].start_time.samples == bar && clips[1].start_time.samples > bar;
                         },
                         heard(true)});
        cases.push_back({"moving a timeline clip onto another track by a drag",
                         [on_timeline, second_track](app::PlixApp& a) {
                             second_track(a, "Bass", false);
                             on_timeline(nullptr)(a);
                         },
                         [drag_from, box, centre] {
                             const ImVec2 from = centre(box("clip:0:0"));
                             drag_from(from, 0.0f, centre(box("hdr_ctx:1")).y - from.y);
                         },
                         [clips_of](const app::PlixApp& a, bool edited) {
                             return clips_of(a, 0).size() == (edited ? 0u : 1u) && clips_of(a, 1).size() == (edited ? 1u : 0u);
                         },
                         heard(true)});
        cases.push_back({"trimming a timeline clip's end by a drag", on_timeline(nullptr),
                         [drag_from, box, centre] {
                             const auto b = box("clip:0:0");
                             drag_from(ImVec2(b.second.x - 3, centre(b).y), -40.0f, 0.0f);
                         },
                         [clips_of, bar](const app::PlixApp& a, bool edited) {
                             const auto& clip = clips_of(a, 0).at(0);
                             return edited ? clip.length.samples < bar : clip.length.samples == bar;
                         },
                         [&fixture](const Commands& c, bool edited) {
                             if (edited && all_of<cmd::SetArrangementClipBounds>(c).empty()) return false;
                             return fixture.engine_timeline_follows(c, edited);
                         }});
        cases.push_back({"drawing a timeline clip's fade in by a drag of its corner", on_timeline(nullptr),
                         [drag_from, box] {
                             const auto b = box("clip:0:0");
                             drag_from(ImVec2(b.first.x + 3, b.first.y + 3), 40.0f, 0.0f);
                         },
                         [clips_of](const app::PlixApp& a, bool edited) { return (clips_of(a, 0).at(0).fade_in_samples > 0) == edited; },
                         heard(true)});
        cases.push_back({"adding a point to a timeline clip's automation by a click on it",
                         on_timeline([](app::PlixApp&, model::ArrangementClip& clip) {
                             model::AutomationLane lane;
                             lane.param_id = 0;
                             lane.param_name = "Volume";
                             lane.visible = true;
                             clip.automation_lanes = {lane};
                         }),
                         [click_at, box] {
                             const auto b = box("clip:0:0");
                             click_at(ImVec2((b.first.x + b.second.x) / 2, b.second.y - 10));
                         },
                         [clips_of](const app::PlixApp& a, bool edited) {
                             return clips_of(a, 0).at(0).automation_lanes.at(0).points.size() == (edited ? 1u : 0u);
                         },
                         heard(true)});
        cases.push_back({"adding a warp marker to a timeline audio clip, its launcher slot's markers following",
                         on_timeline(audio),
                         [&fixture, box, centre] {
                             fixture.ui->move_pointer(centre(box("clip:0:0")));
                             fixture.step_frame();
                             for (int i = 0; i < 2; ++i) {
                                 fixture.ui->press(true);
                                 fixture.step_frame();
                                 fixture.ui->press(false);
                                 fixture.step_frame();
                             }
                             fixture.step_frame();
                         },
                         [clips_of](const app::PlixApp& a, bool edited) {
                             const std::size_t n = edited ? 1 : 0;
                             return clips_of(a, 0).at(0).warp_markers.size() == n &&
                                    a.document.state.tracks[0].slots.at(0).clip.sampler.warp_markers.size() == n;
                         },
                         heard(true)});
        cases.push_back({"clearing a range of the timeline by the Delete key",
                         on_timeline([](app::PlixApp& a, model::ArrangementClip&) {
                             a.view.arrangement.range_selection = view_state::RangeSelection{5.0, 6.0, std::nullopt};
                         }),
                         [&fixture] {
                             fixture.ui->key(SDLK_DELETE);
                             fixture.step_frame();
                         },
                         [clips_of, bar](const app::PlixApp& a, bool edited) {
                             const auto& clips = clips_of(a, 0);
                             if (!edited) return clips.size() == 1 && clips[0].length.samples == bar;
                             return clips.size() == 2;
                         },
                         heard(false)});
        cases.push_back({"pasting a copied timeline clip by Ctrl+C and Ctrl+V",
                         on_timeline(nullptr),
                         [&fixture] {
                             ASSERT_TRUE(fixture.press("clip:0:0"));
                             frame_io::Modifiers ctrl;
                             ctrl.ctrl = true;
                             fixture.ui->key(SDLK_c, ctrl);
                             fixture.step_frame();
                             fixture.ui->key(SDLK_v, ctrl);
                             fixture.step_frame();
                         },
                         [clips_of](const app::PlixApp& a, bool edited) { return clips_of(a, 0).size() == (edited ? 2u : 1u); },
                         heard(true)});
        cases.push_back({"drawing a new clip on an empty timeline lane with the Pencil",
                         [&fixture](app::PlixApp& a) {
                             auto& slots = a.document.state.tracks[0].slots;
                             if (slots.empty()) slots.resize(1);
                             a.view.arrangement.current_tool = view_state::ArrangementTool::Pencil;
                             a.view.arrangement.snap_enabled = false;
                             fixture.panel = Panel::Timeline;
                         },
                         [click_at, box, centre] {
                             const auto row = box("hdr_ctx:0");
                             click_at(ImVec2(row.second.x + 300, centre(row).y));
                         },
                         [clips_of](const app::PlixApp& a, bool edited) { return clips_of(a, 0).size() == (edited ? 1u : 0u); },
                         heard(true)});
        cases.push_back({"a plug-in's MIDI dropped on the selected session slot",
                         [](app::PlixApp& a) {
                             auto& slots = a.document.state.tracks[0].slots;
                             if (slots.empty()) slots.resize(1);
                             slots[0].clip = model::Clip::make_default();
                             slots[0].clip.name = "Riff";
                             a.document.state.selected_clip = 0;
                         },
                         [&fixture] {
                             model::Note n;
                             n.key = 60;
                             n.start = 0.0;
                             n.duration = 2.5;
                             session::push_plugin_midi_drop({n});
                             auto ctx = app::session_context(*fixture.app);
                             session::plugin_midi_drops(ctx);
                         },
                         [](const app::PlixApp& a, bool edited) {
                             const auto& clip = a.document.state.tracks[0].slots.at(0).clip;
                             // The clip keeps its name; only its notes and length are the drop's.
                             return clip.name == "Riff" && clip.notes.size() == (edited ? 1u : 0u) && (!edited || clip.length == 3.0);
                         },
                         [](const Commands& c, bool edited) {
                             const auto s = all_of<cmd::SetClip>(c);
                             return s.size() == 1 && s[0]->slot == 0 && s[0]->clip && s[0]->clip->name == "Riff" &&
                                    s[0]->clip->notes.size() == (edited ? 1u : 0u);
                         }});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_saved(c.set_up);
        engine_rack.hold(record_rack());
        engine_timeline.hold(app->document.state.tracks);
        ASSERT_TRUE(c.record_is(*app, false)) << "the case's start";

        c.edit();
        step_frame();
        EXPECT_TRUE(c.record_is(*app, true)) << "the edit";
        EXPECT_TRUE(c.engine_told(sent(), true)) << "the edit's commands";
        EXPECT_EQ(steps(), 1u) << "one step";
        EXPECT_TRUE(dirty()) << "the edit marks the song changed";

        // Each row reports on its own: one without a step goes on to the next.
        if (!app::undo(*app)) {
            ADD_FAILURE() << "no step to undo";
            continue;
        }
        EXPECT_TRUE(c.record_is(*app, false)) << "the undo";
        EXPECT_TRUE(c.engine_told(sent(), false)) << "the undo's commands";
        EXPECT_FALSE(dirty()) << "back at the saved project";

        if (!app::redo(*app)) {
            ADD_FAILURE() << "no step to redo";
            continue;
        }
        EXPECT_TRUE(c.record_is(*app, true)) << "the redo";
        EXPECT_TRUE(c.engine_told(sent(), true)) << "the redo's commands";
        EXPECT_TRUE(dirty()) << "the redo changes the song again";
        step_frame();
        EXPECT_EQ(steps(), 1u) << "the redo records nothing more";
        EXPECT_EQ(app->document.history.redo_count(), 0u);
    }
}

// Every way of making a track gives it an identity of its own at once: the one a save writes, that
// its instrument's seed is drawn from and that the panels keep its state by. Undo and redo of the
// addition bring back the same track, under the same identity.
TEST_F(EditSteps, ANewTrackHasAnIdentityOfItsOwnFromTheStartThroughUndoAndRedo) {
    struct Maker {
        const char* name;
        std::function<void()> make;  // adds one track after the last
    };
    const std::vector<Maker> makers{
        {"the grid's + MIDI", [&] { ASSERT_TRUE(press("+ MIDI")); }},
        {"the grid's + Audio", [&] { ASSERT_TRUE(press("+ Audio")); }},
        {"a track duplicated", [&] { ASSERT_TRUE(app::update_logic::duplicate_track_job(*app, 0)); }},
        {"chords dropped beside the tracks",
         [&] {
             auto ctx = app::session_context(*app);
             session::run_session_drop(ctx, view_state::launcher_drop::ChordProgressionNewTrack{{model::Note{}}, "Pop", 4.0});
         }},
        {"a live bounce's take",
         [&] {
             (void)app->exporting.live_bounce.results.first.try_send(export_jobs::LiveBounceResult{"Bounce of Lead", 0, 4800, 7});
             app::update_logic::run_track_requests(*app);
         }},
    };
    const auto& tracks = app->document.state.tracks;
    const auto check = [&](const Maker& m) {
        start_saved([&](app::PlixApp& a) {
            a.document.state.tracks[0].data.plugin_path.clear();  // a copy made at once, with no loader
            panel = Panel::Grid;
        });
        m.make();
        step_frame();
        m.make();
        step_frame();
        ASSERT_EQ(tracks.size(), 3u);
        const Uuid first = tracks[1].data.id, second = tracks[2].data.id;
        EXPECT_FALSE(first.is_nil());
        EXPECT_FALSE(second.is_nil());
        EXPECT_NE(first, second) << "two new tracks, two identities";
        EXPECT_NE(first, tracks[0].data.id);
        for (std::size_t i = 1; i < tracks.size(); ++i) {
            EXPECT_EQ(tracks[i].data.id, tracks[i].id) << "the identity the history names it by";
            EXPECT_EQ(project::snapshot_track(tracks[i], std::nullopt).id, tracks[i].data.id) << "the identity a save writes";
        }
        ASSERT_TRUE(app::undo(*app));
        ASSERT_EQ(tracks.size(), 2u) << "the newer track taken away";
        ASSERT_TRUE(app::redo(*app));
        ASSERT_EQ(tracks.size(), 3u);
        EXPECT_EQ(tracks[2].data.id, second) << "the same track back";
        EXPECT_EQ(tracks[2].id, second);
        EXPECT_EQ(tracks[1].data.id, first);
    };
    for (const auto& m : makers) {
        SCOPED_TRACE(m.name);
        check(m);
    }
}

// Where a chain plays is the engine's, which the record mirrors: taking back or making again an
// edit of the chain leaves it playing where it has moved on to meanwhile, on the steps it has.
TEST_F(EditSteps, UndoAndRedoOfAChainEditLeaveTheChainWhereItPlays) {
    namespace step = model::chain_step;
    auto& chain = app->document.state.scene_chain;
    start_saved([&](app::PlixApp& a) {
        a.document.state.scene_chain = model::SceneChain::make_default();
        a.document.state.scene_chain.steps = {step::Scene{0}, step::Scene{1}, step::Scene{2}};
        a.view.session.chain_editor = view_state::chain_editor::SceneChain{};
        panel = Panel::Chains;
    });
    for (int i = 0; i < 3; ++i) step_frame();
    ASSERT_TRUE(press("Ping-Pong"));
    ASSERT_EQ(chain.mode, model::ChainMode::PingPong);
    (void)sent();
    const auto told_position = [&](std::uint64_t position) {
        const Commands c = sent();
        const auto s = all_of<cmd::SetSceneChain>(c);
        return s.size() == 1 && s[0]->chain.playback.position == position;
    };
    // The engine has moved on to the third step.
    chain.playback.position = 2;
    ASSERT_TRUE(app::undo(*app));
    EXPECT_EQ(chain.mode, model::ChainMode::Sequential);
    EXPECT_EQ(chain.playback.position, 2u) << "the undo";
    EXPECT_TRUE(told_position(2)) << "the undo's command";
    chain.playback.position = 1;
    ASSERT_TRUE(app::redo(*app));
    EXPECT_EQ(chain.mode, model::ChainMode::PingPong);
    EXPECT_EQ(chain.playback.position, 1u) << "the redo";
    EXPECT_TRUE(told_position(1)) << "the redo's command";
}

// A blend power dragged past its ceiling turns back down as soon as the drag does, and the
// whole drag is still one step back to the power at its press.
TEST_F(EditSteps, ABlendPowerDraggedPastItsCeilingTurnsBackAtOnce) {
    namespace ids = synth_panels::alchemy_ids;
    start_saved([&](app::PlixApp& a) { show_instrument_editor(a, "builtin://alchemy"); });
    const auto& p = app->document.state.tracks[0].data.parameters;
    step_frame();
    const auto* chip = ui->window().widgets.find("chip H");
    ASSERT_NE(chip, nullptr);
    const ImVec2 c = chip->center();
    hold_drag("chip H", -400.0f);
    ASSERT_TRUE(p.contains(ids::stoichiometry));
    EXPECT_EQ(p.at(ids::stoichiometry), 16.0f) << "held at the ceiling";
    ui->move_pointer(ImVec2(c.x, c.y - 384.0f));
    step_frame();
    EXPECT_EQ(p.at(ids::stoichiometry), 14.0f) << "sixteen points down are two steps down from the ceiling";
    release();
    EXPECT_EQ(steps(), 1u);
    ASSERT_TRUE(app::undo(*app));
    EXPECT_FALSE(p.contains(ids::stoichiometry)) << "back to the recipe the page showed unwritten";
}

// A marker's edits on the ruler are kept out of the history, but each is a change of the song:
// the title marks it and a close asks to save it, and the engine hears it.
TEST_F(EditSteps, AMarkerEditedOnTheRulerMarksTheSongChanged) {
    struct MarkerEdit {
        const char* name;
        const char* item;
        std::function<bool(const std::vector<model::ArrangementMarker>&)> left;
        std::function<bool(const Commands&)> told;
    };
    const std::vector<MarkerEdit> cases{
        {"deleted from its menu", "Delete Marker", [](const auto& m) { return m.empty(); },
         [](const Commands& c) { return all_of<cmd::RemoveMarker>(c).size() == 1; }},
        {"made a section from its menu", "Convert to Section",
         [](const auto& m) { return m.size() == 1 && m[0].end_beats && *m[0].end_beats == 18.0; },
         [](const Commands& c) { return all_of<cmd::UpdateMarker>(c).size() == 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_saved([&](app::PlixApp& a) {
            model::ArrangementMarker verse;
            verse.time_beats = 2.0;
            verse.name = "Verse";
            a.document.state.markers = {verse};
            panel = Panel::Timeline;
        });
        ASSERT_FALSE(dirty());
        ASSERT_TRUE(right_click("marker:0"));
        ASSERT_TRUE(press(c.item));
        step_frame();
        EXPECT_TRUE(c.left(app->document.state.markers));
        EXPECT_TRUE(c.told(sent()));
        EXPECT_TRUE(dirty()) << "a close would lose the marker's edit";
    }
}

// An effect taken out and put back by undo leaves the modulation of the effects after it where it
// was: the engine's chain moves its routings with the effects, and so does the record.
TEST_F(EditSteps, RoutingsToTheEffectsAfterOneRemovedFollowItsUndoAndRedo) {
    add_track("builtin://polysynth");
    auto& track = app->document.state.tracks[0];
    track.data.fx_slots = {slot("Chorus"), slot("Limiter")};
    model::LiveModulator lfo;
    lfo.id = Uuid::new_v4();
    lfo.name = "LFO";
    model::LiveModTarget to_limiter;
    to_limiter.kind = model::LiveModTarget::Kind::FxParam;
    to_limiter.slot_index = 1;
    lfo.routings.push_back({to_limiter, 0.5f, true});
    track.modulators = {lfo};
    app->document.history.clear();
    app->document.history.mark_saved();
    step_frame();
    step_frame();
    const auto routed_slot = [&] { return app->document.state.tracks[0].modulators.at(0).routings.at(0).target.slot_index; };

    ASSERT_TRUE(press("fx_remove_0"));
    step_frame();
    ASSERT_EQ(fx_names(app->document.state.tracks[0].data.fx_slots), (std::vector<std::string>{"Limiter"}));
    EXPECT_EQ(routed_slot(), 0u) << "the Limiter stands first now";
    ASSERT_TRUE(app::undo(*app));
    ASSERT_EQ(fx_names(app->document.state.tracks[0].data.fx_slots), (std::vector<std::string>{"Chorus", "Limiter"}));
    EXPECT_EQ(routed_slot(), 1u) << "the routing drives the Limiter again, not the Chorus put back before it";
    ASSERT_TRUE(app::redo(*app));
    EXPECT_EQ(routed_slot(), 0u);
}

// The device view keeps showing what it showed when a return bus is added or removed, and when an
// undo or redo adds or removes one: the same bus at its new place, or the master; a bus taken away
// leaves the track's chain shown.
TEST_F(EditSteps, TheDeviceViewFollowsItsBusThroughABusAddedOrRemovedAndItsUndoAndRedo) {
    add_track("builtin://polysynth");
    struct Case {
        const char* name;
        const char* press;  // in the return panel
        // What the device view shows, by a bus's name, "master" or "track": before the edit; the
        // one the musician turns to after it (none: what it shows stays); then after the edit, its
        // undo and its redo.
        const char* shown;
        const char* turned_to;
        const char* after_edit;
        const char* after_undo;
        const char* after_redo;
    };
    const Case cases[] = {
        {"the bus after one removed", "remove return 0", "Hall", nullptr, "Hall", "Hall", "Hall"},
        {"the master after a bus removed", "remove return 0", "master", nullptr, "master", "master", "master"},
        {"the bus removed", "remove return 0", "Room", nullptr, "track", "track", "track"},
        {"the master after a bus added", "+ Return", "master", nullptr, "master", "master", "master"},
        {"the bus added", "+ Return", "Hall", "Return 3", "Return 3", "track", "track"},
    };
    const auto shown = [&]() -> std::string {
        step_frame();
        const auto& s = app->document.state;
        const std::uint64_t f = app->view.panels.device_focus;
        if (f == 0) return "track";
        if (f <= s.return_buses.size()) return s.return_buses[f - 1].name;
        return f == s.return_buses.size() + 1 ? "master" : "out of range";
    };
    const auto show = [&](const std::string& what) {
        const auto& b = app->document.state.return_buses;
        if (what == "master") app->view.panels.device_focus = b.size() + 1;
        for (std::size_t i = 0; i < b.size(); ++i)
            if (b[i].name == what) app->view.panels.device_focus = i + 1;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& s = app->document.state;
        s.return_buses.clear();
        s.return_buses.resize(2);  // each its own identity
        s.return_buses[0].name = "Room";
        s.return_buses[1].name = "Hall";
        s.tracks[0].data.send_levels = {0.5f, 0.5f};
        s.tracks[0].data.send_pre_fader = {false, false};
        app->document.history.clear();
        panel = Panel::Returns;
        step_frame();
        show(c.shown);
        ASSERT_EQ(shown(), c.shown);
        ASSERT_TRUE(press(c.press));
        if (c.turned_to) show(c.turned_to);
        EXPECT_EQ(shown(), c.after_edit) << "after the edit";
        ASSERT_TRUE(app::undo(*app));
        EXPECT_EQ(shown(), c.after_undo) << "after the undo";
        ASSERT_TRUE(app::redo(*app));
        EXPECT_EQ(shown(), c.after_redo) << "after the redo";
    }
}

// A master or return-bus plug-in the user stopped trusting after removing it comes back by undo as
// a stand-in that keeps its record and slot: nothing starts it, and the log says why.
TEST_F(EditSteps, APlugInNoLongerTrustedComesBackByUndoAsAStandIn) {
    add_track("builtin://polysynth");
    model::FxSlotData plugin = slot("Kept State", {0.25f, 0.75f});
    plugin.plugin_path = "/plugins/kept.clap";
    struct Case {
        const char* name;
        bool master;
        const char* logged;
    };
    const Case cases[] = {
        {"on the master", true, "[FX] Holding back Unknown FX plugin '/plugins/kept.clap' on master bus slot 1 until trusted."},
        {"on a return bus", false, "[FX] Holding back Unknown FX plugin '/plugins/kept.clap' on return bus 0 slot 1 until trusted."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load_plugins_as_kept_state(*plugin.plugin_path);
        auto& s = app->document.state;
        s.return_buses.assign(1, project::ReturnBusState{});
        auto& chain = c.master ? s.master_fx : s.return_buses[0].fx;
        chain = {slot("Chorus"), plugin};
        app->view.panels.device_focus = c.master ? s.return_buses.size() + 1 : 1;
        app->document.history.clear();
        app->document.history.mark_saved();
        step_frame();
        step_frame();
        sent();
        ASSERT_TRUE(press("fx_remove_1"));
        step_frame();
        ASSERT_EQ(fx_names(chain), (std::vector<std::string>{"Chorus"}));
        sent();

        app->prefs.browser.plugin_allowlist.clear();
        log::Capture capture;
        ASSERT_TRUE(app::undo(*app));
        ASSERT_EQ(chain.size(), 2u);
        EXPECT_EQ(chain[1], plugin) << "the record keeps its path and values";
        const auto told = sent();
        if (c.master) {
            const auto added = all_of<cmd::AddMasterEffectNode>(told);
            ASSERT_EQ(added.size(), 1u) << "only the stand-in: no load replaces it";
            EXPECT_FALSE(added[0]->slot);
        } else {
            EXPECT_EQ(all_of<cmd::AddReturnBusEffect>(told).size(), 1u) << "the stand-in";
            EXPECT_TRUE(all_of<cmd::AddReturnBusEffectNode>(told).empty()) << "no load replaces it";
        }
        EXPECT_TRUE(capture.contains(c.logged));
        chain.clear();
    }
}

// A plug-in effect that fails to load goes from its chain again: the song is as it was, so no step
// is left that Ctrl+Z would take back to no effect, and the mark stays as it was.
TEST_F(EditSteps, APlugInEffectThatFailsToLoadLeavesNoStepBehind) {
    add_track("builtin://polysynth");
    const std::string path = "/plugins/broken.clap";
    app->prefs.browser.plugin_allowlist.push_back(path);
    app->files.plugin_factories->native_fx = [](std::string_view, double) -> Result<nodes::EffectNodePtr> {
        return fail("the plug-in has no effect in it");
    };
    app->prefs.browser.scanned_plugins = {{"Broken", "Maker", path, "CLAP", settings::PluginCategory::Effect}};
    auto& fx = app->document.state.tracks[0].data.fx_slots;
    fx = {slot("Limiter", {0.75f})};
    app->document.history.clear();
    app->document.history.mark_saved();
    app->document.state.project_dirty = false;
    step_frame();
    step_frame();
    sent();

    log::Capture capture;
    ASSERT_TRUE(press("Add FX"));
    ASSERT_TRUE(press("Broken  [CLAP]"));
    for (int i = 0; i < 4; ++i) step_frame();
    EXPECT_TRUE(capture.contains("[FX] Failed to load plugin FX: the plug-in has no effect in it"));
    EXPECT_EQ(fx_names(fx), (std::vector<std::string>{"Limiter"}));
    const auto told = sent();
    const auto removed = all_of<cmd::RemoveTrackEffect>(told);
    ASSERT_EQ(removed.size(), 1u) << "the stand-in that held its place goes";
    EXPECT_EQ(removed[0]->slot, 1u);
    EXPECT_EQ(steps(), 0u) << "no step to take back";
    EXPECT_FALSE(dirty()) << "the song is as saved";

    // A load that fails some frames later, on the loader's thread, takes its step back as well.
    std::function<void()> job;
    app->files.plugin_factories->run_job = [&job](std::function<void()> j) { job = std::move(j); };
    ASSERT_TRUE(press("Add FX"));
    ASSERT_TRUE(press("Broken  [CLAP]"));
    for (int i = 0; i < 3; ++i) step_frame();
    ASSERT_EQ(fx_names(fx), (std::vector<std::string>{"Limiter", "Broken"}));
    ASSERT_EQ(steps(), 1u) << "the addition is a step while it loads";
    ASSERT_TRUE(job);
    job();
    for (int i = 0; i < 3; ++i) step_frame();
    EXPECT_EQ(fx_names(fx), (std::vector<std::string>{"Limiter"}));
    EXPECT_EQ(steps(), 0u);
    EXPECT_FALSE(dirty());
    EXPECT_FALSE(app::undo(*app));
}

// A knob's drag goes through the document while it moves, on every owner of a value: each value is
// in the record and heard by the engine at once, the song shows as changed from the first move, no
// step is taken before the release, and the release makes the whole drag one step back to the press.
TEST_F(EditSteps, AKnobDragIsLiveInTheRecordAndTheMarkAndOneStepAtItsRelease) {
    struct KnobDrag {
        const char* name;
        std::function<void(app::PlixApp&)> set_up;
        const char* drawer;  // the drawer that shows the knob, or none
        const char* knob;
        std::function<float(const app::PlixApp&)> value;
        // The last value the engine was told of the knob's parameter, if any.
        std::function<std::optional<float>(const Commands&)> told;
    };
    const auto last = [](const auto& sends, auto value_of) -> std::optional<float> {
        if (sends.empty()) return std::nullopt;
        return value_of(*sends.back());
    };
    const auto chorus = [] { return slot("Chorus", {1.0f, 0.5f, 0.5f, 0.0f}); };
    const auto lfo = [](model::LiveModTarget to) {
        auto m = lfo_on(model::OwnerFx{0}, "LFO", {to});
        const auto& d = devices::modulators::lfo::defaults;
        m.params.assign(d.begin(), d.end());
        return m;
    };
    constexpr std::uint32_t phase = devices::modulators::lfo::param::phase;
    const auto phase_told = [&](std::uint64_t rack_kind) {
        return [&last, rack_kind](const Commands& c) {
            auto s = all_of<cmd::SetModulatorParam>(c);
            std::erase_if(s, [&](const cmd::SetModulatorParam* p) { return p->rack.kind != rack_kind || p->param_id != phase; });
            return last(s, [](const cmd::SetModulatorParam& p) { return p.value; });
        };
    };
    const std::vector<KnobDrag> cases{
        {"an effect of a track's chain",
         [&](app::PlixApp& a) { a.document.state.tracks[0].data.fx_slots = {chorus()}; }, nullptr, "Depth",
         [](const app::PlixApp& a) { return a.document.state.tracks[0].data.fx_slots[0].values[1]; },
         [&](const Commands& c) {
             auto s = all_of<cmd::SetTrackEffectParam>(c);
             std::erase_if(s, [](const cmd::SetTrackEffectParam* p) { return p->param != 1; });
             return last(s, [](const cmd::SetTrackEffectParam& p) { return p.value; });
         }},
        {"an effect of a return bus's chain",
         [&](app::PlixApp& a) {
             a.document.state.return_buses[0].fx = {chorus()};
             a.view.panels.device_focus = 1;
         },
         nullptr, "Depth", [](const app::PlixApp& a) { return a.document.state.return_buses[0].fx[0].values[1]; },
         [&](const Commands& c) {
             auto s = all_of<cmd::SetReturnBusEffectParam>(c);
             std::erase_if(s, [](const cmd::SetReturnBusEffectParam* p) { return p->param != 1; });
             return last(s, [](const cmd::SetReturnBusEffectParam& p) { return p.value; });
         }},
        {"an effect of the master's chain",
         [&](app::PlixApp& a) {
             a.document.state.master_fx = {chorus()};
             a.view.panels.device_focus = a.document.state.return_buses.size() + 1;
         },
         nullptr, "Depth", [](const app::PlixApp& a) { return a.document.state.master_fx[0].values[1]; },
         [&](const Commands& c) {
             auto s = all_of<cmd::SetMasterEffectParam>(c);
             std::erase_if(s, [](const cmd::SetMasterEffectParam* p) { return p->param != 1; });
             return last(s, [](const cmd::SetMasterEffectParam& p) { return p.value; });
         }},
        {"a modulator of a track",
         [&](app::PlixApp& a) {
             a.document.state.tracks[0].data.fx_slots = {slot("Delay")};
             a.document.state.tracks[0].modulators = {lfo(fx_param(0, 1))};
         },
         "fx_drawer_0", "Phase", [](const app::PlixApp& a) { return a.document.state.tracks[0].modulators[0].params[phase]; },
         phase_told(0)},
        {"a modulator of a return bus",
         [&](app::PlixApp& a) {
             a.document.state.return_buses[0].fx = {slot("Delay")};
             a.document.state.return_buses[0].modulators = {lfo(return_fx_param(0, 0, 1))};
             a.view.panels.device_focus = 1;
         },
         "fx_drawer_0", "Phase",
         [](const app::PlixApp& a) { return a.document.state.return_buses[0].modulators[0].params[phase]; }, phase_told(1)},
        {"a modulator of the master",
         [&](app::PlixApp& a) {
             a.document.state.master_fx = {slot("Delay")};
             a.document.state.master_modulators = {lfo(master_fx_param(0, 1))};
             a.view.panels.device_focus = a.document.state.return_buses.size() + 1;
         },
         "fx_drawer_0", "Phase", [](const app::PlixApp& a) { return a.document.state.master_modulators[0].params[phase]; },
         phase_told(2)},
        {"a MIDI effect of a track",
         [](app::PlixApp& a) {
             const auto d = devices::midi_fx_panels::kind_defaults(model::MidiFxKind::Velocity);
             a.document.state.tracks[0].data.midi_fx = {
                 {model::MidiFxType::of(model::MidiFxKind::Velocity), false, std::vector<float>(d.begin(), d.end())}};
         },
         nullptr, "Human", [](const app::PlixApp& a) { return a.document.state.tracks[0].data.midi_fx[0].parameters.at(6); },
         [&](const Commands& c) {
             auto s = all_of<cmd::SetMidiEffectParam>(c);
             std::erase_if(s, [](const cmd::SetMidiEffectParam* p) { return p->param != 6; });
             return last(s, [](const cmd::SetMidiEffectParam& p) { return p.value; });
         }},
        {"a track's built-in instrument",
         [&](app::PlixApp& a) {
             show_instrument_editor(a, "builtin://polysynth");
             a.document.state.tracks[0].data.parameters[17] = 0.2f;
         },
         nullptr, "Res",
         [](const app::PlixApp& a) { return a.document.state.tracks[0].data.parameters.at(17); },
         [&](const Commands& c) {
             auto s = all_of<cmd::SetInstrumentParam>(c);
             std::erase_if(s, [](const cmd::SetInstrumentParam* p) { return p->param_id != 17; });
             return last(s, [](const cmd::SetInstrumentParam& p) { return p.value; });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_saved(c.set_up);
        const float start = c.value(*app);
        if (c.drawer) {
            ASSERT_TRUE(press(c.drawer));
            step_frame();
            sent();
        }
        hold_drag(c.knob, -30.0f);
        const float moved = c.value(*app);
        EXPECT_NE(moved, start) << "the record holds the value while the knob moves";
        EXPECT_EQ(c.told(sent()), std::optional<float>(moved)) << "the engine hears each value as it comes";
        EXPECT_TRUE(dirty()) << "the song shows as changed from the first move";
        EXPECT_EQ(steps(), 0u) << "no step while the knob is held";

        release();
        EXPECT_EQ(c.value(*app), moved);
        EXPECT_EQ(steps(), 1u) << "the whole drag is one step";
        EXPECT_TRUE(dirty());
        ASSERT_TRUE(app::undo(*app));
        EXPECT_EQ(c.value(*app), start) << "the undo goes back to the value at the press";
        EXPECT_EQ(c.told(sent()), std::optional<float>(start));
        EXPECT_FALSE(dirty());
        ASSERT_TRUE(app::redo(*app));
        EXPECT_EQ(c.value(*app), moved) << "the redo goes to the value at the release";
        EXPECT_EQ(c.told(sent()), std::optional<float>(moved));
        EXPECT_TRUE(dirty());
    }
}

// A drag on an effect's graph (a handle that moves one value or two at once) is made as a knob's
// drag is, on a track's, a return bus's and the master's chain: each value is in the record and
// heard by the engine as it moves, the song shows as changed from the first move, and the release
// makes the whole drag one step, which takes every value it moved back to the press at once. A
// panel that goes from view while the handle is held (another panel shown) ends the drag as its
// release would.
TEST_F(EditSteps, AGraphDragIsLiveInTheRecordAndTheMarkAndOneStepAtItsRelease) {
    enum class Chain { Track, ReturnBus, Master };
    struct GraphDrag {
        const char* name;
        Chain chain;
        const char* effect;
        const char* handle;
        float dx, dy;
        std::vector<std::uint64_t> params;  // what the handle moves
    };
    const std::vector<GraphDrag> cases{
        {"the compressor's threshold and makeup on a track's chain", Chain::Track, "Compressor", "comp_handle", 30.0f,
         -20.0f, {0, 5}},
        {"the filter's cutoff on a return bus's chain", Chain::ReturnBus, "Filter", "filter_handle", -30.0f, 0.0f, {0}},
        {"the compressor's threshold and makeup on the master's chain", Chain::Master, "Compressor", "comp_handle",
         30.0f, -20.0f, {0, 5}},
    };
    // Where the panel is while the handle is held: drawn throughout; gone from view (another panel
    // shown); or drawn in a window of its own that draws no frame while the frames' logic runs
    // on, the drag going on when it draws again.
    enum class Away { No, Hidden, Undrawn };
    for (const Away away : {Away::No, Away::Hidden, Away::Undrawn})
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(away == Away::Hidden    ? "the panel gone from view before the release"
                     : away == Away::Undrawn ? "the panel's window undrawn for two of the frames' logic while held"
                                             : "released in view");
        const auto values = [&]() -> const std::vector<float>& {
            auto& s = app->document.state;
            switch (c.chain) {
                case Chain::ReturnBus: return s.return_buses[0].fx[0].values;
                case Chain::Master: return s.master_fx[0].values;
                default: return s.tracks[0].data.fx_slots[0].values;
            }
        };
        // A value the slot does not hold is the effect's default, as the panel shows it.
        const auto moved_values = [&] {
            std::vector<float> out;
            for (auto p : c.params)
                out.push_back(p < values().size() ? values()[p] : devices::fx::new_effect_values(c.effect).at(p));
            return out;
        };
        // The last value the engine was told of each moved parameter, none where it heard nothing.
        const auto told = [&](const Commands& cmds) {
            std::vector<std::optional<float>> out(c.params.size());
            const auto note = [&](std::uint64_t param, float value) {
                for (std::size_t k = 0; k < c.params.size(); ++k)
                    if (c.params[k] == param) out[k] = value;
            };
            for (const auto& cmd : cmds) {
                if (const auto* t = cmd.get_if<cmd::SetTrackEffectParam>(); t && c.chain == Chain::Track) note(t->param, t->value);
                if (const auto* r = cmd.get_if<cmd::SetReturnBusEffectParam>(); r && c.chain == Chain::ReturnBus)
                    note(r->param, r->value);
                if (const auto* m = cmd.get_if<cmd::SetMasterEffectParam>(); m && c.chain == Chain::Master) note(m->param, m->value);
            }
            return out;
        };
        const auto as_told = [](const std::vector<float>& v) { return std::vector<std::optional<float>>(v.begin(), v.end()); };
        start_saved([&](app::PlixApp& a) {
            switch (c.chain) {
                case Chain::Track: a.document.state.tracks[0].data.fx_slots = {slot(c.effect)}; break;
                case Chain::ReturnBus:
                    a.document.state.return_buses[0].fx = {slot(c.effect)};
                    a.view.panels.device_focus = 1;
                    break;
                case Chain::Master:
                    a.document.state.master_fx = {slot(c.effect)};
                    a.view.panels.device_focus = a.document.state.return_buses.size() + 1;
                    break;
            }
        });
        const auto start = moved_values();

        hold_drag(c.handle, c.dy, c.dx);
        auto moved = moved_values();
        for (std::size_t k = 0; k < moved.size(); ++k)
            EXPECT_NE(moved[k], start[k]) << "the record holds parameter " << c.params[k] << " while the handle moves";
        EXPECT_EQ(told(sent()), as_told(moved)) << "the engine hears each value as it comes";
        EXPECT_TRUE(dirty()) << "the song shows as changed from the first move";
        EXPECT_EQ(steps(), 0u) << "no step while the handle is held";

        if (away == Away::Hidden) {
            panel = Panel::Grid;
            step_frame();
            step_frame();
        }
        if (away == Away::Undrawn) {
            app::update_logic::take_panel_steps(*app);
            app::update_logic::take_panel_steps(*app);
            EXPECT_EQ(steps(), 0u) << "the handle is still held";
            ImGui::SetCurrentContext(ui->window().imgui());
            const ImVec2 at = ImGui::GetIO().MousePos;
            ui->move_pointer(ImVec2(at.x + c.dx / 3, at.y + c.dy / 3));
            step_frame();
            ASSERT_NE(moved_values(), moved) << "the drag goes on as the window draws again";
            moved = moved_values();
        }
        release();
        EXPECT_EQ(moved_values(), moved);
        EXPECT_EQ(steps(), 1u) << "the whole drag is one step";
        EXPECT_TRUE(dirty());
        panel = Panel::Devices;
        step_frame();
        EXPECT_EQ(steps(), 1u) << "the panel shown again records nothing more";
        if (!app::undo(*app)) {
            ADD_FAILURE() << "no step to undo";
            continue;
        }
        EXPECT_EQ(moved_values(), start) << "the undo takes every value back to the press";
        EXPECT_EQ(told(sent()), as_told(start));
        EXPECT_FALSE(dirty());
        ASSERT_TRUE(app::redo(*app));
        EXPECT_EQ(moved_values(), moved) << "the redo goes to the values at the release";
        EXPECT_EQ(told(sent()), as_told(moved));
        EXPECT_TRUE(dirty());
    }
}

// A drag held in one window is ended by the pointer of that window alone: another window (a
// detached one) drawn with its own pointer up, the frames' logic then running with it current,
// leaves the drag going on; the whole drag, a graph handle's or a stroke over a step
// sequencer's bars, is one step.
TEST_F(EditSteps, ADragIsEndedOnlyByThePointerOfTheWindowItStartedIn) {
    namespace seq = devices::modulators::step_seq;
    std::vector<float> pattern(seq::kMaxSteps, 0.0f);
    for (std::size_t i = 0; i < 8; ++i) pattern[i] = 0.125f * static_cast<float>(i + 1) * (i % 2 ? -1.0f : 1.0f);
    seq::complete_params(pattern);
    struct Drag {
        const char* name;
        const char* handle;
        std::function<void(app::PlixApp&)> set_up;
        std::function<std::vector<float>(const app::PlixApp&)> values;
    };
    const std::vector<Drag> drags{
        {"the compressor's graph handle", "comp_handle",
         [](app::PlixApp& a) { a.document.state.tracks[0].data.fx_slots = {slot("Compressor", devices::fx::new_effect_values("Compressor"))}; },
         [](const app::PlixApp& a) { return a.document.state.tracks[0].data.fx_slots.at(0).values; }},
        {"a stroke over a step sequencer's bars", "step_seq_steps",
         [&](app::PlixApp& a) {
             a.document.state.tracks[0].data.fx_slots = {slot("Delay")};
             auto m = lfo_on(model::OwnerFx{0}, "Steps", {});
             m.source_kind = model::ModSourceKind::StepSeq;
             m.params = pattern;
             a.document.state.tracks[0].modulators = {m};
         },
         [](const app::PlixApp& a) { return a.document.state.tracks[0].modulators.at(0).params; }},
    };
    ui::test::HeadlessUi other(ImVec2(400, 300));
    const auto other_frame = [&] {
        other.frame([] {
            ImGui::Begin("detached");
            ImGui::TextUnformatted("another window");
            ImGui::End();
        });
        app::update_logic::take_panel_steps(*app);
    };
    for (const auto& d : drags) {
        SCOPED_TRACE(d.name);
        start_saved(d.set_up);
        const std::vector<float> start = d.values(*app);
        if (!ui->window().widgets.find(d.handle)) ASSERT_TRUE(press("fx_drawer_0"));
        step_frame();
        hold_drag(d.handle, -20.0f, 30.0f);
        ASSERT_NE(d.values(*app), start);
        other_frame();
        other_frame();
        EXPECT_EQ(steps(), 0u) << "the pointer is still held where the drag started";
        ImGui::SetCurrentContext(ui->window().imgui());
        const ImVec2 at = ImGui::GetIO().MousePos;
        ui->move_pointer(ImVec2(at.x + 10.0f, at.y - 10.0f));
        step_frame();
        release();
        other_frame();
        const std::vector<float> moved = d.values(*app);
        EXPECT_EQ(steps(), 1u) << "the whole drag is one step";
        ASSERT_TRUE(app::undo(*app));
        EXPECT_EQ(d.values(*app), start) << "the undo takes the drag back to its press";
        EXPECT_FALSE(dirty());
        ASSERT_TRUE(app::redo(*app));
        EXPECT_EQ(d.values(*app), moved);
    }
}

// A stroke over a step sequencer's bars is one step however its card is drawn while the pointer is
// held: its panel gone from view (another panel shown) ends it as its release would, and its
// window left undrawn for a while goes on with the same stroke when it draws again.
TEST_F(EditSteps, AStrokeOverAStepSequencersBarsIsOneStepWhenItsPanelGoesOrIsUndrawn) {
    namespace seq = devices::modulators::step_seq;
    std::vector<float> pattern(seq::kMaxSteps, 0.0f);
    for (std::size_t i = 0; i < 8; ++i) pattern[i] = 0.125f * static_cast<float>(i + 1) * (i % 2 ? -1.0f : 1.0f);
    seq::complete_params(pattern);
    enum class Away { Hidden, Undrawn };
    for (const Away away : {Away::Hidden, Away::Undrawn}) {
        SCOPED_TRACE(away == Away::Hidden ? "the panel gone from view before the release"
                                          : "the card's window undrawn for two of the frames' logic while held");
        start_saved([&](app::PlixApp& a) {
            a.document.state.tracks[0].data.fx_slots = {slot("Delay")};
            auto m = lfo_on(model::OwnerFx{0}, "Steps", {});
            m.source_kind = model::ModSourceKind::StepSeq;
            m.params = pattern;
            a.document.state.tracks[0].modulators = {m};
        });
        const auto params = [&] { return app->document.state.tracks[0].modulators.at(0).params; };
        if (!ui->window().widgets.find("Sync")) ASSERT_TRUE(press("fx_drawer_0"));
        step_frame();
        hold_drag("step_seq_steps", -30.0f);
        std::vector<float> drawn = params();
        ASSERT_NE(drawn, pattern) << "the stroke draws into the record as it goes";
        EXPECT_TRUE(dirty());
        EXPECT_EQ(steps(), 0u) << "no step while the pointer is held";

        if (away == Away::Hidden) {
            panel = Panel::Grid;
            step_frame();
            step_frame();
            EXPECT_EQ(steps(), 1u) << "the stroke left by its panel is one step";
        } else {
            app::update_logic::take_panel_steps(*app);
            app::update_logic::take_panel_steps(*app);
            EXPECT_EQ(steps(), 0u) << "the pointer is still held";
            ImGui::SetCurrentContext(ui->window().imgui());
            const ImVec2 at = ImGui::GetIO().MousePos;
            ui->move_pointer(ImVec2(at.x + 12.0f, at.y + 10.0f));
            step_frame();
            ASSERT_NE(params(), drawn) << "the stroke goes on as the window draws again";
            drawn = params();
        }
        release();
        panel = Panel::Devices;
        step_frame();
        step_frame();
        EXPECT_EQ(params(), drawn);
        EXPECT_EQ(steps(), 1u) << "the whole stroke is one step";
        ASSERT_TRUE(app::undo(*app));
        EXPECT_EQ(params(), pattern) << "the undo takes every bar back to the press";
        EXPECT_FALSE(dirty());
        ASSERT_TRUE(app::redo(*app));
        EXPECT_EQ(params(), drawn);
    }
}

// A stroke on a hand-drawn modulator's canvas is made as a knob's drag is, on a track's, a return
// bus's and the master's rack: the table is in the record and heard by the engine in each frame it is drawn,
// the song shows as changed from the first, and the release makes the stroke one step, whose undo
// gives the old table back.
// A hand-drawn LFO whose record holds no table (a song saved so) plays the engine's own sine, and
// its card shows that sine without saving it: drawing the card changes nothing, sends nothing and
// leaves no "*". Its first edit, a button's or a stroke's, is one step from that sine, whose undo
// leaves the record with no table again and the engine playing the sine.
TEST_F(EditSteps, AHandDrawnShapeWithNoTableShowsTheSineUnsavedAndItsFirstEditStartsThere) {
    enum class Edit { Smooth, Stroke };
    for (const Edit edit : {Edit::Smooth, Edit::Stroke}) {
        SCOPED_TRACE(edit == Edit::Smooth ? "smoothed by its card's button" : "a stroke on its canvas");
        model::LiveModulator bare = lfo_on(model::OwnerFx{0}, "LFO", {});
        bare.params = {6.0f, 1.0f, 0.0f, 8.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f};
        start_saved([&](app::PlixApp& a) {
            a.document.state.tracks[0].data.fx_slots = {slot("Delay")};
            a.document.state.tracks[0].modulators = {bare};
        });
        const auto table = [&] { return app->document.state.tracks[0].modulators.at(0).handmade_table; };
        const auto last_table = [](const Commands& c) -> std::optional<std::vector<float>> {
            const auto t = all_of<cmd::SetModulatorTable>(c);
            if (t.empty()) return std::nullopt;
            return t.back()->table;
        };
        // The panel filled the effect's values in as it was first drawn.
        step_frame();
        app->document.history.mark_saved();
        app->document.state.project_dirty = false;
        if (!ui->window().widgets.find("Handmade canvas")) ASSERT_TRUE(press("fx_drawer_0"));
        step_frame();
        step_frame();
        ASSERT_NE(ui->window().widgets.find("Handmade canvas"), nullptr);
        EXPECT_EQ(table(), std::nullopt) << "the sine shown is not written to the record";
        EXPECT_EQ(last_table(sent()), std::nullopt);
        EXPECT_FALSE(dirty());
        EXPECT_EQ(steps(), 0u);

        if (edit == Edit::Smooth) {
            ASSERT_TRUE(press("\ue802 Smooth"));
        } else {
            drag("Handmade canvas", -30.0f, 20.0f);
        }
        step_frame();
        ASSERT_TRUE(table().has_value()) << "the edit writes its table";
        const std::vector<float> made = *table();
        EXPECT_NE(made, devices::modulators::handmade::default_sine());
        EXPECT_EQ(last_table(sent()), made);
        EXPECT_EQ(steps(), 1u);
        EXPECT_TRUE(dirty());

        ASSERT_TRUE(app::undo(*app));
        EXPECT_EQ(table(), std::nullopt) << "the undo leaves the record as it was, with no table";
        EXPECT_EQ(last_table(sent()), devices::modulators::handmade::default_sine()) << "and the engine plays its sine again";
        EXPECT_FALSE(dirty());
        ASSERT_TRUE(app::redo(*app));
        EXPECT_EQ(table(), made);
        EXPECT_EQ(last_table(sent()), made);
    }
}

TEST_F(EditSteps, AStrokeOnAHandDrawnShapeIsLiveInTheRecordAndTheMarkAndOneStepAtItsRelease) {
    struct Stroke {
        const char* name;
        std::uint64_t rack_kind;  // 0 a track's, 1 a return bus's, 2 the master's
    };
    const std::vector<Stroke> cases{{"a track's modulator", 0}, {"a return bus's modulator", 1}, {"the master's modulator", 2}};
    // An effect's LFO of the hand-drawn shape, flat at zero.
    model::LiveModulator flat = lfo_on(model::OwnerFx{0}, "LFO", {});
    flat.routings.clear();
    flat.params = {6.0f, 1.0f, 0.0f, 8.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f};
    flat.handmade_table = std::vector<float>(64, 0.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_saved([&](app::PlixApp& a) {
            if (c.rack_kind == 0) {
                a.document.state.tracks[0].data.fx_slots = {slot("Delay")};
                a.document.state.tracks[0].modulators = {flat};
            } else if (c.rack_kind == 1) {
                a.document.state.return_buses[0].fx = {slot("Delay")};
                a.document.state.return_buses[0].modulators = {flat};
                a.view.panels.device_focus = 1;
            } else {
                a.document.state.master_fx = {slot("Delay")};
                a.document.state.master_modulators = {flat};
                a.view.panels.device_focus = a.document.state.return_buses.size() + 1;
            }
        });
        const auto table = [&] {
            const auto& s = app->document.state;
            const auto& rack = c.rack_kind == 0 ? s.tracks[0].modulators
                               : c.rack_kind == 1 ? s.return_buses[0].modulators
                                                  : s.master_modulators;
            return rack.at(0).handmade_table.value_or(std::vector<float>{});
        };
        // The last table the engine heard for the rack, none where it heard none.
        const auto told = [&](const Commands& cmds) -> std::optional<std::vector<float>> {
            std::optional<std::vector<float>> out;
            for (const auto* t : all_of<cmd::SetModulatorTable>(cmds))
                if (t->rack.kind == c.rack_kind) out = t->table;
            return out;
        };
        step_frame();
        if (!ui->window().widgets.find("Handmade canvas")) ASSERT_TRUE(press("fx_drawer_0"));
        step_frame();
        app->document.history.mark_saved();
        app->document.state.project_dirty = false;
        sent();
        const auto start = table();

        hold_drag("Handmade canvas", -30.0f, 40.0f);
        const auto drawn = table();
        EXPECT_NE(drawn, start) << "the record holds the table while the stroke is drawn";
        EXPECT_EQ(told(sent()), drawn) << "the engine hears each table as it is drawn";
        EXPECT_TRUE(dirty()) << "the song shows as changed from the first frame drawn";
        EXPECT_EQ(steps(), 0u) << "no step while the stroke is held";

        release();
        EXPECT_EQ(table(), drawn);
        EXPECT_EQ(steps(), 1u) << "the whole stroke is one step";
        EXPECT_TRUE(dirty());
        if (!app::undo(*app)) {
            ADD_FAILURE() << "no step to undo";
            continue;
        }
        EXPECT_EQ(table(), start) << "the undo gives the old table back";
        EXPECT_EQ(told(sent()), start);
        EXPECT_FALSE(dirty());
        ASSERT_TRUE(app::redo(*app));
        EXPECT_EQ(table(), drawn);
        EXPECT_EQ(told(sent()), drawn);
        step_frame();
        EXPECT_EQ(steps(), 1u) << "the redo records nothing more";
    }
}

// A value typed into a field of the sample editor (a double-click opens it) is one step when the
// field lets go of the keyboard, however many keys it took; undo brings back the value before it.
TEST_F(EditSteps, AValueTypedIntoTheSampleEditorIsOneStepWhenTheFieldLetsGo) {
    start_saved([&](app::PlixApp& a) {
        auto& t = a.document.state.tracks[0];
        t.data.plugin_path.clear();
        auto sampler = model::SamplerData::make_default();
        sampler.source_path = "/samples/kick.wav";
        sampler.source_id = 3;
        t.data.sampler = sampler;
        t.sampler_cache = std::make_shared<std::vector<float>>(9600, 0.25f);
        a.document.state.selected_clip = 999;
        a.view.panels.editor_mode = view_state::EditorMode::Sample;
        panel = Panel::Editor;
    });
    const auto gain = [&] { return app->document.state.tracks[0].data.sampler->gain_db; };
    const float start = gain();
    ASSERT_NE(start, -12.0f);
    ASSERT_TRUE(press("gain"));
    ASSERT_TRUE(press("gain"));
    for (const char* key : {"-", "1", "2"}) type(key);
    // A click beside the field closes it.
    ui->move_pointer(ImVec2(1590, 5));
    step_frame();
    ui->press(true);
    step_frame();
    release();
    EXPECT_FLOAT_EQ(gain(), -12.0f);
    EXPECT_EQ(steps(), 1u) << "one step for the typed value";
    EXPECT_TRUE(dirty());
    ASSERT_TRUE(app::undo(*app));
    EXPECT_FLOAT_EQ(gain(), start);
    EXPECT_FALSE(dirty());
    const Commands undone = sent();
    const auto told = all_of<cmd::UpdateTrackSampler>(undone);
    ASSERT_FALSE(told.empty());
    EXPECT_FLOAT_EQ(told.back()->sampler->gain_db, start);
}

// A value typed into a clip's sampler and left by choosing another clip in the editor's clip row
// is a step of the clip it was typed into: undo brings back that clip's value, and the song is as
// saved again.
TEST_F(EditSteps, AValueTypedIntoAClipsSamplerIsOneStepWhenAnotherClipIsChosen) {
    start_saved([&](app::PlixApp& a) {
        auto& t = a.document.state.tracks[0];
        t.data.plugin_path.clear();
        auto sampler = model::SamplerData::make_default();
        sampler.source_path = "/samples/kick.wav";
        sampler.source_id = 3;
        t.data.sampler = sampler;
        t.sampler_cache = std::make_shared<std::vector<float>>(9600, 0.25f);
        if (t.slots.size() < 2) t.slots.resize(2);
        for (std::size_t k = 0; k < 2; ++k) {
            t.slots[k].clip.clip_type = model::ClipType::Audio;
            t.slots[k].clip.sampler = sampler;
            t.slots[k].audio_cache = t.sampler_cache;
        }
        a.document.state.selected_clip = 0;
        a.view.panels.editor_mode = view_state::EditorMode::Sample;
        panel = Panel::Editor;
    });
    const auto gain = [&](std::size_t k) { return app->document.state.tracks[0].slots.at(k).clip.sampler.gain_db; };
    const float start = gain(0);
    ASSERT_NE(start, -12.0f);
    ASSERT_TRUE(press("gain"));
    ASSERT_TRUE(press("gain"));
    for (const char* key : {"-", "1", "2"}) type(key);
    ASSERT_TRUE(press("Clip 2"));
    step_frame();
    ASSERT_EQ(app->document.state.selected_clip, 1u);
    EXPECT_FLOAT_EQ(gain(0), -12.0f);
    EXPECT_FLOAT_EQ(gain(1), start) << "the other clip keeps its own";
    EXPECT_EQ(steps(), 1u) << "one step for the typed value";
    EXPECT_TRUE(dirty());
    ASSERT_TRUE(app::undo(*app));
    EXPECT_FLOAT_EQ(gain(0), start);
    EXPECT_FALSE(dirty());
    ASSERT_TRUE(app::redo(*app));
    EXPECT_FLOAT_EQ(gain(0), -12.0f);
}

// A value typed into the track's sampler whose editor goes (the MIDI editor chosen while the field
// still holds the keyboard) is kept in the record as one step, not lost with the editor.
TEST_F(EditSteps, AValueTypedIntoTheSampleEditorIsKeptWhenTheEditorGoes) {
    start_saved([&](app::PlixApp& a) {
        auto& t = a.document.state.tracks[0];
        t.data.plugin_path.clear();
        auto sampler = model::SamplerData::make_default();
        sampler.source_path = "/samples/kick.wav";
        sampler.source_id = 3;
        t.data.sampler = sampler;
        t.sampler_cache = std::make_shared<std::vector<float>>(9600, 0.25f);
        a.document.state.selected_clip = 999;
        a.view.panels.editor_mode = view_state::EditorMode::Sample;
        panel = Panel::Editor;
    });
    const auto gain = [&] { return app->document.state.tracks[0].data.sampler->gain_db; };
    const float start = gain();
    ASSERT_TRUE(press("gain"));
    ASSERT_TRUE(press("gain"));
    for (const char* key : {"-", "1", "2"}) type(key);
    // What the bottom panel's "MIDI" choice does.
    app->view.panels.editor_mode = view_state::EditorMode::Midi;
    step_frame();
    step_frame();
    EXPECT_FLOAT_EQ(gain(), -12.0f);
    EXPECT_EQ(steps(), 1u);
    EXPECT_TRUE(dirty());
    ASSERT_TRUE(app::undo(*app));
    EXPECT_FLOAT_EQ(gain(), start);
    EXPECT_FALSE(dirty());
}

// A device shows its panel without changing the song: drawn frame after frame, no built-in
// effect's and no built-in instrument's panel writes the record, records a step, marks the song
// changed or tells the engine of a saved field (its questions aside). So whether the device was
// just added through its menu and the song saved, or the song was opened with it as an older file
// stores it: an effect with no values of its own (the engine plays its defaults), a sequenced
// effect with no grid, an instrument with no parameter of its own.
// A gesture in a CC lane that leaves its points as they were is no edit of the song: no step, and
// the song stays saved.
TEST_F(EditSteps, ACcLaneGestureThatChangesNothingLeavesTheSongSaved) {
    const auto step = [this] { return piano_roll::cc_lanes_view::snap_step(app->view.clip_editor.pixels_per_beat); };
    // One Mod Wheel lane with a point of value 95 at its tenth snap step, shown under the piano roll.
    const auto lane_with_point = [&](app::PlixApp& a) {
        auto& slots = a.document.state.tracks[0].slots;
        if (slots.empty()) slots.resize(1);
        slots[0].clip = model::Clip::make_default();
        slots[0].clip.length = 4.0;
        auto lane = model::MidiCCLane::make_default();
        lane.cc_number = 1;
        lane.set_point(95, 10 * step());
        slots[0].clip.cc_lanes = {lane};
        a.document.state.selected_clip = 0;
        a.view.clip_editor.cc_lanes_visible = true;
        a.view.clip_editor.selected_cc_lane = 1;
        panel = Panel::ClipEditor;
    };
    // Where the lane shows `value` at snap step `n`, on whole pixels as a pointer lands.
    const auto at = [&](int n, int value) {
        step_frame();
        const auto* w = ui->window().widgets.find("cc_content");
        if (!w) return ImVec2(-1000, -1000);
        const auto& s = app->view.clip_editor;
        return ImVec2(w->min.x + static_cast<float>(n * step()) * s.pixels_per_beat - s.scroll.first,
                      w->min.y + std::round((1.0f - static_cast<float>(value) / 127.0f) * (w->max.y - w->min.y)));
    };
    struct Case {
        const char* name;
        std::function<void()> gesture;
    };
    const Case cases[] = {
        {"the secondary button held over a stretch with no point",
         [&] {
             ui->move_pointer(at(30, 50));
             step_frame();
             ImGui::SetCurrentContext(ui->window().imgui());
             ImGui::GetIO().MouseDown[1] = true;
             for (int i = 0; i < 3; ++i) step_frame();
             ImGui::GetIO().MouseDown[1] = false;
             step_frame();
         }},
        {"a click on a point at the value it has",
         [&] {
             ui->move_pointer(at(10, 95));
             step_frame();
             ui->press(true);
             step_frame();
             release();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_saved(lane_with_point);
        const auto lanes = app->document.state.tracks[0].slots[0].clip.cc_lanes;
        c.gesture();
        step_frame();
        EXPECT_EQ(app->document.state.tracks[0].slots[0].clip.cc_lanes, lanes);
        EXPECT_EQ(steps(), 0u);
        EXPECT_FALSE(dirty()) << "the song is as it was saved";
    }
}

// A gesture on the notes that leaves them as they were (a drag let go where it started, a pencil
// press where a note of its key already starts) is no step; the pencil's press leaves the song saved.
TEST_F(EditSteps, ANoteGestureThatChangesNothingIsNoStep) {
    const auto one_note = [&](app::PlixApp& a) {
        auto& slots = a.document.state.tracks[0].slots;
        if (slots.empty()) slots.resize(1);
        slots[0].clip = model::Clip::make_default();
        slots[0].clip.length = 4.0;
        auto n = view_state::new_note(1, 60, 1);
        n.selected = false;
        slots[0].clip.notes = {n};
        a.document.state.selected_clip = 0;
        auto& s = a.view.clip_editor;
        s.tool = view_state::ToolSelect;
        s.snap = 3;
        s.fold = view_state::FoldOff;
        panel = Panel::ClipEditor;
    };
    // Where the grid shows `beat` on the row of key 60.
    const auto at = [&](double beat) {
        step_frame();
        const auto* canvas = ui->window().widgets.find("note_canvas");
        const auto& s = app->view.clip_editor;
        if (!canvas) return ImVec2(-1000, -1000);
        return ImVec2(canvas->min.x + static_cast<float>(beat) * s.pixels_per_beat - s.scroll.first,
                      canvas->min.y + static_cast<float>(127 - 60) * s.row_height - s.scroll.second + s.row_height / 2);
    };
    // Pressed at `from`, dragged a beat later and back, let go there.
    const auto there_and_back = [&](ImVec2 from) {
        const float beat = app->view.clip_editor.pixels_per_beat;
        ui->move_pointer(from);
        step_frame();
        ui->press(true);
        step_frame();
        for (const float dx : {beat / 2, beat, beat / 2, 0.0f}) {
            ui->move_pointer(ImVec2(from.x + dx, from.y));
            step_frame();
        }
        release();
    };
    struct Case {
        const char* name;
        std::function<void()> gesture;
        std::uint8_t tool = view_state::ToolSelect;
    };
    const Case cases[] = {
        {"a move", [&] { there_and_back(at(1.5)); }},
        // Just before the note's start, where the grid snaps to it: the pencil finds the note there,
        // as long as the length it draws.
        {"a pencil click that snaps onto the note's start",
         [&] {
             app->view.clip_editor.note_length = 1.0;
             const ImVec2 p = at(0.9);
             ui->move_pointer(p);
             step_frame();
             ui->press(true);
             step_frame();
             step_frame();
             release();
         },
         view_state::ToolDraw},
        {"a resize by the right edge",
         [&] {
             const ImVec2 edge = at(2.0);
             there_and_back(ImVec2(edge.x - 2, edge.y));
         }},
        {"a resize by the left edge",
         [&] {
             const ImVec2 edge = at(1.0);
             there_and_back(ImVec2(edge.x + 2, edge.y));
         }},
        {"a copy by Alt, let go on the note it copies",
         [&] {
             const ImVec2 from = at(1.5);
             ImGui::SetCurrentContext(ui->window().imgui());
             ImGui::GetIO().KeyAlt = true;
             there_and_back(from);
             ImGui::GetIO().KeyAlt = false;
         }},
    };
    const auto spans = [this] {
        std::vector<std::pair<double, double>> out;
        for (const auto& n : app->document.state.tracks[0].slots[0].clip.notes) out.emplace_back(n.start, n.duration);
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_saved(one_note);
        app->view.clip_editor.tool = c.tool;
        const auto before = spans();
        c.gesture();
        step_frame();
        EXPECT_EQ(spans(), before);
        EXPECT_EQ(steps(), 0u) << "no step that changes nothing";
        // A drag writes the song while it is held, as a knob's does, and keeps the mark it made
        // when let go where it started; a click that finds nothing to change leaves it saved.
        if (c.tool == view_state::ToolDraw) EXPECT_FALSE(dirty()) << "the song is as it was saved";
    }
}

TEST_F(EditSteps, ADeviceShowsItsPanelWithoutChangingTheSong) {
    const auto saved_field_commands = [](Commands cmds) {
        std::vector<std::string> out;
        for (auto& c : cmds) {
            const std::string name = c.visit([](auto& x) {
                int status = 0;
                char* d = abi::__cxa_demangle(typeid(x).name(), nullptr, nullptr, &status);
                std::string n = d ? d : typeid(x).name();
                std::free(d);
                return n.substr(n.rfind("::") + 2);
            });
            if (!name.starts_with("Get")) out.push_back(name);
        }
        return out;
    };
    struct Shown {
        std::string name;
        // Leaves the device on the first track, its panel shown, the song saved.
        std::function<void()> arrive;
    };
    std::vector<Shown> shown;
    // The record as the song was opened, for the rows that open one.
    std::optional<model::Track> opened;
    const auto added_and_saved = [this](const std::function<void()>& add) {
        start_saved([](app::PlixApp&) {});
        add();
        step_frame();
        ASSERT_GE(steps(), 1u) << "the device was added";
        app->document.history.mark_saved();
        app->document.state.project_dirty = false;
        (void)sent();
    };
    for (const auto& row : devices::fx::builtin_fx_rows()) {
        const std::string label = row.label;
        shown.push_back({"the effect " + label + " added from the menu", [=, this] {
                             added_and_saved([&] {
                                 ASSERT_TRUE(press("Add FX"));
                                 ASSERT_TRUE(press(label));
                             });
                         }});
        shown.push_back({"the effect " + label + " as an older song stores it",
                         [=, &opened, this] {
                             start_saved([&](app::PlixApp& a) {
                                 a.document.state.tracks[0].data.fx_slots = {slot(label)};
                                 opened = a.document.state.tracks[0].data;
                             });
                         }});
    }
    for (const auto& e : devices::builtin_menu_entries()) {
        if (!nodes::instrument_constructors().builtins.contains(e.uri)) continue;
        shown.push_back({std::string("the instrument ") + e.label + " picked from the menu", [=, this] {
                             added_and_saved([&] {
                                 app->document.state.tracks[0].data.plugin_path.clear();
                                 step_frame();
                                 ASSERT_TRUE(press("+ Instrument"));
                                 ASSERT_TRUE(press(devices::builtin_menu_label(e)));
                                 // The engine's answer to the editor's question: the new instrument's list.
                                 show_instrument_editor(*app, e.uri);
                             });
                         }});
        shown.push_back({std::string("the instrument ") + e.label + " as a song stores it", [=, &opened, this] {
                             start_saved([&](app::PlixApp& a) {
                                 a.document.state.tracks[0].data.parameters.clear();
                                 show_instrument_editor(a, e.uri);
                                 opened = a.document.state.tracks[0].data;
                             });
                         }});
    }
    for (const auto& s : shown) {
        SCOPED_TRACE(s.name);
        opened.reset();
        s.arrive();
        const model::Track record = opened.value_or(app->document.state.tracks[0].data);
        const std::size_t at = steps();
        for (int i = 0; i < 5; ++i) step_frame();
        EXPECT_FALSE(dirty()) << "showing the panel marks the song changed";
        EXPECT_EQ(steps(), at) << "showing the panel records a step";
        EXPECT_TRUE(app->document.state.tracks[0].data == record) << "showing the panel writes the record";
        EXPECT_EQ(saved_field_commands(sent()), std::vector<std::string>{}) << "showing the panel tells the engine";
    }
}

// A field of the top bar dragged (the punch positions) goes through the document while
// it moves: the record holds each value and the engine hears it at once, the song shows as changed
// from the first move, no step is taken before the release, and the release makes the whole drag
// one step back to the press.
TEST_F(EditSteps, AFieldDragIsLiveInTheRecordAndTheMarkAndOneStepAtItsRelease) {
    struct FieldDrag {
        const char* name;
        std::function<void(app::PlixApp&)> set_up;
        const char* field;
        std::size_t nth;  // which of the widgets of that name: a caption may come first
        std::function<double(const app::PlixApp&)> value;
        std::function<std::optional<double>(const Commands&)> told;
    };
    const auto punch_on = [](app::PlixApp& a) { a.document.state.punch_region = {0.0, 16.0, true}; };
    const auto punch_value = [](double model::PunchRegion::*at) {
        return [at](const app::PlixApp& a) { return a.document.state.punch_region.*at; };
    };
    const auto punch_sent = [](double model::PunchRegion::*at) {
        return [at](const Commands& c) -> std::optional<double> {
            const auto p = punch_told(c);
            return p ? std::optional(*p.*at) : std::nullopt;
        };
    };
    const std::vector<FieldDrag> cases{
        {"the punch-in position", punch_on, "Punch In", 0, punch_value(&model::PunchRegion::in_beats),
         punch_sent(&model::PunchRegion::in_beats)},
        {"the punch-out position", punch_on, "Punch Out", 0, punch_value(&model::PunchRegion::out_beats),
         punch_sent(&model::PunchRegion::out_beats)},
        // The trim ends level matching: its undo brings the match back with the gain it made.
        {"the console's reference trim",
         [this](app::PlixApp& a) {
             a.document.state.master_console = {};
             a.windows.master_console.reference_loaded = true;
             panel = Panel::ConsoleSections;
         },
         "reference trim", 0,
         [](const app::PlixApp& a) {
             const auto& s = a.document.state.master_console;
             return s.reference_loudness_match ? -100.0 : static_cast<double>(s.reference_gain_db);
         },
         [](const Commands& c) -> std::optional<double> {
             const auto m = all_of<cmd::SetReferenceLoudnessMatch>(c);
             const auto g = all_of<cmd::SetReferenceGainDb>(c);
             if (m.empty() || g.empty()) return std::nullopt;
             return m.back()->enabled ? -100.0 : static_cast<double>(g.back()->gain_db);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_saved([&](app::PlixApp& a) {
            panel = Panel::TopBar;
            c.set_up(a);
        });
        const double start = c.value(*app);
        std::vector<ImVec2> at;
        for (const auto& w : ui->window().widgets.this_frame())
            if (w.label == c.field) at.push_back(w.center());
        ASSERT_GT(at.size(), c.nth);
        const ImVec2 from = at[c.nth];
        ui->move_pointer(from);
        step_frame();
        ui->press(true);
        step_frame();
        for (int i = 1; i <= 3; ++i) {
            ui->move_pointer(ImVec2(from.x + 10.0f * static_cast<float>(i), from.y));
            step_frame();
        }
        const double moved = c.value(*app);
        EXPECT_NE(moved, start) << "the record holds the value while the field moves";
        EXPECT_EQ(c.told(sent()), std::optional(moved)) << "the engine hears each value as it comes";
        EXPECT_TRUE(dirty()) << "the song shows as changed from the first move";
        EXPECT_EQ(steps(), 0u) << "no step while the field is held";

        release();
        EXPECT_EQ(c.value(*app), moved);
        EXPECT_EQ(steps(), 1u) << "the whole drag is one step";
        ASSERT_TRUE(app::undo(*app));
        EXPECT_EQ(c.value(*app), start) << "the undo goes back to the value at the press";
        EXPECT_EQ(c.told(sent()), std::optional(start));
        EXPECT_FALSE(dirty());
        ASSERT_TRUE(app::redo(*app));
        EXPECT_EQ(c.value(*app), moved) << "the redo goes to the value at the release";
        EXPECT_EQ(c.told(sent()), std::optional(moved));
        EXPECT_TRUE(dirty());
    }
}

// The edits their controls keep out of the history (the swing, the record mode, the markers, the
// console strip's arm, a timeline lane's arm, the loop, the view that plays) are written and told
// by the document with no step, and mark the song changed for good: an undo of another edit back
// to the saved place still leaves the song unsaved, for it cannot take this change back, and a
// close without the mark would lose it.
TEST_F(EditSteps, AnEditKeptOutOfTheHistoryKeepsTheMarkPastAnUndoToTheSavedPlace) {
    struct UnsteppedEdit {
        const char* name;
        Panel panel;
        std::function<void(app::PlixApp&)> set_up;
        std::function<void()> act;
        std::function<bool(const app::PlixApp&)> changed;
        std::function<bool(const Commands&)> told;
    };
    const std::vector<UnsteppedEdit> cases{
        {"the top bar's swing dragged", Panel::TopBar, [](app::PlixApp& a) { a.document.state.groove = {}; },
         [&] {
             step_frame();
             std::vector<ImVec2> at;
             for (const auto& w : ui->window().widgets.this_frame())
                 if (w.label == "SWING") at.push_back(w.center());
             ASSERT_EQ(at.size(), 2u) << "the caption, then the field";
             const ImVec2 from = at.back();
             ui->move_pointer(from);
             step_frame();
             ui->press(true);
             step_frame();
             for (int i = 1; i <= 3; ++i) {
                 ui->move_pointer(ImVec2(from.x + 10.0f * static_cast<float>(i), from.y));
                 step_frame();
             }
             release();
         },
         [](const app::PlixApp& a) {
             const auto& g = a.document.state.groove;
             return g.swing_amount > 0.0f && g.offsets.size() == 16;
         },
         [&](const Commands& c) { return groove_told(c) == std::optional(app->document.state.groove); }},
        {"the top bar's record-mode box switched to audio", Panel::TopBar, [](app::PlixApp&) {},
         [&] { ASSERT_TRUE(press("MIDI")); },
         [](const app::PlixApp& a) { return a.document.state.tracks[0].data.record_mode == model::RecordMode::Bounce; },
         [](const Commands& c) {
             const auto s = all_of<cmd::SetTrackRecordMode>(c);
             return s.size() == 1 && s[0]->track == 0 && s[0]->mode == model::RecordMode::Bounce;
         }},
        {"a marker deleted from its menu on the ruler", Panel::Timeline,
         [](app::PlixApp& a) {
             model::ArrangementMarker verse;
             verse.time_beats = 2.0;
             verse.name = "Verse";
             a.document.state.markers = {verse};
         },
         [&] {
             ASSERT_TRUE(right_click("marker:0"));
             ASSERT_TRUE(press("Delete Marker"));
             step_frame();
         },
         [](const app::PlixApp& a) { return a.document.state.markers.empty(); },
         [](const Commands& c) { return all_of<cmd::RemoveMarker>(c).size() == 1; }},
        {"a marker added by a double click on the ruler's marker strip", Panel::Timeline, [](app::PlixApp&) {},
         [&] {
             step_frame();
             const auto* strip = ui->window().widgets.find("marker_strip");
             ASSERT_NE(strip, nullptr);
             const auto& v = app->view.arrangement;
             ui->move_pointer(ImVec2(strip->min.x + 2.0f * v.pixels_per_beat - v.scroll_x, strip->center().y));
             step_frame();
             for (int i = 0; i < 2; ++i) {
                 ui->press(true);
                 step_frame();
                 ui->press(false);
                 step_frame();
             }
         },
         [](const app::PlixApp& a) {
             const auto& m = a.document.state.markers;
             return m.size() == 1 && m[0].name == "M1" && m[0].time_beats == 2.0;
         },
         [](const Commands& c) {
             const auto added = all_of<cmd::AddMarker>(c);
             return added.size() == 1 && added[0]->marker.time_beats == 2.0;
         }},
        {"a marker dragged along the ruler's marker strip", Panel::Timeline,
         [](app::PlixApp& a) {
             model::ArrangementMarker verse;
             verse.time_beats = 2.0;
             verse.name = "Verse";
             a.document.state.markers = {verse};
         },
         [&] { drag("marker:0", 0.0f, 4.0f * app->view.arrangement.pixels_per_beat); },
         [](const app::PlixApp& a) { return a.document.state.markers.size() == 1 && a.document.state.markers[0].time_beats == 6.0; },
         // Told once, at the release.
         [](const Commands& c) {
             const auto updates = all_of<cmd::UpdateMarker>(c);
             return updates.size() == 1 && updates[0]->index == 0 && updates[0]->marker.time_beats == 6.0;
         }},
        {"the loop switched on by the timeline's toolbar", Panel::Timeline,
         [](app::PlixApp& a) { a.document.state.loop_region = {4.0, 12.0, false}; },
         [&] { ASSERT_TRUE(press("Loop")); },
         [](const app::PlixApp& a) { return a.document.state.loop_region == model::LoopRegion{4.0, 12.0, true}; },
         [](const Commands& c) {
             const auto loops = all_of<cmd::SetLoopRegion>(c);
             return loops.size() == 1 && loops[0]->start_beats == 4.0 && loops[0]->end_beats == 12.0 && loops[0]->enabled;
         }},
        // The song's loop is the one the ruler shows and moves.
        {"the song's loop dragged along the ruler", Panel::Timeline,
         [](app::PlixApp& a) { a.document.state.loop_region = {4.0, 8.0, true}; },
         [&] { drag("loop_body", 0.0f, 4.0f * app->view.arrangement.pixels_per_beat); },
         [](const app::PlixApp& a) { return a.document.state.loop_region == model::LoopRegion{8.0, 12.0, true}; },
         // Told once, at the release.
         [](const Commands& c) {
             const auto loops = all_of<cmd::SetLoopRegion>(c);
             return loops.size() == 1 && loops[0]->start_beats == 8.0 && loops[0]->end_beats == 12.0 && loops[0]->enabled;
         }},
        {"a timeline automation lane armed by its R", Panel::Timeline,
         [](app::PlixApp& a) {
             auto lane = volume_lane();
             lane.armed = false;
             a.document.state.tracks[0].data.automation.lanes = {lane};
             a.view.arrangement.automation_shown.of(a.document.state.tracks[0].id) = true;
         },
         [&] { ASSERT_TRUE(press("lane_arm:0:0")); },
         [](const app::PlixApp& a) {
             const auto& lanes = a.document.state.tracks[0].data.automation.lanes;
             return lanes.size() == 1 && lanes[0].armed && points_of(lanes[0].segments) == LanePoints{{{1.0, 0.25f}, {4.0, 0.75f}}};
         },
         [](const Commands& c) {
             const auto arms = all_of<cmd::SetTrackAutomationLaneArmed>(c);
             return arms.size() == 1 && arms[0]->track == 0 && arms[0]->armed && all_of<cmd::SetTrackAutomationLane>(c).empty();
         }},
        {"the top bar's switch to the timeline", Panel::TopBar, [](app::PlixApp& a) { a.document.state.arrangement_mode = false; },
         [&] { ASSERT_TRUE(press("Arrange")); },
         [](const app::PlixApp& a) { return a.document.state.arrangement_mode; },
         [](const Commands& c) {
             const auto modes = all_of<cmd::SetArrangementMode>(c);
             return modes.size() == 1 && modes[0]->arrangement_mode;
         }},
        {"a track armed on its console strip", Panel::Console, [](app::PlixApp&) {},
         [&] { ASSERT_TRUE(press("arm 0")); },
         [](const app::PlixApp& a) { return a.document.state.tracks[0].data.record_armed; },
         // The strip's arm is the song's alone: the engine is not told.
         [](const Commands& c) { return all_of<cmd::SetTrackRecordArm>(c).empty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_saved([&](app::PlixApp& a) {
            c.set_up(a);
            panel = c.panel;
        });
        c.act();
        EXPECT_TRUE(c.changed(*app)) << "the record holds the edit";
        EXPECT_TRUE(c.told(sent())) << "the engine as the record";
        EXPECT_TRUE(dirty());
        EXPECT_EQ(steps(), 0u) << "no step to take it back";
        // Another edit, a step, and its undo back to the place the song was saved at.
        auto& track = app->document.state.tracks[0];
        const float volume = track.data.volume;
        track.data.volume = volume * 0.5f;
        app->document.history.push(document::action::RecordChange{track.id, {.volume = volume}, {.volume = volume * 0.5f}},
                                   [&] { app->document.mark_dirty(); });
        ASSERT_TRUE(app::undo(*app));
        EXPECT_EQ(app->document.state.tracks[0].data.volume, volume);
        EXPECT_TRUE(c.changed(*app)) << "the undo leaves the edit it cannot take back";
        EXPECT_TRUE(dirty()) << "a close would lose the edit";
        ASSERT_TRUE(app::redo(*app));
        ASSERT_TRUE(app::undo(*app));
        EXPECT_TRUE(dirty());
    }
}

// A value a learned MIDI controller sets is the song's: the document writes it where the song
// keeps it and tells the engine from there, so that a save keeps it and the title shows the
// change. A level or a device's value is kept out of the history (a sweep would leave a step per
// message) and the song stays unsaved past an undo of another edit back to the saved place; a
// switch is one step, as the same switch clicked in the window is, and undo takes it back.
TEST_F(EditSteps, AValueALearnedControllerSetsIsWrittenToTheSongAndHeardByTheEngine) {
    namespace ml = midi_learn;
    using Value = std::optional<float>;
    const auto last = [](auto values) -> Value {
        if (values.empty()) return std::nullopt;
        return values.back();
    };
    const auto velocity = model::MidiFxType::of(model::MidiFxKind::Velocity);
    const auto velocity_defaults = devices::midi_fx_panels::kind_defaults(model::MidiFxKind::Velocity);
    const Uuid modulator = Uuid::new_v4();
    struct LearnedValue {
        const char* name;
        ml::LearnTarget target;
        float max;  // the controller at its top sets this, the record holding something else
        std::function<void(app::PlixApp&)> set_up;
        std::function<Value(const app::PlixApp&)> held;
        std::function<Value(const Commands&)> heard;
        bool switch_step = false;
    };
    const auto on_track = [](const app::PlixApp& a) -> const project::TrackState& { return a.document.state.tracks[0]; };
    const std::vector<LearnedValue> cases{
        {"an instrument's parameter", ml::target::PluginParam{0, 3}, 0.8f,
         [](app::PlixApp& a) { a.document.state.tracks[0].data.parameters[3] = 0.2f; },
         [&](const app::PlixApp& a) -> Value {
             const auto& p = on_track(a).data.parameters;
             return p.count(3) ? Value(p.at(3)) : std::nullopt;
         },
         [&](const Commands& c) {
             std::vector<float> v;
             for (const auto* x : all_of<cmd::SetInstrumentParam>(c))
                 if (x->track == 0 && x->param_id == 3) v.push_back(x->value);
             return last(v);
         }},
        {"a modulator's parameter", ml::target::ModulatorParam{0, modulator, 1}, 0.7f,
         [&](app::PlixApp& a) {
             auto lfo = lfo_on(model::OwnerInstrument{}, "LFO", {});
             lfo.id = modulator;
             lfo.params = {0.1f, 0.1f, 0.1f};
             a.document.state.tracks[0].modulators = {lfo};
         },
         [&](const app::PlixApp& a) -> Value {
             const auto& rack = on_track(a).modulators;
             return rack.size() == 1 && rack[0].params.size() > 1 ? Value(rack[0].params[1]) : std::nullopt;
         },
         [&](const Commands& c) {
             std::vector<float> v;
             for (const auto* x : all_of<cmd::SetModulatorParam>(c))
                 if (x->modulator == modulator && x->param_id == 1) v.push_back(x->value);
             return last(v);
         }},
        {"a track effect's parameter", ml::target::FxParam{0, 0, 1}, 0.9f,
         [](app::PlixApp& a) { a.document.state.tracks[0].data.fx_slots = {slot("Delay", {0.1f, 0.1f, 0.1f})}; },
         [&](const app::PlixApp& a) -> Value {
             const auto& fx = on_track(a).data.fx_slots;
             return fx.size() == 1 && fx[0].values.size() > 1 ? Value(fx[0].values[1]) : std::nullopt;
         },
         [&](const Commands& c) {
             std::vector<float> v;
             for (const auto* x : all_of<cmd::SetTrackEffectParam>(c))
                 if (x->track == 0 && x->slot == 0 && x->param == 1) v.push_back(x->value);
             return last(v);
         }},
        // A list stopping short of the value is filled with the effect's own values before it.
        {"a track effect's parameter past its short list", ml::target::FxParam{0, 0, 2}, 0.9f,
         [](app::PlixApp& a) { a.document.state.tracks[0].data.fx_slots = {slot("Delay")}; },
         [&](const app::PlixApp& a) -> Value {
             const auto& fx = on_track(a).data.fx_slots;
             const auto& fresh = devices::fx::new_effect_values("Delay");
             if (fx.size() != 1 || fresh.size() < 3) return std::nullopt;
             // Before the move the effect plays its own value there.
             if (fx[0].values.empty()) return fresh[2];
             for (std::size_t k = 0; k < 2; ++k)
                 if (k >= fx[0].values.size() || fx[0].values[k] != fresh[k]) return std::nullopt;
             return fx[0].values.size() > 2 ? Value(fx[0].values[2]) : std::nullopt;
         },
         [&](const Commands& c) {
             std::vector<float> v;
             for (const auto* x : all_of<cmd::SetTrackEffectParam>(c))
                 if (x->track == 0 && x->slot == 0 && x->param == 2) v.push_back(x->value);
             return last(v);
         }},
        {"a return bus effect's parameter", ml::target::ReturnFxParam{0, 0, 1}, 0.6f,
         [](app::PlixApp& a) { a.document.state.return_buses[0].fx = {slot("Chorus", {0.1f, 0.1f, 0.1f})}; },
         [](const app::PlixApp& a) -> Value {
             const auto& fx = a.document.state.return_buses[0].fx;
             return fx.size() == 1 && fx[0].values.size() > 1 ? Value(fx[0].values[1]) : std::nullopt;
         },
         [&](const Commands& c) {
             std::vector<float> v;
             for (const auto* x : all_of<cmd::SetReturnBusEffectParam>(c))
                 if (x->slot == 0 && x->param == 1) v.push_back(x->value);
             return last(v);
         }},
        {"a master effect's parameter", ml::target::MasterFxParam{0, 1}, 0.6f,
         [](app::PlixApp& a) { a.document.state.master_fx = {slot("Limiter", {0.1f, 0.1f, 0.1f})}; },
         [](const app::PlixApp& a) -> Value {
             const auto& fx = a.document.state.master_fx;
             return fx.size() == 1 && fx[0].values.size() > 1 ? Value(fx[0].values[1]) : std::nullopt;
         },
         [&](const Commands& c) {
             std::vector<float> v;
             for (const auto* x : all_of<cmd::SetMasterEffectParam>(c))
                 if (x->slot == 0 && x->param == 1) v.push_back(x->value);
             return last(v);
         }},
        {"a MIDI effect's parameter", ml::target::MidiFxParam{0, 0, 1}, 0.5f,
         [&](app::PlixApp& a) {
             a.document.state.tracks[0].data.midi_fx = {
                 {velocity, false, std::vector<float>(velocity_defaults.begin(), velocity_defaults.end())}};
             a.document.state.tracks[0].data.midi_fx[0].parameters.at(1) = 0.1f;
         },
         [&](const app::PlixApp& a) -> Value {
             const auto& m = on_track(a).data.midi_fx;
             return m.size() == 1 && m[0].parameters.size() > 1 ? Value(m[0].parameters[1]) : std::nullopt;
         },
         [&](const Commands& c) {
             std::vector<float> v;
             for (const auto* x : all_of<cmd::SetMidiEffectParam>(c))
                 if (x->track == 0 && x->slot == 0 && x->param == 1) v.push_back(x->value);
             return last(v);
         }},
        {"a track's volume", ml::target::TrackVolume{0}, 0.4f, [](app::PlixApp& a) { a.document.state.tracks[0].data.volume = 1.0f; },
         [&](const app::PlixApp& a) -> Value { return on_track(a).data.volume; },
         [&](const Commands& c) {
             std::vector<float> v;
             for (const auto* x : all_of<cmd::SetTrackVolume>(c))
                 if (x->track == 0) v.push_back(x->volume);
             return last(v);
         }},
        {"a track's pan", ml::target::TrackPan{0}, 0.75f, [](app::PlixApp& a) { a.document.state.tracks[0].data.pan = 0.0f; },
         [&](const app::PlixApp& a) -> Value { return on_track(a).data.pan; },
         [&](const Commands& c) {
             std::vector<float> v;
             for (const auto* x : all_of<cmd::SetTrackPan>(c))
                 if (x->track == 0) v.push_back(x->pan);
             return last(v);
         }},
        {"the master volume", ml::target::MasterVolume{}, 0.3f, [](app::PlixApp& a) { a.document.state.master_volume = 1.0f; },
         [](const app::PlixApp& a) -> Value { return a.document.state.master_volume; },
         [&](const Commands& c) {
             std::vector<float> v;
             for (const auto* x : all_of<cmd::SetMasterVolume>(c)) v.push_back(x->volume);
             return last(v);
         }},
        {"the tempo", ml::target::Bpm{}, 150.0f, [](app::PlixApp& a) { a.document.state.bpm = 120.0f; },
         [](const app::PlixApp& a) -> Value { return a.document.state.bpm; },
         [&](const Commands& c) {
             std::vector<float> v;
             for (const auto* x : all_of<cmd::SetBpm>(c)) v.push_back(x->bpm);
             return last(v);
         }},
        // The swing's amount is kept as the groove it makes, which the engine plays.
        {"the swing", ml::target::Swing{}, 0.6f, [](app::PlixApp& a) { a.document.state.groove = model::mpc_swing(0.1f); },
         [](const app::PlixApp& a) -> Value {
             const auto& g = a.document.state.groove;
             return g == model::mpc_swing(g.swing_amount) ? Value(g.swing_amount) : std::nullopt;
         },
         [&](const Commands& c) {
             std::vector<float> v;
             for (const auto* x : all_of<cmd::SetGroove>(c))
                 if (x->groove == app->document.state.groove) v.push_back(x->groove.swing_amount);
             return last(v);
         }},
        {"a track's mute", ml::target::TrackMute{0}, 1.0f, [](app::PlixApp& a) { a.document.state.tracks[0].data.mute = false; },
         [&](const app::PlixApp& a) -> Value { return on_track(a).data.mute ? 1.0f : 0.0f; },
         [&](const Commands& c) {
             std::vector<float> v;
             for (const auto* x : all_of<cmd::SetTrackMute>(c))
                 if (x->track == 0) v.push_back(x->muted ? 1.0f : 0.0f);
             return last(v);
         },
         true},
        {"a track's solo", ml::target::TrackSolo{0}, 1.0f, [](app::PlixApp& a) { a.document.state.tracks[0].data.solo = false; },
         [&](const app::PlixApp& a) -> Value { return on_track(a).data.solo ? 1.0f : 0.0f; },
         [&](const Commands& c) {
             std::vector<float> v;
             for (const auto* x : all_of<cmd::SetTrackSolo>(c))
                 if (x->track == 0) v.push_back(x->solo ? 1.0f : 0.0f);
             return last(v);
         },
         true},
        {"a track's arm", ml::target::TrackArm{0}, 1.0f, [](app::PlixApp& a) { a.document.state.tracks[0].data.record_armed = false; },
         [&](const app::PlixApp& a) -> Value { return on_track(a).data.record_armed ? 1.0f : 0.0f; },
         [&](const Commands& c) {
             std::vector<float> v;
             for (const auto* x : all_of<cmd::SetTrackRecordArm>(c))
                 if (x->track == 0) v.push_back(x->armed ? 1.0f : 0.0f);
             return last(v);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_saved([&](app::PlixApp& a) {
            c.set_up(a);
            // The bottom of the range is where the record stands, the top what the controller sets.
            const float min = c.held(a).value_or(0.0f);
            a.windows.frame_logic.shared.midi_learn.rebuild_indexes(
                {{c.target, ml::StoredBinding{{0, 20, std::nullopt, ml::CcMode::Absolute}, min, c.max, std::nullopt, false}}});
        });
        const Value before = c.held(*app);
        ASSERT_TRUE(before.has_value());
        // The value as the binding scales the controller's top into its range.
        const float want = *before + (c.max - *before) * 1.0f;
        ASSERT_NE(*before, want);
        // Another edit first, a step, so that its undo comes back to the place the song was saved at.
        auto& track = app->document.state.tracks[0];
        const std::string name = track.data.name;
        track.data.name = name + " 2";
        app->document.history.push(document::action::RecordChange{track.id, {.name = name}, {.name = name + " 2"}},
                                   [&] { app->document.mark_dirty(); });
        app->document.state.project_dirty = false;

        // A sweep from the bottom to the top within one frame.
        for (const std::uint8_t v : {0, 40, 80, 127})
            app::update_logic::handle_midi_message(*app, app::update_logic::midi_msg::ControlChange{0, 20, v});
        app::update_logic::run_controller_queues(*app);
        EXPECT_EQ(c.held(*app), Value(want)) << "the record holds the value";
        EXPECT_EQ(c.heard(sent()), Value(want)) << "the engine plays what the record holds";
        EXPECT_TRUE(dirty());
        EXPECT_EQ(steps(), c.switch_step ? 2u : 1u) << "a switch is one step, a level none";
        if (c.switch_step) {
            ASSERT_TRUE(app::undo(*app));
            EXPECT_EQ(c.held(*app), before) << "undo takes the switch back";
            EXPECT_EQ(c.heard(sent()), before);
            continue;
        }
        ASSERT_TRUE(app::undo(*app));
        EXPECT_EQ(app->document.state.tracks[0].data.name, name);
        EXPECT_EQ(c.held(*app), Value(want)) << "the undo leaves the value it cannot take back";
        EXPECT_TRUE(dirty()) << "a close would lose the value";
    }
}

// A controller sweeping the tempo moves the timeline's clips with it, in beats; each value
// rescales them from where they stood when the sweep began, so that the sweep back to the first
// tempo leaves every clip, its fades and its loop exactly where they were, and the engine is given
// the places the record holds.
TEST_F(EditSteps, ALearnedTempoSweepBackToItsStartLeavesTheClipsWhereTheyWere) {
    namespace ml = midi_learn;
    model::ArrangementClip clip;
    clip.start_time = {48000 * 3 + 7, 0.0};
    clip.length = {48000 * 4 + 11, 0.0};
    clip.fade_in_samples = 1001;
    clip.fade_out_samples = 2003;
    clip.loop_length = 12347;
    start_saved([&](app::PlixApp& a) {
        a.document.state.bpm = 40.0f;
        a.document.state.tracks[0].data.arrangement.clips = {clip};
        a.windows.frame_logic.shared.midi_learn.rebuild_indexes(
            {{ml::target::Bpm{}, ml::StoredBinding{{0, 21, std::nullopt, ml::CcMode::Absolute}, 40.0f, 240.0f, std::nullopt, false}}});
    });
    const auto cc = [&](std::uint8_t v) {
        app::update_logic::handle_midi_message(*app, app::update_logic::midi_msg::ControlChange{0, 21, v});
    };
    for (int v = 1; v <= 127; v += 3) cc(static_cast<std::uint8_t>(v));
    for (int v = 127; v >= 0; v -= 5) cc(static_cast<std::uint8_t>(v));
    cc(0);
    app::update_logic::run_controller_queues(*app);
    EXPECT_EQ(app->document.state.bpm, 40.0f);
    const auto& clips = app->document.state.tracks[0].data.arrangement.clips;
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].start_time, clip.start_time);
    EXPECT_EQ(clips[0].length, clip.length);
    EXPECT_EQ(clips[0].fade_in_samples, clip.fade_in_samples);
    EXPECT_EQ(clips[0].fade_out_samples, clip.fade_out_samples);
    EXPECT_EQ(clips[0].loop_length, clip.loop_length);
    const Commands heard = sent();
    const auto told = all_of<cmd::SetArrangementClips>(heard);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back()->clips, clips) << "the engine's clips stand where the record's do";
    EXPECT_EQ(steps(), 0u) << "a sweep leaves no step";
    EXPECT_TRUE(dirty());
}

// A point of a timeline automation lane dragged with the pointer moves in the record as the
// pointer moves and reaches the engine at the release, which makes the whole drag one step: undo
// puts the point back where it was pressed, in the record and in the engine.
TEST_F(EditSteps, AnAutomationPointDragMovesInTheRecordAndIsOneStepAtItsRelease) {
    start_saved([&](app::PlixApp& a) {
        a.document.state.tracks[0].data.automation.lanes = {volume_lane()};
        a.view.arrangement.automation_shown.of(a.document.state.tracks[0].id) = true;
        a.view.arrangement.automation_tool = view_state::AutomationTool::Pointer;
        a.view.arrangement.snap_enabled = false;
        panel = Panel::Timeline;
    });
    const auto* w = ui->window().widgets.find("auto_lane_interact:0:0");
    ASSERT_NE(w, nullptr);
    const auto& view = app->view.arrangement;
    const float top = w->min.y + 4, bottom = w->max.y - 12, left = w->min.x;
    const auto screen = [&](double beat, float value) {
        return ImVec2(left + static_cast<float>(beat) * view.pixels_per_beat - view.scroll_x, bottom - value * (bottom - top));
    };
    const auto points = [&] { return points_of(app->document.state.tracks[0].data.automation.lanes.at(0).segments); };
    const LanePoints pressed{{{1.0, 0.25f}, {4.0, 0.75f}}};
    ui->move_pointer(screen(1.0, 0.25f));
    step_frame();
    ui->press(true);
    step_frame();
    ui->move_pointer(screen(1.5, 0.25f));
    step_frame();
    ui->move_pointer(screen(2.0, 0.5f));
    step_frame();
    const LanePoints moved{{{2.0, 0.5f}, {4.0, 0.75f}}};
    EXPECT_EQ(points(), moved) << "the record holds the point where the pointer is";
    EXPECT_EQ(steps(), 0u) << "no step while the point is held";
    sent();

    release();
    EXPECT_EQ(points(), moved);
    EXPECT_EQ(lane_told(sent()), std::optional(moved)) << "the engine hears the lane at the release";
    EXPECT_EQ(steps(), 1u) << "the whole drag is one step";
    EXPECT_TRUE(dirty());
    ASSERT_TRUE(app::undo(*app));
    EXPECT_EQ(points(), pressed) << "the undo puts the point back where it was pressed";
    EXPECT_EQ(lane_told(sent()), std::optional(pressed));
    EXPECT_FALSE(dirty());
    ASSERT_TRUE(app::redo(*app));
    EXPECT_EQ(points(), moved);
    EXPECT_EQ(lane_told(sent()), std::optional(moved));
    EXPECT_TRUE(dirty());
}

// The title's mark follows the history: undone and redone back to the step that was saved, the
// project is as saved; a step away from it in either direction is a change.
TEST(SavedStep, TheMarkGoesOnlyAtTheSavedPlaceInTheHistory) {
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    document::Document document;
    auto& tracks = document.state.tracks;
    tracks.assign(1, project::new_track_state());
    bool& dirty = document.state.project_dirty;
    dirty = false;
    document::LoaderPort port;
    port.mark_clean = [&] { dirty = false; };
    document::EditTarget target{document, tx, std::move(port)};
    document::UndoHistory history;
    const auto volume_step = [&](float from, float to) {
        tracks[0].data.volume = to;
        history.push(document::action::RecordChange{tracks[0].id, {.volume = from}, {.volume = to}}, [&] { dirty = true; });
    };
    volume_step(1.0f, 0.5f);
    volume_step(0.5f, 0.25f);
    history.mark_saved();  // saved at 0.25
    dirty = false;
    ASSERT_TRUE(history.undo(target));
    EXPECT_TRUE(dirty);
    ASSERT_TRUE(history.redo(target));
    EXPECT_FALSE(dirty) << "redone to the saved step";
    ASSERT_TRUE(history.undo(target));
    ASSERT_TRUE(history.undo(target));
    EXPECT_TRUE(dirty);
    ASSERT_TRUE(history.redo(target));
    EXPECT_TRUE(dirty) << "one step short of the saved one";
    // A new edit from here leaves the saved step unreachable: no undo or redo clears the mark.
    volume_step(0.5f, 0.75f);
    ASSERT_TRUE(history.undo(target));
    EXPECT_TRUE(dirty) << "the same volume as an earlier step, but not the saved step";
    ASSERT_TRUE(history.undo(target));
    EXPECT_TRUE(dirty);
    // A new project, never saved, has no saved place to come back to.
    history.clear();
    volume_step(1.0f, 0.5f);
    ASSERT_TRUE(history.undo(target));
    EXPECT_TRUE(dirty);
    // A project just opened is the saved one.
    history.clear();
    history.mark_saved();
    volume_step(1.0f, 0.5f);
    ASSERT_TRUE(history.undo(target));
    EXPECT_FALSE(dirty);
    // A change no step takes back leaves no place in the history that is the saved project.
    ASSERT_TRUE(history.redo(target));
    history.forget_saved();
    ASSERT_TRUE(history.undo(target));
    EXPECT_TRUE(dirty) << "the saved place, but with the change kept out of the history";
}

}  // namespace
}  // namespace plix::device_chain::test
