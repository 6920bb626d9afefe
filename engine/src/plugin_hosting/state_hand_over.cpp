/*
 * Moves state bytes between threads through slots guarded by one atomic each, with no locks. Loads
 * go through hand_over_load to take_load; then the plug-in's thread calls mark_applied and
 * set_good, and publish copies the result into the slots that take_saved reads. Generation and
 * stamp decide whether a copy may answer.
 */
#include "plugin_hosting/state_hand_over.hpp"

#include <utility>

namespace plix::plugin_hosting {

bool ByteSlot::put(const std::vector<uint8_t>& bytes, uint32_t generation, uint32_t stamp) {
    if (state_.load(std::memory_order_acquire) != empty) return false;
    bytes_ = bytes;
    generation_ = generation;
    stamp_ = stamp;
    // Stored last with release, so a reader that sees `ready` also sees the bytes, generation and
    // stamp.
    state_.store(ready, std::memory_order_release);
    return true;
}

bool ByteSlot::put(std::vector<uint8_t>&& bytes, uint32_t generation, uint32_t stamp) {
    // A refusal comes before the move, so the caller still owns its bytes; LoadSlot::put relies on
    // that.
    if (state_.load(std::memory_order_acquire) != empty) return false;
    bytes_ = std::move(bytes);
    generation_ = generation;
    stamp_ = stamp;
    state_.store(ready, std::memory_order_release);
    return true;
}

namespace {
// Compares across wrap-around: stamp 2 against 0xFFFFFFFE differs by 4 and counts as newer.
bool at_least(uint32_t stamp, uint32_t least) { return static_cast<int32_t>(stamp - least) >= 0; }
}  // namespace

bool ByteSlot::take(std::vector<uint8_t>& out, std::optional<uint32_t> generation,
                    std::optional<uint32_t> least_stamp) {
    int expected = ready;
    // `taking` locks out a second reader, and put too, as it needs `empty`.
    if (!state_.compare_exchange_strong(expected, taking, std::memory_order_acq_rel)) return false;
    if ((generation && *generation != generation_) || (least_stamp && !at_least(stamp_, *least_stamp))) {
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
        // Freed at the end of this block, on the loading thread.
        std::vector<uint8_t> refused;
        (void)refused_.take(refused);
    }
    return waiting_.take(out);
}

bool StateHandOver::take_saved(std::vector<uint8_t>& out, uint32_t changes) {
    const uint32_t generation = load_generation_.load(std::memory_order_acquire);
    // The first ask fixes the count: asked at 5, a copy stamped 5 still answers when the count has
    // reached 7.
    if (!asked_.exchange(true, std::memory_order_relaxed)) wanted_.store(changes, std::memory_order_relaxed);
    const uint32_t least = wanted_.load(std::memory_order_relaxed);
    for (auto& slot : saved_)
        if (slot.take(out, generation, least)) {
            asked_.store(false, std::memory_order_relaxed);
            return true;
        }
    return false;
}

bool StateHandOver::hand_over_load(std::vector<uint8_t>&& bytes) {
    if (!to_load_.put(std::move(bytes))) return false;
    // Bumped after the put: the other way round, mark_applied could see the new generation with an
    // empty slot and report a load that never ran.
    load_generation_.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

void StateHandOver::set_good(std::vector<uint8_t>&& bytes) {
    last_good_ = std::move(bytes);
    have_good_ = true;
}

void StateHandOver::set_good(std::vector<uint8_t>&& bytes, uint32_t stamp) {
    set_good(std::move(bytes));
    good_stamp_ = stamp;
}

bool StateHandOver::restamp_good(uint32_t stamp) {
    if (!have_good_ || good_stamp_ == stamp) return false;
    good_stamp_ = stamp;
    return true;
}

bool StateHandOver::mark_applied(uint32_t generation) {
    if (to_load_.full() || good_generation_ == generation) return false;
    good_generation_ = generation;
    applied_generation_.store(generation, std::memory_order_release);
    return true;
}

void StateHandOver::publish(bool replace) {
    if (!have_good_) return;
    for (auto& slot : saved_) {
        if (replace) {
            std::vector<uint8_t> old;
            (void)slot.take(old);
        }
        // A slot that is just being taken refuses the put and stays for a later publish.
        if (!slot.full()) (void)slot.put(last_good_, good_generation_, good_stamp_);
    }
}

}  // namespace plix::plugin_hosting
