#pragma once
// The model identifiers a provider offers, for the settings' model list.

#include "services/ai_provider/requests.hpp"

#include <string>
#include <vector>

namespace plix::services::ai_provider {

// Blocking, at most the model-list time-out. Anthropic's list is fixed and needs no request.
AiResult<std::vector<std::string>> fetch_models(const AiMidiSettings& settings, AiProvider provider,
                                                const CallOptions& options = {});

}  // namespace plix::services::ai_provider
