/*
 * Runs three assistant dialogs, for a melody, a chord progression and an image, once per frame
 * from run_assistants. Each goes through the same steps: poll its job, take a request posted
 * elsewhere in the interface, draw the window if it is open, act on what the window reported, and
 * ask for another frame while the job is busy. The window functions start no job and close nothing
 * themselves; they return an AssistantReport, which act_on_report turns into changes to the
 * assistant and the application. The melody and progression dialogs share one template, while the
 * image dialog adapts a body with status and request types of its own.
 */
#include "app/windows/assistant_windows.hpp"

#include "app/plix_app.hpp"
#include "app/windows/iris_image_window.hpp"
#include "ui/context.hpp"
#include "ui/panel_extras.hpp"
#include "ui/text_input.hpp"
#include "ui/widgets.hpp"
#include "ui/icons.hpp"
#include "theory/melody.hpp"
#include "theory/scales.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>

namespace plix::app {

namespace {

using settings::ai_midi::AiProvider;

const char* provider_name(AiProvider p) {
    switch (p) {
        case AiProvider::Gemini: return "Gemini";
        case AiProvider::OpenAi: return "OpenAI";
        case AiProvider::DeepSeek: return "DeepSeek";
        case AiProvider::Anthropic: return "Anthropic";
    }
    return "Gemini";
}

// ImGui edits the string's own buffer. The size passed is the capacity plus one for the
// terminating null, and when the text outgrows it the resize callback gets the string through the
// last argument to enlarge it.
bool prompt_field(const char* id, std::string& text, bool disabled) {
    if (disabled) ImGui::BeginDisabled();
    const bool changed = ImGui::InputTextMultiline(
        id, text.data(), text.capacity() + 1, ImVec2(ImGui::GetContentRegionAvail().x, ImGui::GetTextLineHeight() * 4),
        ImGuiInputTextFlags_CallbackResize,
        ui::resize_string,
        &text);
    ui::log_last_item(id);
    if (disabled) ImGui::EndDisabled();
    return changed;
}

// The window frame shared by the three: no close button, not resizable, not collapsible. Its
// height follows its rows, so a status line that appears (an error) never pushes the buttons
// out of the window.
bool begin_assistant_window(const char* title, float min_width, float width) {
    // The same value as minimum and maximum pins the width, while the height stays free between 0
    // and 100000. With 440 and 480 the window is 480 wide. Callers must call ImGui::End whatever
    // this returns.
    const float w = std::max(min_width, width);
    ImGui::SetNextWindowSizeConstraints(ImVec2(w, 0), ImVec2(w, 100000));
    return ImGui::Begin(title, nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize);
}

// Bundles what the assistants' jobs need from the application. The callbacks capture the
// application by reference, so the host must not outlive it; run_assistants makes a new one each
// frame.
app::ai::AssistantHost host_of(PlixApp& app) {
    return app::ai::AssistantHost{app.document.state.tracks,
                                  app.engine_link.command_tx,
                                  app.prefs.ai,
                                  app.generation.ai_services,
                                  document::EditInlet{app.document, [&app] { return edit_target(app); }},
                                  [&app] { app.document.mark_dirty(); },
                                  {}};
}

// Steps 4 and 5 for whatever the window reported.
template <class State, class Start>
void act_on_report(State& a, const app::ai::AssistantReport& report, PlixApp& app, app::ai::AssistantHost& host, Start start) {
    // Closing comes before the action because one report can carry both: "Open Settings" closes
    // the dialog and then shows the settings. Clearing the status keeps an old error from greeting
    // the user at the next opening.
    if (report.close) {
        a.open = false;
        a.status = app::ai::AiStatus::none();
    }
    switch (report.action) {
        case app::ai::AssistantReport::Action::None: break;
        case app::ai::AssistantReport::Action::OpenSettings:
            app.view.windows.show_settings = true;
            app.view.settings_window.settings_tab = view_state::SettingsTab::AiCreate;
            break;
        case app::ai::AssistantReport::Action::Generate:
            start(a, report.prompt, host);
            // Results are picked up by polling inside a frame, so a frame is asked for even if the
            // user touches nothing.
            ui::repaint().request_repaint_after(std::chrono::milliseconds(100));
            break;
    }
}

// Each busy frame asks for the next about 120 ms later, so polling goes on without input. The
// chain ends by itself with the first frame that finds the job no longer busy.
template <class State>
void keep_polling_while_busy(const State& a) {
    if (a.status.is_busy()) ui::repaint().request_repaint_after(std::chrono::milliseconds(120));
}

// Does nothing when no request waits under the key. The caller must name the Request type, since
// it cannot be deduced from the arguments.
template <class Request, class State>
void take_request_from_memory(State& a, std::string_view key, const settings::ai_midi::AiMidiSettings& settings) {
    if (auto request = ui::memory().take_temp<Request>(ui::memory_id(key))) app::ai::take_request(a, std::move(*request), settings);
}

// The piano roll's rows leave their request as an engaged optional that lives on between
// frames; taking it empties it, so one click opens the dialog once.
template <class Request, class State>
void take_posted_request(State& a, std::string_view key, const settings::ai_midi::AiMidiSettings& settings) {
    auto* posted = ui::memory().get_persisted<std::optional<Request>>(ui::memory_id(key));
    // Two cases mean nothing to do: no optional was ever stored under the key, or it was emptied
    // by an earlier take.
    if (posted == nullptr || !posted->has_value()) return;
    Request request = std::move(**posted);
    // Moving the value out leaves the optional engaged, so without this reset the same request
    // would be taken again next frame.
    posted->reset();
    app::ai::take_request(a, std::move(request), settings);
}

// Opens and ends its own window, unlike ai_note_assistant_window, which is drawn inside one. The
// assistant's status is translated for the image body before drawing, and the body's answer is
// translated back into a report afterwards.
app::ai::AssistantReport image_window(app::ai::ImageAssistant& a, const settings::ai_midi::AiMidiSettings& settings) {
    app::ai::AssistantReport report;
    if (!begin_assistant_window((ui::icons::text(ui::icons::image) + " Generate Image for Iris").c_str(), 420, 460)) {
        ImGui::End();
        return report;
    }
    // Stays at its default unless the assistant is busy or has failed; only a failure carries a
    // text.
    ImageJobStatus status;
    if (a.status.kind == app::ai::AiStatus::Kind::Busy) status.kind = ImageJobStatus::Kind::Busy;
    if (a.status.kind == app::ai::AiStatus::Kind::Error) status = {ImageJobStatus::Kind::Failed, a.status.error};
    ImageRequest request;
    bool close_requested = false;
    iris_image_window_body(settings.gemini.api_key, a.prompt, status, request, close_requested, ui_palette);
    ImGui::End();
    report.close = close_requested;
    // The request is a variant: one alternative asks for the settings, a string is the prompt to
    // generate from. Otherwise the report's action is left as it was made.
    if (std::holds_alternative<OpenSettingsRequest>(request)) report.action = app::ai::AssistantReport::Action::OpenSettings;
    if (auto* prompt = std::get_if<std::string>(&request)) {
        report.action = app::ai::AssistantReport::Action::Generate;
        report.prompt = *prompt;
    }
    a.provider = AiProvider::Gemini;  // the image model is Gemini's
    return report;
}

}  // namespace

namespace {

// Indexed in two ways: by the provider's enum value in the combo's preview and by the position in
// all_providers in its list. The three orders must agree, or the list would name a different
// provider than the one chosen.
constexpr std::array<const char*, 4> provider_display_names = {"Google Gemini", "OpenAI", "DeepSeek", "Anthropic"};
constexpr std::array<const char*, 12> root_names = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// An index outside the table falls back to the first scale. The pointer leads to the table's own
// text, not to the temporary view, and that text must end in a null because it is formatted as a C
// string.
const char* scale_name(std::uint8_t scale) {
    return std::string_view(theory::kScaleNames[scale < theory::kScaleCount ? scale : 0]).data();
}

// The settings the job will use, in one grey line; both assistants name the root by its note.
std::string summary_line(const app::ai::MelodyAiRequest& r) {
    // Values out of range are folded rather than trusted as indices: root 14 gives 2, "D";
    // register 7 becomes 3 and density 9 becomes 4, so the tables need at least four and five
    // entries.
    return fmt::format("{} bar(s) \u00b7 root {} \u00b7 {} scale \u00b7 {} register \u00b7 {} density", r.bars,
                       root_names[r.root % 12], scale_name(r.scale),
                       theory::kMelodyRegisters[std::min<std::size_t>(r.register_, 3)],
                       theory::kMelodyDensities[std::min<std::size_t>(r.density, 4)]);
}
std::string summary_line(const app::ai::ProgressionAiRequest& r) {
    return fmt::format("{} bar(s) \u00b7 root {} \u00b7 {} scale", r.bars, root_names[r.root % 12], scale_name(r.scale));
}
// In English, as every text of the program; the assistants take a request in any language.
const char* prompt_hint(const app::ai::MelodyAiRequest&) { return "e.g. create a sad melody for piano"; }
// The overload is picked by the type of the assistant's request, which lets one window template
// serve both dialogs.
const char* prompt_hint(const app::ai::ProgressionAiRequest&) { return "e.g. an epic, dramatic progression for a film finale"; }

}  // namespace

// The list of the provider drop-down, shared by both dialogs: a provider without a key says so.
void provider_menu(settings::ai_midi::AiProvider& chosen, const settings::ai_midi::AiMidiSettings& settings) {
    for (std::size_t i = 0; i < settings::ai_midi::all_providers.size(); ++i) {
        const AiProvider p = settings::ai_midi::all_providers[i];
        // A key made only of blanks counts as none. Such a provider can still be chosen; the
        // dialog then shows its missing-key notice and keeps Generate disabled.
        const bool keyed = !trimmed(settings.config(p).api_key).empty();
        const std::string entry = keyed ? provider_display_names[i] : fmt::format("{} (no key)", provider_display_names[i]);
        if (ImGui::Selectable(entry.c_str(), chosen == p)) chosen = p;
        ui::log_last_item(entry);
    }
}

// Must be called between begin_assistant_window and ImGui::End. It writes the chosen provider and
// the prompt straight into the assistant; everything else the user asks for goes into the returned
// report. State needs the members provider, prompt, request and status.
template <class State>
app::ai::AssistantReport ai_note_assistant_window(State& a, settings::ai_midi::AiMidiSettings& settings,
                                             const UiPalette& palette) {
    app::ai::AssistantReport report;
    const bool busy = a.status.is_busy();
    // 1. Provider.
    ui::label("Provider");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    // The mask keeps the index within the four names: a value of 5 would read entry 1 rather than
    // run past the end.
    if (ImGui::BeginCombo("##provider", provider_display_names[static_cast<std::size_t>(a.provider) & 3])) {
        provider_menu(a.provider, settings);
        ImGui::EndCombo();
    }
    ui::log_last_item("provider");
    // 2. Key check.
    const bool key_configured = !trimmed(settings.config(a.provider).api_key).empty();
    // Tested after the combo, so a provider picked in this frame is judged by its own key at once.
    if (!key_configured) {
        ui::label("API key is not configured for this provider.", palette.red);
        if (ui::button("Open Settings")) {
            report.action = app::ai::AssistantReport::Action::OpenSettings;
            report.close = true;
        }
    }
    // 3. Prompt, with its hint drawn over the empty field.
    ui::label("Prompt");
    // Taken before the field is drawn, since drawing it moves the cursor on. The hint is placed at
    // this corner plus the frame padding, where typed text would begin.
    const ImVec2 field_at = ImGui::GetCursorScreenPos();
    prompt_field("##assistant_prompt", a.prompt, busy);
    if (a.prompt.empty()) {
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        ImGui::GetWindowDrawList()->AddText(ImVec2(field_at.x + pad.x, field_at.y + pad.y), palette.muted,
                                            prompt_hint(a.request));
    }
    // 4. Summary.
    ui::label_sized(summary_line(a.request), 10, IM_COL32(155, 160, 170, 255));
    // 5. Status.
    if (busy) ui::generating_label(ui::default_palette());
    else if (a.status.kind == app::ai::AiStatus::Kind::Error) ui::label(fmt::format("\u26A0 {}", a.status.error), palette.red);
    // 6. Buttons.
    const std::string text = trimmed(a.prompt);
    // The trimmed text decides, so a prompt of blanks cannot be sent, and that trimmed text is
    // also what the report carries.
    const bool can_generate = key_configured && !busy && !text.empty();
    ImGui::BeginDisabled(!can_generate);
    if (ui::button(ui::icons::prefixed(ui::icons::sparkle, "Generate").c_str()) && can_generate) {
        report.action = app::ai::AssistantReport::Action::Generate;
        report.prompt = text;
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(busy);
    // Cancel only reports a close and stops no job, so it is disabled while one is running.
    if (ui::button("Cancel") && !busy) report.close = true;
    ImGui::EndDisabled();
    return report;
}

// The template's body is in this source file, so other files can link only against the types
// instantiated here. A further assistant type needs a line of its own.
template app::ai::AssistantReport ai_note_assistant_window(app::ai::MelodyAssistant&, settings::ai_midi::AiMidiSettings&,
                                                      const UiPalette&);
template app::ai::AssistantReport ai_note_assistant_window(app::ai::ProgressionAssistant&, settings::ai_midi::AiMidiSettings&,
                                                      const UiPalette&);

void run_assistants(PlixApp& app) {
    app::ai::AssistantHost host = host_of(app);
    auto& as = app.generation.assistants;

    // Polled before the window is drawn, so a change of status shows in the same frame, and
    // outside the open test, so a job is followed even when its dialog is closed.
    app::ai::poll_melody(as.melody, host);
    take_posted_request<app::ai::MelodyAiRequest>(as.melody, app::ai::melody_request_key, app.prefs.ai);
    if (as.melody.open) {
        app::ai::AssistantReport r;
        if (begin_assistant_window((ui::icons::text(ui::icons::magic_wand) + " AI Create \u2014 Melody").c_str(), 440, 480))
            r = ai_note_assistant_window(as.melody, app.prefs.ai, ui_palette);
        // Outside the if on purpose: it must match Begin even when the contents were skipped. The
        // report then keeps its defaults.
        ImGui::End();
        act_on_report(as.melody, r, app, host, app::ai::start_melody);
    }
    // Comes after the report was acted on, so a job started in this very frame is already counted.
    keep_polling_while_busy(as.melody);

    // The same sequence with separate state, so a melody job and a progression job do not share a
    // status.
    app::ai::poll_progression(as.progression, host);
    take_posted_request<app::ai::ProgressionAiRequest>(as.progression, app::ai::progression_request_key, app.prefs.ai);
    if (as.progression.open) {
        app::ai::AssistantReport r;
        if (begin_assistant_window((ui::icons::text(ui::icons::magic_wand) + " AI Generate \u2014 Progression").c_str(), 440, 480))
            r = ai_note_assistant_window(as.progression, app.prefs.ai, ui_palette);
        ImGui::End();
        act_on_report(as.progression, r, app, host, app::ai::start_progression);
    }
    keep_polling_while_busy(as.progression);

    app::ai::poll_image(as.image, host);
    take_request_from_memory<app::ai::IrisImageRequest>(as.image, app::ai::image_request_key, app.prefs.ai);
    // No ImGui::End here, as image_window calls it on both of its paths. The window is drawn
    // before act_on_report runs, because its report is an argument of that call.
    if (as.image.open) act_on_report(as.image, image_window(as.image, app.prefs.ai), app, host, app::ai::start_image);
    keep_polling_while_busy(as.image);
}

}  // namespace plix::app
