#include "synth_panels/track_editor.hpp"

#include "synth_panels/drum_host.hpp"
#include "synth_panels/instrument_dispatch.hpp"

namespace plix::synth_panels {

bool track_instrument_editor(project::TrackState& track, project::TrackView& view, std::uint64_t track_index, commands::CommandSender& tx,
                             const std::vector<nodes::InstrumentParameter>* params, app::FileDialogs* dialogs,
                             app::FilePicks* file_picks, std::optional<std::uint64_t> selected_clip,
                             std::optional<zirkan::Pattern>* reported_pattern, const ui::TransportSnapshot& transport,
                             document::CurveSteps* curve_steps, const document::EditInlet* edits) {
    std::vector<devices::InstrumentParamDescriptor> descriptors;
    if (params) {
        descriptors.reserve(params->size());
        for (const auto& p : *params) descriptors.push_back({p.index, p.min, p.max, p.default_value});
    }
    InstrumentPanelArgs args{track.data.parameters, descriptors, tx, track_index, track.data.plugin_path,
                             view.editor_detached, view.editor_zoom, {}, dialogs, file_picks};
    if (params) args.named_params = *params;
    args.track_id = track.id;
    args.transport = transport;
    args.curve_steps = curve_steps;
    args.edits = edits;
    if (track.kept_plugin_state) args.saved_state = *track.kept_plugin_state;
    ZirkaHostInputs drum{&track.slots, selected_clip, &track.data.macro_assignments, reported_pattern};
    args.drum_host = &drum;
    const EditorKind kind = instrument_panel(args);
    // True: the panel drawn is the instrument's whole editor, and the device chain adds no plain
    // value list under it. The drum, chemistry and scratch-deck panels hold every control of
    // their instrument; repeating the raw list under them would show each value twice.
    return kind != EditorKind::Iris;
}

}  // namespace plix::synth_panels
