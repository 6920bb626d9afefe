#include "device_chain/editor_page.hpp"

#include "app/clip_editor_context.hpp"
#include "engine_base/engine_shared.hpp"
#include "commands/areas/track_level.hpp"
#include "device_chain/clip_routines.hpp"
#include "device_chain/sample_editor_view.hpp"
#include "document/record_difference.hpp"
#include "ui/context.hpp"
#include "ui/widgets.hpp"

#include "ui/color.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <string>

#include <algorithm>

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

bool drum_mode_switch(project::TrackState& track, std::uint64_t track_index, commands::CommandSender& tx) {
    if (!drum_mode_available(track)) return false;
    const char* label = "Drum Mode (all clips play as lanes)";
    bool on = track.data.drum_mode;
    const bool changed = ImGui::Checkbox(label, &on);
    ui::log_last_item(label);
    if (!changed) return false;
    track.data.drum_mode = on;
    (void)tx.try_send(commands::cmd::SetTrackDrumMode{track_index, on});
    return true;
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

// What the edited sampler held before the edit under way: a drag writes the record as it moves,
// and its release is one step back to this. Taken again at every frame no edit is under way (none
// waits to be sent and the button is neither held nor let go this frame: a marker's drag writes the
// record while it is held, and its release frame still holds the dragged value).
struct SamplerBefore {
    Uuid track;
    std::optional<std::size_t> slot;  // none: the track's own sampler
    std::optional<model::SamplerData> sampler;
    model::Clip clip;
    project::SampleCache audio_cache;
};

SamplerBefore& sampler_before() {
    return ui::memory().persisted_or<SamplerBefore>(ImHashStr("sample_editor_before"), [] { return SamplerBefore{}; });
}

void hold_sampler_before(const project::TrackState& track, std::optional<std::size_t> slot) {
    if (sample_view_state().edit_pending || ImGui::IsMouseDown(ImGuiMouseButton_Left) ||
        ImGui::IsMouseReleased(ImGuiMouseButton_Left))
        return;
    auto& b = sampler_before();
    b.track = track.id;
    b.slot = slot;
    if (slot) {
        b.clip = track.slots[*slot].clip;
        b.audio_cache = track.slots[*slot].audio_cache;
    } else {
        b.sampler = track.data.sampler;
    }
}

// The editor wrote the record: the document tells the engine of it and takes the edit as one step,
// back to the sampler as the edit found it. An edit whose place changed under it (another clip
// shown meanwhile) has no such start: the engine hears the record as it is, with no step.
void record_sampler_step(const app::ClipEditorContext& app, const project::TrackState& track, std::optional<std::size_t> slot) {
    const auto& b = sampler_before();
    if (b.track != track.id || b.slot != slot) {
        // Any other before makes the document send the field the record holds.
        if (slot) {
            const auto& now = track.slots[*slot];
            (void)app.edits.live({track.id, {.clips = {{*slot, model::Clip{}, nullptr}}}, {.clips = {{*slot, now.clip, now.audio_cache}}}});
        } else {
            (void)app.edits.live({track.id, {.sampler = document::TrackSampler{}},
                                  {.sampler = document::TrackSampler{track.data.sampler, track.sampler_cache}}});
        }
        return;
    }
    if (slot) {
        const auto& now = track.slots[*slot];
        if (now.clip == b.clip) return;
        (void)app.edits.finish_live(document::action::RecordChange{track.id, {.clips = {{*slot, b.clip, b.audio_cache}}},
                                                                   {.clips = {{*slot, now.clip, now.audio_cache}}}});
    } else {
        if (track.data.sampler == b.sampler) return;
        (void)app.edits.finish_live(document::action::RecordChange{
            track.id, {.sampler = document::TrackSampler{b.sampler, track.sampler_cache}},
            {.sampler = document::TrackSampler{track.data.sampler, track.sampler_cache}}});
    }
    hold_sampler_before(track, slot);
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
    if (app.selected_clip < track.slots.size()) {
        auto& slot = track.slots[app.selected_clip];
        const auto at = static_cast<std::size_t>(app.selected_clip);
        hold_sampler_before(track, at);
        const std::vector<float>* decoded =
            slot.clip.sampler.source_id != 0 && slot.audio_cache ? slot.audio_cache.get() : nullptr;
        const bool edited = device_chain::sample_editor::waveform_view({slot.clip.sampler, sample_view_state(), app.command_tx, decoded, rate,
                                      app.bpm, app.tracks.selected_row(), at, app.playing,
                                      sampler_play_position(app, app.tracks.selected_row()), false});
        // The length that follows the edited sample is part of the edit's step.
        const bool followed = follow_sample_length(slot, app.tracks.selected_row(), at, app.bpm, rate, app.command_tx);
        if (edited) record_sampler_step(app, track, at);
        else if (followed) app.edits.mark_dirty();
        return;
    }
    hold_sampler_before(track, std::nullopt);
    if (device_chain::sample_editor::waveform_view({*track.data.sampler, sample_view_state(), app.command_tx,
                                  track.sampler_cache.get(), rate, app.bpm, app.tracks.selected_row(),
                                  std::nullopt, app.playing, sampler_play_position(app, app.tracks.selected_row()), false}))
        record_sampler_step(app, track, std::nullopt);
}

}  // namespace

void editor_page(const app::ClipEditorContext& app, ClipEditor clip_editor) {
    if (app.tracks.selected_row() < app.tracks.size() && app.tracks[app.tracks.selected_row()].data.sampler &&
        app.editor_mode == view_state::EditorMode::Sample) {
        sample_page(app, app.tracks[app.tracks.selected_row()]);
        return;
    }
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
    if (drum_mode_switch(app.tracks[app.tracks.selected_row()], app.tracks.selected_row(), app.command_tx)) app.edits.mark_dirty();
    if (clip_editor) clip_editor(app);
}

}  // namespace plix::device_chain::bottom_panel
