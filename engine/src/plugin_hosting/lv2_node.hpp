#pragma once
// An in-process LV2 plug-in as a track's sound source: MIDI and transport through the atom
// bridge, control ports as parameters, the latency port, MIDI output, the plug-in's own UI. The
// audio thread only runs the plug-in: state saves and loads and the UI's opening are done on
// "shared-gui" and answered from what that thread handed over.

#include "nodes/instrument_node.hpp"
#include "plugin_hosting/lv2_instance.hpp"

#include <memory>

namespace plix::plugin_hosting {

class Lv2MainThread;

class Lv2Node final : public nodes::InstrumentNode {
public:
    Lv2Node(Lv2InstancePtr instance, double sample_rate);
    ~Lv2Node() override;

    void process(const nodes::ProcessArgs& args) override;
    // Deactivated and activated again between two runs, as the insert's reset does: the plug-in's
    // own way back to the state of a new instance, its control values kept.
    void restart() override;
    void set_param(uint32_t index, float value) override;
    float get_param(uint32_t index) const override;
    std::span<const nodes::InstrumentParameter> parameters() const override { return parameters_; }
    std::string_view name() const override { return "LV2"; }
    std::string display_name() const override { return "LV2"; }
    void open_editor() override;
    uint64_t latency_samples() const override;
    // The state of the last save on "shared-gui"; each call asks for a fresh one.
    Result<std::vector<uint8_t>> save_state() override;
    // Handed to "shared-gui", which restores it between two blocks.
    Status load_state(std::vector<uint8_t> state) override;
    bool state_pending() const override;
    void take_midi_output(std::vector<core::BlockEvent>& events) override;

    Lv2Instance& instance() { return *instance_; }
    bool has_editor() const { return has_editor_; }

private:
    Lv2InstancePtr instance_;
    double sample_rate_;
    bool has_editor_;
    std::shared_ptr<Lv2MainThread> main_thread_;
    // The control inputs, fixed for the instance's life.
    std::vector<nodes::InstrumentParameter> parameters_;
};

namespace lv2 {
Result<std::unique_ptr<Lv2Node>> instantiate_node(std::string path, double sample_rate);
}

}  // namespace plix::plugin_hosting
