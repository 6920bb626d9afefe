/*
 * Passes the assistants' melody, progression and image calls on to the services layer and hands
 * each result back as it came, errors included, with no retry or check of its own. Callers get the
 * client from the factory at the end and see just the interface, since the class is local to this
 * code.
 */
#include "app/ai_generation_client.hpp"

#include "services/ai_image/image_job.hpp"
#include "services/ai_midi/melody_job.hpp"
#include "services/ai_progression/progression_job.hpp"

namespace plix::app::ai {
namespace {

// Has no fields, so a call depends on nothing an earlier one left here. The arguments come by
// reference: the worker must keep them alive until the call returns.
class ProviderGenerationClient final : public AiGenerationClient {
public:
    Result<std::vector<AiGeneratedNote>> melody(const settings::ai_midi::AiMidiSettings& settings,
                                                settings::ai_midi::AiProvider provider, const MelodyAiRequest& request,
                                                const std::string& prompt) override {
        return services::ai_midi::generate_melody(settings, provider, request, prompt);
    }
    Result<std::vector<theory::AiGeneratedChordStep>> progression(const settings::ai_midi::AiMidiSettings& settings,
                                                                  settings::ai_midi::AiProvider provider,
                                                                  const ProgressionAiRequest& request,
                                                                  const std::string& prompt) override {
        return services::ai_progression::generate_progression(settings, provider, request, prompt);
    }
    // Always Gemini, whatever provider the dialogs last used: no other provider has an image model.
    Result<GeneratedImage> image(const settings::ai_midi::AiMidiSettings& settings, settings::ai_midi::AiProvider,
                                 const std::string& prompt) override {
        return services::ai_image::generate_image(settings.gemini, prompt);
    }
};

}  // namespace

std::shared_ptr<AiGenerationClient> make_ai_generation_client() { return std::make_shared<ProviderGenerationClient>(); }

}  // namespace plix::app::ai
