// The central area around the view: the tempo rescale of every clip, finished background jobs,
// and the requests the view hands on to the application, up to the frame that carries them out.

#include "../support/idle_engine.hpp"
#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"
#include "app/arrangement_context.hpp"
#include "view_fixture.hpp"

#include "app/drag_label.hpp"
#include "assets/asset_jobs.hpp"
#include "app/plix_app.hpp"
#include "app/update_logic/track_jobs.hpp"
#include "arrangement/arrangement_area.hpp"
#include "audio_engine/audio_engine.hpp"
#include "base/job_registry.hpp"
#include "base/log.hpp"
#include "nodes/gain_node.hpp"
#include "rt/reply.hpp"
#include "ui/icons.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

namespace plix::arrangement::test {
namespace {

TEST(ArrangementTempo, HalvingTheTempoDoublesEverySamplePositionButNotTheCrossfade) {
    view_state::ArrangementViewState s;
    std::vector<project::TrackState> tracks;
    tracks.push_back(track("a"));
    auto c = clip_at(48000, 96000);
    c.loop_crossfade_samples = 512;
    c.start_offset.samples = 77;
    tracks[0].data.arrangement.clips = {c};
    float bpm = 120;
    s.pending_tempo_change = std::make_pair(120.0f, 60.0f);
    arrangement::apply_tempo_change(s, tracks, bpm);
    const auto& r = tracks[0].data.arrangement.clips[0];
    EXPECT_EQ(r.start_time.samples, 96000u);
    EXPECT_EQ(r.length.samples, 192000u);
    EXPECT_EQ(r.fade_in_samples, 0u);
    EXPECT_EQ(r.loop_crossfade_samples, 512u);
    EXPECT_EQ(r.start_offset.samples, 77u);
    EXPECT_FLOAT_EQ(bpm, 60);
    EXPECT_FALSE(s.pending_tempo_change);
    s.pending_tempo_change = std::make_pair(60.0f, 60.00000001f);
    arrangement::apply_tempo_change(s, tracks, bpm);
    EXPECT_EQ(tracks[0].data.arrangement.clips[0].start_time.samples, 96000u) << "the same f32 tempo moves nothing";
}

TEST(ArrangementTempo, ADragRescalesFromThePositionsItBeganWith) {
    view_state::ArrangementViewState s;
    std::vector<project::TrackState> tracks;
    tracks.push_back(track("a"));
    tracks[0].data.arrangement.clips = {clip_at(100003, 7777)};
    float bpm = 120;
    s.tempo_edit_base = project::begin_tempo_edit(tracks, 120);
    s.tempo_edit_active = true;
    float previous = 120;
    for (float t = 120.5f; t <= 180; t += 0.5f) {  // one frame of the drag each
        s.pending_tempo_change = std::make_pair(previous, t);
        arrangement::apply_tempo_change(s, tracks, bpm);
        previous = t;
    }
    for (float t = 179.5f; t >= 120; t -= 0.5f) {
        s.pending_tempo_change = std::make_pair(previous, t);
        arrangement::apply_tempo_change(s, tracks, bpm);
        previous = t;
    }
    EXPECT_EQ(tracks[0].data.arrangement.clips[0].start_time.samples, 100003u) << "no drift from repeated truncation";
    EXPECT_EQ(tracks[0].data.arrangement.clips[0].length.samples, 7777u);
    s.tempo_edit_active = false;
    arrangement::apply_tempo_change(s, tracks, bpm);
    EXPECT_FALSE(s.tempo_edit_base) << "the edit is over";
}

TEST(ArrangementJobs, AFinishedJobLeavesTheTableEvenWhenItsClipIsGone) {
    view_state::ArrangementViewState s;
    std::vector<project::TrackState> tracks;
    tracks.push_back(track("a"));
    tracks[0].data.arrangement.clips = {clip_at(0, 10)};
    s.running_audio_jobs[41] = {0, 0};
    s.running_audio_jobs[42] = {0, 5};
    (void)s.audio_job_tx.try_send({0, 0, 41});
    (void)s.audio_job_tx.try_send({0, 5, 42});
    arrangement::apply_finished_audio_jobs(s, tracks);
    EXPECT_EQ(tracks[0].data.arrangement.clips[0].rendered_asset, 41u);
    EXPECT_TRUE(s.running_audio_jobs.empty());
}

class ArrangementArea : public plix::test::ConfigFolder {
protected:
    void SetUp() override {
        plix::test::ConfigFolder::SetUp();
        app::StartupServices services;
        services.secret_store = &store;
        services.start_engine = [this](commands::CommandReceiver rx, rt::GarbageSender, const audio_engine::EngineStartOptions&)
            -> Result<std::unique_ptr<audio_engine::AudioEngine>> {
            commands = std::move(rx);
            return fail("no sound device here");
        };
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        ui = std::make_unique<ui::test::HeadlessUi>(ImVec2(1280, 800));
        app = std::make_unique<app::PlixApp>(tx, std::move(rx), std::move(services));
        app->prefs.app.autosave_enabled = false;
    }
    void TearDown() override {
        commands = {};  // shutdown's drain then finds nobody listening and does not wait
        if (app) {
            app->document.state.project_dirty = false;
            app->engine_link.engine.reset();  // an idle engine's shutdown waits for answers it never gives
        }
        idle.reset();
        app.reset();
        ui.reset();
        plix::test::ConfigFolder::TearDown();
    }
    void frame() { ui->frame(body()); }
    std::function<void()> body() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1280, 800));
            ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            arrangement::arrangement_area(context ? context() : app::arrangement_context(*app));
            ImGui::End();
        };
    }
    // Every command the workstation sent its engine since the last call, in order.
    std::vector<commands::EngineCommand> sent() {
        std::vector<commands::EngineCommand> out;
        while (auto c = commands.try_recv()) out.push_back(std::move(*c));
        return out;
    }
    // Opens the context menu of the widget with this label.
    void right_click(const std::string& label) {
        frame();
        const auto* w = ui->window().widgets.find(label);
        ASSERT_NE(w, nullptr) << label;
        ui->right_click_at(w->center(), body());
    }
    // An engine that never renders, for what needs an engine's pool and rate; the test keeps the
    // ends of its channels.
    void start_idle_engine() {
        auto started = plix::test::start_idle_engine();
        ASSERT_TRUE(started.ok()) << started.error();
        idle = std::move(started).value();
        app->engine_link.engine = std::move(idle->engine);
    }
    plix::test::MemorySecretStore store;
    std::unique_ptr<ui::test::HeadlessUi> ui;
    std::unique_ptr<app::PlixApp> app;
    std::optional<plix::test::IdleEngine> idle;
    commands::CommandReceiver commands;
    // The timeline's context for body(); none: the workstation's own.
    std::function<app::ArrangementContext()> context;
};

TEST_F(ArrangementArea, WithoutAnEngineClipsArePlacedAt44100Hz) {
    app->document.state.tracks.clear();
    app->document.state.tracks.push_back(track("a"));
    app->document.state.tracks[0].data.arrangement.clips = {clip_at(44100, 44100)};
    frame();
    frame();
    const auto* w = ui->window().widgets.find("clip:0:0");
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(w->min.x - app->view.arrangement.lanes_min.x, 2 * 50, 0.01) << "44100 samples are two beats at 120 BPM";
}

TEST_F(ArrangementArea, TheViewsRequestsMoveIntoTheApplicationsSlots) {
    app->document.state.tracks.clear();
    for (const char* n : {"a", "b", "c"}) app->document.state.tracks.push_back(track(n));
    auto& s = app->view.arrangement;
    const auto& tracks = app->document.state.tracks;
    s.pending_delete_track = tracks[2].id;
    s.pending_duplicate_track = tracks[1].id;
    s.pending_freeze_track = tracks[0].id;
    s.pending_bounce_clip = view_state::ClipRef{1, 4};
    frame();
    EXPECT_EQ(app->view.track_requests.pending_delete_track, tracks[2].id);
    EXPECT_EQ(app->view.track_requests.pending_duplicate_track, tracks[1].id);
    EXPECT_EQ(app->view.track_requests.pending_freeze_track, tracks[0].id);
    EXPECT_EQ(app->view.track_requests.pending_live_bounce, std::make_pair(tracks[1].id, std::uint64_t{4}));
    EXPECT_FALSE(s.pending_delete_track || s.pending_duplicate_track || s.pending_freeze_track || s.pending_bounce_clip);

    app->document.state.selected_track = 2;
    app->windows.frame_logic.shared.midi_target_track = 1;
    move_track_in_view(s, app->document.state.tracks, app::arrangement_context(*app).move_track, 2, 1);
    frame();
    EXPECT_EQ(app->document.state.selected_track, 1u) << "the selection follows a moved track";
    EXPECT_EQ(app->windows.frame_logic.shared.midi_target_track, 2u) << "so does the track live notes go to";
    EXPECT_EQ(app->document.state.tracks[1].data.name, "c");

    s.selected_clips = {view_state::ClipRef{0, 0}};
    frame();
    EXPECT_EQ(app->document.state.selected_track, 0u);
}

// The timeline reorders and adds tracks only through its owner's entries: a Move Up in a header's
// menu and an instrument dropped on the timeline reach the project once each through them, and the
// engine hears the same commands, in the same order, as when the timeline changed the list itself.
TEST_F(ArrangementArea, MovesAndNewTracksReachTheProjectThroughTheContextsEntries) {
    auto& project = app->document.state;
    project.tracks.clear();
    for (const char* n : {"a", "b", "c"}) project.tracks.push_back(track(n));
    std::vector<std::pair<std::size_t, std::size_t>> moves;
    std::vector<std::string> added;
    context = [&] {
        auto ctx = app::arrangement_context(*app);
        ctx.move_track = [&moves, owner = ctx.move_track](std::size_t from, std::size_t to) {
            moves.emplace_back(from, to);
            owner(from, to);
        };
        ctx.add_track = [&added, owner = ctx.add_track](project::TrackState t) {
            added.push_back(t.data.name);
            return owner(std::move(t));
        };
        return ctx;
    };
    const auto names = [&] {
        std::vector<std::string> out;
        for (const auto& t : project.tracks) out.push_back(t.data.name);
        return out;
    };
    // What the engine hears of the track list, in order.
    const auto track_commands = [&] {
        std::vector<std::string> out;
        for (auto& c : sent()) {
            if (auto* m = c.get_if<commands::cmd::MoveTrack>()) out.push_back(fmt::format("move {} {}", m->from, m->to));
            else if (auto* a = c.get_if<commands::cmd::AddTrack>())
                out.push_back(fmt::format("add {} {}", a->name, a->track_id == project.tracks.back().id));
            else if (auto* k = c.get_if<commands::cmd::SetTrackColor>())
                out.push_back(fmt::format("colour {} {} {} {}", k->track, k->r, k->g, k->b));
        }
        return out;
    };
    frame();
    frame();
    (void)sent();

    right_click("hdr_ctx:2");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ui->click("Move Up", body()));
    EXPECT_EQ(moves, (std::vector<std::pair<std::size_t, std::size_t>>{{2, 1}}));
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(track_commands(), (std::vector<std::string>{"move 2 1"}));

    ui->move_pointer(ImVec2(700, 600));
    ui->press(true);
    frame();
    app::set_drag_payload(app::drag::Instrument{"/x/synth.so", "Synth", false});
    frame();
    ui->press(false);
    frame();
    EXPECT_EQ(added, (std::vector<std::string>{"Synth"}));
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "c", "b", "Synth"}));
    EXPECT_EQ(project.selected_track, 3u) << "the new track is the selected one";
    EXPECT_EQ(track_commands(), (std::vector<std::string>{"add Synth true", "colour 3 100 150 200"}));
    EXPECT_EQ(moves.size(), 1u);
}

// The timeline's selection names rows; a track removed elsewhere in the window (the mixer's
// delete) moves the rows under it. The selection stays with the clip it was made on, and goes
// with its track: a Delete never takes a clip of another track.
TEST_F(ArrangementArea, ASelectionStaysOnItsTrackWhenATrackIsRemovedOutsideTheTimeline) {
    struct Row {
        const char* removed;
        const char* after;  // each track with the clips it kept
    };
    auto& tracks = app->document.state.tracks;
    const auto after = [&] {
        std::string out;
        for (const auto& t : tracks)
            out += (out.empty() ? "" : " ") + t.data.name + std::to_string(t.data.arrangement.clips.size());
        return out;
    };
    for (const Row& r : {Row{"A", "B1 C0 D1"}, Row{"C", "A1 B1 D1"}}) {
        SCOPED_TRACE(r.removed);
        tracks.clear();
        for (const char* n : {"A", "B", "C", "D"}) {
            tracks.push_back(track(n));
            tracks.back().data.arrangement.clips = {clip_at(0, 48000 * 8, "")};
        }
        app->view.arrangement.selected_clips.clear();
        frame();
        app->view.arrangement.selected_clips = {view_state::ClipRef{2, 0}};  // C's clip
        frame();
        const auto removed = std::find_if(tracks.begin(), tracks.end(), [&](const auto& t) { return t.data.name == r.removed; });
        ASSERT_TRUE(app::delete_track(*app, static_cast<std::size_t>(removed - tracks.begin())));
        const auto& s = app->view.arrangement;
        ui->move_pointer(ImVec2((s.lanes_min.x + s.lanes_max.x) / 2, (s.lanes_min.y + s.lanes_max.y) / 2));
        frame();
        ui->key(SDLK_DELETE);
        frame();
        EXPECT_EQ(after(), r.after);
    }
}

// Within a track the timeline names a clip by its place. Clips that come or go before the selected
// one outside the timeline (an undo of an add or a delete) leave the selection, and the stretch
// under way, on the clip they were made on; a clip that went takes them with it.
TEST_F(ArrangementArea, WhatNamesAClipFollowsItWhenClipsComeOrGoBeforeItOutsideTheTimeline) {
    struct Row {
        const char* change;
        std::function<void(std::vector<model::ArrangementClip>&)> edit;
        const char* stretched;  // the clip the stretch's answer landed on
        const char* after;      // the clips once Delete took the selection
    };
    const std::uint64_t bar = 48000 * 2;
    const Row rows[] = {
        {"the clip before it taken out", [](auto& c) { c.erase(c.begin()); }, "R", "Q"},
        {"a clip put back before it", [&](auto& c) { c.insert(c.begin(), clip_at(8 * bar, bar, "O")); }, "R", "O P Q"},
        {"the clip itself taken out", [](auto& c) { c.pop_back(); }, "", "P Q"},
    };
    auto& tracks = app->document.state.tracks;
    const auto names = [&] {
        std::string out;
        for (const auto& c : tracks[0].data.arrangement.clips) out += (out.empty() ? "" : " ") + c.name;
        return out;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.change);
        tracks.clear();
        tracks.push_back(track("A"));
        tracks[0].data.arrangement.clips = {clip_at(0, bar, "P"), clip_at(bar, bar, "Q"), clip_at(2 * bar, bar, "R")};
        auto& s = app->view.arrangement;
        s.selected_clips.clear();
        s.stretch_pending.clear();
        frame();
        s.selected_clips = {view_state::ClipRef{0, 2}};
        auto [reply_tx, reply_rx] = rt::reply_channel<assets::AssetJobReply>();
        s.stretch_pending.emplace(view_state::ClipRef{0, 2}, std::move(reply_rx));
        frame();
        r.edit(tracks[0].data.arrangement.clips);
        (void)reply_tx.send({0, 2, 7});
        ui->move_pointer(ImVec2((s.lanes_min.x + s.lanes_max.x) / 2, (s.lanes_min.y + s.lanes_max.y) / 2));
        frame();
        std::string stretched;
        for (const auto& c : tracks[0].data.arrangement.clips)
            if (c.rendered_asset == 7u) stretched += c.name;
        EXPECT_EQ(stretched, r.stretched);
        ui->key(SDLK_DELETE);
        frame();
        EXPECT_EQ(names(), r.after);
    }
}

// A request the timeline's header menu leaves for C, of A B C D, is carried out on C by the next
// frame however the rows changed meanwhile: a track above C removed moves C up a row, and the
// request follows it; C itself removed drops the request (for the bounce, with a line in the log)
// instead of handing it to D, which took C's row.
TEST_F(ArrangementArea, AMenuRequestReachesItsTrackAfterATrackIsRemovedBeforeTheFrame) {
    start_idle_engine();  // the freeze's
    if (HasFatalFailure()) return;
    project::PluginFactories factories = project::PluginFactories::make_default();
    factories.instrument = [](std::string_view, nodes::PluginHostMode, double) -> Result<nodes::InstrumentNodePtr> {
        return nodes::InstrumentNodePtr(std::make_unique<nodes::GainNode>(1.0f));
    };
    app->files.plugin_factories = factories;
    env.set("XDG_RUNTIME_DIR", root.string());  // the bounce's capture file

    const std::string bounce = fmt::format("{} Bounce Clip to New Audio Track", ui::icons::text(0xEA9A));
    struct Row {
        const char* item;
        const char* removed;
        const char* after;  // the tracks, "*" marking a frozen one, and what is being bounced
        const char* logged;
    };
    const Row rows[] = {
        {"Delete Track", "A", "B D", nullptr},
        {"Delete Track", "C", "A B D", nullptr},
        {"Duplicate Track", "A", "B C D C (Copy)", nullptr},
        {"Duplicate Track", "C", "A B D", nullptr},
        {"\u2744 Freeze Track", "A", "B C* D", nullptr},
        {"\u2744 Freeze Track", "C", "A B D", nullptr},
        {bounce.c_str(), "A", "B C D, bouncing Bounce of C", nullptr},
        {bounce.c_str(), "C", "A B D", "[LiveBounce] No track"},
    };
    auto& tracks = app->document.state.tracks;
    const auto& requests = app->view.track_requests;
    const auto after = [&] {
        std::string out;
        for (const auto& t : tracks) out += (out.empty() ? "" : " ") + t.data.name + (t.data.frozen ? "*" : "");
        if (app->exporting.live_bounce.active) out += ", bouncing " + app->exporting.live_bounce.label;
        return out;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.item) + ", " + r.removed + " removed");
        tracks.clear();
        for (const char* n : {"A", "B", "C", "D"}) {
            tracks.push_back(track(n));
            tracks.back().data.arrangement.clips = {clip_at(0, 48000, "")};
        }
        frame();  // the rows are drawn before a clip on them is selected, as in the window
        app->view.arrangement.selected_clips = {view_state::ClipRef{2, 0}};  // C's clip, for the bounce
        right_click("hdr_ctx:2");
        ASSERT_TRUE(ui->click(r.item, body()));
        ASSERT_TRUE(requests.pending_delete_track || requests.pending_duplicate_track || requests.pending_freeze_track ||
                    requests.pending_live_bounce)
            << "the menu left its request";

        const auto removed = std::find_if(tracks.begin(), tracks.end(), [&](const auto& t) { return t.data.name == r.removed; });
        ASSERT_TRUE(app::delete_track(*app, static_cast<std::size_t>(removed - tracks.begin())));
        log::Capture logs;
        app::update_logic::run_track_requests(*app);
        EXPECT_EQ(after(), r.after);
        if (r.logged) {
            EXPECT_TRUE(logs.contains(r.logged)) << r.logged;
        }

        (void)jobs::program_jobs().cancel_and_wait(std::chrono::seconds(60));  // the freeze's worker
        app->exporting.live_bounce = {};
        app->transport.playing = false;
    }
}

}  // namespace
}  // namespace plix::arrangement::test
