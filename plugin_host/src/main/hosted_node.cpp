// VST3 and LV2 plug-ins in the plug-in host: loaded and processed by the engine's own in-process
// instrument nodes, so that a sandboxed plug-in sounds exactly as it does in the workstation. The
// host adds a processing lock, which its command reader's questions share with "AudioThread".
#include "main/hosted_plugin.hpp"

#include "engine_base/block_events.hpp"
#include "nodes/instrument_factory.hpp"
#include "plugin_hosting/lv2_node.hpp"
#include "plugin_hosting/lv2_state.hpp"
#include "plugin_hosting/vst3_node.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace plix::plugin_host {

namespace ph = plugin_hosting;

namespace {

// Enough room for every record the block's areas can hold: a block's lists never allocate.
constexpr size_t event_room = 4096;

// Both formats read the transport from the process-wide snapshot, as they do in the workstation;
// in the host nothing but the block writes it.
void publish_transport(const sandbox::BlockTransport& t) {
    auto& s = core::transport_snapshot();
    s.playing.store(t.playing ? 1u : 0u, std::memory_order_relaxed);
    s.tempo.store(t.tempo, std::memory_order_relaxed);
    s.beat_position.store(t.position, std::memory_order_relaxed);
    s.bar_start_beat.store(t.bar_start, std::memory_order_relaxed);
    s.bar_index.store(t.bar_number, std::memory_order_relaxed);
    s.time_signature.store((uint32_t{t.numerator} << 16) | t.denominator, std::memory_order_relaxed);
}

// A stable insertion sort by time: no scratch memory on "AudioThread", and one pass over lists
// that arrive in order.
template <class T>
void in_time_order(std::vector<T>& list) {
    for (size_t i = 1; i < list.size(); ++i) {
        const T item = list[i];
        size_t j = i;
        for (; j > 0 && list[j - 1].offset > item.offset; --j) list[j] = list[j - 1];
        list[j] = item;
    }
}

class HostedNode : public HostedPlugin {
public:
    HostedNode(nodes::InstrumentNodePtr node, double rate) : node_(std::move(node)), rate_(rate) {
        notes_.reserve(event_room);
        changes_.reserve(event_room);
        controllers_.reserve(event_room);
    }

    void process_block(float* audio, const sandbox::ServedBlock& b, uint8_t*) override {
        std::lock_guard lock(processing_);
        // The workstation's node wrote them this way round: channel in the kind, the pitch offset's
        // bits in the value, the time in the low word and the normalized flag in the high one.
        notes_.clear();
        for (const auto& n : b.notes)
            if (notes_.size() < notes_.capacity())
                notes_.push_back({n.key, n.velocity, static_cast<uint8_t>(n.channel & 0x0F), n.time,
                                  std::bit_cast<uint32_t>(n.pitch_offset)});
        changes_.clear();
        for (const auto& p : b.params)
            if (changes_.size() < changes_.capacity())
                changes_.push_back({p.id, p.value, uint64_t{p.time} | (uint64_t{p.normalized & 1u} << 32)});
        controllers_.clear();
        for (const auto& c : b.controllers)
            if (controllers_.size() < controllers_.capacity())
                controllers_.push_back({c.controller, c.value, c.time});
        // Both formats want their events in time order; the workstation sends them so already.
        in_time_order(notes_);
        in_time_order(controllers_);
        publish_transport(b.transport);

        nodes::ProcessArgs args;
        args.buffer = std::span<float>(audio, b.sample_count & ~1u);
        args.events = notes_;
        args.param_changes = changes_;
        args.controllers = controllers_;
        args.sample_rate = static_cast<float>(rate_);
        node_->process(args);
    }

    void restart() override {
        std::lock_guard lock(processing_);
        node_->restart();
    }

    uint32_t latency() override {
        std::lock_guard lock(processing_);
        return static_cast<uint32_t>(std::min<uint64_t>(node_->latency_samples(), 0xFFFFFFFFu));
    }

    void set_parameter(uint32_t id, float value) override {
        std::lock_guard lock(processing_);
        node_->set_param(id, value);
    }

    std::vector<sandbox::ParamInfo> parameters() override {
        std::lock_guard lock(processing_);
        std::vector<sandbox::ParamInfo> out;
        for (const auto& p : node_->parameters())
            out.push_back({p.index, p.name, p.min, p.max, p.default_value, p.flags});
        return out;
    }

    // VST3 and LV2 plug-ins name no notes through the protocol.
    sandbox::resp::NoteNames note_names() override { return {}; }

    void open_editor() override {
        std::lock_guard lock(processing_);
        node_->open_editor();
    }

protected:
    nodes::InstrumentNodePtr node_;
    double rate_;
    std::mutex processing_;

private:
    std::vector<core::BlockEvent> notes_;
    std::vector<core::ParamChange> changes_;
    std::vector<core::CcEvent> controllers_;
};

// The workstation's VST3 node saves its state on "vst3-gui" and answers the last save, so that its
// audio thread never waits; the host's command reader may wait, and answers the state as it is.
class HostedVst3 final : public HostedNode {
public:
    using HostedNode::HostedNode;

    Result<std::vector<uint8_t>> get_state() override {
        std::lock_guard lock(processing_);
        return vst3::save_component_state(vst3().instance().component.get());
    }

    Status set_state(const std::vector<uint8_t>& data) override {
        std::lock_guard lock(processing_);
        auto& inst = vst3().instance();
        return vst3::restore_component_state(inst.component.get(), inst.controller.get(), inst.single_component, data);
    }

private:
    vst3::Vst3Node& vst3() { return static_cast<vst3::Vst3Node&>(*node_); }
};

class HostedLv2 final : public HostedNode {
public:
    using HostedNode::HostedNode;

    Result<std::vector<uint8_t>> get_state() override {
        std::lock_guard lock(processing_);
        return ph::lv2::save_state(lv2().instance());
    }

    Status set_state(const std::vector<uint8_t>& data) override {
        std::lock_guard lock(processing_);
        return ph::lv2::restore_state(lv2().instance(), data);
    }

private:
    ph::Lv2Node& lv2() { return static_cast<ph::Lv2Node&>(*node_); }
};

}  // namespace

Result<std::unique_ptr<HostedPlugin>> FormatLoaders::load_vst3(const std::string& reference, double rate) {
    auto loaded = vst3::load_instance(reference, rate);
    if (!loaded.ok()) return fail(loaded.error());
    std::fprintf(stderr, "[VST3] Loaded successfully.\n");
    return std::unique_ptr<HostedPlugin>(new HostedVst3(vst3::Vst3Node::adopt(std::move(loaded).value(), false), rate));
}

Result<std::unique_ptr<HostedPlugin>> FormatLoaders::load_lv2(const std::string& reference, double rate) {
    auto loaded = ph::lv2::instantiate_node(reference, rate);
    if (!loaded.ok()) return fail(loaded.error());
    std::fprintf(stderr, "[LV2] Loaded successfully.\n");
    return std::unique_ptr<HostedPlugin>(new HostedLv2(std::move(loaded).value(), rate));
}

Result<std::unique_ptr<HostedPlugin>> load_plugin(FormatLoaders& loaders, const std::string& reference, double rate) {
    const std::string file(nodes::file_part(reference));
    if (nodes::is_lv2_bundle(file)) return loaders.load_lv2(reference, rate);
    if (nodes::is_vst3_path(file)) return loaders.load_vst3(reference, rate);
    // A bare VST3 module: the workstation and the scan take a library that exports only the VST3
    // factory for VST3, so the host must too, or a scanned module would never load sandboxed.
    if (file.size() >= 3 && file.compare(file.size() - 3, 3, ".so") == 0 &&
        nodes::probe_so_format(file) == nodes::SoFormat::Vst3)
        return loaders.load_vst3(reference, rate);
    return loaders.load_clap(reference, rate);
}

}  // namespace plix::plugin_host
