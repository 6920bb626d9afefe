#include "ui/shape_stamp.hpp"

#include "ui/fonts.hpp"

#include <imgui_internal.h>

#include <algorithm>

namespace plix::ui {

void ShapeStamp::begin(ImVec2 origin) {
    origin_ = origin;
    vertex_count_ = index_count_ = 0;
    ready_ = overflow_ = false;
}

void ShapeStamp::mark(const ImDrawList* painter) {
    mark_vertices_ = painter->VtxBuffer.Size;
    mark_indices_ = painter->IdxBuffer.Size;
}

void ShapeStamp::keep(const ImDrawList* painter) {
    const int nv = painter->VtxBuffer.Size - mark_vertices_, ni = painter->IdxBuffer.Size - mark_indices_;
    if (overflow_ || nv < 0 || ni < 0 || vertex_count_ + nv > kMaxVertices || index_count_ + ni > kMaxIndices) {
        overflow_ = true;
        ready_ = false;
        return;
    }
    // The primitive's indices count from the index its first vertex got, which a change of the
    // list's vertex offset inside the primitive may have reset.
    const unsigned base = painter->_VtxCurrentIdx - static_cast<unsigned>(nv);
    std::copy_n(painter->VtxBuffer.Data + mark_vertices_, nv, vertices_.data() + vertex_count_);
    for (int i = 0; i < ni; ++i)
        indices_[static_cast<std::size_t>(index_count_ + i)] =
            static_cast<std::uint16_t>(painter->IdxBuffer.Data[mark_indices_ + i] - base + static_cast<unsigned>(vertex_count_));
    vertex_count_ += nv;
    index_count_ += ni;
    ready_ = true;
}

void ShapeStamp::stamp(ImDrawList* painter, ImVec2 at) const {
    if (!ready_ || index_count_ == 0) return;
    painter->PrimReserve(index_count_, vertex_count_);
    const auto base = static_cast<ImDrawIdx>(painter->_VtxCurrentIdx);
    const float dx = at.x - origin_.x, dy = at.y - origin_.y;
    // Restricted pointers let the compiler copy whole runs of vertices and indices at a time.
    const ImDrawVert* __restrict from = vertices_.data();
    ImDrawVert* __restrict v = painter->_VtxWritePtr;
    for (int k = 0; k < vertex_count_; ++k) {
        v[k] = from[k];
        v[k].pos.x += dx;
        v[k].pos.y += dy;
    }
    const std::uint16_t* __restrict rel = indices_.data();
    ImDrawIdx* __restrict idx = painter->_IdxWritePtr;
    for (int k = 0; k < index_count_; ++k) idx[k] = static_cast<ImDrawIdx>(base + rel[k]);
    painter->_VtxWritePtr += vertex_count_;
    painter->_IdxWritePtr += index_count_;
    painter->_VtxCurrentIdx += static_cast<unsigned>(vertex_count_);
}

bool GlyphStamp::set(const ImFont* font, float size, ImU32 colour, std::string_view text) {
    glyph_ = nullptr;
    if (!font || text.empty() || (colour & IM_COL32_A_MASK) == 0) return false;
    unsigned int c = 0;
    ImTextCharFromUtf8(&c, text.data(), text.data() + text.size());
    if (c == 0) return false;
    // The toolkit decodes a character beyond its 16 bits, or broken UTF-8, as the replacement
    // character, which the font has: only a replacement character written as such is one.
    if (c == IM_UNICODE_CODEPOINT_INVALID && !text.starts_with("\xEF\xBF\xBD")) return false;
    // A glyph the font lacks is left out rather than stamped as the font's fallback "?".
    const ImFontGlyph* g = c <= 0xFFFF ? find_glyph(font, static_cast<ImWchar>(c)) : nullptr;
    if (!g || !g->Visible) return false;
    glyph_ = g;
    scale_ = size / font->FontSize;
    line_height_ = size;
    colour_ = g->Colored ? (colour | ~IM_COL32_A_MASK) : colour;
    return true;
}

void GlyphStamp::stamp(ImDrawList* painter, ImVec2 left_top) const {
    if (!glyph_) return;
    // As the toolkit's text: whole pixels, then the same clip tests, line first and glyph after.
    const float x = IM_FLOOR(left_top.x), y = IM_FLOOR(left_top.y);
    const ImVec4& clip = painter->_CmdHeader.ClipRect;
    if (y > clip.w || y + line_height_ < clip.y) return;
    const float x1 = x + glyph_->X0 * scale_, x2 = x + glyph_->X1 * scale_;
    if (!(x1 <= clip.z && x2 >= clip.x)) return;
    const float y1 = y + glyph_->Y0 * scale_, y2 = y + glyph_->Y1 * scale_;
    painter->PrimReserve(6, 4);
    painter->PrimRectUV(ImVec2(x1, y1), ImVec2(x2, y2), ImVec2(glyph_->U0, glyph_->V0), ImVec2(glyph_->U1, glyph_->V1), colour_);
}

DotStamp::DotStamp(const ImDrawList* like, float radius, ImU32 fill, ImU32 ring, float ring_thickness)
    : radius_(radius), ring_thickness_(ring_thickness), fill_(fill), ring_(ring) {
    // Drawn about the origin on a scratch list with the same settings, each vertex is the offset
    // the toolkit adds to a centre, so a copy moved to a centre lands where its own circle would.
    ImDrawList scratch(like->_Data);
    scratch._ResetForNewFrame();
    scratch.Flags = like->Flags;
    scratch._FringeScale = like->_FringeScale;
    stamp_.begin(ImVec2(0, 0));
    stamp_.mark(&scratch);
    scratch.AddCircleFilled(ImVec2(0, 0), radius, fill);
    scratch.AddCircle(ImVec2(0, 0), radius, ring, 0, ring_thickness);
    stamp_.keep(&scratch);
}

void DotStamp::draw(ImDrawList* dl, ImVec2 centre) const {
    if (stamp_.ready()) {
        stamp_.stamp(dl, centre);
        return;
    }
    dl->AddCircleFilled(centre, radius_, fill_);
    dl->AddCircle(centre, radius_, ring_, 0, ring_thickness_);
}

}  // namespace plix::ui
