#include "master_panel/console_sections.hpp"

#include "audio_engine/audio_engine.hpp"
#include "master_panel/console_strips.hpp"
#include "master_panel/top_bar.hpp"

namespace plix::master_panel {

void ConsoleSections::header(const app::LoudnessReading& reading, app::MasterConsoleState& console,
                             app::ConsoleLayoutFlags& flags) {
    console_top_bar(reading, console, app_.document.state.master_console, flags);
}

void ConsoleSections::strip_row(const app::ConsoleRowInputs&) {
    const auto* engine = app_.engine_link.engine.get();
    console::StripRequests requests;
    console::strips_pane(app_, engine ? engine->track_meters.get() : nullptr, requests);
    if (docked_) console::answer_requests(app_, requests);
}

}  // namespace plix::master_panel
