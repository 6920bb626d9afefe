#pragma once
// The settings window's page for the language-model providers: per provider the key (hidden
// unless shown), the model (from the provider's list once fetched) and the base address, a
// connection test, and Save.

#include "rt/channel.hpp"
#include "settings/ai_midi_settings.hpp"
#include "settings_dialog/tab_support.hpp"
#include "view_state/settings_pages_state.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plix::settings_dialog {

// The page's state (`AiCreateTabState`) is in view_state/settings_pages_state.hpp: the
// application holds it for the run.

// What the page needs from the application: the live settings, where they are saved, and the
// secret store a save writes to.
struct AiCreateTabHost {
    settings::ai_midi::AiMidiSettings& settings;
    std::optional<std::filesystem::path> file;
    std::function<std::shared_ptr<settings::secrets::SecretStore>()> secret_store;
};

// The tab bar's click on this page's tab: a fetch of the shown provider's models when it has a
// key and none runs.
void on_tab_clicked(view_state::AiCreateTabState& state, const settings::ai_midi::AiMidiSettings& settings);
// Draws the page for one frame and collects what the workers sent.
void ai_create_tab(view_state::AiCreateTabState& state, AiCreateTabHost& host);

// The texts the page shows for a save.
// `file` is where the keys the store did not answer for went.
view_state::TabOutcome save_outcome_text(const settings::ai_midi::SaveOutcome& outcome,
                             const std::optional<std::filesystem::path>& file = std::nullopt);

}  // namespace plix::settings_dialog
