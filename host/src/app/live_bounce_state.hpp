#pragma once
// The live bounce the application runs, one at a time: the capture buffer it shares with the
// engine, the file the finished capture goes to, where it ends on the timeline, and the channel
// through which the writer thread hands back the new asset.

#include "engine_base/capture_buffer.hpp"
#include "export_jobs/export_jobs.hpp"
#include "rt/channel.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::app {

struct LiveBounceState {
    bool active = false;
    commands::SharedCaptureBuffer buffer;
    std::optional<std::filesystem::path> path;
    std::uint64_t end_sample = 0;
    // The new track's name ("Bounce of …") and where its material starts on the timeline.
    std::string label;
    std::uint64_t start_sample = 0;
    // Buffers of cancelled bounces, held until the engine has dropped its handle, so that the
    // last reference (and with it the free) never falls to the audio thread.
    std::vector<commands::SharedCaptureBuffer> retired;
    std::pair<rt::Sender<export_jobs::LiveBounceResult>, rt::Receiver<export_jobs::LiveBounceResult>> results =
        rt::unbounded<export_jobs::LiveBounceResult>();
};

}  // namespace plix::app
