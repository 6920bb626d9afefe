#pragma once
// How the painter asks the renderer for premultiplied blending: a draw-list callback that the
// renderer answers while it draws, up to the toolkit's reset-render-state callback, after which
// the renderer blends straight again. A renderer that never set its switch draws straight.

#include <imgui.h>

namespace plix::frame_io {

// The callback to put into a draw list; it runs the switch the renderer set.
void premultiplied_blending(const ImDrawList* list, const ImDrawCmd* cmd);
// The renderer's switch to premultiplied blending, run while it draws (null: none).
void set_premultiplied_blending(void (*begin)());

}  // namespace plix::frame_io
