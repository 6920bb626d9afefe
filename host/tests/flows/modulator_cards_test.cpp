// Modulators as a new user meets them in the real program, on a virtual display with a window
// manager and a JACK server of the test's own. First: a Random modulator on a synth holding a
// note, its cable dropped on the filter's cutoff and its depth raised; the saved song, rendered
// offline, must change its brightness over time where the song without it holds steady, and the
// cutoff knob's picture of the modulation must move while the song plays; a drawer with one card
// of each kind beside it and the routing picker open is pictured. Second: an LFO routed the same
// way and switched to a hand-drawn shape, drawn in the large window and smoothed; after a restart
// the same 256 values come back and the song sounds as before; one card of every kind that draws
// a shape of its own is pictured.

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
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace plix::flows {
namespace {

// The Polysynth's filter cutoff, as the routing names it.
constexpr std::uint32_t kCutoff = 16;

model::Project read_song(const fs::path& p) {
    auto song = project_io::read_project_file(p);
    EXPECT_TRUE(song) << p << ": " << song.error();
    return song ? std::move(song).value() : model::Project{};
}

// plix_render_wav on a saved song, as a user runs it.
std::optional<Wav> render(const fs::path& song, const fs::path& wav) {
    const fs::path log = fs::path(wav).replace_extension(".txt");
    const std::string line = std::string("ASAN_OPTIONS=detect_leaks=0 timeout -k 5 200 ") + PLIX_RENDER_WAV_PROGRAM +
                             " '" + song.string() + "' '" + wav.string() + "' > '" + log.string() + "' 2>&1";
    const int status = std::system(line.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << read_file(log);
    return read_wav(wav);
}

// How bright each 50 ms of the mix of both channels is: the energy of its differences from sample
// to sample over its energy, which grows with the square of the frequencies that sound. None for a
// stretch that is all but silent.
std::vector<std::optional<double>> brightness(const Wav& w) {
    const std::size_t window = w.rate / 20;
    std::vector<std::optional<double>> out;
    for (std::size_t start = 0; w.channels == 2 && start + window <= w.frames(); start += window) {
        double e = 0, d = 0, last = 0;
        for (std::size_t f = start; f < start + window; ++f) {
            const double x = 0.5 * (w.samples[2 * f] + w.samples[2 * f + 1]);
            e += x * x;
            if (f > start) d += (x - last) * (x - last);
            last = x;
        }
        out.push_back(e > 1e-6 ? std::optional<double>(d / e) : std::nullopt);
    }
    return out;
}

// The largest over the smallest brightness of the stretches from `from` on that sound in both.
struct Spread {
    double a = 0, b = 0;      // each render's own, largest over smallest
    double apart = 0;         // the largest ratio between the two at one stretch
    std::size_t compared = 0;  // stretches compared
};
Spread compare_brightness(const Wav& a, const Wav& b, std::size_t from) {
    const auto x = brightness(a), y = brightness(b);
    Spread s;
    double a_lo = 1e300, a_hi = 0, b_lo = 1e300, b_hi = 0;
    for (std::size_t i = from; i < std::min(x.size(), y.size()); ++i) {
        if (!x[i] || !y[i] || *x[i] <= 0 || *y[i] <= 0) continue;
        ++s.compared;
        a_lo = std::min(a_lo, *x[i]), a_hi = std::max(a_hi, *x[i]);
        b_lo = std::min(b_lo, *y[i]), b_hi = std::max(b_hi, *y[i]);
        s.apart = std::max(s.apart, std::max(*x[i] / *y[i], *y[i] / *x[i]));
    }
    if (s.compared) s.a = a_hi / a_lo, s.b = b_hi / b_lo;
    return s;
}

std::string describe(const std::vector<std::optional<double>>& v) {
    std::string out;
    for (const auto& x : v) out += x ? fmt::format("{:.4f} ", *x) : "- ";
    return out;
}

std::string png_of(const fs::path& xwd, const Rect& r) {
    const fs::path png = fs::path(xwd).replace_extension(".card.png");
    (void)std::system(fmt::format("convert '{}' -crop {}x{}+{}+{} +repage '{}' 2>/dev/null", xwd.string(), r.x1 - r.x0,
                                  r.y1 - r.y0, r.x0, r.y0, png.string())
                          .c_str());
    return png.string();
}

const model::ModulatorData* only_modulator(const model::Project& song) {
    if (song.tracks.size() != 1 || song.tracks[0].modulation_rack.size() != 1) return nullptr;
    return &song.tracks[0].modulation_rack[0];
}

void expect_routed_to_the_cutoff(const model::ModulatorData& m) {
    ASSERT_EQ(m.routings.size(), 1u) << "the cable routed it once";
    EXPECT_EQ(m.routings[0].target_type, "synth_param");
    EXPECT_EQ(m.routings[0].param_id, kCutoff);
    EXPECT_TRUE(m.routings[0].enabled);
    EXPECT_GT(m.routings[0].amount, 0.9f) << "the depth raised from the 0.5 a new routing takes";
}

TEST(ModulatorCardsFlow, ARandomModulatorCabledToTheCutoffMovesTheSoundAndItsKnob) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("modrandom");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("modulator-random");
    std::ofstream(out / "wobble.plfx") << "@name: Wobble\n@desc: A slow wobble\n"
                                          "@param[0] name=\"Speed\" min=0 max=4 default=1\n"
                                          "@param[1] name=\"Width\" min=0 max=1 default=0.5\n";

    const FlowRun run = run_flow(out, "random_modulator_steps.txt", 420);
    keep_pictures_as_png(out / "run");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(read_file(out / "run" / "exit.txt"), "0\n") << "closing a saved song quits at once";

    const auto plain = read_song(out / "plain.plix");
    const auto random = read_song(out / "random.plix");
    ASSERT_EQ(plain.tracks.size(), 1u);
    EXPECT_TRUE(plain.tracks[0].modulation_rack.empty());
    const auto* m = only_modulator(random);
    ASSERT_NE(m, nullptr) << "one modulator on the one track";
    EXPECT_EQ(m->source_type, "random");
    EXPECT_TRUE(std::holds_alternative<model::OwnerInstrument>(m->owner)) << "in the instrument's drawer";
    expect_routed_to_the_cutoff(*m);

    // What the saved songs sound like: the held note's brightness from 0.7 s on, when the filter's
    // own envelope has settled; the random value starts at 0 and takes a new value each second.
    const auto dry = render(out / "plain.plix", out / "plain.wav");
    const auto moved = render(out / "random.plix", out / "random.wav");
    ASSERT_TRUE(dry && moved);
    ASSERT_EQ(dry->frames(), moved->frames());
    const Spread s = compare_brightness(*dry, *moved, 14);
    const std::string both = "without: " + describe(brightness(*dry)) + "\nwith: " + describe(brightness(*moved));
    ASSERT_GE(s.compared, 50u) << "the note sounds for three seconds and more\n" << both;
    EXPECT_LT(s.a, 1.15) << "without the modulator the held note keeps its colour\n" << both;
    EXPECT_GT(s.b, 2.0) << "with it the colour changes over time\n" << both;
    EXPECT_GT(s.apart, 2.0) << both;

    // While the song played the cutoff knob's ring showed the modulator's value, which takes a new
    // one each second: pictures a second apart differ around the knob.
    std::vector<Shot> shots;
    for (int i = 1; i <= 4; ++i) {
        auto shot = read_xwd(out / "run" / fmt::format("playing_{}.xwd", i));
        ASSERT_TRUE(shot) << i;
        shots.push_back(std::move(*shot));
    }
    const auto placed = widgets_in_shot(out / "run", "playing_1");
    const auto knob = std::find_if(placed.begin(), placed.end(), [](const Placed& w) { return w.label == "Cutoff"; });
    ASSERT_NE(knob, placed.end());
    const Rect k = knob->on_display;
    const Rect ring{k.x0 - 8, k.y0 - 8, k.x1 + 8, k.y1 + 8};
    bool moved_on_screen = false;
    for (std::size_t i = 1; i < shots.size(); ++i) moved_on_screen |= !same_pixels(shots[0], shots[i], ring);
    EXPECT_TRUE(moved_on_screen) << "the knob's picture of the modulation stood still while the song played";

    // The drawer pictured: five cards, the Random one expanded with its picker open.
    const std::string widgets = read_file(out / "run" / "drawer.widgets.txt");
    std::size_t cards = 0;
    for (std::size_t at = 0; (at = widgets.find("\nmod_card_", at)) != std::string::npos; ++at) ++cards;
    EXPECT_EQ(cards, 5u);
    for (const char* label : {"Expand ADSR", "Expand Macro", "Expand Sidechain Analyzer", "Expand wobble",
                              "Collapse Random", "Filter parameters\u2026"})
        EXPECT_NE(widgets.find(std::string("\n") + label + "\t"), std::string::npos) << label;
    const auto all = read_song(out / "song.plix");
    ASSERT_EQ(all.tracks.size(), 1u);
    std::vector<std::string> kinds;
    for (const auto& c : all.tracks[0].modulation_rack) kinds.push_back(c.source_type);
    EXPECT_EQ(kinds, (std::vector<std::string>{"random", "adsr", "macro", "sidechain", "script"}));
}

TEST(ModulatorCardsFlow, AHandDrawnLfoShapeComesBackAfterARestartAndSoundsTheSame) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("modlfo");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("modulator-lfo");

    const FlowRun run = run_flow(out, "handmade_lfo_steps.txt", 560);
    keep_pictures_as_png(out / "run");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(read_file(out / "run" / "exit.txt"), "0\n") << "closing a saved song quits at once";

    const auto plain = read_song(out / "plain.plix");
    const auto drawn = read_song(out / "drawn.plix");
    const auto reopened = read_song(out / "reopened.plix");
    ASSERT_EQ(plain.tracks.size(), 1u);
    EXPECT_TRUE(plain.tracks[0].modulation_rack.empty());
    const auto* m = only_modulator(drawn);
    ASSERT_NE(m, nullptr) << "one modulator on the one track";
    EXPECT_EQ(m->source_type, "lfo");
    expect_routed_to_the_cutoff(*m);
    ASSERT_TRUE(m->handmade_table);
    const auto& table = *m->handmade_table;
    ASSERT_EQ(table.size(), 256u);
    for (std::size_t i = 0; i < table.size(); ++i) ASSERT_TRUE(std::isfinite(table[i]) && std::fabs(table[i]) <= 1) << i;
    // Drawn over the sine it began as: somewhere it is far from the sine.
    double far = 0;
    for (std::size_t i = 0; i < table.size(); ++i)
        far = std::max(far, std::fabs(table[i] - std::sin(2 * M_PI * static_cast<double>(i) / 256)));
    EXPECT_GT(far, 0.5) << "the strokes reached the table";

    // Quit and started again: the same modulator, the same 256 values, saved again unchanged.
    std::error_code ec;
    EXPECT_GT(fs::last_write_time(out / "reopened.plix", ec), fs::last_write_time(out / "drawn.plix", ec));
    const auto* again = only_modulator(reopened);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->params, m->params);
    EXPECT_EQ(again->routings, m->routings);
    ASSERT_TRUE(again->handmade_table);
    EXPECT_EQ(*again->handmade_table, table);

    // The song sounds as before the restart, and not as without the LFO.
    const auto before = render(out / "drawn.plix", out / "drawn.wav");
    const auto after = render(out / "reopened.plix", out / "reopened.wav");
    const auto dry = render(out / "plain.plix", out / "plain.wav");
    ASSERT_TRUE(before && after && dry);
    ASSERT_EQ(before->frames(), after->frames());
    EXPECT_EQ(before->samples, after->samples);
    const Spread s = compare_brightness(*dry, *before, 20);
    EXPECT_GT(s.apart, 1.5) << "without: " << describe(brightness(*dry)) << "\nwith: " << describe(brightness(*before));

    // One card of every kind pictured as it came in, each expanded in its picture; the ten cut out
    // and put together in every_kind.png.
    std::vector<std::string> cards;
    for (int i = 0; i <= 9; ++i) {
        const std::string name = fmt::format("kind_{}", i);
        // The one expanded card of the picture, wider than a collapsed one.
        std::optional<Rect> wide;
        for (const auto& w : widgets_in_shot(out / "run", name))
            if (w.label.rfind("mod_card_", 0) == 0 && w.on_display.x1 - w.on_display.x0 > 200) wide = w.on_display;
        ASSERT_TRUE(wide) << name << ": no expanded card";
        if (have("convert")) cards.push_back(png_of(out / "run" / (name + ".xwd"), *wide));
    }
    const auto last = read_song(out / "song.plix");
    ASSERT_EQ(last.tracks.size(), 1u);
    std::vector<std::string> kinds;
    for (const auto& c : last.tracks[0].modulation_rack) kinds.push_back(c.source_type);
    EXPECT_EQ(kinds, (std::vector<std::string>{"lfo", "step_seq", "granular", "marbles", "cellular", "markov", "lorenz",
                                               "orbital", "chladni", "tidal"}));
    if (cards.size() == 10) {
        std::string rows;
        for (int row = 0; row < 2; ++row) {
            rows += " \\(";
            for (int i = 0; i < 5; ++i) rows += " '" + cards[5 * row + i] + "'";
            rows += " -background '#101114' -gravity northwest +append \\)";
        }
        (void)std::system(("convert" + rows + " -append +repage '" + (out / "run" / "every_kind.png").string() + "'").c_str());
    }
}

}  // namespace
}  // namespace plix::flows
