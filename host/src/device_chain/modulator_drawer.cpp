#include "device_chain/modulator_drawer.hpp"

#include "app/update_logic/modulator_requests.hpp"
#include "commands/areas/modulation_rack.hpp"
#include "document/modulation_racks.hpp"
#include "ui/app_memory.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "devices/modulators/card.hpp"
#include "devices/modulators/handmade_table.hpp"
#include "ui/painting.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace plix::device_chain {

namespace {

std::string rack_key(const ModDrawerHost& host) {
    const auto& l = host.location;
    return l.kind == 0 ? fmt::format("0/{}", host.track_id.to_string()) : fmt::format("{}/{}", l.kind, l.index);
}

ImGuiID drawer_key(const ModDrawerHost& host, std::string_view what, std::uint64_t slot) {
    return ui::memory_id(fmt::format("{}/{}/{}/{}", what, rack_key(host), host.owner_name, slot));
}

bool owner_equal(const model::ModulatorOwner& a, const model::ModulatorOwner& b) { return a == b; }

// What a script modulator's file is chosen for: the rack and the device the menu was opened on.
std::string script_purpose(const ModDrawerHost& host, const model::ModulatorOwner& owner) {
    const std::uint64_t slot = std::visit(
        [](const auto& o) -> std::uint64_t {
            if constexpr (requires { o.slot; }) return o.slot;
            else return 0;
        },
        owner);
    return fmt::format("script modulator {} {} {}", rack_key(host), owner.index(), slot);
}

}  // namespace

bool ModDrawerHost::is_open(std::uint64_t slot) const {
    const bool* v = ui::memory().get_persisted<bool>(drawer_key(*this, "mod_drawer_open", slot));
    return v && *v;
}

std::pair<bool, std::size_t> ModDrawerHost::state(std::uint64_t slot) const {
    const auto owner = owner_of(slot);
    const auto n = std::count_if(rack.begin(), rack.end(), [&](const model::LiveModulator& m) { return owner_equal(m.owner, owner); });
    return {is_open(slot), static_cast<std::size_t>(n)};
}

void ModDrawerHost::set_open(std::uint64_t slot, bool open) const {
    ui::memory().insert_persisted(drawer_key(*this, "mod_drawer_open", slot), open);
}

void ModDrawerHost::toggle(std::uint64_t slot) const { set_open(slot, !is_open(slot)); }

devices::fx_chain_view::SlotDrawers slot_drawers(const ModDrawerHost& host) {
    return {[&host](std::uint64_t slot) { return host.is_open(slot); },
            [&host](std::uint64_t slot) { return host.state(slot); },
            [&host](std::uint64_t slot) { host.toggle(slot); },
            [&host](std::uint64_t slot) { host.show(slot); }};
}

float ModDrawerHost::width(std::uint64_t slot) const {
    const float* w = ui::memory().get_persisted<float>(drawer_key(*this, "mod_drawer_w", slot));
    return w ? *w : 22.0f;
}

namespace {

// The routing section of a card in this drawer: its head with the picker, and the rows.
devices::modulators::RoutingSection routing_section(const ModDrawerHost& host) {
    static const device_chain::RoutingNames no_names;
    const device_chain::RoutingNames& names = host.routing_names ? *host.routing_names : no_names;
    devices::modulators::RoutingSection section;
    section.header = [&host, &names](model::LiveModulator& m) {
        if (device_chain::mod_routing_section(m, host.location, names, host.tx) && host.changed) host.changed();
    };
    section.columns = [&host, &names](model::LiveModulator& m, std::optional<std::size_t>& remove) {
        if (device_chain::mod_routing_columns(m, host.location, names, host.tx, remove) && host.changed) host.changed();
    };
    return section;
}

}  // namespace

namespace {

// A card's hand-drawn table as it was before the card drew this frame.
struct DrawnTable {
    Uuid modulator;
    std::optional<std::vector<float>> before;
};

ImGuiID stroke_key(const Uuid& modulator) { return ui::memory_id("hm_stroke_before#" + modulator.to_string()); }

bool all_finite(const std::vector<float>& table) {
    return std::all_of(table.begin(), table.end(), [](float v) { return std::isfinite(v); });
}

// A card's stroke hands each frame's table to the document with no step; the stroke is made one
// step of the document's here at its release, back to the table at its press. A stroke draws only
// while the pointer is held: a table changed in a frame without it is a button's, which the
// document made a step of at the click, or one that came or was mended from a stored one with
// values that are no numbers, which is no drawing.
void follow_drawn_tables(const ModDrawerHost& host, const std::vector<DrawnTable>& drawn) {
    if (!host.edit_rack) return;
    ui::AppMemory& memory = ui::memory();
    const bool held = ImGui::IsMouseDown(ImGuiMouseButton_Left);
    for (const DrawnTable& d : drawn) {
        const auto m = std::find_if(host.rack.begin(), host.rack.end(), [&](const model::LiveModulator& x) { return x.id == d.modulator; });
        if (m == host.rack.end()) continue;
        const ImGuiID key = stroke_key(d.modulator);
        using Press = std::optional<std::vector<float>>;
        auto* pressed = memory.get_persisted<Press>(key);
        // A record with no table showed the engine's sine, which the stroke starts from; the step
        // starts from the record as it was, with no table.
        const std::vector<float> press = d.before ? *d.before : devices::modulators::handmade::default_sine();
        if (held && all_finite(press) && m->handmade_table && *m->handmade_table != press && !pressed) {
            memory.insert_persisted(key, d.before);
            pressed = memory.get_persisted<Press>(key);
        }
        if (!pressed || held) continue;
        Press before = std::move(*pressed);
        memory.remove<Press>(key);
        if (m->handmade_table == before) continue;
        // The record goes back to the press for the document to make the drawing from it: it
        // writes the table again, tells the engine and records the step.
        auto after = host.rack;
        m->handmade_table = std::move(before);
        host.edit_rack(std::move(after));
    }
}

}  // namespace

void ModDrawerHost::show(std::uint64_t slot) const {
    const auto owner = owner_of(slot);
    const float w = width(slot);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(start, ImVec2(start.x + w, start.y + 264), ui::rgb(0x18, 0x1E, 0x36), 3.0f);
    dl->AddRect(start, ImVec2(start.x + w, start.y + 264), ui::rgb(0x46, 0x5A, 0xBE), 3.0f);
    const std::string id = fmt::format("drawer/{}/{}/{}", rack_key(*this), owner_name, slot);
    ImGui::PushID(id.c_str());
    ui::set_panel_zoom(1.0f);
    ImGui::BeginGroup();
    const std::string plus = ui::icons::label(ui::icons::plus, "+") + "##add_mod";
    ImGui::SetWindowFontScale(13.0f / ImGui::GetFontSize());
    const bool add = ImGui::SmallButton(plus.c_str());
    ImGui::SetWindowFontScale(1.0f);
    if (add) ImGui::OpenPopup("add_modulator_menu");
    ui::log_last_item("Add modulator");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Add modulator to this device's drawer");
    if (ImGui::BeginPopup("add_modulator_menu")) {
        add_modulator_menu(*this, owner);
        ImGui::EndPopup();
    }
    // The menu's script file arrives in a later frame, the menu closed by then.
    if (pick_script_file)
        if (auto path = pick_script_file(script_purpose(*this, owner)).taken()) {
            app::update_logic::add_script_modulator(rack, location, *path, owner, tx);
            if (changed) changed();
        }
    // A modulator just made for this device: its card flashes, expanded, in view.
    std::optional<Uuid> flash;
    if (location.kind == 0) {
        if (auto focus = devices::ModDrawerFocus::take(ui::memory())) {
            const bool mine = focus->track == track_id &&
                              std::any_of(rack.begin(), rack.end(), [&](const model::LiveModulator& m) {
                                  return m.id == focus->modulator && owner_equal(m.owner, owner);
                              });
            if (mine) {
                flash = focus->modulator;
                devices::modulators::set_card_collapsed(focus->modulator, false);
                devices::modulators::flash_card(focus->modulator, ImGui::GetTime());
            } else {
                devices::ModDrawerFocus::set(ui::memory(), focus->track, focus->modulator);
            }
        }
    }
    const devices::modulators::RoutingSection routing = routing_section(*this);
    std::optional<Uuid> removed, switched;
    std::optional<std::pair<Uuid, std::size_t>> unrouted;
    std::vector<DrawnTable> drawn;
    for (std::size_t position = 0; position < rack.size(); ++position) {
        auto& m = rack[position];
        if (!owner_equal(m.owner, owner)) continue;
        // A card is as tall as the drawer, so the cards sit side by side.
        ImGui::SameLine(0, 6);
        std::optional<std::vector<float>> table_before = m.handmade_table;
        devices::modulators::modulator_rack_panel({m, location, position, tx, live, removed, &routing, changed, &switched, &unrouted});
        if (flash && *flash == m.id)
            ImGui::ScrollToRect(ImGui::GetCurrentWindow(), ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
        drawn.push_back({m.id, std::move(table_before)});
    }
    follow_drawn_tables(*this, drawn);
    ImGui::EndGroup();
    const float content = ImGui::GetItemRectSize().x;
    ImGui::PopID();
    if (removed || switched || unrouted) {
        auto after = rack;
        for (auto& m : after) {
            if (switched && m.id == *switched) m.enabled = !m.enabled;
            if (unrouted && m.id == unrouted->first && unrouted->second < m.routings.size())
                m.routings.erase(m.routings.begin() + static_cast<std::ptrdiff_t>(unrouted->second));
        }
        if (removed) std::erase_if(after, [&](const model::LiveModulator& m) { return m.id == *removed; });
        if (edit_rack) {
            edit_rack(std::move(after));
        } else {
            document::send_rack_change(location, rack, after, tx, std::nullopt);
            rack = std::move(after);
        }
        if (changed) changed();
    }
    const float next = std::max(content, 22.0f);
    if (std::fabs(next - w) > 0.5f) {
        ui::memory().insert_persisted(drawer_key(*this, "mod_drawer_w", slot), next);
        ui::repaint().request_repaint();
    }
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(std::max(w, content), 264));
}

std::vector<std::string> offered_kind_labels(const commands::RackLocation& location) {
    std::vector<std::string> out;
    for (const auto& k : modulator_kinds()) {
        if (k.kind == 2 && location.kind != 0) continue;
        out.push_back(fmt::format("{} {}", ui::icons::text(k.glyph), k.name));
    }
    return out;
}

Uuid paste_modulator(const ModDrawerHost& host, const model::ModulatorOwner& owner, const ModulatorClipboard& copy) {
    constexpr std::uint8_t script_kind = static_cast<std::uint8_t>(model::ModSourceKind::Script);
    auto after = host.rack;
    const Uuid id = copy.source_kind == script_kind
                        ? app::update_logic::new_script_modulator(after, copy.script_path.value_or(""), owner)
                        : app::update_logic::new_modulator(after, copy.source_kind, copy.name, owner);
    if (id.is_nil()) return id;  // the rack is full
    after.back().params = copy.params;
    after.back().handmade_table = copy.handmade_table;
    // The document adds it whole, with the copy's values and table, as one step.
    if (host.edit_rack) {
        host.edit_rack(std::move(after));
    } else {
        document::send_rack_change(host.location, host.rack, after, host.tx, host.project_seed);
        host.rack = std::move(after);
    }
    if (host.changed) host.changed();
    return id;
}

void add_modulator_menu(const ModDrawerHost& host, const model::ModulatorOwner& owner) {
    for (const auto& k : modulator_kinds()) {
        if (k.kind == 2 && host.location.kind != 0) continue;
        const std::string label = fmt::format("{} {}", ui::icons::text(k.glyph), k.name);
        const bool clicked = ImGui::Button(label.c_str());
        ui::log_last_item(label);
        if (clicked) {
            app::update_logic::add_modulator(host.rack, host.location, k.kind, std::string(k.name), owner, host.tx,
                                        host.project_seed);
            if (host.changed) host.changed();
            ImGui::CloseCurrentPopup();
        }
    }
    // A copied envelope has no place outside a track's rack.
    if (auto copy = modulator_clipboard(); copy && (host.location.kind == 0 || copy->source_kind != 2)) {
        ImGui::Dummy(ImVec2(0, 3));
        ImGui::Separator();
        ImGui::Dummy(ImVec2(0, 3));
        const std::string label = fmt::format("{} Paste \"{}\"", ui::icons::text(ui::icons::clipboard), copy->name);
        const bool clicked = ImGui::Button(label.c_str());
        ui::log_last_item(label);
        if (clicked) {
            (void)paste_modulator(host, owner, *copy);
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::Dummy(ImVec2(0, 3));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 3));
    const std::string script = ui::icons::text(ui::icons::scroll) + " PlixScript\u2026";
    const bool clicked = ImGui::Button(script.c_str());
    ui::log_last_item(script);
    if (clicked) {
        if (host.pick_script_file) host.pick_script_file(script_purpose(host, owner)).open();
        ImGui::CloseCurrentPopup();
    }
}

}  // namespace plix::device_chain
