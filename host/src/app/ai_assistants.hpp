#pragma once
// The plumbing of the three AI assistants: a request left by an editor opens the assistant's
// window, Generate starts a named worker that sends exactly one reply on a one-slot channel, and
// each frame polls that channel without waiting and applies the reply to the target clip or
// image synthesizer.

#include "app/ai_interfaces.hpp"
#include "commands/command_channel.hpp"
#include "document/edit_inlet.hpp"
#include "model/track.hpp"
#include "project/project_state.hpp"
#include "rt/channel.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace plix::app::ai {

struct AiStatus {
    enum class Kind { None, Busy, Error };
    Kind kind = Kind::None;
    std::string error;
    static AiStatus none() { return {}; }
    static AiStatus busy() { return {Kind::Busy, {}}; }
    static AiStatus failed(std::string text) { return {Kind::Error, std::move(text)}; }
    bool is_busy() const { return kind == Kind::Busy; }
    bool operator==(const AiStatus&) const = default;
};

// Worker replies: an error text or the generated data with the request's target.
struct MelodyReply {
    std::vector<AiGeneratedNote> notes;
    MelodyAiRequest request;
};
struct ProgressionReply {
    std::vector<theory::AiGeneratedChordStep> steps;
    ProgressionAiRequest request;
};
struct ImageReply {
    GeneratedImage image;
    std::uint64_t target = 0;  // the track index
};
using MelodyMessage = std::variant<std::string, MelodyReply>;
using ProgressionMessage = std::variant<std::string, ProgressionReply>;
using ImageMessage = std::variant<std::string, ImageReply>;

template <class Request, class Message>
struct AiAssistantState {
    bool open = false;
    AiStatus status;
    Request request;
    settings::ai_midi::AiProvider provider = settings::ai_midi::AiProvider::Gemini;
    std::optional<rt::Receiver<Message>> result_rx;
    // The window's own fields.
    std::string prompt;
};
using MelodyAssistant = AiAssistantState<MelodyAiRequest, MelodyMessage>;
using ProgressionAssistant = AiAssistantState<ProgressionAiRequest, ProgressionMessage>;
using ImageAssistant = AiAssistantState<IrisImageRequest, ImageMessage>;

// What a window body reports back in one frame.
struct AssistantReport {
    enum class Action { None, OpenSettings, Generate };
    bool close = false;
    Action action = Action::None;
    std::string prompt;
};

struct Assistants {
    MelodyAssistant melody;
    ProgressionAssistant progression;
    ImageAssistant image;
};

// The parts of the application a reply changes, borrowed for one call.
struct AssistantHost {
    std::vector<project::TrackState>& tracks;
    commands::CommandSender& command_tx;
    settings::ai_midi::AiMidiSettings& settings;
    const AiServices& services;
    // Where a reply's notes go: the document writes them with the clip's length, tells the engine
    // by the rules of its note edits and records the one step that takes the reply back.
    document::EditInlet edits;
    std::function<void()> mark_dirty;
    // Where generated files are staged: a private folder under this parent (empty: the default).
    std::filesystem::path staging_parent;
};

// Applying one reply; each sets the assistant's status and, on success, closes it.
void apply_melody(MelodyAssistant& a, MelodyMessage message, AssistantHost& host);
void apply_progression(ProgressionAssistant& a, ProgressionMessage message, AssistantHost& host);
void apply_image(ImageAssistant& a, ImageMessage message, AssistantHost& host);

// Steps 1 and 2: takes at most one message without waiting and applies it; a message or a
// disconnected channel ends the worker.
void poll_melody(MelodyAssistant& a, AssistantHost& host);
void poll_progression(ProgressionAssistant& a, AssistantHost& host);
void poll_image(ImageAssistant& a, AssistantHost& host);

// Step 3: a request found opens the assistant with the last provider used.
template <class State>
void take_request(State& a, typename std::remove_reference_t<decltype(a.request)> request,
                  const settings::ai_midi::AiMidiSettings& settings) {
    a.open = true;
    a.status = AiStatus::none();
    a.request = std::move(request);
    const auto last = static_cast<std::uint8_t>(settings.last_provider);
    a.provider = last >= 1 && last <= 3 ? settings.last_provider : settings::ai_midi::AiProvider::Gemini;
}

// Generate: stores the provider as the last one used, replaces the channel (dropping the reply
// of an earlier worker) and starts the worker ("ai-midi-gen", "ai-progression-gen",
// "iris-ai-image-gen"). A thread that cannot start stops the program.
void start_melody(MelodyAssistant& a, const std::string& prompt, AssistantHost& host);
void start_progression(ProgressionAssistant& a, const std::string& prompt, AssistantHost& host);
void start_image(ImageAssistant& a, const std::string& prompt, AssistantHost& host);

// The staged image's file name: "plix_iris_ai_{track}_{nanoseconds}.{jpg|png}".
std::string staged_image_name(std::uint64_t target, std::uint64_t epoch_nanos, const std::string& media_type);

}  // namespace plix::app::ai
