// The program's pictures made from their SVG files: the logo's pixels at the sizes it is shown
// at, and a picture that cannot be made, which is painted by its stand-in and logged once.

#include "fake_textures.hpp"
#include "headless_ui.hpp"

#include "base/log.hpp"
#include "ui/svg_image.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string_view>
#include <tuple>

namespace plix::ui::test {
namespace {

// The rasteriser cannot be loaded again once unloaded; this program makes many pictures, so it
// keeps the library loaded throughout.
const SvgRasteriserHold keep_loaded;

struct Pixel {
    std::uint8_t r, g, b, a;
};
// The pixel under the logo's own coordinate (x, y), on its 64-unit grid.
Pixel at(const RgbaImage& image, float x, float y) {
    const auto px = static_cast<std::size_t>(x / 64 * image.width);
    const auto py = static_cast<std::size_t>(y / 64 * image.height);
    const std::uint8_t* p = &image.pixels[(py * image.width + px) * 4];
    return {p[0], p[1], p[2], p[3]};
}

TEST(SvgImage, TheLogoIsMadeAtEachSizeGreenOnItsRingDarkInsideAndClearOutside) {
    ASSERT_TRUE(keep_loaded.error().empty()) << keep_loaded.error();
    ASSERT_FALSE(logo_svg_bytes().empty()) << "the logo is included in the program";
    for (const std::uint32_t side : {36u, 72u, 120u}) {
        SCOPED_TRACE(side);
        auto image = rasterise_svg(logo_svg_bytes(), side, side);
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->width, side);
        EXPECT_EQ(image->height, side);
        ASSERT_EQ(image->pixels.size(), std::size_t{side} * side * 4);
        for (const auto& [x, y, what] : {std::tuple{32.0f, 5.0f, "the ring's top"}, {59.0f, 32.0f, "the ring's right"},
                                         {25.0f, 30.0f, "the letter's stem"}}) {
            const Pixel p = at(*image, x, y);
            EXPECT_GT(p.g, 170) << what;
            EXPECT_LT(p.r, 130) << what;
            EXPECT_GT(p.a, 200) << what;
        }
        const Pixel inside = at(*image, 46, 30);
        EXPECT_LT(inside.g, 60) << "the dark disc between the ring and the letter";
        EXPECT_EQ(inside.a, 255);
        EXPECT_EQ(at(*image, 0.5f, 0.5f).a, 0) << "the corner outside the disc";
    }
}

TEST(SvgImage, APictureThatCannotBeMadeIsPaintedByItsStandInAndLoggedOnce) {
    constexpr std::string_view broken = "<svg xmlns=\"http://www.w3.org/2000/svg\"><circle r=";
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(broken.data()), broken.size());
    EXPECT_FALSE(rasterise_svg(bytes, 36, 36));

    static constexpr float sizes[] = {36.0f};
    const SvgImage image{"bytes://broken.svg", bytes, sizes};
    HeadlessUi ui;
    ScopedFakeTextures textures(ui);
    log::Capture capture;
    int painted = 0;
    auto body = [&] {
        ImGui::Begin("w");
        draw_svg(image, ImVec2(10, 10), 36, [&](ImDrawList* dl, ImVec2 a, ImVec2 b) {
            EXPECT_FLOAT_EQ(b.x - a.x, 36);
            dl->AddRectFilled(a, b, IM_COL32(1, 2, 3, 255));
            ++painted;
        });
        ImGui::End();
    };
    ui.frame(body);
    ui.frame(body);
    EXPECT_EQ(painted, 2);
    EXPECT_TRUE(ui.has_colour(IM_COL32(1, 2, 3, 255)));
    EXPECT_TRUE(textures.store.uploads.empty());
    int lines = 0;
    for (const auto& line : capture.messages())
        if (line.starts_with("[UI] The image bytes://broken.svg could not be rasterised (")) {
            ++lines;
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        }
    EXPECT_EQ(lines, 1) << "one line, not one per frame";
}

}  // namespace
}  // namespace plix::ui::test
