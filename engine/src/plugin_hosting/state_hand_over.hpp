#pragma once
// A hosted plug-in's saved state between the audio thread and the thread that talks to the
// plug-in ("shared-gui", "vst3-gui"): loads go from the audio thread to the plug-in, copies of the
// plug-in's latest good state come back, and neither side allocates or frees on the audio thread.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace plix::plugin_hosting {

// A one-way hand-off of a byte list between two threads without allocating or freeing on the
// audio thread: the writer fills the slot only while it is empty; a reader (either side may take)
// takes it whole. Each filling carries a generation, so that a reader can refuse an outdated one.
class ByteSlot {
public:
    // Writer side (not real-time). `stamp`: see StateHandOver.
    bool put(const std::vector<uint8_t>& bytes, uint32_t generation = 0, uint32_t stamp = 0);
    bool put(std::vector<uint8_t>&& bytes, uint32_t generation = 0, uint32_t stamp = 0);
    // Reader side: moves the bytes out (the buffer goes with them) when the slot holds a filling
    // of `generation` (any when none is given) stamped at least `least_stamp`. `out` must be empty.
    bool take(std::vector<uint8_t>& out, std::optional<uint32_t> generation = std::nullopt,
              std::optional<uint32_t> least_stamp = std::nullopt);
    bool full() const { return state_.load(std::memory_order_acquire) == ready; }

private:
    static constexpr int empty = 0, ready = 1, taking = 2;
    std::atomic<int> state_{empty};
    std::vector<uint8_t> bytes_;
    uint32_t generation_ = 0;
    uint32_t stamp_ = 0;
};

// Bytes to load, handed from the audio thread to the thread that loads them. A load refused while
// another waits is parked for that thread to free, so that the audio thread frees nothing either
// way (a third within one turn is freed where it is refused).
class LoadSlot {
public:
    // Audio thread. False: refused, a load is waiting.
    bool put(std::vector<uint8_t>&& bytes);
    // Loading thread: takes the waiting load and frees a refused one. `out` must be empty.
    bool take(std::vector<uint8_t>& out);
    bool full() const { return waiting_.full(); }

private:
    ByteSlot waiting_, refused_;
};

// Every load the audio thread hands over bumps a generation; the plug-in's thread tags the copies
// of the state it saved with the generation it had applied, so that a save never answers with a
// state from before the latest load. Several copies are kept ready, so that several saves
// between two turns of the plug-in's thread are all answered.
//
// Copies are also stamped with a count of the changes the plug-in had taken when the save was
// made from it (blocks that brought or made parameter changes, or writes of control inputs), and
// a question for the state is answered only by a copy stamped at least with the count of when it
// was first asked. Without it a copy saved just before a change reached the plug-in went into the
// project while the change was what was heard. Automation that changes a parameter every block
// does not starve a save: the save made after the question answers it when it is asked again.
class StateHandOver {
public:
    // Audio thread. `changes`: the count the question is held against (by default the one
    // `note_change` keeps, with the change handed over for the next block counted in).
    bool take_saved(std::vector<uint8_t>& out) { return take_saved(out, asked_changes()); }
    bool take_saved(std::vector<uint8_t>& out, uint32_t changes);
    bool hand_over_load(std::vector<uint8_t>&& bytes);
    // Audio thread, after a block in which the plug-in took parameter changes or made its own.
    void note_change() {
        changes_.fetch_add(1, std::memory_order_acq_rel);
        coming_.store(false, std::memory_order_release);
    }
    // Audio thread: a change was handed to the node that only its next block brings to the
    // plug-in. Commands run before the block, so a save asked in the same turn would otherwise be
    // held against the count without it and answered with the state from before the change.
    void note_coming_change() { coming_.store(true, std::memory_order_release); }
    bool change_coming() const { return coming_.load(std::memory_order_acquire); }
    uint32_t asked_changes() const { return changes() + (change_coming() ? 1u : 0u); }
    // Any thread; the plug-in's thread reads it just before it saves.
    uint32_t changes() const { return changes_.load(std::memory_order_acquire); }

    // Any thread: a load handed over has not been applied yet.
    bool load_pending() const {
        return applied_generation_.load(std::memory_order_acquire) != load_generation_.load(std::memory_order_acquire);
    }

    // The plug-in's thread (or the loader thread before the node runs). A turn reads the
    // generation first, so that a load handed over during the turn waits for the next one.
    uint32_t load_generation() const { return load_generation_.load(std::memory_order_acquire); }
    bool take_load(std::vector<uint8_t>& out) { return to_load_.take(out); }
    // The plug-in's state as it is now, saved from what it had taken up to `stamp` changes
    // (without one: the stamp stays, as for a state loaded into it).
    void set_good(std::vector<uint8_t>&& bytes);
    void set_good(std::vector<uint8_t>&& bytes, uint32_t stamp);
    bool has_good() const { return have_good_; }
    // A save that failed leaves the last good state the best there will be: it answers the
    // questions held against up to `stamp`. True when that is news (the copies must be replaced).
    bool restamp_good(uint32_t stamp);
    // Every load up to `generation` has been applied once nothing waits to be loaded; true when
    // that is news (the copies must then carry the new generation).
    bool mark_applied(uint32_t generation);
    // Fills every empty copy with the latest good state; with `replace`, older copies go first.
    void publish(bool replace);

private:
    static constexpr size_t saved_copies = 4;
    std::array<ByteSlot, saved_copies> saved_;  // plug-in thread -> audio: copies of the latest state
    LoadSlot to_load_;                         // audio -> plug-in thread: bytes to load
    std::atomic<uint32_t> load_generation_{0};  // bumped by the audio thread with every load
    std::vector<uint8_t> last_good_;
    uint32_t good_generation_ = 0;
    uint32_t good_stamp_ = 0;
    std::atomic<uint32_t> applied_generation_{0};  // good_generation_ for other threads
    bool have_good_ = false;
    std::atomic<uint32_t> changes_{0};
    std::atomic<bool> coming_{false};
    // The count the open question is held against. A node's states are asked for on one thread
    // at a time; atomics only so that a question from another thread is never undefined.
    std::atomic<bool> asked_{false};
    std::atomic<uint32_t> wanted_{0};
};

}  // namespace plix::plugin_hosting
