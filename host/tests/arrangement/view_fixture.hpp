#pragma once
// The timeline run headless in a 1280 x 800 window at the origin: the lanes start at x 180 and
// y 78 and are 1100 points wide. Commands land on a channel the test reads; a small stand-in for
// the engine's clip lists applies the clip commands so that its order can be compared. The view
// records into an undo history of its own, whose undo and redo act at once.

#include "../ui/headless_ui.hpp"

#include "arrangement/arrangement_view.hpp"
#include "commands/engine_command.hpp"
#include "document/edit_inlet.hpp"
#include "document/project_document.hpp"
#include "view_state/timeline_step.hpp"
#include "document/undo_history.hpp"
#include "engine_link/engine_link.hpp"
#include "project/track_records.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace plix::arrangement::test {

inline model::ArrangementClip clip_at(std::uint64_t start, std::uint64_t length, std::string name = "c") {
    model::ArrangementClip c;
    c.start_time.samples = start;
    c.length.samples = length;
    c.name = std::move(name);
    return c;
}

inline project::TrackState track(std::string name, float height = 80) {
    project::TrackState t;
    t.id = Uuid::new_v4();  // the view keeps each row's sub-lanes by this identity
    t.data.name = std::move(name);
    t.data.height = height;
    t.data.volume = 1.0f;
    return t;
}

// The window's one history as the timeline reaches it, with nothing else drawn around it.
class ImmediateTimelineHistory final : public view_state::TimelineHistory {
public:
    ImmediateTimelineHistory(document::UndoHistory& history, std::function<document::EditTarget()> target)
        : history_(history), target_(std::move(target)) {}
    void record(view_state::ArrangementUndo entry) override { history_.push(view_state::timeline_step(entry, target_().tracks), {}); }
    bool apply(document::action::RecordChanges edit) override {
        auto t = target_();
        return document::EditInlet(t.document, target_).apply(std::move(edit));
    }
    bool undo() override {
        auto t = target_();
        return history_.undo(t);
    }
    bool redo() override {
        auto t = target_();
        return history_.redo(t);
    }

private:
    document::UndoHistory& history_;
    std::function<document::EditTarget()> target_;
};

class ViewFixture : public ::testing::Test {
protected:
    ViewFixture() {
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        tx = std::move(t);
        rx = std::move(r);
        state.history = &timeline_history;
        state.edits = &edits;
        state.track_views = &track_views;
        master_volume = 1.0f;
    }

    document::EditTarget edit_target() {
        document::LoaderPort port;
        port.sample_rate = rate;
        return document::EditTarget{document, tx, std::move(port)};
    }
    // The timeline's steps undo would take back, oldest first.
    std::vector<document::action::RecordChanges> undo_stack() const {
        std::vector<document::action::RecordChanges> out;
        for (const auto& a : history.undo_entries())
            if (const auto* e = std::get_if<document::action::RecordChanges>(&a)) out.push_back(*e);
        return out;
    }
    // The starts of a track's clips on one side of a step (none: the step leaves its clips alone).
    static std::optional<std::vector<std::uint64_t>> starts(const document::action::RecordChanges& step, const Uuid& track,
                                                            bool before) {
        for (const auto& c : step.changes) {
            const auto& list = (before ? c.before : c.after).timeline_clips;
            if (c.track != track || !list) continue;
            std::vector<std::uint64_t> out;
            for (const auto& clip : *list) out.push_back(clip.start_time.samples);
            return out;
        }
        return std::nullopt;
    }

    project::TrackState& add(std::string name, float height = 80) { return tracks.emplace_back(track(std::move(name), height)); }

    ViewInputs inputs() {
        return ViewInputs{tracks, tx, nullptr, markers, numerator, bpm, rate, playing, playhead, scenes, tempo_map,
                          time_sig_map, 4, 4, selected_track, selected_slot, link.view(),
                          // As the workstation's owner: the document moves the list and the engine's.
                          [this](std::size_t from, std::size_t to) {
                              (void)edits.apply(document::action::RecordChange{tracks[from].id, {.row = from}, {.row = to}});
                          },
                          &edits, &document.state.loop_region};
    }
    std::function<void()> body() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1280, 800));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("timeline", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBringToFrontOnFocus);
            ImGui::PopStyleVar();
            arrangement_view(state, inputs());
            ImGui::End();
        };
    }
    void frame() { ui.frame(body()); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Pointer to p, press, release, one frame each.
    void click_at(ImVec2 p) {
        ui.move_pointer(p);
        frame();
        ui.press(true);
        frame();
        ui.press(false);
        frame();
    }
    void double_click_at(ImVec2 p) {
        ui.move_pointer(p);
        frame();
        for (int i = 0; i < 2; ++i) {
            ui.press(true);
            frame();
            ui.press(false);
            frame();
        }
    }
    void right_click_at(ImVec2 p) { ui.right_click_at(p, body()); }
    // Drags from a to b over `steps` frames and releases.
    void drag(ImVec2 a, ImVec2 b, int steps = 4) {
        ui.move_pointer(a);
        frame();
        ui.press(true);
        frame();
        for (int i = 1; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            ui.move_pointer(ImVec2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t));
            frame();
        }
        ui.press(false);
        frame();
    }
    const ui::WidgetRecord* widget(const std::string& label) { return ui.window().widgets.find(label); }
    ImVec2 centre_of(const std::string& label) {
        const auto* w = widget(label);
        EXPECT_NE(w, nullptr) << label;
        return w ? w->center() : ImVec2(-1000, -1000);
    }
    std::vector<commands::EngineCommand> sent() {
        std::vector<commands::EngineCommand> out;
        while (auto c = rx.try_recv()) out.push_back(std::move(*c));
        return out;
    }
    template <class C>
    std::vector<C> sent_of() {
        std::vector<C> out;
        for (auto& c : sent())
            if (auto* x = c.template get_if<C>()) out.push_back(std::move(*x));
        return out;
    }

    ui::test::HeadlessUi ui{ImVec2(1280, 800)};
    view_state::ArrangementViewState state;
    project::TrackViews track_views;  // lent to the view, as the window lends its own
    // The headers' edits of the tracks' fields, made on these tracks, and the timeline's steps land
    // in the one history of the document.
    document::Document document;
    std::vector<project::TrackState>& tracks = document.state.tracks;
    // The song's markers and loop, which the view edits through the document.
    std::vector<model::ArrangementMarker>& markers = document.state.markers;
    model::LoopRegion& loop = document.state.loop_region;
    std::vector<model::SceneData> scenes;
    model::TempoMap tempo_map;
    model::TimeSigMap time_sig_map;
    std::uint8_t numerator = 4;
    float& bpm = document.state.bpm;
    float rate = 48000.0f;
    bool playing = false;
    double playhead = 0.0;
    std::uint64_t selected_track = 0, selected_slot = 0;
    commands::CommandSender tx;
    commands::CommandReceiver rx;
    float& master_volume = document.state.master_volume;
    std::size_t& selected_track_index = document.state.selected_track;
    document::UndoHistory& history = document.history;
    ImmediateTimelineHistory timeline_history{history, [this] { return edit_target(); }};
    document::EditInlet edits{document, [this] { return edit_target(); }};
    // Where the lane chooser leaves its question for a track's parameters, and finds the answer
    // the frame logic took in (no engine runs).
    engine_link::EngineLink link{rt::unbounded<commands::EngineCommand>().first};
};

// The engine's clip lists as the clip commands leave them (each field with a command of its own,
// a clip added, removed or replaced, a list whole).
struct EngineClips {
    std::vector<std::vector<model::ArrangementClip>> tracks;
    void apply(commands::EngineCommand& c) {
        if (auto* a = c.get_if<commands::cmd::AddArrangementClip>()) {
            if (a->track < tracks.size()) tracks[a->track].push_back(*a->clip);
        } else if (auto* r = c.get_if<commands::cmd::RemoveArrangementClip>()) {
            if (r->track < tracks.size() && r->clip < tracks[r->track].size())
                tracks[r->track].erase(tracks[r->track].begin() + static_cast<std::ptrdiff_t>(r->clip));
        } else if (auto* s = c.get_if<commands::cmd::SetArrangementClips>()) {
            if (s->track < tracks.size()) tracks[s->track] = s->clips;
        } else if (auto* f = c.get_if<commands::cmd::SetArrangementClipFades>()) {
            if (f->track < tracks.size() && f->clip < tracks[f->track].size()) {
                auto& clip = tracks[f->track][f->clip];
                clip.fade_in_samples = f->fade_in, clip.fade_out_samples = f->fade_out, clip.fade_curve = f->curve;
            }
        } else if (auto* rp = c.get_if<commands::cmd::ReplaceArrangementClip>()) {
            if (rp->track < tracks.size() && rp->clip_index < tracks[rp->track].size())
                tracks[rp->track][rp->clip_index] = *rp->clip;
        } else if (auto* m = c.get_if<commands::cmd::SetArrangementClipStart>()) {
            if (auto* x = at(m->track, m->clip)) x->start_time.samples = m->start_sample;
        } else if (auto* b = c.get_if<commands::cmd::SetArrangementClipBounds>()) {
            if (auto* x = at(b->track, b->clip)) {
                x->start_time.samples = b->start;
                x->length.samples = b->length;
                x->start_offset.samples = b->start_offset;
                x->loop_length = b->loop_length;
            }
        } else if (auto* g = c.get_if<commands::cmd::SetArrangementClipGain>()) {
            if (auto* x = at(g->track, g->clip)) x->gain = g->gain;
        } else if (auto* u = c.get_if<commands::cmd::SetArrangementClipMuted>()) {
            if (auto* x = at(u->track, u->clip)) x->muted = u->muted;
        } else if (auto* w = c.get_if<commands::cmd::SetArrangementClipWarpMode>()) {
            if (auto* x = at(w->track, w->clip)) x->warp_mode = w->mode;
        }
    }
    model::ArrangementClip* at(std::uint64_t t, std::uint64_t c) {
        return t < tracks.size() && c < tracks[t].size() ? &tracks[t][c] : nullptr;
    }
};

}  // namespace plix::arrangement::test
