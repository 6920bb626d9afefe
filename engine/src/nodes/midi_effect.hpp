#pragma once
// The MIDI-effect interface: one object per entry of a track's MIDI-effect chain (arpeggiator,
// chord, scale, generative and script MIDI effects), driven once per block on the audio thread.

#include <algorithm>
#include <initializer_list>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace plix::nodes {

// A note event as it travels through a MIDI-effect chain: velocity 0 is a note-off. A note-off
// belongs to the sounding note with the same note and channel.
struct MidiEvent {
    uint8_t note = 0;
    uint8_t velocity = 0;
    uint8_t channel = 0;
    uint32_t offset = 0;  // frame within the block
    float detune = 0.0f;  // semitones

    bool operator==(const MidiEvent&) const = default;
};

using MidiEventList = std::vector<MidiEvent>;

// The events an effect chain's lists hold without growing; effects that make events of their own
// keep one process call within it.
inline constexpr std::size_t midi_event_room = 1024;  // a track's block event room

// The transport as one block sees it.
struct TransportInfo {
    double bpm = 120.0;
    double beat = 0.0;  // at the block's first frame
    double bar_start_beat = 0.0;
    int32_t bar_index = 0;
    uint16_t time_sig_numerator = 4;
    uint16_t time_sig_denominator = 4;
    bool playing = false;
};

// The body of most `read_params`: the effect's values in index order.
inline std::size_t copy_params(std::span<float> out, std::span<const float> values) {
    const std::size_t n = std::min(out.size(), values.size());
    for (std::size_t i = 0; i < n; ++i) out[i] = values[i];
    return values.size();
}
inline std::size_t copy_params(std::span<float> out, std::initializer_list<float> values) {
    return copy_params(out, std::span<const float>(values.begin(), values.size()));
}

class MidiEffect {
public:
    virtual ~MidiEffect() = default;

    // Consumes one block of input and appends its output to `out`; effects that let events through
    // append them themselves.
    virtual void process(std::span<const MidiEvent> input, MidiEventList& out, const TransportInfo& transport,
                         uint32_t frames, float sample_rate) = 0;
    // Appends a note-off for every note the effect sounds or has scheduled and forgets them;
    // running state such as step counters stays.
    virtual void flush_into(MidiEventList& out) = 0;
    // As flush_into, and returns to the running start state.
    virtual void reset_into(MidiEventList& out) = 0;
    // Values by parameter index; missing indices keep their value unless the kind says otherwise,
    // extra values are ignored.
    virtual void set_params(std::span<const float> values) = 0;
    // Writes the values by parameter index into `out`, as many as fit, and answers how many the
    // effect has. Allocates nothing, so the audio thread reads the clamped values back with it.
    virtual std::size_t read_params(std::span<float> out) const = 0;
    // Where the effect's random draws start: the project's seed mixed with the effect's place,
    // given once when it is made, off the audio thread, so one project draws the same each time.
    virtual void seed_random(std::uint64_t /*seed*/) {}
    // Takes the draws back to where seed_random set them; on the audio thread, on the block where
    // the transport starts playing, so that every play and the export draw the same.
    virtual void restart_random() {}
    // The whole list, for the threads that may allocate.
    std::vector<float> get_params() const {
        std::vector<float> v(64);
        const std::size_t n = read_params(v);
        v.resize(n);
        if (n > 64) (void)read_params(v);
        return v;
    }

    MidiEventList process_to_vec(std::span<const MidiEvent> input, const TransportInfo& transport, uint32_t frames,
                                 float sample_rate) {
        MidiEventList out;
        process(input, out, transport, frames, sample_rate);
        return out;
    }
    MidiEventList flush() {
        MidiEventList out;
        flush_into(out);
        return out;
    }
    MidiEventList reset() {
        MidiEventList out;
        reset_into(out);
        return out;
    }
};

using MidiEffectPtr = std::unique_ptr<MidiEffect>;

}  // namespace plix::nodes
