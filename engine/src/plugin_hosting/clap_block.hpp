#pragma once
// What a CLAP instance needs for one block on the audio thread, allocated once at load: the
// event lists with fixed room, the merged time-ordered list the plug-in reads, the output-event
// collector, and the hand-offs between the audio thread and "shared-gui" (state bytes, refreshed
// parameter values) that keep every main-thread call of the plug-in off the audio thread.

#include "plugin_hosting/clap_instance.hpp"

#include <array>
#include <atomic>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace plix::plugin_hosting {

inline constexpr size_t events_per_kind = 256;
inline constexpr size_t merged_events_capacity = 1024;
inline constexpr size_t output_changes_capacity = 64;

struct EventBlock {
    EventBlock();
    std::vector<clap::clap_event_note> notes;
    std::vector<clap::clap_event_note_expression> expressions;
    std::vector<clap::clap_event_param_value> params;
    std::vector<clap::clap_event_midi> midi;
    std::vector<clap::clap_event_header*> merged;

    void clear();
    // Notes, expressions, parameters, MIDI, each in input order, then stably ordered by time.
    void merge();
    // Events beyond a list's room are dropped rather than grown on the audio thread.
    template <class E>
    static void add(std::vector<E>& list, const E& e) {
        if (list.size() < list.capacity()) list.push_back(e);
    }
};

// The in_events the plug-in reads for one chunk: a run of the merged list.
struct InputEvents {
    clap::clap_input_events list{};
    std::span<clap::clap_event_header* const> run;
    InputEvents();
};

// Collects the plug-in's output events: the last touched parameter and up to 64 value changes.
struct OutputEvents {
    clap::clap_output_events list{};
    std::vector<std::pair<uint32_t, float>> changes;
    uint32_t last_id = 0;
    float last_value = 0.0f;
    uint32_t touch_count = 0;
    bool discard = false;  // the insert keeps nothing of them
    OutputEvents();
};

// A one-way hand-off of a byte list between two threads without allocating or freeing on the
// audio thread: the writer fills the slot only while it is empty; a reader (either side may take)
// takes it whole. Each filling carries a generation, so that a reader can refuse an outdated one.
class ByteSlot {
public:
    // Writer side (not real-time). `stamp`: see SaveStamps.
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

// Which kept state save may answer a question for the plug-in's state. The audio thread counts
// the blocks in which the plug-in took parameter changes or made its own; a save is stamped with
// that count as it stood just before the save, and an answer needs a stamp at least as high as
// the count when its question was first asked. Without it a copy saved just before a change
// reached the plug-in went into the project while the change was what was heard. Automation
// that changes a parameter every block does not starve a save: the save made after the question
// answers it when it is asked again.
class SaveStamps {
public:
    // Audio thread, after a block that brought or made changes.
    void note_change() { changes_.fetch_add(1, std::memory_order_acq_rel); }
    // Saving thread, just before it saves.
    uint32_t now() const { return changes_.load(std::memory_order_acquire); }
    // Asking thread: the least stamp an answer needs, fixed at the first question until one is
    // answered.
    uint32_t wanted() {
        if (!asked_.exchange(true, std::memory_order_relaxed)) wanted_.store(now(), std::memory_order_relaxed);
        return wanted_.load(std::memory_order_relaxed);
    }
    void answered() { asked_.store(false, std::memory_order_relaxed); }
    static bool fresh(uint32_t stamp, uint32_t least) { return static_cast<int32_t>(stamp - least) >= 0; }

private:
    std::atomic<uint32_t> changes_{0};
    // A node's states are asked for on one thread at a time; atomics only so that a question
    // from another thread is never undefined.
    std::atomic<bool> asked_{false};
    std::atomic<uint32_t> wanted_{0};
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

// The main-thread work of one instance, done on "shared-gui": state saves (the last good bytes
// are kept when a save fails), state loads handed over by the audio thread, and the parameter
// values read back after a load.
class ClapMainThread final : public MainThreadService {
public:
    explicit ClapMainThread(ClapInstancePtr instance);
    void on_gui_turn() override;

    // Audio thread. A state the plug-in had before the latest load is never handed out; the
    // copies are kept ready so that several saves in one turn are all answered.
    void request_save() { save_requested_.store(true, std::memory_order_release); }
    bool take_saved(std::vector<uint8_t>& out);
    bool hand_over_load(std::vector<uint8_t>&& bytes);
    // Audio thread, after a block in which the plug-in took parameter changes or made its own:
    // copies saved before it no longer answer.
    void note_change() { stamps_.note_change(); }
    // Any thread: a load handed over has not been applied yet.
    bool load_pending() const {
        return applied_generation_.load(std::memory_order_acquire) != load_generation_.load(std::memory_order_acquire);
    }

    // gui -> audio: parameter values read after a load, in parameter order.
    std::vector<std::pair<uint32_t, float>> refreshed_values;
    std::atomic<bool> values_ready{false};
    // Seeds the saved state on the loader thread, before the node exists.
    void save_now();

private:
    static constexpr size_t saved_copies = 4;
    void publish(bool replace);

    ClapInstancePtr instance_;
    std::array<ByteSlot, saved_copies> saved_;  // gui -> audio: copies of the latest state
    LoadSlot to_load_;                         // audio -> gui: bytes to load into the plug-in
    std::atomic<uint32_t> load_generation_{0};  // bumped by the audio thread with every load
    std::vector<uint8_t> last_good_;
    uint32_t good_generation_ = 0;
    SaveStamps stamps_;
    uint32_t good_stamp_ = 0;
    std::atomic<uint32_t> applied_generation_{0};  // good_generation_ for other threads
    bool have_good_ = false;
    std::atomic<bool> save_requested_{false};
};

}  // namespace plix::plugin_hosting
