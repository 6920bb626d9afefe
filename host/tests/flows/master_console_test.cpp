// The master console as a new user meets it in the real program, on a virtual display with a
// window manager and a JACK server of the test's own: a song of three tracks holding a chord,
// opened and playing; the master panel expanded into the console; a compressor and a limiter added
// to the master from the console's master strip; the master fader pulled down 6 dB. The saved song
// rendered offline must fall as 6 dB less into the master's soft clipper makes it fall, and the
// master's loudness read-outs by what the renders' loudness falls. Then the chain
// stored in slot A, the limiter changed in B, and A recalled: the song renders as it did when A was
// stored. Last the console is detached into a window of its own and both windows are pictured.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_run.hpp"
#include "wav_file.hpp"

#include "commands/track_create_commands.hpp"
#include "mixbus/loudness.hpp"
#include "project_io/project_file.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace plix::flows {
namespace {

// 120 BPM on the test's JACK server at 48 kHz.
constexpr std::uint64_t kBeat = 24000;

// Three Polysynths at their first patch, each holding one note of a C major chord for 200 bars
// (longer than the flow takes), on the timeline from its start, at the volume a new track gets:
// loud enough that the master's soft clipper bends the sum.
model::Project song() {
    model::Project p = model::Project::make_default();
    p.name = "master";
    p.bpm = 120.0f;
    p.arrangement_mode = true;
    p.loop_region.enabled = false;
    p.master_volume = 1.0f;
    const std::uint8_t keys[] = {48, 52, 55};
    const float pans[] = {-0.4f, 0.0f, 0.4f};
    for (int i = 0; i < 3; ++i) {
        model::Track t = commands::new_track(fmt::format("Chord {}", i + 1), "builtin://polysynth", Uuid::new_v4());
        t.pan = pans[i];
        t.playback_source = model::PlaybackSource::Arrangement;
        auto clip = model::ArrangementClip::make_default();
        clip.clip_type = model::ArrangementClipType::Midi;
        clip.name = "chord";
        clip.gain = 1.0f;
        clip.stretch_ratio = 1.0f;
        clip.length.samples = 800 * kBeat;
        model::Note n;
        n.start = 0.0;
        n.duration = 800.0;
        n.key = keys[i];
        n.velocity = 100;
        clip.midi_notes.push_back(n);
        t.arrangement.clips.push_back(clip);
        p.tracks.push_back(std::move(t));
    }
    return p;
}

model::Project read_song(const fs::path& p) {
    auto s = project_io::read_project_file(p);
    EXPECT_TRUE(s) << p << ": " << s.error();
    return s ? std::move(s).value() : model::Project{};
}

// plix_render_wav on a saved song, as a user runs it: its first eight seconds in 32-bit floats.
std::optional<Wav> render(const fs::path& song, const fs::path& wav) {
    const fs::path log = fs::path(wav).replace_extension(".txt");
    const std::string line = std::string("ASAN_OPTIONS=detect_leaks=0 timeout -k 5 200 ") + PLIX_RENDER_WAV_PROGRAM +
                             " '" + song.string() + "' '" + wav.string() + "' --end 8s --bits 32 --dither 0 > '" + log.string() +
                             "' 2>&1";
    const int status = std::system(line.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << read_file(log);
    return read_wav(wav);
}

// The stretch from 2 s to 8 s, where the chord holds steady.
std::vector<float> held(const Wav& w) {
    const std::size_t from = std::min<std::size_t>(w.samples.size(), 2 * w.rate * w.channels);
    const std::size_t to = std::min<std::size_t>(w.samples.size(), 8 * w.rate * w.channels);
    return {w.samples.begin() + static_cast<std::ptrdiff_t>(from), w.samples.begin() + static_cast<std::ptrdiff_t>(to)};
}

double level_db(const std::vector<float>& x) {
    double e = 0;
    for (float v : x) e += double(v) * v;
    return x.empty() ? -300.0 : 10.0 * std::log10(std::max(e / double(x.size()), 1e-30));
}

// The short-term loudness, in LUFS, of the last three seconds of a stereo stretch, as the master's
// meter reads it.
double loudness(const std::vector<float>& stereo) {
    auto meter = mixbus::LoudnessMeter::create(48000, false, false);
    if (!meter) return -300.0;
    meter->add_frames(stereo.data(), stereo.size() / 2);
    return meter->short_term();
}

// The master's soft clipper, y = x - x^3 / 3 within +-1, and its inverse within +-2/3: the root in
// [-1, 1] of x^3 - 3x + 3y = 0.
double soft_clip(double x) { return std::fabs(x) <= 1.0 ? x - x * x * x / 3.0 : std::copysign(2.0 / 3.0, x); }
double unclip(double y) {
    return 2.0 * std::cos(std::acos(std::clamp(-1.5 * y, -1.0, 1.0)) / 3.0 - 2.0 * std::numbers::pi / 3.0);
}

struct Placed {
    std::string label;
    float x0 = 0, y0 = 0;
};

std::vector<Placed> widgets_in(const fs::path& p) {
    std::vector<Placed> out;
    std::istringstream lines(read_file(p));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> parts;
        std::istringstream fields(line);
        for (std::string f; std::getline(fields, f, '\t');) parts.push_back(f);
        if (parts.size() == 5) out.push_back({parts[0], std::stof(parts[1]), std::stof(parts[2])});
    }
    return out;
}

// The console top bar's read-out under the label `letter` ("M", "S"), in LUFS: the label's value
// is drawn right under it. None when it reads no signal or is missing.
std::optional<double> loudness_readout(const std::vector<Placed>& w, const std::string& letter) {
    for (std::size_t i = 0; i + 1 < w.size(); ++i)
        if (w[i].label == letter && std::fabs(w[i + 1].x0 - w[i].x0) < 1.0f && w[i + 1].y0 > w[i].y0) {
            try {
                std::size_t used = 0;
                const double v = std::stod(w[i + 1].label, &used);
                if (used == w[i + 1].label.size()) return v;
            } catch (const std::exception&) {
            }
            return std::nullopt;
        }
    return std::nullopt;
}

// The mean of the read-outs of the pictures `name`_1 .. `name`_n.
std::optional<double> mean_readout(const fs::path& run, const std::string& name, int n, const std::string& letter,
                                   std::string& seen) {
    double sum = 0;
    for (int i = 1; i <= n; ++i) {
        const auto v = loudness_readout(widgets_in(run / fmt::format("{}_{}.widgets.txt", name, i)), letter);
        seen += fmt::format("{} {}_{}: {}\n", letter, name, i, v ? fmt::format("{:.1f}", *v) : std::string("none"));
        if (!v) return std::nullopt;
        sum += *v;
    }
    return sum / n;
}

// The width and height of a picture as xwd writes it (its header's fifth and sixth big-endian
// words).
std::optional<std::pair<std::uint32_t, std::uint32_t>> xwd_size(const fs::path& p) {
    const std::string b = read_file(p);
    if (b.size() < 100) return std::nullopt;
    const auto word = [&](std::size_t n) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) v = v << 8 | std::uint8_t(b[4 * n + k]);
        return v;
    };
    return std::make_pair(word(4), word(5));
}

// The run's screenshots as PNG files too, to look at with any viewer.
void keep_pictures_as_png(const fs::path& run) {
    if (!have("convert") || !fs::is_directory(run)) return;
    for (const auto& e : fs::directory_iterator(run))
        if (e.path().extension() == ".xwd") {
            const std::string png = fs::path(e.path()).replace_extension(".png").string();
            (void)std::system(("convert '" + e.path().string() + "' '" + png + "' 2>/dev/null").c_str());
        }
}

TEST(MasterConsoleFlow, TheFaderLowersMetersAndRenderAndTheChainComesBackFromSlotA) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("masterconsole");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("master-console");
    const fs::path file = out / "master.plix";
    std::ofstream(file, std::ios::binary) << project_io::project_text(song());
    std::ofstream(out / "config" / "plix" / "app_settings.json")
        << R"({"recent_projects": [{"path": ")" << file.string() << R"(", "name": "master"}]})";

    const FlowRun run = run_flow(out, "master_console_steps.txt", 560);
    keep_pictures_as_png(out / "run");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(read_file(out / "run" / "exit.txt"), "0\n") << "closing a saved song quits at once";

    // The chain built from the console: a compressor and a limiter at their starting values.
    const auto full = read_song(out / "full.plix");
    const auto down = read_song(out / "down.plix");
    ASSERT_EQ(full.master_fx.size(), 2u);
    EXPECT_EQ(full.master_fx[0].fx_type, "Compressor");
    EXPECT_EQ(full.master_fx[1].fx_type, "Limiter");
    EXPECT_FLOAT_EQ(full.master_volume, 1.0f);
    EXPECT_EQ(down.master_fx, full.master_fx) << "the fader leaves the chain alone";
    const double fader_db = 20.0 * std::log10(down.master_volume);
    EXPECT_NEAR(fader_db, -6.0, 0.05) << "the fader pulled down to read -6.0 dB";

    // The saved songs rendered. The fader scales the mix before the master's soft clipper: the
    // quiet render is the loud one taken back through the clipper, scaled by the fader's gain and
    // clipped again, to the float rounding that the inverse curve magnifies near full scale. The
    // chord is loud enough that the clipper gives back part of the fader's 6 dB.
    const auto loud = render(out / "full.plix", out / "full.wav");
    const auto quiet = render(out / "down.plix", out / "down.wav");
    ASSERT_TRUE(loud && quiet);
    ASSERT_EQ(loud->frames(), quiet->frames());
    const auto loud_held = held(*loud), quiet_held = held(*quiet);
    ASSERT_GT(level_db(loud_held), -40.0) << "the chord sounds";
    const double gain = double(down.master_volume) / double(full.master_volume);
    std::vector<float> expected(loud_held.size());
    float peak = 0.0f;
    double residual = 0.0, energy = 0.0;
    for (std::size_t i = 0; i < loud_held.size(); ++i) {
        peak = std::max(peak, std::fabs(loud_held[i]));
        expected[i] = static_cast<float>(soft_clip(gain * unclip(loud_held[i])));
        residual += double(expected[i] - quiet_held[i]) * (expected[i] - quiet_held[i]);
        energy += double(quiet_held[i]) * quiet_held[i];
    }
    ASSERT_LT(peak, 2.0f / 3.0f) << "no value held at the clipper's ceiling, where the curve has no inverse";
    EXPECT_LT(std::sqrt(residual / energy), 1e-4) << "the fader is a gain of " << gain << " before the clipper";
    const double heard_drop = level_db(loud_held) - level_db(quiet_held);
    EXPECT_LT(heard_drop, 6.0 - 0.1) << "the clipper bends the loud chord: peak " << peak;

    // The master's loudness read-outs while the song played, before and after the fader: apart by
    // as much as the renders' loudness falls within 0.1, and within the tenth more by which two
    // read-outs rounded to a tenth can stray from the difference of the levels they show.
    const double loudness_drop = loudness(loud_held) - loudness(quiet_held);
    std::string seen = fmt::format("the renders' short-term loudness {:.2f} and {:.2f} LUFS\n", loudness(loud_held),
                                   loudness(quiet_held));
    for (const char* letter : {"M", "S"}) {
        const auto before = mean_readout(out / "run", "before", 4, letter, seen);
        const auto after = mean_readout(out / "run", "after", 4, letter, seen);
        ASSERT_TRUE(before && after) << seen;
        EXPECT_NEAR(*before - *after, loudness_drop, 0.1 + 0.1) << letter << "\n" << seen;
    }

    // A/B: A stored with the chain as it was, B made and its limiter changed, A recalled.
    const auto changed = read_song(out / "changed.plix");
    const auto recalled = read_song(out / "recalled.plix");
    ASSERT_EQ(changed.master_fx.size(), 2u);
    ASSERT_EQ(recalled.master_fx.size(), 2u);
    EXPECT_NE(changed.master_fx[1].values, down.master_fx[1].values) << "the limiter's knob turned in B";
    EXPECT_EQ(changed.master_fx[0], down.master_fx[0]);
    EXPECT_EQ(recalled.master_fx, down.master_fx) << "A brings back the chain it stored";
    EXPECT_FLOAT_EQ(recalled.master_volume, down.master_volume);
    const auto b = render(out / "changed.plix", out / "changed.wav");
    const auto a = render(out / "recalled.plix", out / "recalled.wav");
    ASSERT_TRUE(a && b);
    EXPECT_NE(b->samples, quiet->samples) << "the limiter's change is heard";
    EXPECT_EQ(a->samples, quiet->samples) << "recalled, A sounds as when it was stored";

    // The console in a window of its own, at its first size (the picture holds the window
    // manager's frame too); the main window's master panel left with its header row.
    const auto size = xwd_size(out / "run" / "console_window.xwd");
    ASSERT_TRUE(size);
    EXPECT_GE(size->first, 1100u);
    EXPECT_GE(size->second, 700u);
    EXPECT_TRUE(xwd_size(out / "run" / "main_window.xwd"));
    bool header = false, strips = false;
    for (const auto& w : widgets_in(out / "run" / "both.widgets.txt")) {
        header |= w.label == "Master Console";
        strips |= w.label == "master fader" || w.label == "MASTER";
    }
    EXPECT_TRUE(header);
    EXPECT_FALSE(strips) << "the main window no longer draws the console";
}

}  // namespace
}  // namespace plix::flows
