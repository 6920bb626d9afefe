// Eight bars of a pattern rendered to a file and checked by outside tools: every hit that an
// onset detector finds sits at its outgoing note's frame, and the file is finite, audible and
// below full scale.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "zirka_support.hpp"

namespace plix::synths::zirka {
namespace {

using namespace test;
namespace fs = std::filesystem;

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

bool write_wav(const fs::path& path, const std::vector<float>& stereo) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(kSr);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    sf_writef_float(f, stereo.data(), static_cast<sf_count_t>(stereo.size() / 2));
    sf_close(f);
    return true;
}

Played render(std::size_t frames) {
    DrumRng rng(2024);
    ZirkaSynth n(kSr, rng);
    zirkan::Pattern p = empty_pattern();
    for (auto& ch : p.channels) ch.length = 0;
    p.channels[0].length = 16;
    for (std::size_t i = 0; i < 16; ++i) p.channels[0].steps[i].trigger = true;
    auto& hat = p.channels[2];
    hat.length = 12;
    hat.step_rate = zirkan::StepRate::EighthTriplet;
    hat.lane_lengths.fill(12);
    for (std::size_t i = 0; i < 12; ++i) hat.steps[i].trigger = true;
    set_pattern(n, p);
    activate(n);
    Player pl{n};
    return pl.run(frames, 512);
}

TEST(ZirkaRenderFile, OnsetsSitOnTheirNotesAndTheLevelIsSound) {
    if (run("command -v aubioonset && command -v sox").find("sox") == std::string::npos) GTEST_SKIP() << "aubio-tools or sox missing";
    const fs::path dir = fs::temp_directory_path() / ("zirka_render_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::size_t frames = 32 * 24000;  // eight bars of 4/4 at 120 BPM
    const Played out = render(frames);
    ASSERT_EQ(out.notes.size(), 8u * 16u + 8u * 12u);
    const fs::path wav = dir / "pattern.wav";
    ASSERT_TRUE(write_wav(wav, out.audio));

    // Onset times in seconds. The detector takes a fixed 4.3 hops off each time to make up for its
    // own lag, which is right for some attacks and not for others: that margin is added to 1 ms.
    const std::string onsets = run("aubioonset -i " + wav.string() + " -B 256 -H 32 -M 0.03 -t 0.2 2>/dev/null");
    std::istringstream in(onsets);
    std::vector<double> found;
    for (double t; in >> t;) found.push_back(t);
    ASSERT_FALSE(found.empty());
    std::vector<double> notes;
    for (auto f : out.note_frames)
        if (notes.empty() || static_cast<double>(f) / kSr - notes.back() > 1e-6) notes.push_back(f / kSr);
    for (double t : found) {
        double best = 1e9;
        for (double nt : notes) best = std::min(best, std::abs(t - nt));
        EXPECT_LE(best, 0.001 + 4.3 * 32.0 / kSr) << "onset at " << t << " s matches no note";
    }
    // Long tails mask many hits from the detector; it must still find at least one a bar.
    EXPECT_GE(found.size(), 8u) << onsets;

    std::vector<float> four(out.audio.begin(), out.audio.begin() + static_cast<long>(4 * kSr * 2));
    const fs::path short_wav = dir / "four.wav";
    ASSERT_TRUE(write_wav(short_wav, four));
    const std::string stat = run("sox " + short_wav.string() + " -n stat 2>&1");
    const auto field = [&](const std::string& name) {
        const auto at = stat.find(name);
        return at == std::string::npos ? NAN : std::stod(stat.substr(stat.find(':', at) + 1));
    };
    const double max_amp = std::max(std::abs(field("Maximum amplitude")), std::abs(field("Minimum amplitude")));
    EXPECT_TRUE(std::isfinite(max_amp)) << stat;
    EXPECT_GT(field("RMS     amplitude"), 1e-3) << stat;
    EXPECT_LT(max_amp, 1.0) << stat;
    if (!std::getenv("ZIRKA_KEEP_RENDER")) fs::remove_all(dir);
}

}  // namespace
}  // namespace plix::synths::zirka
