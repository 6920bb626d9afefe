// The modal resonator panel: the modes it draws against the peaks of the effect's own impulse
// response for every model, the display's edge cases, and the index each control sends.

#include "fx_fixture.hpp"

#include "builtin_fx/resonator.hpp"

#include <algorithm>
#include <cmath>
#include <complex>

namespace plix::devices::fx::test {
namespace {

// In-place radix-2 transform: the length must be a power of two, while a length of 0 or 1 is left
// as it is. Nothing is scaled by the length, which does no harm here because magnitudes are only
// compared within one spectrum.
void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    // j runs through the bit-reversed counterparts of i by carrying from the top bit down: for n =
    // 8, i = 1, 2, 3 gives j = 4, 2, 6. Swapping only when i < j keeps a pair from being swapped
    // back when the loop reaches its other half.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const auto w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> u = 1;
            for (std::size_t k = 0; k < len / 2; ++k, u *= w) {
                const auto x = a[i + k], y = a[i + k + len / 2] * u;
                a[i + k] = x + y;
                a[i + k + len / 2] = x - y;
            }
        }
    }
}

// The check runs one way: each of the five strongest measured peaks needs a drawn mode near it,
// but a drawn mode without a peak does not fail.
TEST(CharacterPanelsResonator, TheStrongestPeaksOfEveryModelLieOnDrawnModes) {
    const float rate = 48000;
    constexpr std::size_t n = 65536;
    for (int model = 0; model < 6; ++model) {
        // The order is that of the knob table in the next test, with the model at index 6. The
        // position at index 4 stays off 0 and 0.5, where the display loses all modes or every
        // second one.
        const std::vector<float> v = {36, 0.5f, 0.5f, 0.9f, 0.3f, 1.0f, static_cast<float>(model), 0.5f};
        builtin_fx::ModalResonator fx;
        fx.load_state({builtin_fx::FxKind{model::FxKind::ModalResonator}, v, false});
        fx.reset();
        std::vector<std::complex<double>> spectrum(n);
        std::vector<float> buf(2 * 512);
        for (std::size_t done = 0; done < n; done += 512) {
            // process() writes its output over the input, so the block is cleared each time;
            // otherwise the previous output would be played back into the resonator.
            std::fill(buf.begin(), buf.end(), 0.0f);
            if (done == 0) buf[0] = buf[1] = 1.0f;
            fx.process(buf, 512, rate);
            for (std::size_t i = 0; i < 512; ++i) spectrum[done + i] = buf[2 * i];
        }
        fft(spectrum);
        std::vector<std::pair<double, double>> peaks;  // (magnitude, frequency)
        // Starting at 2 keeps bin 0 out of the comparison, even as a neighbour. One bin is 48000 /
        // 65536 = 0.73 Hz wide.
        for (std::size_t k = 2; k + 1 < n / 2; ++k) {
            const double m0 = std::abs(spectrum[k - 1]), m1 = std::abs(spectrum[k]), m2 = std::abs(spectrum[k + 1]);
            // The uneven comparisons count a top of two equal bins once, at its first bin. They
            // also make the divisor below strictly negative, so it cannot be zero.
            if (m1 <= m0 || m1 < m2) continue;
            // The top of a parabola through the three magnitudes: 2, 4, 3 gives 0.5 * -1 / -3 =
            // 0.17 bins towards the larger neighbour. Near 65 Hz the 1% allowed below is only 0.65
            // Hz, and whole bins alone could use up 0.37 Hz of it.
            const double shift = 0.5 * (m0 - m2) / (m0 - 2 * m1 + m2);
            peaks.emplace_back(m1, (static_cast<double>(k) + shift) * rate / n);
        }
        std::sort(peaks.rbegin(), peaks.rend());
        ASSERT_GE(peaks.size(), 5u);
        const auto modes = resonator_modes(v, rate);
        for (std::size_t p = 0; p < 5; ++p) {
            double nearest = 1e9;
            for (double f : modes.frequency) nearest = std::min(nearest, std::fabs(f - peaks[p].second) / f);
            EXPECT_LT(nearest, 0.01) << "model " << model << " peak at " << peaks[p].second << " Hz";
        }
    }
}

TEST(CharacterPanelsResonator, DisplayEdgeCasesAndControls) {
    std::vector<float> v;
    pad_from_new_effect(v, "Modal Resonator", 8);
    auto m = resonator_modes(v, 48000);
    // Note 36 by equal temperament: 440 * 2^((36 - 69) / 12) = 65.406 Hz.
    EXPECT_NEAR(m.f0, 65.406, 0.001);
    v[4] = 0;
    m = resonator_modes(v, 48000);
    EXPECT_TRUE(std::all_of(m.height.begin(), m.height.end(), [](float h) { return h < 1e-6f; }));
    v[4] = 0.5f;
    m = resonator_modes(v, 48000);
    // j counts from zero, so j = 1 is mode n = 2. At position 0.5 the even modes have a node, and
    // the small limit leaves room for float rounding.
    for (std::size_t j = 1; j < kResonatorModes; j += 2) EXPECT_LT(m.height[j], 1e-5f) << "even n is silent";
    EXPECT_EQ(resonator_model({36, 0.5f, 0.5f, 0.5f, 0.5f, 0.8f, 7, 0.5f}), 5u) << "the effect holds the model to 5";

    HeadlessUi ui;
    // Position 0 flattens every mode, yet the display must still log its area, with a count of 0.
    PanelRig silent("Modal Resonator", {36, 0.5f, 0.5f, 0.5f, 0, 0.8f, 0, 0.5f});
    auto body = silent.body(resonator_panel);
    ui.frame(body);
    ui.frame(body);
    EXPECT_NE(ui.window().widgets.find("mode_columns:0"), nullptr);
    // The fundamental of note 36 reads to a tenth of a hertz; a high one to the hertz.
    EXPECT_NE(ui.window().widgets.find("65.4 Hz"), nullptr);
    PanelRig high("Modal Resonator", {72, 0.5f, 0.5f, 0.5f, 0.5f, 0.8f, 0, 0.5f});
    ui.frame(high.body(resonator_panel));
    ui.frame(high.body(resonator_panel));
    EXPECT_NE(ui.window().widgets.find("523 Hz"), nullptr);
    // The axis reads from the fundamental to 28 times it, left to right.
    for (const char* axis : {"f\u2080", "frequency \u2192", "\u00d728"})
        EXPECT_NE(ui.window().widgets.find(axis), nullptr) << axis;
    // Index 6 is absent because the model is picked from a list, which is tried separately below.
    const struct {
        const char* label;
        std::uint64_t index;
    } knobs[] = {{"Freq", 0}, {"Struct", 1}, {"Bright", 2}, {"Damp", 3}, {"Pos", 4}, {"Mix", 5}, {"Sprd", 7}};
    for (const auto& k : knobs) {
        PanelRig rig("Modal Resonator");
        drag(ui, rig.body(resonator_panel), k.label, ImVec2(0, -10));
        const auto sent = rig.ch.sent();
        ASSERT_EQ(sent.size(), 1u) << k.label;
        EXPECT_EQ(single_param(sent[0])->param, k.index) << k.label;
    }
    PanelRig rig("Modal Resonator");
    auto b = rig.body(resonator_panel);
    // The first click opens the list on the current model and the second picks an entry. Only the
    // pick may send a command.
    ASSERT_TRUE(click(ui, b, "Modal"));
    ASSERT_TRUE(click(ui, b, "Quantized"));
    const auto sent = rig.ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(single_param(sent[0])->param, 6u);
    EXPECT_FLOAT_EQ(rig.slot.values[6], 4);
}

TEST(CharacterPanelsResonator, TheFundamentalsCoreDotIsLargerThanTheOtherModes) {
    const ImU32 core = IM_COL32(0xe1, 0xff, 0xeb, 190);
    // Tall and short modes alike: the dot's size marks the fundamental, not the mode's height.
    const std::vector<float> v = {36, 0.5f, 0.5f, 0.5f, 0.3f, 0.8f, 0, 0.5f};
    HeadlessUi ui;
    PanelRig rig("Modal Resonator", v);
    ui.frame(rig.body(resonator_panel));
    ui.frame(rig.body(resonator_panel));
    const ui::WidgetRecord* area = nullptr;
    // The label ends in a number that depends on the values, so only its beginning is matched.
    for (const auto& w : ui.window().widgets.last_frame())
        if (w.label.starts_with("mode_columns:")) area = &w;
    ASSERT_NE(area, nullptr);
    // These figures repeat the panel's own layout and must change with it: margins of 11 at the
    // sides, 42 above and 26 below leave a plot of 176 by 106. A mode of height 0.5 then sits 53
    // above the base.
    const float left = area->min.x + 11, width = 198 - 22, height = 174 - 68, base = area->min.y + 42 + height;
    const auto m = resonator_modes(v, rig.rate);
    const struct {
        std::size_t mode;
        float radius;
    } cases[] = {{0, 2.8f}, {1, 1.6f}, {2, 1.6f}};
    for (const auto& c : cases) {
        ASSERT_GE(m.height[c.mode], 0.015f) << c.mode;
        const float x = left + m.x[c.mode] * width, y = base - m.height[c.mode] * height;
        // The 12-point square is centred on the expected dot and leaves room around the largest
        // one, 5.6 across, so its full width is measured.
        const auto dot = ui.ink(core, ImVec2(x - 6, y - 6), ImVec2(x + 6, y + 6));
        ASSERT_TRUE(dot.any) << c.mode;
        EXPECT_NEAR(0.5f * (dot.drawn_max.x - dot.drawn_min.x), c.radius, 0.05f) << "mode " << c.mode;
    }
}

}  // namespace
}  // namespace plix::devices::fx::test
