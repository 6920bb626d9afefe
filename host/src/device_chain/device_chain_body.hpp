#pragma once
// The focused track's devices left to right: its instrument slot (the empty slot with its menus,
// the detached notice, or the instrument's editor), then its audio effects and the "Add FX"
// column. The instrument catalogue's names and the slot's title row live here too.

#include "app/file_dialogs.hpp"
#include "base/uuid.hpp"
#include "app/file_picks.hpp"
#include "devices/fx/dispatch.hpp"
#include "document/chain_edits.hpp"
#include "document/chain_handover.hpp"
#include "document/undo_history.hpp"
#include "commands/command_channel.hpp"
#include "devices/add_fx_menu.hpp"
#include "ui/file_choice.hpp"
#include "ui/transport_snapshot.hpp"
#include "model/drum_pattern.hpp"
#include "nodes/instrument_node.hpp"
#include "project/project_state.hpp"
#include "project/track_view.hpp"
#include "devices/instrument_menu.hpp"
#include "document/edit_inlet.hpp"

#include "device_chain/mod_routing.hpp"
#include "devices/modulators/detail_editor.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plix::document {
class EditInlet;
}

namespace plix::device_chain {

struct BuiltinInstrument {
    const char* name;
    const char* uri;
};
// The built-in instruments in their fixed order.
const std::vector<BuiltinInstrument>& builtin_instruments();

// The display name of an instrument reference: the catalogue's for a known "builtin://" URI, the
// text after the prefix for another, the file's stem for a path, "Instrument" without one.
std::string instrument_display_name(std::string_view reference);

// The instrument slot's title: the name and the modulator drawer toggle (the drawer's flag in
// the application memory per track).
bool instrument_drawer_open(const Uuid& track);
void instrument_slot_title(std::string_view uri, bool open, std::size_t count, const Uuid& track);

// Draws a track's instrument editor, the one the instrument's URI picks, and says whether that
// editor stands for the instrument's parameters (false: the slot lists them as plain values).
// The window that composes the panels gives it, since the editors are panels of their own.
using InstrumentEditor = bool (*)(project::TrackState& track, project::TrackView& view, std::uint64_t track_index,
                                  commands::CommandSender& tx, const std::vector<nodes::InstrumentParameter>* params,
                                  app::FileDialogs* dialogs,
                                  app::FilePicks* file_picks, std::optional<std::uint64_t> selected_clip,
                                  std::optional<zirkan::Pattern>* reported_pattern,
                                  const ui::TransportSnapshot& transport, document::CurveSteps* curve_steps,
                                  const document::EditInlet* edits);

struct BodyContext {
    project::TrackState& track;
    std::uint64_t track_index = 0;
    commands::CommandSender& tx;
    devices::InstrumentMenuServices instrument_menu;
    devices::fx::AddFxServices add_fx;
    const std::vector<nodes::InstrumentParameter>* instrument_params = nullptr;  // the engine's list
    // The document: it writes and sends the instrument's plain values, and the instrument editor's
    // clicks and presets become its steps; none: the values stay as they are and no step is made.
    const document::EditInlet* edits = nullptr;
    float sample_rate = 48000.0f;
    std::function<void()> modulators_changed;  // a drawer added or removed a modulator
    const device_chain::RoutingNames* routing_names = nullptr;
    // What the engine publishes for the modulator cards, and the transport the cards, the effect
    // pages and the instrument's editor follow.
    devices::modulators::LiveReadings live{};
    // The chooser of a script file (a script MIDI effect or modulator); none: cancelled.
    ui::FileChooser pick_script_file;
    // The chooser of an audio file (an impulse response).
    ui::FileChooser pick_audio_file;
    app::FileDialogs* dialogs = nullptr;
    app::FilePicks* file_picks = nullptr;  // where the instrument editor's dialogs answer
    // The convolution page's request for a generated impulse response.
    std::function<void(const devices::fx::FxTarget&, std::uint64_t slot)> request_generated_ir;
    // For the effect panels: the engine's spectrum taps and the tracks and buses a sidechain
    // may come from.
    const mixbus::SpectrumTapTable* taps = nullptr;
    devices::fx::SidechainSources sidechain;
    // None: every instrument shows its parameters as plain values.
    InstrumentEditor instrument_editor = nullptr;
    // The track's selected session clip, which the drum synthesizer's editor follows.
    std::optional<std::uint64_t> selected_clip;
    std::uint64_t project_seed = model::kDefaultRandomSeed;  // where the project's random sources start
    // How the track is shown (its editor detached or not); none: as by default, and not kept.
    project::TrackView* view = nullptr;
    // The drum synthesizer's pattern the engine reported after a load, which its editor takes;
    // none: no pattern can wait.
    std::optional<zirkan::Pattern>* reported_pattern = nullptr;
    // Where the instrument editor's own steps of the history go (the scratch deck's curves);
    // none: they are not recorded.
    document::CurveSteps* curve_steps = nullptr;
    // Where the MIDI-effect chain's moves and removals go for the frame when no document takes the
    // chain's edits (`midi_hand_over`); none: nowhere.
    document::ChainEdits* chain_edits = nullptr;
    // The document, which takes each click on the effect chain as the chain it leaves; none: the
    // chain is written and the engine told with no step (see fx_chain_view::ChainContext).
    document::ChainHandover fx_hand_over = nullptr;
    // The same for the track's MIDI-effect chain.
    document::MidiChainHandover midi_hand_over = nullptr;
    // What the drawers hand a rack reshaped by a card's power or removal to (see ModDrawerHost).
    std::function<void(std::vector<model::LiveModulator> after)> edit_rack = nullptr;
    // Result slots, read by the row after the body returns.
    bool browse_plugins_requested = false;
    bool instrument_changed = false;
};

void device_chain_body(BodyContext& ctx);

// The thin separator between devices.
void chain_separator();

// The instrument's editor; until every built-in instrument has one, the others show their
// parameters as a value list.
void instrument_editor(const BodyContext& ctx, project::TrackState& track);

}  // namespace plix::device_chain
