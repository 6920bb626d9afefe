#pragma once
// The end of the audio page where the ASIO host is offered: what ASIO needs of the user, and a
// button that opens the universal ASIO driver's own control panel.

#include "view_state/settings_pages_state.hpp"

#include <optional>
#include <string>

namespace plix::settings_dialog {

// Draws the section for one frame. A click replaces `message` with the launcher's answer; the
// message stays under the button until a click succeeds. `launch` empty: the system's launcher.
void asio_section(std::optional<std::string>& message, const view_state::AsioPanelLauncher& launch);

}  // namespace plix::settings_dialog
