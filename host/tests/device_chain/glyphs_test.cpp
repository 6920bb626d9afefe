// Every panel, window and menu drawn in the whole main-window frame, one scene at a time: no label
// and no window title holds a character the text font (with the icon font merged, where the build
// carries it) has no glyph for, which the toolkit draws as "?" or as an empty box.

#include "scene_walk.hpp"

#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plix::device_chain::test {
namespace {

class Glyphs : public SceneWalk {
protected:
    // The titles of the windows of the last frame that hold a character the font cannot draw.
    std::vector<std::string> titles_with_missing_glyphs() {
        const ImFont* font = ui->shared().fonts.font(ui::FontAtlas::default_size);
        std::vector<std::string> out;
        for (ImGuiWindow* w : GImGui->Windows) {
            if (!w->Active || (w->Flags & ImGuiWindowFlags_ChildWindow)) continue;
            const char* end = ImGui::FindRenderedTextEnd(w->Name);
            const std::string title(static_cast<const char*>(w->Name), end);
            if (!ui::test::glyphs_missing(font, title).empty()) out.push_back(title);
        }
        return out;
    }
};

TEST_F(Glyphs, NoPanelWindowOrMenuDrawsACharacterTheFontsLack) {
    if (!ui->shared().fonts.has_text_fonts()) GTEST_SKIP() << "without the text fonts every label falls back";
    for (const Scene& scene : scenes()) {
        SCOPED_TRACE(scene.name);
        show(scene);
        if (HasFatalFailure()) return;
        EXPECT_EQ(ui->labels_with_missing_glyphs(), std::vector<std::string>{});
        EXPECT_EQ(titles_with_missing_glyphs(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace plix::device_chain::test
