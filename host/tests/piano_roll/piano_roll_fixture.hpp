#pragma once
// The piano roll drawn headless in a window of its own, with the engine's copy of the clip kept
// by the mirror, and pointer helpers that aim at a beat and a key of the grid.

#include "../ui/headless_ui.hpp"
#include "engine_mirror.hpp"
#include "engine_rig.hpp"
#include "note_history_rig.hpp"

#include "app/file_picks.hpp"
#include "piano_roll/piano_roll_editor.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

namespace plix::piano_roll::test {

class PianoRollFixture : public ::testing::Test {
protected:
    PianoRollFixture() : PianoRollFixture(ImVec2(1400, 800)) {}
    // The editor in a window that fills a screen of `size`.
    explicit PianoRollFixture(ImVec2 size) : ui(size), window_size(size) {
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        tx = std::move(t);
        rx = std::move(r);
        clip.length = 16;
        frame();
    }
    void body() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(window_size);
        ImGui::Begin("##piano_roll_test", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoScrollWithMouse);
        EditorInputs in{clip, state, tx, ref, rig, 120, 44100, "Keys", playable.empty() ? nullptr : &playable, position, transport_beat};
        in.dialogs = editor_dialogs;
        in.file_picks = editor_picks;
        in.track_id = track_id;
        piano_roll_editor(in);
        if (after_editor) after_editor();
        ImGui::End();
        // As the window's frame does: a file chooser opened meanwhile is polled.
        if (editor_picks) (void)editor_picks->poll(editor_dialogs);
    }
    void frame() {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = mods.ctrl;
        io.KeyShift = mods.shift;
        io.KeyAlt = mods.alt;
        io.MouseDown[1] = right_down;
        ui.window().input.modifiers = mods;
        ui.frame([this] { body(); });
        pump();
        if (const auto* w = ui.window().widgets.find("note_canvas")) {
            grid_left = w->min.x;
            grid_top = w->min.y;
        }
    }
    // Where a widget of the frame just drawn is.
    ImVec2 centre_of(const char* label) {
        frame();  // the log answers for the frame before the last
        frame();
        const auto* w = ui.window().widgets.find(label);
        return w ? w->center() : ImVec2(-1000, -1000);
    }
    // Clicks a widget by its label where the layout puts it now (a label that changed in the last
    // frame moves the widgets after it).
    bool click(const std::string& label) {
        frame();
        return ui.click(label, [this] { body(); });
    }
    // The middle of the row of `key` (no folding) at `beat`.
    ImVec2 at(double beat, int key) const {
        const float x = grid_left + static_cast<float>(beat) * state.pixels_per_beat - state.scroll.first;
        const float y = grid_top + static_cast<float>(127 - key) * state.row_height - state.scroll.second + state.row_height / 2;
        return ImVec2(x, y);
    }
    void move(ImVec2 p) {
        ui.move_pointer(p);
        frame();
    }
    void press_at(ImVec2 p) {
        move(p);
        ui.press(true);
        frame();
    }
    void release() {
        ui.press(false);
        frame();
    }
    // Press, move in steps, release.
    void drag(ImVec2 from, ImVec2 to, int steps = 4) {
        press_at(from);
        for (int i = 1; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            move(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
        }
        release();
    }
    void click_at(ImVec2 p) {
        press_at(p);
        release();
    }
    void key(SDL_Keycode k, frame_io::Modifiers m = {}) {
        ui.key(k, m);
        frame();
    }
    // Every command goes to the mirror and then to the engine's own processor.
    void pump() {
        while (auto c = rx.try_recv()) {
            engine.apply(*c);
            processor.apply(*c);
        }
    }
    bool engine_in_step() {
        pump();
        return same_notes(engine.notes, clip.notes) && same_notes(processor.clip().notes, clip.notes);
    }
    // Notes as the engine already holds them.
    void load(std::vector<model::Note> notes) {
        pump();
        clip.notes = notes;
        processor.clip().notes = notes;
        engine.notes = std::move(notes);
    }

    ui::test::HeadlessUi ui;
    ImVec2 window_size;
    view_state::ClipEditorState state;
    commands::CommandSender tx;
    commands::CommandReceiver rx;
    // The one undo history the editor records into; the clip is the first slot of its track.
    NoteHistoryRig rig{state, tx};
    model::Clip& clip = rig.clip();
    EngineMirror engine;
    EngineRig processor;
    view_state::SlotRef ref{0, 0};
    Uuid track_id = Uuid::new_v4();  // the track of `ref`
    std::vector<std::uint16_t> playable;
    std::optional<std::uint64_t> position;
    double transport_beat = 0;
    frame_io::Modifiers mods;
    bool right_down = false;
    std::function<void()> after_editor;  // runs inside the frame, after the editor
    // The MIDI file buttons' chooser; none: the buttons do nothing.
    app::FileDialogs* editor_dialogs = nullptr;
    app::FilePicks* editor_picks = nullptr;
    float grid_left = 0, grid_top = 0;
};

inline model::Note note(double start, std::uint8_t key, double duration = 1.0, bool selected = false) {
    model::Note n = view_state::new_note(start, key, duration);
    n.selected = selected;
    return n;
}

}  // namespace plix::piano_roll::test
