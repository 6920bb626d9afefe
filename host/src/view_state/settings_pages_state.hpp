#pragma once
// What the settings window's service pages keep between frames, as the application holds it: the
// status line, the workers' receiving ends and a Save that waits for the secret store, and the
// audio page's way to the ASIO control panel. The pages draw and fill these; the application only
// holds them for the run (never saved), so that closing and reopening the window keeps them.

#include "rt/channel.hpp"
#include "settings/ai_midi_settings.hpp"
#include "settings/elevenlabs_settings.hpp"
#include "settings/service_keys.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace plix::view_state {

struct TabOutcome {
    bool success = false;
    std::string text;
};

// A Save whose keys the secret store is asked about on a worker: a keyring may keep its caller
// waiting as long as its unlock prompt stays open, so the page waits for it only so long and
// holds what was sent, to know afterwards whether the store took the keys the page still shows.
template <class Written, class Sent>
struct PendingSave {
    rt::Receiver<Written> rx;
    Sent sent;
    std::chrono::steady_clock::time_point started;
};

// A model-list fetch: the identifiers, or the failure's text.
using ModelsMessage = std::variant<std::vector<std::string>, std::string>;

// The language-model providers' page.
struct AiCreateTabState {
    settings::ai_midi::AiProvider provider = settings::ai_midi::AiProvider::Gemini;
    bool show_key = false;
    std::optional<TabOutcome> status;
    std::optional<rt::Receiver<TabOutcome>> test_rx;
    std::optional<rt::Receiver<ModelsMessage>> models_rx;
    std::vector<std::string> model_list;
    // Present while Save waits for the secret store; the settings as they were sent.
    std::optional<PendingSave<std::vector<settings::service_keys::KeyWrite>, settings::ai_midi::AiMidiSettings>> save;
};

// The sound-generation service's page.
struct SoundGenerationTabState {
    bool show_key = false;
    std::optional<TabOutcome> status;
    // Present while a connection test runs.
    std::optional<rt::Receiver<TabOutcome>> test_rx;
    // Present while Save waits for the secret store; the settings as they were sent.
    std::optional<PendingSave<settings::service_keys::KeyWrite, settings::elevenlabs::ElevenLabsSettings>> save;
};

// Opens the universal ASIO driver's control panel; the text to show under the button when that
// failed.
using AsioPanelLauncher = std::function<std::optional<std::string>()>;

}  // namespace plix::view_state
