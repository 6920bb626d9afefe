#pragma once
// A return bus made by the sender of its addition, and room for one leaving by the sender of its
// removal: the audio thread only moves the bus in or out, and what it held leaves with the
// message instead of being allocated or freed there. Only the mix bus knows the record; the
// commands hold it through this pointer.

#include <cstdint>
#include <memory>
#include <string>

namespace plix::mixbus {

struct ReturnBusRoom;
struct ReturnBusRoomDeleter {
    void operator()(ReturnBusRoom* room) const;
};
using ReturnBusRoomPtr = std::unique_ptr<ReturnBusRoom, ReturnBusRoomDeleter>;

// Off the audio thread: a whole bus for a mix bus running at `sample_rate` with blocks of
// `block_values` values, and an empty room for a removal.
ReturnBusRoomPtr make_return_bus_room(std::string name, std::uint32_t sample_rate, std::uint64_t block_values);
ReturnBusRoomPtr make_removed_return_bus_room();

}  // namespace plix::mixbus
