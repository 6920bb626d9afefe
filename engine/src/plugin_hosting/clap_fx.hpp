#pragma once
// A CLAP effect plug-in as an insert effect: one stereo input and one stereo output port, blocks
// of at most the activated size, parameter changes as PARAM_VALUE events of the next block, and
// the state as the effect's values list (path length, path bytes, state bytes). Main-thread calls
// of the plug-in are made at load or on "shared-gui".

#include "nodes/effect_node.hpp"
#include "plugin_hosting/clap_block.hpp"

#include <memory>
#include <string>
#include <vector>

namespace plix::plugin_hosting {

class ClapFx final : public nodes::EffectNode {
public:
    static Result<nodes::EffectNodePtr> load(const std::string& plugin_path, double sample_rate);
    ~ClapFx() override;

    void process(std::span<float> buffer, std::size_t frames, float sample_rate) override;
    void reset() override;
    nodes::EffectState get_state() const override;
    bool take_saved_state(std::vector<uint8_t>& out) override;
    bool keeps_no_state() const override { return !saves_state_; }
    void load_state(const nodes::EffectState& state) override;
    bool state_pending() const override { return main_thread_->load_pending(); }
    std::string_view name() const override { return instance_->name; }
    bool is_bypassed() const override { return bypassed_; }
    void set_bypassed(bool bypassed) override { bypassed_ = bypassed; }
    uint32_t latency_samples() const override { return latency_; }
    bool has_editor() const override { return true; }
    void open_editor() override;
    std::size_t plugin_param_count() const override { return infos_.size(); }
    std::string plugin_param_name(std::size_t index) const override;
    std::pair<float, float> plugin_param_range(std::size_t index) const override;
    float plugin_param_default(std::size_t index) const override;
    float plugin_param_value(std::size_t index) const override;
    void process_with_sidechain(std::span<float> buffer, std::span<const float>, std::size_t frames,
                                float sample_rate) override {
        process(buffer, frames, sample_rate);
    }
    // The plug-in's parameter at `index` of its own list.
    void set_param(std::size_t index, float value) override;
    float get_param(std::size_t index) const override;

    HostHandle host_key() const { return instance_->handle(); }

private:
    ClapFx() = default;
    void run_chunk(std::span<float> buffer, size_t start, size_t n);
    // Hands the plug-in the changes queued for the next block at once, through its flush.
    void flush_queued();
    void take_output_changes();

    ClapInstancePtr instance_;
    std::shared_ptr<ClapMainThread> main_thread_;
    rt::Sender<ClapGuiRequest> gui_sender_;
    bool gui_registered_ = false;
    bool bypassed_ = false;
    bool saves_state_ = true;
    uint32_t latency_ = 0;

    std::vector<float> in_left_, in_right_, out_left_, out_right_;
    float* in_ptrs_[2] = {};
    float* out_ptrs_[2] = {};
    clap::clap_audio_buffer in_audio_{}, out_audio_{};

    std::vector<ParamInfoCache> infos_;
    std::vector<float> values_;  // by parameter index
    std::vector<clap::clap_event_param_value> queued_;  // for the next block, fixed room
    std::vector<clap::clap_event_header*> queued_refs_;
    InputEvents in_events_;
    OutputEvents out_events_;
    // The state bytes of the last save on "shared-gui", for get_state; refreshed there.
    mutable std::vector<uint8_t> state_cache_;
    std::vector<uint8_t> load_buffer_;
};

// The values list of an insert's state: the path's byte count, its bytes, then the state bytes.
std::vector<float> clap_fx_values(const std::string& path, const std::vector<uint8_t>& state);
// The state bytes a values list carries (clamped to 0..255, truncated); empty when it has none.
std::vector<uint8_t> clap_fx_state_bytes(const std::vector<float>& values);

}  // namespace plix::plugin_hosting
