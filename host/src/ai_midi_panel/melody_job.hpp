#pragma once
// The melody assistant's job: the system prompt from the row's settings, the answer's schema,
// one structured request, and the notes read out of the answer. It runs on "ai-midi-gen" and
// touches no application state.

#include "ai_provider_client/requests.hpp"
#include "view_state/ai_requests.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace plix::ai_midi_panel {

std::string melody_system_prompt(const piano_roll::MelodyAiRequest& request);
nlohmann::json melody_schema();
// `{"notes": [...]}` (other members ignored) or an array holding exactly one list.
Result<std::vector<ai_provider_client::AiGeneratedNote>> read_notes_envelope(const nlohmann::json& value);

// The whole job: the notes in answer order, or the user's text of the failure.
Result<std::vector<ai_provider_client::AiGeneratedNote>> generate_melody(
    const ai_midi_settings::AiMidiSettings& settings, ai_midi_settings::AiProvider provider,
    const piano_roll::MelodyAiRequest& request, std::string_view prompt,
    const ai_provider_client::CallOptions& options = {});

}  // namespace plix::ai_midi_panel
