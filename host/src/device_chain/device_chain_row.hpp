#pragma once
// The device chain of the bottom panel: the focused track's, return bus's or master's devices
// in one row.

namespace plix::app {
class PlixApp;
}

namespace plix::device_chain {

void device_chain_row(app::PlixApp& app);

}  // namespace plix::device_chain
