// The algorithmic reverb: line lengths per rate, pre-delay, mix, width, thresholds and freeze,
// and its sound pinned sample for sample.
#include "dsp/fdn_reverb.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace plix::dsp {
namespace {

TEST(FdnReverb, FirstBlockAt48kUsesTheBaseLengths) {
    FdnReverb r;
    std::vector<float> buf;
    r.process(buf, 0, 48000.0f);
    const std::array<uint32_t, 8> base = {1733, 1907, 2087, 2281, 2477, 2689, 2903, 3119};
    EXPECT_EQ(r.tank_delays(), base);
    EXPECT_EQ(r.pre_delay_samples(), 960u);  // 20 ms
    r.process(buf, 0, 44100.0f);
    const std::array<uint32_t, 8> scaled = {1592, 1752, 1917, 2095, 2275, 2470, 2667, 2865};
    EXPECT_EQ(r.tank_delays(), scaled);
    r.set_pre_delay_ms(250.0f);
    EXPECT_FLOAT_EQ(r.pre_delay_ms(), 200.0f);
    r.process(buf, 0, 48000.0f);
    EXPECT_EQ(r.pre_delay_samples(), 9599u);
}

// The lines share one reservation, each taking its stretch: filled to their capacity, no line
// reaches into the next, so a reverb at its capacity rate renders as one with room to spare; and
// a reset before the first block (which leaves the untouched lines alone) changes nothing.
TEST(FdnReverb, LinesAtTheirCapacityKeepToTheirOwnStorage) {
    constexpr float rate = 192000.0f;
    constexpr size_t frames = 16 * 8192;  // past the length of every line, the pre-delay's too
    std::vector<float> input(2 * frames, 0.0f);
    for (size_t f = 0; f < frames; f += 4000) input[2 * f] = input[2 * f + 1] = 0.8f;
    const auto render = [&](float capacity, bool reset_first) {
        FdnReverb r(capacity);
        r.set_mix(1.0f);
        r.set_room_size(1.0f);
        r.set_pre_delay_ms(50.0f);
        if (reset_first) r.reset();
        std::vector<float> buf = input;
        for (size_t at = 0; at < frames; at += 512)
            r.process(std::span<float>(buf).subspan(2 * at, 2 * 512), 512, rate);
        return buf;
    };
    const std::vector<float> roomy = render(2 * rate, false);
    EXPECT_EQ(render(rate, false), roomy);
    EXPECT_EQ(render(rate, true), roomy);
    float peak = 0.0f;
    for (float v : roomy) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f);
}

TEST(FdnReverb, MixZeroIsDryAndWidthZeroIsMono) {
    std::vector<float> input(2 * 4096);
    for (size_t i = 0; i < input.size(); ++i) input[i] = (i % 7) * 0.1f - 0.3f;
    FdnReverb dry;
    dry.set_mix(0.0f);
    auto buf = input;
    dry.process(buf, 4096, 48000.0f);
    EXPECT_EQ(buf, input);

    FdnReverb mono;
    mono.set_mix(1.0f);
    mono.set_width(0.0f);
    buf = input;
    mono.process(buf, 4096, 48000.0f);
    for (size_t f = 0; f < 4096; ++f) ASSERT_FLOAT_EQ(buf[2 * f], buf[2 * f + 1]);
}

TEST(FdnReverb, ThresholdsAndTail) {
    FdnReverb r;
    r.set_damping(0.5005f);
    EXPECT_FLOAT_EQ(r.damping(), 0.5005f);  // however close to the last value
    r.set_damping(0.8f);
    EXPECT_FLOAT_EQ(r.damping(), 0.8f);
    r.set_mix(1.0f);
    r.set_pre_delay_ms(0.0f);
    std::vector<float> buf(2 * 24000, 0.0f);
    buf[0] = buf[1] = 1.0f;
    r.process(buf, 24000, 48000.0f);
    float late = 0.0f;
    for (size_t f = 12000; f < 24000; ++f) late += std::fabs(buf[2 * f]);
    EXPECT_GT(late, 0.0f);  // the tank rings on
    // Freeze holds the tail on silent input.
    r.set_freeze(true);
    std::fill(buf.begin(), buf.end(), 0.0f);
    r.process(buf, 24000, 48000.0f);
    float held = 0.0f;
    for (size_t f = 12000; f < 24000; ++f) held += std::fabs(buf[2 * f]);
    EXPECT_GT(held, 0.5f * late);
}

// A damping lane sets values a hair apart. What the reverb plays for a value depends on that value
// alone, not on where the last play or the last block left the damping: a reverb brought to a
// damping from another value sounds as a new one set to it.
TEST(FdnReverb, ADampingSoundsAlikeWhicheverValueCameBefore) {
    struct Case {
        float before, value;
    };
    const Case cases[] = {{0.6f, 0.5005f}, {0.2f, 0.4995f}, {0.5f, 0.5009f}, {0.9003f, 0.9f}};
    auto render = [](std::initializer_list<float> dampings) {
        FdnReverb r;
        r.set_mix(1.0f);
        for (float d : dampings) r.set_damping(d);
        std::vector<float> buf(2 * 12000, 0.0f);
        buf[0] = buf[1] = 1.0f;
        r.process(buf, 12000, 48000.0f);
        return buf;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.before << " then " << c.value);
        const auto fresh = render({c.value});
        const auto moved = render({c.before, c.value});
        double diff = 0.0, level = 0.0;
        for (size_t i = 0; i < fresh.size(); ++i) {
            diff = std::max(diff, static_cast<double>(std::fabs(fresh[i] - moved[i])));
            level = std::max(level, static_cast<double>(std::fabs(fresh[i])));
        }
        EXPECT_GT(level, 0.0);
        EXPECT_EQ(diff, 0.0) << "the tails part by " << 20.0 * std::log10(diff / level) << " dB";
    }
}

// What the reverb renders, bit for bit, as a hash of six seconds of every sample: the values were
// taken from the reverb before its loop lost its divisions and its library sine calls, so any
// change of its sound (an index one off, a sine a float apart, a sum in another order) shows.
// Each case runs at its own rate and block length; the first four change something halfway
// through (a reset, a pre-delay, a rate: the lines are rebuilt, the freeze), the others reach the
// edges of how the frames are taken in runs: blocks of one frame, rates so low that the lines
// are a few frames long (down to reads of the frame just written), the top rate with the
// longest pre-delay in one long block.
TEST(FdnReverb, RendersBitForBitAsPinned) {
    struct Case {
        float rate, room, damping, width, mix, pre_delay;
        bool freeze;
        size_t block;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {48000, 0.7f, 0.5f, 1.0f, 1.0f, 20.0f, false, 128, 0xe24029e3b7c8fdd3ull},   // reset halfway
        {44100, 1.0f, 0.1f, 0.5f, 0.3f, 0.0f, false, 512, 0xd0c723e90d340821ull},    // no pre-delay, then 35 ms
        {96000, 0.2f, 0.9f, 1.0f, 0.6f, 100.0f, false, 64, 0x83b307571b32dadfull},   // then at 48 kHz
        {48000, 0.9f, 0.3f, 1.0f, 1.0f, 5.0f, true, 333, 0x56d7e3a0877ae7e4ull},     // frozen halfway
        {48000, 1.0f, 0.0f, 0.8f, 1.0f, 1.0f, false, 1, 0xd8bf692bff654855ull},
        {600, 1.0f, 0.2f, 1.0f, 1.0f, 3.0f, false, 77, 0x621160bb5818c5beull},
        {192000, 0.5f, 0.6f, 1.0f, 0.5f, 200.0f, false, 4096, 0x31360b0ac02b7881ull},
        {100, 1.0f, 0.5f, 1.0f, 1.0f, 0.0f, false, 5, 0xf8154175e2d1c3e3ull},
    };
    for (const auto& c : cases) {
        FdnReverb r(192000.0f);
        r.set_room_size(c.room);
        r.set_damping(c.damping);
        r.set_width(c.width);
        r.set_mix(c.mix);
        r.set_pre_delay_ms(c.pre_delay);
        std::uint64_t hash = 1469598103934665603ull;
        std::uint32_t seed = 1;
        const size_t total = static_cast<size_t>(c.rate) * 6;
        std::vector<float> buf;
        for (size_t at = 0; at < total; at += c.block) {
            // Noise bursts a quarter of every second on both sides, a slow sine on the left.
            buf.assign(2 * c.block, 0.0f);
            for (size_t i = 0; i < c.block; ++i) {
                const size_t f = at + i;
                seed = seed * 1664525u + 1013904223u;
                const float noise = static_cast<float>(seed >> 9) / 8388608.0f - 0.5f;
                const float burst = static_cast<float>(f % static_cast<size_t>(c.rate)) < c.rate / 4 ? 1.0f : 0.0f;
                buf[2 * i] = 0.5f * noise * burst + 0.3f * std::sin(0.01f * static_cast<float>(f));
                buf[2 * i + 1] = 0.4f * noise * burst;
            }
            float rate = c.rate;
            if (at >= total / 2) {
                if (c.freeze) r.set_freeze(true);
                if (c.rate == 96000) rate = 48000;
                if (c.rate == 44100) r.set_pre_delay_ms(35.0f);
                if (c.room == 0.7f && at < total / 2 + c.block) r.reset();
            }
            r.process(buf, c.block, rate);
            for (float v : buf) {
                std::uint32_t bits;
                std::memcpy(&bits, &v, sizeof bits);
                for (int b = 0; b < 4; ++b) {
                    hash ^= (bits >> (8 * b)) & 0xffu;
                    hash *= 1099511628211ull;
                }
            }
        }
        EXPECT_EQ(hash, c.hash) << "at " << c.rate << " Hz, blocks of " << c.block;
    }
}

// The modulators in four doubles a register (where the processor has them) and in two give the
// same sines and phases, and the read distances they make are the ones the library's sine makes:
// runs that start a hair either side of every quadrant's edge and sweep on from there, with
// steps from the slowest modulator's at 192 kHz to many times the fastest's at 8 kHz.
TEST(FdnReverb, ModulatorsAgreeInBothRegisterWidthsAndWithTheLibrary) {
    constexpr size_t run = FdnReverb::max_run, lines = FdnReverb::tank_lines;
    std::vector<float> narrow(run * lines), wide(run * lines);
    size_t differ = 0, off = 0;
    for (int start = 0; start < 2000; ++start) {
        double phases_narrow[lines], phases_wide[lines];
        float steps[lines];
        for (size_t k = 0; k < lines; ++k) {
            const double edge = 0.25 * static_cast<double>((start + k) % 4);
            phases_narrow[k] = start % 2 ? std::nextafter(edge, 1.0) : std::nextafter(edge + (edge == 0 ? 1.0 : 0.0), 0.0);
            if (start % 3 == 2) phases_narrow[k] = static_cast<double>(start * lines + k) / (2000.0 * lines);
            phases_wide[k] = phases_narrow[k];
            steps[k] = static_cast<float>(0.31 / 192000.0 * std::pow(2.0, static_cast<double>((start + 3 * k) % 14)));
        }
        double before[lines];
        std::copy(phases_narrow, phases_narrow + lines, before);
        FdnReverb::modulators(phases_narrow, steps, narrow.data(), run, false);
        FdnReverb::modulators(phases_wide, steps, wide.data(), run, true);
        if (std::memcmp(narrow.data(), wide.data(), narrow.size() * sizeof(float)) != 0 ||
            std::memcmp(phases_narrow, phases_wide, sizeof phases_narrow) != 0)
            ++differ;
        for (size_t k = 0; k < lines; ++k) {
            double p = before[k];
            for (size_t j = 0; j < run; ++j) {
                const float library = static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * p));
                if (1733.0f + 8.0f * narrow[k * run + j] != 1733.0f + 8.0f * library) ++off;
                p += steps[k];
                if (p >= 1.0) p -= 1.0;
            }
            EXPECT_EQ(p, phases_narrow[k]);
        }
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_EQ(off, 0u);
    if (!FdnReverb::has_wide_registers()) GTEST_SKIP() << "no AVX2 here: only the two-double form ran (a processor with AVX2 "
                                                                "runs the four-double form too)";
}

}  // namespace
}  // namespace plix::dsp
