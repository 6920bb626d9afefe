// Drops onto the timeline: the target and the pending request the view leaves, and an audio
// file placed as a clip by the central area, into an engine on a private JACK server.

#include "app/arrangement_context.hpp"
#include "main_window/context_joins.hpp"
#include "view_fixture.hpp"

#include "../../../engine/tests/backend/jack_server.hpp"
#include "../support/memory_secret_store.hpp"
#include "../support/scripted_file_dialogs.hpp"
#include "../support/settings_fixture.hpp"

#include "app/drag_label.hpp"
#include "app/plix_app.hpp"
#include "arrangement/arrangement_drop.hpp"
#include "arrangement/timeline_drop.hpp"
#include "assets/audio_pool.hpp"
#include "audio_engine/audio_engine.hpp"
#include "base/log.hpp"
#include "arrangement/arrangement_area.hpp"
#include "commands/engine_command.hpp"
#include "mixbus/meters.hpp"
#include "nodes/gain_node.hpp"
#include "shell/window_shell.hpp"

#include <chrono>
#include <thread>

#include <cstdlib>
#include <filesystem>

namespace plix::arrangement::test {
namespace {

// Checks timeline drops in two stages that meet in a pending request. The view tests release a
// drag payload over a headless timeline and read the target from the state, where the view leaves
// its request for later. The app tests then carry out such a request, or call the audio drop
// directly, on a whole PlixApp whose engine is either refused or runs on a private JACK server.
// Audio files are read on jobs, so a dropped clip is settled only after the load step has been
// polled to its end. The last test follows one clip from the request through playback to a saved
// and reopened project.
class ArrangementDropOnView : public ViewFixture {
protected:
    void SetUp() override {
        add("a");
        add("b");
    }
    // The payload in flight, the pointer over p, and the release there.
    void drop_at(app::DragPayload payload, ImVec2 p) {
        // The view learns of input once per frame, so press, payload and release each get a frame
        // of their own. The payload is set while the button is already held, and the release comes
        // with the pointer still at p.
        ui.move_pointer(p);
        ui.press(true);
        frame();
        app::set_drag_payload(std::move(payload));
        frame();
        ui.press(false);
        frame();
    }
};

TEST_F(ArrangementDropOnView, TheRequestNamesTrackSubLaneAndGridBeat) {
    state.snap_enabled = false;  // the drop snaps to the grid division all the same
    state.grid_division = view_state::GridDivision::QuarterBeat;
    // The x is 180 + 105 = 285, which is beat 2.1. On a quarter-beat grid that becomes 2.0, so an
    // unsnapped drop would fail the beat check. The y of 200 lies in the second track's row.
    drop_at(app::drag::AudioFile{"/x/Kick.wav", "Kick"}, ImVec2(180 + 50 * 2.1f, 200));
    const auto* on_track = std::get_if<view_state::timeline_drop::AudioFileOnTrack>(&state.pending_drop);
    ASSERT_NE(on_track, nullptr);
    EXPECT_EQ(on_track->track, 1u);
    EXPECT_DOUBLE_EQ(on_track->beat, 2.0);
    EXPECT_FALSE(app::get_drag_payload()) << "the payload is taken";

    // An x of 700 is beat 10.4, yet the request carries beat 0: a file that makes its own track
    // starts at the beginning, wherever the pointer is.
    drop_at(app::drag::AudioFile{"/x/Kick.wav", "Kick"}, ImVec2(700, 500));
    const auto* new_track = std::get_if<view_state::timeline_drop::AudioFileNewTrack>(&state.pending_drop);
    ASSERT_NE(new_track, nullptr) << "below the last track";
    EXPECT_DOUBLE_EQ(new_track->beat, 0.0);

    // Nothing here carries out the requests, so the previous one is still stored. Emptying it
    // first makes the monostate check prove that the effect drop wrote no request.
    state.pending_drop = std::monostate{};
    drop_at(app::drag::Effect{"/x/fx.so", "Fx"}, ImVec2(700, 500));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(state.pending_drop)) << "an effect needs a track";
    // The y of 120 is over the first track's row. An instrument still asks for a new track there,
    // unlike an audio file, which takes the track under the pointer.
    drop_at(app::drag::Instrument{"/x/synth.so", "Synth", false}, ImVec2(700, 120));
    EXPECT_TRUE(std::holds_alternative<view_state::timeline_drop::InstrumentNewTrack>(state.pending_drop));
}

TEST_F(ArrangementDropOnView, ALowerSubLaneOfAnExpandedTrackIsTheTarget) {
    auto& t = tracks[0];
    track_views.of(t.id).lanes_expanded = true;
    t.slots.resize(3);
    // All three slots get a note, so the lower sub-lanes are not empty slots when the next frame
    // lays out the track.
    for (auto& s : t.slots) s.clip.notes.push_back(model::Note{});
    frame();
    // The row starts at y 78 and a sub-lane is 80 high, so index 2 spans 238 to 318 and the
    // pointer sits in its middle at 278. With the track unexpanded, that height would be below
    // both tracks.
    const auto target = drop_target_at(state, tracks, ImVec2(600, 78 + 80 * 2 + 40));
    ASSERT_TRUE(target.track);
    EXPECT_EQ(*target.track, 0u);
    EXPECT_EQ(target.sub_lane, 2u);
}

// Only the last extension is cut from a name, a leading dot doesn't count as one, and a path with
// no file name falls back to "Sample".
TEST(ArrangementDropNames, NamesAndStartsFollowTheFile) {
    EXPECT_EQ(arrangement::clip_name_for("/a/Kick.wav"), "Kick");
    EXPECT_EQ(arrangement::clip_name_for("/a/.hidden"), ".hidden");
    EXPECT_EQ(arrangement::clip_name_for("/a/loop.final.wav"), "loop.final");
    EXPECT_EQ(arrangement::clip_name_for("/a/"), "Sample");
    // Four beats at 120 BPM last 2 seconds, which is 96000 frames at 48 kHz. A negative beat is
    // clamped to 0 instead of giving a position before the start.
    EXPECT_EQ(arrangement::drop_start_samples(4, 120, 48000), 96000u);
    EXPECT_EQ(arrangement::drop_start_samples(-1, 120, 48000), 0u);
}

// Builds a complete app inside a temporary configuration folder, with secrets held in memory and
// file dialogs scripted, so a test touches neither the user's settings nor a real dialog.
class ArrangementDrop : public plix::test::ConfigFolder {
protected:
    std::unique_ptr<app::PlixApp> make_app(bool with_engine) {
        app::StartupServices s;
        // The services take a plain pointer to the fixture's store. The tests hold the app in a
        // local variable, so it is gone before the store is.
        s.secret_store = &store;
        // Only the engineless case replaces the start function, with one that fails at once.
        // Otherwise the app starts its engine in the usual way and needs the audio settings
        // written beforehand.
        if (!with_engine)
            s.start_engine = [](commands::CommandReceiver, rt::GarbageSender, const audio_engine::EngineStartOptions&)
                -> Result<std::unique_ptr<audio_engine::AudioEngine>> { return fail("no sound device here"); };
        // The app gets both ends of the command queue: the sender for its own use and the receiver
        // to hand to the engine it starts.
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        auto app = std::make_unique<app::PlixApp>(tx, std::move(rx), std::move(s));
        app->prefs.app.autosave_enabled = false;
        app->files.file_dialogs = std::make_unique<plix::test::ScriptedFileDialogs>();
        // The app begins with one track at index 0, so a drop that makes a track yields index 1.
        // This track is put into the document only; no command tells the engine of it.
        app->document.state.tracks.push_back(track("audio"));
        return app;
    }
    // The timeline's context as the window builds it, its dropped files read on the program's jobs.
    static app::ArrangementContext timeline(app::PlixApp& app) {
        // With this context a drop returns before its file has been read, so a test must wait for
        // files_landed before it looks at the clips or the pool.
        return main_window::with_pool_reads(app::arrangement_context(app), app);
    }
    // The frame logic's step that puts the files read on jobs in place, until none is read any
    // more; false when one still was after a generous wait.
    static bool files_landed(app::PlixApp& app) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The call does the placing as well as the asking: it returns true while reads are
        // outstanding. It runs at least once, even when the jobs have already finished.
        while (app.windows.frame_logic.steps->sample_loads(app)) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    plix::test::MemorySecretStore store;
};

// The file doesn't exist either, but the logged reason is the absent engine, so that is the
// condition reported. The drop returns false and adds no clip.
TEST_F(ArrangementDrop, WithoutAnEngineTheDropIsLoggedAndChangesNothing) {
    auto app = make_app(false);
    // Capturing begins after the app is built, which keeps messages from its failed engine start
    // out of the check.
    log::Capture capture;
    EXPECT_FALSE(arrangement::drop_audio_file(timeline(*app), 0, 0, "/nowhere/Kick.wav", 4, {}));
    EXPECT_TRUE(capture.contains("[UI] Arrangement drop: failed to load sample: Audio engine not running"));
    EXPECT_TRUE(app->document.state.tracks[0].data.arrangement.clips.empty());
    app->document.state.project_dirty = false;
}

// A plug-in dropped on the timeline reaches the workstation's loader with the workstation itself,
// the track, the file and the name; without a loader the drop is reported and loads nothing.
TEST_F(ArrangementDrop, PluginDropsReachTheWorkstationsLoaders) {
    auto app = make_app(false);
    // One record serves both loaders. Effects have no immediate flag, so their recorder stores
    // false there, and the checks on effects leave the field alone.
    struct Call {
        app::PlixApp* app;
        std::size_t track;
        std::string path, name;
        bool immediate;
    };
    std::vector<Call> instruments, effects;
    app->files.spawn_instrument_plugin_load = [&](app::PlixApp& a, std::size_t t, const std::string& path,
                                            const std::string& name, bool immediate) {
        instruments.push_back({&a, t, path, name, immediate});
    };
    app->files.spawn_fx_plugin_load = [&](app::PlixApp& a, std::size_t t, const std::string& path, const std::string& name) {
        effects.push_back({&a, t, path, name, false});
    };
    app->view.arrangement.pending_drop = view_state::timeline_drop::InstrumentNewTrack{"/x/synth.clap", "Synth", true};
    // The plain context is enough here because plug-in drops read no audio file. Each request is
    // taken before the next is stored, as the state holds only one at a time.
    arrangement::take_pending_drop(app::arrangement_context(*app));
    app->view.arrangement.pending_drop = view_state::timeline_drop::EffectOnTrack{0, "/x/verb.clap", "Verb"};
    arrangement::take_pending_drop(app::arrangement_context(*app));
    ASSERT_EQ(instruments.size(), 1u);
    EXPECT_EQ(instruments[0].app, app.get());
    EXPECT_EQ(instruments[0].track, 1u) << "the new track after the existing one";
    EXPECT_EQ(instruments[0].path, "/x/synth.clap");
    EXPECT_EQ(instruments[0].name, "Synth");
    EXPECT_TRUE(instruments[0].immediate);
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].app, app.get());
    EXPECT_EQ(effects[0].track, 0u);
    EXPECT_EQ(effects[0].path, "/x/verb.clap");
    EXPECT_EQ(effects[0].name, "Verb");

    // Empty functions lead to the path that only reports. They also release the recorders, which
    // refer to vectors that are destroyed before the app.
    app->files.spawn_instrument_plugin_load = nullptr;
    app->files.spawn_fx_plugin_load = nullptr;
    log::Capture capture;
    app->view.arrangement.pending_drop = view_state::timeline_drop::InstrumentNewTrack{"/x/synth.clap", "Synth", false};
    arrangement::take_pending_drop(app::arrangement_context(*app));
    app->view.arrangement.pending_drop = view_state::timeline_drop::EffectOnTrack{0, "/x/verb.clap", "Verb"};
    arrangement::take_pending_drop(app::arrangement_context(*app));
    // The logged numbers are zero-based indices. Track 0 was there from the start and the first
    // instrument took 1, so the second instrument is reported for track 2.
    EXPECT_TRUE(capture.contains("Cannot load instrument 'Synth' onto track 2"));
    EXPECT_TRUE(capture.contains("Cannot load effect 'Verb' onto track 0"));
    EXPECT_EQ(instruments.size(), 1u);
    EXPECT_EQ(effects.size(), 1u);
    app->document.state.project_dirty = false;
}

TEST_F(ArrangementDrop, A44kFileBecomesAClipCountedInEngineFrames) {
    // A machine without the JACK server or sox skips the test instead of failing it.
    if (std::system("command -v jackd > /dev/null 2>&1 && command -v sox > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "jackd or sox missing";
    const std::filesystem::path kick = root / "Kick.wav";
    // Half a second of mono at 44.1 kHz is 22050 frames in the file, a number clearly different
    // from the 24000 the engine needs for the same time.
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 '" + kick.string() + "' synth 0.5 sine 60 2>/dev/null").c_str()), 0);
    backend::test::JackSlot slot;
    backend::test::JackServer jack("drop", 256, false);
    ASSERT_TRUE(jack.ready());
    // The setting has to be on disk before make_app, because the engine is started while the app
    // is being built.
    write(config() / "audio_settings.json", R"({ "host_id": "jack" })");
    auto app = make_app(true);
    ASSERT_NE(app->engine_link.engine, nullptr);
    // The expected positions and lengths below assume 48 kHz, so another rate stops the test here
    // rather than producing confusing numbers later.
    ASSERT_EQ(app->engine_link.engine->sample_rate, 48000u);
    app->document.state.bpm = 120;
    ASSERT_TRUE(arrangement::drop_audio_file(timeline(*app), 0, 0, kick.string(), 4, {}));
    // Waiting between the two drops fixes the order of the clips and lets the second drop find the
    // sample already in the pool.
    ASSERT_TRUE(files_landed(*app));
    ASSERT_TRUE(arrangement::drop_audio_file(timeline(*app), 0, 2, kick.string(), -3, {}));
    ASSERT_TRUE(files_landed(*app));
    const auto& clips = app->document.state.tracks[0].data.arrangement.clips;
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].name, "Kick");
    EXPECT_EQ(clips[0].start_time.samples, 96000u);
    // Counted in file frames the length would be 22050. Two frames of tolerance allow for rounding
    // in the rate conversion.
    EXPECT_NEAR(static_cast<double>(clips[0].length.samples), 24000.0, 2.0) << "0.5 s in 48 kHz frames";
    const auto pool = app->engine_link.engine->audio_pool->load();
    const auto* asset = pool->find(clips[0].source_id);
    ASSERT_NE(asset, nullptr);
    // The pool keeps two values per frame even for this mono file, so half the size is the frame
    // count. The clip must match it exactly, with no tolerance.
    EXPECT_EQ(clips[0].length.samples, asset->samples->size() / 2);
    EXPECT_EQ(clips[1].source_id, clips[0].source_id) << "the same file is loaded once";
    EXPECT_EQ(clips[1].start_time.samples, 0u);
    EXPECT_TRUE(app->view.track_views.get(app->document.state.tracks[0].id).lanes_expanded) << "a drop on sub-lane 2 keeps the sub-lanes shown";
    app->document.state.project_dirty = false;
    app->engine_link.engine.reset();
}

// The whole way on a private JACK server: a loop dropped at beat 8 of an audio track is silent on
// the track's meter until the playhead reaches beat 8 and sounds after it; saving and opening the
// project again keep the clip with its fades and warp markers.
TEST_F(ArrangementDrop, ALoopDroppedAtBeatEightIsHeardFromBeatEightAndSurvivesSaveAndOpen) {
    if (std::system("command -v jackd > /dev/null 2>&1 && command -v sox > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "jackd or sox missing";
    const std::filesystem::path loop = root / "Loop.wav";
    // Two seconds at 120 BPM are 4 beats, so the clip sounds from beat 8 to 12. The half-volume
    // tone peaks far above the 0.05 the meter check asks for.
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 '" + loop.string() + "' synth 2 sine 220 vol 0.5 2>/dev/null").c_str()), 0);
    backend::test::JackSlot slot;
    backend::test::JackServer jack("drop-e2e", 256, false);
    ASSERT_TRUE(jack.ready());
    write(config() / "audio_settings.json", R"({ "host_id": "jack" })");
    auto app = make_app(true);
    ASSERT_NE(app->engine_link.engine, nullptr);
    // The engine was never told of the track make_app put in the document, so it is replaced by
    // one that is announced to both sides.
    app->document.state.tracks.clear();
    // An audio track, made as the window makes one.
    auto t = project::new_track_state();
    t.data.name = "Audio 1";
    t.data.sampler = model::SamplerData::make_default();
    const auto rooms = app->engine_link.engine->cells ? app->engine_link.engine->cells->track_rooms : nullptr;
    (void)app->engine_link.command_tx.try_send(commands::EngineCommand(commands::prepare_add_track(
        "Audio 1", std::nullopt, std::make_unique<nodes::GainNode>(1.0f), t.id, rooms.get(), 0)));
    // Document and engine know the track by the same id. The move comes last because the command
    // above still reads t.id.
    app->document.state.tracks.push_back(std::move(t));
    app->document.state.bpm = 120;
    app->document.state.arrangement_mode = true;  // as the top bar's switch does
    (void)app->engine_link.command_tx.try_send(commands::EngineCommand(commands::cmd::SetArrangementMode{true}));
    app->view.arrangement.pending_drop = view_state::timeline_drop::AudioFileOnTrack{0, 0, 8.0, loop.string()};
    arrangement::take_pending_drop(timeline(*app));
    ASSERT_TRUE(files_landed(*app));
    ASSERT_EQ(app->document.state.tracks[0].data.arrangement.clips.size(), 1u);
    // One beat is half a second, or 24000 frames, so beat 8 begins at frame 192000.
    EXPECT_EQ(app->document.state.tracks[0].data.arrangement.clips[0].start_time.samples, 8u * 24000u);

    ui::test::HeadlessUi ui(ImVec2(1280, 800));
    auto frame = [&] {
        ui.frame([&] {
            shell::ShellFrame f(nullptr, ui.window());
            app->update(f);
        });
    };
    frame();
    toggle_play(*app);
    const auto& meter = app->engine_link.engine->track_meters->tracks[0];
    float before = 0, after = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Beat 8 is reached after about 4 seconds of playback. The loop ends as soon as the tone is
    // heard, and the 60 seconds only bound a run that stays silent.
    while (std::chrono::steady_clock::now() < until && after <= 0.05f) {
        frame();
        const double beat = app->windows.frame_logic.shared.playhead_beat;
        const float peak = std::max(meter.peak_left.load(), meter.peak_right.load());
        // Playhead and meter are not read at the same instant, so readings between beats 7.8 and
        // 8.3 count for neither side.
        if (beat < 7.8) before = std::max(before, peak);
        if (beat > 8.3) after = std::max(after, peak);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(before, 0.0f) << "silent before the playhead reaches the clip";
    EXPECT_GT(after, 0.05f) << "heard once the playhead passed beat 8";
    toggle_play(*app);

    auto& clip = app->document.state.tracks[0].data.arrangement.clips[0];
    clip.fade_in_samples = 1200;
    clip.fade_out_samples = 4800;
    clip.fade_curve = model::FadeCurve::SCurve;
    clip.warp_markers = {{0, 0.0}, {24000, 1.0}};
    // This must be a copy: clearing the tracks below destroys the clip that the reference points
    // to.
    const auto saved = clip;
    const std::string path = (root / "song.plix").string();
    ASSERT_TRUE(save_project(*app, path).ok());
    // Emptying the document first ensures that what is compared afterwards came from the file.
    app->document.state.tracks.clear();
    ASSERT_TRUE(open_project(*app, path).ok());
    ASSERT_EQ(app->document.state.tracks.size(), 1u);
    ASSERT_EQ(app->document.state.tracks[0].data.arrangement.clips.size(), 1u);
    const auto& back = app->document.state.tracks[0].data.arrangement.clips[0];
    EXPECT_EQ(back.name, "Loop");
    EXPECT_EQ(back.start_time.samples, saved.start_time.samples);
    EXPECT_EQ(back.length.samples, saved.length.samples);
    EXPECT_EQ(back.fade_in_samples, 1200u);
    EXPECT_EQ(back.fade_out_samples, 4800u);
    EXPECT_EQ(back.fade_curve, model::FadeCurve::SCurve);
    ASSERT_EQ(back.warp_markers.size(), 2u);
    EXPECT_EQ(back.warp_markers[1].source_sample, 24000u);
    EXPECT_DOUBLE_EQ(back.warp_markers[1].timeline_beat, 1.0);
    app->document.state.project_dirty = false;
    // The engine is stopped explicitly while the JACK server it uses is still running.
    app->engine_link.engine.reset();
}

}  // namespace
}  // namespace plix::arrangement::test
