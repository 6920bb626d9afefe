// The side browser as a new user meets it in the real program, on a virtual display with a window
// manager and a JACK server of the test's own, over a folder tree made here: the browser opened, a
// samples folder added through the desktop's folder chooser, a file previewed and then dragged
// onto an audio track's slot and played; a plug-in scan started and a scanned LV2 instrument
// dragged onto a new track; a chord file analysed and its progression dragged onto that track's
// slot, shown in the piano roll and played through the instrument; every tab pictured, the song
// saved. The saved song holds what was dragged, the instrument's track meter moves while its
// clip plays, and what JACK carried while the clips played is sound.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_pictures.hpp"
#include "flow_run.hpp"
#include "wav_file.hpp"

#include "project_io/project_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace plix::flows {
namespace {

constexpr std::uint32_t kRate = 44100;

double hz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

// Chords of sines, each `seconds` long, as interleaved stereo.
std::vector<float> chords(const std::vector<std::vector<int>>& keys, double seconds) {
    const auto each = static_cast<std::size_t>(seconds * kRate);
    std::vector<float> out(2 * each * keys.size());
    for (std::size_t c = 0; c < keys.size(); ++c)
        for (std::size_t i = 0; i < each; ++i) {
            const double t = static_cast<double>(i) / kRate;
            double v = 0;
            for (int k : keys[c]) v += std::sin(2 * std::numbers::pi * hz(k) * t);
            // Short fades keep the chord changes from clicking.
            const double fade = std::min({1.0, t / 0.01, (seconds - t) / 0.01});
            out[2 * (c * each + i)] = out[2 * (c * each + i) + 1] = static_cast<float>(0.2 * v * fade);
        }
    return out;
}

double peak(const std::optional<Wav>& w) {
    double p = 0;
    if (w)
        for (float v : w->samples) p = std::max(p, double(std::fabs(v)));
    return p;
}

TEST(BrowserFlow, SamplesPluginsAndChordsDraggedFromTheBrowserPlayInTheSong) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    if (!fs::exists("/usr/lib/lv2/mda.lv2/manifest.ttl")) GTEST_SKIP() << "mda-lv2 missing (tools/install-deps.sh)";
    backend::test::JackServer jack("browserflow");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("browser");
    // The user's home: a samples folder with a loop, a chord file, folders of drum hits and of
    // loops and a file whose name is not valid UTF-8, and a documents folder the computer tab
    // shows.
    const fs::path samples = out / "Samples";
    fs::create_directories(samples / "Drums");
    fs::create_directories(samples / "Loops");
    fs::create_directories(out / "Documents");
    std::ofstream(out / "Documents" / "notes.txt") << "a text file\n";
    ASSERT_TRUE(write_float_wav(samples / "loop.wav", chords({{45, 57}}, 2.0), kRate));
    ASSERT_TRUE(write_float_wav(samples / "chords.wav", chords({{60, 64, 67}, {65, 69, 72}, {67, 71, 74}, {60, 64, 67}}, 2.0),
                                kRate));
    ASSERT_TRUE(write_float_wav(samples / "Drums" / "kick.wav", chords({{36}}, 0.3), kRate));
    ASSERT_TRUE(write_float_wav(samples / "take\xff.wav", chords({{69}}, 0.5), kRate));
    // The scan covers a plug-in folder of the flow's own: the packaged synthesizer it plays and
    // the project's test plug-ins of each format. The system's folders hold whatever the machine
    // has installed, and how long their largest bundles take decides nothing this flow checks.
    const fs::path plugins = out / "Plugins";
    fs::create_directories(plugins);
    std::error_code linked;
    fs::create_directory_symlink("/usr/lib/lv2/mda.lv2", plugins / "mda.lv2", linked);
    ASSERT_FALSE(linked) << linked.message();
#ifdef PLIX_TEST_CLAP_PATH
    fs::create_symlink(PLIX_TEST_CLAP_PATH, plugins / fs::path(PLIX_TEST_CLAP_PATH).filename(), linked);
    ASSERT_FALSE(linked) << linked.message();
    fs::create_directory_symlink(PLIX_TEST_VST3_BUNDLE, plugins / fs::path(PLIX_TEST_VST3_BUNDLE).filename(), linked);
    ASSERT_FALSE(linked) << linked.message();
    fs::create_directory_symlink(PLIX_TEST_LV2_BUNDLE, plugins / "plix-test.lv2", linked);
    ASSERT_FALSE(linked) << linked.message();
#endif
    std::ofstream(out / "config" / "plix" / "browser_settings.json")
        << R"({"plugin_scan_paths": [{"path": ")" << plugins.string() << R"(", "auto_detected": false}]})";

    const FlowRun run = run_flow(out, "browser_steps.txt", 560);
    keep_pictures_as_png(out / "run");
    ASSERT_EQ(run.status, 0) << run.log;

    auto song = project_io::read_project_file(out / "browser.plix");
    ASSERT_TRUE(song) << song.error();
    ASSERT_EQ(song->tracks.size(), 2u) << "the audio track, and the track the instrument's drop made";
    const auto& audio = song->tracks[0];
    ASSERT_FALSE(audio.clips.empty());
    EXPECT_EQ(fs::path(audio.clips[0].sampler.source_path).filename(), "loop.wav")
        << "the file dragged from the samples tab fills the slot it fell on";
    const auto& synth = song->tracks[1];
    EXPECT_NE(synth.plugin_path.find("mda.lv2"), std::string::npos) << synth.plugin_path;
    ASSERT_FALSE(synth.clips.empty());
    // The progression: C, F, G, C, each chord's three notes.
    std::vector<int> keys;
    for (const auto& n : synth.clips[0].notes) keys.push_back(n.key);
    std::sort(keys.begin(), keys.end());
    std::vector<int> expected{60, 64, 67, 65, 69, 72, 67, 71, 74, 60, 64, 67};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);

    // What the program sent to JACK: the loop alone, then the loop with the progression, whose
    // track meter the flow saw move.
    EXPECT_GT(peak(read_wav(out / "run" / "loop_playing.wav")), 0.01) << "the dragged sample plays";
    EXPECT_GT(peak(read_wav(out / "run" / "synth_playing.wav")), 0.01);
}

}  // namespace
}  // namespace plix::flows
