#pragma once
// The melody assistant's answer record, as the model sends each note.

#include <cstdint>
#include <string>

namespace plix::ai_provider_client {

struct AiGeneratedNote {
    std::string note;  // the note's name, "C4" or "F#3"
    float start_beats = 0.0f;
    float duration_beats = 0.0f;
    std::uint8_t velocity = 100;
    bool operator==(const AiGeneratedNote&) const = default;
};

}  // namespace plix::ai_provider_client
