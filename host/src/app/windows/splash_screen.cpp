/*
 * Paints three layers on ImGui's foreground list, above the windows: a dimming sheet, a bordered
 * card and a picture made of lines and text. One fade factor, worked out from the elapsed time,
 * scales the opacity of them all. The caller owns the start time and passes it in each frame until
 * the result is false.
 */
#include "app/windows/splash_screen.hpp"

#include "ui/color.hpp"
#include "ui/context.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace plix::app {

namespace {

// Half a fade turns 220 into 110. The clamp comes before the cast because converting a float
// outside the byte's range is undefined.
std::uint8_t alpha(float base, float fade) {
    return static_cast<std::uint8_t>(std::floor(std::clamp(base * fade, 0.0f, 255.0f)));
}

// The picture, 630 by 305 points, drawn rather than decoded from a file, so there is no image to
// ship or to fail at start-up: the program's name over a waveform in the accent colour.
void picture(ImDrawList* dl, ImVec2 min, float fade) {
    const ImVec2 max(min.x + 630, min.y + 305);
    dl->AddRectFilled(min, max, ui::rgba(14, 15, 19, alpha(255, fade)), 8);
    const float mid = min.y + 200;
    ImVec2 prev(min.x + 20, mid);
    // 118 steps of 5 points span 590, which leaves 20 points free on each side of the 630. The
    // envelope is near 0 at both ends and peaks at step 59, so the wave stays within 60 points of
    // the middle line.
    for (int i = 1; i <= 118; ++i) {
        const float x = min.x + 20 + static_cast<float>(i) * 5.0f;
        const float env = std::sin(static_cast<float>(i) / 118.0f * 3.14159f);
        const float y = mid + std::sin(static_cast<float>(i) * 0.55f) * 60.0f * env * env;
        dl->AddLine(prev, ImVec2(x, y), ui::rgba(76, 217, 100, alpha(255, fade)), 2.0f);
        prev = ImVec2(x, y);
    }
    ImFont* font = ui::current_window().shared().fonts.font(20);
    const char* name = "PLIx DAW";
    const float size = 64;
    const ImVec2 t = font->CalcTextSizeA(size, 10000, 0, name);
    dl->AddText(font, size, ImVec2(min.x + (630 - t.x) * 0.5f, min.y + 40), ui::rgba(235, 235, 240, alpha(255, fade)), name);
}

}  // namespace

float splash_fade(double elapsed) {
    // The ramp also gives 1 at 2.5 seconds, so the fade starts without a jump; at 2.75 it gives
    // 0.5.
    if (elapsed < 2.5) return 1.0f;
    return static_cast<float>(std::clamp((splash_seconds - elapsed) * 2.0, 0.0, 1.0));
}

bool draw_splash(std::optional<std::chrono::steady_clock::time_point>& started,
                 std::chrono::steady_clock::time_point now) {
    if (!started) started = now;
    // A `now` earlier than the start counts as zero elapsed time.
    const double e = std::max(0.0, std::chrono::duration<double>(now - *started).count());
    if (e >= splash_seconds) return false;
    const float a = splash_fade(e);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 min = vp->WorkPos;
    const ImVec2 max(min.x + vp->WorkSize.x, min.y + vp->WorkSize.y);
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    dl->AddRectFilled(min, max, ui::rgba(10, 11, 14, alpha(220, a)));
    const ImVec2 c((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    // The card reaches 24 points beyond the picture on every side: 315 + 24 across and 152.5 + 24
    // down.
    const ImVec2 card_min(c.x - 339, c.y - 176.5f), card_max(c.x + 339, c.y + 176.5f);
    dl->AddRectFilled(card_min, card_max, ui::rgba(20, 22, 28, alpha(240, a)), 12);
    dl->AddRect(card_min, card_max, ui::rgba(76, 217, 100, alpha(180, a)), 12, 0, 1.5f);
    picture(dl, ImVec2(c.x - 315, c.y - 152.5f), a);
    ui::repaint().request_repaint_after(std::chrono::milliseconds(16));
    return true;
}

}  // namespace plix::app
