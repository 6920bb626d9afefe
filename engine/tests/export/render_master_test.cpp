// The offline master render end to end: a project file read from disk, its audio loaded into a
// pool, rendered through a private engine core and written as a WAV file, checked sample by
// sample and with outside tools (sox, sndfile-info, soxi, ffmpeg).
#include "wav_file.hpp"

#include "assets/shared_audio_pool.hpp"
#include "base/log.hpp"
#include "commands/effect_chain_commands.hpp"
#include "commands/engine_command.hpp"
#include "commands/mixer_commands.hpp"
#include "../support/test_backend.hpp"
#include "core/callback_state.hpp"
#include "audio_engine/engine_core.hpp"
#include "builtin_fx/factory.hpp"
#include "export/wav_export.hpp"
#include "mixbus/master_section.hpp"
#include "mixbus/mix_bus.hpp"
#include "model/value_bounds.hpp"
#include "nodes/instrument_factory.hpp"
#include "offline_render/freeze_render.hpp"
#include "offline_render/project_audio.hpp"
#include "offline_render/push_project.hpp"
#include "offline_render/render_master.hpp"
#include "project_convert/effect_slots.hpp"
#include "project_io/project_file.hpp"
#include "rt/thread.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include <sched.h>

namespace plix::ftr_export {
namespace {

namespace fs = std::filesystem;
namespace cmd = commands::cmd;

constexpr std::uint32_t kRate = 48000;

std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.find("2>") == std::string::npos ? (command + " 2>&1").c_str() : command.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
    ::pclose(p);
    return out;
}

double rms_difference(const std::vector<float>& a, const std::vector<float>& b);

struct Fixture : ::testing::Test {
    fs::path dir = fs::temp_directory_path() /
                   ("plix_ftr_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::shared_ptr<assets::SharedAudioPool> pool = std::make_shared<assets::SharedAudioPool>();
    settings::BrowserSettings trust;

    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    std::string file(const std::string& name) const { return (dir / name).string(); }

    // A stereo sine made by sox, two seconds long, at -12 dBFS.
    std::string make_sine(const std::string& name, double hz, double gain_db = -12.0) {
        const auto path = file(name);
        run("sox -n -r 48000 -c 2 -b 32 -e floating-point " + path + " synth 2 sine " + std::to_string(hz) + " gain " +
            std::to_string(gain_db));
        return path;
    }

    // One audio track playing the file from `at` samples on the arrangement, written to a
    // project file and read back.
    model::Project project_with_clip(const std::string& audio, std::uint64_t at, std::uint64_t frames = 96000) {
        auto p = model::Project::make_default();
        p.master_volume = 1.0f;  // the master at unity: the file holds the mix as the tracks make it
        p.arrangement_mode = true;
        auto t = model::Track::make_default();
        t.id = Uuid::new_v4();
        t.name = "Sine";
        t.volume = 1.0f;
        model::ArrangementClip clip;
        clip.start_time.samples = at;
        clip.length.samples = frames;
        clip.source_path = fs::path(audio).filename().string();
        clip.clip_type = model::ArrangementClipType::Audio;
        t.arrangement.clips.push_back(clip);
        p.tracks.push_back(std::move(t));
        return p;
    }

    model::Project saved_and_loaded(const model::Project& p) {
        const auto path = file("song.plix");
        std::ofstream(path) << project_io::project_text(p);
        auto back = project_io::read_project_file(path);
        EXPECT_TRUE(back.ok()) << (back.ok() ? "" : back.error());
        auto project = std::move(back).value();
        load_project_audio(project, *pool, kRate, dir);
        return project;
    }

    std::vector<float> render(const model::Project& p, std::uint64_t start, std::uint64_t end, std::uint64_t preroll) {
        auto capture = std::make_shared<commands::CaptureBuffer>();
        capture->samples.reserve(offline_reservation(end - start));
        auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
        auto stop = std::make_shared<std::atomic<bool>>(false);
        auto st = render_master(p, pool, kRate, nodes::PluginHostMode::InProcess, start, end, preroll, capture,
                                progress, stop, trust);
        EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error());
        EXPECT_EQ(progress->load(), end - start);
        std::lock_guard lock(capture->mutex);
        return capture->samples;
    }

    // An engine on the test back end with `p` loaded, played in blocks of 256 frames; `backend`
    // stays empty when the engine cannot be built.
    struct Live {
        commands::CommandSender tx;
        rt::GarbageReceiver gc, mix_gc;
        std::optional<core::EngineCore> core;
        std::unique_ptr<core::TestBackend> backend;

        // The level of [12000, 60000) played from the start, the transport stopped after it.
        double level() {
            auto capture = std::make_shared<commands::CaptureBuffer>();
            capture->samples.reserve(offline_reservation(48000));
            (void)tx.send(commands::EngineCommand{cmd::StartExportCapture{capture, 12000, 60000}});
            (void)tx.send(commands::EngineCommand{cmd::SetPlayheadPosition{0}});
            (void)tx.send(commands::EngineCommand{cmd::Play{}});
            backend->pump(256);
            for (int i = 0; i < 100000 && !backend->state()->cells->capture_done.load(); ++i) backend->pump(256);
            (void)tx.send(commands::EngineCommand{cmd::Stop{}});
            backend->pump(256);
            std::lock_guard lock(capture->mutex);
            return rms_difference(capture->samples, std::vector<float>(capture->samples.size(), 0.0f));
        }
    };
    Live live(const model::Project& p) {
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        auto [gtx, grx] = rt::unbounded<rt::Garbage>();
        auto [mtx, mrx] = rt::unbounded<rt::Garbage>();
        core::EngineCoreOptions o;
        o.sample_rate = kRate;
        o.buffer_size = 256;
        o.pool_wait_bound = std::chrono::seconds(30);
        auto bus = std::make_unique<mixbus::MixBus>();
        bus->configure(kRate);
        bus->grow_buffers(4096);
        o.mix_bus = std::move(bus);
        o.audio_pool = pool->holder();
        o.mixbus_gc_tx = std::move(mtx);
        Live l{std::move(tx), std::move(grx), std::move(mrx), {}, {}};
        auto core = core::build_core(std::move(rx), std::move(gtx), std::move(o));
        if (!core.ok()) return l;
        l.core.emplace(std::move(core.value()));
        l.backend = std::make_unique<core::TestBackend>(2, 4096);
        (void)l.backend->start(std::move(l.core->callback));
        push_project(p, l.tx, kRate, nodes::PluginHostMode::InProcess, trust);
        return l;
    }

    // The same window captured by an engine on the test back end in blocks of 256 frames, as the
    // real-time bounce captures it.
    std::vector<float> bounce(const model::Project& p, std::uint64_t start, std::uint64_t end, std::uint64_t preroll,
                              std::uint32_t block = 256) {
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        auto [gtx, grx] = rt::unbounded<rt::Garbage>();
        auto [mtx, mrx] = rt::unbounded<rt::Garbage>();
        core::EngineCoreOptions o;
        o.sample_rate = kRate;
        o.buffer_size = block;
        o.pool_wait_bound = std::chrono::seconds(30);
        auto bus = std::make_unique<mixbus::MixBus>();
        bus->configure(kRate);
        bus->grow_buffers(4096);
        o.mix_bus = std::move(bus);
        o.audio_pool = pool->holder();
        o.mixbus_gc_tx = std::move(mtx);
        auto core = core::build_core(std::move(rx), std::move(gtx), std::move(o));
        EXPECT_TRUE(core.ok());
        core::TestBackend backend(2, 4096);
        (void)backend.start(std::move(core.value().callback));
        push_project(p, tx, kRate, nodes::PluginHostMode::InProcess, trust);
        auto capture = std::make_shared<commands::CaptureBuffer>();
        capture->samples.reserve(offline_reservation(end - start));
        (void)tx.send(commands::EngineCommand{cmd::StartExportCapture{capture, start, end}});
        (void)tx.send(commands::EngineCommand{cmd::SetPlayheadPosition{start > preroll ? start - preroll : 0}});
        (void)tx.send(commands::EngineCommand{cmd::Play{}});
        for (int i = 0; i < 100000 && !backend.state()->cells->capture_done.load(); ++i) backend.pump(block);
        std::lock_guard lock(capture->mutex);
        return capture->samples;
    }

    // The window [start, end) played `times` times by one engine on the test back end in blocks
    // of `block` frames, as a musician plays it: the engine first stands `idle` blocks with the
    // project loaded, and stands as long again between plays.
    std::vector<std::vector<float>> plays(const model::Project& p, std::uint64_t end, std::uint32_t block,
                                          std::size_t times, std::size_t idle, std::uint64_t start = 0) {
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        auto [gtx, grx] = rt::unbounded<rt::Garbage>();
        auto [mtx, mrx] = rt::unbounded<rt::Garbage>();
        core::EngineCoreOptions o;
        o.sample_rate = kRate;
        o.buffer_size = block;
        o.pool_wait_bound = std::chrono::seconds(30);
        auto bus = std::make_unique<mixbus::MixBus>();
        bus->configure(kRate);
        bus->grow_buffers(4096);
        o.mix_bus = std::move(bus);
        o.audio_pool = pool->holder();
        o.mixbus_gc_tx = std::move(mtx);
        auto core = core::build_core(std::move(rx), std::move(gtx), std::move(o));
        EXPECT_TRUE(core.ok());
        core::TestBackend backend(2, 4096);
        (void)backend.start(std::move(core.value().callback));
        push_project(p, tx, kRate, nodes::PluginHostMode::InProcess, trust);
        std::vector<std::vector<float>> out;
        for (std::size_t play = 0; play < times; ++play) {
            for (std::size_t i = 0; i < idle; ++i) backend.pump(block);
            auto capture = std::make_shared<commands::CaptureBuffer>();
            capture->samples.reserve(offline_reservation(end - start));
            (void)tx.send(commands::EngineCommand{cmd::StartExportCapture{capture, start, end}});
            (void)tx.send(commands::EngineCommand{cmd::SetPlayheadPosition{start}});
            (void)tx.send(commands::EngineCommand{cmd::Play{}});
            backend.pump(block);  // takes the commands, the last play's finished capture with them
            for (int i = 0; i < 100000 && !backend.state()->cells->capture_done.load(); ++i) backend.pump(block);
            (void)tx.send(commands::EngineCommand{cmd::Stop{}});
            backend.pump(block);
            std::lock_guard lock(capture->mutex);
            out.push_back(capture->samples);
        }
        return out;
    }
};

double rms_difference(const std::vector<float>& a, const std::vector<float>& b) {
    double sum = 0;
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return std::sqrt(sum / std::max<std::size_t>(n, 1));
}

TEST_F(Fixture, FloatExportEqualsTheSourceThroughFaderPanLawAndClipper) {
    const auto audio = make_sine("sine.wav", 440.0);
    const auto project = saved_and_loaded(project_with_clip(audio, kRate));
    ASSERT_NE(project.tracks[0].arrangement.clips[0].source_id, 0u);
    const auto captured = render(project, kRate, kRate + 48000, kRate / 2);
    ASSERT_EQ(captured.size(), 2u * 48000);

    auto o = wav_export::WavExportOptions{};
    o.sample_format = 2;
    ASSERT_TRUE(wav_export::write_wav(file("out.wav"), captured, o).ok());
    const auto out = test::read_wav(file("out.wav")).samples();
    ASSERT_EQ(out.size(), captured.size());

    const auto* asset = pool->load()->find(project.tracks[0].arrangement.clips[0].source_id);
    ASSERT_NE(asset, nullptr);
    const auto& src = *asset->samples;
    const float centre = std::sqrt(0.5f);
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const float expected = mixbus::soft_clip(src[i] * centre);
        if (std::fabs(out[i] - expected) > 1e-6f) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(std::fabs(out[2 * 100]), 1e-3);
}

// An export admits the project's master volume as the live engine admits the volume knob's: a
// value beyond the track volume's range plays clamped into it, never as given.
TEST_F(Fixture, AMasterVolumeOutOfRangeIsClampedAsTheLiveEngineClampsIt) {
    auto p = saved_and_loaded(project_with_clip(make_sine("sine.wav", 440.0), 0, 24000));
    const auto at = [&](float volume) {
        p.master_volume = volume;
        return render(p, 0, 24000, 0);
    };
    EXPECT_EQ(at(1e30f), at(model::value_bounds::kMaxGain));
    const auto silent = at(-1e30f);
    ASSERT_EQ(silent.size(), 2u * 24000);
    EXPECT_EQ(*std::max_element(silent.begin(), silent.end()), 0.0f);
    EXPECT_EQ(*std::min_element(silent.begin(), silent.end()), 0.0f);
}

TEST_F(Fixture, ExportsAreRepeatableAndReadByOutsideTools) {
    const auto audio = make_sine("sine.wav", 440.0);
    const auto project = saved_and_loaded(project_with_clip(audio, 0));
    struct Case {
        std::uint8_t sample_format;
        const char* bits;
    };
    for (const Case c : {Case{0, "16"}, Case{1, "24"}, Case{2, "32"}}) {
        auto o = wav_export::WavExportOptions{};
        o.sample_format = c.sample_format;
        o.dither = 2;
        ASSERT_TRUE(wav_export::write_wav(file("a.wav"), render(project, 0, 24000, 0), o).ok());
        ASSERT_TRUE(wav_export::write_wav(file("b.wav"), render(project, 0, 24000, 0), o).ok());
        EXPECT_EQ(test::read_wav(file("a.wav")).bytes, test::read_wav(file("b.wav")).bytes) << c.bits;
        // soxi's own remarks go to standard error; standard output holds the bit depth.
        EXPECT_EQ(run("soxi -b " + file("a.wav") + " 2>/dev/null"), std::string(c.bits) + "\n");
        // sndfile-info lists the RIFF header and every chunk it finds: exactly the format and the data chunk.
        const auto info = run("sndfile-info " + file("a.wav"));
        std::regex chunk_line(R"(^([A-Za-z ]{4}) : \d+)", std::regex::multiline);
        std::vector<std::string> ids;
        for (auto it = std::sregex_iterator(info.begin(), info.end(), chunk_line); it != std::sregex_iterator(); ++it)
            ids.push_back((*it)[1]);
        EXPECT_EQ(ids, (std::vector<std::string>{"RIFF", "fmt ", "data"})) << info;
    }
}

TEST_F(Fixture, LoudnessTargetAndCeilingAsMeasuredOutside) {
    const auto audio = make_sine("sine.wav", 1000.0, -20.0);
    const auto project = saved_and_loaded(project_with_clip(audio, 0));
    const auto captured = render(project, 0, 96000, 0);

    auto o = wav_export::WavExportOptions{};
    o.sample_format = 1;
    o.dither = 1;
    o.loudness_target = -14.0f;
    ASSERT_TRUE(wav_export::write_wav(file("loud.wav"), captured, o).ok());
    const auto report = run("ffmpeg -hide_banner -nostats -i " + file("loud.wav") + " -af ebur128 -f null -");
    std::smatch m;
    std::regex integrated(R"(Integrated loudness:\s*\n\s*I:\s*(-?[0-9.]+) LUFS)");
    ASSERT_TRUE(std::regex_search(report, m, integrated)) << report;
    EXPECT_NEAR(std::stod(m[1]), -14.0, 0.2);

    // Pushed far up and limited: no sample above the ceiling.
    o = wav_export::WavExportOptions{};
    o.sample_format = 2;
    o.loudness_target = 0.0f;
    o.peak_ceiling = -1.0f;
    ASSERT_TRUE(wav_export::write_wav(file("lim.wav"), captured, o).ok());
    const auto limited = test::read_wav(file("lim.wav")).samples();
    ASSERT_EQ(limited.size(), captured.size());
    double peak = 0;
    for (double v : limited) peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, std::pow(10.0, -1.0 / 20.0) + 1e-6);
    EXPECT_GT(peak, 0.5);
}

TEST_F(Fixture, ReturnBusEffectsAndTheMasterChainAreRenderedAsLiveBounceHearsThem) {
    const auto audio = make_sine("sine.wav", 5000.0);
    auto with_send = project_with_clip(audio, 0);
    with_send.return_buses.push_back(model::ReturnBusData{"Return A", 1.0f, {}, {}, {}});
    model::FxSlotData lowpass;
    lowpass.fx_type = "Filter";  // 1 kHz low-pass: the 5 kHz sine comes back much weaker
    with_send.return_buses[0].fx.push_back(lowpass);
    with_send.tracks[0].send_levels = {1.0f};
    model::FxSlotData master_filter = lowpass;
    auto with_master = with_send;
    with_master.master_fx.push_back(master_filter);
    auto no_effect = with_send;
    no_effect.return_buses[0].fx.clear();

    const auto a = saved_and_loaded(with_send);
    const auto b = saved_and_loaded(no_effect);
    const auto c = saved_and_loaded(with_master);
    const auto offline = render(a, 24000, 72000, 12000);
    const auto live = bounce(a, 24000, 72000, 12000);
    ASSERT_EQ(offline.size(), live.size());
    EXPECT_LT(rms_difference(offline, live), 1e-6);
    EXPECT_GT(rms_difference(offline, render(b, 24000, 72000, 12000)), 0.02);
    const auto master = render(c, 24000, 72000, 12000);
    EXPECT_GT(rms_difference(offline, master), 0.02);
    EXPECT_LT(rms_difference(master, bounce(c, 24000, 72000, 12000)), 1e-6);
}

// A lane drawn on a return bus or on the master moves its effect in the export and in the live
// engine alike. Each lane holds the low-pass's mix at zero: the sine comes through as if the bus
// had no effect at all.
TEST_F(Fixture, AReturnBusOrMasterLaneMovesItsEffectLiveAndInTheExport) {
    namespace at = model::autom_target;
    const auto audio = make_sine("sine.wav", 5000.0);
    auto plain = project_with_clip(audio, 0);
    plain.return_buses.push_back(model::ReturnBusData{"Return A", 1.0f, {}, {}, {}});
    plain.tracks[0].send_levels = {1.0f};
    model::FxSlotData lowpass;
    lowpass.fx_type = "Filter";  // 1 kHz low-pass: the 5 kHz sine comes back much weaker
    auto dry_lane = [](model::AutomTarget target) {
        model::AutomationLane lane;
        lane.target = target;
        lane.param_id = 1;
        lane.points = {{0.0, 0.0f}, {64.0, 0.0f}};
        return lane;
    };
    struct Case {
        const char* name;
        bool on_master;
        model::AutomTarget target;
    };
    for (const auto& c : {Case{"return bus, its own slot", false, at::FxParam{0, 5}},
                          Case{"return bus, named bus", false, at::ReturnFxParam{0, 0, 5}},
                          Case{"master", true, at::MasterFxParam{0, 5}}}) {
        auto with_effect = plain;
        (c.on_master ? with_effect.master_fx : with_effect.return_buses[0].fx).push_back(lowpass);
        auto automated = with_effect;
        (c.on_master ? automated.master_automation : automated.return_buses[0].automation)
            .lanes.push_back(dry_lane(c.target));
        const auto without = render(saved_and_loaded(plain), 24000, 72000, 12000);
        const auto filtered = render(saved_and_loaded(with_effect), 24000, 72000, 12000);
        ASSERT_GT(rms_difference(without, filtered), 0.02) << c.name;  // the effect is heard
        const auto loaded = saved_and_loaded(automated);
        const auto offline = render(loaded, 24000, 72000, 12000);
        EXPECT_LT(rms_difference(offline, without), 1e-3) << c.name;
        const auto live = bounce(loaded, 24000, 72000, 12000);
        ASSERT_EQ(live.size(), offline.size()) << c.name;
        EXPECT_LT(rms_difference(live, offline), 1e-6) << c.name;
    }
}

// A return bus taken out of the mixer takes its lanes with it, and one made again brings its own
// back: the buses behind it keep theirs. Bus A's lane holds its low-pass's mix at zero (dry), bus
// B's low-pass has no lane; the track is heard through its pre-fader sends only.
TEST_F(Fixture, ReturnBusesKeepTheirOwnLanesWhenABusIsRemovedAndMadeAgain) {
    const auto audio = make_sine("sine.wav", 5000.0);
    auto p = project_with_clip(audio, 0);
    p.tracks[0].volume = 0.0f;
    model::FxSlotData lowpass;
    lowpass.fx_type = "Filter";  // 1 kHz low-pass: the 5 kHz sine comes back much weaker
    model::ReturnBusData a{"Return A", 1.0f, {lowpass}, {}, {}};
    model::AutomationLane dry;
    dry.target = model::autom_target::FxParam{0, 5};
    dry.param_id = 1;
    dry.points = {{0.0, 0.0f}, {64.0, 0.0f}};
    a.automation.lanes.push_back(dry);
    p.return_buses = {a, model::ReturnBusData{"Return B", 1.0f, {lowpass}, {}, {}}};
    p.tracks[0].send_levels = {0.0f, 1.0f};
    p.tracks[0].send_pre_fader = {true, true};
    const auto loaded = saved_and_loaded(p);

    auto rig = live(loaded);
    ASSERT_TRUE(rig.backend);
    auto& tx = rig.tx;
    auto level = [&] { return rig.level(); };
    const double through_b = level();
    (void)tx.send(commands::EngineCommand{cmd::SetTrackSendLevel{0, 0, 1.0f}});
    (void)tx.send(commands::EngineCommand{cmd::SetTrackSendLevel{0, 1, 0.0f}});
    const double through_a = level();
    ASSERT_GT(through_a, 4.0 * through_b);  // A's lane keeps it dry, B filters

    // A goes: B moves to its place and stays filtered.
    (void)tx.send(commands::EngineCommand{commands::prepare_remove_return_bus(0)});
    (void)tx.send(commands::EngineCommand{cmd::SetTrackSendLevel{0, 0, 1.0f}});
    EXPECT_NEAR(level(), through_b, 0.1 * through_b) << "B took A's lane";

    // A is made again behind B, with its record: its lane plays on it once more.
    auto [reply, answer] = rt::reply_channel<std::uint64_t>();
    (void)tx.send(commands::EngineCommand{commands::prepare_add_return_bus(std::move(reply), a.name, nullptr, &a)});
    (void)tx.send(commands::EngineCommand{
        commands::prepare_return_effect_chain(project_convert::chain_records(a.fx), 1, static_cast<float>(kRate))});
    (void)tx.send(commands::EngineCommand{cmd::SetTrackSendLevel{0, 0, 0.0f}});
    (void)tx.send(commands::EngineCommand{cmd::SetTrackSendLevel{0, 1, 1.0f}});
    (void)tx.send(commands::EngineCommand{cmd::SetTrackSendPreFader{0, 1, true}});
    EXPECT_NEAR(level(), through_a, 0.1 * through_a) << "A came back without its lane";
}

// A lane that names a return bus by its index keeps driving that bus when an earlier bus is removed,
// and one that named the removed bus goes with it instead of taking over the bus now at its index.
// Both buses hold a low-pass; the track is heard through bus B alone.
TEST_F(Fixture, LanesNamingABusByIndexFollowItWhenAnEarlierBusIsRemoved) {
    namespace at = model::autom_target;
    const auto audio = make_sine("sine.wav", 5000.0);
    model::FxSlotData lowpass;
    lowpass.fx_type = "Filter";  // 1 kHz low-pass: the 5 kHz sine comes back much weaker
    struct Case {
        const char* name;
        at::ReturnFxParam target;  // of B's lane, holding that low-pass's mix at zero (dry)
        bool b_dry;                // whether B is heard dry, before and after the removal
    };
    std::vector<double> levels;
    for (const auto& c : {Case{"B's lane names B", {1, 0, 5}, true}, Case{"B's lane names A", {0, 0, 5}, false}}) {
        SCOPED_TRACE(c.name);
        auto p = project_with_clip(audio, 0);
        p.tracks[0].volume = 0.0f;
        model::ReturnBusData b{"Return B", 1.0f, {lowpass}, {}, {}};
        model::AutomationLane dry;
        dry.target = c.target;
        dry.param_id = 1;
        dry.points = {{0.0, 0.0f}, {64.0, 0.0f}};
        b.automation.lanes.push_back(dry);
        p.return_buses = {model::ReturnBusData{"Return A", 1.0f, {lowpass}, {}, {}}, b};
        p.tracks[0].send_levels = {0.0f, 1.0f};
        p.tracks[0].send_pre_fader = {true, true};
        const auto loaded = saved_and_loaded(p);

        auto rig = live(loaded);
        ASSERT_TRUE(rig.backend);
        auto& tx = rig.tx;
        auto level = [&] { return rig.level(); };
        const double before = level();
        levels.push_back(before);
        // A goes: B moves to its place, and the track's send with it.
        (void)tx.send(commands::EngineCommand{commands::prepare_remove_return_bus(0, 1)});
        (void)tx.send(commands::EngineCommand{cmd::SetTrackSendLevel{0, 0, 1.0f}});
        (void)tx.send(commands::EngineCommand{cmd::SetTrackSendPreFader{0, 0, true}});
        EXPECT_NEAR(level(), before, 0.1 * before) << (c.b_dry ? "B lost its lane" : "A's lane took over B");
    }
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_GT(levels[0], 4.0 * levels[1]);  // B's lane on B keeps it dry; the lane on A leaves B filtered
}

TEST_F(Fixture, WindowStopAndEmptyProject) {
    auto capture = std::make_shared<commands::CaptureBuffer>();
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto p = model::Project::make_default();
    auto st = render_master(p, pool, kRate, nodes::PluginHostMode::InProcess, 100, 100, 0, capture, progress,
                            stop, trust);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "FTR export: empty capture window");

    // No tracks: the loop still runs over the whole window, a pre-roll beyond the start
    // begins at 0, and a window shorter than a block is one block.
    capture->samples.reserve(offline_reservation(300));
    ASSERT_TRUE(render_master(p, pool, kRate, nodes::PluginHostMode::InProcess, 700, 1000, 5000, capture,
                              progress, stop, trust)
                    .ok());
    EXPECT_EQ(progress->load(), 300u);
    EXPECT_EQ(capture->samples.size(), 600u);

    // A stop set before the first block ends the render at once, with success.
    stop->store(true);
    capture->samples.clear();
    progress->store(0);
    ASSERT_TRUE(render_master(p, pool, kRate, nodes::PluginHostMode::InProcess, 0, 48000, 0, capture, progress,
                              stop, trust)
                    .ok());
    EXPECT_EQ(progress->load(), 0u);
    EXPECT_TRUE(capture->samples.empty());
}

TEST_F(Fixture, PluginsPassTheTrustGateBeforeAnyIsLoaded) {
    int created = 0;
    auto& ctors = nodes::instrument_constructors();
    auto saved = ctors;
    auto counting = [&](const std::string&, double) -> Result<nodes::InstrumentNodePtr> {
        ++created;
        return fail("no such plug-in here");
    };
    ctors.sandbox = counting;
    ctors.lv2_in_process = counting;
    ctors.vst3_in_process = counting;
    ctors.clap_in_process = counting;

    auto p = model::Project::make_default();
    for (const char* path : {"/plugins/blocked.clap", "/plugins/unknown.clap", "/plugins/allowed.clap"}) {
        auto t = model::Track::make_default();
        t.plugin_path = path;
        t.volume = 1.0f;
        model::FxSlotData fx;
        fx.fx_type = "Clap";
        fx.plugin_path = std::string(path) + "-fx";
        t.fx_slots.push_back(fx);
        p.tracks.push_back(t);
    }
    trust.block("/plugins/blocked.clap", settings::BlockReason::Manual, 0);
    trust.allow("/plugins/allowed.clap");
    log::Capture logs;
    auto capture = std::make_shared<commands::CaptureBuffer>();
    capture->samples.reserve(offline_reservation(512));
    ASSERT_TRUE(render_master(p, pool, kRate, nodes::PluginHostMode::InProcess, 0, 512, 0, capture,
                              std::make_shared<std::atomic<std::uint64_t>>(0),
                              std::make_shared<std::atomic<bool>>(false), trust)
                    .ok());
    ctors = saved;
    EXPECT_EQ(created, 1);  // only the allowed instrument is tried
    EXPECT_TRUE(logs.contains("[FTR] Holding back Blocklisted plugin '/plugins/blocked.clap'"));
    EXPECT_TRUE(logs.contains("[FTR] Holding back Unknown plugin '/plugins/unknown.clap'"));
    EXPECT_TRUE(logs.contains("[FTR] Holding back Unknown FX plugin '/plugins/blocked.clap-fx'"));
    EXPECT_FALSE(logs.contains("Holding back Unknown plugin '/plugins/allowed.clap'"));
    EXPECT_EQ(capture->samples.size(), 1024u);
}

// Modulation and MIDI effects are evaluated once a block: the live engine is bounced in the
// offline render's block length, so that both hear them at the same moments.
TEST_F(Fixture, ModulationRacksAndMidiEffectsAreRenderedAsLiveBounceHearsThem) {
    const auto audio = make_sine("sine.wav", 440.0);
    auto plain_audio = project_with_clip(audio, 0);
    auto modulated = plain_audio;
    model::ModulatorData lfo;
    lfo.id = Uuid::new_v4().to_string();
    lfo.source_type = "lfo";
    lfo.name = "LFO 1";
    model::ModRoutingData to_volume;
    to_volume.target_type = "track_volume";
    to_volume.amount = -0.8f;
    lfo.routings.push_back(to_volume);
    modulated.tracks[0].modulation_rack.push_back(lfo);
    // A saved script modulator is compiled by the load and plays as the built-in kinds do.
    auto scripted = plain_audio;
    model::ModulatorData script = lfo;
    script.source_type = "script";
    script.name = "Dip";
    script.script_path = file("dip.plfx");
    std::ofstream(*script.script_path) << "@mode: modulator\n@modulate\noutput = 1\n";
    scripted.tracks[0].modulation_rack.push_back(script);

    auto plain_midi = model::Project::make_default();
    plain_midi.arrangement_mode = true;
    auto synth = model::Track::make_default();
    synth.id = Uuid::new_v4();
    synth.plugin_path = "builtin://polysynth";
    synth.volume = 1.0f;
    model::ArrangementClip notes;
    notes.clip_type = model::ArrangementClipType::Midi;
    notes.length.samples = 96000;
    model::Note note;
    note.key = 60;
    note.velocity = 100;
    note.duration = 3.0;
    notes.midi_notes.push_back(note);
    synth.arrangement.clips.push_back(notes);
    plain_midi.tracks.push_back(synth);
    auto with_midi_fx = plain_midi;
    model::MidiFxSlotData up;
    up.fx_type = model::MidiFxType::of(model::MidiFxKind::ScaleQuantize);
    up.parameters = {0.0f, 0.0f, 0.0f, 12.0f};  // an octave up
    with_midi_fx.tracks[0].midi_fx.push_back(up);

    // The synthesizer's voices do not start alike in two instances, so the MIDI case is compared
    // by what the effect changes, in both engines.
    struct Case {
        const char* name;
        model::Project plain, changed;
        double same_within;  // below 0: not compared sample by sample
    };
    for (const auto& c : {Case{"modulation rack", plain_audio, modulated, 1e-3},
                          Case{"script modulator", plain_audio, scripted, 1e-3},
                          Case{"MIDI effect", plain_midi, with_midi_fx, -1.0}}) {
        const auto plain = saved_and_loaded(c.plain);
        const auto changed = saved_and_loaded(c.changed);
        const auto offline = render(changed, 0, 48000, 0);
        ASSERT_EQ(offline.size(), 2u * 48000) << c.name;
        EXPECT_GT(rms_difference(offline, render(plain, 0, 48000, 0)), 0.01) << c.name;
        const auto live = bounce(changed, 0, 48000, 0, max_block_frames);
        ASSERT_EQ(live.size(), offline.size()) << c.name;
        EXPECT_GT(rms_difference(live, bounce(plain, 0, 48000, 0, max_block_frames)), 0.01) << c.name;
        if (c.same_within >= 0.0) {
            EXPECT_LT(rms_difference(offline, live), c.same_within) << c.name;
        }
    }
}

// A saved script modulator whose script does not compile is logged and moves nothing: the rest
// of the project plays as it would without it.
TEST_F(Fixture, AScriptModulatorThatDoesNotCompileIsLoggedAndPlaysSilent) {
    const auto audio = make_sine("sine.wav", 440.0);
    const auto plain = saved_and_loaded(project_with_clip(audio, 0));
    auto broken = project_with_clip(audio, 0);
    model::ModulatorData script;
    script.id = Uuid::new_v4().to_string();
    script.source_type = "script";
    script.name = "Broken";
    script.script_path = file("broken.plfx");
    std::ofstream(*script.script_path) << "@mode: modulator\n@modulate\noutput = (1 +\n";
    model::ModRoutingData to_volume;
    to_volume.target_type = "track_volume";
    to_volume.amount = -0.8f;
    script.routings.push_back(to_volume);
    broken.tracks[0].modulation_rack.push_back(script);
    log::Capture capture;
    const auto offline = render(saved_and_loaded(broken), 0, 48000, 0);
    EXPECT_TRUE(capture.contains("[ScriptModulator] Failed to load '" + *script.script_path + "'"));
    const auto reference = render(plain, 0, 48000, 0);
    ASSERT_EQ(offline.size(), reference.size());
    EXPECT_GT(rms_difference(reference, std::vector<float>(reference.size(), 0.0f)), 0.01) << "the clip plays";
    EXPECT_LT(rms_difference(offline, reference), 1e-6);
}

// The export runs each track's instrument and inserts as one item beside the other tracks'; what
// lies between them in the live engine (volume automation written into the track's signal,
// effect automation, the delay that lines a track up with a latent one) must come out the same,
// sample for sample. With return buses, whose chains a render's fader pass runs beside, as well.
TEST_F(Fixture, TracksRenderedSideBySideEqualTheLiveMix) {
    for (const bool returns : {false, true}) {
        SCOPED_TRACE(returns);
        auto p = model::Project::make_default();
        p.arrangement_mode = true;
        for (int i = 0; i < 3; ++i) {
            auto t = model::Track::make_default();
            t.id = Uuid::new_v4();
            t.plugin_path = "builtin://bass-synth";
            t.volume = 0.7f;
            model::ArrangementClip notes;
            notes.clip_type = model::ArrangementClipType::Midi;
            notes.length.samples = 72000;
            for (int k = 0; k < 3; ++k) {
                model::Note note;
                note.key = static_cast<std::uint8_t>(36 + 7 * i + 5 * k);
                note.velocity = 100;
                note.start = 0.5 * k;
                note.duration = 0.4;
                notes.midi_notes.push_back(note);
            }
            t.arrangement.clips.push_back(notes);
            p.tracks.push_back(std::move(t));
        }
        model::FxSlotData eq, comp, limiter, reverb, delay;
        eq.fx_type = "Eq";
        comp.fx_type = "Compressor";
        limiter.fx_type = "Limiter";  // latent: the other tracks are delayed to meet it
        reverb.fx_type = "Reverb";
        delay.fx_type = "Delay";
        p.tracks[0].fx_slots = {eq, comp};
        p.tracks[1].fx_slots = {limiter};
        p.tracks[2].fx_slots = {comp};
        if (returns) {
            p.return_buses.push_back(model::ReturnBusData{"Reverb", 0.8f, {reverb}, {}, {}});
            p.return_buses.push_back(model::ReturnBusData{"Delay", 0.6f, {delay}, {}, {}});
            p.tracks[0].send_levels = {0.4f, 0.0f};
            p.tracks[1].send_levels = {0.3f, 0.5f};
            p.tracks[1].send_pre_fader = {false, true};
            p.tracks[2].send_levels = {0.0f, 0.6f};
        }
        model::AutomationLane fade;
        fade.target = model::autom_target::TrackVolume{};
        fade.points = {model::AutomationPoint{0.0, 1.0f}, model::AutomationPoint{3.0, 0.1f}};
        p.tracks[0].automation.lanes.push_back(fade);
        model::AutomationLane threshold;
        threshold.target = model::autom_target::FxParam{0, 0};
        threshold.points = {model::AutomationPoint{0.0, 0.0f}, model::AutomationPoint{3.0, 1.0f}};
        p.tracks[2].automation.lanes.push_back(threshold);
        const auto project = saved_and_loaded(p);

        const auto offline = render(project, 0, 72000, 0);
        const auto live = bounce(project, 0, 72000, 0, max_block_frames);
        ASSERT_EQ(offline.size(), 2u * 72000);
        ASSERT_EQ(live.size(), offline.size());
        std::size_t first_difference = offline.size();
        for (std::size_t i = 0; i < offline.size() && first_difference == offline.size(); ++i)
            if (offline[i] != live[i]) first_difference = i;
        EXPECT_EQ(first_difference, offline.size()) << "first differing sample " << first_difference / 2;
        EXPECT_GT(rms_difference(offline, std::vector<float>(offline.size(), 0.0f)), 0.01);
    }
}

// The amplitude of the `hz` partial in the left channel of frames [from, to).
double partial(const std::vector<float>& stereo, double hz, std::size_t from, std::size_t to) {
    const double w = 2.0 * M_PI * hz / kRate;
    double re = 0.0, im = 0.0;
    for (std::size_t f = from; f < to && 2 * f < stereo.size(); ++f) {
        re += stereo[2 * f] * std::cos(w * static_cast<double>(f));
        im -= stereo[2 * f] * std::sin(w * static_cast<double>(f));
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(to - from);
}

// A track's inserts act on its arrangement audio as on its instrument: a low-pass on an audio
// track takes a clip's high partial out, live and in an export, whether the clip was recorded dry
// or not. Behind a latent insert on another track, the clip is held back by that latency like any
// track's signal, and the file, which takes the latency out, is the same.
TEST_F(Fixture, AnAudioTracksInsertsShapeItsClipsLiveAndInExport) {
    const auto low = make_sine("low.wav", 200.0);
    const auto high = make_sine("high.wav", 12000.0);
    model::FxSlotData low_pass;
    low_pass.fx_type = "Filter";
    low_pass.values = {1000.0f, 0.0f, 0.0f, 2.0f, 0.0f, 1.0f};  // 1 kHz, no resonance, low-pass, steepest
    model::FxSlotData limiter;
    limiter.fx_type = "Limiter";
    const std::uint32_t latency = builtin_fx::create(builtin_fx::FxKind{model::FxKind::Limiter}, kRate)
                                      ->latency_samples();
    ASSERT_GT(latency, 0u);
    for (const bool dry : {false, true}) {
        SCOPED_TRACE(dry);
        auto p = project_with_clip(low, 0);
        auto high_clip = p.tracks[0].arrangement.clips[0];
        high_clip.source_path = fs::path(high).filename().string();
        p.tracks[0].arrangement.clips.push_back(high_clip);
        for (auto& c : p.tracks[0].arrangement.clips) c.dry = dry;
        p.tracks[0].fx_slots = {low_pass};
        auto latent = p;
        auto other = model::Track::make_default();
        other.id = Uuid::new_v4();
        other.fx_slots = {limiter};
        latent.tracks.push_back(std::move(other));

        const auto project = saved_and_loaded(p);
        const auto offline = render(project, 0, 48000, 0);
        const auto live = bounce(project, 0, 48000, 0, max_block_frames);
        ASSERT_EQ(offline.size(), 2u * 48000);
        ASSERT_EQ(live.size(), offline.size());
        for (const auto* out : {&offline, &live}) {
            SCOPED_TRACE(out == &offline ? "export" : "live");
            EXPECT_GT(partial(*out, 200.0, 4800, 48000), 0.1);
            EXPECT_LT(partial(*out, 12000.0, 4800, 48000), 1e-4);
        }
        EXPECT_LT(rms_difference(offline, live), 1e-6);

        const auto latent_project = saved_and_loaded(latent);
        const auto held = render(latent_project, 0, 48000, 0);
        const auto held_live = bounce(latent_project, 0, 48000, 0, max_block_frames);
        ASSERT_EQ(held.size(), offline.size());
        ASSERT_EQ(held_live.size(), offline.size());
        for (const auto* out : {&held, &held_live}) {
            SCOPED_TRACE(out == &held ? "export behind a latent track" : "live behind a latent track");
            // The capture takes the chains' latency out again: the file is the one without it.
            std::size_t first_difference = offline.size();
            for (std::size_t i = 0; i < offline.size() && first_difference == offline.size(); ++i)
                if (std::fabs((*out)[i] - offline[i]) > 1e-6f) first_difference = i;
            EXPECT_EQ(first_difference, offline.size()) << "first differing frame " << first_difference / 2;
        }
    }
}

// A frozen track sounds as it played: its render, played back frozen before the fader, gives the
// mix its live chain gives. An arpeggiated chord freezes to its arpeggio, and an audio clip (not
// recorded dry) goes through the track's low-pass once, not beside the render as well, and notes
// moved by a random effect in a MIDI row of a sequenced effect are moved as they are live, drawn
// from the project's seed. The chord is compared up to the block in which it is let go, and the
// row's notes up to their ends: live, an arrangement note ends when the countdown of held notes
// reaches it, at the start of a later buffer, which the freeze's own blocks do not copy. The clip is compared once a fresh engine's fade from the session into the
// arrangement (ten buffers) is over: it scales the live clip, not the render.
TEST_F(Fixture, AFrozenTrackSoundsAsItsLiveChain) {
    const auto high = make_sine("high.wav", 9000.0);
    model::Project arpeggiated = model::Project::make_default();
    arpeggiated.arrangement_mode = true;
    auto synth = model::Track::make_default();
    synth.id = Uuid::new_v4();
    synth.plugin_path = "builtin://bass-synth";
    synth.volume = 1.0f;
    model::ArrangementClip chord;
    chord.clip_type = model::ArrangementClipType::Midi;
    chord.length.samples = 72000;
    for (const std::uint8_t key : {48, 52, 55}) {
        model::Note note;
        note.key = key;
        note.velocity = 100;
        note.duration = 2.5;
        chord.midi_notes.push_back(note);
    }
    synth.arrangement.clips.push_back(chord);
    model::MidiFxSlotData arp;
    arp.fx_type = model::MidiFxType::of(model::MidiFxKind::Arpeggiator);
    arp.parameters = {0.25f, 2.0f, 0.0f, 0.5f};  // sixteenths over two octaves, half gate
    synth.midi_fx.push_back(arp);
    arpeggiated.tracks.push_back(synth);

    // Notes struck where the row plays (three sixteenths of four), let go after the frames
    // compared; the row lets go of them itself where it stops, on its step's first frame.
    model::Project sequenced = model::Project::make_default();
    sequenced.arrangement_mode = true;
    auto moved = synth;
    moved.id = Uuid::new_v4();
    moved.midi_fx.clear();
    moved.arrangement.clips[0].midi_notes.clear();
    std::uint8_t key = 48;
    for (const double beat : {0.0, 0.25, 0.75, 1.0, 1.25, 1.75}) {
        model::Note note;
        note.key = key;
        key = static_cast<std::uint8_t>(key + 5);
        note.velocity = 100;
        note.start = beat;
        note.duration = 2.5 - beat;
        moved.arrangement.clips[0].midi_notes.push_back(note);
    }
    model::FxSlotData rows;
    rows.fx_type = "Sequenced FX";
    model::SequencedFxGridData grid;
    grid.step_count = 4;
    grid.step_length_beats = 0.25;
    model::SequencedFxRowData random_row;
    random_row.row_kind = "midi";
    random_row.midi_fx_type = model::MidiFxType::of(model::MidiFxKind::Random);
    random_row.base_values = {12, 0, 40, 0, 0, 1, 0, 0, 0};  // pitch and velocity, every note
    for (const bool active : {true, true, false, true}) random_row.grid.push_back({active, std::nullopt});
    grid.rows.push_back(random_row);
    rows.sequenced_grid = grid;
    moved.fx_slots = {rows};
    sequenced.tracks.push_back(moved);

    auto filtered = project_with_clip(high, 0, 72000);
    model::FxSlotData low_pass;
    low_pass.fx_type = "Filter";
    low_pass.values = {2000.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    filtered.tracks[0].fx_slots = {low_pass};

    struct Case {
        const char* name;
        model::Project unfrozen;
        std::size_t from, to;  // frames compared
    };
    for (const auto& [name, unfrozen, from, to] :
         {Case{"arpeggiator", arpeggiated, 0, 59904}, Case{"audio clip", filtered, 10 * max_block_frames, 72000},
          Case{"random sequenced row", sequenced, 0, 59904}}) {
        SCOPED_TRACE(name);
        const auto project = saved_and_loaded(unfrozen);
        const auto& track = project.tracks[0];
        nodes::InstrumentNodePtr instrument;
        if (!track.plugin_path.empty()) {
            auto made = nodes::create_plugin_node(track.plugin_path, nodes::PluginHostMode::InProcess, kRate);
            ASSERT_TRUE(made.ok());
            instrument = std::move(made).value();
        }
        auto rendered = freeze_render::render_track(track, project.bpm, static_cast<float>(kRate), instrument.get(),
                                                    pool->load().get(), 96000, project.random_seed);
        const std::uint32_t asset = pool->update([&](assets::AudioPool& p) {
            return p.create_stereo_asset(std::move(rendered), track.name + " [freeze]", static_cast<float>(kRate));
        });
        auto frozen = project;
        frozen.tracks[0].frozen = true;
        frozen.tracks[0].freeze_asset_id = asset;
        frozen.tracks[0].freeze_pre_fader = true;

        const auto live = bounce(project, 0, 72000, 0, max_block_frames);
        const auto played = bounce(frozen, 0, 72000, 0, max_block_frames);
        ASSERT_EQ(live.size(), 2u * 72000);
        ASSERT_EQ(played.size(), live.size());
        const std::vector<float> heard(live.begin() + 2 * from, live.begin() + 2 * to);
        const std::vector<float> frozen_heard(played.begin() + 2 * from, played.begin() + 2 * to);
        const double level = rms_difference(heard, std::vector<float>(heard.size(), 0.0f));
        EXPECT_GT(level, 1e-3);
        EXPECT_LT(rms_difference(frozen_heard, heard), 1e-3 * level);
    }
}

// The energy of the difference of two renders against that of the first, in dB (-400 when they
// are equal).
double difference_db(const std::vector<float>& reference, const std::vector<float>& other) {
    double signal = 0.0, diff = 0.0;
    const std::size_t n = std::min(reference.size(), other.size());
    for (std::size_t i = 0; i < n; ++i) {
        signal += double(reference[i]) * reference[i];
        diff += (double(reference[i]) - other[i]) * (double(reference[i]) - other[i]);
    }
    if (diff == 0.0) return -400.0;
    return 10.0 * std::log10(diff / std::max(signal, 1e-300));
}

std::vector<float> frames_of(const std::vector<float>& stereo, std::size_t from, std::size_t to) {
    return std::vector<float>(stereo.begin() + static_cast<std::ptrdiff_t>(2 * from),
                              stereo.begin() + static_cast<std::ptrdiff_t>(2 * std::min(to, stereo.size() / 2)));
}

TEST_F(Fixture, ACompressedTracksFirstNoteInAnExportIsAsLoudAsItIsLiveAfterIdle) {
    // Far under the threshold, the compressor is its auto makeup alone: +7.5 dB at threshold -20
    // dB and ratio 4.
    const auto audio = make_sine("quiet.wav", 440.0, -50.0);
    const auto plain = saved_and_loaded(project_with_clip(audio, 0, 48000));
    auto with_compressor = project_with_clip(audio, 0, 48000);
    model::FxSlotData comp;
    comp.fx_type = "Compressor";
    comp.values = {-20, 4, 5, 100, 3, 0, 1, 1, 1, 0, 0};
    with_compressor.tracks[0].fx_slots = {comp};
    const auto project = saved_and_loaded(with_compressor);
    const auto dry = render(plain, 0, 4096, 0);
    std::vector<float> made_up = dry;
    for (float& v : made_up) v *= std::pow(10.0f, 7.5f / 20.0f);
    const auto exported = render(project, 0, 4096, 0);
    const auto live = plays(project, 4096, max_block_frames, 1, 64)[0];
    ASSERT_EQ(exported.size(), made_up.size());
    ASSERT_EQ(live.size(), made_up.size());
    // The first block, its first millisecond, and the 10 to 20 ms a glide would still be in.
    const std::size_t firsts[][2] = {{0, max_block_frames}, {0, 48}, {480, 960}};
    for (const auto& [from, to] : firsts) {
        SCOPED_TRACE(::testing::Message() << "frames " << from << " to " << to);
        EXPECT_LT(difference_db(frames_of(made_up, from, to), frames_of(exported, from, to)), -90.0);
        EXPECT_LT(difference_db(frames_of(live, from, to), frames_of(exported, from, to)), -90.0);
    }
}

TEST_F(Fixture, AFreeLfoSweepsFromItsStartInEveryPlayAndInTheExport) {
    const auto audio = make_sine("sine.wav", 440.0);
    auto swept = project_with_clip(audio, 0, 48000);
    model::ModulatorData lfo;
    lfo.id = Uuid::new_v4().to_string();
    lfo.source_type = "lfo";
    lfo.name = "LFO 1";
    lfo.params = {0.0f, 3.7f};  // a sine at a free 3.7 Hz, the period no block size divides
    model::ModRoutingData to_volume;
    to_volume.target_type = "track_volume";
    to_volume.amount = -0.8f;
    lfo.routings.push_back(to_volume);
    swept.tracks[0].modulation_rack.push_back(lfo);
    const auto project = saved_and_loaded(swept);
    // Whole blocks: the live blocks and the export's meet at every block's end.
    constexpr std::uint64_t frames = 48 * max_block_frames;
    const auto exported = render(project, 0, frames, 0);
    ASSERT_EQ(exported.size(), 2u * frames);
    const auto played = plays(project, frames, max_block_frames, 2, 37);
    for (std::size_t i = 0; i < played.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "play " << i + 1);
        ASSERT_EQ(played[i].size(), exported.size());
        EXPECT_LT(difference_db(exported, played[i]), -90.0);
    }
}

// A routing moves a parameter over the parameter's own range: on a track playing its built-in
// sampler, a sine at 0.9 on the sampler's cutoff opens a 24 dB low-pass from 200 Hz to past the
// tone at the sine's peak, so the loudest stretch of the export is nearly as loud as without the
// filter, while the filter held at its base keeps the tone some 60 dB down throughout.
TEST_F(Fixture, ARoutingOnASamplersCutoffSweepsItOverTheCutoffsRange) {
    const auto audio = make_sine("bright.wav", 1500.0);
    auto song = [&](bool filtered, bool modulated) {
        auto p = model::Project::make_default();
        p.master_volume = 1.0f;
        p.arrangement_mode = true;
        auto t = model::Track::make_default();
        t.id = Uuid::new_v4();
        t.volume = 0.8f;
        t.sampler = model::SamplerData::make_default();
        t.sampler->source_path = fs::path(audio).filename().string();
        t.sampler->filter.enabled = filtered;
        t.sampler->filter.mode = model::VoiceFilterMode::LP24;
        t.sampler->filter.cutoff = 200.0f;
        model::ArrangementClip notes;
        notes.clip_type = model::ArrangementClipType::Midi;
        notes.length.samples = 96000;
        model::Note note;
        note.key = 60;
        note.velocity = 100;
        note.duration = 4.0;
        notes.midi_notes.push_back(note);
        t.arrangement.clips.push_back(notes);
        if (modulated) {
            model::ModulatorData lfo;
            lfo.id = Uuid::new_v4().to_string();
            lfo.source_type = "lfo";
            lfo.name = "LFO 1";
            lfo.params = {0.0f, 1.0f, 1.0f, 8.0f};  // a sine synced to the beat
            model::ModRoutingData to_cutoff;
            to_cutoff.target_type = "synth_param";
            to_cutoff.param_id = 11;
            to_cutoff.amount = 0.9f;
            lfo.routings.push_back(to_cutoff);
            t.modulation_rack.push_back(lfo);
        }
        p.tracks.push_back(std::move(t));
        return saved_and_loaded(p);
    };
    constexpr std::uint64_t frames = 96000;
    constexpr std::size_t window = 1024;
    const auto dry = render(song(false, false), 0, frames, 0);
    const auto held = render(song(true, false), 0, frames, 0);
    const auto swept = render(song(true, true), 0, frames, 0);
    ASSERT_EQ(dry.size(), 2u * frames);
    ASSERT_EQ(held.size(), dry.size());
    ASSERT_EQ(swept.size(), dry.size());
    // Each window's level against the unfiltered one, from the first whole window past the attack.
    auto loudest = [&](const std::vector<float>& v) {
        double most = -400.0;
        for (std::size_t from = window; from + window <= frames; from += window) {
            const auto part = frames_of(v, from, from + window), reference = frames_of(dry, from, from + window);
            double e = 0.0, r = 0.0;
            for (std::size_t i = 0; i < part.size(); ++i) {
                e += double(part[i]) * part[i];
                r += double(reference[i]) * reference[i];
            }
            if (r > 0.0) most = std::max(most, 10.0 * std::log10(std::max(e, 1e-300) / r));
        }
        return most;
    };
    EXPECT_LT(loudest(held), -40.0) << "the base cutoff holds the tone down";
    EXPECT_GT(loudest(swept), -3.0) << "the sine's peak opens the filter past the tone";
}

// Automation moves a parameter at the same song frames whatever the buffer size: a song played
// live at any device period sounds as its export, whose blocks are 512 frames. Periods that no
// step of the grid divides cut steps in two, and a play or an export starting off the grid
// starts inside one: a step holds the same values however the blocks cut it.
TEST_F(Fixture, AutomatedParametersMoveAtTheSameFramesAtEveryPeriodAsInTheExport) {
    trust.allow(PLIX_TEST_CLAP_PATH);
    const auto audio = make_sine("bright.wav", 1500.0);
    auto ramp = [](model::AutomTarget target, float from, float to, float low = 0.0f, float high = 1.0f) {
        model::AutomationLane lane;
        lane.target = target;
        lane.value_min = low;
        lane.value_max = high;
        lane.points = {model::AutomationPoint{0.0, from}, model::AutomationPoint{3.5, to}};
        return lane;
    };
    auto with_notes = [](model::Track t) {
        model::ArrangementClip notes;
        notes.clip_type = model::ArrangementClipType::Midi;
        notes.length.samples = 96000;
        for (int k = 0; k < 4; ++k) {
            model::Note note;
            note.key = static_cast<std::uint8_t>(45 + 5 * k);
            note.velocity = 100;
            note.start = 0.9 * k;
            note.duration = 0.8;
            notes.midi_notes.push_back(note);
        }
        t.arrangement.clips.push_back(notes);
        return t;
    };
    auto synth = [&](std::string instrument) {
        auto t = model::Track::make_default();
        t.id = Uuid::new_v4();
        t.plugin_path = std::move(instrument);
        t.volume = 0.8f;
        return with_notes(t);
    };
    auto song_of = [](model::Track t) {
        auto p = model::Project::make_default();
        p.master_volume = 1.0f;
        p.arrangement_mode = true;
        p.tracks.push_back(std::move(t));
        return p;
    };
    model::FxSlotData filter;
    filter.fx_type = "Filter";
    filter.values = {2000.0f, 0.3f, 0.0f, 0.0f, 0.0f, 1.0f};
    struct Case {
        const char* name;
        model::Project song;
        std::optional<model::Project> unmoved = {};  // the song without what moves the parameter
    };
    std::vector<Case> cases;
    {
        auto p = saved_and_loaded(project_with_clip(audio, 0, 96000));
        p.tracks[0].fx_slots = {filter};
        p.tracks[0].automation.lanes.push_back(ramp(model::autom_target::FxParam{0, 0}, 0.0f, 1.0f, 200.0f, 6000.0f));
        cases.push_back({"effect parameter lane (a filter's cutoff)", p});
    }
    {
        auto p = saved_and_loaded(project_with_clip(audio, 0, 96000));
        model::FxSlotData eq;
        eq.fx_type = "EQ";
        eq.values = {3, 1500, 0, 0.707f, 0, 1000, 0, 0.707f, 0, 5000, 0, 0.707f, 2};  // the first band a peak on the tone
        p.tracks[0].fx_slots = {eq};
        const auto still = p;
        p.tracks[0].automation.lanes.push_back(ramp(model::autom_target::FxParam{0, 2}, 0.0f, 1.0f, -18.0f, 18.0f));
        cases.push_back({"effect parameter lane (an EQ's first band's gain)", p, still});
    }
    {
        auto t = synth("builtin://bass-synth");
        t.automation.lanes.push_back(ramp(model::autom_target::SynthParam{54}, 0.05f, 1.0f));  // its volume
        cases.push_back({"instrument parameter lane (the bass synthesizer's volume)", song_of(t)});
    }
    {
        auto t = synth("builtin://polysynth");
        t.automation.lanes.push_back(ramp(model::autom_target::SynthParam{16}, 0.0f, 1.0f, 300.0f, 5000.0f));
        cases.push_back({"instrument parameter lane (the polysynth's cutoff)", song_of(t)});
    }
    {
        auto t = synth(std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.synth");
        t.automation.lanes.push_back(ramp(model::autom_target::PluginParam{0}, 0.05f, 1.0f, 0.0f, 2.0f));  // its gain
        cases.push_back({"plug-in parameter lane (the test synthesizer's gain)", song_of(t)});
    }
    // A sine synced to a beat, through a routing to `target`.
    auto synced_lfo = [](const char* target, float amount, std::uint32_t param_id = 0) {
        model::ModulatorData lfo;
        lfo.id = Uuid::new_v4().to_string();
        lfo.source_type = "lfo";
        lfo.name = "LFO 1";
        lfo.params = {0.0f, 1.0f, 1.0f, 8.0f};
        model::ModRoutingData to;
        to.target_type = target;
        to.slot_index = 0;
        to.param_index = 0;
        to.param_id = param_id;
        to.amount = amount;
        lfo.routings.push_back(to);
        return lfo;
    };
    {
        auto t = synth("builtin://polysynth");
        const auto still = song_of(t);
        t.modulation_rack.push_back(synced_lfo("synth_param", 0.3f, 16));  // on its cutoff
        cases.push_back({"tempo-synced LFO on an instrument parameter (the polysynth's cutoff)", song_of(t), still});
    }
    {
        // A clip's lane sets the cutoff from a frame inside a block, while a note sounds, and
        // leaves it where it ends: the modulator moves it from the value it holds there.
        auto t = synth("builtin://polysynth");
        model::ArrangementClip lane_clip;
        lane_clip.clip_type = model::ArrangementClipType::Midi;
        lane_clip.start_time.samples = 30007;
        lane_clip.length.samples = 30000;
        lane_clip.automation_lanes.push_back(ramp(model::autom_target::SynthParam{16}, 0.9f, 0.1f, 300.0f, 5000.0f));
        t.arrangement.clips.push_back(lane_clip);
        t.modulation_rack.push_back(synced_lfo("synth_param", 0.3f, 16));
        cases.push_back({"tempo-synced LFO and a clip's lane on one instrument parameter", song_of(t)});
    }
    {
        auto t = synth(std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.synth");
        const auto still = song_of(t);
        t.modulation_rack.push_back(synced_lfo("plugin_param", 0.4f, 0));  // on its gain
        cases.push_back({"tempo-synced LFO on a plug-in parameter (the test synthesizer's gain)", song_of(t), still});
    }
    {
        auto t = synth("builtin://bass-synth");
        t.fx_slots = {filter};
        const auto still = song_of(t);
        t.modulation_rack.push_back(synced_lfo("fx_param", 0.8f));  // on the cutoff
        cases.push_back({"tempo-synced LFO on an effect parameter", song_of(t), still});
    }
    {
        auto t = synth("builtin://bass-synth");
        t.modulation_rack.push_back(synced_lfo("track_volume", 0.6f));
        cases.push_back({"tempo-synced LFO on the track's volume", song_of(t)});
    }
    {
        auto t = synth("builtin://bass-synth");
        t.modulation_rack.push_back(synced_lfo("track_pan", 0.9f));
        cases.push_back({"tempo-synced LFO on the track's pan", song_of(t)});
    }
    {
        // At a free rate the sweep's value at a frame depends on every frame the rack ran before
        // it, in whatever blocks.
        auto t = synth("builtin://bass-synth");
        auto lfo = synced_lfo("track_volume", 0.6f);
        lfo.params = {0.0f, 3.7f};
        t.modulation_rack.push_back(lfo);
        cases.push_back({"free-running LFO on the track's volume", song_of(t)});
    }
    {
        // An envelope each note starts and lets go, from frames inside blocks and steps.
        auto t = synth("builtin://bass-synth");
        const auto still = song_of(t);
        auto env = synced_lfo("track_volume", -0.8f);
        env.source_type = "adsr";
        env.name = "Envelope 1";
        env.params = {};
        t.modulation_rack.push_back(env);
        cases.push_back({"note-triggered envelope on the track's volume", song_of(t), still});
    }
    // The master's and a return bus's chains, moved by their own racks and by a track's.
    {
        auto p = song_of(synth("builtin://bass-synth"));
        p.master_fx = {filter};
        p.master_modulation_rack.push_back(synced_lfo("master_fx_param", 0.8f));
        cases.push_back({"tempo-synced LFO on the master's effect", p});
    }
    {
        auto t = synth("builtin://bass-synth");
        auto p = song_of(t);
        p.master_fx = {filter};
        const auto still = p;
        p.tracks[0].modulation_rack.push_back(synced_lfo("master_fx_param", 0.8f));
        cases.push_back({"tempo-synced LFO of a track's rack on the master's effect", p, still});
    }
    auto with_return = [&](model::Track t) {
        t.send_levels = {1.0f};
        auto p = song_of(std::move(t));
        auto bus = model::ReturnBusData::make_default();
        bus.name = "Return A";
        bus.fx = {filter};
        p.return_buses.push_back(bus);
        return p;
    };
    {
        auto p = with_return(synth("builtin://bass-synth"));
        p.return_buses[0].modulation_rack.push_back(synced_lfo("return_fx_param", 0.8f));
        cases.push_back({"tempo-synced LFO on a return bus's effect", p});
    }
    {
        auto t = synth("builtin://bass-synth");
        const auto still = with_return(t);
        t.modulation_rack.push_back(synced_lfo("return_fx_param", 0.8f));
        cases.push_back({"tempo-synced LFO of a track's rack on a return bus's effect", with_return(t), still});
    }
    // A track playing through its built-in sampler, whose rack is worked out ahead of the
    // sampler's voices.
    auto sampled = [&] {
        auto t = model::Track::make_default();
        t.id = Uuid::new_v4();
        t.volume = 0.8f;
        t.sampler = model::SamplerData::make_default();
        t.sampler->source_path = fs::path(audio).filename().string();
        return with_notes(t);
    };
    {
        auto t = sampled();
        t.modulation_rack.push_back(synced_lfo("track_volume", 0.6f));
        cases.push_back({"tempo-synced LFO on a sampler track's volume", saved_and_loaded(song_of(t))});
    }
    {
        auto t = sampled();
        t.modulation_rack.push_back(synced_lfo("track_pan", 0.9f));
        cases.push_back({"tempo-synced LFO on a sampler track's pan", saved_and_loaded(song_of(t))});
    }
    {
        auto t = sampled();
        auto still = song_of(t);
        still.master_fx = {filter};
        // On the resonance, which a routing loaded ahead of the chain moves over its whole span.
        t.modulation_rack.push_back(synced_lfo("master_fx_param", 0.8f));
        t.modulation_rack.back().routings[0].param_index = 1;
        auto p = song_of(t);
        p.master_fx = {filter};
        cases.push_back({"tempo-synced LFO of a sampler track's rack on the master's effect", saved_and_loaded(p),
                         saved_and_loaded(still)});
    }
    {
        auto t = sampled();
        const auto still = with_return(t);
        t.modulation_rack.push_back(synced_lfo("return_fx_param", 0.8f));
        t.modulation_rack.back().routings[0].param_index = 1;
        cases.push_back({"tempo-synced LFO of a sampler track's rack on a return bus's effect",
                         saved_and_loaded(with_return(t)), saved_and_loaded(still)});
    }
    {
        // The sampler's own cutoff, which its voices' filter takes from the sampler's settings,
        // not from an instrument the track does not have.
        auto t = sampled();
        t.sampler->filter.enabled = true;
        t.sampler->filter.cutoff = 2000.0f;
        t.modulation_rack.push_back(synced_lfo("synth_param", 0.1f, 11));
        cases.push_back({"tempo-synced LFO on a sampler's own cutoff", saved_and_loaded(song_of(t))});
    }
    {
        // Two of the sampler's own parameters moved at once, each step's amounts heard from the
        // step's first frame, as a block of the step would hear them.
        auto t = sampled();
        t.sampler->filter.enabled = true;
        t.sampler->filter.cutoff = 3000.0f;
        const auto still = song_of(t);
        auto lfo = synced_lfo("synth_param", 0.15f, 11);
        auto to_resonance = lfo.routings[0];
        to_resonance.param_id = 12;
        to_resonance.amount = 0.6f;
        lfo.routings.push_back(to_resonance);
        t.modulation_rack.push_back(lfo);
        cases.push_back({"tempo-synced LFO on a sampler's cutoff and resonance", saved_and_loaded(song_of(t)),
                         saved_and_loaded(still)});
    }
    {
        // A lane on the sampler's own cutoff: its value at each step of the grid, as a built-in
        // instrument hears its lanes, not one value for the whole buffer.
        auto t = sampled();
        t.sampler->filter.enabled = true;
        t.sampler->filter.cutoff = 2000.0f;
        const auto still = song_of(t);
        t.automation.lanes.push_back(ramp(model::autom_target::SynthParam{11}, 0.0f, 1.0f, 200.0f, 6000.0f));
        cases.push_back({"instrument parameter lane on a sampler's own cutoff", saved_and_loaded(song_of(t)),
                         saved_and_loaded(still)});
    }
    // A group track's chain, which runs where its members are summed.
    auto grouped = [&](model::Track group) {
        group.id = Uuid::new_v4();
        group.is_group = true;
        group.volume = 1.0f;
        group.fx_slots = {filter};
        auto member = synth("builtin://bass-synth");
        member.group_target = group.id;
        auto p = song_of(member);
        p.tracks.push_back(group);
        return p;
    };
    {
        auto group = model::Track::make_default();
        group.automation.lanes.push_back(ramp(model::autom_target::FxParam{0, 0}, 0.0f, 1.0f, 200.0f, 6000.0f));
        cases.push_back({"effect parameter lane on a group track's chain", grouped(group)});
    }
    {
        auto group = model::Track::make_default();
        const auto still = grouped(group);
        group.modulation_rack.push_back(synced_lfo("fx_param", 0.8f));
        cases.push_back({"tempo-synced LFO on a group track's effect", grouped(group), still});
    }
    {
        // The clip starts off the lane's grid, and the pedal goes down and lets a short note go
        // within the first blocks: placed from a block's start instead of the song's, the values
        // come some frames earlier or later in one period than in another.
        auto t = synth("builtin://piano-synth");
        auto& clip = t.arrangement.clips[0];
        clip.start_time.samples = 1107;
        model::Note short_note;
        short_note.key = 72;
        short_note.velocity = 110;
        short_note.start = 0.0;
        short_note.duration = 0.02;
        clip.midi_notes.push_back(short_note);
        model::MidiCCLane pedal;
        pedal.cc_number = 64;
        pedal.points = {{0.0, 0}, {0.005, 127}, {0.03, 0}, {1.0, 127}, {1.6, 0}};
        clip.cc_lanes.push_back(pedal);
        cases.push_back({"clip controller lane (the piano's sustain pedal)", song_of(t)});
    }
    auto cc_lane = [](std::uint8_t cc, std::vector<model::MidiCCPoint> points) {
        model::MidiCCLane lane;
        lane.cc_number = cc;
        lane.points = std::move(points);
        lane.interpolation = model::CcInterpolation::Linear;
        return lane;
    };
    {
        // The breath swells and fades while notes start and are let go inside blocks.
        auto t = synth("builtin://reed-synth");
        t.arrangement.clips[0].cc_lanes.push_back(cc_lane(2, {{0.0, 10}, {1.7, 127}, {3.5, 0}}));
        cases.push_back({"clip controller lane (the reed's breath)", song_of(t)});
    }
    {
        auto t = synth("builtin://violin-synth");
        t.arrangement.clips[0].cc_lanes.push_back(cc_lane(11, {{0.0, 20}, {1.7, 127}, {3.5, 30}}));
        t.arrangement.clips[0].cc_lanes.push_back(cc_lane(1, {{0.0, 127}, {3.5, 0}}));
        cases.push_back({"clip controller lanes (the violin's expression and vibrato)", song_of(t)});
    }
    // Short clips whose lanes reset the sound and let every note go while notes sound.
    auto short_lane = [&](std::uint64_t at, std::uint8_t cc) {
        model::ArrangementClip clip;
        clip.clip_type = model::ArrangementClipType::Midi;
        clip.start_time.samples = at;
        clip.length.samples = 40;
        clip.cc_lanes.push_back(cc_lane(cc, {{0.0, 127}}));
        return clip;
    };
    {
        auto t = synth("builtin://alchemy");
        t.arrangement.clips.push_back(short_lane(21700, 120));
        t.arrangement.clips.push_back(short_lane(50003, 123));
        cases.push_back({"clip controller lanes (the chemistry synthesizer's reset and all notes off)", song_of(t)});
    }
    // Whole blocks of the longest period; the start off the grid lies inside a step, between
    // two notes.
    constexpr std::uint64_t frames = 44 * 2048;
    constexpr std::uint64_t off_grid = 20007;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto exported = render(c.song, 0, frames, 0);
        ASSERT_EQ(exported.size(), 2u * frames);
        ASSERT_GT(difference_db(exported, std::vector<float>(exported.size(), 0.0f)), -1.0) << "the track is heard";
        if (c.unmoved)
            ASSERT_GT(difference_db(exported, render(*c.unmoved, 0, frames, 0)), -20.0) << "the parameter is moved";
        for (const std::uint32_t period : {64u, 100u, 256u, 300u, 512u, 1024u, 2048u}) {
            SCOPED_TRACE(::testing::Message() << "period " << period);
            const auto live = plays(c.song, frames, period, 1, 16)[0];
            ASSERT_EQ(live.size(), exported.size());
            EXPECT_LT(difference_db(exported, live), -90.0);
        }
        const auto exported_off_grid = render(c.song, off_grid, frames, 0);
        ASSERT_EQ(exported_off_grid.size(), 2u * (frames - off_grid));
        for (const std::uint32_t period : {64u, 100u, 300u, 2048u}) {
            SCOPED_TRACE(::testing::Message() << "from frame " << off_grid << ", period " << period);
            const auto live = plays(c.song, frames, period, 1, 16, off_grid)[0];
            ASSERT_EQ(live.size(), exported_off_grid.size());
            EXPECT_LT(difference_db(exported_off_grid, live), -90.0);
        }
    }
}

// A play that starts inside a note, a little after the clip's start, sounds as the export started
// there does, at every period: the longest periods hold the start inside the first block after
// the clip's start, where the shortest and the export have passed it.
TEST_F(Fixture, APlayStartingInsideAHeldNoteSoundsAsTheExportAtEveryPeriod) {
    auto t = model::Track::make_default();
    t.id = Uuid::new_v4();
    t.plugin_path = "builtin://bass-synth";
    t.volume = 0.8f;
    model::ArrangementClip notes;
    notes.clip_type = model::ArrangementClipType::Midi;
    notes.length.samples = 96000;
    for (int k = 0; k < 2; ++k) {
        model::Note note;
        note.key = static_cast<std::uint8_t>(45 + 5 * k);
        note.velocity = 100;
        note.start = 1.5 * k;
        note.duration = 1.2;  // the first from frame 0 to 28800, the second from 36000
        notes.midi_notes.push_back(note);
    }
    t.arrangement.clips.push_back(notes);
    auto song = model::Project::make_default();
    song.master_volume = 1.0f;
    song.arrangement_mode = true;
    song.tracks.push_back(std::move(t));
    constexpr std::uint64_t frames = 24 * 2048;
    for (const std::uint64_t start : {std::uint64_t{300}, std::uint64_t{1107}, std::uint64_t{3000}}) {
        const auto exported = render(song, start, frames, 0);
        ASSERT_EQ(exported.size(), 2u * (frames - start));
        for (const std::uint32_t period : {64u, 300u, 1024u, 2048u}) {
            SCOPED_TRACE(::testing::Message() << "from frame " << start << ", period " << period);
            const auto live = plays(song, frames, period, 1, 16, start)[0];
            ASSERT_EQ(live.size(), exported.size());
            EXPECT_LT(difference_db(exported, live), -90.0);
        }
    }
}

// One engine plays a song again and again, standing idle between the plays: each play starts
// where the export starts (voices, oscillator phases and noise of the instruments, the lines and
// sweeps of the effects, and parameters set by their lanes without a glide from where the last
// play left them), so every play sounds as the export.
TEST_F(Fixture, EveryPlayOfASongInOneEngineSoundsAsItsExport) {
    trust.allow(PLIX_TEST_CLAP_PATH);
    const auto audio = make_sine("bright.wav", 1500.0);
    auto ramp = [](model::AutomTarget target, float low, float high) {
        model::AutomationLane lane;
        lane.target = target;
        lane.value_min = low;
        lane.value_max = high;
        lane.points = {model::AutomationPoint{0.0, 0.05f}, model::AutomationPoint{3.5, 1.0f}};
        return lane;
    };
    auto synth = [](std::string instrument) {
        auto t = model::Track::make_default();
        t.id = Uuid::new_v4();
        t.plugin_path = std::move(instrument);
        t.volume = 0.8f;
        model::ArrangementClip notes;
        notes.clip_type = model::ArrangementClipType::Midi;
        notes.length.samples = 96000;
        for (int k = 0; k < 4; ++k) {
            model::Note note;
            note.key = static_cast<std::uint8_t>(45 + 5 * k);
            note.velocity = 100;
            note.start = 0.9 * k;
            note.duration = 0.8;
            notes.midi_notes.push_back(note);
        }
        t.arrangement.clips.push_back(notes);
        auto p = model::Project::make_default();
        p.master_volume = 1.0f;
        p.arrangement_mode = true;
        p.tracks.push_back(std::move(t));
        return p;
    };
    struct Case {
        const char* name;
        model::Project song;
    };
    std::vector<Case> cases;
    {
        auto p = saved_and_loaded(project_with_clip(audio, 0, 96000));
        model::FxSlotData filter;
        filter.fx_type = "Filter";
        filter.values = {2000.0f, 0.3f, 0.0f, 0.0f, 0.0f, 1.0f};
        p.tracks[0].fx_slots = {filter};
        p.tracks[0].automation.lanes.push_back(ramp(model::autom_target::FxParam{0, 0}, 200.0f, 6000.0f));
        cases.push_back({"effect parameter lane (a filter's cutoff)", p});
    }
    for (const char* swept : {"Chorus", "Phaser", "Delay"}) {
        auto p = saved_and_loaded(project_with_clip(audio, 0, 96000));
        model::FxSlotData fx;
        fx.fx_type = swept;
        p.tracks[0].fx_slots = {fx};
        p.tracks[0].automation.lanes.push_back(ramp(model::autom_target::FxParam{0, 0}, 0.0f, 1.0f));  // rate, time
        cases.push_back({swept, p});
    }
    {
        auto p = synth("builtin://bass-synth");
        p.tracks[0].automation.lanes.push_back(ramp(model::autom_target::SynthParam{54}, 0.0f, 1.0f));
        cases.push_back({"the bass synthesizer with a lane on its volume", p});
    }
    {
        auto p = synth("builtin://polysynth");
        p.tracks[0].automation.lanes.push_back(ramp(model::autom_target::SynthParam{16}, 300.0f, 5000.0f));
        cases.push_back({"the polysynth with a lane on its cutoff", p});
    }
    {
        auto p = synth("builtin://bass-synth");
        model::FxSlotData reverb;
        reverb.fx_type = "Reverb";
        p.tracks[0].fx_slots = {reverb};
        cases.push_back({"the bass synthesizer through a reverb", p});
    }
    {
        auto p = synth("builtin://bass-synth");
        model::FxSlotData reverb;
        reverb.fx_type = "Reverb";
        p.tracks[0].fx_slots = {reverb};
        // The lane starts a hair from the saved 20 ms and climbs in steps finer than a frame's
        // worth of delay: where each play starts from must not decide which steps are taken.
        p.tracks[0].automation.lanes.push_back(ramp(model::autom_target::FxParam{0, 4}, 19.04f, 39.04f));
        cases.push_back({"the bass synthesizer through a reverb with a lane on its pre-delay", p});
    }
    {
        auto p = saved_and_loaded(project_with_clip(audio, 0, 96000));
        model::FxSlotData eq;
        eq.fx_type = "EQ";
        eq.values = {3, 1500, 0, 0.707f, 0, 1000, 0, 0.707f, 0, 5000, 0, 0.707f, 2};  // the first band a peak on the tone
        p.tracks[0].fx_slots = {eq};
        p.tracks[0].automation.lanes.push_back(ramp(model::autom_target::FxParam{0, 2}, -18.0f, 18.0f));
        cases.push_back({"an EQ with a lane on its first band's gain", p});
    }
    {
        auto p = synth(std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.synth");
        p.tracks[0].automation.lanes.push_back(ramp(model::autom_target::PluginParam{0}, 0.0f, 2.0f));
        cases.push_back({"a plug-in synthesizer with a lane on its gain", p});
    }
    for (const char* instrument :
         {"builtin://reed-synth", "builtin://violin-synth", "builtin://flute-synth", "builtin://alchemy", "builtin://piano-synth"})
        cases.push_back({instrument, synth(instrument)});
    constexpr std::uint64_t frames = 44 * 2048;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto exported = render(c.song, 0, frames, 0);
        ASSERT_EQ(exported.size(), 2u * frames);
        ASSERT_GT(difference_db(exported, std::vector<float>(exported.size(), 0.0f)), -1.0) << "the track is heard";
        const auto played = plays(c.song, frames, max_block_frames, 3, 37);
        for (std::size_t i = 0; i < played.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "play " << i + 1);
            ASSERT_EQ(played[i].size(), exported.size());
            EXPECT_LT(difference_db(exported, played[i]), -90.0);
        }
    }
}

TEST_F(Fixture, ATrackKeyedThroughALatentInsertDucksOnTheFrameTheKeyIsHeard) {
    // The key track plays a tone from frame 24000 through a limiter, which delays what it plays;
    // the compressed track holds a steady tone from the start and is keyed by the other.
    const auto steady = make_sine("steady.wav", 220.0, -12.0);
    const auto key = make_sine("key.wav", 1000.0, -6.0);
    constexpr std::uint64_t onset = 24000;
    auto keyed = project_with_clip(steady, 0, 48000);
    auto comp = model::FxSlotData{};
    comp.fx_type = "Compressor";
    comp.values = {-40, 20, 0.1f, 50, 0, 0, 1, 0, 1, 0, 0};
    comp.sidechain_source = model::SidechainTrack{1};
    keyed.tracks[0].fx_slots = {comp};
    auto key_track = project_with_clip(key, onset, 24000).tracks[0];
    key_track.id = Uuid::new_v4();
    model::FxSlotData limiter;
    limiter.fx_type = "Limiter";
    key_track.fx_slots = {limiter};
    auto heard_alone = model::Project::make_default();
    heard_alone.master_volume = 1.0f;
    heard_alone.arrangement_mode = true;
    heard_alone.tracks = {key_track};
    key_track.volume = 0.0f;  // keys without being heard
    keyed.tracks.push_back(key_track);
    auto unkeyed = keyed;
    unkeyed.tracks[1].arrangement.clips[0].muted = true;

    const auto first_difference = [](const std::vector<float>& a, const std::vector<float>& b) {
        std::size_t i = 0;
        while (i < std::min(a.size(), b.size()) && a[i] == b[i]) ++i;
        return i / 2;
    };
    const auto alone = render(saved_and_loaded(heard_alone), 0, 48000, 0);
    const std::size_t heard = first_difference(alone, std::vector<float>(alone.size(), 0.0f));
    ASSERT_GE(heard, onset);
    ASSERT_LT(heard, onset + 8);
    const std::size_t ducked =
        first_difference(render(saved_and_loaded(keyed), 0, 48000, 0), render(saved_and_loaded(unkeyed), 0, 48000, 0));
    EXPECT_EQ(ducked, heard);
}

}  // namespace
}  // namespace plix::ftr_export

namespace plix::ftr_export {
namespace {

// The threads of this process seen while `render_it` runs, by name, and those among them that
// ran at real-time priority.
struct SeenThreads {
    std::set<std::string> names;
    std::vector<std::string> realtime;
    std::size_t named(std::string_view prefix) const {
        return static_cast<std::size_t>(
            std::count_if(names.begin(), names.end(), [&](const std::string& n) { return n.rfind(prefix, 0) == 0; }));
    }
};

template <class Render>
SeenThreads threads_while(Render&& render_it) {
    std::atomic<bool> done{false};
    std::thread render_thread([&] {
        render_it();
        done = true;
    });
    SeenThreads seen;
    while (!done) {
        for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
            std::ifstream comm(entry.path() / "comm");
            std::string name;
            std::getline(comm, name);
            const auto tid = static_cast<pid_t>(std::stol(entry.path().filename()));
            const int policy = sched_getscheduler(tid);
            if (policy == SCHED_FIFO || policy == SCHED_RR) seen.realtime.push_back(name);
            seen.names.insert(name);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    render_thread.join();
    return seen;
}

// An export must not make the rest of the desktop stutter: while it renders, none of its threads
// runs at real-time priority, and it keeps no more threads busy than tracks play side by side.
// A drum machine whose pads hold no sample leaves their steps to the track's instrument: a new
// kit (every step off) is silent, and once one step is on the instrument sounds at that step.
TEST_F(Fixture, ADrumMachineWithoutSamplesPlaysTheTracksInstrument) {
    auto project = model::Project::make_default();
    project.bpm = 120.0f;
    project.arrangement_mode = false;
    auto synth = model::Track::make_default();
    synth.id = Uuid::new_v4();
    synth.plugin_path = "builtin://bass-synth";
    synth.volume = 1.0f;
    synth.playback_source = model::PlaybackSource::Session;
    auto clip = model::Clip::make_default();
    clip.sequencer_mode = model::SequencerMode::DrumMachine;
    clip.drum_rack.pads = model::DrumRackData::default_kit();
    synth.clips.push_back(clip);
    synth.active_clip_index = 0;
    project.tracks.push_back(synth);
    constexpr std::uint64_t step = kRate / 8;  // a sixteenth at 120 BPM
    auto peak = [](const std::vector<float>& v, std::size_t from, std::size_t to) {
        float m = 0.0f;
        for (std::size_t i = 2 * from; i < 2 * to && i < v.size(); ++i) m = std::max(m, std::fabs(v[i]));
        return m;
    };
    EXPECT_LT(peak(render(project, 0, 4 * step, 0), 0, 4 * step), 1e-4f) << "every step of a new kit is off";
    auto& pad = project.tracks[0].clips[0].drum_rack.pads[0];
    pad.seq.muted[0] = false;
    pad.seq.velocity.steps[0] = 100;
    EXPECT_GT(peak(render(project, 0, 4 * step, 0), 0, step), 1e-3f) << "the first step is heard";
}

TEST_F(Fixture, AnExportRunsNoThreadAtRealTimePriority) {
    const auto sine = make_sine("sine.wav", 440.0);
    auto p = project_with_clip(sine, 0, 96000);
    for (int i = 0; i < 3; ++i) p.tracks.push_back(p.tracks.front()), p.tracks.back().id = Uuid::new_v4();
    const auto project = saved_and_loaded(p);
    const auto seen = threads_while([&] { (void)render(project, 0, 20 * 96000, 0); });
    EXPECT_TRUE(seen.realtime.empty()) << seen.realtime.front();
    // Four tracks at most side by side: the render thread and three workers.
    EXPECT_LE(seen.named("plix-render-"), 3u);
}

// ... nor more than eight of the machine's cores, however many tracks and cores there are: each
// set of workers (the instruments', the chains') is at most seven besides the render thread.
TEST_F(Fixture, AnExportKeepsAtMostEightThreadsBusy) {
    const auto sine = make_sine("sine.wav", 440.0);
    auto p = project_with_clip(sine, 0, 96000);
    for (int i = 0; i < 23; ++i) p.tracks.push_back(p.tracks.front()), p.tracks.back().id = Uuid::new_v4();
    const auto project = saved_and_loaded(p);
    const auto seen = threads_while([&] { (void)render(project, 0, 4 * 96000, 0); });
    const std::size_t most = std::min<std::size_t>(8, std::max(1u, rt::available_processors())) - 1;
    EXPECT_LE(seen.named("plix-render-"), most);
    EXPECT_LE(seen.named("plix-fx-"), most);
    EXPECT_GE(seen.named("plix-fx-"), 1u);
}

}  // namespace
}  // namespace plix::ftr_export



