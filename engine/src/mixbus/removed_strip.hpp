#pragma once
// Room for a removed track's mix-bus strip, made by the sender of the removal: the strip moves
// into it and leaves the audio thread with the message, instead of its storage being freed there.
// Only the mix bus knows the strip; the command holds the room through this pointer.

#include <memory>

namespace plix::mixbus {

struct RemovedStrip;
struct RemovedStripDeleter {
    void operator()(RemovedStrip* room) const;
};
using RemovedStripPtr = std::unique_ptr<RemovedStrip, RemovedStripDeleter>;

// Off the audio thread.
RemovedStripPtr make_removed_strip_room();

}  // namespace plix::mixbus
