#include "ui/zoom.hpp"

#include "ui/context.hpp"

#include <algorithm>
#include <cmath>

namespace plix::ui {

float zoom_after_keys(float zoom, const frame_io::FrameInput& input) {
    // One step per frame however many presses came in; reset wins over both steps.
    bool in = false, out = false, reset = false;
    for (const frame_io::KeyPress& k : input.key_presses) {
        if (!(k.modifiers.ctrl || k.modifiers.command)) continue;
        switch (k.key) {
            case SDLK_PLUS: case SDLK_EQUALS: case SDLK_KP_PLUS: in = true; break;
            case SDLK_MINUS: case SDLK_KP_MINUS: out = true; break;
            case SDLK_0: case SDLK_KP_0: reset = true; break;
            default: break;
        }
    }
    if (reset) return 1.0f;
    if (in) zoom = std::min(max_zoom, zoom + 0.1f);
    else if (out) zoom = std::max(min_zoom, zoom - 0.1f);
    else return zoom;
    // Steps of 0.1 in floating point drift; keep the zoom on the hundredths.
    return std::round(zoom * 100.0f) / 100.0f;
}

void apply_zoom_shortcuts() {
    FontAtlas& fonts = current_window().shared().fonts;
    const float next = zoom_after_keys(fonts.zoom(), current_window().input);
    if (next != fonts.zoom()) {
        fonts.set_zoom(next);
        current_window().shared().repaint.request_repaint();
    }
}

}  // namespace plix::ui
