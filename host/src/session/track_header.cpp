// The head of a track's column in the clip launcher: the name bar, the clip-chain row, the body
// row with the clip slots and the track buttons, and the place of the mixer strip.

#include "app/drag_label.hpp"
#include "app/session_context.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/track_level.hpp"
#include "commands/areas/track_setup.hpp"
#include "devices/instrument_menu.hpp"
#include "session/sample_loading.hpp"
#include "session/session_grid.hpp"
#include "ui/color_picker.hpp"
#include "session/session_paint.hpp"
#include "session/track_settings.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/track_toggles.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

namespace plix::session {

namespace {

// Draws the head of a track and stacks the whole column: name bar, clip-chain row, slots beside
// the track buttons, and mixer strip. The pieces read the track's data each frame and keep no
// state of their own. Colour, mute, solo, arm and playback source change through document edits
// that carry the value before and after. Other actions leave a request on the app or in the grid
// reports, except that a plug-in's editor is opened by a command, which is dropped without notice
// if the channel refuses it.
template <class C>
void send(app::SessionContext& app, C c) {
    (void)app.command_tx.try_send(std::move(c));
}

using session::pt;

// The prefix is ten characters long. Searching backwards from position 0 tests the start of the
// path only.
bool has_builtin(const model::Track& t) { return t.plugin_path.size() >= 10 && t.plugin_path.rfind("builtin://", 0) == 0; }

// Unlike a clip slot, the name bar takes each of the four payload kinds handled here. Chords are
// what remains after the three tests, and std::get throws for anything else, so a new payload kind
// needs its own branch.
view_state::SessionDropAction drop_for(app::DragPayload p, std::size_t track) {
    if (auto* f = std::get_if<app::drag::AudioFile>(&p)) return view_state::launcher_drop::AudioFileOnTrack{f->path, track};
    if (auto* i = std::get_if<app::drag::Instrument>(&p))
        return view_state::launcher_drop::InstrumentOnTrack{i->path, i->name, track, i->builtin};
    if (auto* e = std::get_if<app::drag::Effect>(&p)) return view_state::launcher_drop::EffectOnTrack{e->path, e->name, track};
    auto& m = std::get<app::drag::Chords>(p);
    return view_state::launcher_drop::MidiClipOnTrack{std::move(m.notes), m.name, track, m.length_beats};
}

// The names follow the order of the enum's values, so the two must change together. A value past
// the table reads as "Seq".
const char* mode_short(model::ChainMode m) {
    static constexpr const char* names[] = {"Seq", "Rnd", "P-P", "Rev", "Brn"};
    const auto i = static_cast<std::size_t>(m);
    return i < 5 ? names[i] : "Seq";
}

// The bar is 180 by 26 points: the first 154 are the clickable name and the last 26 the load
// button. The background is painted first and the widgets are placed on top of it.
void name_bar(app::SessionContext& app, std::size_t ti, ImU32 idle_fill, session::GridReports& reports) {
    auto& t = app.tracks[ti];
    const bool holding = app::get_drag_payload().has_value();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 bar_min = origin, bar_max(origin.x + pt(180), origin.y + pt(26));
    // The bar is tested as a plain rectangle, since its fill is needed before a widget exists to
    // ask. This covers the load button too, so a drop there counts as one on the track.
    const bool hovered = ImGui::IsMouseHoveringRect(bar_min, bar_max);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(bar_min, bar_max,
                      hovered && holding ? ui::premultiplied(27, 76, 35, 89) : hovered ? ui::rgb(0x26, 0x28, 0x2E) : idle_fill,
                      pt(2));
    if (t.data.frozen)
        dl->AddRect(ImVec2(bar_min.x + 0.5f, bar_min.y + 0.5f), ImVec2(bar_max.x - 0.5f, bar_max.y - 0.5f),
                    ui::premultiplied(60, 130, 200, 140), pt(2), 0, 1.5f);
    if (hovered && holding) dl->AddRect(bar_min, bar_max, ui::palette::green, pt(2), 0, pt(2));
    // The payload is taken only on a release inside the bar. Taking it leaves nothing for the
    // slots drawn later in the frame.
    if (holding && session::released_inside(bar_min, bar_max))
        if (auto taken = app::take_drag_payload()) app.session.pending_session_drop = drop_for(std::move(*taken), ti);
    dl->AddRectFilled(bar_min, ImVec2(bar_min.x + pt(3), bar_max.y), ui::rgb(t.data.color[0], t.data.color[1], t.data.color[2]));
    // The name: a sampler track shows its sample's file name, an instrument track a keys glyph.
    const bool sampler_track = t.data.sampler.has_value();
    std::string source = t.data.name;
    if (sampler_track && !t.data.sampler->source_path.empty()) {
        std::string stem = session::sample_loading::file_stem_text(t.data.sampler->source_path);
        // A path that yields no stem leaves the track's own name in place.
        if (!stem.empty()) source = stem;
    }
    const float available = pt(180) - pt(50);
    const std::string shown_source = session::shorten_to_width(source, available, 14);
    // Remembered so that the tooltip can give the full text when the bar could not.
    const bool shortened = shown_source != source;
    const std::string shown = (sampler_track ? std::string() : ui::icons::text(ui::icons::piano_keys) + " ") + shown_source;
    // Centred over the part left of the load button: (0 + 180 - 26) / 2 puts the middle 77 points
    // from the bar's left edge.
    session::centred_text(dl, ImVec2((bar_min.x + bar_max.x - pt(26)) * 0.5f, (bar_min.y + bar_max.y) * 0.5f), shown, 14,
                          t.data.frozen ? ui::rgb(0x8C, 0xC8, 0xFF) : ui::rgb(0xEB, 0xEB, 0xF0));
    if (t.data.frozen)
        session::centred_text(dl, ImVec2(bar_max.x - pt(40), bar_min.y + pt(3) + session::text_size("\u2744", 10).y * 0.5f),
                              "\u2744", 10, ui::rgb(0x8C, 0xC8, 0xFF));
    // The clickable part, left of the load button.
    ImGui::PushID(static_cast<int>(ti));
    session::Cell c = session::click_cell("header_name", ImVec2(pt(180) - pt(26), pt(26)), "header " + t.data.name);
    if (c.clicked) {
        reports.selected_track = ti;
        // A sampler or built-in instrument is shown in the program's own panel, asked for through
        // the reports. Any other plug-in has its own editor, which the command opens.
        if (sampler_track || has_builtin(t.data))
            reports.track_to_open = ti;
        else
            send(app, commands::cmd::OpenInstrumentEditor{ti});
    }
    if (c.hovered) {
        // A shortened name comes before the hints about clicking. It is passed through "%s" so
        // that a percent sign in it is not read as a format.
        if (shortened)
            ImGui::SetTooltip("%s", source.c_str());
        else if (sampler_track)
            ImGui::SetTooltip("Open Device & FX (Sampler)");
        else if (has_builtin(t.data))
            ImGui::SetTooltip("Open synth parameters (Device \u2192 Plugin)");
        else
            ImGui::SetTooltip("Open Plugin GUI");
    }
    if (c.secondary) ImGui::OpenPopup("track_colour");
    if (ImGui::BeginPopup("track_colour")) {
        ImGui::PushID("track_colour_pick");
        const auto pick = ui::color_picker_menu(t.data.color, t.data.color, "\u270e Current", pt(16));
        ImGui::PopID();
        // A track always has a colour, so there is nothing to reset to: only a picked colour is
        // acted on, and the popup stays open otherwise.
        if (pick.kind == ui::ColorPick::Kind::Picked) {
            // Through the document: the colour is written, sent and one step of the history.
            app.edits.apply(document::action::RecordChange{t.id, {.colour = t.data.color}, {.colour = pick.colour}});
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    // No spacing, so the button sits flush against the name and completes the 180 points.
    ImGui::SameLine(0, 0);
    const std::string folder = ui::icons::text(0xE256);
    if (sampler_track) {
        // The same request as a click on the first slot of a sampler track without a sample.
        if (ui::button((folder + "##load_sample").c_str(), ImVec2(pt(26), pt(26)))) app.track_requests.pending_audio_pick = t.id;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Load Sample");
    } else {
        if (ui::button((folder + "##load_instrument").c_str(), ImVec2(pt(26), pt(26))))
            ImGui::OpenPopup("load_instrument_menu");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Load Instrument");
        if (ImGui::BeginPopup("load_instrument_menu")) {
            devices::instrument_creation_menu(ti, app.instrument_menu_services());
            ImGui::EndPopup();
        }
    }
    // The plug-in file chosen in this menu or the track settings' comes in a later frame.
    devices::instrument_menu_answers(ti, app.instrument_menu_services());
    ImGui::PopID();
}

// One button that opens the chain editor, then a preview of the first steps. The chain is
// configured in the editor; here it is only shown.
void clip_chain_row(app::SessionContext& app, std::size_t ti) {
    auto& t = app.tracks[ti];
    const auto& chain = t.data.clip_chain;
    ImGui::PushID(static_cast<int>(ti));
    // A transparent button, so that just the symbol shows, green while the chain is on.
    ImGui::PushStyleColor(ImGuiCol_Button, 0);
    ImGui::PushStyleColor(ImGuiCol_Text, chain.enabled ? ui::rgb(0x50, 0xDC, 0x64) : ui::rgb(0x9B, 0xA0, 0xAA));
    ImGui::PushFont(session::font_for(13));
    const bool clicked = ImGui::Button((ui::icons::label(0xE2E2, "\u221e") + "##clip_chain").c_str(), ImVec2(pt(20), pt(18)));
    ImGui::PopFont();
    ImGui::PopStyleColor(2);
    ui::log_last_item("clip chain " + std::to_string(ti));
    if (ImGui::IsItemHovered()) {
        if (chain.enabled)
            ImGui::SetTooltip("Clip Chain ON  [%zu steps  \u00d7%u  %s]\nClick to configure", chain.steps.size(),
                              static_cast<unsigned>(chain.repeat_each), mode_short(chain.mode));
        else
            ImGui::SetTooltip("Clip Chain OFF\nClick to configure");
    }
    if (clicked) app.session.chain_editor = view_state::chain_editor::ClipChain{ti};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The chain's position means something only while the transport and the engine run, and is
    // followed here for track indexes 0 to 31. Tracks beyond that show their steps without a
    // highlight.
    const bool known = chain.enabled && app.playing && app.engine.running() && ti <= 31;
    // At most four cells fit the row and the rest become a count: seven steps show four cells and
    // "+3". While the chain stands on a later step, no cell is lit.
    const std::size_t shown = std::min<std::size_t>(chain.steps.size(), 4);
    for (std::size_t i = 0; i < shown; ++i) {
        ImGui::SameLine(0, i == 0 ? ImGui::GetStyle().ItemSpacing.x : pt(1));
        session::Cell c = session::hover_area("chain_cell", ImVec2(pt(16), pt(16)), "chain cell");
        const auto& step = chain.steps[i];
        std::string text;
        ImU32 fill;
        if (const auto* cs = std::get_if<model::chain_step::Clip>(&step)) {
            // Clip indexes count from zero, while the cell shows them from one.
            text = std::to_string(cs->index + 1);
            std::array<std::uint8_t, 3> col = t.data.color;
            // The same order of colours as the slot itself: clip, scene, track. A step may name a
            // slot this track does not have, so the index is checked against the slots as well as
            // the scenes.
            if (cs->index < t.slots.size() && t.slots[cs->index].clip.color)
                col = *t.slots[cs->index].clip.color;
            else if (cs->index < app.scenes.size() && app.scenes[cs->index].color)
                col = *app.scenes[cs->index].color;
            // Dimmed to 30%, so that the step being played stands out in bright green.
            fill = session::scaled(col[0], col[1], col[2], 0.3f);
        } else if (std::holds_alternative<model::chain_step::Rest>(step)) {
            text = "\u00b7";
            fill = ui::rgb(5, 5, 6);
        } else if (std::holds_alternative<model::chain_step::Random>(step)) {
            text = "R";
            fill = ui::rgb(0x27, 0x18, 0x36);
        } else {
            text = "R*";
            fill = ui::rgb(0x21, 0x14, 0x2F);
        }
        const bool playing = known && chain.playback.position == i;
        dl->AddRectFilled(c.min, c.max, playing ? ui::rgb(0x50, 0xDC, 0x50) : fill, pt(2));
        if (playing) dl->AddRect(c.min, c.max, ui::rgb(0xFF, 0xFF, 0x50), pt(2), 0, 1.5f);
        session::centred_text(dl, c.min, c.max, text, 8, playing ? IM_COL32(0, 0, 0, 255) : ui::rgb(0xEB, 0xEB, 0xF0));
    }
    if (chain.steps.size() > 4) {
        ImGui::SameLine(0, pt(1));
        ui::label_sized("+" + std::to_string(chain.steps.size() - 4), 8);
    }
    ImGui::PopID();
}

// Shows where the track's output goes, or that the track is itself a bus. A target that is not
// found among the groups draws nothing, and a bus routed into another group shows the route rather
// than the bus label.
void group_badge(app::SessionContext& app, std::size_t ti, const std::vector<TrackListEntry>& tracks) {
    const auto& t = app.tracks[ti].data;
    const TrackListEntry* group = nullptr;
    if (t.group_target)
        for (const auto& other : tracks)
            if (other.is_group && other.id == *t.group_target) group = &other;
    if (group) {
        // The pill goes down first, so that the label reads on it.
        const std::string label = "\u21b3 " + group->name;
        // The label will start at the cursor, so its rectangle is known before it is drawn. The
        // pill reaches 4 points past it sideways and 2 above and below, without taking part in the
        // layout.
        const ImVec2 mn = ImGui::GetCursorScreenPos(), size = session::text_size(label, 10);
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(mn.x - pt(4), mn.y - pt(2)),
                                                  ImVec2(mn.x + size.x + pt(4), mn.y + size.y + pt(2)),
                                                  ui::rgb(0x32, 0x5A, 0x82), pt(3));
        ui::label_sized(label, 10, ui::rgb(0xA0, 0xD2, 0xFF));
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("This track routes to group bus \"%s\".\nMute/Solo on the group affects this track.",
                              group->name.c_str());
    } else if (!t.group_target && t.is_group) {
        ui::label_sized("\u25c9 Group Bus", 10, ui::rgb(0x64, 0xDC, 0x82));
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip(
                "This track is a group bus.\nOther tracks can route their output here.\nFX on this track processes the "
                "summed audio of all children.");
    }
}

// Reports the click in learn mode as well, since it does not know what the button changes. The
// caller must check the mode before it acts.
bool round_toggle(const char* id, const char* letter, bool on, const ui::track_toggles::Colours& colours, const char* tooltip,
                  const std::string& log_label, const midi_learn::LearnTarget& target) {
    const ImU32 fill = on ? colours.fill_on : colours.fill_off;
    ImGui::PushStyleColor(ImGuiCol_Button, fill);
    // Hovered and pressed use the same fill as at rest, so the colour tells nothing but on or off.
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, fill);
    ImGui::PushStyleColor(ImGuiCol_Text, on ? colours.text_on : colours.text_off);
    // Half of the 22-point size, which makes the square button a circle.
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, pt(11));
    ImGui::PushFont(session::font_for(13));
    const bool clicked = ImGui::Button((std::string(letter) + "##" + id).c_str(), ImVec2(pt(22), pt(22)));
    ImGui::PopFont();
    ImGui::PopStyleVar();
    // Must match the four colours pushed above; the font and the rounding are popped first, each
    // on its own stack.
    ImGui::PopStyleColor(4);
    ui::log_last_item(log_label);
    // Refers to the last item, so no other widget may come between the button and this call.
    session::learn_hook_last_item(clicked, target);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    return clicked;
}

}  // namespace

// A row of four 22-point buttons with 8 points between them, 112 in all, the width track_header
// gives the settings row below it.
void track_header_toggles(app::SessionContext& app, std::size_t ti) {
    auto& t = app.tracks[ti].data;
    const std::string n = std::to_string(ti);
    // In learn mode a click on mute, solo or arm only chooses the control to learn, and the track
    // stays as it is.
    const bool learn = session::is_learn_mode(app);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(pt(8), ImGui::GetStyle().ItemSpacing.y));
    if (round_toggle("mute", "M", t.mute, ui::track_toggles::mute, "Mute", "mute " + n, midi_learn::target::TrackMute{ti})) {
        // Mute and solo are edits the document makes, each one step of the history.
        if (!learn) app.edits.apply(document::action::RecordChange{app.tracks[ti].id, {.mute = t.mute}, {.mute = !t.mute}});
    }
    ImGui::SameLine();
    if (round_toggle("solo", "S", t.solo, ui::track_toggles::solo, "Solo", "solo " + n, midi_learn::target::TrackSolo{ti})) {
        // Both records name just the one field, so undo returns solo without touching the track's
        // other settings.
        if (!learn) app.edits.apply(document::action::RecordChange{app.tracks[ti].id, {.solo = t.solo}, {.solo = !t.solo}});
    }
    ImGui::SameLine();
    if (round_toggle("arm", "R", t.record_armed, ui::track_toggles::arm, "Record Arm", "arm " + n,
                     midi_learn::target::TrackArm{ti})) {
        if (!learn)
            app.edits.apply(
                document::action::RecordChange{app.tracks[ti].id, {.record_armed = t.record_armed}, {.record_armed = !t.record_armed}});
    }
    ImGui::SameLine();
    // The playback-source selector: Auto -> Session -> Arrangement -> Auto.
    ImGui::PushID(static_cast<int>(ti));
    // This cell has no learn target, so a click changes the source in learn mode too.
    session::Cell c = session::click_cell("source", ImVec2(pt(22), pt(22)), "source " + n);
    ImGui::PopID();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 centre((c.min.x + c.max.x) * 0.5f, (c.min.y + c.max.y) * 0.5f);
    const float w = c.max.x - c.min.x, h = c.max.y - c.min.y;
    using PS = model::PlaybackSource;
    switch (t.playback_source) {
        case PS::Auto:
            dl->AddCircleFilled(centre, pt(11), c.hovered ? ui::rgb(0x37, 0x3C, 0x50) : ui::rgb(0x23, 0x28, 0x3C));
            dl->AddCircleFilled(centre, pt(3), ui::rgb(0x64, 0x82, 0xC8));
            if (c.hovered) ImGui::SetTooltip("Source: Auto \u2014 follows global toggle");
            break;
        case PS::Session:
            dl->AddCircleFilled(centre, pt(11), c.hovered ? ui::rgb(0x2D, 0x41, 0x78) : ui::rgb(0x19, 0x2D, 0x64));
            // Three horizontal bars stand for stacked clips, each 56% of the cell's width; the
            // arrangement's mark below uses three vertical ones.
            for (float dy : {-4.0f, 0.0f, 4.0f})
                dl->AddLine(ImVec2(centre.x - 0.28f * w, centre.y + pt(dy)), ImVec2(centre.x + 0.28f * w, centre.y + pt(dy)),
                            ui::rgb(0x8C, 0xB4, 0xFF), 1.5f);
            if (c.hovered) ImGui::SetTooltip("Source: Session (vertical clips)");
            break;
        case PS::Arrangement:
            dl->AddCircleFilled(centre, pt(11), c.hovered ? ui::rgb(0x28, 0x50, 0x64) : ui::rgb(0x14, 0x3C, 0x50));
            for (float dx : {-4.0f, 0.0f, 4.0f})
                dl->AddLine(ImVec2(centre.x + pt(dx), centre.y - 0.28f * h), ImVec2(centre.x + pt(dx), centre.y + 0.28f * h),
                            ui::rgb(0x64, 0xD2, 0xFF), 1.5f);
            if (c.hovered) ImGui::SetTooltip("Source: Arrangement (horizontal timeline)");
            break;
    }
    if (c.clicked) {
        // Steps one place around the cycle, so three clicks return to the start, each of them a
        // separate undo step.
        const PS next = t.playback_source == PS::Auto      ? PS::Session
                        : t.playback_source == PS::Session ? PS::Arrangement
                                                           : PS::Auto;
        app.edits.apply(document::action::RecordChange{app.tracks[ti].id, {.playback_source = t.playback_source}, {.playback_source = next}});
    }
    ImGui::PopStyleVar();
}

// Copies name, id and group flag of each track, in track order, so that group_badge can find a bus
// by id without going through the full track data.
std::vector<TrackListEntry> track_list(const app::SessionContext& app) {
    std::vector<TrackListEntry> out;
    out.reserve(app.tracks.size());
    for (const auto& t : app.tracks) out.push_back({t.data.name, t.id, t.data.is_group});
    return out;
}

// Stacks the parts from top to bottom in one group, so that the caller can lay out the whole
// column as a single item. The track list is passed in rather than built here, so one list can
// serve all the columns of a frame.
void track_header(app::SessionContext& app, std::size_t ti, ImU32 idle_fill, const std::vector<TrackListEntry>& tracks,
                  session::GridReports& reports) {
    ImGui::BeginGroup();
    name_bar(app, ti, idle_fill, reports);
    ImGui::Dummy(ImVec2(0, pt(4)));
    const float top = ImGui::GetCursorPosY();
    clip_chain_row(app, ti);
    // Measures what the chain row took and fills it up to 20 points, which keeps the slots of
    // neighbouring columns at the same height.
    const float used = ImGui::GetCursorPosY() - top;
    if (used < pt(20)) ImGui::Dummy(ImVec2(0, pt(20) - used));
    // Body row: the clip slots, then the column of track buttons with the group badge.
    ImGui::PushID(static_cast<int>(ti));
    // The track's index is pushed as an ID around the slots and buttons, because track_column uses
    // the same IDs for each track.
    session::track_column(app, ti, reports);
    ImGui::SameLine();
    // A second group makes the toggles, settings and badge stack to the right of the slots instead
    // of falling back to the left edge.
    ImGui::BeginGroup();
    track_header_toggles(app, ti);
    ImGui::Dummy(ImVec2(0, pt(4)));
    // Four buttons of 22 and three gaps of 8 make 112 points, so the row ends level with the
    // toggles above. A change to their size or spacing has to be repeated here.
    session::mixer::track_settings_row(app, ti, pt(4 * 22 + 3 * 8));
    ImGui::Dummy(ImVec2(0, pt(4)));
    group_badge(app, ti, tracks);
    ImGui::EndGroup();
    ImGui::PopID();
    ImGui::Dummy(ImVec2(0, pt(4)));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, pt(4)));
    // Comes after the body row, so its vertical place depends on the height of the slots and of
    // the buttons beside them.
    session::mixer::track_strip(app, ti);
    ImGui::Dummy(ImVec2(0, pt(8)));
    ImGui::EndGroup();
}

}  // namespace plix::session
