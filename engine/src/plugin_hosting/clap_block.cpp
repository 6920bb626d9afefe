/*
 * Gathers one block's events into a time-ordered list, serves them to the plug-in through C
 * callbacks, and does the plug-in's state work on the gui side. The four event lists are filled
 * first, then merge() collects pointers into them, and in_size and in_get reach a run of those
 * pointers through ctx. Output travels the other way, through out_push into OutputEvents. A gui
 * turn applies a load, then reads parameter values, then saves, so a save in the same turn comes
 * after the load.
 */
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
    // Ignored events still report success to the plug-in. The space is checked first because type
    // numbers have meaning only within their own event space.
    if (out->discard || !e || e->space_id != clap::core_event_space_id) return true;
    if (e->type == clap::EVENT_PARAM_GESTURE_BEGIN) {
        out->last_id = reinterpret_cast<const clap::clap_event_param_gesture*>(e)->param_id;
        ++out->touch_count;
    } else if (e->type == clap::EVENT_PARAM_VALUE) {
        const auto* v = reinterpret_cast<const clap::clap_event_param_value*>(e);
        out->last_id = v->param_id;
        out->last_value = static_cast<float>(v->value);
        ++out->touch_count;
        // When the list is full only this entry is lost; last_id, last_value and touch_count above
        // have already been updated.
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
    // The pointers lead into the four lists, so they hold only until those are cleared. Four lists
    // of 256 fill at most the 1024 reserved slots.
    merged.clear();
    for (auto& e : notes) merged.push_back(&e.header);
    for (auto& e : expressions) merged.push_back(&e.header);
    for (auto& e : params) merged.push_back(&e.header);
    for (auto& e : midi) merged.push_back(&e.header);
    // Insertion sort: stable, allocation-free, and near linear for lists that are mostly in order.
    for (size_t i = 1; i < merged.size(); ++i) {
        auto* e = merged[i];
        size_t j = i;
        // The strict comparison keeps equal times in order: with times 0, 64, 0 the last event
        // moves before 64 and stops behind the first 0.
        while (j > 0 && merged[j - 1]->time > e->time) {
            merged[j] = merged[j - 1];
            --j;
        }
        merged[j] = e;
    }
}

InputEvents::InputEvents() {
    // The callbacks find their object through this address, so the object must stay where it was
    // constructed.
    list.ctx = this;
    list.size = in_size;
    list.get = in_get;
}

OutputEvents::OutputEvents() {
    list.ctx = this;
    list.try_push = out_push;
    changes.reserve(output_changes_capacity);
}

ClapMainThread::ClapMainThread(ClapInstancePtr instance) : instance_(std::move(instance)) {
    if (instance_->params && instance_->params->count) refreshed_values.reserve(instance_->params->count(instance_->plugin));
}

void ClapMainThread::save_now() {
    // Taken before the save, so a change noted while the plug-in is saving is not counted as part
    // of these bytes.
    const uint32_t stamp = state_.changes();
    auto saved_state = save_plugin_state(instance_->plugin);
    if (!saved_state.ok()) return;
    state_.set_good(std::move(saved_state.value()), stamp);
    state_.publish(false);
}

void ClapMainThread::on_gui_turn() {
    if (instance_->finished || !instance_->plugin) return;
    // Read before the take, so mark_applied below does not cover a load handed over later.
    const uint32_t generation = state_.load_generation();
    bool changed = false;
    std::vector<uint8_t> bytes;
    if (state_.take_load(bytes)) {
        auto loaded = load_plugin_state(instance_->plugin, bytes.data(), bytes.size());
        if (!loaded.ok()) log::warn("[CLAP-NODE] state load of '{}' failed: {}", instance_->path, loaded.error());
        else refresh_owed_ = true;
        // Set after a failed load too; the exchange further down picks it up in this same turn.
        save_requested_.store(true, std::memory_order_release);
    }
    // Values the audio side has not taken yet (no block ran since the last load) are not
    // overwritten under it: the read waits for a turn after it took them.
    if (refresh_owed_ && !values_ready.load(std::memory_order_acquire)) {
        refreshed_values.clear();
        for (auto& [id, v] : prefetch_param_values(instance_->params, instance_->plugin))
            if (refreshed_values.size() < refreshed_values.capacity()) refreshed_values.emplace_back(id, v);
        refresh_owed_ = false;
        // The release store comes after the vector is filled, so a thread that acquires the flag
        // sees complete values.
        values_ready.store(true, std::memory_order_release);
    }
    // Clearing the request before saving keeps one that arrives during the save for the next turn.
    if (save_requested_.exchange(false, std::memory_order_acq_rel)) {
        const uint32_t stamp = state_.changes();
        auto fresh = save_plugin_state(instance_->plugin);
        if (fresh.ok()) {
            state_.set_good(std::move(fresh.value()), stamp);
            changed = true;
        } else if (state_.has_good()) {
            log::warn("[CLAP-NODE] state save of '{}' failed ({}); keeping the last good state", instance_->path,
                      fresh.error());
            changed |= state_.restamp_good(stamp);
        }
    }
    if (state_.mark_applied(generation)) changed = true;
    state_.publish(changed);
}

}  // namespace plix::plugin_hosting
