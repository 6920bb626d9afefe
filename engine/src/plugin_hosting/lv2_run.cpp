/*
 * Turns one block of the engine's audio, notes and parameter changes into one or more plug-in
 * runs. `run` first applies parameter changes, then for each chunk takes the editor's values,
 * fills the audio and atom inputs, calls the plug-in and copies its results out. The cursors for
 * notes and controllers live across the chunks, so an event is consumed once. Control values, atom
 * buffers and the last transport sent are kept in the instance between calls. `latency` and
 * `take_midi_output` read what the latest run left there.
 */
#include "plugin_hosting/lv2_run.hpp"

#include "plugin_hosting/clap_events.hpp"

#include <lv2/atom/atom.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace plix::plugin_hosting::lv2 {

namespace {

// An atom's `size` leaves out its own 8-byte header, so sizes are compared with this and not with
// the whole buffer.
constexpr uint32_t atom_body_capacity = lv2_atom_bytes - sizeof(LV2_Atom);  // 16376
// 8 bytes of time stamp, 8 of atom header, 8 of object id and type, then seven properties of 24
// bytes: 24 + 168 = 192. Adding a property in `append_position` means raising this by 24.
constexpr uint32_t position_event_bytes = 192;
// 8 bytes of time stamp, 8 of atom header, and 3 MIDI bytes padded to 8.
constexpr uint32_t midi_event_bytes = 24;

LV2_Atom_Sequence* sequence(const Lv2AtomBuffer& b) { return reinterpret_cast<LV2_Atom_Sequence*>(b.words.get()); }

// An empty sequence has size 8, not 0, because the unit and pad fields count as body.
// `sequence_end` then points just behind them, where the first event goes.
void reset_sequence(LV2_Atom_Sequence* seq, const Lv2Urids& u) {
    seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
    seq->atom.type = u.atom_sequence;
    seq->body.unit = u.atom_frame_time;
    seq->body.pad = 0;
}

// The appended events are 192 or 24 bytes long, so the end stays on the 8-byte boundary that atom
// events need, with no padding step here.
uint8_t* sequence_end(LV2_Atom_Sequence* seq) { return reinterpret_cast<uint8_t*>(&seq->body) + seq->atom.size; }

void put_u32(uint8_t*& p, uint32_t v) {
    std::memcpy(p, &v, 4);
    p += 4;
}

// Writes 24 bytes: key, context, size and type of 4 bytes each, then a value slot of 8. `size`
// must not exceed 8, or the copy would run into the next property.
void put_property(uint8_t*& p, uint32_t key, uint32_t type, const void* value, uint32_t size) {
    put_u32(p, key);
    put_u32(p, 0);  // context
    put_u32(p, size);
    put_u32(p, type);
    // A 4-byte value fills half of its slot; clearing first makes the padding zero.
    std::memset(p, 0, 8);
    std::memcpy(p, value, size);
    p += 8;
}

void append_position(LV2_Atom_Sequence* seq, const Lv2Urids& u, const Lv2Position& t) {
    // An event that does not fit is dropped whole, and the sequence stays valid. With these sizes
    // a position is refused once the body holds more than 16184 bytes.
    if (seq->atom.size > atom_body_capacity - position_event_bytes) return;
    uint8_t* p = sequence_end(seq);
    // The position is stamped with frame 0, so it must be appended before the notes and
    // controllers to keep the sequence in time order.
    const int64_t zero = 0;
    std::memcpy(p, &zero, 8);
    p += 8;
    // An atom's size covers neither the time stamp nor its header: 192 - 16 = 176 bytes of object
    // body.
    put_u32(p, position_event_bytes - 16);
    put_u32(p, u.atom_object);
    put_u32(p, 0);  // object id
    put_u32(p, u.time_position);
    put_property(p, u.time_frame, u.atom_long, &t.frame, 8);
    put_property(p, u.time_speed, u.atom_float, &t.speed, 4);
    put_property(p, u.time_bar, u.atom_long, &t.bar, 8);
    put_property(p, u.time_bar_beat, u.atom_float, &t.bar_beat, 4);
    put_property(p, u.time_beats_per_bar, u.atom_float, &t.beats_per_bar, 4);
    put_property(p, u.time_beat_unit, u.atom_int, &t.beat_unit, 4);
    put_property(p, u.time_beats_per_minute, u.atom_float, &t.beats_per_minute, 4);
    seq->atom.size += position_event_bytes;
}

void append_midi(LV2_Atom_Sequence* seq, const Lv2Urids& u, uint32_t time, uint8_t b0, uint8_t b1, uint8_t b2) {
    if (seq->atom.size > atom_body_capacity - midi_event_bytes) return;
    uint8_t* p = sequence_end(seq);
    const int64_t frames = time;
    std::memcpy(p, &frames, 8);
    p += 8;
    // The size names the 3 real bytes although 8 are written; the reader skips the padding by
    // rounding up.
    put_u32(p, 3);
    put_u32(p, u.midi_event);
    const uint8_t bytes[8] = {b0, b1, b2, 0, 0, 0, 0, 0};
    std::memcpy(p, bytes, 8);
    seq->atom.size += midi_event_bytes;
}

bool same(float a, float b) { return a == b; }  // NaN never equals: a NaN always resends

// The comparison is exact, so an advancing transport is sent anew for each block, while an
// unchanged one is sent once and not repeated.
bool transport_changed(const Lv2Position& a, const Lv2Position& b) {
    return a.frame != b.frame || a.bar != b.bar || !same(a.speed, b.speed) || !same(a.bar_beat, b.bar_beat) ||
           !same(a.beats_per_bar, b.beats_per_bar) || a.beat_unit != b.beat_unit ||
           !same(a.beats_per_minute, b.beats_per_minute);
}

// The notes and controllers from `next_note`/`next_cc` whose times fall before `end`, merged by
// time (a note first at equal times), re-based to `start`.
void append_events(LV2_Atom_Sequence* seq, const Lv2Urids& u, const RunInput& in, size_t& next_note, size_t& next_cc,
                   uint64_t start, uint64_t end) {
    // The end is exclusive: with chunks of 8192 frames, a note at offset 8192 waits for the second
    // chunk and arrives there at time 0. Both lists must be sorted by offset, since only the entry
    // at the cursor is looked at.
    auto note_due = [&] { return next_note < in.notes.size() && in.notes[next_note].offset < end; };
    auto cc_due = [&] { return next_cc < in.controllers.size() && in.controllers[next_cc].offset < end; };
    for (;;) {
        const bool n = note_due(), c = cc_due();
        if (!n && !c) break;
        const bool cc_first = c && (!n || in.controllers[next_cc].offset < in.notes[next_note].offset);
        if (cc_first) {
            const auto& e = in.controllers[next_cc++];
            // For a chunk that starts at 8192, offset 8200 becomes 8. An offset before the start
            // becomes 0, as the unsigned subtraction would otherwise wrap.
            const auto t = static_cast<uint32_t>(e.offset > start ? e.offset - start : 0);
            append_midi(seq, u, t, 0xB0, e.cc & 0x7F, e.value & 0x7F);
            continue;
        }
        const auto& e = in.notes[next_note++];
        // The cursor has already moved on, so an entry that is not a note is used up here and
        // cannot hold up the loop.
        if (e.kind == core::block_event_not_a_note) continue;
        const auto t = static_cast<uint32_t>(e.offset > start ? e.offset - start : 0);
        const uint8_t channel = e.kind & 0x0F;
        // Velocity 0 means a note-off in the engine's events. It is sent as a real note-off with
        // release velocity 64.
        if (e.velocity == 0)
            append_midi(seq, u, t, 0x80 | channel, e.key & 0x7F, 64);
        else
            append_midi(seq, u, t, 0x90 | channel, e.key & 0x7F, e.velocity & 0x7F);
    }
}

}  // namespace

// Bounds of a port marked `sample_rate` are fractions of the rate: a maximum of 0.5 at 48000 Hz
// becomes 24000. Toggled ports and bounds that are not finite fall back to 0 and 1.
ParamRange param_range(const Lv2PortInfo& port, double sample_rate) {
    const double s = port.sample_rate ? sample_rate : 1.0;
    ParamRange r;
    r.min = (port.toggled || !std::isfinite(port.min)) ? 0.0 : s * port.min;
    r.max = (port.toggled || !std::isfinite(port.max)) ? 1.0 : s * port.max;
    // Written as a negation so that equal and reversed bounds both end here: 5 to 5 becomes 5 to
    // 6. The clamp below needs ordered bounds.
    if (!(r.max > r.min)) r.max = r.min + 1.0;
    r.default_value = std::isfinite(port.default_value) ? std::clamp(s * port.default_value, r.min, r.max) : r.min;
    return r;
}

std::vector<nodes::InstrumentParameter> parameters(const Lv2Instance& inst) {
    std::vector<nodes::InstrumentParameter> out;
    for (uint32_t port : inst.control_inputs) {
        const auto r = param_range(inst.ports[port], inst.sample_rate);
        out.push_back({inst.ports[port].name, r.min, r.max, r.default_value, port, 0});
    }
    return out;
}

Lv2Position read_position(double sample_rate) {
    const auto t = read_transport(core::transport_snapshot());
    Lv2Position p;
    if (t.tempo > 0.0) {
        // Beats become frames at the current tempo: beat 4 at 120 per minute and 48000 Hz is 60 *
        // 4 / 120 * 48000 = 96000. With no positive tempo the frame keeps its default.
        const double f = std::trunc(60.0 * t.beat_position / t.tempo * sample_rate);
        // Converting NaN or a value outside the range of `int64_t` is undefined in C++, so those
        // cases are settled before the cast.
        if (std::isnan(f)) p.frame = 0;
        else if (f >= 9.2233720368547758e18) p.frame = std::numeric_limits<int64_t>::max();
        else if (f <= -9.2233720368547758e18) p.frame = std::numeric_limits<int64_t>::min();
        else p.frame = static_cast<int64_t>(f);
    }
    p.bar = t.bar_index;
    p.speed = t.playing ? 1.0f : 0.0f;
    // Beat 9.5 in a bar that starts at beat 8 gives 1.5; a beat before the bar's start gives 0.
    p.bar_beat = static_cast<float>(std::max(0.0, t.beat_position - t.bar_start_beat));
    // The numerator sits in bits 16 to 23 and the denominator in the low 8: 0x00060008 is 6/8. A
    // zero in either is replaced by 1.
    const uint32_t num = (t.time_signature >> 16) & 0xFF, den = t.time_signature & 0xFF;
    p.beats_per_bar = num == 0 ? 1.0f : static_cast<float>(num);
    p.beat_unit = den == 0 ? 1u : den;
    p.beats_per_minute = static_cast<float>(t.tempo);
    return p;
}

// Must not overlap a run. `activated` keeps a plug-in that was never activated from being
// deactivated.
void reactivate(Lv2Instance& inst) {
    if (inst.activated && inst.descriptor->deactivate) inst.descriptor->deactivate(inst.handle);
    if (inst.descriptor->activate) inst.descriptor->activate(inst.handle);
    inst.activated = true;
}

void run(Lv2Instance& inst, std::span<float> buffer, const RunInput& in, const Lv2Position& position) {
    // Applied before the buffer's size is looked at, so even an empty block takes its parameter
    // changes. They hold from the block's first frame, and the last change to a port wins.
    for (const auto& change : in.param_changes) {
        if (!inst.is_control_input(change.id)) continue;
        ++inst.control_changes;
        // A non-zero upper half of `word` marks a value from 0 to 1 to be spread over the port's
        // range: 0.25 on a range of 0 to 24000 gives 6000.
        const bool normalized = (change.word >> 32) != 0;
        if (normalized) {
            const auto r = param_range(inst.ports[change.id], inst.sample_rate);
            inst.control_values[change.id] =
                static_cast<float>(r.min + std::clamp(change.value, 0.0, 1.0) * (r.max - r.min));
        } else {
            inst.control_values[change.id] = static_cast<float>(change.value);
        }
    }
    if (buffer.size() < 2) return;
    const size_t frames = buffer.size() / 2;
    const auto& u = inst.urids;
    size_t next_note = 0, next_cc = 0;
    // A block of 10000 frames runs as 8192 and then 1808.
    for (size_t start = 0; start < frames; start += lv2_max_block) {
        const size_t n = std::min<size_t>(lv2_max_block, frames - start);
        float* io = buffer.data() + 2 * start;
        if (inst.editor) {
            Lv2ControlEntry e;
            // Drained after the block's parameter changes, so on the same port the editor's value
            // wins. Each accepted value raises the change count, as other control writes do.
            while (inst.editor->from_ui.try_pop(e))
                if (inst.is_control_input(e.port)) {
                    inst.control_values[e.port] = e.value;
                    ++inst.control_changes;
                }
        }
        // One input gets the mean of both channels, so left 1.0 and right 0.0 give 0.5. With more
        // than two inputs, only the first two are filled.
        if (inst.audio_inputs.size() == 1) {
            float* a = inst.sample_buffers[inst.audio_inputs[0]].data();
            for (size_t i = 0; i < n; ++i) a[i] = (io[2 * i] + io[2 * i + 1]) * 0.5f;
        } else if (inst.audio_inputs.size() >= 2) {
            float* l = inst.sample_buffers[inst.audio_inputs[0]].data();
            float* r = inst.sample_buffers[inst.audio_inputs[1]].data();
            for (size_t i = 0; i < n; ++i) {
                l[i] = io[2 * i];
                r[i] = io[2 * i + 1];
            }
        }
        bool send_position = false;
        // The position was read once for the whole block, so it is valid only for the first chunk.
        if (start == 0 && (!inst.transport_valid || transport_changed(position, inst.transport))) {
            inst.transport = position;
            inst.transport_valid = true;
            send_position = true;
        }
        for (const auto& b : inst.atom_in) {
            auto* seq = sequence(b);
            // Every atom input is emptied, not just the event port, or the plug-in would see the
            // previous chunk's events again.
            reset_sequence(seq, u);
            if (!inst.event_input_port || b.port != *inst.event_input_port) continue;
            if (send_position) append_position(seq, u, position);
            // Each event goes into the chunk its time falls in, at the chunk's own frame time: a
            // plug-in takes no event past the frames of the run it is given.
            append_events(seq, u, in, next_note, next_cc, start, start + n);
        }
        for (const auto& b : inst.atom_out) {
            auto* atom = reinterpret_cast<LV2_Atom*>(b.words.get());
            // LV2 has the host state the room in an output port before each run. The plug-in
            // overwrites this header with its own, so it is set again for every chunk.
            atom->size = atom_body_capacity;
            atom->type = u.atom_chunk;
        }
        if (inst.worker) inst.worker->deliver_responses();
        if (inst.descriptor->run) inst.descriptor->run(inst.handle, static_cast<uint32_t>(n));
        if (inst.worker) inst.worker->end_run();
        if (inst.editor && !inst.control_outputs.empty() &&
            inst.editor->last_sent.size() == inst.control_outputs.size()) {
            for (size_t k = 0; k < inst.control_outputs.size(); ++k) {
                const uint32_t port = inst.control_outputs[k];
                // Compared as bits because NaN is unequal to itself as a float and would be sent
                // again in each chunk. `last_sent` is indexed by place in `control_outputs`, not
                // by port.
                const uint32_t bits = std::bit_cast<uint32_t>(inst.control_values[port]);
                if (bits == inst.editor->last_sent[k]) continue;
                // Counted as sent only once it is in the ring: a value the full ring refused is
                // offered again, or the editor would show it stale until the plug-in changed it.
                if (inst.editor->to_ui.try_push({port, inst.control_values[port]})) inst.editor->last_sent[k] = bits;
            }
        }
        // A single output goes to both channels; outputs after the second are not read.
        if (inst.audio_outputs.size() == 1) {
            const float* a = inst.sample_buffers[inst.audio_outputs[0]].data();
            for (size_t i = 0; i < n; ++i) io[2 * i] = io[2 * i + 1] = a[i];
        } else if (inst.audio_outputs.size() >= 2) {
            const float* l = inst.sample_buffers[inst.audio_outputs[0]].data();
            const float* r = inst.sample_buffers[inst.audio_outputs[1]].data();
            for (size_t i = 0; i < n; ++i) {
                io[2 * i] = l[i];
                io[2 * i + 1] = r[i];
            }
        }
    }
}

uint32_t latency(const Lv2Instance& inst) {
    if (!inst.latency_port) return 0;
    const float v = inst.control_values[*inst.latency_port];
    if (std::isnan(v) || v <= 0.0f) return 0;
    // As a float this constant rounds to 4294967296, so every value that passes the test fits the
    // cast below.
    if (v >= 4294967295.0f) return 4294967295u;
    return static_cast<uint32_t>(v);
}

void take_midi_output(const Lv2Instance& inst, std::vector<core::BlockEvent>& events) {
    const auto midi = inst.urids.midi_event;
    for (const auto& b : inst.atom_out) {
        const auto* atom = reinterpret_cast<const LV2_Atom*>(b.words.get());
        const uint32_t size = atom->size;
        // The smallest useful size is 24: 8 bytes of sequence body header and 16 of one event
        // header. The upper bound keeps the walk inside the buffer.
        if (size < 24 || size > atom_body_capacity) continue;
        const uint8_t* body = b.bytes() + sizeof(LV2_Atom);
        const uint8_t* end = body + size;
        // Skips the atom header and the sequence's unit and pad, 8 bytes each.
        const uint8_t* p = b.bytes() + 16;
        while (p + sizeof(LV2_Atom_Event) <= end) {
            LV2_Atom_Event ev;
            std::memcpy(&ev, p, sizeof ev);
            const uint8_t* data = p + sizeof(LV2_Atom_Event);
            // An event whose claimed size runs past the sequence ends the walk, since the place of
            // the next one cannot be known.
            if (data + ev.body.size > end) break;
            if (ev.body.type == midi && ev.body.size >= 3) {
                const uint8_t status = data[0], hi = status & 0xF0;
                // Growing the list would allocate on the audio thread, so notes beyond its
                // capacity are dropped.
                if ((hi == 0x80 || hi == 0x90) && events.size() < events.capacity()) {
                    core::BlockEvent e;
                    e.key = data[1] & 0x7F;
                    // A note-off becomes velocity 0, the same convention that `append_events`
                    // reads.
                    e.velocity = hi == 0x80 ? 0 : data[2] & 0x7F;
                    e.kind = status & 0x0F;
                    e.offset = static_cast<uint32_t>(std::max<int64_t>(ev.time.frames, 0) & 0xFFFFFFFF);
                    events.push_back(e);
                }
            }
            // Events start on 8-byte boundaries: a 3-byte message advances by 8 after its 16-byte
            // header.
            p = data + ((ev.body.size + 7u) & ~7u);
        }
    }
}

}  // namespace plix::plugin_hosting::lv2
