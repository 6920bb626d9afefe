/*
 * Turns automatable targets into category keys and into finished automation lanes, without
 * touching any state outside its arguments. A lane starts in lane_for_param or midi_cc_lane, which
 * give it an id computed from its target. A lane meant for one launcher slot then goes through
 * scope_lane_to_slot, which rewrites that id and the name. The numbering must therefore agree
 * between the id functions and midi_cc_lane.
 */
#include "arrangement/lane_targets.hpp"

#include "builtin_fx/factory.hpp"
#include "commands/areas/effect_chain.hpp"
#include "commands/areas/queries.hpp"
#include "recording_helpers/cc_lanes.hpp"

#include <algorithm>

namespace plix::arrangement {

namespace at = model::autom_target;

std::string category_key(const commands::AutomatableParam& p) {
    // The engine's list groups an insert effect's targets under the effect's name.
    if (std::holds_alternative<at::FxParam>(p.target) && !p.group.empty()) return "FX: " + p.group;
    return p.group;
}

std::vector<std::string> lane_categories(const std::vector<commands::AutomatableParam>& params) {
    std::vector<std::string> keys;
    for (const auto& p : params) {
        auto k = category_key(p);
        if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(std::move(k));
    }
    if (const auto t = std::find(keys.begin(), keys.end(), "Track"); t != keys.end()) std::iter_swap(keys.begin(), t);
    // The controller category is offered even when no parameter carries it. An empty parameter
    // list therefore still yields one key.
    if (std::find(keys.begin(), keys.end(), kMidiCcCategory) == keys.end()) {
        const bool track_first = !keys.empty() && keys.front() == "Track";
        keys.insert(keys.begin() + (track_first ? 1 : 0), kMidiCcCategory);
    }
    return keys;
}

// Each effect slot takes a block of 100 ids above its base: insert slot 2, parameter 5 gives 3000
// + 200 + 5 = 3205. Each return takes 10000, so return 1, slot 2, parameter 3 gives 17203.
// Instrument and plugin parameters keep their own id.
std::uint32_t track_lane_param_id(const model::AutomTarget& target) {
    struct Id {
        std::uint32_t operator()(const at::TrackVolume&) const { return 0; }
        std::uint32_t operator()(const at::TrackPan&) const { return 1; }
        std::uint32_t operator()(const at::TrackTrim&) const { return 2; }
        std::uint32_t operator()(const at::SynthParam& p) const { return p.id; }
        std::uint32_t operator()(const at::FxParam& p) const {
            return static_cast<std::uint32_t>(3000 + p.slot_index * 100 + p.param_index);
        }
        std::uint32_t operator()(const at::PluginParam& p) const { return p.id; }
        std::uint32_t operator()(const at::MidiCC& p) const { return 5000u + p.cc_number; }
        std::uint32_t operator()(const at::MasterFxParam& p) const {
            return static_cast<std::uint32_t>(6000 + p.slot_index * 100 + p.param_index);
        }
        std::uint32_t operator()(const at::ReturnFxParam& p) const {
            return static_cast<std::uint32_t>(7000 + p.return_index * 10000 + p.slot_index * 100 + p.param_index);
        }
    };
    return std::visit(Id{}, target);
}

std::uint32_t clip_lane_param_id(const model::AutomTarget& target) {
    if (std::holds_alternative<at::SynthParam>(target) || std::holds_alternative<at::PluginParam>(target) ||
        std::holds_alternative<at::MidiCC>(target))
        return track_lane_param_id(target);
    // Volume, pan, trim and effect targets share id 0 here, so only the lane's target tells them
    // apart.
    return 0;
}

model::AutomationLane lane_for_param(const commands::AutomatableParam& p, bool per_clip, const project::TrackState* track) {
    model::AutomationLane lane;
    lane.param_name = p.name;
    lane.param_id = per_clip ? clip_lane_param_id(p.target) : track_lane_param_id(p.target);
    lane.visible = true;
    lane.height = 60.0f;
    lane.color = {80, 140, 255};
    lane.value_min = p.min;
    lane.value_max = p.max;
    lane.default_value = p.value;
    // An instrument parameter starts from the value stored in the track, if there is one. With a
    // null track or no stored entry, the listed value stays.
    if (const auto* s = std::get_if<at::SynthParam>(&p.target); s && track)
        if (const auto v = track->data.parameters.find(s->id); v != track->data.parameters.end()) lane.default_value = v->second;
    lane.target = p.target;
    return lane;
}

model::AutomationLane midi_cc_lane(std::uint8_t cc) {
    model::AutomationLane lane;
    lane.param_name = "CC" + std::to_string(cc) + " \u2013 " + std::string(recording_helpers::midi_cc_name(cc));
    // Same numbering as the MidiCC case of track_lane_param_id: controller 74 gives 5074 either
    // way.
    lane.param_id = 5000u + cc;
    lane.visible = true;
    lane.height = 60.0f;
    lane.color = {220, 160, 60};
    lane.value_min = 0.0f;
    lane.value_max = 127.0f;
    lane.default_value = 64.0f;
    lane.target = at::MidiCC{cc};
    return lane;
}

// Call this once per lane: a second call with the same slot would flip the id back and prefix the
// name again.
void scope_lane_to_slot(model::AutomationLane& lane, std::uint64_t slot) {
    lane.clip_scope = slot;
    // Slot 1 gives the mask 0x80010000, so id 5074 (0x13D2) becomes 0x800113D2. The top bit is
    // part of the mask so that slot 0 changes the id too.
    lane.param_id ^= static_cast<std::uint32_t>(slot << 16) | 0x8000'0000u;
    lane.param_name = "[C" + std::to_string(slot + 1) + "] " + lane.param_name;
}

}  // namespace plix::arrangement
