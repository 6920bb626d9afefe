#pragma once
// The mixer strip drawn under every track header of the clip launcher: pan and trim, the level
// read-outs, the volume section with its meters, the loudness read-out, the send knobs and the
// track's effect list. Every edit lands in the track record at once and reaches the engine as one
// command per changed frame; volume, pan and trim leave one undo record per changed frame.

#include "model/fx_slots.hpp"
#include "model/project.hpp"
#include "devices/fx_rows.hpp"

#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plix::app {
struct SessionContext;
}
namespace plix::mixbus {
struct MeterTable;
}
namespace plix::project {
struct TrackState;
}

namespace plix::session::mixer {

inline constexpr float strip_width = 90.0f;
inline constexpr float section_height = 100.0f;
inline constexpr float scale_min_db = -48.0f;
inline constexpr float scale_max_db = 6.0f;

// The levels the strip shows for one track, read from the engine's meter table.
struct StripLevels {
    float peak_left = 0.0f;
    float peak_right = 0.0f;
    float rms_left = 0.0f;
    float rms_right = 0.0f;
    float integrated = -144.0f;  // LUFS
};
// No table: silence and -144 LUFS; a table without room for the track: silence and -inf.
StripLevels strip_levels(const mixbus::MeterTable* table, std::size_t track);

// What the project's metering mode adds to every metered level, in dB.
float display_offset(model::MeteringMode mode);

// The meter colour of a level in dB, shared by every meter of the window.
std::array<std::uint8_t, 3> meter_color(float db);
ImU32 meter_color_u32(float db);

// Read-out texts: "-∞" at -60 dB and below, else one decimal.
std::string level_text(float db);
// "C", "L{}" or "R{}" on a scale of 50.
std::string pan_text(float pan);
// "{}dB" with one decimal, or "-∞" at -60 dB and below.
std::string trim_text(float trim);
// "{} LUFS", or "-∞ LUFS" at -120 and below.
std::string lufs_text(float lufs);
// The peak read-out turns orange above -6 dB.
ImU32 peak_readout_colour(float peak_db);
// The fader's position in dB of a linear volume, and the volume of a position.
float volume_to_fader_db(float volume);
float fader_db_to_volume(float db);
// The volume fader's hover text for a fader value in dB.
std::string volume_hover_text(float db);

// The effect list's rows are the compact lists' rows every chain shares.
using devices::fx_row_colour;
using devices::fx_row_name;

// The row of two read-outs: fader gain and peak level, both in dB.
void level_readouts(float fader_db, float peak_db);
// One 5 x 100 meter bar at (left, top).
void meter_bar(ImDrawList* painter, float peak, float rms, float offset, float left, float top);
// The 90 x 100 volume section: scale, two meter bars and the vertical fader.
void volume_fader(app::SessionContext& app, std::size_t track, const StripLevels& levels, float offset);
// The track's insert effects with the "+ FX" menu.
void effect_list(app::SessionContext& app, std::size_t track);

}  // namespace plix::session::mixer
