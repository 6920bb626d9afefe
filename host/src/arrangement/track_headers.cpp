// The header column beside the rows: colour strip, fold and collapse, the name with in-place
// renaming, mute, solo, arm, playback source and clip lanes, the volume fader with its read-out,
// freeze mark, group badge, height handle and the automation switch; and the row's context menu.
// Each control changes the track record at once and repeats the change for the engine.

#include "arrangement/arrangement_send.hpp"
#include "arrangement/arrangement_view.hpp"
#include "arrangement/lane_headers.hpp"
#include "arrangement/marker_palette.hpp"
#include "arrangement/paint.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/track_level.hpp"
#include "commands/areas/track_setup.hpp"
#include "document/track_steps.hpp"
#include "model/value_bounds.hpp"
#include "ui/sliders.hpp"
#include "ui/color.hpp"
#include "ui/icons.hpp"
#include "ui/track_toggles.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace plix::arrangement {

namespace {

using HeaderDrag = view_state::ArrangementViewState::HeaderDrag;

// Secondary text: a shade lighter than the panels' grey, to read at 4.5:1 on the buttons' face.
const ImU32 kSecondary = ui::rgb(165, 170, 180);
const ImU32 kButtonOff = ui::rgb(60, 60, 60);

struct Row {
    std::size_t index;
    float y, H, yb, cy, xb;
};

// A clickable region of the row: logged as "{salt}:{track}", true when clicked this frame.
bool region(const paint::Pointer& p, const char* salt, std::size_t i, ImVec2 min, ImVec2 max, bool& taken) {
    paint::log_region(fmt::format("{}:{}", salt, i), min, max, p.in(min, max));
    if (taken || !p.clicked || !p.in(min, max)) return false;
    taken = true;
    return true;
}

void button_box(ImDrawList* painter, ImVec2 min, ImVec2 max, ImU32 fill, const char* text, float size, ImU32 text_colour) {
    painter->AddRectFilled(min, max, fill, 2);
    paint::text(painter, ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f), paint::Anchor::Center, size, text_colour, text);
}

// A mute, solo or arm toggle in the colours the clip launcher's headers give it.
void toggle_box(ImDrawList* painter, ImVec2 min, ImVec2 max, bool on, const ui::track_toggles::Colours& c, const char* letter) {
    button_box(painter, min, max, on ? c.fill_on : c.fill_off, letter, 9, on ? c.text_on : c.text_off);
}

// The header's volume control: the shared mixer fader over the header's fader row, linear from
// 0 to 2, with its read-out beside it, so that it looks and answers as the mixer's faders do.
// While it moves, the document writes and sends each value; a drag that ends is one step, back
// to the volume at its press.
void volume_fader(ImDrawList* painter, const paint::Pointer& p, project::TrackState& t, std::size_t i, float xb, float y,
                  float w, const document::EditInlet* edits) {
    const ImVec2 min(xb, y + 46), max(xb + std::max(w, 20.0f), y + 56);
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(min);
    const std::string id = fmt::format("vol_fader:{}", i);
    t.data.volume = std::clamp(t.data.volume, 0.0f, 2.0f);
    const float shown = t.data.volume;
    float volume = shown;
    const auto r = ui::mixer_fader(volume, false, id.c_str(), 0.0f, 2.0f, max.x - min.x, max.y - min.y);
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID start_id = ImGui::GetID((id + " start").c_str());
    if (ImGui::IsItemActivated()) storage->SetFloat(start_id, shown);
    const bool released = ImGui::IsItemDeactivated();
    if (r.changed && edits) edits->live(document::action::RecordChange{t.id, {.volume = shown}, {.volume = volume}});
    if (released && edits) {
        const float start = storage->GetFloat(start_id, t.data.volume);
        if (start != t.data.volume) edits->record(document::action::RecordChange{t.id, {.volume = start}, {.volume = t.data.volume}});
    }
    ImGui::SetCursorScreenPos(cursor);
    paint::log_region(id, min, max, p.in(min, max));
    const float db = t.data.volume > 0 ? 20.0f * std::log10(t.data.volume) : -60.0f;
    paint::text(painter, ImVec2(max.x + 2, y + 51), paint::Anchor::LeftCenter, 8, kSecondary, fmt::format("{:.0f}dB", db));
}

// True when the track moved: the rows after it are drawn again next frame.
bool header_menu(view_state::ArrangementViewState& s, Tracks tracks, std::size_t i, std::size_t track_count,
                 const TrackMove& move, const document::EditInlet* edits) {
    auto& t = tracks[i].data;
    auto item = [](const char* label) {
        const bool clicked = ImGui::MenuItem(label);
        paint::log_last_item_as(label);
        return clicked;
    };
    // Each is an edit the document makes, one step of the history; a group made a track again lets
    // go of the tracks routed into it, as the track settings' switch does.
    if (item(t.is_group ? "Convert to Track" : "Convert to Group") && edits)
        edits->apply(document::group_bus_step(tracks, i, !t.is_group));
    const Uuid id = tracks[i].id;
    if (item("Indent (Move into Group)") && edits)
        edits->apply(document::action::RecordChange{id, {.depth = t.depth}, {.depth = t.depth + 1}});
    if (t.depth > 0 && item("Outdent (Remove from Group)") && edits)
        edits->apply(document::action::RecordChange{id, {.depth = t.depth}, {.depth = t.depth - 1}});
    if (item("Rename")) {
        s.renaming_track = i;
        s.rename_buffer = t.name;
        s.rename_focus = true;
    }
    ImGui::Separator();
    ImGui::TextUnformatted("Color:");
    if (auto c = color_palette_popup(1000 + i)) {
        // Through the document: the colour is written, sent and one step of the history.
        if (edits) edits->apply(document::action::RecordChange{tracks[i].id, {.colour = t.color}, {.colour = *c}});
        ImGui::CloseCurrentPopup();
    }
    ImGui::Separator();
    if (item("Delete Track")) s.pending_delete_track = tracks[i].id;
    if (item("Duplicate Track")) s.pending_duplicate_track = tracks[i].id;
    ImGui::Separator();
    // The owner's move tells the engine in the same frame as the record's list moves, so later
    // commands that name tracks by index reach the same track on both sides.
    if (move && i > 0 && item("Move Up")) {
        move_track_in_view(s, tracks, move, i, i - 1);
        ImGui::CloseCurrentPopup();
        return true;
    }
    if (move && i + 1 < track_count && item("Move Down")) {
        move_track_in_view(s, tracks, move, i, i + 1);
        ImGui::CloseCurrentPopup();
        return true;
    }
    ImGui::Separator();
    if (t.frozen) {
        if (item("\u2744 Unfreeze Track") && edits) edits->apply(document::unfreeze_step(tracks[i]));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Unfreeze \u2014 restore live synth processing.");
    } else {
        if (item("\u2744 Freeze Track")) s.pending_freeze_track = tracks[i].id;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Freeze \u2014 offline-render to audio for CPU savings.");
    }
    if (s.selected_clips.size() == 1 && s.selected_clips[0].track == i) {
        const std::string label = fmt::format("{} Bounce Clip to New Audio Track", ui::icons::text(0xEA9A));
        if (item(label.c_str())) s.pending_bounce_clip = s.selected_clips[0];
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Render selected clip offline (synth + FX) into a new audio track.");
    }
    return false;
}

// False when the row's menu moved the track.
bool draw_row(view_state::ArrangementViewState& s, ImDrawList* painter, const paint::Pointer& p, Tracks tracks, const Row& r,
              float x0, commands::CommandSender& tx, const document::EditInlet* edits, const TrackMove& move, bool& taken) {
    const std::size_t i = r.index;
    auto& t = tracks[i].data;
    const float x1 = x0 + s.header_width;
    const float y = r.y, yb = r.yb, H = r.H, xb = r.xb;
    painter->AddRectFilled(ImVec2(x0, y), ImVec2(x1, yb), ui::rgb(38, 40, 46));
    const bool row_hovered = p.in(ImVec2(x0, y), ImVec2(x1, yb));
    paint::log_region(fmt::format("hdr_ctx:{}", i), ImVec2(x0, y), ImVec2(x1, yb), row_hovered);
    painter->AddRectFilled(ImVec2(x0, y), ImVec2(x0 + 4, yb), ui::rgb(t.color[0], t.color[1], t.color[2]));
    painter->AddLine(ImVec2(x0, yb), ImVec2(x1, yb), ui::rgb(55, 58, 65));

    if (t.is_group && !t.collapsed) {
        if (region(p, "group_expand", i, ImVec2(x1 - 18, y + 3), ImVec2(x1 - 4, y + 17), taken)) t.is_expanded = !t.is_expanded;
        paint::text(painter, ImVec2(x1 - 11, y + 10), paint::Anchor::Center, 10, ui::rgb(100, 220, 130),
                    ui::icons::text(t.is_expanded ? ui::icons::caret_down : ui::icons::caret_right));
        if (p.in(ImVec2(x1 - 18, y + 3), ImVec2(x1 - 4, y + 17)))
            ImGui::SetTooltip("%s", t.is_expanded ? "Collapse group children" : "Expand group children");
        painter->AddRectFilled(ImVec2(x0, y), ImVec2(x1, yb), paint::pm(30, 80, 40, 25));
    }
    if (t.collapsed) {
        // Elided at the header's edge, as an open row's name is.
        paint::text(painter, ImVec2(xb + 16, r.cy), paint::Anchor::LeftCenter, 11, kSecondary,
                    paint::elided(11, t.name, x1 - 4 - (xb + 16)));
        if (region(p, "expand", i, ImVec2(xb, r.cy - 6), ImVec2(xb + 12, r.cy + 6), taken) && edits)
            edits->apply(document::action::RecordChange{tracks[i].id, {.collapsed = true}, {.collapsed = false}});
        paint::text(painter, ImVec2(xb + 6, r.cy), paint::Anchor::Center, 8, kSecondary, ui::icons::text(ui::icons::caret_right));
    } else {
        if (region(p, "collapse", i, ImVec2(xb, y + 5), ImVec2(xb + 12, y + 17), taken) && edits)
            edits->apply(document::action::RecordChange{tracks[i].id, {.collapsed = false}, {.collapsed = true}});
        paint::text(painter, ImVec2(xb + 6, y + 11), paint::Anchor::Center, 8, kSecondary, ui::icons::text(ui::icons::caret_down));
        // The name stops short of the automation button at the row's right end.
        const float name_end = x1 - 22 - 4;
        const ImVec2 nmin(xb + 16, y + 3), nmax(std::min(xb + 16 + s.header_width - 30, name_end), y + 17);
        if (s.renaming_track == i) {
            ImGui::SetCursorScreenPos(nmin);
            ImGui::PushID(static_cast<int>(i));
            if (paint::text_field("##track_name", s.rename_buffer, nmax.x - nmin.x, s.rename_focus)) {
                // The view holds no history of its own for track fields: the document makes the
                // edit, tells the engine and records the step. A name typed or pasted is kept as a
                // loaded one is: a strip measures it every frame.
                s.rename_buffer = model::value_bounds::bounded_name(std::move(s.rename_buffer));
                if (edits) edits->apply(document::action::RecordChange{tracks[i].id, {.name = t.name}, {.name = s.rename_buffer}});
                s.renaming_track.reset();
            }
            ImGui::PopID();
        } else {
            paint::text(painter, ImVec2(xb + 16, y + 10), paint::Anchor::LeftCenter, 12,
                        t.is_group ? ui::rgb(255, 255, 255) : ui::rgb(235, 235, 240),
                        paint::elided(12, t.name, name_end - (xb + 16)));
            paint::log_region(fmt::format("name:{}", i), nmin, nmax, p.in(nmin, nmax));
            if (p.double_clicked && p.in(nmin, nmax) && !taken) {
                taken = true;
                s.renaming_track = i;
                s.rename_buffer = t.name;
                s.rename_focus = true;
            }
        }
    }
    if (t.frozen) {
        paint::text(painter, ImVec2(x1 - 14, y + 10), paint::Anchor::Center, 11, ui::rgb(140, 200, 255), "\u2744");
        painter->AddRectFilled(ImVec2(x0, y), ImVec2(x1, yb), paint::pm(40, 100, 180, 20));
    }
    if (t.group_target && H > 62) {
        for (const auto& other : tracks) {
            if (other.data.id != *t.group_target) continue;
            // The down-then-right arrow of the text faces: they hold no curved-arrow glyph U+2937.
            const std::string badge = fmt::format("\u21b3 {}", other.data.name);
            const ImVec2 sz = paint::text_size(8, badge);
            painter->AddRectFilled(ImVec2(xb, yb - 14), ImVec2(xb + sz.x + 6, yb - 14 + sz.y + 4), ui::rgb(50, 90, 130), 2);
            paint::text(painter, ImVec2(xb + 3, yb - 12), paint::Anchor::LeftTop, 8, ui::rgb(160, 210, 255), badge);
            break;
        }
    }
    if (H > 40) {
        auto box = [&](float left) { return std::pair{ImVec2(xb + left, y + 24), ImVec2(xb + left + 20, y + 40)}; };
        auto [mmin, mmax] = box(0);
        // Each toggle is an edit the document makes, one step of the history.
        if (region(p, "mute", i, mmin, mmax, taken) && edits)
            edits->apply(document::action::RecordChange{tracks[i].id, {.mute = t.mute}, {.mute = !t.mute}});
        toggle_box(painter, mmin, mmax, t.mute, ui::track_toggles::mute, "M");
        auto [smin, smax] = box(22);
        if (region(p, "solo", i, smin, smax, taken) && edits)
            edits->apply(document::action::RecordChange{tracks[i].id, {.solo = t.solo}, {.solo = !t.solo}});
        toggle_box(painter, smin, smax, t.solo, ui::track_toggles::solo, "S");
        auto [amin, amax] = box(44);
        if (region(p, "arm", i, amin, amax, taken) && edits)
            edits->apply(document::action::RecordChange{tracks[i].id, {.record_armed = t.record_armed}, {.record_armed = !t.record_armed}});
        toggle_box(painter, amin, amax, t.record_armed, ui::track_toggles::arm, "R");
        auto [cmin, cmax] = box(66);
        if (region(p, "src", i, cmin, cmax, taken) && edits) {
            const auto next = static_cast<model::PlaybackSource>((static_cast<int>(t.playback_source) + 1) % 3);
            edits->apply(document::action::RecordChange{tracks[i].id, {.playback_source = t.playback_source}, {.playback_source = next}});
        }
        static constexpr const char* kSourceLetters[] = {"\u2022", "S", "A"};
        static constexpr const char* kSourceTips[] = {"Source: Auto (follows global)", "Source: Session (always session)",
                                                      "Source: Arrangement (always arrangement)"};
        const ImU32 kSourceFill[] = {kButtonOff, ui::rgb(90, 150, 255), ui::rgb(76, 217, 100)};
        const int src = static_cast<int>(t.playback_source) % 3;
        button_box(painter, cmin, cmax, kSourceFill[src], kSourceLetters[src], 9, src == 0 ? kSecondary : ui::rgb(255, 255, 255));
        if (p.in(cmin, cmax)) ImGui::SetTooltip("%s", kSourceTips[src]);
        auto [lmin, lmax] = box(88);
        auto& track = tracks[i];
        if (region(p, "lanes", i, lmin, lmax, taken)) set_lanes_expanded(s, track, !lanes_expanded(s, track));
        button_box(painter, lmin, lmax, lanes_expanded(s, track) ? ui::rgb(76, 217, 100) : kButtonOff,
                   ui::icons::label(0xE2F0, "\u2261").c_str(), 11, lanes_expanded(s, track) ? ui::rgb(0, 0, 0) : kSecondary);
        if (p.in(lmin, lmax))
            ImGui::SetTooltip("%s", lanes_expanded(s, track) ? "Collapse lanes" : "Expand lanes (one sub-lane per clip slot)");
    }
    if (H > 60) {
        const float w = s.header_width - (xb - x0) - 16;
        volume_fader(painter, p, tracks[i], i, xb, y, w, edits);
    }
    ImGui::PushID(static_cast<int>(i));
    if (row_hovered && p.secondary_clicked) {
        s.header_menu = i;
        ImGui::OpenPopup("hdr_ctx");
    }
    bool moved = false;
    if (s.header_menu == i) {
        if (ImGui::BeginPopup("hdr_ctx")) {
            moved = header_menu(s, tracks, i, tracks.size(), move, edits);
            ImGui::EndPopup();
        } else {
            s.header_menu.reset();
        }
    }
    ImGui::PopID();
    if (moved) {
        s.header_menu.reset();
        return false;
    }
    if (!t.collapsed) {
        const ImVec2 hmin(x0, yb - 5), hmax(x1, yb);
        paint::log_region(fmt::format("resize_h:{}", i), hmin, hmax, p.in(hmin, hmax));
        if (p.in(hmin, hmax)) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
        if (p.clicked && p.in(hmin, hmax) && s.header_drag == HeaderDrag::None && !taken) {
            taken = true;
            s.header_drag = HeaderDrag::Height;
            s.header_drag_track = i;
            s.header_drag_start_height = t.height;
        }
        // The row follows the pointer as it moves; the release makes the drag one step.
        if (s.header_drag == HeaderDrag::Height && s.header_drag_track == i && p.delta.y != 0 && edits)
            edits->live(document::action::RecordChange{
                tracks[i].id, {.height = t.height}, {.height = std::clamp(H + p.delta.y, 30.0f, 300.0f)}});
        const ImVec2 amin(x1 - 22, y + 4), amax(x1 - 4, y + 20);
        bool& on = s.automation_shown.of(tracks[i].id);
        if (region(p, "auto", i, amin, amax, taken)) on = !on;
        painter->AddRectFilled(amin, amax, on ? ui::rgb(80, 140, 255) : ui::rgb(60, 65, 75), 3);
        paint::text(painter, ImVec2((amin.x + amax.x) * 0.5f, (amin.y + amax.y) * 0.5f), paint::Anchor::Center, 10,
                    ui::rgb(255, 255, 255), "A");
        if (p.in(amin, amax)) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    return true;
}

}  // namespace

void draw_track_headers(view_state::ArrangementViewState& s, ImDrawList* painter, Tracks tracks, commands::CommandSender& tx,
                        const engine_link::EngineView& engine, const TrackMove& move_track, const document::EditInlet* edits) {
    const paint::Pointer p = paint::read_pointer();
    const float x0 = s.view_min.x, top = s.view_min.y, bottom = s.view_max.y;
    if (!p.down) {
        if (s.header_drag == HeaderDrag::Height && edits && s.header_drag_track < tracks.size()) {
            const auto& t = tracks[s.header_drag_track];
            if (t.data.height != s.header_drag_start_height)
                edits->finish_live(
                    document::action::RecordChange{t.id, {.height = s.header_drag_start_height}, {.height = t.data.height}});
        }
        s.header_drag = HeaderDrag::None;
    }
    painter->PushClipRect(ImVec2(x0, top), ImVec2(x0 + s.header_width, bottom), true);
    painter->AddRectFilled(ImVec2(x0, top), ImVec2(x0 + s.header_width, bottom), ui::rgb(24, 26, 30));
    bool taken = false;  // one click acts on one control
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (i >= s.row_hidden.size() || s.row_hidden[i]) continue;
        const auto& t = tracks[i];
        float H = 24.0f;
        if (!t.data.collapsed) H = std::max(lane_height(s, t), 30.0f) * static_cast<float>(sub_lane_count(s, t));
        const float y = s.row_tops[i];
        const Row r{i, y, H, y + H, y + H * 0.5f, x0 + 8 + 12.0f * static_cast<float>(t.data.depth)};
        if (y < bottom && top < r.yb && !draw_row(s, painter, p, tracks, r, x0, tx, edits, move_track, taken)) break;
        draw_lane_headers(s, painter, p, tracks, i, x0, x0 + s.header_width, tx, engine, taken, edits);
    }
    painter->PopClipRect();
    lane_chooser_window(s, tracks, tx, engine);
}

}  // namespace plix::arrangement
