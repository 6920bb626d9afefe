/*
 * Draws a track's stop and settings buttons with the menu behind the latter, and works out which
 * routing choices that menu may offer. The row draws the stop button and then the settings button,
 * whose popup runs the settings menu and, inside it, the routing submenu. Changes to the track's
 * saved data go through app.edits, commands go out through command_tx, and larger jobs are left as
 * a track id in a pending field. Widgets are rebuilt from the track data in each frame; only the
 * starting value of a channel drag is kept between frames, in ImGui's storage.
 */
#include "session/track_settings.hpp"

#include "app/session_context.hpp"
#include "commands/areas/clip_launch.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/track_level.hpp"
#include "document/track_steps.hpp"
#include "devices/learn_menu.hpp"
#include "session/session_grid.hpp"
#include "model/routing_graph.hpp"
#include "session/session_paint.hpp"
#include "app/instrument_menu_services.hpp"
#include "ui/color_picker.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace plix::session::mixer {

namespace {

using session::pt;

// Callers get no sign of whether the command was accepted, as the result of try_send is dropped on
// purpose.
template <class C>
void send(app::SessionContext& app, C c) {
    (void)app.command_tx.try_send(std::move(c));
}

// Whether a new edge from -> to of the interface's routing closes a loop.
bool closes_cycle(const app::SessionContext& app, std::size_t from, std::size_t to) {
    // The two lambdas give the routing model access to track data and ids by row, so it needs to
    // know nothing of the session's own list. The edge runs in the direction of the sound: an
    // input choice asks about (source, this track), an output choice about (this track, group).
    const auto& tracks = app.tracks;
    return model::routing_closes_cycle(
        tracks.size(), [&tracks](std::size_t i) -> const model::Track& { return tracks[i].data; },
        [&tracks](std::size_t i) { return tracks[i].id; }, from, to);
}

std::optional<std::size_t> index_of(const app::SessionContext& app, const Uuid& id) {
    return app.tracks.row_of(id);
}

// A route may name a track that is not in the list; it is then shown as "?" instead of failing.
std::string name_of(const std::vector<RoutingSourceEntry>& sources, const Uuid& id) {
    for (const auto& s : sources)
        if (s.id == id) return s.name;
    return "?";
}

void weak_label(const char* text) { ui::label_sized(text, 10, ImGui::GetColorU32(ImGuiCol_TextDisabled)); }

// Fills what is left of the line, but keeps at least 80 points in a narrow menu.
float combo_width() { return std::max(pt(80), ImGui::GetContentRegionAvail().x); }

}  // namespace

// Lists each track in row order, groups and the asking track included, because the routing menu
// uses it to look up names. What may be chosen is filtered in audio_input_choices and
// audio_output_choices.
std::vector<RoutingSourceEntry> routing_sources(const app::SessionContext& app) {
    std::vector<RoutingSourceEntry> out;
    out.reserve(app.tracks.size());
    for (const auto& t : app.tracks)
        out.push_back({t.data.name, t.id, t.data.is_group, app.engine.track_mirror(t.id).aux_output_count});
    return out;
}

std::vector<AudioInputChoice> audio_input_choices(const app::SessionContext& app, std::size_t ti) {
    std::vector<AudioInputChoice> out;
    // A default-constructed TrackAudioSource serves as the own-plugin choice, so there is at least
    // one entry even when no other track qualifies.
    out.push_back({"Own Plugin", model::TrackAudioSource{}, "Receive audio from this track's own instrument/plugin."});
    for (std::size_t s = 0; s < app.tracks.size(); ++s) {
        const auto& src = app.tracks[s];
        // Leaves out the track itself, groups and sources that would close a loop. If track 2
        // already sends its output into track 0, then track 0 is not offered as an input of track
        // 2.
        if (s == ti || src.data.is_group || closes_cycle(app, s, ti)) continue;
        // Bus 0 is the main output and the auxiliary ones count from 1, hence the inclusive bound.
        // A count of 2 gives Main, Aux 1 and Aux 2; a count of 0 still gives Main.
        for (std::uint64_t bus = 0, n = app.engine.track_mirror(src.id).aux_output_count; bus <= n; ++bus) {
            model::TrackAudioSource source;
            source.source = model::TrackAudioSource::AuxOutput{src.id, bus};
            out.push_back({bus == 0 ? fmt::format("{} / Main", src.data.name) : fmt::format("{} / Aux {}", src.data.name, bus),
                           std::move(source),
                           bus == 0 ? fmt::format("Receive main stereo output from \"{}\".", src.data.name)
                                    : fmt::format("Receive auxiliary bus {} from \"{}\".", bus, src.data.name)});
        }
    }
    return out;
}

std::vector<AudioOutputChoice> audio_output_choices(const app::SessionContext& app, std::size_t ti) {
    std::vector<AudioOutputChoice> out;
    // An empty target stands for the master, here and in the track's group_target.
    out.push_back({"Master", std::nullopt});
    for (std::size_t g = 0; g < app.tracks.size(); ++g) {
        const auto& group = app.tracks[g];
        // The reverse of the input test: only groups qualify, and the edge checked runs from this
        // track to the group.
        if (g == ti || !group.data.is_group || closes_cycle(app, ti, g)) continue;
        out.push_back({group.data.name, group.id});
    }
    return out;
}

// The field shows channels 1 to 16 while 0 to 15 are stored. The clamp is needed because a number
// typed into a drag field can lie outside its range: 20 becomes 16 and is stored as 15, and 0
// becomes 1 and is stored as 0.
std::uint8_t midi_channel_from_field(int shown) { return static_cast<std::uint8_t>(std::clamp(shown, 1, 16) - 1); }

// The step is worked out from the whole track list and not just from this row, so the flag should
// not be written directly.
void set_track_is_group(app::SessionContext& app, std::size_t ti, bool is_group) {
    app.edits.apply(document::group_bus_step(app.tracks.all(), ti, is_group));
}

// Each edit made here carries the value before and the value after, both limited to the field that
// changes. The row number is part of the widget names, which keeps the IDs of different tracks
// apart.
void routing_menu(app::SessionContext& app, std::size_t ti) {
    auto& t = app.tracks[ti].data;
    const Uuid id = app.tracks[ti].id;
    const auto sources = routing_sources(app);
    const std::string n = std::to_string(ti);
    ImGui::Dummy(ImVec2(pt(190), pt(4)));

    // Audio input.
    weak_label("Audio Input");
    // The text on the closed combo is derived from the stored source, not from the list of
    // choices, so it also covers a source that the list would no longer offer.
    std::string closed = "Own Plugin";
    if (const auto* aux = std::get_if<model::TrackAudioSource::AuxOutput>(&t.audio_source.source)) {
        const std::string name = name_of(sources, aux->source_track_id);
        closed = aux->bus_index == 0 ? fmt::format("{} / Main", name) : fmt::format("{} / Aux {}", name, aux->bus_index);
    }
    ImGui::SetNextItemWidth(combo_width());
    const bool input_open = ImGui::BeginCombo(("##audio_input" + n).c_str(), closed.c_str());
    ui::log_last_item("audio input " + n);
    if (input_open) {
        // The choices, with their loop checks, are worked out only while the list is open.
        for (auto& choice : audio_input_choices(app, ti)) {
            const bool selected = choice.source == t.audio_source;
            // Picking the source that is already set does nothing, so it leaves no empty step in
            // the history.
            if (ImGui::Selectable(choice.label.c_str(), selected) && !selected)
                app.edits.apply(document::action::RecordChange{id, {.audio_source = t.audio_source}, {.audio_source = choice.source}});
            ui::log_last_item("audio input " + choice.label);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", choice.hover.c_str());
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip(
            "Select which audio source feeds this track.\n'Own Plugin' = normal mode (default).\n'<Track> / Main' = receive "
            "another track's main stereo output.\n'<Track> / Aux N' = receive an auxiliary bus from a multi-out plugin.");

    // MIDI out.
    model::MidiOutputConfig cfg = t.midi_output.value_or(model::MidiOutputConfig{});
    bool changed = false;  // a click: one step
    bool dragged = false;  // the channel field's drag: one step at its release
    ImGui::Dummy(ImVec2(0, pt(4)));
    weak_label("MIDI Out");
    ImGui::SameLine();
    changed |= ImGui::Checkbox(("##midi_out_enabled" + n).c_str(), &cfg.enabled);
    ui::log_last_item("midi out " + n);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Send this track's notes to an external MIDI output port.");
    // The test reads the edited copy, so the controls below appear in the same frame as the tick.
    if (cfg.enabled) {
        ImGui::SetNextItemWidth(combo_width());
        if (ImGui::BeginCombo(("##midi_out_port" + n).c_str(), cfg.port_name.empty() ? "(none)" : cfg.port_name.c_str())) {
            // The comma keeps both assignments under the one unbraced if; the port lines below do
            // the same.
            if (ImGui::Selectable("(none)", cfg.port_name.empty())) cfg.port_name.clear(), changed = true;
            // Without a MIDI output service the list is empty and only "(none)" can be picked.
            const auto ports = app.frame_logic.midi_output ? app.frame_logic.midi_output->list_outputs() : std::vector<std::string>{};
            for (const auto& port : ports)
                if (ImGui::Selectable(port.c_str(), port == cfg.port_name)) cfg.port_name = port, changed = true;
            ImGui::EndCombo();
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Physical or virtual MIDI output port for this track's notes.");
        weak_label("Ch");
        ImGui::SameLine();
        int shown = cfg.channel + 1;
        ImGui::SetNextItemWidth(pt(60));
        // At a speed of 0.25 the mouse travels four pixels for one channel, which keeps so short a
        // range easy to hit.
        if (ImGui::DragInt(("##midi_channel" + n).c_str(), &shown, 0.25f, 1, 16)) {
            cfg.channel = midi_channel_from_field(shown);
            dragged = true;
        }
        ui::log_last_item("midi channel " + n);
        // The copy being edited is made anew in each frame, so the channel from before the drag
        // has to be kept somewhere that lasts until the release.
        ImGuiStorage* storage = ImGui::GetStateStorage();
        const ImGuiID start_id = ImGui::GetID(("midi channel start" + n).c_str());
        // This must come before the live edit at the end of the section, so that the track still
        // holds the old channel when it is read.
        if (ImGui::IsItemActivated()) storage->SetInt(start_id, t.midi_output ? t.midi_output->channel : 0);
        // The live edits have already changed the track, so the release only records the step.
        // Dragging from channel 3 to 7 stores 2 at the start and records one step from 2 to 6. If
        // the field is let go on the channel it started from, the two configurations are equal and
        // nothing is recorded.
        if (ImGui::IsItemDeactivated()) {
            model::MidiOutputConfig start = cfg;
            start.channel = static_cast<std::uint8_t>(storage->GetInt(start_id, cfg.channel));
            if (start != cfg)
                app.edits.record(document::action::RecordChange{id, {.midi_output = document::MidiOut{start}},
                                                                {.midi_output = document::MidiOut{cfg}}});
        }
        changed |= ImGui::Checkbox("Silence internal", &cfg.silence_internal);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Mute this track's own instrument \u2014 act as a pure MIDI sender.");
    }
    // Built after all the widgets, so that it holds everything changed in this frame. The old side
    // is the optional itself, so undoing the first change brings back a track with no MIDI
    // configuration at all.
    const document::action::RecordChange midi_edit{id, {.midi_output = document::MidiOut{t.midi_output}},
                                                    {.midi_output = document::MidiOut{cfg}}};
    // A click takes precedence over a drag; as both work on the same copy, its step includes a
    // channel changed in the same frame. A drag alone is passed on live, so that it takes effect
    // while the mouse is still down.
    if (changed)
        app.edits.apply(midi_edit);
    else if (dragged)
        app.edits.live(midi_edit);

    // Audio output.
    ImGui::Dummy(ImVec2(0, pt(4)));
    weak_label("Audio Output");
    // No target reads "Master", while a target whose track is not found reads "?".
    const std::string out_closed = t.group_target ? name_of(sources, *t.group_target) : std::string("Master");
    ImGui::SetNextItemWidth(combo_width());
    const bool output_open = ImGui::BeginCombo(("##audio_output" + n).c_str(), out_closed.c_str());
    ui::log_last_item("audio output " + n);
    if (output_open) {
        for (const auto& choice : audio_output_choices(app, ti)) {
            if (ImGui::Selectable(choice.label.c_str(), choice.target == t.group_target))
                app.edits.apply(document::action::RecordChange{
                    id, {.group_target = document::GroupTarget{t.group_target}}, {.group_target = document::GroupTarget{choice.target}}});
            ui::log_last_item("audio output " + choice.label);
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Output bus for this track (Master or a group/bus track).");
}

// The body of the popup that track_settings_button opens; it must run between BeginPopup and
// EndPopup. Whether the track has a sampler decides which entries appear.
void track_settings_menu(app::SessionContext& app, std::size_t ti) {
    auto& track = app.tracks[ti];
    auto& t = track.data;
    const bool sampler = t.sampler.has_value();
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the prefix.
    const bool builtin = t.plugin_path.rfind("builtin://", 0) == 0;
    // The text is logged without the glyph, so the logged name does not depend on the icon.
    // item_plain below is for entries that take no glyph from the icon font.
    const auto item = [](char32_t glyph, const char* text) {
        const bool chosen = ImGui::MenuItem((ui::icons::text(glyph) + " " + text).c_str());
        ui::log_last_item(text);
        return chosen;
    };
    const auto item_plain = [](const char* text) {
        const bool chosen = ImGui::MenuItem(text);
        ui::log_last_item(text);
        return chosen;
    };
    // The group flag, the frozen state, the routing and the colour are saved with the project:
    // each change is an edit the document makes, one step of the history that marks the project
    // modified.
    ImGui::Dummy(ImVec2(pt(190), 0));
    if (item(0xE228, "Open Plugin GUI")) {
        if (sampler || builtin) {
            // Samplers and built-in devices are shown in the bottom panel, so the row is selected
            // and the panel opened. A sampler gets the clip editor even if its path is a built-in
            // one, because it is tested first.
            app.tracks.selected_row() = ti;
            app.panels.bottom_panel_open = true;
            app.panels.bottom_view = sampler ? view_state::BottomView::ClipEditor : view_state::BottomView::DeviceChain;
        } else {
            // The engine may have no window flag for this track, hence the null check. The flag is
            // toggled, while the command is sent either way and is the same for each click.
            if (bool* open = app.engine.plugin_window_open(track.id)) *open = !*open;
            send(app, commands::cmd::OpenInstrumentEditor{ti});
        }
    }
    if (sampler) {
        // The request holds the track's id and not its row, so it does not depend on the order of
        // the rows when it is picked up.
        if (item(0xE256, "Load Sample\u2026")) app.track_requests.pending_audio_pick = track.id;
    } else if (ImGui::BeginMenu((ui::icons::text(ui::icons::piano_keys) + " Change Instrument").c_str())) {
        devices::instrument_creation_menu(ti, app.instrument_menu_services());
        ImGui::EndMenu();
    }
    ImGui::Separator();
    if (ImGui::BeginMenu((ui::icons::text(0xE6EC) + " Routing").c_str())) {
        routing_menu(app, ti);
        ImGui::EndMenu();
    }
    // The checkbox writes to a copy. The track's own flag changes only through the edit, which
    // needs to see the old state.
    bool group = t.is_group;
    const bool group_clicked = ImGui::Checkbox("Group / Bus track", &group);
    ui::log_last_item("Group / Bus track");
    if (group_clicked) set_track_is_group(app, ti, group);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Marks this track as a group/bus.\nOther tracks can then route their output here.");
    ImGui::Separator();
    // Unfreezing is an edit that can be made at once. Freezing needs an offline render first, so
    // it is only requested here.
    if (t.frozen) {
        if (item_plain("\u2744 Unfreeze Track")) app.edits.apply(document::unfreeze_step(track));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Restore live synth processing.");
    } else {
        if (item_plain("\u2744 Freeze Track")) app.track_requests.pending_freeze_track = track.id;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Offline-render to audio for CPU savings.");
    }
    if (item(0xE1CC, "Duplicate Track")) app.track_requests.pending_duplicate_track = track.id;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Copy clips, FX and plugin.");
    if (sampler) {
        // The window is opened by the track requests of the next frame logic.
        if (item(0xE6A2, "Generate AI Sound")) app.session.pending_sound_window_track = track.id;
        // The outside service is named by what it does, as everywhere else in the program.
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Generate a sound effect with the sound-generation service.\nLoads into the first empty clip slot.");
    }
    // The red is pushed around this one entry and popped before the colour submenu, which would
    // otherwise inherit it.
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 59, 48, 255));
    if (item(0xE4A6, "Delete Track")) app.track_requests.pending_delete_track = track.id;
    ImGui::PopStyleColor();
    ImGui::Separator();
    if (ImGui::BeginMenu((ui::icons::text(0xE18A) + " Track Color").c_str())) {
        const auto pick = ui::color_picker_menu(t.color, t.color, "\u270e Current", pt(16));
        // Other results of the picker leave the colour as it is and the menu open.
        if (pick.kind == ui::ColorPick::Kind::Picked) {
            // Through the document: the colour is written, sent and one step of the history.
            app.edits.apply(document::action::RecordChange{track.id, {.colour = t.color}, {.colour = pick.colour}});
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndMenu();
    }
}

namespace {

// The row's stop button: stops the track's session clip, pulsing red while a stop waits for the
// loop's end.
void stop_clip_button(app::SessionContext& app, std::size_t ti, float width) {
    // The caller has to push an ID for the track first, as the names of the button and its popup
    // are the same in each row.
    const auto& t = app.tracks[ti].data;
    ImU32 fill = IM_COL32(48, 50, 56, 255);
    if (t.queued_stop) {
        // The sine is brought from -1..1 to 0..1 and adds up to 60 to a red of 160, so the colour
        // swings between 160 and 220. At 4 radians a second one pulse takes about 1.6 seconds.
        const float swing = static_cast<float>(std::sin(4.0 * ImGui::GetTime())) * 0.5f + 0.5f;
        fill = IM_COL32(160 + static_cast<int>(std::clamp(swing * 60.0f, 0.0f, 255.0f)), 40, 40, 255);
    }
    ImGui::PushStyleColor(ImGuiCol_Button, fill);
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(235, 235, 240, 255));
    const bool clicked =
        ImGui::Button((ui::icons::label(ui::icons::stop, "\u25a0") + "##stop_clip").c_str(), ImVec2(width, pt(22)));
    ImGui::PopStyleColor(2);
    ui::log_last_item("stop clip " + std::to_string(ti));
    // The same target serves the learn hook and the context menu, so both bind the same control.
    const midi_learn::LearnTarget target = midi_learn::target::TrackStop{ti};
    session::learn_hook_last_item(clicked, target);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Stop Clip");
    // In learn mode the click is meant for the hook above, so the track is not stopped by it.
    if (clicked && !session::is_learn_mode(app)) send(app, commands::cmd::StopTrack{ti});
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("stop_clip_menu");
    if (ImGui::BeginPopup("stop_clip_menu")) {
        devices::learnable::learn_menu_section(target);
        ImGui::EndPopup();
    }
}

}  // namespace

void track_settings_row(app::SessionContext& app, std::size_t ti, float width) {
    ImGui::PushID(static_cast<int>(ti));
    // Only the horizontal spacing is changed; it has to match the 4 points taken off in the width
    // below.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(pt(4), ImGui::GetStyle().ItemSpacing.y));
    // Two equal halves with the gap between them: a width of 104 points at normal scale gives 50,
    // 4 and 50.
    const float half = (width - pt(4)) / 2;
    stop_clip_button(app, ti, half);
    // SameLine reads the spacing at the moment it is called, so it must come before the style is
    // popped.
    ImGui::SameLine();
    ImGui::PopStyleVar();
    ImGui::PopID();
    // Called after the pops because this button pushes its own ID, and so its popup keeps the same
    // ID as when the button is drawn without the row.
    track_settings_button(app, ti, half);
}

void track_settings_button(app::SessionContext& app, std::size_t ti, float width) {
    const auto& t = app.tracks[ti].data;
    ImGui::PushID(static_cast<int>(ti));
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(48, 50, 56, 255));
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(155, 160, 170, 255));
    const bool open = ImGui::Button((ui::icons::label(ui::icons::gear, "\u2699") + "##track_settings").c_str(), ImVec2(width, pt(22)));
    ImGui::PopStyleColor(2);
    ui::log_last_item("track settings " + std::to_string(ti));
    // Both corners are read while the button is still the last item; the dot is placed from them.
    const ImVec2 mx = ImGui::GetItemRectMax(), mn = ImGui::GetItemRectMin();
    // The green dot stands for an audio input other than the own plugin or for enabled MIDI
    // output. Routing the output to a group does not light it.
    const bool routed = !std::holds_alternative<model::TrackAudioSource::OwnPlugin>(t.audio_source.source) ||
                        (t.midi_output && t.midi_output->enabled);
    if (routed) ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(mx.x - pt(5), mn.y + pt(5)), pt(2), IM_COL32(76, 217, 100, 255));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Track settings \u2014 instrument, routing, group, actions");
    if (open) ImGui::OpenPopup("track_settings_menu");
    // Opening and beginning the popup must happen under the same pushed ID, or the name would not
    // match. EndPopup belongs inside the if, since it may be called only when BeginPopup returned
    // true.
    if (ImGui::BeginPopup("track_settings_menu")) {
        track_settings_menu(app, ti);
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

}  // namespace plix::session::mixer
