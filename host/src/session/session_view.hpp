#pragma once
// The clip-launcher view of the central area, docked in the main window or in its detached
// "Mixer" window.

#include <imgui.h>

#include <string>

namespace plix::app {
struct SessionContext;
}
namespace plix::sequencing {
struct SessionFeedback;
}

namespace plix::session::central_panel {

void session_view(app::SessionContext& app);
// Copies the chain steps the engine published (those that are not "none") into the scene chain
// and the clip chains of the tracks it publishes, so that the editors show where the engine is.
void mirror_chain_positions(app::SessionContext& app, const sequencing::SessionFeedback& feedback);
// The first-use card over the empty grid.
void tutorial_card(app::SessionContext& app);
void tutorial_step_row(const char* number, const std::string& title, const char* prefix, const std::string& key,
                       ImU32 key_colour, const char* suffix);

}  // namespace plix::session::central_panel
