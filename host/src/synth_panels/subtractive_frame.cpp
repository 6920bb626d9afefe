/*
 * Lays out the editor that both subtractive synthesizers draw in and passes the column widths on
 * to polysynth_page or bass_synth_page. A frame runs from the zoom keys through the header bar,
 * the box and the control row to the page. The zoom must be set before the box opens, because the
 * sizes from there on are multiplied by it. begin_editor_box and end_editor_box must be called as
 * a pair, since the first leaves a child window and a style variable open for the second to close.
 */
#include "synth_panels/subtractive_frame.hpp"

#include "synth_panels/bass_synth_page.hpp"
#include "synth_panels/header_bars.hpp"
#include "synth_panels/polysynth_page.hpp"
#include "ui/buttons.hpp"
#include "ui/context.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace plix::synth_panels {

namespace {

float round32(float v) { return std::round(v * 32.0f) / 32.0f; }

// Several presses of the same key within one frame give one true, which is what limits the zoom to
// one step per key.
bool pressed_with_ctrl(const frame_io::FrameInput& input, SDL_Keycode key) {
    for (const auto& k : input.key_presses)
        if (k.key == key && (k.modifiers.ctrl || k.modifiers.command)) return true;
    return false;
}

// The Dummy reserves the text's space for the layout, and the text itself goes to the draw list at
// its own size, leaving the font stack alone. The 1e9 width and 0 wrap mean that it neither ends
// nor wraps early.
void label(const char* text, float size, ImU32 colour) {
    ImFont* font = ImGui::GetFont();
    const ImVec2 extent = font->CalcTextSizeA(size, 1e9f, 0.0f, text);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(extent);
    ImGui::GetWindowDrawList()->AddText(font, size, at, colour, text);
}

constexpr std::array<const char*, 4> velocity_curves = {"Linear", "Soft", "Hard", "Fixed"};
constexpr std::array<const char*, 3> priorities = {"Last", "Low", "High"};

// The two synthesizers number their parameters differently: 48 is Unison in the PolySynth but the
// mono switch in the bass synth, where Unison is 49. Glide 47, Velocity Curve 107 and Master 54
// are the same in both.
void header_controls(devices::InstrumentParamContext& ctx, Subtractive kind, float z) {
    using devices::ParamSpec;
    const bool poly = kind == Subtractive::PolySynth;
    label(poly ? "SOLARIS PolySynth" : "BASS SYNTH", 13 * z, ui::colours::light_text);
    ImGui::SameLine(0, 6);
    {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(1, 42 * z));
        ui::line(ImGui::GetWindowDrawList(), ImVec2(at.x, at.y), ImVec2(at.x, at.y + 42 * z),
                      ui::colours::outline, 1.0f);
    }
    ImGui::SameLine(0, 6);
    ui::caption_label_bright("Global:");
    ImGui::SameLine();
    const auto knob = [&](const ParamSpec& spec) {
        devices::param_knob_cell(ctx, spec, 20 * z);
        ImGui::SameLine();
    };
    if (poly) {
        // In this branch the voice count and the priority are plain captions, with no parameter
        // behind them.
        fixed_caption("Poly (16)", 62 * z);
        ImGui::SameLine();
        knob({"Unison", 48});
        fixed_caption("Priority Last", 76 * z);
        ImGui::SameLine();
        knob({"Glide", 47});
    } else {
        // "Poly" is lit while mono mode is off: the parameter says mono, the button says poly.
        const float v = devices::current_value(ctx, 48);
        ui::Response r = ui::bevel_toggle_button("Poly", v <= 0.5f, 36 * z, z);
        // The response is replaced by the one returned here, so the click below and the rectangle
        // for the indicator must be read after it.
        r = devices::attach_param_interactions(r, midi_learn::target::PluginParam{ctx.track, 48}, 0.0f, 1.0f);
        // At v = 0 the button is lit and a click writes 1, which turns it off in a later frame;
        // any value above 0.5 goes back to 0.
        if (r.clicked) devices::write_value(ctx, 48, v <= 0.5f ? 1.0f : 0.0f);
        devices::solaris::mod_indicator(r.min, r.max, devices::mod_routes_for_target(devices::ModOverlayKey::synth(48)));
        ImGui::SameLine();
        knob({"Unison", 49});
        ui::caption_label_bright("Priority");
        ImGui::SameLine();
        devices::param_dropdown_bass_synth(ctx, 63, priorities, 58 * z);
        ImGui::SameLine();
        // Over the engine's 0..2000 like every control, so glide can return to none (and so turns
        // linearly: a logarithmic knob needs a minimum above 0).
        knob({"Glide", 47, true});
    }
    ui::caption_label_bright("Velocity Curve");
    ImGui::SameLine();
    if (poly) devices::param_dropdown_polysynth(ctx, 107, velocity_curves, 72 * z);
    else devices::param_dropdown_bass_synth(ctx, 107, velocity_curves, 72 * z);
    ImGui::SameLine();
    const ParamSpec master{"Master", 54};
    // The last cell is drawn without the knob helper, whose trailing SameLine would keep the next
    // item on this row.
    devices::param_knob_cell(ctx, master, 20 * z);
}

}  // namespace

float zoom_after_keys(float zoom, bool detached, const frame_io::FrameInput& input) {
    if (!detached) return zoom;
    if (pressed_with_ctrl(input, SDLK_EQUALS)) zoom = std::min(zoom + 0.1f, 4.0f);
    if (pressed_with_ctrl(input, SDLK_MINUS)) zoom = std::max(zoom - 0.1f, 0.5f);
    // Tested last, so a reset wins over a step made in the same frame.
    if (pressed_with_ctrl(input, SDLK_0)) zoom = 1.0f;
    return zoom;
}

// The limits apply before zooming. At z = 1.5 a content width of 900 is 600 unzoomed, is raised to
// 720 and gives 1080, wider than the window; 1500 stays 1500.
float editor_frame_width(float content_width, float z) { return std::clamp(content_width / z, 720.0f, 1280.0f) * z; }

ColumnWidths column_widths(Subtractive kind, float available, float z) {
    ColumnWidths c;
    // Each of the four spaces between columns is the 2z gap plus the 3z item spacing that
    // begin_editor_box sets, so the two must change together.
    const float g = 2 * z + 3 * z;
    const float rest = available - 4 * g;
    float counted_output = 0;
    if (kind == Subtractive::PolySynth) {
        // Output is taken first so that it keeps its minimum, and the others share what is left.
        // With 1020 available at z = 1, rest is 1000, output 86 and r 914, which gives generators
        // about 301.6 and modulation about 246.8.
        c.output = std::max(0.075f * rest, 86 * z);
        const float r = rest - c.output;
        c.generators = 0.33f * r;
        c.filter = 0.23f * r;
        c.effects = 0.17f * r;
        // The last share is the remainder, so the columns add up to r whatever the other fractions
        // are.
        c.modulation = r - c.generators - c.filter - c.effects;
        counted_output = c.output;
    } else {
        c.generators = 0.31f * rest;
        c.filter = 0.21f * rest;
        c.effects = 0.16f * rest;
        c.modulation = 0.25f * rest;
        c.output = rest - c.generators - c.filter - c.effects - c.modulation;
        // The minimum enters only the total; c.output keeps its plain remainder. At z = 1 and rest
        // 800 the output is 56 but counts as 64.
        counted_output = std::max(c.output, 64 * z);
    }
    c.gap = 2 * z;
    c.total = c.generators + c.filter + c.effects + c.modulation + counted_output + 4 * (2 * z) + 4 * (3 * z);
    return c;
}

float viewport_content_width() {
    const ImGuiViewport* view = ImGui::GetMainViewport();
    // Rounding the edges differs from rounding the width: from 0.02 to 100.04 the edges become
    // 0.03125 and 100.03125, so the width is 100, while 100.02 rounded alone would give 100.03125.
    return round32(view->WorkPos.x + view->WorkSize.x) - round32(view->WorkPos.x);
}

ImVec2 begin_editor_box(float width, float z) {
    const ImVec2 size(width, 264 * z);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + size.x, min.y + size.y);
    ImGui::Dummy(size);
    // Only the painting depends on visibility. The child below opens in any case, so that
    // end_editor_box has something to close.
    if (ImGui::IsRectVisible(min, max)) {
        ImDrawList* painter = ImGui::GetWindowDrawList();
        ui::paint_vertical_gradient(painter, min, max, IM_COL32(0x1a, 0x1c, 0x21, 255),
                                         IM_COL32(0x0d, 0x0e, 0x10, 255));
        ui::stroke_rect(painter, min, max, ui::colours::outline, 0, z, ui::StrokePlace::Inside);
        ui::paint_bevel_frame(painter, min, max, false, z);
    }
    // Taken after the Dummy has moved the cursor past the box and before it is set back inside.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(min.x + 4 * z, min.y + 4 * z));
    ImGui::BeginChild("frame_content", ImVec2(size.x - 8 * z, size.y - 8 * z), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    // Pushed inside the child, so it has to be popped before EndChild.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3 * z, 2 * z));
    return after;
}

void end_editor_box(ImVec2 after) {
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::SetCursorScreenPos(after);
}

// Takes its zoom from ui::panel_zoom, so set_panel_zoom must have run. Text wider than the box
// sticks out equally on both sides. The result tells whether the pointer is over the box.
bool fixed_caption(const char* text, float width) {
    const float z = ui::panel_zoom();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 box(width, 15 * z);
    ImGui::Dummy(box);
    ImFont* font = ImGui::GetFont();
    const ImVec2 extent = font->CalcTextSizeA(8 * z, 1e9f, 0.0f, text);
    ImGui::GetWindowDrawList()->AddText(font, 8 * z,
                                        ImVec2(at.x + (box.x - extent.x) * 0.5f, at.y + (box.y - extent.y) * 0.5f),
                                        ui::colours::muted_text, text);
    return ImGui::IsItemHovered();
}

void subtractive_editor_frame(InstrumentPanelArgs& args, Subtractive kind) {
    if (ui::has_current_window()) args.zoom = zoom_after_keys(args.zoom, args.detached, ui::input());
    {
        HeaderBarArgs bar{kind == Subtractive::PolySynth ? IM_COL32(0xff, 0x64, 0xb4, 255) : IM_COL32(0x50, 0xc8, 0x78, 255),
                          args.overrides, args.descriptors, args.command_tx, args.track, args.detached, args.zoom,
                          args.file_dialogs, args.file_picks, args.track_id, args.edits};
        ImGui::BeginGroup();
        if (kind == Subtractive::PolySynth) polysynth_header_bar(bar);
        else bass_synth_header_bar(bar);
        ImGui::EndGroup();
        ImGui::Dummy(ImVec2(0, 4));
    }
    ui::set_panel_zoom(args.zoom);
    const float z = ui::panel_zoom();
    devices::InstrumentParamContext ctx{args.overrides, args.descriptors, args.command_tx, args.track, {}, args.track_id, args.edits};

    ImGui::PushID(kind == Subtractive::PolySynth ? "polysynth_editor" : "bass_synth_editor");
    const ImVec2 after = begin_editor_box(editor_frame_width(viewport_content_width(), z), z);
    // Measured with the child open, so it is the width inside the box and not that of the window
    // around it.
    const ColumnWidths cols = column_widths(kind, ImGui::GetContentRegionAvail().x, z);

    const ImVec2 row_min = ImGui::GetCursorScreenPos();
    const ImVec2 row_max(row_min.x + cols.total, row_min.y + 48 * z);
    // The row's height is reserved before its controls are drawn over it. The cursor is later set
    // from below_row, so the page starts at the same height however tall the controls turn out.
    ImGui::Dummy(ImVec2(cols.total, 48 * z));
    if (ImGui::IsRectVisible(row_min, row_max)) {
        ui::paint_raised_panel(ImGui::GetWindowDrawList(), row_min, row_max, z);
    }
    const ImVec2 below_row = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(row_min.x + 3 * z, row_min.y + 3 * z));
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4 * z, 0));
    header_controls(ctx, kind, z);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    ImGui::SetCursorScreenPos(ImVec2(below_row.x, below_row.y + round32(2 * z)));

    if (kind == Subtractive::PolySynth) polysynth_page(ctx, cols);
    else bass_synth_page(ctx, cols);

    end_editor_box(after);
    ImGui::PopID();
}

}  // namespace plix::synth_panels
