#pragma once
// The application-creation step: the workstation's look for the whole program, then the
// application state; and the widget kit's side of each start of the window shell.

#include "commands/command_channel.hpp"
#include "shell/window_shell.hpp"
#include "ui/context.hpp"

#include <functional>
#include <memory>

namespace plix::app {

// Dark theme, zoom 0.85, the dark style's colours and spacing, the icon font merged into the
// proportional font; then PlixApp with the two channel ends.
std::unique_ptr<shell::ShellApp> create_app(ui::UiShared& ui, commands::CommandSender command_tx,
                                            commands::CommandReceiver command_rx);

// The look alone (used by create_app and by headless tests).
void apply_look(ui::UiShared& ui);

// Each start of the shell on a fresh widget kit: `create` makes the application on the state
// the kit's windows share, once the window's renderer runs.
using CreateOnKit = std::function<std::unique_ptr<shell::ShellApp>(ui::UiShared&)>;
shell::MakeWindowStart on_widget_kit(CreateOnKit create);

}  // namespace plix::app
