// The in-process CLAP instrument node: one buffer becomes one time-ordered CLAP event list and
// one or more plug-in calls of at most the activated block size.
#include "plugin_hosting/clap_node.hpp"

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "plugin_hosting/clap_events.hpp"
#include "plugin_hosting/fixed_error.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace plix::plugin_hosting {

namespace {

std::vector<nodes::InstrumentParameter> parameter_list(const std::vector<ParamInfoCache>& infos) {
    std::vector<nodes::InstrumentParameter> out;
    out.reserve(infos.size());
    for (const auto& p : infos) out.push_back({p.name, p.min, p.max, p.default_value, p.id, p.flags});
    return out;
}

nodes::NoteNames read_note_names(const ClapInstance& inst) {
    nodes::NoteNames names{inst.clap_id, {}};
    const auto* ext = static_cast<const clap::clap_plugin_note_name*>(inst.extension(clap::ext_note_name));
    if (!ext || !ext->count || !ext->get) return names;
    const uint32_t n = ext->count(inst.plugin);
    for (uint32_t i = 0; i < n; ++i) {
        clap::clap_note_name nn{};
        if (!ext->get(inst.plugin, i, &nn)) continue;
        nn.name[sizeof nn.name - 1] = '\0';
        // Each entry labels one key: a name for every key (-1), or a key past the MIDI range,
        // labels none, as a sandboxed plug-in's list does.
        if (nn.key < 0 || nn.key > 127) continue;
        names.notes.push_back({static_cast<uint8_t>(nn.key), utf8::lossy(nn.name)});
    }
    return names;
}

uint64_t read_latency(const ClapInstance& inst) {
    const auto* ext = static_cast<const clap::clap_plugin_latency*>(inst.extension(clap::ext_latency));
    return ext && ext->get ? ext->get(inst.plugin) : 0;
}

// A pitch offset that is not a finite number goes as none: a voice tuned by it would sound wrong or not at all.
float pitch_offset(const core::BlockEvent& e) {
    const float v = std::bit_cast<float>(e.value);
    return std::isfinite(v) ? v : 0.0f;
}

}  // namespace

Result<nodes::InstrumentNodePtr> instantiate_in_process(const std::string& plugin_path, double sample_rate) {
    auto loaded = load_instance(plugin_path, sample_rate, host_name_instrument, EntryFailureText::OnGuiThread);
    if (!loaded.ok()) return fail(loaded.error());
    auto node = std::unique_ptr<ClapNode>(new ClapNode());
    node->instance_ = std::move(loaded.value());
    const auto& inst = *node->instance_;

    node->ports_ = query_audio_ports(inst.plugin);
    size_t in_channels = 0, out_channels = 0;
    for (auto c : node->ports_.inputs) in_channels += c;
    for (auto c : node->ports_.outputs) out_channels += c;
    log::info("[PLUGIN inst#{}] Audio ports: {} in ({} ch), {} out ({} ch)", inst.number, node->ports_.inputs.size(),
              in_channels, node->ports_.outputs.size(), out_channels);
    node->inputs_.assign(in_channels, std::vector<float>(max_block_frames, 0.0f));
    node->outputs_.assign(out_channels, std::vector<float>(max_block_frames, 0.0f));
    for (auto& c : node->inputs_) node->input_ptrs_.push_back(c.data());
    for (auto& c : node->outputs_) node->output_ptrs_.push_back(c.data());
    auto port_buffers = [](const std::vector<uint32_t>& counts, std::vector<float*>& ptrs) {
        std::vector<clap::clap_audio_buffer> out;
        size_t at = 0;
        for (auto c : counts) {
            out.push_back({ptrs.data() + at, nullptr, c, 0, 0});
            at += c;
        }
        return out;
    };
    node->input_audio_ = port_buffers(node->ports_.inputs, node->input_ptrs_);
    node->output_audio_ = port_buffers(node->ports_.outputs, node->output_ptrs_);
    // A mono first port feeds both sides, as in the plug-in host: the next port is an auxiliary
    // output, and its channel on the right would mix another bus into the track.
    node->right_channel_ = node->ports_.outputs.front() >= 2 ? 1 : 0;

    const auto infos = read_param_infos(inst.params, inst.plugin);
    for (const auto& p : infos) node->param_ranges_[p.id] = {p.min, p.max, p.cookie};
    log::debug("[CLAP] Pre-fetched {} param ranges", node->param_ranges_.size());
    node->param_values_ = prefetch_param_values(inst.params, inst.plugin);
    node->parameters_ = parameter_list(infos);
    node->note_names_ = read_note_names(inst);
    node->latency_ = read_latency(inst);
    node->saves_state_ = plugin_saves_state(inst.plugin);

    node->main_thread_ = std::make_shared<ClapMainThread>(node->instance_);
    node->main_thread_->save_now();
    add_service(inst.handle(), node->main_thread_);

    node->gui_sender_ = shared_gui_sender();
    node->gui_registered_ =
        !node->gui_sender_.send_waiting(ClapGuiRequest{GuiRegister{inst.clap_id, inst.handle(), inst.plugin, }});
    node->breaker_ = inprocess_breaker::register_breaker(inst.path);
    return nodes::InstrumentNodePtr(std::move(node));
}

ClapNode::~ClapNode() {
    if (!instance_) return;
    log::debug("[DROP] host=0x{:x} path='{}'", instance_->handle(), instance_->path);
    const HostHandle host = instance_->handle();
    tear_down(std::move(instance_), &gui_sender_, gui_registered_, "[DROP]");
    log::info("[DROP] \u2713 Complete host=0x{:x}", host);
}

void ClapNode::process(const nodes::ProcessArgs& args) {
    const size_t frames = args.buffer.size() / 2;
    // Only a worker that ran late meets a flush here; its output is not taken. The buffer goes
    // silent rather than into a second call: a plug-in is processed by one thread at a time.
    if (busy_.exchange(true, std::memory_order_acq_rel)) {
        std::fill(args.buffer.begin(), args.buffer.end(), 0.0f);
        return;
    }
    inprocess_breaker::watched_call(breaker_, args.buffer, frames, inprocess_breaker::monotonic_ns(),
                                    [&] { render(args, frames); });
    busy_.store(false, std::memory_order_release);
}

void ClapNode::restart() {
    // The plug-in's own reset (voices, oscillators, buffers; its parameters stay) is an
    // audio-thread call. Not while a late worker still runs it, nor once the breaker gave it up.
    if (breaker_ && breaker_->tripped.load(std::memory_order_acquire)) return;
    if (busy_.exchange(true, std::memory_order_acq_rel)) return;
    const auto* plugin = instance_->plugin;
    if (plugin->reset) plugin->reset(plugin);
    busy_.store(false, std::memory_order_release);
}

void ClapNode::gather_events(const nodes::ProcessArgs& a, size_t frames) {
    events_.clear();
    const auto last = static_cast<uint32_t>(frames - 1);
    auto at = [last](uint64_t t) { return static_cast<uint32_t>(std::min<uint64_t>(t, last)); };
    for (const auto& e : a.events) {
        if (e.kind == core::block_event_not_a_note) continue;
        const auto channel = static_cast<int16_t>(e.kind & 0x0F);
        EventBlock::add(events_.notes, clap_note(at(e.offset), channel, e.key, e.velocity));
        // Compared as stored (a float), so that an offset of 0.001 is not sent.
        const float offset = pitch_offset(e);
        if (e.velocity != 0 && std::fabs(offset) > static_cast<float>(tuning_threshold))
            EventBlock::add(events_.expressions,
                            clap_expression(at(e.offset), clap::NOTE_EXPRESSION_TUNING, channel, e.key, offset));
    }
    for (const auto& x : a.expressions)
        EventBlock::add(events_.expressions, clap_expression(at(x.offset), x.kind, 0, x.key, x.value));
    for (const auto& p : a.param_changes) {
        ParamRange range;
        if (!param_ranges_.empty())
            if (auto it = param_ranges_.find(p.id); it != param_ranges_.end()) range = it->second;
        const bool normalized = (p.word >> 32) != 0;
        const double value = normalized ? denormalize(p.value, range.min, range.max) : p.value;
        EventBlock::add(events_.params, clap_param(at(p.word & 0xFFFFFFFFu), p.id, value, range.cookie));
    }
    for (const auto& c : a.controllers) EventBlock::add(events_.midi, clap_controller(at(c.offset), 0, c.cc, c.value));
    events_.merge();
}

void ClapNode::render(const nodes::ProcessArgs& a, size_t frames) {
    take_refreshed_values();
    gather_events(a, frames);
    const auto transport = clap_transport(read_transport(core::transport_snapshot()));
    size_t next_event = 0;
    for (size_t start = 0; start < frames; start += max_block_frames) {
        const size_t n = std::min<size_t>(max_block_frames, frames - start);
        run_chunk(start, n, transport, next_event);
        const float* left = outputs_.empty() ? nullptr : outputs_[0].data();
        const float* right = outputs_.empty() ? nullptr : outputs_[right_channel_].data();
        if (!left) continue;  // no output channels: the buffer stays as it was
        for (size_t i = 0; i < n; ++i) {
            a.buffer[2 * (start + i)] = left[i];
            a.buffer[2 * (start + i) + 1] = right[i];
        }
    }
    if (!events_.params.empty() || !out_events_.changes.empty() || main_thread_->change_coming())
        main_thread_->note_change();
    take_output_changes();
}

void ClapNode::take_output_changes() {
    // Runs on the audio thread: only values of the parameters the map already holds are replaced,
    // as a new entry would allocate; an id the plug-in never listed has no place in it anyway.
    for (const auto& [id, v] : out_events_.changes)
        if (auto it = param_values_.find(id); it != param_values_.end()) it->second = v;
    out_events_.changes.clear();
}

void ClapNode::run_chunk(size_t start, size_t n, const clap::clap_event_transport& transport, size_t& next_event) {
    // The events of this chunk, with times relative to its start.
    const size_t first = next_event;
    auto& merged = events_.merged;
    while (next_event < merged.size() && merged[next_event]->time < start + n) {
        merged[next_event]->time -= static_cast<uint32_t>(start);
        ++next_event;
    }
    in_events_.run = std::span<clap::clap_event_header* const>(merged.data() + first, next_event - first);
    for (auto& c : inputs_) std::fill_n(c.begin(), n, 0.0f);
    for (auto& c : outputs_) std::fill_n(c.begin(), n, 0.0f);
    clap::clap_process p{};
    p.steady_time = -1;
    p.frames_count = static_cast<uint32_t>(n);
    p.transport = &transport;
    p.audio_inputs = input_audio_.data();
    p.audio_outputs = output_audio_.data();
    p.audio_inputs_count = static_cast<uint32_t>(input_audio_.size());
    p.audio_outputs_count = static_cast<uint32_t>(output_audio_.size());
    p.in_events = &in_events_.list;
    p.out_events = &out_events_.list;
    const auto* plugin = instance_->plugin;
    if (plugin->process) (void)plugin->process(plugin, &p);
}

void ClapNode::take_refreshed_values() {
    auto& mt = *main_thread_;
    if (!mt.values_ready.load(std::memory_order_acquire)) return;
    for (const auto& [id, v] : mt.refreshed_values)
        if (auto it = param_values_.find(id); it != param_values_.end()) it->second = v;
    mt.values_ready.store(false, std::memory_order_release);
}

void ClapNode::set_param(uint32_t id, float value) {
    // The cache has every id.
    if (auto it = param_values_.find(id); it != param_values_.end()) it->second = value;
    flush_param(id, value);
}

void ClapNode::set_param_base(uint32_t id, float value) {
    if (auto it = param_values_.find(id); it != param_values_.end()) it->second = value;
}

void ClapNode::flush_param(uint32_t id, double value) {
    // The block that would bring the change may not come: an arrangement track's instrument is not
    // run while the transport is stopped. The plug-in takes it now through its flush, which the
    // audio side may call between two process calls; the block brings the same value again.
    const auto* params = instance_->params;
    if (!params || !params->flush || busy_.exchange(true, std::memory_order_acq_rel)) {
        main_thread_->note_coming_change();
        return;
    }
    void* cookie = nullptr;
    if (auto it = param_ranges_.find(id); it != param_ranges_.end()) cookie = it->second.cookie;
    flush_event_ = clap_param(0, id, value, cookie);
    flush_ref_ = &flush_event_.header;
    flush_in_.run = std::span<clap::clap_event_header* const>(&flush_ref_, 1);
    const auto* plugin = instance_->plugin;
    if (inprocess_breaker::watched_call(breaker_, {}, 1, inprocess_breaker::monotonic_ns(),
                                        [&] { params->flush(plugin, &flush_in_.list, &out_events_.list); })) {
        main_thread_->note_change();
        take_output_changes();
    }
    busy_.store(false, std::memory_order_release);
}

float ClapNode::get_param(uint32_t id) const {
    auto it = param_values_.find(id);
    return it == param_values_.end() ? 0.0f : it->second;
}

void ClapNode::simulate_crash() { log::debug("[InProcess] simulate_crash not supported"); }

void ClapNode::open_editor() {
    log::debug("[CLAP-NODE] open_editor() trait method called for '{}'", instance_->path);
    if (gui_sender_) (void)gui_sender_.try_send(ClapGuiRequest{GuiOpen{instance_->handle()}});
}

std::optional<std::pair<uint32_t, float>> ClapNode::last_touched_param() const {
    if (out_events_.touch_count == 0) return std::nullopt;
    return std::pair{out_events_.last_id, out_events_.last_value};
}

Result<std::vector<uint8_t>> ClapNode::save_state() {
    // A plug-in without a state keeps none: an empty one says so at once, where "not yet" would
    // have the save wait for a state that never comes.
    if (!saves_state_) return std::vector<uint8_t>{};
    std::vector<uint8_t> bytes;
    const bool had = main_thread_->take_saved(bytes);
    main_thread_->request_save();
    if (!had) return fixed_error("state pending");
    return bytes;
}

Status ClapNode::load_state(std::vector<uint8_t> state) {
    if (!main_thread_->hand_over_load(std::move(state))) return fixed_error("load pending");
    return {};
}

size_t ClapNode::aux_output_count() const { return ports_.outputs.empty() ? 0 : ports_.outputs.size() - 1; }

size_t ClapNode::copy_aux_output(size_t index, std::span<float> destination, size_t frames) {
    if (index + 1 >= ports_.outputs.size()) return 0;
    size_t c = 0;
    for (size_t p = 0; p <= index; ++p) c += ports_.outputs[p];
    if (c >= outputs_.size()) return 0;
    const size_t n = std::min({outputs_[c].size(), frames, destination.size() / 2});
    const size_t c2 = c + 1 < outputs_.size() ? c + 1 : c;
    for (size_t i = 0; i < n; ++i) {
        destination[2 * i] = outputs_[c][i];
        destination[2 * i + 1] = outputs_[c2][i];
    }
    return 2 * n;
}

}  // namespace plix::plugin_hosting
