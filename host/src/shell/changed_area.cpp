#include "shell/changed_area.hpp"

#include "frame_io/blending.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace plix::shell {

namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h *= 0xbf58476d1ce4e5b9ull;
    return h ^ (h >> 31);
}

std::uint64_t bits(float a, float b) {
    std::uint32_t x = 0, y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return (std::uint64_t{x} << 32) | y;
}

std::uint64_t vertex_hash(const ImDrawVert& v) {
    return mix(mix(bits(v.pos.x, v.pos.y), bits(v.uv.x, v.uv.y)), v.col);
}

// The two triangles at `idx` as the toolkit puts down a rectangle of one colour and one texture
// coordinate (corners 0, 1, 2 and 0, 2, 3, edges along the axes): its extent (x0, y0, x1, y1).
// Every pixel of it shows the same, wherever the diagonal between the two falls.
std::optional<ImVec4> solid_rect(const ImDrawIdx* idx, const ImDrawVert* vtx) {
    if (idx[3] != idx[0] || idx[4] != idx[2]) return std::nullopt;
    const ImDrawVert &a = vtx[idx[0]], &b = vtx[idx[1]], &c = vtx[idx[2]], &d = vtx[idx[5]];
    if (a.pos.y != b.pos.y || b.pos.x != c.pos.x || c.pos.y != d.pos.y || d.pos.x != a.pos.x) return std::nullopt;
    if (a.col != b.col || a.col != c.col || a.col != d.col) return std::nullopt;
    const auto same_uv = [&](const ImDrawVert& v) { return v.uv.x == a.uv.x && v.uv.y == a.uv.y; };
    if (!same_uv(b) || !same_uv(c) || !same_uv(d)) return std::nullopt;
    return ImVec4(std::min(a.pos.x, c.pos.x), std::min(a.pos.y, c.pos.y), std::max(a.pos.x, c.pos.x),
                  std::max(a.pos.y, c.pos.y));
}

PixelRect join(const PixelRect& a, const PixelRect& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

bool overlap(const PixelRect& a, const PixelRect& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

}  // namespace

std::vector<PixelRect> ChangedArea::update(const ImDrawData& draw, int width, int height, ImVec4 clear,
                                           bool everything) {
    const PixelRect whole{0, 0, width, height};
    if (width <= 0 || height <= 0) return {};
    if (width != width_ || height != height_) {
        width_ = width;
        height_ = height;
        columns_ = (width + tile_width - 1) / tile_width;
        rows_ = (height + tile_height - 1) / tile_height;
        have_previous_ = false;
    }
    const std::size_t tiles = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
    const std::uint64_t seed = mix(bits(clear.x, clear.y), bits(clear.z, clear.w));
    current_.assign(tiles, seed);

    const ImVec2 origin = draw.DisplayPos;
    const ImVec2 scale = draw.FramebufferScale;
    bool callback = false;
    // Consecutive triangles that reach the same tiles (the two of a rectangle or a glyph, the
    // pieces of a shape) go into their tiles as one fingerprint: the order each tile sees is the
    // drawing order all the same, and a large panel's tiles are walked once, not per triangle.
    int run_tx0 = 0, run_ty0 = 0, run_tx1 = -1, run_ty1 = -1;
    std::uint64_t run = 0;
    auto flush = [&] {
        for (int ty = run_ty0; ty <= run_ty1; ++ty)
            for (int tx = run_tx0; tx <= run_tx1; ++tx) {
                auto& t = current_[static_cast<std::size_t>(ty) * columns_ + tx];
                t = mix(t, run);
            }
        run_tx1 = run_ty1 = -1;
    };
    for (int l = 0; l < draw.CmdListsCount && !callback; ++l) {
        const ImDrawList& list = *draw.CmdLists[l];
        // Each corner once, though the triangles of a list share most of theirs.
        vertex_hashes_.resize(static_cast<std::size_t>(list.VtxBuffer.Size));
        for (int v = 0; v < list.VtxBuffer.Size; ++v)
            vertex_hashes_[static_cast<std::size_t>(v)] = vertex_hash(list.VtxBuffer.Data[v]);
        // The painter's switch to premultiplied blending and the reset after it change only how
        // what follows is blended: that goes into its fingerprint, and the frame is compared as
        // any other. What another callback does is not known here.
        bool premultiplied = false;
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.UserCallback == frame_io::premultiplied_blending) {
                premultiplied = true;
                continue;
            }
            if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
                premultiplied = false;
                continue;
            }
            if (cmd.UserCallback) {
                callback = true;
                break;
            }
            // The clipping as the renderer applies it, in framebuffer pixels.
            const float cx0 = std::max(0.0f, (cmd.ClipRect.x - origin.x) * scale.x);
            const float cy0 = std::max(0.0f, (cmd.ClipRect.y - origin.y) * scale.y);
            const float cx1 = std::min(static_cast<float>(width), (cmd.ClipRect.z - origin.x) * scale.x);
            const float cy1 = std::min(static_cast<float>(height), (cmd.ClipRect.w - origin.y) * scale.y);
            if (cx1 <= cx0 || cy1 <= cy0) continue;
            const std::uint64_t command =
                mix(mix(mix(bits(cx0, cy0), bits(cx1, cy1)),
                        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(cmd.TextureId))),
                    premultiplied ? 1u : 0u);
            const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
            const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
            const std::uint64_t* vh = vertex_hashes_.data() + cmd.VtxOffset;
            for (unsigned int i = 0; i + 2 < cmd.ElemCount; i += 3) {
                if (i + 5 < cmd.ElemCount) {
                    if (const auto r = solid_rect(idx + i, vtx)) {
                        // Its pixels in a tile are those of its part inside the tile: an edge
                        // that moves changes only the tiles it crosses, not all it reaches.
                        const float x0 = std::max(cx0, (r->x - origin.x) * scale.x), y0 = std::max(cy0, (r->y - origin.y) * scale.y);
                        const float x1 = std::min(cx1, (r->z - origin.x) * scale.x), y1 = std::min(cy1, (r->w - origin.y) * scale.y);
                        const ImDrawVert& v = vtx[idx[i]];
                        const std::uint64_t look = mix(mix(command, bits(v.uv.x, v.uv.y)), v.col);
                        i += 3;
                        if (!(x1 > x0 && y1 > y0)) continue;
                        flush();
                        const int tx0 = static_cast<int>(std::max(0.0f, x0 - 1.0f)) / tile_width;
                        const int ty0 = static_cast<int>(std::max(0.0f, y0 - 1.0f)) / tile_height;
                        const int tx1 = std::min(columns_ - 1, static_cast<int>(x1 + 1.0f) / tile_width);
                        const int ty1 = std::min(rows_ - 1, static_cast<int>(y1 + 1.0f) / tile_height);
                        for (int ty = ty0; ty <= ty1; ++ty) {
                            const auto top = static_cast<float>(ty * tile_height), bottom = top + tile_height;
                            const float in_y0 = std::clamp(y0, top, bottom), in_y1 = std::clamp(y1, top, bottom);
                            for (int tx = tx0; tx <= tx1; ++tx) {
                                const auto left = static_cast<float>(tx * tile_width), right = left + tile_width;
                                auto& t = current_[static_cast<std::size_t>(ty) * columns_ + tx];
                                t = mix(t, mix(mix(look, bits(std::clamp(x0, left, right), in_y0)),
                                               bits(std::clamp(x1, left, right), in_y1)));
                            }
                        }
                        continue;
                    }
                }
                const ImDrawVert& a = vtx[idx[i]];
                const ImDrawVert& b = vtx[idx[i + 1]];
                const ImDrawVert& c = vtx[idx[i + 2]];
                // A pixel past the corners on each side: a triangle's edge may colour the pixel it
                // crosses.
                const float x0 = std::max(cx0, (std::min({a.pos.x, b.pos.x, c.pos.x}) - origin.x) * scale.x - 1.0f);
                const float y0 = std::max(cy0, (std::min({a.pos.y, b.pos.y, c.pos.y}) - origin.y) * scale.y - 1.0f);
                const float x1 = std::min(cx1, (std::max({a.pos.x, b.pos.x, c.pos.x}) - origin.x) * scale.x + 1.0f);
                const float y1 = std::min(cy1, (std::max({a.pos.y, b.pos.y, c.pos.y}) - origin.y) * scale.y + 1.0f);
                if (!(x1 > x0 && y1 > y0)) continue;  // also a corner that is not a number
                const std::uint64_t h = mix(mix(mix(command, vh[idx[i]]), vh[idx[i + 1]]), vh[idx[i + 2]]);
                const int tx0 = static_cast<int>(x0) / tile_width, ty0 = static_cast<int>(y0) / tile_height;
                const int tx1 = std::min(columns_ - 1, static_cast<int>(x1) / tile_width);
                const int ty1 = std::min(rows_ - 1, static_cast<int>(y1) / tile_height);
                if (tx0 == run_tx0 && ty0 == run_ty0 && tx1 == run_tx1 && ty1 == run_ty1) {
                    run = mix(run, h);
                    continue;
                }
                flush();
                run_tx0 = tx0, run_ty0 = ty0, run_tx1 = tx1, run_ty1 = ty1;
                run = h;
            }
        }
    }
    flush();

    const bool all = everything || callback || !have_previous_;
    previous_.swap(current_);
    have_previous_ = true;
    if (all) return {whole};

    // Runs of changed tiles along each row, then runs of equal extent in the rows below joined.
    std::vector<PixelRect> rects;
    for (int ty = 0; ty < rows_; ++ty) {
        for (int tx = 0; tx < columns_;) {
            const std::size_t k = static_cast<std::size_t>(ty) * columns_ + tx;
            if (previous_[k] == current_[k]) {
                ++tx;
                continue;
            }
            int end = tx + 1;
            while (end < columns_ && previous_[static_cast<std::size_t>(ty) * columns_ + end] !=
                                         current_[static_cast<std::size_t>(ty) * columns_ + end])
                ++end;
            const PixelRect run{tx * tile_width, ty * tile_height, std::min(width, end * tile_width),
                                std::min(height, (ty + 1) * tile_height)};
            auto above = std::find_if(rects.begin(), rects.end(), [&](const PixelRect& r) {
                return r.x0 == run.x0 && r.x1 == run.x1 && r.y1 == run.y0;
            });
            if (above != rects.end()) above->y1 = run.y1;
            else rects.push_back(run);
            tx = end;
        }
    }
    // Too many passes: join the pair that adds the least area until few enough remain.
    while (rects.size() > max_rects) {
        std::size_t best_i = 0, best_j = 1;
        long long best = -1;
        for (std::size_t i = 0; i < rects.size(); ++i)
            for (std::size_t j = i + 1; j < rects.size(); ++j) {
                const long long extra = static_cast<long long>(join(rects[i], rects[j]).area()) - rects[i].area() - rects[j].area();
                if (best < 0 || extra < best) best = extra, best_i = i, best_j = j;
            }
        rects[best_i] = join(rects[best_i], rects[best_j]);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(best_j));
        // A joined part that reaches into another takes it in: the renderer draws each part's
        // pixels once, in one pass.
        for (bool joined = true; joined;) {
            joined = false;
            for (std::size_t i = 0; i < rects.size() && !joined; ++i)
                for (std::size_t j = i + 1; j < rects.size() && !joined; ++j)
                    if (overlap(rects[i], rects[j])) {
                        rects[i] = join(rects[i], rects[j]);
                        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
                        joined = true;
                    }
        }
    }
    return rects;
}

std::uint64_t FrameParts::add(std::vector<PixelRect> parts) {
    frames_.push_back({++newest_, std::move(parts)});
    if (frames_.size() > kept) frames_.pop_front();
    return newest_;
}

bool FrameParts::covers(std::uint64_t held) const {
    return held > forgotten_ && held <= newest_ && frames_.front().number <= held + 1;
}

void PartPass::cut(ImDrawData& draw, const std::vector<PixelRect>& parts) {
    const ImVec2 origin = draw.DisplayPos, scale = draw.FramebufferScale;
    const auto lists = static_cast<std::size_t>(draw.CmdListsCount);
    if (cmds_.size() < lists) cmds_.resize(lists);
    if (idx_.size() < lists) idx_.resize(lists);
    whole_indices_ = draw.TotalIdxCount;
    draw.TotalIdxCount = 0;
    for (std::size_t l = 0; l < lists; ++l) {
        ImDrawList& list = *draw.CmdLists[static_cast<int>(l)];
        ImVector<ImDrawCmd>& cmds = cmds_[l];
        ImVector<ImDrawIdx>& idx = idx_[l];
        cmds.resize(0);
        idx.resize(0);
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.UserCallback) {
                for (std::size_t k = 0; k < parts.size(); ++k) cmds.push_back(cmd);
                continue;
            }
            // Each triangle's extent once, read again for every part from one run of memory
            // rather than through the indices into the vertices. A corner that is not a number
            // makes comparisons with its extent fail, and the triangle is kept.
            const ImDrawIdx* from = list.IdxBuffer.Data + cmd.IdxOffset;
            const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
            bool measured = false;
            for (const PixelRect& r : parts) {
                ImDrawCmd piece = cmd;
                const ImVec4& c = cmd.ClipRect;
                const ImVec4 clip(std::max(c.x, origin.x + static_cast<float>(r.x0) / scale.x),
                                  std::max(c.y, origin.y + static_cast<float>(r.y0) / scale.y),
                                  std::min(c.z, origin.x + static_cast<float>(r.x1) / scale.x),
                                  std::min(c.w, origin.y + static_cast<float>(r.y1) / scale.y));
                if (clip.z <= clip.x || clip.w <= clip.y) continue;
                if (!measured) {
                    measured = true;
                    extents_.resize(cmd.ElemCount / 3);
                    for (unsigned int i = 0, t = 0; i + 2 < cmd.ElemCount; i += 3, ++t) {
                        const ImVec2& a = vtx[from[i]].pos;
                        const ImVec2& b = vtx[from[i + 1]].pos;
                        const ImVec2& d = vtx[from[i + 2]].pos;
                        extents_[t] = ImVec4(std::min({a.x, b.x, d.x}), std::min({a.y, b.y, d.y}), std::max({a.x, b.x, d.x}),
                                             std::max({a.y, b.y, d.y}));
                    }
                }
                piece.ClipRect = clip;
                piece.IdxOffset = static_cast<unsigned int>(idx.Size);
                // A pixel of margin: an edge may colour the pixel it crosses.
                const float x0 = clip.x - 1.0f, y0 = clip.y - 1.0f, x1 = clip.z + 1.0f, y1 = clip.w + 1.0f;
                for (std::size_t t = 0; t < extents_.size(); ++t) {
                    const ImVec4& e = extents_[t];
                    if (e.z < x0 || e.x > x1 || e.w < y0 || e.y > y1) continue;
                    idx.push_back(from[3 * t]);
                    idx.push_back(from[3 * t + 1]);
                    idx.push_back(from[3 * t + 2]);
                }
                piece.ElemCount = static_cast<unsigned int>(idx.Size) - piece.IdxOffset;
                if (piece.ElemCount > 0) cmds.push_back(piece);
            }
        }
        list.CmdBuffer.swap(cmds);
        list.IdxBuffer.swap(idx);
        draw.TotalIdxCount += list.IdxBuffer.Size;
    }
}

void PartPass::restore(ImDrawData& draw) {
    for (std::size_t l = 0; l < static_cast<std::size_t>(draw.CmdListsCount); ++l) {
        ImDrawList& list = *draw.CmdLists[static_cast<int>(l)];
        list.CmdBuffer.swap(cmds_[l]);
        list.IdxBuffer.swap(idx_[l]);
    }
    draw.TotalIdxCount = whole_indices_;
}

}  // namespace plix::shell
