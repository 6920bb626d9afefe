/*
 * Draws the editor of a modelled instrument: an editor box, a header bar, then one row of section
 * columns filled with knobs. The entry that takes a kind looks up its table row and picks the
 * generic body, which sorts the reported parameters into sections by id, or the designed body,
 * which follows the row's own sections. Both run through model_frame, which must publish the panel
 * zoom before the header and the body read it. Parameter edits leave through a context built in
 * each call, while the chosen preset is kept in persisted UI memory under panel id and track.
 * Layout works by moving the ImGui cursor, so helpers depend on where it was left.
 */
#include "synth_panels/model_panel.hpp"

#include "synth_panels/subtractive_frame.hpp"
#include "ui/app_memory.hpp"
#include "ui/buttons.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace plix::synth_panels {

namespace {

constexpr ImU32 header_fill = IM_COL32(0x18, 0x1a, 0x1e, 255);

// Rounds to the nearest 1/32 point. At zoom 1.1 a gap of 3z is 3.3, or 105.6 thirty-seconds, and
// becomes 106/32 = 3.3125.
float round32(float v) { return std::round(v * 32.0f) / 32.0f; }

// One section of the generic body: it takes the parameters whose id lies from first to last, both
// ends included, and weight is its share of the row's width.
struct GenericRow {
    const char* title;
    std::uint32_t first, last;
    float weight;
};
// The ranges join without gap or overlap and the last one runs to the largest id, so an id matches
// exactly one row: 25 falls in BODY, 57 in OUTPUT. The weights add up to 1; keep it so, because
// model_column_widths does not stretch a smaller total to the full width.
constexpr std::array<GenericRow, 5> generic_rows = {{
    {"EXCITER", 0, 9, 0.23f},
    {"RESONATOR", 10, 19, 0.25f},
    {"BODY", 20, 29, 0.20f},
    {"MOD", 30, 39, 0.14f},
    {"OUTPUT", 40, std::numeric_limits<std::uint32_t>::max(), 0.18f},
}};

// Exact names and their captions. Different names may share a caption (Vib Rate and Trem Rate both
// become Rate), so a caption cannot identify a parameter.
constexpr std::array<std::pair<std::string_view, std::string_view>, 25> short_labels = {{
    {"Release", "Rel"},         {"Brightness", "Bright"},   {"Body Res", "Res"},       {"Decay Time", "Decay"},
    {"Vib Rate", "Rate"},       {"Embouchure", "Emb"},      {"Bow Speed", "Speed"},    {"Hi Damping", "Hi Dmp"},
    {"Body Size", "Size"},      {"Strike Pos", "Strike"},   {"Gain (dB)", "Gain"},     {"Trem Depth", "Depth"},
    {"Pluck Pos", "Pos"},       {"Body Bright", "Bright"},  {"Trem Rate", "Rate"},     {"Pluck Width", "Width"},
    {"Vel Curve", "Vel"},       {"Rel Damping", "Rel Dmp"}, {"Vib Depth", "Depth"},    {"Bow Pressure", "Press"},
    {"Vibrato Rate", "Rate"},   {"Bow Position", "Pos"},    {"Vibrato Depth", "Depth"}, {"Inharmonicity", "Inharm"},
    {"Vibrato Delay", "Delay"},
}};

// Text at `size` points in the cursor's place, noted in the widget log.
void sized_text(std::string_view text, float size, ImU32 colour, float line_height) {
    // The text is passed on as a begin and end pointer throughout, so the view needs no
    // terminating null.
    ImFont* font = ImGui::GetFont();
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // The width limit of 1e9 is never reached and a wrap width of 0 turns wrapping off, so the
    // text is measured as one line.
    const ImVec2 extent = font->CalcTextSizeA(size, 1e9f, 0.0f, begin, end);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Centres the text in a taller line: a 13-point text in a 26-point line moves down 6.5. A line
    // no taller than the text leaves it at the top.
    const float dy = std::max(0.0f, (line_height - extent.y) * 0.5f);
    // AddText only paints. The Dummy reserves the space and becomes the last item, which SameLine,
    // an enclosing group and the widget log then refer to. It also moves the cursor, which is why
    // the position was read before it.
    ImGui::Dummy(ImVec2(extent.x, std::max(extent.y, line_height)));
    ImGui::GetWindowDrawList()->AddText(font, size, ImVec2(at.x, at.y + dy), colour, begin, end);
    ui::log_last_item(text);
}

// Moves the cursor down so that an item `height` high sits centred on the bar's line.
void centre_on_line(float top, float line_height, float height) {
    // Measures from the bar's top and not from the cursor's present height, so calls along one
    // line do not add up. An item taller than the line starts at the top; a 20-point item on a
    // 26-point line starts 3 below it.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x, top + std::max(0.0f, (line_height - height) * 0.5f)));
}

// The caller sets the horizontal position; only the height is adjusted here. The log gets its own
// label, since text can carry an icon glyph and a "##" id suffix.
bool bar_button(const std::string& text, const char* log_label, const char* hover, float top, float line_height) {
    centre_on_line(top, line_height, ImGui::GetFrameHeight());
    const bool clicked = ImGui::Button(text.c_str());
    ui::log_last_item(log_label);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
    return clicked;
}

// Predicts the width ImGui::Button will take, so that buttons can be placed from the right before
// they are drawn. ImGui hides a label from "##" on, so only the part before it is measured. The
// font and the frame padding must be those in force when the button is drawn.
float button_width(const std::string& text) {
    const std::size_t cut = text.find("##");
    const std::string shown = cut == std::string::npos ? text : text.substr(0, cut);
    return ImGui::CalcTextSize(shown.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
}

// Combines panel and track, so each track remembers its own pick per panel. The text is the key:
// after a change to its format, selections stored under the old one are no longer found.
ImGuiID selection_key(std::string_view panel_id, const Uuid& track) {
    return ui::memory_id(fmt::format("{}preset#{}", panel_id, track.to_string()));
}

std::string preset_face(const PhysicalModelPreset& p) { return fmt::format("{} {}", ui::icons::text(p.icon), p.name); }

// The selector: a drop-down box whose face shows the shown preset and whose list applies a pick.
void preset_selector(std::span<const PhysicalModelPreset> presets, devices::InstrumentParamContext& ctx,
                     std::string_view panel_id, float z, float top, float line_height) {
    // A stored index beyond the table shows the last preset: 12 with 8 presets gives 7. The
    // subtraction needs at least one preset, which the header checks before calling.
    const std::uint64_t shown = std::min<std::uint64_t>(physical_model_preset_selection(panel_id, ctx.track_id),
                                                        presets.size() - 1);
    ImGui::PushID("preset_selector");
    ImFont* font = ui::current_window().shared().fonts.font(9 * z);
    // Pushed before the centring, because GetFrameHeight depends on the current font's size.
    ImGui::PushFont(font);
    centre_on_line(top, line_height, ImGui::GetFrameHeight());
    ImGui::PushStyleColor(ImGuiCol_Text, ui::colours::light_text);
    const std::string face = preset_face(presets[shown]) + "##face";
    const bool clicked = ImGui::Button(face.c_str(), ImVec2(154 * z, 0));
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ui::log_last_item("Preset selector");
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    // The list has an id of its own within this scope, independent of the preset name that is part
    // of the face's label.
    const ImGuiID popup = ImGui::GetID("##list");
    // Press and release fall in different frames, so the flag has to live in the window's storage.
    // It sits under popup + 1, next to the list's own id.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // A click on the face while the list is open closes it: the press outside the list has closed
    // it already, so the release must not open it again.
    if (ImGui::IsItemActivated()) storage->SetBool(popup + 1, ImGui::IsPopupOpen(popup, 0));
    // This call and BeginPopupEx take a finished id instead of hashing a name, so both must be
    // given the same value.
    if (clicked && !storage->GetBool(popup + 1, false)) ImGui::OpenPopupEx(popup);
    // Set on every frame, so an open list stays attached to the lower left corner of the box. When
    // the list is closed, BeginPopupEx discards the position and it does not reach another window.
    ImGui::SetNextWindowPos(ImVec2(min.x, max.y));
    if (ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                       ImGuiWindowFlags_NoSavedSettings)) {
        // The pick is stored and applied inside the list. The face shows the new name from the
        // next frame on, as the shown index was read before.
        if (physical_model_preset_list(presets, ctx, panel_id)) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

// Detach, or zoom in, zoom out and Attach, against the bar's right edge.
void right_window_buttons(bool& detached, float& zoom, float right, float top, float line_height) {
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    const std::string detach = ui::icons::text(0xE5DE) + "  Detach";
    const std::string attach = ui::icons::text(0xE5DC) + "  Attach";
    const std::string in = ui::icons::label(0xE310, "+") + "##zoom_in";
    const std::string out = ui::icons::label(0xE30E, "\u2212") + "##zoom_out";
    // Adds up the same strings that are drawn below, plus the item spacing that SameLine puts
    // between neighbours: two gaps for three buttons.
    const float total = detached ? button_width(attach) + button_width(out) + button_width(in) + 2 * gap
                                 : button_width(detach);
    ImGui::SameLine();
    // Right-aligned unless the items before reach further: with a right edge of 900 and a total of
    // 150 the buttons start at 750, but at 780 if the cursor is already there.
    const float x = std::max(ImGui::GetCursorScreenPos().x, right - total);
    ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
    if (!detached) {
        // The flag changes after this frame has chosen its buttons, so the zoom buttons first
        // appear in the next one.
        if (bar_button(detach, "Detach", "Open in a detached window", top, line_height)) detached = true;
        return;
    }
    const bool attach_clicked = bar_button(attach, "Attach", "Re-attach to bottom panel", top, line_height);
    ImGui::SameLine();
    // Steps of 0.1, held between 0.5 and 4.0; from 0.55 a step down lands on 0.5. The frame being
    // drawn keeps the zoom it started with.
    if (bar_button(out, "Zoom Out", "Zoom Out (Ctrl -)", top, line_height)) zoom = std::max(zoom - 0.1f, 0.5f);
    ImGui::SameLine();
    if (bar_button(in, "Zoom In", "Zoom In (Ctrl +)", top, line_height)) zoom = std::min(zoom + 0.1f, 4.0f);
    if (attach_clicked) detached = false;
}

// One section column: shadow and background, the title, then `content` inside (given the inner
// left edge and width).
template <class Content>
void section_column(const char* title, float width, float z, Content&& content) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + 222 * z);
    // The title opens the id scope for the column's items, so two sections of one row must not
    // share a title.
    ImGui::PushID(title);
    // Reserves the whole column first; title and content are then placed over it by absolute
    // positions. The height of 222z is fixed, and column_row uses the same number to step below
    // the row.
    ImGui::Dummy(ImVec2(width, 222 * z));
    ImDrawList* painter = ImGui::GetWindowDrawList();
    // Only the painting is skipped when the column is out of view. The content below still runs.
    if (ImGui::IsRectVisible(min, max)) {
        ui::paint_raised_panel(painter, min, max, z);
    }
    const ImVec2 inner_min(min.x + 2 * z, min.y + 2 * z);
    const float inner_width = std::max(width - 4 * z, 1.0f);
    // Content taller than the fixed column is cut off here instead of being drawn over its
    // surroundings. The last argument intersects this rectangle with the clipping already in
    // force.
    ImGui::PushClipRect(inner_min, ImVec2(max.x - 2 * z, max.y - 2 * z), true);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2 * z, 2 * z));
    ImFont* font = ImGui::GetFont();
    const ImVec2 extent = font->CalcTextSizeA(9 * z, 1e9f, 0.0f, title);
    ImGui::SetCursorScreenPos(ImVec2(inner_min.x + std::max(0.0f, (inner_width - extent.x) * 0.5f), inner_min.y));
    // Grouping makes GetItemRectMax below return the title's bottom edge, from which the content's
    // first line is derived.
    ImGui::BeginGroup();
    sized_text(title, 9 * z, ui::colours::light_text, extent.y);
    ImGui::EndGroup();
    float y = ImGui::GetItemRectMax().y + 2 * z;
    content(inner_min.x, inner_width, y);
    ImGui::PopStyleVar();
    ImGui::PopClipRect();
    ImGui::PopID();
}

// Knob cells in lines as wide as the column, each line centred.
void knob_lines(devices::InstrumentParamContext& ctx, std::span<const devices::ParamSpec> specs,
                std::span<const float> sizes, float left, float width, float y, float z) {
    // Fills lines greedily in the order of specs. The two spans run in parallel, so sizes needs an
    // entry for every spec.
    const float gap = 2 * z;
    std::size_t i = 0;
    while (i < specs.size()) {
        std::size_t end = i;
        float line_width = 0, line_height = 0;
        while (end < specs.size()) {
            const ImVec2 cell = devices::knob_cell_size(sizes[end], z);
            const float next = line_width + (end > i ? gap : 0) + cell.x;
            // The first cell of a line is accepted even when it is wider than the column, so each
            // pass takes at least one and the outer loop ends. In a width of 100 with cells of 45
            // and a gap of 2, two cells make 92; a third would make 139 and opens the next line.
            if (end > i && next > width) break;
            line_width = next;
            // The tallest cell sets the step to the next line; the cells of a line share their top
            // edge.
            line_height = std::max(line_height, cell.y);
            ++end;
        }
        // The measured width has no gap after the last cell, so the line is truly centred: 92 in a
        // width of 100 starts 4 from the left.
        float x = left + std::max(0.0f, (width - line_width) * 0.5f);
        for (std::size_t k = i; k < end; ++k) {
            ImGui::SetCursorScreenPos(ImVec2(x, y));
            devices::param_knob_cell(ctx, specs[k], sizes[k]);
            x += devices::knob_cell_size(sizes[k], z).x + gap;
        }
        y += line_height + gap;
        i = end;
    }
}

// Frame steps shared by both bodies; `body` draws below the header.
template <class Header, class Body>
void model_frame(InstrumentPanelArgs& args, const char* id, Header&& header, Body&& body) {
    // While attached the panel is drawn at zoom 1 and args.zoom is ignored, not reset here.
    const float z = args.detached ? args.zoom : 1.0f;
    // Runs after z was taken, so a zoom key shows from the next frame and this one is laid out
    // with a single value throughout. Input is asked for only while a window is current.
    if (ui::has_current_window()) args.zoom = zoom_after_keys(args.zoom, args.detached, ui::input());
    // Must come before header and body: physical_model_header and physical_model_choice_row get
    // their zoom from ui::panel_zoom, not as an argument.
    ui::set_panel_zoom(z);
    ImGui::PushID(id);
    // The returned position goes to end_editor_box, so the two calls have to stay paired around
    // the header and the body.
    const ImVec2 after = begin_editor_box(model_frame_width(viewport_content_width(), z), z);
    header();
    ImGui::Dummy(ImVec2(0, 2));
    body(z);
    end_editor_box(after);
    ImGui::PopID();
}

// Columns side by side from the cursor, 3z apart.
template <class Column>
void column_row(std::span<const float> widths, float z, Column&& column) {
    // Each column is placed from this point, because section_column leaves the cursor wherever its
    // content ended.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    float x = start.x;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        ImGui::SetCursorScreenPos(ImVec2(x, start.y));
        column(i);
        // At zoom 1 the gap is exactly 3. At other zooms rounding can move it by up to 1/64 point
        // from the 3z that model_column_widths sets aside.
        x += widths[i] + round32(3 * z);
    }
    // Continues below the fixed height of the columns. The empty Dummy submits an item there,
    // since moving the cursor alone does not extend the surrounding window's content.
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + 222 * z));
    ImGui::Dummy(ImVec2(0, 0));
}

}  // namespace

// Replaces the first "{}" only; a title without one comes back unchanged.
std::string physical_model_title(const PhysicalModelInstrument& instrument) {
    std::string out(instrument.title);
    const auto at = out.find("{}");
    if (at != std::string::npos) out.replace(at, 2, ui::icons::text(instrument.icon));
    return out;
}

// The sections hold pointers into params, so that list must outlive them unmoved. Each row scans
// all parameters, which keeps their order: ids 3, 41, 5 give EXCITER with 3 and 5, then OUTPUT
// with 41.
std::vector<GenericSection> generic_sections(std::span<const nodes::InstrumentParameter> params) {
    std::vector<GenericSection> out;
    for (const auto& row : generic_rows) {
        GenericSection s{row.title, row.weight, {}};
        for (const auto& p : params)
            if (p.index >= row.first && p.index <= row.last) s.params.push_back(&p);
        if (!s.params.empty()) out.push_back(std::move(s));
    }
    return out;
}

// The match is exact and case-sensitive: "Decay Time" gives "Decay", "decay time" comes back as it
// is. In that second case the result is the caller's own view and lives no longer than its text.
std::string_view generic_short_label(std::string_view name) {
    for (const auto& [full, short_form] : short_labels)
        if (name == full) return short_form;
    return name;
}

bool generic_log_flag(std::string_view name, double min, double max) {
    const float lo = static_cast<float>(min);
    // Written as a negation so that a NaN minimum is turned away too, along with zero and negative
    // ones, before the division.
    if (!(lo > 0.0f)) return false;
    // 20 to 20000 is a ratio of 1000 and logarithmic under any name. 0.5 to 20 is only 40, so the
    // name decides: "Decay Time" is logarithmic, "Body Size" is not.
    if (static_cast<float>(max) / lo >= 80.0f) return true;
    for (std::string_view word : {"Freq", "Decay", "Release", "Rate"})
        if (name.find(word) != std::string_view::npos) return true;
    return false;
}

// The limits apply before scaling. At zoom 2 a content width of 1000 counts as 500, is raised to
// 720 and yields 1440, wider than the content; 1600 counts as 800 and stays 1600.
float model_frame_width(float content_width, float z) { return std::clamp(content_width / z, 720.0f, 1260.0f) * z; }

std::vector<float> model_column_widths(std::span<const float> weights, float available, float z) {
    const float n = static_cast<float>(weights.size());
    // Takes out one 3z gap between neighbouring columns: five columns in 1012 points at zoom 1
    // share 1000, of which a weight of 0.23 gets 230.
    const float w = std::max(available - (n - 1) * 3 * z, 1.0f);
    float sum = 0;
    for (float weight : weights) sum += weight;
    // Without MOD's 0.14 the other four generic sections take 0.86 of the shared width. A total
    // above 1 is divided out, so the columns still fit.
    const float t = std::max(sum, 1.0f);
    std::vector<float> out;
    for (float weight : weights) out.push_back(w * weight / t);
    return out;
}

// The index is not checked against a table here; both readers clamp it. A track without an entry
// also reports 0, so the first preset is shown although its values were never applied.
std::uint64_t physical_model_preset_selection(std::string_view panel_id, const Uuid& track) {
    const auto* v = ui::memory().get_persisted<std::uint64_t>(selection_key(panel_id, track));
    return v ? *v : 0;
}

void apply_physical_model_preset(std::span<const PhysicalModelPreset> presets, std::size_t index,
                                 devices::InstrumentParamContext& ctx, std::string_view panel_id) {
    // An index past the end changes neither the selection nor any parameter.
    if (index >= presets.size()) return;
    ui::memory().insert_persisted(selection_key(panel_id, ctx.track_id), static_cast<std::uint64_t>(index));
    // Only the listed ids are written and the others keep their values. The selection records the
    // last pick; nothing here clears it when a knob is moved afterwards.
    for (const auto& [id, value] : presets[index].values) devices::write_value(ctx, id, value);
}

bool physical_model_preset_list(std::span<const PhysicalModelPreset> presets, devices::InstrumentParamContext& ctx,
                                std::string_view panel_id) {
    // For an empty table size() - 1 would wrap round to a huge number, so 0 is used; the loop then
    // does nothing and the result is false.
    const std::uint64_t shown = std::min<std::uint64_t>(physical_model_preset_selection(panel_id, ctx.track_id),
                                                        presets.empty() ? 0 : presets.size() - 1);
    for (std::size_t i = 0; i < presets.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const bool picked = ImGui::Selectable(preset_face(presets[i]).c_str(), i == shown);
        ui::log_last_item(presets[i].name);
        if (ImGui::IsItemHovered()) {
            // The view may lack a terminating null, which "%s" needs, so the text is copied, and
            // only for the hovered row.
            const std::string description(presets[i].description);
            ImGui::SetTooltip("%s", description.c_str());
        }
        ImGui::PopID();
        // Checked after PopID, because returning earlier would leave the id stack unbalanced.
        if (picked) {
            apply_physical_model_preset(presets, i, ctx, panel_id);
            return true;
        }
    }
    return false;
}

void physical_model_header(std::string_view title, std::string_view subtitle,
                           std::span<const PhysicalModelPreset> presets, devices::InstrumentParamContext& ctx,
                           std::string_view panel_id, bool& detached, float& zoom) {
    const float z = ui::panel_zoom();
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 max(min.x + width, min.y + 32 * z);
    ImGui::PushID("model_header");
    ImGui::Dummy(ImVec2(width, 32 * z));
    if (ImGui::IsRectVisible(min, max)) {
        ImDrawList* painter = ImGui::GetWindowDrawList();
        painter->AddRectFilled(min, max, header_fill);
        ui::stroke_rect(painter, min, max, ui::colours::outline, 0, z, ui::StrokePlace::Inside);
    }
    // The cursor below the reserved bar. Everything in the bar is laid over that space and the
    // cursor comes back here at the end, so the bar stays 32z high whatever it holds.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    // 26z plus a margin of 3z above and below makes up the bar's 32z.
    const float line = 26 * z;
    const float top = min.y + 3 * z;
    ImGui::SetCursorScreenPos(ImVec2(min.x + 3 * z, top));
    // right_window_buttons reads this spacing as its gap, so it has to be in force until that call
    // is done.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4 * z, 0));
    ImGui::BeginGroup();
    sized_text(title, 13 * z, ui::colours::light_text, line);
    ImGui::SameLine();
    {
        // The subtitle sits in a fixed box so that the selector keeps its place across instruments.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (line - 15 * z) * 0.5f));
        ImGui::BeginGroup();
        sized_text(subtitle, 8 * z, ui::colours::muted_text, 15 * z);
        ImGui::EndGroup();
        ImGui::SetCursorScreenPos(at);
        // This box, not the text, decides where the next item goes.
        ImGui::Dummy(ImVec2(132 * z, line));
    }
    if (!presets.empty()) {
        ImGui::SameLine(0, 6);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ui::line(ImGui::GetWindowDrawList(), ImVec2(at.x, at.y + 2 * z), ImVec2(at.x, at.y + line - 2 * z),
                      ui::colours::outline, 1.0f);
        ImGui::Dummy(ImVec2(1, line));
        ImGui::SameLine(0, 6);
        centre_on_line(top, line, ImGui::GetFont()->CalcTextSizeA(8 * z, 1e9f, 0.0f, "Preset").y);
        ui::caption_label_bright("Preset");
        ImGui::SameLine();
        preset_selector(presets, ctx, panel_id, z, top, line);
    }
    right_window_buttons(detached, zoom, max.x - 3 * z, top, line);
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    ImGui::SetCursorScreenPos(after);
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopID();
}

void physical_model_choice_row(devices::InstrumentParamContext& ctx, const PhysicalModelChoiceRow& row) {
    const float z = ui::panel_zoom();
    ImGui::PushID(row.label);
    // The group lets the caller read the row's bottom edge with GetItemRectMax and place the next
    // row beneath it.
    ImGui::BeginGroup();
    ui::caption_label_bright(row.label);
    ImGui::SameLine();
    devices::param_dropdown_synth(ctx, row.id, row.options, row.width * z);
    ImGui::EndGroup();
    ImGui::PopID();
}

void physical_model_panel(InstrumentPanelArgs& args, std::string_view title) {
    devices::InstrumentParamContext ctx{args.overrides, args.descriptors, args.command_tx, args.track, {}, args.track_id, args.edits};
    model_frame(
        args, "physical_model_generic",
        [&] { physical_model_header(title, "Physical Model", {}, ctx, "generic_solaris", args.detached, args.zoom); },
        [&](float z) {
            const auto sections = generic_sections(args.named_params);
            // An instrument that reports no parameters shows the header alone.
            if (sections.empty()) return;
            std::vector<float> weights;
            for (const auto& s : sections) weights.push_back(s.weight);
            // The total weight counts the whole table, so a dropped section leaves its share empty.
            const auto widths = model_column_widths(weights, ImGui::GetContentRegionAvail().x, z);
            column_row(widths, z, [&](std::size_t i) {
                const auto& section = sections[i];
                section_column(section.title, widths[i], z, [&](float left, float width, float y) {
                    // Up to four parameters get knobs of 22 points, five or more get 20, before
                    // zoom.
                    const float size = (section.params.size() < 5 ? 22.0f : 20.0f) * z;
                    // The specs below keep c_str() pointers into these strings. All labels are
                    // therefore in place before the first pointer is taken, and they live until
                    // knob_lines returns.
                    std::vector<std::string> labels;
                    labels.reserve(section.params.size());
                    for (const auto* p : section.params) labels.emplace_back(generic_short_label(p->name));
                    std::vector<devices::ParamSpec> specs;
                    std::vector<float> sizes;
                    for (std::size_t k = 0; k < section.params.size(); ++k) {
                        const auto* p = section.params[k];
                        specs.push_back({labels[k].c_str(), p->index, generic_log_flag(p->name, p->min, p->max)});
                        sizes.push_back(size);
                    }
                    knob_lines(ctx, specs, sizes, left, width, y, z);
                });
            });
        });
}

void physical_model_table_panel(InstrumentPanelArgs& args, std::string_view title, std::string_view subtitle,
                                std::span<const PhysicalModelPreset> presets,
                                std::span<const PhysicalModelSection> sections, std::string_view panel_id) {
    devices::InstrumentParamContext ctx{args.overrides, args.descriptors, args.command_tx, args.track, {}, args.track_id, args.edits};
    const std::string frame_id = fmt::format("physical_model_{}", panel_id);
    model_frame(
        args, frame_id.c_str(),
        [&] { physical_model_header(title, subtitle, presets, ctx, panel_id, args.detached, args.zoom); },
        [&](float z) {
            std::vector<float> weights;
            for (const auto& s : sections) weights.push_back(s.weight);
            const auto widths = model_column_widths(weights, ImGui::GetContentRegionAvail().x, z);
            column_row(widths, z, [&](std::size_t i) {
                const auto& section = sections[i];
                section_column(section.title, widths[i], z, [&](float left, float width, float y) {
                    // The choices are stacked first, each moving y down, and the knobs start below
                    // the last one. y is this call's own copy.
                    for (const auto& row : section.choices) {
                        ImGui::SetCursorScreenPos(ImVec2(left + 2 * z, y));
                        physical_model_choice_row(ctx, row);
                        y = ImGui::GetItemRectMax().y + round32(2 * z);
                    }
                    std::vector<devices::ParamSpec> specs;
                    std::vector<float> sizes;
                    for (const auto& k : section.knobs) {
                        // The label pointer comes straight from the section table, so no strings
                        // have to be kept alive here as in the generic body.
                        specs.push_back({k.label, k.id, k.log});
                        sizes.push_back(k.size * z);
                    }
                    knob_lines(ctx, specs, sizes, left, width, y, z);
                });
            });
        });
}

void physical_model_panel(InstrumentPanelArgs& args, EditorKind kind) {
    // A kind without a table row draws nothing at all, not even the frame.
    const PhysicalModelInstrument* instrument = physical_model_instrument(kind);
    if (!instrument) return;
    const std::string title = physical_model_title(*instrument);
    // An empty section list is what marks an instrument for the generic body. The title string
    // stays alive here, as the panels receive only a view of it.
    if (instrument->sections.empty()) physical_model_panel(args, std::string_view(title));
    else
        physical_model_table_panel(args, title, instrument->subtitle, instrument->presets, instrument->sections,
                                   instrument->panel_id);
}

}  // namespace plix::synth_panels
