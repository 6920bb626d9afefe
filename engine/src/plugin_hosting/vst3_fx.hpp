#pragma once
// A VST3 plug-in as an insert effect: the VST3 node with the track's audio as its input bus, the
// plug-in's parameters by position in its own list (plain values, handed to the plug-in as
// parameter changes of the next block), and the state as the effect's values list (path length,
// path bytes, state bytes).

#include "nodes/effect_node.hpp"
#include "plugin_hosting/vst3_node.hpp"

#include <memory>
#include <string>
#include <vector>

namespace plix::vst3 {

struct Vst3ParamInfo {
    std::string name;
    double min = 0.0;
    double max = 1.0;
    double default_value = 0.0;
    uint32_t id = 0;
};

// Changes queued between two blocks; more are dropped (and counted) rather than grown.
inline constexpr size_t queued_changes_room = 256;

class Vst3Fx final : public nodes::EffectNode {
public:
    ~Vst3Fx() override;

    void process(std::span<float> buffer, std::size_t frames, float sample_rate) override;
    void reset() override;
    nodes::EffectState get_state() const override;
    bool take_saved_state(std::vector<uint8_t>& out) override;
    void load_state(const nodes::EffectState& state) override;
    bool state_pending() const override { return node_->state_pending(); }
    std::string_view name() const override { return name_; }
    bool is_bypassed() const override { return bypassed_; }
    void set_bypassed(bool bypassed) override { bypassed_ = bypassed; }
    uint32_t latency_samples() const override { return static_cast<uint32_t>(node_->latency_samples()); }
    bool has_editor() const override { return true; }
    void open_editor() override { node_->open_editor(); }
    std::size_t plugin_param_count() const override { return params_.size(); }
    std::string plugin_param_name(std::size_t index) const override;
    std::pair<float, float> plugin_param_range(std::size_t index) const override;
    float plugin_param_default(std::size_t index) const override;
    float plugin_param_value(std::size_t index) const override { return get_param(index); }
    void process_with_sidechain(std::span<float> buffer, std::span<const float>, std::size_t frames,
                                float sample_rate) override {
        process(buffer, frames, sample_rate);
    }
    void set_param(std::size_t index, float value) override;
    float get_param(std::size_t index) const override;

    Vst3Node& node() { return *node_; }
    const std::vector<Vst3ParamInfo>& params() const { return params_; }
    size_t dropped_changes() const { return dropped_; }

private:
    friend Result<std::unique_ptr<Vst3Fx>> load_fx(const std::string& path, double sample_rate);
    Vst3Fx() = default;
    // Hands the plug-in the changes queued for the next block at once.
    void flush_queued();

    std::unique_ptr<Vst3Node> node_;
    std::string path_;
    std::vector<Vst3ParamInfo> params_;
    std::string name_;
    bool bypassed_ = false;
    std::vector<core::ParamChange> queued_;  // fixed room, plain values at offset 0
    size_t dropped_ = 0;
    // The state bytes of the last save on "vst3-gui", for get_state.
    mutable std::vector<uint8_t> state_cache_;
};

// Loads the plug-in of a reference ("bundle" or "bundle::class id") as an insert, on the caller's thread ("vst3-fx-init").
Result<std::unique_ptr<Vst3Fx>> load_fx(const std::string& path, double sample_rate);
// What the engine's insert loader hands its "vst3-fx-init" thread; taken whole, freed after the load.
struct LoadRequest {
    std::string path;
    double sample_rate = 48000.0;
};
Result<std::unique_ptr<Vst3Fx>> load_with_params(LoadRequest request);

// The values list of a state: the path's byte count, its bytes, then the state bytes.
std::vector<float> fx_state_values(const std::string& path, const std::vector<uint8_t>& state);
// The state bytes a values list carries (clamped to 0..255, truncated); empty when it has none.
std::vector<uint8_t> fx_state_bytes(const std::vector<float>& values);

}  // namespace plix::vst3
