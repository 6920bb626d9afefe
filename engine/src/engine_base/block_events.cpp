#include "engine_base/block_events.hpp"

namespace plix::core {

TransportSnapshot& transport_snapshot() {
    static TransportSnapshot snapshot;
    return snapshot;
}

}  // namespace plix::core
