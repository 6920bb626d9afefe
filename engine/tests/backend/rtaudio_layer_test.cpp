/*
 * Feeds a table of backend reports through route_report into a real DeviceOutputCallback and
 * checks, by the shared rebuild flag and the captured log, that a warning asks for a rebuild when
 * it tells of a lost device on a live stream, while an error does so even with no live stream.
 */
#include "backend/device_output.hpp"
#include "backend/rtaudio_layer.hpp"
#include "base/log.hpp"

#include <gtest/gtest.h>

namespace plix::backend {
namespace {

// Gives the callback a processor to own; the test renders no audio, so its output is never heard
// or checked.
class Silence : public BlockProcessor {
public:
    void process_block(std::span<const float>, std::span<float> output) noexcept override {
        for (float& s : output) s = 0.0f;
    }
};

TEST(RtAudioLayer, StreamWarningsReachTheRebuildRequestOnlyWhileTheStreamIsLive) {
    using rtaudio::ReportKind;
    const std::string unplugged = "RtApiAlsa::callbackEvent: audio write error, No such device.";
    struct Case {
        ReportKind kind;
        std::string text;
        bool live;
        bool rebuild;
    } cases[] = {
        {ReportKind::warning, unplugged, true, true},
        {ReportKind::warning, "RtApiAlsa::callbackEvent: audio write error, underrun.", true, false},
        {ReportKind::warning, "RtApiAlsa::getDeviceInfo: snd_pcm_open error for device (hw:1,0), busy.", false,
         false},
        {ReportKind::warning, unplugged, false, false},  // our stream is being torn down
        {ReportKind::debug_warning, unplugged, true, false},
        {ReportKind::error, "RtApiAlsa::startStream: error preparing pcm device.", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        log::Capture cap;
        // Flag, log capture and callback are new for each case, so a rebuild asked for by one row
        // cannot show up in the next.
        auto rebuild = std::make_shared<std::atomic<bool>>(false);
        DeviceOutputCallback cb(std::make_unique<Silence>(), 0, rebuild);
        rtaudio::route_report(c.kind, c.text, c.live, [&](const std::string& t) { cb.on_error(t); });
        EXPECT_EQ(rebuild->load(), c.rebuild);
        EXPECT_EQ(cap.contains("an error occurred on stream: " + c.text), c.rebuild);
    }
    rtaudio::route_report(ReportKind::error, unplugged, true, DeviceErrorCallback{});  // no sink: ignored
}

}  // namespace
}  // namespace plix::backend
