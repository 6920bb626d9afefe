// The LFO's section of the modulator detail editor: an animated picture of its shape (or the
// hand-drawn shape's canvas), then its rows; and the content of the card's large window for the
// hand-drawn shape.
#include "devices/modulators/handmade_editor.hpp"
#include "devices/modulators/handmade_table.hpp"
#include "devices/modulators/lfo_rows.hpp"
#include "devices/modulators/lfo_values.hpp"
#include "devices/modulators/sections.hpp"

#include "ui/context.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace plix::devices::modulators {

namespace {

constexpr ImU32 kPreviewFill = IM_COL32(0x0c, 0x0e, 0x12, 255);
constexpr ImU32 kPreviewOutline = IM_COL32(0x28, 0x2c, 0x34, 255);
constexpr ImU32 kZeroLine = IM_COL32(0x32, 0x36, 0x3e, 255);
// Quiet beside the values, yet 4.5:1 on the darkest fills it is drawn on.
constexpr ImU32 kHint = IM_COL32(0x8a, 0x90, 0x9c, 255);

double fraction(double x) { return x - std::floor(x); }

// The preview of a shape other than the hand-drawn one: a few cycles at the rate, the moving dot
// where the engine is, the shape, polarity and rate written in the corners.
void shape_preview(const std::vector<float>& params, const MonitorReading& monitor) {
    using namespace lfo;
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImGui::Dummy(ImVec2(width, 50));
    ui::log_last_item("lfo_preview");
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ui::repaint().request_repaint_after(std::chrono::milliseconds(16));
    if (!ImGui::IsItemVisible()) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, kPreviewFill, 4.0f);
    dl->AddRect(min, max, kPreviewOutline, 4.0f, 0, 1.0f);
    const float left = min.x + 4, right = max.x - 4, top = min.y + 4, bottom = max.y - 4;
    const float w = right - left, h = bottom - top;
    const std::size_t shape = shape_index(params[param::shape]);
    const std::size_t polarity = polarity_index(params[param::polarity]);
    const float y0 = polarity == 1 ? bottom - 4 : polarity == 2 ? top + 4 : (top + bottom) / 2;
    ui::line(dl, ImVec2(left, y0), ImVec2(right, y0), kZeroLine, 0.5f);

    const double cycles = preview_cycles(params);
    const double offset = finite_or(params[param::phase], 0.0f);
    const float depth = std::min(finite_or(params[param::depth], 1.0f), 1.0f);
    const float amp = (polarity == 0 ? 0.45f : 0.85f) * depth * h;
    const auto y_at = [&](double phase) { return y0 - with_polarity(shape_value(shape, fraction(phase)), polarity) * amp; };
    const std::size_t n = preview_point_count(cycles);
    std::vector<ImVec2> points(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n - 1);
        points[i] = ImVec2(left + static_cast<float>(t) * w, y_at(t * cycles + offset));
    }
    dl->AddPolyline(points.data(), static_cast<int>(n), ui::colours::accent_green, 0, 1.5f);

    // Where the engine is; without its readings, where a free clock would be.
    const double p = monitor.available ? static_cast<double>(monitor.display())
                                       : fraction(ImGui::GetTime() / preview_period_seconds(params));
    double q = std::fmod(finite_or(static_cast<float>(p), 0.0f) * cycles, cycles);
    if (q < 0) q += cycles;
    const ImVec2 dot(left + static_cast<float>(q / cycles) * w, y_at(q + offset));
    ui::fill_circle(dl, dot, 6.0f, IM_COL32(0x4c, 0xd9, 0x64, 50));
    ui::fill_circle(dl, dot, 3.0f, ui::colours::accent_green);

    ui::paint_text(dl, ImVec2(min.x + 4, min.y + 2), 9, kHint, shape_names[shape]);
    static constexpr const char* marks[] = {"Bi", "+", "\u2212"};
    const ImVec2 mark = ui::text_size(9, marks[polarity]);
    ui::paint_text(dl, ImVec2(max.x - 4 - mark.x, min.y + 2), 9, ui::colours::accent_green, marks[polarity]);
    const std::string rate = rate_label(params);
    const ImVec2 rs = ui::text_size(8, rate);
    ui::paint_text(dl, ImVec2(max.x - 4 - rs.x, max.y - 2 - rs.y), 8, kHint, rate);
}

void gap(float height) { ImGui::Dummy(ImVec2(0, height)); }

}  // namespace

void lfo_section(const SectionArgs& args) {
    model::LiveModulator& m = args.modulator;
    lfo::complete_params(m.params);
    const handmade::TableTarget to{args.owner, m.id, args.tx};
    handmade::mend_stored_table(m, to);
    devices::ModulatorParamContext ctx{args.owner, m.params, args.tx, m.id};
    const float z = ui::panel_zoom();
    ImGui::PushID(m.id.to_string().c_str());

    if (lfo::shape_index(m.params[lfo::param::shape]) == lfo::handmade_shape) {
        // With no table in the record the sine the engine plays is shown, and saved only by the
        // first edit of it, as that edit's starting point.
        std::vector<float> unsaved;
        std::vector<float>& table = handmade::shown_table(m.handmade_table, unsaved);
        const handmade::TableTarget shown{args.owner, m.id, args.tx, !m.handmade_table};
        handmade::canvas(table, shown, args.monitor.display(), args.monitor.available, false);
        handmade::apply_requests(table, shown);
        handmade::keep_unsaved(m.handmade_table, unsaved);
        handmade::editor_buttons(m.id);
    } else {
        shape_preview(m.params, args.monitor);
    }
    gap(4);
    lfo::polarity_buttons(ctx);
    gap(2);
    lfo::shape_sync_row(ctx, m.handmade_table);
    const bool synced = lfo::synced(m.params);
    if (synced) lfo::division_combo(ctx);
    lfo::knob_row(ctx, synced, z);
    lfo::steps_field(ctx);
    gap(2);
    devices::param_toggle_modulator(ctx, lfo::param::retrigger, "Retrigger", 62 * z);
    ImGui::SameLine();
    devices::param_toggle_modulator(ctx, lfo::param::one_shot, "One-Shot", 62 * z);
    ImGui::PopID();
}

void handmade_window_content(const SectionArgs& args) {
    model::LiveModulator& m = args.modulator;
    const handmade::TableTarget to{args.owner, m.id, args.tx};
    handmade::mend_stored_table(m, to);
    std::vector<float> unsaved;
    std::vector<float>& table = handmade::shown_table(m.handmade_table, unsaved);
    const handmade::TableTarget shown{args.owner, m.id, args.tx, !m.handmade_table};
    // The window's buttons leave their requests for the next frame, as the compact row's do.
    handmade::apply_requests(table, shown);
    ImGui::PushID(m.id.to_string().c_str());
    ui::label_sized("Draw your custom waveform. Drag to paint, use buttons below to smooth or reset.", 10,
                    ui::colours::muted_text);
    gap(4);
    handmade::canvas(table, shown, args.monitor.display(), args.monitor.available, true);
    gap(4);
    handmade::lfo_handmade_tools_row(table, shown);
    handmade::keep_unsaved(m.handmade_table, unsaved);
    ImGui::PopID();
}

bool handmade_window_open(const Uuid& id) { return handmade::window_open(id); }
void set_handmade_window_open(const Uuid& id, bool open) { handmade::set_window_open(id, open); }

}  // namespace plix::devices::modulators
