// A knob turned on a plug-in instrument, then the project saved: whatever the format, in process
// or in the plug-in host, playing or stopped, at a short or a long period, and however soon after
// the turn the save comes, the state the save takes holds the turn, and the project reopened with
// it exports what it plays. The engine runs on the test back end with the workstation's mix stage,
// and the save asks as the project's state collection does: again a little later for as long as
// the answer is "not yet".
#include "../support/test_backend.hpp"
#include "audio_engine/engine_core.hpp"
#include "commands/engine_command.hpp"
#include "core/callback_state.hpp"
#include "mixbus/mix_bus.hpp"
#include "nodes/instrument_factory.hpp"
#include "offline_render/push_project.hpp"
#include "offline_render/render_master.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace plix;
using namespace std::chrono_literals;
namespace cmd = plix::commands::cmd;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t rate = 48000;

struct Environment : ::testing::Environment {
    std::filesystem::path dir() const {
        return std::filesystem::temp_directory_path() / ("plix_knob_save_" + std::to_string(getpid()));
    }
    void SetUp() override {
        setenv("PLIX_PLUGIN_HOST", PLIX_PLUGIN_HOST_BINARY, 1);
        std::filesystem::create_directories(dir());
        setenv("XDG_CONFIG_HOME", dir().c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir()); }
};
const auto* env = ::testing::AddGlobalTestEnvironment(new Environment);

struct Format {
    const char* label;
    std::string path;
    // The LV2 test plug-in is an amplifier: as an instrument it passes on the silence it is given.
    bool sounds;
};

const Format formats[] = {
    {"CLAP", std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.synth", true},
    {"VST3", std::string(PLIX_TEST_VST3_BUNDLE) + "::506c785453796e746800000000000001", true},
    {"LV2", std::string(PLIX_TEST_LV2_BUNDLE) + "::urn:plix:test:lv2", false},
};

// A project of one arrangement track whose instrument is the plug-in, with a clip under the whole
// test: the instrument runs while the transport plays, and not while it is stopped.
model::Project project_of(const std::string& plugin_path) {
    auto p = model::Project::make_default();
    auto t = model::Track::make_default();
    t.id = Uuid::new_v4();
    t.plugin_path = plugin_path;
    t.playback_source = model::PlaybackSource::Arrangement;
    auto clip = model::ArrangementClip::make_default();
    clip.clip_type = model::ArrangementClipType::Midi;
    clip.start_time.samples = 0;
    clip.length.samples = 3600ull * rate;
    model::Note note;
    note.start = 0.0;
    note.duration = 3600.0;
    note.key = 60;
    note.velocity = 100;
    clip.midi_notes.push_back(note);
    t.arrangement.clips.push_back(clip);
    p.tracks.push_back(std::move(t));
    return p;
}

// `plugin_path` and the folder or file it names, trusted.
settings::BrowserSettings trusting(const std::string& plugin_path) {
    settings::BrowserSettings trust;
    trust.allow(plugin_path);
    trust.allow(plugin_path.substr(0, plugin_path.find("::")));
    return trust;
}

// The engine as the workstation runs it, the project loaded as the workstation loads it.
struct Engine {
    commands::CommandSender tx;
    rt::GarbageReceiver gc_rx, mixbus_gc_rx;
    core::TestBackend backend{2, 4096};
    size_t period;

    Engine(size_t period_frames, const model::Project& project, nodes::PluginHostMode mode) : period(period_frames) {
        auto [ctx, crx] = rt::unbounded<commands::EngineCommand>();
        auto [gtx, grx] = rt::unbounded<rt::Garbage>();
        auto [mtx, mrx] = rt::unbounded<rt::Garbage>();
        tx = std::move(ctx);
        gc_rx = std::move(grx);
        mixbus_gc_rx = std::move(mrx);
        core::EngineCoreOptions o;
        o.sample_rate = rate;
        o.buffer_size = static_cast<uint32_t>(period);
        // A loaded machine must not make the pool give up on the instrument's job.
        o.pool_wait_bound = std::chrono::seconds(30);
        auto mix = std::make_unique<mixbus::MixBus>();
        mix->configure(rate);
        mix->grow_buffers(2 * period);
        o.mix_bus = std::move(mix);
        o.mixbus_gc_tx = std::move(mtx);
        auto core = core::build_core(std::move(crx), std::move(gtx), std::move(o));
        if (!core.ok()) throw std::runtime_error(core.error());
        (void)backend.start(std::move(core.value().callback));
        ftr_export::push_project(project, tx, rate, mode, trusting(project.tracks.at(0).plugin_path));
        (void)tx.send(commands::EngineCommand{cmd::SetPlayheadPosition{0}});
    }
    ~Engine() {
        backend.stop();
        while (gc_rx.try_recv()) {
        }
        while (mixbus_gc_rx.try_recv()) {
        }
    }
    void send(commands::EngineCommand c) { (void)tx.send(std::move(c)); }
    void pump_frames(size_t frames) {
        for (size_t done = 0; done < frames; done += period) backend.pump(period);
    }

    // The track's state, asked for as a save does; none when the bound ran out.
    std::optional<std::vector<uint8_t>> saved_state() {
        const auto limit = Clock::now() + 30s;
        while (Clock::now() < limit) {
            auto [reply, answer] = rt::reply_channel<std::optional<std::vector<uint8_t>>>();
            send(cmd::GetInstrumentState{std::move(reply), 0});
            backend.pump(period);
            if (auto got = answer.try_recv(); got && *got) return std::move(**got);
            std::this_thread::sleep_for(2ms);
        }
        return std::nullopt;
    }

    // `frames` played from the start, from the frame at which the start comes out (later than
    // Play by the latency the mix compensates).
    std::vector<float> play(size_t frames) {
        send(cmd::SetPlayheadPosition{0});
        send(cmd::Play{});
        std::vector<float> out;
        size_t late = 0;
        while (out.size() < 2 * (frames + late)) {
            const auto block = backend.pump(period);
            out.insert(out.end(), block.begin(), block.end());
            if (const auto* bus = dynamic_cast<const mixbus::MixBus*>(backend.state()->mix_bus.get()))
                late = static_cast<size_t>(bus->output_latency());
        }
        return std::vector<float>(out.begin() + static_cast<std::ptrdiff_t>(2 * late),
                                  out.begin() + static_cast<std::ptrdiff_t>(2 * (late + frames)));
    }
};

// The first `frames` of `project`'s offline export, before dither.
std::vector<float> exported(const model::Project& project, nodes::PluginHostMode mode, size_t frames) {
    auto capture = std::make_shared<commands::CaptureBuffer>();
    capture->samples.reserve(ftr_export::offline_reservation(frames));
    const auto st = ftr_export::render_master(project, nullptr, rate, mode, 0, frames, 0, capture,
                                              std::make_shared<std::atomic<std::uint64_t>>(0),
                                              std::make_shared<std::atomic<bool>>(false),
                                              trusting(project.tracks.at(0).plugin_path));
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error());
    std::lock_guard lock(capture->mutex);
    return capture->samples;
}

double energy(const std::vector<float>& x) {
    double e = 0.0;
    for (float v : x) e += static_cast<double>(v) * v;
    return e;
}

// The energy of the difference from `heard`, in dB relative to the energy of `heard`.
double difference_db(const std::vector<float>& other, const std::vector<float>& heard) {
    double e = 0.0;
    for (size_t i = 0; i < heard.size(); ++i) {
        const double d = (i < other.size() ? other[i] : 0.0f) - heard[i];
        e += d * d;
    }
    return 10.0 * std::log10(std::max(e, 1e-300) / energy(heard));
}

// A node of the format in process, used only to read a state back the way a reopened project
// does: the state is loaded, applied on the plug-in's own thread, and its parameter read.
struct Reader {
    nodes::InstrumentNodePtr node;
    std::optional<float> value_in(const std::vector<uint8_t>& state, uint32_t id) {
        if (!node->load_state(state).ok()) return std::nullopt;
        const auto limit = Clock::now() + 30s;
        while (node->state_pending() && Clock::now() < limit) std::this_thread::sleep_for(1ms);
        if (node->state_pending()) return std::nullopt;
        std::vector<float> buffer(2 * 64, 0.0f);
        nodes::ProcessArgs a;
        a.buffer = buffer;
        a.sample_rate = static_cast<float>(rate);
        node->process(a);  // takes the values the load read back
        return node->get_param(id);
    }
};

std::optional<nodes::InstrumentParameter> gain_of(const nodes::InstrumentNode& node) {
    for (const auto& p : node.parameters())
        if (p.name == "Gain") return p;
    return std::nullopt;
}

}  // namespace

TEST(KnobSave, ASaveAnyTimeAfterAKnobTurnHoldsTheTurn) {
    for (const auto& f : formats) {
        auto made = nodes::create_plugin_node(f.path, nodes::PluginHostMode::InProcess, rate);
        ASSERT_TRUE(made.ok()) << f.label << ": " << made.error();
        Reader reader{std::move(made).value()};
        for (const auto mode : {nodes::PluginHostMode::InProcess, nodes::PluginHostMode::Sandbox}) {
            for (const bool playing : {true, false}) {
                for (const size_t period : {size_t{128}, size_t{2048}}) {
                    SCOPED_TRACE(std::string(f.label) + (mode == nodes::PluginHostMode::Sandbox ? " sandboxed" : " in process") +
                                 (playing ? ", playing" : ", stopped") + ", period " + std::to_string(period));
                    const auto gain = gain_of(*reader.node);
                    ASSERT_TRUE(gain);
                    Engine e(period, project_of(f.path), mode);
                    if (playing) e.send(cmd::Play{});
                    e.pump_frames(rate / 10);
                    int turn = 0;
                    std::vector<uint8_t> last;
                    for (const int ms : {0, 16, 100, 1000}) {
                        SCOPED_TRACE("saved " + std::to_string(ms) + " ms after the turn");
                        // A value of its own for every turn, none of them the default.
                        const float value = static_cast<float>(gain->min + (0.15 + 0.2 * ++turn) * (gain->max - gain->min));
                        e.send(cmd::SetInstrumentParam{0, gain->index, value});
                        e.pump_frames(static_cast<size_t>(ms) * rate / 1000);
                        const auto state = e.saved_state();
                        ASSERT_TRUE(state) << "the save got an answer";
                        const auto held = reader.value_in(*state, gain->index);
                        ASSERT_TRUE(held) << "the state loads";
                        EXPECT_NEAR(*held, value, 1e-4);
                        last = *state;
                    }
                    // For each format, mode and transport, at one period: the project reopened
                    // with the last save exports what it plays.
                    if (period != 2048) continue;
                    constexpr size_t frames = rate / 2;
                    auto project = project_of(f.path);
                    project.tracks[0].plugin_state = last;
                    // Heard, at a fader a user leaves up, as the export hears it.
                    project.arrangement_mode = true;
                    project.tracks[0].volume = 0.7f;
                    Engine reopened(period, project, mode);
                    const auto heard = reopened.play(frames);
                    const auto written = exported(project, mode, frames);
                    ASSERT_EQ(written.size(), heard.size());
                    if (!f.sounds) {
                        EXPECT_LT(energy(heard), 1e-6);
                        EXPECT_LT(energy(written), 1e-6) << "the export is as silent as the engine";
                        continue;
                    }
                    ASSERT_GT(energy(heard), 1.0) << "the instrument is heard";
                    EXPECT_LT(difference_db(written, heard), -90.0) << "the export plays what the engine played";
                }
            }
        }
    }
}
