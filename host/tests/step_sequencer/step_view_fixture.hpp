#pragma once
// The step sequencer's view drawn headless in a window of its own on one pattern, with pointer
// helpers that aim at a height inside a step cell found by its label.

#include "../ui/headless_ui.hpp"

#include "piano_roll/step_seq_view.hpp"
#include "ui/buttons.hpp"
#include "ui/icons.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

namespace plix::piano_roll::step_seq_view::test {

class StepViewFixture : public ::testing::Test {
protected:
    StepViewFixture() : ui(ImVec2(1600, 900)) { frame(); }
    void body() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1600, 900));
        ImGui::Begin("##step_view_test", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        StepViewInputs in{pattern, lane, playhead, state, &banks, allowed.empty() ? nullptr : &allowed};
        changed_frames += handle_shortcuts(in) ? 1 : 0;
        ImGui::End();
    }
    void frame() {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = mods.ctrl;
        io.KeyShift = mods.shift;
        io.MouseDown[1] = right_down;
        ui.window().input.modifiers = mods;
        ui.frame([this] { body(); });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    const ui::WidgetRecord* widget(const std::string& label) {
        frames(2);
        return ui.window().widgets.find(label);
    }
    // The point at height `fraction` (0 bottom, 1 top) of a step cell, e.g. ("Velocity", 3) for
    // the third step.
    ImVec2 in_cell(const std::string& lane_label, int step, float fraction) {
        const auto* w = widget(lane_label + " step " + std::to_string(step));
        EXPECT_NE(w, nullptr) << lane_label << " step " << step;
        if (!w) return ImVec2(-1000, -1000);
        return ImVec2(w->center().x, w->max.y - fraction * (w->max.y - w->min.y));
    }
    void press_at(ImVec2 p) {
        ui.move_pointer(p);
        frame();
        ui.press(true);
        frame();
    }
    void move(ImVec2 p) {
        ui.move_pointer(p);
        frame();
    }
    void release() {
        ui.press(false);
        frame();
    }
    void click_at(ImVec2 p) {
        press_at(p);
        release();
    }
    // The pointer rests on the widget for a frame before the press: the tooltip of the widget it
    // left still takes the first frame's hover.
    bool click(const std::string& label) {
        const auto* w = widget(label);
        if (!w) return false;
        const ImVec2 at = w->center();
        ui.move_pointer(at);
        frames(2);
        ui.press(true);
        frame();
        ui.press(false);
        frame();
        return true;
    }
    static std::string icon(char32_t glyph, const char* words = "\u25cf") { return ui::icons::label(glyph, words); }
    void key(SDL_Keycode k, frame_io::Modifiers m = {}) {
        ui.key(k, m);
        frame();
    }

    ui::test::HeadlessUi ui;
    model::StepSequencerData pattern = model::StepSequencerData::make_default();
    std::uint64_t lane = model::lane_index::velocity;
    std::optional<double> playhead;
    SeqUiState state;
    std::vector<std::uint8_t> allowed;
    std::optional<model::PatternBankData> banks;
    frame_io::Modifiers mods;
    bool right_down = false;
    int changed_frames = 0;
};

}  // namespace plix::piano_roll::step_seq_view::test
