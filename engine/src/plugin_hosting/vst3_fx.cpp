// The VST3 insert effect.
#include "plugin_hosting/vst3_fx.hpp"

#include "base/log.hpp"
#include "plugin_hosting/clap_fx.hpp"

namespace plix::vst3 {

std::vector<float> fx_state_values(const std::string& path, const std::vector<uint8_t>& state) {
    return plugin_hosting::clap_fx_values(path, state);  // one layout for every plug-in insert
}

std::vector<uint8_t> fx_state_bytes(const std::vector<float>& values) {
    return plugin_hosting::clap_fx_state_bytes(values);
}

Result<std::unique_ptr<Vst3Fx>> load_fx(const std::string& path, double sample_rate) {
    auto loaded = load_instance(path, sample_rate);
    if (!loaded.ok()) return fail(loaded.error());
    auto fx = std::unique_ptr<Vst3Fx>(new Vst3Fx());
    fx->node_ = Vst3Node::adopt(std::move(loaded.value()), true);
    fx->name_ = fx->node_->instance().name;
    for (const auto& p : fx->node_->parameters())
        fx->params_.push_back({p.name, p.min, p.max, p.default_value, p.index});
    fx->path_ = path;
    fx->queued_.reserve(queued_changes_room);
    (void)fx->node_->worker().take_saved(fx->state_cache_);
    fx->node_->worker().request_save();
    return fx;
}

Result<std::unique_ptr<Vst3Fx>> load_with_params(LoadRequest request) {
    return load_fx(request.path, request.sample_rate);
}

Vst3Fx::~Vst3Fx() = default;  // the node goes first, then the path and the list

void Vst3Fx::process(std::span<float> buffer, std::size_t frames, float) {
    if (frames == 0 || bypassed_ || 2 * frames > buffer.size()) return;
    node_->render(buffer.first(2 * frames), {}, queued_);
    queued_.clear();
}

void Vst3Fx::flush_queued() {
    if (queued_.empty()) return;
    if (!node_->flush_changes(queued_)) {
        node_->worker().note_coming_change();  // a late worker still runs it: the next block brings them
        return;
    }
    queued_.clear();
    node_->worker().request_save();
}

void Vst3Fx::reset() {
    auto& p = node_->instance().processor;
    (void)p->setProcessing(0);
    (void)p->setProcessing(1);
    node_->mark_processing_started();
}

nodes::EffectState Vst3Fx::get_state() const {
    std::vector<uint8_t> fresh;
    if (node_->worker().take_saved(fresh)) state_cache_.swap(fresh);
    node_->worker().request_save();
    return nodes::EffectState{builtin_fx::FxKind{model::FxKind::Vst3, path_}, fx_state_values(path_, state_cache_),
                              bypassed_};
}

bool Vst3Fx::take_saved_state(std::vector<uint8_t>& out) {
    // A change queued for the next block may wait for one that never comes: a bypassed insert
    // returns before rendering, and a parked one or a chain at rest is not run. Held against a
    // count without it, the question would take the state from before the turn; waiting for the
    // block, it would wait out the save. The plug-in takes the change now instead, as a stopped
    // instrument takes a turned knob, and the question is held against the count with it.
    flush_queued();
    const bool had = node_->worker().take_saved(out);
    node_->worker().request_save();
    return had;
}

void Vst3Fx::load_state(const nodes::EffectState& state) {
    bypassed_ = state.bypassed;
    auto bytes = fx_state_bytes(state.values);
    if (bytes.empty()) return;
    state_cache_ = bytes;  // what the plug-in holds once "vst3-gui" has loaded it
    (void)node_->load_state(std::move(bytes));
}

std::string Vst3Fx::plugin_param_name(std::size_t index) const {
    return index < params_.size() ? params_[index].name : std::string();
}

std::pair<float, float> Vst3Fx::plugin_param_range(std::size_t index) const {
    if (index >= params_.size()) return {0.0f, 1.0f};
    return {static_cast<float>(params_[index].min), static_cast<float>(params_[index].max)};
}

float Vst3Fx::plugin_param_default(std::size_t index) const {
    return index < params_.size() ? static_cast<float>(params_[index].default_value) : 0.0f;
}

void Vst3Fx::set_param(std::size_t index, float value) {
    if (index >= params_.size()) return;
    const uint32_t id = params_[index].id;
    node_->set_cached_param(id, value);
    node_->worker().request_save();
    // A later change of the same parameter before the block replaces the earlier one.
    for (auto& c : queued_)
        if (c.id == id) {
            c.value = value;
            return;
        }
    if (queued_.size() < queued_.capacity()) queued_.push_back(core::ParamChange{id, value, 0});
    else ++dropped_;
}

float Vst3Fx::get_param(std::size_t index) const {
    if (index >= params_.size()) return 0.0f;
    return node_->get_param(params_[index].id);
}

}  // namespace plix::vst3
