#include "plugin_hosting/clap_block.hpp"

#include "base/log.hpp"

namespace plix::plugin_hosting {

namespace {

uint32_t in_size(const clap::clap_input_events* list) {
    return static_cast<uint32_t>(static_cast<const InputEvents*>(list->ctx)->run.size());
}

const clap::clap_event_header* in_get(const clap::clap_input_events* list, uint32_t index) {
    const auto& run = static_cast<const InputEvents*>(list->ctx)->run;
    return index < run.size() ? run[index] : nullptr;
}

bool out_push(const clap::clap_output_events* list, const clap::clap_event_header* e) {
    auto* out = static_cast<OutputEvents*>(list->ctx);
    if (out->discard || !e || e->space_id != clap::core_event_space_id) return true;
    if (e->type == clap::EVENT_PARAM_GESTURE_BEGIN) {
        out->last_id = reinterpret_cast<const clap::clap_event_param_gesture*>(e)->param_id;
        ++out->touch_count;
    } else if (e->type == clap::EVENT_PARAM_VALUE) {
        const auto* v = reinterpret_cast<const clap::clap_event_param_value*>(e);
        out->last_id = v->param_id;
        out->last_value = static_cast<float>(v->value);
        ++out->touch_count;
        if (out->changes.size() < out->changes.capacity()) out->changes.emplace_back(v->param_id, out->last_value);
    }
    return true;
}

}  // namespace

EventBlock::EventBlock() {
    notes.reserve(events_per_kind);
    expressions.reserve(events_per_kind);
    params.reserve(events_per_kind);
    midi.reserve(events_per_kind);
    merged.reserve(merged_events_capacity);
}

void EventBlock::clear() {
    notes.clear();
    expressions.clear();
    params.clear();
    midi.clear();
    merged.clear();
}

void EventBlock::merge() {
    merged.clear();
    for (auto& e : notes) merged.push_back(&e.header);
    for (auto& e : expressions) merged.push_back(&e.header);
    for (auto& e : params) merged.push_back(&e.header);
    for (auto& e : midi) merged.push_back(&e.header);
    // Insertion sort: stable, allocation-free, and near linear for lists that are mostly in order.
    for (size_t i = 1; i < merged.size(); ++i) {
        auto* e = merged[i];
        size_t j = i;
        while (j > 0 && merged[j - 1]->time > e->time) {
            merged[j] = merged[j - 1];
            --j;
        }
        merged[j] = e;
    }
}

InputEvents::InputEvents() {
    list.ctx = this;
    list.size = in_size;
    list.get = in_get;
}

OutputEvents::OutputEvents() {
    list.ctx = this;
    list.try_push = out_push;
    changes.reserve(output_changes_capacity);
}

bool ByteSlot::put(const std::vector<uint8_t>& bytes, uint32_t generation, uint32_t stamp) {
    if (state_.load(std::memory_order_acquire) != empty) return false;
    bytes_ = bytes;
    generation_ = generation;
    stamp_ = stamp;
    state_.store(ready, std::memory_order_release);
    return true;
}

bool ByteSlot::put(std::vector<uint8_t>&& bytes, uint32_t generation, uint32_t stamp) {
    if (state_.load(std::memory_order_acquire) != empty) return false;
    bytes_ = std::move(bytes);
    generation_ = generation;
    stamp_ = stamp;
    state_.store(ready, std::memory_order_release);
    return true;
}

bool ByteSlot::take(std::vector<uint8_t>& out, std::optional<uint32_t> generation,
                    std::optional<uint32_t> least_stamp) {
    int expected = ready;
    if (!state_.compare_exchange_strong(expected, taking, std::memory_order_acq_rel)) return false;
    if ((generation && *generation != generation_) || (least_stamp && !SaveStamps::fresh(stamp_, *least_stamp))) {
        state_.store(ready, std::memory_order_release);
        return false;
    }
    out = std::move(bytes_);
    bytes_ = std::vector<uint8_t>();
    state_.store(empty, std::memory_order_release);
    return true;
}

bool LoadSlot::put(std::vector<uint8_t>&& bytes) {
    if (waiting_.put(std::move(bytes))) return true;
    (void)refused_.put(std::move(bytes));
    return false;
}

bool LoadSlot::take(std::vector<uint8_t>& out) {
    {
        std::vector<uint8_t> refused;
        (void)refused_.take(refused);
    }
    return waiting_.take(out);
}

ClapMainThread::ClapMainThread(ClapInstancePtr instance) : instance_(std::move(instance)) {
    if (instance_->params && instance_->params->count) refreshed_values.reserve(instance_->params->count(instance_->plugin));
}

bool ClapMainThread::take_saved(std::vector<uint8_t>& out) {
    const uint32_t generation = load_generation_.load(std::memory_order_acquire);
    const uint32_t least = stamps_.wanted();
    for (auto& slot : saved_)
        if (slot.take(out, generation, least)) {
            stamps_.answered();
            return true;
        }
    return false;
}

bool ClapMainThread::hand_over_load(std::vector<uint8_t>&& bytes) {
    if (!to_load_.put(std::move(bytes))) return false;
    load_generation_.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

void ClapMainThread::save_now() {
    good_stamp_ = stamps_.now();
    auto saved_state = save_plugin_state(instance_->plugin);
    if (!saved_state.ok()) return;
    last_good_ = std::move(saved_state.value());
    have_good_ = true;
    publish(false);
}

// Fills every empty copy with the latest state; with `replace`, older copies go first.
void ClapMainThread::publish(bool replace) {
    if (!have_good_) return;
    for (auto& slot : saved_) {
        if (replace) {
            std::vector<uint8_t> old;
            (void)slot.take(old);
        }
        if (!slot.full()) (void)slot.put(last_good_, good_generation_, good_stamp_);
    }
}

void ClapMainThread::on_gui_turn() {
    if (instance_->finished || !instance_->plugin) return;
    const uint32_t generation = load_generation_.load(std::memory_order_acquire);
    bool changed = false;
    std::vector<uint8_t> bytes;
    if (to_load_.take(bytes)) {
        auto loaded = load_plugin_state(instance_->plugin, bytes.data(), bytes.size());
        if (!loaded.ok()) {
            log::warn("[CLAP-NODE] state load of '{}' failed: {}", instance_->path, loaded.error());
        } else if (!values_ready.load(std::memory_order_acquire)) {
            refreshed_values.clear();
            for (auto& [id, v] : prefetch_param_values(instance_->params, instance_->plugin))
                if (refreshed_values.size() < refreshed_values.capacity()) refreshed_values.emplace_back(id, v);
            values_ready.store(true, std::memory_order_release);
        }
        save_requested_.store(true, std::memory_order_release);
    }
    if (save_requested_.exchange(false, std::memory_order_acq_rel)) {
        const uint32_t stamp = stamps_.now();
        auto fresh = save_plugin_state(instance_->plugin);
        if (fresh.ok()) {
            last_good_ = std::move(fresh.value());
            have_good_ = true;
            good_stamp_ = stamp;
            changed = true;
        } else if (have_good_) {
            log::warn("[CLAP-NODE] state save of '{}' failed ({}); keeping the last good state", instance_->path,
                      fresh.error());
            // The last good state is the best there will be: it answers the questions waiting.
            changed |= good_stamp_ != stamp;
            good_stamp_ = stamp;
        }
    }
    // Every load up to `generation` has been applied once nothing waits to be loaded.
    if (!to_load_.full() && good_generation_ != generation) {
        good_generation_ = generation;
        applied_generation_.store(generation, std::memory_order_release);
        changed = true;
    }
    publish(changed);
}

}  // namespace plix::plugin_hosting
