#pragma once
// What the bowed and blown instruments (violin, reed) do alike in a block: note-ons that carry a
// pitch offset, and an output gain that glides to its setting.

#include "engine_base/block_events.hpp"
#include "synths/physical_frame/frame.hpp"

#include <cmath>
#include <cstdint>
#include <span>

namespace plix::synths::physical {

// Takes the note events due at `frame`: a note-off (velocity 0) as `off(key)`, a note-on as
// `on(key, velocity, offset)`, the offset in semitones being the event's own detune plus the
// block's pitch expressions (kind 2) for its key.
template <class Off, class On>
void take_offset_notes(EventCursor& cursor, size_t frame, std::span<const core::NoteExpressionEvent> expressions,
                       Off&& off, On&& on) {
    cursor.consume(frame, [&](const core::BlockEvent& e) {
        if (e.velocity == 0) {
            off(e.key);
            return;
        }
        float offset = event_detune(e);
        for (const auto& x : expressions)
            if (x.kind == 2 && x.key == e.key) offset += x.value;
        on(e.key, e.velocity, offset);
    });
}

// The output gain: set to the "Gain (dB)" value once a block, glided to it frame by frame with a
// 5 ms time constant so that a change does not click.
class GainGlide {
public:
    void aim(float gain_db, float sample_rate) {
        target_ = std::pow(10.0f, gain_db / 20.0f);
        coef_ = 1.0f - std::exp(-1.0f / (0.005f * sample_rate));
    }
    float next() {
        value_ += (target_ - value_) * coef_;
        return value_;
    }

private:
    float value_ = 1.0f;
    float target_ = 1.0f;
    float coef_ = 0.0f;
};

}  // namespace plix::synths::physical
