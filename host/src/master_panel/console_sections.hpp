#pragma once
// The master section's contents of the expanded console's regions, for one frame: the top bar in
// the header, the analyzers, the strip pane, and the row of monitor, loudness-target, reference
// and export sections; after the last, the export section's request is handed to the export
// window. The docked console acts on what its strips ask for (a device view);
// a detached one leaves that to the main window.

#include "app/loudness_readouts.hpp"
#include "app/master_panel_context.hpp"

namespace plix::master_panel {

class ConsoleSections final : public app::MasterConsoleSections {
public:
    ConsoleSections(const app::MasterPanelContext& app, bool docked) : app_(app), docked_(docked) {}
    void header(const app::LoudnessReading& reading, app::MasterConsoleState& console, app::ConsoleLayoutFlags& flags) override;
    void analyzer_row(const app::ConsoleRowInputs& in, float height) override;
    void strip_row(const app::ConsoleRowInputs& in) override;
    void bottom_row(const app::ConsoleRowInputs& in, float height) override;

private:
    const app::MasterPanelContext& app_;
    bool docked_;
};

}  // namespace plix::master_panel
