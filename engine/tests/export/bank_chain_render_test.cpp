// A step clip's bank chain in an offline render and on the test back end with no window: the
// notes a plug-in receives change bank on the chain's cycles, as they do while the editor plays
// the clip, so that what is exported is what was heard.
#include "../clap/clap_fixture.hpp"

#include "assets/shared_audio_pool.hpp"
#include "audio_engine/engine_core.hpp"
#include "base/uuid.hpp"
#include "commands/engine_command.hpp"
#include "core/callback_state.hpp"
#include "mixbus/mix_bus.hpp"
#include "offline_render/push_project.hpp"
#include "offline_render/render_master.hpp"
#include "support/test_backend.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plix::ftr_export {
namespace {

namespace cmd = commands::cmd;
using model::PatternBank;

constexpr std::uint32_t rate = 48000;
constexpr std::uint64_t cycle_frames = 96000;  // 16 sixteenths at 120 BPM

model::StepSequencerData keyed(std::uint8_t key) {
    auto s = model::StepSequencerData::make_default();
    s.pitch.steps.assign(16, key);
    return s;
}

settings::BrowserSettings trusting_the_test_plugins() {
    settings::BrowserSettings trust;
    trust.allow(clap_test::library);
    return trust;
}

// One session track of the test synthesizer playing a step clip with banks A (key 60) and
// B (key 72) chained A A B, as a saved project holds it.
model::Project chained_project() {
    auto p = model::Project::make_default();
    p.bpm = 120.0f;
    p.arrangement_mode = false;
    auto track = model::Track::make_default();
    track.id = Uuid::new_v4();
    track.plugin_path = clap_test::plugin_path("plix.test.synth");
    track.playback_source = model::PlaybackSource::Session;
    auto clip = model::Clip::make_default();
    clip.sequencer_mode = model::SequencerMode::StepSequencer;
    clip.use_sequencer = true;
    clip.step_sequencer = keyed(60);
    model::PatternBankData banks;
    banks.patterns = {keyed(60), keyed(72), keyed(64), keyed(65)};
    banks.chain = {PatternBank::A, PatternBank::A, PatternBank::B};
    banks.chain_active = true;
    clip.pattern_banks = banks;
    track.clips.push_back(clip);
    track.active_clip_index = 0;
    p.tracks.push_back(std::move(track));
    return p;
}

void exported(const model::Project& p, std::uint64_t frames) {
    auto capture = std::make_shared<commands::CaptureBuffer>();
    capture->samples.reserve(offline_reservation(frames));
    auto st = render_master(p, std::make_shared<assets::SharedAudioPool>(), rate, nodes::PluginHostMode::InProcess, 0,
                            frames, 0, capture, std::make_shared<std::atomic<std::uint64_t>>(0),
                            std::make_shared<std::atomic<bool>>(false), trusting_the_test_plugins());
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error());
}

void played_live(const model::Project& p, std::uint64_t frames) {
    constexpr std::size_t period = 256;
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    auto [gtx, grx] = rt::unbounded<rt::Garbage>();
    auto [mtx, mrx] = rt::unbounded<rt::Garbage>();
    core::EngineCoreOptions o;
    o.sample_rate = rate;
    o.buffer_size = period;
    o.pool_wait_bound = std::chrono::seconds(30);
    auto bus = std::make_unique<mixbus::MixBus>();
    bus->configure(rate);
    bus->grow_buffers(2 * period);
    o.mix_bus = std::move(bus);
    o.mixbus_gc_tx = std::move(mtx);
    auto core = core::build_core(std::move(rx), std::move(gtx), std::move(o));
    ASSERT_TRUE(core.ok());
    core::TestBackend backend(2, period);
    (void)backend.start(std::move(core.value().callback));
    push_project(p, tx, rate, nodes::PluginHostMode::InProcess, trusting_the_test_plugins());
    (void)tx.send(commands::EngineCommand{cmd::SetPlayheadPosition{0}});
    (void)tx.send(commands::EngineCommand{cmd::Play{}});
    for (std::uint64_t done = 0; done < frames; done += period) (void)backend.pump(period);
    backend.stop();
    while (grx.try_recv()) {
    }
    while (mrx.try_recv()) {
    }
}

// The key of each cycle's note-ons in the order the plug-in received them, 16 to a cycle: 'A'
// 60, 'B' 72, '?' a mix. The plug-in's frame count starts before the clip does, so the notes
// are counted rather than placed.
std::string banks_heard(std::size_t cycles) {
    const auto& rec = clap_test::record();
    std::vector<std::int32_t> keys;
    for (int i = 0; i < rec.event_n && i < PLIX_TEST_MAX_EVENTS; ++i)
        if (rec.events[i].type == 0) keys.push_back(rec.events[i].key);
    std::string heard;
    for (std::size_t c = 0; c < cycles && 16 * (c + 1) <= keys.size(); ++c) {
        char letter = '-';
        for (std::size_t k = 16 * c; k < 16 * (c + 1); ++k) {
            const char l = keys[k] == 60 ? 'A' : keys[k] == 72 ? 'B' : '?';
            letter = letter == '-' || letter == l ? l : '?';
        }
        heard += letter;
    }
    return heard;
}

TEST(BankChainRender, TheChainsBankPlaysOnEveryThirdCycleExportedAndLive) {
    using Render = void (*)(const model::Project&, std::uint64_t);
    const std::pair<const char*, Render> paths[] = {{"export", exported}, {"live, no window", played_live}};
    for (const auto& [name, render] : paths) {
        SCOPED_TRACE(name);
        auto& rec = clap_test::record();
        rec.event_n = 0;
        render(chained_project(), 7 * cycle_frames + cycle_frames / 2);
        EXPECT_EQ(banks_heard(7), "AABAABA");
    }
}

}  // namespace
}  // namespace plix::ftr_export
