// The CLAP insert effect.
#include "plugin_hosting/clap_fx.hpp"

#include "base/log.hpp"
#include "plugin_hosting/clap_events.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plix::plugin_hosting {

std::vector<float> clap_fx_values(const std::string& path, const std::vector<uint8_t>& state) {
    std::vector<float> v;
    v.reserve(1 + path.size() + state.size());
    v.push_back(static_cast<float>(path.size()));
    for (unsigned char c : path) v.push_back(static_cast<float>(c));
    for (uint8_t b : state) v.push_back(static_cast<float>(b));
    return v;
}

std::vector<uint8_t> clap_fx_state_bytes(const std::vector<float>& values) {
    std::vector<uint8_t> bytes;
    const size_t n = values.size();
    if (n < 2) return bytes;
    const float l = values[0];
    uint64_t path_len = 0;
    if (std::isnan(l) || l <= 0.0f) path_len = 0;
    else if (l >= 1.8e19f) path_len = std::numeric_limits<uint64_t>::max();
    else path_len = static_cast<uint64_t>(l);
    if (path_len >= n - 1) return bytes;
    bytes.reserve(n - 1 - path_len);
    for (size_t i = path_len + 1; i < n; ++i) {
        const float v = values[i];
        bytes.push_back(std::isnan(v) ? 0 : static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f)));
    }
    return bytes;
}

Result<nodes::EffectNodePtr> ClapFx::load(const std::string& plugin_path, double sample_rate) {
    log::debug("[CLAP-FX] Loading FX plugin from '{}'", split_plugin_location(plugin_path).library);
    auto loaded = load_instance(plugin_path, sample_rate, host_name_effect, EntryFailureText::Plain);
    if (!loaded.ok()) return fail(loaded.error());
    auto fx = std::unique_ptr<ClapFx>(new ClapFx());
    fx->instance_ = std::move(loaded.value());
    const auto& inst = *fx->instance_;
    log::debug("[CLAP-FX] Plugin: {} ({})", inst.name, inst.clap_id);
    log::info("[CLAP-FX] \u2713 Ready: {} ({})", inst.name, inst.clap_id);

    for (auto* v : {&fx->in_left_, &fx->in_right_, &fx->out_left_, &fx->out_right_}) v->assign(max_block_frames, 0.0f);
    fx->in_ptrs_[0] = fx->in_left_.data();
    fx->in_ptrs_[1] = fx->in_right_.data();
    fx->out_ptrs_[0] = fx->out_left_.data();
    fx->out_ptrs_[1] = fx->out_right_.data();
    fx->in_audio_ = {fx->in_ptrs_, nullptr, 2, 0, 0};
    fx->out_audio_ = {fx->out_ptrs_, nullptr, 2, 0, 0};

    fx->infos_ = read_param_infos(inst.params, inst.plugin);
    const auto values = prefetch_param_values(inst.params, inst.plugin);
    for (const auto& p : fx->infos_) {
        auto it = values.find(p.id);
        fx->values_.push_back(it == values.end() ? static_cast<float>(p.default_value) : it->second);
    }
    fx->queued_.reserve(events_per_kind);
    fx->queued_refs_.reserve(events_per_kind);
    const auto* latency = static_cast<const clap::clap_plugin_latency*>(inst.extension(clap::ext_latency));
    fx->latency_ = latency && latency->get ? latency->get(inst.plugin) : 0;
    fx->saves_state_ = plugin_saves_state(inst.plugin);

    fx->main_thread_ = std::make_shared<ClapMainThread>(fx->instance_);
    fx->main_thread_->save_now();
    (void)fx->main_thread_->take_saved(fx->state_cache_);
    fx->main_thread_->request_save();
    add_service(inst.handle(), fx->main_thread_);

    fx->gui_sender_ = shared_gui_sender();
    fx->gui_registered_ = !fx->gui_sender_.send_waiting(ClapGuiRequest{GuiRegister{inst.clap_id, inst.handle(), inst.plugin}});
    return nodes::EffectNodePtr(std::move(fx));
}

ClapFx::~ClapFx() {
    if (!instance_) return;
    log::debug("[CLAP-FX DROP] path='{}' host_key=0x{:x}", instance_->path, instance_->handle());
    tear_down(std::move(instance_), &gui_sender_, gui_registered_, "[CLAP-FX DROP]");
    log::info("[CLAP-FX DROP] \u2713 Complete");
}

void ClapFx::process(std::span<float> buffer, std::size_t frames, float) {
    if (frames == 0) return;
    // Chunks of the activation's largest block: no working buffer grows on the audio thread.
    for (size_t start = 0; start < frames; start += max_block_frames)
        run_chunk(buffer, start, std::min<size_t>(max_block_frames, frames - start));
    // The save that set_param asked for may have run before this block brought the plug-in the
    // changes; one more, after it, holds them.
    if (!queued_.empty() || !out_events_.changes.empty()) {
        main_thread_->note_change();
        main_thread_->request_save();
    }
    queued_.clear();
    take_output_changes();
}

void ClapFx::take_output_changes() {
    // Its own editor's changes come back as output events: they are the plug-in's state too.
    for (const auto& [id, v] : out_events_.changes)
        for (size_t i = 0; i < infos_.size(); ++i)
            if (infos_[i].id == id) values_[i] = v;
    out_events_.changes.clear();
}

void ClapFx::flush_queued() {
    if (queued_.empty()) return;
    const auto* params = instance_->params;
    if (!params || !params->flush) {
        // Only a block can bring them: the question waits for one.
        main_thread_->note_coming_change();
        return;
    }
    queued_refs_.clear();
    for (auto& e : queued_) queued_refs_.push_back(&e.header);
    in_events_.run = queued_refs_;
    params->flush(instance_->plugin, &in_events_.list, &out_events_.list);
    queued_.clear();
    take_output_changes();
    main_thread_->note_change();
    main_thread_->request_save();
}

void ClapFx::run_chunk(std::span<float> buffer, size_t start, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        in_left_[i] = buffer[2 * (start + i)];
        in_right_[i] = buffer[2 * (start + i) + 1];
        out_left_[i] = out_right_[i] = 0.0f;
    }
    // Parameter changes queued since the last block arrive at the start of its first chunk.
    queued_refs_.clear();
    if (start == 0)
        for (auto& e : queued_) queued_refs_.push_back(&e.header);
    in_events_.run = queued_refs_;
    const auto transport = clap_transport(read_transport(core::transport_snapshot()));
    clap::clap_process p{};
    p.steady_time = -1;
    p.frames_count = static_cast<uint32_t>(n);
    p.transport = &transport;
    p.audio_inputs = &in_audio_;
    p.audio_outputs = &out_audio_;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = &in_events_.list;
    p.out_events = &out_events_.list;
    const auto* plugin = instance_->plugin;
    if (plugin->process) (void)plugin->process(plugin, &p);
    for (size_t i = 0; i < n; ++i) {
        buffer[2 * (start + i)] = out_left_[i];
        buffer[2 * (start + i) + 1] = out_right_[i];
    }
}

void ClapFx::reset() {
    // The plug-in's own reset is an audio-thread call; deactivating is not.
    const auto* plugin = instance_->plugin;
    if (plugin->reset) plugin->reset(plugin);
}

nodes::EffectState ClapFx::get_state() const {
    std::vector<uint8_t> fresh;
    if (main_thread_->take_saved(fresh)) state_cache_.swap(fresh);
    main_thread_->request_save();
    nodes::EffectState s{builtin_fx::FxKind{model::FxKind::Clap, instance_->path},
                         clap_fx_values(instance_->path, state_cache_), bypassed_};
    return s;
}

bool ClapFx::take_saved_state(std::vector<uint8_t>& out) {
    // A change queued for the next block may wait for one that never comes: a bypassed insert,
    // a parked one and a chain at rest are not run. Held against a count without it, the
    // question would take the state from before the turn; waiting for the block, it would wait
    // out the save. The plug-in takes the change now instead, between two blocks, as a stopped
    // instrument takes a turned knob, and the question is held against the count with it.
    flush_queued();
    const bool had = main_thread_->take_saved(out);
    main_thread_->request_save();
    return had;
}

void ClapFx::load_state(const nodes::EffectState& state) {
    bypassed_ = state.bypassed;
    auto bytes = clap_fx_state_bytes(state.values);
    if (bytes.empty()) return;
    state_cache_ = bytes;  // what the plug-in holds once the GUI thread has loaded it
    (void)main_thread_->hand_over_load(std::move(bytes));
}

void ClapFx::open_editor() {
    if (gui_sender_) (void)gui_sender_.try_send(ClapGuiRequest{GuiOpen{instance_->handle()}});
}

std::string ClapFx::plugin_param_name(std::size_t index) const {
    return index < infos_.size() ? infos_[index].name : std::string();
}

std::pair<float, float> ClapFx::plugin_param_range(std::size_t index) const {
    if (index >= infos_.size()) return {0.0f, 1.0f};
    return {static_cast<float>(infos_[index].min), static_cast<float>(infos_[index].max)};
}

float ClapFx::plugin_param_default(std::size_t index) const {
    return index < infos_.size() ? static_cast<float>(infos_[index].default_value) : 0.0f;
}

float ClapFx::plugin_param_value(std::size_t index) const { return get_param(index); }

// A plug-in parameter, by its position in the plug-in's list, reaches the plug-in as an event of
// the next block; set through the saved values it would overwrite the state bytes instead.
void ClapFx::set_param(std::size_t index, float value) {
    if (index >= infos_.size()) return;
    values_[index] = value;
    main_thread_->request_save();
    const auto& info = infos_[index];
    // A later change of the same parameter in one block replaces the earlier one.
    for (auto& e : queued_)
        if (e.param_id == info.id) {
            e.value = value;
            return;
        }
    EventBlock::add(queued_, clap_param(0, info.id, value, info.cookie));
}

float ClapFx::get_param(std::size_t index) const { return index < values_.size() ? values_[index] : 0.0f; }

}  // namespace plix::plugin_hosting
