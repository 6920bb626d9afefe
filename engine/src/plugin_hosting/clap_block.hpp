#pragma once
// What a CLAP instance needs for one block on the audio thread, allocated once at load: the
// event lists with fixed room, the merged time-ordered list the plug-in reads, the output-event
// collector, and the hand-offs between the audio thread and "shared-gui" (state bytes, refreshed
// parameter values) that keep every main-thread call of the plug-in off the audio thread.

#include "plugin_hosting/clap_instance.hpp"
#include "plugin_hosting/state_hand_over.hpp"

#include <atomic>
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
    bool take_saved(std::vector<uint8_t>& out) { return state_.take_saved(out); }
    bool hand_over_load(std::vector<uint8_t>&& bytes) { return state_.hand_over_load(std::move(bytes)); }
    // Audio thread, after a block in which the plug-in took parameter changes or made its own:
    // copies saved before it no longer answer.
    void note_change() { state_.note_change(); }
    // Audio thread: a change handed over that only the next block brings the plug-in.
    void note_coming_change() { state_.note_coming_change(); }
    bool change_coming() const { return state_.change_coming(); }
    // Any thread: a load handed over has not been applied yet.
    bool load_pending() const { return state_.load_pending(); }

    // gui -> audio: parameter values read after a load, in parameter order.
    std::vector<std::pair<uint32_t, float>> refreshed_values;
    std::atomic<bool> values_ready{false};
    // Seeds the saved state on the loader thread, before the node exists.
    void save_now();

private:
    ClapInstancePtr instance_;
    StateHandOver state_;
    std::atomic<bool> save_requested_{false};
    bool refresh_owed_ = false;  // a load was applied whose values are not read yet
};

}  // namespace plix::plugin_hosting
