// Generated sounds delivered: an effect asked for in the window lands in the history folder and
// its index with the values it was asked with and plays from the track's first empty slot;
// speech is named after its voice and text; an impulse response from a mono 44.1 kHz reply is
// installed at the engine's rate in stereo.

#include "../support/http_test_server.hpp"
#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "app/plix_app.hpp"
#include "app/session_context.hpp"
#include "app/update_logic/track_jobs.hpp"
#include "audio_engine/audio_engine.hpp"
#include "backend/device_layer.hpp"
#include "base/log.hpp"
#include "commands/engine_command.hpp"
#include "elevenlabs_panel/delivery.hpp"
#include "elevenlabs_panel/form.hpp"
#include "mixbus/meters.hpp"
#include "session/sample_loading.hpp"
#include "session/session_grid.hpp"
#include "shell/window_shell.hpp"
#include "synth_panels/scratch_deck_sample.hpp"
#include "synth_panels/scratch_trim_cards.hpp"
#include "devices/fx/panels.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

namespace plix::elevenlabs_panel {
namespace {

namespace cmd = commands::cmd;

bool have_sox() { return std::system("command -v sox > /dev/null 2>&1") == 0; }

// A sine made by sox, as the service would answer it.
// A ".raw" name gives the service's raw 16-bit PCM.
std::string sox_audio(const std::filesystem::path& file, int rate, int channels, double seconds) {
    const std::string type = file.extension() == ".raw" ? " -b 16 -e signed-integer -t raw" : "";
    const std::string c = "sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + type + " '" +
                          file.string() + "' synth " + std::to_string(seconds) + " sine 330 vol 0.5 2>/dev/null";
    if (std::system(c.c_str()) != 0) return {};
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

class SoundDeliveryFolder : public plix::test::ConfigFolder {
protected:
    void SetUp() override {
        plix::test::ConfigFolder::SetUp();
        if (!have_sox()) GTEST_SKIP() << "sox missing";
        for (auto& t : tracks) t.id = Uuid::new_v4();  // a sound names its track by id
        env.set("XDG_DATA_HOME", (root / "data").string());
        folder = root / "data" / "plix" / "elevenlabs_history";
    }
    SoundHost host() {
        return SoundHost{tracks, buses, master, channel.first, true, 48000.0f, history, folder,
                         [this](std::size_t t, std::size_t s, const std::string& p, std::function<void(bool)> done) {
                             loads.push_back({t, s, p});
                             done(true);
                         },
                         {}, [this] { ++dirty; }};
    }
    struct Load {
        std::size_t track, slot;
        std::string path;
    };
    std::vector<project::TrackState> tracks = std::vector<project::TrackState>(2);
    std::vector<project::ReturnBusState> buses;
    std::vector<model::FxSlotData> master;
    std::pair<commands::CommandSender, commands::CommandReceiver> channel = rt::unbounded<commands::EngineCommand>();
    std::vector<view_state::HistoryEntry> history;
    std::optional<std::filesystem::path> folder;
    std::vector<Load> loads;
    int dirty = 0;
    view_state::CreateSoundModal modal;
};

// The whole road: the track's menu request, a prompt, Create, the job against the local server,
// the history, the clip slot, and the engine playing the clip.
class SoundDelivery : public SoundDeliveryFolder {
protected:
    void SetUp() override {
        SoundDeliveryFolder::SetUp();
        if (IsSkipped()) return;
        app::StartupServices s;
        s.secret_store = &store;
        s.start_engine = [](commands::CommandReceiver rx, rt::GarbageSender gc, const audio_engine::EngineStartOptions& o) {
            static const auto layer = backend::make_null_layer();
            auto options = o;
            options.sample_rate = 48000;
            options.buffer_size = 256;
            return audio_engine::AudioEngine::start(std::move(rx), std::move(gc), options, *layer,
                                                    audio_engine::default_core_builder());
        };
        // The key as the settings page left it in the secret store.
        store.entries[std::string(settings::elevenlabs::key_entry_name)] = "xi-test";
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        app = std::make_unique<app::PlixApp>(tx, std::move(rx), std::move(s));
        ASSERT_NE(app->engine_link.engine, nullptr);
        app->prefs.app.autosave_enabled = false;
        app->view.session.welcome_tips_visible = false;
        app->windows.splash_started = std::chrono::steady_clock::now() - std::chrono::seconds(10);
        app->prefs.elevenlabs.base_url = server.base();
    }
    void TearDown() override {
        if (app) app->document.state.project_dirty = false;
        app.reset();
        ui.reset();
        SoundDeliveryFolder::TearDown();
    }
    std::function<void()> body() {
        return [this] {
            shell::ShellFrame f(nullptr, ui->window());
            app->update(f);
        };
    }
    template <class Done>
    bool run_until(Done done, std::chrono::seconds limit = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) {
            ui->frame(body());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    test::HttpTestServer server;
    plix::test::MemorySecretStore store;
    std::unique_ptr<ui::test::HeadlessUi> ui = std::make_unique<ui::test::HeadlessUi>(ImVec2(1600, 900));
    std::unique_ptr<app::PlixApp> app;
};

TEST_F(SoundDelivery, AnEffectIsKeptAsAskedAndPlaysFromTheTracksFirstEmptySlot) {
    const std::string wav = sox_audio(root / "reply.wav", 44100, 2, 1.0);
    ASSERT_FALSE(wav.empty());
    test::ScriptedAnswer reply;
    reply.body = wav;
    reply.headers = {{"Content-Type", "audio/wav"}};
    reply.delay = std::chrono::milliseconds(200);  // time to change the window meanwhile
    server.answer(reply);
    app->prefs.elevenlabs.default_output_format = "pcm_44100";
    app->prefs.elevenlabs.default_duration_seconds = 3.0f;

    auto ctx = app::session_context(*app);
    ASSERT_EQ(session::central_panel::create_track_from_button(ctx, true), 0u);
    // Slot 0 holds a clip already: the sound goes into slot 1.
    auto& track = app->document.state.tracks[0];
    track.slots.resize(4);
    track.slots[0].clip.sampler.source_path = "/elsewhere/kick.wav";

    ASSERT_TRUE(run_until([&] { return app->prefs.elevenlabs.api_key == "xi-test"; }));
    app->view.session.pending_sound_window_track = app->document.state.tracks[0].id;
    ui->frame(body());
    auto& w = app->view.sound_window;
    ASSERT_TRUE(w.open);
    w.prompt = "  glass breaking \n";
    w.loop_audio = true;
    ui->frame(body());
    ui->frame(body());
    ASSERT_TRUE(ui->click(create_label(false), body()));
    ASSERT_TRUE(w.status.is_busy()) << w.status.error;
    // What the window shows from here on is not what was asked.
    w.duration_auto = true;
    w.loop_audio = false;
    w.sfx_output_format = "mp3_44100_192";
    ASSERT_TRUE(run_until([&] { return !w.open; })) << w.status.error;

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].body.find("\"text\":\"glass breaking\""), std::string::npos) << requests[0].body;
    ASSERT_EQ(app->generation.sound_history.entries.size(), 1u);
    const auto& entry = app->generation.sound_history.entries[0];
    EXPECT_EQ(entry.prompt, "glass breaking");
    EXPECT_EQ(entry.duration_seconds, std::optional<float>(3.0f)) << "the history records what was asked";
    EXPECT_TRUE(entry.loop_audio);
    EXPECT_EQ(entry.format, "pcm_44100");
    const auto file = *folder / entry.file_name;
    EXPECT_TRUE(std::filesystem::exists(file));
    auto index = elevenlabs_history::load(folder);
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0].file_name, entry.file_name);
    EXPECT_EQ(track.slots[1].clip.sampler.source_path, file.string());
    EXPECT_EQ(track.slots[0].clip.sampler.source_path, "/elsewhere/kick.wav");
    EXPECT_TRUE(app->document.state.project_dirty);

    // The engine plays it: the track's meter moves once the clip is launched.
    app->document.state.clip_launch_mode = model::ClipLaunchMode::Immediate;
    toggle_play(*app);
    launch_clip(*app, 0, 1);
    const auto& meter = app->engine_link.engine->track_meters->tracks[0];
    EXPECT_TRUE(run_until([&] { return meter.peak_left.load() > 0.05f; }, std::chrono::seconds(10)));
    toggle_play(*app);
}

// A request made and paid for is kept when its window goes: the track menu opens the window
// again meanwhile (which frees the form), Cancel closes it, and the slow reply still lands in the
// history and in the slot chosen when it was asked.
TEST_F(SoundDelivery, AGenerationOutlivesItsCancelledWindow) {
    const std::string wav = sox_audio(root / "reply.wav", 44100, 2, 0.5);
    ASSERT_FALSE(wav.empty());
    test::ScriptedAnswer reply;
    reply.body = wav;
    reply.headers = {{"Content-Type", "audio/wav"}};
    reply.delay = std::chrono::seconds(5);  // the window is cancelled meanwhile
    server.answer(reply);
    app->prefs.elevenlabs.default_output_format = "pcm_44100";
    auto ctx = app::session_context(*app);
    ASSERT_EQ(session::central_panel::create_track_from_button(ctx, true), 0u);
    auto& track = app->document.state.tracks[0];
    track.slots.resize(2);

    ASSERT_TRUE(run_until([&] { return app->prefs.elevenlabs.api_key == "xi-test"; }));
    app->view.session.pending_sound_window_track = app->document.state.tracks[0].id;
    ui->frame(body());
    auto& w = app->view.sound_window;
    ASSERT_TRUE(w.open);
    w.prompt = "thunder";
    ui->frame(body());
    ui->frame(body());
    ASSERT_TRUE(ui->click(create_label(false), body()));
    ASSERT_TRUE(w.status.is_busy()) << w.status.error;
    ASSERT_TRUE(run_until([&] { return server.request_count() == 1; })) << "the request was sent";
    app->view.session.pending_sound_window_track = app->document.state.tracks[0].id;
    ui->frame(body());
    ASSERT_FALSE(w.status.is_busy());
    ASSERT_TRUE(ui->click("Cancel", body()));
    ASSERT_FALSE(w.open);
    ASSERT_TRUE(app->generation.sound_history.entries.empty()) << "the reply came before Cancel";

    ASSERT_TRUE(run_until([&] { return !app->generation.sound_history.entries.empty(); })) << w.status.error;
    // The stored file is read on a job and lands in the slot at a later frame.
    ASSERT_TRUE(run_until([&] { return !session::sample_loading::loads_pending(app::session_context(*app)); }));
    const auto file = *folder / app->generation.sound_history.entries[0].file_name;
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(elevenlabs_history::load(folder).size(), 1u) << "the index lists it";
    EXPECT_EQ(track.slots[0].clip.sampler.source_path, file.string());
    EXPECT_FALSE(w.open) << "nothing reopens the window";
    EXPECT_EQ(w.status, view_state::GenerationStatus::idle());
}

// The deck's own button asks for a sound: the service's reply is kept in the history and is the
// deck's sample, at the engine's rate, under the file's name, and saved with the project.
TEST_F(SoundDelivery, TheDecksRequestLoadsTheRepliedSoundIntoTheDeck) {
    const std::string wav = sox_audio(root / "reply.wav", 44100, 2, 0.5);
    ASSERT_FALSE(wav.empty());
    test::ScriptedAnswer reply;
    reply.body = wav;
    reply.headers = {{"Content-Type", "audio/wav"}};
    server.answer(reply);
    app->prefs.elevenlabs.default_output_format = "pcm_44100";
    auto ctx = app::session_context(*app);
    ASSERT_EQ(session::central_panel::create_track_from_button(ctx, true), 0u);
    auto& track = app->document.state.tracks[0];
    track.data.plugin_path = "builtin://scratch-deck";
    const auto chirp = synth_panels::scratch_deck::waveform(track.id);

    ASSERT_TRUE(run_until([&] { return app->prefs.elevenlabs.api_key == "xi-test"; }));
    synth_panels::scratch_deck::request_deck_generation(track.id);
    ui->frame(body());
    auto& w = app->view.sound_window;
    ASSERT_TRUE(w.open);
    ASSERT_TRUE(w.scratch_deck_mode);
    w.prompt = "vinyl scratch";
    ui->frame(body());
    ui->frame(body());
    ASSERT_TRUE(ui->click(create_label(false), body()));
    ASSERT_TRUE(w.status.is_busy()) << w.status.error;
    ASSERT_TRUE(run_until([&] { return !w.open; })) << w.status.error;
    ui->frame(body());

    ASSERT_EQ(app->generation.sound_history.entries.size(), 1u);
    const auto file = *folder / app->generation.sound_history.entries[0].file_name;
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(track.data.scratch_deck_sample, file.string()) << "the project keeps the deck's file";
    EXPECT_EQ(synth_panels::scratch_deck::sample_name(track.id), file.filename().string());
    const auto sample = synth_panels::scratch_deck::waveform(track.id);
    ASSERT_TRUE(sample);
    EXPECT_NE(sample, chirp);
    // Half a second at the engine's 48 kHz, in stereo, as loud as the reply.
    EXPECT_NEAR(static_cast<double>(sample->size()), 2 * 24000.0, 16.0);
    float loudest = 0;
    for (float v : *sample) loudest = std::max(loudest, std::fabs(v));
    EXPECT_NEAR(loudest, 0.5f, 0.05f);
    EXPECT_TRUE(track.slots.empty() || track.slots[0].clip.sampler.source_path.empty()) << "no clip was made";
}

// A sound asked for B, of A B C, lands on B however the tracks changed while the service answered,
// in a clip slot as in a deck: A removed moves B up a row and the sound follows it; B removed
// leaves the window open saying so, and C, which took B's row, is given nothing.
TEST_F(SoundDelivery, ASoundReachesItsTrackAfterATrackIsRemovedWhileItIsMade) {
    const std::string wav = sox_audio(root / "reply.wav", 44100, 2, 0.3);
    ASSERT_FALSE(wav.empty());
    app->prefs.elevenlabs.default_output_format = "pcm_44100";
    ASSERT_TRUE(run_until([&] { return app->prefs.elevenlabs.api_key == "xi-test"; }));
    auto& tracks = app->document.state.tracks;
    auto& w = app->view.sound_window;
    // The tracks holding a generated sound, in a slot or the deck.
    const auto given = [&] {
        const std::string kept = folder->string();
        std::string out;
        for (const auto& t : tracks) {
            bool has = t.data.scratch_deck_sample.rfind(kept, 0) == 0;
            for (const auto& s : t.slots) has = has || s.clip.sampler.source_path.rfind(kept, 0) == 0;
            if (has) out += t.data.name;
        }
        return out;
    };
    struct Case {
        bool deck;
        const char* removed;
    };
    for (const Case& c : {Case{false, "A"}, Case{false, "B"}, Case{true, "A"}, Case{true, "B"}}) {
        SCOPED_TRACE(std::string(c.deck ? "deck" : "clip slot") + ", " + c.removed + " removed");
        view_state::close(w);
        while (!tracks.empty()) ASSERT_TRUE(app::update_logic::delete_track_job(*app, 0));
        for (const char* name : {"A", "B", "C"}) {
            auto ctx = app::session_context(*app);
            auto& t = tracks[session::central_panel::create_track_from_button(ctx, true)];
            t.data.name = name;
            t.slots.resize(2);
            if (c.deck) t.data.plugin_path = "builtin://scratch-deck";
        }
        const Uuid b = tracks[1].id;
        test::ScriptedAnswer reply;
        reply.body = wav;
        reply.headers = {{"Content-Type", "audio/wav"}};
        server.answer(reply);

        if (c.deck) synth_panels::scratch_deck::request_deck_generation(b);
        else app->view.session.pending_sound_window_track = b;
        ui->frame(body());
        ASSERT_TRUE(w.open);
        w.prompt = "door slam";
        ui->frame(body());
        ui->frame(body());
        ASSERT_TRUE(ui->click(create_label(false), body()));
        ASSERT_TRUE(w.status.is_busy()) << w.status.error;
        // Between the click and the frame that takes the answer.
        ASSERT_TRUE(app::update_logic::delete_track_job(*app, c.removed[0] == 'A' ? 0 : 1));

        ASSERT_TRUE(run_until([&] { return !w.status.is_busy(); })) << "the answer came";
        if (c.removed[0] == 'A') {
            EXPECT_FALSE(w.open) << w.status.error;
            EXPECT_TRUE(run_until([&] { return !given().empty(); }));
            EXPECT_EQ(given(), "B");
        } else {
            EXPECT_TRUE(w.open);
            EXPECT_EQ(w.status, view_state::GenerationStatus::failed("Target track no longer exists."));
            ASSERT_TRUE(run_until([&] { return !session::sample_loading::loads_pending(app::session_context(*app)); }));
            ui->frame(body());
            EXPECT_EQ(given(), "");
        }
    }
}

TEST_F(SoundDeliveryFolder, SpeechIsNamedAfterItsVoiceAndTextAndKeptEvenForAVanishedTrack) {
    const std::regex pattern(R"(tts_\d+_Narrator_2_Hello_world_[0-9a-f]{8}_mp3_44100_128\.mp3)");
    struct Case {
        Uuid track;
        bool loads;
    };
    const Uuid vanished = Uuid::new_v4();
    for (const Case& c : {Case{tracks[1].id, true}, Case{vanished, false}}) {
        SCOPED_TRACE(c.loads ? "its track is there" : "its track went");
        modal.open = true;
        modal.status = view_state::GenerationStatus::busy();
        history.clear();
        loads.clear();
        auto h = host();
        deliver_speech(modal, h,
                       view_state::TtsJobResult{view_state::ClipSlotTarget{c.track, 0}, "Hello, world!", "Narrator 2", "v-1", "m", "mp3_44100_128",
                                    view_state::GeneratedAudio{bytes_of("ID3 speech"), "mp3"}});
        ASSERT_EQ(history.size(), 1u) << modal.status.error;
        EXPECT_TRUE(std::regex_match(history[0].file_name, pattern)) << history[0].file_name;
        EXPECT_EQ(history[0].entry_type, elevenlabs_history::HistoryEntryType::Tts);
        EXPECT_EQ(history[0].tts_voice_name, std::optional<std::string>("Narrator 2"));
        EXPECT_TRUE(std::filesystem::exists(*folder / history[0].file_name));
        EXPECT_EQ(loads.size(), c.loads ? 1u : 0u);
        EXPECT_EQ(modal.open, !c.loads);
        if (!c.loads) {
            EXPECT_EQ(modal.status, view_state::GenerationStatus::failed("Target track no longer exists."));
        }
    }
    // A sound effect for a vanished track is not kept at all.
    history.clear();
    auto h = host();
    deliver_sound_effect(modal, h, view_state::SfxJobResult{view_state::ClipSlotTarget{vanished, 2}, "rain", {}, view_state::GeneratedAudio{bytes_of("x"), "mp3"}});
    EXPECT_TRUE(history.empty());
    EXPECT_EQ(modal.status, view_state::GenerationStatus::failed("Target track no longer exists."));
}

TEST_F(SoundDeliveryFolder, AMonoReplyAt44kIsInstalledInTheReverbAtTheEnginesRateInStereo) {
    ui::test::HeadlessUi window;  // the reverb page's state is kept with the window's
    test::HttpTestServer server;
    const std::string pcm = sox_audio(root / "ir.raw", 44100, 1, 0.5);
    ASSERT_FALSE(pcm.empty());
    test::ScriptedAnswer reply;
    reply.body = pcm;
    reply.headers = {{"Content-Type", "audio/pcm"}};
    server.answer(reply);
    model::FxSlotData reverb;
    reverb.fx_type = "ConvolutionReverb";
    tracks[1].data.fx_slots = {model::FxSlotData{}, reverb};
    const view_state::IrTarget target{{commands::EffectChainTarget::Kind::Track, 1}, 1};

    settings::elevenlabs::ElevenLabsSettings settings;
    settings.api_key = "xi";
    settings.base_url = server.base();
    services::elevenlabs::SoundGenerationRequest request;
    request.text = "Große Halle \u2013 Nachhall";
    request.output_format = "pcm_44100";
    auto [tx, rx] = rt::bounded<view_state::IrJobResult>(1);
    run_ir_job(IrJob{std::move(tx), target, settings, request, " Große Halle \u2013 Nachhall "});
    auto message = rx.try_recv();
    ASSERT_TRUE(message);
    modal.open = modal.ir_mode = true;
    auto h = host();
    deliver_impulse_response(modal, h, std::move(*message));
    EXPECT_FALSE(modal.open) << modal.status.error;

    const auto& slot = tracks[1].data.fx_slots[1];
    ASSERT_TRUE(slot.ir_path);
    const std::filesystem::path saved(*slot.ir_path);
    EXPECT_EQ(saved.parent_path(), *folder / "ir");
    EXPECT_EQ(saved.filename().string().rfind("Große_Halle___Nachhall_", 0), 0u) << saved;
    EXPECT_TRUE(std::filesystem::exists(saved));
    std::shared_ptr<const std::vector<float>> sent;
    while (auto c = channel.second.try_recv()) {
        if (auto* ir = c->get_if<cmd::SetEffectImpulseResponse>()) {
            EXPECT_EQ(ir->name, *slot.ir_path);
            EXPECT_EQ(ir->slot, 1u);
            EXPECT_EQ(ir->target, target.chain);
            sent = ir->impulse;
        }
    }
    ASSERT_TRUE(sent);
    // Half a second at 48 kHz, two channels, the one channel on both sides.
    EXPECT_NEAR(static_cast<double>(sent->size()), 2 * 24000.0, 8.0);
    float loudest = 0;
    for (std::size_t f = 0; f + 1 < sent->size(); f += 2) {
        EXPECT_EQ((*sent)[f], (*sent)[f + 1]);
        loudest = std::max(loudest, std::fabs((*sent)[f]));
    }
    EXPECT_GT(loudest, 0.3f);
    const auto& page = devices::fx::ir_slot_state(devices::fx::FxParamTarget{devices::fx::FxParamTarget::Tag::Track, 1, 0, 0}, 1,
                                                  tracks[1].data.id.to_string());
    EXPECT_EQ(page.samples, sent) << "the reverb page shows what plays";

    // Without a history folder it is still installed, under the prompt's name; bytes that are
    // no audio leave the window open with the reason.
    folder.reset();
    modal.open = true;
    auto bare = host();
    const std::string mono = sox_audio(root / "ir2.wav", 44100, 1, 0.1);
    deliver_impulse_response(modal, bare, view_state::IrJobResult{target, "  hall ", request, view_state::GeneratedAudio{bytes_of(mono), "wav"}});
    EXPECT_EQ(tracks[1].data.fx_slots[1].ir_path, std::optional<std::string>("elevenlabs:hall"));
    modal.open = true;
    deliver_impulse_response(modal, bare, view_state::IrJobResult{target, "hall", request, view_state::GeneratedAudio{bytes_of("not audio"), "mp3"}});
    EXPECT_TRUE(modal.open);
    EXPECT_EQ(modal.status, view_state::GenerationStatus::failed("Failed to decode generated audio as IR."));
}

// The reverb asked for is found by its track's identity: a track removed above it while the
// response was made moves it up a row, and a response whose track went fails with the reason.
TEST_F(SoundDeliveryFolder, AnImpulseResponseReachesItsTrackAfterATrackAboveItIsRemoved) {
    const std::string mono = sox_audio(root / "ir.wav", 44100, 1, 0.1);
    ASSERT_FALSE(mono.empty());
    model::FxSlotData reverb;
    reverb.fx_type = "ConvolutionReverb";
    tracks[1].data.fx_slots = {model::FxSlotData{}, reverb};
    const view_state::IrTarget target{{commands::EffectChainTarget::Kind::Track, 1}, 1, tracks[1].id};
    tracks.erase(tracks.begin());
    modal.open = modal.ir_mode = true;
    auto h = host();
    deliver_impulse_response(modal, h, view_state::IrJobResult{target, "hall", {}, view_state::GeneratedAudio{bytes_of(mono), "wav"}});
    EXPECT_FALSE(modal.open) << modal.status.error;
    EXPECT_TRUE(tracks[0].data.fx_slots[1].ir_path);
    bool sent = false;
    while (auto c = channel.second.try_recv())
        if (auto* ir = c->get_if<cmd::SetEffectImpulseResponse>()) {
            EXPECT_EQ(ir->target.index, 0u) << "the response went to the row its track left";
            sent = true;
        }
    EXPECT_TRUE(sent);

    // A response whose track went is still kept, paid for as it is: written and logged first.
    tracks.clear();
    modal.open = true;
    auto gone = host();
    {
        plix::log::Capture cap;
        deliver_impulse_response(modal, gone, view_state::IrJobResult{target, "gone hall", {}, view_state::GeneratedAudio{bytes_of(mono), "wav"}});
        EXPECT_TRUE(cap.contains("[ElevenLabs] IR saved to " + (*folder / "ir").string() + "/gone_hall_"));
    }
    EXPECT_TRUE(modal.open);
    EXPECT_EQ(modal.status, view_state::GenerationStatus::failed("Target track no longer exists."));
    std::size_t kept = 0;
    for (const auto& e : std::filesystem::directory_iterator(*folder / "ir"))
        if (e.path().filename().string().rfind("gone_hall_", 0) == 0) {
            ++kept;
            EXPECT_EQ(std::filesystem::file_size(e.path()), mono.size());
        }
    EXPECT_EQ(kept, 1u);

    // A file that cannot be written says why, in the system's own words.
    std::filesystem::remove_all(*folder / "ir");
    std::filesystem::create_directory_symlink("/proc", *folder / "ir");
    modal.open = true;
    plix::log::Capture cap;
    deliver_impulse_response(modal, gone, view_state::IrJobResult{target, "hall", {}, view_state::GeneratedAudio{bytes_of(mono), "wav"}});
    bool said = false;
    for (const auto& m : cap.messages())
        if (m.starts_with("[ElevenLabs] Failed to write IR " + (*folder / "ir").string() + "/hall_")) {
            said = true;
            EXPECT_EQ(m.find("write failed"), std::string::npos) << m;
            EXPECT_FALSE(m.ends_with(": ")) << m;
        }
    EXPECT_TRUE(said);
}

// A reply is audio only when it says so and its bytes are the format asked for: a body that is
// JSON, a web page, nothing, or a WAV cut short fails the job with the service's words, where a
// decoder handed it would have found some noise in it.
TEST_F(SoundDeliveryFolder, OnlyAReplyThatIsTheAudioAskedForBecomesAClip) {
    const std::string wav = sox_audio(root / "reply.wav", 44100, 1, 0.5);
    const std::string mp3 = sox_audio(root / "reply.mp3", 44100, 2, 0.5);
    ASSERT_FALSE(wav.empty());
    ASSERT_FALSE(mp3.empty());
    const std::string brackets(2u << 20, '[');
    struct Case {
        std::string name, format, content_type, body;
        std::string error;  // empty: the clip is loaded
    };
    const Case cases[] = {
        {"json", "pcm_44100", "application/json", R"({"detail":{"message":"Quota exceeded."}})", "API 200: Quota exceeded."},
        {"json brackets", "pcm_44100", "application/json; charset=utf-8", brackets, "API 200: " + brackets.substr(0, 240) + "\u2026"},
        {"html", "pcm_44100", "text/html", "<html><body>Service unavailable</body></html>",
         "API 200: <html><body>Service unavailable</body></html>"},
        {"empty", "pcm_44100", "audio/wav", "", "Invalid response from server."},
        {"truncated wav", "pcm_44100", "audio/wav", wav.substr(0, wav.size() / 2), "Invalid response from server."},
        {"wav header only", "pcm_44100", "audio/wav", wav.substr(0, 30), "Invalid response from server."},
        {"json as mp3", "mp3_44100_128", "audio/mpeg", brackets, "Invalid response from server."},
        {"wav as mp3", "mp3_44100_128", "audio/mpeg", wav, "Invalid response from server."},
        {"wav", "pcm_44100", "audio/wav", wav, ""},
        {"mp3", "mp3_44100_128", "audio/mpeg", mp3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::HttpTestServer server;
        test::ScriptedAnswer reply;
        reply.body = c.body;
        reply.headers = {{"Content-Type", c.content_type}};
        server.answer(reply);
        settings::elevenlabs::ElevenLabsSettings settings;
        settings.api_key = "xi";
        settings.base_url = server.base();
        services::elevenlabs::SoundGenerationRequest request;
        request.text = "rain";
        request.output_format = c.format;
        auto [tx, rx] = rt::bounded<view_state::SfxJobResult>(1);
        run_sfx_job(SfxJob{view_state::ClipSlotTarget{tracks[1].id, 0}, std::move(tx), settings, request, "rain"});
        auto message = rx.try_recv();
        ASSERT_TRUE(message);
        history.clear();
        loads.clear();
        modal.open = true;
        modal.status = view_state::GenerationStatus::busy();
        auto h = host();
        deliver_sound_effect(modal, h, std::move(*message));
        if (c.error.empty()) {
            EXPECT_EQ(loads.size(), 1u) << modal.status.error;
            EXPECT_EQ(history.size(), 1u);
            EXPECT_FALSE(modal.open);
        } else {
            EXPECT_TRUE(loads.empty());
            EXPECT_TRUE(history.empty());
            EXPECT_TRUE(modal.open);
            EXPECT_EQ(modal.status, view_state::GenerationStatus::failed(c.error));
        }
    }
}

TEST(SoundDeliveryNames, ImpulseResponseStemsAndPeakOverviews) {
    const std::vector<std::pair<std::string, std::string>> stems = {
        {"Große Halle \u2013 Nachhall", "Große_Halle___Nachhall"},
        {"!!!", ""},
        {"  small-room, wood ", "small-room__wood"},
        {std::string(50, 'a'), std::string(40, 'a')},
    };
    for (const auto& [prompt, stem] : stems) EXPECT_EQ(ir_stem(prompt), stem) << prompt;

    struct Case {
        std::size_t values, peaks;
    };
    for (const Case c : {Case{96000, 300}, Case{1000, 500}, Case{1, 0}, Case{3, 1}, Case{1799, 450}})
        EXPECT_EQ(peak_overview(std::vector<float>(c.values, 0.25f)).size(), c.peaks) << c.values;
    std::vector<float> samples = {0.1f, 9.0f, -0.7f, 9.0f, std::nanf(""), 0.0f};
    EXPECT_EQ(peak_overview(samples), (std::vector<float>{0.1f, 0.7f, 0.0f})) << "the first channel, NaN ignored";
}

}  // namespace
}  // namespace plix::elevenlabs_panel
