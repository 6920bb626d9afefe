#pragma once
// One font atlas shared by every window's toolkit context: the proportional text font with the
// icon font merged into it (so icon code points in ordinary text are drawn as icons), its bold
// cut with the same icons when the system has that file, and the monospace font without icons,
// each at the sizes the panels use. The atlas is built for the
// current zoom and rebuilt between frames when the zoom changes.

#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plix::ui {

// The glyph a face of the atlas has for `c`; null when it has none (its fallback is not taken
// for one). What ImFont::FindGlyphNoFallback tells for a face whose lookup tables run to its last
// code point: those of the atlas end before the replacement character, their fallback glyph.
const ImFontGlyph* find_glyph(const ImFont* font, ImWchar c);

// Bold falls back to the proportional face when the bold file is missing (see `has_bold`).
enum class FontFamily { Proportional, Monospace, Bold };

class FontAtlas {
public:
    static constexpr std::array<float, 6> sizes = {10, 11, 12, 14, 16, 20};
    static constexpr float default_size = 14;

    explicit FontAtlas(float display_scale = 1.0f);
    ~FontAtlas();
    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;

    ImFontAtlas* atlas() { return atlas_.get(); }

    float zoom() const { return wanted_zoom_; }
    void set_zoom(float zoom) { wanted_zoom_ = zoom; }
    // Builds the atlas when it is missing or its zoom is stale. Returns true when it was rebuilt,
    // so the renderers upload the texture again. Never call inside a frame.
    bool rebuild_if_needed();
    float built_zoom() const { return built_zoom_; }
    // Frees the four-byte copy of the atlas that a renderer uploading four bytes a pixel had made
    // (four times the atlas's size) and packs the one-byte pixels, much of them the space between
    // glyphs, which nothing reads until a renderer uploads the fonts again.
    void release_upload_copy();
    // Unpacks the pixels, for a renderer about to be made or to load the fonts again (the toolkit
    // would otherwise build the atlas anew from fonts it no longer has). Nothing to do when they
    // are unpacked.
    void restore_pixels();
    // Bytes the packed pixels take; 0 while they are unpacked.
    std::size_t packed_pixel_bytes() const { return packed_pixels_.size(); }

    // The font of the nearest size at or above `size` points (the largest when above all).
    ImFont* font(float size, FontFamily family = FontFamily::Proportional) const;
    ImFont* default_font() const { return font(default_size); }
    bool has_icons() const { return has_icons_; }
    bool has_text_fonts() const { return has_text_fonts_; }
    // Whether a bold face of its own is in the atlas; without it bold text is drawn by hand.
    bool has_bold() const { return has_bold_; }
    // The bold face's file, read at the next build; an empty or missing path leaves it out.
    void set_bold_path(std::string path);

private:
    std::unique_ptr<ImFontAtlas> atlas_;
    float display_scale_ = 1.0f;
    float wanted_zoom_ = 1.0f;
    float built_zoom_ = 0.0f;
    std::array<ImFont*, sizes.size()> proportional_{};
    std::array<ImFont*, sizes.size()> monospace_{};
    std::array<ImFont*, sizes.size()> bold_{};
    std::string bold_path_;
    std::vector<std::uint8_t> packed_pixels_;
    bool has_icons_ = false;
    bool has_text_fonts_ = false;
    bool has_bold_ = false;
};

// The icon font's bytes embedded at build time; null when the build found no icon font.
const unsigned char* icon_font_bytes();
std::size_t icon_font_byte_count();

}  // namespace plix::ui
