#pragma once
// The stand-in for an effect that cannot be created here (a plug-in or script that failed to
// load, a kind without an effect yet): audio passes unchanged, and the slot's kind, values and
// bypass flag are kept and reported back, so that the next save writes what was loaded.

#include "nodes/effect_node.hpp"

#include <string>

namespace plix::builtin_fx {

class PlaceholderEffect final : public nodes::EffectNode {
public:
    explicit PlaceholderEffect(FxKind kind);

    void process(std::span<float>, std::size_t, float) override {}
    void process_with_sidechain(std::span<float>, std::span<const float>, std::size_t, float) override {}
    void reset() override {}
    nodes::EffectState get_state() const override { return state_; }
    std::size_t read_state(std::span<float> out) const override {
        for (std::size_t i = 0; i < state_.values.size() && i < out.size(); ++i) out[i] = state_.values[i];
        return state_.values.size();
    }
    bool stands_in() const override { return true; }
    void load_state(const nodes::EffectState& state) override {
        state_.bypassed = state.bypassed;
        state_.values = state.values;
    }
    std::string_view name() const override { return name_; }
    bool is_bypassed() const override { return state_.bypassed; }
    void set_bypassed(bool bypassed) override { state_.bypassed = bypassed; }
    void set_param(std::size_t, float) override {}
    // The kept list takes the value, so that saving keeps the edit.
    void set_value(std::size_t index, float value) override {
        if (index < state_.values.size()) state_.values[index] = value;
    }
    float get_param(std::size_t) const override { return 0.0f; }

private:
    nodes::EffectState state_;
    std::string name_;
};

}  // namespace plix::builtin_fx
