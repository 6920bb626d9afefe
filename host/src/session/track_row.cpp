// The row of the clip-launcher grid: the scene column, one framed column per track and the drop
// column with "+ MIDI" / "+ Audio", which turns into a drop zone while something is dragged.

#include "app/drag_label.hpp"
#include "app/session_context.hpp"
#include "document/undo_history.hpp"
#include "session/session_drops.hpp"
#include "session/session_grid.hpp"
#include "session/session_paint.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

namespace plix::session::central_panel {

namespace {

// A track made by the column's buttons is one step of the history: undo takes it away again.
void new_track_step(app::SessionContext& app, std::size_t added) {
    // The step is built from the new track's id, not from its row, so the track must already be in
    // the list when this runs.
    app.edits.push(document::added_track_step(app.tracks[added].id));
}

using session::pt;

// The cases follow the order of the alternatives in app::DragPayload, while new_track_drop goes by
// type. Reordering the variant would swap the captions here without any error from the compiler.
const char* zone_text(const app::DragPayload& p) {
    switch (p.index()) {
        case 0: return "+ Drop to create\nnew Audio Track";
        case 1: return "+ Drop to create\nnew Track";
        case 2: return "+ Drop FX on a track";
        case 3: return "+ Drop to create\nnew MIDI Track";
        default: return "+ Drop here";
    }
}

// Turns the payload into the action that is queued for the drop. It is taken by value so that the
// chord notes can be moved out instead of copied.
view_state::SessionDropAction new_track_drop(app::DragPayload p, std::size_t track_count) {
    if (auto* f = std::get_if<app::drag::AudioFile>(&p)) return view_state::launcher_drop::AudioFileNewTrack{f->path, f->name};
    if (auto* i = std::get_if<app::drag::Instrument>(&p))
        return view_state::launcher_drop::InstrumentNewTrack{i->path, i->name, i->builtin};
    // An effect makes no track of its own: it goes to the last one. With 5 tracks the index is 4;
    // with none it is 0, because subtracting 1 from an unsigned 0 would wrap round to a huge
    // number.
    if (auto* e = std::get_if<app::drag::Effect>(&p))
        return view_state::launcher_drop::EffectOnTrack{e->path, e->name, track_count == 0 ? 0 : track_count - 1};
    // Whatever is left must be a chord progression. std::get throws if another alternative is ever
    // added to the payload without a branch above.
    auto& c = std::get<app::drag::Chords>(p);
    return view_state::launcher_drop::ChordProgressionNewTrack{std::move(c.notes), c.name, c.length_beats};
}

bool add_button(const char* label, ImU32 text_colour) {
    session::Cell c = session::click_cell(label, pt(90, 26), label);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(c.min, c.max, c.hovered ? ui::rgb(38, 40, 46) : ui::rgb(24, 26, 30), pt(2));
    session::centred_text(dl, c.min, c.max, label, 14, text_colour);
    return c.clicked;
}

// Decides anew in each frame between the zone and the two buttons, by whether a payload is being
// dragged. The group makes either of them one item for the layout.
void drop_column(app::SessionContext& app) {
    ImGui::BeginGroup();
    ImGui::PushID("drop_column");
    if (const auto payload = app::get_drag_payload()) {
        session::Cell zone = session::hover_area("zone", pt(90, 56), "drop zone");
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const bool hot = zone.hovered;
        dl->AddRectFilled(zone.min, zone.max, hot ? ui::premultiplied(23, 65, 30, 77) : ui::premultiplied(19, 20, 23, 128),
                          pt(4));
        dl->AddRect(zone.min, zone.max, hot ? ui::rgb(76, 217, 100) : ui::rgb(80, 85, 95), pt(4), 0, hot ? 2.0f : 1.0f);
        session::centred_text(dl, zone.min, zone.max, zone_text(*payload), 11, hot ? ui::rgb(76, 217, 100) : ui::rgb(155, 160, 170));
        // The payload is only looked at while it hovers and is taken at the release. If the take
        // yields nothing, no action is queued. The drop itself is left in pending_session_drop and
        // not carried out while the grid is being drawn.
        if (session::released_inside(zone.min, zone.max))
            if (auto taken = app::take_drag_payload())
                app.session.pending_session_drop = new_track_drop(std::move(*taken), app.tracks.size());
    } else {
        // The track is created first, as the argument, and the index that comes back is what the
        // history step is made from.
        if (add_button("+ MIDI", ui::rgb(76, 217, 100))) new_track_step(app, create_track_from_button(app, false));
        // The two buttons stand 2 points apart, whatever the layout's own spacing.
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + pt(2));
        if (add_button("+ Audio", ui::rgb(100, 180, 255))) new_track_step(app, create_track_from_button(app, true));
    }
    ImGui::PopID();
    ImGui::EndGroup();
}

}  // namespace

// Only creates the track; recording the history step is left to the caller. The number is the
// count before the addition plus one, so with 3 tracks the name is "Audio 4" or "Track 4". It is
// not checked against names already in use.
std::size_t create_track_from_button(app::SessionContext& app, bool audio) {
    const std::size_t n = app.tracks.size() + 1;
    return session::add_new_track(app, (audio ? "Audio " : "Track ") + std::to_string(n),
                                  audio ? session::NewTrackKind::Audio : session::NewTrackKind::Midi);
}

// The drop column comes after the loop, so a track added by its buttons does not change the list
// while the columns are being drawn.
void track_row(app::SessionContext& app, session::GridReports& reports) {
    session::scenes_column(app, reports);
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    // Built once for the row and handed to each header, instead of once per track.
    const std::vector<session::TrackListEntry> tracks = session::track_list(app);
    for (std::size_t i = 0; i < app.tracks.size(); ++i) {
        // The headers use the same code for each track, so the index keeps their widget IDs apart.
        ImGui::PushID(static_cast<int>(i));
        const ImU32 fill = i % 2 == 0 ? ui::rgb(24, 26, 30) : ui::rgb(16, 17, 20);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // The column's frame: its fill goes behind the header, drawn once its height is known.
        dl->ChannelsSplit(2);
        // Channel 1 ends up above channel 0 after the merge, which lets the header be drawn first
        // and still lie on top of the fill.
        dl->ChannelsSetCurrent(1);
        const ImVec2 start = ImGui::GetCursorScreenPos();
        // Insets the header by 6 points; the same margin is added on the right when the fill is
        // drawn.
        ImGui::SetCursorScreenPos(ImVec2(start.x + pt(6), start.y));
        ImGui::BeginGroup();
        session::track_header(app, i, fill, tracks, reports);
        ImGui::EndGroup();
        // Right after EndGroup the last item is the whole group, so this is the lower right corner
        // of the entire header. Another item in between would change the answer.
        const ImVec2 end = ImGui::GetItemRectMax();
        dl->ChannelsSetCurrent(0);
        dl->AddRectFilled(start, ImVec2(end.x + pt(6), end.y), fill);
        // ImGui does not nest channel splits, so this one has to be merged before the next column
        // splits again.
        dl->ChannelsMerge();
        // The group ends before the right margin of the frame, so the gap is those 6 points plus 4
        // of real distance.
        ImGui::SameLine(0, pt(6) + pt(4));
        ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
        ImGui::SameLine(0, pt(4));
        ImGui::PopID();
    }
    drop_column(app);
}

void hint_row(const char* lead, ImU32 lead_colour, const char* key, ImU32 key_colour, const char* tail) {
    ui::label_sized(lead, 12, lead_colour);
    ImGui::SameLine();
    ImGui::BeginDisabled();
    ImGui::PushStyleColor(ImGuiCol_Text, key_colour);
    ImGui::PushFont(session::font_for(12));
    // The badge is at least 64 points wide and grows with its text: a key name 70 points wide
    // gives 82.
    ImGui::Button(key, ImVec2(std::max(pt(64), session::text_size(key, 12).x + pt(12)), pt(20)));
    ImGui::PopFont();
    ImGui::PopStyleColor();
    ImGui::EndDisabled();
    ui::log_last_item(key);
    ImGui::SameLine();
    ui::label_sized(tail, 12, lead_colour);
}

// Both badges are plain hover areas that reserve space and give a rectangle to paint on; their
// hover state is ignored.
void launch_clip_hint_row(ImU32 text_colour, ImU32 badge_colour) {
    ui::label_sized("Click a clip", 12, text_colour);
    ImGui::SameLine();
    session::Cell b1 = session::hover_area("clip_badge", pt(46, 20), "Clip 1");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(b1.min, b1.max, ui::rgb(40, 60, 40), pt(4));
    dl->AddRect(ImVec2(b1.min.x - 0.5f, b1.min.y - 0.5f), ImVec2(b1.max.x + 0.5f, b1.max.y + 0.5f), badge_colour, pt(4));
    session::centred_text(dl, b1.min, b1.max, "Clip 1", 10, badge_colour);
    ImGui::SameLine();
    ui::label_sized(", then hit", 12, text_colour);
    ImGui::SameLine();
    session::Cell b2 = session::hover_area("play_badge", pt(24, 20), "play badge");
    dl->AddRectFilled(b2.min, b2.max, ui::rgb(30, 70, 40), pt(4));
    session::centred_text(dl, b2.min, b2.max, ui::icons::text(ui::icons::play), 12, badge_colour);
    ImGui::SameLine();
    ui::label_sized("(or press Space)", 12, text_colour);
}

// Both colours are chosen from the flag before the button is drawn and the flag is flipped last,
// so a click shows in the next frame.
void strip_option_chip(bool& flag, const char* glyph, const char* label, const char* tooltip) {
    const std::string text = std::string(glyph) + " " + label;
    ImGui::PushStyleColor(ImGuiCol_Button, flag ? ui::rgb(48, 50, 56) : ui::rgb(24, 26, 30));
    ImGui::PushStyleColor(ImGuiCol_Text, flag ? ui::rgb(76, 217, 100) : ui::palette::dim);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, pt(3));
    ImGui::PushFont(session::font_for(11));
    const bool clicked = ImGui::Button(text.c_str());
    ImGui::PopFont();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    ui::log_last_item(label);
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    if (clicked) flag = !flag;
}

}  // namespace plix::session::central_panel
