/*
 * Lays out and draws the scratch deck's panel each frame: a header, the trim strip and the curve
 * editor, stacked inside a frame whose size is reserved before anything is drawn into it. The
 * effective zoom is fixed at the start of the frame, so zoom and detach changes made while drawing
 * show on the next one. Beside the drawing, the panel polls the engine for the track's playhead
 * cell without blocking and keeps it in temporary UI memory under the track's identity. An audio
 * file dropped on the finished panel only starts a load, which is completed elsewhere.
 */
#include "synth_panels/scratch_deck_panel.hpp"

#include "app/drag_label.hpp"
#include "rt/reply.hpp"
#include "synth_panels/scratch_curve_editor.hpp"
#include "synth_panels/scratch_deck_sample.hpp"
#include "synth_panels/scratch_trim_cards.hpp"
#include "ui/app_memory.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/painting.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>

namespace plix::synth_panels::scratch_deck {

namespace {

namespace colours = ui::colours;

constexpr ImU32 green = IM_COL32(76, 217, 100, 255);
constexpr ImU32 grey_text = IM_COL32(155, 160, 170, 255);
constexpr ImU32 bright_text = IM_COL32(235, 235, 240, 255);
constexpr ImU32 outline = IM_COL32(55, 58, 65, 255);
constexpr ImU32 header_fill = IM_COL32(24, 26, 30, 255);
constexpr ImU32 selected_fill = IM_COL32(48, 50, 56, 255);
constexpr ImU32 badge_fill = IM_COL32(38, 40, 46, 255);

using PlayheadCells = std::optional<std::pair<nodes::SharedUiState, nodes::SharedUiState>>;

// A share of the engine's own cell, not a copy of its value. The share count also tells
// ensure_playhead_handle whether anything else still holds the cell.
struct PlayheadHandle {
    std::shared_ptr<std::atomic<float>> cell;
};
// The engine's answer to the question for the cell, while it is on its way (shared: the panel's
// memory holds only copyable entries).
struct PlayheadQuestion {
    std::shared_ptr<rt::ReplyReceiver<PlayheadCells>> answer;
};

// Built from the track's identity and not its index, so an entry stays with its track when the
// index changes.
ImGuiID track_key(std::string_view text, const Uuid& track) {
    return ui::memory_id(fmt::format("{}#{}", text, track.to_string()));
}

// Rounds to the nearest 1/32: 10.02 × 32 = 320.64, which rounds to 321 and gives 10.03125.
float round_32(float v) { return std::round(v * 32.0f) / 32.0f; }

ImFont* font_at(float size) { return ui::current_window().shared().fonts.font(size); }

// Bold text is drawn twice half a point apart: it reads as strong whether or not the atlas holds a
// bold face.
void bold_text(std::string_view text, float size, ImU32 colour) {
    ImFont* font = font_at(size);
    const char* b = text.data();
    const char* e = b + text.size();
    const ImVec2 extent = font->CalcTextSizeA(size, 1e9f, 0.0f, b, e);
    // Read before the Dummy, which reserves the text's space and moves the cursor on.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(extent);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddText(font, size, at, colour, b, e);
    dl->AddText(font, size, ImVec2(at.x + 0.5f, at.y), colour, b, e);
}

// `width` arrives already zoomed, while the height of 18 is scaled here. The space is reserved
// before the visibility test, so a clipped badge still keeps its neighbours in place.
void header_badge(std::string_view text, float width, float z) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + 18 * z);
    ImGui::Dummy(ImVec2(width, 18 * z));
    if (!ImGui::IsRectVisible(min, max)) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, badge_fill, ui::corner_radius(1));
    ui::stroke_rect(dl, min, max, outline, 1, z, ui::StrokePlace::Inside);
    const float size = 8.5f * z;
    ImFont* font = font_at(size);
    const ImVec2 extent = font->CalcTextSizeA(size, 1e9f, 0.0f, text.data(), text.data() + text.size());
    dl->AddText(font, size, ImVec2(min.x + (width - extent.x) * 0.5f, min.y + (18 * z - extent.y) * 0.5f), grey_text,
                text.data(), text.data() + text.size());
}

// Hovered and pressed colours equal the resting ones, so only the selection changes the look. The
// five colours pushed must match the count popped below.
bool mode_button(const char* text, bool selected) {
    ImGui::PushFont(font_at(11));
    ImGui::PushStyleColor(ImGuiCol_Text, selected ? green : grey_text);
    ImGui::PushStyleColor(ImGuiCol_Button, selected ? selected_fill : header_fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, selected ? selected_fill : header_fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, selected ? selected_fill : header_fill);
    ImGui::PushStyleColor(ImGuiCol_Border, selected ? green : outline);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    const bool clicked = ImGui::Button(text);
    ui::log_last_item(text);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(5);
    ImGui::PopFont();
    return clicked;
}

// A plain button placed with its right edge at `right`; returns the click and moves `right` left.
bool right_button(const std::string& text, float& right, float spacing) {
    // The last argument leaves out everything from "##" on, so an id suffix adds no width to the
    // button.
    const float w = ImGui::CalcTextSize(text.c_str(), nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
    // `right` is the running edge: with right 500, a width of 60 and spacing 4, the button starts
    // at 440 and the next one ends at 436. The first call therefore places the rightmost button.
    right -= w;
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(right, ImGui::GetCursorScreenPos().y));
    right -= spacing;
    return ui::button(text.c_str());
}

void header_row(DeckContext& ctx, float z, float width, bool& detached, float& zoom) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + 32 * z);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (ImGui::IsRectVisible(min, max)) {
        dl->AddRectFilled(min, max, header_fill);
        ui::stroke_rect(dl, min, max, outline, 0, 1.0f, ui::StrokePlace::Inside);
    }
    const ImVec2 inner_min(min.x + 3 * z, min.y + 3 * z);
    const ImVec2 inner_max(max.x - 3 * z, max.y - 3 * z);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4 * z, 0));
    ImGui::SetCursorScreenPos(inner_min);
    ImGui::BeginGroup();

    bold_text(fmt::format("{} SOLARIS Scratch Deck", ui::icons::text(ui::icons::record)), 13 * z, bright_text);
    ImGui::SameLine(0, 6);
    {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // The divider is only painted, which takes no layout space; this one-point item holds its
        // place and gives the row its full inner height.
        ImGui::Dummy(ImVec2(1, inner_max.y - inner_min.y));
        ui::line(dl, at, ImVec2(at.x, inner_max.y), outline, 1.0f);
    }
    ImGui::SameLine(0, 6);
    header_badge("Mono deck", 68 * z, z);
    ImGui::SameLine();
    header_badge("12 curves", 64 * z, z);
    ImGui::SameLine();
    ImGui::Dummy(ImVec2(round_32(4 * z), 1));
    ImGui::SameLine();
    ui::label_sized("MODE", 10, grey_text);
    ImGui::SameLine();

    const auto found = ctx.params.find(play_mode_param);
    // A missing parameter means Bank. The negated comparison makes 0.5 and above Transpose, and a
    // NaN as well.
    const bool transpose = found != ctx.params.end() && !(found->second < 0.5f);
    const bool bank_clicked = mode_button("Bank", !transpose);
    ImGui::SameLine();
    const bool transpose_clicked = mode_button("Transpose", transpose);
    // Only a click on the mode not in force counts, so pressing the selected button again sends no
    // value and records no edit.
    if ((bank_clicked && transpose) || (transpose_clicked && !transpose)) {
        devices::InstrumentParamContext owner{ctx.params, ctx.descriptors, ctx.command_tx, ctx.track, {}, ctx.track_id, ctx.edits};
        devices::choose_value(owner, play_mode_param, transpose ? 0.0f : 1.0f);
    }

    // From here the buttons are laid from the right edge inwards, so the order of the calls is the
    // reverse of the order on screen.
    float right = inner_max.x;
    const float spacing = 4 * z;
    if (detached) {
        if (right_button(ui::icons::text(0xE310) + "##deck_zoom_in", right, spacing))
            zoom = std::min(zoom + 0.1f, 4.0f);
        if (right_button(ui::icons::text(0xE30E) + "##deck_zoom_out", right, spacing))
            zoom = std::max(zoom - 0.1f, 0.5f);
        if (right_button(fmt::format("{}  Attach", ui::icons::text(0xE5DC)), right, spacing)) detached = false;
    } else {
        if (right_button(fmt::format("{}  Detach", ui::icons::text(0xE5DE)), right, spacing)) detached = true;
    }

    ImGui::EndGroup();
    ImGui::PopStyleVar();
    // Returns to the left edge at the header's full height, whatever height its contents took. The
    // empty item makes the enclosing group take in that position, as moving the cursor alone does
    // not.
    ImGui::SetCursorScreenPos(ImVec2(min.x, max.y));
    ImGui::Dummy(ImVec2(width, 0));
}

// The row of the trim strip's four cards, at the widths the panel's width gives them.
void trim_row(DeckContext& ctx, float z, float width) { trim_strip(ctx, trim_columns(width, z), z); }

// The area's 206 units are reserved first and the cursor is put back to `after` at the end, so
// nothing the editor draws can shift the layout that follows.
void curve_editor_area(DeckContext& ctx, float z, float width) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + 206 * z);
    ImGui::Dummy(ImVec2(width, 206 * z));
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (ImGui::IsRectVisible(min, max)) {
        ui::paint_drop_shadow(dl, min, max, z);
        ui::paint_panel_background(dl, min, max, z);
    }
    const ImVec2 inner_min(min.x + 2 * z, min.y + 2 * z);
    const ImVec2 inner_max(max.x - 2 * z, max.y - 2 * z);
    ImGui::SetCursorScreenPos(inner_min);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2 * z, 2 * z));
    // Calling this again in the same frame does no harm: it returns at once while a shared cell is
    // held, or else looks at the pending question once more.
    ensure_playhead_handle(ctx.command_tx, ctx.track, ctx.track_id);
    // The editor's toolbar opens with its own "CURVE EDITOR" title: the area writes none, or the
    // words would stand twice.
    // A child of the area's size, so that the editor lays its plot out in the room left.
    if (ImGui::BeginChild("curve_editor_area", ImVec2(inner_max.x - inner_min.x, inner_max.y - inner_min.y), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground)) {
        curve_editor::EditorContext editor{ctx.params, ctx.command_tx, ctx.track, ctx.file_dialogs, ctx.file_picks,
                                           ctx.saved_state, ctx.track_id, ctx.curve_steps};
        curve_editor::curve_editor(editor);
    }
    // EndChild is due even when BeginChild returned false, so it stands outside the condition.
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::SetCursorScreenPos(after);
}

// Each key press carries its own modifiers, so a shortcut still counts when Ctrl or Command is no
// longer down in the frame's overall state.
bool ctrl_held() {
    const auto& in = ui::input();
    if (in.modifiers.ctrl || in.modifiers.command) return true;
    return std::any_of(in.key_presses.begin(), in.key_presses.end(),
                       [](const frame_io::KeyPress& k) { return k.modifiers.ctrl || k.modifiers.command; });
}

// Presses are gathered into flags, so several presses of one key within a frame change the zoom by
// a single step.
void zoom_keys(float& zoom) {
    if (!ctrl_held()) return;
    bool plus = false, minus = false, reset = false;
    for (const auto& k : ui::input().key_presses) {
        plus |= k.key == SDLK_EQUALS;
        minus |= k.key == SDLK_MINUS;
        reset |= k.key == SDLK_0;
    }
    zoom = zoom_after_keys(zoom, plus, minus, reset);
}

void deck_panel_body(DeckContext& ctx, float z, bool& detached, float& zoom) {
    ensure_playhead_handle(ctx.command_tx, ctx.track, ctx.track_id);
    // Changes the caller's `zoom` but not `z`, so the whole of this frame is drawn at one scale.
    if (detached) zoom_keys(zoom);
    ui::set_panel_zoom(z);

    const float content = ImGui::GetWindowContentRegionMax().x - ImGui::GetWindowContentRegionMin().x;
    const PanelSize size = panel_size(round_32(content), z);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + size.width, min.y + size.height);
    // Reserves the whole panel as one item before the rows are laid over it. This gives the group
    // in deck_panel at least the panel's size, which the drop area is then taken from.
    ImGui::Dummy(ImVec2(size.width, size.height));
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (ImGui::IsRectVisible(min, max)) {
        ui::paint_vertical_gradient(dl, min, max, IM_COL32(26, 28, 33, 255), IM_COL32(13, 14, 16, 255));
        ui::stroke_rect(dl, min, max, outline, 0, z, ui::StrokePlace::Inside);
        ui::paint_bevel_frame(dl, min, max, false, z);
    }

    const ImVec2 inner_min(min.x + 4 * z, min.y + 4 * z);
    const ImVec2 inner_max(max.x - 4 * z, max.y - 4 * z);
    ImGui::SetCursorScreenPos(inner_min);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3 * z, 2 * z));
    ImGui::BeginGroup();
    // The panel's width less the 4-unit margin on both sides; all three rows share it.
    const float row_width = inner_max.x - inner_min.x;
    header_row(ctx, z, row_width, detached, zoom);
    trim_row(ctx, z, row_width);
    curve_editor_area(ctx, z, row_width);
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    // Leaves the cursor below the reserved panel, however far down the rows reached.
    ImGui::SetCursorScreenPos(after);
}

// An audio file dragged over the panel is highlighted and, when let go, loaded into the deck;
// whether it decodes is the loader's to say. Other payloads are neither shown nor taken.
void drop_onto(DeckContext& ctx, ImVec2 min, ImVec2 max) {
    // Only looked at here: the payload is not taken until a button is released over the panel, so
    // passing across it leaves the drag intact. Index 0 is the audio file alternative, the one the
    // std::get below relies on.
    const auto payload = app::get_drag_payload();
    if (!payload || payload->index() != 0) return;
    const ImVec2 p = ImGui::GetIO().MousePos;
    if (p.x < min.x || p.x > max.x || p.y < min.y || p.y > max.y) return;
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    fg->AddRectFilled(min, max, IM_COL32(76, 217, 100, 28), ui::corner_radius(6));
    ui::stroke_rect(fg, min, max, green, 6, 1.5f, ui::StrokePlace::Inside);
    bool released = false;
    for (int b = 0; b < 3; ++b) released |= ImGui::IsMouseReleased(b);
    if (!released) return;
    auto taken = app::take_drag_payload();
    if (!taken || taken->index() != 0) return;
    // Returns without waiting for the file. The samples reach the deck when finish_sample_loads
    // picks up the job's result.
    start_sample_load(ctx.track_id, std::get<app::drag::AudioFile>(*taken).path);
}

}  // namespace

// The limits apply to the width before zoom. At zoom 2 a window 1500 wide gives 750 × 2 = 1500,
// but one 1000 wide gives 500, raised to 720, so the panel is 1440 wide and exceeds the window.
// The height depends on the zoom alone.
PanelSize panel_size(float window_width, float z) {
    return {std::clamp(window_width / z, 720.0f, 1280.0f) * z, 458.0f * z};
}

// The 9 units taken off are the three gaps of 3 between four cards. At zoom 1 with 1272 available,
// a is 1263 and the columns are about 322, 227, 278 and 436, the last taking the remainder. The
// minimums win over fitting: they add up to 1048, so with less than 1057 available the row comes
// out wider than the space given.
std::array<float, 4> trim_columns(float available, float z) {
    const float a = available - 9 * z;
    const float c1 = std::clamp(0.255f * a, 292 * z, 336 * z);
    const float c2 = std::clamp(0.18f * a, 208 * z, 228 * z);
    const float c3 = std::clamp(0.22f * a, 248 * z, 282 * z);
    return {c1, c2, c3, std::max(a - c1 - c2 - c3, 300 * z)};
}

// The steps apply in order and the reset comes last, so it wins over the others. Plus and minus
// together cancel out except at a limit: from 4.0 the plus is capped and the minus leaves 3.9.
float zoom_after_keys(float zoom, bool plus, bool minus, bool reset) {
    if (plus) zoom = std::min(zoom + 0.1f, 4.0f);
    if (minus) zoom = std::max(zoom - 0.1f, 0.5f);
    if (reset) zoom = 1.0f;
    return zoom;
}

// Moves through three states over successive frames: nothing held, a question pending, a cell
// held. Question and cell share one key and differ by type, and the question is removed before the
// cell is stored.
void ensure_playhead_handle(commands::CommandSender& command_tx, std::uint64_t track, const Uuid& track_id) {
    auto& memory = ui::memory();
    const ImGuiID key = track_key("scratch_deck_playhead_handle", track_id);
    if (const auto* held = memory.get_temp<PlayheadHandle>(key)) {
        // Held by the panel alone: the deck that wrote it is gone, so the new one's cell is asked for.
        if (held->cell.use_count() > 1) return;
        memory.remove<PlayheadHandle>(key);
    }
    // The frame never waits for the engine: the question asked is looked at again on the frames
    // after, and asked anew only once it was answered without a cell or dropped.
    if (auto* asked = memory.get_temp<PlayheadQuestion>(key)) {
        rt::RecvError why = rt::RecvError::empty;
        auto got = asked->answer->try_recv(&why);
        // `empty` means the answer is still on its way. Any other failure means none will come, so
        // the question is dropped and a new one is sent further down in this same call.
        if (!got && why == rt::RecvError::empty) return;
        memory.remove<PlayheadQuestion>(key);
        if (got && *got && (*got)->first) {
            // The cast shares ownership with the engine's pointer, which the use_count test above
            // depends on. It is unchecked: the first of the pair has to be an atomic float.
            memory.insert_temp(key, PlayheadHandle{std::static_pointer_cast<std::atomic<float>>((*got)->first)});
            return;
        }
    }
    auto [tx, rx] = rt::reply_channel<PlayheadCells>();
    // A true result is a refusal. Nothing is stored then, so the next call starts afresh.
    if (command_tx.try_send(commands::cmd::GetImageSynthState{std::move(tx), track})) return;
    memory.insert_temp(key, PlayheadQuestion{std::make_shared<rt::ReplyReceiver<PlayheadCells>>(std::move(rx))});
}

std::optional<float> playhead_position(const Uuid& track) {
    const auto* held = ui::memory().get_temp<PlayheadHandle>(track_key("scratch_deck_playhead_handle", track));
    if (!held || !held->cell) return std::nullopt;
    // Relaxed order is enough, as the position is a lone number and no other data is read on the
    // strength of it.
    return held->cell->load(std::memory_order_relaxed);
}

void deck_panel(DeckContext& ctx, bool& detached, float& zoom) {
    // Attached, the panel is drawn at zoom 1 while the caller's zoom is kept for the next time it
    // is detached.
    const float z = detached ? zoom : 1.0f;
    ImGui::PushID("scratch_deck");
    ImGui::BeginGroup();
    deck_panel_body(ctx, z, detached, zoom);
    ImGui::EndGroup();
    ImGui::PopID();
    // The item rectangle read here is that of the group just ended, so no other item may be
    // submitted in between.
    drop_onto(ctx, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

}  // namespace plix::synth_panels::scratch_deck
