#include "device_chain/editor_page.hpp"

#include "app/clip_editor_context.hpp"
#include "engine_base/engine_shared.hpp"
#include "device_chain/clip_routines.hpp"
#include "device_chain/sample_editor_view.hpp"
#include "document/record_difference.hpp"
#include "document/sample_length.hpp"
#include "document/slice_pads.hpp"
#include "ui/context.hpp"
#include "ui/widgets.hpp"

#include "ui/color.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <string>

#include <algorithm>
#include <cmath>
#include <optional>

namespace plix::device_chain::bottom_panel {

namespace {

constexpr ImU32 kMuted = IM_COL32(0x9B, 0xA0, 0xAA, 255);

const char* mode_tag(model::SequencerMode m) {
    switch (m) {
        case model::SequencerMode::PianoRoll: return "PR";
        case model::SequencerMode::StepSequencer: return "SS";
        case model::SequencerMode::Euclidean: return "EU";
        case model::SequencerMode::DrumMachine: return "DM";
    }
    return "PR";
}

// One clip button: the selected one green and framed, the others muted and framed only on hover.
bool clip_button(const std::string& text, bool selected, std::size_t i) {
    ImGui::PushStyleColor(ImGuiCol_Text, selected ? ui::palette::green : kMuted);
    if (!selected) ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    const std::string label = text + "##clip_row" + std::to_string(i);
    const bool clicked = ImGui::Button(label.c_str());
    ImGui::PopStyleColor(selected ? 1 : 2);
    ui::log_last_item(text);
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    ImGui::SameLine();
    return clicked && !selected;
}

}  // namespace

bool editor_clip_row(std::size_t clip_count, std::uint64_t& selected_clip, const project::TrackState& track) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
    ui::label_sized("Editor ·", 12, kMuted);
    ImGui::SameLine();
    bool changed = false;
    for (std::size_t i = 0; i < clip_count && i < track.slots.size(); ++i) {
        // Counted from 1, as the timeline, the launcher and the lane caption count clips.
        const std::string text = fmt::format("Clip {} [{}]", i + 1, mode_tag(track.slots[i].clip.sequencer_mode));
        if (clip_button(text, selected_clip == i, i)) {
            selected_clip = i;
            changed = true;
        }
    }
    ImGui::NewLine();
    ImGui::PopStyleVar();
    return changed;
}

bool sampler_clip_row(std::size_t clip_count, std::uint64_t& selected_clip, std::uint32_t& waveform_key) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
    ui::label_sized("Sampler ·", 12, kMuted);
    ImGui::SameLine();
    bool changed = false;
    for (std::size_t i = 0; i < clip_count; ++i) {
        if (clip_button(fmt::format("Clip {}", i + 1), selected_clip == i, i)) {
            selected_clip = i;
            waveform_key = 0;
            changed = true;
        }
    }
    ImGui::NewLine();
    ImGui::PopStyleVar();
    return changed;
}

bool drum_mode_available(const project::TrackState& track) {
    if (track.data.sampler) return true;
    return std::any_of(track.slots.begin(), track.slots.end(), [](const project::ClipState& s) {
        return s.clip.clip_type == model::ClipType::Audio || s.clip.sampler.source_id != 0;
    });
}

std::optional<bool> drum_mode_switch(const project::TrackState& track) {
    if (!drum_mode_available(track)) return std::nullopt;
    const char* label = "Drum Mode (all clips play as lanes)";
    bool on = track.data.drum_mode;
    const bool changed = ImGui::Checkbox(label, &on);
    ui::log_last_item(label);
    if (!changed) return std::nullopt;
    return on;
}

namespace {

// One view for the whole sample editor, kept for the whole run in the memory every window shares.
view_state::SampleEditorViewState& sample_view_state() {
    return ui::memory().persisted_or<view_state::SampleEditorViewState>(
        ImHashStr("sample_editor_view"), [] { return view_state::SampleEditorViewState{}; });
}

// The track's sampler play position as the engine publishes it, while the song plays; 0 without.
std::uint64_t sampler_play_position(const app::ClipEditorContext& app, std::size_t track) {
    const auto* cells = app.engine.cells();
    if (!app.playing || !cells || track >= core::published_tracks)
        return 0;
    return cells->clip_progress[track].load(std::memory_order_relaxed);
}

// The sampler the editor works on: a copy of the record's, held for the gesture under way. The
// record stays as it was until the edit is finished (a click at once, a drag at its release, a
// typed value when its field lets go), and the document then makes the finished edit one step.
struct SamplerGesture {
    Uuid track;
    std::optional<std::size_t> slot;  // none: the track's own sampler
    model::SamplerData found;         // the record's sampler as the copy was taken
    model::SamplerData copy;
    bool held = false;
};

SamplerGesture& sampler_gesture() {
    return ui::memory().persisted_or<SamplerGesture>(ImHashStr("sample_editor_gesture"), [] { return SamplerGesture{}; });
}

const model::SamplerData* record_sampler(const project::TrackState& track, std::optional<std::size_t> slot) {
    if (slot) return *slot < track.slots.size() ? &track.slots[*slot].clip.sampler : nullptr;
    return track.data.sampler ? &*track.data.sampler : nullptr;
}

// The copy becomes the record's sampler by one step of the document: a clip's sampler with the
// length and the pads that follow it, or the track's own.
void hand_over(const app::ClipEditorContext& app, const project::TrackState& track, std::optional<std::size_t> slot,
               const model::SamplerData& edited, float rate) {
    const model::SamplerData* now = record_sampler(track, slot);
    if (!now || *now == edited) return;
    if (!slot) {
        (void)app.edits.apply({track.id, {.sampler = document::TrackSampler{track.data.sampler, track.sampler_cache}},
                               {.sampler = document::TrackSampler{edited, track.sampler_cache}}});
        return;
    }
    const project::ClipState& was = track.slots[*slot];
    model::Clip after = was.clip;
    after.sampler = edited;
    // A slice drum machine's pads follow its slices in the same step: the engine plays the new
    // slices from their pads at once, and undo brings back the pads with the slices.
    if (after.sequencer_mode == model::SequencerMode::DrumMachine && after.sampler.source_id != 0 &&
        after.sampler.playback_mode == model::PlaybackMode::Slice)
        (void)document::pads_follow_slices(after.drum_rack, after.sampler.slices);
    if (was.audio_cache)
        if (const auto beats = document::sample_clip_length(edited, was.audio_cache->size() / 2, app.bpm, rate);
            beats && std::fabs(after.length - *beats) > 0.01)
            after.length = *beats;
    (void)app.edits.apply({track.id, {.clips = {{*slot, was.clip, was.audio_cache}}}, {.clips = {{*slot, std::move(after), was.audio_cache}}}});
}

// The copy for this frame's editor on `slot` of `track`. An edit left unfinished on another place
// (another clip chosen while a typed value waited for its field to let go), or one the editor
// changed with no gesture under way, goes to its own place first; a copy the editor has not
// changed follows the record (an undo, another panel's edit).
model::SamplerData& held_sampler(const app::ClipEditorContext& app, const project::TrackState& track,
                                 std::optional<std::size_t> slot, float rate) {
    auto& g = sampler_gesture();
    const bool under_way = sample_view_state().edit_pending || ImGui::IsMouseDown(ImGuiMouseButton_Left) ||
                           ImGui::IsMouseReleased(ImGuiMouseButton_Left) || ImGui::IsAnyItemActive();
    const bool here = g.held && g.track == track.id && g.slot == slot;
    if (g.held && !(g.copy == g.found) && (!here || !under_way)) {
        if (const auto at = app.tracks.row_of(g.track)) hand_over(app, app.tracks[*at], g.slot, g.copy, rate);
        g.held = false;
    }
    // The page shows a sampler track, and a clip only within its list: the place holds a sampler.
    const model::SamplerData& now = *record_sampler(track, slot);
    if (!g.held || !here) g = SamplerGesture{track.id, slot, now, now, true};
    else if (g.copy == g.found && !(g.found == now)) g.found = g.copy = now;
    return g.copy;
}

// The sample editor is not drawn in this frame (another track shown, the MIDI editor chosen): an
// edit it left on its copy is finished, at its own place.
void let_go_sampler(const app::ClipEditorContext& app) {
    auto& g = sampler_gesture();
    if (!g.held) return;
    g.held = false;
    if (g.copy == g.found) return;
    const float rate = app.engine.running() ? static_cast<float>(app.engine.configured_sample_rate()) : 48000.0f;
    if (const auto at = app.tracks.row_of(g.track)) hand_over(app, app.tracks[*at], g.slot, g.copy, rate);
}

// The editor finished an edit of the copy: the document takes it, and the next copy starts from
// the record it leaves.
void finish_sampler_edit(const app::ClipEditorContext& app, const project::TrackState& track, std::optional<std::size_t> slot,
                         float rate) {
    auto& g = sampler_gesture();
    hand_over(app, track, slot, g.copy, rate);
    if (const model::SamplerData* now = record_sampler(track, slot)) g = SamplerGesture{track.id, slot, *now, *now, true};
}

// A sampler track whose editor tab is the sample editor: the clip row, then the waveform view on
// the selected clip's sampler (or on the track's own when no clip is chosen), and the clip's
// length kept in step with its sample.
void sample_page(const app::ClipEditorContext& app, project::TrackState& track) {
    const float rate = app.engine.running() ? static_cast<float>(app.engine.configured_sample_rate()) : 48000.0f;
    if (!track.slots.empty()) {
        // The waveform's cache key belongs to the waveform editor, which keeps no cache here.
        std::uint32_t waveform_key = 0;
        sampler_clip_row(track.slots.size(), app.selected_clip, waveform_key);
        ImGui::Dummy(ImVec2(0, 2));
    }
    const std::uint64_t row = app.tracks.selected_row();
    if (app.selected_clip < track.slots.size()) {
        auto& slot = track.slots[app.selected_clip];
        const auto at = static_cast<std::size_t>(app.selected_clip);
        model::SamplerData& sampler = held_sampler(app, track, at, rate);
        const std::vector<float>* decoded = sampler.source_id != 0 && slot.audio_cache ? slot.audio_cache.get() : nullptr;
        if (device_chain::sample_editor::waveform_view({sampler, sample_view_state(), app.command_tx, decoded, rate, app.bpm, row, at,
                                                        app.playing, sampler_play_position(app, row), false}))
            finish_sampler_edit(app, track, at, rate);
        // The length follows the sample within each edit that moves either (this editor's, a
        // tempo change, a load, a bounce). A clip that still differs came so with no edit (a
        // project written at another rate): it is brought in step with nothing to take back.
        else if (document::follow_sample_length(slot, row, at, app.bpm, rate, app.command_tx))
            app.edits.mark_dirty();
        return;
    }
    model::SamplerData& sampler = held_sampler(app, track, std::nullopt, rate);
    if (device_chain::sample_editor::waveform_view({sampler, sample_view_state(), app.command_tx, track.sampler_cache.get(), rate,
                                                    app.bpm, row, std::nullopt, app.playing, sampler_play_position(app, row), false}))
        finish_sampler_edit(app, track, std::nullopt, rate);
}

}  // namespace

void editor_page(const app::ClipEditorContext& app, ClipEditor clip_editor) {
    if (app.tracks.selected_row() < app.tracks.size() && app.tracks[app.tracks.selected_row()].data.sampler &&
        app.editor_mode == view_state::EditorMode::Sample) {
        sample_page(app, app.tracks[app.tracks.selected_row()]);
        return;
    }
    let_go_sampler(app);
    const bool clip_valid = app.tracks.selected_row() < app.tracks.size() &&
                            app.selected_clip < app.tracks[app.tracks.selected_row()].slots.size();
    if (app.tracks.selected_row() < app.tracks.size() && !app.tracks[app.tracks.selected_row()].slots.empty()) {
        const auto& track = app.tracks[app.tracks.selected_row()];
        editor_clip_row(track.slots.size(), app.selected_clip, track);
        ImGui::Dummy(ImVec2(0, 2));
    }
    if (!clip_valid) {
        // Centred in what is left of the page.
        const char* text = "Select a clip to edit";
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 room = ImGui::GetContentRegionAvail();
        const ImVec2 size = ImGui::CalcTextSize(text);
        ImGui::SetCursorScreenPos(ImVec2(at.x + std::max(0.0f, (room.x - size.x) * 0.5f),
                                         at.y + std::max(0.0f, (room.y - size.y) * 0.5f)));
        ui::label(text);
        return;
    }
    const auto& shown = app.tracks[app.tracks.selected_row()];
    if (const auto on = drum_mode_switch(shown))
        (void)app.edits.apply({shown.id, {.drum_mode = shown.data.drum_mode}, {.drum_mode = *on}});
    if (clip_editor) clip_editor(app);
}

}  // namespace plix::device_chain::bottom_panel
