#pragma once
// The application-creation step: the workstation's look for the whole program, then the
// application state.

#include "commands/command_channel.hpp"
#include "shell/window_shell.hpp"

#include <memory>

namespace plix::app {

// Dark theme, zoom 0.85, the dark style's colours and spacing, the icon font merged into the
// proportional font; then PlixApp with the two channel ends.
std::unique_ptr<shell::ShellApp> create_app(shell::CreationContext& context, commands::CommandSender command_tx,
                                            commands::CommandReceiver command_rx);

// The look alone (used by create_app and by headless tests).
void apply_look(ui::UiShared& ui);

}  // namespace plix::app
