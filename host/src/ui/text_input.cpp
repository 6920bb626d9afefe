/*
 * Wraps the toolkit's text input around a std::string and trims white space.
 */
#include "ui/text_input.hpp"

#include "ui/widgets.hpp"

namespace plix::ui {

bool text_field(const char* id, std::string& text, float width, const char* hint, ImGuiInputTextFlags flags) {
    ImGui::SetNextItemWidth(width);
    // The extra 1 counts the terminating null, which capacity() leaves out. Text outgrowing this
    // goes through resize_string.
    const bool changed = ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1,
                                                  flags | ImGuiInputTextFlags_CallbackResize, resize_string, &text);
    log_last_item(id);
    return changed;
}

std::string trimmed(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    const auto b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

}  // namespace plix::ui
