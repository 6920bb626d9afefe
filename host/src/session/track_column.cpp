// One track's column of clip slots and its stop cell, and the slot's context menu.

#include "app/drag_label.hpp"
#include "app/session_context.hpp"
#include "commands/areas/mixer.hpp"
#include "engine_base/engine_shared.hpp"
#include "session/sample_loading.hpp"
#include "document/track_steps.hpp"
#include "session/session_grid.hpp"
#include "ui/color_picker.hpp"
#include "session/session_paint.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/file_drop_targets.hpp"
#include "ui/icons.hpp"
#include "devices/learn_menu.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace plix::session {

namespace {

// Draws one track's column of the clip launcher each frame: the slots from top to bottom, then the
// stop cell. For each slot the cell's input is handled first, then the slot is painted from the
// clip, the transport and the engine's published position, and last come its popup menu and learn
// hook. Launching and stopping happen at once, while dropped files, bounces, freezes and sample
// picks are left as pending requests on the app. A clip that the slot menu puts somewhere is
// carried out of the loop and applied afterwards as one document edit.
constexpr ImU32 key_green = ui::rgb(0x4C, 0xD9, 0x64);

// Turns 0 to 255 sRGB channels into linear light and weights them, giving 0 for black and 1 for
// white. The scale is far from even in the channel values: grey 128 comes to about 0.22, not 0.5.
double relative_luminance(const int rgb[3]) {
    auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(rgb[0]) + 0.7152 * lin(rgb[1]) + 0.0722 * lin(rgb[2]);
}

// The mark of a stopped clip: the cell's own colour, lightened (or, on a light cell, darkened)
// just until it stands out 3:1, so that it stays the quietest thing on the cell whatever the
// track's colour and the cell's state.
ImU32 stop_mark(const int fill[3]) {
    const double under = relative_luminance(fill);
    // Near 0.18 black and white contrast about equally with the fill, roughly 4.6:1, so going
    // towards the farther end can reach 3:1 for any fill.
    const bool lighten = under < 0.18;
    int mark[3] = {fill[0], fill[1], fill[2]};
    // Each step mixes 5% more of the target into the original fill, not into the previous mark, so
    // step 20 is pure white or black. On a black cell step 7 (grey 89) falls just short of 3:1,
    // and step 8 (grey 102) ends the search at about 3.7:1.
    for (int step = 1; step <= 20; ++step) {
        for (int i = 0; i < 3; ++i) {
            const int target = lighten ? 255 : 0;
            mark[i] = static_cast<int>(std::lround(fill[i] + (target - fill[i]) * step / 20.0));
        }
        const double l = relative_luminance(mark);
        if ((std::max(l, under) + 0.05) / (std::min(l, under) + 0.05) >= 3.0) break;
    }
    return ui::rgb(static_cast<std::uint8_t>(mark[0]), static_cast<std::uint8_t>(mark[1]), static_cast<std::uint8_t>(mark[2]));
}

// Slots accept audio files and chords only. Other payloads, such as instruments and effects,
// neither light a slot nor are taken by it, and stay available to the track's name bar.
bool droppable(const std::optional<app::DragPayload>& p) {
    return p && (std::holds_alternative<app::drag::AudioFile>(*p) || std::holds_alternative<app::drag::Chords>(*p));
}

void key_map_outline(ImDrawList* dl, ImVec2 min, ImVec2 max) {
    // Pulses between 0.4 and 1.0 about every 1.6 seconds. The factor scales alpha together with
    // the colour channels, which keeps the colour premultiplied.
    const float v = 0.7f + 0.3f * static_cast<float>(std::sin(4.0 * ImGui::GetTime()));
    auto ch = [v](float c) { return static_cast<std::uint8_t>(std::lround(c * v)); };
    dl->AddRect(ImVec2(min.x + 1, min.y + 1), ImVec2(max.x - 1, max.y - 1),
                ui::premultiplied(ch(255), ch(59), ch(48), ch(255)), pt(2), 0, pt(2));
}

// The nearest colour wins: the clip's own, then its scene's, then the track's. There may be fewer
// scenes than slots, hence the range check, while s itself must be a valid slot of the track.
std::array<std::uint8_t, 3> base_colour(const app::SessionContext& app, const project::TrackState& t, std::size_t s) {
    const auto& clip = t.slots[s].clip;
    if (clip.color) return *clip.color;
    const auto& scenes = app.scenes;
    if (s < scenes.size() && scenes[s].color) return *scenes[s].color;
    return t.data.color;
}

// The slot's sample range in frames by playback mode, clamped to the decoded length.
std::pair<std::uint64_t, std::uint64_t> sample_range(const model::SamplerData& s, std::uint64_t n) {
    using M = model::PlaybackMode;
    if (s.playback_mode == M::OneShot || s.playback_mode == M::Gate)
        return {std::min(n, s.sample_start), std::min(n, s.sample_end.value_or(n))};
    // A loop without its own end runs to the sample's end, and without that to the end of the
    // audio. With 48000 frames, a loop start of 12000, no loop end and a sample end of 36000 the
    // range is 12000 to 36000. Clamping does not put the two in order, so the caller must cope
    // with an end before the start.
    if (s.playback_mode == M::Loop)
        return {std::min(n, s.loop_start), std::min(n, s.loop_end.value_or(s.sample_end.value_or(n)))};
    return {0, n};
}

void waveform(ImDrawList* dl, ImVec2 min, ImVec2 max, const model::SamplerData& s, const std::vector<float>& samples) {
    // The samples are interleaved stereo, so two floats make one frame and the range below counts
    // frames.
    const std::uint64_t n = samples.size() / 2;
    if (n == 0) return;
    auto [start, end] = sample_range(s, n);
    // The test before the subtraction keeps the unsigned difference from wrapping when the end
    // lies before the start; the length is then 1.
    const std::uint64_t len = std::max<std::uint64_t>(1, end > start ? end - start : 0);
    const int w = static_cast<int>(max.x - min.x);
    if (w <= 0) return;
    const float cy = (min.y + max.y) * 0.5f;
    const float h = (max.y - min.y - 4.0f) * 0.4f;
    for (int x = 0; x < w; ++x) {
        // Multiplying before dividing makes neighbouring columns meet without gaps and lets the
        // last one end exactly at the range's end. For 1000 frames over 90 pixels, column 0 takes
        // frames 0 to 11, column 1 takes 11 to 22 and column 89 takes 988 to 1000, each end
        // excluded.
        const std::uint64_t a = start + static_cast<std::uint64_t>(x) * len / static_cast<std::uint64_t>(w);
        const std::uint64_t b = std::min(n, start + static_cast<std::uint64_t>(x + 1) * len / static_cast<std::uint64_t>(w));
        // Probes each column about 20 times however long the sample is, so the cost of painting
        // follows the width and not the length. A column of 1100 frames is read every 55 frames;
        // one under 40 frames is read frame by frame.
        const std::uint64_t step = std::max<std::uint64_t>(1, (b > a ? b - a : 0) / 20);
        // Starting both at zero makes each line touch the centre, and leaves a column without
        // frames flat.
        float lo = 0, hi = 0;
        for (std::uint64_t i = a; i < b; i += step) {
            if (2 * i + 1 >= samples.size()) break;
            const float v = (samples[2 * i] + samples[2 * i + 1]) * 0.5f;
            if (std::isnan(v)) continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        const float px = min.x + static_cast<float>(x);
        // The small offset keeps a silent column's line from having zero length.
        dl->AddLine(ImVec2(px, cy - hi * h), ImVec2(px, cy - lo * h + 0.01f), IM_COL32(255, 255, 255, 80));
    }
}

// The playing clip's position in frames as the engine publishes it; 0 without one.
std::uint64_t clip_position(const app::SessionContext& app, std::size_t track) {
    const auto* cells = app.engine.cells();
    if (!cells || track >= core::published_tracks) return 0;
    // A relaxed load is enough, as this single number is only painted and orders no other data.
    return cells->clip_progress[track].load(std::memory_order_relaxed);
}

// How far the clip has played, from 0 to 1. A sampled clip in one-shot, gate or loop mode is
// measured in frames from the engine's position; any other clip is measured in beats since its
// launch.
double progress_ratio(const app::SessionContext& app, const project::TrackState& t, std::size_t ti, std::size_t s) {
    const auto& clip = t.slots[s].clip;
    using M = model::PlaybackMode;
    const auto& sm = clip.sampler;
    const bool sampled = t.data.sampler && (sm.source_id != 0 || !sm.source_path.empty());
    if (sampled && (sm.playback_mode == M::OneShot || sm.playback_mode == M::Gate || sm.playback_mode == M::Loop)) {
        const auto& cache = t.slots[s].audio_cache;
        // Without decoded audio there is no frame count to measure against, so the bar stays at
        // the start.
        if (!cache || cache->empty()) return 0.0;
        const std::uint64_t n = cache->size() / 2;
        const std::uint64_t p = clip_position(app, ti);
        if (sm.playback_mode == M::Loop) {
            const std::uint64_t end = sm.loop_end.value_or(sm.sample_end.value_or(n));
            const std::uint64_t len = std::max<std::uint64_t>(1, end > sm.loop_start ? end - sm.loop_start : 0);
            // The position is wrapped into the loop. With a loop from 1000 to 5000 and a position
            // of 10200, 9200 mod 4000 leaves 1200, which is 0.3. A position before the loop start
            // counts as 0.
            return static_cast<double>((p > sm.loop_start ? p - sm.loop_start : 0) % len) / static_cast<double>(len);
        }
        const std::uint64_t end = sm.sample_end.value_or(n);
        const double span = static_cast<double>(std::max<std::uint64_t>(1, end > sm.sample_start ? end - sm.sample_start : 0));
        // One-shot and gate clips do not wrap: past the sample's end the ratio stays at 1.
        return std::min(1.0, static_cast<double>(p > sm.sample_start ? p - sm.sample_start : 0) / span);
    }
    // The launch beat can lie ahead of the playhead, and a negative elapsed time is shown as none.
    const double e = std::max(0.0, app.frame_logic.playhead_beat - app.engine.track_mirror(t.id).launch_beat);
    // The floor of a quarter beat keeps the divisor of the modulo and the ratio above zero for an
    // empty pattern. A 4-beat clip launched at beat 8 with the playhead at 14.5 gives 6.5 mod 4 =
    // 2.5 beats, or 0.625.
    const double len = std::max(0.25, project::clip_pattern_length_beats(t.slots[s]));
    return std::fmod(e, len) / len;
}

void stop_cell(app::SessionContext& app, std::size_t ti, GridReports& reports) {
    auto& t = app.tracks[ti];
    Cell c = click_cell("stop", pt(90, 18), "stop " + std::to_string(ti));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // A clip that is only queued lights the cell just as an active one does.
    const bool busy = t.data.active_clip_index || t.data.queued_clip_index;
    dl->AddRectFilled(c.min, c.max, busy ? ui::rgb(0x3C, 0x1E, 0x1E) : ui::rgb(0x10, 0x11, 0x14), pt(2));
    centred_text(dl, c.min, c.max, "\u25a0", 9, busy ? ui::rgb(0xFF, 0x3B, 0x30) : ui::rgb(0x9B, 0xA0, 0xAA));
    // This one value identifies the cell in the key bindings, as the key map target and when its
    // binding is removed, so all three must use the same action.
    const view_state::ClipAction action = view_state::clip_action::StopTrack{ti};
    if (auto chord = view_state::bound_chord_text(app.prefs.key_bindings.clip_launches, action)) {
        const ImVec2 s = text_size(*chord, 7);
        dl->AddText(font_for(7), pt(7), ImVec2(c.max.x - pt(3) - s.x, c.min.y + pt(1)), key_green, chord->c_str());
    }
    if (app.key_map.key_map_mode && app.key_map.key_map_target == action) key_map_outline(dl, c.min, c.max);
    // A click in key map mode is withheld from the learn hook, so that one click cannot choose
    // both a key target and a learn target.
    learn_hook(c.min, c.max, c.hovered, c.clicked && !app.key_map.key_map_mode, midi_learn::target::TrackStop{ti});
    if (c.clicked) {
        // Key map mode comes first, then learn mode, where the hook above has already been given
        // the click. The track is stopped only when neither is on.
        if (app.key_map.key_map_mode)
            app.key_map.key_map_target = action;
        else if (!is_learn_mode(app))
            stop_track(app, ti);
    }
    if (c.hovered) ImGui::SetTooltip("Stop Track %zu", ti + 1);
    if (c.secondary) ImGui::OpenPopup("stop_menu");
    if (ImGui::BeginPopup("stop_menu")) {
        if (auto chord = view_state::bound_chord_text(app.prefs.key_bindings.clip_launches, action)) {
            if (ui::button(("\u2328 Remove Key (" + *chord + ")").c_str())) {
                view_state::remove_bindings(app.prefs.key_bindings.clip_launches, action);
                ImGui::CloseCurrentPopup();
            }
        } else if (ui::button("\u2328 Assign Key\u2026")) {
            // The target is set here, but entering key map mode is left to whoever reads the
            // reports.
            app.key_map.key_map_target = action;
            reports.key_map_request = true;
            ImGui::CloseCurrentPopup();
        }
        ImGui::Separator();
        devices::learnable::learn_menu_section(midi_learn::target::TrackStop{ti});
        ImGui::EndPopup();
    }
}

// A clip's name in its slot, left-aligned and cut at the slot's edge, dark on a light fill and
// light on a dark one; logged, so that what the slot says can be read back.
void slot_name(ImDrawList* dl, ImVec2 min, ImVec2 max, const std::string& name, const int rgb[3]) {
    // The ink that stands out more from the fill, by the ratio of relative luminances.
    const auto linear = [](int v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double fill = 0.2126 * linear(rgb[0]) + 0.7152 * linear(rgb[1]) + 0.0722 * linear(rgb[2]);
    const double dark = 0.2126 * linear(0x10) + 0.7152 * linear(0x12) + 0.0722 * linear(0x16);
    const double light = 0.2126 * linear(0xF0) + 0.7152 * linear(0xF0) + 0.0722 * linear(0xF4);
    // Compares the fill's contrast against both inks. Grey 128 gives about 4.7:1 with the dark ink
    // and 3.5:1 with the light one, so it gets dark text.
    const bool dark_ink = (fill + 0.05) / (dark + 0.05) > (light + 0.05) / (fill + 0.05);
    const ImU32 ink = dark_ink ? ui::rgb(0x10, 0x12, 0x16) : ui::rgb(0xF0, 0xF0, 0xF4);
    const ImVec2 size = text_size(name, 9);
    const ImVec2 at(min.x + pt(4), (min.y + max.y - size.y) * 0.5f);
    // The clip rectangle is intersected with the current one, so a long name is cut at the slot's
    // edge and also stays inside the scroll area.
    dl->PushClipRect(ImVec2(min.x + pt(2), min.y), ImVec2(max.x - pt(2), max.y), true);
    dl->AddText(font_for(9), pt(9), at, ink, name.c_str());
    dl->PopClipRect();
    // The recorded rectangle ends where the text is cut, so it covers the visible part and not the
    // full name.
    ui::current_window().widgets.record(0, name, at, ImVec2(std::min(at.x + size.x, max.x - pt(2)), at.y + size.y), false, false);
}

}  // namespace

// Fills a slot's open popup. Paste, duplicate and clear do not touch the slot themselves: they put
// the target slot and its new clip into write_back, which track_column applies after its loop.
// Colour changes and unfreezing are document edits made at once, while bounce and freeze only
// leave a request.
void clip_slot_menu(app::SessionContext& app, std::size_t t, std::size_t s,
                    std::optional<std::pair<std::size_t, model::Clip>>& write_back, GridReports& reports) {
    auto& track = app.tracks[t];
    const model::Clip clip = track.slots[s].clip;
    if (ui::button((ui::icons::text(0xE1CA) + " Copy Clip").c_str())) {
        app.session.clip_clipboard = clip;
        ImGui::CloseCurrentPopup();
    }
    // The entry is offered only while a clip has been copied. Pasting takes a copy, so the same
    // clip can be pasted again.
    if (app.session.clip_clipboard && ui::button((ui::icons::text(0xE3E2) + " Paste Clip").c_str())) {
        write_back = std::make_pair(s, *app.session.clip_clipboard);
        ImGui::CloseCurrentPopup();
    }
    ImGui::Separator();
    // The last row has no slot below it, so the entry is left out there. The clip already in the
    // slot below is replaced.
    if (s + 1 < SCENE_ROWS && ui::button((ui::icons::text(0xE20A) + " Duplicate Below").c_str())) {
        write_back = std::make_pair(s + 1, clip);
        ImGui::CloseCurrentPopup();
    }
    ImGui::Separator();
    if (ui::button((ui::icons::text(0xE4A6) + " Clear Clip").c_str())) {
        write_back = std::make_pair(s, model::Clip::make_default());
        // The slot's key lives in the preferences and not in the document, so it is removed here
        // directly, while the default clip goes through write_back.
        view_state::remove_bindings(app.prefs.key_bindings.clip_launches, view_state::clip_action::TriggerClip{t, s});
        ImGui::CloseCurrentPopup();
    }
    ImGui::Separator();
    ImGui::PushID("clip_colour");
    const auto pick = ui::color_picker_menu(clip.color, track.data.color, "\u21a9 Track", pt(16));
    ImGui::PopID();
    if (pick.kind != ui::ColorPick::Kind::Unchanged) {
        const auto before = track.slots[s].clip.color;
        auto colour = before;
        // Yields an empty value of the clip's own colour type. It stays empty unless a colour was
        // picked, and the slot then falls back to its scene's or track's colour in base_colour.
        colour.reset();
        if (pick.kind == ui::ColorPick::Kind::Picked) colour = pick.colour;
        // A colour change is an edit the document makes, one undo step like the slot's other edits.
        app.edits.apply(document::action::RecordChange{track.id, {.clip_colours = {{s, before}}}, {.clip_colours = {{s, colour}}}});
        ImGui::CloseCurrentPopup();
    }
    ImGui::Separator();
    if (ui::button((ui::icons::text(0xEA9A) + " Bounce to Audio Track").c_str())) {
        // The request names the track by its id but the slot by its index.
        app.session.pending_clip_bounce = std::make_pair(track.id, s);
        ImGui::CloseCurrentPopup();
    }
    // The bounce is a live capture of the clip, not an offline render, and the hover text says so.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Play this clip (synth + FX) and record it into a new audio track.");
    ImGui::Separator();
    if (track.data.frozen) {
        if (ui::button("\u2744 Unfreeze Track")) {
            // Through the document: one step, which undo takes back to the frozen audio.
            app.edits.apply(document::unfreeze_step(track));
            ImGui::CloseCurrentPopup();
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Unfreeze \u2014 return to live processing.");
    } else {
        if (ui::button("\u2744 Freeze Track")) {
            app.session.pending_freeze = track.id;
            ImGui::CloseCurrentPopup();
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Freeze \u2014 offline-render this track to reduce CPU.");
    }
    ImGui::Separator();
    const view_state::ClipAction action = view_state::clip_action::TriggerClip{t, s};
    if (auto chord = view_state::bound_chord_text(app.prefs.key_bindings.clip_launches, action)) {
        if (ui::button(("\u2328 Remove Key (" + *chord + ")").c_str())) {
            view_state::remove_bindings(app.prefs.key_bindings.clip_launches, action);
            ImGui::CloseCurrentPopup();
        }
    } else {
        if (ui::button("\u2328 Assign Key\u2026")) {
            app.key_map.key_map_target = action;
            reports.key_map_request = true;
            ImGui::CloseCurrentPopup();
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Enter Key Map Mode and select this clip as target");
    }
    ImGui::Separator();
    devices::learnable::learn_menu_section(midi_learn::target::ClipLaunch{t, s});
}

// Must run inside an ID scope of the track's own, since the IDs pushed here are the same for each
// track. The surrounding group makes slots and stop cell one item, beside which the caller can
// place the track's buttons.
void track_column(app::SessionContext& app, std::size_t ti, GridReports& reports) {
    ImGui::BeginGroup();
    ImGui::PushID("track_column");
    auto& t = app.tracks[ti];
    const auto payload = app::get_drag_payload();
    const bool can_drop = droppable(payload);
    // A sampler track that has no sample yet shows a plus in its slots instead of their state, and
    // a click on its first slot asks for a file.
    const bool sampler_without_sample =
        t.data.sampler && t.data.sampler->source_id == 0 && t.data.sampler->source_path.empty();
    const double now = ImGui::GetTime();
    // Holds a menu's result until the loop is over, so that no slot's clip is replaced while the
    // slots are being walked.
    std::optional<std::pair<std::size_t, model::Clip>> write_back;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (std::size_t s = 0; s < t.slots.size(); ++s) {
        ImGui::PushID(static_cast<int>(s));
        Cell c = click_cell("slot", pt(90, 15), "slot " + std::to_string(ti) + " " + std::to_string(s));
        const bool playing = t.data.active_clip_index == s;
        const bool queued = t.data.queued_clip_index == s;
        const bool selected = app.tracks.selected_row() == ti && app.selected_clip == s;
        // Drop: the payload is taken in the same step, so no other target sees it.
        if (can_drop && released_inside(c.min, c.max)) {
            if (auto taken = app::take_drag_payload()) {
                if (auto* f = std::get_if<app::drag::AudioFile>(&*taken))
                    app.session.pending_session_drop = view_state::launcher_drop::SampleOnSlot{f->path, ti, s};
                else if (auto* m = std::get_if<app::drag::Chords>(&*taken))
                    app.session.pending_session_drop = view_state::launcher_drop::MidiClipOnSlot{m->notes, m->name, ti, s, m->length_beats};
            }
        }
        // A file dropped from outside the program on the slot fills this slot, not the selected one.
        ui::offer_file_drop_target(c.min, c.max);
        if (auto path = ui::file_dropped_in(c.min, c.max)) app.session.pending_session_drop = view_state::launcher_drop::FileOnSlot{*path, ti, s};
        // Tested before the single click, so a cell that reports both opens the editor and does
        // not launch.
        if (c.double_clicked) {
            app.tracks.selected_row() = ti;
            app.selected_clip = s;
            app.panels.open_clip_editor_request = true;
        } else if (c.clicked) {
            app.tracks.selected_row() = ti;
            app.selected_clip = s;
            // The order decides what a click means: key map target first, then learn, then picking
            // a sample, and launching only when none of these applies.
            if (app.key_map.key_map_mode) {
                app.key_map.key_map_target = view_state::clip_action::TriggerClip{ti, s};
            } else if (is_learn_mode(app)) {
                // The click picks the slot to learn (below), as on the stop and scene cells.
            } else if (sampler_without_sample && s == 0) {
                app.track_requests.pending_audio_pick = t.id;
            } else {
                launch_slot(app, ti, s);
            }
        }
        // Painting only what the scroll area shows: a wide grid draws a few columns, not all.
        if (!ImGui::IsRectVisible(c.min, c.max)) {
            // An open popup has to be submitted each frame to stay up, so it is handled for a slot
            // scrolled out of view as well.
            if (c.secondary) ImGui::OpenPopup("slot_menu");
            if (ImGui::BeginPopup("slot_menu")) {
                clip_slot_menu(app, ti, s, write_back, reports);
                ImGui::EndPopup();
            }
            // The continue skips the PopID at the end of the loop body, so the ID stack has to be
            // balanced here.
            ImGui::PopID();
            continue;
        }
        // Fill by state: a slot that holds a clip stands out from an empty one.
        const auto& held = t.slots[s].clip;
        // Notes or other content, a loaded sample, or just a sample path each make the slot count
        // as filled.
        const bool holds_clip = held.has_content() || held.sampler.source_id != 0 || !held.sampler.source_path.empty();
        const auto base = base_colour(app, t, s);
        // Plain ints leave room for the sums below to pass 255 before they are clamped.
        int rgb[3] = {base[0], base[1], base[2]};
        if (t.data.active_clip_index == s) {
        } else if (t.data.queued_clip_index == s) {
            // A queued slot breathes about every two seconds: the channel is lowered by 30, then
            // raised by 0 to 40. A channel of 200 moves between 170 and 210.
            const int a = static_cast<int>(40.0 * (0.5 + 0.5 * std::sin(3.0 * now)));
            for (int& ch : rgb) ch = std::min(255, std::max(0, ch - 30) + a);
        } else {
            // An idle slot is dimmed to 60% with a clip and 30% without, so a channel of 200
            // becomes 120 or 60. The active slot above keeps the full colour.
            for (int& ch : rgb) ch = static_cast<int>(std::lround(ch * (holds_clip ? 0.6 : 0.3)));
        }
        // Selection brightens whatever the state gave, and must come before the fill is drawn. The
        // same final values choose the ink of the name and of the stop mark, so both suit the
        // colour on screen.
        if (selected)
            for (int& ch : rgb) ch = std::min(255, ch + 50);
        dl->AddRectFilled(c.min, c.max, ui::rgb(static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]),
                                               static_cast<std::uint8_t>(rgb[2])),
                          pt(2));
        // While something droppable hovers, its green frame takes the place of the blue selection
        // frame.
        if (can_drop && c.hovered) {
            dl->AddRectFilled(c.min, c.max, ui::premultiplied(19, 54, 25, 64), pt(2));
            dl->AddRect(c.min, c.max, key_green, pt(2), 0, pt(2));
        } else if (selected) {
            dl->AddRect(c.min, c.max, ui::rgb(0x5A, 0x96, 0xFF), pt(2), 0, pt(2));
        }
        const auto& clip = t.slots[s].clip;
        const auto& cache = t.slots[s].audio_cache;
        const bool clip_has_sample = clip.sampler.source_id != 0 || !clip.sampler.source_path.empty();
        // Two floats are one stereo frame, the least that can be drawn.
        if (t.data.sampler && clip_has_sample && cache && cache->size() >= 2)
            waveform(dl, c.min, c.max, clip.sampler, *cache);
        // A clip can stay active while the transport is stopped; the progress bar is shown only
        // while it runs.
        if (playing && app.playing) {
            const double ratio = std::clamp(progress_ratio(app, t, ti, s), 0.0, 1.0);
            dl->AddRectFilled(c.min, ImVec2(c.min.x + static_cast<float>(ratio) * (c.max.x - c.min.x), c.max.y),
                              IM_COL32(255, 255, 255, 40), pt(2));
        }
        // Dividing by pt(1) returns to unscaled points, the unit in which the other calls pass
        // their text size. A cell 15 points high gives an icon of 9.
        const float icon_size = 0.6f * (c.max.y - c.min.y) / pt(1);
        // A file still being read for this slot: the place it lands says so until it is there.
        if (session::sample_loading::loading_file(app, ti, s))
            centred_text(dl, c.min, c.max, "Loading\u2026", 8, ui::rgb(0x64, 0xB4, 0xFF));
        else if (sampler_without_sample)
            centred_text(dl, c.min, c.max, ui::icons::text(ui::icons::plus), icon_size, ui::rgb(0x64, 0xB4, 0xFF));
        else if (playing)
            centred_text(dl, c.min, c.max, ui::icons::text(ui::icons::play), icon_size, ui::rgb(0xEB, 0xEB, 0xF0));
        else if (queued)
            centred_text(dl, c.min, c.max, ui::icons::text(0xE6A6), icon_size, ui::rgb(0xEB, 0xEB, 0xF0));
        else if (holds_clip)
            slot_name(dl, c.min, c.max, held.name.empty() ? "Clip " + std::to_string(s + 1) : held.name, rgb);
        else
            centred_text(dl, c.min, c.max, ui::icons::text(ui::icons::stop), icon_size, stop_mark(rgb));
        const view_state::ClipAction action = view_state::clip_action::TriggerClip{ti, s};
        // Drawn after the icon or name, on its own dark backing, so the key stays readable on top
        // of it.
        if (auto chord = view_state::bound_chord_text(app.prefs.key_bindings.clip_launches, action)) {
            const ImVec2 ts = text_size(*chord, 8);
            dl->AddRectFilled(ImVec2(c.max.x - ts.x - pt(6), c.min.y + pt(2)), ImVec2(c.max.x - pt(2), c.min.y + ts.y + pt(4)),
                              IM_COL32(0, 0, 0, 180), pt(2));
            dl->AddText(font_for(8), pt(8), ImVec2(c.max.x - pt(4) - ts.x, c.min.y + pt(3)), key_green, chord->c_str());
        }
        if (app.key_map.key_map_mode && app.key_map.key_map_target == action) key_map_outline(dl, c.min, c.max);
        for (const auto& f : app.session.launch_flashes) {
            if (f.track != ti || f.slot != s) continue;
            // The flash fades from 80 to 0 over 0.3 seconds: half way, at 0.15 seconds, alpha is
            // 40. Older flashes come out negative and are clamped to 0, which draws nothing.
            const double alpha = std::clamp(((now - f.start) / -0.3 + 1.0) * 80.0, 0.0, 255.0);
            if (static_cast<int>(alpha) > 0)
                dl->AddRectFilled(c.min, c.max, ui::premultiplied(76, 217, 100, static_cast<std::uint8_t>(alpha)), pt(2));
            // The first matching flash settles it, so several launches of one slot do not add up.
            break;
        }
        if (c.secondary) ImGui::OpenPopup("slot_menu");
        if (ImGui::BeginPopup("slot_menu")) {
            clip_slot_menu(app, ti, s, write_back, reports);
            ImGui::EndPopup();
        }
        // Runs after the click was handled above, where learn mode left it alone. As on the stop
        // cell, key map clicks are withheld.
        learn_hook(c.min, c.max, c.hovered, c.clicked && !app.key_map.key_map_mode, midi_learn::target::ClipLaunch{ti, s});
        ImGui::PopID();
    }
    // The clip a menu entry put into a slot is an edit of the document, one step so that a
    // mis-click can be taken back: the engine is given the slot's clip as undo and redo give it.
    if (write_back) {
        const auto& t = app.tracks[ti];
        const std::size_t slot = write_back->first;
        // Duplicate Below is limited by SCENE_ROWS and not by this track's own slot count, so the
        // index is checked once more before the slot is read.
        if (slot < t.slots.size()) {
            // The state before the edit keeps the decoded audio along with the clip, so undo
            // restores both. The state after it carries no decoded audio.
            const project::ClipState& was = t.slots[slot];
            (void)app.edits.apply(document::action::RecordChange{
                t.id, {.clips = {{slot, was.clip, was.audio_cache}}}, {.clips = {{slot, std::move(write_back->second), nullptr}}}});
        }
    }
    ImGui::Dummy(ImVec2(0, pt(2)));
    stop_cell(app, ti, reports);
    ImGui::PopID();
    ImGui::EndGroup();
}

}  // namespace plix::session
