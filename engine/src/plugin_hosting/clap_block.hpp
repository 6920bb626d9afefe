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
    // Writer side (not real-time).
    bool put(const std::vector<uint8_t>& bytes, uint32_t generation = 0);
    bool put(std::vector<uint8_t>&& bytes, uint32_t generation = 0);
    // Reader side: moves the bytes out (the buffer goes with them) when the slot holds a filling
    // of `generation` (any when none is given). `out` must be empty.
    bool take(std::vector<uint8_t>& out, std::optional<uint32_t> generation = std::nullopt);
    bool full() const { return state_.load(std::memory_order_acquire) == ready; }

private:
    static constexpr int empty = 0, ready = 1, taking = 2;
    std::atomic<int> state_{empty};
    std::vector<uint8_t> bytes_;
    uint32_t generation_ = 0;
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
    std::atomic<uint32_t> applied_generation_{0};  // good_generation_ for other threads
    bool have_good_ = false;
    std::atomic<bool> save_requested_{false};
};

}  // namespace plix::plugin_hosting
