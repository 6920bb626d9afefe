/*
 * Draws a track's chain of MIDI effects as a row of cards with an add tile at its end, and turns
 * clicks and drags into edits of the chain. Each edit copies the slots, changes the copy and
 * passes it to hand_over, which gives it to the context's callback or writes it itself. Cards only
 * report what was clicked; midi_fx_chain_panel acts on it. A drag spans many frames, so the panel
 * loads its state from the UI memory first and stores it again after the cards are drawn. A script
 * file chosen from the menu is picked up by the panel in a later frame.
 */
#include "device_chain/midi_fx_chain.hpp"

#include "app/update_logic/modulator_requests.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "frame_io/drawn_cursor.hpp"
#include "midi_fx/chain.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>

namespace plix::device_chain {

namespace {

// Shared by the cards, the add tile and the rectangle a drop is tested against, so these stay
// equally high when it changes.
constexpr float kCardHeight = 264.0f;
constexpr ImU32 kLight = ui::colours::light_text;
constexpr ImU32 kMuted = ui::colours::muted_text;
constexpr ImU32 kOutline = ui::colours::outline;
constexpr ImU32 kGreen = ui::colours::accent_green;
// Part of the memory keys of the drag and the seed of the grips' ids.
constexpr const char* kPrefix = "midi_fx_chain";

// Slot positions of the card being dragged and of the card it was last over. Both are empty when
// no drag is under way.
struct Drag {
    std::optional<std::uint64_t> source;
    std::optional<std::uint64_t> target;
};

// A key that is not in memory leaves its half empty. The key texts must stay the same as in
// store_drag, or a drag is forgotten between two frames.
Drag load_drag() {
    auto& m = ui::memory();
    Drag d;
    if (auto* v = m.get_persisted<std::uint64_t>(ui::memory_id(fmt::format("{}_drag_src", kPrefix)))) d.source = *v;
    if (auto* v = m.get_persisted<std::uint64_t>(ui::memory_id(fmt::format("{}_drag_tgt", kPrefix)))) d.target = *v;
    return d;
}

// An empty half removes its key instead of leaving the old number, which the next frame would
// otherwise take for a drag still going on.
void store_drag(const Drag& d) {
    auto& m = ui::memory();
    const auto src = ui::memory_id(fmt::format("{}_drag_src", kPrefix));
    const auto tgt = ui::memory_id(fmt::format("{}_drag_tgt", kPrefix));
    if (d.source) m.insert_persisted(src, *d.source);
    else m.remove<std::uint64_t>(src);
    if (d.target) m.insert_persisted(tgt, *d.target);
    else m.remove<std::uint64_t>(tgt);
}

// An icon without a button frame. The id only has to be unique within its card, since the caller
// has pushed the card's own id.
bool icon_button(const std::string& glyph, const std::string& id, const std::string& log_as, ImU32 colour,
                 float size, const char* tooltip) {
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 1));
    // Sizes are given against a base of 13, so 11 scales the text to about 0.85. The scale belongs
    // to the window and is set back to 1 right after the button, or the rest of the card would
    // shrink too.
    ImGui::SetWindowFontScale(size / 13.0f);
    const bool clicked = ImGui::Button((glyph + "##" + id).c_str());
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    ui::log_last_item(log_as);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    return clicked;
}

// The placeholder where a dragged card stood: its name in a plain frame.
void help_popup(std::string_view text) {
    // The group and the Dummy make the placeholder one item of 180 by 100 for the row's layout,
    // however long the name is and however wide the card was.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 size(180, 100);
    ImGui::GetWindowDrawList()->AddRect(p, ImVec2(p.x + size.x, p.y + size.y), ui::rgb(0x3C, 0x3C, 0x3C));
    ImGui::BeginGroup();
    ImGui::SetCursorScreenPos(ImVec2(p.x + 6, p.y + 6));
    ui::label(text, kLight);
    ImGui::SetCursorScreenPos(p);
    ImGui::Dummy(size);
    ImGui::EndGroup();
}

// What was clicked on a card in this frame. The card itself changes nothing in the chain.
struct CardFlags {
    bool bypass = false;
    bool remove = false;
    bool drawer = false;
};

// Draws one card and reports its clicks. The grip's id comes from the caller, which compares it
// with the active item before the card is drawn and must see the same id here.
CardFlags card(MidiFxChainContext& ctx, std::uint64_t k, model::MidiFxSlotData& slot, ImGuiID grip_id) {
    const float W = devices::midi_fx_panels::midi_fx_card_width(slot.fx_type.kind);
    const bool bypassed = slot.bypassed;
    const devices::midi_fx_panels::SlotName name = devices::midi_fx_panels::slot_display_name(slot.fx_type);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 end(origin.x + W, origin.y + kCardHeight);
    const std::string id = fmt::format("midi_fx_card_{}", k);
    // The padding is read when the child begins, so it is popped at once and does not reach the
    // windows inside the card.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild(id.c_str(), ImVec2(W, kCardHeight), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ui::paint_vertical_gradient(dl, origin, end, ui::rgb(0x1A, 0x1C, 0x21), ui::rgb(0x0D, 0x0E, 0x10));
    dl->AddRect(ImVec2(origin.x + 0.5f, origin.y + 0.5f), ImVec2(end.x - 0.5f, end.y - 0.5f),
                bypassed ? kOutline : ui::rgba(0x4C, 0xD9, 0x64, 170), 0.0f, 0, 1.0f);
    ui::paint_bevel_frame(dl, origin, end, false, 1.0f);

    CardFlags flags;
    ImGui::PushID(static_cast<int>(k));
    // Header: grip, light, title, and the buttons from the right edge.
    const ImVec2 grip_at(origin.x + 4, origin.y + 4);
    // The grip is registered by hand because it must carry grip_id itself; an ordinary button
    // would hash an id of its own from its label. ItemAdd comes before ButtonBehavior, and the log
    // call needs it as the last item.
    ImGui::SetCursorScreenPos(grip_at);
    ImGui::ItemSize(ImVec2(12, 20));
    const ImRect grip_rect(grip_at, ImVec2(grip_at.x + 12, grip_at.y + 20));
    ImGui::ItemAdd(grip_rect, grip_id);
    // Held still, the grip stays the active item only when it is kept alive here: a press that
    // waits a moment before it moves would otherwise never become a drag.
    ImGui::KeepAliveID(grip_id);
    bool hovered = false, held = false;
    ImGui::ButtonBehavior(grip_rect, grip_id, &hovered, &held);
    ui::log_last_item(fmt::format("midi_fx_grip_{}", k));
    if (hovered || held) frame_io::set_drawn_cursor(frame_io::DrawnCursor::Grab);
    ui::paint_grip(dl, grip_rect.Min, grip_rect.Max);
    // The light takes 7.5 after the 12 of the grip, so its centre lies at half of that, 3.75. The
    // title starts another 4 further on.
    const ImVec2 light_c(grip_at.x + 12 + 3.75f, grip_at.y + 10);
    if (bypassed) {
        dl->AddCircleFilled(light_c, 3.0f, ui::rgb(0x3C, 0x3C, 0x3C));
    } else {
        dl->AddCircleFilled(light_c, 3.0f, kGreen);
        dl->AddCircleFilled(light_c, 5.4f, ui::rgba(0x4C, 0xD9, 0x64, 26));
    }
    ImGui::SetCursorScreenPos(ImVec2(grip_at.x + 12 + 7.5f + 4, origin.y + 7));
    ui::label_sized(fmt::format("{} {}", name.icon, name.name), 10, bypassed ? kMuted : kLight);

    // The buttons are placed from the right edge, so they keep their places at any card width. On
    // a card 200 wide that starts at 0, right is 196 and the buttons start at 176, 154 and 126.
    const float right = end.x - 4;
    ImGui::SetCursorScreenPos(ImVec2(right - 20, origin.y + 4));
    flags.remove = icon_button(ui::icons::text(0xE4A6), "rm", fmt::format("midi_fx_remove_{}", k),
                               ui::rgb(0xC8, 0x46, 0x46), 11, "Remove");
    ImGui::SetCursorScreenPos(ImVec2(right - 42, origin.y + 4));
    flags.bypass = icon_button(ui::icons::text(0xE3DA), "byp", fmt::format("midi_fx_bypass_{}", k),
                               bypassed ? ui::rgb(0x5A, 0x5A, 0x5A) : kGreen, 11, bypassed ? "Enable" : "Bypass");
    // Without a drawer in the context the button is left out. The count is shown beside the icon
    // from 1 up, and the icon is green when the drawer is open or the count is above 0.
    if (ctx.drawer) {
        const auto [open, count] = ctx.drawer->state(k);
        std::string text = ui::icons::text(0xEA9A);
        if (count > 0) text += std::to_string(count);
        ImGui::SetCursorScreenPos(ImVec2(right - 70, origin.y + 5));
        flags.drawer = icon_button(text, "drw", fmt::format("midi_fx_drawer_{}", k),
                                   open || count > 0 ? kGreen : kMuted, 9,
                                   open ? "Close modulator drawer" : "Open modulator drawer");
    }
    // The line lies 25 below the card's top and the body starts 2 below it. With 4 left free at
    // the bottom, the body is 264 - 27 - 4 = 233 high.
    const float line_y = origin.y + 4 + 20 + 1;
    dl->AddLine(ImVec2(origin.x + 4, line_y), ImVec2(end.x - 4, line_y), kOutline, 1.0f);

    // Body: the kind's controls in a scrolling area.
    ImGui::SetCursorScreenPos(ImVec2(origin.x + 4, line_y + 2));
    ImGui::PushID("midi_fx_body");
    // ImGui does not accept 0 as a child's id, so the first slot gets 1.
    ImGui::BeginChild(static_cast<ImGuiID>(k + 1), ImVec2(W - 8, end.y - 4 - (line_y + 2)), false,
                      ImGuiWindowFlags_NoBackground);
    // Stored anew for each card right before its controls are drawn, so that the slot and type
    // held there are those of this card.
    devices::midi_fx_panels::MidiFxPanelCtx::store({slot.fx_type, ctx.track, k});
    devices::midi_fx_panels::kind_panel(slot, ctx.tx, ctx.track, k);
    ImGui::EndChild();
    ImGui::PopID();
    ImGui::PopID();
    ImGui::EndChild();
    // After EndChild the last item is the child window, so this logs the card as a whole.
    ui::log_last_item(id);
    return flags;
}

document::EditedChain midi_chain() { return document::EditedChain::TrackMidiFx; }

// What a script effect's file is chosen for: the track's chain the menu was opened on.
std::string script_purpose(const MidiFxChainContext& ctx) {
    // The menu opens the chooser under this text and the panel asks for the answer under it in
    // later frames, so both must build it here.
    return ctx.track_id.empty() ? fmt::format("script midi fx {}", ctx.track) : "script midi fx " + ctx.track_id;
}

}  // namespace

namespace {

// The chain as the edit leaves it goes to the document. A chain no document holds is written by the
// document's rule, and what names its slots follows at the frame's start (`queued`), as the
// document's own step makes it follow.
bool hand_over(MidiFxChainContext& ctx, std::vector<model::MidiFxSlotData> after,
               std::optional<devices::ChainEdit> queued = std::nullopt) {
    // The callback's answer is the result, and `queued` is not used on this path. Without a
    // callback the chain is written here and the result is true.
    if (ctx.hand_over) return ctx.hand_over(std::move(after));
    document::write_midi_chain(ctx.track, ctx.slots, std::move(after), ctx.tx, ctx.project_seed, ctx.track_id);
    // Only moving and removing pass an edit. Appending a slot or flipping its bypass leaves the
    // positions of the others as they were, so nothing that names a slot has to follow.
    if (queued && ctx.chain_edits) ctx.chain_edits->push_back(std::move(*queued));
    return true;
}

}  // namespace

bool add_midi_fx(MidiFxChainContext& ctx, model::MidiFxType type, std::vector<float> values) {
    // Creates the effect only to learn whether it can be made and drops it again. On failure the
    // chain is left as it was.
    if (!midi_fx::create(type)) {
        log::warn("[DeviceChain] Could not create MIDI effect {}", devices::midi_fx_panels::slot_display_name(type).name);
        return false;
    }
    auto after = ctx.slots;
    // The new slot goes to the end of the chain and starts without bypass.
    after.push_back(model::MidiFxSlotData{std::move(type), false, std::move(values)});
    return hand_over(ctx, std::move(after));
}

void toggle_bypass(MidiFxChainContext& ctx, std::uint64_t k) {
    // A position past the end is ignored without a message.
    if (k >= ctx.slots.size()) return;
    auto after = ctx.slots;
    after[k].bypassed = !after[k].bypassed;
    (void)hand_over(ctx, std::move(after));
}

// `to` is the position the slot has afterwards, counted in the finished chain. In A B C D, moving
// 0 to 2 leaves B C D after the erase and gives B C A D; moving 3 to 1 gives A D B C.
bool move_slot(MidiFxChainContext& ctx, std::uint64_t from, std::uint64_t to) {
    const auto& slots = ctx.slots;
    if (from >= slots.size() || to >= slots.size() || from == to) return false;
    auto after = slots;
    auto moved = std::move(after[from]);
    after.erase(after.begin() + static_cast<std::ptrdiff_t>(from));
    // The shortened list takes any position up to its length.
    to = std::min<std::uint64_t>(to, after.size());
    after.insert(after.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
    // The queued edit carries the same two positions that were applied to the list, so whatever
    // names a slot moves along with it.
    return hand_over(ctx, std::move(after),
                     devices::chain_edit::MoveSlot{.chain = midi_chain(), .from = from, .to = to, .track = ctx.track_key});
}

// Slots behind the removed one move up by one; the queued edit lets what names them follow. False
// when there is no slot k.
bool remove_slot(MidiFxChainContext& ctx, std::uint64_t k) {
    if (k >= ctx.slots.size()) return false;
    auto after = ctx.slots;
    after.erase(after.begin() + static_cast<std::ptrdiff_t>(k));
    return hand_over(ctx, std::move(after), devices::chain_edit::RemoveSlot{.chain = midi_chain(), .slot = k, .track = ctx.track_key});
}

void add_midi_fx_menu(MidiFxChainContext& ctx) {
    for (const auto& row : devices::midi_fx_panels::midi_fx_kinds()) {
        const std::string label = fmt::format("{} {}", ui::icons::text(row.icon), row.name);
        const bool clicked = ImGui::Button(label.c_str());
        ui::log_last_item(label);
        // A plain button does not close the popup it stands in, so each choice closes it
        // explicitly.
        if (clicked) {
            (void)add_midi_fx(ctx, model::MidiFxType::of(row.kind), row.defaults);
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ui::label("\u2500 Script \u2500", kMuted);
    const std::string script = ui::icons::text(ui::icons::scroll) + " PlixScript MIDI FX...";
    const bool clicked = ImGui::Button(script.c_str());
    ui::log_last_item(script);
    if (clicked) {
        // Only opens the chooser. The effect is added by midi_fx_chain_panel once a path has
        // arrived.
        if (ctx.pick_script_file) ctx.pick_script_file(script_purpose(ctx)).open();
        ImGui::CloseCurrentPopup();
    }
}

void midi_fx_chain_panel(MidiFxChainContext& ctx) {
    ui::set_panel_zoom(1.0f);
    // In the frame of the release the mouse no longer counts as dragging, so the source and target
    // of the drop come from what earlier frames stored.
    Drag drag = load_drag();
    bool dragging = false;
    std::optional<std::uint64_t> removal;
    const ImGuiID base = ImGui::GetID(kPrefix);
    const ImGuiID active = ImGui::GetActiveID();
    auto& slots = ctx.slots;
    ImGui::BeginGroup();
    for (std::uint64_t k = 0; k < slots.size(); ++k) {
        if (k > 0) ImGui::SameLine(0, 6);
        const ImGuiID grip_id = ImHashData(&k, sizeof(k), base);
        // The dragged card is replaced by its placeholder and not drawn. Its grip is therefore not
        // submitted, and without KeepAliveID ImGui would drop it as the active item and end the
        // drag.
        if (active == grip_id && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
            drag.source = k;
            dragging = true;
            ImGui::KeepAliveID(grip_id);
            help_popup(devices::midi_fx_panels::slot_display_name(slots[k].fx_type).name);
            continue;
        }
        // An open drawer stands to the left of its card, so it is drawn first.
        if (ctx.drawer && ctx.drawer->is_open(k)) {
            ctx.drawer->show(k);
            ImGui::SameLine(0, 4);
        }
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float w = devices::midi_fx_panels::midi_fx_card_width(slots[k].fx_type.kind);
        const CardFlags flags = card(ctx, k, slots[k], grip_id);
        if (flags.bypass) toggle_bypass(ctx, k);
        // Only noted here: removing a slot shifts the positions behind it, which the rest of the
        // loop still counts with.
        if (flags.remove) removal = k;
        if (flags.drawer && ctx.drawer) ctx.drawer->toggle(k);
        // The last argument turns clipping off, so the hidden part of a card counts as well.
        // Between cards the target stays at the last one the pointer was over.
        if (drag.source && ImGui::IsMouseHoveringRect(at, ImVec2(at.x + w, at.y + kCardHeight), false)) drag.target = k;
    }
    // The name follows the pointer on the foreground list, above all windows. The source is
    // checked against the size because it may stem from an earlier frame, when the chain was
    // longer.
    if (drag.source && *drag.source < slots.size() && dragging) {
        const ImVec2 at = ImGui::GetMousePos();
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        const std::string name = devices::midi_fx_panels::slot_display_name(slots[*drag.source].fx_type).name;
        const ImVec2 ts = ImGui::CalcTextSize(name.c_str());
        fg->AddRectFilled(at, ImVec2(at.x + ts.x + 12, at.y + ts.y + 8), ui::rgba(0x32, 0x32, 0x50, 220),
                          ImGui::GetStyle().PopupRounding);
        fg->AddText(ImVec2(at.x + 6, at.y + 4), kLight, name.c_str());
    }
    // The release is handled before the state is cleared. Card 0 dropped on card 2 has source 0
    // and target 2 and calls move_slot with them; a card dropped on itself changes nothing.
    // Afterwards only a drag still in progress is kept for the next frame.
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
        if (drag.source && drag.target && *drag.source < slots.size() && *drag.target < slots.size() &&
            *drag.source != *drag.target) {
            move_slot(ctx, *drag.source, *drag.target);
        }
        drag = {};
    } else if (!dragging) {
        drag = {};
    }
    store_drag(drag);
    // Runs after the loop and after the drag has been stored, when no position from this frame is
    // needed any more.
    if (removal) remove_slot(ctx, *removal);

    // The add tile.
    if (!slots.empty()) ImGui::SameLine(0, 6);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const ImVec2 tile_end(start.x + 28, start.y + kCardHeight);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(start, tile_end, ui::rgb(0x18, 0x1A, 0x1E), 3.0f);
    dl->AddRect(start, tile_end, ui::rgba(0x4C, 0xD9, 0x64, 100), 3.0f, 0, 1.0f);
    ImGui::BeginGroup();
    // Centres a button taken as 22 high: (264 - 22) / 2 puts it 121 below the tile's top.
    ImGui::SetCursorScreenPos(ImVec2(start.x + 2, start.y + (kCardHeight - 22) * 0.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 3));
    const std::string plus = ui::icons::label(ui::icons::plus, "+") + "##add_midi_fx";
    // OpenPopup and BeginPopup must run in the same window and under the same id stack, or the
    // name leads to two different popups.
    if (ImGui::Button(plus.c_str(), ImVec2(24, 0))) ImGui::OpenPopup("add_midi_fx_menu");
    ImGui::PopStyleVar();
    ui::log_last_item("Add MIDI FX");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Add MIDI FX");
    if (ImGui::BeginPopup("add_midi_fx_menu")) {
        add_midi_fx_menu(ctx);
        ImGui::EndPopup();
    }
    // The menu's script file arrives in a later frame, the menu closed by then.
    if (ctx.pick_script_file)
        if (auto path = ctx.pick_script_file(script_purpose(ctx)).taken(); path && utf8::valid(*path))
            (void)add_midi_fx(ctx, model::MidiFxType::script(*path), std::vector<float>(64, 0.0f));
    // Back to the tile's corner, so that the Dummy claims the full 28 by 264 and the layout does
    // not depend on the button. The two EndGroup calls close the tile and then the whole row.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(28, kCardHeight));
    ImGui::EndGroup();
    ImGui::EndGroup();
}

}  // namespace plix::device_chain
