/*
 * Draws one small window from top to bottom: a picture, centred lines of text and a list of
 * labels, where a label with an address opens it in the desktop's browser. draw_about_window holds
 * the Begin/End pair and calls about_window_body between them, so the body can also be drawn into
 * another current ImGui window. Nothing is kept between frames: each piece is placed from ImGui's
 * cursor and the window's width, so the order of calls is the order on screen.
 */
#include "app/windows/about_window.hpp"

#include "app/windows/ui_palette.hpp"
#include "base/job_registry.hpp"
#include "ui/context.hpp"
#include "ui/svg_image.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <array>
#include <cstdlib>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <spawn.h>

extern char** environ;

namespace plix::app {

namespace {

struct Link {
    const char* label;
    const char* address;  // empty until the product's page is known: the label is then shown only
};

constexpr std::array<Link, 7> links = {{
    {"Support", ""},
    {"YouTube", ""},
    {"Website", ""},
    {"Documentation", ""},
    {"Discord", ""},
    {"Facebook", ""},
    {"Creator", ""},
}};

// Opens the address in the desktop's browser without a shell between: the address is one argument.
void open_in_browser(const char* address) {
    // execvp-style argument list: the program's name comes first and a null pointer must end it.
    const char* argv[] = {"xdg-open", address, nullptr};
    pid_t pid = 0;
    // The pid is only meaningful when the spawn returned 0, so only then is there a child to reap.
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0)
        (void)jobs::reap_child(pid);  // reaped off the main thread, so the frame never waits
}

// A 120 wide item in a 420 wide window starts at 150. For an item wider than the window the half
// difference is negative, and the maximum keeps it at the current cursor instead of cutting off
// its left side.
float centre_x(float width) { return std::max(ImGui::GetCursorPosX(), (ImGui::GetWindowWidth() - width) * 0.5f); }

void centred_text(const char* text, float size, ImU32 colour) {
    // CalcTextSize measures with the current font, so the font of the drawn size must be pushed
    // first.
    ImGui::PushFont(ui::current_window().shared().fonts.font(size));
    const float w = ImGui::CalcTextSize(text).x;
    ImGui::PopFont();
    ImGui::SetCursorPosX(centre_x(w));
    ui::label_sized(text, size, colour);
}

// The program's logo, 120 by 120 points; where the picture cannot be made or shown, a green ring
// with the program's initial stands in.
void logo() {
    ImGui::SetCursorPosX(centre_x(120));
    // Read before Dummy, which reserves the square and moves the cursor below it.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(120, 120));
    ui::draw_svg(ui::logo_image(), at, 120, [](ImDrawList* dl, ImVec2 a, ImVec2) {
        const ImVec2 c(a.x + 60, a.y + 60);
        dl->AddCircleFilled(c, 56, ui::rgb(20, 22, 28), 48);
        dl->AddCircle(c, 56, ui_palette.accent, 48, 3.0f);
        ImFont* f = ui::current_window().shared().fonts.font(20);
        const float size = 48;
        const ImVec2 t = f->CalcTextSizeA(size, 1000, 0, "P");
        dl->AddText(f, size, ImVec2(c.x - t.x * 0.5f, c.y - t.y * 0.5f), ui_palette.accent, "P");
    });
}

}  // namespace

void about_window_body() {
    ImGui::Dummy(ImVec2(0, 8));
    logo();
    ImGui::Dummy(ImVec2(0, 8));
    centred_text("PLIx DAW", 22, ui_palette.accent);
    ImGui::Dummy(ImVec2(0, 4));
    centred_text("The next-generation professional music workstation.", 12, ui_palette.muted);
    centred_text("Real-time safe from the audio thread up, built for low latency.", 12, ui_palette.muted);
    ImGui::Dummy(ImVec2(0, 4));
    centred_text("Created by the Plix developers.", 11, ui_palette.faint);
    ImGui::Dummy(ImVec2(0, 12));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 8));
    for (const Link& link : links) {
        centred_text(link.label, 12, ui_palette.blue);
        // IsItemHovered asks about the last item submitted, so this test must stay between the
        // label and the Dummy below. The address is read here and may not be null.
        if (link.address[0] != '\0' && ImGui::IsItemHovered()) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) open_in_browser(link.address);
        }
        ImGui::Dummy(ImVec2(0, 2));
    }
    ImGui::Dummy(ImVec2(0, 8));
}

void draw_about_window(bool& open) {
    if (!open) return;
    ImGui::SetNextWindowSizeConstraints(ImVec2(420, 0), ImVec2(100000, 100000));
    if (ImGui::Begin("About PLIx DAW", &open,
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize))
        about_window_body();
    // ImGui wants End after every Begin, also when Begin returned false.
    ImGui::End();
}

}  // namespace plix::app
