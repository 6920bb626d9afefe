#pragma once
// What the physical-model instruments share: the note and velocity rules, the event cursor that
// takes note events at their frame, the standard voice choice, the parameter tables and the raw
// state of little-endian floats with its prepared form for the audio thread.

#include "base/result.hpp"
#include "engine_base/block_events.hpp"
#include "nodes/instrument_node.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace plix::synths::physical {

inline float note_frequency(float note) { return 440.0f * std::exp2((note - 69.0f) / 12.0f); }

inline float velocity_amplitude(uint8_t velocity, float curve) {
    return std::pow(static_cast<float>(velocity) / 127.0f, curve);
}

inline float gain_from_db(float db) { return std::pow(10.0f, db / 20.0f); }

// The pitch offset in semitones that a note event carries in its value word, when usable.
float event_detune(const core::BlockEvent& e);

// Walks a block's note events frame by frame. An event takes effect at its own frame; one whose
// offset lies at or beyond the block is taken at the last frame, so it never holds back the
// events after it (a stuck note otherwise).
class EventCursor {
public:
    EventCursor(std::span<const core::BlockEvent> events, size_t frames) : events_(events), frames_(frames) {}

    template <class OnEvent>
    void consume(size_t frame, OnEvent&& on_event) {
        const size_t last = frames_ == 0 ? 0 : frames_ - 1;
        while (pos_ < events_.size()) {
            const core::BlockEvent& e = events_[pos_];
            if (e.kind == core::block_event_not_a_note) {
                ++pos_;
                continue;
            }
            if (std::min<size_t>(e.offset, last) > frame) break;
            ++pos_;
            on_event(e);
        }
    }

private:
    std::span<const core::BlockEvent> events_;
    size_t frames_;
    size_t pos_ = 0;
};

// The first voice that is not active; when all are, the voice the steal counter points at, and
// the counter moves on.
template <class Voices>
size_t choose_voice(const Voices& voices, uint64_t& steal_counter) {
    for (size_t i = 0; i < voices.size(); ++i)
        if (!voices[i].active) return i;
    const size_t v = static_cast<size_t>(steal_counter % voices.size());
    ++steal_counter;
    return v;
}

// One release-end counter: a releasing voice ends at the 4801st quiet frame in a row.
inline bool release_ended(uint32_t& quiet_count, float out, float threshold) {
    if (std::fabs(out) < threshold) {
        ++quiet_count;
        return quiet_count > 4800;
    }
    quiet_count = 0;
    return false;
}

struct ParamRow {
    std::string_view name;
    uint32_t id;
    double min;
    double max;
    double default_value;
};

std::vector<nodes::InstrumentParameter> to_parameters(std::span<const ParamRow> rows);

// The raw state: `values` as little-endian 32-bit floats.
std::vector<uint8_t> encode_floats(std::span<const float> values);
// Reads values.size() floats from the front of `bytes`; false when it is too short.
bool decode_floats(std::span<const uint8_t> bytes, std::span<float> values);

inline constexpr size_t max_raw_values = 16;

// A raw state decoded off the audio thread, swapped in by `adopt_state` without allocating.
struct PreparedRawState final : nodes::PreparedState {
    std::array<float, max_raw_values> values{};
    size_t count = 0;
    std::string_view kind;  // the URI of the instrument that decoded it
};

// Decodes `count` floats ("parse" when the input is shorter) into a prepared state of `kind`.
Result<nodes::PreparedStatePtr> prepare_raw_state(std::string_view kind, std::span<const uint8_t> bytes, size_t count);

// The values of a prepared raw state of `kind` and `count` floats, or none.
const PreparedRawState* as_raw_state(const nodes::PreparedStatePtr& prepared, std::string_view kind, size_t count);

}  // namespace plix::synths::physical
