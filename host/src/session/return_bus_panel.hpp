#pragma once
// The return-bus side panel on the right of the main window: "+ Return", then one 90-point column
// per bus with its name, volume, effects (bypass, open, remove, "+ FX") and a remove button.

#include <cstddef>
#include <string>

namespace plix::app {
struct SessionContext;
}

namespace plix::session::mixer {

// Points: one column per bus and one for the add button, but never wider than the window leaves
// beside 350 points for the rest (and 80 more while the other right-hand panel shows), and never
// narrower than 94.
float return_panel_width(std::size_t buses, float content_width, bool other_right_panel);
// "Return {}" with the count after adding.
std::string next_return_bus_name(std::size_t buses);
// The panel's body; the caller opens the side panel at `return_panel_width`.
void return_bus_panel(app::SessionContext& app);
// The side panel itself, drawn while the panel switch is on.
void return_bus_side_panel(app::SessionContext& app, bool other_right_panel);

}  // namespace plix::session::mixer
