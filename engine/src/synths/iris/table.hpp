#pragma once
// What the image synthesizer's baker and voices share: the decoded picture, the baked table set
// (frames x partials of frequency, amplitude and stereo position, one tilt per frame) and the
// message record a picture travels in. Pictures and table sets are immutable once made and shared
// by reference count between the instrument, the baker and the collector.

#include "commands/areas/instrument_state.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plix::synths::iris {

// 8-bit RGBA rows from the top row; pixel (x, y) starts at byte (y * width + x) * 4.
struct IrisImage {
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct IrisTables {
    std::vector<float> freqs;  // Hz; entry k + c * n_partials
    std::vector<float> amps;   // 0..1
    std::vector<float> tilt;   // one per frame, -1..1
    std::vector<float> pans;   // -1 left .. +1 right
    size_t n_frames = 0;
    size_t n_partials = 0;
    uint32_t width = 0;
    uint32_t height = 0;

    // One silent partial at 440 Hz: the table set without a picture.
    static IrisTables empty();
};

using TablesPtr = std::shared_ptr<const IrisTables>;
using ImagePtr = std::shared_ptr<const IrisImage>;

// The picture of `EngineCommand::SetImageSynthImage`: its file path, content hash and pixels.
// The instrument swaps the picture it replaces back into the message, which leaves the audio
// thread with it.
struct IrisPictureMessage final : commands::ImageSynthPicture {
    std::string path;
    std::string content_hash;
    ImagePtr image;
};

}  // namespace plix::synths::iris
