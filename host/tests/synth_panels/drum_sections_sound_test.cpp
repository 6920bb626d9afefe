// The drum synthesizer's Main-page sections heard: one change made on each section's panel (a
// click or drag on the headless harness), the parameter commands it sent given to a real drum
// synthesizer on the engine's test back end, and a bar of its kick pattern rendered before and
// after. Each change moves what it should: an oscillator model brightens the spectrum, the second
// noise layer's level adds high-band energy, the transient shaper sharpens the attack, the filter
// cutoff lowers the spectral centroid, and an LFO on the pitch raises it.

#include "../param_controls/commands_fixture.hpp"
#include "../param_controls/fixture.hpp"

#include "support/engine_doubles.hpp"
#include "commands/areas/drum_synth.hpp"
#include "commands/areas/track_level.hpp"
#include "synth_panels/drum_sections.hpp"
#include "synths/zirka/zirka_synth.hpp"
#include "ui/painting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace plix::synth_panels::test {
namespace {

namespace cmd = commands::cmd;
using devices::test::HeadlessUi;
using devices::test::in_window;
using devices::test::RecordingChannel;

constexpr std::size_t kFrames = 96000;  // one bar at 120 BPM: kicks at 0, 0.5, 1 and 1.5 s
constexpr std::size_t kHit = 24000;
constexpr double kRate = 48000.0;

// Four kicks on the bar's quarters, every other channel silent.
zirkan::Pattern kick_pattern() {
    zirkan::Pattern p = zirkan::Pattern::make_default();
    for (auto& ch : p.channels)
        for (auto& s : ch.steps) s.trigger = false;
    for (std::size_t s : {0u, 4u, 8u, 12u}) p.channels[0].steps[s].trigger = true;
    return p;
}

// The commands given to a fresh drum synthesizer (its kit drawn from a fixed seed) on the test
// back end, then its kick pattern played for a bar from the transport's start: mono, L + R over 2.
std::vector<float> render_kicks(const std::vector<cmd::SetInstrumentParam>& commands) {
    plix::test::TestEngine e(false, 256, 1);
    auto& s = e.state();
    auto track = model::Track::make_default();
    track.id = Uuid::new_v4();
    track.volume = 1.0f;
    s.project.tracks.push_back(std::move(track));
    synths::zirka::DrumRng rng(2026);
    s.track_node_index.push_back(s.rt_pool->add_node(std::make_unique<synths::zirka::ZirkaSynth>(48000.0f, rng)));
    for (const auto& c : commands) e.send(c);
    e.send(commands::prepare_drum_pattern(kick_pattern(), 0));
    e.send(cmd::PlayDrumSynthSlotPattern{true, 0, 0, 0.0});
    e.send(cmd::Play{});
    std::vector<float> out;
    while (out.size() < kFrames) {
        const auto b = e.backend.pump(256);
        for (std::size_t f = 0; f + 1 < b.size(); f += 2) out.push_back(0.5f * (b[f] + b[f + 1]));
    }
    out.resize(kFrames);
    return out;
}

// Power spectrum of the whole render, zero-padded to a power of two.
std::vector<double> power_spectrum(const std::vector<float>& x) {
    std::size_t n = 1;
    while (n < x.size()) n <<= 1;
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < x.size(); ++i) a[i] = x[i];
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2.0 * M_PI / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1.0;
            for (std::size_t k = 0; k < len / 2; ++k, wk *= w) {
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    std::vector<double> p(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k) p[k] = std::norm(a[k]);
    return p;
}

double bin_hz(const std::vector<double>& p) { return kRate / (2.0 * static_cast<double>(p.size())); }

double centroid_hz(const std::vector<float>& x) {
    const auto p = power_spectrum(x);
    double num = 0, den = 0;
    for (std::size_t k = 0; k < p.size(); ++k) num += k * bin_hz(p) * p[k], den += p[k];
    return den > 0 ? num / den : 0.0;
}

double energy_above(const std::vector<float>& x, double hz) {
    const auto p = power_spectrum(x);
    double e = 0;
    for (std::size_t k = static_cast<std::size_t>(hz / bin_hz(p)); k < p.size(); ++k) e += p[k];
    return e;
}

// The attack's prominence: each hit's peak in its first 5 ms over its RMS from 30 to 150 ms,
// averaged over the four hits.
double attack_over_body(const std::vector<float>& x) {
    double sum = 0;
    for (std::size_t h = 0; h < 4; ++h) {
        const std::size_t at = h * kHit;
        double peak = 0, body = 0;
        for (std::size_t f = at; f < at + 240; ++f) peak = std::max(peak, std::fabs(double(x[f])));
        for (std::size_t f = at + 1440; f < at + 7200; ++f) body += double(x[f]) * x[f];
        sum += peak / std::sqrt(body / 5760.0 + 1e-20);
    }
    return sum / 4;
}

// One thing done on a section: clicks on widgets in turn, or a drag of one widget.
struct Step {
    const char* label;
    int nth = 0;  // the nth widget with this label, in drawing order (of knobs only, for a knob)
    ImVec2 drag{};  // zero: a click
    bool knob = false;  // a knob's square, not its caption
};

struct Change {
    const char* what;
    int section;  // 0 OSC, 1 NOISE, 2 CLICK · DYNAMICS, 3 FILTER, 4 LFO
    std::map<std::uint32_t, float> start;  // the kick's sound before the change, on channel 0
    std::vector<Step> steps;
    std::function<double(const std::vector<float>&)> measure;
    double min_ratio;  // after / before at least this (below 1: at most)
};

class DrumSectionsSound : public ::testing::Test {
protected:
    std::function<void()> body() {
        return [this] {
            in_window(
                [&] {
                    ui::set_panel_zoom(1.0f);
                    devices::InstrumentParamContext owner{overrides, descriptors, ch.tx, 0, {}};
                    synth_panels::zirka_ui::ZirkaPanelCtx ctx{owner, 0};
                    if (section == 0) synth_panels::zirka_ui::osc_section(ctx, 565, 200, IM_COL32(0x50, 0xC8, 0x78, 255));
                    else if (section == 1) synth_panels::zirka_ui::noise_section(ctx, 565, 200);
                    else if (section == 2) synth_panels::zirka_ui::click_dyn_section(ctx, 260, 400, 400, 200);
                    else if (section == 3) synth_panels::zirka_ui::filter_section(ctx, 900, 200);
                    else synth_panels::zirka_ui::lfo_section(ctx, 560, 300);
                },
                ImVec2(1500, 600));
        };
    }
    const ui::WidgetRecord* nth_widget(const Step& s) {
        ui.frame(body());
        ui.frame(body());
        int nth = s.nth;
        for (const auto& w : ui.window().widgets.last_frame()) {
            const bool square = std::fabs((w.max.x - w.min.x) - (w.max.y - w.min.y)) < 0.5f;
            if (w.label == s.label && (!s.knob || square) && nth-- == 0) return &w;
        }
        return nullptr;
    }
    void perform(const Step& s) {
        const ui::WidgetRecord* w = nth_widget(s);
        ASSERT_NE(w, nullptr) << s.label << " " << s.nth;
        const ImVec2 at = w->center();
        ui.move_pointer(at);
        ui.frame(body());
        ui.press(true);
        ui.frame(body());
        ui.move_pointer(ImVec2(at.x + s.drag.x, at.y + s.drag.y));
        ui.frame(body());
        ui.press(false);
        ui.frame(body());
        ui.move_pointer(ImVec2(5, 5));
        ui.frame(body());
    }
    std::vector<cmd::SetInstrumentParam> sent() {
        std::vector<cmd::SetInstrumentParam> out;
        for (auto& c : ch.sent())
            if (auto* p = c.get_if<cmd::SetInstrumentParam>()) out.push_back(*p);
        return out;
    }

    HeadlessUi ui{ImVec2(1500, 600)};
    RecordingChannel ch;
    std::vector<devices::InstrumentParamDescriptor> descriptors;
    std::map<std::uint32_t, float> overrides;
    int section = 0;
};

void expect_sound(const std::vector<float>& x, const char* what) {
    float peak = 0;
    bool finite = true;
    for (float v : x) finite = finite && std::isfinite(v), peak = std::max(peak, std::fabs(v));
    EXPECT_TRUE(finite) << what;
    EXPECT_LT(peak, 1.0f) << what << ": peaks at or above 0 dBFS";
    EXPECT_GT(peak, 0.01f) << what << ": silent";
}

TEST_F(DrumSectionsSound, OneChangeOnEachSectionMovesTheKickAsItShould) {
    // Oscillator only, through an open low-pass, with no effect in the way.
    const std::map<std::uint32_t, float> kick = {
        {100, 0.0f},  {3, 0},    {33, 0},    {12, 0},    {101, 20000}, {102, 0},   {103, 0},   {106, 0},
        {107, 0},     {110, 0},  {111, 0},   {150, 0},   {151, 0},     {152, 0},   {154, 0},   {155, 0},
        {161, 0},     {162, 0},  {164, 0},   {165, 0},   {166, 0},     {172, 0},   {174, 0},   {177, 0},
        {304, 0},     {30, 0},   {1, 300},   {0, 55},    {4, 0},       {105, 0.8f}, {205, 0},  {207, 0},
        {209, 0},     {221, 0},  {215, 0},   {217, 0},   {219, 0},     {223, 0},
    };
    const auto with = [&](std::map<std::uint32_t, float> extra) {
        auto m = kick;
        for (auto [k, v] : extra) m[k] = v;
        return m;
    };
    const Change changes[] = {
        {"OSC 1's model from a sine to a macro saw", 0, kick, {{"osc_model_33"}, {"CSaw"}}, centroid_hz, 1.5},
        {"NOISE 2's level raised", 1,
         with({{100, 0.5f}, {80, 1}, {41, 1}, {82, 0}, {81, 0}, {70, 20000}, {71, 0.7f}, {72, 0}, {73, 300}, {83, 50}}),
         {{"Level", 1, ImVec2(0, -40), true}}, [](const std::vector<float>& x) { return energy_above(x, 4000); }, 10.0},
        {"the transient shaper's attack raised", 2, kick, {{"Tr Atk", 0, ImVec2(0, -40), true}}, attack_over_body, 1.2},
        {"the filter display dragged down in frequency", 3, with({{3, 3}, {101, 8000}}),
         {{"filter_plot", 0, ImVec2(-300, 0)}}, centroid_hz, 0.7},
        {"LFO 1's first slot aimed at the pitch", 4,
         with({{200, 3}, {201, 0.01f}, {202, 1}, {203, 1}, {204, 0}, {205, 100}}), {{"None", 0}, {"Pitch"}},
         centroid_hz, 1.5},
    };
    for (const auto& c : changes) {
        section = c.section;
        overrides.clear();
        std::vector<cmd::SetInstrumentParam> start;
        for (auto [k, v] : c.start) {
            overrides[k] = v;
            start.push_back({0, k, v});
        }
        (void)sent();
        for (const auto& s : c.steps) perform(s);
        const auto made = sent();
        ASSERT_FALSE(made.empty()) << c.what << ": the panel sent nothing";
        auto after_cmds = start;
        after_cmds.insert(after_cmds.end(), made.begin(), made.end());
        const auto before = render_kicks(start);
        const auto after = render_kicks(after_cmds);
        expect_sound(before, c.what);
        expect_sound(after, c.what);
        const double b = c.measure(before), a = c.measure(after);
        if (c.min_ratio >= 1) EXPECT_GT(a, b * c.min_ratio) << c.what << ": " << b << " -> " << a;
        else EXPECT_LT(a, b * c.min_ratio) << c.what << ": " << b << " -> " << a;
    }
}

}  // namespace
}  // namespace plix::synth_panels::test
