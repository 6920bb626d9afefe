#pragma once
// The engine's block events as CLAP events: notes (velocity v / 127, as the other plug-in
// formats get it), tuning expressions, parameter values (normalized ones scaled into their
// range), controllers as MIDI, and the transport.

#include "engine_base/block_events.hpp"
#include "plugin_hosting/abi/clap_core.hpp"

namespace plix::plugin_hosting {

// Smaller pitch offsets are not sent as a tuning expression.
inline constexpr double tuning_threshold = 0.001;

clap::clap_event_note clap_note(uint32_t time, int16_t channel, int16_t key, uint8_t velocity);
clap::clap_event_note_expression clap_expression(uint32_t time, int32_t expression_id, int16_t channel, int16_t key,
                                                 double value);
clap::clap_event_param_value clap_param(uint32_t time, uint32_t id, double value, void* cookie);
clap::clap_event_midi clap_controller(uint32_t time, uint32_t channel, uint32_t controller, uint32_t value);
// Scales a normalized value into [min, max].
double denormalize(double value, double min, double max);
// Beats to CLAP's fixed point, toward zero, saturating; NaN gives 0.
int64_t to_beattime(double beats);

struct TransportValues {
    bool playing = false;
    double tempo = 120.0;
    double beat_position = 0.0;
    double bar_start_beat = 0.0;
    int32_t bar_index = 0;
    uint32_t time_signature = 0x00040004;  // numerator << 16 | denominator
};
TransportValues read_transport(const core::TransportSnapshot& snapshot);
clap::clap_event_transport clap_transport(const TransportValues& t);

}  // namespace plix::plugin_hosting
