#pragma once
// The smallest instrument: one gain factor. It stands in for an instrument or plug-in that cannot
// be created or is not yet trusted, so every track always has an instrument. As an instrument's
// buffer starts silent, it renders silence.

#include "nodes/instrument_node.hpp"

namespace plix::nodes {

class GainNode final : public InstrumentNode {
public:
    explicit GainNode(float gain = 1.0f) : InstrumentNode(Uncut{}), gain_(gain) {}

    // Its block scales what is in the buffer by one factor, the same whole or cut at the
    // changes: it is never cut, and a render's stand-ins keep no room for it.
    bool split_at_changes() const override { return false; }

    void process(const ProcessArgs& args) override;
    void set_param(uint32_t index, float value) override;
    float get_param(uint32_t) const override { return 0.0f; }
    std::span<const InstrumentParameter> parameters() const override { return {}; }
    std::string_view name() const override { return "Synth"; }
    std::string display_name() const override { return "Synth"; }
    Result<std::vector<uint8_t>> save_state() override { return fail("Not supported"); }
    Status load_state(std::vector<uint8_t>) override { return fail("Not supported"); }

    float gain() const { return gain_; }

private:
    float gain_;
};

}  // namespace plix::nodes
