// Escape closes the innermost thing open: a dropdown open in the bottom panel goes, the panel
// stays; with nothing open over it, Escape closes the panel as before.

#include "frame_fixture.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

namespace plix::app::update_logic::test {
namespace {

class EscapeKey : public FrameLogicTest {
protected:
    void SetUp() override {
        FrameLogicTest::SetUp();
        recorder().real_shortcuts = true;
        app->view.panels.bottom_panel_open = true;
        frame();
    }
    // The frame logic, then a dropdown like the bottom panel's own, drawn while the panel is open.
    void frame() {
        ui->frame([this] {
            run_frame_logic(*app, ui->window());
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1280, 800));
            ImGui::Begin("window", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            if (app->view.panels.bottom_panel_open) {
                ImGui::SetCursorScreenPos(ImVec2(100, 600));
                ImGui::SetNextItemWidth(120);
                if (ImGui::BeginCombo("##mode", "Major")) {
                    ImGui::Selectable("Minor");
                    ImGui::EndCombo();
                }
            }
            ImGui::End();
        });
    }
    bool dropdown_open() const { return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel); }
    void escape() {
        ui->key(SDLK_ESCAPE);
        frame();
        frame();
    }
};

TEST_F(EscapeKey, ClosesTheOpenDropdownAndLeavesThePanel) {
    ui->move_pointer(ImVec2(160, 610));
    frame();
    ui->press(true);
    frame();
    ui->press(false);
    frame();
    ASSERT_TRUE(dropdown_open());

    escape();
    EXPECT_FALSE(dropdown_open());
    EXPECT_TRUE(app->view.panels.bottom_panel_open) << "the panel behind the dropdown closed";

    escape();
    EXPECT_FALSE(app->view.panels.bottom_panel_open) << "with nothing open over it the panel closes";
}

}  // namespace
}  // namespace plix::app::update_logic::test
