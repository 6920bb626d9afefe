/*
 * Turns loose point lists into curves that can be looked up at a phase from 0 to 1, and builds the
 * stock gestures from such lists. The specs hold raw points; compile_gesture passes them through
 * compile_curve, whose sorted and closed result is what curve_value needs for its search. Nothing
 * here keeps state between calls.
 */
#include "synths/scratch_deck/curve.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace plix::synths::scratch_deck {

// A lone point (0.4, 0.5) comes out as (0, 0.5), (0.4, 0.5), (1, 0.5). The stable sort keeps
// points of equal u in their given order, so a vertical step keeps its direction. With no usable
// point the curve is flat 0: the middle for a position, silence for a gain.
std::vector<CurvePoint> compile_curve(std::span<const CurvePoint> points, float lo) {
    std::vector<CurvePoint> out;
    out.reserve(points.size() + 2);
    // A point that is not finite has no place on the curve (and would break the ordering).
    for (const auto& p : points)
        if (std::isfinite(p.u) && std::isfinite(p.q))
            out.push_back({std::clamp(p.u, 0.0f, 1.0f), std::clamp(p.q, lo, 1.0f)});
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
    // Holds c[lo].u <= t < c[hi].u throughout, which needs points sorted by u. On a step inside
    // the curve the search settles on the last point with that u, so the value after the step
    // wins. Between (0, 0) and (0.5, 1), t = 0.25 gives 0.5.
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

std::vector<CurvePoint> curve_points(std::span<const float> centres, float h, float r) {
    // Capping the ramp at 0.49h keeps the two slopes of a gap from meeting, until the 0.001 floor
    // takes over for h below about 0.002. Centre 0.5 with h = 0.04 and r = 0.012 falls from 0.46
    // to 0.472, is silent to 0.528 and is open again at 0.54. Neighbouring centres must lie more
    // than 2h apart, or their gaps interleave once sorted.
    const float ramp = std::max(0.001f, std::isnan(h) ? r : std::min(r, 0.49f * h));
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
    // A length that is not finite becomes one beat, and shorter ones are raised to a sixteenth of
    // a beat.
    g.length_beats = std::isfinite(curve.length_beats_ref) ? std::max(curve.length_beats_ref, 1.0f / 16.0f) : 1.0f;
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

std::vector<CurvePoint> open_gain() { return {{0.0f, 1.0f}, {1.0f, 1.0f}}; }

// Point i of n + 1 at u = i / n, computed in single precision as the table gives it.
std::vector<CurvePoint> sine_points(int n, float amplitude, float omega) {
    std::vector<CurvePoint> out;
    out.reserve(static_cast<size_t>(n) + 1);
    for (int k = 0; k <= n; ++k) {
        const float u = static_cast<float>(k) / static_cast<float>(n);
        // omega is in radians over the whole gesture, so omega / 2π swings fit in it. The result
        // already lies around 0 and does not go through mapped.
        out.push_back({u, amplitude * std::sin(omega * u)});
    }
    return out;
}

// Position points drawn on a 0..1 scale (the platter's window from start to end), turned into the
// −1..1 range that is stored and played.
std::vector<CurvePoint> mapped(std::initializer_list<CurvePoint> drawn) {
    std::vector<CurvePoint> out;
    out.reserve(drawn.size());
    // A drawn 0 becomes -1, 0.45 becomes -0.1 and 1 stays 1.
    for (const CurvePoint& p : drawn) out.push_back({p.u, std::clamp(2.0f * p.q - 1.0f, -1.0f, 1.0f)});
    return out;
}

// Cut centres at first + k × step, k = 0 .. count - 1.
std::vector<float> even_centres(int count, float first, float step) {
    std::vector<float> out;
    for (int k = 0; k < count; ++k) out.push_back(first + static_cast<float>(k) * step);
    return out;
}

}  // namespace

ScratchCurveSpec builtin_gesture(uint8_t number, const char* name, const char* category, float beats,
                                 std::vector<CurvePoint> position, std::vector<CurvePoint> gain) {
    ScratchCurveSpec s;
    // Nothing in the id is random, so equal numbers give equal ids on every run and each built-in
    // needs a number of its own.
    const uint8_t id[16] = {0x5c, 0x8a, 0x4e, 0x51, 0xb0, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, number};
    std::copy(std::begin(id), std::end(id), s.id.bytes.begin());
    s.name = name;
    s.category = category;
    s.position = std::move(position);
    s.gain = std::move(gain);
    s.interp = model::CurveInterp::Linear;
    s.length_beats_ref = beats;
    return s;
}

// The order of the push_back calls is the slot order, and the numbers run one ahead of the slot
// index: slot 0 holds 0x01.
std::vector<ScratchCurveSpec> factory_gestures() {
    const std::vector<CurvePoint> baby = mapped({{0, 0}, {0.15f, 0.45f}, {0.5f, 1}, {0.85f, 0.45f}, {1, 0}});
    const std::vector<CurvePoint> peak = mapped({{0, 0}, {0.5f, 1}, {1, 0}});
    const float one[] = {0.5f};
    const float two[] = {0.33f, 0.67f};
    const float three[] = {0.25f, 0.5f, 0.75f};
    const float four[] = {0.125f, 0.375f, 0.625f, 0.875f};
    // Centres run from 0.0625 to 0.9375. With the half width of 0.022 used below, the gain is
    // still open at both ends of the gesture.
    const auto eight = even_centres(8, 0.0625f, 1.0f / 8.0f);
    const auto sixteen = even_centres(16, 0.03125f, 1.0f / 16.0f);
    std::vector<ScratchCurveSpec> out;
    out.reserve(12);
    out.push_back(builtin_gesture(0x01, "Baby", "Baby", 1.0f, baby, open_gain()));
    out.push_back(builtin_gesture(0x02, "Forward Stab", "Stab", 0.5f, mapped({{0, 0}, {0.25f, 0.85f}, {0.4f, 1}, {1, 1}}),
                                  {{0, 1}, {0.45f, 1}, {0.55f, 0}, {1, 0}}));
    // The gain closes around u = 0.5, just as the position begins its way back, so the return is
    // silent.
    out.push_back(builtin_gesture(0x03, "Chirp", "Chirp", 0.5f, mapped({{0, 0}, {0.3f, 1}, {0.5f, 0.95f}, {1, 0}}),
                                  {{0, 1}, {0.48f, 1}, {0.52f, 0}, {1, 0}}));
    out.push_back(builtin_gesture(0x04, "Tear", "Tear", 1.0f,
                                  mapped({{0, 0}, {0.2f, 0.6f}, {0.55f, 0.7f}, {0.8f, 1}, {1, 0.4f}}), open_gain()));
    out.push_back(builtin_gesture(0x05, "Scribble", "Scribble", 1.0f, sine_points(32, 0.6f, 37.699112f), open_gain()));
    out.push_back(builtin_gesture(0x06, "Flare 1-click", "Flare", 1.0f, peak, curve_points(one, 0.04f, 0.012f)));
    out.push_back(builtin_gesture(0x07, "Flare 2-click", "Flare", 1.0f,
                                  mapped({{0, 0}, {0.25f, 0.55f}, {0.5f, 1}, {0.75f, 0.55f}, {1, 0}}),
                                  curve_points(two, 0.035f, 0.01f)));
    out.push_back(builtin_gesture(0x08, "Flare 3-click", "Flare", 1.0f, peak, curve_points(three, 0.03f, 0.008f)));
    out.push_back(builtin_gesture(0x09, "Orbit", "Orbit", 1.0f, baby, curve_points(four, 0.05f, 0.015f)));
    out.push_back(builtin_gesture(0x0a, "Crab", "Crab", 1.0f, baby, curve_points(eight, 0.022f, 0.006f)));
    out.push_back(builtin_gesture(0x0b, "Transformer", "Transformer", 2.0f,
                                  mapped({{0, 0}, {0.4f, 0.7f}, {0.55f, 0.75f}, {1, 0.1f}}),
                                  curve_points(sixteen, 0.012f, 0.004f)));
    // Twelve swings over 48 steps leave four points each, at zero, peak, zero and trough, so
    // linear playback draws a triangle.
    out.push_back(builtin_gesture(0x0c, "Drill", "Drill", 1.0f, sine_points(48, 0.35f, 75.398224f), open_gain()));
    return out;
}

}  // namespace plix::synths::scratch_deck
