#include "synths/scratch_deck/curve.hpp"

#include <algorithm>
#include <cmath>

namespace plix::synths::scratch_deck {

std::vector<CurvePoint> compile_curve(std::span<const CurvePoint> points, float lo) {
    std::vector<CurvePoint> out;
    out.reserve(points.size() + 2);
    for (const auto& p : points) out.push_back({std::clamp(p.u, 0.0f, 1.0f), std::clamp(p.q, lo, 1.0f)});
    std::stable_sort(out.begin(), out.end(), [](const CurvePoint& a, const CurvePoint& b) { return a.u < b.u; });
    if (out.empty()) return {{0.0f, 0.0f}, {1.0f, 0.0f}};
    if (out.front().u > 0.0f) out.insert(out.begin(), CurvePoint{0.0f, out.front().q});
    if (out.back().u < 1.0f) out.push_back({1.0f, out.back().q});
    return out;
}

float curve_value(std::span<const CurvePoint> c, float t) {
    if (c.empty()) return 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    if (t <= c.front().u) return c.front().q;
    if (t >= c.back().u) return c.back().q;
    size_t lo = 0, hi = c.size() - 1;
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (t >= c[mid].u)
            lo = mid;
        else
            hi = mid;
    }
    const float span = std::max(c[lo + 1].u - c[lo].u, 1e-9f);
    return c[lo].q + (c[lo + 1].q - c[lo].q) * std::clamp((t - c[lo].u) / span, 0.0f, 1.0f);
}

std::vector<CurvePoint> gated_gain_curve(std::span<const float> centres, float h, float r) {
    const float ramp = std::max(0.001f, std::min(r, 0.49f * h));
    auto u = [](float x) { return std::clamp(x, 0.0f, 1.0f); };
    std::vector<CurvePoint> out;
    out.reserve(4 * centres.size() + 2);
    out.push_back({0.0f, 1.0f});
    for (float g : centres) {
        out.push_back({u(g - h), 1.0f});
        out.push_back({u(g - h + ramp), 0.0f});
        out.push_back({u(g + h - ramp), 0.0f});
        out.push_back({u(g + h), 1.0f});
    }
    out.push_back({1.0f, 1.0f});
    return out;
}

CompiledGesture compile_gesture(const ScratchCurveSpec& curve) {
    CompiledGesture g;
    g.name = curve.name;
    g.position = compile_curve(curve.position, -1.0f);
    g.gain = compile_curve(curve.gain, 0.0f);
    g.length_beats = std::max(curve.length_beats_ref, 1.0f / 16.0f);
    g.interp = curve.interp;
    return g;
}

CompiledGesture flat_gesture() {
    ScratchCurveSpec s;
    s.name = "Flat";
    s.position = {{0.0f, 0.0f}, {1.0f, 0.0f}};
    s.gain = {{0.0f, 1.0f}, {1.0f, 1.0f}};
    s.length_beats_ref = 1.0f;
    return compile_gesture(s);
}

namespace {

// Position points given in 0..1, stored in -1..1.
std::vector<CurvePoint> unit_points(std::initializer_list<CurvePoint> points) {
    std::vector<CurvePoint> out;
    for (const auto& p : points) out.push_back({p.u, std::clamp(2.0f * p.q - 1.0f, -1.0f, 1.0f)});
    return out;
}

std::vector<CurvePoint> open_gain() { return {{0.0f, 1.0f}, {1.0f, 1.0f}}; }

std::vector<CurvePoint> sine_points(int count, float step, float amplitude, float omega) {
    std::vector<CurvePoint> out;
    for (int k = 0; k < count; ++k) {
        const float u = static_cast<float>(k) * step;
        out.push_back({u, amplitude * std::sin(u * omega)});
    }
    return out;
}

std::vector<float> odd_centres(int count, float denominator) {
    std::vector<float> out;
    for (int k = 0; k < count; ++k) out.push_back(static_cast<float>(2 * k + 1) / denominator);
    return out;
}

}  // namespace

std::vector<ScratchCurveSpec> default_gestures() {
    const auto baby = unit_points({{0, 0}, {0.15f, 0.45f}, {0.5f, 1}, {0.85f, 0.45f}, {1, 0}});
    const auto peak = unit_points({{0, 0}, {0.5f, 1}, {1, 0}});
    std::vector<ScratchCurveSpec> out(12);
    auto set = [&](int slot, const char* name, const char* category, float length, std::vector<CurvePoint> position,
                   std::vector<CurvePoint> gain) {
        ScratchCurveSpec& s = out[static_cast<size_t>(slot)];
        s.id = Uuid{};
        const uint8_t id[16] = {0x5c, 0x8a, 0x4e, 0x51, 0xb0, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0,
                                static_cast<uint8_t>(slot + 1)};
        std::copy(std::begin(id), std::end(id), s.id.bytes.begin());
        s.name = name;
        s.category = category;
        s.position = std::move(position);
        s.gain = std::move(gain);
        s.interp = model::CurveInterp::Linear;
        s.length_beats_ref = length;
    };
    const float flare2[] = {0.33f, 0.67f};
    const float flare3[] = {0.25f, 0.5f, 0.75f};
    const float orbit[] = {0.125f, 0.375f, 0.625f, 0.875f};
    const float one[] = {0.5f};
    set(0, "Baby", "Baby", 1.0f, baby, open_gain());
    set(1, "Forward Stab", "Stab", 0.5f, unit_points({{0, 0}, {0.25f, 0.85f}, {0.4f, 1}, {1, 1}}),
        {{0, 1}, {0.45f, 1}, {0.55f, 0}, {1, 0}});
    set(2, "Chirp", "Chirp", 0.5f, unit_points({{0, 0}, {0.3f, 1}, {0.5f, 0.95f}, {1, 0}}),
        {{0, 1}, {0.48f, 1}, {0.52f, 0}, {1, 0}});
    set(3, "Tear", "Tear", 1.0f, unit_points({{0, 0}, {0.2f, 0.6f}, {0.55f, 0.7f}, {0.8f, 1}, {1, 0.4f}}), open_gain());
    set(4, "Scribble", "Scribble", 1.0f, sine_points(33, 0.03125f, 0.6f, 37.699112f), open_gain());
    set(5, "Flare 1-click", "Flare", 1.0f, peak, gated_gain_curve(one, 0.04f, 0.012f));
    set(6, "Flare 2-click", "Flare", 1.0f, unit_points({{0, 0}, {0.25f, 0.55f}, {0.5f, 1}, {0.75f, 0.55f}, {1, 0}}),
        gated_gain_curve(flare2, 0.035f, 0.01f));
    set(7, "Flare 3-click", "Flare", 1.0f, peak, gated_gain_curve(flare3, 0.03f, 0.008f));
    set(8, "Orbit", "Orbit", 1.0f, baby, gated_gain_curve(orbit, 0.05f, 0.015f));
    const auto crab = odd_centres(8, 16.0f);
    set(9, "Crab", "Crab", 1.0f, baby, gated_gain_curve(crab, 0.022f, 0.006f));
    const auto transformer = odd_centres(16, 32.0f);
    set(10, "Transformer", "Transformer", 2.0f, unit_points({{0, 0}, {0.4f, 0.7f}, {0.55f, 0.75f}, {1, 0.1f}}),
        gated_gain_curve(transformer, 0.012f, 0.004f));
    std::vector<CurvePoint> drill;
    for (int k = 0; k <= 48; ++k) {
        const float u = static_cast<float>(k) / 48.0f;
        drill.push_back({u, 0.35f * std::sin(u * 75.398224f)});
    }
    set(11, "Drill", "Drill", 1.0f, std::move(drill), open_gain());
    return out;
}

}  // namespace plix::synths::scratch_deck
