// The live bounce on a private JACK server with the dummy driver: an arrangement clip is played
// and captured in real time, written as a stereo file of the clip's length at the engine's rate,
// and comes back as a new track that plays it; a second bounce started during the first ends the
// first without a file. A built-in synth frozen offline sounds as loud as its live capture.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "../support/memory_secret_store.hpp"
#include "../support/scripted_file_dialogs.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "app/plix_app.hpp"
#include "assets/shared_audio_pool.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/areas/track_setup.hpp"
#include "commands/engine_command.hpp"
#include "mixbus/meters.hpp"
#include "nodes/gain_node.hpp"
#include "nodes/instrument_factory.hpp"
#include "shell/window_shell.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace plix::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fixture for tests that drive a whole PlixApp against a JACK server. A test sets the environment,
// starts the server and writes the settings first, then calls start_app, then puts tracks and
// clips both into the document and, through send, into the engine. The fixture owns the secret
// store, so it outlives an app that is a local of the test body.
class LiveBounceOnJack : public test::ConfigFolder {
protected:
    // The app gets both ends of one unbounded command channel. Autosave is off and file dialogs
    // are scripted, so neither a save nor a waiting dialog can cut into the timing.
    std::unique_ptr<PlixApp> start_app() {
        StartupServices s;
        s.secret_store = &store;
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        auto app = std::make_unique<PlixApp>(tx, std::move(rx), std::move(s));
        app->prefs.app.autosave_enabled = false;
        app->files.file_dialogs = std::make_unique<test::ScriptedFileDialogs>();
        return app;
    }
    // A true result from try_send means the command was not taken. ASSERT_FALSE leaves only this
    // helper, so after a failed send the test is marked failed but its body runs on.
    void send(PlixApp& app, commands::EngineCommand c) { ASSERT_FALSE(app.engine_link.command_tx.try_send(std::move(c))); }
    test::MemorySecretStore store;
};

TEST_F(LiveBounceOnJack, AnArrangementClipBecomesAFileAndATrackThatPlaysIt) {
    // The && chain gives a nonzero status when either tool is missing. soxi is needed because the
    // written file is read back through it at the end.
    if (std::system("command -v jackd > /dev/null 2>&1 && command -v soxi > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "jackd or soxi missing";
    env.set("XDG_RUNTIME_DIR", root.string());
    backend::test::JackSlot slot;
    backend::test::JackServer jack("live-bounce", 256, false);
    ASSERT_TRUE(jack.ready());
    // This must be on disk before start_app: the engine already exists when that returns, so the
    // choice of host has been made by then.
    write(config() / "audio_settings.json", R"({ "host_id": "jack" })");
    auto app = start_app();
    ASSERT_NE(app->engine_link.engine, nullptr);
    // Taken from the running engine rather than assumed, so the tone, the clip and the expected
    // file follow whatever rate the server gives.
    const std::uint32_t rate = app->engine_link.engine->sample_rate;
    // With the list empty, the track built below gets index 0, the index its commands carry.
    app->document.state.tracks.clear();

    // An audio track whose one timeline clip, from half a second on, is a second of a 220 Hz tone.
    const std::uint64_t start = rate / 2, length = rate;
    // Interleaved stereo: frame i sits at 2i and 2i+1. At 48000 Hz that is 96000 floats for 48000
    // frames.
    std::vector<float> tone(2 * length);
    for (std::uint64_t i = 0; i < length; ++i)
        tone[2 * i] = tone[2 * i + 1] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * i / rate));
    // update passes back what the lambda returns, here the new asset's id, which the clip below
    // uses as its source.
    const std::uint32_t asset = app->engine_link.engine->audio_pool->update(
        [&](assets::AudioPool& p) { return p.create_stereo_asset(tone, "tone", static_cast<float>(rate)); });
    // The document and the engine hold separate copies of a track. It is built here for the
    // document and sent as commands for the engine, and both must agree on id, clip and index.
    auto t = project::new_track_state();
    t.data.name = "Tone";
    t.data.sampler = model::SamplerData::make_default();
    const auto rooms = app->engine_link.engine->cells ? app->engine_link.engine->cells->track_rooms : nullptr;
    send(*app, commands::prepare_add_track("Tone", std::nullopt, std::make_unique<nodes::GainNode>(1.0f), t.id,
                                           rooms.get(), 0));
    auto clip = model::ArrangementClip::make_default();
    clip.name = "Tone";
    // At 48000 Hz the clip runs from sample 24000 to 72000. It is as long as the asset and
    // unstretched, so the whole tone plays exactly once.
    clip.start_time.samples = start;
    clip.length.samples = length;
    clip.source_id = asset;
    clip.stretch_ratio = 1.0f;
    t.data.arrangement.clips.push_back(clip);
    // The engine gets a heap copy of its own, so later edits to the document's clip do not reach
    // it.
    send(*app, commands::cmd::AddArrangementClip{std::make_unique<model::ArrangementClip>(clip), 0});
    app->document.state.tracks.push_back(std::move(t));
    app->document.state.arrangement_mode = true;
    send(*app, commands::cmd::SetArrangementMode{true});

    ui::test::HeadlessUi ui(ImVec2(1280, 800));
    // One app update inside one UI frame, then a pause. The audio runs in real time, so without
    // frames the app would not notice the end of a capture or pick up a finished bounce.
    auto frame = [&] {
        ui.frame([&] {
            shell::ShellFrame f(nullptr, ui.window());
            app->update(f);
        });
        std::this_thread::sleep_for(5ms);
    };
    frame();

    // A bounce that a second one overtakes leaves no file behind.
    app->view.track_requests.pending_live_bounce = std::make_pair(app->document.state.tracks[0].id, std::uint64_t{0});
    // The update in this frame takes the request, a track id with a clip index, and starts the
    // capture.
    frame();
    ASSERT_TRUE(app->exporting.live_bounce.active);
    // Copied out, because the second start replaces this bounce's state.
    const fs::path overtaken = *app->exporting.live_bounce.path;
    // Five frames sleep for at least 25 ms, which puts the first capture under way but far from
    // the end of its one second, so it is still active when the second request comes.
    for (int i = 0; i < 5; ++i) frame();
    app->view.track_requests.pending_live_bounce = std::make_pair(app->document.state.tracks[0].id, std::uint64_t{0});
    frame();
    ASSERT_TRUE(app->exporting.live_bounce.active);
    const fs::path bounced = *app->exporting.live_bounce.path;
    // The two paths must differ for the next check to mean anything: with a shared path it would
    // look at the file of the bounce still running.
    EXPECT_NE(bounced, overtaken);
    EXPECT_FALSE(fs::exists(overtaken));

    // Frames are run inside the condition because the app ends the capture and adds the track
    // during its updates. The clip alone needs a second of real time; the rest of the 15 s is
    // slack.
    ASSERT_TRUE(backend::test::wait_until(
        [&] {
            frame();
            return app->document.state.tracks.size() == 2;
        },
        15s))
        << "the bounce becomes a second track";
    EXPECT_FALSE(app->exporting.live_bounce.active);
    EXPECT_EQ(app->document.state.tracks[1].data.name, "Bounce of Tone");
    EXPECT_EQ(app->document.state.selected_track, 1u);
    const auto& made = app->document.state.tracks[1].data.arrangement.clips;
    ASSERT_EQ(made.size(), 1u);
    // The new clip sits where the source clip sat, so the bounce lines up with the original on the
    // timeline.
    EXPECT_EQ(made[0].start_time.samples, start);
    EXPECT_EQ(made[0].length.samples, length);
    // The file is reserved empty when the bounce starts, so existence proves nothing; a size above
    // zero shows that the writer has begun.
    ASSERT_TRUE(backend::test::wait_until([&] { return fs::file_size(bounced) > 0; }, 5s));
    std::this_thread::sleep_for(200ms);  // the writer finishes the file after handing on the asset
    // Quoted for the shell. soxi prints channels with -c, rate with -r and samples per channel
    // with -s, each followed by a newline, hence the newline in the expected strings.
    const std::string q = "'" + bounced.string() + "'";
    EXPECT_EQ(backend::test::capture_output("soxi -c " + q), "2\n");
    EXPECT_EQ(backend::test::capture_output("soxi -r " + q), std::to_string(rate) + "\n");
    EXPECT_EQ(backend::test::capture_output("soxi -s " + q), std::to_string(length) + "\n");
    // The loaded pool is kept in a local while bounced_asset points into it.
    const auto pool = app->engine_link.engine->audio_pool->load();
    const auto* bounced_asset = pool->find(made[0].source_id);
    ASSERT_NE(bounced_asset, nullptr);
    // The source tone peaks at 0.5, so a limit of 0.3 allows for some change of level while a
    // silent capture still fails.
    float captured_peak = 0;
    for (float v : *bounced_asset->samples) captured_peak = std::max(captured_peak, std::abs(v));
    EXPECT_GT(captured_peak, 0.3f) << "the capture holds the tone";

    // The new track plays the bounced audio: with the source muted, its meter moves in the clip.
    app->document.state.tracks[0].data.mute = true;
    send(*app, commands::cmd::SetTrackMute{0, true});
    // Playback starts where the new clip starts, so its meter has something to show at once.
    send(*app, commands::cmd::SetPlayheadPosition{start});
    toggle_play(*app);
    const auto& meter = app->engine_link.engine->track_meters->tracks[1];
    // The highest reading is kept, since a meter can fall again between two frames. The wait's own
    // result is dropped because the check after it reports the level.
    float heard = 0;
    (void)backend::test::wait_until(
        [&] {
            frame();
            heard = std::max(heard, std::max(meter.peak_left.load(), meter.peak_right.load()));
            return heard > 0.1f;
        },
        10s);
    EXPECT_GT(heard, 0.1f);
    app->document.state.project_dirty = false;
    // Ends the engine while the UI, the app and the server are all still there. The meter
    // reference points into it and must not be used after this.
    app->engine_link.engine.reset();
}


// Root mean square of the first values entries, with both channels of interleaved audio in one
// mean. The count is cut to the vector's size, and an empty range gives 0 instead of dividing by
// zero. For {3, 4} the sum is 25, the mean 12.5 and the result about 3.54.
double rms(const std::vector<float>& v, std::size_t values) {
    double sum = 0;
    values = std::min(values, v.size());
    for (std::size_t i = 0; i < values; ++i) sum += static_cast<double>(v[i]) * v[i];
    return values ? std::sqrt(sum / static_cast<double>(values)) : 0.0;
}

// Adds nothing to the fixture; the separate type gives the freeze test a suite name of its own.
class FreezeOnJack : public LiveBounceOnJack {};

TEST_F(FreezeOnJack, AFrozenSynthSoundsLikeItsLiveCaptureAndUnfrozenPlaysLive) {
    if (std::system("command -v jackd > /dev/null 2>&1") != 0) GTEST_SKIP() << "jackd missing";
    env.set("XDG_RUNTIME_DIR", root.string());
    backend::test::JackSlot slot;
    backend::test::JackServer jack("freeze-e2e", 256, false);
    ASSERT_TRUE(jack.ready());
    write(config() / "audio_settings.json", R"({ "host_id": "jack" })");
    auto app = start_app();
    ASSERT_NE(app->engine_link.engine, nullptr);
    const std::uint32_t rate = app->engine_link.engine->sample_rate;
    app->document.state.tracks.clear();
    // At 120 BPM a beat lasts half a second, so the clip's two seconds hold four beats.
    app->document.state.bpm = 120;

    // A PolySynth playing a chord and a line over two seconds of the timeline.
    const std::string path = "builtin://polysynth";
    auto synth = nodes::create_plugin_node(path, nodes::PluginHostMode::InProcess, rate);
    ASSERT_TRUE(synth.ok()) << synth.error();
    auto t = project::new_track_state();
    t.data.name = "Poly";
    t.data.plugin_path = path;
    const auto rooms = app->engine_link.engine->cells ? app->engine_link.engine->cells->track_rooms : nullptr;
    // The engine takes over the node itself, while the document keeps only the path it was made
    // from. synth is spent after this.
    send(*app, commands::prepare_add_track("Poly", path, std::move(synth).value(), t.id, rooms.get(), 0));
    auto clip = model::ArrangementClip::make_default();
    clip.clip_type = model::ArrangementClipType::Midi;
    clip.name = "Chords";
    clip.length.samples = 2 * rate;
    // Start, length and key. The chord 60, 64, 67 fills beats 0 to 2 and key 62 follows until beat
    // 3.5, or 1.75 s, inside the two-second clip. The first entry names the tuple type for the
    // others.
    for (auto [start, length, key] : {std::tuple{0.0, 2.0, 60}, {0.0, 2.0, 64}, {0.0, 2.0, 67}, {2.0, 1.5, 62}}) {
        model::Note n;
        n.start = start;
        n.duration = length;
        n.key = static_cast<std::uint8_t>(key);
        n.velocity = 100;
        clip.midi_notes.push_back(n);
    }
    t.data.arrangement.clips.push_back(clip);
    send(*app, commands::cmd::AddArrangementClip{std::make_unique<model::ArrangementClip>(clip), 0});
    app->document.state.tracks.push_back(std::move(t));
    app->document.state.arrangement_mode = true;
    send(*app, commands::cmd::SetArrangementMode{true});

    ui::test::HeadlessUi ui(ImVec2(1280, 800));
    auto frame = [&] {
        ui.frame([&] {
            shell::ShellFrame f(nullptr, ui.window());
            app->update(f);
        });
        std::this_thread::sleep_for(5ms);
    };
    frame();

    // What the track plays live, captured in real time.
    app->view.track_requests.pending_live_bounce = std::make_pair(app->document.state.tracks[0].id, std::uint64_t{0});
    ASSERT_TRUE(backend::test::wait_until(
        [&] {
            frame();
            return app->document.state.tracks.size() == 2;
        },
        15s));
    const auto pool_live = app->engine_link.engine->audio_pool->load();
    const auto* live = pool_live->find(app->document.state.tracks[1].data.arrangement.clips[0].source_id);
    ASSERT_NE(live, nullptr);
    // Two floats per frame, so 192000 at 48000 Hz. Both measurements use this count, which keeps
    // anything the freeze asset holds beyond the clip out of the comparison.
    const std::size_t values = 2 * static_cast<std::size_t>(clip.length.samples);
    const double live_rms = rms(*live->samples, values);
    // Also keeps the ratio below meaningful, since a silent capture would put a zero under the
    // division.
    ASSERT_GT(live_rms, 0.01) << "the synth sounds live";

    // The same bars rendered offline into the freeze asset.
    app->view.track_requests.pending_freeze_track = app->document.state.tracks[0].id;
    // Dropping the frozen flag ends the wait too, so a freeze that gives up is reported by the
    // next check at once instead of after 20 s. This counts on the flag being set in the first
    // frame, which takes the request.
    ASSERT_TRUE(backend::test::wait_until(
        [&] {
            frame();
            return app->document.state.tracks[0].data.freeze_asset_id.has_value() || !app->document.state.tracks[0].data.frozen;
        },
        20s));
    ASSERT_TRUE(app->document.state.tracks[0].data.frozen);
    ASSERT_TRUE(app->document.state.tracks[0].data.freeze_asset_id);
    const auto pool = app->engine_link.engine->audio_pool->load();
    const auto* frozen = pool->find(*app->document.state.tracks[0].data.freeze_asset_id);
    ASSERT_NE(frozen, nullptr);
    const double frozen_rms = rms(*frozen->samples, values);
    // The ratio in decibels. Half a decibel is about 6 % in amplitude, so a live level of 0.100
    // accepts a frozen one from roughly 0.094 to 0.106.
    EXPECT_NEAR(20.0 * std::log10(frozen_rms / live_rms), 0.0, 0.5) << live_rms << " live, " << frozen_rms << " frozen";

    // Unfrozen, the live synth plays the track again.
    app->document.state.tracks[0].data.frozen = false;
    // Both the flag and the asset are cleared in the document by hand, and the command below tells
    // the engine the same.
    app->document.state.tracks[0].data.freeze_asset_id.reset();
    send(*app, commands::cmd::UnfreezeTrack{0});
    send(*app, commands::cmd::SetPlayheadPosition{0});
    toggle_play(*app);
    // Only the synth's own track is read. The bounce on track 1 plays the same music, and its
    // meter would hide a synth that stayed silent.
    const auto& meter = app->engine_link.engine->track_meters->tracks[0];
    float heard = 0;
    (void)backend::test::wait_until(
        [&] {
            frame();
            heard = std::max(heard, std::max(meter.peak_left.load(), meter.peak_right.load()));
            return heard > 0.05f;
        },
        10s);
    EXPECT_GT(heard, 0.05f);
    app->document.state.project_dirty = false;
    app->engine_link.engine.reset();
}

}  // namespace
}  // namespace plix::app
