#pragma once
// What a frame changes on screen, worked out from its draw lists. The window is cut into tiles;
// every triangle adds what decides its pixels (corners, colours, texture coordinates, texture and
// clipping, in drawing order) to the fingerprint of each tile it reaches, so a tile whose
// fingerprint is the one of the last frame shows the same pixels. A renderer without a graphics
// card spends nearly all of a frame shading pixels: when only the playhead and the meters move,
// it shades the changed tiles and keeps the rest of its last picture.

#include <imgui.h>

#include <cstdint>
#include <deque>
#include <vector>

namespace plix::shell {

// Framebuffer pixels, top-left origin, `x1`/`y1` one past the last.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int area() const { return (x1 - x0) * (y1 - y0); }
    bool operator==(const PixelRect&) const = default;
};

class ChangedArea {
public:
    // Narrow tiles: what moves while playing is mostly tall and thin (the playhead, the meters'
    // bars), and a tile that changed is shaded whole.
    static constexpr int tile_width = 16, tile_height = 32;
    // Each rectangle adds a draw call for every command that reaches it: beyond this many the
    // nearest are joined. Joined ones that would overlap are joined too: the parts never overlap.
    static constexpr std::size_t max_rects = 24;

    // The parts of a `width` x `height` framebuffer that this frame draws differently from the
    // last one given: all of it for the first frame, after a size change, when `everything` is
    // set (a texture's pixels changed) or when a draw list runs a callback; none when nothing
    // changed.
    std::vector<PixelRect> update(const ImDrawData& draw, int width, int height, ImVec4 clear, bool everything);

private:
    int width_ = 0, height_ = 0, columns_ = 0, rows_ = 0;
    std::vector<std::uint64_t> previous_, current_;
    std::vector<char> dirty_;
    std::vector<std::uint64_t> vertex_hashes_;
    bool have_previous_ = false;
};

// The parts each of the last frames drew into a kept picture, to bring a copy of it that holds
// an older frame up to the newest (a swap chain hands back its images in turn, each holding the
// frame last copied into it, if any).
class FrameParts {
public:
    static constexpr std::size_t kept = 8;

    // The newest frame's parts; its number, counting from 1.
    std::uint64_t add(std::vector<PixelRect> parts);
    // A copy holding frame `held` (0: none known) needs only the parts of the frames after it:
    // false when some of those are no longer kept, and it takes the whole picture.
    bool covers(std::uint64_t held) const;
    // The parts of each frame after `held`, oldest first; one frame's parts may overlap
    // another's.
    template <class F> void since(std::uint64_t held, F&& each) const {
        for (const Frame& f : frames_)
            if (f.number > held) each(f.parts);
    }
    // The picture was made anew: no frame before holds a part of it.
    void forget() {
        frames_.clear();
        forgotten_ = newest_;
    }

private:
    struct Frame {
        std::uint64_t number;
        std::vector<PixelRect> parts;
    };
    std::deque<Frame> frames_;
    std::uint64_t newest_ = 0;
    std::uint64_t forgotten_ = 0;  // the newest frame of a picture made anew since
};

// A frame's pass over its changed parts: each command once for every part it reaches, clipped to
// that part and with only the triangles that reach it, so that one pass (one upload) draws them
// all in the lists' order and the driver shades no vertex far from what changed. The parts do not
// overlap, so no pixel is blended twice.
class PartPass {
public:
    // Swaps the pieces into the draw lists of `draw` until `restore`. The frame's index count is
    // theirs meanwhile: a back end that gathers every list into one buffer sizes it by that.
    void cut(ImDrawData& draw, const std::vector<PixelRect>& parts);
    void restore(ImDrawData& draw);

private:
    int whole_indices_ = 0;
    // Deques: growing one never copies the lists already there (the toolkit's vector copies its
    // storage by hand, from a null pointer when it is empty).
    std::deque<ImVector<ImDrawCmd>> cmds_;
    std::deque<ImVector<ImDrawIdx>> idx_;
    std::vector<ImVec4> extents_;  // of a command's triangles: min x, min y, max x, max y
};

}  // namespace plix::shell
