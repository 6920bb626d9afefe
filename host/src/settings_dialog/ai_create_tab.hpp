#pragma once
// The settings window's page for the language-model providers: per provider the key (hidden
// unless shown), the model (from the provider's list once fetched) and the base address, a
// connection test, and Save.

#include "rt/channel.hpp"
#include "settings/ai_midi_settings.hpp"
#include "settings_dialog/tab_support.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plix::settings_dialog {

// A model-list fetch: the identifiers, or the failure's text.
using ModelsMessage = std::variant<std::vector<std::string>, std::string>;

// Kept for the run so that closing and reopening the window keeps it; never saved.
struct AiCreateTabState {
    ai_midi_settings::AiProvider provider = ai_midi_settings::AiProvider::Gemini;
    bool show_key = false;
    std::optional<TabOutcome> status;
    std::optional<rt::Receiver<TabOutcome>> test_rx;
    std::optional<rt::Receiver<ModelsMessage>> models_rx;
    std::vector<std::string> model_list;
    // Present while Save waits for the secret store; the settings as they were sent.
    std::optional<PendingSave<std::vector<service_keys::KeyWrite>, ai_midi_settings::AiMidiSettings>> save;
};

// What the page needs from the application: the live settings, where they are saved, and the
// secret store a save writes to.
struct AiCreateTabHost {
    ai_midi_settings::AiMidiSettings& settings;
    std::optional<std::filesystem::path> file;
    std::function<std::shared_ptr<secrets::SecretStore>()> secret_store;
};

// The tab bar's click on this page's tab: a fetch of the shown provider's models when it has a
// key and none runs.
void on_tab_clicked(AiCreateTabState& state, const ai_midi_settings::AiMidiSettings& settings);
// Draws the page for one frame and collects what the workers sent.
void ai_create_tab(AiCreateTabState& state, AiCreateTabHost& host);

// The texts the page shows for a save.
// `file` is where the keys the store did not answer for went.
TabOutcome save_outcome_text(const ai_midi_settings::SaveOutcome& outcome,
                             const std::optional<std::filesystem::path>& file = std::nullopt);

}  // namespace plix::settings_dialog
