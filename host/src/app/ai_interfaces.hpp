#pragma once
// What the three AI assistants (melody, progression, image) need from parts built elsewhere: the
// clients that talk to the language and image models, the piano-roll services that turn a reply
// into notes, and the image synthesizer's loader. The frame only takes requests in, starts
// workers, polls their one reply and applies it; everything that knows a model or a format sits
// behind these interfaces.

#include "services/ai_provider/answer_records.hpp"
#include "base/result.hpp"
#include "base/uuid.hpp"
#include "model/note.hpp"
#include "services/ai_midi/melody_request.hpp"
#include "services/ai_progression/progression_request.hpp"
#include "settings/ai_midi_settings.hpp"
#include "theory/chords.hpp"
#include "theory/scales.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plix::app::ai {

// Memory keys under which the clip editor and the image-synthesizer panel leave their requests:
// the piano roll's rows post theirs persistently, an engaged optional that the shell empties.
inline constexpr std::string_view melody_request_key = services::ai_midi::kMelodyAiRequestId;
inline constexpr std::string_view progression_request_key = services::ai_progression::kProgressionAiRequestId;
inline constexpr std::string_view image_request_key = "iris_ai_image_request";

using services::ai_midi::MelodyAiRequest;
using services::ai_progression::ProgressionAiRequest;

// The image assistant's request: the index of the track whose image synthesizer takes the picture.
struct IrisImageRequest {
    std::uint64_t target = 0;
};

// One note of a melody reply: the note's name ("C4", "F#3") with its timing in beats.
using services::ai_provider::AiGeneratedNote;

using services::ai_provider::GeneratedImage;

// The model clients. Each call runs on a worker thread and may take seconds.
class AiGenerationClient {
public:
    virtual ~AiGenerationClient() = default;
    virtual Result<std::vector<AiGeneratedNote>> melody(const settings::ai_midi::AiMidiSettings& settings,
                                                      settings::ai_midi::AiProvider provider,
                                                      const MelodyAiRequest& request, const std::string& prompt) = 0;
    virtual Result<std::vector<theory::AiGeneratedChordStep>> progression(
        const settings::ai_midi::AiMidiSettings& settings, settings::ai_midi::AiProvider provider,
        const ProgressionAiRequest& request, const std::string& prompt) = 0;
    virtual Result<GeneratedImage> image(const settings::ai_midi::AiMidiSettings& settings,
                                         settings::ai_midi::AiProvider provider, const std::string& prompt) = 0;
};

// The piano roll's services that a reply lands through.
class NoteTools {
public:
    virtual ~NoteTools() = default;
    // None when the entry's name is not a note.
    virtual std::optional<model::Note> parse_note_name(const AiGeneratedNote& entry) = 0;
    virtual std::vector<model::Note> build_progression_notes(std::span<const theory::ChordStep> steps,
                                                             const ProgressionAiRequest& request) = 0;
};

// The image synthesizer's loader: decodes the staged picture into the target instrument.
class IrisImageLoader {
public:
    virtual ~IrisImageLoader() = default;
    // `track` addresses the engine; `track_id` is what the panel keeps the picture by.
    virtual Status load_iris_image_texture(std::uint64_t track, const Uuid& track_id, const std::filesystem::path& path,
                                           std::span<const std::uint8_t> bytes) = 0;
};

// What the application hands the assistants; any may be absent until its part is built.
struct AiServices {
    std::shared_ptr<AiGenerationClient> client;
    std::shared_ptr<NoteTools> note_tools;
    std::shared_ptr<IrisImageLoader> image_loader;
};

}  // namespace plix::app::ai
