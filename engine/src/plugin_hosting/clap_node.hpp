#pragma once
// An in-process CLAP instrument as a track's sound source. The audio thread only processes and
// answers from caches; every main-thread call of the plug-in (state save and load, parameter
// and note-name lists, latency) is made at load or on "shared-gui".

#include "nodes/instrument_node.hpp"
#include "plugin_hosting/clap_block.hpp"
#include "plugin_hosting/inprocess_breaker.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace plix::plugin_hosting {

class ClapNode final : public nodes::InstrumentNode {
public:
    ~ClapNode() override;

    void process(const nodes::ProcessArgs& args) override;
    bool split_at_changes() const override { return false; }  // changes go with their frames
    void restart() override;
    void set_param(uint32_t id, float value) override;
    // A modulation's base going back: the next block brings the plug-in its value.
    void set_param_base(uint32_t id, float value) override;
    float get_param(uint32_t id) const override;
    std::span<const nodes::InstrumentParameter> parameters() const override { return parameters_; }
    void simulate_crash() override;
    void open_editor() override;
    nodes::NoteNames note_names() const override { return note_names_; }
    std::optional<std::pair<uint32_t, float>> last_touched_param() const override;
    uint64_t latency_samples() const override { return latency_; }
    // The state of the last save on "shared-gui"; each call asks for a fresh one.
    Result<std::vector<uint8_t>> save_state() override;
    // Handed to "shared-gui", which loads it on its next turn.
    Status load_state(std::vector<uint8_t> state) override;
    bool state_pending() const override { return main_thread_->load_pending(); }
    size_t aux_output_count() const override;
    size_t copy_aux_output(size_t index, std::span<float> destination, size_t frames) override;

    const ClapInstance& instance() const { return *instance_; }
    HostHandle host_key() const { return instance_->handle(); }

private:
    friend Result<nodes::InstrumentNodePtr> instantiate_in_process(const std::string&, double);
    ClapNode() = default;

    void render(const nodes::ProcessArgs& args, size_t frames);
    void gather_events(const nodes::ProcessArgs& args, size_t frames);
    void run_chunk(size_t start, size_t frames, const clap::clap_event_transport& transport, size_t& next_event);
    void take_refreshed_values();
    void flush_param(uint32_t id, double value);
    void take_output_changes();

    ClapInstancePtr instance_;
    std::shared_ptr<ClapMainThread> main_thread_;
    rt::Sender<ClapGuiRequest> gui_sender_;
    bool gui_registered_ = false;
    std::shared_ptr<inprocess_breaker::BreakerEntry> breaker_;

    AudioPortLayout ports_;
    std::vector<std::vector<float>> inputs_, outputs_;  // max_block_frames per channel
    std::vector<float*> input_ptrs_, output_ptrs_;
    std::vector<clap::clap_audio_buffer> input_audio_, output_audio_;
    size_t right_channel_ = 0;  // the channel that feeds the right side of the track

    EventBlock events_;
    InputEvents in_events_;
    OutputEvents out_events_;
    // One parameter change handed to the plug-in's flush between blocks.
    clap::clap_event_param_value flush_event_{};
    clap::clap_event_header* flush_ref_ = nullptr;
    InputEvents flush_in_;
    // Held while the plug-in is called on the audio side (a process call or a flush), so that a
    // command never flushes under the process call of a worker that ran late.
    std::atomic<bool> busy_{false};

    std::unordered_map<uint32_t, float> param_values_;
    std::unordered_map<uint32_t, ParamRange> param_ranges_;
    std::vector<nodes::InstrumentParameter> parameters_;
    nodes::NoteNames note_names_;
    uint64_t latency_ = 0;
    bool saves_state_ = true;
};

// The CLAP instrument the plug-in path names, at the engine's rate.
Result<nodes::InstrumentNodePtr> instantiate_in_process(const std::string& plugin_path, double sample_rate);

}  // namespace plix::plugin_hosting
