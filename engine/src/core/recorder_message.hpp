#pragma once
// Messages from the engine to the recorder thread (bounded channel of 1,024). A message that
// cannot be sent is released by its sender.

#include "core/block_events.hpp"
#include "rt/spsc_ring.hpp"

#include <cstdint>
#include <variant>

namespace plix::core {

namespace recorder {
struct Begin {};                                          // kind 3
struct AudioRing {                                        // kind 5
    rt::RingConsumer<float> reader;
    uint64_t track = 0;
};
struct EventRing {                                        // kind 6
    rt::RingConsumer<RecordedEvent> reader;
    uint64_t track = 0;
};
struct RecordMidi {                                       // kind 8
    uint64_t track = 0;
    bool enabled = false;
};
struct RecordAudio {                                      // kind 9
    uint64_t track = 0;
    bool enabled = false;
};
struct TrackPosition {                                    // kind 10
    uint64_t track = 0;
    double session_position = 0.0;
    double quantum_beats = 0.0;
};
struct ClipChanged {                                      // kind 11
    uint8_t launched = 0;
    uint64_t slot = 0;
    uint64_t track = 0;
    uint64_t position = 0;
};
struct Kind12 {};                                         // kind 12
}  // namespace recorder

using RecorderMessage = std::variant<recorder::Begin, recorder::AudioRing, recorder::EventRing, recorder::RecordMidi,
                                     recorder::RecordAudio, recorder::TrackPosition, recorder::ClipChanged,
                                     recorder::Kind12>;

}  // namespace plix::core
