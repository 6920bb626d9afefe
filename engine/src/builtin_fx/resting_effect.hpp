#pragma once
// What the built-in stereo effects that ignore a sidechain and fall silent with their input
// answer alike: the sidechain call plays as the plain one, the bypass flag, the state (the effect's
// saved values under its kind), and the type-wide tables `Self::table()` and, where the saved list
// differs from it, `Self::value_table()`.

#include "nodes/effect_node.hpp"

#include <cstddef>
#include <span>

namespace plix::builtin_fx {

template <class Self, model::FxKind Kind>
class RestingEffect : public nodes::EffectNode {
public:
    void process_with_sidechain(std::span<float> buffer, std::span<const float>, std::size_t frames,
                                float sample_rate) override {
        process(buffer, frames, sample_rate);
    }
    nodes::EffectState get_state() const override { return nodes::state_read_whole(*this, FxKind{Kind}, bypassed_); }
    bool is_bypassed() const override { return bypassed_; }
    bool rests_in_silence() const override { return true; }
    void set_bypassed(bool bypassed) override { bypassed_ = bypassed; }
    std::span<const nodes::ParamDescriptor> parameters() const override { return Self::table(); }
    std::span<const nodes::ParamDescriptor> value_descriptors() const override {
        if constexpr (requires { Self::value_table(); }) return Self::value_table();
        else return Self::table();
    }

protected:
    bool bypassed_ = false;
};

}  // namespace plix::builtin_fx
