#pragma once
// The live bounce of one arrangement or session clip: the engine plays the clip in real time and
// copies the track's output into a buffer reserved beforehand; once the playhead passes the end,
// a writer thread stores the audio as a pool asset and a file in the private staging folder, and
// a later frame turns each written asset into a new audio track.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace plix::app {
class PlixApp;
}

namespace plix::app::update_logic {

// The longest capture a bounce reserves room for, in seconds.
inline constexpr double longest_live_bounce_seconds = 3600.0;

// A new capture file `stem`.wav in `folder`, created empty, exclusively and without following
// links; taken names get "-2", "-3", … before the extension.
Result<std::filesystem::path> reserve_capture_file(const std::filesystem::path& folder, const std::string& stem);

// The requests: false when the request was refused (bad indices, no length, no file).
bool start_arrangement_live_bounce(app::PlixApp& app, std::size_t track, std::size_t clip);
bool start_session_live_bounce(app::PlixApp& app, std::size_t track, std::size_t slot);
// Ends a running bounce without writing anything.
void cancel_live_bounce(app::PlixApp& app);
// Once per frame: a running bounce whose playhead reached its end goes to the writer thread;
// buffers of cancelled bounces that the engine let go of are dropped.
void finish_live_bounce(app::PlixApp& app);
// Once per frame: each written bounce becomes a new audio track (session slot 0 and timeline).
void apply_bounce_results(app::PlixApp& app);

}  // namespace plix::app::update_logic
