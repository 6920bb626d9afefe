#include "piano_roll/clip_editor_panel.hpp"

#include "app/clip_editor_context.hpp"
#include "app/note_steps.hpp"
#include "commands/areas/clip_pattern.hpp"
#include "piano_roll/piano_roll_editor.hpp"
#include "ui/color.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

namespace plix::clip_editor {

namespace {

struct Tab {
    const char* label;
    model::SequencerMode mode;
    ImU32 colour;
};
constexpr Tab kTabs[] = {
    {"PIANO ROLL", model::SequencerMode::PianoRoll, IM_COL32(0xAD, 0xD8, 0xE6, 0xFF)},
    {"STEP SEQUENCER", model::SequencerMode::StepSequencer, IM_COL32(0xFF, 0xFF, 0x00, 0xFF)},
    {"EUCLIDEAN PRO", model::SequencerMode::Euclidean, IM_COL32(0x5A, 0x96, 0xFF, 0xFF)},
    {"DRUM MACHINE", model::SequencerMode::DrumMachine, IM_COL32(0x4C, 0xD9, 0x64, 0xFF)},
};

// What a mode switch does to the clip, and the engine update that follows it.
void switch_mode(const app::ClipEditorContext& app, model::Clip& clip) {
    if (clip.sequencer_mode == model::SequencerMode::DrumMachine && clip.drum_rack.pads.empty())
        clip.drum_rack.pads = model::DrumRackData::default_kit();
    if (clip.sequencer_mode == model::SequencerMode::StepSequencer) app.frame_logic.step_seq_mode_chosen = 1;
    clip.use_sequencer = clip.sequencer_mode != model::SequencerMode::PianoRoll;
    commands::ClipPatternData data{clip.step_sequencer, clip.euclidean_sequencer, clip.drum_rack};
    commands::prepare_pattern_states(data);
    (void)app.engine_link.command_tx.try_send(commands::cmd::SetClipPatternData{
        std::make_unique<commands::ClipPatternData>(std::move(data)), app.document.state.selected_track, app.document.state.selected_clip, clip.sequencer_mode});
    app.document.mark_dirty();
}

}  // namespace

bool mode_tabs(model::Clip& clip) {
    ui::label("Clip Mode:");
    // Clips from before the mode field open in the step sequencer.
    if (clip.sequencer_mode == model::SequencerMode::PianoRoll && clip.use_sequencer)
        clip.sequencer_mode = model::SequencerMode::StepSequencer;
    std::optional<model::SequencerMode> chosen;
    for (const Tab& t : kTabs) {
        ImGui::SameLine();
        const bool current = clip.sequencer_mode == t.mode;
        ImGui::PushStyleColor(ImGuiCol_Button, ui::to_vec4(current ? t.colour : IM_COL32(0x10, 0x11, 0x14, 0xFF)));
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_vec4(current ? IM_COL32(0, 0, 0, 255) : IM_COL32(255, 255, 255, 255)));
        if (ui::button(t.label)) chosen = t.mode;
        ImGui::PopStyleColor(2);
    }
    if (!chosen) return false;
    clip.sequencer_mode = *chosen;
    return true;
}

void step_sequencer_view(const app::ClipEditorContext&, model::Clip&) {}
void euclidean_view(const app::ClipEditorContext&, model::Clip&) {}
void drum_machine_view(const app::ClipEditorContext&, model::Clip&) {}

void clip_editor_panel(const app::ClipEditorContext& app) {
    if (app.document.state.selected_track >= app.document.state.tracks.size() || app.document.state.selected_clip >= app.document.state.tracks[app.document.state.selected_track].slots.size()) return;
    auto& track = app.document.state.tracks[app.document.state.selected_track];
    model::Clip& clip = track.slots[app.document.state.selected_clip].clip;
    // The editor's Ctrl+Z waits for the end of the panel: `track` and `clip` may not outlive it.
    undo::EditorNoteSteps steps(app.document.history, [&app] { return app.edit_target(); });
    ImGui::PushID("clip_editor");
    ui::label_sized(fmt::format("Clip Editor: {} - Clip {}", track.data.name, app.document.state.selected_clip), 18, ui::rgb(235, 235, 240));
    if (mode_tabs(clip)) switch_mode(app, clip);
    switch (clip.sequencer_mode) {
        case model::SequencerMode::PianoRoll: {
            const bool playing = app.playing && track.data.active_clip_index == app.document.state.selected_clip;
            std::optional<std::uint64_t> position;
            if (playing) {
                const double start_samples = track.launch_beat * 60.0 * app.engine_link.sample_rate / std::max(app.document.state.bpm, 1.0f);
                const auto start = start_samples > 0 ? static_cast<std::uint64_t>(start_samples) : 0;
                position = app.transport_samples > start ? app.transport_samples - start : 0;
            }
            auto& state = app.view.clip_editor;
            const std::uint64_t edits_before = state.edits;
            state.midi_record = app.note_recording;
            piano_roll::EditorInputs in{clip,
                                        state,
                                        app.engine_link.command_tx,
                                        {app.document.state.selected_track, app.document.state.selected_clip},
                                        steps,
                                        app.document.state.bpm,
                                        app.engine_link.engine ? static_cast<float>(app.engine_link.sample_rate) : 44100.0f,
                                        track.data.name,
                                        nullptr,
                                        position,
                                        app.frame_logic.playhead_beat - (playing ? track.launch_beat : 0.0),
                                        app.document.state.time_signature.numerator,
                                        app.document.state.time_signature.denominator,
                                        app.file_dialogs.get()};
            piano_roll::piano_roll_editor(in);
            if (state.midi_record != app.note_recording) app.set_note_recording(state.midi_record);
            if (state.edits != edits_before) app.document.mark_dirty();
            break;
        }
        case model::SequencerMode::StepSequencer: step_sequencer_view(app, clip); break;
        case model::SequencerMode::Euclidean: euclidean_view(app, clip); break;
        case model::SequencerMode::DrumMachine: drum_machine_view(app, clip); break;
    }
    ImGui::PopID();
    steps.settle();
}

}  // namespace plix::clip_editor
