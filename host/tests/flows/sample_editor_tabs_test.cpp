// The sample editor's tabs as a new user meets them in the real program, on a virtual display with
// a window manager and a JACK server of the test's own: while a sampler clip plays, the voice
// filter is switched on and its cutoff lowered, LFO 1 is switched on and routed to the cutoff in
// the matrix, the granular engine is chosen, and every tab is looked at; the song is saved, the
// program quit and started again. The values come back after the restart, and offline renders of
// the song with each step taken back show that every step changed the sound.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_pictures.hpp"
#include "flow_run.hpp"
#include "wav_file.hpp"

#include "project_io/project_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace plix::flows {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kFrames = 2 * kRate;

model::Project read_song(const fs::path& p) {
    auto song = project_io::read_project_file(p);
    EXPECT_TRUE(song) << p << ": " << song.error();
    return song ? std::move(song).value() : model::Project{};
}

// A bright tone: a 220 Hz saw with a slow swell, so that a filter, its modulation and the grains
// each leave their mark.
std::vector<float> tone() {
    std::vector<float> stereo(2 * kFrames);
    for (std::size_t f = 0; f < kFrames; ++f) {
        const double t = static_cast<double>(f) / kRate;
        const double saw = 2.0 * std::fmod(220.0 * t, 1.0) - 1.0;
        stereo[2 * f] = stereo[2 * f + 1] = static_cast<float>(0.4 * saw * (0.6 + 0.4 * std::sin(3.0 * t)));
    }
    return stereo;
}

std::optional<Wav> render(const fs::path& song, const fs::path& wav) {
    const fs::path log = fs::path(wav).replace_extension(".txt");
    const std::string line = std::string("ASAN_OPTIONS=detect_leaks=0 timeout -k 5 200 ") + PLIX_RENDER_WAV_PROGRAM +
                             " '" + song.string() + "' '" + wav.string() + "' --bits 32 --dither 0 --end 2s > '" +
                             log.string() + "' 2>&1";
    const int status = std::system(line.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << read_file(log);
    return read_wav(wav);
}

TEST(SampleEditorTabsFlow, FilterMatrixAndGranularEditsChangeTheSoundAndComeBackAfterARestart) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("tabsflow");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("sample-editor-tabs");
    ASSERT_TRUE(write_float_wav(out / "tone.wav", tone(), kRate));

    const FlowRun run = run_flow(out, "sample_editor_tabs_steps.txt", 480);
    keep_pictures_as_png(out / "run");
    ASSERT_EQ(run.status, 0) << run.log;

    const auto song = read_song(out / "before.plix");
    ASSERT_EQ(song.tracks.size(), 1u);
    ASSERT_FALSE(song.tracks[0].clips.empty());
    const auto& s = song.tracks[0].clips[0].sampler;
    EXPECT_TRUE(s.filter.enabled);
    EXPECT_LT(s.filter.cutoff, 5000.0f) << "the cutoff lowered from 20 kHz";
    EXPECT_GE(s.filter.cutoff, 20.0f);
    EXPECT_EQ(s.filter.cutoff, std::round(s.filter.cutoff)) << "whole hertz";
    EXPECT_TRUE(s.lfo1.enabled);
    ASSERT_EQ(s.mod_matrix.size(), 12u) << "the first edited slot fills the matrix";
    EXPECT_EQ(s.mod_matrix[0].source, model::SamplerModSource::Lfo1);
    EXPECT_EQ(s.mod_matrix[0].target, model::SamplerModTarget::FilterCutoff);
    EXPECT_NEAR(s.mod_matrix[0].amount, 0.5f, 0.06f);
    EXPECT_EQ(s.playback_mode, model::PlaybackMode::Granular);

    const auto again = read_song(out / "reopened.plix");
    ASSERT_EQ(again.tracks.size(), 1u);
    ASSERT_FALSE(again.tracks[0].clips.empty());
    EXPECT_EQ(again.tracks[0].clips[0].sampler, s) << "the same values after the restart";

    // The song with its clip at the start of the timeline, and copies with the steps taken back
    // one by one: each step changes what sounds.
    std::error_code ec;
    auto placed_song = [&](const model::SamplerData& sampler, const std::string& name) {
        model::Project placed = song;
        placed.tracks[0].clips[0].sampler = sampler;
        model::ArrangementClip a;
        a.start_time.samples = 0;
        a.length.samples = 2 * kRate;
        a.source_id = sampler.source_id;
        a.source_path = sampler.source_path;
        a.source_clip_index = 0;
        a.name = "tone";
        placed.tracks[0].arrangement.clips = {a};
        std::ofstream(out / (name + ".plix")) << project_io::project_text(placed);
        fs::copy(out / "tabs_audio", out / (name + "_audio"), fs::copy_options::recursive, ec);
        return render(out / (name + ".plix"), out / (name + ".wav"));
    };
    model::SamplerData untouched = s, filtered = s, routed = s;
    untouched.filter.enabled = false;
    untouched.lfo1.enabled = false;
    untouched.mod_matrix.clear();
    untouched.playback_mode = model::PlaybackMode::OneShot;
    filtered.lfo1.enabled = false;
    filtered.mod_matrix.clear();
    filtered.playback_mode = model::PlaybackMode::OneShot;
    routed.playback_mode = model::PlaybackMode::OneShot;
    const auto w0 = placed_song(untouched, "untouched");
    const auto w1 = placed_song(filtered, "filtered");
    const auto w2 = placed_song(routed, "routed");
    const auto w3 = placed_song(s, "granular");
    ASSERT_TRUE(w0 && w1 && w2 && w3);
    auto level = [](const Wav& w) {
        double sum = 0;
        for (float v : w.samples) sum += double(v) * v;
        return sum;
    };
    auto difference = [](const Wav& a, const Wav& b) {
        double sum = 0;
        for (std::size_t i = 0; i < std::min(a.samples.size(), b.samples.size()); ++i)
            sum += double(a.samples[i] - b.samples[i]) * (a.samples[i] - b.samples[i]);
        return sum;
    };
    EXPECT_GT(level(*w0), 100.0) << "the clip sounds";
    struct Step {
        const char* what;
        const Wav& before;
        const Wav& after;
    };
    for (const Step& step : {Step{"the filter", *w0, *w1}, Step{"LFO 1 on the cutoff", *w1, *w2},
                             Step{"the granular engine", *w2, *w3}}) {
        EXPECT_GT(difference(step.before, step.after), 0.02 * level(step.before)) << step.what;
    }
    EXPECT_LT(level(*w1), level(*w0)) << "the lower cutoff takes the saw's upper partials away";
}

}  // namespace
}  // namespace plix::flows
