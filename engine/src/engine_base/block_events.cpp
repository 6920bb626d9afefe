#include "engine_base/block_events.hpp"

namespace plix::core {

namespace {
thread_local TransportSnapshot* t_transport = nullptr;
}  // namespace

TransportSnapshot& transport_snapshot() {
    static TransportSnapshot snapshot;
    return t_transport ? *t_transport : snapshot;
}

TransportSnapshot* current_transport() noexcept { return t_transport; }

TransportScope::TransportScope(TransportSnapshot* own) noexcept : previous_(t_transport) { t_transport = own; }
TransportScope::~TransportScope() { t_transport = previous_; }

}  // namespace plix::core
