#pragma once
// The font atlas's one-byte pixels, compressed by FontAtlas::release_upload_copy once the
// renderers hold them on the graphics side: a few megabytes, much of them the space between
// glyphs, that nothing reads until a renderer uploads the fonts again.

#include <cstddef>

namespace plix::ui {

class FontAtlas;

// Unpacks the pixels, for a renderer about to be made or to load the fonts again (the toolkit
// would otherwise build the atlas anew from fonts it no longer has). Nothing to do when they
// are unpacked.
void restore_font_pixels(FontAtlas& fonts);

// Bytes the packed pixels take; 0 while they are unpacked.
std::size_t packed_font_pixel_bytes(const FontAtlas& fonts);

}  // namespace plix::ui
