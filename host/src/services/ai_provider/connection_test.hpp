#pragma once
// The settings tab's connection test: one minimal request that shows whether the key, the base
// address (and for Anthropic the model) work.

#include "services/ai_provider/requests.hpp"

#include <string>

namespace plix::services::ai_provider {

// "Connected", or the failure. A success status whose body is not what the provider sends (a
// captive portal's page, another server) is a failure that says what came back.
AiResult<std::string> test_connection(const AiMidiSettings& settings, AiProvider provider,
                                      const CallOptions& options = {});

}  // namespace plix::services::ai_provider
