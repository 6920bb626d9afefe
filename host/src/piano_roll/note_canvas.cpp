/*
 * Draws the note grid of the piano roll and turns the mouse into edits of the clip, one frame per
 * call. The notes are drawn and hit-tested first; then the gestures look at the press in a fixed
 * order, and one that uses it sets a flag that holds later ones back. Splits, deletions, menus,
 * drops and requested commands follow once that walk is over. What must outlast a frame, such as a
 * drag's origin, the draw stroke or an open menu, lives in the clip's editor state. Running drags
 * and strokes change the clip through history.live, and history.send later reports the difference
 * from an earlier list.
 */
#include "piano_roll/note_canvas.hpp"
#include "piano_roll/toolbar.hpp"

#include "app/drag_label.hpp"
#include "commands/areas/live_note.hpp"
#include "frame_io/drawn_cursor.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace plix::piano_roll {

namespace {

// Width of the key strip at the left; beats are laid out from its right edge.
constexpr float kKeyboard = 40;
constexpr ImU32 kSelected = IM_COL32(76, 217, 100, 255);

// The result is dropped on purpose of simplicity: these are only note previews, and one that
// cannot be queued is not tried again.
template <class C>
void send(commands::CommandSender& tx, C c) {
    (void)tx.try_send(std::move(c));
}

// Written as a negated comparison so that not-a-number also gives 0. Products too large for 64
// bits stop at the maximum, since casting them would be undefined. At 48000 Hz, 0.25 seconds are
// 12000 frames.
std::uint64_t frames_of(float sample_rate, float seconds) {
    const double f = static_cast<double>(sample_rate) * seconds;
    if (!(f > 0)) return 0;
    if (f >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(f);
}

std::uint8_t channel(float v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

// Channels are found through ImGui's shift constants, so the packing order does not matter.
// Factors above 1 brighten and stop at 255; without `alpha_too` the alpha stays as it is.
ImU32 scaled(ImU32 c, float f, bool alpha_too) {
    const auto ch = [&](int shift) { return static_cast<float>((c >> shift) & 0xFF); };
    return IM_COL32(channel(ch(IM_COL32_R_SHIFT) * f), channel(ch(IM_COL32_G_SHIFT) * f), channel(ch(IM_COL32_B_SHIFT) * f),
                    alpha_too ? channel(ch(IM_COL32_A_SHIFT) * f) : (c >> IM_COL32_A_SHIFT) & 0xFF);
}

// Base colour by velocity: all four channels scale, so soft notes are also fainter.
ImU32 note_colour(const model::Note& n) {
    if (n.selected) return kSelected;
    // Velocity 0 still gives 0.4 of the base colour, so the softest note can be seen. Velocity 64
    // gives about 0.70, which makes the red channel 63 and the blue 179.
    const float v = 0.4f + 0.6f * static_cast<float>(n.velocity) / 127.0f;
    return IM_COL32(channel(90 * v), channel(150 * v), channel(255 * v), channel(255 * v));
}

// The draw stroke's one step, taken before its first change of the notes.
void stroke_step(view_state::NoteContext& c) {
    if (c.state.stroke_snapshot_taken) return;
    view_state::push_undo_snapshot(c, c.clip.notes);
    // The flag makes later calls in the same stroke do nothing. The eraser uses the same flag for
    // its own strokes, and each tool clears it when its stroke ends.
    c.state.stroke_snapshot_taken = true;
}

// The notes as the song keeps them: which are selected is the editor's own.
bool same_notes(const std::vector<model::Note>& a, const std::vector<model::Note>& b) {
    // The comparison goes by position, so the same notes in another order count as a change. The
    // lambda takes copies, which is why clearing the selection there leaves both lists alone.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](model::Note x, model::Note y) {
        x.selected = y.selected = false;
        return x == y;
    });
}

// No list at all means every key may be played; an empty list means none.
bool playable(const std::vector<std::uint16_t>* keys, int key) {
    return !keys || std::find(keys->begin(), keys->end(), static_cast<std::uint16_t>(key)) != keys->end();
}

struct Modifiers {
    bool ctrl, shift, alt;
};
Modifiers modifiers() {
    // The Super key counts as Ctrl, so either one works in the gestures below.
    const ImGuiIO& io = ImGui::GetIO();
    return {io.KeyCtrl || io.KeySuper, io.KeyShift, io.KeyAlt};
}

struct NoteRect {
    float x0, y0, x1, y1;
    // Edges count as inside, so two notes that meet at a beat both contain the pointer there; the
    // caller settles which one is meant.
    bool contains(ImVec2 p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
};

// There is no rectangle when the key has no row in the current view, so callers must check before
// using it. The bottom stops one pixel short of the row, which leaves a line between neighbouring
// rows.
std::optional<NoteRect> rect_of(const GridGeometry& g, const model::Note& n) {
    const int row = g.row_of_key[n.key & 127];
    if (row < 0) return std::nullopt;
    NoteRect r;
    r.x0 = g.x_of(n.start);
    r.x1 = r.x0 + static_cast<float>(n.duration) * g.ppb;
    r.y0 = g.row_top(row);
    r.y1 = r.y0 + g.rh - 1;
    return r;
}

bool culled(const GridGeometry& g, const NoteRect& r) {
    // The left limit is the outer edge, key strip included, and not the start of the grid, so a
    // note scrolled partly under the strip is still drawn.
    return r.x1 <= g.min.x || r.x0 >= g.max.x || r.y1 <= g.min.y || r.y0 >= g.max.y;
}

void draw_note(ImDrawList* dl, const GridGeometry& g, const model::Note& n, const NoteRect& r, bool hovered) {
    const ImU32 c = note_colour(n);
    if (r.x1 - r.x0 < 6 || r.y1 - r.y0 < 6) {
        // Zoomed far out a note is a few pixels: one plain rectangle, so that a clip of thousands
        // of notes stays a light frame.
        dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(std::max(r.x1, r.x0 + 1), r.y1), c);
        return;
    }
    dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), c, 3);
    dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y0 + std::min((g.rh - 1) / 4, 6.0f)), scaled(c, 0.7f, true), 3,
                      ImDrawFlags_RoundCornersTop);
    dl->AddRect(ImVec2(r.x0 + 0.5f, r.y0 + 0.5f), ImVec2(r.x1 - 0.5f, r.y1 - 0.5f),
                n.selected ? IM_COL32(255, 255, 255, 255) : scaled(c, 1.3f, true), 3, 0, 1);
    if (g.rh - 1 > 12 && r.x1 - r.x0 > 25) {
        const std::string label = view_state::key_label(n.key);
        ImFont* font = ImGui::GetFont();
        // For a font of at least one pixel the factors cancel out, leaving a label 9 pixels high
        // whatever the font's own size.
        const float size = 9 * ImGui::GetFontSize() / std::max(font->FontSize, 1.0f) * font->FontSize / ImGui::GetFontSize();
        dl->AddText(font, size, ImVec2(r.x0 + 3, r.y0 + (g.rh - 1) / 2 - size / 2), IM_COL32(30, 30, 35, 255), label.c_str());
    }
    if (hovered) {
        const float t = std::min(0.3f * (r.y1 - r.y0), 5.0f);
        const ImU32 w = IM_COL32(255, 255, 255, 255);
        for (const float x : {r.x0 + 1.5f, r.x1 - 1.5f}) {
            // The short ticks point into the note from both sides, forming a bracket at each end
            // that can be resized.
            const float dir = x < (r.x0 + r.x1) / 2 ? 1.0f : -1.0f;
            dl->AddLine(ImVec2(x, r.y0 + 1), ImVec2(x, r.y1 - 1), w, 1.5f);
            dl->AddLine(ImVec2(x, r.y0 + 1), ImVec2(x + dir * t, r.y0 + 1), w, 1.5f);
            dl->AddLine(ImVec2(x, r.y1 - 1), ImVec2(x + dir * t, r.y1 - 1), w, 1.5f);
        }
    }
}

void draw_glyph(ImDrawList* dl, char32_t code, ImVec2 p, bool centred) {
    const std::string s = ui::icons::text(code);
    ImFont* font = ImGui::GetFont();
    const ImVec2 size = font->CalcTextSizeA(16, 1e9f, 0, s.c_str());
    // When not centred, the point is the glyph's lower left corner, which is where the pencil's
    // position is given. The dark copy one pixel off goes first and serves as a shadow.
    const ImVec2 at = centred ? ImVec2(p.x - size.x / 2, p.y - size.y / 2) : ImVec2(p.x, p.y - size.y);
    dl->AddText(font, 16, ImVec2(at.x + 1, at.y + 1), IM_COL32(0, 0, 0, 160), s.c_str());
    dl->AddText(font, 16, at, IM_COL32(255, 255, 255, 255), s.c_str());
}

bool inside_grid(const GridGeometry& g, ImVec2 p) {
    return p.y >= g.min.y && p.y <= g.max.y && p.x >= g.left && p.x <= g.max.x;
}

void send_preview(view_state::NoteContext& c, std::uint8_t key, std::uint8_t velocity, float seconds) {
    send(c.tx, commands::cmd::PreviewNote{c.ref.track, frames_of(c.sample_rate, seconds), key, velocity});
}

// Opens the window and leaves it open: each caller must end it. It is brought to the front in
// every frame, so that clicking the editor beneath cannot cover it.
void begin_menu_window(const char* id, std::pair<float, float> pos, float min_width) {
    ImGui::SetNextWindowPos(ImVec2(pos.first, pos.second));
    ImGui::SetNextWindowSizeConstraints(ImVec2(min_width, 0), ImVec2(1e6f, 1e6f));
    ImGui::Begin(id, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
}

bool menu_entry(const std::string& label, bool enabled) {
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = ui::button(label.c_str());
    if (!enabled) ImGui::EndDisabled();
    return clicked && enabled;
}

std::string with_icon(std::string_view format, char32_t icon) { return fmt::format(fmt::runtime(format), ui::icons::text(icon)); }

bool escape_pressed() { return ui::input().key_pressed(SDLK_ESCAPE); }

// The canvas menu: the edit commands, Join, Chop, Delete and the chord read-out.
void canvas_menu(CanvasInputs& in, CanvasRequests& rq, bool primary_click) {
    // Most entries only set flags in `rq`, which run_requests carries out later in the same frame;
    // Join and Delete act on the clip right here.
    auto& c = in.notes;
    auto& s = c.state;
    const auto& notes = c.clip.notes;
    std::size_t selected = 0;
    for (const auto& n : notes) selected += n.selected ? 1 : 0;
    bool close = false;
    begin_menu_window("##pr_canvas_menu", s.context_menu_pos, 160);
    if (menu_entry(with_icon("{}  Copy         Ctrl+C", 0xE1CA), selected > 0)) rq.copy = close = true;
    if (menu_entry(with_icon("{}  Paste        Ctrl+V", 0xE3E2), !view_state::clipboard_empty())) rq.paste = close = true;
    if (menu_entry(with_icon("{}  Duplicate    Ctrl+D", 0xE1CC), selected > 0)) rq.duplicate = close = true;
    // The shifted chord, as the editor's keys take it: Ctrl+Q is the window's Quit.
    if (menu_entry(with_icon("{}  Quantize     Ctrl+Shift+Q", 0xE680), selected > 0)) rq.quantize = close = true;
    if (menu_entry(with_icon("{}  Join", 0xE2E2), selected >= 2)) {
        view_state::join_selected_notes(c);
        close = true;
    }
    chop_menu_entry(selected > 0, c, close);
    if (menu_entry(with_icon("{}  Select All   Ctrl+A", 0xEB08), true)) rq.select_all = close = true;
    if (menu_entry(with_icon("{}  Delete       Del", 0xE4A6), selected > 0)) {
        view_state::delete_selected_notes(c);
        close = true;
    }
    ImGui::Separator();
    const auto& chord = view_state::largest_stack_chord(s.chord_cache, notes);
    const std::string chord_text = fmt::format("{}  Chord: {}", ui::icons::text(0xE9C8), chord ? chord->name : "\u2014");
    // This entry only shows text, so its click is ignored. Without a chord it is disabled, and the
    // tooltip needs AllowWhenDisabled to explain why.
    menu_entry(chord_text, chord.has_value());
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", chord ? fmt::format("Detected chord\nroot pitch class: {}\ninversion: {}", chord->root, chord->inversion).c_str()
                                      : "Place at least 2 distinct pitch classes\nto identify a chord.");
    ImGui::End();
    // Tested after the entries, so a click on one has taken effect before the menu closes. The
    // caller passes any primary release, inside the menu or out.
    if (close || primary_click || escape_pressed()) s.context_menu_open = false;
}

void chord_menu(CanvasInputs& in, bool primary_click) {
    auto& s = in.notes.state;
    bool close = false;
    // The rounding is read when the window begins, so it can be popped straight afterwards.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6);
    begin_menu_window("##pr_chord_menu", s.chord_menu_pos, 200);
    ImGui::PopStyleVar();
    ImGui::TextColored(ui::to_vec4(ui::rgb(120, 180, 255)), "%s", with_icon("{} Select Chord Mode", 0xE33C).c_str());
    if (s.scale != 0)
        ImGui::TextColored(ui::to_vec4(ui::rgb(160, 160, 180)), "Scale: %s %s", std::string(theory::pitch_class_name(s.scale_root)).c_str(),
                           std::string(theory::kScaleNames[std::min<std::size_t>(s.scale, theory::kScaleCount - 1)]).c_str());
    ImGui::Separator();
    const ImVec4 green = ui::to_vec4(ui::rgb(100, 255, 100));
    ImFont* entry_font = ui::current_window().shared().fonts.font(11);
    const auto entry = [&](const std::string& text, bool current) {
        if (current) ImGui::PushStyleColor(ImGuiCol_Text, green);
        ImGui::PushFont(entry_font);
        const bool clicked = ui::button(text.c_str());
        ImGui::PopFont();
        if (current) ImGui::PopStyleColor();
        return clicked;
    };
    if (entry(s.chord_kind == 0 ? "\u2713 Off (single notes)" : "  Off (single notes)", s.chord_kind == 0)) {
        s.chord_kind = 0;
        close = true;
    }
    ImGui::Separator();
    ImGui::BeginChild("##pr_chord_list", ImVec2(0, 260), false);
    std::string_view category;
    // Kind 0 is the single-note choice above; 1 to 21 are cast to chord qualities. A category
    // heading appears wherever the category changes, so kinds of one category must have
    // neighbouring numbers.
    for (std::uint8_t q = 1; q <= 21; ++q) {
        if (view_state::chord_category(q) != category) {
            if (!category.empty()) ImGui::Dummy(ImVec2(0, 2));
            category = view_state::chord_category(q);
            ImGui::TextColored(ui::to_vec4(ui::rgb(200, 200, 220)), "%s", std::string(category).c_str());
        }
        std::string pitches;
        // The pitches shown are those the chord would have on the key that was under the pointer
        // when the menu opened, in the present scale.
        for (std::uint8_t k : theory::build_chord_notes(s.chord_menu_key, static_cast<theory::ChordQuality>(q),
                                                        static_cast<theory::Scale>(s.scale), s.scale_root))
            pitches += (pitches.empty() ? "" : " ") + view_state::key_label(k);
        const std::string text = fmt::format("{}{:<8}{}", s.chord_kind == q ? "\u2713 " : "  ", view_state::chord_label(q), pitches);
        if (entry(text, s.chord_kind == q)) {
            s.chord_kind = q;
            close = true;
        }
    }
    ImGui::EndChild();
    ImGui::End();
    const ImVec2 p = ImGui::GetIO().MousePos;
    // The test uses a fixed box of 200 by 360 from the menu's corner. With the corner at (100,
    // 50), a release at x 301 closes the menu, while one on a heading inside the box leaves it
    // open.
    const bool outside = p.x < s.chord_menu_pos.first || p.y < s.chord_menu_pos.second || p.x > s.chord_menu_pos.first + 200 ||
                         p.y > s.chord_menu_pos.second + 360;
    if (close || escape_pressed() || (primary_click && outside)) s.chord_menu_open = false;
}

void note_menu(CanvasInputs& in, std::vector<std::size_t>& deletions, bool primary_click) {
    auto& s = in.notes.state;
    begin_menu_window("##pr_note_menu", s.context_menu_pos, 0);
    const bool clicked = ui::button("Delete Note");
    ImGui::End();
    // The note is only queued; the caller deletes it together with the frame's other deletions.
    // The index comes from an earlier frame, so it is checked against the list as it is now.
    if (clicked && s.note_menu_note && *s.note_menu_note < in.notes.clip.notes.size()) deletions.push_back(*s.note_menu_note);
    if (clicked || primary_click || escape_pressed()) s.note_menu_note.reset();
}

// Carries out the edit commands in their fixed order.
void run_requests(CanvasInputs& in, const CanvasRequests& rq) {
    auto& c = in.notes;
    // The order settles what happens when several requests share a frame: Select All comes first
    // so that later commands see the full selection, redo wins over undo, and a copy comes before
    // a paste.
    if (rq.select_all) view_state::select_all(c.clip.notes);
    if (rq.duplicate) view_state::duplicate_selected_notes(c);
    if (rq.redo) view_state::redo(c);
    else if (rq.undo) view_state::undo(c);
    if (rq.copy) view_state::copy_selected_notes(c.clip.notes);
    if (rq.paste) view_state::paste_notes(c, in.playing, in.transport_beat);
    if (rq.quantize) view_state::quantize_selected_notes(c);
    if (rq.legato) view_state::legato_selected_notes(c);
}

// Notes of another clip dragged here: a preview while hovering, inserted at the release.
void drop_target(CanvasInputs& in, ImDrawList* dl) {
    // Looking at the payload leaves it in place, so the preview can be drawn in every frame; it is
    // taken only at the release. A payload of another kind is ignored.
    const auto payload = app::get_drag_payload();
    const auto* chords = payload ? std::get_if<app::drag::Chords>(&*payload) : nullptr;
    if (!chords || chords->notes.empty()) return;
    const auto& g = in.grid;
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 p = io.MousePos;
    if (!ImGui::IsMousePosValid(&p) || p.x < g.left || p.x > g.max.x || p.y < g.min.y || p.y > g.max.y) return;
    // The pointer's beat becomes the offset added to each dragged note's own start, so the notes
    // keep their spacing. It follows the snap setting and is not allowed below zero.
    const double d = std::max(view_state::snap_value(g.beat_at(p.x), view_state::snap_grid(in.notes.state.snap)), 0.0);
    for (const auto& n : chords->notes) {
        model::Note shifted = n;
        shifted.start += d;
        const auto r = rect_of(g, shifted);
        if (!r || culled(g, *r)) continue;
        dl->AddRectFilled(ImVec2(r->x0, r->y0), ImVec2(r->x1, r->y1), IM_COL32(76, 217, 100, 90), 3);
        dl->AddRect(ImVec2(r->x0, r->y0), ImVec2(r->x1, r->y1), IM_COL32(76, 217, 100, 160), 3, 0, 1);
    }
    ImFont* font = ImGui::GetFont();
    dl->AddText(font, 11, ImVec2(p.x + 12, p.y - 14 - 11), IM_COL32(76, 217, 100, 255), chords->name.c_str());
    frame_io::set_drawn_cursor(frame_io::DrawnCursor::Copy);
    bool released = false;
    for (int b = 0; b < 3; ++b) released = released || io.MouseReleased[b];
    if (!released) return;
    const auto taken = app::take_drag_payload();
    // The taken payload is checked anew, and the notes inserted come from it and not from the one
    // looked at above.
    const auto* notes = taken ? std::get_if<app::drag::Chords>(&*taken) : nullptr;
    if (notes && !notes->notes.empty()) view_state::insert_notes(in.notes, notes->notes, d);
}

}  // namespace

GridGeometry GridGeometry::make(ImVec2 min, ImVec2 max, const view_state::ClipEditorState& s, std::vector<std::uint8_t> keys) {
    GridGeometry g;
    g.min = min;
    g.max = max;
    g.left = min.x + kKeyboard;
    g.ppb = s.pixels_per_beat;
    g.rh = s.row_height;
    g.sx = s.scroll.first;
    g.sy = s.scroll.second;
    g.row_of_key.fill(-1);
    const int n = static_cast<int>(keys.size());
    // Keys are listed from the bottom row up while rows count from the top: for keys 60, 62, 64,
    // key 64 gets row 0 and key 60 row 2. Keys that are not listed keep -1. The list is moved into
    // the result only after this loop has read it.
    for (int i = 0; i < n; ++i) g.row_of_key[keys[static_cast<std::size_t>(i)] & 127] = n - 1 - i;
    g.keys = std::move(keys);
    return g;
}

// The reverse of row_of_key. Rows beyond either end give the nearest key: with keys 60, 62, 64,
// row 1.7 is key 62 and row 9 is key 60. The first clamp keeps the cast to int within range; the
// second keeps the index in the list.
std::optional<std::uint8_t> GridGeometry::key_of_row(double row) const {
    const int n = static_cast<int>(keys.size());
    if (n == 0 || !std::isfinite(row)) return std::nullopt;
    const double r = std::clamp(std::floor(row), -1e9, 1e9);
    const int i = std::clamp(static_cast<int>(r), 0, n - 1);
    return keys[static_cast<std::size_t>(n - 1 - i)];
}

void draw_pencil_glyph(ImDrawList* painter, ImVec2 point) { draw_glyph(painter, 0xE3AE, point, false); }

void audition_key(bool audition, commands::CommandSender& tx, std::uint64_t track, std::uint8_t key, float sample_rate,
                  float seconds) {
    if (!audition) return;
    send(tx, commands::cmd::PreviewNote{track, frames_of(sample_rate, seconds), key, 100});
}

void note_canvas(CanvasInputs& in) {
    auto& c = in.notes;
    auto& s = c.state;
    auto& notes = c.clip.notes;
    const GridGeometry& g = in.grid;
    const ImGuiIO& io = ImGui::GetIO();
    const Modifiers mods = modifiers();
    const ImVec2 p = io.MousePos;
    const bool pointer_known = ImGui::IsMousePosValid(&p);
    // A copy, so that the canvas menu can add its own commands to those of the caller without
    // changing the caller's requests.
    CanvasRequests rq = in.requests;

    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(g.min, g.max, true);

    // One item owns the pointer over the grid, so that the window does not move under a drag.
    ImGui::SetCursorScreenPos(ImVec2(g.left, g.min.y));
    // At least one pixel each way, because ImGui asserts on an invisible button of zero size.
    ImGui::InvisibleButton("##note_canvas", ImVec2(std::max(g.max.x - g.left, 1.0f), std::max(g.max.y - g.min.y, 1.0f)),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    ui::log_last_item("note_canvas");
    ImGui::SetItemUsingMouseWheel();  // the wheel scrolls and zooms the grid, not the panel
    // The grid still counts as hovered while another item is held, so the pointer is followed
    // during such a drag; `blocked` below is what stops a new press in that case.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && pointer_known;
    const bool menus_open = s.context_menu_open || s.chord_menu_open || s.note_menu_note.has_value();
    const bool blocked = menus_open || rq.popup_open || (ImGui::IsAnyItemActive() && !ImGui::IsItemActive());
    const bool in_grid = pointer_known && inside_grid(g, p);
    const bool pressed = hovered && io.MouseClicked[0] && !blocked;
    const bool released = io.MouseReleased[0];
    // A click is a release whose pointer never went past the drag threshold. ImGui keeps the
    // greatest distance squared, so the threshold is squared too.
    const bool primary_click = io.MouseReleased[0] && io.MouseDragMaxDistanceSqr[0] < io.MouseDragThreshold * io.MouseDragThreshold;
    // Holding Shift turns snapping off for the gesture, whatever the snap setting says.
    const auto grid_snap = mods.shift ? std::nullopt : view_state::snap_grid(s.snap);
    // The erase stroke is over, so the next one records an undo step of its own.
    if (released && s.tool == view_state::ToolErase) s.stroke_snapshot_taken = false;

    // The notes, and which one the pointer is over (the later note wins, as it is drawn on top).
    std::optional<std::size_t> hit;
    std::uint8_t hit_zone = 0;
    std::vector<std::size_t> under_pointer;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const auto r = rect_of(g, notes[i]);
        if (!r || culled(g, *r)) continue;
        const bool over = hovered && !menus_open && r->contains(p);
        // Drawing comes before the gestures are handled, so what they change below shows up in the
        // next frame.
        draw_note(dl, g, notes[i], *r, over);
        if (!over) continue;
        under_pointer.push_back(i);
        hit = i;
        // Each end has a grip of 5 pixels, or half the note if that is less: a note 20 pixels wide
        // keeps 10 in the middle for moving, while one of 6 pixels is all grip.
        const float hz = std::min((r->x1 - r->x0) / 2, 5.0f);
        hit_zone = p.x <= r->x0 + hz ? 1 : p.x >= r->x1 - hz ? 2 : 0;
    }
    // A second pass, so that the marks lie above all the notes. Only notes that had a rectangle
    // were collected, which is why it can be read without a check. The eraser marks the whole
    // stack, as it removes the whole stack.
    for (std::size_t i : under_pointer) {
        const auto r = *rect_of(g, notes[i]);
        if (s.tool == view_state::ToolErase) {
            dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), IM_COL32(255, 60, 60, 90), 3);
            dl->AddRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), IM_COL32(255, 90, 90, 255), 3, 0, 1.5f);
        } else if (s.tool == view_state::ToolSplit) {
            const double b = view_state::snap_value(g.beat_at(p.x), grid_snap);
            // Snapping may put the cut outside the note, so the line is held to the note's edges;
            // the split itself checks the beat again.
            const float x = std::clamp(g.x_of(b), r.x0, r.x1);
            dl->AddLine(ImVec2(x, r.y0 - 2), ImVec2(x, r.y1 + 2), IM_COL32(120, 220, 255, 255), 1.5f);
        }
    }
    if (hit && (s.tool == view_state::ToolSelect || s.tool == view_state::ToolDraw) && s.stroke_mode == view_state::StrokeNone)
        ImGui::SetMouseCursor(hit_zone == 0 ? ImGuiMouseCursor_Hand : ImGuiMouseCursor_ResizeEW);

    // Set as soon as a gesture has used the press, so that the ones further down leave it alone.
    bool note_used = false;
    std::vector<std::size_t> deletions;
    bool take_snapshot = false;

    // A press on a note (Select and Draw): a click selects it, a drag moves or resizes it.
    if (pressed && hit && (s.tool == view_state::ToolSelect || s.tool == view_state::ToolDraw) && s.stroke_mode == view_state::StrokeNone) {
        // Nothing is changed yet, because only later frames show whether this is a click or a
        // drag. Alt is read now, so letting go of it during the drag makes no difference.
        s.press_note = hit;
        s.press_zone = hit_zone;
        s.press_alt = mods.alt;
        note_used = true;
    }
    if (s.press_note && !s.drag_origin && io.MouseDown[0] && ImGui::IsMouseDragging(0) && *s.press_note < notes.size()) {
        auto& n = notes[*s.press_note];
        // Dragging an unselected note selects it alone; dragging a selected one takes the whole
        // selection along.
        if (!n.selected) {
            for (auto& o : notes) o.selected = false;
            n.selected = true;
        }
        s.resize_left = s.press_zone == 1;
        // The notes at the press, which the release makes the step back to.
        s.sync_base = notes;
        if (s.press_alt && s.press_zone == 0) {
            // The copies are the engine's to hear at their places, once the drag ends.
            std::vector<model::Note> copied = notes;
            // The count is fixed before the list grows, so copies are not copied again. Each note
            // is copied out before the push, which may move the storage. Copies go to the end and
            // take over the selection, so existing indices hold and the drag below moves the
            // copies while the sources stay.
            const std::size_t count = copied.size();
            for (std::size_t i = 0; i < count; ++i)
                if (copied[i].selected) {
                    model::Note copy = copied[i];
                    copied[i].selected = false;
                    copied.push_back(copy);
                }
            c.history.live(c.ref, std::move(copied));
        }
        s.drag_origin.emplace();
        for (std::size_t i = 0; i < notes.size(); ++i)
            if (notes[i].selected) s.drag_origin->emplace_back(i, notes[i]);
        // The audition starts out on the first dragged note's own key, so no preview sounds until
        // the pitch has changed.
        s.drag_audition_valid = true;
        s.drag_audition_key = s.drag_origin->empty() ? 0 : s.drag_origin->front().second.key;
        s.drag_delta = {0, 0};
    }
    if (s.drag_origin && io.MouseDown[0]) {
        // The way is measured from the press and applied to the notes saved at the start, not
        // added up frame by frame, so snapping errors do not build up. At 50 pixels per beat, 100
        // pixels are 2 beats.
        s.drag_delta = {p.x - io.MouseClickedPos[0].x, p.y - io.MouseClickedPos[0].y};
        const double dx = s.drag_delta.first / g.ppb;
        // Whole rows, rounded alike up and down, so that a pixel of jitter does not transpose.
        const double rows = std::round(s.drag_delta.second / g.rh);
        const auto scale = static_cast<theory::Scale>(s.scale);
        // Where the drag has the notes now, from where they were at its start: the engine hears
        // of them at the release.
        std::vector<model::Note> moved = notes;
        for (const auto& [index, o] : *s.drag_origin) {
            if (index >= moved.size()) continue;
            auto& n = moved[index];
            // The left grip moves the start while the end stays. A note from 1 to 2 dragged by 0.3
            // on a grid of 0.25 starts at 1.25 and lasts 0.75. The start stops one shortest note
            // before the end, so the note cannot turn inside out.
            if (s.press_zone == 1) {
                const double end = o.start + o.duration;
                double st = view_state::snap_value(std::max(o.start + dx, 0.0), grid_snap);
                st = std::max(std::min(st, end - view_state::kShortestNote), 0.0);
                n.start = st;
                n.duration = std::max(end - st, view_state::kShortestNote);
            } else if (s.press_zone == 2) {
                // The right grip snaps the length, not the end: a note starting at 0.1 with length
                // 1, dragged by 0.3 on a grid of 0.25, gets length 1.25 and ends at 1.35.
                double d = std::max(o.duration + dx, view_state::kShortestNote);
                if (grid_snap) d = std::max(view_state::snap_value(d, grid_snap), view_state::kShortestNote);
                n.duration = d;
            } else {
                // Each note snaps from its own start, so the spacing between notes that lie off
                // the grid can change when several are moved.
                n.start = std::max(view_state::snap_value(std::max(o.start + dx, 0.0), grid_snap), 0.0);
                // Rows count downwards and keys upwards, hence the subtraction. In the scale view
                // the result is then pulled to a note of the scale.
                int k = static_cast<int>(std::clamp(static_cast<double>(o.key) - rows, 0.0, 127.0));
                if (s.fold == view_state::FoldScale && scale != theory::Scale::Chromatic)
                    k = theory::quantize_note_to_scale(static_cast<std::uint8_t>(k), s.scale_root, scale);
                // A key that cannot be played is skipped: the note keeps the last playable key the
                // drag gave it, while its start still follows the pointer.
                if (playable(in.playable_keys, k)) n.key = static_cast<std::uint8_t>(k);
            }
        }
        c.history.live(c.ref, std::move(moved));
        if (s.drag_origin->size() == 1 && s.press_zone == 0 && s.audition) {
            const auto index = s.drag_origin->front().first;
            // A preview sounds once on reaching a new key and not in every frame spent there, and
            // never for the key the note started on.
            if (index < notes.size() && notes[index].key != s.drag_origin->front().second.key &&
                !(s.drag_audition_valid && s.drag_audition_key == notes[index].key)) {
                send_preview(c, notes[index].key, notes[index].velocity, 0.25f);
                s.drag_audition_valid = true;
                s.drag_audition_key = notes[index].key;
            }
        }
    }
    if (released && s.drag_origin) {
        // After a resize the length becomes the default for new notes; with several notes, the
        // last one in the list decides.
        if (s.press_zone != 0)
            for (const auto& [index, o] : *s.drag_origin)
                if (index < notes.size()) s.note_length = notes[index].duration;
        const auto pressed_notes = s.sync_base ? *s.sync_base : notes;
        c.history.send(c.ref, pressed_notes);
        // A drag let go where it started (or a copy dropped back onto its source) changes nothing:
        // no step that undo would take back to the same notes.
        if (!same_notes(notes, pressed_notes)) view_state::push_undo_snapshot(c, pressed_notes);
        s.sync_base.reset();
        s.drag_origin.reset();
        s.drag_audition_valid = false;
        s.press_note.reset();
    } else if (released && s.press_note) {
        if (*s.press_note < notes.size()) {
            auto& n = notes[*s.press_note];
            // A click with Ctrl changes this note alone; without it the note becomes the only one
            // selected. Only a press that never became a drag gets here, so moving a group keeps
            // it selected.
            if (mods.ctrl) n.selected = !n.selected;
            else {
                for (auto& o : notes) o.selected = false;
                n.selected = true;
            }
            if (s.audition) send_preview(c, n.key, n.velocity, 0.3f);
        }
        s.press_note.reset();
        note_used = true;
    }

    // Draw tool: a press places a note (or a chord), a drag sets its length or paints other rows.
    if (s.tool == view_state::ToolDraw) {
        if (pressed && !note_used && !hit && in_grid && s.stroke_mode == view_state::StrokeNone) {
            const double beat = std::max(g.beat_at(p.x), 0.0);
            const double snapped = view_state::snap_value(beat, grid_snap);
            const double row_f = g.row_at(p.y);
            const auto key = g.key_of_row(row_f);
            if (key && playable(in.playable_keys, *key)) {
                const bool taken = std::any_of(notes.begin(), notes.end(), [&](const model::Note& n) {
                    return n.key == *key && std::fabs(n.start - snapped) < 1e-6;
                });
                // A press where a note of the key already starts adds nothing: the stroke's step
                // waits for its first change (that note's length, or a note on another row).
                if (!taken) stroke_step(c);
                if (!(mods.shift || mods.ctrl))
                    for (auto& n : notes) n.selected = false;
                const auto before = notes;
                // `before` was copied after the selection changed and before the note was added,
                // so what is reported is the addition. Nothing sounds unless a note was really
                // added.
                if (!taken && !view_state::add_note_or_chord(c, snapped, *key).empty())
                    audition_key(s.audition, c.tx, c.ref.track, *key, c.sample_rate);
                c.history.send(c.ref, before);
                // The report is out, so this list becomes the base of the next one, which then
                // holds only what the stroke changes from here on.
                s.sync_base = notes;
                // The note starts on the grid, but the stroke also keeps the pointer's exact beat:
                // measuring movement from there stops the snap's own offset from counting as a
                // drag.
                s.stroke_start = snapped;
                s.stroke_anchor = beat;
                s.stroke_length = s.note_length;
                s.stroke_row = static_cast<std::int32_t>(std::clamp(std::floor(row_f), -2e9, 2e9));
                s.stroke_key = *key;
                s.stroke_mode = view_state::StrokePlaced;
                note_used = true;
            }
        } else if (s.stroke_mode != view_state::StrokeNone && io.MouseDown[0] && pointer_known) {
            const double beat = std::max(g.beat_at(p.x), 0.0);
            const double snapped = view_state::snap_value(beat, grid_snap);
            const double row_f = g.row_at(p.y);
            const int row = static_cast<int>(std::clamp(std::floor(row_f), -2e9, 2e9));
            // How far from the middle of the stroke's row the pointer must go to paint another
            // note. For row 5, with its middle at 5.5, that is above 4.4 or below 6.6; once a
            // length is being drawn it is 3.3 and 7.7, so a hand that wanders while lengthening
            // does not add notes.
            const double limit = s.stroke_mode == view_state::StrokeLengthening ? 2.2 : 1.1;
            bool restarted = false;
            if (std::fabs(row_f - (s.stroke_row + 0.5)) > limit && row != s.stroke_row) {
                const auto key = g.key_of_row(row_f);
                const bool taken = key && std::any_of(notes.begin(), notes.end(), [&](const model::Note& n) {
                    return n.key == *key && std::fabs(n.start - snapped) < 1e-6;
                });
                if (key && !taken && playable(in.playable_keys, *key)) {
                    // Called before the note is added, since the snapshot is taken from the clip
                    // as it stands.
                    stroke_step(c);
                    view_state::add_note_or_chord(c, snapped, *key);
                    audition_key(s.audition, c.tx, c.ref.track, *key, c.sample_rate);
                    // This report covers two things at once: the final length of the previous
                    // note, so far changed only in the editor, and the new note.
                    c.history.send(c.ref, s.sync_base ? *s.sync_base : notes);
                    s.sync_base = notes;
                    s.stroke_start = snapped;
                    s.stroke_anchor = beat;
                    s.stroke_length = s.note_length;
                    s.stroke_row = row;
                    s.stroke_key = *key;
                    s.stroke_mode = view_state::StrokePlaced;
                    restarted = true;
                }
            }
            if (!restarted) {
                // Until the pointer has moved this far, 0.1 beats on a grid of 0.25, the note
                // keeps its default length. Once lengthening has begun it goes on, even if the
                // pointer returns to the start.
                const double threshold = grid_snap ? 0.4 * *grid_snap : 0.05;
                double len = s.stroke_length;
                if (std::fabs(beat - s.stroke_anchor) > threshold || s.stroke_mode == view_state::StrokeLengthening) {
                    s.stroke_mode = view_state::StrokeLengthening;
                    len = beat - s.stroke_start;
                    // Whole grid steps, at least one: from start 1 to beat 1.6 on a grid of 0.25
                    // is 2.4 steps, rounded to 2, so the length is 0.5.
                    if (grid_snap) len = std::max(std::round(len / *grid_snap), 1.0) * *grid_snap;
                }
                // The stroke's notes are found by start and pitch, not by index. All notes of a
                // chord are thus lengthened together, and so is a note that was already there when
                // the stroke began.
                const auto pitches = view_state::chord_pitches(s, s.stroke_key);
                std::vector<model::Note> drawn = notes;
                for (auto& n : drawn)
                    if (std::fabs(n.start - s.stroke_start) < 1e-6 &&
                        std::find(pitches.begin(), pitches.end(), n.key) != pitches.end()) {
                        const double d = std::max(len, view_state::kShortestNote);
                        // The step is recorded only when a length really changes. The clip still
                        // holds the old notes at this point, because the new lengths go into
                        // `drawn`.
                        if (d != n.duration) stroke_step(c);
                        n.duration = d;
                    }
                c.history.live(c.ref, std::move(drawn));
            }
        }
    }
    // This stands outside the Draw branch and looks at the button's state instead of the release
    // event, so a stroke also ends when the tool has changed meanwhile or the release came in a
    // frame the canvas was not run.
    if (s.stroke_mode != view_state::StrokeNone && !io.MouseDown[0]) {
        const auto pitches = view_state::chord_pitches(s, s.stroke_key);
        // The length drawn is remembered for the next note.
        for (const auto& n : notes)
            if (std::fabs(n.start - s.stroke_start) < 1e-6 && std::find(pitches.begin(), pitches.end(), n.key) != pitches.end())
                s.note_length = n.duration;
        c.history.send(c.ref, s.sync_base ? *s.sync_base : notes);
        s.sync_base.reset();
        s.stroke_mode = view_state::StrokeNone;
        s.stroke_snapshot_taken = false;
    }

    // Erasing: the Erase tool with the primary button, every tool but Erase with the secondary one.
    if (hit && !menus_open && hovered) {
        // Shift with the secondary button opens the chord menu: it never erases the note it starts on.
        const bool secondary = io.MouseDown[1] && !mods.ctrl && !mods.shift;
        // The button's state is tested, not the click, so sweeping over notes while holding it
        // removes them one after another. The eraser takes every note under the pointer; with
        // other tools only the topmost goes.
        if ((s.tool == view_state::ToolErase && (io.MouseDown[0] || secondary)) || (s.tool != view_state::ToolErase && secondary)) {
            for (std::size_t i : under_pointer)
                if (s.tool == view_state::ToolErase || i == *hit) deletions.push_back(i);
            note_used = true;
        }
    }

    // Split: a click cuts the note under the pointer where the pointer is.
    std::optional<std::pair<std::size_t, double>> split;
    // The cut is only noted here, as an index and a beat, and made after the gestures are done
    // with the list.
    if (s.tool == view_state::ToolSplit && hit && primary_click && hovered && !blocked)
        split = std::pair(*hit, view_state::snap_value(g.beat_at(p.x), grid_snap));

    // Select tool: double-click adds, the rubber band selects.
    if (s.tool == view_state::ToolSelect && !note_used && !hit && in_grid && !blocked && io.MouseDoubleClicked[0]) {
        const double beat = g.beat_at(p.x);
        const auto key = g.key_of_row(g.row_at(p.y));
        const bool covered = key && std::any_of(notes.begin(), notes.end(), [&](const model::Note& n) {
            return n.key == *key && n.start <= beat && beat <= n.start + n.duration;
        });
        if (key && !covered && playable(in.playable_keys, *key)) {
            const double at = view_state::snap_value(beat, grid_snap);
            std::vector<model::Note> added = notes;
            if (!(mods.shift || mods.ctrl))
                for (auto& n : added) n.selected = false;
            for (std::uint8_t pitch : view_state::chord_pitches(s, *key)) {
                // Pitches of the chord that already start at this beat are left out, so a chord is
                // filled up without doubling notes.
                const bool taken = std::any_of(added.begin(), added.end(), [&](const model::Note& n) {
                    return n.key == pitch && model::same_note_start(n.start, at);
                });
                if (!taken) added.push_back(view_state::new_note(at, pitch, s.note_length));
            }
            // The clip's own list is still the one from before, so the new notes and the cleared
            // selection are handed over as a single edit.
            c.history.apply(c.ref, notes, std::move(added));
            if (s.audition) send_preview(c, *key, 100, 0.3f);
            s.marquee_active = false;
            s.marquee_end.reset();
            // Keeps this same press from starting a rubber band just below.
            note_used = true;
        }
    }
    // The keyboard strip beside the grid is the band's ground too; its own item holds the press
    // for the key's audition.
    const bool strip_press = pointer_known && io.MouseClicked[0] && p.x >= g.min.x && p.x < g.left && p.y >= g.min.y &&
                             p.y <= g.max.y && !menus_open && !rq.popup_open &&
                             ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                             (ImGui::GetActiveID() == 0 || ImGui::GetActiveID() == ImGui::GetID("##pr_keyboard"));
    // The band comes last and needs a press nobody else wanted: not on a note, not used for a
    // double-click, and not while the loop's end is being dragged.
    if (s.tool == view_state::ToolSelect && (pressed || strip_press) && !note_used && !hit && !s.loop_end_drag_origin &&
        !s.marquee_active) {
        s.marquee_active = true;
        s.marquee_start = {p.x, p.y};
        s.marquee_end.reset();
    }
    if (s.marquee_active) {
        // If the pointer's position is lost, the last known corner stays, so the band can still be
        // finished.
        if (pointer_known) s.marquee_end = std::pair(p.x, p.y);
        if (s.marquee_end) {
            // Sorting the corners lets the band be pulled in any direction.
            const ImVec2 a(std::min(s.marquee_start.first, s.marquee_end->first), std::min(s.marquee_start.second, s.marquee_end->second));
            const ImVec2 b(std::max(s.marquee_start.first, s.marquee_end->first), std::max(s.marquee_start.second, s.marquee_end->second));
            dl->AddRectFilled(a, b, IM_COL32(100, 150, 255, 30));
            dl->AddRect(a, b, IM_COL32(100, 150, 255, 255));
            if (released) {
                // With Shift or Ctrl the band adds to the selection. Without them the old one goes
                // first, so a plain click on empty ground, a band of no size, clears it.
                if (!(mods.shift || mods.ctrl))
                    for (auto& n : notes) n.selected = false;
                for (auto& n : notes) {
                    const auto r = rect_of(g, n);
                    if (!r) continue;
                    const float x1 = r->x0 + static_cast<float>(n.duration) * g.ppb, y1 = r->y0 + g.rh;
                    // Touching is enough; a note need not lie wholly inside. Selection is written
                    // straight to the notes with no undo step, as it belongs to the editor and not
                    // to the song.
                    if (r->x0 <= b.x && x1 >= a.x && r->y0 <= b.y && y1 >= a.y) n.selected = true;
                }
            }
        }
        if (released) {
            s.marquee_active = false;
            s.marquee_end.reset();
        }
    }

    // The secondary click opens a menu: Ctrl the canvas menu (a note's own menu over a note),
    // Shift the chord-mode menu.
    const bool secondary_click = hovered && io.MouseReleased[1] &&
                                 io.MouseDragMaxDistanceSqr[1] < io.MouseDragThreshold * io.MouseDragThreshold;
    if (secondary_click && !menus_open && !rq.popup_open) {
        if (mods.ctrl && hit) {
            s.note_menu_note = hit;
            s.context_menu_pos = {p.x, p.y};
        } else if (mods.ctrl) {
            s.context_menu_open = true;
            s.context_menu_pos = {p.x, p.y};
        } else if (mods.shift && in_grid) {
            s.chord_menu_open = true;
            s.chord_menu_pos = {p.x, p.y};
            // Reads the snap setting itself and not `grid_snap`, which is always off here because
            // Shift must be held to open this menu.
            s.chord_menu_beat = view_state::snap_value(g.beat_at(p.x), view_state::snap_grid(s.snap));
            // Falls back to key 60 when no row is shown.
            s.chord_menu_key = g.key_of_row(g.row_at(p.y)).value_or(60);
        }
    }

    // After the walk: the split, then the deletions (highest index first).
    if (split && split->first < notes.size()) {
        // A copy, because the list it comes from is about to be replaced.
        const model::Note n = notes[split->first];
        const double b = split->second;
        const double left = b - n.start, right = n.start + n.duration - b;
        // Both parts must reach the shortest length or nothing happens. That also covers a snapped
        // cut outside the note, where one part would be negative. A note from 1 to 2 cut at 1.25
        // gives 0.25 and 0.75.
        if (left >= view_state::kShortestNote && right >= view_state::kShortestNote) {
            std::vector<model::Note> cut = notes;
            cut.erase(cut.begin() + static_cast<std::ptrdiff_t>(split->first));
            model::Note a = n, z = n;
            a.duration = left;
            z.start = b;
            z.duration = right;
            a.selected = z.selected = true;
            cut.push_back(a);
            cut.push_back(z);
            c.history.apply(c.ref, notes, std::move(cut));
        }
    }
    // A primary release anywhere closes a menu; an entry clicked by it has acted by then.
    if (s.note_menu_note && menus_open) note_menu(in, deletions, released);
    if (!deletions.empty()) {
        // An index can be queued twice, by the eraser and by the note's menu. Erasing it twice
        // would remove a neighbour, so duplicates go first.
        std::sort(deletions.begin(), deletions.end());
        deletions.erase(std::unique(deletions.begin(), deletions.end()), deletions.end());
        // A stroke of the eraser with the primary button records only its first deletion. With the
        // secondary button or the menu, each frame that deletes something records a step of its
        // own.
        take_snapshot = !(s.tool == view_state::ToolErase && io.MouseDown[0] && s.stroke_snapshot_taken);
        if (take_snapshot) view_state::push_undo_snapshot(c, notes);
        if (s.tool == view_state::ToolErase && io.MouseDown[0]) s.stroke_snapshot_taken = true;
        // One step for an erase stroke across frames, recorded at its first note; the engine
        // hears of each note as it goes.
        const std::vector<model::Note> held = notes;
        std::vector<model::Note> kept = notes;
        // From the highest index down, so that the remaining ones stay right: for 2 and 5,
        // removing 2 first would shift the other note to 4.
        for (auto it = deletions.rbegin(); it != deletions.rend(); ++it) kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(*it));
        c.history.live(c.ref, std::move(kept));
        c.history.send(c.ref, held);
    }

    dl->PopClipRect();
    // `menus_open` was read at the start of the frame, so a menu opened by this frame's click
    // first appears in the next one.
    if (s.context_menu_open && menus_open) canvas_menu(in, rq, released);
    if (s.chord_menu_open && menus_open) chord_menu(in, released);
    drop_target(in, ImGui::GetForegroundDrawList());
    // Runs after the canvas menu has set its flags, so a chosen entry takes effect in the same
    // frame.
    run_requests(in, rq);

    dl->PushClipRect(g.min, g.max, true);
    // The paste line.
    if (s.paste_marker) {
        // Drawn as dashes, 6 pixels on and 6 off, and only where it falls within the grid.
        const float x = g.x_of(*s.paste_marker);
        if (x >= g.left && x <= g.max.x)
            for (float y = g.min.y; y < g.max.y; y += 12)
                dl->AddLine(ImVec2(x, y), ImVec2(x, std::min(y + 6, g.max.y)), IM_COL32(80, 200, 255, 255), 1.5f);
    }
    // What a press would place, and the tool's pointer glyph.
    const bool free_pointer = in_grid && !menus_open && !rq.popup_open;
    if (free_pointer && s.tool == view_state::ToolDraw) {
        const double b = std::max(view_state::snap_value(std::max(g.beat_at(p.x), 0.0), grid_snap), 0.0);
        if (s.stroke_mode == view_state::StrokeNone) {
            // The ghost shows each pitch a press would add, at the snapped beat and the default
            // length but at least 2 pixels wide; pitches without a row in this view are left out.
            if (const auto key = g.key_of_row(g.row_at(p.y)))
                for (std::uint8_t pitch : view_state::chord_pitches(s, *key)) {
                    const int row = g.row_of_key[pitch & 127];
                    if (row < 0) continue;
                    const float x = g.x_of(b), y = g.row_top(row);
                    const ImVec2 a(x, y), z(x + std::max(static_cast<float>(s.note_length) * g.ppb, 2.0f), y + g.rh - 1);
                    dl->AddRectFilled(a, z, IM_COL32(120, 200, 255, 40), 3);
                    dl->AddRect(a, z, IM_COL32(150, 210, 255, 170), 3, 0, 1);
                }
        }
        if (s.stroke_mode != view_state::StrokeNone || !hit) {
            // The system pointer is hidden because the pencil takes its place. Over a note with no
            // stroke running, this is skipped and the hand or resize pointer chosen earlier stays.
            ImGui::SetMouseCursor(ImGuiMouseCursor_None);
            double gb = b;
            int row = static_cast<int>(std::floor(g.row_at(p.y)));
            if (s.stroke_mode != view_state::StrokeNone) {
                // During a stroke the pencil leaves the mouse and sits at the end of the note
                // being drawn, on that note's row.
                row = s.stroke_row;
                for (const auto& n : notes)
                    if (n.key == s.stroke_key && std::fabs(n.start - s.stroke_start) < 1e-6) gb = n.start + n.duration;
            }
            // The glyph stands on its lower left corner, so the bottom edge of the row, `row + 1`,
            // is used.
            draw_pencil_glyph(dl, ImVec2(g.x_of(gb), g.min.y + static_cast<float>(row + 1) * g.rh - g.sy));
        }
    } else if (free_pointer && (s.tool == view_state::ToolErase || s.tool == view_state::ToolSplit)) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_None);
        draw_glyph(dl, s.tool == view_state::ToolErase ? 0xE21E : 0xEAE0, p, true);
    }
    dl->PopClipRect();
}

}  // namespace plix::piano_roll
