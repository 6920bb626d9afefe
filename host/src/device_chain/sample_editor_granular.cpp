// The Granular tab: the picture of a simulated grain cloud over the sample, the grain controls
// and the preview of the grain window. The cloud is worked out from the settings alone; the
// engine's grains are not read back.

#include "device_chain/sample_editor_parts.hpp"

#include "ui/context.hpp"
#include "ui/repaint.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

namespace plix::device_chain::sample_editor {

namespace {

// Runs a small particle simulation and paints it over a peak picture of the sample, beside the
// controls that set it up. On each frame grain_cloud first calls step_grain_cloud, which ages,
// removes and spawns the particles held in the view state, then grain_routes, which works out the
// LFO offsets for the same moment, and then paints from back to front. The tab edits the sampler
// record in place and raises the caller's flag, while the cloud takes the record as const.
// Repaints are requested as long as the step reports that something is still moving, so an idle
// editor stops redrawing itself.
constexpr std::size_t max_grains = 64;

// Straight-alpha colours as the painter wants them, premultiplied.
ImU32 straight(int r, int g, int b, int a) {
    const auto m = [a](int c) { return static_cast<int>(std::lround(c * a / 255.0)); };
    return IM_COL32(m(r), m(g), m(b), a);
}

// The position in both tables is the stored shape number. grain_window and the switch in
// grain_cloud use the same 0 to 3, so an entry can't be moved in one place alone.
constexpr std::array<const char*, 4> shape_names = {"Rectangle", "Hann", "Gaussian", "Triangle"};
constexpr std::array<const char*, 4> shape_short = {"Rect", "Hann", "Gauss", "Tri"};

// A stored number past the four windows (a hand-edited file) reads as Hann and stays stored.
std::size_t shape_index(std::uint8_t shape) { return shape <= 3 ? shape : 1; }

// Paints into a fixed 100 by 44 box, which the invisible button reserves in the layout;
// grain_window_points has that size built into its factors.
void window_preview(std::uint8_t shape) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + 100, min.y + 44);
    ImGui::InvisibleButton("grain_window_preview", ImVec2(100, 44), ImGuiButtonFlags_None);
    ui::log_last_item("grain_window_preview");
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->PushClipRect(min, max, true);
    painter->AddRectFilled(min, max, IM_COL32(0x0c, 0x0d, 0x10, 255), 3.0f);
    const auto points = grain_window_points(shape, min, max);
    // The area under the curve, column by column (the outline is not convex).
    const ImU32 fill = straight(0x4c, 0xd9, 0x64, 35);
    const float base = max.y - 4;
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        const ImVec2 a = points[k], b = points[k + 1];
        // The first and the last pair of points share one x and enclose no area. The test stands
        // before PrimReserve because a reservation must be filled with exactly the four vertices
        // and six indices it announced.
        if (b.x <= a.x) continue;
        painter->PrimReserve(6, 4);
        painter->PrimQuadUV(a, b, ImVec2(b.x, base), ImVec2(a.x, base), ImVec2(0, 0), ImVec2(0, 0), ImVec2(0, 0),
                            ImVec2(0, 0), fill);
    }
    const ImU32 line = straight(0x4c, 0xd9, 0x64, 200);
    for (std::size_t k = 1; k + 1 < points.size(); ++k) painter->AddLine(points[k], points[k + 1], line, 1.5f);
    painter->AddText(ui::current_window().shared().fonts.font(8, ui::FontFamily::Monospace), 8,
                     ImVec2(min.x + 6, min.y + 6), straight(0x4c, 0xd9, 0x64, 160), shape_short[shape_index(shape)]);
    painter->AddRect(ImVec2(min.x + 0.25f, min.y + 0.25f), ImVec2(max.x - 0.25f, max.y - 0.25f),
                     IM_COL32(0x37, 0x3a, 0x41, 255), 3.0f, 0, 0.5f);
    painter->PopClipRect();
}

}  // namespace

// Gain of the window at u, the fraction of the grain already played, from 0 to 1. Hann and
// Triangle both give 0 at the ends and 0.5 at u = 0.25; the Gaussian has a deviation of 0.3 and
// still stands at about 0.25 at the ends.
float grain_window(std::uint8_t shape, float u) {
    switch (shape_index(shape)) {
        case 0: return 1.0f;
        case 2: return std::exp(-0.5f * ((u - 0.5f) / 0.3f) * ((u - 0.5f) / 0.3f));
        case 3: return u < 0.5f ? 2.0f * u : 2.0f * (1.0f - u);
        default: return 0.5f * (1.0f - std::cos(2.0f * std::numbers::pi_v<float> * u));
    }
}

// Outline of the window: a base point on the left, 49 curve samples at u = 0, 1/48 ... 1, and a
// base point on the right. The 92 and 36 are the 100 by 44 box less a margin of 4 on each side, so
// another box size needs other factors. Point 25 has u = 0.5 and lies at min.x + 50; for Hann it
// reaches min.y + 4.
std::array<ImVec2, 51> grain_window_points(std::uint8_t shape, ImVec2 min, ImVec2 max) {
    std::array<ImVec2, 51> p{};
    p[0] = ImVec2(min.x + 4, max.y - 4);
    for (int k = 1; k <= 49; ++k) {
        const float u = static_cast<float>(k - 1) / 48.0f;
        p[static_cast<std::size_t>(k)] = ImVec2(min.x + 4 + 92 * u, max.y - 4 - 36 * grain_window(shape, u));
    }
    p[50] = ImVec2(max.x - 4, max.y - 4);
    return p;
}

// Edits the settings whether or not granular playback is selected; the warning is the one thing
// that depends on the mode. Each control writes straight into the record, and changed is raised
// but not cleared here, so edits made earlier in the frame stay reported.
void granular_tab(model::SamplerData& s, bool& changed) {
    auto& g = s.granular;
    begin_group("Granular Engine", 320, 0);  // the warning stands right under the title
    if (s.playback_mode != model::PlaybackMode::Granular) {
        ui::italic_label("\u26a0 Set mode to Granular to activate", 10, IM_COL32(0xff, 0xb4, 0x32, 255));
    }
    ImGui::Dummy(ImVec2(0, 2));
    ImGui::PushFont(ui::current_window().shared().fonts.font(11));
    slider_row("Grain Size:", "grain_size", g.grain_size_ms, 1, 500, 0, " ms", true, changed);
    slider_row("Density:  ", "grain_density", g.density, 0.1f, 16, 1, "", true, changed);
    slider_row("Position: ", "grain_position", g.position, 0, 1, 3, "", false, changed);
    slider_row("Spray:    ", "grain_spray", g.spray, 0, 1, 2, "", false, changed);
    slider_row("P.Jitter: ", "grain_pitch_jitter", g.pitch_jitter, 0, 1200, 0, " ct", false, changed);
    slider_row("Stereo:   ", "grain_stereo", g.stereo_spread, 0, 1, 2, "", false, changed);
    slider_row("Reverse%: ", "grain_reverse", g.reverse_probability, 0, 1, 2, "", false, changed);
    slider_row("Sp.Jitter:", "grain_spawn_jitter", g.spawn_time_jitter, 0, 1, 2, "", false, changed);
    caption("Shape:    ");
    // A stored shape of 7 is shown as Hann but handed over with -1 as the current entry. Choosing
    // Hann then gives 1, which differs from 7, so the record is put in order by that choice and
    // not before.
    const std::size_t current = shape_index(g.grain_shape);
    const int picked = combo("grain_shape", 90, shape_names[current], shape_names,
                             g.grain_shape <= 3 ? static_cast<int>(g.grain_shape) : -1);
    if (picked >= 0 && picked != static_cast<int>(g.grain_shape)) {
        g.grain_shape = static_cast<std::uint8_t>(picked);
        changed = true;
    }
    ImGui::PopFont();
    end_group();

    // The outer group makes one layout item of the two boxes, so they stack in a column of their
    // own. The start modulation values belong to the sampler itself, not to its granular part.
    ImGui::BeginGroup();
    begin_group("Envelope Shape", 120, 0);
    window_preview(g.grain_shape);
    end_group();
    ImGui::NewLine();
    begin_group("Start Mod", 120);
    slider_row("Vel\u2192Start:", "vel_to_sample_start", s.vel_to_sample_start, 0, 1, 2, "", false, changed, 90);
    slider_row("Random:   ", "random_sample_start", s.random_sample_start, 0, 1, 2, "", false, changed, 90);
    end_group();
    ImGui::EndGroup();
    ImGui::NewLine();
}

// A xorshift step, scaled by 1 / 2^32 to the range 0 to 1. The state must not be zero: every step
// xors shifted copies of it, so zero would return zero for good.
float GrainRandom::next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(static_cast<double>(state) * (1.0 / 4294967296.0));
}

// One generator for the whole run, shared by every caller, so several open clouds draw from the
// same sequence. step_grain_cloud takes its generator as a parameter and can be driven by a
// separate one.
GrainRandom& process_grain_random() {
    static GrainRandom random;
    return random;
}

// Moves the cloud to the time now and returns whether another frame is needed. While granular
// playback runs the answer is true even with no grain alive, because births are still due; after a
// stop it stays true until the last grain has faded.
bool step_grain_cloud(view_state::SampleEditorViewState& state, const model::SamplerData& s, double now, GrainRandom& rng) {
    // The first call has no earlier time and advances by nothing. Later steps are cut to 0.1 s, so
    // a view that was hidden for a minute doesn't return with a minute of births to work off.
    const double dt = state.grain_clock > 0 ? std::clamp(now - state.grain_clock, 0.0, 0.1) : 0.0;
    state.grain_clock = now;
    auto& grains = state.grains;
    const bool active = state.play_position != 0 && s.playback_mode == model::PlaybackMode::Granular;
    const auto& g = s.granular;
    if (active) {
        const double length = std::max(g.grain_size_ms / 1000.0, 0.001);
        // Age is a fraction of the grain's own life, not a time: 16 ms added to a grain of 100 ms
        // raises it by 0.16. Changing the grain size therefore leaves the ageing of living grains
        // alone.
        for (auto& p : grains) p.age += static_cast<float>(dt / std::max(static_cast<double>(p.life), 1e-6));
        std::erase_if(grains, [](const view_state::GrainParticle& p) { return p.age >= 1.0f; });
        state.grain_spawn_accumulator += dt;
        // Density is the number of grains that overlap: 100 ms at density 4 gives a birth every 25
        // ms, so about four are alive at once. The lower bounds keep the interval above zero,
        // without which the loop below would not end.
        const double interval = length / std::max(static_cast<double>(g.density), 0.1);
        while (state.grain_spawn_accumulator >= interval) {
            state.grain_spawn_accumulator -= interval;
            if (grains.size() >= max_grains) continue;  // a birth missed at the limit is not made up
            // All three numbers are drawn for each birth, even when spray, spread or reversal is
            // zero, so the settings don't shift the sequence that later grains receive.
            const float r1 = rng.next(), r2 = rng.next(), r3 = rng.next();
            view_state::GrainParticle p;
            // Spray is the full width of the spread: position 0.5, spray 0.2 and r1 = 0.75 give
            // 0.55. The clamp gathers grains at the ends of the sample instead of wrapping them
            // round.
            p.position = std::clamp(g.position + g.spray * (r1 - 0.5f), 0.0f, 1.0f);
            p.life = static_cast<float>(length);
            p.pan = g.stereo_spread * (r2 - 0.5f);
            p.reversed = g.reverse_probability > r3;
            grains.push_back(p);
        }
        return true;
    }
    if (grains.empty()) return false;
    // After a stop no grain is born and the age grows by 3 per second regardless of life, so even
    // long grains are gone within about a third of a second.
    for (auto& p : grains) p.age = std::min(p.age + 3.0f * static_cast<float>(dt), 1.0f);
    std::erase_if(grains, [](const view_state::GrainParticle& p) { return p.age >= 1.0f; });
    return !grains.empty();
}

// Expects a phase p from 0 up to 1 and returns -1 to 1. Triangle starts at 0 and passes 1 at p =
// 0.25, 0 at 0.5 and -1 at 0.75. A shape without a case of its own is drawn as a sine.
float cloud_lfo_shape(model::LfoShape shape, float p) {
    switch (shape) {
        case model::LfoShape::Triangle: return p < 0.25f ? 4 * p : p < 0.75f ? 2 - 4 * p : 4 * p - 4;
        case model::LfoShape::Saw: return 2 * p - 1;
        case model::LfoShape::Square: return p < 0.5f ? 1.0f : -1.0f;
        default: return std::sin(2.0f * std::numbers::pi_v<float> * p);
    }
}

namespace {

// Null means that the slot plays no part in the picture: its amount is practically zero or its
// source is not one of the two LFOs. The pointer refers into s and lives no longer than it.
const model::LfoConfig* routed_lfo(const model::SamplerData& s, const model::ModSlot& slot) {
    if (std::fabs(slot.amount) < 0.001f) return nullptr;
    if (slot.source == model::SamplerModSource::Lfo1) return &s.lfo1;
    if (slot.source == model::SamplerModSource::Lfo2) return &s.lfo2;
    return nullptr;
}

}  // namespace

// Sums the LFO offsets per grain target at the time now; several slots on one target add up. The
// sums are not limited here, so the painter clamps them. A disabled LFO adds nothing but still
// sets its target's flag, which keeps the route's label on screen.
GrainRoutes grain_routes(const model::SamplerData& s, double now, float bpm) {
    GrainRoutes out;
    for (const auto& slot : s.mod_matrix) {
        const model::LfoConfig* lfo = routed_lfo(s, slot);
        if (!lfo) continue;
        float v = 0.0f;
        if (lfo->enabled) {
            // With tempo sync, rate_sync counts beats per cycle: 120 bpm and 4 give 2 / 4 = 0.5
            // cycles a second. fmod then keeps the fraction of the cycle reached, with the phase
            // added as a part of a cycle.
            const double rate = lfo->tempo_sync ? (bpm / 60.0) / std::max(static_cast<double>(lfo->rate_sync), 0.001)
                                                : static_cast<double>(lfo->rate_hz);
            const double p = std::fmod(std::max(rate, 0.001) * now + lfo->phase, 1.0);
            v = cloud_lfo_shape(lfo->shape, static_cast<float>(p)) * lfo->depth;
        }
        switch (slot.target) {
            case model::SamplerModTarget::GrainPosition:
                out.position += v * slot.amount;
                out.to_position = true;
                break;
            case model::SamplerModTarget::GrainSize:
                out.size += v * slot.amount;
                out.to_size = true;
                break;
            case model::SamplerModTarget::GrainDensity:
                out.density += v * slot.amount;
                out.to_density = true;
                break;
            default: break;
        }
    }
    return out;
}

// Expects interleaved stereo samples. The LFO routes move the marker, the spray band and the drawn
// grain width; the births in step_grain_cloud use the plain settings.
void grain_cloud(const model::SamplerData& s, view_state::SampleEditorViewState& state, std::span<const float> samples,
                 float sample_rate, float bpm) {
    const double now = ImGui::GetTime();
    // Taken before the step, which may remove the last grains, so the frame in which they vanish
    // still counts as showing.
    const bool had_grains = !state.grains.empty();
    if (step_grain_cloud(state, s, now, process_grain_random())) ui::repaint().request_repaint();
    const GrainRoutes routes = grain_routes(s, now, bpm);
    const auto& g = s.granular;

    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, 80));
    ui::log_last_item("grain_cloud");
    const ImVec2 max(min.x + width, min.y + 80);
    const float left = min.x, right = max.x, top = min.y, bottom = max.y, c = top + 40;
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->PushClipRect(min, max, true);
    painter->AddRectFilled(min, max, IM_COL32(12, 13, 16, 255), 4.0f);

    const std::uint64_t n = frame_count(samples);
    const auto columns = static_cast<std::size_t>(width);
    if (n > 0) {
        const ImU32 body = straight(76, 217, 100, 40), cap = straight(76, 217, 100, 80);
        for (std::size_t x = 0; x < columns; ++x) {
            const auto start = static_cast<std::uint64_t>(static_cast<double>(x) / static_cast<double>(columns) * static_cast<double>(n));
            // At most 64 frames are read per column to bound the work on long samples: with 96000
            // frames on 320 columns, that is the first 64 of every 300. The peak is therefore a
            // sample of the column, not its true maximum.
            const auto stop = std::min({static_cast<std::uint64_t>(static_cast<double>(x + 1) / static_cast<double>(columns) * static_cast<double>(n)),
                                        start + 64, n});
            float m = 0.0f;
            for (std::uint64_t k = start; k < stop; ++k)
                m = std::max({m, std::fabs(samples[2 * k]), std::fabs(samples[2 * k + 1])});
            const float h = std::min(m * 32.0f, 32.0f);
            const float px = left + static_cast<float>(x);
            painter->AddRectFilled(ImVec2(px, c - h), ImVec2(px + 1, c + h), body);
            painter->AddLine(ImVec2(px, c - h), ImVec2(px, c - h - 1), cap, 1.0f);
        }
    }

    const ImU32 amber = straight(255, 200, 60, 200);
    ImFont* small = ui::current_window().shared().fonts.font(8);
    if (routes.to_position && columns > 0) {
        const ImU32 trace = straight(255, 200, 60, 180);
        ImVec2 previous;
        for (std::size_t x = 0; x < columns; ++x) {
            float sum = 0.0f;
            for (const auto& slot : s.mod_matrix) {
                const model::LfoConfig* lfo = routed_lfo(s, slot);
                if (!lfo || slot.target != model::SamplerModTarget::GrainPosition || std::fabs(slot.amount) <= 0.001f)
                    continue;
                // Two cycles span the width, independent of the clock, so the trace stands still
                // and shows the shape of the modulation rather than its present value.
                const float p = std::fmod(lfo->phase + 2.0f * static_cast<float>(x) / static_cast<float>(columns), 1.0f);
                sum += cloud_lfo_shape(lfo->shape, p) * lfo->depth * slot.amount;
            }
            // A sum of 1 lies on the top edge and -1 lies 12 points below it; stronger sums are
            // held inside that strip.
            const ImVec2 point(left + static_cast<float>(x), std::clamp(top + 12 - (sum + 1) * 6, top, top + 12));
            if (x > 0) painter->AddLine(previous, point, trace, 1.0f);
            previous = point;
        }
        painter->AddText(small, 8, ImVec2(left + 4, top + 2), amber, "LFO\u2192POS");
    }
    const bool showing = state.play_position != 0 || had_grains;
    if (showing && routes.to_density) {
        const float d = std::max(g.density + routes.density * 4.0f, 0.1f);
        // The strip's opacity follows the distance from the set density: density 4 with a route of
        // 0.5 gives 6, and 2 / 16 * 180 makes an alpha of 22.
        const float a = std::clamp(std::fabs(std::min(d, 16.0f) - g.density) / 16.0f * 180.0f, 0.0f, 255.0f);
        if (a > 0) painter->AddRectFilled(ImVec2(left, bottom - 4), ImVec2(right, bottom), straight(255, 200, 60, static_cast<int>(a)));
    }
    const float q = std::clamp(g.position + routes.position, 0.0f, 1.0f);
    const float lo = std::clamp(q - g.spray / 2, 0.0f, 1.0f), hi = std::clamp(q + g.spray / 2, 0.0f, 1.0f);
    if (left + lo * width < left + hi * width)
        painter->AddRectFilled(ImVec2(left + lo * width, top), ImVec2(left + hi * width, bottom), straight(76, 150, 255, 28));
    const float set_x = left + g.position * width;
    painter->AddLine(ImVec2(set_x, top), ImVec2(set_x, bottom), straight(76, 217, 100, 80), 1.0f);
    const float q_x = left + q * width;
    const ImU32 marker = straight(76, 217, 100, 220);
    painter->AddLine(ImVec2(q_x, top), ImVec2(q_x, bottom), marker, 2.0f);
    painter->AddCircleFilled(ImVec2(q_x, c), 3.5f, marker);

    const double duration = n > 0 && sample_rate > 0 ? static_cast<double>(n) / sample_rate : 1.0;
    double size_ms = g.grain_size_ms;
    if (routes.to_size) size_ms = std::clamp(g.grain_size_ms + routes.size * 100.0, 1.0, 500.0);
    const double length = std::max(size_ms / 1000.0, 0.001);
    // A 50 ms grain in a 2 s sample on 400 points is 10 points wide. The limits keep short grains
    // visible and stop long ones from covering the picture. All grains share this width, whatever
    // the life they were born with.
    const float w = duration > 0 ? std::clamp(static_cast<float>(length / duration) * width, 4.0f, 80.0f) : 12.0f;
    for (const auto& p : state.grains) {
        const float a = std::clamp(p.age, 0.0f, 1.0f);
        float e = 1.0f;
        switch (shape_index(g.grain_shape)) {
            case 0: e = 1.0f; break;
            case 2: e = std::exp(-0.5f * ((a - 0.5f) / 0.3f) * ((a - 0.5f) / 0.3f)); break;
            case 3: e = a < 0.5f ? 2 * a : 2 * (1 - a); break;
            default: e = 0.5f * (1 - std::cos(2 * std::numbers::pi_v<float> * a)); break;
        }
        // The window at the grain's age sets opacity and height together: Hann at age 0.25 gives e
        // = 0.5, an alpha of 100 and 12 points to either side of the centre. Nearly transparent
        // grains are skipped.
        const int alpha = static_cast<int>(std::clamp(e * 200.0f, 0.0f, 255.0f));
        if (alpha < 4) continue;
        // Pan becomes a vertical shift. With a spread of up to 1, pan stays within half a unit, so
        // the shift is at most 10 points and a full grain of 24 still fits the 40 above and below
        // the centre.
        const float x = left + p.position * width, h = e * 24, o = p.pan * 20;
        const ImVec2 a0(std::max(left, x - w / 2), c + o - h), a1(std::min(right, x + w / 2), c + o + h);
        const int r = p.reversed ? 255 : 120, gg = p.reversed ? 100 : 200, b = p.reversed ? 80 : 255;
        painter->AddRectFilled(a0, a1, straight(r, gg, b, alpha), 2.0f);
        painter->AddRect(a0, a1, straight(r, gg, b, std::min(2 * alpha, 255)), 2.0f, 0, 0.5f);
    }

    float label_x = right - 6;
    auto right_text = [&](float size, float x, float y, ImU32 colour, const std::string& text) {
        ImFont* f = ui::current_window().shared().fonts.font(size);
        const ImVec2 extent = f->CalcTextSizeA(size, FLT_MAX, 0, text.c_str());
        painter->AddText(f, size, ImVec2(x - extent.x, y), colour, text.c_str());
    };
    if (routes.to_size) {
        right_text(8, label_x, top + 14, amber, "LFO\u2192SZ");
        // Moves the density label to the left of the size label; without a size route it takes the
        // right edge itself.
        label_x -= 52;
    }
    if (routes.to_density) right_text(8, label_x, top + 14, amber, "LFO\u2192DN");
    // The 64 in the text is written out and has to follow max_grains.
    if (showing)
        right_text(9, right - 6, top + 4, straight(76, 217, 100, 220), fmt::format("\u25cf {}/64 grains", state.grains.size()));
    else
        right_text(9, right - 6, top + 4, straight(140, 140, 140, 120), "\u25cb idle");
    painter->AddRect(min, max, IM_COL32(55, 58, 65, 255), 4.0f, 0, 0.5f);
    painter->PopClipRect();
}

}  // namespace plix::device_chain::sample_editor
