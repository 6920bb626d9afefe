/*
 * Draws the window for held-back plug-ins and two notice rows, and reports clicks through
 * variables the caller owns. Nothing here loads, blocks or resumes a plug-in. A variable is
 * written only in the frame of a click and is never reset here, so the caller clears it once it
 * has acted. There is no visibility test either: calling a function is what shows its window or
 * row, even for an empty list.
 */
#include "app/windows/trust_window.hpp"

#include "model/iris.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <algorithm>

namespace plix::app {

namespace {

// Full opacity keeps the result from ever being 0, which choice_button reads as "no colour of its
// own".
constexpr ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }

void choice_button(const char* text, ImU32 colour, const char* hover, const char* word, std::string& choice) {
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, colour);
    const bool clicked = ui::button(text, ImVec2(150, 30));
    if (colour) ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
    if (clicked) choice = word;
}

}  // namespace

// The signs are ones the window's fonts hold: the emoji of a no-entry sign, a question mark and a
// check mark would show as empty boxes.
void held_back_row(const project::HeldBackPlugin& p) {
    // Every trust value other than Blocked is shown as unknown, for example "[FX, unknown]
    // Reverb".
    const bool blocked = p.trust == settings::PluginTrust::Blocked;
    ImGui::BeginGroup();
    ui::label(blocked ? "\u2298" : "?");
    ImGui::SameLine();
    const std::string text = std::string("[") + (p.chain == project::HeldBackChain::Instrument ? "instrument" : "FX") + ", " +
                             (blocked ? "blocklisted" : "unknown") + "] " + p.name;
    ui::label_sized(text, 13);
    ImGui::EndGroup();
    ui::label_sized(p.path, 11, rgb(155, 160, 170));
    ImGui::Dummy(ImVec2(0, 4));
}

void trust_choice_buttons(std::string& choice) {
    // Three equal columns; a window that sizes itself to its contents gives a table no width.
    const float left = ImGui::GetCursorPosX();
    // The floor of 160 leaves a gap beside buttons 150 wide. With 300 points available a third is
    // only 100, so the columns start at 0, 160 and 320 from the left edge; with 600 they start at
    // 0, 200 and 400.
    const float column = std::max(ImGui::GetContentRegionAvail().x / 3.0f, 160.0f);
    choice_button("\u2714 Trust all & load", rgb(76, 217, 100), "Load these plugins now and remember them as trusted",
                  "trust", choice);
    // SameLine counts its offset from the window's edge, not from the cursor, so the starting
    // position has to be added.
    ImGui::SameLine(left + column);
    choice_button("\u2298 Block all", rgb(255, 59, 48), "Add to the blocklist and never load them", "block", choice);
    ImGui::SameLine(left + 2 * column);
    choice_button("Skip", 0, "Leave them unloaded for this session only", "skip", choice);
}

void trust_window_body(const std::vector<project::HeldBackPlugin>& held_back, std::string& choice) {
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::PushTextWrapPos(0.0f);
    ui::label_sized("This project references native plugins that are not in your scanned/trusted list. Loading a "
                    "plugin runs its native code.",
                    13);
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 4));
    ui::label("They were NOT loaded. Review them before deciding:");
    ImGui::Dummy(ImVec2(0, 8));
    // Two lines of text and the 4-point gap that ends each row. If a line with its spacing is 17
    // points, a row is 38: five rows need 194 and fit, while six need 232, so the list stops at
    // 220 and scrolls.
    const float row_height = ImGui::GetTextLineHeightWithSpacing() * 2 + 4;
    const float height = std::min(220.0f, row_height * static_cast<float>(held_back.size()) + 4);
    if (ImGui::BeginChild("held_back_list", ImVec2(0, height), false)) {
        for (const auto& p : held_back) held_back_row(p);
    }
    // EndChild is due whatever BeginChild returned, so it stays outside the condition.
    ImGui::EndChild();
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 10));
    trust_choice_buttons(choice);
    ImGui::Dummy(ImVec2(0, 8));
}

void draw_trust_window(const std::vector<project::HeldBackPlugin>& held_back, std::string& choice) {
    ImGui::SetNextWindowSizeConstraints(ImVec2(480, 0), ImVec2(FLT_MAX, FLT_MAX));
    if (ImGui::Begin((ui::icons::text(ui::icons::lock) + " Untrusted Plugins").c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        trust_window_body(held_back, choice);
    ImGui::End();
}

// "/plugins/Echo.vst3/" gives "Echo.vst3": the trailing slash goes first, or the last component
// would be empty. Only '/' separates components. When the component is not a plain file name, the
// label comes back whole, with its trailing slashes.
std::string breaker_display_name(std::string_view label) {
    std::string_view trimmed = label;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
    const auto slash = trimmed.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    return model::is_plain_file_name(last) ? std::string(last) : std::string(label);
}

void breaker_notice_row(const std::vector<std::string>& tripped, bool& resume_requested) {
    std::string names;
    for (std::size_t i = 0; i < tripped.size(); ++i) {
        if (i) names += ", ";
        names += breaker_display_name(tripped[i]);
    }
    ui::label("\u26a0", rgb(255, 59, 48));
    ImGui::SameLine();
    ui::label("Plug-ins switched off (processing time exceeded): " + names, rgb(235, 235, 240));
    ImGui::SameLine();
    if (ui::button("Resume")) resume_requested = true;
}

void sandbox_notice_row(const std::vector<std::pair<std::string, std::string>>& restarted, bool& dismiss_requested) {
    std::string names;
    for (std::size_t i = 0; i < restarted.size(); ++i) {
        if (i) names += ", ";
        // Each entry joins the shortened path and the reason, as in "Echo.vst3 (timed out)", with
        // commas between entries.
        names += breaker_display_name(restarted[i].first) + " (" + restarted[i].second + ")";
    }
    // The button first: the reasons can run past the window's edge.
    ui::label("\u26a0", rgb(255, 159, 10));
    ImGui::SameLine();
    if (ui::button("Dismiss")) dismiss_requested = true;
    ImGui::SameLine();
    ui::label("Sandboxed plug-ins restarted: " + names, rgb(235, 235, 240));
}

}  // namespace plix::app
