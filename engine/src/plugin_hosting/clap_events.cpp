/*
 * Builds CLAP event structs from the engine's plain values and turns the shared transport snapshot
 * into a transport event. Each event builder starts from a zeroed struct and fills its header
 * through one helper, giving it the size of the whole event, so that a caller can list events by a
 * pointer to their header. The transport goes in two steps: read_transport copies the atomics into
 * plain values, and clap_transport converts these without touching shared state.
 */
#include "plugin_hosting/clap_events.hpp"

#include <cmath>
#include <limits>

namespace plix::plugin_hosting {

namespace {

clap::clap_event_header header(uint32_t size, uint32_t time, uint16_t type) {
    return clap::clap_event_header{size, time, clap::core_event_space_id, type, 0};
}

}  // namespace

clap::clap_event_note clap_note(uint32_t time, int16_t channel, int16_t key, uint8_t velocity) {
    clap::clap_event_note n{};
    // Velocity 0 means note-off, as in MIDI, and the event then carries velocity 0.0.
    n.header = header(sizeof n, time, velocity == 0 ? clap::EVENT_NOTE_OFF : clap::EVENT_NOTE_ON);
    // -1 is CLAP's "no note id": the note is known by its port, channel and key instead.
    n.note_id = -1;
    n.port_index = 0;
    n.channel = channel;
    n.key = key;
    // Linear, as the VST3 and LV2 hosts hand it on: one note sounds alike in every format, and a
    // saved project's CLAP instruments keep the dynamics they were mixed with.
    n.velocity = static_cast<double>(velocity) / 127.0;
    return n;
}

clap::clap_event_note_expression clap_expression(uint32_t time, int32_t expression_id, int16_t channel, int16_t key,
                                                 double value) {
    clap::clap_event_note_expression x{};
    x.header = header(sizeof x, time, clap::EVENT_NOTE_EXPRESSION);
    x.expression_id = expression_id;
    x.note_id = -1;
    x.port_index = 0;
    x.channel = channel;
    x.key = key;
    x.value = value;
    return x;
}

clap::clap_event_param_value clap_param(uint32_t time, uint32_t id, double value, void* cookie) {
    clap::clap_event_param_value p{};
    p.header = header(sizeof p, time, clap::EVENT_PARAM_VALUE);
    p.param_id = id;
    p.cookie = cookie;
    // With note id, channel and key all -1 the value is meant for the whole plug-in, not for one
    // voice.
    p.note_id = -1;
    p.port_index = 0;
    p.channel = -1;
    p.key = -1;
    p.value = value;
    return p;
}

clap::clap_event_midi clap_controller(uint32_t time, uint32_t channel, uint32_t controller, uint32_t value) {
    clap::clap_event_midi m{};
    m.header = header(sizeof m, time, clap::EVENT_MIDI);
    m.port_index = 0;
    // 0xB0 is MIDI's control change status, with the channel in the low four bits: channel 2 gives
    // 0xB2, and 16 wraps to channel 0.
    m.data[0] = static_cast<uint8_t>(0xB0 | (channel & 0x0F));
    m.data[1] = static_cast<uint8_t>(controller & 0x7F);
    m.data[2] = static_cast<uint8_t>(value & 0x7F);
    return m;
}

// The input is not clamped. 0.25 in [-12, 12] gives -6, and 1.5 would give 24.
double denormalize(double value, double min, double max) { return min + (max - min) * value; }

int64_t to_beattime(double beats) {
    if (std::isnan(beats)) return 0;
    const double scaled = std::trunc(beats * static_cast<double>(clap::beattime_factor));
    // The limit is 2^63, as the largest int64_t has no exact double. Casting a double from outside
    // the range would be undefined.
    if (scaled >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (scaled <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(scaled);
}

TransportValues read_transport(const core::TransportSnapshot& s) {
    TransportValues t;
    // Relaxed loads keep each value whole, but the set may mix two updates of the transport.
    t.playing = s.playing.load(std::memory_order_relaxed) != 0;
    t.tempo = s.tempo.load(std::memory_order_relaxed);
    t.beat_position = s.beat_position.load(std::memory_order_relaxed);
    t.bar_start_beat = s.bar_start_beat.load(std::memory_order_relaxed);
    t.bar_index = s.bar_index.load(std::memory_order_relaxed);
    t.time_signature = s.time_signature.load(std::memory_order_relaxed);
    return t;
}

clap::clap_event_transport clap_transport(const TransportValues& t) {
    clap::clap_event_transport e{};
    e.header = header(sizeof e, 0, clap::EVENT_TRANSPORT);
    e.flags = clap::TRANSPORT_HAS_TEMPO | clap::TRANSPORT_HAS_BEATS_TIMELINE | clap::TRANSPORT_HAS_TIME_SIGNATURE;
    if (t.playing) e.flags |= clap::TRANSPORT_IS_PLAYING;
    e.song_pos_beats = to_beattime(t.beat_position);
    e.tempo = t.tempo;
    e.bar_start = to_beattime(t.bar_start_beat);
    e.bar_number = t.bar_index;
    // 0x00060008 gives 6 and 8.
    e.tsig_num = static_cast<uint16_t>(t.time_signature >> 16);
    e.tsig_denom = static_cast<uint16_t>(t.time_signature & 0xFFFF);
    return e;
}

}  // namespace plix::plugin_hosting
