// The top bar's controls, left to right. Every control changes the interface's state first and
// then tells the engine; while MIDI learn is on, the transport, tempo, volume and swing controls
// only arm learning, through the same hook and menu as every other learnable control.

#include "top_bar/top_bar.hpp"

#include "project/tempo_rescale.hpp"

#include "app/top_bar_context.hpp"
#include "app/update_logic/learn_requests.hpp"
#include "commands/areas/arrangement.hpp"
#include "commands/areas/song.hpp"
#include "commands/areas/tempo_meter.hpp"
#include "commands/areas/track_setup.hpp"
#include "commands/areas/transport.hpp"
#include "engine_base/block_events.hpp"
#include "model/value_bounds.hpp"
#include "project/project_state.hpp"
#include "settings/autosave.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/knobs.hpp"
#include "ui/svg_image.hpp"
#include "devices/midi_fx/kind_controls.hpp"
#include "devices/param_interactions.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

namespace plix::top_bar {

namespace {

using ui::palette::blue;
using ui::palette::dim;
using ui::palette::green;
using ui::palette::inactive;
using ui::palette::red;

constexpr float gap = 4.0f;

ImFont* font_of(float size) { return ui::current_window().shared().fonts.font(size); }

ImU32 alpha_of(ImU32 colour, std::uint8_t a) { return (colour & ~IM_COL32_A_MASK) | (ImU32(a) << IM_COL32_A_SHIFT); }

void same_line(float spacing = gap) { ImGui::SameLine(0, spacing); }

// Text in a font of its own on a draw list: the font's atlas texture goes with it.
void draw_text(ImDrawList* dl, ImFont* f, ImVec2 at, ImU32 colour, const char* text) {
    dl->PushTextureID(f->ContainerAtlas->TexID);
    dl->AddText(f, f->FontSize, at, colour, text);
    dl->PopTextureID();
}

void caption(const char* text, float size, ImU32 colour = dim) {
    ImGui::AlignTextToFramePadding();
    ui::label_sized(text, size, colour);
}

void tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// A toggle button's size in the current font: its text with the frame's padding, or `min_size`.
ImVec2 toggle_size(const char* label, ImVec2 min_size) {
    const ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    return ImVec2(std::max(min_size.x, text.x + 2 * pad.x), std::max(min_size.y, text.y + 2 * pad.y));
}

float toggle_width(const char* label, ImVec2 min_size, float font) {
    ImGui::PushFont(font_of(font));
    const float w = toggle_size(label, min_size).x;
    ImGui::PopFont();
    return w;
}

// A text button whose text takes the state colour and whose fill is that colour at a low alpha
// while the state is on.
bool toggle_button(const char* label, bool on, ImU32 colour, std::uint8_t fill_alpha, ImVec2 min_size, float font,
                   const char* tip) {
    ImGui::PushFont(font_of(font));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushStyleColor(ImGuiCol_Button, on && fill_alpha ? alpha_of(colour, fill_alpha) : IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 3.0f);
    const bool clicked = ui::button(label, toggle_size(label, min_size));
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    tooltip(tip);
    return clicked;
}

// A 28 by 28 click area drawn by hand: a hover background, then the icon at the centre.
template <class Paint>
bool icon_button(const char* id, const char* label, const char* tip, Paint paint) {
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(28, 28));
    ui::log_last_item(label);
    const ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (ImGui::IsItemHovered()) dl->AddRectFilled(mn, mx, ui::rgb(0x26, 0x28, 0x2E), 3.0f);
    paint(dl, ImVec2((mn.x + mx.x) * 0.5f, (mn.y + mx.y) * 0.5f));
    tooltip(tip);
    return clicked;
}

// The response of the item drawn last, with `clicked` as what arms it in learn mode.
ui::Response item_response(bool clicked) {
    ui::Response r = devices::midi_fx_panels::last_item_response();
    r.clicked = clicked;
    return r;
}

// A value control arms on the press of the primary button, since a drag would change it.
bool pressed_now() { return ImGui::IsItemActivated() && ImGui::IsMouseClicked(ImGuiMouseButton_Left); }

// The learn tint, badges, arming and right-click menu every learnable control has. These controls
// are never modulated, so their menu has no modulation entry. It comes after the control's own
// handling: an open menu is drawn as items of its own, and the control asks the toolkit about
// its own item first.
void learn_interactions(const ui::Response& r, const midi_learn::LearnTarget& target, float min, float max) {
    (void)devices::midi_fx_panels::learnable_control_popup(r, target, min, max);
}

ui::Response volume_knob(float& value) {
    ImGui::PushID("master_volume");
    ui::Response r = ui::mini_knob("VOL", value, 0.0f, 1.0f);
    ImGui::PopID();
    return r;
}

// ---- the groups of the bar ----

void transport(const app::TopBarContext& app, bool learning) {
    const bool play = icon_button("##play", "Play", "Play", [&](ImDrawList* dl, ImVec2 c) {
        // While the transport runs the button is lit green behind its (then grey) triangle.
        if (app.playing) dl->AddRectFilled(ImVec2(c.x - 14, c.y - 14), ImVec2(c.x + 14, c.y + 14), alpha_of(green, 64), 3.0f);
        dl->AddTriangleFilled(ImVec2(c.x - 4, c.y - 5), ImVec2(c.x - 4, c.y + 5), ImVec2(c.x + 6, c.y),
                              app.playing ? inactive : green);
    });
    learn_interactions(item_response(play), midi_learn::target::TransportPlay{}, 0, 1);
    if (play && !learning && !app.playing) app.commands.toggle_play();
    same_line();
    const bool stop = icon_button("##stop", "Stop", "Stop", [&](ImDrawList* dl, ImVec2 c) {
        dl->AddRectFilled(ImVec2(c.x - 4.5f, c.y - 4.5f), ImVec2(c.x + 4.5f, c.y + 4.5f), app.playing ? red : inactive, 1.0f);
    });
    learn_interactions(item_response(stop), midi_learn::target::TransportStop{}, 0, 1);
    if (stop && !learning && app.playing) app.commands.toggle_play();
    same_line();
    const bool record = icon_button("##record", "Record", "Record", [&](ImDrawList* dl, ImVec2 c) {
        dl->AddCircleFilled(c, 6.0f, app.recording ? inactive : red);
    });
    learn_interactions(item_response(record), midi_learn::target::TransportRecord{}, 0, 1);
    if (record && !learning && !app.recording && !app.commands.record_stop_pending()) app.commands.start_recording();
    same_line();
    const bool stop_rec = icon_button("##stop_recording", "Stop recording", "Stop recording", [&](ImDrawList* dl, ImVec2 c) {
        ImU32 colour = inactive;
        if (app.commands.record_stop_pending()) {
            const double t = ImGui::GetTime();
            const double r = std::clamp(200.0 + 55.0 * (0.5 + 0.5 * std::sin(4.0 * t)), 0.0, 255.0);
            colour = ui::rgb(static_cast<std::uint8_t>(r), 60, 30);
        } else if (app.recording) {
            colour = ui::rgb(0xFF, 0x3C, 0x1E);
        }
        dl->AddRectFilled(ImVec2(c.x - 5, c.y - 5), ImVec2(c.x + 5, c.y + 5), colour);
    });
    learn_interactions(item_response(stop_rec), midi_learn::target::TransportRecordStop{}, 0, 1);
    if (stop_rec && !learning && (app.recording || app.commands.record_stop_pending())) app.commands.stop_recording();
    // Repaints keep the pulse moving while a stop waits for the loop boundary.
    if (app.commands.record_stop_pending()) ui::repaint().request_repaint_after(std::chrono::milliseconds(16));
}

void record_mode_box(const app::TopBarContext& app) {
    project::TrackState* selected = app.tracks.selected();
    if (!selected) return;
    same_line();
    auto& track = selected->data;
    const bool audio = effective_record_mode(track) == model::RecordMode::Bounce;
    const bool clicked = ImGui::InvisibleButton("##record_mode", ImVec2(28, 28));
    ui::log_last_item(audio ? "WAV" : "MIDI");
    const ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(mn.x + 1, mn.y + 1), ImVec2(mx.x - 1, mx.y - 1),
                      audio ? ui::rgb(0x19, 0x28, 0x41) : ui::rgb(0x1E, 0x46, 0x28), 2.0f);
    ImFont* f = font_of(8.5f);
    const char* text = audio ? "WAV" : "MIDI";
    const ImVec2 ts = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, text);
    draw_text(dl, f, ImVec2((mn.x + mx.x - ts.x) * 0.5f, (mn.y + mx.y - ts.y) * 0.5f),
              audio ? ui::rgb(0x5A, 0x96, 0xFF) : ui::rgb(0x50, 0xC8, 0x78), text);
    tooltip(audio ? "Recording as audio bounce (click to switch to MIDI)"
                  : "Recording as MIDI clip (click to switch to audio bounce)");
    if (!clicked) return;
    // Written by the document and kept out of the history; the song shows it unsaved.
    app.edits.apply_unstepped(document::action::RecordChange{
        selected->id, {.record_mode = track.record_mode}, {.record_mode = audio ? model::RecordMode::Midi : model::RecordMode::Bounce}});
}

void position_display(const app::TopBarContext& app) {
    const auto& snap = core::transport_snapshot();
    const std::string text =
        position_text(snap.bar_index.load(std::memory_order_relaxed), snap.beat_position.load(std::memory_order_relaxed),
                      snap.time_signature.load(std::memory_order_relaxed), app.time_signature.numerator);
    ImGui::Dummy(ImVec2(120, 28));
    ui::log_last_item("Position");
    const ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(mn, mx, ui::rgb(0x0A, 0x0B, 0x0E), 3.0f);
    dl->AddRect(mn, mx, ui::rgb(0x37, 0x3A, 0x41), 3.0f, 0, 1.0f);
    ImFont* f = ui::current_window().shared().fonts.font(14, ui::FontFamily::Monospace);
    const ImVec2 ts = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, text.c_str());
    draw_text(dl, f, ImVec2((mn.x + mx.x - ts.x) * 0.5f, (mn.y + mx.y - ts.y) * 0.5f), green, text.c_str());
}

ImGuiID tempo_edit_id() { return ui::memory_id("top_bar.tempo_edit"); }

void tempo_field(const app::TopBarContext& app, bool learning) {
    caption("BPM", 10);
    same_line();
    ImGui::SetNextItemWidth(52);
    const float before = app.bpm;
    float value = app.bpm;
    const bool changed = ImGui::DragFloat("##bpm", &value, 1.0f, 40.0f, 240.0f, "%.1f", ImGuiSliderFlags_AlwaysClamp);
    ui::log_last_item("BPM");
    const bool activated = ImGui::IsItemActivated();
    const bool deactivated = ImGui::IsItemDeactivated();
    const ui::Response response = item_response(pressed_now());
    auto& memory = ui::memory();
    if (activated && !learning) memory.insert_persisted(tempo_edit_id(), project::begin_tempo_edit(app.tracks.all(), before));
    if (changed && !learning && std::fabs(value - before) >= 1.1920929e-7f) {
        const auto* start = memory.get_persisted<project::TempoEditStart>(tempo_edit_id());
        // A change without an activation (typed in, or a controller) starts and ends at once.
        project::TempoEditStart one_step;
        if (!start) {
            one_step = project::begin_tempo_edit(app.tracks.all(), before);
            start = &one_step;
        }
        (void)app.edits.live_tempo(value, *start);
        if (!activated && !ImGui::IsItemActive())
            app.edits.finish_live(document::action::RecordChange{{}, {.bpm = before}, {.bpm = value}});
    }
    if (deactivated) {
        if (auto* start = memory.get_persisted<project::TempoEditStart>(tempo_edit_id())) {
            // One undo step per edit, holding the tempo it began with. The engine rescales its own
            // clips at each value, from where the last left them; at the end it takes the places
            // the interface computed from the edit's start, so that what plays is what is shown.
            if (start->bpm != app.bpm)
                app.edits.finish_live(document::action::RecordChange{{}, {.bpm = start->bpm}, {.bpm = app.bpm}});
            memory.remove<project::TempoEditStart>(tempo_edit_id());
        }
    }
    learn_interactions(response, midi_learn::target::Bpm{}, 40, 240);
}

void volume_and_swing(const app::TopBarContext& app, bool learning) {
    same_line();
    caption("VOL", 10);
    same_line();
    float volume = app.master_volume;
    ui::Response knob = volume_knob(volume);
    const bool vol_changed = knob.changed;
    // The knob's own click ends on the release; arming takes the press, as the other value controls.
    knob.clicked = pressed_now();
    // One undo step per gesture, holding the level it began with.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID start_id = ImGui::GetID("##master_volume_start");
    if (ImGui::IsItemActivated()) storage->SetFloat(start_id, app.master_volume);
    // A change without a gesture (typed, a controller) is a step at once; a gesture's values are
    // written and sent by the document as it moves, and its release is the step.
    if (vol_changed && !learning) {
        const document::action::RecordChange change{{}, {.master_volume = app.master_volume}, {.master_volume = volume}};
        if (ImGui::IsItemActive()) app.edits.live(change);
        else app.edits.apply(change);
    }
    if (ImGui::IsItemDeactivated() && !learning) {
        const float start = storage->GetFloat(start_id, app.master_volume);
        if (start != app.master_volume)
            app.edits.push(document::action::RecordChange{{}, {.master_volume = start}, {.master_volume = app.master_volume}});
    }
    learn_interactions(knob, midi_learn::target::MasterVolume{}, 0, 1);
    same_line();
    caption("SWING", 10);
    same_line();
    ImGui::SetNextItemWidth(46);
    float percent = app.groove.swing_amount * 100.0f;
    const bool swing_changed = ImGui::DragFloat("##swing", &percent, 1.0f, 0.0f, 100.0f, "%.0f%%", ImGuiSliderFlags_AlwaysClamp);
    ui::log_last_item("SWING");
    const ui::Response swing = item_response(pressed_now());
    // The swing groove of the amount is what the song keeps and the engine plays; the swing is
    // kept out of the history, and the song shows it unsaved until it is saved.
    if (swing_changed && !learning)
        app.edits.apply_unstepped({{}, {.groove = app.groove}, {.groove = model::mpc_swing(percent / 100.0f)}});
    learn_interactions(swing, midi_learn::target::Swing{}, 0, 1);
    same_line();
    ImGui::SetNextItemWidth(65);
    const bool groove_open = ImGui::BeginCombo("##groove", "Groove");
    ui::log_last_item("Groove");
    if (groove_open) {
        groove_menu(app);
        ImGui::EndCombo();
    }
}

// The time signature becomes `after`: one step at once, or (`live`) a value of a drag, whose
// release makes the step.
void set_time_signature(const app::TopBarContext& app, model::TimeSignature after, bool live = false) {
    const document::action::RecordChange change{{}, {.time_signature = app.time_signature}, {.time_signature = after}};
    if (live) app.edits.live(change);
    else app.edits.apply(change);
}

const char* meter_label(model::MeteringMode m) {
    switch (m) {
        case model::MeteringMode::Peak: return "Peak";
        case model::MeteringMode::K12: return "K-12";
        case model::MeteringMode::K14: return "K-14";
        case model::MeteringMode::K20: return "K-20";
    }
    return "Peak";
}

void meter_group(const app::TopBarContext& app) {
    same_line();
    ImGui::SetNextItemWidth(30);
    float numerator = app.time_signature.numerator;
    const bool dragged = ImGui::DragFloat("##ts_numerator", &numerator, 0.25f, 1.0f, 16.0f, "%.0f", ImGuiSliderFlags_AlwaysClamp);
    // One undo step per drag, holding the numerator it began with.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID start_id = ImGui::GetID("##ts_numerator_start");
    if (ImGui::IsItemActivated()) storage->SetInt(start_id, app.time_signature.numerator);
    if (dragged) {
        const auto n = static_cast<std::uint8_t>(std::clamp(std::lround(numerator), 1L, 16L));
        if (n != app.time_signature.numerator) set_time_signature(app, {n, app.time_signature.denominator}, ImGui::IsItemActive());
    }
    if (ImGui::IsItemDeactivated()) {
        const auto start = static_cast<std::uint8_t>(storage->GetInt(start_id, app.time_signature.numerator));
        if (start != app.time_signature.numerator)
            app.edits.push(document::action::RecordChange{
                {}, {.time_signature = model::TimeSignature{start, app.time_signature.denominator}}, {.time_signature = app.time_signature}});
    }
    ui::log_last_item("Numerator");
    ImGui::SameLine(0, 2);
    caption("/", 12);
    ImGui::SameLine(0, 2);
    ImGui::SetNextItemWidth(36);
    const std::string face = std::to_string(app.time_signature.denominator);
    const bool denominator_open = ImGui::BeginCombo("##ts_denominator", face.c_str(), ImGuiComboFlags_NoArrowButton);
    ui::log_last_item("Denominator");
    if (denominator_open) {
        denominator_menu(app);
        ImGui::EndCombo();
    }
    same_line(6);
    ImGui::SetNextItemWidth(48);
    // The face's text is grey; the menu keeps the window's colours (a style pushed around the
    // combo would be popped inside its popup).
    ImGui::PushStyleColor(ImGuiCol_Text, inactive);
    const bool open = ImGui::BeginCombo("##metering", meter_label(app.metering_mode), ImGuiComboFlags_NoArrowButton);
    ui::log_last_item("Metering");
    tooltip("Meter calibration: digital peak, or one of the K-System reference levels\n"
            "Changes the 0 dB reference for all track meters");
    if (open) ImGui::PopStyleColor();
    if (open) {
        meter_calibration_menu(app);
        ImGui::EndCombo();
    } else {
        ImGui::PopStyleColor();
    }
}

// The punch region becomes `after`: one step at once, or (`live`) a value of a drag, whose
// release makes the step.
void set_punch(const app::TopBarContext& app, model::PunchRegion after, bool live = false) {
    const document::action::RecordChange change{{}, {.punch_region = app.punch_region}, {.punch_region = after}};
    if (live) app.edits.live(change);
    else app.edits.apply(change);
}

void punch_and_maps(const app::TopBarContext& app) {
    auto& punch = app.punch_region;
    same_line(6);
    if (toggle_button("P##punch", punch.enabled, punch.enabled ? red : inactive, 51, ImVec2(22, 28), 11,
                      "Punch Recording \u2014 when enabled, recording only captures audio\nbetween the In and Out beat "
                      "positions.\nClick to toggle, then set In/Out positions.")) {
        auto after = punch;
        after.enabled = !punch.enabled;
        set_punch(app, after);
    }
    if (punch.enabled) {
        const auto field = [&](const char* cap, const char* id, const char* name, double model::PunchRegion::*at, const char* tip) {
            same_line();
            caption(cap, 9);
            same_line(2);
            ImGui::SetNextItemWidth(44);
            float f = static_cast<float>(punch.*at);
            const bool dragged = ImGui::DragFloat(id, &f, 0.25f, 0.0f, 9999.0f, "%.1f", ImGuiSliderFlags_AlwaysClamp);
            ui::log_last_item(name);
            // One undo step per drag, holding the region it began with.
            const ImGuiID start_id = ImGui::GetID(name);
            if (ImGui::IsItemActivated()) ui::memory().insert_temp(start_id, punch);
            if (dragged) {
                auto after = punch;
                after.*at = f;
                if (after != punch) set_punch(app, after, ImGui::IsItemActive());
            }
            if (ImGui::IsItemDeactivated()) {
                const auto start = ui::memory().take_temp<model::PunchRegion>(start_id);
                if (start && *start != punch)
                    app.edits.push(document::action::RecordChange{{}, {.punch_region = *start}, {.punch_region = punch}});
            }
            tooltip(tip);
        };
        field("I:", "##punch_in", "Punch In", &model::PunchRegion::in_beats, "Punch In position (beat)");
        field("O:", "##punch_out", "Punch Out", &model::PunchRegion::out_beats, "Punch Out position (beat)");
    }
    same_line();
    if (toggle_button("T-Map", false, app.tempo_map.points.empty() ? inactive : blue, 0, ImVec2(38, 28), 9.5f,
                      "Tempo Map \u2014 add tempo automation points.\nAllows BPM changes at specific beat positions\nwith "
                      "step or linear interpolation."))
        app.windows.show_tempo_map = !app.windows.show_tempo_map;
    same_line();
    if (toggle_button("TS-Map", false, app.time_sig_map.points.empty() ? inactive : blue, 0, ImVec2(42, 28),
                      9.5f,
                      "Time Signature Map \u2014 add time signature changes.\nAllows different meters at different bar "
                      "positions\n(e.g. switch from 4/4 to 7/8 at bar 16)."))
        app.windows.show_time_sig_map = !app.windows.show_time_sig_map;
}

void load_menu(const app::TopBarContext& app) {
    enum class Choice { None, OpenFile, Recent, Autosave };
    Choice choice = Choice::None;
    std::string path, name;
    if (labelled_button("Load", "Load Project (Ctrl+O)")) ImGui::OpenPopup("##load_menu");
    ImGui::SetNextWindowSizeConstraints(ImVec2(220, 0), ImVec2(FLT_MAX, FLT_MAX));
    if (!ImGui::BeginPopup("##load_menu")) return;
    if (ui::button((ui::icons::text(ui::icons::folder_open) + "  Open File\u2026").c_str())) choice = Choice::OpenFile;
    ImGui::Dummy(ImVec2(0, 3));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 3));
    ui::label_sized("Recent Projects", 10, dim);
    const auto& recent = app.prefs.app.recent_projects;
    if (recent.empty()) {
        ImGui::BeginDisabled();
        ui::button("  (none)");
        ImGui::EndDisabled();
    }
    for (std::size_t i = 0; i < recent.size(); ++i) {
        std::error_code ec;
        const bool exists = std::filesystem::exists(recent[i].path, ec);
        const std::string label = fmt::format("  {}{}##recent{}", recent[i].name, exists ? "" : " (missing)", i);
        ImGui::BeginDisabled(!exists);
        if (ui::button(label.c_str()) && exists) {
            choice = Choice::Recent;
            path = recent[i].path;
            name = recent[i].name;
        }
        ImGui::EndDisabled();
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", recent[i].path.c_str());
    }
    ImGui::Dummy(ImVec2(0, 3));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 3));
    ui::label_sized("AutoSave Recovery", 10, dim);
    if (app.autosave_snapshots.empty()) {
        ImGui::BeginDisabled();
        ui::button("  (no autosaves)");
        ImGui::EndDisabled();
    }
    for (std::size_t i = 0; i < app.autosave_snapshots.size(); ++i) {
        auto& s = app.autosave_snapshots[i];
        s.age = autosave::format_age(s.modified);
        const std::string label = fmt::format("  {}  \u2014  {}##autosave{}", s.name, s.age, i);
        if (ui::button(label.c_str())) {
            choice = Choice::Autosave;
            path = s.path;
            name = s.name;
        }
        tooltip(s.path.c_str());
    }
    if (choice != Choice::None) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    switch (choice) {
        case Choice::None: break;
        case Choice::OpenFile: app.commands.open_project_dialog(); break;
        case Choice::Recent:
        case Choice::Autosave:
            app.project_name = model::value_bounds::bounded_name(name);
            (void)app.commands.open_project(path);
            if (choice == Choice::Autosave) app.autosave_snapshots = autosave::list_snapshots();
            break;
    }
}

void project_buttons(const app::TopBarContext& app) {
    if (labelled_button("New", "New Project (Ctrl+N)")) app.commands.request_new_project();
    same_line();
    if (labelled_button("Save", "Save Project (Ctrl+S)")) app.commands.save_or_ask();
    same_line();
    load_menu(app);
    same_line();
    if (labelled_button("Export", "Export to WAV")) app.windows.show_export = true;
}

// One history holds every panel's edits, the piano roll's notes among them.
void undo_redo(const app::TopBarContext& app) {
    const bool can_undo = app.edits.undo_count() > 0;
    const bool can_redo = app.edits.redo_count() > 0;
    ImGui::BeginDisabled(!can_undo);
    const bool undo = toggle_button("Undo", false, can_undo ? inactive : dim, 0, ImVec2(38, 28), 11, "Undo (Ctrl+Z)");
    ImGui::EndDisabled();
    same_line();
    ImGui::BeginDisabled(!can_redo);
    const bool redo = toggle_button("Redo", false, can_redo ? inactive : dim, 0, ImVec2(38, 28), 11, "Redo (Ctrl+Y)");
    ImGui::EndDisabled();
    if (undo && can_undo) {
        app.edits.mark_dirty();
        app.commands.undo();
    }
    if (redo && can_redo) {
        app.edits.mark_dirty();
        app.commands.redo();
    }
}

void inputs(const app::TopBarContext& app);
float inputs_width(const app::TopBarContext& app);
float labelled_width(const char* label);

void view_switch(const app::TopBarContext& app) {
    const bool arrangement = app.arrangement_mode;
    if (labelled_button(arrangement ? "Session" : "Arrange",
                        arrangement ? "Switch to Session View (F4)" : "Switch to Arrangement View (F4)")) {
        // The song keeps which view plays, with no step: the document writes it and tells the engine.
        (void)app.edits.apply_unstepped(
            document::action::RecordChange{{}, {.arrangement_mode = arrangement}, {.arrangement_mode = !arrangement}});
    }
}

// The groups after the punch and map buttons, each led by a separator or a gap, with their widths.
struct TailGroup {
    bool separated;
    float width;
    void (*draw)(const app::TopBarContext&);
};

constexpr float separator_width = 13.0f;  // as `group_separator` lays out
constexpr float more_width = 28.0f;

// The About button takes the row's right end. The groups before it stay in the row while they fit;
// in a window too narrow for the whole row, the first that does not and all after it go behind one
// button whose pop-up holds them, in the same order.
void tail_groups(const app::TopBarContext& app) {
    const auto project_width = [] {
        return labelled_width("New") + labelled_width("Save") + labelled_width("Load") + labelled_width("Export") + 3 * gap;
    };
    const auto undo_width = [] {
        return toggle_width("Undo", ImVec2(38, 28), 11) + gap + toggle_width("Redo", ImVec2(38, 28), 11);
    };
    const TailGroup groups[] = {
        {true, project_width(), project_buttons},
        {true, undo_width(), undo_redo},
        {true, labelled_width(app.arrangement_mode ? "Session" : "Arrange"), view_switch},
        {false, inputs_width(app), inputs},
    };
    constexpr std::size_t count = std::size(groups);
    const float about_left = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x - 36;
    float x = ImGui::GetItemRectMax().x;
    std::size_t inline_count = 0;
    for (; inline_count < count; ++inline_count) {
        const TailGroup& g = groups[inline_count];
        const float end = x + (g.separated ? separator_width : gap) + g.width;
        const float reserve = inline_count + 1 < count ? gap + more_width : 0.0f;
        if (end + reserve + gap > about_left) break;
        x = end;
    }
    for (std::size_t i = 0; i < inline_count; ++i) {
        if (groups[i].separated) group_separator();
        else same_line();
        groups[i].draw(app);
    }
    if (inline_count == count) return;
    same_line();
    // Lit while learning, which changes what every control of the bar does.
    const bool learning = app.frame_logic.midi_learn.learn_mode;
    if (toggle_button("\u00BB##more", false, learning ? blue : inactive, 0, ImVec2(more_width, 28), 14,
                      "More controls"))
        ImGui::OpenPopup("##more_menu");
    if (ImGui::BeginPopup("##more_menu")) {
        for (std::size_t i = inline_count; i < count; ++i) {
            if (i > inline_count) {
                if (groups[i].separated) group_separator();
                else same_line();
            }
            groups[i].draw(app);
        }
        ImGui::EndPopup();
    }
}

// The labels of the keyboard, learn, mapping, key-map, MIDI-input and Settings buttons, shared by
// the buttons and by the measure of their row.
struct InputLabels {
    std::string learn = ui::icons::text(0xE228) + " LEARN";
    std::string gear = ui::icons::label(0xE270, "\u2699") + "##settings";
    // A connected port is told by a dot as well, not by the text's colour alone.
    const char* midi_in(bool port) const { return port ? "MIDI IN \u25CF##midi_in" : "MIDI IN##midi_in"; }
};

float inputs_width(const app::TopBarContext& app) {
    const auto& f = app.frame_logic;
    const InputLabels labels;
    float w = toggle_width("\u2328 MIDI", ImVec2(44, 28), 9.5f);
    if (f.qwerty_midi_enabled) {
        ImGui::PushFont(font_of(9));
        w += 2 + ImGui::CalcTextSize(fmt::format("C{}", f.qwerty_octave).c_str()).x;
        ImGui::PopFont();
    }
    w += gap + toggle_width(labels.learn.c_str(), ImVec2(46, 28), 9.5f);
    w += gap + toggle_width("MAP", ImVec2(28, 28), 9.5f);
    w += gap + toggle_width("KEY", ImVec2(28, 28), 9.5f);
    w += gap + toggle_width(labels.midi_in(f.midi_input.name().has_value()), ImVec2(52, 28), 9.5f);
    w += gap + toggle_width(labels.gear.c_str(), ImVec2(28, 28), 14);
    return w;
}

void inputs(const app::TopBarContext& app) {
    auto& f = app.frame_logic;
    const InputLabels labels;
    const std::string midi_tip = fmt::format(
        "QWERTY keyboard \u2192 MIDI ({})\nZ\u2013M = C\u2013B | Q\u2013I = C\u2013C (one octave up)\nCtrl+\u2191/\u2193 = "
        "change octave | Current: C{}",
        f.qwerty_midi_enabled ? "ON" : "OFF", f.qwerty_octave);
    if (toggle_button("\u2328 MIDI", f.qwerty_midi_enabled, f.qwerty_midi_enabled ? green : inactive, 64, ImVec2(44, 28), 9.5f,
                      midi_tip.c_str()))
        f.qwerty_midi_enabled = !f.qwerty_midi_enabled;
    if (f.qwerty_midi_enabled) {
        ImGui::SameLine(0, 2);
        caption(fmt::format("C{}", f.qwerty_octave).c_str(), 9, green);
    }
    same_line();
    const bool learning = f.midi_learn.learn_mode;
    const std::string learn_tip = fmt::format(
        "MIDI Learn ({}) \u2014 assign hardware controllers to any learnable parameter.\nClick a highlighted control then "
        "move a CC / press a pad to bind it.\nRight-click a bound control to clear or edit its mapping.",
        learning ? "ON" : "OFF");
    if (toggle_button(labels.learn.c_str(), learning, learning ? blue : inactive, 64, ImVec2(46, 28), 9.5f, learn_tip.c_str())) {
        if (learning) devices::queue_midi_learn_request(ui::memory(), midi_learn::request::CancelArm{});
        devices::queue_midi_learn_request(ui::memory(), midi_learn::request::SetLearnMode{!learning});
    }
    same_line();
    if (toggle_button("MAP", app.windows.show_midi_mappings, app.windows.show_midi_mappings ? blue : inactive, 46, ImVec2(28, 28), 9.5f,
                      "Open MIDI Mappings Manager \u2014 list every binding, edit min/max ranges, clear individual or "
                      "all mappings."))
        app.windows.show_midi_mappings = !app.windows.show_midi_mappings;
    same_line();
    if (toggle_button("KEY", app.key_map.key_map_mode, app.key_map.key_map_mode ? red : inactive, 64, ImVec2(28, 28), 9.5f,
                      "Key Map Mode (Ctrl+K)\nClick a clip or scene \u2192 press a key \u2192 assign shortcut\nPress "
                      "Esc to exit")) {
        app.key_map.key_map_mode = !app.key_map.key_map_mode;
        if (!app.key_map.key_map_mode) app.key_map.key_map_target.reset();
    }
    same_line();
    const auto& port = f.midi_input.name();
    const std::string midi_hover = port ? fmt::format("MIDI: {} (click to change)", *port) : "Connect MIDI keyboard";
    if (toggle_button(labels.midi_in(port.has_value()), port.has_value(), port ? green : inactive, 46,
                      ImVec2(52, 28), 9.5f, midi_hover.c_str())) {
        f.midi_input.refresh_ports();
        ImGui::OpenPopup("##midi_in_menu");
    }
    ImGui::SetNextWindowSizeConstraints(ImVec2(200, 0), ImVec2(FLT_MAX, FLT_MAX));
    if (ImGui::BeginPopup("##midi_in_menu")) {
        ui::label_sized("MIDI Input Device", 11);
        ImGui::Dummy(ImVec2(0, 3));
        ImGui::Separator();
        ImGui::Dummy(ImVec2(0, 3));
        // A copy: choosing a port may not list again, but a refresh below replaces the list.
        const std::vector<std::string> ports = f.midi_input.ports();
        if (!ports.empty()) {
            const char* none_label = "\u2014 None (disconnected) \u2014";
            const bool none = ImGui::Selectable(none_label, !port);
            ui::log_last_item(none_label);
            if (none) f.midi_input.choose_none();
            for (const auto& name : ports) {
                const bool chosen = ImGui::Selectable(name.c_str(), port && *port == name);
                ui::log_last_item(name);
                if (chosen) f.midi_input.choose(name);
            }
            ImGui::Separator();
            if (ui::button("Refresh list")) f.midi_input.refresh_ports();
        } else {
            ui::label_sized("No MIDI devices found", 10, dim);
            if (ui::button("Refresh")) f.midi_input.refresh_ports();
        }
        ImGui::EndPopup();
    }
    same_line();
    if (toggle_button(labels.gear.c_str(), app.windows.show_settings, app.windows.show_settings ? green : inactive, 0, ImVec2(28, 28), 14, "Settings"))
        app.windows.show_settings = !app.windows.show_settings;
}

void about_button(const app::TopBarContext& app) {
    // The rest of the row runs from the right edge.
    const float x = ImGui::GetWindowContentRegionMax().x - 36;
    if (ImGui::GetCursorPosX() < x) ImGui::SameLine(x);
    else same_line();
    const bool clicked = ImGui::InvisibleButton("##about", ImVec2(36, 36));
    ui::log_last_item("About PLIx DAW");
    const ImVec2 mn = ImGui::GetItemRectMin();
    if (ImGui::IsItemHovered())
        ImGui::GetWindowDrawList()->AddRectFilled(mn, ImGui::GetItemRectMax(),
                                                  ImGui::GetColorU32(ImGui::IsItemActive() ? ImGuiCol_ButtonActive
                                                                                           : ImGuiCol_ButtonHovered),
                                                  ImGui::GetStyle().FrameRounding);
    // Where the picture cannot be made or shown, a ring with the program's initial stands in.
    ui::draw_svg(ui::logo_image(), mn, 36, [](ImDrawList* dl, ImVec2 a, ImVec2 b) {
        const ImVec2 c((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
        dl->AddCircleFilled(c, 15.0f, ui::rgb(0x18, 0x1A, 0x1E));
        dl->AddCircle(c, 15.0f, green, 0, 1.5f);
        ImFont* f = font_of(12);
        const ImVec2 ts = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, "P");
        draw_text(dl, f, ImVec2(c.x - ts.x * 0.5f, c.y - ts.y * 0.5f), green, "P");
    });
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("About PLIx DAW");
    }
    if (clicked) app.windows.show_about = !app.windows.show_about;
}

}  // namespace

bool labelled_button(const char* label, const char* tip) {
    ImGui::PushFont(font_of(11));
    ImGui::PushStyleColor(ImGuiCol_Text, inactive);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 3.0f);
    const bool clicked = ui::button(label, toggle_size(label, ImVec2(44.8f, 28)));
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    tooltip(tip);
    return clicked;
}

namespace {
float labelled_width(const char* label) { return toggle_width(label, ImVec2(44.8f, 28), 11); }
}  // namespace

void group_separator() {
    ImGui::SameLine(0, 6);
    ImGui::Dummy(ImVec2(1, 28));
    ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), ui::rgb(0x2D, 0x30, 0x37));
    ImGui::SameLine(0, 6);
}

std::string position_text(std::int32_t bar_index, double beats, std::uint32_t packed, std::uint8_t fallback_numerator) {
    const std::uint32_t packed_num = packed >> 16;
    const double per_bar = packed_num != 0 ? packed_num : std::max<std::uint8_t>(fallback_numerator, 1);
    const auto clamp_u32 = [](double v) -> std::uint64_t {
        if (!(v > 0)) return 0;
        return static_cast<std::uint64_t>(std::min(v, 4294967295.0));
    };
    const std::uint64_t bar = bar_index >= 0 ? static_cast<std::uint64_t>(bar_index) : clamp_u32(std::floor(beats / per_bar));
    const std::uint64_t beat = clamp_u32(std::floor(std::fmod(beats, per_bar))) + 1;
    const std::uint64_t tick = clamp_u32((beats - std::trunc(beats)) * 960.0);
    return fmt::format("{:>3} : {} : {:03}", bar + 1, beat, tick);
}

model::RecordMode effective_record_mode(const model::Track& track) {
    if (track.record_mode == model::RecordMode::Bounce) return model::RecordMode::Bounce;
    if (track.record_mode == model::RecordMode::Auto && track.plugin_path == "builtin://zirka") return model::RecordMode::Bounce;
    return model::RecordMode::Midi;
}

void meter_calibration_menu(const app::TopBarContext& app) {
    struct Row {
        model::MeteringMode mode;
        const char* label;
        const char* tip;
    };
    static constexpr Row rows[] = {
        {model::MeteringMode::Peak, "Peak", "Standard peak metering (0 dB = digital full scale)"},
        {model::MeteringMode::K12, "K-12", "K-System K-12: 0 dB marker = \u221212 dBFS (broadcast/pop)"},
        {model::MeteringMode::K14, "K-14", "K-System K-14: 0 dB marker = \u221214 dBFS (wide-dynamic music)"},
        {model::MeteringMode::K20, "K-20", "K-System K-20: 0 dB marker = \u221220 dBFS (film/classical)"},
    };
    for (const auto& r : rows) {
        // An edit the document makes, one step of the history.
        if (ImGui::Selectable(r.label, app.metering_mode == r.mode) && r.mode != app.metering_mode)
            app.edits.apply(document::action::RecordChange{{}, {.metering_mode = app.metering_mode}, {.metering_mode = r.mode}});
        ui::log_last_item(r.label);
        tooltip(r.tip);
    }
}

void groove_menu(const app::TopBarContext& app) {
    static constexpr float amounts[] = {0.54f, 0.60f, 0.67f, 0.71f};
    // Each choice is an edit the document makes, one step of the history.
    const auto choose = [&](model::GrooveTemplate groove) {
        app.edits.apply(document::action::RecordChange{{}, {.groove = app.groove}, {.groove = std::move(groove)}});
        ImGui::CloseCurrentPopup();
    };
    if (ui::button("Straight")) {
        model::GrooveTemplate straight;
        straight.name = "Straight";
        choose(std::move(straight));
    }
    for (float a : amounts) {
        // Named by the amount alone: the drum machine this swing comes from is another maker's product.
        const std::string label = fmt::format("{:.0f}%", a * 100.0f);
        if (ui::button(label.c_str())) {
            auto groove = model::mpc_swing(a);
            groove.swing_amount = a;
            choose(std::move(groove));
        }
    }
}

void denominator_menu(const app::TopBarContext& app) {
    for (std::uint8_t d : {1, 2, 4, 8, 16}) {
        const std::string label = std::to_string(d);
        if (ImGui::Selectable(label.c_str(), app.time_signature.denominator == d) && d != app.time_signature.denominator)
            set_time_signature(app, {app.time_signature.numerator, d});
        ui::log_last_item(label);
    }
}

void show(const app::TopBarContext& app) {
    // The state the learn hook paints and arms from, so that a control never acts and arms at once.
    const bool learning = devices::learnable::is_learn_mode();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(gap, gap));
    // The row sits in the middle of the 44-point panel.
    const float top = (ImGui::GetContentRegionAvail().y - 28.0f) * 0.5f;
    if (top > 0) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + top);
    transport(app, learning);
    record_mode_box(app);
    group_separator();
    position_display(app);
    group_separator();
    tempo_field(app, learning);
    volume_and_swing(app, learning);
    meter_group(app);
    punch_and_maps(app);
    tail_groups(app);
    about_button(app);
    ImGui::PopStyleVar();
}

}  // namespace plix::top_bar
