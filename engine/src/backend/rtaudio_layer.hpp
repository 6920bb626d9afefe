#pragma once
// How the RtAudio layer hands RtAudio's error reports to the open output stream. Kept free of
// RtAudio's header so that the routing can be checked without a sound card.

#include "backend/device_layer.hpp"

#include <string>

namespace plix::backend::rtaudio {

enum class ReportKind { debug_warning, warning, error };

// Passes one report to the stream's error callback. RtAudio's ALSA output thread reports a failed
// write (an unplugged device) as a warning, so warnings go through too, but only while the stream
// is live (open or running): RtAudio also warns while probing devices and while a stream is torn
// down, and neither is a reason to rebuild. Debug warnings are diagnostics only and never go.
void route_report(ReportKind kind, const std::string& text, bool stream_live, const DeviceErrorCallback& sink);

}  // namespace plix::backend::rtaudio
