#pragma once
// The splash card over the whole window for the first three seconds of the run, fading out in
// its last half second. It measures elapsed monotonic time, so slow first frames shorten it
// rather than stretch it.

#include <chrono>
#include <optional>

namespace plix::app {

inline constexpr double splash_seconds = 3.0;

// The fade for `elapsed` seconds: 1 until 2.5, then (3 − e) × 2, within 0 to 1.
float splash_fade(double elapsed);

// Starts the clock on the first call; draws the splash while it lasts and asks for the next
// frame after 16 ms. True while shown.
bool draw_splash(std::optional<std::chrono::steady_clock::time_point>& started,
                 std::chrono::steady_clock::time_point now);

}  // namespace plix::app
