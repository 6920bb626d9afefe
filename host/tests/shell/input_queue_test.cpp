// The main window's input queue feeding the toolkit without a window: however many events come
// in before a frame, the toolkit sees each press where it happened and every key in its order,
// as if each had come in a frame of its own.

#include "../ui/headless_ui.hpp"

#include "shell/file_drag.hpp"
#include "shell/input_queue.hpp"

#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace plix::shell {
namespace {

SDL_Event key(Uint32 type, SDL_Scancode code, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_SCANCODE_TO_KEYCODE(code);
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

SDL_Event motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event button(bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event wheel(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.x = x;
    e.wheel.y = y;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return e;
}

class InputQueueFrames : public ::testing::Test {
protected:
    void SetUp() override {
        // The keys the SDL back end maps for the toolkit.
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

    void frame(const std::function<void()>& body) {
        ImGui::SetCurrentContext(ui.window().imgui());
        queue.feed_frame(ImGui::GetIO(), ui.window().input);
        ui::begin_frame(ui.window(), ImVec2(800, 600), 1.0f / 60.0f);
        body();
        ui::end_frame();
        ui.window().input.begin_frame();
    }
    // Frames until the queue is empty and one more, so that the last event has acted; the
    // number of frames it took.
    int drain(const std::function<void()>& body) {
        int n = 0;
        while (!queue.empty() && n < 10000) frame(body), ++n;
        frame(body);
        return n + 1;
    }

    // A focused text field holding `field`.
    std::function<void()> text_field() {
        return [this] {
            if (focus) ImGui::SetKeyboardFocusHere(), focus = false;
            char buffer[512];
            std::snprintf(buffer, sizeof buffer, "%s", field.c_str());
            if (ImGui::InputText("##field", buffer, sizeof buffer)) field = buffer;
        };
    }

    ui::test::HeadlessUi ui;
    InputQueue queue;
    std::string field;
    bool focus = true;
};

TEST_F(InputQueueFrames, ABurstOfKeysEditsATextFieldAsSeparatePressesWould) {
    struct Case {
        const char* what;
        std::string start;
        std::vector<SDL_Event> events;
        std::string expected;
    };
    const auto presses = [](SDL_Scancode code, int n, Uint16 mod = KMOD_NONE) {
        std::vector<SDL_Event> out;
        for (int i = 0; i < n; ++i) out.push_back(key(SDL_KEYDOWN, code, mod)), out.push_back(key(SDL_KEYUP, code, mod));
        return out;
    };
    std::vector<Case> cases;
    // End first: a field focused from code starts with its whole text selected.
    auto backspaces = presses(SDL_SCANCODE_END, 1);
    for (const auto& e : presses(SDL_SCANCODE_BACKSPACE, 200)) backspaces.push_back(e);
    cases.push_back({"200 Backspaces", std::string(300, 'x'), backspaces, std::string(100, 'x')});
    // Typed text and editing keys keep their order: "ab", a Backspace, "c", Left, "d".
    cases.push_back({"typing between edits", "",
                     {key(SDL_KEYDOWN, SDL_SCANCODE_A), text("a"), key(SDL_KEYUP, SDL_SCANCODE_A),
                      key(SDL_KEYDOWN, SDL_SCANCODE_B), text("b"), key(SDL_KEYUP, SDL_SCANCODE_B),
                      key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE), key(SDL_KEYUP, SDL_SCANCODE_BACKSPACE),
                      key(SDL_KEYDOWN, SDL_SCANCODE_C), text("c"), key(SDL_KEYUP, SDL_SCANCODE_C),
                      key(SDL_KEYDOWN, SDL_SCANCODE_LEFT), key(SDL_KEYUP, SDL_SCANCODE_LEFT),
                      key(SDL_KEYDOWN, SDL_SCANCODE_D), text("d"), key(SDL_KEYUP, SDL_SCANCODE_D)},
                     "adc"});
    // Ctrl+A selects the whole text even though Ctrl is up again before the frame is drawn; the
    // typed letter then replaces it.
    cases.push_back({"Ctrl+A then typing", "old name",
                     {key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, KMOD_LCTRL), key(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_LCTRL),
                      key(SDL_KEYUP, SDL_SCANCODE_A, KMOD_LCTRL), key(SDL_KEYUP, SDL_SCANCODE_LCTRL),
                      key(SDL_KEYDOWN, SDL_SCANCODE_N), text("n"), key(SDL_KEYUP, SDL_SCANCODE_N)},
                     "n"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        field = c.start;
        focus = true;
        frame(text_field());
        frame(text_field());
        for (const auto& e : c.events) queue.push(e);
        drain(text_field());
        EXPECT_EQ(field, c.expected);
        ImGui::ClearActiveID();
    }
}

TEST_F(InputQueueFrames, APressIsSeenWhereItHappenedAndADragEndsWhereItsLastMoveWent) {
    std::vector<ImVec2> clicked_at, down_at, released_at;
    const auto watch = [&] {
        const ImGuiIO& io = ImGui::GetIO();
        if (ImGui::IsMouseClicked(0)) clicked_at.push_back(io.MouseClickedPos[0]);
        if (ImGui::IsMouseDown(0)) down_at.push_back(io.MousePos);
        if (ImGui::IsMouseReleased(0)) released_at.push_back(io.MousePos);
    };
    // Everything arrives before one frame: the move there, the press, the drag and the release.
    for (const auto& e : {motion(100, 50), button(true, 100, 50), motion(200, 50), motion(300, 50), button(false, 300, 50)})
        queue.push(e);
    drain(watch);
    ASSERT_EQ(clicked_at.size(), 1u);
    EXPECT_EQ(clicked_at[0].x, 100);
    ASSERT_FALSE(down_at.empty());
    EXPECT_EQ(down_at.back().x, 300) << "the button is still held where the drag's last move went";
    ASSERT_EQ(released_at.size(), 1u);
    EXPECT_EQ(released_at[0].x, 300);
    // A click whose press and release come together is still a press and a release.
    clicked_at.clear(), released_at.clear();
    for (const auto& e : {button(true, 40, 40), button(false, 40, 40)}) queue.push(e);
    drain(watch);
    EXPECT_EQ(clicked_at.size(), 1u);
    EXPECT_EQ(released_at.size(), 1u);
}

// The wheel as the window system reports it (sideways positive to the right, as a tilted wheel or
// a touchpad's swipe gives it), over an area wider and taller than its window.
TEST_F(InputQueueFrames, TheWheelScrollsTheWayItTurnsAndShiftTurnsItSideways) {
    ImVec2 scroll;
    const auto area = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::BeginChild("row", ImVec2(400, 200), false, ImGuiWindowFlags_HorizontalScrollbar);
        ImGui::Dummy(ImVec2(4000, 2000));
        scroll = ImVec2(ImGui::GetScrollX(), ImGui::GetScrollY());
        ImGui::EndChild();
        ImGui::End();
    };
    queue.push(motion(100, 100));
    drain(area);
    struct Case {
        const char* what;
        std::vector<SDL_Event> events;
        int x, y;  // the sign the scroll moved by: 1 right or down, -1 left or up
    };
    const std::vector<Case> cases = {
        {"sideways to the right", {wheel(1, 0)}, 1, 0},
        {"sideways to the left", {wheel(-1, 0)}, -1, 0},
        {"down", {wheel(0, -1)}, 0, 1},
        {"up", {wheel(0, 1)}, 0, -1},
        {"down with Shift", {key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), wheel(0, -1), key(SDL_KEYUP, SDL_SCANCODE_LSHIFT)}, 1, 0},
        {"up with Shift", {key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), wheel(0, 1), key(SDL_KEYUP, SDL_SCANCODE_LSHIFT)}, -1, 0},
    };
    const auto sign = [](float d) { return d > 0.5f ? 1 : d < -0.5f ? -1 : 0; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Away from the edges, so that each way has room to move.
        ImGui::SetScrollX(ImGui::FindWindowByName("w")->DC.ChildWindows[0], 1000);
        ImGui::SetScrollY(ImGui::FindWindowByName("w")->DC.ChildWindows[0], 1000);
        drain(area);
        const ImVec2 before = scroll;
        for (const auto& e : c.events) queue.push(e);
        drain(area);
        EXPECT_EQ(sign(scroll.x - before.x), c.x);
        EXPECT_EQ(sign(scroll.y - before.y), c.y);
    }
}

// Files dragged over the window: the protocol's messages put the drag in window coordinates, and
// the last place stays for the drop that ends the drag, until the frame with the dropped files.
TEST(FileDrag, MessagesCarryThePointerInWindowCoordinatesUntilTheDrop) {
    using frame_io::FileDragStep;
    EXPECT_FALSE(xdnd_message("XdndStatus", 0, 0, 0).has_value());
    const auto at = xdnd_message("XdndPosition", (700L << 16) | 450L, 100, 50);
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->step, FileDragStep::position);
    EXPECT_EQ(at->x, 600.0f);
    EXPECT_EQ(at->y, 400.0f);

    frame_io::FrameInput in;
    frame_io::apply_file_drag(in, *xdnd_message("XdndEnter", 0, 100, 50));
    EXPECT_TRUE(in.files_dragged);
    EXPECT_FALSE(in.file_drag_point_known);
    frame_io::apply_file_drag(in, *at);
    EXPECT_TRUE(in.file_drag_point_known);
    frame_io::apply_file_drag(in, *xdnd_message("XdndDrop", 0, 100, 50));
    EXPECT_FALSE(in.files_dragged);
    in.begin_frame();
    EXPECT_TRUE(in.file_drag_point_known) << "the dropped files come after the drop message";
    in.dropped_paths.push_back("/a.wav");
    in.begin_frame();
    EXPECT_FALSE(in.file_drag_point_known);

    frame_io::apply_file_drag(in, *xdnd_message("XdndEnter", 0, 100, 50));
    frame_io::apply_file_drag(in, *at);
    frame_io::apply_file_drag(in, *xdnd_message("XdndLeave", 0, 100, 50));
    EXPECT_FALSE(in.files_dragged);
    EXPECT_FALSE(in.file_drag_point_known);
}

}  // namespace
}  // namespace plix::shell
