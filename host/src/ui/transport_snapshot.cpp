/*
 * Passes the transport between parts of the interface through one app memory entry; reading before
 * anything is published gives the defaults.
 */
#include "ui/transport_snapshot.hpp"

namespace plix::ui {

namespace {
ImGuiID transport_id() { return memory_id("frame_logic.transport_snapshot"); }
}  // namespace

TransportSnapshot published_transport(AppMemory& m) {
    if (auto* v = m.get_persisted<TransportSnapshot>(transport_id())) return *v;
    return {};
}
void publish(AppMemory& m, const TransportSnapshot& v) { m.insert_persisted(transport_id(), v); }

}  // namespace plix::ui
