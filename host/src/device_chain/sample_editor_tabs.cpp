// Below the waveform: the row of seven tab buttons, the Amp tab, and the two envelope widgets
// (six number fields and the draggable shape) that the envelope tabs share.

#include "device_chain/sample_editor_parts.hpp"

#include "frame_io/drawn_cursor.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace plix::device_chain::sample_editor {

namespace {

constexpr ImU32 muted = IM_COL32(0x9b, 0xa0, 0xaa, 255);
constexpr ImU32 green = IM_COL32(0x4c, 0xd9, 0x64, 255);

// Refers to the item submitted last, so the call has to come right after that widget. The text
// goes through "%s", which prints a percent sign in it as it stands.
void tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// True while the user drags the last item. A drag pushing a field against the end it is shown at
// changes nothing in the toolkit, yet it is the user's edit and takes the shown value.
bool dragging_last_item() { return ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left); }

// A float drag value shown within its range. A stored number outside it (a hand-edited project)
// is kept as it is until the user drags the field; only then is the clamped value written, so
// that opening a tab never rewrites the patch or marks the project changed.
bool drag_float(const char* id, float& value, float speed, float lo, float hi, const char* format, float width = 70) {
    ImGui::SetNextItemWidth(width);
    // Works on a copy, so the stored number survives being displayed. Example: a gain of 30 in a
    // field of -60 to 24 shows 24.0. Dragging it further up leaves the copy at 24, which the
    // toolkit reports as no edit, and the out_of_range test below then writes the 24.
    float shown = std::clamp(value, lo, hi);
    const bool out_of_range = shown != value;
    const bool edited = ImGui::DragFloat(id, &shown, speed, lo, hi, format, ImGuiSliderFlags_AlwaysClamp);
    // The id must begin with the two characters "##", because the logged name starts at the third.
    ui::log_last_item(id + 2);  // without the leading "##", so that it can be found
    if (edited || (out_of_range && dragging_last_item())) {
        value = std::clamp(shown, lo, hi);
        return true;
    }
    return false;
}

// The same for a whole number.
template <class T>
bool drag_whole(const char* id, T& value, float speed, double lo, double hi, const char* format, float width = 70) {
    ImGui::SetNextItemWidth(width);
    double shown = std::clamp(static_cast<double>(value), lo, hi);
    const bool out_of_range = shown != static_cast<double>(value);
    // DragScalar takes untyped pointers and reads them as the given data type, so shown, lo and hi
    // must all be double.
    const bool edited = ImGui::DragScalar(id, ImGuiDataType_Double, &shown, speed, &lo, &hi, format,
                                          ImGuiSliderFlags_AlwaysClamp);
    ui::log_last_item(id + 2);  // without the leading "##", so that it can be found
    if (edited || (out_of_range && dragging_last_item())) {
        // Rounds before the cast, which would otherwise cut off the fraction: 7.9999 becomes 8,
        // not 7. The clamp comes first, so the result stays within lo and hi as long as those are
        // whole numbers that T can hold.
        value = static_cast<T>(std::round(std::clamp(shown, lo, hi)));
        return true;
    }
    return false;
}

}  // namespace

// Leaves the cursor on the same line, so the widget submitted next lands to the right of the text.
void caption(const char* text) {
    ImGui::TextUnformatted(text);
    ui::log_last_item(text);
    ImGui::SameLine();
}

// A framed top-down column with its title, side by side with the previous group.
void begin_group(const char* title, float min_width, float title_gap) {
    ImGui::BeginGroup();
    ImGui::Indent(6);
    // An invisible item that sets the least width. The 12 is the indent of 6 on the left plus the
    // 6 that end_group adds to the frame on the right: for 300 the item is 288 wide, it ends 294
    // in, and the frame closes at 300.
    ImGui::Dummy(ImVec2(min_width - 12, 6));
    if (*title != '\0') {
        ui::bold_label(title, 11, ImGui::GetColorU32(ImGuiCol_Text));
        if (title_gap > 0) ImGui::Dummy(ImVec2(0, title_gap));
    }
}

void end_group() {
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::Unindent(6);
    // The group has to be closed before the frame is drawn, because only then does the item
    // rectangle describe the whole group.
    ImGui::EndGroup();
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImVec2(ImGui::GetItemRectMax().x + 6, ImGui::GetItemRectMax().y),
                                        ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding, 0, 1.0f);
    // Counted from the group's own edge, which lies 6 inside the drawn frame, so two frames end up
    // 6 apart. The cursor stays on this line, so whoever draws the last group has to end the line,
    // as amp_tab does with NewLine.
    ImGui::SameLine(0, 12);
}

// Both arrays are indexed by tab number and must keep the order of the cases in tab_contents, or a
// button would open a tab under another name. An index out of range is clamped to the first or
// last tab.
std::string tab_label(int tab) {
    static constexpr std::array<char32_t, tab_count> glyphs = {0xE44A, 0xE228, 0xE33C, 0xEA9A, 0xE2DE, 0xE6A2, 0xE270};
    static const std::array<const char*, tab_count> names = {"Amp", "Filter", "Pitch", "LFO", "Mod Matrix", "Granular", "Settings"};
    const auto i = static_cast<std::size_t>(std::clamp(tab, 0, tab_count - 1));
    return fmt::format("{} {}", ui::icons::text(glyphs[i]), names[i]);
}

// Writes the clicked index straight into tab. The caller draws the contents afterwards, so they
// switch in the same frame, while the button colours, chosen before each click test, follow in the
// next one.
void tab_row(std::uint8_t& tab) {
    // A selectable reaches half the item spacing past its text: the row starts that far in.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetStyle().ItemSpacing.x * 0.5f);
    for (int i = 0; i < tab_count; ++i) {
        const bool active = tab == i;
        const std::string label = tab_label(i);
        ImFont* strong = active ? ui::current_window().shared().fonts.font(ui::FontAtlas::default_size, ui::FontFamily::Bold) : nullptr;
        // The bold font may be missing, in which case the current font stays. The same test guards
        // the pop, which keeps the font stack balanced. The push comes before CalcTextSize so that
        // the width is measured in the font that is drawn.
        if (strong) ImGui::PushFont(strong);
        ImGui::PushStyleColor(ImGuiCol_Text, active ? green : muted);
        const ImVec2 size = ImGui::CalcTextSize(label.c_str());
        // The part from "##" on is not displayed but counts towards the widget's id. The labels
        // differ, so the seven ids do too.
        const bool clicked = ImGui::Selectable((label + "##sample_tab").c_str(), active, 0, size);
        ImGui::PopStyleColor();
        if (strong) ImGui::PopFont();
        ui::log_last_item(label);
        if (clicked) tab = static_cast<std::uint8_t>(i);
        ImGui::SameLine();
        ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
        ImGui::SameLine();
    }
    ImGui::NewLine();
}

// Describes the six fields in a table and draws them in one loop. The ids are fixed strings, so
// two envelopes drawn in the same id scope would collide. The flag is set on an edit and otherwise
// left alone, so a caller can pass one that is already true.
void envelope_columns(model::AdsrEnvelope& e, bool& changed) {
    struct Column {
        const char* caption;
        const char* id;
        // Points into the caller's envelope, so an edit lands there directly. The table lives no
        // longer than this call.
        float* field;
        float hi;
        float speed;
        const char* format;
        const char* hint;
    };
    const std::array<Column, 6> columns = {{
        {"Dly", "##env_delay", &e.delay_ms, 5000, 1.0f, "%.1f ms", "Delay before the attack starts"},
        {"A", "##env_attack", &e.attack_ms, 5000, 1.0f, "%.1f ms", nullptr},
        {"Hold", "##env_hold", &e.hold_ms, 5000, 1.0f, "%.1f ms", "Hold at full level after attack, before decay"},
        {"D", "##env_decay", &e.decay_ms, 5000, 1.0f, "%.1f ms", nullptr},
        {"S", "##env_sustain", &e.sustain, 1, 0.005f, "%.2f", nullptr},
        {"R", "##env_release", &e.release_ms, 10000, 1.0f, "%.1f ms", nullptr},
    }};
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column& c = columns[i];
        ImGui::BeginGroup();
        ui::label_sized(c.caption, 10, muted);
        // Has to stay between the caption and the number field, or the hint would belong to the
        // field.
        if (c.hint) tooltip(c.hint);
        if (drag_float(c.id, *c.field, c.speed, 0.0f, c.hi, c.format, 62)) changed = true;
        ImGui::EndGroup();
        if (i + 1 < columns.size()) ImGui::SameLine();
    }
}

bool envelope_row(model::AdsrEnvelope& e) {
    bool changed = false;
    envelope_columns(e, changed);
    return changed;
}

// Maps 0..1 onto 0..1 with both ends fixed. At t = 0.5 a curve of 2 gives 0.25 and one of -2 gives
// 0.75. The exponent is the magnitude of c, so 1 and -1 are straight lines as well, and magnitudes
// below 1 bend the opposite way. t must stay within 0..1, since pow of a negative base with a
// fractional exponent is not a number.
float envelope_curve(float t, float c) {
    if (std::fabs(c) < 0.01f) return t;
    if (c < 0) return 1.0f - std::pow(1.0f - t, std::max(-c, 0.1f));
    return std::pow(t, std::max(c, 0.1f));
}

// Draws attack, decay, a fixed stretch of sustain, and release, then applies the pointer to three
// handles. Delay and hold have no place in the shape. The geometry is computed before the drag is
// applied, so a change shows in the next frame. Returns true when a held handle was moved.
bool envelope_graph(model::AdsrEnvelope& e, const char* id) {
    const float width = std::clamp(ImGui::GetContentRegionAvail().x, 200.0f, 300.0f);
    const float height = 64.0f;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + height);
    ImGui::InvisibleButton(id, ImVec2(width, height));
    ui::log_last_item(id);
    // The item's id doubles as the storage key for the held handle, which keeps graphs with
    // different ids apart. The item queries here must come before any other widget is submitted.
    const ImGuiID key = ImGui::GetItemID();
    const bool started = ImGui::IsItemActivated();
    const bool active_item = ImGui::IsItemActive();
    const bool stopped = ImGui::IsItemDeactivated();
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->PushClipRect(min, max, true);

    const float x0 = min.x + 6, yt = min.y + 6, yb = min.y + 58, w = width - 12;
    // Sustain has no duration of its own and gets 60 ms on the time axis. Example: attack 10,
    // decay 100 and release 200 make 370 ms; on 288 points they take about 7.8, 77.8 and 155.7,
    // and the sustain 46.7. The lower bound of 1 keeps the divisions below away from zero.
    const float total = std::max(e.attack_ms + e.decay_ms + 60.0f + e.release_ms, 1.0f);
    const float xa = x0 + e.attack_ms / total * w;
    const float xd = xa + e.decay_ms / total * w;
    const float xs = xd + 60.0f / total * w;
    const float xr = xs + e.release_ms / total * w;
    // The drawing height is 52 points, from 6 to 58, so a sustain of 0.5 lies 26 above the base
    // line.
    const float ys = yb - e.sustain * 52.0f;
    // The order matters: a handle's index plus one is the number kept in held, where 0 means none.
    const std::array<ImVec2, 3> handles = {ImVec2(xa, yt), ImVec2(xd, ys), ImVec2(xr, yb)};

    const ImU32 background = IM_COL32(16, 17, 20, 255);
    const ImU32 curve = IM_COL32(76, 217, 100, 255);
    const ImU32 hover = IM_COL32(114, 255, 150, 255);
    const ImU32 area = IM_COL32(11, 33, 15, 38);
    const ImU32 dot = IM_COL32(38, 109, 50, 128);
    const ImU32 letter = IM_COL32(78, 80, 85, 128);
    const ImU32 border = IM_COL32(55, 58, 65, 255);
    const ImU32 white = IM_COL32(255, 255, 255, 255);

    // Holds 50 points: the start, 16 for each of the three curved segments, and the end of the
    // flat sustain.
    std::vector<ImVec2> points;
    points.reserve(52);
    points.emplace_back(x0, yb);
    for (int i = 1; i <= 16; ++i) {
        const float t = static_cast<float>(i) / 16.0f;
        points.emplace_back(x0 + t * (xa - x0), yb - 52.0f * envelope_curve(t, e.attack_curve));
    }
    for (int i = 1; i <= 16; ++i) {
        const float t = static_cast<float>(i) / 16.0f;
        points.emplace_back(xa + t * (xd - xa), yt + envelope_curve(t, e.decay_curve) * (ys - yt));
    }
    points.emplace_back(xs, ys);
    for (int i = 1; i <= 16; ++i) {
        const float t = static_cast<float>(i) / 16.0f;
        points.emplace_back(xs + t * (xr - xs), ys + envelope_curve(t, e.release_curve) * (yb - ys));
    }

    painter->AddRectFilled(min, max, background, 3.0f);
    // The area under the curve, as columns between consecutive points (the path is not convex).
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const ImVec2 a = points[i], b = points[i + 1];
        // A segment of zero length puts its points on the same x, for example with an attack of 0,
        // and has no area to fill.
        if (b.x <= a.x) continue;
        // One quad is two triangles, hence 6 indices and 4 vertices. The reservation must match
        // exactly what PrimQuadUV writes.
        painter->PrimReserve(6, 4);
        painter->PrimQuadUV(a, b, ImVec2(b.x, yb), ImVec2(a.x, yb), ImVec2(0, 0), ImVec2(0, 0), ImVec2(0, 0), ImVec2(0, 0), area);
    }
    for (std::size_t i = 0; i + 1 < points.size(); ++i) painter->AddLine(points[i], points[i + 1], curve, 1.5f);

    // The drag: which handle is held lives in the toolkit's per-widget memory.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    int held = storage->GetInt(key, 0);
    bool changed = false;
    const ImGuiIO& io = ImGui::GetIO();
    // The handle is chosen once, on the press, and from the place of the press, not from where the
    // pointer is by now. The nearest one within 25 points wins, and on a tie the earlier one. A
    // press further away stores 0, and the drag that follows does nothing.
    if (started && ImGui::IsMousePosValid(&io.MouseClickedPos[0])) {
        const ImVec2 at = io.MouseClickedPos[0];
        float best = 25.0f;
        held = 0;
        for (int i = 0; i < 3; ++i) {
            const float d = std::hypot(at.x - handles[static_cast<std::size_t>(i)].x, at.y - handles[static_cast<std::size_t>(i)].y);
            if (d < best) {
                best = d;
                held = i + 1;
            }
        }
        storage->SetInt(key, held);
    }
    // The press frame is left out, since its mouse movement may belong to the time before the
    // press.
    if (active_item && held != 0 && !started) {
        float scale = ImGui::GetCurrentWindow()->FontWindowScale;
        if (!(scale > 0)) scale = 1.0f;
        const float dx = io.MouseDelta.x / scale, dy = io.MouseDelta.y / scale;
        // Milliseconds per point. With a total of 370 on 288 points, moving 10 points right adds
        // about 12.8 ms. The total is taken anew each frame, so the factor grows as a segment gets
        // longer.
        const float m = total / w;
        if (dx != 0.0f || dy != 0.0f) {
            // The lower limits here are above the 0 that the number fields accept, so moving a
            // handle lifts a time of 0 to 0.1 ms for attack or 1 ms for decay and release.
            if (held == 1) e.attack_ms = std::clamp(e.attack_ms + dx * m, 0.1f, 5000.0f);
            if (held == 2) {
                e.decay_ms = std::clamp(e.decay_ms + dx * m, 1.0f, 5000.0f);
                // Screen y grows downwards, hence the minus: 26 points up raises the sustain by
                // 0.5.
                e.sustain = std::clamp(e.sustain - dy / 52.0f, 0.0f, 1.0f);
            }
            if (held == 3) e.release_ms = std::clamp(e.release_ms + dx * m, 1.0f, 10000.0f);
            changed = true;
        }
    }
    // Without this the handle would stay white and the grabbing cursor would remain after the
    // release.
    if (stopped) {
        held = 0;
        storage->SetInt(key, 0);
    }

    const ImVec2 hover_at = io.MousePos;
    const bool hover_inside = ImGui::IsMousePosValid() && hover_at.x >= min.x && hover_at.x <= max.x &&
                              hover_at.y >= min.y && hover_at.y <= max.y;
    static const std::array<const char*, 3> names = {"A", "D/S", "R"};
    ImFont* small = ui::current_window().shared().fonts.font(9, ui::FontFamily::Monospace);
    bool near_any = false;
    for (int i = 0; i < 3; ++i) {
        const ImVec2 h = handles[static_cast<std::size_t>(i)];
        // This radius is smaller than the 25 points of the press, so a press 20 points away takes
        // a handle that was not highlighted.
        const bool hovered = hover_inside && std::hypot(hover_at.x - h.x, hover_at.y - h.y) < 13.5f;
        near_any = near_any || hovered;
        const bool is_active = held == i + 1;
        const float r = hovered || is_active ? 6.0f : 4.5f;
        painter->AddCircleFilled(h, r, is_active ? white : hovered ? hover : curve);
        painter->AddCircle(h, r, background, 0, 1.0f);
        if (hovered || is_active) {
            const ImVec2 size = small->CalcTextSizeA(9, FLT_MAX, 0, names[static_cast<std::size_t>(i)]);
            painter->AddText(small, 9, ImVec2(h.x - size.x * 0.5f, h.y - r - 8 - size.y), white, names[static_cast<std::size_t>(i)]);
        }
    }
    painter->AddCircleFilled(ImVec2(x0, yb), 2.5f, dot);
    painter->AddCircleFilled(ImVec2(xs, ys), 2.5f, dot);
    // A held handle comes first, so the cursor stays in its grabbing form even when the pointer
    // leaves the graph.
    if (held != 0) frame_io::set_drawn_cursor(frame_io::DrawnCursor::Grabbing);
    else if (near_any) frame_io::set_drawn_cursor(frame_io::DrawnCursor::Grab);
    ImFont* tiny = ui::current_window().shared().fonts.font(8, ui::FontFamily::Monospace);
    const std::array<std::pair<const char*, float>, 4> letters = {
        {{"A", (x0 + xa) / 2}, {"D", (xa + xd) / 2}, {"S", (xd + xs) / 2}, {"R", (xs + xr) / 2}}};
    for (const auto& [l, x] : letters) {
        const ImVec2 size = tiny->CalcTextSizeA(8, FLT_MAX, 0, l);
        painter->AddText(tiny, 8, ImVec2(x - size.x * 0.5f, max.y - 2 - size.y), letter, l);
    }
    painter->AddRect(min, max, border, 3.0f, 0, 0.5f);
    painter->PopClipRect();
    return changed;
}

void amp_tab(model::SamplerData& s, std::uint64_t frames, bool& changed) {
    begin_group("Amplitude Envelope", 300);
    // Both widgets are called into locals first. Joined directly with ||, an edit in the row would
    // skip the graph and make it vanish for that frame. With the row first, the graph already
    // shows the number just edited.
    const bool row = envelope_row(s.envelope);
    ImGui::Dummy(ImVec2(0, 4));
    const bool graph = envelope_graph(s.envelope, "amp_env");
    changed = changed || row || graph;
    end_group();

    begin_group("Output", 160);
    caption("Gain:");
    if (drag_float("##gain", s.gain_db, 0.1f, -60.0f, 24.0f, "%.1f dB")) changed = true;
    caption("Pan:");
    if (drag_float("##pan", s.pan, 0.01f, -1.0f, 1.0f, "%.2f")) changed = true;
    caption("Poly:");
    if (drag_whole("##poly", s.polyphony, 0.1f, 1, 32, "%.0f")) changed = true;
    ImGui::TextUnformatted("Vel\u2192Vol:");
    ui::log_last_item("Vel\u2192Vol:");
    tooltip("How much note velocity affects level (0 = constant level).");
    ImGui::SameLine();
    if (drag_float("##vel_to_volume", s.vel_to_volume, 0.01f, 0.0f, 1.0f, "%.2f")) changed = true;
    ImGui::TextUnformatted("Vel Curve:");
    ui::log_last_item("Vel Curve:");
    tooltip("Velocity response curve (>0 exponential, <0 logarithmic).");
    ImGui::SameLine();
    if (drag_float("##velocity_curve", s.velocity_curve, 0.05f, -4.0f, 4.0f, "%.2f")) changed = true;
    end_group();

    if (s.playback_mode == model::PlaybackMode::Loop) {
        begin_group("Loop", 220);
        caption("Mode:");
        const std::array<const char*, 3> names = {"Forward", "Backward", "Ping-Pong"};
        // A stored mode outside the list is shown as the nearest entry. Choosing the entry already
        // shown is not an edit and leaves the stored value alone.
        const int current = std::clamp(static_cast<int>(s.loop_mode), 0, 2);
        ImGui::SetNextItemWidth(90);
        const bool open = ImGui::BeginCombo("##loop_mode", names[static_cast<std::size_t>(current)]);
        ui::log_last_item(names[static_cast<std::size_t>(current)]);
        if (open) {
            for (int i = 0; i < 3; ++i) {
                if (ImGui::Selectable(names[static_cast<std::size_t>(i)], i == current) && i != current) {
                    s.loop_mode = static_cast<model::LoopMode>(i);
                    changed = true;
                }
                ui::log_last_item(names[static_cast<std::size_t>(i)]);
            }
            ImGui::EndCombo();
        }
        // This is 2^63, which a double holds exactly and which fits an unsigned 64-bit number such
        // as end below.
        constexpr double top = 9223372036854775808.0;
        caption("Start:");
        if (drag_whole("##loop_start", s.loop_start, 100.0f, 0, top, "%.0f")) changed = true;
        caption("End:");
        // Without a loop end of its own the loop runs to the sample's end, which is the end
        // marker or, without one, the last frame.
        std::uint64_t end = s.loop_end.value_or(s.sample_end.value_or(frames));
        if (drag_whole("##loop_end", end, 100.0f, 0, top, "%.0f")) {
            // The field edits a local copy, so a loop end that was not set stays unset until the
            // user changes it. With an end marker at 40000 in a sample of 48000 frames, it shows
            // 40000 without storing it.
            s.loop_end = end;
            changed = true;
        }
        caption("Xfade:");
        if (drag_whole("##loop_crossfade", s.loop_crossfade, 1.0f, 0, 8192, "%.0f fr")) changed = true;
        end_group();
    }

    begin_group("Tempo", 140);
    if (ImGui::Checkbox("Sync", &s.tempo_sync)) changed = true;
    ui::log_last_item("Sync");
    tooltip("Stretch sample to match project BPM.\nSet 'Sample BPM' to the original tempo of the file.");
    ImGui::TextUnformatted("Sample BPM:");
    ui::log_last_item("Sample BPM:");
    if (ImGui::IsItemHovered()) frame_io::set_drawn_cursor(frame_io::DrawnCursor::Help);
    ImGui::SameLine();
    if (s.original_bpm) {
        if (drag_float("##sample_bpm", *s.original_bpm, 0.5f, 20.0f, 999.0f, "%.1f")) changed = true;
    } else {
        // Shown while no tempo is stored, and set to 120 again each frame until the first edit
        // stores a value. The next frame then takes the other branch, whose field has the same id,
        // so a drag in progress carries on.
        float bpm = 120.0f;
        ImGui::SetNextItemWidth(70);
        if (ImGui::DragFloat("##sample_bpm", &bpm, 0.5f, 20.0f, 999.0f, "%.1f", ImGuiSliderFlags_AlwaysClamp)) {
            s.original_bpm = std::clamp(bpm, 20.0f, 999.0f);
            changed = true;
        }
        ui::log_last_item("sample_bpm");
    }
    // Both branches above end with the number field as the last item, so this hint belongs to it
    // in either case.
    tooltip("The BPM at which this sample was originally recorded.\nExample: if sample is 90 BPM and project is 120 BPM, "
            "it will play 1.33\u00d7 faster.");
    end_group();
    // Ends the line that the last end_group left open.
    ImGui::NewLine();
}

}  // namespace plix::device_chain::sample_editor
