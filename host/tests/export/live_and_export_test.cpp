// One project of every kind of instrument and effect, played live (opened by the workstation's
// loader into an engine on the test back end, heard at its output) and rendered offline three ways
// (the project as the workstation snapshots it, the window's export job, and plix_render_wav on
// the saved file): every render must be the music the user heard, at the master volume heard.
#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"

#include "app/plix_app.hpp"
#include "app/update_logic/freeze_job.hpp"
#include "app/update_logic/modulator_requests.hpp"
#include "assets/audio_pool.hpp"
#include "assets/shared_audio_pool.hpp"
#include "audio_engine/engine_core.hpp"
#include "export_jobs/export_jobs.hpp"
#include "core/callback_state.hpp"
#include "export/wav_export.hpp"
#include "mixbus/mix_bus.hpp"
#include "offline_render/project_audio.hpp"
#include "offline_render/render_master.hpp"
#include "project/command_sink.hpp"
#include "project/fx_loading.hpp"
#include "project/pool_source.hpp"
#include "project/project_loader.hpp"
#include "project/snapshot.hpp"
#include "project_io/asset_paths.hpp"
#include "project_io/project_file.hpp"
#include "support/test_backend.hpp"
#include "synths/bass_synth/bass_synth.hpp"
#include "synths/polysynth/polysynth.hpp"
#include "synths/scratch_deck/scratch_deck.hpp"
#include "synths/zirka/storage.hpp"
#include "model/drum_pattern.hpp"
#include "plugin_hosting/clap_fx.hpp"
#include "plix_test_record.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <numbers>
#include <unistd.h>

namespace plix::project {
namespace {

namespace fs = std::filesystem;
namespace cmd = commands::cmd;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint64_t kFrames = 96000;  // four beats at 120 BPM
constexpr std::size_t kBlock = 512;      // the offline render's block: both hear modulation at the same moments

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

const std::string clap_synth = std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.synth";
const std::string clap_gain = std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.gain";
const std::string clap_latency = std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.latency";

model::FxSlotData clap(const std::string& spec, std::vector<float> values = {}) {
    model::FxSlotData s;
    s.fx_type = "Clap";
    s.plugin_path = spec;
    s.values = std::move(values);
    return s;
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

// Waits until `done`, pumping silent buffers when there is a back end to pump, for as long as a
// loaded machine may need.
bool wait_until(const std::function<bool()>& done, core::TestBackend* backend = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (backend) backend->pump(kBlock);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
bool pump_until(core::TestBackend& backend, const std::function<bool()>& done) { return wait_until(done, &backend); }

double energy(const std::vector<float>& x) {
    double e = 0.0;
    for (float v : x) e += static_cast<double>(v) * v;
    return e;
}

// The energy of the difference from `heard`, in dB relative to the energy of `heard`.
double difference_db(const std::vector<float>& other, const std::vector<float>& heard) {
    std::vector<float> difference(heard.size());
    for (std::size_t i = 0; i < heard.size() && i < other.size(); ++i) difference[i] = other[i] - heard[i];
    return 10.0 * std::log10(std::max(energy(difference), 1e-300) / energy(heard));
}

std::vector<float> read_wav(const fs::path& path) {
    auto d = assets::AudioPool::decode_file(path.string());
    EXPECT_TRUE(d) << (d ? "" : d.error());
    if (!d) return {};
    EXPECT_EQ(d->channels, 2u);
    EXPECT_EQ(d->sample_rate, kRate);
    return d->samples;
}

// plix_render_wav on the saved file, as a user runs it: the first `frames` frames, in float
// without dither, trusting what the user's browser settings trust.
std::vector<float> render_tool(const fs::path& project, const fs::path& out, std::uint64_t frames) {
    const std::string line = std::string(PLIX_RENDER_WAV_PROGRAM) + " '" + project.string() + "' '" + out.string() +
                             "' --bits 32 --dither 0 --end " + std::to_string(frames) + " 2>&1";
    std::string said;
    FILE* p = ::popen(line.c_str(), "r");
    EXPECT_NE(p, nullptr);
    if (!p) return {};
    std::array<char, 4096> buf;
    while (std::fgets(buf.data(), buf.size(), p)) said += buf.data();
    const int status = ::pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    EXPECT_EQ(said.find("Holding back"), std::string::npos) << said;
    return read_wav(out);
}

// A project opened as the workstation opens it, into an engine on the test back end.
struct LiveSession {
    ProjectState state;
    std::optional<commands::CommandSender> tx;
    std::optional<rt::GarbageReceiver> gc;
    std::optional<rt::GarbageReceiver> mixbus_gc;
    std::shared_ptr<core::EngineShared> cells;
    core::TestBackend backend{2, 4096};
    std::optional<ChannelSink> sink;

    void send(commands::EngineCommand c) { (void)tx->send(std::move(c)); }
    void play_from_start() {
        send(commands::EngineCommand{cmd::SetPlayheadPosition{0}});
        send(commands::EngineCommand{cmd::Play{}});
    }
    std::vector<float> pump(std::size_t blocks) { return backend.pump_many(blocks, kBlock); }
};

// Pumps `session`'s back end on a thread of its own, as a device plays, keeping what it plays,
// until the returned stop is called; the stop gives what was played.
class Device {
public:
    explicit Device(LiveSession& session)
        : thread_([this, &session] {
              while (!done_.load()) {
                  const auto block = session.backend.pump(kBlock);
                  played_.insert(played_.end(), block.begin(), block.end());
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          }) {}
    ~Device() { (void)stop(); }
    std::vector<float> stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        return std::move(played_);
    }

private:
    std::atomic<bool> done_{false};
    std::vector<float> played_;
    std::thread thread_;
};

struct LiveAndExport : test::ConfigFolder {
    fs::path file;
    fs::path audio;
    settings::BrowserSettings browser;
    // The hosting mode the workstation loads, freezes and exports with: in the sandbox only the
    // plug-in instruments run in a child, the plug-in inserts stay in process.
    nodes::PluginHostMode host_mode = nodes::PluginHostMode::InProcess;

    void SetUp() override {
        test::ConfigFolder::SetUp();
        file = root / "song.plix";
        audio = project_io::audio_dir_for(file.string());
    }

    // A polysynth playing through [plug-in, filter, plug-in, delay] whose filter an LFO moves, a
    // bass synth, a Scratch Deck with its own sample, a sampler track, an audio clip through an
    // EQ, a plug-in synthesizer arpeggiated through a plug-in gain and an insert that reports
    // latency, and a track without an instrument, each with its saved state far from the
    // defaults. The trust it needs goes into the user's settings, which every program reads.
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
        const fs::path swap = root / "swap.plfx", shape = root / "shape.plfx";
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

        auto keys = track("Keys", clap_synth);
        keys.plugin_state = test_plugin_state(0.5, 700.0);
        keys.arrangement.clips.push_back(notes_clip({{0.0, 2.0, 57}, {0.0, 2.0, 64}, {2.5, 1.0, 60}}));
        model::MidiFxSlotData arp;
        arp.fx_type = model::MidiFxType::of(model::MidiFxKind::Arpeggiator);
        arp.parameters = {0.25f, 2.0f, 0.0f, 0.5f};  // sixteenths over two octaves, half gate
        keys.midi_fx.push_back(arp);
        keys.fx_slots = {clap(clap_gain, plugin_hosting::clap_fx_values(clap_gain, test_plugin_state(0.25, 1000.0))),
                         clap(clap_latency)};
        p.tracks.push_back(keys);
        browser.allow(PLIX_TEST_CLAP_PATH);  // the file: all three plug-ins in it

        p.tracks.push_back(track("Empty", ""));
        settings::BrowserSettings::save(browser);
        return p;
    }

    // The drum synthesizer playing a launched session clip, a kick on every sixteenth: it follows
    // the transport of the engine that plays it.
    static model::Project drum_session() {
        auto p = model::Project::make_default();
        p.bpm = 120.0f;
        p.arrangement_mode = false;
        auto t = track("Drums", "builtin://zirka");
        t.playback_source = model::PlaybackSource::Session;
        auto pattern = zirkan::Pattern::make_default();
        for (auto& ch : pattern.channels) ch.length = 0;
        pattern.channels[0].length = 16;
        for (std::size_t s = 0; s < 16; ++s) pattern.channels[0].steps[s].trigger = true;
        auto clip = model::Clip::make_default();
        clip.length = 4.0;
        clip.zirka_pattern_bytes = zirkan::encode_zirka_pattern(pattern);
        t.clips.push_back(clip);
        synths::zirka::ZirkaState state;
        state.patches.fill(synths::zirka::DrumPatch::make_default());
        state.patches_b = state.patches;
        state.pattern = pattern;
        state.clip_patterns.emplace_back(0, pattern);
        t.plugin_state = synths::zirka::encode_state(state);
        p.tracks.push_back(std::move(t));
        return p;
    }

    // Everything whose sound a save, a reopen or an export could lose at once: the drum
    // synthesizer's launched clip with steps at even chance and random modulators on its volume,
    // the CLAP test synthesizer arpeggiated through the CLAP gain, and a second CLAP synthesizer
    // track frozen into `pool`; with random sources, notes drawn at random by a MIDI effect and by
    // a sequenced effect's MIDI row on both synthesizer tracks.
    model::Project mixed_project(const std::shared_ptr<assets::SharedAudioPool>& pool, bool random_modulators) {
        browser.allow(PLIX_TEST_CLAP_PATH);
        settings::BrowserSettings::save(browser);
        auto p = drum_session();
        auto& drums = p.tracks[0];
        {
            auto state = synths::zirka::decode_state(*drums.plugin_state);
            EXPECT_TRUE(state);
            for (auto* pattern : {&state->pattern, &state->clip_patterns.at(0).second})
                for (std::size_t st = 0; st < 16; ++st) pattern->channels[0].steps[st].probability = 0.5f;
            drums.plugin_state = synths::zirka::encode_state(*state);
            drums.clips[0].zirka_pattern_bytes = zirkan::encode_zirka_pattern(state->pattern);
        }
        for (auto [kind, amount] :
             {std::pair{"random", -0.4f}, std::pair{"marbles", -0.3f}, std::pair{"markov", -0.3f},
              std::pair{"cellular", -0.1f}, std::pair{"granular", -0.1f}, std::pair{"tidal", -0.1f},
              std::pair{"lorenz", -0.1f}, std::pair{"orbital", -0.1f}}) {
            if (!random_modulators) break;
            model::ModulatorData m;
            m.id = Uuid::new_v4().to_string();
            m.source_type = kind;
            m.name = kind;
            model::ModRoutingData to_volume;
            to_volume.target_type = "track_volume";
            to_volume.amount = amount;
            m.routings.push_back(to_volume);
            drums.modulation_rack.push_back(m);
        }

        auto keys = track("Keys", clap_synth);
        keys.plugin_state = test_plugin_state(0.5, 700.0);
        keys.arrangement.clips.push_back(notes_clip({{0.0, 2.0, 57}, {0.0, 2.0, 64}, {2.5, 1.0, 60}}));
        model::MidiFxSlotData arp;
        arp.fx_type = model::MidiFxType::of(model::MidiFxKind::Arpeggiator);
        arp.parameters = {0.25f, 2.0f, 0.0f, 0.5f};
        keys.midi_fx.push_back(arp);
        // Notes drawn at random after the arpeggio, here and on the frozen track.
        const model::MidiFxSlotData random_notes{model::MidiFxType::of(model::MidiFxKind::Random), false,
                                                 {12, 0, 40, 0, 0, 1, 0, 0, 0}};
        if (random_modulators) keys.midi_fx.push_back(random_notes);
        // And by a random effect in a MIDI row of a sequenced effect, switched step by step.
        model::FxSlotData rows;
        rows.fx_type = "Sequenced FX";
        model::SequencedFxGridData grid;
        grid.step_count = 4;
        grid.step_length_beats = 0.25;
        model::SequencedFxRowData random_row;
        random_row.row_kind = "midi";
        random_row.midi_fx_type = model::MidiFxType::of(model::MidiFxKind::Random);
        random_row.base_values = {12, 0, 40, 0, 0, 1, 0, 0, 0};
        for (const bool active : {true, true, false, true}) random_row.grid.push_back({active, std::nullopt});
        grid.rows.push_back(random_row);
        rows.sequenced_grid = grid;
        keys.fx_slots = {clap(clap_gain, plugin_hosting::clap_fx_values(clap_gain, test_plugin_state(0.5, 1000.0)))};
        if (random_modulators) keys.fx_slots.push_back(rows);
        p.tracks.push_back(keys);

        auto lead = track("Lead", clap_synth);
        lead.plugin_state = test_plugin_state(0.3, 1000.0);
        lead.pan = 0.6f;
        lead.arrangement.clips.push_back(notes_clip({{0.5, 0.75, 69}, {1.5, 0.75, 76}}));
        if (random_modulators) lead.midi_fx.push_back(random_notes), lead.fx_slots.push_back(rows);
        app::update_logic::FreezeJob job;
        job.project_seed = p.random_seed;
        job.track = lead;
        job.track_name = lead.name;
        job.bpm = p.bpm;
        job.sample_rate = static_cast<float>(kRate);
        job.loop_frames = lead.arrangement.clips[0].length.samples;
        job.pool = pool;
        job.host_mode = host_mode;
        job.make_instrument = PluginFactories::make_default().instrument;
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        job.command_tx = tx;
        app::update_logic::freeze_worker(std::move(job));
        auto sent = rx.try_recv();
        const auto* freeze = sent ? sent->get_if<cmd::FreezeTrack>() : nullptr;
        EXPECT_NE(freeze, nullptr) << "the track freezes";
        if (freeze) {
            lead.frozen = true;
            lead.freeze_pre_fader = true;
            lead.freeze_asset_id = freeze->freeze_asset_id;
            lead.freeze_loop_frames = freeze->freeze_loop_frames;
        }
        p.tracks.push_back(lead);
        return p;
    }

    void mixed_round_trip(bool random_modulators, nodes::PluginHostMode mode = nodes::PluginHostMode::InProcess);

    // `session` played from the start, its drum clip launched, for kFrames from the frame at
    // which the song's start comes out.
    static std::vector<float> play_launched(LiveSession& session) {
        session.play_from_start();
        session.send(commands::EngineCommand{cmd::LaunchClipNow{0, 0}});
        session.state.tracks.at(0).data.active_clip_index = 0;  // as the launcher's feedback marks it
        std::vector<float> out;
        std::uint64_t late = 0;
        while (out.size() < 2 * (kFrames + late)) {
            const auto block = session.backend.pump(kBlock);
            out.insert(out.end(), block.begin(), block.end());
            if (const auto* bus = dynamic_cast<const mixbus::MixBus*>(session.backend.state()->mix_bus.get()))
                late = bus->output_latency();
        }
        return std::vector<float>(out.begin() + static_cast<std::ptrdiff_t>(2 * late),
                                  out.begin() + static_cast<std::ptrdiff_t>(2 * (late + kFrames)));
    }

    // Before play: the plug-in synthesizer and gain have taken their saved states on their own
    // threads (counted from `loads`).
    static std::function<void(core::TestBackend&)> saved_states_taken(int loads) {
        return [loads](core::TestBackend& backend) {
            EXPECT_TRUE(pump_until(backend, [&] { return seen(clap_record().state_load_calls) >= loads + 2; }))
                << "the plug-in instrument and effect load their saved states";
        };
    }

    // `file` opened into an engine on the test back end, as the workstation opens it, and left
    // stopped; `before_play` runs once it is loaded.
    std::unique_ptr<LiveSession> open_live(std::shared_ptr<assets::SharedAudioPool> pool,
                                           const std::function<void(core::TestBackend&)>& before_play = {}) {
        auto session = std::make_unique<LiveSession>();
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        auto [gtx, grx] = rt::unbounded<rt::Garbage>();
        auto [mtx, mrx] = rt::unbounded<rt::Garbage>();
        session->tx.emplace(tx);
        session->gc.emplace(std::move(grx));
        session->mixbus_gc.emplace(std::move(mrx));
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
        if (!built.ok()) return nullptr;
        session->cells = built.value().cells;
        (void)session->backend.start(std::move(built.value().callback));

        LoadServices services;
        services.browser_settings = &browser;
        services.sample_rate = kRate;
        services.audio_pool = pool;
        services.host_mode = host_mode;
        services.asset_wait = std::chrono::milliseconds(0);
        services.return_bus_wait = std::chrono::milliseconds(0);
        services.factories.run_job = [](std::function<void()> job) { job(); };
        session->sink.emplace(tx);
        EXPECT_TRUE(load_project_file(session->state, file.string(), services, *session->sink).ok());
        if (before_play) before_play(session->backend);
        return session;
    }

    // What the export window is handed by the workstation for `session`, whose transport it sees
    // in `playing`.
    export_jobs::ExportHost export_host(LiveSession& session, std::shared_ptr<assets::SharedAudioPool> pool, bool* playing) {
        export_jobs::ExportHost h;
        h.has_engine = true;
        h.send = [&session](commands::EngineCommand c) { return !session.tx->try_send(std::move(c)).has_value(); };
        h.sample_rate = kRate;
        h.timeline_rate = kRate;
        h.audio_pool = std::move(pool);
        h.bpm = 120.0f;
        h.trust = &browser;
        h.tracks = &session.state.tracks;
        h.is_playing = playing;
        h.project_path = file;
        h.host_mode = host_mode;
        h.state_timeout = std::chrono::seconds(30);
        h.build_snapshot = [this, &session](PluginStates states) {
            states.resize(session.state.tracks.size());
            for (std::size_t i = 0; i < states.size(); ++i)
                if (!states[i]) states[i] = session.state.tracks[i].kept_plugin_state;
            return build_project_snapshot_local(session.state, states, {&browser, nullptr});
        };
        return h;
    }

    // The export window's offline export of the first four beats in float without dither, run to
    // its end while `session` is pumped as a device plays it; the file's bytes, and what the
    // device played meanwhile.
    std::pair<std::string, std::vector<float>> export_from_window(LiveSession& session,
                                                                  std::shared_ptr<assets::SharedAudioPool> pool,
                                                                  bool& playing, bool arrangement,
                                                                  const fs::path& out) {
        export_jobs::ExportJobs jobs;
        export_jobs::ExportSettings s;
        s.bit_depth = 32;
        s.dither_enabled = false;
        s.start_beat = 0.0;
        s.end_beat = 4.0;  // kFrames at 120 BPM
        s.tail_seconds = 0.0;
        auto host = export_host(session, std::move(pool), &playing);
        host.arrangement_view_shown = arrangement;
        Device device(session);
        export_jobs::start_offline_export(jobs, s, host, out);
        EXPECT_TRUE(jobs.offline_render_running);
        EXPECT_TRUE(wait_until([&] { return jobs.offline_done->load(); })) << "the export ends";
        auto played = device.stop();
        export_jobs::poll_jobs(jobs, s, host, false);
        EXPECT_TRUE(jobs.finished_written);
        std::ifstream in(out, std::ios::binary);
        return {std::string(std::istreambuf_iterator<char>(in), {}), std::move(played)};
    }

    // Opened as the workstation opens it, into an engine on the test back end, and played: what
    // the device plays, from the frame at which the song's start comes out (later than the play
    // command by the chains' latency that the engine reports, given in `latency`). `before_play`
    // runs once the project is loaded, before the transport starts.
    std::vector<float> live(ProjectState& state, std::shared_ptr<assets::SharedAudioPool> pool,
                            const std::function<void(core::TestBackend&)>& before_play = {},
                            std::uint64_t* latency = nullptr) {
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

        (void)tx.send(commands::EngineCommand{cmd::SetPlayheadPosition{0}});
        (void)tx.send(commands::EngineCommand{cmd::Play{}});
        std::vector<float> out;
        std::uint64_t late = 0;
        while (out.size() < 2 * (kFrames + late)) {
            const auto block = backend.pump(kBlock);
            out.insert(out.end(), block.begin(), block.end());
            if (const auto* bus = dynamic_cast<const mixbus::MixBus*>(backend.state()->mix_bus.get()))
                late = bus->output_latency();
        }
        if (latency) *latency = late;
        return std::vector<float>(out.begin() + static_cast<std::ptrdiff_t>(2 * late),
                                  out.begin() + static_cast<std::ptrdiff_t>(2 * (late + kFrames)));
    }

    // `project` rendered offline at the sample rate the test plays, its audio read from its folder.
    std::vector<float> rendered_offline(model::Project project) {
        auto pool = std::make_shared<assets::SharedAudioPool>();
        ftr_export::load_project_audio(project, *pool, kRate, audio);
        auto capture = std::make_shared<commands::CaptureBuffer>();
        capture->samples.reserve(ftr_export::offline_reservation(kFrames));
        auto st = ftr_export::render_master(project, pool, kRate, nodes::PluginHostMode::InProcess, 0, kFrames, 0,
                                            capture, std::make_shared<std::atomic<std::uint64_t>>(0),
                                            std::make_shared<std::atomic<bool>>(false), browser, file);
        EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error());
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
        auto st = ftr_export::render_master(snapshot, pool, kRate, nodes::PluginHostMode::InProcess, 0, kFrames, 0,
                                            capture, std::make_shared<std::atomic<std::uint64_t>>(0),
                                            std::make_shared<std::atomic<bool>>(false), browser, file);
        EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error());
        std::lock_guard lock(capture->mutex);
        return capture->samples;
    }
};

TEST_F(LiveAndExport, TheExportAndTheRenderToolPlayAProjectOfEveryKindAsTheLiveEngineDid) {
    auto p = make_project();
    p.master_volume = 0.6f;  // away from a new project's
    std::ofstream(file) << project_io::project_text(p);
    auto pool = std::make_shared<assets::SharedAudioPool>();
    ProjectState state;
    std::uint64_t latency = 0;
    const auto heard = live(state, pool, saved_states_taken(seen(clap_record().state_load_calls)), &latency);
    ASSERT_EQ(heard.size(), 2 * kFrames);
    ASSERT_EQ(state.tracks.size(), 7u);
    EXPECT_FALSE(state.untrusted_pending) << "the scripts and the plug-ins are allowed";
    EXPECT_TRUE(state.tracks[2].scratch_sample_label.has_value()) << "the Scratch Deck plays its own sample live";
    EXPECT_GE(latency, 32u) << "the insert's latency is compensated live";
    ASSERT_GT(energy(heard), 1.0) << "the project is heard";

    const auto written = exported(state, pool);
    ASSERT_EQ(written.size(), heard.size());
    EXPECT_LT(difference_db(written, heard), -90.0) << "the snapshot rendered offline";

    const auto rendered = render_tool(file, root / "tool.wav", kFrames);
    ASSERT_EQ(rendered.size(), heard.size());
    EXPECT_LT(difference_db(rendered, heard), -90.0) << "plix_render_wav";
}

// The user turns the master down in the window, saves, opens the project again and exports it:
// the window's export, plix_render_wav on the saved file and the engine playing that file all
// play it at the volume the user set.
TEST_F(LiveAndExport, TheMasterVolumeTheUserSetIsSavedReopenedAndPlayedByEveryRender) {
    env.set("PLIX_AUDIO_BACKEND", "null");
    std::ofstream(file) << project_io::project_text(make_project());
    test::MemorySecretStore store;
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    app::StartupServices services;
    services.secret_store = &store;
    app::PlixApp app(tx, std::move(rx), std::move(services));
    ASSERT_NE(app.engine_link.engine, nullptr) << "the null back end starts";
    ASSERT_EQ(app.engine_link.sample_rate, kRate);
    app.prefs.app.autosave_enabled = false;
    ASSERT_TRUE(open_project(app, file.string()).ok());
    EXPECT_EQ(app.document.state.master_volume, 0.8f) << "a file that keeps no master volume plays as before";

    // What the top bar's volume knob does, then Save, New and Open.
    app.document.state.master_volume = 0.5f;
    (void)app.engine_link.command_tx.try_send(commands::EngineCommand{cmd::SetMasterVolume{0.5f}});
    app.document.mark_dirty();
    ASSERT_TRUE(save_project(app, file.string()).ok());
    new_project(app);
    EXPECT_EQ(app.document.state.master_volume, 0.8f);
    const int loads = seen(clap_record().state_load_calls);
    ASSERT_TRUE(open_project(app, file.string()).ok());
    EXPECT_EQ(app.document.state.master_volume, 0.5f) << "the master volume survives a save and a reopen";
    EXPECT_TRUE(wait_until([&] { return seen(clap_record().state_load_calls) >= loads + 2; }))
        << "the reopened plug-ins take their saved states";

    app.exporting.export_settings.bit_depth = 32;
    app.exporting.export_settings.dither_enabled = false;
    app.exporting.export_settings.start_beat = 0.0;
    app.exporting.export_settings.end_beat = 4.0;  // kFrames at 120 BPM
    app.exporting.export_settings.tail_seconds = 0.0;
    auto host = app::export_host(app);
    const fs::path exported_file = root / "window.wav";
    export_jobs::start_offline_export(app.exporting.export_jobs, app.exporting.export_settings, host, exported_file);
    ASSERT_TRUE(app.exporting.export_jobs.offline_render_running);
    EXPECT_TRUE(wait_until([&] { return app.exporting.export_jobs.offline_done->load(); })) << "the export ends";
    ASSERT_TRUE(app.exporting.export_jobs.offline_written->load());
    const auto windowed = read_wav(exported_file);
    app.document.state.project_dirty = false;

    const auto rendered = render_tool(file, root / "tool.wav", kFrames);
    auto pool = std::make_shared<assets::SharedAudioPool>();
    ProjectState state;
    const auto heard = live(state, pool, saved_states_taken(seen(clap_record().state_load_calls)));
    ASSERT_EQ(heard.size(), 2 * kFrames);
    ASSERT_EQ(windowed.size(), heard.size());
    ASSERT_EQ(rendered.size(), heard.size());
    EXPECT_LT(difference_db(windowed, heard), -90.0) << "the window's export";
    EXPECT_LT(difference_db(rendered, heard), -90.0) << "plix_render_wav";

    // That is the volume the user set: the saved song played at unity is twice as loud.
    auto saved = project_io::read_project_file(file.string());
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved.value().master_volume, 0.5f);
    saved.value().master_volume = 1.0f;
    const auto unity = rendered_offline(std::move(saved).value());
    ASSERT_EQ(unity.size(), heard.size());
    EXPECT_NEAR(std::sqrt(energy(heard) / energy(unity)), 0.5, 0.01);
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
    ASSERT_TRUE(ftr_export::render_master(p, pool, kRate, nodes::PluginHostMode::InProcess, 0, kFrames, 0, capture,
                                          std::make_shared<std::atomic<std::uint64_t>>(0),
                                          std::make_shared<std::atomic<bool>>(false), browser, file)
                    .ok());
    std::lock_guard lock(capture->mutex);
    ASSERT_EQ(capture->samples.size(), heard.size());
    EXPECT_NEAR(std::sqrt(energy(heard) / energy(capture->samples)), 0.125, 0.01);
}

// The user exports while the song plays: the song goes on sounding at the device as it would
// have without the export, the transport keeps running, and the file is the one an export made
// while stopped writes. An arranged song of every kind of track, and the drum synthesizer's
// launched clip, whose steps follow the transport.
TEST_F(LiveAndExport, AnOfflineExportWhileTheSongPlaysLeavesTheOutputAndTheTransportAlone) {
    struct Case {
        const char* name;
        bool session;
        int clap_states;  // the saved states the CLAP plug-ins take before play
    };
    for (const Case c : {Case{"arranged", false, 2}, Case{"drum session", true, 0}}) {
        SCOPED_TRACE(c.name);
        auto p = c.session ? drum_session() : make_project();
        p.loop_region = {0.0, 4.0, true};  // the live song plays on for as long as the export takes
        std::ofstream(file) << project_io::project_text(p);
        auto pool = std::make_shared<assets::SharedAudioPool>();
        auto& record = clap_record();
        auto states_taken = [&](int loads) {
            return [&record, loads, &c](core::TestBackend& backend) {
                EXPECT_TRUE(pump_until(backend, [&] { return seen(record.state_load_calls) >= loads + c.clap_states; }));
            };
        };
        auto live = open_live(pool, states_taken(seen(record.state_load_calls)));
        auto alone = open_live(pool, states_taken(seen(record.state_load_calls)));
        ASSERT_TRUE(live && alone);
        for (auto* s : {live.get(), alone.get()}) {
            s->play_from_start();
            if (!c.session) continue;
            s->send(commands::EngineCommand{cmd::LaunchClipNow{0, 0}});
            s->state.tracks.at(0).data.active_clip_index = 0;  // as the launcher's feedback marks it
        }
        bool playing = true;
        const auto before = live->pump(32);
        ASSERT_GT(energy(before), 1.0) << "the song is heard";
        ASSERT_LT(difference_db(alone->pump(32), before), -90.0) << "the two engines play the same song";

        auto [while_playing, played] = export_from_window(*live, pool, playing, !c.session, root / "playing.wav");
        ASSERT_GE(played.size(), 2 * kBlock);
        const auto heard_alone = alone->pump(played.size() / (2 * kBlock));
        ASSERT_EQ(played.size(), heard_alone.size());
        EXPECT_GT(energy(played), 0.5 * energy(heard_alone)) << "the output keeps its level during the export";
        EXPECT_LT(difference_db(played, heard_alone), -90.0) << "the song sounds as it does without an export";
        EXPECT_TRUE(playing) << "the window leaves the transport playing";
        EXPECT_TRUE(live->cells->playing.load()) << "the engine's transport plays on";

        live->send(commands::EngineCommand{cmd::Stop{}});
        (void)live->pump(8);
        playing = false;
        auto [while_stopped, quiet] = export_from_window(*live, pool, playing, !c.session, root / "stopped.wav");
        ASSERT_GT(while_stopped.size(), 2 * kFrames * sizeof(float));
        EXPECT_TRUE(while_playing == while_stopped) << "the file does not depend on the transport";
    }
}

// The whole mixed project, as a user makes it and comes back to it: knobs turned while stopped
// and while playing, saved at once, reopened; the reopened song plays live and exports to the
// same samples before dither, and so it does again when it is opened a second time.
void LiveAndExport::mixed_round_trip(bool random_modulators, nodes::PluginHostMode mode) {
    host_mode = mode;
    const bool sandboxed = mode == nodes::PluginHostMode::Sandbox;
    if (sandboxed) env.set("PLIX_PLUGIN_HOST", std::string(PLIX_PLUGIN_HOST_BINARY));
    auto pool = std::make_shared<assets::SharedAudioPool>();
    {
        auto p = mixed_project(pool, random_modulators);
        ASSERT_TRUE(p.tracks.at(2).freeze_asset_id);
        const EnginePoolSource source(pool);
        auto written = project_io::write_project(p, file.string(), source);
        ASSERT_TRUE(written.ok()) << written.error();
    }
    auto& record = clap_record();
    auto states_taken = [&record, sandboxed](int loads) {
        return [&record, loads, sandboxed](core::TestBackend& backend) {
            EXPECT_TRUE(pump_until(backend, [&] { return seen(record.state_load_calls) >= loads + (sandboxed ? 1 : 2); }))
                << "the plug-in instrument and effect take their saved states";
            (void)backend.pump_many(16, kBlock);
        };
    };
    // In the sandbox the instrument loads its state in the child, out of the record's sight; a
    // save is answered once the plug-in holds the latest load, so an answer says the child has
    // taken it, and that the record counts the insert's load alone.
    auto opened = [&](std::shared_ptr<assets::SharedAudioPool> into) {
        const int loads = seen(record.state_load_calls);
        auto session = open_live(std::move(into), states_taken(loads));
        if (session && sandboxed) {
            EXPECT_TRUE(pump_until(session->backend, [&] {
                auto [reply, answer] = rt::reply_channel<std::optional<std::vector<std::uint8_t>>>();
                session->send(commands::EngineCommand{cmd::GetInstrumentState{std::move(reply), 1}});
                session->backend.pump(kBlock);
                auto got = answer.try_recv();
                return got && *got;
            })) << "the sandboxed instrument takes its saved state";
            EXPECT_EQ(seen(record.state_load_calls), loads + 1) << "only the insert runs in process";
        }
        return session;
    };

    // The user turns the gain insert down while stopped and the synthesizer's gain while it
    // plays, and saves at once.
    {
        auto session = opened(pool);
        ASSERT_TRUE(session);
        session->send(commands::EngineCommand{cmd::SetTrackEffectParam{1, 0, 0, 0.25f}});
        (void)session->pump(4);
        (void)play_launched(*session);
        session->send(commands::EngineCommand{cmd::SetInstrumentParam{1, 0, 0.8f}});
        std::atomic<bool> saving{true};
        std::thread device([&] {
            while (saving.load()) {
                session->backend.pump(kBlock);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::vector<std::string> unanswered;
        auto snapshot = build_project_snapshot(session->state, *session->sink, {&browser, nullptr}, save_state_wait,
                                               &unanswered);
        saving = false;
        device.join();
        EXPECT_TRUE(unanswered.empty()) << unanswered.front();
        const EnginePoolSource source(pool);
        auto written = project_io::write_project(snapshot, file.string(), source);
        ASSERT_TRUE(written.ok()) << written.error();
    }
    auto saved = project_io::read_project_file(file.string());
    ASSERT_TRUE(saved.ok()) << saved.error();
    ASSERT_TRUE(saved.value().tracks.at(1).plugin_state);
    EXPECT_NEAR(state_gain(*saved.value().tracks[1].plugin_state), 0.8, 1e-6) << "the turn made while playing";
    EXPECT_EQ(state_gain(plugin_hosting::clap_fx_state_bytes(saved.value().tracks[1].fx_slots.at(0).values)), 0.25)
        << "the turn made while stopped";
    EXPECT_TRUE(saved.value().tracks.at(2).frozen);

    std::vector<float> first_heard;
    std::string first_file;
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening == 0 ? "first reopening" : "second reopening");
        auto reopened_pool = std::make_shared<assets::SharedAudioPool>();
        auto session = opened(reopened_pool);
        ASSERT_TRUE(session);
        ASSERT_TRUE(session->state.tracks.at(2).data.frozen);
        const auto heard = play_launched(*session);
        ASSERT_GT(energy(heard), 1.0) << "the song is heard";
        session->send(commands::EngineCommand{cmd::Stop{}});
        (void)session->pump(8);
        bool playing = false;
        const fs::path out = root / ("export-" + std::to_string(opening) + ".wav");
        auto [bytes, played] = export_from_window(*session, reopened_pool, playing, false, out);
        const auto written = read_wav(out);
        ASSERT_EQ(written.size(), heard.size());
        EXPECT_LT(difference_db(written, heard), -90.0) << "the export plays the song as the engine did";
        if (opening == 0) {
            first_heard = heard;
            first_file = bytes;
        } else {
            EXPECT_LT(difference_db(heard, first_heard), -90.0) << "the song plays as it did when first reopened";
            EXPECT_TRUE(bytes == first_file) << "the export writes the file it wrote when first reopened";
        }
    }
}


TEST_F(LiveAndExport, AMixedProjectSavedAfterKnobTurnsPlaysAndExportsAlikeEachTimeItIsReopened) {
    mixed_round_trip(false);
}

// Every kind of modulator that draws at random runs while the song stands, from the moment the
// engine makes them, and the MIDI effects draw notes: the song played from its start still
// hears them as its export does, the frozen track included.
TEST_F(LiveAndExport, AMixedProjectWithRandomModulatorsPlaysAndExportsAlike) { mixed_round_trip(true); }

// The same project with the plug-in instruments in the plug-in host, the live one, the frozen
// one's freeze and the export's each in a child of its own, and the plug-in insert in process.
TEST_F(LiveAndExport, AMixedProjectOfSandboxedAndInProcessPlugInsPlaysAndExportsAlikeEachTimeItIsReopened) {
    mixed_round_trip(true, nodes::PluginHostMode::Sandbox);
}

// A random modulator the user adds on the drums' volume while the song stands: its first play
// sounds as the export of the project it is now part of.
TEST_F(LiveAndExport, ARandomModulatorAddedByHandPlaysFirstAsTheExportRendersIt) {
    std::ofstream(file) << project_io::project_text(drum_session());
    auto pool = std::make_shared<assets::SharedAudioPool>();
    auto session = open_live(pool);
    ASSERT_TRUE(session);
    auto& rack = session->state.tracks.at(0).modulators;
    const commands::RackLocation at{0, 0};
    const auto id = app::update_logic::add_modulator(rack, at, static_cast<std::uint8_t>(model::ModSourceKind::Random),
                                                "Random", model::OwnerInstrument{}, *session->tx,
                                                session->state.random_seed);
    ASSERT_FALSE(id.is_nil());
    model::LiveModTarget volume;
    volume.kind = model::LiveModTarget::Kind::TrackVolume;
    ASSERT_TRUE(app::update_logic::add_mod_routing(rack.back().routings, id, at, volume, *session->tx));
    (void)session->pump(8);
    const auto heard = play_launched(*session);
    ASSERT_GT(energy(heard), 1.0) << "the drums are heard";
    const auto written = exported(session->state, pool);
    ASSERT_EQ(written.size(), heard.size());
    EXPECT_LT(difference_db(written, heard), -90.0) << "the export plays the modulator as the first play did";
}

}  // namespace
}  // namespace plix::project
