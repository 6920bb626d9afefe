#include "plugin_hosting/lv2_main_thread.hpp"

#include "base/log.hpp"
#include "plugin_hosting/lv2_gui.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace plix::plugin_hosting {

namespace {

// How long one turn waits for the audio thread to leave a block before a restore tries again on
// the next turn. A block takes a fraction of a period, so this is seldom reached.
constexpr auto gate_wait = std::chrono::milliseconds(20);

}  // namespace

Lv2MainThread::Lv2MainThread(Lv2Instance& instance, bool insert) : inst_(&instance), insert_(insert) {
    snapshot_.assign(instance.control_values.size(), 0.0f);
    restored_controls_.reserve(instance.control_inputs.size());
    auto saved = lv2::save_state(instance);
    if (saved.ok()) {
        state_.set_good(std::move(saved.value()));
        state_.publish(false);
    } else {
        log::warn("[lv2] first state save of '{}' failed: {}", instance.plugin_uri, saved.error());
    }
}

Lv2MainThread::~Lv2MainThread() {
    delete link_incoming_.exchange(nullptr);
    delete link_spent_.exchange(nullptr);
}

std::shared_ptr<Lv2MainThread> Lv2MainThread::start(Lv2Instance& instance, bool insert) {
    auto service = std::make_shared<Lv2MainThread>(instance, insert);
    // Waiting for one turn keeps an instance that lives only briefly from leaving the thread
    // still starting up when the program ends.
    if (!run_on_gui_thread([] {}, std::chrono::seconds(5)))
        log::warn("[lv2] \"shared-gui\" did not answer: state and UI requests of '{}' wait for it",
                  instance.plugin_name);
    add_service(reinterpret_cast<HostHandle>(service.get()), service);
    return service;
}

void Lv2MainThread::stop() {
    forget_host(reinterpret_cast<HostHandle>(this));
    std::lock_guard lock(mutex_);
    inst_ = nullptr;
    delete link_incoming_.exchange(nullptr, std::memory_order_acq_rel);
    delete link_spent_.exchange(nullptr, std::memory_order_acq_rel);
}

// ---- audio thread ----

bool Lv2MainThread::begin_run(Lv2Instance& inst) {
    int expected = idle;
    if (!gate_.compare_exchange_strong(expected, running, std::memory_order_acq_rel)) return false;
    if (controls_ready_.load(std::memory_order_acquire)) {
        for (const auto& c : restored_controls_)
            if (inst.is_control_input(c.port)) inst.control_values[c.port] = c.value;
        controls_ready_.store(false, std::memory_order_release);
    }
    // A new link goes in only once the one before it has been collected, so that this thread
    // frees nothing.
    if (link_incoming_.load(std::memory_order_acquire) && !link_spent_.load(std::memory_order_acquire)) {
        if (auto* link = link_incoming_.exchange(nullptr, std::memory_order_acq_rel)) {
            link_spent_.store(inst.editor.release(), std::memory_order_release);
            inst.editor.reset(link);
        }
    }
    take_snapshot(inst);
    return true;
}

void Lv2MainThread::end_run() { gate_.store(idle, std::memory_order_release); }

void Lv2MainThread::take_snapshot(const Lv2Instance& inst) {
    if (wants_.load(std::memory_order_acquire) == 0) return;
    if (snapshot_ready_.load(std::memory_order_acquire)) return;
    // Restored values not yet in place would make the copy older than the plug-in's properties.
    if (controls_ready_.load(std::memory_order_acquire)) return;
    std::copy_n(inst.control_values.begin(), std::min(snapshot_.size(), inst.control_values.size()),
                snapshot_.begin());
    snapshot_stamp_ = inst.control_changes;
    snapshot_ready_.store(true, std::memory_order_release);
}

void Lv2MainThread::request_save(const Lv2Instance& inst) {
    wants_.fetch_or(want_save, std::memory_order_acq_rel);
    take_snapshot(inst);
}

void Lv2MainThread::request_editor(const Lv2Instance& inst) {
    wants_.fetch_or(want_editor, std::memory_order_acq_rel);
    take_snapshot(inst);
}

// ---- "shared-gui" ----

void Lv2MainThread::free_spent_link() { delete link_spent_.exchange(nullptr, std::memory_order_acq_rel); }

void Lv2MainThread::open_editor(Lv2Instance& inst) {
    if (!inst.ui) {
        log::info("[lv2] '{}' has no X11 UI \u2014 use the generic parameter panel", inst.plugin_name);
        return;
    }
    auto opening = lv2::make_editor(inst, snapshot_);
    // A link the audio thread has not taken yet belongs to this thread again.
    delete link_incoming_.exchange(opening.link.release(), std::memory_order_acq_rel);
    inst.ui_requested = true;
    (void)lv2::open_ui(std::move(opening.request));
}

void Lv2MainThread::load_failed(const Lv2Instance& inst, const std::string& why) const {
    if (insert_) log::warn("[lv2-fx] state restore failed: {}", why);
    else log::warn("[lv2] state load of '{}' failed: {}", inst.plugin_uri, why);
}

bool Lv2MainThread::restore(Lv2Instance& inst) {
    const auto until = std::chrono::steady_clock::now() + gate_wait;
    int expected = idle;
    while (!gate_.compare_exchange_weak(expected, restoring, std::memory_order_acq_rel)) {
        expected = idle;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::yield();
    }
    auto st = lv2::apply_restore(inst, *pending_);
    restored_controls_.clear();
    for (const auto& c : pending_->controls)
        if (restored_controls_.size() < restored_controls_.capacity()) restored_controls_.push_back(c);
    controls_ready_.store(true, std::memory_order_release);
    gate_.store(idle, std::memory_order_release);
    if (st.ok()) {
        state_.set_good(std::move(pending_bytes_));
    } else {
        load_failed(inst, st.error());
    }
    pending_.reset();
    pending_bytes_ = {};
    return true;
}

void Lv2MainThread::on_gui_turn() {
    std::lock_guard lock(mutex_);
    if (!inst_) return;
    auto& inst = *inst_;
    free_spent_link();
    const uint32_t generation = state_.load_generation();
    bool changed = false;

    // Requests first: a save made now belongs to the state before any load this turn takes, and
    // its copies carry that state's generation.
    if (snapshot_ready_.load(std::memory_order_acquire)) {
        const uint32_t wants = wants_.exchange(0, std::memory_order_acq_rel);
        if (wants & want_save) {
            auto fresh = lv2::save_state(inst, snapshot_);
            if (fresh.ok()) {
                state_.set_good(std::move(fresh.value()), snapshot_stamp_);
                changed = true;
            } else if (insert_) {
                log::warn("[lv2-fx] state save failed, keeping the last saved state: {}", fresh.error());
            } else {
                log::warn("[lv2] state save of '{}' failed ({}); keeping the last good state", inst.plugin_uri,
                          fresh.error());
            }
            if (!fresh.ok()) changed |= state_.restamp_good(snapshot_stamp_);
        }
        if (wants & want_editor) open_editor(inst);
        snapshot_ready_.store(false, std::memory_order_release);
    }

    if (!pending_) {
        std::vector<uint8_t> bytes;
        if (state_.take_load(bytes)) {
            auto prepared = lv2::prepare_restore(inst, bytes);
            if (prepared.ok()) {
                pending_ = std::move(prepared.value());
                pending_bytes_ = std::move(bytes);
            } else {
                load_failed(inst, prepared.error());
            }
        }
    }
    if (pending_ && restore(inst)) changed = true;
    // A restore waiting for the gate has not been applied yet.
    if (!pending_ && state_.mark_applied(generation)) changed = true;
    state_.publish(changed);
}

}  // namespace plix::plugin_hosting
