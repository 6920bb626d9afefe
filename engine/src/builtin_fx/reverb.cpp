/*
 * Maps numbered values onto one reverb processor, which holds the parameters itself; the effect
 * adds just the bypass flag. Automation reaches indices 0 to 4 through set_param, and set_value
 * adds the freeze switch at 5. read_state writes the six in that order and load_state plays them
 * back through set_value.
 */
#include "builtin_fx/reverb.hpp"
#include "builtin_fx/new_state_defaults.hpp"

#include <algorithm>
#include <vector>

namespace plix::builtin_fx {

ReverbEffect::ReverbEffect() : reverb_(kCapacityRate) {}

std::span<const nodes::ParamDescriptor> ReverbEffect::table() {
    // The first call builds a whole effect to read its defaults from; later calls return the
    // finished rows.
    static const std::vector<nodes::ParamDescriptor> rows = with_new_state_defaults({
        {"Room Size", "%", "Space", 0, 0.0f, 1.0f, 0.7f}, {"Damping", "%", "Space", 1, 0.0f, 1.0f, 0.5f},
        {"Width", "%", "Space", 2, 0.0f, 1.0f, 1.0f},     {"Mix", "%", "Space", 3, 0.0f, 1.0f, 0.3f},
        {"Pre-Delay", "ms", "Space", 4, 0.0f, kMaxPreDelayMs, 20.0f},
    }, ReverbEffect());
    return rows;
}

std::span<const nodes::ParamDescriptor> ReverbEffect::value_table() {
    static const std::vector<nodes::ParamDescriptor> rows = [] {
        // Copying the table first keeps each row's place equal to its saved index, with Freeze
        // following at 5.
        std::vector<nodes::ParamDescriptor> r(table().begin(), table().end());
        r.push_back({"Freeze", "", "Space", 5, 0.0f, 1.0f, 0.0f});
        return r;
    }();
    return rows;
}

nodes::EffectState ReverbEffect::get_state() const {
    return nodes::state_read_whole(*this, FxKind{model::FxKind::Reverb}, bypassed_);
}

std::size_t ReverbEffect::read_state(std::span<float> out) const {
    return nodes::write_state_values(out, {reverb_.room_size(), reverb_.damping(), reverb_.width(), reverb_.mix(),
                                           reverb_.pre_delay_ms(), reverb_.frozen() ? 1.0f : 0.0f});
}

void ReverbEffect::load_state(const nodes::EffectState& state) {
    bypassed_ = state.bypassed;
    const auto& v = state.values;
    // A list with fewer than six values is ignored apart from the bypass flag, so no half-loaded
    // setting arises.
    if (v.size() < 6) return;
    for (std::size_t i = 0; i < 6; ++i) set_value(i, v[i]);
}

void ReverbEffect::set_param(std::size_t index, float value) {
    if (value != value) return;  // not a number: no side of the range to clamp it to
    switch (index) {
        case 0: reverb_.set_room_size(value); break;
        case 1: reverb_.set_damping(value); break;
        case 2: reverb_.set_width(value); break;
        case 3: reverb_.set_mix(value); break;
        // The processor's line holds more; what the table offers is what a project plays, so a
        // longer pre-delay saved by an older version plays at the table's longest.
        case 4: reverb_.set_pre_delay_ms(std::min(value, kMaxPreDelayMs)); break;
        default: break;
    }
}

void ReverbEffect::set_value(std::size_t index, float value) {
    // Anything above one half freezes; exactly 0.5 and NaN both release it.
    if (index == 5) reverb_.set_freeze(value > 0.5f);
    else set_param(index, value);
}

float ReverbEffect::get_param(std::size_t index) const {
    switch (index) {
        case 0: return reverb_.room_size();
        case 1: return reverb_.damping();
        case 2: return reverb_.width();
        case 3: return reverb_.mix();
        case 4: return reverb_.pre_delay_ms();
        // The freeze switch is not readable here: index 5 gives 0 whether or not it is on.
        default: return 0.0f;
    }
}

}  // namespace plix::builtin_fx
