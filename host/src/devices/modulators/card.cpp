/*
 * Draws a modulator's rack card and keeps the small pieces of state behind it.
 * modulator_rack_panel reads the collapsed and rename flags and the flash time from ui::memory,
 * keyed by the modulator's id, then draws the header, the body, the copy menu and the LFO's large
 * window. The header only reports its button clicks; the panel applies them after the drawing is
 * finished, storing the collapse itself and passing power and removal to the caller through
 * CardArgs. The name is edited in place in the modulator, and the caller hears of it through the
 * changed callback.
 */
#include "devices/modulators/card.hpp"

#include "frame_io/drawn_cursor.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "devices/mod_cable.hpp"
#include "devices/modulators/clipboard.hpp"
#include "ui/painting.hpp"
#include "ui/text_input.hpp"
#include "ui/widgets.hpp"

#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

namespace plix::devices::modulators {

namespace {

// Widths are in points before zoom; card_size and the panel multiply them by the zoom factor.
struct KindLook {
    ImU32 colour;
    float base_width;
};

// By kind code; the last row is the script modulator's.
constexpr KindLook kind_looks[] = {
    {IM_COL32(0x4c, 0xd9, 0x64, 255), 320}, {IM_COL32(0x5a, 0x96, 0xff, 255), 220},
    {IM_COL32(0xff, 0xbe, 0x3c, 255), 300}, {IM_COL32(0xb4, 0x64, 0xf0, 255), 220},
    {IM_COL32(0x3c, 0xb4, 0xff, 255), 460}, {IM_COL32(0xff, 0x8c, 0x3c, 255), 280},
    {IM_COL32(0x8c, 0xdc, 0xbe, 255), 260}, {IM_COL32(0x78, 0xc8, 0x50, 255), 260},
    {IM_COL32(0xe6, 0x64, 0xb4, 255), 260}, {IM_COL32(0x50, 0xaa, 0xd2, 255), 300},
    {IM_COL32(0xf0, 0x78, 0xc8, 255), 280}, {IM_COL32(0xa0, 0x8c, 0xff, 255), 280},
    {IM_COL32(0x64, 0xdc, 0xdc, 255), 280}, {IM_COL32(0xff, 0x78, 0x5a, 255), 260},
    {IM_COL32(0xff, 0xc8, 0x3c, 255), 220},
};

constexpr float kCardHeight = 264;
constexpr float kCollapsedWidth = 130;
constexpr ImU32 kLight = ui::colours::light_text;
constexpr ImU32 kMuted = ui::colours::muted_text;
constexpr ImU32 kOutline = ui::colours::outline;

// These ids are built from the modulator's own id, so a card keeps its state when it moves within
// the rack.
ImGuiID collapsed_id(const Uuid& m) { return ui::memory_id("mod_collapsed/" + m.to_string()); }
ImGuiID flash_id(const Uuid& m) { return ui::memory_id("mod_card_flash/" + m.to_string()); }
ImGuiID rename_id(const Uuid& m) { return ui::memory_id(fmt::format("mod_rename_{}", m.to_string())); }

ImU32 with_alpha(ImU32 c, std::uint8_t a) { return (c & ~IM_COL32_A_MASK) | (static_cast<ImU32>(a) << IM_COL32_A_SHIFT); }

// An icon-font glyph as a frameless button; `log_as` names it in the widget log.
bool icon_button(char32_t glyph, const char* id, const std::string& log_as, ImU32 colour, float size,
                 const char* tooltip) {
    ImGui::PushFont(ui::current_window().shared().fonts.font(size));
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 1));
    const std::string face = glyph ? ui::icons::text(glyph) : std::string();
    const bool clicked = ImGui::Button((face + "##" + id).c_str());
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    ui::log_last_item(log_as);
    // Passed through "%s", as a tooltip holding a percent sign would otherwise be read as a
    // format.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    return clicked;
}

// A text button in the same look, for the collapse arrow.
bool text_button(const char* text, const char* id, const std::string& log_as, ImU32 colour, float size,
                 const char* tooltip) {
    ImGui::PushFont(ui::current_window().shared().fonts.font(size));
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 1));
    // The face is hashed into the button's ID along with the part after ##, so the two arrows are
    // two different buttons to the toolkit.
    const bool clicked = ImGui::Button(fmt::format("{}##{}", text, id).c_str());
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    ui::log_last_item(log_as);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    return clicked;
}

// The colour this frame: the kind's, pulsing while a flash lasts (and asking for the next frame
// then).
ImU32 card_colour(const model::LiveModulator& m) {
    const ImU32 plain = kind_colour(m.source_kind);
    const double* since = ui::memory().get_persisted<double>(flash_id(m.id));
    if (!since) return plain;
    const double t = ImGui::GetTime() - *since;
    // Written as a negated range so that a start time in the future or a NaN also gives the plain
    // colour. The stored time is not removed here; it simply stops counting after flash_seconds.
    if (!(t >= 0 && t < flash_seconds)) return plain;
    ui::repaint().request_repaint();
    return flash_colour(plain, t);
}

struct HeaderClicks {
    bool collapse = false;
    bool power = false;
    bool remove = false;
};

// Grip, jack, name and the buttons from the right edge, in a row `width` wide at `at`.
HeaderClicks header_row(const CardArgs& a, ImVec2 at, float width, ImU32 colour, float z) {
    auto& m = a.modulator;
    const std::string uid = m.id.to_string();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float row_h = 20 * z;

    // Grip: the source of a modulation cable.
    const ImRect grip(at, ImVec2(at.x + 12 * z, at.y + row_h));
    const ImGuiID grip_id = ImGui::GetID("mod_src_drag");
    ImGui::SetCursorScreenPos(at);
    ImGui::ItemSize(grip.GetSize());
    ImGui::ItemAdd(grip, grip_id);
    // The toolkit releases an active ID that nothing refreshes during a frame, and the drag would
    // end with it.
    ImGui::KeepAliveID(grip_id);
    bool hovered = false, held = false;
    ImGui::ButtonBehavior(grip, grip_id, &hovered, &held);
    ui::log_last_item("mod_src_drag_" + uid);
    if (hovered || held) frame_io::set_drawn_cursor(frame_io::DrawnCursor::Grab);
    ui::paint_grip(dl, grip.Min, grip.Max);
    // Runs in each frame of the drag once the pointer has passed the toolkit's drag threshold.
    // Storing the grip's centre anew each time lets the cable's start follow the card if it
    // scrolls.
    if (ImGui::GetActiveID() == grip_id && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        devices::ModCableDrag::store({a.rack, m.id, m.name, with_alpha(colour, 255), grip.GetCenter()});
        devices::ModCableDrag::store_last_point(ImGui::GetMousePos());
    }

    // Jack.
    const ImVec2 jack(grip.Max.x + 2 * z + 3.75f * z, at.y + row_h * 0.5f);
    if (m.enabled) {
        dl->AddCircleFilled(jack, 3 * z, colour);
        dl->AddCircleFilled(jack, 5.4f * z, with_alpha(colour, 26));
    } else {
        dl->AddCircleFilled(jack, 3 * z, ui::rgb(0x3C, 0x3C, 0x3C));
    }

    // Buttons, from the right edge leftwards.
    HeaderClicks clicks;
    // Each button takes one slot: with the right edge at 300 and zoom 1 they start at 282, 264 and
    // 246.
    const float slot = 18 * z;
    const float right = at.x + width;
    const float button_y = at.y + 1 * z;
    ImGui::SetCursorScreenPos(ImVec2(right - slot, button_y));
    clicks.remove = icon_button(0xE4A6, "rm", "Remove " + m.name, ui::rgb(0xC8, 0x46, 0x46), 11 * z, "Remove");
    ImGui::SetCursorScreenPos(ImVec2(right - 2 * slot, button_y));
    clicks.power = icon_button(0xE3DA, "power", "Power " + m.name, m.enabled ? ui::rgb(0x4C, 0xD9, 0x64) : ui::rgb(0x5A, 0x5A, 0x5A),
                               11 * z, m.enabled ? "Bypass" : "Enable");
    const bool collapsed = card_collapsed(m.id);
    ImGui::SetCursorScreenPos(ImVec2(right - 3 * slot, button_y));
    clicks.collapse = text_button(collapsed ? "\u25b8" : "\u25be", "collapse",
                                  (collapsed ? "Expand " : "Collapse ") + m.name, kMuted, 11 * z,
                                  collapsed ? "Expand" : "Collapse");

    // Name, clipped to the room before the buttons; a double click renames.
    const float name_x = jack.x + 3.75f * z + 4 * z;
    const float text_h = ImGui::GetTextLineHeight() * (10 * z) / ImGui::GetFontSize();
    ImGui::SetCursorScreenPos(ImVec2(name_x, at.y + (row_h - text_h) * 0.5f));
    // On a collapsed card at zoom 1 the row is 122 wide, so the name starts 25.5 in and is cut at
    // 66. The max keeps the rectangle from turning inside out when the row has no room left for a
    // name.
    ImGui::PushClipRect(ImVec2(name_x, at.y), ImVec2(std::max(name_x, right - 3 * slot - 2 * z), at.y + row_h), true);
    ui::label_sized(m.name, 10 * z, m.enabled ? kLight : kMuted);
    ImGui::PopClipRect();
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
        ui::memory().insert_persisted(rename_id(m.id), true);
    return clicks;
}

void rename_field(model::LiveModulator& m) {
    const std::string before = m.name;
    ImGui::SetNextItemWidth(110);
    // The field writes into the string's own buffer, whose size here includes the terminator; the
    // resize callback lets the string grow when the text outgrows it.
    ImGui::InputText("##mod_rename", m.name.data(), m.name.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                     ui::resize_string, &m.name);
    ui::log_last_item("mod_rename_" + m.id.to_string());
    // When neither this field nor another item is active, the focus is taken back below, so a
    // click on empty space does not end the renaming; only Escape or Enter clears the flag.
    const bool focused = ImGui::IsItemActive();
    const auto& in = ui::input();
    const bool escape = in.key_pressed(SDLK_ESCAPE);
    // The toolkit puts the text back as it was when the field took the focus; the typed name stays.
    if (escape) m.name = before;
    if (escape || in.key_pressed(SDLK_RETURN) || in.key_pressed(SDLK_KP_ENTER)) {
        ui::memory().insert_persisted(rename_id(m.id), false);
    } else if (!focused && !ImGui::IsAnyItemActive()) {
        // Not while another control is held: the field would take its press away.
        ImGui::SetKeyboardFocusHere(-1);
    }
}

void card_menu(const model::LiveModulator& m) {
    // The popup is looked up by its ID within the current ID stack, so this must be called at the
    // same level as the OpenPopup in the panel, or the menu does not show.
    if (!ImGui::BeginPopup("mod_card_menu")) return;
    const std::string label = ui::icons::text(0xE1CA) + " Copy modulator";
    const bool clicked = ImGui::Selectable(label.c_str());
    ui::log_last_item(label);
    if (clicked) {
        copy_modulator(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The large window of an LFO's hand-drawn shape, while its editor flag is set.
void handmade_window(const CardArgs& a) {
    auto& m = a.modulator;
    if (m.source_kind != model::ModSourceKind::Lfo || !handmade_window_open(m.id)) return;
    const std::string uid = m.id.to_string();
    // Only the part from ### on makes the window's ID, so its place and size stay tied to the
    // modulator whatever the visible title says.
    const std::string title = fmt::format("\u270f Handmade LFO \u2014 {}###hm_editor_win_{}", uid, uid);
    ImGui::SetNextWindowSize(ImVec2(500, 300), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints(ImVec2(300, 200), ImVec2(FLT_MAX, FLT_MAX));
    bool open = true;
    // End follows even when Begin returns false, as the toolkit requires the pair.
    if (ImGui::Begin(title.c_str(), &open)) handmade_window_content(editor_section_args(m, a.rack, a.position, a.live, a.tx));
    ImGui::End();
    if (!open) set_handmade_window_open(m.id, false);
}

}  // namespace

ImU32 kind_colour(model::ModSourceKind kind) {
    const auto k = std::min<std::size_t>(static_cast<std::size_t>(kind), std::size(kind_looks) - 1);
    return kind_looks[k].colour;
}

float kind_base_width(model::ModSourceKind kind) {
    const auto k = static_cast<std::size_t>(kind);
    return k <= 13 ? kind_looks[k].base_width : 220.0f;
}

ImVec2 card_size(model::ModSourceKind kind, std::size_t routings, bool collapsed, float z) {
    if (collapsed) return ImVec2(kCollapsedWidth * z, kCardHeight * z);
    // Six routings to a column, rounded up: 0 to 6 give one column, 7 give two. An LFO with 7
    // routings at zoom 1 is 320 + 14 + 36 + 392 = 762 wide.
    const std::size_t columns = std::max<std::size_t>(1, (routings + 5) / 6);
    // The first column is wider than the others by what its head (the caption, "Add Routing" and
    // Listen, or "Listen…" while it listens) needs beyond a column of rows.
    constexpr float column = 196, head_room = 36;
    return ImVec2((kind_base_width(kind) + 14 + head_room + column * static_cast<float>(columns)) * z, kCardHeight * z);
}

ImU32 flash_colour(ImU32 colour, double t) {
    if (!(t >= 0 && t < flash_seconds)) return colour;
    // The share of white mixed in: it starts at 0.4, stays at or below 0.8 and falls to 0 by the
    // end of the flash. With a = 0.4 a channel of 100 becomes 102 + 60 = 162.
    const double a = (1 - t / flash_seconds) * (0.5 + 0.5 * std::sin(10 * t)) * 0.8;
    ImU32 out = 0;
    for (int shift : {IM_COL32_R_SHIFT, IM_COL32_G_SHIFT, IM_COL32_B_SHIFT, IM_COL32_A_SHIFT}) {
        const double c = static_cast<double>((colour >> shift) & 0xFF);
        const double v = std::clamp(std::trunc(255 * a + c * (1 - a) + 0.5), 0.0, 255.0);
        out |= static_cast<ImU32>(v) << shift;
    }
    return out;
}

bool card_collapsed(const Uuid& m) {
    const bool* v = ui::memory().get_persisted<bool>(collapsed_id(m));
    return v && *v;
}

void set_card_collapsed(const Uuid& m, bool collapsed) { ui::memory().insert_persisted(collapsed_id(m), collapsed); }

// `now` must come from the clock of ImGui::GetTime, since card_colour subtracts it from that.
void flash_card(const Uuid& m, double now) { ui::memory().insert_persisted(flash_id(m), now); }

bool renaming(const Uuid& m) {
    const bool* v = ui::memory().get_persisted<bool>(rename_id(m));
    return v && *v;
}

void modulator_rack_panel(const CardArgs& a) {
    auto& m = a.modulator;
    const std::string uid = m.id.to_string();
    // Compared at the end: the rename field writes into the modulator as the user types, so the
    // callback runs in each frame that altered the name.
    const std::string name_before = m.name;
    const float z = ui::panel_zoom();
    const bool collapsed = card_collapsed(m.id);
    const ImVec2 size = card_size(m.source_kind, m.routings.size(), collapsed, z);
    const ImU32 colour = card_colour(m);

    // Cards reuse the same control labels and popup name; the modulator's id keeps them apart.
    ImGui::PushID(uid.c_str());
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 end(origin.x + size.x, origin.y + size.y);
    constexpr ImGuiWindowFlags still =
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground;
    // The toolkit reads the window padding when the child begins, so the style is popped right
    // after and the controls inside keep the normal one.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("mod_card", size, false, still);
    ImGui::PopStyleVar();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Only the background and frame are skipped off screen; the child and its controls are still
    // laid out, so the card takes up its space.
    if (ImGui::IsRectVisible(origin, end)) {
        ui::paint_vertical_gradient(dl, origin, end, ui::rgb(0x1A, 0x1C, 0x21), ui::rgb(0x0D, 0x0E, 0x10));
        ui::stroke_rect(dl, origin, end, m.enabled ? with_alpha(colour, 170) : kOutline, 0, z,
                             ui::StrokePlace::Inside);
        ui::paint_bevel_frame(dl, origin, end, false, z);
    }

    const float inset = 4 * z;
    const ImVec2 content(origin.x + inset, origin.y + inset);
    const float width = size.x - 2 * inset;
    const HeaderClicks clicks = header_row(a, content, width, colour, z);
    const float line_y = content.y + 20 * z + z;
    dl->AddLine(ImVec2(content.x, line_y), ImVec2(content.x + width, line_y), kOutline, z);

    if (!collapsed) {
        ImGui::SetCursorScreenPos(ImVec2(content.x, line_y + 2 * z));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        // At zoom 1, measured from the card's top, the body runs from 27 to 260 and is 233 high.
        ImGui::BeginChild("mod_card_body", ImVec2(width, end.y - inset - (line_y + 2 * z)), false, still);
        ImGui::PopStyleVar();
        // Drawn only in an expanded body: a double click on a collapsed card's name sets the flag,
        // and the field appears once the card is opened.
        if (renaming(m.id)) rename_field(m);
        const SlotBodyArgs body{(kind_base_width(m.source_kind) - 8) * z, m, a.live, a.rack, a.position, a.tx,
                                a.routing, a.changed, a.unrouted};
        modulator_slot_body(body);
        ImGui::EndChild();
    }
    ImGui::EndChild();
    ui::log_last_item("mod_card_" + uid);

    // Secondary click on the card, not on one of its controls: the copy menu.
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Right) && ImGui::IsMouseHoveringRect(origin, end) &&
        ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) && !ImGui::IsAnyItemHovered())
        ImGui::OpenPopup("mod_card_menu");
    card_menu(m);
    handmade_window(a);
    ImGui::PopID();

    // Collapse, then power, then removal.
    if (clicks.collapse) set_card_collapsed(m.id, !collapsed);
    // `switched` may be null, and the click is then dropped. Power and removal only hand over the
    // id here, so the modulator can still be read for the name check below.
    if (clicks.power && a.switched) *a.switched = m.id;
    if (clicks.remove) a.removal = m.id;
    if (m.name != name_before && a.changed) a.changed();
}

}  // namespace plix::devices::modulators
