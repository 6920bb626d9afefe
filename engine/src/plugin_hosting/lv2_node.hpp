#pragma once
// An in-process LV2 plug-in as a track's sound source: MIDI and transport through the atom
// bridge, control ports as parameters, the latency port, MIDI output, the plug-in's own UI.

#include "nodes/instrument_node.hpp"
#include "plugin_hosting/lv2_instance.hpp"

namespace plix::plugin_hosting {

class Lv2Node final : public nodes::InstrumentNode {
public:
    Lv2Node(Lv2InstancePtr instance, double sample_rate);

    void process(const nodes::ProcessArgs& args) override;
    void set_param(uint32_t index, float value) override;
    float get_param(uint32_t index) const override;
    std::vector<nodes::InstrumentParameter> parameters() const override;
    std::string_view name() const override { return "LV2"; }
    std::string display_name() const override { return "LV2"; }
    void open_editor() override;
    uint64_t latency_samples() const override;
    Result<std::vector<uint8_t>> save_state() override;
    Status load_state(std::vector<uint8_t> state) override;
    void take_midi_output(std::vector<core::BlockEvent>& events) override;

    Lv2Instance& instance() { return *instance_; }
    bool has_editor() const { return has_editor_; }

private:
    Lv2InstancePtr instance_;
    double sample_rate_;
    bool has_editor_;
};

namespace lv2 {
Result<std::unique_ptr<Lv2Node>> instantiate_node(std::string path, double sample_rate);
}

}  // namespace plix::plugin_hosting
