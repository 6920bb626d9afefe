#pragma once
// SVG images included in the program, turned into pixels once and drawn through the window's
// texture store. The rasteriser library (and the text and vector libraries it pulls in) weighs
// more than ten megabytes resident once it has drawn, for a handful of small pictures: it is
// loaded only while pictures are being made and unloaded after, and since it cannot be loaded a
// second time in one process, every size a picture is shown at is made in that one loading.

#include "base/result.hpp"

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plix::ui {

struct RgbaImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // straight-alpha RGBA, rows from the top
};

// Draws `svg` scaled to fit `width` x `height` pixels (centred, its proportions kept).
Result<RgbaImage> rasterise_svg(std::span<const std::uint8_t> svg, std::uint32_t width, std::uint32_t height);

// Keeps the rasteriser loaded while it lives, so that several pictures are made in one loading.
// When the last one goes the library is unloaded for good: later rasterisations fail.
class SvgRasteriserHold {
public:
    SvgRasteriserHold();
    ~SvgRasteriserHold();
    SvgRasteriserHold(const SvgRasteriserHold&) = delete;
    SvgRasteriserHold& operator=(const SvgRasteriserHold&) = delete;
    // Why the library could not be loaded; empty when it is.
    const std::string& error() const { return error_; }

private:
    std::string error_;
};

// An image included in the program, registered under `uri`, shown at the square sizes `sizes`
// (points): all of them are made the first time any is needed.
struct SvgImage {
    std::string_view uri;
    std::span<const std::uint8_t> bytes;
    std::span<const float> sizes;
};

// The texture of `image` at `points` square, uploaded to the current window's texture store on
// first need. Its pixels are made at the display scale of the first need, and stay those: the
// rasteriser is gone afterwards, so a window on a display of another scale draws them scaled.
// None without a store, or when the image could not be made (logged once per image).
std::optional<ImTextureID> svg_texture(const SvgImage& image, float points);

// Paints `image` over the square at `min`, `points` on a side; where no texture can be had,
// `stand_in` paints that square instead.
void draw_svg(const SvgImage& image, ImVec2 min, float points,
              const std::function<void(ImDrawList*, ImVec2 min, ImVec2 max)>& stand_in);

// The program's logo.
inline constexpr std::string_view logo_uri = "bytes://../../assets/logo.svg";
const SvgImage& logo_image();
// The logo file's bytes, included in the program when it is built.
std::span<const std::uint8_t> logo_svg_bytes();

}  // namespace plix::ui
