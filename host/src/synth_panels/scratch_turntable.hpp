#pragma once
// The scratch deck's turntable: a vertical jog strip that scrubs the deck live (and feeds the
// gesture recorder), and beside it a platter that turns with the deck's playhead, or with the
// jog while the playhead stands still, showing the sample window, the active slot and the jog.

#include "synth_panels/scratch_deck_panel.hpp"

#include <cstdint>
#include <map>
#include <optional>

namespace plix::synth_panels::scratch_deck {

inline constexpr std::uint32_t anchor_param = 1;
inline constexpr std::uint32_t range_param = 2;
inline constexpr std::uint32_t active_slot_param = 9;
inline constexpr std::uint32_t jog_param = 11;
inline constexpr std::uint32_t jog_touched_param = 12;

// The jog value for a pointer `dy` points below the strip's centre (negative: above) on a strip
// of height `h`; Shift scrubs five times finer.
float jog_from_pointer(float dy, float h, bool fine);

// How far the platter turns this frame, in radians: with the playhead when it moved (the short
// way round a wrap), else with the jog. `last` is the playhead of the previous frame.
float platter_step(float u, std::optional<float> last, float jog, float dt);

// The jog strip and the platter; `jog` is the live jog value the trim strip keeps.
void turntable(float& jog, DeckContext& ctx, float z, float available_height);

}  // namespace plix::synth_panels::scratch_deck
