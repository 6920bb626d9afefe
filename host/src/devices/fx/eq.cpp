/*
 * Draws and edits an equaliser whose whole state is one flat float list: a band count first, then
 * frequency, gain, Q and shape for each band. In each frame eq_panel repairs that list, computes
 * the response curves from it, paints the plot and turns a drag into a move of the nearest band.
 * The strip below edits the same list through knobs, shape menus and add or remove buttons. A
 * removal is only requested there and carried out once the strip is drawn, so band indices stay
 * put during the loop.
 */
#include "devices/fx/panels.hpp"

#include "ui/color.hpp"

#include "builtin_fx/eq.hpp"
#include "mixbus/band_scale.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "ui/response.hpp"
#include "ui/context.hpp"
#include "ui/widgets.hpp"
#include "ui/buttons.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace plix::devices::fx {

namespace {

// These are log10 of 20 Hz and of 20 kHz, so the axis spans three decades. An x in plot
// coordinates is such an exponent, not a frequency.
constexpr float kXMin = 1.30103f, kXMax = 4.30103f;
// The plot spans the gain a band can play.
constexpr float kGainLimit = builtin_fx::kEqMaxGain;

// Reads past the end give 0, so a list shorter than its count claims can still be read. Writes
// have no such cover and need their own bounds check.
float at(const std::vector<float>& v, std::size_t i) { return i < v.size() ? v[i] : 0.0f; }

builtin_fx::BandShape shape_of(float v) { return builtin_fx::band_shape_from(v); }

// Evaluates the biquad on the unit circle at w radians per sample, with the leading denominator
// coefficient taken as 1. std::norm is the squared magnitude, hence the factor 10 instead of 20. A
// denominator of almost zero yields 0 dB, and the 1e-300 floor keeps the logarithm finite at a
// perfect null.
double magnitude_db(const builtin_fx::BiquadCoefficients& k, double w) {
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2 * w);
    const std::complex<double> n = k.b0 + k.b1 * z1 + k.b2 * z2;
    const std::complex<double> d = 1.0 + k.a1 * z1 + k.a2 * z2;
    if (std::norm(d) < 1e-30) return 0.0;
    return 10.0 * std::log10(std::max(std::norm(n) / std::norm(d), 1e-300));
}

// The handle of a band: (log10 f, gain or 0 for the shapes without gain).
ImVec2 handle_of(const std::vector<float>& v, std::size_t j) {
    // Band j owns the indices 4j + 1 to 4j + 4, so band 1 has its frequency at 5, gain at 6, Q at
    // 7 and shape at 8.
    const float x = std::log10(at(v, 4 * j + 1));
    const float y = builtin_fx::band_has_gain(shape_of(at(v, 4 * j + 4))) ? std::clamp(at(v, 4 * j + 2), -kGainLimit, kGainLimit) : 0.0f;
    return ImVec2(x, y);
}

}  // namespace

// Returns true when the list was replaced. The last band's shape sits at index 4 * n, so a count
// of 2 needs at least 9 values and a list of 8 is discarded whole. Longer lists pass unchanged.
bool eq_repair(std::vector<float>& values) {
    bool replace = values.empty();
    if (!replace) {
        const float n = std::clamp(std::round(values[0]), 0.0f, 8.0f);
        replace = std::isnan(values[0]) || values.size() <= static_cast<std::size_t>(4 * (std::isnan(n) ? 0 : n));
    }
    if (!replace) return false;
    // What a new EQ holds, so that the list drawn is the list the engine plays.
    values = new_effect_values("EQ");
    if (values.empty()) values = {1, 1000, 0, 0.707f, 0};
    return true;
}

// The count is only capped here, not checked against the length of the list, which is why the
// loops over bands also test 4 * j + 4 < v.size().
std::size_t eq_band_count(const std::vector<float>& values) {
    return std::min<std::uint64_t>(whole(at(values, 0)), kEqMaxBands);
}

const std::array<float, kEqGridPoints>& eq_grid() {
    static const auto grid = [] {
        // The constants below are ln 1000 and ln 20: k = 0 gives 20 Hz, k = 199 gives 20 kHz, and
        // equal steps of k are equal distances on the log axis.
        std::array<float, kEqGridPoints> g{};
        for (std::size_t k = 0; k < kEqGridPoints; ++k)
            g[k] = std::exp(static_cast<float>(k) / 199.0f * 6.907755f + 2.9957323f);
        return g;
    }();
    return grid;
}

float eq_band_db(const std::vector<float>& v, std::size_t j, float frequency, float rate) {
    const builtin_fx::EqBand b = builtin_fx::eq_band(shape_of(at(v, 4 * j + 4)), at(v, 4 * j + 1), at(v, 4 * j + 2), at(v, 4 * j + 3));
    // Some bands are designed at twice the rate. The design and the angle must use the same fs:
    // 1000 Hz is 0.131 radians at 48000 Hz but 0.065 at the doubled rate, and mixing the two would
    // shift the curve by an octave.
    const double fs = b.wants_doubled_rate() ? static_cast<double>(rate + rate) : static_cast<double>(rate);
    const auto k = builtin_fx::design_band(b.shape, b.frequency, b.gain_db, b.q, fs);
    return static_cast<float>(magnitude_db(k, 2.0 * 3.14159265358979323846 * frequency / fs));
}

EqCurves eq_curves(const std::vector<float>& v, float rate) {
    EqCurves out;
    const auto& grid = eq_grid();
    const std::size_t n = eq_band_count(v);
    for (std::size_t j = 0; j < n && 4 * j + 4 < v.size(); ++j) {
        auto& curve = out.bands.emplace_back();
        for (std::size_t k = 0; k < kEqGridPoints; ++k) {
            curve[k] = eq_band_db(v, j, grid[k], rate);
            // The bands are treated as filters in series, whose gains multiply and therefore add
            // in decibels: +6 and -2 at one grid point give +4.
            out.total[k] += curve[k];
        }
    }
    return out;
}

// Finds the nearest handle inside an ellipse around the pointer, or nothing. On equal distance the
// lower index wins, because the comparison is strict.
std::optional<std::size_t> eq_pick_band(const std::vector<float>& v, double x, double y) {
    if (v.size() < 5) return std::nullopt;
    const std::size_t limit = std::min(eq_band_count(v), (v.size() - 1) / 4);
    std::optional<std::size_t> best;
    double best_d = 10.0;
    for (std::size_t i = 0; i < limit; ++i) {
        const ImVec2 h = handle_of(v, i);
        // The weights bring decades and decibels to one scale. With the limit of 10, a handle is
        // reachable up to about 0.45 decades sideways or 7 dB up and down.
        const double d = 50.0 * (x - h.x) * (x - h.x) + 0.2 * (y - h.y) * (y - h.y);
        if (d < best_d) best_d = d, best = i;
    }
    return best;
}

// Index i must lie inside the list, as the result of eq_pick_band does, since the writes are
// unchecked. For a shape without gain the stored gain is left as it was, so it returns when the
// shape is switched back.
void eq_move_band(std::vector<float>& v, std::size_t i, double x, double y) {
    v[4 * i + 1] = std::clamp(static_cast<float>(std::pow(10.0, x)), builtin_fx::kEqMinFreq, builtin_fx::kEqMaxFreq);
    if (builtin_fx::band_has_gain(shape_of(at(v, 4 * i + 4))))
        v[4 * i + 2] = std::clamp(static_cast<float>(y), builtin_fx::kEqMinGain, builtin_fx::kEqMaxGain);
}

void eq_remove_band(std::vector<float>& v, std::size_t i) {
    // Each erase shifts the rest down, so the same index is erased four times. For i = 1 that is
    // index 5, which takes out the old elements 5 to 8 and moves the next band into their place.
    for (std::size_t k = 0; k < 4; ++k)
        if (1 + 4 * i < v.size()) v.erase(v.begin() + static_cast<std::ptrdiff_t>(1 + 4 * i));
    if (!v.empty()) v[0] -= 1.0f;
}

void eq_add_band(std::vector<float>& v) {
    if (v.empty()) v.push_back(0.0f);
    v[0] += 1.0f;
    v.insert(v.end(), {1000.0f, 0.0f, 0.707f, 0.0f});
}

float spectrum_trace_x(std::size_t band, float rate) {
    return static_cast<float>(std::log10(mixbus::spectrum_band_hz(band, rate)));
}

std::string eq_freq_tick_label(double x) {
    const double f = std::pow(10.0, x);
    return f >= 1000 ? fmt::format("{:.0f}k", f / 1000) : fmt::format("{:.0f}", f);
}

std::string eq_handle_label(std::string_view name, double x, double y) {
    if (name.size() < 5 || name.substr(0, 5) != "Band ") return {};
    const double f = std::pow(10.0, x);
    const std::string ft = f >= 1000 ? fmt::format("{:.1f}k", f / 1000) : fmt::format("{:.0f}", f);
    return fmt::format("{}\nFreq: {} Hz\nGain: {:.1f} dB", name, ft, y);
}

namespace {

ImU32 alpha_of(ImU32 c, int a) { return (c & ~IM_COL32_A_MASK) | (static_cast<ImU32>(a) << IM_COL32_A_SHIFT); }

// Converts between plot units and screen pixels. Screen y grows downwards, so both directions
// measure y from max.y. The rectangle and the visible bounds must not be empty, as their extents
// are divisors.
struct PlotMap {
    ImVec2 min, max;
    float x0, x1, y0, y1;  // the visible bounds, margins included
    ImVec2 to_screen(float x, float y) const {
        return ImVec2(min.x + (x - x0) / (x1 - x0) * (max.x - min.x), max.y - (y - y0) / (y1 - y0) * (max.y - min.y));
    }
    ImVec2 to_plot(ImVec2 p) const {
        return ImVec2(x0 + (p.x - min.x) / (max.x - min.x) * (x1 - x0), y0 + (max.y - p.y) / (max.y - min.y) * (y1 - y0));
    }
};

// Here ys must be at least as long as xs, which sets the number of points. The default clamp
// leaves ordinary values alone, so band curves run out of view at the clip rectangle, while a
// caller passing kGainLimit gets a line that flattens at the limit.
void polyline(ImDrawList* dl, const PlotMap& m, std::span<const float> xs, std::span<const float> ys, ImU32 c, float w,
              float clamp_y = 1e9f) {
    std::vector<ImVec2> pts;
    pts.reserve(xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) pts.push_back(m.to_screen(xs[i], std::clamp(ys[i], -clamp_y, clamp_y)));
    dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), c, 0, w);
}

// The plot: spectra, zero line, band and total curves, handles. Returns the dragged pointer in
// plot coordinates.
std::optional<ImVec2> eq_plot_body(const PlotMap& m, const ui::Response& r, const EqCurves& curves,
                                   const std::vector<float>& v, const mixbus::Spectrum* pre,
                                   const mixbus::Spectrum* post, float rate) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(m.min, m.max, true);
    dl->AddRectFilled(m.min, m.max, ui::colours::well, 3);
    dl->AddRect(m.min, m.max, ui::colours::outline, 3);
    static constexpr float marks[] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
    for (float f : marks) {
        const float x = std::log10(f);
        dl->AddLine(m.to_screen(x, m.y0), m.to_screen(x, m.y1), IM_COL32(40, 43, 50, 255), 0.5f);
        const ImVec2 p = m.to_screen(x, m.y0);
        ui::paint_text(dl, ImVec2(p.x + 2, p.y - 11), 8, ui::palette::dim, eq_freq_tick_label(x));
    }
    for (float g : {-18.0f, -12.0f, -6.0f, 6.0f, 12.0f, 18.0f}) {
        dl->AddLine(m.to_screen(m.x0, g), m.to_screen(m.x1, g), IM_COL32(40, 43, 50, 255), 0.5f);
        const ImVec2 p = m.to_screen(m.x0, g);
        ui::paint_text(dl, ImVec2(p.x + 2, p.y - 5), 8, ui::palette::dim, fmt::format("{:.0f} dB", g));
    }
    if (pre && post) {
        std::array<float, mixbus::kBands> xs{};
        for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = spectrum_trace_x(i, rate);
        polyline(dl, m, xs, *pre, IM_COL32(90, 190, 255, 120), 1.0f, kGainLimit);
        polyline(dl, m, xs, *post, IM_COL32(110, 230, 150, 145), 1.2f, kGainLimit);
    }
    dl->AddLine(m.to_screen(kXMin, 0), m.to_screen(kXMax, 0), IM_COL32(60, 63, 70, 255), 1.0f);
    std::array<float, kEqGridPoints> xs{};
    for (std::size_t k = 0; k < kEqGridPoints; ++k) xs[k] = std::log10(eq_grid()[k]);
    for (std::size_t j = 0; j < curves.bands.size(); ++j)
        polyline(dl, m, xs, curves.bands[j], alpha_of(kEqBandColours[j % 8], 100), 1.0f);
    polyline(dl, m, xs, curves.total, IM_COL32(200, 220, 200, 255), 1.5f, kGainLimit);
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // ImGui marks a missing mouse with a huge negative position. The flag keeps the plot position
    // computed from it out of the hover test and the returned drag.
    const bool pointer_known = ImGui::IsMousePosValid(&mouse);
    const ImVec2 pp = m.to_plot(mouse);
    std::optional<std::size_t> hovered_band;
    const std::size_t n = eq_band_count(v);
    for (std::size_t j = 0; j < n && 4 * j + 4 < v.size(); ++j) {
        const ImVec2 h = handle_of(v, j);
        const float dx = pp.x - h.x, dy = pp.y - h.y;
        // Same distance as in eq_pick_band with a tighter limit: 2 allows 0.2 decades or about 3.2
        // dB. A drag can therefore take hold of a band whose handle isn't highlighted.
        const bool near = pointer_known && 50 * dx * dx + 0.2f * dy * dy < 2;
        if (near && r.hovered) hovered_band = j;
        const ImVec2 s = m.to_screen(h.x, h.y);
        dl->AddCircleFilled(s, near ? 7.0f : 5.0f, kEqBandColours[j % 8], 16);
        const std::uint64_t shape = whole(v[4 * j + 4]);
        const std::string name = fmt::format("Band {} ({})", j + 1, kEqShapeNames[shape <= 6 ? shape : 0]);
        ui::current_window().widgets.record(0, name, ImVec2(s.x - 5, s.y - 5), ImVec2(s.x + 5, s.y + 5), near, false);
        if (near && r.hovered) ImGui::SetTooltip("%s", eq_handle_label(name, h.x, h.y).c_str());
    }
    dl->PopClipRect();
    if (r.dragged && pointer_known) return pp;
    return std::nullopt;
}

void band_header(FxParamContext& ctx, std::size_t i, std::size_t count, std::optional<std::size_t>& remove,
                 float z) {
    auto& v = ctx.values;
    ui::label_sized(fmt::format("B{}", i + 1), 9 * z, kEqBandColours[i % 8]);
    ImGui::SameLine();
    const std::uint64_t shape = 4 * i + 4 < v.size() ? std::min<std::uint64_t>(whole(v[4 * i + 4]), 6) : 0;
    const std::string label = fmt::format("{}##shape", kEqShapeNames[shape]);
    const auto r = ui::bevel_button(label.c_str(), 58 * z, z);
    if (r.clicked) ImGui::OpenPopup("shape_menu");
    // The popup background and rounding must be pushed before BeginPopup, which draws with them,
    // and popped whether or not the menu is open.
    ImGui::PushStyleColor(ImGuiCol_PopupBg, IM_COL32(24, 26, 30, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, std::clamp(std::trunc(4 * z), 0.0f, 255.0f));
    if (ImGui::BeginPopup("shape_menu")) {
        ImFont* menu_font = ui::current_window().shared().fonts.font(9 * z);
        if (menu_font) ImGui::PushFont(menu_font);
        for (std::size_t k = 0; k < 7; ++k) {
            ImGui::PushStyleColor(ImGuiCol_Text, k == shape ? IM_COL32(76, 217, 100, 255) : IM_COL32(235, 235, 240, 255));
            if (ImGui::Selectable(kEqShapeNames[k])) {
                if (4 * i + 4 < v.size()) v[4 * i + 4] = static_cast<float>(k);
                send_fx_params(ctx);
                ImGui::CloseCurrentPopup();
            }
            ui::log_last_item(kEqShapeNames[k]);
            ImGui::PopStyleColor();
        }
        if (menu_font) ImGui::PopFont();
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    devices::solaris::mod_indicator(r.min, r.max, devices::mod_routes_for_target(devices::ModOverlayKey::fx(ctx.slot, 4 * i + 4)));
    // The last remaining band has no remove button. A click only stores the index, because erasing
    // here would shift the bands that band_strip has yet to draw.
    if (count >= 2) {
        ImGui::SameLine();
        if (ImGui::SmallButton("\u2715")) remove = i;
        ui::log_last_item(fmt::format("remove_band_{}", i + 1));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Remove band");
    }
}

void band_knobs(FxParamContext& ctx, std::size_t i, float z) {
    const auto idx = static_cast<std::uint32_t>(4 * i);
    // Read after band_header has run, so a shape picked in this frame already decides whether the
    // gain knob appears.
    const auto shape = shape_of(at(ctx.values, 4 * i + 4));
    devices::param_knob_cell_eq(ctx, {"Freq", idx + 1, true}, 18 * z);
    if (builtin_fx::band_has_gain(shape)) {
        ImGui::SameLine();
        devices::param_knob_cell_eq(ctx, {"Gain", idx + 2}, 18 * z);
    }
    ImGui::SameLine();
    devices::param_knob_cell_eq(ctx, {"Q", idx + 3}, 18 * z);
}

void band_strip(FxParamContext& ctx, std::size_t count, std::optional<std::size_t>& remove, bool& changed, float z) {
    auto& v = ctx.values;
    for (std::size_t i = 0; i < count && 4 * i + 4 < v.size(); ++i) {
        if (i) ImGui::SameLine();
        ImGui::PushID("eq_band");
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 o = ImGui::GetCursorScreenPos();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // The box behind a band can be sized only after its contents are laid out. The contents go
        // to channel 1 first, the background to channel 0 afterwards, and the merge puts channel 0
        // underneath.
        dl->ChannelsSplit(2);
        dl->ChannelsSetCurrent(1);
        ImGui::SetCursorScreenPos(ImVec2(o.x + 3, o.y + 3));
        ImGui::BeginGroup();
        band_header(ctx, i, count, remove, z);
        band_knobs(ctx, i, z);
        ImGui::EndGroup();
        const ImVec2 e = ImGui::GetItemRectMax();
        dl->ChannelsSetCurrent(0);
        dl->AddRectFilled(o, ImVec2(e.x + 3, e.y + 3), IM_COL32(24, 26, 30, 255), 3);
        dl->AddRect(o, ImVec2(e.x + 3, e.y + 3), IM_COL32(55, 58, 65, 255), 3);
        dl->ChannelsMerge();
        // Moves back to the corner and claims the padded box as one item, so that SameLine puts
        // the next band beside the box and not beside its inner group.
        ImGui::SetCursorScreenPos(o);
        ImGui::Dummy(ImVec2(e.x + 3 - o.x, e.y + 3 - o.y));
        ImGui::PopID();
        ImGui::PopID();
    }
    if (count < kEqMaxBands) {
        ImGui::SameLine();
        ImGui::BeginGroup();
        ImGui::Dummy(ImVec2(0, snap32(20 * z)));
        if (ImGui::Button("+")) {
            eq_add_band(v);
            changed = true;
        }
        ui::log_last_item("+");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Add a new EQ band (max 8)");
        ImGui::EndGroup();
    }
}

}  // namespace

void eq_panel(FxPanelArgs& a) {
    auto& v = a.slot.values;
    eq_repair(v);
    const float z = ui::panel_zoom();
    ImGui::PushID("eq_panel");
    const bool monitored = spectrum_monitor_toggle(a.tx, a.target, a.slot_index, a.taps);
    mixbus::Spectrum pre{}, post{};
    const bool spectra = monitored && a.taps;
    if (spectra) {
        const auto key = spectrum_slot_key(a.target, a.slot_index);
        pre = a.taps->read(key);
        post = a.taps->read_alt(key);
    }
    const EqCurves curves = eq_curves(v, a.sample_rate);
    const float width = std::clamp(ImGui::GetContentRegionAvail().x - 16, 300.0f, 800.0f);
    const ui::Response r = ui::interact("eq_plot", ImVec2(width, 112), "eq_plot");
    // Margins are 5 percent of each range: 0.15 decades at the sides and 2.4 dB above and below,
    // which makes the visible gain range -26.4 to 26.4 dB.
    const float mx = 0.05f * (kXMax - kXMin), my = 0.05f * 48;
    const PlotMap map{r.min, r.max, kXMin - mx, kXMax + mx, -24 - my, 24 + my};
    bool changed = false;
    // The curves were computed before this drag is applied, so the plot shows the moved band in
    // the next frame. The band is picked afresh from the pointer on each dragged frame.
    if (auto drag = eq_plot_body(map, r, curves, v, spectra ? &pre : nullptr, spectra ? &post : nullptr, a.sample_rate)) {
        if (auto band = eq_pick_band(v, drag->x, drag->y)) {
            eq_move_band(v, *band, drag->x, drag->y);
            changed = true;
        }
    }
    ImGui::Dummy(ImVec2(0, snap32(2 * z)));
    std::optional<std::size_t> remove;
    FxParamContext ctx = param_context(a);
    ImGui::BeginChild("eq_bands_hscroll", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    band_strip(ctx, static_cast<std::size_t>(whole(at(v, 0))), remove, changed, z);
    ImGui::EndChild();
    // A drag, an added band and a removal in one frame end in a single send, made after the list
    // has reached its final state.
    if (remove) {
        eq_remove_band(v, *remove);
        send_fx_params(ctx);
    } else if (changed) {
        send_fx_params(ctx);
    }
    ImGui::PopID();
}

}  // namespace plix::devices::fx
