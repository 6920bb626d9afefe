#pragma once
// The run cycle that the LV2 instrument node and the LV2 insert share: parameter changes, the
// atom bridge (MIDI and time:Position on the event input), worker responses, the plug-in's run in
// chunks of at most 8192 frames, control outputs to an open editor, and the audio back into the
// track's interleaved buffer. Audio thread: nothing here allocates or locks.

#include "engine_base/block_events.hpp"
#include "nodes/instrument_node.hpp"
#include "plugin_hosting/lv2_instance.hpp"

#include <span>
#include <vector>

namespace plix::plugin_hosting::lv2 {

struct ParamRange {
    double min = 0.0, max = 1.0, default_value = 0.0;
};
ParamRange param_range(const Lv2PortInfo& port, double sample_rate);
// One entry per control input, in port order; the id is the port index.
std::vector<nodes::InstrumentParameter> parameters(const Lv2Instance& inst);

// The engine's transport snapshot as the plug-in sees it.
Lv2Position read_position(double sample_rate);

struct RunInput {
    std::span<const core::BlockEvent> notes;
    std::span<const core::CcEvent> controllers;
    std::span<const core::ParamChange> param_changes;
};

// Renders `buffer` (interleaved stereo, read as input and overwritten with the output).
void run(Lv2Instance& inst, std::span<float> buffer, const RunInput& input, const Lv2Position& position);

// Takes the plug-in back to where a new instance starts: deactivated if it was active, then
// activated again. Called where its runs are, between two of them.
void reactivate(Lv2Instance& inst);

// The latency port's value as a sample count; 0 without one.
uint32_t latency(const Lv2Instance& inst);

// The note-ons and note-offs of the atom outputs, appended within the list's capacity.
void take_midi_output(const Lv2Instance& inst, std::vector<core::BlockEvent>& events);

}  // namespace plix::plugin_hosting::lv2
