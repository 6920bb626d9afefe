/*
 * Draws an expanded modulator's body: the detail editor in its own child region, then, when a
 * routing section is given, that section's header and columns. The columns callback only reports
 * an index, and the removal waits until the group is closed. The index then goes either to the
 * caller's `unrouted` or through `remove_mod_routing`, which edits the list and sends the change.
 */
#include "devices/modulators/slot_body.hpp"

#include "document/modulation_racks.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

namespace plix::devices::modulators {

void modulator_editor_scroll(const SlotBodyArgs& a) {
    const std::string salt = "mod_slot_body" + a.modulator.id.to_string();
    ImGui::BeginChild(salt.c_str(), ImVec2(a.editor_width, ImGui::GetContentRegionAvail().y), false,
                      ImGuiWindowFlags_NoBackground);
    modulator_detail_editor(a.modulator, a.owner, a.slot, a.live, a.tx);
    ImGui::EndChild();
}

void modulator_slot_body(const SlotBodyArgs& a) {
    modulator_editor_scroll(a);
    if (!a.routing) return;
    ImGui::SameLine(0, 6);
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine(0, 6);
    ImGui::BeginGroup();
    if (a.routing->header) a.routing->header(a.modulator);
    std::optional<std::size_t> remove;
    if (a.routing->columns) a.routing->columns(a.modulator, remove);
    ImGui::EndGroup();
    if (!remove || *remove >= a.modulator.routings.size()) return;
    if (a.unrouted) *a.unrouted = std::pair{a.modulator.id, *remove};
    else if (remove_mod_routing(a.modulator, *remove, a.owner, a.tx) && a.changed) a.changed();
}

bool remove_mod_routing(model::LiveModulator& m, std::size_t index, const commands::RackLocation& owner,
                        commands::CommandSender& tx) {
    if (index >= m.routings.size()) return false;
    // The copy must be made before the erase, since send_rack_change takes both states: removing
    // index 1 of [a, b, c] passes `was` with all three and a new state with [a, c].
    const std::vector<model::LiveModulator> was{m};
    m.routings.erase(m.routings.begin() + static_cast<std::ptrdiff_t>(index));
    document::send_rack_change(owner, was, {m}, tx, std::nullopt);
    return true;
}

}  // namespace plix::devices::modulators
