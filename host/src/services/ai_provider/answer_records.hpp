#pragma once
// What the assistants take out of a model's answer: each note of a melody, and a picture.

#include <cstdint>
#include <string>
#include <vector>

namespace plix::services::ai_provider {

struct AiGeneratedNote {
    std::string note;  // the note's name, "C4" or "F#3"
    float start_beats = 0.0f;
    float duration_beats = 0.0f;
    std::uint8_t velocity = 100;
    bool operator==(const AiGeneratedNote&) const = default;
};

// A picture's bytes with its type, "image/png" or "image/jpeg".
struct GeneratedImage {
    std::vector<std::uint8_t> bytes;
    std::string media_type;
};

}  // namespace plix::services::ai_provider
