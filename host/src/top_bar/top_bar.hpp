#pragma once
// The row of controls along the top edge of the main window, drawn once per frame inside the
// 44-point top panel: transport, recording, the song position, tempo, master volume, swing and
// groove, time signature, meter calibration, punch, the map windows, the project buttons, undo
// and redo, the view switch, the computer keyboard, MIDI learn and mappings, the key map,
// Settings and About. In a window too narrow for the whole row, its last groups wait behind one
// button at the row's end whose pop-up holds them.

#include "model/arrangement.hpp"
#include "model/track.hpp"

#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plix::app {
struct TopBarContext;
}
namespace plix::project {
struct TrackState;
}

namespace plix::top_bar {

void show(const app::TopBarContext& app);

// A framed text button at least 44.8 by 28 points, grey 11-point text, with its tooltip.
bool labelled_button(const char* label, const char* tooltip);
// 6 points, a 1 by 28 point line, 6 points.
void group_separator();

// "{bar:>3} : {beat} : {tick:03}" of the published transport; a negative bar index means the
// engine has none and the bar comes from the beats; a packed signature of 0 in its upper half
// falls back to `fallback_numerator`.
std::string position_text(std::int32_t bar_index, double beats, std::uint32_t packed_time_signature,
                          std::uint8_t fallback_numerator);

// What a recording on the track becomes: Bounce (audio) or Midi; Auto picks audio for the drum
// synthesizer only.
model::RecordMode effective_record_mode(const model::Track& track);



// The drop-down menus of the bar.
void meter_calibration_menu(const app::TopBarContext& app);
void groove_menu(const app::TopBarContext& app);
void denominator_menu(const app::TopBarContext& app);

}  // namespace plix::top_bar
