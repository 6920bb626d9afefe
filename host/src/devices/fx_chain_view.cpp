/*
 * Draws one effect chain as a row of cards and turns clicks and drags on them into changed chains.
 * The row collects remove and bypass clicks while it loops over the slots and applies them
 * afterwards: it copies the slot list, changes the copy and hands it over, to the context's own
 * function if there is one, otherwise to the document's. Once a move or removal is accepted, slot
 * numbers kept elsewhere, such as those of plug-ins still loading, are renumbered to match. The
 * drag in progress and the list of loads live in the UI's memory store, so they last from one
 * frame to the next.
 */
#include "devices/fx_chain_view.hpp"

#include "devices/fx/panels.hpp"

#include "commands/engine_command.hpp"
#include "model/effect_names.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/painting.hpp"
#include "devices/fx/dispatch.hpp"
#include "devices/mod_requests.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace plix::devices::fx_chain_view {

namespace {

using Kind = FxTarget::Kind;

constexpr float kCardHeight = 264.0f;
constexpr ImU32 kOutline = ui::rgb(0x37, 0x3A, 0x41);
constexpr ImU32 kLight = ui::rgb(0xEB, 0xEB, 0xF0);
constexpr ImU32 kMuted = ui::rgb(0x9B, 0xA0, 0xAA);

bool ends_with(std::string_view s, std::string_view tail) {
    // The size test must come first: with a tail longer than the text the subtraction would wrap
    // round and substr would throw.
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// A frameless icon button with its glyph at `size` points; `log_as` names it in the widget log.
float icon_button_width(const std::string& glyph_text, float size, float z) {
    ImFont* font = ui::current_window().shared().fonts.font(size);
    const float text = font ? font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, glyph_text.c_str()).x
                            : ImGui::CalcTextSize(glyph_text.c_str()).x;
    // The 4 * z is the frame padding of icon_button, 2 * z on either side. The two must stay
    // equal, or the right-aligned header buttons drift apart or overlap.
    return text + 4 * z;
}

bool icon_button(const std::string& glyph_text, const std::string& id, const std::string& log_as, ImU32 colour,
                 const char* tooltip, float size, float z) {
    ImFont* font = ui::current_window().shared().fonts.font(size);
    if (font) ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2 * z, 1 * z));
    // Text after the ## is not shown, but the whole label is hashed into the widget's ID, so a
    // glyph text that changes also changes the ID.
    const std::string label = glyph_text + "##" + id;
    const bool clicked = ImGui::Button(label.c_str());
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    if (font) ImGui::PopFont();
    ui::log_last_item(log_as);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    return clicked;
}

// The chain as a click leaves it goes to the document; a chain no document holds is written here
// by the document's own rule. A move, a removal or a switch builds no effect, so no engine rate is
// needed for it.
bool hand_over(ChainContext& ctx, std::vector<model::FxSlotData>& slots, std::vector<model::FxSlotData> after) {
    // A false result means the chain was not taken over; callers then return without renumbering
    // anything, since the old slot numbers still hold.
    if (ctx.hand_over) return ctx.hand_over(std::move(after));
    document::write_chain(ctx.target, slots, std::move(after), ctx.tx, 48000.0f);
    return true;
}

// Slot numbers of the chain's plug-ins still loading follow a move or a removal.
// So do what the effects' pages keep of their slots, which must stay with their effects.
void follow_pending(FxTarget target, const std::function<std::int64_t(std::int64_t)>& renumber) {
    // The renumber function maps an old slot number to its new one, with -1 for a slot that is
    // gone. It is applied to loads of this chain alone; other chains have their own numbering.
    for (auto& load : pending_plugin_loads())
        if (load.target == target) load.slot->store(renumber(load.slot->load()));
    fx::follow_ir_slots(target, renumber);
    fx::follow_sequenced_slots(target, renumber);
}

}  // namespace

bool is_script(const model::FxSlotData& slot) { return slot.plugin_path && ends_with(*slot.plugin_path, ".plfx"); }

std::optional<model::FxKind> builtin_kind(const model::FxSlotData& slot) {
    // Scripts are sorted out before the name lookup, so a script whose type name equals a built-in
    // effect's is still not treated as that effect.
    if (is_script(slot)) return std::nullopt;
    return model::fx_kind_named(slot.fx_type);
}

// A plug-in still loading carries its own bypass flag, so a switch made meanwhile has to reach it
// as well as the slot. A load whose slot was removed holds -1 and matches no slot in the chain.
void set_pending_bypass(FxTarget target, std::uint64_t slot, bool bypassed) {
    for (auto& load : pending_plugin_loads())
        if (load.target == target && load.slot->load() == static_cast<std::int64_t>(slot)) load.bypassed->store(bypassed);
}

// The prefix names the drag state in the memory store and seeds the grips' IDs. Return buses add
// their index, so bus 2 gives "return_fx_2"; tracks all share one prefix.
std::string chain_id_prefix(FxTarget t) {
    switch (t.kind) {
        case Kind::Track: return "track_fx";
        case Kind::ReturnBus: return fmt::format("return_fx_{}", t.index);
        case Kind::Master: break;
    }
    return "master_fx";
}

// FNV-1a hash of the type name, reduced to degrees from 0 to 359, so an effect has the same hue on
// every run. The bytes are read as unsigned char because a signed one above 127 would extend its
// sign into the upper bits and change the hash.
std::uint32_t card_hue(std::string_view fx_type) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : fx_type) {
        h ^= c;
        h *= 16777619u;
    }
    return h % 360u;
}

// Converts the hue to RGB with fixed chroma and lightness: the strongest channel comes out at 121
// and the weakest at 21. Hue 90 gives H = 1.5 and X = 0.196, so case 1 applies and the colour is
// (71, 121, 21).
ImU32 card_colour(std::string_view fx_type) {
    const float H = static_cast<float>(card_hue(fx_type)) / 60.0f;
    const float C = 0.392f;
    const float X = C * (1.0f - std::fabs(std::fmod(H, 2.0f) - 1.0f));
    float r = 0, g = 0, b = 0;
    switch (static_cast<int>(H)) {
        case 0: r = C, g = X; break;
        case 1: r = X, g = C; break;
        case 2: g = C, b = X; break;
        case 3: g = X, b = C; break;
        case 4: r = X, b = C; break;
        default: r = C, b = X; break;
    }
    const auto ch = [](float v) {
        return static_cast<std::uint8_t>(std::clamp(std::lround((v + 0.084f) * 255.0f), 0L, 255L));
    };
    return IM_COL32(ch(r), ch(g), ch(b), 255);
}

// Width before zoom; effect_card multiplies it. Scripts and effects that match no built-in kind
// get the narrowest card.
float card_width(const model::FxSlotData& slot) {
    if (is_script(slot)) return 220;
    const auto kind = builtin_kind(slot);
    if (!kind) return 220;
    using K = model::FxKind;
    switch (*kind) {
        case K::Eq:
        case K::MultibandDynamics: return 620;
        case K::SequencedFx: return 760;
        // The gate and the transient shaper keep room for their sidechain picker beside the cards.
        case K::Gate:
        case K::TransientShaper: return 640;
        case K::Filter:
        case K::Compressor:
        case K::ModalResonator:
        case K::GranularClouds: return 460;
        case K::Delay:
        case K::Phaser:
        case K::Reverb:
        case K::ConvolutionReverb: return 320;
        default: return 220;
    }
}

void fill_missing_values(model::FxSlotData& slot) {
    const auto kind = builtin_kind(slot);
    if (kind == model::FxKind::Gate) {
        static constexpr std::array<float, 16> defaults{-40, 6, 2, 50, 200, -60, 100, 0, 0, 1, 100, 20000, 0, 0, 0, 1};
        // Appends the missing tail only, so values already stored keep their place: a list of 10
        // gains entries 10 to 15.
        for (std::size_t i = slot.values.size(); i < defaults.size(); ++i) slot.values.push_back(defaults[i]);
    } else if (kind == model::FxKind::TransientShaper) {
        if (slot.values.size() < 8) {
            // In a short list a zero at one of the listed entries counts as unset, even if it was
            // stored. A stored {3, -2} becomes {3, -2, 5, 50, 50, 1, 0, 1}. Lists that already
            // hold 8 values are left as they are, zeros included.
            slot.values.resize(8, 0.0f);
            for (auto [i, v] : {std::pair{2, 5.0f}, {3, 50.0f}, {4, 50.0f}, {5, 1.0f}, {7, 1.0f}})
                if (slot.values[i] == 0.0f) slot.values[i] = v;
        }
    } else if (kind == model::FxKind::SequencedFx && !slot.sequenced_grid) {
        model::SequencedFxGridData grid;
        grid.step_count = 16;
        grid.step_length_beats = 0.25;
        slot.sequenced_grid = std::move(grid);
    }
}

bool lacks_values(const model::FxSlotData& slot) {
    const auto kind = builtin_kind(slot);
    if (!kind || is_script(slot)) return false;
    if (kind == model::FxKind::SequencedFx && !slot.sequenced_grid) return true;
    // The gate and the transient shaper have a minimum length that matches fill_missing_values;
    // for other kinds the length of a new effect's list decides. A transient shaper slot with 6
    // values therefore always counts as lacking.
    const std::size_t filled = kind == model::FxKind::Gate ? 16 : kind == model::FxKind::TransientShaper ? 8 : 0;
    return slot.values.size() < std::max(filled, devices::fx::new_effect_values(slot.fx_type).size());
}

// An entry absent from the store leaves its field empty, which means no drag or no target yet.
DeviceCardDragState device_card_drag_state(std::string_view prefix) {
    auto& m = ui::memory();
    const std::string p(prefix);
    DeviceCardDragState s;
    if (auto* v = m.get_persisted<std::uint64_t>(ui::memory_id(p + "_drag_src"))) s.source = *v;
    if (auto* v = m.get_persisted<std::uint64_t>(ui::memory_id(p + "_drag_tgt"))) s.target = *v;
    return s;
}

namespace {
void store_drag_state(std::string_view prefix, const DeviceCardDragState& s) {
    auto& m = ui::memory();
    const std::string p(prefix);
    const auto src = ui::memory_id(p + "_drag_src");
    const auto tgt = ui::memory_id(p + "_drag_tgt");
    // An empty field must remove its entry; otherwise the next frame would read the old slot
    // number back and go on with a drag that has ended.
    if (s.source) m.insert_persisted(src, *s.source);
    else m.remove<std::uint64_t>(src);
    if (s.target) m.insert_persisted(tgt, *s.target);
    else m.remove<std::uint64_t>(tgt);
}
}  // namespace

std::vector<devices::fx::PluginFxLoad>& pending_plugin_loads() {
    // The store keeps copyable values: the list lives behind a shared pointer.
    using List = std::shared_ptr<std::vector<devices::fx::PluginFxLoad>>;
    // Callers get a reference to the list itself, so changes to a load made through it are seen by
    // the others that go over the list.
    return *ui::memory().persisted_or<List>(ui::memory_id("pending_plugin_fx_loads"),
                                            [] { return std::make_shared<std::vector<devices::fx::PluginFxLoad>>(); });
}

void settle_plugin_loads(const std::function<std::vector<model::FxSlotData>*(FxTarget)>& chain_of,
                         commands::CommandSender& tx, const std::function<void(FxTarget, std::uint64_t)>& removed) {
    auto& loads = pending_plugin_loads();
    for (std::size_t i = 0; i < loads.size();) {
        auto* chain = chain_of(loads[i].target);
        // Copied before the erase below, after which loads[i] is another load or past the end,
        // while the target is still needed for renumbering.
        const FxTarget target = loads[i].target;
        std::optional<std::uint64_t> gone;
        // A load is over when its chain no longer exists or when settling reports it done.
        // Settling may also remove a slot, which is noted in gone and handled once the list is up
        // to date.
        const bool over = !chain || devices::fx::settle_plugin_fx_load(loads[i], *chain, tx, [&](std::uint64_t s) { gone = s; });
        if (over) loads.erase(loads.begin() + static_cast<std::ptrdiff_t>(i));
        else ++i;
        if (!gone) continue;
        const auto r = static_cast<std::int64_t>(*gone);
        // With slot 2 removed, 1 stays 1, 2 becomes -1 and 5 becomes 4. This has to happen before
        // the next load is settled, which would otherwise use an outdated slot number.
        follow_pending(target, [r](std::int64_t s) { return s == r ? -1 : s > r ? s - 1 : s; });
        if (removed) removed(target, *gone);
    }
}

void dragged_card_placeholder(std::string_view fx_type) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 size(180, 100);
    dl->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y), ui::rgba(0x28, 0x28, 0x28, 128), 6.0f);
    dl->AddRect(p, ImVec2(p.x + size.x, p.y + size.y), ui::rgb(0x3C, 0x3C, 0x3C), 6.0f);
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(size.x, 4));
    ImGui::SetCursorScreenPos(ImVec2(p.x + 8, p.y + 8));
    ui::label(fx_type, kLight);
    ImGui::SetCursorScreenPos(ImVec2(p.x + 8, ImGui::GetCursorScreenPos().y));
    ui::label("...", kMuted);
    // Goes back to the corner and reserves the full size, so the group measures 180 by 100
    // whatever the labels took up.
    ImGui::SetCursorScreenPos(p);
    ImGui::Dummy(size);
    ImGui::EndGroup();
}

CardClicks effect_card(ChainContext& ctx, std::uint64_t slot_index, model::FxSlotData& slot, DeviceCardDragState& drag,
                       ImGuiID grip_id) {
    const float z = ui::panel_zoom();
    const float W = card_width(slot) * z;
    const float H = kCardHeight * z;
    const bool enabled = !slot.bypass;
    const ImU32 colour = card_colour(slot.fx_type);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 end(origin.x + W, origin.y + H);
    const std::string id = fmt::format("fx_card_{}", slot_index);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild(id.c_str(), ImVec2(W, H), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    // The padding is read when the child window begins, so it is popped at once and does not reach
    // windows opened by the body.
    ImGui::PopStyleVar();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilledMultiColor(origin, end, ui::rgb(0x1A, 0x1C, 0x21), ui::rgb(0x1A, 0x1C, 0x21),
                                ui::rgb(0x0D, 0x0E, 0x10), ui::rgb(0x0D, 0x0E, 0x10));
    // Strokes of width z lie inside the card: their centre line is half a width in. They are
    // stroked onto the points given; the painter's own rectangle and line move them half a pixel.
    const ImVec2 in_min(origin.x + 0.5f * z, origin.y + 0.5f * z), in_max(end.x - 0.5f * z, end.y - 0.5f * z);
    // Keeps the effect's colour but replaces its alpha with 170; a bypassed effect gets the
    // neutral outline.
    const ImU32 outline = enabled ? ((colour & ~IM_COL32_A_MASK) | (170u << IM_COL32_A_SHIFT)) : kOutline;
    dl->PathRect(in_min, in_max);
    dl->PathStroke(outline, ImDrawFlags_Closed, z);
    ui::paint_bevel_frame(dl, in_min, in_max, false, z);

    // Header.
    const float header_y = origin.y + 4 * z;
    ImGui::SetCursorScreenPos(ImVec2(origin.x + 4 * z, header_y));
    ImGui::PushID(static_cast<int>(slot_index));
    const ImVec2 grip_at = ImGui::GetCursorScreenPos();
    ImGui::ItemSize(ImVec2(12 * z, 20 * z));
    const ImRect grip_rect(grip_at, ImVec2(grip_at.x + 12 * z, grip_at.y + 20 * z));
    // The ID comes from chain_row and is used as given, not hashed with this window's ID stack.
    // That lets the row compare it with the active item before the card is drawn.
    ImGui::ItemAdd(grip_rect, grip_id);
    // Held still, the grip stays the active item only when it is kept alive here: a press that
    // waits a moment before it moves would otherwise never become a drag.
    ImGui::KeepAliveID(grip_id);
    bool hovered = false, held = false;
    ImGui::ButtonBehavior(grip_rect, grip_id, &hovered, &held);
    ui::log_last_item(fmt::format("fx_grip_{}", slot_index));
    if (hovered || held) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ui::paint_grip(dl, grip_rect.Min, grip_rect.Max);
    ImGui::SameLine(0, 0);
    const ImVec2 dot_at(grip_rect.Max.x, header_y);
    ImGui::SetCursorScreenPos(dot_at);
    ImGui::Dummy(ImVec2(7.5f * z, 6 * z));
    const ImVec2 dot_c(dot_at.x + 3.75f * z, header_y + 10 * z);
    if (enabled) {
        dl->AddCircleFilled(dot_c, 5.4f * z, (colour & ~IM_COL32_A_MASK) | (26u << IM_COL32_A_SHIFT));
        dl->AddCircleFilled(dot_c, 3.0f * z, colour);
    } else {
        dl->AddCircleFilled(dot_c, 3.0f * z, ui::rgb(0x3C, 0x3C, 0x3C));
    }
    ImGui::SameLine(0, 4 * z);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, origin.y + 7 * z));
    ui::label_sized(slot.fx_type, 10 * z, enabled ? kLight : kMuted);

    // Right-aligned buttons, from the right: remove, bypass, then the modulator drawer.
    float right = end.x - 4 * z;
    // Moves the right edge left by the width of the coming button and puts the cursor there, so
    // buttons are laid out from right to left. Text and size must be those then passed to
    // icon_button, except that the size is given here before zoom.
    const auto place = [&](const std::string& text, float size) {
        right -= icon_button_width(text, size * z, z);
        ImGui::SetCursorScreenPos(ImVec2(right, header_y));
    };
    const std::string remove_text = ui::icons::label(0xE4A6, "\u00d7");
    place(remove_text, 11);
    const bool remove = icon_button(remove_text, "rm", fmt::format("fx_remove_{}", slot_index), ui::rgb(0xC8, 0x46, 0x46),
                                    "Remove", 11 * z, z);
    right -= 2 * z;
    const std::string bypass_text = ui::icons::label(0xE3DA, "\u25cf");
    place(bypass_text, 11);
    const bool bypass = icon_button(bypass_text, "byp", fmt::format("fx_bypass_{}", slot_index),
                                    enabled ? ui::palette::green : ui::rgb(0x5A, 0x5A, 0x5A),
                                    enabled ? "Bypass" : "Enable", 11 * z, z);
    bool drawer_clicked = false;
    if (ctx.drawer) {
        const auto [open, count] = ctx.drawer->state(slot_index);
        std::string text = ui::icons::label(0xEA9A, "\u223f");
        // The count becomes part of the button's text, so it has to be added before the width is
        // measured.
        if (count > 0) text += std::to_string(count);
        // Open, it takes the effect's colour lifted toward white: a dark effect colour (a deep
        // red) would not read on the card's header.
        const ImU32 c = open ? ui::blend_color(colour, ui::rgb(255, 255, 255), 0.55f) : count > 0 ? ui::palette::green : kMuted;
        right -= 2 * z;
        place(text, 9);
        drawer_clicked = icon_button(text, "drw", fmt::format("fx_drawer_{}", slot_index), c,
                                     open ? "Close modulator drawer" : "Open modulator drawer", 9 * z, z);
    }
    ImGui::PopID();

    const float line_y = header_y + 20 * z + 1 * z;
    dl->PathLineTo(ImVec2(origin.x + 4 * z, line_y));
    dl->PathLineTo(ImVec2(end.x - 4 * z, line_y));
    dl->PathStroke(kOutline, 0, z);

    // Body. A slot stored with fewer values than its effect has (an older song's), or a sequenced
    // effect with no grid, plays the effect's own defaults: the body draws it filled in so, but
    // showing it is no edit. The slot is filled for the frame and put back as stored unless an
    // edit wrote it meanwhile; an edit keeps the filled list, from which its step starts.
    std::optional<model::FxSlotData> stored;
    if (lacks_values(slot)) {
        stored = slot;
        // The kind's own filling goes first, because for the gate and the transient shaper it acts
        // only while the list is still short. Padding first could leave it nothing to do, and
        // other defaults would stand.
        fill_missing_values(slot);
        devices::fx::pad_from_new_effect(slot.values, slot.fx_type, devices::fx::new_effect_values(slot.fx_type).size());
    }
    // Snapshot of the slot as the body receives it. Comparing with it afterwards tells an edit
    // from mere drawing, and it exists whenever stored does.
    const std::optional<model::FxSlotData> filled = stored ? std::optional(slot) : std::nullopt;
    ImGui::SetCursorScreenPos(ImVec2(origin.x + 6 * z, line_y + 2 * z));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3 * z, 2 * z));
    ImGui::BeginGroup();
    if (ctx.body) ctx.body(slot_index, slot);
    // Restoring here, before the row acts on any click, keeps the filled values out of the chain
    // copies that a move, removal or switch makes.
    if (stored && slot == *filled) slot = std::move(*stored);
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ui::log_last_item(id);

    // The drawer is toggled only after the child window has ended, so its open state does not
    // change while this card is being drawn.
    if (drawer_clicked) ctx.drawer->toggle(slot_index);
    // The rectangle is tested without clipping to the current window. The target is overwritten
    // only while the pointer is over a card, so between cards the last one hovered stays the
    // target.
    if (drag.source && ImGui::IsMouseHoveringRect(origin, end, false)) drag.target = slot_index;
    return {remove, bypass};
}

void move_slot(ChainContext& ctx, std::vector<model::FxSlotData>& slots, std::uint64_t from, std::uint64_t to) {
    if (from >= slots.size() || to >= slots.size() || from == to) return;
    auto after = slots;
    auto moved = std::move(after[from]);
    after.erase(after.begin() + static_cast<std::ptrdiff_t>(from));
    // The destination counts positions after the removal. Moving 0 to 2 in A B C D gives B C A D;
    // a move to the last index inserts at the end, which is still valid.
    after.insert(after.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
    if (!hand_over(ctx, slots, std::move(after))) return;
    const auto f = static_cast<std::int64_t>(from), t = static_cast<std::int64_t>(to);
    follow_pending(ctx.target, [f, t](std::int64_t s) {
        // Follows the same move: for 0 to 2, slot 0 becomes 2, 1 becomes 0, 2 becomes 1 and 3
        // stays. For 3 to 1, slot 3 becomes 1, while 1 and 2 go up by one. A load already at -1
        // stays there.
        if (s == f) return t;
        if (f < t && s > f && s <= t) return s - 1;
        if (t < f && s >= t && s < f) return s + 1;
        return s;
    });
}

void remove_slot(ChainContext& ctx, std::vector<model::FxSlotData>& slots, std::uint64_t slot) {
    if (slot >= slots.size()) return;
    auto after = slots;
    after.erase(after.begin() + static_cast<std::ptrdiff_t>(slot));
    if (!hand_over(ctx, slots, std::move(after))) return;
    const auto r = static_cast<std::int64_t>(slot);
    // Later slots close the gap, and whatever belonged to the removed slot gets -1.
    follow_pending(ctx.target, [r](std::int64_t s) { return s == r ? -1 : s > r ? s - 1 : s; });
}

void switch_slot(ChainContext& ctx, std::vector<model::FxSlotData>& slots, std::uint64_t slot) {
    if (slot >= slots.size()) return;
    auto after = slots;
    after[slot].bypass = !after[slot].bypass;
    // The bound is checked again because the hand-over may have changed the list. The flag is then
    // read from the chain itself, so pending loads follow what it holds now and not what was asked
    // for.
    if (!hand_over(ctx, slots, std::move(after)) || slot >= slots.size()) return;
    set_pending_bypass(ctx.target, slot, slots[slot].bypass);
}

void chain_row(ChainContext& ctx, std::vector<model::FxSlotData>& slots) {
    const std::string prefix = chain_id_prefix(ctx.target);
    DeviceCardDragState drag = device_card_drag_state(prefix);
    bool dragging = false;
    // Clicks are only noted during the loop. Changing the chain there could shift indices or
    // invalidate the slot reference a card is working on.
    std::optional<std::uint64_t> removal;
    std::optional<std::uint64_t> switched;
    const ImGuiID base = ImGui::GetID((prefix + "_drag").c_str());
    const ImGuiID active = ImGui::GetActiveID();
    for (std::uint64_t i = 0; i < slots.size(); ++i) {
        if (i > 0) ImGui::SameLine(0, 6);
        // Derived from the position in the chain, not from the effect, so the ID is the same each
        // frame as long as the order does not change during a drag.
        const ImGuiID card_id = ImHashData(&i, sizeof(i), base);
        if (active == card_id && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
            drag.source = i;
            dragging = true;
            // The placeholder does not submit the grip, and an active item that is neither
            // submitted nor kept alive is dropped by ImGui, which would end the drag.
            ImGui::KeepAliveID(card_id);
            dragged_card_placeholder(slots[i].fx_type);
            continue;
        }
        if (ctx.drawer && ctx.drawer->is_open(i)) {
            ctx.drawer->show(i);
            ImGui::SameLine(0, 4);
        }
        const CardClicks clicks = effect_card(ctx, i, slots[i], drag, card_id);
        if (clicks.remove) removal = i;
        if (clicks.bypass) switched = i;
    }
    if (drag.source && *drag.source < slots.size() && dragging) {
        const ImVec2 at = ImGui::GetMousePos();
        // The foreground list is drawn over all windows, so the name tag at the pointer is not cut
        // off at the edge of the row.
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        const std::string& name = slots[*drag.source].fx_type;
        const ImVec2 ts = ImGui::CalcTextSize(name.c_str());
        fg->AddRectFilled(at, ImVec2(at.x + ts.x + 12, at.y + ts.y + 8), ui::rgba(0x32, 0x32, 0x50, 220),
                          ImGui::GetStyle().WindowRounding);
        fg->AddRect(at, ImVec2(at.x + ts.x + 12, at.y + ts.y + 8), ImGui::GetColorU32(ImGuiCol_Border),
                    ImGui::GetStyle().WindowRounding);
        fg->AddText(ImVec2(at.x + 6, at.y + 4), kLight, name.c_str());
    }
    if (switched) switch_slot(ctx, slots, *switched);
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
        // On the release frame the button is no longer down, so nothing counts as dragging and the
        // source comes from the stored state. The source card is drawn normally again; letting go
        // over it makes source and target equal, and nothing moves.
        if (drag.source && drag.target && *drag.source != *drag.target) move_slot(ctx, slots, *drag.source, *drag.target);
        drag = {};
    } else if (!dragging) {
        // Without a drag under way any leftover source is cleared, so a later release cannot move
        // a card by mistake.
        drag = {};
    }
    store_drag_state(prefix, drag);
    if (removal) remove_slot(ctx, slots, *removal);
}

}  // namespace plix::devices::fx_chain_view
