// The atlas's pixels packed away while no renderer reads them, and brought back as they were.

#include "headless_ui.hpp"

#include "ui/fonts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace plix::ui {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes atlas_pixels(ImFontAtlas* atlas) {
    if (!atlas->TexPixelsAlpha8) return {};
    return Bytes(atlas->TexPixelsAlpha8,
                 atlas->TexPixelsAlpha8 + static_cast<std::size_t>(atlas->TexWidth) * static_cast<std::size_t>(atlas->TexHeight));
}

// Once the renderers hold the atlas, its pixels are packed into a fraction of their room and
// unpacked unchanged for a renderer that uploads them again; the next build makes them anew.
TEST(FontAtlasPixels, PackedOnceUploadedAndUnpackedUnchangedForTheNextUpload) {
    test::HeadlessUi ui;
    FontAtlas& fonts = ui.shared().fonts;
    ImFontAtlas* atlas = fonts.atlas();
    const Bytes built = atlas_pixels(atlas);
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(fonts.packed_pixel_bytes(), 0u);

    fonts.release_upload_copy();
    EXPECT_EQ(atlas->TexPixelsAlpha8, nullptr);
    EXPECT_EQ(atlas->TexPixelsRGBA32, nullptr);
    EXPECT_GT(fonts.packed_pixel_bytes(), 0u);
    EXPECT_LT(fonts.packed_pixel_bytes(), built.size() / 2) << "of " << built.size();
    fonts.release_upload_copy();  // a frame later: nothing more to pack
    EXPECT_EQ(atlas->TexPixelsAlpha8, nullptr);

    fonts.restore_pixels();
    EXPECT_EQ(atlas_pixels(atlas), built);
    EXPECT_EQ(fonts.packed_pixel_bytes(), 0u);
    fonts.restore_pixels();  // already there
    EXPECT_EQ(atlas_pixels(atlas), built);
    // The toolkit's back ends ask the atlas for its pixels: they are the built ones, not a build
    // from fonts the atlas no longer has.
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas->GetTexDataAsAlpha8(&pixels, &w, &h);
    EXPECT_EQ(Bytes(pixels, pixels + built.size()), built);

    // Packed, then rebuilt at another zoom: the new pixels stand, and nothing packed is left.
    fonts.release_upload_copy();
    fonts.set_zoom(1.25f);
    ASSERT_TRUE(fonts.rebuild_if_needed());
    EXPECT_NE(atlas->TexPixelsAlpha8, nullptr);
    EXPECT_EQ(fonts.packed_pixel_bytes(), 0u);
    fonts.restore_pixels();
    EXPECT_NE(atlas_pixels(atlas), built);
}

}  // namespace
}  // namespace plix::ui
