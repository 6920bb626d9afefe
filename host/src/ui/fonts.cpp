#include "ui/fonts.hpp"

#include "base/log.hpp"
#include "ui/icons.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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
const ImWchar icon_ranges[] = {static_cast<ImWchar>(icons::first_code_point),
                               static_cast<ImWchar>(icons::last_code_point), 0};

}  // namespace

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
    const bool text_fonts = std::filesystem::exists(PLIX_TEXT_FONT) && std::filesystem::exists(PLIX_MONO_FONT);
    const bool icons = icon_font_bytes() != nullptr && icon_font_byte_count() > 0;
    // The bold cut goes with the regular one only: beside the toolkit's own font it would set
    // headings in a face the rest of the window does not use.
    const bool bold = text_fonts && !bold_path_.empty() && std::filesystem::exists(bold_path_);
    const auto merge_icons = [&](float px) {
        if (!icons) return;
        ImFontConfig merge;
        merge.MergeMode = true;
        merge.FontDataOwnedByAtlas = false;  // the bytes live in the program image
        merge.OversampleH = 2;
        merge.OversampleV = 1;
        merge.GlyphMinAdvanceX = px;
        atlas_->AddFontFromMemoryTTF(const_cast<unsigned char*>(icon_font_bytes()),
                                     static_cast<int>(icon_font_byte_count()), px, &merge, icon_ranges);
    };
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const float px = sizes[i] * wanted_zoom_ * display_scale_;
        ImFontConfig cfg;
        cfg.OversampleH = 2;
        cfg.OversampleV = 1;
        cfg.SizePixels = px;
        if (text_fonts) {
            proportional_[i] = atlas_->AddFontFromFileTTF(PLIX_TEXT_FONT, px, &cfg, text_ranges);
        } else {
            proportional_[i] = atlas_->AddFontDefault(&cfg);
        }
        merge_icons(px);
    }
    bold_.fill(nullptr);
    if (bold)
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const float px = sizes[i] * wanted_zoom_ * display_scale_;
            ImFontConfig cfg;
            cfg.OversampleH = 2;
            cfg.OversampleV = 1;
            cfg.SizePixels = px;
            bold_[i] = atlas_->AddFontFromFileTTF(bold_path_.c_str(), px, &cfg, text_ranges);
            merge_icons(px);
        }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const float px = sizes[i] * wanted_zoom_ * display_scale_;
        ImFontConfig cfg;
        cfg.OversampleH = 2;
        cfg.OversampleV = 1;
        cfg.SizePixels = px;
        monospace_[i] = text_fonts ? atlas_->AddFontFromFileTTF(PLIX_MONO_FONT, px, &cfg, text_ranges)
                                   : atlas_->AddFontDefault(&cfg);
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
            if (!f || f->FindGlyphNoFallback(static_cast<ImWchar>(icons::first_code_point))) continue;
            for (char32_t c = icons::first_code_point; c <= icons::last_code_point; ++c)
                f->AddGlyph(nullptr, static_cast<ImWchar>(c), 0, 0, 0, 0, 0, 0, 0, 0, 0.0f);
            f->BuildLookupTable();
        }
    }
    has_icons_ = icons;
    has_text_fonts_ = text_fonts;
    has_bold_ = std::all_of(bold_.begin(), bold_.end(), [](const ImFont* f) { return f != nullptr; });
    built_zoom_ = wanted_zoom_;
    return true;
}

void FontAtlas::release_upload_copy() {
    if (!atlas_->TexPixelsRGBA32) return;
    ImGui::MemFree(atlas_->TexPixelsRGBA32);
    atlas_->TexPixelsRGBA32 = nullptr;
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
