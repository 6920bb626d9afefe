#pragma once
// The assistants' model client: the melody, progression and image jobs of the services layer,
// each through its provider's own requests.

#include "app/ai_interfaces.hpp"

#include <memory>

namespace plix::app::ai {

std::shared_ptr<AiGenerationClient> make_ai_generation_client();

}  // namespace plix::app::ai
