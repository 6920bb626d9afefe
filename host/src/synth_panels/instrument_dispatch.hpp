#pragma once
// The editor of a track's instrument slot: the instrument's URI picks the editor, exactly and
// case-sensitively; anything that does not start with "builtin://" is a plug-in. The dispatch keeps
// nothing: values live in the caller's override map, the detached flag and zoom with the caller.

#include "app/file_picks.hpp"
#include "base/uuid.hpp"
#include "document/undo_history.hpp"
#include "nodes/instrument_node.hpp"
#include "devices/param_owners.hpp"
#include "ui/transport_snapshot.hpp"

#include <cstdint>
#include <map>
#include <span>
#include <string_view>

namespace plix::synth_panels {

struct ZirkaHostInputs;

enum class EditorKind : std::uint8_t {
    None,  // a built-in without descriptors, or a built-in URI without an editor
    Plugin,
    PolySynth,
    BassSynth,
    Iris,
    Zirka,
    Alchemy,
    ScratchDeck,
    Piano,
    Violin,
    Reed,
    Flute,
    Harp,
    Guitar,
    Plucked,
    Modal,
};

EditorKind editor_for(std::string_view uri, bool has_descriptors);
// The eight modelled acoustic instruments, which share one editor.
constexpr bool is_physical_model(EditorKind k) { return k >= EditorKind::Piano && k <= EditorKind::Modal; }

struct InstrumentPanelArgs {
    std::map<std::uint32_t, float>& overrides;
    std::span<const devices::InstrumentParamDescriptor> descriptors;
    commands::CommandSender& command_tx;
    std::uint64_t track = 0;
    std::string_view uri;
    bool& detached;
    float& zoom;
    std::span<const std::int32_t> preferred_ids;
    // The preset rows' open and save dialogs, and the window's picks their answers arrive in a
    // later frame through; without either, Save and Load do nothing.
    app::FileDialogs* file_dialogs = nullptr;
    app::FilePicks* file_picks = nullptr;
    // The instrument's parameters with their names and flags, for the plug-in parameter panel.
    std::span<const nodes::InstrumentParameter> named_params = {};
    // The drum synthesizer's clips, selection, macro knobs and queued pattern; none: no clips.
    ZirkaHostInputs* drum_host = nullptr;
    // The instrument's state as the track last saved or loaded it (the scratch deck's curves).
    std::span<const std::uint8_t> saved_state = {};
    // The track's identity, by which the panels keep what they hold for it across moves.
    Uuid track_id{};
    // The transport as this frame has it: the drum sequencer's playhead, the scratch recorder's
    // tempo.
    ui::TransportSnapshot transport{};
    // Where the scratch deck's curve edits go, to become steps of the history; none: they are
    // not recorded.
    document::CurveSteps* curve_steps = nullptr;
    // The document a click's or a preset's values become one step of; none: no step is recorded.
    const document::EditInlet* edits = nullptr;
};

// Draws the editor that belongs to the URI and says which one it was; a plug-in gets the
// generic parameter panel.
EditorKind instrument_panel(InstrumentPanelArgs& args);

// The body of a detached instrument window: the same editor inside a two-way scroll area.
EditorKind instrument_window_body(InstrumentPanelArgs& args);

// The editors that have no panel in this build yet; each is reached from its row and draws
// nothing until it lands.
void iris_panel(InstrumentPanelArgs& args);
void zirka_editor_host(InstrumentPanelArgs& args);
void alchemy_reactor_panel(InstrumentPanelArgs& args);
// The scratch deck's editor frame.
void scratch_deck_panel(InstrumentPanelArgs& args);
void physical_model_panel(InstrumentPanelArgs& args, EditorKind kind);

}  // namespace plix::synth_panels
