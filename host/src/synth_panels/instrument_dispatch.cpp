/*
 * Turns an instrument's URI into an editor kind and draws that editor for one frame. editor_for
 * makes the choice, instrument_panel switches on it and passes the caller's arguments on, and
 * instrument_window_body wraps the same call in a scroll area. The chosen kind goes back to the
 * caller.
 */
#include "synth_panels/instrument_dispatch.hpp"

#include "synth_panels/plugin_panel.hpp"
#include "synth_panels/scratch_deck_panel.hpp"
#include "synth_panels/subtractive_frame.hpp"

#include <imgui.h>

#include <array>
#include <utility>

namespace plix::synth_panels {

namespace {

constexpr std::string_view builtin_prefix = "builtin://";

constexpr std::array<std::pair<std::string_view, EditorKind>, 14> editor_table = {{
    {"builtin://polysynth", EditorKind::PolySynth},
    {"builtin://bass-synth", EditorKind::BassSynth},
    {"builtin://iris", EditorKind::Iris},
    {"builtin://zirka", EditorKind::Zirka},
    {"builtin://alchemy", EditorKind::Alchemy},
    {"builtin://scratch-deck", EditorKind::ScratchDeck},
    {"builtin://piano-synth", EditorKind::Piano},
    {"builtin://violin-synth", EditorKind::Violin},
    {"builtin://reed-synth", EditorKind::Reed},
    {"builtin://flute-synth", EditorKind::Flute},
    {"builtin://harp-synth", EditorKind::Harp},
    {"builtin://guitar-synth", EditorKind::Guitar},
    {"builtin://plucked-synth", EditorKind::Plucked},
    {"builtin://modal-synth", EditorKind::Modal},
}};

}  // namespace

EditorKind editor_for(std::string_view uri, bool has_descriptors) {
    if (!uri.starts_with(builtin_prefix)) return EditorKind::Plugin;
    if (!has_descriptors) return EditorKind::None;
    for (const auto& [key, kind] : editor_table)
        if (uri == key) return kind;
    return EditorKind::None;
}

void scratch_deck_panel(InstrumentPanelArgs& args) {
    scratch_deck::DeckContext ctx{args.overrides, args.descriptors, args.command_tx, args.track, args.file_dialogs, args.file_picks,
                                args.saved_state, args.track_id, args.transport.bpm, args.curve_steps, args.edits};
    scratch_deck::deck_panel(ctx, args.detached, args.zoom);
}

EditorKind instrument_panel(InstrumentPanelArgs& args) {
    const EditorKind kind = editor_for(args.uri, !args.descriptors.empty());
    switch (kind) {
        case EditorKind::None: break;
        case EditorKind::Plugin: {
            // Built from the named parameters, not from args.descriptors, and held in a local so
            // that it outlasts the panel call.
            const auto descriptors = plugin_descriptors(args.named_params);
            PluginPanelArgs panel{descriptors, args.overrides, args.command_tx, args.track, args.preferred_ids, args.track_id, args.edits};
            plugin_param_panel(panel);
            break;
        }
        case EditorKind::PolySynth: subtractive_editor_frame(args, Subtractive::PolySynth); break;
        case EditorKind::BassSynth: subtractive_editor_frame(args, Subtractive::BassSynth); break;
        case EditorKind::Iris: iris_panel(args); break;
        case EditorKind::Zirka: zirka_editor_host(args); break;
        case EditorKind::Alchemy: alchemy_reactor_panel(args); break;
        case EditorKind::ScratchDeck: scratch_deck_panel(args); break;
        // Piano to Modal arrive here, and so would a new kind that has no case of its own.
        default: physical_model_panel(args, kind); break;
    }
    return kind;
}

EditorKind instrument_window_body(InstrumentPanelArgs& args) {
    ImGui::SetNextWindowContentSize(ImVec2(0, 0));
    ImGui::BeginChild("instrument_window_scroll", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    // An invisible 64 by 64 item gives the scroll area a minimum content size even when the editor
    // draws nothing; the cursor then goes back to the corner, so the editor starts there and not
    // below it.
    ImGui::Dummy(ImVec2(64, 64));
    ImGui::SetCursorPos(ImVec2(0, 0));
    const EditorKind kind = instrument_panel(args);
    // EndChild is due whatever BeginChild returned.
    ImGui::EndChild();
    return kind;
}

}  // namespace plix::synth_panels
