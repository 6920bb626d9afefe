#pragma once
// The track requests the launcher, the timeline and the browser leave in one-shot slots of the
// application, carried out once per frame in a fixed order: delete, duplicate, freeze, the live
// bounces, opening the sound-generation window. Every slot is empty afterwards, so a request
// that fails its checks is never retried.

#include "model/fx_slots.hpp"
#include "settings/key_bindings.hpp"

#include <cstddef>
#include <vector>

namespace plix::app {
class PlixApp;
}

namespace plix::app::update_logic {

void run_track_requests(app::PlixApp& app);

// The launch keys after track `removed` went: its keys go, those of later tracks move down one.
settings::ClipLaunchBindings renumber_launch_keys(const settings::ClipLaunchBindings& keys, std::size_t removed);

// Takes a track out (undo entry, engine command, launch keys, selection); false when none is there.
bool delete_track_job(app::PlixApp& app, std::size_t index);
// Appends "{name} (Copy)"; a plug-in instrument is made on a worker, which completes the copy in
// the engine. False when there is no such track.
bool duplicate_track_job(app::PlixApp& app, std::size_t source);

}  // namespace plix::app::update_logic
