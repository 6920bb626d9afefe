#include "devices/param_gestures.hpp"

#include "ui/context.hpp"
#include "devices/param_owners.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <utility>

namespace plix::devices {

namespace {

// The document's list (one document is open at a time).
std::vector<ParamGesture>* gesture_list = nullptr;

void queue(const ParamGesture& gesture) {
    if (gesture_list) gesture_list->push_back(gesture);
}

// The value at the press, kept in the toolkit's storage beside the control's own state.
constexpr ImGuiID before_value_key = 0x2b7e1516u;
constexpr ImGuiID before_set_key = 0x28aed2a6u;

// The graph drags going on (one pointer drags one at a time, yet a panel may leave one behind):
// each graph's item, the values it moves as they were at its first frame, and the window (its
// toolkit context) and frame that drew it last.
struct OpenGraphDrag {
    unsigned int item = 0;
    std::vector<ParamGesture> values;
    ImGuiContext* window = nullptr;
    int frame = 0;
};
std::vector<OpenGraphDrag> open_graph_drags;

// The drags over several values of a modulator going on: the control's item, the modulator (and
// how its values are found) with its values at the drag's first frame, and the window and frame
// that drew it last.
struct OpenValuesDrag {
    unsigned int item = 0;
    Uuid modulator;
    std::vector<float> before;
    std::vector<ParamAddress> places;
    ImGuiContext* window = nullptr;
    int frame = 0;
};
std::vector<OpenValuesDrag> open_values_drags;

}  // namespace

std::optional<ParamAddress> param_address(const FxParamContext& o, std::uint32_t id) {
    using Tag = FxSlotLocation::Tag;
    switch (o.location.tag) {
        case Tag::Track: return ParamAddress{ParamAddress::Owner::Effect, o.location.index, o.slot, {}, id};
        case Tag::ReturnBus: return ParamAddress{ParamAddress::Owner::ReturnEffect, o.location.index, o.slot, {}, id};
        case Tag::Master: return ParamAddress{ParamAddress::Owner::MasterEffect, 0, o.slot, {}, id};
        default: return std::nullopt;
    }
}

std::optional<ParamAddress> param_address(const MidiFxParamContext& o, std::uint32_t id) {
    if (o.track == no_track) return std::nullopt;
    return ParamAddress{ParamAddress::Owner::MidiEffect, o.track, o.slot, {}, id};
}

std::optional<ParamAddress> param_address(const InstrumentParamContext& o, std::uint32_t id) {
    if (o.track == no_track) return std::nullopt;
    return ParamAddress{ParamAddress::Owner::Instrument, o.track, 0, {}, id};
}

std::optional<ParamAddress> param_address(const ModulatorParamContext& o, std::uint32_t id) {
    using Owner = ParamAddress::Owner;
    switch (o.rack.kind) {
        case 0: return ParamAddress{Owner::Modulator, o.rack.index, 0, o.modulator_id, id};
        case 1: return ParamAddress{Owner::ReturnModulator, o.rack.index, 0, o.modulator_id, id};
        case 2: return ParamAddress{Owner::MasterModulator, 0, 0, o.modulator_id, id};
        default: return std::nullopt;
    }
}

GestureEdges gesture_edges() { return {ImGui::GetItemID(), ImGui::IsItemActivated(), ImGui::IsItemDeactivated()}; }

ParamValue shown_value(const FxParamContext& o, std::uint32_t id) { return {current_value(o, id), true}; }
ParamValue shown_value(const ModulatorParamContext& o, std::uint32_t id) { return {current_value(o, id), true}; }
ParamValue shown_value(const MidiFxParamContext& o, std::uint32_t id) { return {current_value(o, id), true}; }
ParamValue shown_value(const InstrumentParamContext& o, std::uint32_t id) {
    return {current_value(o, id), o.overrides.contains(id)};
}

void follow_param_gesture(const GestureEdges& edges, const ParamAddress& at, ParamValue shown, ParamValue now) {
    if (!ui::has_current_window() || (!edges.began && !edges.ended)) return;
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID item = edges.item;
    if (edges.began) {
        storage->SetFloat(item + before_value_key, shown.value);
        storage->SetBool(item + before_set_key, shown.set);
    }
    if (!edges.ended) return;
    const ParamValue before{storage->GetFloat(item + before_value_key, shown.value),
                            storage->GetBool(item + before_set_key, shown.set)};
    // A press without a drag, or a drag held against the end of the range, changed nothing.
    if (before.value == now.value && before.set == now.set) return;
    queue({at, before, now});
}

void follow_param_gesture(const GestureEdges& edges, const ModulatorParamContext& o, std::uint32_t id, ParamValue shown) {
    if (const auto at = param_address(o, id)) follow_param_gesture(edges, *at, shown, shown_value(o, id));
}

void follow_values_drag(const ModulatorParamContext& o, unsigned int item, bool held) {
    if (!ui::has_current_window()) return;
    const auto open = std::find_if(open_values_drags.begin(), open_values_drags.end(), [&](const OpenValuesDrag& d) {
        return d.item == item && d.modulator == o.modulator_id;
    });
    if (held) {
        if (open != open_values_drags.end()) {
            open->window = ImGui::GetCurrentContext();
            open->frame = ImGui::GetFrameCount();
            return;
        }
        // The values the stroke may reach: the modulator's own.
        std::vector<ParamAddress> places;
        for (std::uint32_t id = 0; id < o.values.size(); ++id)
            if (const auto at = param_address(o, id)) places.push_back(*at);
        open_values_drags.push_back({item, o.modulator_id, o.values, std::move(places), ImGui::GetCurrentContext(), ImGui::GetFrameCount()});
        return;
    }
    if (open == open_values_drags.end()) return;
    const std::vector<float> before = std::move(open->before);
    open_values_drags.erase(open);
    std::vector<ParamGesture> moved;
    const std::size_t n = std::max(before.size(), o.values.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto id = static_cast<std::uint32_t>(i);
        const float was = i < before.size() ? before[i] : 0.0f;
        const float now = current_value(o, id);
        if (was == now) continue;
        if (const auto at = param_address(o, id)) moved.push_back({*at, {was, true}, {now, true}});
    }
    finish_values_drag(moved);
}

void note_param_edit(const ParamAddress& at, ParamValue before, ParamValue after) {
    if (!ui::has_current_window() || (before.value == after.value && before.set == after.set)) return;
    queue({at, before, after});
}

void follow_graph_drag(const FxParamContext& o, unsigned int item, bool dragging, std::initializer_list<std::uint32_t> ids) {
    if (!ui::has_current_window()) return;
    const auto open = std::find_if(open_graph_drags.begin(), open_graph_drags.end(),
                                   [&](const OpenGraphDrag& d) { return d.item == item; });
    if (dragging) {
        if (open != open_graph_drags.end()) {
            open->window = ImGui::GetCurrentContext();
            open->frame = ImGui::GetFrameCount();
            return;
        }
        OpenGraphDrag drag{item, {}, ImGui::GetCurrentContext(), ImGui::GetFrameCount()};
        for (const std::uint32_t id : ids)
            if (const auto at = param_address(o, id)) drag.values.push_back({*at, shown_value(o, id), {}});
        open_graph_drags.push_back(std::move(drag));
        return;
    }
    if (open == open_graph_drags.end()) return;
    std::vector<ParamGesture> moved = std::move(open->values);
    open_graph_drags.erase(open);
    for (auto& gesture : moved) gesture.after = shown_value(o, gesture.at.param);
    finish_values_drag(moved);
}

void finish_unseen_graph_drags() {
    ImGuiContext* current = ImGui::GetCurrentContext();
    // A drag ends unseen once its window drew a frame without it (the toolkit lets its item go
    // then), or once the pointer is up. Until then its window may draw it again with the drag
    // going on: the frames' logic can run while another window draws none.
    // The pointer that ends it is the one of the window it started in: another window drawn last,
    // its own pointer up, says nothing of it. A drag whose window closed is over.
    const auto unseen = [current](ImGuiContext* window, int frame) {
        if (!ui::window_exists(window)) return true;
        const bool passed_over = current == window && ImGui::GetFrameCount() > frame;
        const bool released = !window->IO.MouseDown[ImGuiMouseButton_Left];
        return passed_over || released;
    };
    for (auto it = open_values_drags.begin(); it != open_values_drags.end();) {
        if (!unseen(it->window, it->frame)) {
            ++it;
            continue;
        }
        const OpenValuesDrag drag = std::move(*it);
        it = open_values_drags.erase(it);
        // The record holds what the stroke wrote last, in the last frame that drew it.
        std::vector<ParamGesture> moved;
        for (const auto& at : drag.places) {
            const float was = at.param < drag.before.size() ? drag.before[at.param] : 0.0f;
            const auto held = held_effect_value(at);
            if (!held || *held == was) continue;
            moved.push_back({at, {was, true}, {*held, true}});
        }
        finish_values_drag(moved);
    }
    for (auto it = open_graph_drags.begin(); it != open_graph_drags.end();) {
        if (!unseen(it->window, it->frame)) {
            ++it;
            continue;
        }
        std::vector<ParamGesture> moved = std::move(it->values);
        it = open_graph_drags.erase(it);
        // The record holds what the drag wrote last, in the last frame that drew it.
        for (auto& gesture : moved) {
            const auto held = held_effect_value(gesture.at);
            gesture.after = held ? ParamValue{*held, true} : gesture.before;
        }
        finish_values_drag(moved);
    }
}

std::optional<float> finished_drag(const GestureEdges& edges, float shown, float now) {
    if (!edges.began && !edges.ended) return std::nullopt;
    ImGuiStorage* storage = ImGui::GetStateStorage();
    if (edges.began) storage->SetFloat(edges.item + before_value_key, shown);
    if (!edges.ended) return std::nullopt;
    const float before = storage->GetFloat(edges.item + before_value_key, shown);
    if (before == now) return std::nullopt;
    return before;
}

void hand_param_gestures_to(std::vector<ParamGesture>* list) { gesture_list = list; }

void stop_handing_param_gestures_to(const std::vector<ParamGesture>* list) {
    if (gesture_list == list) gesture_list = nullptr;
}

}  // namespace plix::devices
