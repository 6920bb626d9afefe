#pragma once
// The image synthesizer's patch. The project file keeps it as compact JSON text inside the
// track's plugin_state; the engine's image synthesizer reads and writes the same text.

#include "base/result.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace plix::model {

enum class IrisYMapping : std::uint8_t { Log, Linear, HarmonicSnap };
enum class ScanHeadMode : std::uint8_t { Linear, PingPong, Spiral };

struct IrisScanHeadParams {
    bool enabled = false;
    float rate_hz = 1.0f;
    float offset = 0.0f;
    ScanHeadMode mode = ScanHeadMode::Linear;
    bool loop_enabled = true;
    float level = 1.0f;

    // A head object that is present but empty. A patch lacking a head key gets
    // default_head_a() or default_head_b() instead.
    static IrisScanHeadParams make_default() { return {}; }
    static IrisScanHeadParams default_head_a();
    static IrisScanHeadParams default_head_b();
    bool operator==(const IrisScanHeadParams&) const = default;
};

struct IrisParams {
    std::uint32_t schema_version = 1;
    std::string image_path;  // absolute, or a bare file name inside the project's images folder
    std::string image_content_hash;
    std::uint32_t image_width = 0;
    std::uint32_t image_height = 0;
    float freq_min_hz = 55.0f;
    float freq_max_hz = 8000.0f;
    IrisYMapping y_mapping_mode = IrisYMapping::Log;
    std::uint8_t scale_index = 0;
    std::uint8_t scale_root = 0;
    std::uint16_t partial_count = 96;
    float amplitude_gamma = 1.0f;
    float noise_floor = 0.02f;
    float green_tilt_amount = 0.0f;
    float green_tilt_polarity = 1.0f;
    float blue_width_amount = 0.0f;
    float blue_width_base = 0.5f;
    IrisScanHeadParams head_a = IrisScanHeadParams::default_head_a();
    IrisScanHeadParams head_b = IrisScanHeadParams::default_head_b();
    float head_mix = 0.0f;
    float amp_attack_ms = 5.0f;
    float amp_decay_ms = 200.0f;
    float amp_sustain = 0.7f;
    float amp_release_ms = 300.0f;
    std::uint8_t polyphony = 8;
    float master_gain = 0.8f;

    static IrisParams make_default() { return {}; }
    bool operator==(const IrisParams&) const = default;
};

inline IrisScanHeadParams IrisScanHeadParams::default_head_a() {
    IrisScanHeadParams h;
    h.enabled = true;
    return h;
}

inline IrisScanHeadParams IrisScanHeadParams::default_head_b() {
    IrisScanHeadParams h;
    h.enabled = false;
    h.offset = 0.5f;
    h.level = 0.7f;
    return h;
}

// True for a single plain file-name component: not empty, not "." or "..", and without a
// path separator or NUL. Stored names that a loader joins to a project folder must be this.
bool is_plain_file_name(std::string_view name);

// The project's images folder: "{stem}_images" beside the project file.
std::filesystem::path images_dir_for(const std::filesystem::path& project_file);

// Where the picture of a patch is loaded from when the project at `project_file` is opened: an
// absolute path stands for itself; a relative one must be a plain file name and is taken from
// the images folder. An empty path is "no picture" and fails, as does any other relative path.
Result<std::filesystem::path> resolve_image_path(const std::filesystem::path& project_file,
                                                 std::string_view image_path);

}  // namespace plix::model
