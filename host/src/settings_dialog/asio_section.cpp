#include "settings_dialog/asio_section.hpp"

#include "settings_dialog/asio_launcher.hpp"
#include "ui/color.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

namespace plix::settings_dialog {

void asio_section(std::optional<std::string>& message, const view_state::AsioPanelLauncher& launch) {
    // The toolkit's fonts have no glyph for the heavy check sign: the icon font's check stands in.
    ui::label(ui::icons::text(ui::icons::check) + "  ASIO driver detected", ui::rgb(76, 217, 100));
    ui::label("Select \"Asio\" as Host above, then restart engine.\n"
              "Buffer size is set in the ASIO driver's own control panel \u2014 not via the Buffer Size dropdown.",
              ui::rgb(155, 160, 170));
    if (ui::button("Open ASIO Control Panel")) message = launch ? launch() : launch_asio_control_panel();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Launches the ASIO driver's configuration window");
    if (message) ui::label(*message, ui::rgb(255, 140, 120));
}

}  // namespace plix::settings_dialog
