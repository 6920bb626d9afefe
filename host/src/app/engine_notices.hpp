#pragma once
// The window's notices while it runs without an engine, for the host the engine is started on.

#include <optional>
#include <string>

namespace plix::app {

// With the JACK server named as the audio host, the engine missing is the server missing: both
// notices say so, where the ones without the flag speak of a device.
std::string no_engine_notice(const std::optional<std::string>& reason, bool jack_server);
std::string reconnecting_notice(const std::optional<std::string>& reason, bool jack_server);

}  // namespace plix::app
