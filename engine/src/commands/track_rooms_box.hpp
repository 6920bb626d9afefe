#pragma once
// The boxed room for new tracks that the commands adding tracks carry, without its contents: a
// command record that holds the box need not compile the mix bus.

#include <memory>

namespace plix::commands {

struct TrackRooms;
struct TrackRoomsDelete {
    void operator()(TrackRooms* rooms) const;
};
using TrackRoomsBox = std::unique_ptr<TrackRooms, TrackRoomsDelete>;

}  // namespace plix::commands
