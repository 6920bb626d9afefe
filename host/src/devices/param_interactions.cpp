/*
 * Gives a control that has already been drawn its MIDI-learn and modulation behaviour, driven by
 * the control's response and the learn target it stands for. Both attach functions meet in
 * `detail::interactions`, which runs the learn hook, then optionally the cable drop target, then
 * the context menu. State shared between controls and frames is kept in the interface's memory
 * under fixed ids: the published routes, one pending assignment, and a recent-parameter list per
 * track. A pending assignment is stored first, and the first parameter remembered on its track
 * consumes it.
 */
#include "devices/param_interactions.hpp"

#include "commands/areas/modulation_rack.hpp"
#include "devices/learn_queue.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "devices/learn_menu.hpp"
#include "ui/painting.hpp"

#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

namespace plix::devices {

namespace {

namespace t = midi_learn::target;

ImGuiID overlay_id() { return ui::memory_id("widgets.mod_overlay_map"); }
ImGuiID pending_assign_id() { return ui::memory_id("widgets.pending_mod_assign"); }

// The track a learn target belongs to, if any.
std::optional<std::uint64_t> track_of(const midi_learn::LearnTarget& target) {
    // The check is made at compile time on the member name `track_index`. A target type that names
    // it differently still compiles but yields no track, and `rack_accepts` then treats it as
    // belonging to none.
    return std::visit(
        [](const auto& v) -> std::optional<std::uint64_t> {
            if constexpr (requires { v.track_index; }) return v.track_index;
            else return std::nullopt;
        },
        target);
}

// Sets only the kind. The caller fills in the fields that kind uses, and the others keep their
// defaults.
commands::ModRouteTarget route(commands::RouteKind kind) {
    commands::ModRouteTarget r;
    r.type = static_cast<std::uint32_t>(kind);
    return r;
}

}  // namespace

namespace detail {
void interactions(const ui::Response& r, const midi_learn::LearnTarget& target, float min, float max,
                  bool with_modulation);
}

void ModOverlayMap::publish(ModOverlayMap map) { ui::memory().insert_persisted(overlay_id(), std::move(map)); }

// Returns a copy, so the caller may keep it after the map is published again. No window, no
// published map and no routes for the key all give the same empty list.
std::vector<ModRouteView> mod_routes_for_target(const ModOverlayKey& key) {
    if (!ui::has_current_window()) return {};
    const auto* map = ui::memory().get_persisted<ModOverlayMap>(overlay_id());
    if (!map) return {};
    auto it = map->routes.find(key);
    return it == map->routes.end() ? std::vector<ModRouteView>{} : it->second;
}

// Plugin and modulator parameters travel in `param_id`, effect parameters in `slot` and `param`. A
// target type not handled here gives none, which also makes `rack_accepts` refuse it and keeps its
// control from being a drop target.
std::optional<commands::ModRouteTarget> route_target_of(const midi_learn::LearnTarget& target) {
    using RK = commands::RouteKind;
    if (auto* p = std::get_if<t::PluginParam>(&target)) {
        auto r = route(RK::SynthParam);
        r.param_id = p->param_id;
        return r;
    }
    if (auto* p = std::get_if<t::ModulatorParam>(&target)) {
        auto r = route(RK::ModulatorParam);
        r.param_id = p->param_id;
        r.modulator = p->modulator_id;
        return r;
    }
    if (auto* p = std::get_if<t::FxParam>(&target)) {
        auto r = route(RK::FxParam);
        r.slot = p->slot_index;
        r.param = p->param_index;
        return r;
    }
    if (auto* p = std::get_if<t::ReturnFxParam>(&target)) {
        auto r = route(RK::ReturnFxParam);
        r.return_index = p->return_index;
        r.slot = p->slot_index;
        r.param = p->param_index;
        return r;
    }
    if (auto* p = std::get_if<t::MasterFxParam>(&target)) {
        auto r = route(RK::MasterFxParam);
        r.slot = p->slot_index;
        r.param = p->param_index;
        return r;
    }
    if (auto* p = std::get_if<t::MidiFxParam>(&target)) {
        auto r = route(RK::MidiFxParam);
        r.slot = p->slot_index;
        r.param = p->param_index;
        return r;
    }
    if (std::holds_alternative<t::TrackVolume>(target)) return route(RK::TrackVolume);
    if (std::holds_alternative<t::TrackPan>(target)) return route(RK::TrackPan);
    return std::nullopt;
}

// A master rack (kind 2) reaches only master effects, and a return rack (kind 1) only effects on
// its own return: index 1 accepts `return_index` 1 but not 2. A track rack (kind 0) reaches the
// targets of its own track.
bool rack_accepts(const commands::RackLocation& rack, const midi_learn::LearnTarget& target) {
    if (!route_target_of(target)) return false;
    const bool master_fx = std::holds_alternative<t::MasterFxParam>(target);
    const auto* return_fx = std::get_if<t::ReturnFxParam>(&target);
    switch (rack.kind) {
        case 2: return master_fx;
        case 1: return return_fx && return_fx->return_index == rack.index;
        case 0: {
            // Master and return effects are accepted from a track rack whatever its index, so this
            // must come before the comparison of tracks.
            if (master_fx || return_fx) return true;
            const auto track = track_of(target);
            return track && *track == rack.index;
        }
        default: return false;
    }
}

// Zero inside the rectangle or on its edge, otherwise the straight distance to the nearest edge or
// corner. For a rectangle from (10, 10) to (50, 30) and the point (53, 34), dx is 3 and dy is 4,
// giving 5.
float distance_to_rect(ImVec2 p, ImVec2 min, ImVec2 max) {
    const float dx = std::max({min.x - p.x, 0.0f, p.x - max.x});
    const float dy = std::max({min.y - p.y, 0.0f, p.y - max.y});
    return std::sqrt(dx * dx + dy * dy);
}

ui::Response attach_param_interactions(ui::Response response, const midi_learn::LearnTarget& target, float min, float max) {
    detail::interactions(response, target, min, max, true);
    return response;
}

// The id's 16 raw bytes fill the first two words and the track takes the third. `modulator()`
// copies the same bytes back, so the two must keep the same layout.
PendingModAssign PendingModAssign::listen(const Uuid& modulator, std::uint64_t track) {
    PendingModAssign p;
    std::memcpy(&p.words[0], modulator.bytes.data(), 16);
    p.words[2] = track;
    return p;
}

Uuid PendingModAssign::modulator() const {
    Uuid id;
    std::memcpy(id.bytes.data(), &words[0], 16);
    return id;
}

void PendingModAssign::store(PendingModAssign request) { ui::memory().insert_temp(pending_assign_id(), request); }

// Looking does not consume the request: it stays until `clear` is called.
std::optional<PendingModAssign> PendingModAssign::peek() {
    if (!ui::has_current_window()) return std::nullopt;
    if (const auto* p = ui::memory().get_temp<PendingModAssign>(pending_assign_id())) return *p;
    return std::nullopt;
}

void PendingModAssign::clear() { ui::memory().remove<PendingModAssign>(pending_assign_id()); }

namespace {

// Runs for each control drawn with modulation, so the check for a cable comes first and ends the
// work when none is being dragged.
void register_drop_target(const ui::Response& r, const midi_learn::LearnTarget& target) {
    const auto cable = devices::ModCableDrag::peek();
    if (!cable) return;
    const auto route_target = route_target_of(target);
    if (!route_target || !rack_accepts(cable->rack, target)) return;
    if (!ImGui::IsMousePosValid()) return;
    // The pointer may be outside the control and still count, up to `drop_reach`. The distance
    // goes along with the offer, since neighbouring controls can be in reach at once.
    const float d = distance_to_rect(ImGui::GetIO().MousePos, r.min, r.max);
    if (d > drop_reach) return;
    devices::ModDropTarget::offer(devices::ModDropTarget{*route_target, r.min, r.max, d});
}

void context_menu(const ui::Response& r, const midi_learn::LearnTarget& target, float min, float max,
                  bool with_modulation) {
    // Seeding the hash with the control's id gives each control its own popup. Opening, testing
    // and beginning must all use this same id.
    const ImGuiID popup = ImHashStr("##param_learn_menu", 0, r.id);
    if (r.secondary_clicked) ImGui::OpenPopupEx(popup);
    // Leaves before the learn context is copied, so a control whose menu is closed does not pay
    // for the binding maps.
    if (!ImGui::IsPopupOpen(popup, 0)) return;
    // `EndPopup` may be called only when this returned true, hence the return without it.
    if (!ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                        ImGuiWindowFlags_NoSavedSettings))
        return;
    const auto ctx = devices::learnable::learn_context();
    std::optional<midi_learn::StoredBinding> binding;
    if (auto it = ctx.bindings.find(target); it != ctx.bindings.end()) binding = it->second;
    const bool listening = ctx.armed && *ctx.armed == target;
    devices::learnable::midi_learn_popup(target, listening, binding, with_modulation, min, max);
    ImGui::EndPopup();
}

}  // namespace

void detail::interactions(const ui::Response& r, const midi_learn::LearnTarget& target, float min, float max,
                          bool with_modulation) {
    devices::learnable::learn_hook(r, target, min, max);
    if (with_modulation) register_drop_target(r, target);
    context_menu(r, target, min, max, with_modulation);
}

}  // namespace plix::devices

namespace plix::devices::learnable {

// Copies the whole context with its maps. Code that runs per control should read it in place, as
// `learn_hook` does.
midi_learn::MidiLearnUiContext learn_context() {
    if (!ui::has_current_window()) return {};
    if (const auto* c = devices::published_learn_context(ui::memory())) return *c;
    return {};
}

bool is_learn_mode() {
    if (!ui::has_current_window()) return false;
    const auto* c = devices::published_learn_context(ui::memory());
    return c && c->learn_mode;
}

void learn_hook(const ui::Response& r, const midi_learn::LearnTarget& target, float min, float max) {
    // The context is read in place: a panel of hundreds of controls would otherwise copy the
    // binding maps once per control and frame.
    static const midi_learn::MidiLearnUiContext empty;
    const midi_learn::MidiLearnUiContext* found =
        ui::has_current_window() ? devices::published_learn_context(ui::memory()) : nullptr;
    // With the empty context nothing is armed or bound and learn mode is off, so neither the
    // painting nor the repaint requests below are reached.
    const midi_learn::MidiLearnUiContext& ctx = found ? *found : empty;
    std::optional<std::uint8_t> cc, note;
    if (auto it = ctx.bindings.find(target); it != ctx.bindings.end()) cc = it->second.binding.cc;
    if (auto it = ctx.note_bindings.find(target); it != ctx.note_bindings.end()) note = it->second.second;
    const bool armed = ctx.armed && *ctx.armed == target;
    constexpr auto pulse = std::chrono::milliseconds(60);
    if (ctx.learn_mode) {
        paint_learn_state(r, true, armed, cc, note);
        // A click on the control that is already armed queues nothing. The range goes with the
        // request.
        if (r.clicked && !armed)
            devices::queue_midi_learn_request(ui::memory(), midi_learn::request::Arm{min, max, target});
        ui::repaint().request_repaint_after(pulse);
        return;
    }
    if (armed || cc || note) paint_learn_state(r, false, armed, cc, note);
    // The armed outline is animated from the clock, so it needs new frames even while there is no
    // input.
    if (armed) ui::repaint().request_repaint_after(pulse);
}

void paint_learn_state(const ui::Response& r, bool learn_mode, bool armed, std::optional<std::uint8_t> cc,
                       std::optional<std::uint8_t> note) {
    if (!r.visible) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Intersects with the clip already in force, so a partly scrolled control is not painted
    // outside its panel. Each path from here must reach the matching pop.
    dl->PushClipRect(r.min, r.max, true);
    const ImU32 text = ui::colours::light_text;
    if (cc) {
        const std::string label = "CC" + std::to_string(*cc);
        const ImVec2 s = ui::text_size(8.5f, label);
        // Leaves a 2 pixel gap at the right: with `r.max.x` at 100 and text 20 wide, the badge
        // runs from 72 to 98. The note badge sits at the left, so a control can show both.
        const ImVec2 bmin(r.max.x - s.x - 8, r.min.y + 2);
        dl->AddRectFilled(bmin, ImVec2(bmin.x + s.x + 6, bmin.y + s.y + 2), ui::premultiplied(77, 128, 217, 217), 2);
        ui::paint_text(dl, ImVec2(bmin.x + 3, bmin.y + 1), 8.5f, text, label);
    }
    if (note) {
        const std::string label = "N" + std::to_string(*note);
        const ImVec2 s = ui::text_size(8.5f, label);
        const ImVec2 bmin(r.min.x + 2, r.min.y + 2);
        dl->AddRectFilled(bmin, ImVec2(bmin.x + s.x + 6, bmin.y + s.y + 2), ui::premultiplied(65, 184, 85, 217), 2);
        ui::paint_text(dl, ImVec2(bmin.x + 3, bmin.y + 1), 8.5f, text, label);
    }
    if (armed) {
        // `o` swings between 0 and 0.5 about every 1.6 seconds, taking the outline from (76, 217,
        // 100) to (165, 236, 177).
        const float o = static_cast<float>((std::sin(4 * ImGui::GetTime()) * 0.5 + 0.5) * 0.5);
        const ImU32 c = IM_COL32(static_cast<int>(76 + 179 * o), static_cast<int>(217 + 38 * o),
                                 static_cast<int>(100 + 155 * o), 255);
        ui::stroke_rect(dl, r.min, r.max, c, 3, 2, ui::StrokePlace::Inside);
    } else if (learn_mode) {
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        // The top of the stack is the intersection pushed above, so the pointer over a hidden part
        // of the control does not brighten it.
        const ImVec4 clip = dl->_ClipRectStack.back();
        const bool inside = ImGui::IsMousePosValid() && mouse.x >= std::max(r.min.x, clip.x) &&
                            mouse.x < std::min(r.max.x, clip.z) && mouse.y >= std::max(r.min.y, clip.y) &&
                            mouse.y < std::min(r.max.y, clip.w);
        ui::fill_rect_premultiplied(dl, r.min, r.max,
                                    ui::linear_multiply(ui::colours::accent_blue, (inside ? 64.0f : 32.0f) / 255.0f), 3);
        ui::stroke_rect(dl, r.min, r.max, ui::colours::accent_blue, 3, 1, ui::StrokePlace::Inside);
    }
    dl->PopClipRect();
}

}  // namespace plix::devices::learnable

namespace plix::devices::midi_fx_panels {

// Same as `attach_param_interactions` but without modulation: the control is not offered to a
// dragged cable, and the menu is told so.
ui::Response learnable_control_popup(ui::Response response, const midi_learn::LearnTarget& target, float min,
                                          float max) {
    devices::detail::interactions(response, target, min, max, false);
    return response;
}

}  // namespace plix::devices::midi_fx_panels

namespace plix::devices {

namespace {
// By the track's identity, not its place: after a track is removed or moved, the track that takes
// its place must not offer this one's parameters.
ImGuiID recent_key(const Uuid& track) { return ui::memory_id(fmt::format("__mod_recent_params/{}", track.to_string())); }
}  // namespace

// Does nothing unless an assignment is pending for this track. The match uses the track's place,
// while the list is kept under its identity.
void remember_recent_mod_param(std::uint64_t track, const Uuid& track_id, std::uint32_t param_id) {
    const auto pending = devices::PendingModAssign::peek();
    if (!pending || pending->track() != track) return;
    auto list = ui::memory().persisted_or<std::vector<std::uint32_t>>(recent_key(track_id), [] { return std::vector<std::uint32_t>{}; });
    // Removing the id first keeps the list free of duplicates, newest first: [5, 3, 7] with 7
    // becomes [7, 5, 3]. Beyond eight entries the oldest falls off.
    std::erase(list, param_id);
    list.insert(list.begin(), param_id);
    if (list.size() > 8) list.resize(8);
    ui::memory().insert_persisted(recent_key(track_id), std::move(list));
    // Ends the pending assignment, so later parameter changes are not recorded until another is
    // stored.
    devices::PendingModAssign::clear();
}

void clear_recent_mod_params(const Uuid& track) {
    ui::memory().insert_persisted(recent_key(track), std::vector<std::uint32_t>{});
}

std::vector<std::uint32_t> recent_mod_params(const Uuid& track) {
    const auto* l = ui::memory().get_persisted<std::vector<std::uint32_t>>(recent_key(track));
    return l ? *l : std::vector<std::uint32_t>{};
}

}  // namespace plix::devices
