// The console's figures against outside tools, where they are installed: a reference made by
// sox reads the integrated loudness that ffmpeg's and ebumeter's meters give, and a master
// exported at a rate chosen in the export section is a file of that rate for soxi. A missing
// tool skips its check.

#include "master_fixture.hpp"

#include "export_jobs/export_jobs.hpp"
#include "master_panel/master_export.hpp"
#include "master_panel/reference_track.hpp"
#include "mixbus/mix_bus.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

namespace plix::master_panel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool have(const char* tool) { return std::system(fmt::format("command -v {} >/dev/null 2>&1", tool).c_str()) == 0; }

std::string output_of(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf{};
    while (std::fgets(buf.data(), static_cast<int>(buf.size()), p)) out += buf.data();
    ::pclose(p);
    return out;
}

// The last "I: <value> LUFS" (ffmpeg) or "Integrated loudness: <value> LUFS" (ebumeter) of a
// meter's report.
std::optional<float> integrated_in(const std::string& report) {
    static const std::regex pattern(R"((?:I:|Integrated loudness:)\s*(-?[0-9]+(\.[0-9]+)?)\s*LUFS)");
    std::optional<float> last;
    for (auto it = std::sregex_iterator(report.begin(), report.end(), pattern); it != std::sregex_iterator(); ++it)
        last = std::stof((*it)[1].str());
    return last;
}

struct Scratch {
    Scratch() {
        dir = fs::temp_directory_path() / fmt::format("plix_outside_{}", ::getpid());
        fs::create_directories(dir);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

TEST(ReferenceTrack, LoudnessAgreesWithOutsideMeters) {
    if (!have("sox")) GTEST_SKIP() << "sox is not installed";
    Scratch scratch;
    const auto ref = scratch.dir / "reference.wav";
    // A stereo pink-ish mix of two tones, 20 s, with left and right at different levels.
    ASSERT_EQ(std::system(fmt::format("sox -n -r 44100 -b 24 -c 2 '{}' synth 20 sine 440 sine 1250 remix 1v0.3 2v0.15",
                                      ref.string()).c_str()), 0);
    app::MasterConsoleState console;
    model::MasterConsoleSettings settings;
    auto player = std::make_shared<mixbus::ReferencePlayer>();
    start_reference_decode(console, ref.string(), player);
    for (int i = 0; i < 3000 && console.reference_decoding; ++i) {
        (void)drain_reference_results(console, settings);
        if (console.reference_decoding) std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(console.reference_loaded) << console.reference_error.value_or("");
    ASSERT_TRUE(settings.reference_integrated_lufs);
    const float ours = *settings.reference_integrated_lufs;
    bool compared = false;
    if (have("ffmpeg")) {
        const auto report = output_of(fmt::format("ffmpeg -hide_banner -nostats -i '{}' -af ebur128 -f null -", ref.string()));
        const auto theirs = integrated_in(report);
        ASSERT_TRUE(theirs) << report;
        EXPECT_NEAR(ours, *theirs, 0.1f) << "ffmpeg's ebur128";
        compared = true;
    }
    if (have("ebur128")) {
        const auto report = output_of(fmt::format("ebur128 --lufs '{}'", ref.string()));
        const auto theirs = integrated_in(report);
        ASSERT_TRUE(theirs) << report;
        EXPECT_NEAR(ours, *theirs, 0.1f) << "ebumeter's ebur128";
        compared = true;
    }
    if (!compared) GTEST_SKIP() << "neither ffmpeg nor ebumeter's ebur128 is installed";
}

class MasterExportFile : public MasterFixture {};

TEST_F(MasterExportFile, TheFileHasTheRateChosenInTheSection) {
    Scratch scratch;
    const auto path = scratch.dir / "master.wav";
    console.export_sample_rate = 44100;
    console.export_requested = true;
    master_export_handoff(console, document.state.master_console, export_jobs, export_settings);
    // One second of the engine's 48 kHz master, as the bounce captures it.
    auto buffer = std::make_shared<commands::CaptureBuffer>();
    for (int i = 0; i < 48000; ++i) {
        const float v = 0.5f * static_cast<float>(std::sin(2 * 3.141592653589793 * 440.0 * i / 48000.0));
        buffer->samples.push_back(v);
        buffer->samples.push_back(v);
    }
    export_jobs::bounce_writer_job(path, buffer, export_jobs::wav_options(export_settings, 48000), 48000);
    ASSERT_TRUE(fs::exists(path));
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto le32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(bytes[at + k]);
        return v;
    };
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(le32(24), 44100u) << "the format chunk's rate";
    // The samples were converted, not relabelled: one second is still one second (24-bit stereo).
    const auto data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    EXPECT_NEAR(static_cast<double>(le32(data + 4)) / (2 * 3), 44100.0, 2.0);
    if (!have("soxi")) GTEST_SKIP() << "soxi is not installed";
    EXPECT_EQ(output_of(fmt::format("soxi -r '{}'", path.string())), "44100\n");
    EXPECT_EQ(output_of(fmt::format("soxi -D '{}'", path.string())).substr(0, 4), "1.00");
}

}  // namespace
}  // namespace plix::master_panel::test
