#pragma once
// The kind sections of a modulator's detail editor. The editor owns no drawing of its own: it
// takes the readings a kind needs and hands the whole region to the kind's section, which draws
// every control and picture of that kind. All sections take the same arguments.
//
// Conventions every section keeps: a short parameter list is completed with the kind's defaults
// in the interface's copy only (nothing is sent for it); an edit writes the copy first, then sends
// one SetModulatorParam; in a track's rack every knob carries the learn hook and the modulation
// drop target, in a return bus's or the master's none.

#include "commands/areas/modulation_rack.hpp"
#include "commands/command_channel.hpp"
#include "engine_base/modulator_tables.hpp"
#include "model/modulation.hpp"
#include "ui/transport_snapshot.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace plix::devices::modulators {

// A modulator's two published readings: a kind-specific word and its output value. Missing when
// the engine publishes no table; both 0 for a slot outside the table.
struct MonitorReading {
    bool available = false;
    std::uint32_t kind_word = 0;  // the bits of the kind's display value (an LFO's phase)
    float value = 0.0f;           // the output value
    float display() const;
};

struct SectionArgs {
    model::LiveModulator& modulator;
    commands::RackLocation owner;
    std::size_t slot = 0;
    commands::CommandSender& tx;
    MonitorReading monitor;                     // taken for the kinds that show it
    std::optional<core::TrailPreview> preview;  // taken for the kinds that draw a trail
    ui::TransportSnapshot transport{};           // what the step sequencer's playhead follows
};

void adsr_section(const SectionArgs& args);
void random_section(const SectionArgs& args);
void macro_section(const SectionArgs& args);
void script_section(const SectionArgs& args);
void sidechain_section(const SectionArgs& args);
void lfo_section(const SectionArgs& args);

// The content of the card's large window for an LFO's hand-drawn shape: the canvas at full size
// with its smoothing, reset and preset buttons. The card titles, opens and closes the window; the
// compact editor's "Expand Editor" button toggles the flag below, which the card reads.
void handmade_window_content(const SectionArgs& args);
bool handmade_window_open(const Uuid& id);
void set_handmade_window_open(const Uuid& id, bool open);

// The generators: grains, clocked random steps, the cellular automaton, the Markov walk, and
// the three chaos kinds (attractor, orbit, vibrating plate) and tidal drift. The Markov, grain
// and tidal sections read `monitor` (its value is the modulator's output); the attractor, orbit
// and plate sections draw `preview`.
void granular_section(const SectionArgs& args);
void marbles_section(const SectionArgs& args);
void cellular_section(const SectionArgs& args);
void markov_section(const SectionArgs& args);
void lorenz_section(const SectionArgs& args);
void orbital_section(const SectionArgs& args);
void chladni_section(const SectionArgs& args);
void tidal_section(const SectionArgs& args);
void step_seq_section(const SectionArgs& args);

}  // namespace plix::devices::modulators
