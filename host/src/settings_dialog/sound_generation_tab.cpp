#include "settings_dialog/sound_generation_tab.hpp"

#include "base/job_registry.hpp"
#include "services/elevenlabs/client.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/panel_extras.hpp"
#include "ui/text_input.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <chrono>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace plix::settings_dialog {

using ui::text_field;
using ui::trimmed;

namespace {

using settings::elevenlabs::ElevenLabsSettings;

constexpr ImU32 dim = IM_COL32(155, 160, 170, 255);
constexpr ImU32 blue = IM_COL32(90, 150, 255, 255);
constexpr const char* sign_up_address = "https://elevenlabs.io/app/sign-up";


// The test works on its own copy: edits made while it runs do not reach it.
void start_test(view_state::SoundGenerationTabState& state, const ElevenLabsSettings& settings) {
    state.test_rx = spawn_worker<view_state::TabOutcome>("elevenlabs-test", "spawn elevenlabs-test thread",
                                             [copy = settings]() -> view_state::TabOutcome {
                                                 auto info = services::elevenlabs::get_user_info(copy);
                                                 if (!info) return {false, info.error().user_message()};
                                                 return {true, connected_text(info.value())};
                                             });
}

}  // namespace

// The toolkit draws emoji beyond U+FFFF as "?": the icon font's faces stand in for them.
std::string save_label() { return ui::icons::text(ui::icons::floppy_disk) + " Save"; }
std::string test_label() { return ui::icons::text(ui::icons::plug) + " Test connection"; }

namespace {

void tooltip(const char* text) {
    ImGui::BeginTooltip();
    ui::label(text);
    ImGui::EndTooltip();
}

void row(const char* caption) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ui::label(caption);
    ImGui::TableNextColumn();
}

void fields(view_state::SoundGenerationTabState& state, ElevenLabsSettings& settings) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6, 3));  // 12 by 6 between cells
    if (!ImGui::BeginTable("##sound_fields", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::PopStyleVar();
        return;
    }
    row("API key");
    text_field("##api_key", settings.api_key, 280, "sk_\u2026", state.show_key ? 0 : ImGuiInputTextFlags_Password);
    ImGui::SameLine();
    if (ui::button(state.show_key ? "Hide" : "Show")) state.show_key = !state.show_key;

    row("Base URL");
    text_field("##base_url", settings.base_url, 280, "");

    row("Default duration");
    bool automatic = !settings.default_duration_seconds.has_value();
    if (ImGui::Checkbox("Auto", &automatic)) {
        // The earlier length is not remembered: clearing "Auto" always starts from the same one.
        if (automatic) settings.default_duration_seconds.reset();
        else settings.default_duration_seconds = manual_duration_seconds;
    }
    ui::log_last_item("Auto");
    if (ImGui::IsItemHovered()) tooltip("Let the model choose duration.");
    if (settings.default_duration_seconds) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(200);
        ImGui::SliderFloat("##duration", &*settings.default_duration_seconds, min_duration_seconds,
                           max_duration_seconds, "%.1f s");
        ui::log_last_item(fmt::format("duration {:.1f} s", *settings.default_duration_seconds));
    }

    row("Default prompt influence");
    ImGui::SetNextItemWidth(280);
    ImGui::SliderFloat("##prompt_influence", &settings.default_prompt_influence, 0.0f, 1.0f, "%.2f");
    ui::log_last_item("prompt influence");

    row("Default format");
    ImGui::SetNextItemWidth(280);
    // A format from the file that is none of the choices shows as it is until one is picked.
    if (ImGui::BeginCombo("##default_format", settings.default_output_format.c_str())) {
        for (std::string_view choice : default_format_choices) {
            const std::string id(choice);
            if (ImGui::Selectable(id.c_str(), id == settings.default_output_format)) settings.default_output_format = id;
            ui::log_last_item(id);
        }
        ImGui::EndCombo();
    }
    ui::log_last_item("format " + settings.default_output_format);
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

}  // namespace

view_state::TabOutcome save_outcome_text(const settings::elevenlabs::SaveOutcome& outcome,
                             const std::optional<std::filesystem::path>& file) {
    if (!outcome.file_error.empty()) return {false, outcome.file_error};
    if (outcome.key_kept_in_file && outcome.no_answer)
        return {false, fmt::format("Settings saved; the keyring did not answer, so the API key was kept in {} "
                                   "(readable only by you)",
                                   file ? file->string() : std::string("the settings file"))};
    if (outcome.key_kept_in_file)
        return {false, "Settings saved; API key could not be stored in the keyring (kept in the settings file, "
                       "readable only by you)"};
    if (!outcome.clear_error.empty())
        return {false, fmt::format("Settings saved; the API key could not be removed from the keyring ({})",
                                   outcome.clear_error)};
    return {true, "Saved."};
}

std::string connected_text(const services::elevenlabs::UserInfo& info) {
    const auto& sub = info.subscription;
    const std::string tier = sub && sub->tier ? *sub->tier : std::string("ok");
    if (sub && sub->character_count && sub->character_limit)
        return fmt::format("Connected ({}) \u2014 {}/{} chars used", tier, *sub->character_count, *sub->character_limit);
    return fmt::format("Connected ({})", tier);
}

void sound_generation_tab(view_state::SoundGenerationTabState& state, SoundGenerationTabHost& host) {
    ElevenLabsSettings& settings = host.settings;
    // 1. The test's answer; a test that ended without one leaves the status as it was.
    if (poll_worker(state.test_rx, [&](view_state::TabOutcome o) { state.status = std::move(o); }))
        ui::repaint().request_repaint_after(std::chrono::milliseconds(120));

    // The store's answer to a Save, or the time limit. A key edited meanwhile is not the one
    // the store took: it goes to the file.
    if (poll_save(state.save, settings::service_keys::store_time_limit,
                  [&](std::optional<settings::service_keys::KeyWrite> written, const ElevenLabsSettings& sent) {
                      if (written && written->stored && sent.api_key != settings.api_key)
                          written = settings::service_keys::KeyWrite{false, "the key was edited while it was being stored"};
                      state.status = save_outcome_text(settings.finish_save(host.file, written), host.file);
                  }))
        ui::repaint().request_repaint_after(std::chrono::milliseconds(120));

    // 2. Heading.
    // Named for what it sets up rather than for whose service it is.
    ui::label_sized("Sound generation", 16, IM_COL32(235, 235, 240, 255));
    ui::label("AI sound-effect generation. Used by the \"" + ui::icons::text(ui::icons::sparkle) +
                  " Create Sound\" button on audio tracks.",
              dim);
    ImGui::Dummy(ImVec2(0, 8));

    // 3. The fields, edited in place: the window's next request uses them.
    fields(state, settings);
    ImGui::Dummy(ImVec2(0, 10));

    // 4. Buttons. The store is asked on a worker: while it waits (a keyring's unlock prompt may
    // stay open) the window draws on and the typed key stays here; when it does not answer in
    // time the key goes to the owner-only file, as it does when the store refuses it.
    ImGui::BeginDisabled(state.save.has_value());
    const bool save = ui::button(save_label().c_str()) && !state.save;
    ImGui::EndDisabled();
    if (save) {
        std::shared_ptr<settings::secrets::SecretStore> store = host.secret_store ? host.secret_store() : nullptr;
        if (!store) {
            state.status = view_state::TabOutcome{false, "No secret store is available; settings not saved."};
        } else if (!settings::service_keys::settings_folder_ready(host.file)) {
            state.status = save_outcome_text(settings.save(host.file, *store));
        } else {
            state.status.reset();
            state.save = start_save<settings::service_keys::KeyWrite>(
                settings, [store, sent = settings]() { return sent.store_key(*store); });
        }
    }
    ImGui::SameLine();
    const bool keyed = !trimmed(settings.api_key).empty();
    const bool can_test = keyed && !state.test_rx;
    ImGui::BeginDisabled(!can_test);
    const bool test = ui::button(test_label().c_str());
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        tooltip(keyed ? "Probe /v1/user with the current API key." : "Enter an API key first.");
    if (test && can_test) {
        start_test(state, settings);
        state.status.reset();
    }
    if (state.test_rx) {
        ImGui::SameLine();
        ui::spinner();
        ImGui::SameLine();
        ui::label("Testing\u2026", blue);
    }
    ImGui::SameLine();
    ui::label("Sign up for the service", blue);
    const bool link_clicked = ImGui::IsItemClicked();
    if (ImGui::IsItemHovered()) {
        const ImVec2 a = ImGui::GetItemRectMin();
        const ImVec2 b = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, blue);
        tooltip("Open the sound-generation service's sign-up page in your web browser.");
    }
    if (link_clicked) {
        if (host.open_address) host.open_address(sign_up_address);
        else open_in_browser(sign_up_address);
    }

    // 5. The outcome.
    if (state.save) {
        ImGui::Dummy(ImVec2(0, 4));
        ui::spinner();
        ImGui::SameLine();
        ui::label(waiting_for_keyring, blue);
    } else if (state.status) {
        ImGui::Dummy(ImVec2(0, 4));
        outcome_line(*state.status);
    }
}

void open_in_browser(std::string_view address) {
    const std::string where(address);
    const char* argv[] = {"xdg-open", where.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0)
        (void)jobs::reap_child(pid);
}

}  // namespace plix::settings_dialog
