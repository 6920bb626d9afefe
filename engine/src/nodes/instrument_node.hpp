#pragma once
// The interface of every track sound source: built-in synthesizers, hosted plug-ins (in process
// or in the plug-in host process) and the GainNode stand-in. The operations keep this order.

#include "base/result.hpp"
#include "engine_base/block_events.hpp"
#include "rt/published.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plix::model {
struct SamplerData;
}

namespace plix::commands {
struct EngineCommand;
}

namespace plix::nodes {

// An instrument's parameter descriptor; the effect side's `ParamDescriptor` in this namespace
// already has that name.
struct InstrumentParameter {
    std::string name;
    double min = 0.0;
    double max = 1.0;
    double default_value = 0.0;
    uint32_t index = 0;
    uint32_t flags = 0;  // 0 in the built-in tables
};

// An instrument's parameter list and display name, frozen off the audio thread into one shared
// object. Parameter queries answer with a reference to it, so the audio thread copies no names,
// and the answer stays whole whatever becomes of the instrument after.
struct ParameterTable {
    std::string group;  // the display name
    std::vector<InstrumentParameter> parameters;
};
using ParameterTableRef = std::shared_ptr<const ParameterTable>;

struct NamedNote {
    uint8_t key = 0;
    std::string name;
};

struct NoteNames {
    std::string id;
    std::vector<NamedNote> notes;
};

// A shared object the user interface reads while the instrument runs (scratch deck, image synth).
using SharedUiState = std::shared_ptr<void>;

// A saved state decoded off the audio thread, which the instrument kind that made it swaps in.
class PreparedState {
public:
    virtual ~PreparedState() = default;
};
using PreparedStatePtr = std::unique_ptr<PreparedState>;

// Everything one process call gets, in the order of the call.
struct ProcessArgs {
    std::span<float> buffer;  // interleaved stereo, 2 x frames values
    std::span<const core::BlockEvent> events;
    std::span<const core::ParamChange> param_changes;
    std::span<const core::NoteExpressionEvent> expressions;
    std::span<const core::ModulatedParam> modulated;
    float sample_rate = 48000.0f;
    std::span<const core::CcEvent> controllers;  // in frame order
};

// "Aux {} ({}-{})" with i + 1, 2i + 3 and 2i + 4.
std::string default_aux_output_name(size_t index);

// Command handlers call these operations on the audio thread: `parameters`, `open_editor`,
// `save_state`, `load_state`, `note_names`, `last_touched_param` and `handle_command` among them.
// None of them may wait on a plug-in (a sandboxed one can take seconds to answer): a node answers
// from state it keeps (its last parameter list, its last saved state) or hands the request to its
// own worker and returns at once, delivering the answer when the worker has it.
class InstrumentNode {
public:
    virtual ~InstrumentNode() = default;

    // 1. Renders one block into args.buffer (the real-time worker makes the call).
    virtual void process(const ProcessArgs& args) = 0;
    // 2. The tempo in beats per minute, once per buffer before the instruments run.
    virtual void set_block_tempo(float /*bpm*/) {}
    // 3.
    virtual void set_param(uint32_t index, float value) = 0;
    // 4. Puts a parameter back to its base value after a modulated buffer.
    virtual void set_param_base(uint32_t index, float value) { set_param(index, value); }
    // 5. Called for every modulated parameter.
    virtual void sync_param_to_editor(uint32_t /*index*/, float /*value*/) {}
    // 6. The parameter's base value.
    virtual float get_param(uint32_t /*index*/) const { return 0.0f; }
    // 7. A view of a table the node built off the audio thread (at construction, or where it
    // learned a new parameter set), so that the audio thread reads it without allocating. It stays
    // valid until the next call on the same node, or until the node goes.
    virtual std::span<const InstrumentParameter> parameters() const = 0;
    // 8. A fixed text naming the kind.
    virtual std::string_view name() const { return "Synth"; }
    // 9.
    virtual std::string display_name() const { return std::string(name()); }
    // 10.
    virtual void simulate_crash() {}
    // 11.
    virtual void open_editor() {}
    // 12.
    virtual NoteNames note_names() const { return {}; }
    // 13.
    virtual std::optional<std::pair<uint32_t, float>> last_touched_param() const { return std::nullopt; }
    // 14.
    virtual uint64_t latency_samples() const { return 0; }
    // 15.
    virtual Result<std::vector<uint8_t>> save_state() = 0;
    // 16.
    virtual Status load_state(std::vector<uint8_t> state) = 0;
    // 17. Takes the command over; kinds that do not act on it just let it go.
    virtual void handle_command(commands::EngineCommand&& command) { (void)command; }
    // 18. An optional shared handle as one word (0 = none).
    virtual uint64_t shared_handle_word() const { return 0; }
    // 19.
    virtual std::optional<std::pair<SharedUiState, SharedUiState>> shared_ui_state() const {
        return std::nullopt;
    }
    // 20. Waits up to the duration on the instrument's background work.
    virtual void timed_wait(uint64_t /*seconds*/, uint32_t /*nanoseconds*/) {}
    // 21. MIDI the instrument produced, taken out of it and appended to `events` (the track's
    // block events). Called on the audio thread: append only within the list's capacity.
    virtual void take_midi_output(std::vector<core::BlockEvent>& /*events*/) {}
    // Outside the interface's numbered slots: the seed of the instrument's own random draws (chance
    // steps and the like), taken from the project before the instrument plays, so that a project
    // renders alike every time. Called off the audio thread, before the node is handed over.
    virtual void seed_random(uint64_t /*seed*/) {}
    // Outside the numbered slots too: called by an offline render (export, bounce, freeze) on the
    // node it made, before the first block and before the node is handed over. Nothing is late
    // there, so a node that gives up on a late block to keep the live mix on time (a sandboxed
    // plug-in) waits for every block instead, up to a bound for one that hangs.
    virtual void render_offline() {}
    // 22. The track's new sampler settings.
    virtual void sampler_changed(const model::SamplerData& /*settings*/) {}
    // 23.
    virtual size_t aux_output_count() const { return 0; }
    // 24. Copies auxiliary output `index` into `destination`; returns the values copied.
    virtual size_t copy_aux_output(size_t /*index*/, std::span<float> /*destination*/, size_t /*frames*/) {
        return 0;
    }
    // 25.
    virtual std::string aux_output_name(size_t index) const { return default_aux_output_name(index); }
    // 26. Swaps in a state decoded elsewhere, without allocating; what it replaced stays in
    // `prepared`, to be freed with the message. False: not a state of this kind (use load_state).
    virtual bool adopt_state(PreparedStatePtr& /*prepared*/) { return false; }
    // 27. True while a state handed to `load_state` has not yet reached the plug-in on the
    // plug-in's own thread. Instruments that load where they are called never are.
    virtual bool state_pending() const { return false; }
    // 28. True when, without notes, expressions, controllers or parameter changes, once its
    // output has stayed far below hearing for a few seconds it stays so: the live engine may then
    // leave it unrun, its state as it is, until its next block that brings any of them. Those that
    // may sound unbidden (plug-ins, scripts, players of clips or loops) keep the default.
    virtual bool rests_in_silence() const { return false; }
    // 29. Where the instrument's parameter table is published: the audio thread takes the newest
    // in (retiring the one it replaces) and reads it there. Nodes that learn a new parameter set
    // on a thread of their own publish it there themselves.
    virtual rt::Published<ParameterTable>& parameter_table() { return parameter_table_; }

    // 30. Whether `process_at_change_frames` cuts the block at its parameter changes. The
    // built-in instruments apply a block's changes at its start, and are cut; the plug-in formats
    // take each change with its frame, and one that follows the transport's beat of the block
    // would hear each stretch as a jump back: neither is.
    virtual bool split_at_changes() const { return true; }
    // 31. Where play starts, on the audio thread and allocating nothing: takes the sound back to
    // where a newly made instrument of the same settings starts (voices silent, oscillator phases,
    // noise sequences and delay lines as they were made), so that every play sounds as the export
    // does, whatever the plays before left. Kinds whose sound holds no such state keep the default.
    virtual void restart() {}

    InstrumentNode();

protected:
    // For a kind that never cuts its blocks (`split_at_changes` false): no room for the lists of
    // a stretch, which it would never fill.
    struct Uncut {};
    explicit InstrumentNode(Uncut) {}

public:

    // Off the audio thread, before the node is handed over (or while nothing else calls it):
    // freezes `parameters` and `display_name` into a new table.
    void publish_parameters();

    // What the render calls to run a block: `process`, and for a node that applies changes at
    // the block's start, `process` once per stretch between the frames of the changes, each
    // stretch with its own notes, expressions and controllers. An automated parameter then moves
    // at the same frames at every buffer size. A block with more events than the node's room is
    // processed whole, as it was.
    void process_at_change_frames(const ProcessArgs& args);

private:
    rt::Published<ParameterTable> parameter_table_;
    // The lists of one stretch, made before the node is handed over.
    std::vector<core::BlockEvent> stretch_events_;
    std::vector<core::ParamChange> stretch_changes_;
    std::vector<core::NoteExpressionEvent> stretch_expressions_;
    std::vector<core::CcEvent> stretch_controllers_;
};

using InstrumentNodePtr = std::unique_ptr<InstrumentNode>;

}  // namespace plix::nodes
