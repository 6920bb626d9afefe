#pragma once
// Renders the instruments of one buffer: every track whose instrument_feed flag is set becomes a
// job on its buffer A with its block events, parameter changes and the two further lists, run on
// the worker pool or, in serial mode, one after another on the audio thread.

#include "pool/rt_thread_pool.hpp"

#include <cstddef>

namespace plix::core {

struct AudioCallbackState;

pool::BatchReport render_instruments(AudioCallbackState& state, size_t frames, size_t track_count);

}  // namespace plix::core
