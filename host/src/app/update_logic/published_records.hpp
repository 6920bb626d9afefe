#pragma once
// Records the frame logic publishes for the panels in the memory every window shares, each
// replacing the last: the engine's sample rate, the project's tempo and the transport. A panel
// reads them here without reaching the frame logic's own state.

#include "ui/transport_snapshot.hpp"

namespace plix::ui {
class AppMemory;
}

namespace plix::update_logic {

struct EngineSampleRate {
    float hz = 48000.0f;
};
struct ProjectTempo {
    float bpm = 120.0f;
};
using TransportSnapshot = ui::TransportSnapshot;
using ui::published_transport;
using ui::publish;
EngineSampleRate published_sample_rate(ui::AppMemory& memory);  // 48000 when absent
ProjectTempo published_tempo(ui::AppMemory& memory);            // 120 when absent; below 1 read as 1
void publish(ui::AppMemory& memory, const EngineSampleRate& value);
void publish(ui::AppMemory& memory, const ProjectTempo& value);

}  // namespace plix::update_logic
