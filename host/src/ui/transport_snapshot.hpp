#pragma once
// The transport as the frame logic publishes it for the panels, once per frame, in the memory
// every window shares: panels that follow the playhead read it here without reaching up into the
// application.

#include "ui/app_memory.hpp"

namespace plix::ui {

struct TransportSnapshot {
    double beat = 0.0;
    float bpm = 0.0f;
    bool playing = false;
};
// 0, 0, stopped when nothing was published.
TransportSnapshot published_transport(AppMemory& memory);
void publish(AppMemory& memory, const TransportSnapshot& value);

}  // namespace plix::ui
