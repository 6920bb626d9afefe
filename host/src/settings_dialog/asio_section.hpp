#pragma once
// The end of the audio page where the ASIO host is offered: what ASIO needs of the user, and a
// button that opens the universal ASIO driver's own control panel.

#include <functional>
#include <optional>
#include <string>

namespace plix::settings_dialog {

// Opens the control panel; the text to show under the button when that failed.
using AsioPanelLauncher = std::function<std::optional<std::string>()>;

// Draws the section for one frame. A click replaces `message` with the launcher's answer; the
// message stays under the button until a click succeeds. `launch` empty: the system's launcher.
void asio_section(std::optional<std::string>& message, const AsioPanelLauncher& launch);

}  // namespace plix::settings_dialog
