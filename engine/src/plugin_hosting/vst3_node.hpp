#pragma once
// A loaded VST3 instance as a track's sound source, and the processing core that the VST3 insert
// runs on. The audio thread only processes and answers from caches: state saves and loads, and
// the parameter values read back after a load, are made on "vst3-gui" by the node's worker.

#include "engine_base/block_events.hpp"
#include "nodes/instrument_node.hpp"
#include "plugin_hosting/clap_block.hpp"
#include "plugin_hosting/state_hand_over.hpp"
#include "plugin_hosting/vst3_instance.hpp"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace plix::vst3 {

// The node's work on "vst3-gui": state saves (the last good bytes are kept when one fails),
// state loads handed over by the audio thread, and the parameter values read after a load. Done
// there because a plug-in's state calls may allocate, lock or take long, which the audio thread
// must never wait for.
class Vst3StateWorker final : public Vst3Service {
public:
    Vst3StateWorker(IComponent* component, IEditController* controller, bool single_component, std::string path,
                    size_t param_room);
    void on_gui_turn() override;

    // Loader thread, before the node runs.
    void save_now();
    // Audio thread.
    void request_save() { save_requested_.store(true, std::memory_order_release); }
    bool take_saved(std::vector<uint8_t>& out) { return state_.take_saved(out); }
    bool hand_over_load(std::vector<uint8_t>&& bytes) { return state_.hand_over_load(std::move(bytes)); }
    // Audio thread, after a block in which the plug-in took parameter changes or made its own:
    // copies saved before it no longer answer.
    void note_change() { state_.note_change(); }
    // Audio thread: a change handed over that only the next block brings the plug-in.
    void note_coming_change() { state_.note_coming_change(); }
    bool change_coming() const { return state_.change_coming(); }
    // Any thread: a load handed over has not been applied yet.
    bool load_pending() const { return state_.load_pending(); }
    // The plug-in is about to go: no turn touches it after this returns.
    void finish();

    // gui -> audio: plain parameter values read after a load.
    std::vector<std::pair<ParamID, float>> refreshed_values;
    std::atomic<bool> values_ready{false};

private:
    Result<std::vector<uint8_t>> save();

    std::mutex mutex_;  // held for a whole turn and by finish
    bool finished_ = false;
    bool refresh_owed_ = false;  // a load was applied whose values are not read yet
    IComponent* component_;
    IEditController* controller_;
    bool single_component_;
    std::string path_;
    plugin_hosting::StateHandOver state_;
    std::atomic<bool> save_requested_{false};
};

// The state save of a component into a fresh memory stream, and its restore.
Result<std::vector<uint8_t>> save_component_state(IComponent* component);
Status restore_component_state(IComponent* component, IEditController* controller, bool single_component,
                               const std::vector<uint8_t>& bytes);
// The controller's parameter list: plain range and default, flags bit 0 list, bit 1 read-only.
std::vector<nodes::InstrumentParameter> read_parameters(IEditController* controller);
// The time in nanoseconds of `position` frames at `rate`, truncated, saturating; NaN gives 0.
int64_t system_time_ns(int64_t position, double rate);

class Vst3Node final : public nodes::InstrumentNode {
public:
    // Takes the loaded instance over; `is_effect` makes the track's audio its input bus.
    static std::unique_ptr<Vst3Node> adopt(Vst3Instance instance, bool is_effect);
    ~Vst3Node() override;

    void process(const nodes::ProcessArgs& args) override;
    // Processing stopped and started again, the interface's light reset on the audio thread:
    // the plug-in lets its voices and lines go, its parameters stay.
    void restart() override;
    // The plug-in was told to start processing by its owner (an insert's reset): the next block
    // does not start it again.
    void mark_processing_started() { processing_ = true; }
    bool split_at_changes() const override { return false; }  // changes go with their frames
    void set_param(uint32_t id, float value) override;
    // A modulation's base going back, and an insert's change, which its next block brings.
    void set_param_base(uint32_t id, float value) override { set_cached_param(id, value); }
    void set_cached_param(uint32_t id, float value);
    void sync_param_to_editor(uint32_t id, float value) override;
    float get_param(uint32_t id) const override;
    std::span<const nodes::InstrumentParameter> parameters() const override { return parameters_; }
    void simulate_crash() override;
    void open_editor() override;
    std::optional<std::pair<uint32_t, float>> last_touched_param() const override;
    uint64_t latency_samples() const override;
    // The state of the last save on "vst3-gui"; each call asks for a fresh one.
    Result<std::vector<uint8_t>> save_state() override;
    // Handed to "vst3-gui", which loads it on its next turn.
    Status load_state(std::vector<uint8_t> state) override;
    bool state_pending() const override { return worker_->load_pending(); }
    size_t aux_output_count() const override;
    size_t copy_aux_output(size_t index, std::span<float> destination, size_t frames) override;

    // The processing of one interleaved buffer, in chunks of at most the announced block size.
    void render(std::span<float> buffer, std::span<const core::BlockEvent> events,
                std::span<const core::ParamChange> changes);
    // Hands the plug-in `changes` now, between two blocks, in a call of no samples (their offsets
    // are not read). False when a worker that ran late still processes it: then only a block can.
    bool flush_changes(std::span<const core::ParamChange> changes);
    // The edit counter of the component handler, with the last edit (plain value with a
    // controller).
    uint32_t edit_count() const { return inst_.handler->edit_count.load(std::memory_order_acquire); }

    const Vst3Instance& instance() const { return inst_; }
    Vst3Instance& instance() { return inst_; }
    uint64_t host_key() const { return inst_.host_key; }
    const ProcessContext& last_context() const { return context_; }
    Vst3StateWorker& worker() { return *worker_; }

private:
    Vst3Node() = default;
    void run_chunk(std::span<float> buffer, size_t start, size_t frames, std::span<const core::BlockEvent> events,
                   std::span<const core::ParamChange> changes);
    void take_refreshed_values();
    void flush_param(uint32_t id, float value);
    // The process call's record over this node's buffers and change lists, `samples` long.
    ProcessData block_data(int32_t samples, bool has_input);
    void take_output_changes();

    Vst3Instance inst_;
    std::shared_ptr<Vst3StateWorker> worker_;
    std::vector<nodes::InstrumentParameter> parameters_;
    ProcessContext context_{};
    int64_t sample_position_ = 0;
    bool plugin_changed_params_ = false;  // the block's chunks had output parameter changes
    bool is_effect_ = false;
    bool processing_ = false;
    // Held while the plug-in processes (a block or a flush), so that a command never flushes
    // under the process call of a worker that ran late.
    std::atomic<bool> busy_{false};
    mutable std::atomic<uint32_t> latency_{0};  // the plug-in's last answer
    std::array<AudioBusBuffers, 16> outputs_{};
    std::array<std::array<float*, 2>, 16> output_ptrs_{};
    AudioBusBuffers input_{};
    std::array<float*, 2> input_ptrs_{};
};

// The VST3 instrument of a plug-in reference ("bundle" or "bundle::class id"), at the engine's rate.
Result<nodes::InstrumentNodePtr> instantiate_instrument(const std::string& plugin_path, double sample_rate);

}  // namespace plix::vst3
