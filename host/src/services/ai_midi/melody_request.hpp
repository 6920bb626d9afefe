#pragma once
// What the melody row hands the assistant's dialog: the clip to write into and the musical
// settings of the row when the user asked, kept unchanged until the job's result is applied.

#include <cstdint>

namespace plix::services::ai_midi {

struct MelodyAiRequest {
    std::uint64_t track = 0, clip = 0;
    double beats_per_bar = 4;  // numerator x 4 / denominator
    std::uint32_t bars = 4;
    float tempo = 120;
    std::uint8_t root = 0, scale = 0, density = 2, register_ = 1;
    bool clear_first = true;
};
inline constexpr const char* kMelodyAiRequestId = "piano_roll/melody_ai_request";

}  // namespace plix::services::ai_midi
