#pragma once
// The "🖼 Generate Image for Iris" window: a prompt for the image model and the values through
// which it tells the frame what the user wants; the frame starts the generation itself.

#include "app/windows/ui_palette.hpp"

#include <optional>
#include <string>
#include <variant>

namespace plix::app {

struct ImageJobStatus {
    enum class Kind { Idle, Busy, Failed };
    Kind kind = Kind::Idle;
    std::string error;
    bool busy() const { return kind == Kind::Busy; }
};

struct OpenSettingsRequest {};
// One-shot: empty, a prompt to generate, or the request to open the settings dialog.
using ImageRequest = std::variant<std::monostate, std::string, OpenSettingsRequest>;

// Draws the contents; fills `image_request` and `close_requested`.
void iris_image_window_body(const std::string& gemini_key, std::string& prompt, ImageJobStatus& image_job_status,
                            ImageRequest& image_request, bool& close_requested, const UiPalette& palette);
void iris_image_buttons(ImageJobStatus& image_job_status, const std::string& prompt, bool key_configured, bool busy,
                        ImageRequest& image_request, bool& close_requested);

// The prompt without leading and trailing white space.
std::string trimmed(const std::string& text);

}  // namespace plix::app
