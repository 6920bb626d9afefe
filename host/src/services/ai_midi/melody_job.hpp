#pragma once
// The melody assistant's job: the system prompt from the row's settings, the answer's schema,
// one structured request, and the notes read out of the answer. It runs on "ai-midi-gen" and
// touches no application state.

#include "services/ai_provider/requests.hpp"
#include "services/ai_midi/melody_request.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace plix::services::ai_midi {

std::string melody_system_prompt(const MelodyAiRequest& request);
nlohmann::json melody_schema();
// `{"notes": [...]}` (other members ignored) or an array holding exactly one list.
Result<std::vector<ai_provider::AiGeneratedNote>> read_notes_envelope(const nlohmann::json& value);

// The whole job: the notes in answer order, or the user's text of the failure.
Result<std::vector<ai_provider::AiGeneratedNote>> generate_melody(
    const settings::ai_midi::AiMidiSettings& settings, settings::ai_midi::AiProvider provider,
    const MelodyAiRequest& request, std::string_view prompt,
    const ai_provider::CallOptions& options = {});

}  // namespace plix::services::ai_midi
