#pragma once
// The image assistant's job: a picture drawn by Gemini's image model from fixed instructions
// and the user's description, taken out of the answer and decoded. It runs on
// "iris-ai-image-gen" and touches no application state.

#include "services/ai_provider/requests.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plix::services::ai_image {

inline constexpr std::string_view image_model = "gemini-2.5-flash-image";

std::string full_image_prompt(std::string_view description);
// The picture, or the user's text of the failure.
Result<ai_provider::GeneratedImage> generate_image(const settings::ai_midi::ProviderConfig& gemini,
                                                          std::string_view description,
                                                          const ai_provider::CallOptions& options = {});

}  // namespace plix::services::ai_image
