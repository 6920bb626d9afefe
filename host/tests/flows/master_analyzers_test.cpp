// The console's analyzers, reference comparison, monitor and master bounce as a new user meets them
// in the real program, on a virtual display with a window manager and a JACK server of the
// test's own: a song of two tracks, a louder one hard left and a quieter one hard right, opened
// and playing; the console expanded and its four analyzers pictured twice, each picture of a
// view differing from the other. What the program sends to JACK is recorded: the song; the
// reference while B is chosen, which must be the reference at its own level; the song again once
// A is chosen; and in Mono, where left and right must be equal while the console's loudness and
// true-peak read-outs keep showing the stereo mix. The master bounced at 44.1 kHz from the export
// section, still in Mono, must be a 44,100 Hz file of the stereo mix.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_pictures.hpp"
#include "flow_run.hpp"
#include "wav_file.hpp"

#include "project_io/project_file.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace plix::flows {
namespace {

// 120 BPM on the test's JACK server at 48 kHz.
constexpr std::uint64_t kBeat = 24000;
// The reference: a 1 kHz sine of amplitude 0.25 on both channels, -15.05 dB RMS; its integrated
// loudness is that of a full-scale sine on both channels (0 LUFS) lowered by 12.04 dB.
constexpr double kReferenceHz = 1000.0;
const double kReferenceDb = 20.0 * std::log10(0.25 / std::numbers::sqrt2);
const double kReferenceLufs = 20.0 * std::log10(0.25);

// Two Polysynths at their first patch holding a note each for 200 bars (longer than the flow
// takes): C3 hard left, and G3 hard right at half the level, so the two sides differ by 6 dB and
// share no partial. Loud enough for the stereo field and the oscilloscope to draw wide traces.
model::Project song() {
    model::Project p = model::Project::make_default();
    p.name = "analyzers";
    p.bpm = 120.0f;
    p.arrangement_mode = true;
    p.loop_region.enabled = false;
    p.master_volume = 1.0f;
    const std::uint8_t keys[] = {48, 55};
    const float pans[] = {-1.0f, 1.0f};
    const float volumes[] = {1.0f, 0.5f};
    for (int i = 0; i < 2; ++i) {
        model::Track t = model::Track::make_default();
        t.id = Uuid::new_v4();
        t.name = fmt::format("Side {}", i + 1);
        t.plugin_path = "builtin://polysynth";
        t.volume = volumes[i];
        t.pan = pans[i];
        t.playback_source = model::PlaybackSource::Arrangement;
        auto clip = model::ArrangementClip::make_default();
        clip.clip_type = model::ArrangementClipType::Midi;
        clip.name = "note";
        clip.gain = 1.0f;
        clip.stretch_ratio = 1.0f;
        clip.length.samples = 800 * kBeat;
        model::Note n;
        n.start = 0.0;
        n.duration = 800.0;
        n.key = keys[i];
        n.velocity = 127;
        clip.midi_notes.push_back(n);
        t.arrangement.clips.push_back(clip);
        p.tracks.push_back(std::move(t));
    }
    return p;
}

// One channel of a recording or file, past its first quarter second (a recording starts before
// its ports are connected).
std::vector<float> channel(const Wav& w, std::size_t c) {
    std::vector<float> out;
    for (std::size_t f = w.rate / 4; f < w.frames(); ++f) out.push_back(w.samples[w.channels * f + c]);
    return out;
}

double mean_square(const std::vector<float>& x) {
    double e = 0;
    for (float v : x) e += double(v) * v;
    return x.empty() ? 0.0 : e / double(x.size());
}

double level_db(const std::vector<float>& x) { return 10.0 * std::log10(std::max(mean_square(x), 1e-30)); }

// The share of the signal's power at `hz` (Goertzel) in the median stretch of 0.1 s: near 1 for a
// sine of that frequency, near 0 for a sound without it. A loaded machine can make the recording
// skip a few frames, which only the stretch around the skip shows.
double share_at(const std::vector<float>& x, double hz, std::uint32_t rate) {
    const std::size_t n = rate / 10;
    const double w = 2.0 * std::numbers::pi * hz / rate;
    std::vector<double> shares;
    for (std::size_t at = 0; at + n <= x.size(); at += n) {
        double s1 = 0, s2 = 0, e = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            const double s = x[i] + 2.0 * std::cos(w) * s1 - s2;
            s2 = s1;
            s1 = s;
            e += double(x[i]) * x[i];
        }
        const double power = (s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2) * 2.0 / (double(n) * double(n));
        shares.push_back(e > 0 ? power / (e / double(n)) : 0.0);
    }
    if (shares.empty()) return 0.0;
    std::nth_element(shares.begin(), shares.begin() + shares.size() / 2, shares.end());
    return shares[shares.size() / 2];
}

std::optional<Wav> recording(const fs::path& run, const std::string& name) {
    auto w = read_wav(run / (name + ".wav"));
    EXPECT_TRUE(w) << name << ".wav";
    if (w) {
        EXPECT_EQ(w->channels, 2u) << name;
        EXPECT_GE(w->frames(), std::size_t(w->rate)) << name;
    }
    return w && w->channels == 2 && w->frames() >= w->rate ? w : std::nullopt;
}

// The top bar's read-out under the label `label` ("M", "TP L"): its value is drawn right under
// it. None when it reads no signal or is missing.
std::optional<double> readout(const std::vector<Placed>& w, const std::string& label) {
    for (std::size_t i = 0; i + 1 < w.size(); ++i)
        if (w[i].label == label && w[i + 1].on_display.x0 == w[i].on_display.x0 && w[i + 1].on_display.y0 > w[i].on_display.y0) {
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

// The mean of a read-out over the pictures `name`_1 .. `name`_3; what each read goes to `seen`.
std::optional<double> mean_readout(const fs::path& run, const std::string& name, const std::string& label, std::string& seen) {
    double sum = 0;
    for (int i = 1; i <= 3; ++i) {
        const auto v = readout(widgets_in_shot(run, fmt::format("{}_{}", name, i)), label);
        seen += fmt::format("{} {}_{}: {}\n", label, name, i, v ? fmt::format("{:.1f}", *v) : std::string("none"));
        if (!v) return std::nullopt;
        sum += *v;
    }
    return sum / 3;
}

// The plot area of each analyzer view in the picture `name`: below the view's header, across its
// frame to the next view's header. The views stand side by side in one row.
std::vector<std::pair<std::string, Rect>> analyzer_views(const fs::path& run, const std::string& name) {
    const std::vector<std::string> titles = {"Spectrum", "Loudness Timeline", "Stereo Field", "Oscilloscope"};
    const auto widgets = widgets_in_shot(run, name);
    const auto row = std::find_if(widgets.begin(), widgets.end(), [](const Placed& p) { return p.label == "Oscilloscope"; });
    if (row == widgets.end()) return {};
    std::vector<Rect> headers;
    for (const auto& title : titles)
        for (const auto& w : widgets)
            if (w.label == title && w.on_display.y0 == row->on_display.y0) {
                headers.push_back(w.on_display);
                break;
            }
    if (headers.size() != titles.size()) return {};
    std::vector<std::pair<std::string, Rect>> out;
    const long pitch = headers[1].x0 - headers[0].x0;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        // The frame's inner margin is 10 points at each side, its height 200 with 8 at the top
        // and the bottom.
        const Rect h = headers[i];
        out.push_back({titles[i], Rect{h.x0, h.y1 + 4, h.x0 + pitch - 30, h.y0 + 200 - 16}});
    }
    return out;
}

std::size_t colours_in(const Shot& s, Rect r) {
    std::set<std::uint32_t> seen;
    for (long y = std::max(0L, r.y0); y < std::min<long>(r.y1, s.height); ++y)
        for (long x = std::max(0L, r.x0); x < std::min<long>(r.x1, s.width); ++x) seen.insert(s.at(x, y));
    return seen.size();
}

TEST(MasterAnalyzersFlow, ReferenceOnBMonoOutputWithStereoMetersAndABounceAt44k) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    for (const char* tool : {"sox", "jack_rec"})
        if (!have(tool)) GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("masteranalyzers");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("master-analyzers");
    const fs::path file = out / "analyzers.plix";
    std::ofstream(file, std::ios::binary) << project_io::project_text(song());
    std::ofstream(out / "config" / "plix" / "app_settings.json")
        << R"({"recent_projects": [{"path": ")" << file.string() << R"(", "name": "analyzers"}]})";
    ASSERT_EQ(std::system(("sox -n -r 48000 -b 16 -c 2 '" + (out / "reference.wav").string() +
                           "' synth 120 sine 1000 vol 0.25").c_str()),
              0);

    const FlowRun run = run_flow(out, "master_analyzers_steps.txt", 560);
    const fs::path pictures = out / "run";
    keep_pictures_as_png(pictures);
    ASSERT_EQ(run.status, 0) << run.log;

    // The four analyzers run: each view draws more than its background and grid, and no view is
    // the same in two pictures 0.6 s apart.
    const auto first = read_xwd(pictures / "analyzers_1.xwd");
    const auto second = read_xwd(pictures / "analyzers_2.xwd");
    ASSERT_TRUE(first && second);
    const auto views = analyzer_views(pictures, "analyzers_1");
    ASSERT_EQ(views.size(), 4u) << "the analyzers' headers in one row";
    for (const auto& [title, rect] : views) {
        EXPECT_GT(rect.x1 - rect.x0, 100) << title;
        EXPECT_GT(rect.y1 - rect.y0, 100) << title;
        EXPECT_GT(colours_in(*first, rect), 8u) << title << " draws its traces";
        EXPECT_FALSE(same_pixels(*first, *second, rect)) << title << " moves";
    }

    // The song on the output: the left side 6 dB above the right, no 1 kHz in it.
    const auto song_a = recording(pictures, "song_a");
    const auto reference_b = recording(pictures, "reference_b");
    const auto back_a = recording(pictures, "back_a");
    const auto mono = recording(pictures, "mono");
    ASSERT_TRUE(song_a && reference_b && back_a && mono);
    const double song_left = level_db(channel(*song_a, 0)), song_right = level_db(channel(*song_a, 1));
    ASSERT_GT(song_right, -45.0) << "the song sounds on both sides";
    EXPECT_NEAR(song_left - song_right, 6.0, 1.5);
    EXPECT_LT(share_at(channel(*song_a, 0), kReferenceHz, song_a->rate), 0.05);

    // B: the output is the reference at the level it was recorded at, on both sides.
    for (std::size_t c = 0; c < 2; ++c) {
        const auto x = channel(*reference_b, c);
        EXPECT_NEAR(level_db(x), kReferenceDb, 0.3) << "channel " << c;
        EXPECT_GT(share_at(x, kReferenceHz, reference_b->rate), 0.95) << "channel " << c;
    }
    const auto ref_readout = [&]() -> std::optional<double> {
        for (const auto& w : widgets_in_shot(pictures, "reference_b"))
            if (w.label.rfind("Ref: ", 0) == 0) return std::stod(w.label.substr(5));
        return std::nullopt;
    }();
    ASSERT_TRUE(ref_readout) << "the section reads the reference's loudness";
    EXPECT_NEAR(*ref_readout, kReferenceLufs, 0.2);

    // A again: the song as before.
    EXPECT_NEAR(level_db(channel(*back_a, 0)), song_left, 1.0);
    EXPECT_NEAR(level_db(channel(*back_a, 1)), song_right, 1.0);
    EXPECT_LT(share_at(channel(*back_a, 0), kReferenceHz, back_a->rate), 0.05);

    // Mono: both sides the same samples, at the level of half the sum of the song's two sides. The
    // recorder of a loaded machine can miss a frame of one port now and then; in stereo the sides
    // differ in nearly every frame.
    const auto differing = [](const std::vector<float>& l, const std::vector<float>& r) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < std::min(l.size(), r.size()); ++i) n += l[i] != r[i] ? 1 : 0;
        return n;
    };
    const auto mono_left = channel(*mono, 0), mono_right = channel(*mono, 1);
    EXPECT_LE(differing(mono_left, mono_right), mono_left.size() / 1000);
    EXPECT_GE(differing(channel(*song_a, 0), channel(*song_a, 1)), channel(*song_a, 0).size() * 9 / 10);
    std::vector<float> mid;
    const auto song_l = channel(*song_a, 0), song_r = channel(*song_a, 1);
    for (std::size_t i = 0; i < song_l.size(); ++i) mid.push_back((song_l[i] + song_r[i]) / 2);
    EXPECT_NEAR(level_db(mono_left), level_db(mid), 1.0);

    // ... while the loudness and true-peak read-outs follow the stereo mix: the momentary and
    // short-term loudness as in stereo (measured in mono they would fall by 3 dB or more, the two
    // sides sharing no partial), and the left true peak 6 dB above the right.
    std::string seen;
    for (const char* letter : {"M", "S"}) {
        const auto stereo = mean_readout(pictures, "stereo", letter, seen);
        const auto monitored = mean_readout(pictures, "mono", letter, seen);
        ASSERT_TRUE(stereo && monitored) << seen;
        EXPECT_NEAR(*monitored, *stereo, 0.5) << letter << "\n" << seen;
    }
    const auto tp_left = mean_readout(pictures, "mono", "TP L", seen);
    const auto tp_right = mean_readout(pictures, "mono", "TP R", seen);
    ASSERT_TRUE(tp_left && tp_right) << seen;
    EXPECT_NEAR(*tp_left - *tp_right, 6.0, 1.5) << seen;

    // The bounce: a file at 44,100 Hz, as an outside reader sees it too, of the stereo mix that the
    // monitor's Mono left alone.
    const auto bounce = read_wav(out / "bounce.wav");
    ASSERT_TRUE(bounce);
    EXPECT_EQ(bounce->rate, 44100u);
    ASSERT_EQ(bounce->channels, 2u);
    EXPECT_GE(bounce->frames(), 8u * 44100u) << "the export region of 16 beats";
    if (have("soxi")) {
        EXPECT_EQ(backend::test::capture_output("soxi -r '" + (out / "bounce.wav").string() + "'"), "44100\n");
    }
    std::vector<float> left, right;
    for (std::size_t f = 2 * bounce->rate; f < std::min<std::size_t>(bounce->frames(), 8 * bounce->rate); ++f) {
        left.push_back(bounce->samples[2 * f]);
        right.push_back(bounce->samples[2 * f + 1]);
    }
    ASSERT_GT(level_db(right), -45.0) << "the bounce is not silent";
    EXPECT_NEAR(level_db(left) - level_db(right), 6.0, 1.5) << "the bounce is the stereo mix";
}

}  // namespace
}  // namespace plix::flows
