/*
 * Defines the dark look once and maps it onto a toolkit style. The table of values is built on
 * first use and shared by const reference, while the toolkit style is a fresh copy on each call,
 * free for the caller to scale. Nearly all of that style's colours and sizes come from the table,
 * so a change there reaches both the toolkit's own widgets and code that reads the table directly,
 * such as the shell's window fill.
 */
#include "ui/style.hpp"

#include "ui/color.hpp"

namespace plix::ui {

const DarkVisuals& dark_visuals() {
    // The lambda runs once, on the first call, even if several threads arrive together; later
    // calls only return the reference.
    static const DarkVisuals v = [] {
        // The empty braces zero every field, so one added to the struct but not set here reads as
        // zero, which for a colour means fully transparent.
        DarkVisuals d{};
        const ImU32 outline = rgb(55, 58, 65);
        // Values are matched by position: fill, weak fill, outline, foreground stroke, corner
        // radius, expansion. Swapping two fields of the same type in the struct would exchange
        // their values here without a compile error.
        d.noninteractive = {rgb(24, 26, 30), grey(27), {0.5f, outline}, {1.0f, rgb(155, 160, 170)}, 3, 0};
        d.inactive = {rgb(38, 40, 46), grey(60), {0.5f, outline}, {1.0f, rgb(200, 200, 210)}, 4, 0};
        // From inactive through hovered to active, the outline widens from 0.5 to 1 to 1.5 and the
        // foreground stroke from 1 to 1.5 to 2, so the states differ in weight as well as colour.
        d.hovered = {rgb(48, 50, 56), grey(70), {1.0f, accent}, {1.5f, rgb(235, 235, 240)}, 4, 1};
        d.active = {rgb(56, 60, 68), grey(55), {1.5f, accent}, {2.0f, rgb(255, 255, 255)}, 4, 1};
        d.open = {rgb(48, 50, 56), grey(45), {1.0f, rgb(80, 85, 95)}, {1.0f, rgb(235, 235, 240)}, 4, 0};
        d.selection_bg = rgba(76, 217, 100, 60);
        d.selection_stroke = {1.5f, accent};
        d.hyperlink = rgb(90, 150, 255);
        d.faint_bg = rgb(28, 30, 35);
        d.extreme_bg = rgb(10, 11, 14);
        d.code_bg = grey(64);
        d.warn_fg = rgb(255, 143, 0);
        d.error_fg = rgb(255, 0, 0);
        d.window_fill = rgb(16, 17, 20);
        d.window_stroke = {1.0f, grey(60)};
        d.window_rounding = 6;
        d.menu_rounding = 6;
        d.panel_fill = rgb(20, 22, 26);
        d.resize_corner_size = 12;
        d.clip_margin = 3;
        d.text_cursor = {2.0f, rgb(192, 222, 255)};
        d.weak_text_opacity = 0.6f;
        d.disabled_opacity = 0.5f;
        d.item_spacing = ImVec2(6, 4);
        d.button_padding = ImVec2(6, 3);
        return d;
    }();
    return v;
}

ImGuiStyle dark_style() {
    const DarkVisuals& d = dark_visuals();
    ImGuiStyle s;
    // Must come before the overrides: entries not set below, such as the plot colours, keep the
    // toolkit's dark values, and a later call would overwrite those that are set.
    ImGui::StyleColorsDark(&s);
    // The table holds packed 32-bit colours and the toolkit's style float vectors, so each entry
    // is converted on the way.
    auto set = [&](ImGuiCol c, ImU32 v) { s.Colors[c] = to_vec4(v); };

    set(ImGuiCol_Text, d.inactive.fg_stroke.colour);
    set(ImGuiCol_TextDisabled, with_opacity(d.noninteractive.fg_stroke.colour, d.disabled_opacity));
    set(ImGuiCol_WindowBg, d.window_fill);
    set(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    set(ImGuiCol_PopupBg, d.window_fill);
    set(ImGuiCol_Border, d.window_stroke.colour);
    set(ImGuiCol_BorderShadow, IM_COL32(0, 0, 0, 0));
    set(ImGuiCol_FrameBg, d.inactive.bg_fill);
    set(ImGuiCol_FrameBgHovered, d.hovered.bg_fill);
    set(ImGuiCol_FrameBgActive, d.active.bg_fill);
    set(ImGuiCol_TitleBg, d.panel_fill);
    set(ImGuiCol_TitleBgActive, d.noninteractive.bg_fill);
    set(ImGuiCol_TitleBgCollapsed, d.panel_fill);
    set(ImGuiCol_MenuBarBg, d.panel_fill);
    set(ImGuiCol_ScrollbarBg, d.faint_bg);
    set(ImGuiCol_ScrollbarGrab, d.inactive.weak_bg_fill);
    set(ImGuiCol_ScrollbarGrabHovered, d.hovered.weak_bg_fill);
    set(ImGuiCol_ScrollbarGrabActive, d.active.weak_bg_fill);
    set(ImGuiCol_CheckMark, d.inactive.fg_stroke.colour);
    set(ImGuiCol_SliderGrab, d.inactive.weak_bg_fill);
    set(ImGuiCol_SliderGrabActive, d.active.weak_bg_fill);
    set(ImGuiCol_Button, d.inactive.weak_bg_fill);
    set(ImGuiCol_ButtonHovered, d.hovered.weak_bg_fill);
    set(ImGuiCol_ButtonActive, d.active.weak_bg_fill);
    set(ImGuiCol_Header, d.open.weak_bg_fill);
    set(ImGuiCol_HeaderHovered, d.hovered.weak_bg_fill);
    set(ImGuiCol_HeaderActive, d.active.weak_bg_fill);
    set(ImGuiCol_Separator, d.noninteractive.outline.colour);
    set(ImGuiCol_SeparatorHovered, accent);
    set(ImGuiCol_SeparatorActive, accent);
    set(ImGuiCol_ResizeGrip, d.inactive.weak_bg_fill);
    set(ImGuiCol_ResizeGripHovered, accent);
    set(ImGuiCol_ResizeGripActive, accent);
    set(ImGuiCol_Tab, d.inactive.weak_bg_fill);
    set(ImGuiCol_TabHovered, d.hovered.weak_bg_fill);
    set(ImGuiCol_TabActive, d.active.weak_bg_fill);
    set(ImGuiCol_TabUnfocused, d.noninteractive.weak_bg_fill);
    set(ImGuiCol_TabUnfocusedActive, d.inactive.weak_bg_fill);
    set(ImGuiCol_TextSelectedBg, d.selection_bg);
    set(ImGuiCol_NavHighlight, accent);
    set(ImGuiCol_TableHeaderBg, d.noninteractive.bg_fill);
    set(ImGuiCol_TableBorderStrong, d.noninteractive.outline.colour);
    set(ImGuiCol_TableBorderLight, d.noninteractive.outline.colour);
    set(ImGuiCol_TableRowBg, IM_COL32(0, 0, 0, 0));
    set(ImGuiCol_TableRowBgAlt, d.faint_bg);
    set(ImGuiCol_ModalWindowDimBg, rgba(0, 0, 0, 96));

    // Sizes are copied unscaled; applying the zoom here as well would count it twice once the
    // caller scales the style.
    s.WindowRounding = d.window_rounding;
    s.PopupRounding = d.menu_rounding;
    s.ChildRounding = d.noninteractive.corner_radius;
    // Frames, grabs, tabs and scrollbars share the inactive state's radius of 4, while child
    // windows take the non-interactive 3. The toolkit has one radius for all states, so a
    // different hovered or active radius in the table would not show here.
    s.FrameRounding = d.inactive.corner_radius;
    s.GrabRounding = d.inactive.corner_radius;
    s.TabRounding = d.inactive.corner_radius;
    s.ScrollbarRounding = d.inactive.corner_radius;
    s.WindowBorderSize = d.window_stroke.width;
    s.PopupBorderSize = d.window_stroke.width;
    s.FrameBorderSize = 0;  // outlines by state are drawn by the widgets themselves
    s.ItemSpacing = d.item_spacing;
    s.FramePadding = d.button_padding;
    s.DisplaySafeAreaPadding = ImVec2(d.clip_margin, d.clip_margin);
    s.Alpha = 1.0f;
    // The toolkit multiplies this into the opacity of disabled items, so with `Alpha` at 1 they
    // are drawn at half strength.
    s.DisabledAlpha = d.disabled_opacity;
    return s;
}

}  // namespace plix::ui
