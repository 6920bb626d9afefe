/*
 * Draws the return-bus panel with Dear ImGui on every frame and turns what the user does in it
 * into undoable document edits. The side panel works out its width and hosts the body, which draws
 * the add button and then the bus columns from left to right. Columns edit volume and effects
 * while they are drawn, but a request to remove a bus is only noted and carried out after the last
 * column, because it shortens the list being walked. Adding and removing also correct
 * app.panels.device_focus, where bus i is numbered i + 1 and the master comes after the last bus.
 */
#include "session/return_bus_panel.hpp"

#include "app/session_context.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/engine_command.hpp"
#include "project/fx_loading.hpp"
#include "commands/effect_chain_commands.hpp"
#include "engine_base/engine_shared.hpp"
#include "commands/mixer_commands.hpp"
#include "commands/track_rooms.hpp"
#include "devices/fx_chain_view.hpp"
#include "devices/add_fx_menu.hpp"
#include "document/chain_steps.hpp"
#include "document/record_difference.hpp"
#include "session/mixer_strip.hpp"
#include "session/session_paint.hpp"
#include "ui/buttons.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/knobs.hpp"
#include "devices/mod_requests.hpp"
#include "devices/param_gestures.hpp"
#include "ui/panels.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace plix::session::mixer {

namespace {

using session::pt;

constexpr ImU32 violet = IM_COL32(200, 150, 255, 255);

template <class C>
void send(app::SessionContext& app, C c) {
    (void)app.command_tx.try_send(std::move(c));
}

// The first `n` code points of a UTF-8 text.
std::string first_chars(const std::string& s, std::size_t n) {
    // Bytes of the form 10xxxxxx continue a code point and are not counted, so the cut cannot
    // split a character. With "né!" and n = 2, 'n' and the first byte of 'é' bring the count to 2,
    // the second byte of 'é' is skipped, and '!' at byte 3 meets count == n, which returns the
    // three bytes of "né".
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && count++ == n) return s.substr(0, i);
    // Reached when the text has n code points or fewer, the empty text included.
    return s;
}

// Bundles what the add-effect menu needs from the session. It holds pointers into `app` instead of
// copies, so it must not outlive the session; the column builds a fresh one each frame.
// `hand_over` is left for the column to set, since that callback works on the column's own
// snapshots.
devices::fx::AddFxServices bus_fx_services(app::SessionContext& app) {
    devices::fx::AddFxServices s;
    s.sample_rate = app.engine.sample_rate();
    s.scanned = &app.prefs.browser.scanned_plugins;
    // Null when the session has no plugin factories.
    s.factories = app.plugin_factories ? &*app.plugin_factories : nullptr;
    s.pick_plugin_file = app.pick_plugin_file;
    s.pick_lv2_folder = app.pick_lv2_bundle;
    s.pick_script_file = app.pick_script_fx_file;
    s.on_added = [edits = app.edits] { edits.mark_dirty(); };
    // The load is still running at this point, so it is moved to the device chain view's list of
    // pending loads, which outlives this per-frame object.
    s.on_load_started = [](devices::fx::PluginFxLoad load) { devices::fx_chain_view::pending_plugin_loads().push_back(std::move(load)); };
    return s;
}

void add_button(app::SessionContext& app) {
    session::Cell c = session::click_cell("add_return", pt(90, 26), "+ Return");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(c.min, c.max, c.hovered ? IM_COL32(38, 40, 46, 255) : IM_COL32(24, 26, 30, 255), pt(2));
    session::centred_text(dl, c.min, c.max, "+ Return", 14, violet);
    if (c.hovered) ImGui::SetTooltip("Add Return Bus");
    if (!c.clicked) return;
    // The document adds the bus after the last, tells the engine and records the step.
    auto record = std::make_shared<document::BusRecord>();
    record->bus.name = next_return_bus_name(app.return_buses.size());
    record->bus.volume = 1.0f;
    record->index = app.return_buses.size();
    // Copied out before `record` is moved away below, because both sides of the edit name the bus
    // by this id.
    const Uuid id = record->bus.id;
    // Must be read before the edit, which lengthens the list. With two buses the master has focus
    // 3; once a third bus exists, 3 means that bus, so the focus has to become 4.
    const bool master_shown = app.panels.device_focus > app.return_buses.size();
    if (app.edits.apply({Uuid{}, {.bus_presence = document::BusPresence{false, id}},
                         {.bus_presence = document::BusPresence{true, id, std::move(record)}}}) &&
        master_shown)
        app.panels.device_focus = app.return_buses.size() + 1;  // the master stays shown, one place on
}

// Draws one bus and applies its volume and effect edits at once. Removing the bus itself is only
// reported through `remove_bus`, so `bus` and the caller's index stay valid until the column is
// finished.
void bus_column(app::SessionContext& app, std::size_t i, std::optional<std::size_t>& remove_bus) {
    auto& bus = app.return_buses[i];
    const devices::fx::FxTarget target{devices::fx::FxTarget::Kind::ReturnBus, i};
    // The index keeps widgets with equal labels in different columns apart, and the popup name
    // "return_add_fx" as well.
    ImGui::PushID(static_cast<int>(i));
    ImGui::BeginGroup();
    session::Cell h = session::hover_area("bus_header", pt(90, 26), "return " + bus.name);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(h.min, h.max, IM_COL32(35, 25, 45, 255), pt(2));
    dl->AddRectFilled(h.min, ImVec2(h.max.x, h.min.y + pt(3)), violet);
    session::centred_text(dl, h.min, h.max, bus.name, 14, violet);
    ImGui::Dummy(ImVec2(0, pt(4)));
    ui::label_sized("Vol", ui::FontAtlas::default_size, ImGui::GetColorU32(ImGuiCol_TextDisabled));
    ImGui::SameLine();
    {
        // The document writes and sends the level while the knob turns; the turn is one step.
        const float shown = bus.volume;
        // The knob turns a copy; `bus.volume` changes through the document, which needs both the
        // old and the new value.
        float volume = shown;
        const bool turned = ui::mini_knob(fmt::format("return_vol_{}", i).c_str(), volume, 0.0f, 1.0f).changed;
        const devices::GestureEdges edges = devices::gesture_edges();
        if (turned)
            app.edits.live(document::action::RecordChange{{}, {.return_volume = document::BusVolume{bus.id, shown}},
                                                          {.return_volume = document::BusVolume{bus.id, volume}}});
        // When the drag ends, the recorded step runs from the value at its start to the level
        // already in place. A drag from 1.0 over 0.9 to 0.7 makes two live changes, then one step
        // from 1.0 to 0.7.
        if (const auto start = devices::finished_drag(edges, shown, bus.volume))
            app.edits.record(document::action::RecordChange{{}, {.return_volume = document::BusVolume{bus.id, *start}},
                                                            {.return_volume = document::BusVolume{bus.id, bus.volume}}});
    }
    ui::bold_label("FX", ui::FontAtlas::default_size, violet);
    // An effect added, removed or switched here is one step of the history, as in the device chain,
    // with every rack's routings to a removed one.
    auto fx_before = bus.fx;
    const auto racks = document::racks_of(app.tracks.all(), app.return_buses, &app.master_modulators);
    // `racks` points at the live modulators, so their state before this frame's edits has to be
    // copied here. Both lists share one order and are matched by index.
    std::vector<std::vector<model::LiveModulator>> racks_before;
    racks_before.reserve(racks.size());
    for (const auto& r : racks) racks_before.push_back(*r.rack);
    // A click on the chain is a step of its own, made by the document: what the column compares at
    // the end starts from it, and what reshaped the chain before it this frame goes first.
    const document::ChainHandover hand_over = [&app, &bus, &fx_before, &racks, &racks_before, i](std::vector<model::FxSlotData> after) {
        if (auto step = document::shared_chain_step(document::EditedChain::ReturnBus, bus.id, i, fx_before, bus.fx, racks, racks_before))
            app.edits.push(std::move(*step));
        const bool made = app.edits.apply_chain(document::EditedChain::ReturnBus, bus.id, std::move(after));
        // The snapshots move up to the present state whether or not the edit was made. Otherwise
        // the comparison at the end of the column would record the handed-over change, or the step
        // just pushed, a second time.
        fx_before = bus.fx;
        for (std::size_t k = 0; k < racks.size(); ++k) racks_before[k] = *racks[k].rack;
        return made;
    };
    auto services = bus_fx_services(app);
    services.hand_over = hand_over;
    // The rows only note which slot was clicked. The actions get `bus.fx` itself, so they wait
    // until the loop no longer holds a reference into it.
    std::optional<std::size_t> remove_slot;
    std::optional<std::size_t> switched;
    for (std::size_t j = 0; j < bus.fx.size(); ++j) {
        auto& slot = bus.fx[j];
        ImGui::PushID(static_cast<int>(j));
        const ImVec2 row = ImGui::GetCursorScreenPos();
        const float h_row = pt(18);
        dl->AddRectFilled(row, ImVec2(row.x + pt(90), row.y + h_row), fx_row_colour(slot.fx_type, slot.bypass), pt(3));
        ImGui::SetCursorScreenPos(ImVec2(row.x + pt(3), row.y + pt(2)));
        // Colour 0 is fully transparent, so the row's own background shows through its buttons.
        ImGui::PushStyleColor(ImGuiCol_Button, 0);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(pt(2), 0));
        ImGui::PushStyleColor(ImGuiCol_Text, slot.bypass ? IM_COL32(160, 160, 160, 255) : IM_COL32(255, 255, 255, 255));
        if (ImGui::Button((ui::icons::label(slot.bypass ? 0xECE0 : 0xECDE, slot.bypass ? "\u25cb" : "\u25cf") + "##bypass").c_str(), ImVec2(pt(12), pt(14)))) {
            switched = j;
        }
        ui::log_last_item(fmt::format("return fx bypass {} {}", i, j));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Toggle bypass");
        ImGui::SameLine();
        if (ImGui::Button((first_chars(slot.fx_type, 12) + "##open").c_str(), ImVec2(pt(58), pt(14)))) {
            app.panels.device_focus = i + 1;
            app.panels.bottom_panel_open = true;
            app.panels.bottom_view = view_state::BottomView::DeviceChain;
        }
        ui::log_last_item(fmt::format("return fx name {} {}", i, j));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Open in device view");
        // Only the text colour ends here, so the remove button does not turn grey with a bypassed
        // slot. The clear button colour and both style variables last until the end of the row.
        ImGui::PopStyleColor();
        ImGui::SameLine();
        if (ImGui::Button((ui::icons::label(ui::icons::x, "\u00d7") + "##remove").c_str(), ImVec2(pt(12), pt(14)))) remove_slot = j;
        ui::log_last_item(fmt::format("return fx remove {} {}", i, j));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Remove FX");
        ImGui::PopStyleVar(2);
        ImGui::PopStyleColor();
        // The buttons moved the cursor, so the next row is placed from the saved corner. The empty
        // item after it makes ImGui count the full 90-point row into the group's size.
        ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + h_row + pt(2)));
        ImGui::Dummy(ImVec2(pt(90), 0));
        ImGui::PopID();
    }
    devices::fx_chain_view::ChainContext ctx{target, app.command_tx, nullptr, {}, hand_over};
    if (switched) devices::fx_chain_view::switch_slot(ctx, bus.fx, *switched);
    if (remove_slot) devices::fx_chain_view::remove_slot(ctx, bus.fx, *remove_slot);
    // Opening and beginning the popup must happen under the same ID stack, here that of the column
    // and not of a row.
    if (ImGui::Button(fmt::format("+ FX##return_add_fx_{}", i).c_str(), ImVec2(pt(90), 0))) ImGui::OpenPopup("return_add_fx");
    ui::log_last_item(fmt::format("return + FX {}", i));
    if (ImGui::BeginPopup("return_add_fx")) {
        devices::fx::add_fx_menu(target, bus.fx, app.command_tx, services);
        ImGui::EndPopup();
    }
    // Runs outside the popup block, so it also works in frames where the menu is closed. It must
    // come before the comparison below, so that an effect it puts into the chain is part of the
    // recorded step.
    devices::fx::add_fx_answers(target, bus.fx, app.command_tx, services);
    if (auto step = document::shared_chain_step(document::EditedChain::ReturnBus, bus.id, i, fx_before, bus.fx, racks, racks_before))
        app.edits.record(std::move(*step));
    ImGui::Dummy(ImVec2(0, pt(4)));
    if (ui::icon_button_trash(16, "remove_return")) remove_bus = i;
    ui::log_last_item(fmt::format("remove return {}", i));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Remove return bus");
    // Closing the group makes the whole column a single item: the caller reads its bottom edge for
    // the separator and places the next column beside it.
    ImGui::EndGroup();
    ImGui::PopID();
}

}  // namespace

// Three buses in a 1280-point window ask for 4 * 90 = 360, less than the 930 available, and get
// 360. Twelve ask for 1170 and, with the other panel open, get 850. The 94 is a floor for the
// window's share only: with no bus the result is 90.
float return_panel_width(std::size_t buses, float content_width, bool other_right_panel) {
    const float w = std::round(content_width * 32.0f) / 32.0f;
    return std::min(static_cast<float>(buses + 1) * 90.0f, std::max(w - 350.0f - (other_right_panel ? 80.0f : 0.0f), 94.0f));
}

std::string next_return_bus_name(std::size_t buses) { return fmt::format("Return {}", buses + 1); }

void return_bus_panel(app::SessionContext& app) {
    ImGui::BeginChild("return_bus_scroll", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    add_button(app);
    std::optional<std::size_t> remove_bus;
    for (std::size_t i = 0; i < app.return_buses.size(); ++i) {
        ImGui::SameLine(0, pt(6));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        bus_column(app, i, remove_bus);
        // The separator before the column: a line down the middle of the gap, as tall as the column.
        const float x = at.x - pt(3);
        ImGui::GetWindowDrawList()->AddLine(ImVec2(x, at.y), ImVec2(x, ImGui::GetItemRectMax().y),
                                            ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
    }
    ImGui::EndChild();
    auto& buses = app.return_buses;
    // The index is checked against the list as it stands after all columns have been drawn.
    if (remove_bus && *remove_bus < buses.size()) {
        const std::size_t i = *remove_bus;
        // The document takes the bus out with the tracks' sends to it and the routings into its
        // effects, and records the step that puts it all back.
        const Uuid id = buses[i].id;
        // The pair reads before, then after: present, then absent, the reverse of adding. If the
        // edit is not made, the focus stays as it was.
        if (app.edits.apply({Uuid{}, {.bus_presence = document::BusPresence{true, id}},
                             {.bus_presence = document::BusPresence{false, id}}})) {
            // With three buses, removing the second (focus 2) turns focus 2 into 0, which is
            // neither a bus nor the master; 3 becomes 2, the master's 4 becomes 3, and 1 stays.
            if (app.panels.device_focus == i + 1) app.panels.device_focus = 0;
            else if (app.panels.device_focus > i + 1) --app.panels.device_focus;  // later buses and the master move down
        }
    }
}

void return_bus_side_panel(app::SessionContext& app, bool other_right_panel) {
    ui::PanelSpec panel;
    panel.id = "return_bus_panel";
    panel.edge = ui::Edge::Right;
    // The free area is in pixels, so it is divided by the size of one point; the result is scaled
    // back when the panel size is set.
    const float width = return_panel_width(app.return_buses.size(), (ui::free_max().x - ui::free_min().x) / pt(1),
                                           other_right_panel);
    panel.size = pt(width);
    // Equal minimum and maximum pin the width to the computed value.
    panel.min_size = panel.size;
    panel.max_size = panel.size;
    panel.frame.inner = ui::Margin::same(0);
    panel.frame.fill = IM_COL32(16, 17, 20, 255);
    panel.frame.stroke = {0.5f, IM_COL32(0x37, 0x3A, 0x41, 255)};
    ui::begin_panel(panel);
    return_bus_panel(app);
    ui::end_panel();
}

}  // namespace plix::session::mixer
