/*
 * Presents one LV2 instance as an instrument: audio work goes to the shared run cycle in `lv2`,
 * and work that may wait becomes a request to the main-thread helper. Running and reactivating the
 * plug-in happen between `begin_run` and `end_run`; after a false `begin_run` the block was never
 * opened, so `end_run` is not called. Parameter writes go straight into the instance's control
 * values and raise `control_changes`, which `take_saved` uses to judge whether a save is new
 * enough.
 */
#include "plugin_hosting/lv2_node.hpp"

#include "base/log.hpp"
#include "plugin_hosting/fixed_error.hpp"
#include "plugin_hosting/lv2_main_thread.hpp"
#include "plugin_hosting/lv2_run.hpp"

#include <algorithm>

namespace plix::plugin_hosting {

// The members initialise in declaration order, so `instance_` is filled before the others
// dereference it. The parameter `instance` is empty after the move and must not be read here.
Lv2Node::Lv2Node(Lv2InstancePtr instance, double sample_rate)
    : instance_(std::move(instance)),
      sample_rate_(sample_rate),
      has_editor_(instance_->ui.has_value()),
      main_thread_(Lv2MainThread::start(*instance_, false)),
      parameters_(lv2::parameters(*instance_)) {}

// The helper is shared and may outlive the node, so it has to let go of the instance before the
// members are destroyed.
Lv2Node::~Lv2Node() { main_thread_->stop(); }

void Lv2Node::process(const nodes::ProcessArgs& args) {
    // A restore is under way on "shared-gui": the plug-in must not run meanwhile.
    if (!main_thread_->begin_run(*instance_)) {
        std::fill(args.buffer.begin(), args.buffer.end(), 0.0f);
        return;
    }
    lv2::run(*instance_, args.buffer, {args.events, args.controllers, args.param_changes},
             lv2::read_position(sample_rate_));
    main_thread_->end_run();
}

void Lv2Node::restart() {
    if (!main_thread_->begin_run(*instance_)) return;  // the restore under way resets it anyway
    lv2::reactivate(*instance_);
    main_thread_->end_run();
}

// An equal value is not counted, so setting it again does not make a save out of date.
void Lv2Node::set_param(uint32_t index, float value) {
    if (instance_->is_control_input(index) && instance_->control_values[index] != value) {
        instance_->control_values[index] = value;
        ++instance_->control_changes;
    }
}

float Lv2Node::get_param(uint32_t index) const {
    return index < instance_->control_values.size() ? instance_->control_values[index] : 0.0f;
}

void Lv2Node::open_editor() { main_thread_->request_editor(*instance_); }

uint64_t Lv2Node::latency_samples() const { return lv2::latency(*instance_); }

Result<std::vector<uint8_t>> Lv2Node::save_state() {
    std::vector<uint8_t> bytes;
    // The ready copy is taken before a new save is requested, so a first call can fail with "state
    // pending" and a later one succeed.
    const bool had = main_thread_->take_saved(bytes);
    main_thread_->request_save(*instance_);
    if (!had) return fixed_error("state pending");
    return bytes;
}

bool Lv2Node::state_pending() const { return main_thread_->load_pending(); }

Status Lv2Node::load_state(std::vector<uint8_t> state) {
    if (!main_thread_->hand_over_load(std::move(state))) return fixed_error("load pending");
    return {};
}

void Lv2Node::take_midi_output(std::vector<core::BlockEvent>& events) { lv2::take_midi_output(*instance_, events); }

namespace lv2 {
Result<std::unique_ptr<Lv2Node>> instantiate_node(std::string path, double sample_rate) {
    auto inst = instantiate(path, sample_rate);
    if (!inst.ok()) return fail(inst.error());
    return std::make_unique<Lv2Node>(std::move(inst.value()), sample_rate);
}
}  // namespace lv2

}  // namespace plix::plugin_hosting
