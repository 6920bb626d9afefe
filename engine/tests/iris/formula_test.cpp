// The voice loop against the image synthesizer's formula written out plainly, one sample at a
// time with library sines and cosines: the fast loop (polynomial sines and pan gains) must stay
// within 1e-5 of it, on a picture whose partials move in pitch, level, tilt and stereo position.
#include "synths/iris/engine.hpp"

#include "commands/engine_command.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

namespace plix::synths::iris {
namespace {

ImagePtr varied_picture() {
    auto img = std::make_shared<IrisImage>();
    img->width = 24;
    img->height = 32;
    img->pixels.resize(size_t{4} * 24 * 32);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 24; ++x) {
            uint8_t* p = &img->pixels[(size_t{y} * 24 + x) * 4];
            p[0] = static_cast<uint8_t>((x * 37 + y * 11) % 256);  // level
            p[1] = static_cast<uint8_t>(x * 10);                   // tilt by column
            p[2] = static_cast<uint8_t>((x * 53 + y * 29) % 256);  // stereo position
        }
    return img;
}

// One voice and one head, straight from the formula: a 4097-point sine table read with linear
// interpolation, and a cosine and a sine of each partial's pan angle.
struct Reference {
    const IrisTables& t;
    float rate;
    std::vector<float> phase = std::vector<float>(256, 0.0f);
    std::vector<float> sine = [] {
        std::vector<float> v(4097);
        for (size_t k = 0; k <= 4096; ++k) v[k] = static_cast<float>(std::sin(2.0 * std::numbers::pi * k / 4096.0));
        return v;
    }();

    std::pair<float, float> head(double position, uint8_t note, bool spiral) {
        const size_t F = t.n_frames, P = t.n_partials, N = std::min<size_t>(P, 256);
        const double J0 = F > 1 ? position * (F - 1) : 0.0;
        const float ratio = std::exp2((note - 60.0f) / 12.0f);
        float left = 0.0f, right = 0.0f;
        for (size_t i = 0; i < N; ++i) {
            const size_t band = std::min<size_t>(8 * i / N, 7);
            const double J = spiral && F > 1 && band % 2 == 1 ? std::max((F - 1) - J0, 0.0) : J0;
            const size_t L = std::min(static_cast<size_t>(std::floor(J)), F - 1), K = std::min(L + 1, F - 1);
            const float u = static_cast<float>(std::clamp(J - L, 0.0, 1.0));
            const size_t a = i + L * P, b = i + K * P;
            const float A = t.amps[a] + (t.amps[b] - t.amps[a]) * u;
            if (A <= 0.0f) continue;
            const float f = (t.freqs[a] + (t.freqs[b] - t.freqs[a]) * u) * ratio;
            if (f < 0.0f || f >= 0.5f * rate) continue;
            phase[i] = phase[i] + f / rate;
            phase[i] -= std::floor(phase[i]);
            const float x = phase[i] * 4096.0f;
            const size_t k = std::min(static_cast<size_t>(x), size_t{4095});
            const float s = sine[k] + (sine[k + 1] - sine[k]) * (x - k);
            const float tilt = t.tilt[L] + (t.tilt[K] - t.tilt[L]) * u;
            const float tg = std::max(0.0f, 1.0f + 2.0f * tilt * (N > 1 ? static_cast<float>(i) / (N - 1) - 0.5f : 0.0f));
            const float p = std::clamp(t.pans[a] + (t.pans[b] - t.pans[a]) * u, -1.0f, 1.0f);
            const float theta = (p + 1.0f) * std::numbers::pi_v<float> / 4.0f;
            left += A * s * tg * std::cos(theta);
            right += A * s * tg * std::sin(theta);
        }
        return {left, right};
    }
};

float clip(float x) {
    if (x > 3.5f) return 1.1764705f;
    if (x < -3.5f) return -1.1764705f;
    return (x * x + 27.0f) * x / (9.0f * x * x + 27.0f) * 1.1764705f;
}

class IrisSynthFormula : public ::testing::TestWithParam<float> {};  // head A's mode

TEST_P(IrisSynthFormula, VoiceLoopStaysWithinTheWrittenFormula) {
    IrisSynth s(48000.0f);
    s.set_param(15, GetParam());
    s.set_param(5, 32.0f);   // one partial per row
    s.set_param(7, 0.0f);    // no noise floor
    s.set_param(8, 1.0f);    // tilt from green
    s.set_param(10, 1.0f);   // position from blue
    s.set_param(11, 0.0f);
    s.set_param(13, 7.0f);   // head A crosses many frame pairs
    s.set_param(25, 0.1f);   // 48-sample attack and decay to a sustain of 1
    s.set_param(26, 0.1f);
    s.set_param(27, 1.0f);
    s.set_param(30, 1.0f);
    auto msg = std::make_unique<IrisPictureMessage>();
    msg->image = varied_picture();
    s.handle_command(commands::EngineCommand(commands::cmd::SetImageSynthImage{std::move(msg), 0}));
    s.wait_for_tables(std::chrono::seconds(5));
    ASSERT_EQ(s.tables().n_frames, 24u);

    const size_t frames = 4800;
    std::vector<float> out(2 * frames);
    const core::BlockEvent note{67, 127, 0, 0, 0};
    nodes::ProcessArgs a;
    a.buffer = out;
    a.events = std::span(&note, 1);
    a.sample_rate = 48000.0f;
    s.process(a);

    Reference ref{s.tables(), 48000.0f};
    const float coefficient = std::exp(-1.0f / (48000.0f * 0.005f));
    float gain = 0.8f;
    float worst = 0.0f;
    for (size_t n = 0; n < frames; ++n) {
        gain = (gain - 1.0f) * coefficient + 1.0f;
        const auto [l, r] = ref.head(s.head_position(s.patch().head_a, n), 67, GetParam() == 2.0f);
        if (n < 96) continue;  // the envelope is 1 from here on
        worst = std::max({worst, std::fabs(out[2 * n] - clip(l * gain * 0.85f)), std::fabs(out[2 * n + 1] - clip(r * gain * 0.85f))});
    }
    EXPECT_LT(worst, 1e-5f);
    EXPECT_GT(std::fabs(out[2 * 4000]) + std::fabs(out[2 * 4001]), 0.0f);
}

// Linear, PingPong and Spiral (whose odd partial bands scan backwards).
INSTANTIATE_TEST_SUITE_P(HeadModes, IrisSynthFormula, ::testing::Values(0.0f, 1.0f, 2.0f));

}  // namespace
}  // namespace plix::synths::iris
