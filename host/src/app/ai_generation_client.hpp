#pragma once
// The assistants' model client: the melody, progression and image jobs through the providers'
// own requests. The three jobs are panel areas of their own, so the client that joins them is
// made in the window's composition (main_window/ai_generation_client.cpp).

#include "app/ai_interfaces.hpp"

#include <memory>

namespace plix::ai {

std::shared_ptr<AiGenerationClient> make_ai_generation_client();

}  // namespace plix::ai
