// A CLAP plug-in in the plug-in host: loaded, activated and torn down by the engine's CLAP code on
// the host's main thread, processed here one shared block at a time; its state, parameters and note
// names are asked for on the command reader, its editor, callbacks and timers are the main
// thread's (clap_main_thread.hpp).
#include "main/hosted_plugin.hpp"

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "plugin_hosting/clap_block.hpp"
#include "plugin_hosting/clap_editor.hpp"
#include "plugin_hosting/clap_events.hpp"
#include "plugin_hosting/clap_instance.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace plix::plugin_host {

namespace ph = plugin_hosting;

namespace {

// The words the host's state answers have always used.
constexpr ph::StateTexts host_save_texts{"State extension save function missing", "State save failed"};
constexpr ph::StateTexts host_load_texts{"State extension load function missing", "State load failed"};

// A fixed-size name field up to its first zero byte, as text.
std::string lossy(const char* text, size_t max) { return utf8::lossy(std::string_view(text, strnlen(text, max))); }

class HostedClap final : public HostedPlugin {
public:
    explicit HostedClap(ph::ClapInstancePtr instance) : inst_(std::move(instance)) {
        const auto* p = inst_->plugin;
        // On the loading thread, the host's main thread, before the ports are read.
        if (inst_->params && inst_->params->count && inst_->params->get_info) {
            for (const auto& info : ph::read_param_infos(inst_->params, p)) ranges_[info.id] = {info.min, info.max};
            std::fprintf(stderr, "[CLAP] Pre-fetched %zu param ranges\n", ranges_.size());
        }
        ports_ = ph::query_audio_ports(p);
        std::string ins, outs;
        for (auto c : ports_.inputs) ins += fmt::format("{}{}", ins.empty() ? "" : ", ", c);
        for (auto c : ports_.outputs) outs += fmt::format("{}{}", outs.empty() ? "" : ", ", c);
        std::fprintf(stderr, "[CLAP] Audio ports: in=[%s] out=[%s]\n", ins.c_str(), outs.c_str());
        size_t in_ch = 0, out_ch = 0;
        for (auto c : ports_.inputs) in_ch += c;
        for (auto c : ports_.outputs) out_ch += c;
        // Every channel has its own buffer, extra channels of the first output port included.
        inputs_.assign(in_ch, std::vector<float>(ph::max_block_frames, 0.0f));
        outputs_.assign(out_ch, std::vector<float>(ph::max_block_frames, 0.0f));
        for (auto& c : inputs_) in_ptrs_.push_back(c.data());
        for (auto& c : outputs_) out_ptrs_.push_back(c.data());
        auto buffers = [](const std::vector<uint32_t>& counts, std::vector<float*>& ptrs) {
            std::vector<clap::clap_audio_buffer> out;
            size_t at = 0;
            for (auto c : counts) {
                out.push_back({ptrs.data() + at, nullptr, c, 0, 0});
                at += c;
            }
            return out;
        };
        in_audio_ = buffers(ports_.inputs, in_ptrs_);
        out_audio_ = buffers(ports_.outputs, out_ptrs_);
        pending_.reserve(1024);
        out_events_.discard = true;
        out_events_.list.ctx = this;
        out_events_.list.try_push = &HostedClap::push_output;
    }

    ~HostedClap() override {
        // The editor was made on the thread that replaces or drops the plug-in, the host's main
        // thread.
        if (editor_attached_) ph::destroy_gui(inst_->plugin, inst_->handle());
        // Stop, deactivate, destroy, then give back the entry: the engine's teardown order, here on
        // the main thread that created the plug-in.
        ph::tear_down(std::move(inst_), nullptr, false, "[CLAP]");
    }

    void process_block(float* audio, const sandbox::ServedBlock& b, uint8_t* base) override {
        std::lock_guard lock(processing_);
        const size_t frames = std::min<size_t>(b.sample_count / 2, ph::max_block_frames);
        // The block's audio reaches the first input port.
        if (!inputs_.empty()) {
            const uint32_t first = ports_.inputs.front();
            for (auto& c : inputs_) std::fill_n(c.begin(), frames, 0.0f);
            if (first == 1) {
                for (size_t i = 0; i < frames; ++i) inputs_[0][i] = (audio[2 * i] + audio[2 * i + 1]) * 0.5f;
            } else if (first >= 2) {
                for (size_t i = 0; i < frames; ++i) {
                    inputs_[0][i] = audio[2 * i];
                    inputs_[1][i] = audio[2 * i + 1];
                }
            }
        }
        for (auto& c : outputs_) std::fill_n(c.begin(), frames, 0.0f);

        events_.clear();
        for (const auto& n : b.notes) {
            ph::EventBlock::add(events_.notes, ph::clap_note(n.time, n.channel, n.key, n.velocity));
            if (n.velocity > 0 && std::fabs(n.pitch_offset) > static_cast<float>(ph::tuning_threshold))
                ph::EventBlock::add(events_.expressions, ph::clap_expression(n.time, clap::NOTE_EXPRESSION_TUNING,
                                                                             n.channel, n.key, n.pitch_offset));
        }
        for (const auto& x : b.expressions)
            ph::EventBlock::add(events_.expressions, ph::clap_expression(x.time, static_cast<int32_t>(x.expression_id),
                                                                         x.channel, x.key, x.value));
        {
            // Held only while the changes are taken: a change that comes in during the plug-in's
            // process call goes to the next block instead of making its sender wait for this one.
            std::lock_guard pl(pending_mutex_);
            for (const auto& [id, v] : pending_) ph::EventBlock::add(events_.params, ph::clap_param(0, id, v, nullptr));
            pending_.clear();
        }
        for (const auto& p : b.params) {
            double v = p.value;
            if (p.normalized & 1) {
                auto it = ranges_.find(p.id);
                if (it != ranges_.end()) v = ph::denormalize(v, it->second.first, it->second.second);
            }
            ph::EventBlock::add(events_.params, ph::clap_param(p.time, p.id, v, nullptr));
        }
        events_.merge();
        in_events_.run = std::span<clap::clap_event_header* const>(events_.merged.data(), events_.merged.size());

        ph::TransportValues tv;
        tv.playing = b.transport.playing;
        tv.tempo = b.transport.tempo;
        tv.beat_position = b.transport.position;
        tv.bar_start_beat = b.transport.bar_start;
        tv.bar_index = b.transport.bar_number;
        tv.time_signature = (uint32_t{b.transport.numerator} << 16) | b.transport.denominator;
        const auto transport = ph::clap_transport(tv);

        block_base_ = base;
        clap::clap_process p{};
        p.steady_time = -1;
        p.frames_count = static_cast<uint32_t>(frames);
        p.transport = &transport;
        p.audio_inputs = in_audio_.data();
        p.audio_outputs = out_audio_.data();
        p.audio_inputs_count = static_cast<uint32_t>(in_audio_.size());
        p.audio_outputs_count = static_cast<uint32_t>(out_audio_.size());
        p.in_events = &in_events_.list;
        p.out_events = &out_events_.list;
        const auto* plugin = inst_->plugin;
        if (plugin->process) (void)plugin->process(plugin, &p);
        block_base_ = nullptr;

        if (outputs_.empty()) return;
        const float* left = outputs_[0].data();
        const float* right = ports_.outputs.front() >= 2 ? outputs_[1].data() : left;
        for (size_t i = 0; i < frames; ++i) {
            audio[2 * i] = left[i];
            audio[2 * i + 1] = right[i];
        }
    }

    void restart() override {
        // The in-process node's restart: the plug-in's own reset, an audio-thread call; a plug-in
        // without one stops and starts processing instead.
        std::lock_guard lock(processing_);
        const auto* plugin = inst_->plugin;
        if (plugin->reset) {
            plugin->reset(plugin);
        } else if (plugin->stop_processing && plugin->start_processing) {
            plugin->stop_processing(plugin);
            (void)plugin->start_processing(plugin);
        }
    }

    uint32_t latency() override {
        const auto* ext = static_cast<const clap::clap_plugin_latency*>(inst_->extension(clap::ext_latency));
        return ext && ext->get ? ext->get(inst_->plugin) : 0;
    }

    void set_parameter(uint32_t id, float value) override {
        // Taken at once where the plug-in can flush between blocks: no block comes while the
        // workstation's transport is stopped and the track's instrument is not run, and a state
        // asked for after this must hold the value. The next block brings it again, as before.
        {
            std::lock_guard lock(processing_);
            const auto* params = inst_->params;
            if (params && params->flush) {
                flush_event_ = ph::clap_param(0, id, static_cast<double>(value), nullptr);
                flush_ref_ = &flush_event_.header;
                flush_in_.run = std::span<clap::clap_event_header* const>(&flush_ref_, 1);
                params->flush(inst_->plugin, &flush_in_.list, &out_events_.list);
            }
        }
        std::lock_guard pl(pending_mutex_);
        pending_.emplace_back(id, static_cast<double>(value));
    }

    std::vector<sandbox::ParamInfo> parameters() override {
        const auto& i = inst_;
        std::vector<sandbox::ParamInfo> out;
        const auto* ext = i->params;
        if (!ext || !ext->count) return out;
        const uint32_t n = ext->count(i->plugin);
        for (uint32_t k = 0; k < n; ++k) {
            if (!ext->get_info) break;
            clap::clap_param_info info{};
            if (!ext->get_info(i->plugin, k, &info)) continue;
            out.push_back({info.id, lossy(info.name, sizeof info.name), info.min_value, info.max_value,
                           info.default_value, info.flags});
        }
        return out;
    }

    sandbox::resp::NoteNames note_names() override {
        const auto& i = inst_;
        sandbox::resp::NoteNames out;
        out.source = i->clap_id;
        if (!i->plugin->get_extension) return out;
        const auto* ext = static_cast<const clap::clap_plugin_note_name*>(i->extension(clap::ext_note_name));
        if (!ext) {
            std::fprintf(stderr, "[CLAP] Plugin does not support note_name extension\n");
            return out;
        }
        if (!ext->count) {
            std::fprintf(stderr, "[CLAP] Retrieved 0 note names\n");
            return out;
        }
        const uint32_t n = ext->count(i->plugin);
        std::fprintf(stderr, "[CLAP] note_name extension: %u names available\n", n);
        for (uint32_t k = 0; k < n && ext->get; ++k) {
            clap::clap_note_name nn{};
            if (!ext->get(i->plugin, k, &nn)) continue;
            out.names.push_back({nn.key, nn.channel, lossy(nn.name, sizeof nn.name)});
        }
        std::fprintf(stderr, "[CLAP] Retrieved %zu note names\n", out.names.size());
        return out;
    }

    Result<std::vector<uint8_t>> get_state() override {
        if (!inst_->plugin->get_extension) return fail("Plugin logic forbids state extension query");
        return ph::save_plugin_state(inst_->plugin, host_save_texts);
    }

    Status set_state(const std::vector<uint8_t>& data) override {
        if (!inst_->plugin->get_extension) return fail("Logic error getting state ext");
        return ph::load_plugin_state(inst_->plugin, data.data(), data.size(), host_load_texts);
    }

    void open_editor() override {}
    bool is_clap() const override { return true; }

    Status attach_editor(EditorWindow& window) override {
        auto opened = open_clap_editor(inst_->plugin, window);
        if (opened.ok()) editor_attached_ = true;
        return opened;
    }

    void idle_step() override { clap_idle_step(inst_->plugin); }

private:
    static bool push_output(const clap::clap_output_events* list, const clap::clap_event_header* e) {
        auto* self = static_cast<HostedClap*>(list->ctx);
        if (e->type == clap::EVENT_PARAM_VALUE && self->block_base_) {
            const auto* v = reinterpret_cast<const clap::clap_event_param_value*>(e);
            uint8_t* base = self->block_base_;
            const float value = static_cast<float>(v->value);
            std::memcpy(base + sandbox::offset::touched_id, &v->param_id, 4);
            std::memcpy(base + sandbox::offset::touched_value, &value, 4);
            std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(base + sandbox::offset::touched_counter))
                .fetch_add(1, std::memory_order_relaxed);
        }
        return true;
    }

    ph::ClapInstancePtr inst_;
    ph::AudioPortLayout ports_;
    std::vector<std::vector<float>> inputs_, outputs_;
    std::vector<float*> in_ptrs_, out_ptrs_;
    std::vector<clap::clap_audio_buffer> in_audio_, out_audio_;
    ph::EventBlock events_;
    ph::InputEvents in_events_;
    ph::OutputEvents out_events_;
    clap::clap_event_param_value flush_event_{};
    clap::clap_event_header* flush_ref_ = nullptr;
    ph::InputEvents flush_in_;
    std::unordered_map<uint32_t, std::pair<double, double>> ranges_;
    std::mutex processing_;
    std::mutex pending_mutex_;
    std::vector<std::pair<uint32_t, double>> pending_;
    uint8_t* block_base_ = nullptr;
    bool editor_attached_ = false;
};

}  // namespace

Result<std::unique_ptr<HostedPlugin>> FormatLoaders::load_clap(const std::string& reference, double rate) {
    // Activated for blocks of up to 8192 frames, as in the workstation: a shared block carries up
    // to 6129 frames, which one process call takes whole and must not exceed the activation.
    auto loaded = ph::load_instance(reference, rate, ph::host_name_instrument, ph::EntryFailureText::PluginHost,
                                    ph::CreatingThread::Caller);
    if (!loaded.ok()) return fail(loaded.error());
    return std::unique_ptr<HostedPlugin>(new HostedClap(std::move(loaded).value()));
}

}  // namespace plix::plugin_host
