#include "synth_panels/instrument_drags.hpp"

#include "document/edit_inlet.hpp"
#include "ui/app_memory.hpp"
#include "ui/context.hpp"

#include <imgui.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace plix::synth_panels {

namespace {

using document::ParamValue;
using document::ValueAt;

ValueAt instrument_at(std::uint32_t id) { return {document::ParamAddress::Owner::Instrument, 0, {}, id}; }

// What the record holds of each value now; an id with none of its own keeps what it showed.
std::vector<document::DeviceValue> held(const devices::InstrumentParamContext& owner, const devices::ChosenValues& shown) {
    std::vector<document::DeviceValue> out;
    for (const auto& [id, v] : shown) {
        const auto it = owner.overrides.find(id);
        out.push_back({instrument_at(id), it != owner.overrides.end() ? ParamValue{it->second, true} : ParamValue{v, false}});
    }
    return out;
}

// The values at a drag's press, kept by the press's item and the track until its release.
struct PressValues {
    std::vector<document::DeviceValue> values;
};
ImGuiID press_key(const devices::InstrumentParamContext& owner, ImGuiID item) {
    return ui::memory_id(owner.track_id.to_string() + "#instrument_drag#" + std::to_string(item));
}

}  // namespace

void drag_instrument_values(devices::InstrumentParamContext& owner, const devices::GestureEdges& edges, bool dragging,
                            const devices::ChosenValues& shown, const devices::ChosenValues& moved) {
    if (!owner.edits || owner.track_id.is_nil()) {
        for (const auto& [id, v] : moved) devices::write_value(owner, id, v);
        return;
    }
    const ImGuiID key = press_key(owner, edges.item);
    if (edges.began) ui::memory().insert_persisted(key, PressValues{held(owner, shown)});
    // A control pressed and not yet released (a button's click comes at its release) makes its
    // step at the release, back to the press.
    const bool pressed = ui::memory().get_persisted<PressValues>(key) != nullptr;
    if (!moved.empty()) {
        document::RecordFields before, after;
        before.values = held(owner, shown);
        for (const auto& [id, v] : moved) after.values.push_back({instrument_at(id), {v, true}});
        // `before` names every value the control shows; those it did not move stay as they are.
        std::erase_if(before.values, [&](const document::DeviceValue& b) {
            return std::none_of(after.values.begin(), after.values.end(), [&](const auto& a) { return a.at == b.at; });
        });
        document::action::RecordChange change{owner.track_id, std::move(before), std::move(after)};
        if (dragging || pressed) owner.edits->live(std::move(change));
        else owner.edits->apply(std::move(change));
    }
    if (!edges.ended) return;
    auto* press = ui::memory().get_persisted<PressValues>(key);
    if (!press) return;
    document::RecordFields before{.values = std::move(press->values)};
    ui::memory().remove<PressValues>(key);
    devices::ChosenValues shown_now;
    for (const auto& b : before.values) shown_now.push_back({b.at.param, b.value.value});
    document::RecordFields after{.values = held(owner, shown_now)};
    const bool same = std::equal(before.values.begin(), before.values.end(), after.values.begin(), after.values.end(),
                                 [](const document::DeviceValue& a, const document::DeviceValue& b) {
                                     return a.value.value == b.value.value && a.value.set == b.value.set;
                                 });
    if (same) return;
    owner.edits->record(document::action::RecordChange{owner.track_id, std::move(before), std::move(after)});
}

void drag_instrument_value(devices::InstrumentParamContext& owner, std::uint32_t id, float shown,
                           std::optional<float> moved) {
    devices::ChosenValues to;
    if (moved) to.push_back({id, *moved});
    drag_instrument_values(owner, devices::gesture_edges(), ImGui::IsItemActive(), {{id, shown}}, to);
}

}  // namespace plix::synth_panels
