// The central area around the view: the tempo rescale of every clip, finished background jobs,
// and the requests the view hands on to the application.

#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"
#include "app/arrangement_context.hpp"
#include "view_fixture.hpp"

#include "app/plix_app.hpp"
#include "arrangement/arrangement_area.hpp"
#include "audio_engine/audio_engine.hpp"

namespace plix::arrangement::test {
namespace {

TEST(ArrangementTempo, HalvingTheTempoDoublesEverySamplePositionButNotTheCrossfade) {
    view_state::ArrangementViewState s;
    Tracks tracks;
    tracks.push_back(track("a"));
    auto c = clip_at(48000, 96000);
    c.loop_crossfade_samples = 512;
    c.start_offset.samples = 77;
    tracks[0].data.arrangement.clips = {c};
    float bpm = 120;
    s.pending_tempo_change = std::make_pair(120.0f, 60.0f);
    central_panel::apply_tempo_change(s, tracks, bpm);
    const auto& r = tracks[0].data.arrangement.clips[0];
    EXPECT_EQ(r.start_time.samples, 96000u);
    EXPECT_EQ(r.length.samples, 192000u);
    EXPECT_EQ(r.fade_in_samples, 0u);
    EXPECT_EQ(r.loop_crossfade_samples, 512u);
    EXPECT_EQ(r.start_offset.samples, 77u);
    EXPECT_FLOAT_EQ(bpm, 60);
    EXPECT_FALSE(s.pending_tempo_change);
    s.pending_tempo_change = std::make_pair(60.0f, 60.00000001f);
    central_panel::apply_tempo_change(s, tracks, bpm);
    EXPECT_EQ(tracks[0].data.arrangement.clips[0].start_time.samples, 96000u) << "the same f32 tempo moves nothing";
}

TEST(ArrangementTempo, ADragRescalesFromThePositionsItBeganWith) {
    view_state::ArrangementViewState s;
    Tracks tracks;
    tracks.push_back(track("a"));
    tracks[0].data.arrangement.clips = {clip_at(100003, 7777)};
    float bpm = 120;
    s.tempo_edit_base = project::begin_tempo_edit(tracks, 120);
    s.tempo_edit_active = true;
    float previous = 120;
    for (float t = 120.5f; t <= 180; t += 0.5f) {  // one frame of the drag each
        s.pending_tempo_change = std::make_pair(previous, t);
        central_panel::apply_tempo_change(s, tracks, bpm);
        previous = t;
    }
    for (float t = 179.5f; t >= 120; t -= 0.5f) {
        s.pending_tempo_change = std::make_pair(previous, t);
        central_panel::apply_tempo_change(s, tracks, bpm);
        previous = t;
    }
    EXPECT_EQ(tracks[0].data.arrangement.clips[0].start_time.samples, 100003u) << "no drift from repeated truncation";
    EXPECT_EQ(tracks[0].data.arrangement.clips[0].length.samples, 7777u);
    s.tempo_edit_active = false;
    central_panel::apply_tempo_change(s, tracks, bpm);
    EXPECT_FALSE(s.tempo_edit_base) << "the edit is over";
}

TEST(ArrangementJobs, AFinishedJobLeavesTheTableEvenWhenItsClipIsGone) {
    view_state::ArrangementViewState s;
    Tracks tracks;
    tracks.push_back(track("a"));
    tracks[0].data.arrangement.clips = {clip_at(0, 10)};
    s.running_audio_jobs[41] = {0, 0};
    s.running_audio_jobs[42] = {0, 5};
    (void)s.audio_job_tx.try_send({0, 0, 41});
    (void)s.audio_job_tx.try_send({0, 5, 42});
    central_panel::apply_finished_audio_jobs(s, tracks);
    EXPECT_EQ(tracks[0].data.arrangement.clips[0].rendered_asset, 41u);
    EXPECT_TRUE(s.running_audio_jobs.empty());
}

class ArrangementArea : public plix::test::ConfigFolder {
protected:
    void SetUp() override {
        plix::test::ConfigFolder::SetUp();
        app::StartupServices services;
        services.secret_store = &store;
        services.start_engine = [](commands::CommandReceiver, rt::GarbageSender, const audio_engine::EngineStartOptions&)
            -> Result<std::unique_ptr<audio_engine::AudioEngine>> { return fail("no sound device here"); };
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        ui = std::make_unique<ui::test::HeadlessUi>(ImVec2(1280, 800));
        app = std::make_unique<app::PlixApp>(tx, std::move(rx), std::move(services));
        app->prefs.app.autosave_enabled = false;
    }
    void TearDown() override {
        if (app) app->document.state.project_dirty = false;
        app.reset();
        ui.reset();
        plix::test::ConfigFolder::TearDown();
    }
    void frame() {
        ui->frame([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1280, 800));
            ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            central_panel::arrangement_area(app::arrangement_context(*app));
            ImGui::End();
        });
    }
    plix::test::MemorySecretStore store;
    std::unique_ptr<ui::test::HeadlessUi> ui;
    std::unique_ptr<app::PlixApp> app;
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
    move_track_in_view(s, app->document.state.tracks, 2, 1);
    frame();
    EXPECT_EQ(app->document.state.selected_track, 1u) << "the selection follows a moved track";
    EXPECT_EQ(app->windows.frame_logic.shared.midi_target_track, 2u) << "so does the track live notes go to";
    EXPECT_EQ(app->document.state.tracks[1].data.name, "c");

    s.selected_clips = {view_state::ClipRef{0, 0}};
    frame();
    EXPECT_EQ(app->document.state.selected_track, 0u);
}

}  // namespace
}  // namespace plix::arrangement::test
