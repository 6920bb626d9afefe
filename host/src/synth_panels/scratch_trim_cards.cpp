/*
 * Lays out one row of four cards each frame and turns pointer input on them into parameter edits.
 * The window is not stored here: trim_window derives it from the parameter map within the sample's
 * bounds, the strip draws it, dragged_window works out the next one, and drag_instrument_values
 * receives the result as an anchor and a range value. The jog value and the recorder's state are
 * held between frames in UI memory under the track's id. The cards run from left to right, and
 * each restores the layout cursor when done, so their contents cannot shift one another.
 */
#include "synth_panels/scratch_trim_cards.hpp"

#include "frame_io/drawn_cursor.hpp"
#include "synth_panels/instrument_drags.hpp"
#include "synth_panels/scratch_curve_editor.hpp"
#include "synth_panels/scratch_deck_sample.hpp"
#include "synth_panels/scratch_recorder.hpp"
#include "synth_panels/scratch_turntable.hpp"
#include "synths/scratch_deck/scratch_deck.hpp"
#include "ui/app_memory.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "ui/widgets.hpp"

#include <filesystem>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <tuple>

namespace plix::synth_panels::scratch_deck {

namespace {

namespace cmd = commands::cmd;

constexpr ImU32 dark_fill = IM_COL32(0x10, 0x11, 0x14, 255);
constexpr ImU32 outline = IM_COL32(0x37, 0x3a, 0x41, 255);
constexpr ImU32 green = IM_COL32(0x4c, 0xd9, 0x64, 255);
constexpr ImU32 red = IM_COL32(0xff, 0x3b, 0x30, 255);
constexpr ImU32 card_title = IM_COL32(0xeb, 0xeb, 0xf0, 255);
constexpr ImU32 grey_label = IM_COL32(0x9b, 0xa0, 0xaa, 255);
constexpr ImU32 grey_text = IM_COL32(155, 160, 170, 255);
constexpr ImU32 bright_text = IM_COL32(235, 235, 240, 255);
// Seconds. It is the floor for the window's length and also for the source length, which keeps
// divisions by the source length away from zero.
constexpr float min_window = 0.02f;
// In points and not scaled by the panel zoom, unlike the cards around it.
constexpr float strip_height = 56.0f;
// Reach to each side of a handle's line, so a full grab zone is 28 points wide.
constexpr float handle_half = 14.0f;

// Built from the track's id and not its position, so the stored value follows a track that moves
// in the list.
ImGuiID track_key(std::string_view text, const Uuid& track) {
    return ui::memory_id(fmt::format("{}#{}", text, track.to_string()));
}

// Rounds to the nearest 1/32 point: 3.3 becomes 106/32 = 3.3125.
float snap(float v) { return std::round(v * 32.0f) / 32.0f; }

// Keeps an absent parameter apart from one set to 0, so that each caller can choose its own
// default.
std::optional<float> param(const std::map<std::uint32_t, float>& params, std::uint32_t id) {
    const auto found = params.find(id);
    return found == params.end() ? std::nullopt : std::optional<float>(found->second);
}

ImFont* font_at(float size) { return ui::current_window().shared().fonts.font(size); }

// Strong text is drawn twice half a point apart: it reads as strong whether or not the atlas holds
// a bold face.
void strong_text(std::string_view text, float size, ImU32 colour) {
    ImFont* font = font_at(size);
    const char* b = text.data();
    const char* e = b + text.size();
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, b, e);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Text put straight on the draw list takes no part in layout, so an empty item of the same
    // size reserves its place and moves the cursor on.
    ImGui::Dummy(extent);
    ui::log_last_item(text);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddText(font, size, at, colour, b, e);
    dl->AddText(font, size, ImVec2(at.x + 0.5f, at.y), colour, b, e);
}

void tooltip(const char* text) {
    // Tests the item submitted last, so the call has to come before any further widget. The "%s"
    // format keeps percent signs in the text literal.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// One card: a raised panel of the given width and 206z high whose contents flow top to bottom
// inside it, clipped to it. `body` gets the inner right edge and bottom.
template <class Body>
void card(const char* title, float width, float z, Body&& body) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + 206 * z);
    // Reserves the whole card before its contents are drawn, so the space it takes does not depend
    // on what the body holds.
    ImGui::Dummy(ImVec2(width, 206 * z));
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Only the painting is skipped off screen. The body below still runs, so its widgets and the
    // state they keep carry on.
    if (ImGui::IsRectVisible(min, max)) {
        ui::paint_drop_shadow(dl, min, max, z);
        ui::paint_panel_background(dl, min, max, z);
    }
    const ImVec2 inner_min(min.x + 2 * z, min.y + 2 * z);
    const ImVec2 inner_max(max.x - 2 * z, max.y - 2 * z);
    ImGui::PushClipRect(inner_min, inner_max, true);
    ImGui::SetCursorScreenPos(inner_min);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2 * z, 2 * z));
    // The title scopes the widget ids, so equal labels in two cards do not collide.
    ImGui::PushID(title);
    ImGui::BeginGroup();
    strong_text(title, 9 * z, card_title);
    body(inner_max);
    ImGui::EndGroup();
    ImGui::PopID();
    ImGui::PopStyleVar();
    ImGui::PopClipRect();
    // Back to the place below the reserved card, however far down the body moved the cursor.
    ImGui::SetCursorScreenPos(after);
}

void space(float height) { ImGui::Dummy(ImVec2(0, snap(height))); }

void waveform_strip(DeckContext& ctx, float right) {
    const auto samples = waveform(ctx.track_id);
    // The samples are interleaved in pairs, left then right, so a frame is two floats.
    const std::size_t frames = samples->size() / 2;
    const TrimWindow w = trim_window(ctx.params, frames, engine_sample_rate());
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // At least one point, because the width is a divisor both for the bars and for turning pointer
    // places into seconds.
    const float width = std::max(right - min.x, 1.0f);
    const ImVec2 max(min.x + width, min.y + strip_height);
    ImGui::Dummy(ImVec2(width, strip_height));
    // Kept because the grab zones further down move the cursor back onto the strip.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    const float middle = (min.y + max.y) * 0.5f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, dark_fill, ui::corner_radius(4));
    ui::stroke_rect(dl, min, max, outline, 4, 1.0f, ui::StrokePlace::Inside);
    ui::line(dl, ImVec2(min.x + 2, middle), ImVec2(max.x - 2, middle), outline, 1.0f);

    if (samples->size() >= 4) {
        const auto bars = static_cast<std::size_t>(std::max(std::floor(width), 1.0f));
        // Frames behind each one-point bar: 96000 frames on a 400-point strip give 240, so bar 0
        // covers frames 0 to 239. The floor of 1 keeps a bar from covering less than a frame.
        const double per_bar = std::max(static_cast<double>(frames) / std::max(width, 1.0f), 1.0);
        const float* s = samples->data();
        for (std::size_t i = 0; i < bars; ++i) {
            const auto f0 = static_cast<std::size_t>(std::floor(static_cast<double>(i) * per_bar));
            const std::size_t f1 =
                std::min(static_cast<std::size_t>(std::floor(static_cast<double>(i + 1) * per_bar)), frames);
            // With fewer frames than points the later bars have nothing to show: for 100 frames on
            // 400 points, bar 100 gets f0 = 100 and f1 = 100. Without the skip the next line would
            // read past the end of the samples.
            if (f0 >= f1) continue;
            // Both channels are averaged, and the first frame seeds the minimum and the maximum.
            float lo = (s[2 * f0] + s[2 * f0 + 1]) * 0.5f, hi = lo;
            for (std::size_t f = f0 + 1; f < f1; ++f) {
                const float v = (s[2 * f] + s[2 * f + 1]) * 0.5f;
                lo = std::min(lo, v), hi = std::max(hi, v);
            }
            // Comparisons with a NaN are false, so a NaN in the bar's first frame stays in both
            // values and ends up here, as does an infinity from any of its frames. Clamping would
            // not remove the NaN.
            if (!std::isfinite(lo) || !std::isfinite(hi)) continue;
            lo = std::clamp(lo, -1.0f, 1.0f), hi = std::clamp(hi, -1.0f, 1.0f);
            const float x = min.x + static_cast<float>(i);
            // Screen y grows downwards, so the peak is subtracted from the middle. A full-scale
            // value reaches 0.45 * 56 = 25.2 points from it, which leaves 2.8 points of margin.
            ui::line(dl, ImVec2(x, middle - hi * 0.45f * strip_height), ImVec2(x, middle - lo * 0.45f * strip_height),
                          IM_COL32(200, 210, 220, 90), 1.0f);
        }
    }

    // Second 1 of a 4-second sample lands 100 points into a 400-point strip. time_at below is the
    // inverse.
    const auto x_of = [&](float seconds) { return min.x + std::clamp(seconds / w.source, 0.0f, 1.0f) * width; };
    const float x0 = x_of(w.start), x1 = x_of(w.end());
    dl->AddRectFilled(ImVec2(x0, min.y), ImVec2(x1, max.y), IM_COL32(76, 217, 100, 28));

    // A handle's zone stays on the strip: past its ends it would reach over the card's edge (onto
    // the next card's jog on the right). A handle follows the pointer from where it was grabbed, so
    // a press anywhere in its zone moves nothing.
    const auto zone = [&](const char* key, float from, float to) {
        from = std::clamp(from, min.x, max.x);
        to = std::clamp(to, min.x, max.x);
        // The band's two edges cross when the window is narrower than 28 points, hence the smaller
        // one as the left side and the absolute difference as the width.
        ImGui::SetCursorScreenPos(ImVec2(std::min(from, to), min.y));
        // ImGui does not accept an invisible button of zero width.
        const float zone_width = std::max(std::abs(to - from), 1.0f);
        ImGui::PushID(static_cast<int>(ctx.track));
        ImGui::InvisibleButton(key, ImVec2(zone_width, strip_height));
        ImGui::PopID();
        ui::log_last_item(key);
        // These calls describe the last item, so they are read here, before the next zone is
        // submitted.
        return std::tuple{ImGui::IsItemHovered(), ImGui::IsItemActive(), ImGui::IsItemActivated(), ImGui::GetItemID(),
                          ImGui::IsItemDeactivated()};
    };
    // The band goes first because ImGui gives an overlapped spot to the item submitted earlier.
    // With lines at 100 and 110 the band covers 96 to 114, which leaves 86 to 96 to the start
    // handle and 114 to 124 to the end handle, so all three can still be grabbed.
    const auto [body_hover, body_drag, body_pressed, body_id, body_released] =
        zone("scratch_deck_trim_body", x0 + handle_half, x1 - handle_half);
    // Read while the band is still the last item.
    const bool body_double = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0);
    const auto [start_hover, start_drag, start_pressed, start_id, start_released] =
        zone("scratch_deck_trim_start", x0 - handle_half, x0 + handle_half);
    const auto [end_hover, end_drag, end_pressed, end_id, end_released] =
        zone("scratch_deck_trim_end", x1 - handle_half, x1 + handle_half);
    if (start_hover || end_hover || start_drag || end_drag) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    else if (body_hover) frame_io::set_drawn_cursor(frame_io::DrawnCursor::Grab);

    const float px = ImGui::GetIO().MousePos.x;
    // Where the pointer held the handle, from the handle's line, kept from the press on.
    const auto grabbed_at = [px](ImGuiID id, bool pressed, float line) {
        // A press at 103 on a line at 100 keeps 3, so a pointer at 153 later puts the line at 150.
        // The item's id is the key, which keeps the two handles apart.
        ImGuiStorage* kept = ImGui::GetStateStorage();
        if (pressed) kept->SetFloat(id, px - line);
        return kept->GetFloat(id, 0.0f);
    };
    // A pointer beyond either end of the strip counts as that end, so the result stays within 0
    // and the source length.
    const auto time_at = [&](float x) { return std::clamp((x - min.x) / width, 0.0f, 1.0f) * w.source; };
    std::optional<TrimWindow> edited;
    // A handle held still produces no edit.
    const bool moved = ImGui::GetIO().MouseDelta.x != 0.0f;
    // Runs every frame for both handles, so the offset is already stored on the frame of the
    // press, before a drag uses it.
    const auto grab_start = grabbed_at(start_id, start_pressed, x0), grab_end = grabbed_at(end_id, end_pressed, x1);
    if (start_drag && moved) edited = dragged_window(w, TrimDrag::Start, time_at(px - grab_start));
    else if (end_drag && moved) edited = dragged_window(w, TrimDrag::End, time_at(px - grab_end));
    // The handles take an absolute time, while the band takes this frame's movement: 10 points on
    // a 400-point strip over 4 seconds shift it by 0.1 s.
    if (body_drag) edited = dragged_window(w, TrimDrag::Band, ImGui::GetIO().MouseDelta.x / width * w.source);
    // Stays empty unless a drag really changes the window, so pushing the band against an end
    // yields no values. A double click replaces whatever a drag put here.
    devices::ChosenValues window;
    if (edited && (std::abs(edited->start - w.start) > FLT_EPSILON || std::abs(edited->length - w.length) > FLT_EPSILON))
        window = {{anchor_param, std::max(edited->start, 0.0f)}, {range_param, std::max(edited->length, min_window)}};
    const ImVec2 p = ImGui::GetIO().MousePos;
    // Covers the parts of the strip outside the band, where body_double is not set.
    const bool on_strip = p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && ImGui::IsWindowHovered();
    // The whole sample.
    if (ImGui::IsMouseDoubleClicked(0) && (on_strip || body_double))
        window = {{anchor_param, 0.0f}, {range_param, std::max(w.source, min_window)}};
    // The three zones move one window: a drag of any of them is one step of both its ends, at its
    // release; a double click beside them one step at once.
    devices::InstrumentParamContext owner{ctx.params, ctx.descriptors, ctx.command_tx, ctx.track, {}, ctx.track_id, ctx.edits};
    // The band's id stands for the gesture whichever zone was pressed, and the press and release
    // edges of all three are merged to match.
    const devices::GestureEdges edges{body_id, body_pressed || start_pressed || end_pressed,
                                      body_released || start_released || end_released};
    // The values before the edits are the window as it stood at the start of this frame.
    drag_instrument_values(owner, edges, body_drag || start_drag || end_drag,
                           {{anchor_param, w.start}, {range_param, w.length}}, window);

    // Drawn after the zones so that the colour reflects this frame's hover. The position still
    // comes from the window before the edit, so a dragged line follows on the next frame.
    const auto handle = [&](float x, bool lit) {
        const ImU32 c = lit ? red : green;
        ui::line(dl, ImVec2(x, min.y), ImVec2(x, max.y), c, 2.0f);
        for (const float y : {min.y + 5, max.y - 5}) {
            ui::fill_circle(dl, ImVec2(x, y), 4, c);
            dl->AddCircle(ImVec2(x, y), 4, dark_fill, 16, 1.0f);
        }
    };
    handle(x0, start_hover || start_drag);
    handle(x1, end_hover || end_drag);
    if (body_hover)
        ImGui::SetTooltip("%s", "Set the start and end of the sample window the scratch curve plays through. Drag either "
                                "handle for fine trim, drag the band to shift the window while keeping its length, or "
                                "double-click to cover the whole sample.");
    // The zones left the cursor on the strip, and the readout belongs below it.
    ImGui::SetCursorScreenPos(after);
    // The window is derived again from the map for the figures, not taken from the values read
    // before the edits.
    trim_header(trim_window(ctx.params, frames, engine_sample_rate()), right);
}

void gesture_plot(const recorder::ScratchRecorder& r, float right) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // A card narrower than 220 points does not shrink the plot; the card's clipping cuts off the
    // rest.
    const float width = std::clamp(right - min.x, 220.0f, 560.0f);
    const float height = 50.0f;
    const ImVec2 max(min.x + width, min.y + height);
    ImGui::Dummy(ImVec2(width, height));
    const float middle = (min.y + max.y) * 0.5f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, dark_fill, ui::corner_radius(4));
    ui::stroke_rect(dl, min, max, outline, 4, 1.0f, ui::StrokePlace::Inside);
    ui::line(dl, ImVec2(min.x + 2, middle), ImVec2(max.x - 2, middle), outline, 1.0f);
    std::vector<ImVec2> line;
    line.reserve(r.points.size());
    // Horizontal place is the share of the gesture's length, and positive positions rise above the
    // middle line. Clamping keeps stray points inside the frame.
    for (const auto& p : r.points)
        line.emplace_back(min.x + std::clamp(p.u, 0.0f, 1.0f) * width,
                          middle - std::clamp(p.q, -1.0f, 1.0f) * 0.45f * height);
    // The flags are 0, so the line stays open and its last point is not joined to the first.
    dl->AddPolyline(line.data(), static_cast<int>(line.size()), green, 0, 1.6f);
}

void voice_capture_card(DeckContext& ctx, float right) {
    ui::caption_label_bright("VOICE");
    knob_row(ctx, voice_knobs);
    // A rule with 6 points of room, less the item spacing around it.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ui::line(ImGui::GetWindowDrawList(), ImVec2(at.x, at.y + 1), ImVec2(right, at.y + 1), outline, 1.0f);
    ImGui::Dummy(ImVec2(0, 2));
    ui::caption_label_bright("CAPTURE / WINDOW");
    // Loaded here and not at the top of the strip, so anything the platter card stored for this
    // track earlier in the frame is included. The row then works on this copy, which has to be
    // stored again for its clicks to last.
    auto state = recorder::load_state(ctx.track_id);
    recorder::recorder_ui(state, ctx, right);
    // A line needs two points, so shorter curves get no plot.
    if (state.state == recorder::RecorderState::Preview && state.points.size() >= 2) gesture_plot(state, right);
    recorder::store_state(ctx.track_id, state);
    recorder::end_finished_preview(state, ctx);
    knob_row(ctx, window_knobs);
}

// The twelve slots in three rows of four; a click makes a slot the active one.
void bank_slots(DeckContext& ctx) {
    // Read once, so the three rows mark the same slot even if a click in one of them changes the
    // parameter.
    const std::uint8_t active = recorder::active_slot(ctx.params);
    for (int row = 0; row < 3; ++row) {
        devices::InstrumentParamContext owner{ctx.params, ctx.descriptors, ctx.command_tx, ctx.track, {}, ctx.track_id, ctx.edits};
        curve_editor::gesture_picker_row(row, active, curve_editor::PickerGeometry{}, owner);
        space(2);
    }
}

// The key holds no track, which makes it a single place shared by all decks: a new request
// overwrites one still waiting.
ImGuiID generation_request_id() { return ui::memory_id("scratch_deck_generation_request"); }

}  // namespace

// The order matters: the source bounds the start, and both bound the length. With a 4-second
// source, an anchor of 3.5 and a range of 2 give start 3.5 and length 0.5, so the window ends at
// 4.
TrimWindow trim_window(const std::map<std::uint32_t, float>& params, std::size_t frames, float rate) {
    TrimWindow w;
    // No frames give a source of 0.02 s, and then start 0 and length 0.02. The rate is held at 1
    // or more so that a zero rate cannot divide.
    w.source = std::max(static_cast<float>(frames) / std::max(rate, 1.0f), min_window);
    w.start = std::clamp(param(params, anchor_param).value_or(0.0f), 0.0f, std::max(w.source - min_window, 0.0f));
    // Without a stored range the window takes the first two seconds, or the whole sample if it is
    // shorter.
    const float length = param(params, range_param).value_or(std::min(w.source, 2.0f));
    w.length = std::clamp(length, min_window, std::max(w.source - w.start, min_window));
    return w;
}

// Returns a changed copy and leaves the given window alone, so a caller can compare the two to see
// whether anything moved.
TrimWindow dragged_window(const TrimWindow& w, TrimDrag what, float value) {
    TrimWindow out = w;
    const float end = w.end();
    switch (what) {
        case TrimDrag::Start:
            // The end stays put and the start stops 0.02 s before it: for a window from 1 to 3, a
            // pointer at 2.995 gives start 2.98 and length 0.02.
            out.start = std::min(std::max(end - min_window, 0.0f), std::max(value, 0.0f));
            out.length = std::max(end - out.start, min_window);
            break;
        case TrimDrag::End: {
            // std::clamp needs its lower bound to be no greater than the upper one. Both bounds
            // are built to hold that even when the start lies within 0.02 s of the source's end.
            const float lo = std::min(w.start + min_window, w.source);
            const float new_end = std::clamp(value, lo, std::max(w.source, lo));
            out.length = std::max(new_end - w.start, min_window);
            break;
        }
        case TrimDrag::Band:
            // The length is kept and only the start is limited: a window from 1 to 3 in a 4-second
            // source, moved by 1.5, stops at start 2.
            out.start = std::clamp(w.start + value, 0.0f, std::max(w.source - w.length, 0.0f));
            break;
    }
    return out;
}

void trim_header(const TrimWindow& w, float right_edge) {
    ImGui::BeginGroup();
    strong_text("TRIM", 11, grey_text);
    ImGui::SameLine(0, 4);
    ui::label_sized(fmt::format("start {:.3f}s  \u00b7  end {:.3f}s  \u00b7  length {:.3f}s  \u00b7  source {:.3f}s",
                                w.start, w.end(), w.length, w.source),
                    10, grey_text);
    // The hint takes what room the figures leave; on a narrow card it yields to them.
    const char* hint = "drag handles \u00b7 drag band \u00b7 double-click to reset";
    const float hint_width = ui::text_size(10, hint).x;
    ImGui::SameLine();
    // The place right after the figures, the leftmost at which the hint can begin without covering
    // them.
    const float x = ImGui::GetCursorScreenPos().x;
    if (right_edge - hint_width >= x) {
        ImGui::SetCursorScreenPos(ImVec2(right_edge - hint_width, ImGui::GetCursorScreenPos().y));
        ui::label_sized(hint, 10, grey_text);
    } else {
        // An empty item uses up the pending SameLine, so that whatever follows does not land on
        // this line.
        ImGui::Dummy(ImVec2(0, 0));
    }
    ImGui::EndGroup();
}

void sample_controls(DeckContext& ctx, float right_edge) {
    ImGui::BeginGroup();
    strong_text("SAMPLE", 11, grey_text);
    ImGui::SameLine(0, 6);
    ImGui::PushFont(font_at(11));
    // The dialog answers in a later frame, taken by this track's card; a cancel loads nothing.
    const std::string sample_purpose = fmt::format("scratch sample {}", ctx.track_id.to_string());
    if (ui::button(fmt::format("{} Load sample\u2026", ui::icons::text(ui::icons::folder_open)).c_str()) &&
        ctx.file_picks) {
        const app::FileFilter filter{"Audio", "wav", {"mp3", "flac", "ogg", "oga"}, "Load ScratchDeck sample", {}};
        (void)ctx.file_picks->ask(ctx.file_dialogs, sample_purpose, filter, app::FileAction::Open);
    }
    // Polled on every frame, not just after a click, since the answer arrives later. The purpose
    // string carries the track's id, which keeps two decks' answers apart.
    if (ctx.file_picks)
        if (const auto path = ctx.file_picks->take(sample_purpose)) start_sample_load(ctx.track_id, *path);
    // The button is still the last item here, because asking for and taking a file submit no
    // widget in this window.
    tooltip("Load any WAV / MP3 / FLAC / OGG file. It is decoded and resampled to the engine SR in the background, "
            "then handed to the engine as a shared, reference-counted object \u2014 the audio thread never "
            "allocates.");
    ImGui::SameLine();
    // The text font has no sparkles; the icon font's wand stands for them.
    if (ui::button(fmt::format("{} Create", ui::icons::text(ui::icons::magic_wand)).c_str()))
        request_deck_generation(ctx.track_id);
    tooltip("Generate a sound with the sound-generation service and load it directly into the ScratchDeck.");
    ImGui::SameLine();
    if (ui::button("\u21ba Reset")) {
        (void)ctx.command_tx.try_send(cmd::ResetScratchDeckSample{ctx.track});
        // The name shown changes with the click and does not wait for the command to be carried
        // out.
        set_sample_name(ctx.track_id, std::string(synths::scratch_deck::default_chirp_name));
        forget_sample(ctx.track_id);
    }
    tooltip("Revert to the engine's built-in chirp sample.");
    // Ends the buttons' font before the name, which passes its own size.
    ImGui::PopFont();
    ImGui::SameLine(0, 8);
    // At the card's narrowest the name has less room than the buttons leave: it wraps there
    // instead of running under the next card.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(right_edge - ImGui::GetCursorScreenPos().x, 1.0f));
    // A load in progress takes the name's place, showing the file name without its folders.
    if (const auto loading = loading_file(ctx.track_id))
        ui::label_sized(fmt::format("Loading {}\u2026", std::filesystem::path(*loading).filename().string()), 11, grey_text);
    else
        ui::label_sized(sample_name(ctx.track_id), 11, bright_text);
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
}

void knob_row(DeckContext& ctx, std::span<const KnobItem> items) {
    const float z = ui::panel_zoom();
    devices::InstrumentParamContext owner{ctx.params, ctx.descriptors, ctx.command_tx, ctx.track, {}, ctx.track_id, ctx.edits};
    ImGui::BeginGroup();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) ImGui::SameLine();
        const auto& item = items[i];
        // ParamSpec takes the log flag before the range, while KnobItem holds it last, so the
        // fields are passed one by one in this order.
        devices::param_knob_cell(owner, devices::ParamSpec{item.label, item.id, item.log, item.min, item.max},
                                       19 * z);
    }
    ImGui::EndGroup();
}

void request_deck_generation(const Uuid& track) { ui::memory().insert_temp(generation_request_id(), track); }

std::optional<Uuid> take_deck_generation_request() {
    return ui::memory().take_temp<Uuid>(generation_request_id());
}

void trim_strip(DeckContext& ctx, const std::array<float, 4>& widths, float z) {
    const float gap = snap(3 * z);
    ImGui::PushID("scratch_trim_strip");
    ImGui::BeginGroup();
    // Each card from the row's top: lined up as text, later ones would sit lower.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    float x = top.x;
    // Each call also moves x past its card, so the calls have to run from 0 to 3 in order. With a
    // first width of 300 and a gap of 3, the second card starts 303 points from the left.
    const auto place = [&](std::size_t i) {
        ImGui::SetCursorScreenPos(ImVec2(x, top.y));
        x += widths[i] + gap;
    };
    place(0);
    card("SOURCE & TRIM", widths[0], z, [&](ImVec2 inner_max) {
        sample_controls(ctx, inner_max.x);
        space(4 * z);
        waveform_strip(ctx, inner_max.x);
    });
    place(1);
    card("PLATTER", widths[1], z, [&](ImVec2 inner_max) {
        const ImGuiID jog_key = track_key("scratch_deck_jog", ctx.track_id);
        const float* held = ui::memory().get_temp<float>(jog_key);
        // Copied to a local that the turntable may change, and 0, the centre, when nothing is
        // stored yet.
        float jog = held ? *held : 0.0f;
        // The height left below the card's title.
        turntable(jog, ctx, z, inner_max.y - ImGui::GetCursorScreenPos().y);
        // Written back after the turntable has run, so the next frame starts from the value it
        // left.
        ui::memory().insert_temp(jog_key, jog);
    });
    place(2);
    card("BANK SLOTS", widths[2], z, [&](ImVec2) {
        strong_text("BANK", 10, grey_label);
        space(2);
        bank_slots(ctx);
    });
    place(3);
    card("VOICE / CAPTURE", widths[3], z, [&](ImVec2 inner_max) { voice_capture_card(ctx, inner_max.x); });
    // Closing the group makes the whole row one item for the layout, so what follows goes below
    // all four cards.
    ImGui::EndGroup();
    ImGui::PopID();
}

}  // namespace plix::synth_panels::scratch_deck
