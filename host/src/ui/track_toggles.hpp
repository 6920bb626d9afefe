#pragma once
// The colours of a track's mute, solo and record-arm toggles, one set for every header that
// shows them (the clip launcher's and the timeline's), so that a muted track looks muted in both.
// Each letter reads at 4.5:1 or better on its face, on or off.

#include "ui/color.hpp"

namespace plix::ui::track_toggles {

struct Colours {
    ImU32 fill_on, fill_off, text_on, text_off;
};

inline constexpr Colours mute{rgb(0xC8, 0x8C, 0x1E), rgb(0x37, 0x32, 0x23), rgb(0x1E, 0x1A, 0x10), rgb(0xC8, 0xAA, 0x3C)};
inline constexpr Colours solo{rgb(0x1E, 0x82, 0x32), rgb(0x1E, 0x37, 0x23), rgb(0xFF, 0xFF, 0xFF), rgb(0x46, 0xC8, 0x64)};
inline constexpr Colours arm{rgb(0xA0, 0x1E, 0x1E), rgb(0x37, 0x1C, 0x1C), rgb(0xFF, 0xB4, 0xB4), rgb(0xDC, 0x6C, 0x6C)};

}  // namespace plix::ui::track_toggles
