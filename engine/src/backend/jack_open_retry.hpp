#pragma once
// Opening a JACK client while the server is busy: a server that is still taking a client that
// just left off its graph (a workstation quit and started again at once, on a loaded machine)
// answers an open with a server error that a moment later it would not give. The open is tried
// again a few times before the engine falls back to another host; a missing server
// (`JackServerFailed`) and every other refusal are answered at once.

#include <jack/jack.h>

#include <chrono>
#include <span>

namespace plix::backend::jack {

// Nearly eight seconds in all: a loaded machine's server can take seconds to let a quitting
// client go, and giving up sooner leaves the workstation without sound.
inline constexpr std::chrono::milliseconds open_retry_waits[] = {
    std::chrono::milliseconds(250), std::chrono::milliseconds(500), std::chrono::milliseconds(1000),
    std::chrono::milliseconds(2000), std::chrono::milliseconds(4000)};

inline bool worth_another_open(jack_status_t status) {
    return (status & JackServerError) != 0 && (status & JackServerFailed) == 0;
}

// `open(status)` makes one attempt; `sleep(wait)` waits between two. The last status is left in
// `status`.
template <class Open, class Sleep>
jack_client_t* open_retrying(Open&& open, Sleep&& sleep, jack_status_t& status,
                             std::span<const std::chrono::milliseconds> waits = open_retry_waits) {
    for (std::size_t attempt = 0;; ++attempt) {
        status = jack_status_t{};
        if (jack_client_t* client = open(status)) return client;
        if (attempt >= waits.size() || !worth_another_open(status)) return nullptr;
        sleep(waits[attempt]);
    }
}

}  // namespace plix::backend::jack
