/*
 * Draws the filter effect's panel: a response plot with a draggable cutoff handle beside a card of
 * menus and knobs. Both work on one parameter list, addressed by fixed indices from 0 to 10, which
 * filter_panel pads before anything reads it. The curve comes from closed formulas in
 * filter_response_db, chosen by model and mode, and level_y and freq_x turn its results into
 * pixels. The optional spectra before and after the effect use the same mapping, so they line up
 * with the curve.
 */
#include "devices/fx/panels.hpp"

#include "ui/buttons.hpp"
#include "ui/context.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "devices/param_gestures.hpp"
#include "ui/response.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace plix::devices::fx {

namespace {

constexpr const char* kModes[] = {"LP", "HP", "BP", "Notch", "AP", "Peak"};
constexpr const char* kModeOptions[] = {"LP", "HP", "BP", "Notch", "AP", "Peak"};
// The caption adds "dB" itself, so these entries are bare numbers, while the menu entries in
// kSlopeOptions carry the unit.
constexpr const char* kSlopes[] = {"12", "24", "48"};
constexpr const char* kSlopeOptions[] = {"12dB", "24dB", "48dB"};
// The position is the stored value of parameter 6 and must keep the order of the Model enum. The
// literals 6 and 10 in response_card and 5 in filter_knob_row_mix depend on that order too.
constexpr const char* kModels[] = {"Clean", "Ladder", "Diode", "Transistor", "Sallen-Key", "State Var",
                                   "Comb",  "VintLad", "CutWrp", "ResWrp", "S&H"};
constexpr const char* kCurves[] = {"None", "Tanh", "Asym", "Soft", "Diode", "Fold", "Hyst"};
constexpr const char* kOversample[] = {"Off", "2\u00d7", "4\u00d7"};

enum Model : std::uint64_t { Clean = 0, Ladder, Diode, Moog, K35, OBXd, Comb, VintLad, CutWrp, ResWrp, SampleHold };

// Takes a squared magnitude p and a stage count s. The floor of 1e-24 limits one stage to -240 dB,
// so a perfect notch gives a finite number instead of minus infinity.
float power_db(float s, float p) { return s * 20.0f * std::log10(std::sqrt(std::max(p, 1e-24f))); }

}  // namespace

// Returns the level in dB at frequency f for cutoff fc and resonance r. The factor s multiplies
// the decibels, which equals s identical stages in series. The comb and sample-hold models return
// early and ignore both s and mode.
float filter_response_db(std::uint64_t mode, float s, std::uint64_t model, bool polarity, float f, float fc, float r,
                         float rate) {
    const float F = std::max(fc, 1.0f);
    const float x = std::max(f / F, 1e-7f);
    float xc = std::max(f / std::clamp(fc, 20.0f, 23000.0f), 1e-7f);
    // A model number beyond the table is treated as Clean, matching the caption's fallback.
    const bool clean = model == Clean || model > SampleHold;
    if (clean && rate > 0) {
        // The engine's filter is the analog prototype through the bilinear transform at its rate,
        // its cutoff held to 20 .. 0.49 of the rate: the prewarped ratio is what it plays.
        const float pi = 3.14159265f;
        // The tangent has its pole at half the rate, so f stops just short of it. At 48000 Hz with
        // a 12000 Hz cutoff, f = 18000 gives 2.41 / 1 rather than the plain ratio 1.5: the curve
        // falls faster towards the top.
        const float w = std::tan(pi * std::min(f, 0.4999f * rate) / rate);
        xc = std::max(w / std::tan(pi * std::clamp(fc, 20.0f, 0.49f * rate) / rate), 1e-7f);
    }
    // Resonance 0 to 1 maps to a Q of 0.5 to 25.
    const float Q = std::max(24.5f * r + 0.5f, 0.01f);
    if (model == Comb) {
        // Squared magnitudes of a feedforward and feedback comb, repeating at every multiple of F.
        // Without polarity, f = F gives g = 1 and a gain of 1 / (1 - P), so P = 0.5 peaks at +6
        // dB, and f = F / 2 is a null. Polarity swaps peaks and nulls. The cap of 0.97 keeps the
        // denominator away from zero.
        const float g = std::cos(6.2831855f * f / F);
        const float P = std::min(std::max(r, 0.0f), 0.97f);
        const float den = polarity ? P * P + 1 + 2 * P * g : P * P + 1 - 2 * P * g;
        const float num = polarity ? 2 - 2 * g : 2 + 2 * g;
        const float u = 0.5f * std::sqrt(std::max(num / std::max(den, 1e-10f), 0.0f));
        return 20.0f * std::log10(std::max(u, 1e-12f));
    }
    if (model == SampleHold) {
        // The sin(b) / b droop of a held sample, with nulls at multiples of F and about -3.9 dB at
        // F / 2. Very small b returns early, since b = 0 would divide zero by zero.
        const float b = 3.1415927f * f / F;
        if (b < 1e-6f) return 0.0f;
        return 20.0f * std::log10(std::max(std::fabs(std::sin(b) / b), 1e-12f));
    }
    if (model == Ladder || model == Moog || model == Diode || model == VintLad) {
        // At x = 1 the four poles give re = -4 and im = 0, so D becomes (k - 4) squared and would
        // vanish at k = 4. The factors of at most 3.8 keep the peak finite for r up to 1.
        const float k = model == Diode ? 3.2f * r : model == VintLad ? 3.0f * r : 3.8f * r;
        const float x2 = x * x, x4 = x2 * x2;
        // Real and imaginary parts of (1 + jx) to the fourth power, the denominator of four equal
        // one-pole stages. Feedback adds k to the real part only.
        const float re = 1 - 6 * x2 + x4, im = 4 * x - 4 * x2 * x;
        const float D = im * im + (re + k) * (re + k);
        float num = 1;
        switch (mode) {
            // High-pass is one minus the low-pass response: the numerator is the denominator with
            // 1 taken off. The notch in case 3 is likewise one minus the band-pass of case 2.
            case 1: num = (re - 1 + k) * (re - 1 + k) + im * im; break;
            case 2: num = 4 * (x4 + 4 * x2); break;
            case 3: {
                const float a = 4 * x2 * x, b = x4 - 4 * x2 + 1 + k;
                num = a * a + b * b;
                break;
            }
            default: break;
        }
        // All-pass and peak leave the ladders' level alone.
        if (mode != 0 && mode != 1 && mode != 2 && mode != 3) return 0.0f;
        return s * 20.0f * std::log10(std::sqrt(std::max(num / std::max(D, 1e-30f), 1e-30f)));
    }
    // Terms of a two-pole filter: N is the squared frequency ratio, O the squared distance from
    // the cutoff and o the damping. At the cutoff O is 0 and o is 1 / Q squared, so the low-pass
    // level there equals Q, or -6 dB at Q = 0.5.
    float N = xc * xc, O = (1 - N) * (1 - N), o;
    switch (model) {
        case OBXd: o = xc / std::max(18 * r + 0.5f, 0.01f), o *= o; break;
        case ResWrp: o = xc / std::max(16 * r + 0.5f, 0.01f), o *= o; break;
        case CutWrp: {
            // This model's corner sits at 0.88 of the set cutoff, 880 Hz for 1000. N and O must be
            // recomputed with o, as all three depend on the ratio.
            const float xw = std::max(f / std::clamp(0.88f * fc, 20.0f, 23000.0f), 1e-7f);
            N = xw * xw;
            O = (1 - N) * (1 - N);
            o = (xw / Q) * (xw / Q);
            break;
        }
        case K35: {
            const float rp = std::max(r, 0.0f);
            const float qk = 0.5f / std::max(1 - 0.99f * rp, 0.01f);
            // The constant is 1 / qk at rp = 0.98, where 2 * (1 - 0.9702) = 0.0596. The damping
            // therefore joins without a jump and stays fixed above that point.
            const float b = rp > 0.98f ? 0.0596f * xc : xc / std::max(qk, 0.01f);
            o = b * b;
            break;
        }
        default: o = (xc / Q) * (xc / Q); break;
    }
    const float w = o + O;
    switch (mode) {
        case 0: return power_db(s, 1 / w);
        case 1: return power_db(s, N * N / w);
        // The engine's clean band-pass is the state-variable filter's band output itself, whose
        // peak is Q (-6 dB without resonance), not the normalised 0 dB.
        case 2: return power_db(s, clean && rate > 0 ? N / w : o / w);
        case 3: return power_db(s, O / w);
        // With Q = 0.5 the denominator also equals (1 + N) squared, so the peak mode is flat at 0
        // dB until resonance is raised.
        case 5: return power_db(s, (1 + N) * (1 + N) / w);
        default: return 0.0f;
    }
}

float filter_stage_multiplier(float slope) {
    const std::uint64_t k = whole(slope);
    return k == 1 ? 2.0f : k == 2 ? 4.0f : 1.0f;
}

ImU32 filter_mode_colour(std::uint64_t mode) {
    static constexpr ImU32 colours[] = {IM_COL32(78, 205, 196, 255),  IM_COL32(255, 107, 107, 255),
                                        IM_COL32(255, 230, 109, 255), IM_COL32(168, 130, 255, 255),
                                        IM_COL32(100, 181, 246, 255), IM_COL32(129, 199, 132, 255)};
    return mode <= 5 ? colours[mode] : colours[0];
}

std::string filter_caption(const std::vector<float>& v) {
    const std::uint64_t mode = whole(v[2]), slope = whole(v[3]), model = whole(v[6]), curve = whole(v[7]);
    const char* m = mode <= 5 ? kModes[mode] : "LP";
    const char* sl = slope <= 2 ? kSlopes[slope] : "12";
    const char* md = model <= 10 ? kModels[model] : "Clean";
    if (curve >= 1 && curve <= 6) return fmt::format("{} {}dB \u00b7 {} \u00b7 {}", m, sl, md, kCurves[curve]);
    return fmt::format("{} {}dB \u00b7 {}", m, sl, md);
}

namespace {

// The plot covers +24 dB at the top to -48 dB at the bottom, so 0 dB lies a third of the way down.
// Levels outside are held at the edge.
float level_y(float top, float height, float db) { return top + height * (24 - std::clamp(db, -48.0f, 24.0f)) / 72; }
// Three decades from 20 Hz at the left to 20 kHz at the right. There is no clamp: f must be above
// 0, and values outside the range land outside the plot.
float freq_x(float left, float width, float f) { return left + width * std::log10(f / 20) / 3; }

void response_card(FxPanelArgs& a, const mixbus::Spectrum* pre, const mixbus::Spectrum* post, float z) {
    auto& v = a.slot.values;
    const Card card = begin_card("RESPONSE", ImVec2(236 * z, 182 * z), z);
    const ui::Response r = ui::interact("filter_plot", ImVec2(220, 160), "filter_plot");
    FxParamContext ctx = param_context(a);
    devices::follow_graph_drag(ctx, r.id, r.dragged, {0});
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float left = r.min.x, top = r.min.y, width = r.max.x - r.min.x, height = r.max.y - r.min.y;
    const std::uint64_t mode = whole(v[2]), model = whole(v[6]);
    const float s = filter_stage_multiplier(v[3]);
    const bool polarity = v[10] != 0;
    const ImU32 colour = filter_mode_colour(mode);
    const float cutoff = v[0], reso = v[1];
    dl->AddRectFilled(r.min, r.max, IM_COL32(10, 11, 14, 255), 3);
    dl->AddRect(r.min, r.max, IM_COL32(55, 58, 65, 255), 3, 0, 1);
    const float y0 = level_y(top, height, 0);
    for (float f : {100.0f, 1000.0f, 10000.0f})
        dl->AddLine(ImVec2(freq_x(left, width, f), top), ImVec2(freq_x(left, width, f), top + height),
                    IM_COL32(30, 34, 40, 255), 0.5f);
    for (float d : {-24.0f, -12.0f, 12.0f})
        dl->AddLine(ImVec2(left, level_y(top, height, d)), ImVec2(left + width, level_y(top, height, d)),
                    IM_COL32(30, 34, 40, 255), 0.5f);
    dl->AddLine(ImVec2(left, y0), ImVec2(left + width, y0), IM_COL32(50, 54, 62, 255), 1);
    if (pre && post) {
        filter_spectrum_line(r, *pre, IM_COL32(90, 190, 255, 120), 1, a.sample_rate);
        filter_spectrum_line(r, *post, IM_COL32(110, 230, 150, 140), 1.2f, a.sample_rate);
    }
    std::array<ImVec2, 200> pts{};
    for (std::size_t i = 0; i < pts.size(); ++i) {
        // Equal steps on the log axis: i = 0 is 20 Hz and i = 199 is 20 kHz.
        const float f = 20 * std::pow(10.0f, 3.0f * static_cast<float>(i) / 199);
        pts[i] = ImVec2(freq_x(left, width, f),
                        level_y(top, height, filter_response_db(mode, s, model, polarity, f, cutoff, reso, a.sample_rate)));
    }
    // The comb and sample-hold curves, models 6 and 10, are drawn as a line only.
    if (model != 6 && model != 10) {
        const ImU32 fill = (colour & ~IM_COL32_A_MASK) | (20u << IM_COL32_A_SHIFT);
        // Column by column from the 0 dB line: the area between the curve and the line.
        for (std::size_t i = 0; i + 1 < pts.size(); ++i)
            dl->AddQuadFilled(ImVec2(pts[i].x, y0), pts[i], pts[i + 1], ImVec2(pts[i + 1].x, y0), fill);
    }
    dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), colour, 0, 2);
    // The handle sits on the curve at the cutoff itself, so resonance moves it up and down. The
    // lower clamp keeps the logarithm finite for a cutoff of 0.
    const ImVec2 h(freq_x(left, width, std::clamp(cutoff, 1e-3f, 1e9f)),
                   level_y(top, height, filter_response_db(mode, s, model, polarity, cutoff, cutoff, reso, a.sample_rate)));
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // During a drag the pointer before this frame's movement decides whether the handle is held.
    const ImVec2 ref = r.dragged ? ImVec2(mouse.x - r.drag_delta.x, mouse.y - r.drag_delta.y) : mouse;
    const bool hovered = (r.hovered || r.dragged) && std::hypot(ref.x - h.x, ref.y - h.y) < 14;
    if (hovered) dl->AddCircleFilled(h, 11, (colour & ~IM_COL32_A_MASK) | (40u << IM_COL32_A_SHIFT), 24);
    dl->AddCircleFilled(h, hovered ? 7.0f : 5.0f, colour, 16);
    dl->AddCircle(h, hovered ? 7.0f : 5.0f, IM_COL32(255, 255, 255, 255), 16, 1);
    ui::current_window().widgets.record(0, "filter_handle", ImVec2(h.x - 5, h.y - 5), ImVec2(h.x + 5, h.y + 5), hovered,
                                        false);
    ui::paint_text(dl, ImVec2(left + 4, top + 3), 10, colour, filter_caption(v));
    const std::string readout = fmt::format("{:.0f} Hz", cutoff);
    ui::paint_text(dl, ImVec2(left + width - 4 - ui::text_size(9, readout).x, top + 3), 9,
                        IM_COL32(255, 255, 255, 255), readout);
    if (r.dragged && hovered) {
        // The movement is added to the handle and not taken from the pointer, so grabbing the
        // handle off centre doesn't make the cutoff jump. The next line inverts freq_x: a third of
        // the width is a factor of ten. Vertical movement changes nothing.
        const float x = h.x + r.drag_delta.x;
        const float fc = std::clamp(20 * std::pow(10.0f, 3 * (x - left) / width), 20.0f, 20000.0f);
        devices::write_value(ctx, 0, fc);
    }
    if (hovered) ImGui::SetTooltip("Cutoff: %.0f Hz\nReso: %.2f", static_cast<double>(cutoff), static_cast<double>(reso));
    end_card(card);
}

void filter_card(FxParamContext& ctx, float z) {
    const Card card = begin_card("FILTER", ImVec2(196 * z, 182 * z), z);
    filter_mode_row(ctx, z);
    filter_model_row(ctx, z);
    ui::caption_label_muted("Curve");
    ImGui::SameLine();
    devices::param_dropdown_fx(ctx, 7, kCurves, 52 * z);
    filter_knob_row_tone(ctx, z);
    filter_knob_row_mix(ctx, z);
    end_card(card);
}

}  // namespace

void filter_spectrum_line(const ui::Response& plot, const mixbus::Spectrum& levels, ImU32 colour, float width,
                          float rate) {
    const float left = plot.min.x, top = plot.min.y, w = plot.max.x - plot.min.x, h = plot.max.y - plot.min.y;
    // One point per spectrum band, with levels held to the plot's range by level_y. The x
    // positions come from the same spectrum_trace_x as in the equaliser plot.
    std::array<ImVec2, mixbus::kBands> pts{};
    for (std::size_t i = 0; i < pts.size(); ++i)
        pts[i] = ImVec2(freq_x(left, w, std::pow(10.0f, spectrum_trace_x(i, rate))), level_y(top, h, levels[i]));
    ImGui::GetWindowDrawList()->AddPolyline(pts.data(), static_cast<int>(pts.size()), colour, 0, width);
}

void filter_mode_row(FxParamContext& ctx, float z) {
    ui::caption_label_muted("Mode");
    ImGui::SameLine();
    devices::param_dropdown_fx(ctx, 2, kModeOptions, 52 * z);
    ImGui::SameLine();
    ui::caption_label_muted("Slope");
    ImGui::SameLine();
    devices::param_dropdown_fx(ctx, 3, kSlopeOptions, 46 * z);
}

void filter_model_row(FxParamContext& ctx, float z) {
    ui::caption_label_muted("Model");
    ImGui::SameLine();
    devices::param_dropdown_fx(ctx, 6, kModels, 62 * z);
    ImGui::SameLine();
    ui::caption_label_muted("OS");
    ImGui::SameLine();
    devices::param_dropdown_fx(ctx, 8, kOversample, 38 * z);
}

void filter_knob_row_tone(FxParamContext& ctx, float z) {
    devices::param_knob_cell_fx(ctx, {"Cutoff", 0, true}, 24 * z);
    ImGui::SameLine();
    devices::param_knob_cell_fx(ctx, {"Reso", 1}, 24 * z);
    ImGui::SameLine();
    devices::param_knob_cell_fx(ctx, {"Drive", 4}, 24 * z);
}

void filter_knob_row_mix(FxParamContext& ctx, float z) {
    devices::param_knob_cell_fx(ctx, {"FB", 9}, 24 * z);
    ImGui::SameLine();
    devices::param_knob_cell_fx(ctx, {"Mix", 5}, 24 * z);
    // Parameter 10 gets its knob from model 5 upwards. For the comb, model 6, any value other than
    // 0 there also flips the polarity of the drawn curve.
    if (ctx.values.size() > 6 && whole(ctx.values[6]) >= 5) {
        ImGui::SameLine();
        devices::param_knob_cell_fx(ctx, {"Sub", 10}, 24 * z);
    }
}

// The list must already hold eleven values, because response_card reads up to index 10 without a
// check. Null spectra simply leave the two traces out.
void filter_panel_body(FxPanelArgs& a, const mixbus::Spectrum* pre, const mixbus::Spectrum* post) {
    const float z = ui::panel_zoom();
    ImGui::BeginGroup();
    response_card(a, pre, post, z);
    ImGui::SameLine();
    FxParamContext ctx = param_context(a);
    filter_card(ctx, z);
    ImGui::EndGroup();
}

void filter_panel(FxPanelArgs& a) {
    // Has to come first: the highest index used is 10, hence the length of 11.
    pad_from_new_effect(a.slot.values, "Filter", 11);
    ImGui::PushID("filter_panel");
    const bool monitored = spectrum_monitor_toggle(a.tx, a.target, a.slot_index, a.taps);
    mixbus::Spectrum pre{}, post{};
    if (monitored && a.taps) {
        const auto key = spectrum_slot_key(a.target, a.slot_index);
        pre = a.taps->read(key);
        post = a.taps->read_alt(key);
    }
    filter_panel_body(a, monitored && a.taps ? &pre : nullptr, monitored && a.taps ? &post : nullptr);
    ImGui::PopID();
}

}  // namespace plix::devices::fx
