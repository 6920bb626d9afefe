#include "ui/context.hpp"

#include "ui/style.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cassert>
#include <vector>

namespace plix::ui {

namespace {
thread_local WindowContext* g_current = nullptr;

// The toolkit contexts of the windows that exist, for what outlives a frame and names a window.
std::vector<const ImGuiContext*>& live_windows() {
    static std::vector<const ImGuiContext*> live;
    return live;
}
}  // namespace

bool window_exists(const ImGuiContext* imgui) {
    const auto& live = live_windows();
    return imgui && std::find(live.begin(), live.end(), imgui) != live.end();
}

ImGuiID memory_id(std::string_view key) {
    // FNV-1a: the same id in every window, whatever the toolkit's id stack holds.
    ImGuiID h = 2166136261u;
    for (char c : key) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

WindowContext::WindowContext(UiShared& shared) : shared_(shared) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    imgui_ = ImGui::CreateContext(shared_.fonts.atlas());
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the shell keeps no state between runs
    io.LogFilename = nullptr;
    io.ConfigInputTextCursorBlink = true;
    ImGui::SetCurrentContext(previous);
    live_windows().push_back(imgui_);
}

WindowContext::~WindowContext() {
    if (g_current == this) g_current = nullptr;
    std::erase(live_windows(), imgui_);
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::DestroyContext(imgui_);
    if (previous != imgui_) ImGui::SetCurrentContext(previous);
}

void begin_frame(WindowContext& window, ImVec2 display_size, float delta_seconds) {
    g_current = &window;
    ImGui::SetCurrentContext(window.imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = display_size;
    if (delta_seconds > 0) io.DeltaTime = delta_seconds;
    const float zoom = window.shared_.fonts.built_zoom();
    if (window.styled_zoom_ != zoom) {
        ImGui::GetStyle() = dark_style();
        ImGui::GetStyle().ScaleAllSizes(zoom);
        window.styled_zoom_ = zoom;
    }
    io.FontDefault = window.shared_.fonts.default_font();
    window.widgets.begin_frame();
    window.layout = LayoutState{ImVec2(0, 0), display_size};
    ImGui::NewFrame();
}

namespace {
bool a_window_is_settling() {
    for (const ImGuiWindow* w : GImGui->Windows)
        if (w->Active && (w->Hidden || w->AutoFitFramesX > 0 || w->AutoFitFramesY > 0)) return true;
    return false;
}
// A window that never stops reporting itself hidden must not keep an idle program drawing.
constexpr int max_settling_frames = 4;
}  // namespace

ImDrawData* end_frame() {
    ImGui::Render();
    if (g_current) {
        WindowContext& window = *g_current;
        if (!a_window_is_settling()) {
            window.settling_frames_ = 0;
        } else if (window.settling_frames_ < max_settling_frames) {
            ++window.settling_frames_;
            window.shared_.repaint.request_repaint();
        }
    }
    return ImGui::GetDrawData();
}

WindowContext& current_window() {
    assert(g_current && "no window frame is being drawn");
    return *g_current;
}

void make_current(WindowContext& window) {
    g_current = &window;
    ImGui::SetCurrentContext(window.imgui_);
}

bool has_current_window() { return g_current != nullptr; }

void WindowContext::start_frame(ImVec2 display_size, float delta_seconds) {
    begin_frame(*this, display_size, delta_seconds);
}

// The frame that ends is the current window's, as the shell keeps its own window current.
ImDrawData* WindowContext::finish_frame() { return end_frame(); }

std::string WindowContext::widget_list() const { return describe_widgets(widgets.this_frame()); }

}  // namespace plix::ui
