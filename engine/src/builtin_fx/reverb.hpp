#pragma once
// The algorithmic reverb effect: the shared eight-line reverb processor behind the effect
// interface, with its parameter table and saved state (five parameters and the freeze switch).

#include "dsp/fdn_reverb.hpp"
#include "nodes/effect_node.hpp"

namespace plix::builtin_fx {

class ReverbEffect final : public nodes::EffectNode {
public:
    // The lines are sized for rates up to this one, so a rate change never allocates.
    static constexpr float kCapacityRate = 192000.0f;
    // The longest pre-delay it plays, the table's top.
    static constexpr float kMaxPreDelayMs = 100.0f;

    ReverbEffect();

    void process(std::span<float> buffer, std::size_t frames, float sample_rate) override {
        reverb_.process(buffer, frames, sample_rate);
    }
    void process_with_sidechain(std::span<float> buffer, std::span<const float>, std::size_t frames,
                                float sample_rate) override {
        reverb_.process(buffer, frames, sample_rate);
    }
    void reset() override { reverb_.restart(); }
    nodes::EffectState get_state() const override;
    std::size_t read_state(std::span<float> out) const override;
    void load_state(const nodes::EffectState& state) override;
    std::string_view name() const override { return "Reverb"; }
    bool is_bypassed() const override { return bypassed_; }
    bool rests_in_silence() const override { return true; }
    void set_bypassed(bool bypassed) override { bypassed_ = bypassed; }
    std::span<const nodes::ParamDescriptor> parameters() const override { return table(); }
    void set_param(std::size_t index, float value) override;
    float get_param(std::size_t index) const override;
    // The table's five, then the freeze switch (saved index 5, not automatable).
    void set_value(std::size_t index, float value) override;

    static std::span<const nodes::ParamDescriptor> table();
    // The saved list's rows: the table's, then the freeze switch.
    static std::span<const nodes::ParamDescriptor> value_table();
    std::span<const nodes::ParamDescriptor> value_descriptors() const override { return value_table(); }
    const dsp::FdnReverb& processor() const { return reverb_; }

private:
    dsp::FdnReverb reverb_;
    bool bypassed_ = false;
};

}  // namespace plix::builtin_fx
