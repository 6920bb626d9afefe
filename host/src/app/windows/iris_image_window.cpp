/*
 * Draws the form that asks for a generated image and turns the user's clicks into values for the
 * caller. The body reads the job's status once, draws the prompt and the state of the last job,
 * then leaves Generate and Cancel to iris_image_buttons. No job is started here: a click fills the
 * request or sets the close flag, and the status is set to busy at once, so the form is locked
 * from the next frame on.
 */
#include "app/windows/iris_image_window.hpp"

#include "ui/icons.hpp"
#include "ui/panel_extras.hpp"
#include "ui/text_input.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

namespace plix::app {

namespace {

// A multi-line field bound to a std::string that grows as the user types.
bool multiline_field(const char* id, std::string& text, const char* hint, bool disabled) {
    if (disabled) ImGui::BeginDisabled();
    const float width = ImGui::GetContentRegionAvail().x;
    // The buffer is the string's own storage, with one byte more for the terminator. When the text
    // outgrows it, the callback resizes the string and the field goes on in the new storage.
    const bool changed = ImGui::InputTextMultiline(
        id, text.data(), text.capacity() + 1, ImVec2(width, ImGui::GetTextLineHeight() * 4),
        ImGuiInputTextFlags_CallbackResize,
        ui::resize_string,
        &text);
    ui::log_last_item(id);
    // The packaged toolkit has no hint for multi-line fields: the hint is drawn over an empty one.
    if (text.empty()) {
        // The hint starts where the first typed character would: the field's corner plus the frame
        // padding.
        const ImVec2 at(ImGui::GetItemRectMin().x + ImGui::GetStyle().FramePadding.x,
                        ImGui::GetItemRectMin().y + ImGui::GetStyle().FramePadding.y);
        ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_TextDisabled), hint);
    }
    if (disabled) ImGui::EndDisabled();
    return changed;
}

}  // namespace

std::string trimmed(const std::string& text) {
    // Text of white space alone has no first character to keep and gives an empty string; "  a b "
    // gives "a b", with the inner space kept.
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

void iris_image_window_body(const std::string& gemini_key, std::string& prompt, ImageJobStatus& image_job_status,
                            ImageRequest& image_request, bool& close_requested, const UiPalette& palette) {
    // A key made only of blanks counts as missing.
    const bool key_configured = !trimmed(gemini_key).empty();
    const bool busy = image_job_status.busy();
    ui::label_sized("Provider: Gemini (gemini-2.5-flash-image)", 11, palette.muted);
    if (!key_configured) {
        ImGui::Dummy(ImVec2(0, 4));
        ui::label("Gemini API key is not configured.", palette.red);
        if (ui::button("Open Settings")) {
            image_request = OpenSettingsRequest{};
            close_requested = true;
        }
    }
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 6));
    ui::label("Describe the image", palette.text);
    multiline_field("##iris_prompt", prompt, "e.g. a vibrant coral reef with shafts of colored light", busy);
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushTextWrapPos(0);
    ui::label_sized("Image generation may use a separate, typically pricier API quota than MIDI text generation.", 10,
                    palette.muted);
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 4));
    switch (image_job_status.kind) {
        case ImageJobStatus::Kind::Busy: ui::generating_label(ui::default_palette()); break;
        case ImageJobStatus::Kind::Failed: ui::label(fmt::format("\u26A0 {}", image_job_status.error), palette.red); break;
        case ImageJobStatus::Kind::Idle: break;
    }
    ImGui::Dummy(ImVec2(0, 4));
    iris_image_buttons(image_job_status, prompt, key_configured, busy, image_request, close_requested);
}

void iris_image_buttons(ImageJobStatus& image_job_status, const std::string& prompt, bool key_configured, bool busy,
                        ImageRequest& image_request, bool& close_requested) {
    // The request carries the trimmed prompt, while the field keeps the text as typed.
    const std::string text = trimmed(prompt);
    const bool can_generate = !text.empty() && key_configured && !busy;
    ImGui::BeginDisabled(!can_generate);
    if (ui::button(ui::icons::prefixed(ui::icons::sparkle, "Generate").c_str()) && can_generate) {
        // Busy is set with the request, not when the job begins, so a second click in the next
        // frame cannot ask again. Nothing in this window takes the status out of Busy; the caller
        // has to, or the prompt, Generate and Cancel stay disabled.
        image_job_status = ImageJobStatus{ImageJobStatus::Kind::Busy, {}};
        image_request = text;
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(busy);
    if (ui::button("Cancel") && !busy) close_requested = true;
    ImGui::EndDisabled();
}

}  // namespace plix::app
