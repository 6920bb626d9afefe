#pragma once
// The picture the image synthesizer plays: reading a picture file's size from its header, decoding
// it to straight-alpha RGBA, its content hash, and the one load operation that the IMAGE card, the
// project loader and the AI image assistant share. A picture is outside input: the limits are
// checked against what the header declares before a single pixel is decoded, and it is decoded
// once for both the engine and the preview.

#include "app/ai_interfaces.hpp"
#include "base/result.hpp"
#include "base/uuid.hpp"
#include "commands/command_channel.hpp"
#include "ui/app_memory.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plix::synth_panels {

inline constexpr std::size_t iris_max_file_bytes = 67'108'864;
inline constexpr std::uint64_t iris_max_pixels = 16'000'000;

// 8-bit RGBA, straight alpha, rows from the top.
struct IrisRgba {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// The size a picture declares, read from its header alone.
struct IrisImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Recognises the format from the content (PNG, JPEG, GIF, BMP, TGA, TIFF, WebP, ICO, QOI and the
// other formats the bundled decoder knows) and reads the declared size.
Result<IrisImageSize> iris_image_size(std::span<const std::uint8_t> bytes);
// Checks the declared size against the limits, then decodes. Errors are the load's texts.
Result<IrisRgba> decode_iris_image(std::span<const std::uint8_t> bytes);

// The project's own readers of the two formats the packaged decoders lack.
Result<IrisImageSize> qoi_size(std::span<const std::uint8_t> bytes);
Result<IrisRgba> decode_qoi(std::span<const std::uint8_t> bytes);
Result<IrisImageSize> ico_size(std::span<const std::uint8_t> bytes);
Result<IrisRgba> decode_ico(std::span<const std::uint8_t> bytes);

// SipHash-1-3 with a zero key over the byte count (64-bit little-endian) and then the bytes.
std::uint64_t iris_content_hash(std::span<const std::uint8_t> bytes);
// 16 lower-case hexadecimal digits.
std::string iris_hash_text(std::uint64_t hash);

// Every allocation the bundled picture decoder asks for goes through this hook first (none: no
// hook); a test watches the sizes.
using DecoderAllocationHook = std::function<void(std::size_t bytes)>;
void set_decoder_allocation_hook(DecoderAllocationHook hook);

// The preview drawn in the IMAGE card, with the picture's own size for the card's aspect ratio:
// the picture reduced to at most `preview_texture_side` pixels along its longer side for a
// renderer's texture, and to at most `preview_cells` cells for painting where there is none.
// Both straight alpha, rows from the top.
struct IrisPreview {
    std::string name;  // iris_texture_name
    std::uint32_t width = 0, height = 0;                // of the picture
    std::uint32_t cells_x = 0, cells_y = 0;             // of `cells`
    std::vector<std::uint8_t> cells;                    // RGBA
    std::uint32_t pixels_x = 0, pixels_y = 0;           // of `pixels`
    std::vector<std::uint8_t> pixels;                   // RGBA
};
inline constexpr std::uint32_t preview_cells = 96;
inline constexpr std::uint32_t preview_texture_side = 1024;
IrisPreview make_iris_preview(const IrisRgba& picture, std::string name);

struct IrisImageCacheEntry {
    std::shared_ptr<const IrisPreview> texture;
    std::string path;
    std::string content_hash;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

// The two position cells that the engine moves while it renders, head A then head B.
struct IrisScanHeadHandle {
    std::shared_ptr<std::atomic<float>> head_a;
    std::shared_ptr<std::atomic<float>> head_b;
    float position(int head) const;
};

// What the panel keeps of a track is found by the track's identity, so that it stays with the
// track wherever the track list puts it; the track's index only addresses the engine.
ImGuiID iris_image_cache_key(const Uuid& track);
ImGuiID iris_load_error_key(const Uuid& track);
ImGuiID iris_scan_heads_key(const Uuid& track);
// "iris_image_{track id}_{hash}": a preview's texture in the renderer.
std::string iris_texture_name(const Uuid& track, std::string_view content_hash);

const IrisImageCacheEntry* iris_image_cache(ui::AppMemory& memory, const Uuid& track);
const std::string* iris_load_error(ui::AppMemory& memory, const Uuid& track);
void set_iris_load_error(ui::AppMemory& memory, const Uuid& track, std::string text);

// Checks, decodes and hashes the picture, hands it to the engine and records it for the panel.
// The first failing step returns its text and leaves the track's entry as it was; a picture the
// engine did not take is not shown either.
Status load_iris_image_texture(ui::AppMemory& memory, commands::CommandSender& command_tx, std::uint64_t track,
                               const Uuid& track_id, std::vector<std::uint8_t> bytes, std::string path);

// The same operation for the two callers that name the track otherwise: the AI image assistant
// (its target is the track index in decimal) and the project loader (the path as the project
// stores it, so that saving again keeps the reference the file had).
std::shared_ptr<app::ai::IrisImageLoader> make_iris_image_loader(ui::AppMemory& memory, commands::CommandSender& command_tx);

// Offers the clear command and forgets the track's picture.
void clear_iris_image(ui::AppMemory& memory, commands::CommandSender& command_tx, std::uint64_t track,
                      const Uuid& track_id);

// The scan-head cells without ever waiting: one request per track is outstanding at a time, its
// reply is looked at once per frame, and a stored handle is asked for again only once the
// instrument that moved its cells is gone.
void poll_iris_scan_heads(ui::AppMemory& memory, commands::CommandSender& command_tx, std::uint64_t track,
                          const Uuid& track_id);

}  // namespace plix::synth_panels
