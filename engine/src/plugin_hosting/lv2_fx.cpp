#include "plugin_hosting/lv2_fx.hpp"

#include "base/log.hpp"
#include "plugin_hosting/lv2_main_thread.hpp"

#include <algorithm>
#include <cmath>

namespace plix::plugin_hosting {

Result<std::unique_ptr<Lv2Fx>> Lv2Fx::load(const std::string& path, double sample_rate) {
    auto inst = lv2::instantiate(path, sample_rate);
    if (!inst.ok()) return fail(inst.error());
    std::unique_ptr<Lv2Fx> fx(new Lv2Fx());
    fx->instance_ = std::move(inst.value());
    fx->path_ = path;
    fx->params_ = lv2::parameters(*fx->instance_);
    fx->has_editor_ = fx->instance_->ui.has_value();
    fx->main_thread_ = Lv2MainThread::start(*fx->instance_, true);
    return fx;
}

Lv2Fx::~Lv2Fx() {
    if (main_thread_) main_thread_->stop();
}

void Lv2Fx::process(std::span<float> buffer, std::size_t frames, float) {
    if (bypassed_) return;
    // A buffer shorter than it claims is left as it is: the plug-in would run past its end.
    if (buffer.size() < 2 * frames) return;
    // While a restore runs on "shared-gui" the plug-in sits out and the signal passes dry: the
    // audio thread never waits for a restore to end.
    if (!main_thread_->begin_run(*instance_)) return;
    lv2::run(*instance_, buffer.first(2 * frames), {}, lv2::read_position(instance_->sample_rate));
    main_thread_->end_run();
}

void Lv2Fx::reset() {
    if (!main_thread_->begin_run(*instance_)) return;  // the restore under way resets it anyway
    lv2::reactivate(*instance_);
    main_thread_->end_run();
}

// The bytes the last save on "shared-gui" gave, and a new save asked for there: a plug-in's
// state call may take long, and this is asked from threads that must not wait for it.
nodes::EffectState Lv2Fx::get_state() const {
    std::vector<uint8_t> fresh;
    if (main_thread_->take_saved(fresh)) last_good_.swap(fresh);
    main_thread_->request_save(*instance_);
    std::vector<float> values;
    values.reserve(1 + path_.size() + last_good_.size());
    values.push_back(static_cast<float>(path_.size()));
    for (unsigned char c : path_) values.push_back(static_cast<float>(c));
    for (uint8_t b : last_good_) values.push_back(static_cast<float>(b));
    return {builtin_fx::FxKind{model::FxKind::Lv2, path_}, std::move(values), bypassed_};
}

bool Lv2Fx::take_saved_state(std::vector<uint8_t>& out) {
    const bool had = main_thread_->take_saved(out);
    main_thread_->request_save(*instance_);
    return had;
}

bool Lv2Fx::state_pending() const { return main_thread_->load_pending(); }

void Lv2Fx::load_state(const nodes::EffectState& state) {
    bypassed_ = state.bypassed;
    const auto& v = state.values;
    if (v.size() < 2) return;
    const double c = std::isfinite(v[0]) && v[0] > 0.0f ? std::trunc(double(v[0])) : 0.0;
    if (double(v.size()) <= c + 1.0) return;
    std::vector<uint8_t> blob;
    for (size_t i = static_cast<size_t>(c) + 1; i < v.size(); ++i) {
        const float b = std::isnan(v[i]) ? 0.0f : std::clamp(v[i], 0.0f, 255.0f);
        blob.push_back(static_cast<uint8_t>(b));
    }
    // What the plug-in holds once "shared-gui" has restored it; a failing restore is logged there.
    last_good_ = blob;
    (void)main_thread_->hand_over_load(std::move(blob));
}

uint32_t Lv2Fx::latency_samples() const { return lv2::latency(*instance_); }

void Lv2Fx::open_editor() {
    if (has_editor_) main_thread_->request_editor(*instance_);
}

std::string Lv2Fx::plugin_param_name(std::size_t index) const {
    return index < params_.size() ? params_[index].name : std::string();
}

std::pair<float, float> Lv2Fx::plugin_param_range(std::size_t index) const {
    if (index >= params_.size()) return {0.0f, 1.0f};
    return {static_cast<float>(params_[index].min), static_cast<float>(params_[index].max)};
}

float Lv2Fx::plugin_param_default(std::size_t index) const {
    return index < params_.size() ? static_cast<float>(params_[index].default_value) : 0.0f;
}

float Lv2Fx::plugin_param_value(std::size_t index) const {
    if (index >= params_.size()) return 0.0f;
    const uint32_t port = params_[index].index;
    return port < instance_->control_values.size() ? instance_->control_values[port] : 0.0f;
}

void Lv2Fx::set_param(std::size_t index, float value) {
    if (index >= params_.size()) return;
    const uint32_t port = params_[index].index;
    if (instance_->is_control_input(port) && instance_->control_values[port] != value) {
        instance_->control_values[port] = value;
        ++instance_->control_changes;
    }
}

}  // namespace plix::plugin_hosting
