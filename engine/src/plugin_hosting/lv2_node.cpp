#include "plugin_hosting/lv2_node.hpp"

#include "base/log.hpp"
#include "plugin_hosting/lv2_gui.hpp"
#include "plugin_hosting/lv2_run.hpp"
#include "plugin_hosting/lv2_state.hpp"

namespace plix::plugin_hosting {

Lv2Node::Lv2Node(Lv2InstancePtr instance, double sample_rate)
    : instance_(std::move(instance)), sample_rate_(sample_rate), has_editor_(instance_->ui.has_value()) {}

void Lv2Node::process(const nodes::ProcessArgs& args) {
    lv2::run(*instance_, args.buffer, {args.events, args.controllers, args.param_changes},
             lv2::read_position(sample_rate_));
}

void Lv2Node::set_param(uint32_t index, float value) {
    if (instance_->is_control_input(index)) instance_->control_values[index] = value;
}

float Lv2Node::get_param(uint32_t index) const {
    return index < instance_->control_values.size() ? instance_->control_values[index] : 0.0f;
}

std::vector<nodes::InstrumentParameter> Lv2Node::parameters() const { return lv2::parameters(*instance_); }

void Lv2Node::open_editor() {
    if (!has_editor_) {
        log::info("[lv2] '{}' has no X11 UI \u2014 use the generic parameter panel", instance_->plugin_name);
        return;
    }
    lv2::open_editor(*instance_);
}

uint64_t Lv2Node::latency_samples() const { return lv2::latency(*instance_); }

Result<std::vector<uint8_t>> Lv2Node::save_state() { return lv2::save_state(*instance_); }

Status Lv2Node::load_state(std::vector<uint8_t> state) { return lv2::restore_state(*instance_, state); }

void Lv2Node::take_midi_output(std::vector<core::BlockEvent>& events) { lv2::take_midi_output(*instance_, events); }

namespace lv2 {
Result<std::unique_ptr<Lv2Node>> instantiate_node(std::string path, double sample_rate) {
    auto inst = instantiate(path, sample_rate);
    if (!inst.ok()) return fail(inst.error());
    return std::make_unique<Lv2Node>(std::move(inst.value()), sample_rate);
}
}  // namespace lv2

}  // namespace plix::plugin_hosting
