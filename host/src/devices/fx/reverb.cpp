/*
 * Draws the algorithmic reverb's panel and the switch between it and the convolution reverb.
 * reverb_panel shows the switch first; if a click there changes the effect's kind, it stops at
 * once, because the slot is no longer known to hold reverb values. Otherwise it pads the values,
 * draws the curve that reverb_decay computes and lays out the knobs. An impulse response passed
 * in, or else the one kept in the slot's page state, travels with a switch as a trimmed copy.
 */
#include "devices/fx/panels.hpp"
#include "devices/param_owners.hpp"

#include "builtin_fx/factory.hpp"
#include "model/effect_name_checks.hpp"
#include "ui/context.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace plix::devices::fx {

namespace {

// The reverb keeps six values: room size 0, damping 1, width 2, mix 3, pre-delay in ms 4 and
// freeze 5. It plays a pre-delay only as far as its table offers, loaded or edited; the display
// and the knob follow the table.
float longest_pre_delay_ms() {
    for (const auto& row : builtin_fx::param_table_for_name("Reverb"))
        if (row.index == 4) return row.max;
    return 0.0f;
}
// Times in seconds, counted from the end of the pre-delay, for the eight stems in the display.
constexpr float kReflections[8] = {0.010f, 0.018f, 0.027f, 0.033f, 0.042f, 0.055f, 0.065f, 0.075f};

}  // namespace

int reverb_mode(std::string_view fx_type) {
    return model::is_convolution_reverb(fx_type) ? 1 : 0;
}

// Counts single samples, left and right interleaved, and n is the whole length. A trim that isn't
// finite keeps everything. Half of 1001 gives 500; a tenth of 1000 gives 100, raised to 256.
std::size_t trimmed_ir_length(std::size_t n, float trim) {
    if (n == 0) return 0;
    const double t = std::isfinite(trim) ? std::clamp(static_cast<double>(trim), 0.0, 1.0) : 1.0;
    std::size_t count = static_cast<std::size_t>(std::trunc(static_cast<double>(n) * t));
    // The floor of 256 is applied before the cap at n, so the result never exceeds the data: 101
    // samples at half trim give 50, then 256, then 101, and 100 after rounding to even. The caller
    // advances an iterator by this count and depends on it.
    count = std::min(std::max<std::size_t>(count, 256), n);
    return count & ~std::size_t{1};  // whole stereo frames
}

// Returns true only after it has switched the kind; the caller must then leave the slot's old
// values alone for the rest of the draw. With no owning chain it draws nothing.
bool reverb_mode_header(FxPanelArgs& a, const std::vector<float>* ir_samples, float ir_trim) {
    const int mode = reverb_mode(a.slot.fx_type);
    int chosen = mode;
    const auto chain = chain_owner(a.target);
    // A reverb inside a sequenced row keeps its kind: the row's effect is not a chain slot that a
    // replace command can reach.
    if (!chain) return false;
    ImGui::PushID("reverb_mode");
    // The explicit text size keeps each Selectable from filling the row, which would leave no room
    // for the second on the same line.
    if (ImGui::Selectable("Algorithmic", chosen == 0, 0, ImGui::CalcTextSize("Algorithmic"))) chosen = 0;
    ui::log_last_item("Algorithmic");
    ImGui::SameLine();
    if (ImGui::Selectable("Convolution", chosen == 1, 0, ImGui::CalcTextSize("Convolution"))) chosen = 1;
    ui::log_last_item("Convolution");
    ImGui::PopID();
    ImGui::Dummy(ImVec2(0, 4));
    // A click on the kind already in use ends here, so it neither resets values nor creates a
    // step.
    if (chosen == mode) return false;
    // The response the slot had as a convolution reverb plays again when it is one once more, by
    // this switch or by the undo or redo of one: the document keeps it with the step.
    std::shared_ptr<const std::vector<float>> impulse;
    if (ir_samples && !ir_samples->empty()) {
        const std::size_t count = trimmed_ir_length(ir_samples->size(), ir_trim);
        // A copy of its own, so the response outlives the caller's buffer. It stays null when
        // there are no samples.
        impulse = std::make_shared<const std::vector<float>>(ir_samples->begin(),
                                                             ir_samples->begin() + static_cast<std::ptrdiff_t>(count));
    }
    std::string fx_type = chosen == 1 ? "ConvolutionReverb" : "Reverb";
    // The new kind starts from its own values, the former kind's going back with the step's undo.
    std::vector<float> values = new_effect_values(fx_type);
    // Appends defaults only for the next free index: with four values present, rows 0 to 3 are
    // passed over and rows 4 and 5 are added. This needs the table in ascending order; a gap in
    // the indexes ends the filling.
    for (const auto& d : builtin_fx::value_table_for_name(fx_type))
        if (values.size() == d.index) values.push_back(d.default_value);
    // The values above are looked up by fx_type, so they must be complete before the string is
    // moved away here.
    switch_effect_kind(a.slot, *chain, a.slot_index, std::move(fx_type), std::move(values), std::move(impulse), a.tx,
                       a.sample_rate);
    return true;
}

// Tolerates a short list, with missing values read as 0. Width and mix have no part in the curve.
ReverbDecay reverb_decay(const std::vector<float>& v) {
    ReverbDecay d;
    d.size = std::clamp(v.size() > 0 ? v[0] : 0.0f, 0.0f, 1.0f);
    d.damping = std::clamp(v.size() > 1 ? v[1] : 0.0f, 0.0f, 1.0f);
    d.pre_delay = std::clamp(v.size() > 4 ? v[4] : 0.0f, 0.0f, longest_pre_delay_ms()) / 1000.0f;
    d.frozen = v.size() > 5 && v[5] > 0.5f;
    for (std::size_t j = 0; j < kReverbDecayPoints; ++j) {
        // Spreads the points evenly from the end of the pre-delay to 3 seconds, the right edge of
        // the display.
        const float t = d.pre_delay + static_cast<float>(j) / (kReverbDecayPoints - 1) * (3.0f - d.pre_delay);
        d.t[j] = t;
        // More damping and a smaller room steepen the fall. Size 0.5 and damping 0.5 give a rate
        // of 1 + 2 = 3 per second, so one second after the pre-delay the level is 0.65 * e^-3,
        // about 0.03. Size 1 without damping stays flat at 0.65, and freeze is flat at 0.6.
        d.level[j] = d.frozen ? 0.6f
                              : std::max(0.0f, 0.65f * std::exp(-(2 * d.damping + 4 * (1 - d.size)) * (t - d.pre_delay)));
    }
    return d;
}

void reverb_decay_display(const std::vector<float>& v, float z) {
    const Card card = begin_card("DECAY", ImVec2(304 * z, 140 * z), z);
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const ImVec2 size(294 * z, 118 * z);
    ImGui::Dummy(size);
    const ImVec2 p1(p0.x + size.x, p0.y + size.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float radius = std::clamp(std::round(3 * z), 0.0f, 255.0f);
    dl->AddRectFilled(p0, p1, IM_COL32(0x0a, 0x0b, 0x0e, 255), radius);
    dl->AddRect(p0, p1, IM_COL32(0x37, 0x3a, 0x41, 255), radius, 0, z);
    const float left = p0.x + 4, right = p1.x - 4, top = p0.y + 16, bottom = p1.y - 4;
    const float width = right - left, height = bottom - top;
    auto x_of = [&](float t) { return left + t / 3.0f * width; };
    auto y_of = [&](float level) { return bottom - level * height; };
    const ReverbDecay d = reverb_decay(v);
    const ImU32 accent = d.frozen ? IM_COL32(100, 181, 246, 255) : IM_COL32(78, 205, 196, 255);
    auto alpha = [](ImU32 c, ImU32 a) { return (c & ~IM_COL32_A_MASK) | (a << IM_COL32_A_SHIFT); };
    dl->AddLine(ImVec2(left, bottom), ImVec2(right, bottom), IM_COL32(50, 54, 62, 127), 0.5f);
    // The pre-delay is in seconds by now, so the shaded band appears only above 10 ms.
    if (d.pre_delay > 0.01f) {
        dl->AddRectFilled(ImVec2(left, top), ImVec2(x_of(d.pre_delay), bottom), IM_COL32(255, 255, 255, 8));
        dl->AddLine(ImVec2(x_of(d.pre_delay), top), ImVec2(x_of(d.pre_delay), bottom), IM_COL32(80, 85, 95, 127), 1);
    }
    for (std::size_t j = 0; j < 8; ++j) {
        const float x = x_of(kReflections[j] + d.pre_delay);
        // The stems shrink from 0.8 of the height to 0.24 and shift with the pre-delay; the other
        // values don't affect their height.
        dl->AddLine(ImVec2(x, bottom), ImVec2(x, y_of(0.8f - 0.08f * static_cast<float>(j))), alpha(accent, 160), 1.5f);
    }
    std::array<ImVec2, kReverbDecayPoints> pts{};
    for (std::size_t j = 0; j < kReverbDecayPoints; ++j) pts[j] = ImVec2(x_of(d.t[j]), y_of(d.level[j]));
    for (std::size_t j = 0; j + 1 < kReverbDecayPoints; ++j)
        dl->AddQuadFilled(ImVec2(pts[j].x, bottom), pts[j], pts[j + 1], ImVec2(pts[j + 1].x, bottom), alpha(accent, 25));
    dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), accent, 0, 1.5f);
    ui::paint_text(dl, ImVec2(p0.x + 4 * z, p0.y + 3 * z), 10 * z, accent, d.frozen ? "FREEZE" : "Reverb");
    const std::string pct = fmt::format("{:.0f}%", d.size * 100);
    ui::paint_text(dl, ImVec2(p1.x - 4 * z - ui::text_size(9 * z, pct).x, p0.y + 3 * z), 9 * z,
                        IM_COL32(0xeb, 0xeb, 0xf0, 255), pct);
    ui::current_window().widgets.record(0, d.frozen ? "decay:frozen" : "decay", p0, p1, false, false);
    end_card(card);
}

void reverb_panel(FxPanelArgs& a, const std::vector<float>* ir_samples, float ir_trim) {
    ImGui::PushID("reverb_panel");
    // The response the slot had as a convolution reverb goes back with it, trimmed as it was.
    if (!ir_samples) {
        const IrSlotState& kept = ir_page_state(a);
        // Only borrows the samples, which may be null; reverb_mode_header checks for that and
        // copies what it uses.
        ir_samples = kept.samples.get();
        ir_trim = kept.trim;
    }
    if (reverb_mode_header(a, ir_samples, ir_trim)) {
        // The early return needs its own PopID, or the ID stack would be left unbalanced.
        ImGui::PopID();
        return;
    }
    // Comes after the switch so that reverb defaults are never appended to the values of a newly
    // chosen kind.
    pad_from_new_effect(a.slot.values, "Reverb", 6);
    const float z = ui::panel_zoom();
    reverb_decay_display(a.slot.values, z);
    ImGui::Dummy(ImVec2(0, snap32(2 * z)));
    FxParamContext ctx = param_context(a);
    // The numbers are value indexes, so the knobs can stand in a different order from the stored
    // list. Freeze, value 5, follows as a toggle.
    static constexpr devices::ParamSpec specs[] = {{"Mix", 3},
                                                   {"Size", 0},
                                                   {"PreDly", 4},
                                                   {"Damp", 1},
                                                   {"Width", 2}};
    ImGui::Dummy(ImVec2(snap32(6 * z), 0));
    for (const auto& s : specs) {
        ImGui::SameLine();
        devices::param_knob_cell_fx(ctx, s, 26 * z);
    }
    ImGui::SameLine(0, snap32(4 * z));
    devices::param_toggle_fx(ctx, 5, "Freeze", 44 * z);
    ImGui::PopID();
}

}  // namespace plix::devices::fx
