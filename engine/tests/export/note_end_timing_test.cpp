// A note's end reaches the instrument at its own frame, not at the start of a later block: notes
// that end inside a block, at three rates, played by the built-in synthesizer and by a plug-in,
// rendered by the export and played live on the test back end.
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

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace plix::ftr_export {
namespace {

namespace cmd = commands::cmd;

constexpr std::uint32_t rates[] = {44100, 48000, 96000};
constexpr std::size_t live_period = 256;

// Beats at 120 BPM; each note starts and ends inside a block of either size.
struct NoteCase {
    double start;
    double length;
};
constexpr NoteCase cases[] = {{1.25, 1.0}, {0.375, 0.0625}, {2.0625, 0.5}, {0.8125, 1.3125}};

// The timeline frame of a beat at 120 BPM, truncated as the sequencer places it.
std::uint64_t frame_of(double beat, std::uint32_t rate) {
    return static_cast<std::uint64_t>(beat * 60.0 / 120.0 * static_cast<double>(rate));
}

struct Played {
    double start;
    double length;
    std::uint8_t key;
};

// One track of `instrument` with one clip from frame 0 to beyond the last note, so that the
// instrument plays every block from the first on.
model::Project project_with(const std::string& instrument, const std::vector<Played>& notes, std::uint32_t rate) {
    auto p = model::Project::make_default();
    p.master_volume = 1.0f;  // the master at unity: the file holds the mix as the tracks make it
    p.arrangement_mode = true;
    p.bpm = 120.0f;
    auto track = model::Track::make_default();
    track.id = Uuid::new_v4();
    track.volume = 1.0f;
    track.plugin_path = instrument;
    track.playback_source = model::PlaybackSource::Arrangement;
    auto clip = model::ArrangementClip::make_default();
    clip.clip_type = model::ArrangementClipType::Midi;
    clip.start_time.samples = 0;
    double last = 0.0;
    for (const auto& n : notes) {
        model::Note note;
        note.start = n.start;
        note.duration = n.length;
        note.key = n.key;
        note.velocity = 100;
        clip.midi_notes.push_back(note);
        last = std::max(last, n.start + n.length);
    }
    clip.length.samples = frame_of(last + 4.0, rate);
    track.arrangement.clips.push_back(clip);
    p.tracks.push_back(std::move(track));
    return p;
}

settings::BrowserSettings trusting_the_test_plugins() {
    settings::BrowserSettings trust;
    trust.allow(clap_test::library);
    return trust;
}

// The export's render of [0, frames): interleaved stereo.
std::vector<float> exported(const model::Project& p, std::uint32_t rate, std::uint64_t frames) {
    auto capture = std::make_shared<commands::CaptureBuffer>();
    capture->samples.reserve(offline_reservation(frames));
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto st = render_master(p, std::make_shared<assets::SharedAudioPool>(), rate, nodes::PluginHostMode::InProcess, 0,
                            frames, 0, capture, progress, stop, trusting_the_test_plugins());
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error());
    std::lock_guard lock(capture->mutex);
    return capture->samples;
}

// The device output of an engine on the test back end that plays the project from frame 0 in
// periods of `period` frames, for at least `frames` frames.
std::vector<float> played_live_in(const model::Project& p, std::uint32_t rate, std::uint64_t frames,
                                  std::size_t period) {
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    auto [gtx, grx] = rt::unbounded<rt::Garbage>();
    auto [mtx, mrx] = rt::unbounded<rt::Garbage>();
    core::EngineCoreOptions o;
    o.sample_rate = rate;
    o.buffer_size = static_cast<std::uint32_t>(period);
    // A loaded test machine must not make the pool give up on an instrument's job.
    o.pool_wait_bound = std::chrono::seconds(30);
    auto bus = std::make_unique<mixbus::MixBus>();
    bus->configure(rate);
    bus->grow_buffers(2 * period);
    o.mix_bus = std::move(bus);
    o.mixbus_gc_tx = std::move(mtx);
    auto core = core::build_core(std::move(rx), std::move(gtx), std::move(o));
    EXPECT_TRUE(core.ok());
    if (!core.ok()) return {};
    core::TestBackend backend(2, period);
    (void)backend.start(std::move(core.value().callback));
    push_project(p, tx, rate, nodes::PluginHostMode::InProcess, trusting_the_test_plugins());
    (void)tx.send(commands::EngineCommand{cmd::SetPlayheadPosition{0}});
    (void)tx.send(commands::EngineCommand{cmd::Play{}});
    std::vector<float> out;
    out.reserve(2 * (frames + period));
    while (out.size() < 2 * frames) {
        const auto block = backend.pump(period);
        out.insert(out.end(), block.begin(), block.end());
    }
    backend.stop();
    while (grx.try_recv()) {
    }
    while (mrx.try_recv()) {
    }
    return out;
}

std::vector<float> played_live(const model::Project& p, std::uint32_t rate, std::uint64_t frames) {
    return played_live_in(p, rate, frames, live_period);
}

using Render = std::vector<float> (*)(const model::Project&, std::uint32_t, std::uint64_t);
struct Path {
    const char* name;
    Render render;
};
constexpr Path paths[] = {{"export", exported}, {"live", played_live}};

// The first frame at which two renders differ (the shorter's length when they never do).
std::size_t first_difference(const std::vector<float>& a, const std::vector<float>& b) {
    const std::size_t n = std::min(a.size(), b.size()) / 2;
    for (std::size_t i = 0; i < n; ++i)
        if (a[2 * i] != b[2 * i] || a[2 * i + 1] != b[2 * i + 1]) return i;
    return n;
}

TEST(NoteEndTiming, ThePlugInHearsEachNoteOffAtItsFrame) {
    const std::string synth = clap_test::plugin_path("plix.test.synth");
    std::vector<Played> notes;
    for (std::size_t k = 0; k < std::size(cases); ++k)
        notes.push_back({cases[k].start, cases[k].length, static_cast<std::uint8_t>(60 + k)});
    for (const Path& path : paths) {
        for (const std::uint32_t rate : rates) {
            SCOPED_TRACE(std::string(path.name) + " at " + std::to_string(rate) + " Hz");
            auto& rec = clap_test::record();
            rec.event_n = 0;
            double last = 0.0;
            for (const auto& n : notes) last = std::max(last, n.start + n.length);
            path.render(project_with(synth, notes, rate), rate, frame_of(last, rate) + 1024);
            for (const auto& n : notes) {
                std::optional<std::uint64_t> on, off;
                for (int i = 0; i < rec.event_n && i < PLIX_TEST_MAX_EVENTS; ++i) {
                    const auto& e = rec.events[i];
                    if (e.key != n.key) continue;
                    if (e.type == 0 && !on) on = e.frame;
                    if (e.type == 1 && !off) off = e.frame;
                }
                SCOPED_TRACE("note at beat " + std::to_string(n.start) + " for " + std::to_string(n.length));
                ASSERT_TRUE(on && off);
                EXPECT_EQ(*on, frame_of(n.start, rate));
                EXPECT_EQ(*off, frame_of(n.start + n.length, rate));
            }
        }
    }
}

// The synthesizer's output with the note released is the same as with the note held on, up to
// the frame of the note-off, where its release begins. The release's first sample is the level
// it starts from, so a note that has reached its sustain first sounds different one frame later.
TEST(NoteEndTiming, TheBuiltInSynthesizerReleasesAtTheNoteOffsFrame) {
    const std::string synth = "builtin://polysynth";
    for (const Path& path : paths) {
        for (const std::uint32_t rate : rates) {
            for (const NoteCase& c : cases) {
                SCOPED_TRACE(std::string(path.name) + " at " + std::to_string(rate) + " Hz, note at beat " +
                             std::to_string(c.start) + " for " + std::to_string(c.length));
                const std::uint64_t end = frame_of(c.start + c.length, rate);
                const auto released = path.render(project_with(synth, {{c.start, c.length, 69}}, rate), rate, end + 1024);
                const auto held = path.render(project_with(synth, {{c.start, c.length + 2.0, 69}}, rate), rate, end + 1024);
                const std::size_t differs = first_difference(released, held);
                EXPECT_GE(differs, end);
                EXPECT_LE(differs, end + 1);
            }
        }
    }
}

// A track's MIDI effects make notes of their own, and the instrument hears each on the frame the
// effect means, whatever the period the engine plays in: an arpeggio over two held keys, a chord
// strummed past the end of its block and a scripted transpose into an arpeggiator reach the
// plug-in on the same frames live at periods of 64, 100, 512, 1024 and 6000 frames and in the
// export, which renders in blocks of its own.
TEST(NoteEndTiming, NotesMadeByMidiEffectsReachThePlugInOnTheSameFramesAtEveryPeriod) {
    const std::string synth = clap_test::plugin_path("plix.test.synth");
    const auto script = (std::filesystem::path(::testing::TempDir()) / "note_end_timing_transpose.plms").string();
    std::ofstream(script) << "@mode: midi\n@midi_note_on\nemit_note(note + 12, velocity, sample_offset)\n"
                             "@midi_note_off\nemit_note(note + 12, 0, sample_offset)\n";
    auto fx = [](model::MidiFxType type, std::vector<float> params) {
        return model::MidiFxSlotData{std::move(type), false, std::move(params)};
    };
    using model::MidiFxKind;
    using model::MidiFxType;
    struct Case {
        const char* name;
        std::vector<model::MidiFxSlotData> chain;
    };
    const Case effects[] = {
        {"arpeggiator", {fx(MidiFxType::of(MidiFxKind::Arpeggiator), {0.25f, 1, 0, 0.8f})}},
        {"strummed chord", {fx(MidiFxType::of(MidiFxKind::Chord), {1, 0, 0, 0, 0, 0, 0, 1, 0.02f})}},
        {"script into arpeggiator",
         {fx(MidiFxType::script(script), {}), fx(MidiFxType::of(MidiFxKind::Arpeggiator), {0.125f, 2, 2, 0.6f})}},
    };
    constexpr std::uint32_t rate = 48000;
    // Keys that start and end off every period's block boundaries and off the step grid.
    const std::vector<Played> keys{{0.0417, 2.2583, 60}, {0.5417, 1.1250, 64}};
    const std::uint64_t frames = frame_of(2.3 + 1.0, rate);
    using Heard = std::tuple<std::uint64_t, int, int>;  // frame, kind, key
    const auto heard = [](std::uint64_t until) {
        const auto& rec = clap_test::record();
        std::vector<Heard> notes;
        for (int i = 0; i < rec.event_n && i < PLIX_TEST_MAX_EVENTS; ++i)
            if ((rec.events[i].type == 0 || rec.events[i].type == 1) && rec.events[i].frame < until)
                notes.emplace_back(rec.events[i].frame, rec.events[i].type, rec.events[i].key);
        return notes;
    };
    for (const Case& c : effects) {
        SCOPED_TRACE(c.name);
        auto project = project_with(synth, keys, rate);
        project.tracks[0].midi_fx = c.chain;
        clap_test::record().event_n = 0;
        (void)exported(project, rate, frames);
        const auto reference = heard(frames);
        ASSERT_GT(reference.size(), 4u);
        for (const std::size_t period : {64, 100, 512, 1024, 6000}) {
            clap_test::record().event_n = 0;
            (void)played_live_in(project, rate, frames, period);
            EXPECT_EQ(heard(frames), reference) << "live at a period of " << period;
        }
    }
}

}  // namespace
}  // namespace plix::ftr_export
