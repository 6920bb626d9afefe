#pragma once
// The progression assistant's job: the system prompt with its closed list of chord qualities,
// the answer's schema, one structured request, and the chord steps read out of the answer. It
// runs on "ai-progression-gen" and touches no application state.

#include "services/ai_provider/requests.hpp"
#include "services/ai_progression/progression_request.hpp"
#include "theory/chords.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace plix::services::ai_progression {

std::string progression_system_prompt(const ProgressionAiRequest& request);
nlohmann::json progression_schema();
// `{"chords": [...]}` (other members ignored) or an array holding exactly one list.
Result<std::vector<theory::AiGeneratedChordStep>> read_chords_envelope(const nlohmann::json& value);

Result<std::vector<theory::AiGeneratedChordStep>> generate_progression(
    const settings::ai_midi::AiMidiSettings& settings, settings::ai_midi::AiProvider provider,
    const ProgressionAiRequest& request, std::string_view prompt,
    const ai_provider::CallOptions& options = {});

}  // namespace plix::services::ai_progression
