/*
 * Draws the AI provider page anew each frame and runs its slow work, the model fetch, the
 * connection test and the key store, on workers. Each frame first collects what the workers sent,
 * then draws, so a result shows in the frame that receives it. The fields edit the live settings
 * directly, while workers get copies. A pending receiver or save in the state marks work under way
 * and decides which buttons are enabled and where spinners appear. The test and the save share one
 * status line, so a later outcome replaces an earlier one.
 */
#include "settings_dialog/ai_create_tab.hpp"

#include "services/ai_provider/connection_test.hpp"
#include "services/ai_provider/models.hpp"
#include "base/log.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/panel_extras.hpp"
#include "ui/text_input.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <array>
#include <chrono>

namespace plix::settings_dialog {

using ui::text_field;
using ui::trimmed;

namespace {

using settings::ai_midi::AiMidiSettings;
using settings::ai_midi::AiProvider;

// Indexed by position together with `all_providers`, so both lists must keep the same order and
// length.
constexpr std::array<const char*, 4> display_names = {"Google Gemini", "OpenAI", "DeepSeek", "Anthropic"};
constexpr ImU32 dim = IM_COL32(155, 160, 170, 255);
constexpr ImU32 green = IM_COL32(76, 217, 100, 255);
constexpr ImU32 blue = IM_COL32(90, 150, 255, 255);

// A key of blanks alone counts as no key: no check mark, no fetch and no test.
bool has_key(const AiMidiSettings& settings, AiProvider p) { return !trimmed(settings.config(p).api_key).empty(); }

// The worker gets its own copy of the settings and the provider, so edits or a provider switch
// during the fetch do not touch what it reads. The message holds either the list of ids or an
// error text.
void start_fetch(view_state::AiCreateTabState& state, const AiMidiSettings& settings) {
    state.models_rx = spawn_worker<view_state::ModelsMessage>("ai-midi-models-fetch", "spawn ai-midi-models-fetch thread",
                                                  [copy = settings, provider = state.provider]() -> view_state::ModelsMessage {
                                                      auto ids = services::ai_provider::fetch_models(copy, provider);
                                                      if (!ids) return ids.error().user_message();
                                                      return std::move(ids).value();
                                                  });
}

// Tests the values in the fields at the time of the click, saved or not, because the copy is taken
// from the live settings.
void start_test(view_state::AiCreateTabState& state, const AiMidiSettings& settings) {
    state.test_rx = spawn_worker<view_state::TabOutcome>("ai-midi-test", "spawn ai-midi-test thread",
                                             [copy = settings, provider = state.provider]() -> view_state::TabOutcome {
                                                 auto r = services::ai_provider::test_connection(copy, provider);
                                                 if (!r) return {false, r.error().user_message()};
                                                 return {true, r.value()};
                                             });
}

}  // namespace

view_state::TabOutcome save_outcome_text(const settings::ai_midi::SaveOutcome& outcome,
                             const std::optional<std::filesystem::path>& file) {
    // The order matters: a file that could not be written outranks whatever happened to the keys,
    // as the settings themselves were not saved.
    if (!outcome.file_error.empty()) return {false, outcome.file_error};
    // A missing answer is reported only when a key had to stay in the file because of it;
    // otherwise the save counts as plain success.
    if (!outcome.kept_in_file.empty() && outcome.no_answer)
        return {false, fmt::format("Settings saved; the keyring did not answer, so the API key was kept in {} "
                                   "(readable only by you)",
                                   file ? file->string() : std::string("the settings file"))};
    if (!outcome.kept_in_file.empty())
        return {false, "Settings saved; API key could not be stored in the keyring (kept in the settings file, "
                       "readable only by you)"};
    return {true, "Saved."};
}

void on_tab_clicked(view_state::AiCreateTabState& state, const AiMidiSettings& settings) {
    if (has_key(settings, state.provider) && !state.models_rx) start_fetch(state, settings);
}

void ai_create_tab(view_state::AiCreateTabState& state, AiCreateTabHost& host) {
    AiMidiSettings& settings = host.settings;
    // 1, 2. What the workers sent.
    bool waiting = poll_worker(state.test_rx, [&](view_state::TabOutcome o) { state.status = std::move(o); });
    // `|=` does not short-circuit, so this poll runs even when the test is still pending. With
    // `||` a slow test would hold back the model list.
    waiting |= poll_worker(state.models_rx, [&](view_state::ModelsMessage m) {
        // An error message empties the list, which brings back the free text field for the model.
        if (auto* ids = std::get_if<std::vector<std::string>>(&m)) state.model_list = std::move(*ids);
        else state.model_list.clear();
    });
    // The store's answer to a Save, or the time limit. A key edited meanwhile is not the one
    // the store took: it goes to the file.
    waiting |= poll_save(state.save, settings::service_keys::store_time_limit,
                         [&](std::optional<std::vector<settings::service_keys::KeyWrite>> written, const AiMidiSettings& sent) {
                             // No value means the time limit passed, so there are no results to
                             // correct and `finish_save` is told so by the empty optional.
                             if (written)
                                 for (std::size_t i = 0; i < written->size() && i < settings::ai_midi::all_providers.size(); ++i) {
                                     const AiProvider p = settings::ai_midi::all_providers[i];
                                     // Results are matched to providers by position. If "abc" was
                                     // sent and stored but the field now reads "abcd", the result
                                     // is turned into a failure; one that had already failed keeps
                                     // its own error.
                                     if ((*written)[i].stored && sent.config(p).api_key != settings.config(p).api_key)
                                         (*written)[i] = {false, "the key was edited while it was being stored"};
                                 }
                             state.status = save_outcome_text(settings::ai_midi::finish_save(settings, host.file, written), host.file);
                         });
    // Asks for another frame while work is pending, so that results are collected without waiting
    // for the user to move the mouse or type.
    if (waiting) ui::repaint().request_repaint_after(std::chrono::milliseconds(120));

    // 3. Heading.
    ui::label_sized("AI Create", 16, IM_COL32(235, 235, 240, 255));
    // Wrapped to the page: the line is longer than the window is wide.
    ImGui::PushTextWrapPos(0.0f);
    ui::label("AI-generated MIDI melodies. Used by the \"" + ui::icons::text(ui::icons::magic_wand) +
                  " AI Create\" button in the Piano Roll's Melody Randomizer row.",
              dim);
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 8));

    // 4. Providers.
    for (std::size_t i = 0; i < settings::ai_midi::all_providers.size(); ++i) {
        const AiProvider p = settings::ai_midi::all_providers[i];
        // A selectable reaches half the item spacing past its text: the row starts that far in.
        if (i > 0) ImGui::SameLine();
        else ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetStyle().ItemSpacing.x * 0.5f);
        const std::string text = has_key(settings, p) ? fmt::format("\u2713 {}", display_names[i]) : display_names[i];
        const bool selected = state.provider == p;
        // The bold font may be null; the push and the pop test the same pointer so that they stay
        // paired.
        ImFont* strong = selected ? ui::current_window().shared().fonts.font(ImGui::GetFontSize(), ui::FontFamily::Bold) : nullptr;
        if (strong) ImGui::PushFont(strong);
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(selected ? green : dim));
        // Measured after the font is pushed, so the bold text fits. Without an explicit size a
        // selectable takes the remaining width of the row and would leave no room for the next
        // provider.
        const ImVec2 size = ImGui::CalcTextSize(text.c_str());
        const bool clicked = ImGui::Selectable(text.c_str(), selected, 0, size);
        ImGui::PopStyleColor();
        if (strong) ImGui::PopFont();
        ui::log_last_item(text);
        if (clicked) {
            state.provider = p;
            state.status.reset();
            // Drops the receiver of a running test, so its late answer cannot appear as the result
            // for the newly chosen provider.
            state.test_rx.reset();
            state.model_list.clear();
            // Unlike a click on the page's tab, this does not hold back for a fetch under way: the
            // new receiver replaces the old one.
            if (has_key(settings, p)) start_fetch(state, settings);
        }
    }
    ImGui::Dummy(ImVec2(0, 6));

    // 5. The shown provider's fields.
    settings::ai_midi::ProviderConfig& config = settings.config(state.provider);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6, 3));  // 12 by 6 between cells
    if (ImGui::BeginTable("##ai_fields", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ui::label("API key");
        ImGui::TableNextColumn();
        text_field("##api_key", config.api_key, 280, "\u2026", state.show_key ? 0 : ImGuiInputTextFlags_Password);
        ImGui::SameLine();
        if (ui::button(state.show_key ? "Hide" : "Show")) state.show_key = !state.show_key;

        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ui::label("Model");
        ImGui::TableNextColumn();
        // The model is chosen from the list once there is one, and typed otherwise. During a fetch
        // the field stays editable and is 40 narrower to make room for the spinner.
        if (!state.model_list.empty()) {
            ImGui::SetNextItemWidth(280);
            // The preview is the configured model, which shows even when the fetched list does not
            // contain it.
            if (ImGui::BeginCombo("##model", config.model.c_str())) {
                for (const std::string& id : state.model_list) {
                    if (ImGui::Selectable(id.c_str(), id == config.model)) config.model = id;
                    ui::log_last_item(id);
                }
                ImGui::EndCombo();
            }
            ui::log_last_item("model list");
        } else if (!state.models_rx) {
            text_field("##model", config.model, 280, "e.g., claude-sonnet-5");
        } else {
            ui::spinner();
            ImGui::SameLine();
            text_field("##model", config.model, 240, "");
        }

        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ui::label("Base URL");
        ImGui::TableNextColumn();
        text_field("##base_url", config.base_url, 280, "");
        // `EndTable` belongs inside the condition, as ImGui allows it only after a `BeginTable`
        // that returned true; the style pop below must run either way.
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(0, 10));

    // 6. Buttons.
    // The store is asked on a worker: while it waits (a keyring's unlock prompt may stay open)
    // the window draws on and the typed keys stay here; when it does not answer in time the keys
    // go to the owner-only file, as they do when the store refuses them.
    ImGui::BeginDisabled(state.save.has_value());
    // A pending save blocks a second one, both through the disabled button and through this test.
    const bool save = ui::button((ui::icons::text(ui::icons::floppy_disk) + " Save").c_str()) && !state.save;
    ImGui::EndDisabled();
    if (save) {
        // Both an unset function and one that returns null end in the "not saved" message below.
        std::shared_ptr<settings::secrets::SecretStore> store = host.secret_store ? host.secret_store() : nullptr;
        if (!store) {
            state.status = view_state::TabOutcome{false, "No secret store is available; settings not saved."};
        } else if (!settings::service_keys::settings_folder_ready(host.file)) {
            // No worker is started here, so `state.save` stays empty and the outcome is shown at
            // the bottom of this same frame.
            state.status = save_outcome_text(settings::ai_midi::save(settings, host.file, *store));
        } else {
            state.status.reset();
            // The worker shares ownership of the store, which keeps it alive even if the page has
            // stopped waiting, and stores the keys as they were at the click.
            state.save = start_save<std::vector<settings::service_keys::KeyWrite>>(
                settings, [store, sent = settings]() { return settings::ai_midi::store_keys(sent, *store); });
        }
    }
    ImGui::SameLine();
    const bool keyed = has_key(settings, state.provider);
    const bool can_test = keyed && !state.test_rx;
    ImGui::BeginDisabled(!can_test);
    const bool test = ui::button((ui::icons::text(ui::icons::plug) + " Test connection").c_str());
    ImGui::EndDisabled();
    // The flag is needed for the hint on a disabled button, which is where "Enter an API key
    // first." matters.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", keyed ? "Send a minimal request to verify the key and model." : "Enter an API key first.");
    if (test && can_test) {
        start_test(state, settings);
        // Clears the previous outcome, so that it does not stand below the spinner as if it
        // belonged to the new test.
        state.status.reset();
    }
    if (state.test_rx) {
        ImGui::SameLine();
        ui::spinner();
        ImGui::SameLine();
        ui::label("Testing\u2026", blue);
    }

    // 7. The outcome.
    if (state.save) {
        // A pending save takes the place of the status line until the store answers or the time
        // limit passes.
        ImGui::Dummy(ImVec2(0, 4));
        ui::spinner();
        ImGui::SameLine();
        ui::label(waiting_for_keyring, blue);
    } else if (state.status) {
        ImGui::Dummy(ImVec2(0, 4));
        outcome_line(*state.status);
    }
}

}  // namespace plix::settings_dialog
