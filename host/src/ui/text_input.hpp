#pragma once
// A text field edits a std::string in place: the toolkit asks for room as the text grows, and
// this gives it by resizing the string the field was given as its user data.

#include <imgui.h>

#include <cstddef>
#include <string>

namespace plix::ui {

// A single-line text field of `width` on `text`, noted in the widget log as `id`.
bool text_field(const char* id, std::string& text, float width, const char* hint, ImGuiInputTextFlags flags = 0);

// What a field holds once white space at either end is cut off: keys, prompts and names are
// taken as typed but without the spaces a paste brings along.
std::string trimmed(const std::string& s);

inline int resize_string(ImGuiInputTextCallbackData* d) {
    if (d->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* s = static_cast<std::string*>(d->UserData);
        s->resize(static_cast<std::size_t>(d->BufTextLen));
        d->Buf = s->data();
    }
    return 0;
}

}  // namespace plix::ui
