// One project of every kind of instrument, played live (opened by the workstation's loader into an
// engine on the test back end) and exported (the offline render of the project as the workstation
// snapshots it): the export must be the music the user heard.
#include "assets/shared_audio_pool.hpp"
#include "audio_engine/engine_core.hpp"
#include "core/callback_state.hpp"
#include "export/wav_export.hpp"
#include "mixbus/mix_bus.hpp"
#include "offline_render/render_master.hpp"
#include "project/command_sink.hpp"
#include "project/project_loader.hpp"
#include "project/snapshot.hpp"
#include "project_io/asset_paths.hpp"
#include "project_io/project_file.hpp"
#include "support/test_backend.hpp"
#include "synths/bass_synth/bass_synth.hpp"
#include "synths/polysynth/polysynth.hpp"
#include "synths/scratch_deck/scratch_deck.hpp"
#include "plugin_hosting/clap_fx.hpp"
#include "plix_test_record.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <unistd.h>

namespace plix::project {
namespace {

namespace fs = std::filesystem;
namespace cmd = commands::cmd;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint64_t kFrames = 96000;  // four beats at 120 BPM
constexpr std::size_t kBlock = 512;      // the offline render's block: both hear modulation at the same moments

struct Dir {
    fs::path path;
    Dir() {
        char tmpl[] = "/tmp/plix-live-export-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~Dir() { fs::remove_all(path); }
};

void write_sound(const fs::path& file, double seconds, const std::function<float(double)>& wave) {
    std::vector<float> samples;
    for (std::size_t i = 0; i < static_cast<std::size_t>(seconds * kRate); ++i) {
        const float v = wave(static_cast<double>(i) / kRate);
        samples.push_back(v);
        samples.push_back(0.8f * v);
    }
    wav_export::WavExportOptions o;
    o.sample_rate = kRate;
    o.sample_format = 2;
    ASSERT_TRUE(wav_export::write_wav(file.string(), samples, o).ok());
}

// An instrument's saved state with the given parameters set far from their defaults.
template <class Synth>
std::vector<std::uint8_t> patch(std::initializer_list<std::pair<std::uint32_t, float>> values) {
    Synth synth(static_cast<float>(kRate));
    for (auto [id, v] : values) synth.set_param(id, v);
    auto state = synth.save_state();
    EXPECT_TRUE(state.ok());
    return state.ok() ? state.value() : std::vector<std::uint8_t>{};
}

model::ArrangementClip notes_clip(std::initializer_list<std::tuple<double, double, std::uint8_t>> notes) {
    auto clip = model::ArrangementClip::make_default();
    clip.clip_type = model::ArrangementClipType::Midi;
    clip.length.samples = kFrames;
    for (auto [start, length, key] : notes) {
        model::Note n;
        n.start = start;
        n.duration = length;
        n.key = key;
        n.velocity = 100;
        clip.midi_notes.push_back(n);
    }
    return clip;
}

model::Track track(std::string name, std::string instrument) {
    auto t = model::Track::make_default();
    t.id = Uuid::new_v4();
    t.name = std::move(name);
    t.plugin_path = std::move(instrument);
    t.volume = 0.7f;
    t.playback_source = model::PlaybackSource::Arrangement;
    return t;
}

model::FxSlotData builtin(std::string type, std::vector<float> values = {}) {
    model::FxSlotData s;
    s.fx_type = std::move(type);
    s.values = std::move(values);
    return s;
}

model::FxSlotData plugin(const fs::path& path) {
    model::FxSlotData s;
    s.fx_type = "Script";
    s.plugin_path = path.string();
    return s;
}

struct LiveAndExport : ::testing::Test {
    Dir dir;
    fs::path file = dir.path / "song.plix";
    fs::path audio = project_io::audio_dir_for(file.string());
    settings::BrowserSettings browser;

    // A polysynth playing through [plug-in, filter, plug-in, delay] whose filter an LFO moves, a
    // bass synth, a Scratch Deck with its own sample, a sampler track, an audio clip and a track
    // without an instrument, each with its saved state far from the defaults.
    model::Project make_project() {
        fs::create_directories(audio);
        write_sound(audio / "scratch.wav", 1.0, [](double t) {
            return static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 330 * t) +
                                      0.2 * std::sin(2 * std::numbers::pi * 990 * t));
        });
        write_sound(audio / "hit.wav", 0.5, [](double t) {
            return static_cast<float>(0.6 * std::exp(-6 * t) * std::sin(2 * std::numbers::pi * 600 * t));
        });
        write_sound(audio / "loop.wav", 2.0, [](double t) {
            return static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 150 * t));
        });
        const fs::path swap = dir.path / "swap.plfx", shape = dir.path / "shape.plfx";
        std::ofstream(swap) << "@name: Swap\n@mode: audio\n@sample\nt = spl0 spl0 = spl1 * 0.9 spl1 = t * 0.6\n";
        std::ofstream(shape) << "@name: Shape\n@mode: audio\n@sample\nspl0 = spl0 - spl0 * spl0 * spl0 * 0.3\n";
        browser.allow(swap.string());
        browser.allow(shape.string());

        auto p = model::Project::make_default();
        p.name = "Every instrument";
        p.bpm = 120.0f;
        p.arrangement_mode = true;
        p.loop_region.enabled = false;

        auto poly = track("Poly", "builtin://polysynth");
        poly.plugin_state = patch<synths::polysynth::PolySynth>(
            {{15, 3}, {16, 900}, {17, 0.55f}, {21, 30}, {24, 200}, {9, 0.8f}, {36, 3}, {37, 0.4f},
             {52, 0.3f}, {68, 0.5f}, {112, 0.3f}, {115, 0.25f}});
        poly.arrangement.clips.push_back(notes_clip({{0.25, 1.0, 57}, {1.5, 1.5, 64}, {1.5, 1.5, 69}}));
        poly.fx_slots = {plugin(swap), builtin("Filter"), plugin(shape), builtin("Delay")};
        model::ModulatorData lfo;
        lfo.id = Uuid::new_v4().to_string();
        lfo.source_type = "lfo";
        lfo.name = "LFO 1";
        model::ModRoutingData to_filter;
        to_filter.target_type = "fx_param";
        to_filter.slot_index = 1;  // the filter: the second slot of the chain, after a plug-in
        to_filter.param_index = 0;
        to_filter.amount = 0.6f;
        lfo.routings.push_back(to_filter);
        poly.modulation_rack.push_back(lfo);
        p.tracks.push_back(poly);

        auto bass = track("Bass", "builtin://bass-synth");
        bass.plugin_state = patch<synths::bass_synth::BassSynth>(
            {{0, 3}, {15, 2}, {16, 400}, {17, 0.6f}, {18, 0.3f}, {24, 300}, {37, 0.3f}, {47, 40}, {48, 0},
             {68, 0.4f}});
        bass.arrangement.clips.push_back(notes_clip({{0.0, 0.75, 36}, {1.0, 0.5, 43}, {2.0, 1.5, 31}}));
        p.tracks.push_back(bass);

        auto deck = track("Deck", "builtin://scratch-deck");
        deck.plugin_state = patch<synths::scratch_deck::ScratchDeck>({{2, 0.3f}, {3, 0.8f}});
        deck.scratch_deck_sample = "scratch.wav";
        deck.arrangement.clips.push_back(notes_clip({{0.5, 1.0, 60}, {2.5, 1.0, 62}}));
        p.tracks.push_back(deck);

        auto sampled = track("Sampler", "");
        auto sampler = model::SamplerData::make_default();
        sampler.source_id = 7;  // the id of the run that saved it: the load gives it a new one
        sampler.source_path = "hit.wav";
        sampler.pitch_shift = 5;
        sampler.gain_db = -3.0f;
        sampler.envelope.release_ms = 50.0f;
        sampled.sampler = sampler;
        sampled.arrangement.clips.push_back(notes_clip({{0.0, 0.5, 60}, {1.0, 0.5, 67}, {3.0, 0.5, 72}}));
        p.tracks.push_back(sampled);

        auto clip_track = track("Audio", "");
        model::ArrangementClip loop;
        loop.clip_type = model::ArrangementClipType::Audio;
        loop.start_time.samples = 12000;
        loop.length.samples = 72000;
        loop.source_id = 9;
        loop.source_path = "loop.wav";
        clip_track.arrangement.clips.push_back(loop);
        clip_track.fx_slots = {builtin("EQ"), plugin(swap)};
        clip_track.fx_slots[1].bypass = true;  // a bypassed plug-in stays bypassed in both
        p.tracks.push_back(clip_track);

        p.tracks.push_back(track("Empty", ""));
        return p;
    }

    // Opened as the workstation opens it, into an engine on the test back end, and played;
    // `before_play` runs once the project is loaded, before the transport starts.
    std::vector<float> live(ProjectState& state, std::shared_ptr<assets::SharedAudioPool> pool,
                            const std::function<void(core::TestBackend&)>& before_play = {}) {
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        auto [gtx, grx] = rt::unbounded<rt::Garbage>();
        auto [mtx, mrx] = rt::unbounded<rt::Garbage>();
        core::EngineCoreOptions o;
        o.sample_rate = kRate;
        o.buffer_size = kBlock;
        o.pool_wait_bound = std::chrono::seconds(30);
        auto bus = std::make_unique<mixbus::MixBus>();
        bus->configure(kRate);
        bus->grow_buffers(4096);
        o.mix_bus = std::move(bus);
        o.audio_pool = pool->holder();
        o.mixbus_gc_tx = std::move(mtx);
        auto built = core::build_core(std::move(rx), std::move(gtx), std::move(o));
        EXPECT_TRUE(built.ok());
        if (!built.ok()) return {};
        built.value().cells->master_volume.store(1.0f);
        core::TestBackend backend(2, 4096);
        (void)backend.start(std::move(built.value().callback));

        LoadServices services;
        services.browser_settings = &browser;
        services.sample_rate = kRate;
        services.audio_pool = pool;
        services.asset_wait = std::chrono::milliseconds(0);
        services.return_bus_wait = std::chrono::milliseconds(0);
        services.factories.run_job = [](std::function<void()> job) { job(); };
        ChannelSink sink(tx);
        EXPECT_TRUE(load_project_file(state, file.string(), services, sink).ok());
        if (before_play) before_play(backend);

        auto capture = std::make_shared<commands::CaptureBuffer>();
        capture->samples.reserve(ftr_export::offline_reservation(kFrames));
        (void)tx.send(commands::EngineCommand{cmd::StartExportCapture{capture, 0, kFrames}});
        (void)tx.send(commands::EngineCommand{cmd::SetPlayheadPosition{0}});
        (void)tx.send(commands::EngineCommand{cmd::Play{}});
        for (int i = 0; i < 1000 && !backend.state()->cells->capture_done.load(); ++i) backend.pump(kBlock);
        std::lock_guard lock(capture->mutex);
        return capture->samples;
    }

    // The project as the workstation hands it to the export, rendered offline.
    std::vector<float> exported(const ProjectState& state, std::shared_ptr<assets::SharedAudioPool> pool) {
        PluginStates states;
        for (const auto& t : state.tracks) states.push_back(t.kept_plugin_state);
        auto snapshot = build_project_snapshot_local(state, states, {&browser, nullptr});
        auto capture = std::make_shared<commands::CaptureBuffer>();
        capture->samples.reserve(ftr_export::offline_reservation(kFrames));
        auto st = ftr_export::render_master(snapshot, pool, kRate, nodes::PluginHostMode::InProcess, 0, kFrames, 1.0f,
                                            0, capture, std::make_shared<std::atomic<std::uint64_t>>(0),
                                            std::make_shared<std::atomic<bool>>(false), browser, file);
        EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error());
        std::lock_guard lock(capture->mutex);
        return capture->samples;
    }
};

double energy(const std::vector<float>& x) {
    double e = 0.0;
    for (float v : x) e += static_cast<double>(v) * v;
    return e;
}

TEST_F(LiveAndExport, TheExportOfAProjectOfEveryInstrumentIsWhatTheLiveEnginePlayed) {
    std::ofstream(file) << project_io::project_text(make_project());
    auto pool = std::make_shared<assets::SharedAudioPool>();
    ProjectState state;
    const auto heard = live(state, pool);
    ASSERT_EQ(heard.size(), 2 * kFrames);
    ASSERT_EQ(state.tracks.size(), 6u);
    EXPECT_FALSE(state.untrusted_pending) << "both scripts are allowed";
    EXPECT_TRUE(state.tracks[2].scratch_sample_label.has_value()) << "the Scratch Deck plays its own sample live";

    const auto written = exported(state, pool);
    ASSERT_EQ(written.size(), heard.size());
    std::vector<float> difference(heard.size());
    for (std::size_t i = 0; i < heard.size(); ++i) difference[i] = written[i] - heard[i];
    const double signal = energy(heard);
    ASSERT_GT(signal, 1.0) << "the project is heard";
    const double db = 10.0 * std::log10(std::max(energy(difference), 1e-300) / signal);
    EXPECT_LT(db, -90.0);
}

// The CLAP test plug-ins' own record of calls, through the same (never unloaded) library.
plix_test_record& clap_record() {
    static plix_test_record* r = [] {
        void* lib = dlopen(PLIX_TEST_CLAP_PATH, RTLD_NOW | RTLD_NODELETE);
        EXPECT_NE(lib, nullptr) << dlerror();
        return reinterpret_cast<plix_test_record* (*)()>(dlsym(lib, "plix_test_record_get"))();
    }();
    return *r;
}
int seen(const int& counter) { return __atomic_load_n(&counter, __ATOMIC_ACQUIRE); }

// Pumps silent buffers until `done`, for as long as a loaded machine may need.
bool pump_until(core::TestBackend& backend, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        backend.pump(kBlock);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The test plug-ins' state: their gain and cutoff as two doubles.
std::vector<std::uint8_t> test_plugin_state(double gain, double cutoff) {
    const double v[2] = {gain, cutoff};
    std::vector<std::uint8_t> bytes(sizeof v);
    std::memcpy(bytes.data(), v, sizeof v);
    return bytes;
}
double state_gain(const std::vector<std::uint8_t>& bytes) {
    double v[2] = {0.0, 0.0};
    if (bytes.size() == sizeof v) std::memcpy(v, bytes.data(), sizeof v);
    return v[0];
}

TEST_F(LiveAndExport, PlugInStatesTheUserSetAreSavedReopenedAndExportedAsTheLiveEnginePlaysThem) {
    const std::string synth = std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.synth";
    const std::string gain = std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.gain";
    browser.allow(PLIX_TEST_CLAP_PATH);  // the file: both plug-ins in it
    auto p = model::Project::make_default();
    p.bpm = 120.0f;
    p.arrangement_mode = true;
    p.loop_region.enabled = false;
    auto keys = track("Keys", synth);
    keys.arrangement.clips.push_back(notes_clip({{0.25, 1.0, 57}, {1.5, 1.5, 64}}));
    model::FxSlotData fx;
    fx.fx_type = "Clap";
    fx.plugin_path = gain;
    keys.fx_slots = {fx};
    p.tracks.push_back(keys);
    std::ofstream(file) << project_io::project_text(p);

    // 1. Opened at the plug-ins' defaults; the user loads a preset into the instrument and turns
    // the effect's gain down, then saves.
    auto pool = std::make_shared<assets::SharedAudioPool>();
    {
        ProjectState session;
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        auto [gtx, grx] = rt::unbounded<rt::Garbage>();
        auto [mtx, mrx] = rt::unbounded<rt::Garbage>();
        core::EngineCoreOptions o;
        o.sample_rate = kRate;
        o.buffer_size = kBlock;
        auto bus = std::make_unique<mixbus::MixBus>();
        bus->configure(kRate);
        bus->grow_buffers(4096);
        o.mix_bus = std::move(bus);
        o.audio_pool = pool->holder();
        o.mixbus_gc_tx = std::move(mtx);
        auto built = core::build_core(std::move(rx), std::move(gtx), std::move(o));
        ASSERT_TRUE(built.ok());
        core::TestBackend backend(2, 4096);
        (void)backend.start(std::move(built.value().callback));
        LoadServices services;
        services.browser_settings = &browser;
        services.sample_rate = kRate;
        services.audio_pool = pool;
        services.asset_wait = std::chrono::milliseconds(0);
        services.return_bus_wait = std::chrono::milliseconds(0);
        services.factories.run_job = [](std::function<void()> job) { job(); };
        ChannelSink sink(tx);
        ASSERT_TRUE(load_project_file(session, file.string(), services, sink).ok());

        (void)tx.send(commands::EngineCommand{cmd::LoadInstrumentState{test_plugin_state(0.5, 700.0), 0}});
        (void)tx.send(commands::EngineCommand{cmd::SetTrackEffectParam{0, 0, 0, 0.25f}});
        // A moment later, as a user saves: both plug-ins' own threads have taken the changes.
        auto instrument_gain = [&] {
            auto [reply, answer] = rt::reply_channel<std::optional<std::vector<std::uint8_t>>>();
            (void)tx.send(commands::EngineCommand{cmd::GetInstrumentState{std::move(reply), 0}});
            backend.pump(kBlock);
            auto got = answer.try_recv();
            return got && *got ? state_gain(**got) : 0.0;
        };
        auto effect_gain = [&] {
            auto [reply, answer] = rt::reply_channel<std::vector<commands::EffectStateAnswer>>();
            (void)tx.send(commands::EngineCommand{cmd::GetEffectStates{std::move(reply), {}, commands::prepare_effect_state_answer(1)}});
            backend.pump(kBlock);
            auto got = answer.try_recv();
            return got && got->size() == 1 ? state_gain((*got)[0].saved) : 0.0;
        };
        ASSERT_TRUE(pump_until(backend, [&] { return instrument_gain() == 0.5 && effect_gain() == 0.25; }));

        // The save asks the engine, which answers from its audio thread while the device plays.
        std::atomic<bool> saving{true};
        std::thread device([&] {
            while (saving.load()) {
                backend.pump(kBlock);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::vector<std::string> unanswered;
        auto snapshot = build_project_snapshot(session, sink, {&browser, nullptr}, save_state_wait, &unanswered);
        saving = false;
        device.join();
        EXPECT_TRUE(unanswered.empty()) << unanswered.front();
        std::ofstream(file) << project_io::project_text(snapshot);
    }

    // 2. The file carries the states the user set.
    auto reread = project_io::read_project_file(file.string());
    ASSERT_TRUE(reread.ok()) << reread.error();
    const auto& saved = reread.value().tracks.at(0);
    ASSERT_TRUE(saved.plugin_state);
    EXPECT_EQ(state_gain(*saved.plugin_state), 0.5);
    ASSERT_EQ(saved.fx_slots.size(), 1u);
    EXPECT_EQ(state_gain(plugin_hosting::clap_fx_state_bytes(saved.fx_slots[0].values)), 0.25);

    // 3. Reopened and played once both plug-ins hold their states, and exported: the same music.
    ProjectState state;
    auto& record = clap_record();
    const int loads = seen(record.state_load_calls);
    const auto heard = live(state, pool, [&](core::TestBackend& backend) {
        EXPECT_TRUE(pump_until(backend, [&] { return seen(record.state_load_calls) >= loads + 2; }))
            << "the instrument and the effect load their saved states";
    });
    ASSERT_EQ(heard.size(), 2 * kFrames);
    const auto written = exported(state, pool);
    ASSERT_EQ(written.size(), heard.size());
    std::vector<float> difference(heard.size());
    for (std::size_t i = 0; i < heard.size(); ++i) difference[i] = written[i] - heard[i];
    const double signal = energy(heard);
    ASSERT_GT(signal, 1.0) << "the synthesizer is heard";
    EXPECT_LT(10.0 * std::log10(std::max(energy(difference), 1e-300) / signal), -90.0);

    // At the defaults it plays about eight times louder: the states are what is heard.
    auto capture = std::make_shared<commands::CaptureBuffer>();
    capture->samples.reserve(ftr_export::offline_reservation(kFrames));
    ASSERT_TRUE(ftr_export::render_master(p, pool, kRate, nodes::PluginHostMode::InProcess, 0, kFrames, 1.0f, 0, capture,
                                          std::make_shared<std::atomic<std::uint64_t>>(0),
                                          std::make_shared<std::atomic<bool>>(false), browser, file)
                    .ok());
    std::lock_guard lock(capture->mutex);
    ASSERT_EQ(capture->samples.size(), heard.size());
    EXPECT_NEAR(std::sqrt(energy(heard) / energy(capture->samples)), 0.125, 0.01);
}

}  // namespace
}  // namespace plix::project
