#pragma once
// Renders built-in instruments offline for the physical-model tests, and measures what comes
// out: the pitch of a partial (windowed spectrum peak, refined), levels and channel equality.

#include "engine_base/block_events.hpp"
#include "nodes/instrument_factory.hpp"
#include "nodes/instrument_node.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string_view>
#include <vector>

namespace plix::physical_test {

// One timed event of a render: a note (velocity 0 = off), a controller or parameter change.
struct Timed {
    size_t frame = 0;
    enum Kind { Note, Cc, Param } kind = Note;
    uint32_t a = 0;  // note, controller or parameter id
    double b = 0.0;  // velocity, controller value or parameter value
};

inline nodes::InstrumentNodePtr make(std::string_view uri, float sample_rate) {
    auto node = nodes::create_plugin_node(uri, nodes::PluginHostMode::Sandbox, sample_rate);
    EXPECT_TRUE(node.ok()) << uri << ": " << (node.ok() ? "" : node.error());
    return node.ok() ? std::move(node.value()) : nullptr;
}

// Interleaved stereo output of `frames` frames in blocks of `block` frames.
inline std::vector<float> render(nodes::InstrumentNode& node, float sample_rate, size_t frames,
                                 std::span<const Timed> timeline, size_t block = 512) {
    std::vector<float> out(2 * frames, 0.0f);
    std::vector<core::BlockEvent> events;
    std::vector<core::CcEvent> ccs;
    std::vector<core::ParamChange> params;
    for (size_t start = 0; start < frames; start += block) {
        const size_t n = std::min(block, frames - start);
        events.clear();
        ccs.clear();
        params.clear();
        for (const Timed& t : timeline) {
            if (t.frame < start || t.frame >= start + n) continue;
            const auto at = static_cast<uint32_t>(t.frame - start);
            if (t.kind == Timed::Note) events.push_back({static_cast<uint8_t>(t.a), static_cast<uint8_t>(t.b), 0, at, 0});
            if (t.kind == Timed::Cc) ccs.push_back({static_cast<uint8_t>(t.a), static_cast<uint8_t>(t.b), at});
            if (t.kind == Timed::Param) params.push_back({t.a, t.b, 0});
        }
        nodes::ProcessArgs args;
        args.buffer = std::span<float>(out).subspan(2 * start, 2 * n);
        args.events = events;
        args.param_changes = params;
        args.controllers = ccs;
        args.sample_rate = sample_rate;
        node.process(args);
    }
    return out;
}

inline std::vector<float> left(std::span<const float> stereo) {
    std::vector<float> l(stereo.size() / 2);
    for (size_t i = 0; i < l.size(); ++i) l[i] = stereo[2 * i];
    return l;
}

inline float peak_level(std::span<const float> x) {
    float m = 0.0f;
    for (float v : x) m = std::max(m, std::fabs(v));
    return m;
}

inline double rms(std::span<const float> x) {
    double s = 0.0;
    for (float v : x) s += static_cast<double>(v) * v;
    return x.empty() ? 0.0 : std::sqrt(s / static_cast<double>(x.size()));
}

inline double cents(double measured, double expected) { return 1200.0 * std::log2(measured / expected); }

// Magnitude of the Hann-windowed spectrum of x at `hz` (Goertzel at a non-integer frequency).
inline double magnitude_at(std::span<const float> x, double sample_rate, double hz) {
    const double w = 2.0 * M_PI * hz / sample_rate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    const double n = static_cast<double>(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        const double win = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / n);
        const double s0 = win * x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2));
}

// The frequency of the strongest spectral peak within `span_cents` of `guess`: a grid search,
// then a finer grid around the best point and a parabola through the log magnitudes.
inline double peak_frequency(std::span<const float> x, double sample_rate, double guess, double span_cents = 60.0) {
    auto at_cents = [&](double c) { return guess * std::exp2(c / 1200.0); };
    double best = 0.0, best_mag = -1.0;
    for (double c = -span_cents; c <= span_cents; c += 2.0) {
        const double m = magnitude_at(x, sample_rate, at_cents(c));
        if (m > best_mag) best_mag = m, best = c;
    }
    const double step = 0.1;
    double fine = best, fine_mag = -1.0;
    for (double c = best - 2.0; c <= best + 2.0; c += step) {
        const double m = magnitude_at(x, sample_rate, at_cents(c));
        if (m > fine_mag) fine_mag = m, fine = c;
    }
    const double a = std::log(magnitude_at(x, sample_rate, at_cents(fine - step)) + 1e-30);
    const double b = std::log(fine_mag + 1e-30);
    const double g = std::log(magnitude_at(x, sample_rate, at_cents(fine + step)) + 1e-30);
    const double denom = a - 2.0 * b + g;
    const double shift = denom < 0.0 ? 0.5 * (a - g) / denom * step : 0.0;
    return at_cents(fine + shift);
}

inline double note_hz(int note) { return 440.0 * std::exp2((note - 69) / 12.0); }

// The measured fundamental of one held note, rendered for `seconds` and analysed from 0.1 s on.
inline double measured_pitch(std::string_view uri, float sample_rate, int note, double expected,
                             std::span<const Timed> setup = {}, double seconds = 1.2) {
    auto node = make(uri, sample_rate);
    if (!node) return 0.0;
    std::vector<Timed> timeline(setup.begin(), setup.end());
    timeline.push_back({0, Timed::Note, static_cast<uint32_t>(note), 100});
    const auto frames = static_cast<size_t>(seconds * sample_rate);
    const auto out = left(render(*node, sample_rate, frames, timeline));
    const auto skip = static_cast<size_t>(0.1 * sample_rate);
    return peak_frequency(std::span<const float>(out).subspan(skip), sample_rate, expected);
}

}  // namespace plix::physical_test
