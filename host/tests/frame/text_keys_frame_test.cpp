// Keys typed into a text field of the main window, fed as the window's event queue feeds them:
// the field takes its editing chords (Ctrl+A selects its text) even while a view that acts on
// the same chord holds the keyboard, and the view does not act on them as well.

#include "../support/memory_secret_store.hpp"
#include "without_device.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"
#include "project/project_state.hpp"
#include "shell/input_queue.hpp"
#include "ui/key_claims.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plix::app {
namespace {

// A key event as SDL gives it on a US layout: letters carry their character as the key code.
SDL_Event key(Uint32 type, SDL_Scancode code, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z ? SDLK_a + (code - SDL_SCANCODE_A)
                                                                        : SDL_SCANCODE_TO_KEYCODE(code);
    e.key.keysym.mod = mod;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

SDL_Event text(const char* t) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", t);
    return e;
}

class TextKeysFrame : public test::ConfigFolder {
protected:
    void SetUp() override {
        test::ConfigFolder::SetUp();
        StartupServices s = test::services_without_sound_device(store);
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        app = std::make_unique<PlixApp>(tx, std::move(rx), std::move(s));
        app->prefs.app.autosave_enabled = false;
        // The keys the SDL back end maps for the toolkit.
        ImGui::SetCurrentContext(ui->window().imgui());
        ImGuiIO& io = ImGui::GetIO();
        const std::pair<ImGuiKey, SDL_Scancode> keys[] = {
            {ImGuiKey_Tab, SDL_SCANCODE_TAB},       {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
            {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT}, {ImGuiKey_Home, SDL_SCANCODE_HOME},
            {ImGuiKey_End, SDL_SCANCODE_END},       {ImGuiKey_Delete, SDL_SCANCODE_DELETE},
            {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE}, {ImGuiKey_Space, SDL_SCANCODE_SPACE},
            {ImGuiKey_Enter, SDL_SCANCODE_RETURN},  {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},
            {ImGuiKey_A, SDL_SCANCODE_A},           {ImGuiKey_C, SDL_SCANCODE_C},
            {ImGuiKey_V, SDL_SCANCODE_V},           {ImGuiKey_X, SDL_SCANCODE_X},
            {ImGuiKey_Y, SDL_SCANCODE_Y},           {ImGuiKey_Z, SDL_SCANCODE_Z},
        };
        for (auto [k, code] : keys) io.KeyMap[k] = code;
    }
    void TearDown() override {
        if (app) app->document.state.project_dirty = false;
        app.reset();
        ui.reset();
        test::ConfigFolder::TearDown();
    }
    // One frame as the window shell draws it: the queue's events for this frame, then the frame.
    std::function<void()> body() {
        return [this] {
            shell::ShellFrame f(nullptr, ui->window());
            app->update(f);
        };
    }
    void frame() {
        ImGui::SetCurrentContext(ui->window().imgui());
        queue.feed_frame(ImGui::GetIO(), ui->window().input);
        ui->window().input.widget_has_keyboard_focus = ImGui::GetIO().WantTextInput;
        ui->frame(body());
    }
    void type(const std::vector<SDL_Event>& events) {
        for (const auto& e : events) queue.push(e);
        for (int n = 0; !queue.empty() && n < 1000; ++n) frame();
        frame();
    }

    test::MemorySecretStore store;
    std::unique_ptr<ui::test::HeadlessUi> ui = std::make_unique<ui::test::HeadlessUi>(ImVec2(1280, 800));
    std::unique_ptr<PlixApp> app;
    shell::InputQueue queue;

    // Types Ctrl+A and a letter into the export window's file field; its text afterwards.
    std::string ctrl_a_then_n_in_the_file_field(ImVec2 pointer_while_typing) {
        app->exporting.export_settings.file_path = "old name";
        app->view.windows.show_export = true;
        frame();
        if (!ui->click("File", body())) return "no file field";
        ui->move_pointer(pointer_while_typing);
        frame();
        EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the field has the keyboard";
        type({key(SDL_KEYDOWN, SDL_SCANCODE_END), key(SDL_KEYUP, SDL_SCANCODE_END),
              key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, KMOD_LCTRL), key(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_LCTRL),
              key(SDL_KEYUP, SDL_SCANCODE_A, KMOD_LCTRL), key(SDL_KEYUP, SDL_SCANCODE_LCTRL),
              key(SDL_KEYDOWN, SDL_SCANCODE_N), text("n"), key(SDL_KEYUP, SDL_SCANCODE_N)});
        return app->exporting.export_settings.file_path;
    }
};

// The export window's file field, typed into while the pointer rests on the arrangement, which
// acts on Ctrl+A ("select every clip") while it holds the keyboard: the chord selects the field's
// text, and the letter typed next replaces it; the arrangement's clips stay unselected.
TEST_F(TextKeysFrame, CtrlAInAFocusedTextFieldSelectsItsTextAndNotTheArrangementsClips) {
    auto rec = project::new_track_state();
    rec.data.name = "Bass";
    model::ArrangementClip clip;
    clip.clip_type = model::ArrangementClipType::Midi;
    clip.length.samples = 4 * 22050;
    rec.data.arrangement.clips = {clip};
    app->document.state.tracks.push_back(std::move(rec));
    app->document.state.arrangement_mode = true;
    for (int i = 0; i < 3; ++i) frame();
    const auto* on_clip = ui->window().widgets.find("clip:0:0");
    ASSERT_NE(on_clip, nullptr);
    const ImVec2 timeline = on_clip->center();
    ui->move_pointer(timeline);
    frame();
    ASSERT_TRUE(ui::key_claimed(ui->window().shared().memory,
                                frame_io::KeyPress{SDLK_a, frame_io::Modifiers{true, false, false, false}, false}))
        << "the arrangement holds the keyboard and claims Ctrl+A";
    EXPECT_EQ(ctrl_a_then_n_in_the_file_field(timeline), "n");
    EXPECT_TRUE(ui::holds_keyboard(ui->window().shared().memory, "arrangement"));
    EXPECT_TRUE(app->view.arrangement.selected_clips.empty()) << "the arrangement did not take the chord too";
}

// The same with the piano roll open below, which acts on Ctrl+A ("select every note") whenever
// it is drawn.
TEST_F(TextKeysFrame, CtrlAInAFocusedTextFieldSelectsItsTextAndNotThePianoRollsNotes) {
    auto rec = project::new_track_state();
    rec.data.name = "Keys";
    auto& notes = rec.slots[0].clip.notes;
    for (std::uint8_t k = 60; k < 64; ++k) {
        model::Note n = model::Note::make_default();
        n.key = k;
        n.start = k - 60;
        notes.push_back(n);
    }
    app->document.state.tracks.push_back(std::move(rec));
    app->document.state.selected_clip = 0;
    app->view.panels.bottom_panel_open = true;
    app->view.panels.bottom_view = view_state::BottomView::ClipEditor;
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(ctrl_a_then_n_in_the_file_field(ImVec2(640, 700)), "n");
    for (const auto& n : app->document.state.tracks[0].slots[0].clip.notes) EXPECT_FALSE(n.selected) << "the piano roll took the chord too";
}

}  // namespace
}  // namespace plix::app
