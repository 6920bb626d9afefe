#pragma once
// The strip along the bottom edge, always shown: the two tabs that open, switch and close the
// bottom panel, and the right-aligned toggles of the browser, return-bus and master panels.

namespace plix::app {
struct DeviceChainContext;
}

namespace plix::device_chain::bottom_panel {

void tab_bar(const app::DeviceChainContext& app);

}  // namespace plix::device_chain::bottom_panel
