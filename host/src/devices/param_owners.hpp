#pragma once
// The owners of parameter values that the shared controls edit: a modulator, an effect slot, an
// instrument, a MIDI effect. A panel builds one record per device from references into its state
// and hands it to each control; the control reads the current value through it, writes a changed
// value into it first and then sends one engine command.

#include "base/uuid.hpp"
#include "commands/areas/effect_chain.hpp"
#include "commands/areas/modulation_rack.hpp"
#include "commands/command_channel.hpp"
#include "document/param_address.hpp"
#include "document/sequenced_grid_sends.hpp"
#include "model/fx_slots.hpp"
#include "model/midi_fx_slots.hpp"
#include "model/modulation.hpp"
#include "nodes/effect_node.hpp"

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace plix::document {
class EditInlet;
struct Document;
}

namespace plix::devices {

// One parameter as a panel's control list names it. An effect's or instrument's control takes
// its range from the device's own table by id; `min` and `max` serve the owners without one (a
// modulator, a MIDI effect) and an id the table lacks.
struct ParamSpec {
    const char* label = "";
    std::uint32_t id = 0;  // index into a value list, or an instrument parameter id
    bool log = false;
    float min = 0.0f;
    float max = 1.0f;
};

struct ModulatorParamContext {
    commands::RackLocation rack;  // kind 0 a track's rack, 1 a return bus's, 2 the master's
    std::vector<float>& values;
    commands::CommandSender& command_tx;
    Uuid modulator_id;
};

// Which effect chain a slot belongs to: a track's, a return bus's or the master's, or one row of
// a sequenced effect in one of those chains.
struct FxSlotLocation {
    enum class Tag : std::uint8_t { SequencedTrackRow = 0, SequencedReturnRow = 1, SequencedMasterRow = 2,
                                    Track = 3, ReturnBus = 4, Master = 5 };
    Tag tag = Tag::Track;
    std::uint64_t index = 0;  // the track or bus
    std::uint64_t row = 0;    // sequenced-effect rows only
    // Sequenced-effect rows only: the sequenced effect's slot in its chain. A row's commands take
    // it from here, whatever slot number the panel was opened with.
    std::uint64_t slot = 0;
    // A row drawn in its sequenced effect's own panel: its values go to the engine with the grid's
    // edit, which the panel hands over, and the controls send none of their own.
    bool told_with_grid = false;
    bool sequenced_row() const { return static_cast<std::uint8_t>(tag) <= 2; }
};

struct FxParamContext {
    FxSlotLocation location;
    std::vector<float>& values;
    commands::CommandSender& command_tx;
    std::uint64_t slot = 0;
    // The effect's parameter table: a value list that is too short for a parameter is filled up
    // to it with these defaults before the value is stored.
    std::span<const nodes::ParamDescriptor> defaults;
    // The slot's on/off state, carried by a whole-list send (true: the effect processes).
    bool enabled = true;
};

struct InstrumentParamDescriptor {
    std::uint32_t id = 0;
    double min = 0.0;
    double max = 1.0;
    double default_value = 0.0;
};

struct InstrumentParamContext {
    std::map<std::uint32_t, float>& overrides;
    std::span<const InstrumentParamDescriptor> descriptors;
    commands::CommandSender& command_tx;
    std::uint64_t track = 0;
    // Sends the whole patch after a change of one of its first three parameters (the Alchemy
    // synth's panels set it).
    std::function<void()> send_recipe;
    // The track's identity, by which the panels keep what they show of it (a tab, a request).
    Uuid track_id{};
    // The document a value chosen by a click becomes a step of; none: it is written and sent as a
    // drag's live value is, and no step is recorded.
    const document::EditInlet* edits = nullptr;
};

inline constexpr std::uint64_t no_track = std::numeric_limits<std::uint64_t>::max();

struct MidiFxParamContext {
    std::vector<float>& values;
    commands::CommandSender& command_tx;
    model::MidiFxType kind;
    std::uint64_t track = no_track;
    std::uint64_t slot = 0;
};

// The open document's inlet (one document is open at a time), by which a control's write of a value
// whose place it knows (a track's, a return bus's or the master's) reaches the record and the
// engine and marks the song changed; the control's release makes the drag one step. None, or a
// value of no known place: the owner's list is written and the engine told of it directly.
void hand_param_edits_to(const document::Document* document, document::EditInlet edits);
// Called by the document's owner as it goes: writes go to the lists alone unless another document
// was handed over meanwhile.
void stop_handing_param_edits_to(const document::Document* document);

// The current value by the owner's rule: a list entry (0 beyond the list), or the override, else
// the first descriptor's default, else 0. Not clamped.
float current_value(const ModulatorParamContext& o, std::uint32_t id);
float current_value(const FxParamContext& o, std::uint32_t id);
float current_value(const InstrumentParamContext& o, std::uint32_t id);
float current_value(const MidiFxParamContext& o, std::uint32_t id);

// The write paths: through the open document's inlet where the value has a place there, else
// stored in the owner's list and sent as one command (a closed channel drops it).
void write_value(ModulatorParamContext& o, std::uint32_t id, float v);
// Stores (filling a short list with the effect's defaults) and sends this one parameter.
void write_value(FxParamContext& o, std::uint32_t id, float v);
void write_value(InstrumentParamContext& o, std::uint32_t id, float v);
// Grows the list with zeros, stores and sends, without the velocity effect's constraints.
void write_value(MidiFxParamContext& o, std::uint32_t id, float v);

// Instrument values set at once by one click or choice (a mode, a list's pick, a preset): one step
// of the history, which the document writes and tells the engine of. An id named twice takes its
// last value. Without the owner's document they are written and sent as `write_value` does.
using ChosenValues = std::vector<std::pair<std::uint32_t, float>>;
void choose_values(InstrumentParamContext& o, const ChosenValues& values);
void choose_value(InstrumentParamContext& o, std::uint32_t id, float v);

// Effect values set at once by one click (a type button that also moves a cutoff): written as a
// drag writes them and made one step of the open document; without one, stored and sent.
void choose_values(FxParamContext& o, const ChosenValues& values);

// Modulator values set at once by one click or choice (a switch, a list's pick, a step pattern's
// change): one step of the open document, which writes them where the record holds them and tells
// the engine of each that moved. An id named twice takes its last value. Without a document or a
// place there for the modulator they are written and sent as `write_value` does.
void choose_values(ModulatorParamContext& o, const ChosenValues& values);
void choose_value(ModulatorParamContext& o, std::uint32_t id, float v);

// The release of a drag that moved several values of one device at once (a graph's handle), each
// written by `write_value` as it moved: one step of the open document back to the values at the
// press. Nothing without a document, or when nothing moved.
void finish_values_drag(const std::vector<document::ParamGesture>& moved);

// The value of an effect's parameter at `at` (a track's, a return bus's or the master's chain) as
// the open document's record holds it; none without a document or a place there for it.
std::optional<float> held_effect_value(const document::ParamAddress& at);

// A hand-drawn modulator's table while a stroke draws it, through the open document (the record's
// table written, the engine told, the song marked, no step: the stroke's release makes it one).
// False without a document or a place there for it.
bool write_table(const commands::RackLocation& rack, const Uuid& modulator, const std::vector<float>& table);

// A click that changes a modulator at once (its hand-drawn table smoothed, reset or filled from a
// preset, a shape that brings a table with it): one step of the open document, which writes the
// modulator where the record holds it and tells the engine each field that moved. False without a
// document or a place there for it: the panel then writes and sends the change itself.
bool edit_modulator(const commands::RackLocation& rack, const Uuid& modulator,
                    const std::function<void(model::LiveModulator&)>& change);

// A click that switches the effect at `slot` of the chain at `chain` (a track's, a return bus's or
// the master's), whose record the panel shows as `shown`, to the kind `fx_type` in its place,
// playing `values`; `impulse` is the response a convolution reverb plays. One step of the open
// document, which writes the record and gives the engine the new effect (and the response with a
// convolution reverb) each time the kind comes, by the edit, its undo or its redo. Without a
// document, or a place there for the effect, `shown` is written and the engine told by the same
// commands, with no step.
void switch_effect_kind(model::FxSlotData& shown, const commands::EffectChainTarget& chain, std::uint64_t slot,
                        std::string fx_type, std::vector<float> values,
                        std::shared_ptr<const std::vector<float>> impulse, commands::CommandSender& tx, float sample_rate);
// A response loaded from `path` into the convolution reverb at `slot` of the chain at `chain`, whose
// record the panel shows as `shown`, the engine playing `before` until now: one step of the open
// document, which writes the slot's file and gives the engine the response at the edit, its undo
// (`before`) and its redo; else written and sent as `switch_effect_kind` does without one.
void load_impulse_response(model::FxSlotData& shown, const commands::EffectChainTarget& chain, std::uint64_t slot,
                           std::string path, std::shared_ptr<const std::vector<float>> before,
                           std::shared_ptr<const std::vector<float>> after, commands::CommandSender& tx, float sample_rate);
// A pick of the source the key input of the effect at `slot` of the chain of the track at `track`
// listens to, whose record the panel shows as `shown`: one step of the open document, else written
// and sent as `switch_effect_kind` does without one.
void choose_sidechain_source(model::FxSlotData& shown, std::uint64_t track, std::uint64_t slot,
                             model::SidechainSource source, commands::CommandSender& tx);

// The value an instrument parameter shows, clamped to its descriptor's range.
float synth_param_value_clamped(const std::map<std::uint32_t, float>& overrides,
                                std::span<const InstrumentParamDescriptor> descriptors, std::uint32_t id);

// Stores an effect value, filling a short list with the table's defaults first.
void store_fx_value(std::vector<float>& values, std::span<const nodes::ParamDescriptor> defaults, std::uint32_t id,
                    float v);
// The multiband's crossovers keep 50 apart: index 1 stays above index 0, index 0 below index 1.
float multiband_crossover(const std::vector<float>& values, std::uint32_t id, float v);

}  // namespace plix::devices

namespace plix::devices::fx {

// Where an effect slot lives, as the effect panels name it, and what they hand the controls.
using FxChainOwner = commands::EffectChainTarget;
using FxParamTarget = devices::FxSlotLocation;
using devices::FxParamContext;

// The location of a sequenced-effect row: the chain that holds the sequenced effect, its slot
// there and the row.
FxParamTarget sequenced_row_target(const FxChainOwner& owner, std::uint64_t slot, std::uint64_t row);

// The chain of a track, return-bus or master slot; none for a sequenced-effect row.
std::optional<FxChainOwner> chain_owner(const devices::FxSlotLocation& location);

// One parameter change with the command the slot's location selects; none for a row drawn in its
// sequenced effect's panel, whose values go with the grid's edit.
void send_fx_param(commands::CommandSender& tx, const devices::FxSlotLocation& location, std::uint64_t slot,
                   std::uint64_t param, float value);
// How a grid edit is made: a click is one step; each frame of a held stroke or drag is live, with
// no step, until its release (`finish_sequenced_grid`).
enum class GridGesture : std::uint8_t { Click, Redraw, Held };
// The sequenced effect's grid `grid` (the record's, at `place`) becomes `after`: the open document
// writes it and tells the engine (`Redraw`: a click that drew the rows' cells anew, each told).
// With no document open, or none holding the effect, `grid` is written here and the engine told
// what changed, as the document tells it.
void edit_sequenced_grid(const document::GridPlace& place, model::SequencedFxGridData& grid,
                         model::SequencedFxGridData after, GridGesture how, commands::CommandSender& tx);
// A held stroke's or drag's release: one step back to `at_press`. Nothing with no document open.
void finish_sequenced_grid(const document::GridPlace& place, model::SequencedFxGridData at_press);

// The slot's whole value list: one whole-state command for a track, bus or master slot (an empty
// list too), one row command for a sequenced-effect row; none for a row drawn in its sequenced
// effect's panel, whose values go with the grid's edit.
void send_fx_params(devices::FxParamContext& owner);

}  // namespace plix::devices::fx

namespace plix::devices::midi_fx_panels {

// Keeps the velocity effect's output (1, 2) and input (7, 8) bounds at least 1 apart, grows the
// list with zeros, stores and sends.
void set_param_constrained(devices::MidiFxParamContext& owner, std::uint32_t index, float v);

}  // namespace plix::devices::midi_fx_panels
