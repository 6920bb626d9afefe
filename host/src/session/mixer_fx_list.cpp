// The lower half of a mixer strip: one coloured row per insert effect (bypass, name, move, remove)
// under the "+ FX" menu. Moves and removals are collected while the rows draw and applied after
// the last row, so the rows of this frame keep their places.

#include "session/mixer_strip.hpp"

#include "app/session_context.hpp"
#include "commands/engine_command.hpp"
#include "project/fx_loading.hpp"
#include "commands/effect_chain_commands.hpp"
#include "devices/fx_chain_view.hpp"
#include "devices/add_fx_menu.hpp"
#include "document/chain_steps.hpp"
#include "session/fx_chain_presets.hpp"
#include "session/session_paint.hpp"
#include "ui/buttons.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace plix::session::mixer {

namespace {

using session::pt;

devices::fx::AddFxServices strip_fx_services(app::SessionContext& app, const Uuid& track) {
    devices::fx::AddFxServices s;
    s.track = track;
    s.sample_rate = app.engine.sample_rate();
    s.scanned = &app.prefs.browser.scanned_plugins;
    s.factories = app.plugin_factories ? &*app.plugin_factories : nullptr;
    s.pick_plugin_file = app.pick_plugin_file;
    s.pick_lv2_folder = app.pick_lv2_bundle;
    s.pick_script_file = app.pick_script_fx_file;
    s.on_added = [edits = app.edits] { edits.mark_dirty(); };
    // The device chain settles loads in flight; a load started here joins the same list.
    s.on_load_started = [](devices::fx::PluginFxLoad load) { devices::fx_chain_view::pending_plugin_loads().push_back(std::move(load)); };
    return s;
}

}  // namespace

void effect_list(app::SessionContext& app, std::size_t ti) {
    auto& track = app.tracks[ti];
    auto& slots = track.data.fx_slots;
    const devices::fx::FxTarget target{devices::fx::FxTarget::Kind::Track, ti};
    ImGui::BeginGroup();
    // A chain preset loaded is a step of its own; an effect added, removed, moved or switched after
    // it is one step of the history, as in the device chain.
    session::fx_chain_preset_row(app, ti);
    auto fx_before = slots;
    auto midi_before = track.data.midi_fx;
    auto rack_before = track.modulators;
    // A click on the chain is a step of its own, made by the document: what the list compares at
    // the end starts from it, and what reshaped the chains before it this frame goes first.
    const document::ChainHandover hand_over = [&app, &fx_before, &midi_before, &rack_before,
                                               id = track.id](std::vector<model::FxSlotData> after) {
        auto* now = app.tracks.find(id);
        if (!now) return false;
        if (auto step = document::chain_step(*now, fx_before, midi_before, rack_before)) app.edits.push(std::move(*step));
        const bool made = app.edits.apply_chain(document::EditedChain::TrackFx, id, std::move(after));
        fx_before = now->data.fx_slots;
        midi_before = now->data.midi_fx;
        rack_before = now->modulators;
        return made;
    };
    auto services = strip_fx_services(app, track.id);
    services.hand_over = hand_over;
    ImGui::SetNextItemWidth(pt(88));
    const std::string combo = fmt::format("##add_fx_bricks_{}", ti);
    if (ImGui::BeginCombo(combo.c_str(), "+ FX")) {
        devices::fx::add_fx_menu(target, slots, app.command_tx, services);
        ImGui::EndCombo();
    }
    ui::log_last_item(fmt::format("+ FX {}", ti));
    devices::fx::add_fx_answers(target, slots, app.command_tx, services);

    std::optional<std::pair<std::size_t, std::size_t>> move;
    std::optional<std::size_t> removal;
    std::optional<std::size_t> switched;
    const std::size_t n = slots.size();
    for (std::size_t i = 0; i < n; ++i) {
        auto& slot = slots[i];
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 row_min = ImGui::GetCursorScreenPos();
        const float row_h = pt(14) + pt(4);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(row_min, ImVec2(row_min.x + pt(90), row_min.y + row_h), fx_row_colour(slot.fx_type, slot.bypass),
                          pt(3));
        ImGui::SetCursorScreenPos(ImVec2(row_min.x + pt(3), row_min.y + pt(2)));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(pt(2), 0));
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
        ImGui::PushStyleColor(ImGuiCol_Button, 0);
        // Bypass.
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));
        ImGui::PushFont(session::font_for(8));
        const bool toggle = ImGui::Button(slot.bypass ? "\u25cb##bypass" : "\u25cf##bypass", ImVec2(pt(10), pt(14)));
        ImGui::PopFont();
        ImGui::PopStyleColor();
        ui::log_last_item(fmt::format("fx bypass {} {}", ti, i));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", slot.bypass ? "Enable" : "Bypass");
        if (toggle) switched = i;
        // Name.
        const bool up = n > 1 && i > 0, down = n > 1 && i + 1 < n;
        // What is left of the row after the bypass toggle, less the room of the buttons after it.
        const float avail = 90.0f - 6.0f - 10.0f - 2.0f;
        const float w = std::max(10.0f, avail - ((up ? 26.0f : 12.0f) + (down ? 14.0f : 0.0f) + 12.0f + 2.0f));
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, slot.bypass ? IM_COL32(160, 160, 160, 255) : IM_COL32(255, 255, 255, 255));
        ImGui::PushFont(session::font_for(10));
        const std::string shown = fx_row_name(slot.fx_type, w);
        const bool open = ImGui::Button((shown + "##name").c_str(), ImVec2(pt(w), pt(14)));
        ImGui::PopFont();
        ImGui::PopStyleColor();
        ui::log_last_item(fmt::format("fx name {} {}", ti, i));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s \u2014 click to open FX panel", slot.fx_type.c_str());
        // The effect panel is the bottom panel's device chain of the selected track.
        if (open) {
            app.tracks.selected_row() = ti;
            app.panels.device_focus = 0;
            app.panels.bottom_panel_open = true;
            app.panels.bottom_view = view_state::BottomView::DeviceChain;
        }
        if (up) {
            ImGui::SameLine();
            if (ui::icon_button_caret_up(10, "fx_up")) move = std::make_pair(i, i - 1);
            ui::log_last_item(fmt::format("fx up {} {}", ti, i));
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Move up");
        }
        if (down) {
            ImGui::SameLine();
            if (ui::icon_button_caret_down(10, "fx_down")) move = std::make_pair(i, i + 1);
            ui::log_last_item(fmt::format("fx down {} {}", ti, i));
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Move down");
        }
        ImGui::SameLine();
        if (ui::remove_icon_button(10, "fx_remove")) removal = i;
        ui::log_last_item(fmt::format("fx remove {} {}", ti, i));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Remove FX");
        ImGui::PopStyleColor();
        ImGui::PopStyleVar(2);
        ImGui::SetCursorScreenPos(row_min);
        ImGui::Dummy(ImVec2(pt(90), row_h));
        ImGui::Dummy(ImVec2(0, pt(2)));
        ImGui::PopID();
    }
    // The toolkit's move, removal and switch hand the chain to the document and keep any plug-in
    // still loading in its order.
    devices::fx_chain_view::ChainContext ctx{target, app.command_tx, nullptr, {}, hand_over};
    if (switched) devices::fx_chain_view::switch_slot(ctx, slots, *switched);
    if (move) devices::fx_chain_view::move_slot(ctx, slots, move->first, move->second);
    if (removal) devices::fx_chain_view::remove_slot(ctx, slots, *removal);
    if (auto step = document::chain_step(track, fx_before, midi_before, rack_before)) app.edits.record(std::move(*step));
    ImGui::EndGroup();
}

}  // namespace plix::session::mixer
