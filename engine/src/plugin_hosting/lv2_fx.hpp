#pragma once
// An LV2 plug-in as an insert effect: the instrument node's run cycle without events, the
// control inputs as the plug-in's parameters, and the state as the effect's values list (path
// length, path bytes, state blob bytes). As for the instrument, state saves and loads and the UI's
// opening are done on "shared-gui"; the audio thread answers from the last state handed over.

#include "nodes/effect_node.hpp"
#include "plugin_hosting/lv2_instance.hpp"
#include "plugin_hosting/lv2_run.hpp"

#include <memory>
#include <string>
#include <vector>

namespace plix::plugin_hosting {

class Lv2MainThread;

class Lv2Fx final : public nodes::EffectNode {
public:
    static Result<std::unique_ptr<Lv2Fx>> load(const std::string& path, double sample_rate);
    ~Lv2Fx() override;

    void process(std::span<float> buffer, std::size_t frames, float sample_rate) override;
    void reset() override;
    nodes::EffectState get_state() const override;
    bool take_saved_state(std::vector<uint8_t>& out) override;
    void load_state(const nodes::EffectState& state) override;
    bool state_pending() const override;
    std::string_view name() const override { return instance_->plugin_name; }
    bool is_bypassed() const override { return bypassed_; }
    void set_bypassed(bool bypassed) override { bypassed_ = bypassed; }
    uint32_t latency_samples() const override;
    bool has_editor() const override { return has_editor_; }
    void open_editor() override;
    std::size_t plugin_param_count() const override { return params_.size(); }
    std::string plugin_param_name(std::size_t index) const override;
    std::pair<float, float> plugin_param_range(std::size_t index) const override;
    float plugin_param_default(std::size_t index) const override;
    float plugin_param_value(std::size_t index) const override;
    void process_with_sidechain(std::span<float> buffer, std::span<const float>, std::size_t frames,
                                float sample_rate) override {
        process(buffer, frames, sample_rate);
    }
    void set_param(std::size_t index, float value) override;
    float get_param(std::size_t index) const override { return plugin_param_value(index); }

    Lv2Instance& instance() { return *instance_; }

private:
    Lv2Fx() = default;

    Lv2InstancePtr instance_;
    std::string path_;
    std::vector<nodes::InstrumentParameter> params_;
    bool bypassed_ = false;
    bool has_editor_ = false;
    // The last blob handed over by "shared-gui" (a failing save there keeps the one before), or
    // the one last loaded: what the project saves of the plug-in.
    mutable std::vector<uint8_t> last_good_;
    std::shared_ptr<Lv2MainThread> main_thread_;
};

}  // namespace plix::plugin_hosting
