#pragma once
// What the progression row hands the assistant's dialog: the clip to write into and the musical
// settings of the row when the user asked, kept unchanged until the job's result is applied.

#include <cstdint>

namespace plix::services::ai_progression {

struct ProgressionAiRequest {
    std::uint64_t track = 0, clip = 0;
    std::uint32_t bars = 4, numerator = 4;
    std::uint8_t root = 0, scale = 0, chord_tool_quality = 0, octave = 1;
    bool smooth = false, clear_first = true;
};
inline constexpr const char* kProgressionAiRequestId = "piano_roll/progression_ai_request";

}  // namespace plix::services::ai_progression
