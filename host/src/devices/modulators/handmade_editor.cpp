// The hand-drawn shape's canvas, requests and button rows.
#include "devices/modulators/handmade_editor.hpp"

#include "base/log.hpp"
#include "ui/context.hpp"
#include "ui/editor_helpers.hpp"
#include "ui/icons.hpp"
#include "devices/modulators/handmade_table.hpp"
#include "devices/param_owners.hpp"
#include "document/record_difference.hpp"
#include "ui/painting.hpp"
#include "ui/response.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace plix::devices::modulators::handmade {

namespace {

constexpr ImU32 kCanvasFill = IM_COL32(0x0c, 0x0e, 0x12, 255);
constexpr ImU32 kCanvasLine = IM_COL32(0x32, 0x36, 0x3e, 255);
constexpr ImU32 kGridLine = IM_COL32(0x1e, 0x22, 0x28, 255);
// Quiet beside the values, yet 4.5:1 on the darkest fills it is drawn on.
constexpr ImU32 kHint = IM_COL32(0x8a, 0x90, 0x9c, 255);
constexpr ImU32 kDrawAccent = IM_COL32(0xb4, 0x8c, 0xff, 255);
constexpr ImU32 kGlow = IM_COL32(0x4c, 0xd9, 0x64, 0x32);

std::string keyed(const char* prefix, const Uuid& id) { return prefix + id.to_string(); }

// A button that is its text: at `size` points in `colour`, framed or frameless; logged under
// its text.
ui::Response text_button(const char* label, float size, ImU32 colour, const char* tooltip, bool framed) {
    ImGui::PushID(label);
    const ImVec2 ts = ui::text_size(size, label);
    const ImVec2 pad = framed ? ImVec2(6, 3) : ImVec2(2, 1);
    const ui::Response r = ui::interact("##text_button", ImVec2(ts.x + 2 * pad.x, ts.y + 2 * pad.y), label);
    if (r.visible) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        if (framed)
            dl->AddRectFilled(r.min, r.max,
                              ImGui::GetColorU32(r.held      ? ImGuiCol_ButtonActive
                                                 : r.hovered ? ImGuiCol_ButtonHovered
                                                             : ImGuiCol_Button),
                              ImGui::GetStyle().FrameRounding);
        else if (r.hovered)
            dl->AddRectFilled(r.min, r.max, IM_COL32(255, 255, 255, 14), 2.0f);
        ui::paint_text(dl, ImVec2(r.min.x + pad.x, r.min.y + pad.y), size, colour, label);
    }
    if (tooltip && r.hovered) ImGui::SetTooltip("%s", tooltip);
    ImGui::PopID();
    return r;
}

struct Plot {
    float left, right, top, bottom;
    float width() const { return right - left; }
    float height() const { return bottom - top; }
    float centre() const { return top + height() / 2; }
};

// The stroke of this frame: the pointer's column and value, joined to the stroke's last point.
// The stroke draws into a copy of the table it found at its press, which the open document then
// writes where the record holds it and tells the engine of; the drawer makes the stroke one step at
// its release. Without a document the table is written and sent here.
void draw_stroke(std::vector<float>& table, const TableTarget& to, const ui::Response& r, const Plot& p) {
    ui::AppMemory& memory = ui::memory();
    if (!r.held) {
        memory.remove<StrokePoint>(r.id);
        memory.remove<std::vector<float>>(r.id);
        return;
    }
    if (table.empty() || !ImGui::IsMousePosValid() || !(p.width() > 0) || !(p.height() > 0)) return;
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    const float f = std::clamp((pointer.x - p.left) / p.width(), -1.0f, 1.0f);
    const float v = std::clamp((p.centre() - pointer.y) / (p.height() / 2), -1.0f, 1.0f);
    const StrokePoint now{column_of(f, table.size()), v};
    const StrokePoint* previous = memory.get_temp<StrokePoint>(r.id);
    const std::vector<float>* held = previous ? memory.get_temp<std::vector<float>>(r.id) : nullptr;
    std::vector<float> drawn = held ? *held : table;
    stroke(drawn, previous ? std::optional<StrokePoint>(*previous) : std::nullopt, now);
    memory.insert_temp(r.id, now);
    memory.insert_temp(r.id, drawn);
    if (devices::write_table(to.rack, to.id, drawn)) return;
    table = std::move(drawn);
    send(to, table);
}

// A click's table (smoothed, reset, a preset's): one step of the open document, which writes it
// where the record holds it and tells the engine once. Without a document the table is written
// and sent here.
void set_table(std::vector<float>& table, const TableTarget& to, std::vector<float> made) {
    // A table shown unsaved (the engine's sine) is the step's start as the record holds it, none:
    // its undo leaves the record with no table and the engine playing the sine again.
    if (devices::edit_modulator(to.rack, to.id, [&](model::LiveModulator& m) { m.handmade_table = made; })) return;
    table = std::move(made);
    send(to, table);
}

void paint_canvas(const std::vector<float>& table, const ui::Response& r, const Plot& p, float phase, bool live,
                  bool large) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(r.min, r.max, kCanvasFill, 4.0f);
    dl->AddRect(r.min, r.max, kCanvasLine, 4.0f, 0, 1.0f);
    const float c = p.centre(), h = p.height(), w = p.width();
    ui::line(dl, ImVec2(p.left, c), ImVec2(p.right, c), kCanvasLine, 0.7f);
    ui::line(dl, ImVec2(p.left, c - h / 4), ImVec2(p.right, c - h / 4), kGridLine, 0.3f);
    ui::line(dl, ImVec2(p.left, c + h / 4), ImVec2(p.right, c + h / 4), kGridLine, 0.3f);
    const int divisions = large ? 8 : 4;
    for (int i = 1; i < divisions; ++i) {
        const float x = p.left + w * static_cast<float>(i) / static_cast<float>(divisions);
        ui::line(dl, ImVec2(x, p.top), ImVec2(x, p.bottom), kGridLine, 0.3f);
    }
    const std::size_t len = table.size();
    // The curve draws +-1 a little inside the plot's half height, which the pointer spans in full.
    const float amp = h * 0.45f;
    if (len >= 2) {
        std::vector<ImVec2> points(len);
        for (std::size_t j = 0; j < len; ++j)
            points[j] = ImVec2(p.left + w * static_cast<float>(j) / static_cast<float>(len - 1), c - table[j] * amp);
        dl->AddPolyline(points.data(), static_cast<int>(len), ui::colours::accent_green, 0, large ? 2.0f : 1.5f);
    }
    if (live && len > 0 && std::isfinite(phase)) {
        const float at = std::clamp(phase, 0.0f, 1.0f);
        const auto m = std::min<std::size_t>(len - 1, static_cast<std::size_t>(std::floor(static_cast<float>(len) * at)));
        const ImVec2 dot(p.left + w * at, c - amp * table[m]);
        ui::fill_circle(dl, dot, 5.0f, kGlow);
        ui::fill_circle(dl, dot, 2.5f, ui::colours::accent_green);
    }
    ui::paint_text(dl, ImVec2(r.min.x + 4, r.min.y + 2), 9, kHint, "Handmade");
    const char* draw = "\u270F Draw";
    ui::paint_text(dl, ImVec2(r.max.x - 4 - ui::text_size(9, draw).x, r.min.y + 2), 9, kDrawAccent, draw);
}

}  // namespace

void send(const TableTarget& to, const std::vector<float>& table) {
    (void)to.tx.try_send(document::table_command(to.rack, to.id, table));
}

void mend_stored_table(model::LiveModulator& m, const TableTarget& to) {
    if (!m.handmade_table) return;
    const std::size_t mended = replace_non_finite(*m.handmade_table);
    if (mended == 0) return;
    log::warn("[Modulation] LFO {}: {} of its {} hand-drawn values were not finite numbers; they take the default "
              "sine's value at their point",
              m.id.to_string(), mended, m.handmade_table->size());
    send(to, *m.handmade_table);
}

ImGuiID smooth_request_id(const Uuid& id) { return ui::memory_id(keyed("hm_smooth_", id)); }
ImGuiID reset_request_id(const Uuid& id) { return ui::memory_id(keyed("hm_reset_", id)); }
void request_smooth(const Uuid& id) { ui::memory().insert_temp(smooth_request_id(id), true); }
void request_reset(const Uuid& id) { ui::memory().insert_temp(reset_request_id(id), true); }

void canvas(std::vector<float>& table, const TableTarget& to, float phase, bool live, bool large) {
    const float height = large ? 200.0f : 80.0f;
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ui::Response r = ui::interact(large ? "##hm_canvas_large" : "##hm_canvas", ImVec2(width, height),
                                                  large ? "Handmade editor canvas" : "Handmade canvas");
    const Plot plot{r.min.x + 4, r.max.x - 4, r.min.y + 4, r.max.y - 4};
    draw_stroke(table, to, r, plot);
    if (r.visible) paint_canvas(table, r, plot, phase, live, large);
    ui::repaint().request_repaint_after(std::chrono::milliseconds(16));
}

void apply_requests(std::vector<float>& table, const TableTarget& to) {
    ui::AppMemory& memory = ui::memory();
    if (memory.take_temp<bool>(smooth_request_id(to.id)).value_or(false)) {
        auto made = table;
        smooth(made);
        set_table(table, to, std::move(made));
    }
    if (memory.take_temp<bool>(reset_request_id(to.id)).value_or(false)) {
        auto made = table;
        reset(made);
        set_table(table, to, std::move(made));
    }
}

void lfo_handmade_tools_row(std::vector<float>& table, const TableTarget& to) {
    // The icon font's wavy line: the text faces have no U+3030.
    if (text_button("\ue802 Smooth", 10, ui::colours::light_text, "3-point moving average smoothing", true).clicked)
        request_smooth(to.id);
    ImGui::SameLine();
    if (text_button("\u21BA Reset Sine", 10, ui::colours::light_text, "Reset to default sine wave", true).clicked)
        request_reset(to.id);
    ImGui::SameLine(0, 3);
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine(0, 3);
    for (const auto& preset : ui::lfo_shape_presets()) {
        const std::string label(preset.label);
        if (text_button(label.c_str(), 9, ui::colours::muted_text, nullptr, true).clicked) {
            auto made = table;
            fill(made, preset.shape);
            set_table(table, to, std::move(made));
        }
        ImGui::SameLine();
    }
    ImGui::AlignTextToFramePadding();
    ui::label_sized(fmt::format("{} points", table.size()), 9, kHint);
}

void editor_buttons(const Uuid& id) {
    const bool open = window_open(id);
    // The icon font's outward arrows: the text fonts have no four-corners square.
    static const std::string expand = ui::icons::text(ui::icons::arrows_out) + " Expand Editor";
    if (text_button(open ? "\u25BC Close Editor" : expand.c_str(), 9, kDrawAccent,
                    "Open a larger editor window for precise drawing", false)
            .clicked)
        set_window_open(id, !open);
    ImGui::SameLine(0, 4);
    if (text_button("\ue802 Smooth", 9, ui::colours::muted_text, "Apply 3-point moving average to smooth the curve",
                    false)
            .clicked)
        request_smooth(id);
    ImGui::SameLine();
    if (text_button("\u21BA Reset", 9, ui::colours::muted_text, "Reset to sine wave", false).clicked)
        request_reset(id);
}

bool window_open(const Uuid& id) {
    const bool* open = ui::memory().get_persisted<bool>(ui::memory_id(keyed("hm_editor_win_", id)));
    return open && *open;
}

void set_window_open(const Uuid& id, bool open) {
    ui::memory().insert_persisted(ui::memory_id(keyed("hm_editor_win_", id)), open);
}

void keep_unsaved(std::optional<std::vector<float>>& table, const std::vector<float>& unsaved) {
    if (!table && !unsaved.empty() && unsaved != default_sine()) table = unsaved;
}

}  // namespace plix::devices::modulators::handmade
