/*
 * Smooths interleaved stereo in place and then scales it by the gain, with both process calls
 * running the same loop and the sidechain ignored. The filter state carries over from one block to
 * the next, so an instance belongs to a single stream.
 */
#pragma once
// The insert the mix-bus benchmarks load on every track.

#include "nodes/effect_node.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace plix::bench {

// A one-pole low-pass with a gain parameter: some real work per value, like a light insert.
class Filter final : public nodes::EffectNode {
public:
    // The latency is only a number to report; the processing does not use it.
    explicit Filter(uint32_t latency = 0) : latency_(latency) {}
    void process_with_sidechain(std::span<float> b, std::span<const float>, size_t frames, float rate) override {
        process(b, frames, rate);
    }
    void process(std::span<float> b, size_t frames, float) override {
        for (size_t i = 0; i < frames; ++i) {
            // Moves a fifth of the way to the input: a constant 1 from rest gives 0.2, then 0.36.
            // The gain stays out of the state.
            zl_ += 0.2f * (b[2 * i] - zl_);
            zr_ += 0.2f * (b[2 * i + 1] - zr_);
            b[2 * i] = zl_ * gain_;
            b[2 * i + 1] = zr_ * gain_;
        }
    }
    // Clears the filter state but keeps the gain.
    void reset() override { zl_ = zr_ = 0.0f; }
    nodes::EffectState get_state() const override { return {}; }
    void load_state(const nodes::EffectState&) override {}
    std::string_view name() const override { return "Filter"; }
    bool is_bypassed() const override { return false; }
    void set_bypassed(bool) override {}
    uint32_t latency_samples() const override { return latency_; }
    std::span<const nodes::ParamDescriptor> parameters() const override {
        static const nodes::ParamDescriptor table[] = {{"Gain", "", "", 0, 0.0f, 2.0f, 1.0f}};
        return table;
    }
    void set_param(size_t i, float v) override {
        if (i == 0) gain_ = v;
    }
    float get_param(size_t i) const override { return i == 0 ? gain_ : 0.0f; }

private:
    float zl_ = 0.0f, zr_ = 0.0f, gain_ = 1.0f;
    uint32_t latency_;
};

}  // namespace plix::bench
