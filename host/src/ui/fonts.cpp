#include "ui/fonts.hpp"

#include "base/log.hpp"
#include "ui/icons.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#ifndef PLIX_TEXT_FONT
#define PLIX_TEXT_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
#endif
#ifndef PLIX_MONO_FONT
#define PLIX_MONO_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
#endif
#ifndef PLIX_BOLD_FONT
#define PLIX_BOLD_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
#endif

namespace plix::ui {

namespace {

// Latin, Greek, Cyrillic, general punctuation, the super- and subscripts (of the chemistry
// synthesizer's formulas and the resonator's f0), arrows, mathematical and technical symbols,
// box drawing, geometric shapes, miscellaneous symbols and dingbats (the ticks, crosses and
// warning signs of the log-facing texts), the circle arrows, the block arrows of the settings
// window's buttons and the hexagon of the sequenced rows, and the replacement character that
// stands for the bytes of a file name that are not UTF-8.
const ImWchar text_ranges[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x206F, 0x2070, 0x209F, 0x2190, 0x21FF,
    0x2200, 0x22FF, 0x2300, 0x23FF, 0x2500, 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x27F0, 0x27FF,
    0x2B00, 0x2B24, 0xFFFD, 0xFFFD, 0,
};
// The icons the window draws: of the icon font's fifteen hundred only these go into the atlas,
// where each is held at every size of two faces. Every icon code point the sources name belongs
// here; a test reads the sources and tells of one missing.
constexpr char32_t drawn_icons[] = {
    0xE000, 0xE038, 0xE03E, 0xE058, 0xE094, 0xE098, 0xE0A0, 0xE0A2, 0xE0A6, 0xE0B4, 0xE0CE, 0xE136,
    0xE138, 0xE13A, 0xE13C, 0xE154, 0xE156, 0xE182, 0xE18A, 0xE196, 0xE19A, 0xE1CA, 0xE1CC, 0xE1D0,
    0xE1DC, 0xE1EE, 0xE208, 0xE20A, 0xE21E, 0xE228, 0xE248, 0xE24A, 0xE256, 0xE270, 0xE2A6, 0xE2C2,
    0xE2CA, 0xE2D8, 0xE2DC, 0xE2DE, 0xE2E2, 0xE2E4, 0xE2F0, 0xE2F6, 0xE2FA, 0xE30C, 0xE30E, 0xE310,
    0xE326, 0xE32A, 0xE32E, 0xE330, 0xE33C, 0xE340, 0xE3AE, 0xE3D0, 0xE3D4, 0xE3DA, 0xE3E2, 0xE3EE,
    0xE3F6, 0xE408, 0xE422, 0xE432, 0xE44A, 0xE45A, 0xE464, 0xE46A, 0xE46C, 0xE47C, 0xE492, 0xE4A6,
    0xE4D8, 0xE4E0, 0xE4F6, 0xE530, 0xE534, 0xE5D2, 0xE5D4, 0xE5DC, 0xE5DE, 0xE614, 0xE628, 0xE652,
    0xE680, 0xE6A2, 0xE6A6, 0xE6B6, 0xE6C8, 0xE6D2, 0xE6DE, 0xE6EC, 0xE70C, 0xE79E, 0xE802, 0xE946,
    0xE9C8, 0xE9F6, 0xE9FA, 0xEA20, 0xEA8A, 0xEA9A, 0xEA9C, 0xEA9E, 0xEAE0, 0xEAF0, 0xEB08, 0xEB7A,
    0xEC68, 0xEC8C, 0xEC8E, 0xECDE, 0xECE0, 0xED12,
};

// The drawn icons as the toolkit's ranges, neighbours joined.
const ImWchar* icon_ranges() {
    static const std::vector<ImWchar> ranges = [] {
        std::vector<ImWchar> out;
        for (char32_t c : drawn_icons) {
            const auto w = static_cast<ImWchar>(c);
            if (!out.empty() && out.back() + 1 == w) out.back() = w;
            else out.insert(out.end(), {w, w});
        }
        out.push_back(0);
        return out;
    }();
    return ranges.data();
}

// A face's file read whole; empty when it cannot be read.
std::vector<unsigned char> read_face(const std::string& path) {
    if (path.empty()) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The toolkit's two lookup tables of a face run to its highest code point, six bytes an entry:
// the replacement character U+FFFD alone took every face's to 65 534 entries, 7 MB for the 18
// faces. A code point past the tables' end is drawn as the face's fallback glyph, which is that
// very character: the tables end after the highest other one, and U+FFFD still draws itself.
void end_tables_before_the_fallback(ImFont* f) {
    if (!f || !f->FallbackGlyph || f->FallbackGlyph->Codepoint != IM_UNICODE_CODEPOINT_INVALID) return;
    unsigned top = 0;
    for (const ImFontGlyph& g : f->Glyphs)
        if (g.Codepoint != IM_UNICODE_CODEPOINT_INVALID) top = std::max(top, static_cast<unsigned>(g.Codepoint));
    const int size = static_cast<int>(top) + 1;
    if (size >= f->IndexLookup.Size || size > f->IndexAdvanceX.Size) return;
    ImVector<ImWchar> lookup;
    lookup.resize(size);
    std::copy(f->IndexLookup.Data, f->IndexLookup.Data + size, lookup.Data);
    ImVector<float> advance;
    advance.resize(size);
    std::copy(f->IndexAdvanceX.Data, f->IndexAdvanceX.Data + size, advance.Data);
    f->IndexLookup.swap(lookup);
    f->IndexAdvanceX.swap(advance);
}

std::size_t pixel_count(const ImFontAtlas& atlas) {
    return static_cast<std::size_t>(atlas.TexWidth) * static_cast<std::size_t>(atlas.TexHeight);
}

// The fastest level: the pixels are packed at every start and after every rebuild, and it
// already takes them to a fraction of their size.
std::vector<std::uint8_t> pack_pixels(const unsigned char* pixels, std::size_t size) {
    uLongf packed_size = compressBound(static_cast<uLong>(size));
    std::vector<std::uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, pixels, static_cast<uLong>(size), 1) != Z_OK) return {};
    packed.resize(packed_size);
    packed.shrink_to_fit();
    return packed;
}

}  // namespace

const ImFontGlyph* find_glyph(const ImFont* font, ImWchar c) {
    if (!font) return nullptr;
    if (const ImFontGlyph* g = font->FindGlyphNoFallback(c)) return g;
    // Past the end of the tables (see end_tables_before_the_fallback).
    const ImFontGlyph* fallback = font->FallbackGlyph;
    return fallback && fallback->Codepoint == c ? fallback : nullptr;
}

FontAtlas::FontAtlas(float display_scale)
    : atlas_(std::make_unique<ImFontAtlas>()), display_scale_(display_scale), bold_path_(PLIX_BOLD_FONT) {}

void FontAtlas::set_bold_path(std::string path) {
    bold_path_ = std::move(path);
    built_zoom_ = 0.0f;
}

FontAtlas::~FontAtlas() = default;

bool FontAtlas::rebuild_if_needed() {
    if (built_zoom_ == wanted_zoom_ && atlas_->IsBuilt()) return false;
    atlas_->Clear();
    packed_pixels_ = {};
    // The glyphs are packed into an atlas only as tall as they need: rounded up to a power of
    // two it was up to twice that, in the toolkit's copy and in the driver's.
    atlas_->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    // Each face's file is read once for all its sizes, and only while the atlas is built: the
    // glyphs are in the atlas's pixels afterwards.
    std::vector<unsigned char> text = read_face(PLIX_TEXT_FONT);
    std::vector<unsigned char> mono = read_face(PLIX_MONO_FONT);
    const bool text_fonts = !text.empty() && !mono.empty();
    const bool icons = icon_font_bytes() != nullptr && icon_font_byte_count() > 0;
    // The bold cut goes with the regular one only: beside the toolkit's own font it would set
    // headings in a face the rest of the window does not use.
    std::vector<unsigned char> bold_face = text_fonts ? read_face(bold_path_) : std::vector<unsigned char>{};
    const bool bold = !bold_face.empty();
    const auto add_face = [&](std::vector<unsigned char>& bytes, float px) {
        ImFontConfig cfg;
        cfg.FontDataOwnedByAtlas = false;  // the bytes above, for the one build
        cfg.OversampleH = 2;
        cfg.OversampleV = 1;
        return atlas_->AddFontFromMemoryTTF(bytes.data(), static_cast<int>(bytes.size()), px, &cfg, text_ranges);
    };
    const auto add_default = [&](float px) {
        ImFontConfig cfg;
        cfg.OversampleH = 2;
        cfg.OversampleV = 1;
        cfg.SizePixels = px;
        return atlas_->AddFontDefault(&cfg);
    };
    const auto merge_icons = [&](float px) {
        if (!icons) return;
        ImFontConfig merge;
        merge.MergeMode = true;
        merge.FontDataOwnedByAtlas = false;  // the bytes live in the program image
        merge.OversampleH = 2;
        merge.OversampleV = 1;
        merge.GlyphMinAdvanceX = px;
        atlas_->AddFontFromMemoryTTF(const_cast<unsigned char*>(icon_font_bytes()),
                                     static_cast<int>(icon_font_byte_count()), px, &merge, icon_ranges());
    };
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const float px = sizes[i] * wanted_zoom_ * display_scale_;
        proportional_[i] = text_fonts ? add_face(text, px) : add_default(px);
        merge_icons(px);
    }
    bold_.fill(nullptr);
    if (bold)
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const float px = sizes[i] * wanted_zoom_ * display_scale_;
            bold_[i] = add_face(bold_face, px);
            merge_icons(px);
        }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const float px = sizes[i] * wanted_zoom_ * display_scale_;
        monospace_[i] = text_fonts ? add_face(mono, px) : add_default(px);
    }
    if (!atlas_->Build()) {
        log::warn("[UI] Font atlas could not be built; using the toolkit's own font");
        atlas_->Clear();
        proportional_.fill(atlas_->AddFontDefault());
        monospace_ = proportional_;
        bold_.fill(nullptr);
        atlas_->Build();
    }
    // Without the icon font every icon written into a label would be drawn as the fallback "?":
    // the icon code points become empty glyphs of no width, so the label's words stand alone.
    if (!icons) {
        std::vector<ImFont*> faces(proportional_.begin(), proportional_.end());
        for (ImFont* f : bold_)
            if (f) faces.push_back(f);
        for (ImFont* f : faces) {
            if (!f || find_glyph(f, static_cast<ImWchar>(icons::first_code_point))) continue;
            for (char32_t c = icons::first_code_point; c <= icons::last_code_point; ++c)
                f->AddGlyph(nullptr, static_cast<ImWchar>(c), 0, 0, 0, 0, 0, 0, 0, 0, 0.0f);
            f->BuildLookupTable();
        }
    }
    for (ImFont* f : atlas_->Fonts) end_tables_before_the_fallback(f);
    // What the faces were built from goes with the files' bytes; the next build reads them again.
    atlas_->ClearInputData();
    has_icons_ = icons;
    has_text_fonts_ = text_fonts;
    has_bold_ = std::all_of(bold_.begin(), bold_.end(), [](const ImFont* f) { return f != nullptr; });
    built_zoom_ = wanted_zoom_;
    return true;
}

void FontAtlas::release_upload_copy() {
    if (atlas_->TexPixelsRGBA32) {
        ImGui::MemFree(atlas_->TexPixelsRGBA32);
        atlas_->TexPixelsRGBA32 = nullptr;
    }
    if (!atlas_->TexPixelsAlpha8 || atlas_->TexWidth <= 0 || atlas_->TexHeight <= 0) return;
    auto packed = pack_pixels(atlas_->TexPixelsAlpha8, pixel_count(*atlas_));
    if (packed.empty()) return;  // kept as they are
    packed_pixels_ = std::move(packed);
    ImGui::MemFree(atlas_->TexPixelsAlpha8);
    atlas_->TexPixelsAlpha8 = nullptr;
}

void FontAtlas::restore_pixels() {
    if (packed_pixels_.empty()) return;
    if (!atlas_->TexPixelsAlpha8) {
        const std::size_t size = pixel_count(*atlas_);
        auto* pixels = static_cast<unsigned char*>(ImGui::MemAlloc(size));
        uLongf unpacked = static_cast<uLongf>(size);
        if (uncompress(pixels, &unpacked, packed_pixels_.data(), static_cast<uLong>(packed_pixels_.size())) == Z_OK &&
            unpacked == size) {
            atlas_->TexPixelsAlpha8 = pixels;
        } else {
            // Packed here from pixels of this very size, so this never happens; should it, the
            // atlas is built again from its fonts rather than uploaded as noise.
            ImGui::MemFree(pixels);
            log::error("[UI] The packed font pixels did not unpack; building the fonts again");
            built_zoom_ = 0.0f;
            packed_pixels_ = {};
            rebuild_if_needed();
            return;
        }
    }
    packed_pixels_ = {};
}

ImFont* FontAtlas::font(float size, FontFamily family) const {
    const auto& list = family == FontFamily::Monospace ? monospace_
                       : family == FontFamily::Bold && has_bold_ ? bold_
                                                                 : proportional_;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        if (sizes[i] >= size) return list[i];
    return list.back();
}

}  // namespace plix::ui
