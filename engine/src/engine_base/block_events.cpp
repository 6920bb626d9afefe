#include "engine_base/block_events.hpp"

#include "base/log.hpp"

#include <algorithm>
#include <array>
#include <chrono>

namespace plix::core {

namespace {
thread_local TransportSnapshot* t_transport = nullptr;
}  // namespace

namespace {
// One counter per track below the track limit of the engine's shared tables; tracks past it share
// the last.
constexpr std::size_t dropped_counters = 256;
std::array<std::atomic<std::uint64_t>, dropped_counters>& dropped_events() {
    static std::array<std::atomic<std::uint64_t>, dropped_counters> counters{};
    return counters;
}
}  // namespace

bool add_block_event(std::vector<BlockEvent>& list, const BlockEvent& e, std::size_t track) {
    const bool end = e.velocity == 0 && e.kind != block_event_not_a_note;
    if (end ? list.size() < block_event_room : block_list_takes_start(list)) {
        list.push_back(e);
        return true;
    }
    count_dropped_block_events(track);
    return false;
}

bool queue_pending_note(std::vector<PendingNoteEvent>& pending, const PendingNoteEvent& e) {
    const bool end = e.event.velocity == 0 && e.event.kind != block_event_not_a_note;
    if (pending.size() + (end ? 0 : pending_note_end_room) < pending_note_room) {
        pending.push_back(e);
        return true;
    }
    count_dropped_block_events(static_cast<std::size_t>(e.track));
    return false;
}

bool add_block_note(std::vector<BlockEvent>& list, std::vector<ActiveNote>* held, const BlockEvent& on,
                    std::uint64_t end, std::uint64_t frames, std::size_t track, std::uint8_t end_kind,
                    std::size_t held_room) {
    // The list is ordered note-off first at one frame, so that a key struck again sounds on: an
    // end on the note's own start frame would come first and leave the key held.
    end = std::max<std::uint64_t>(end, std::uint64_t{on.offset} + 1);
    const bool here = end < frames;
    // A start is taken only below the room kept for ends, so its end here always fits.
    if (!block_list_takes_start(list) || (!here && held && held->size() >= held_room)) {
        count_dropped_block_events(track, here ? 2 : 1);
        return false;
    }
    list.push_back(on);
    if (here) list.push_back(BlockEvent{on.key, 0, end_kind, static_cast<std::uint32_t>(end), 0});
    else if (held) held->push_back(ActiveNote{on.key, end - frames});
    return true;
}

void count_dropped_block_events(std::size_t track, std::uint64_t count) {
    if (count == 0) return;
    dropped_events()[std::min(track, dropped_counters - 1)].fetch_add(count, std::memory_order_relaxed);
}

std::vector<DroppedBlockEvents> take_dropped_block_events() {
    std::vector<DroppedBlockEvents> out;
    auto& counters = dropped_events();
    for (std::size_t t = 0; t < counters.size(); ++t)
        if (counters[t].load(std::memory_order_relaxed) != 0)
            out.push_back({t, counters[t].exchange(0, std::memory_order_relaxed)});
    return out;
}

void log_dropped_block_events() {
    // A song that overflows every block would otherwise write a line every frame: one line per
    // track at most every two seconds, with all that was dropped since the last.
    using Clock = std::chrono::steady_clock;
    static Clock::time_point last{};
    const auto now = Clock::now();
    if (last != Clock::time_point{} && now - last < std::chrono::seconds(2)) return;
    const auto dropped = take_dropped_block_events();
    if (dropped.empty()) return;
    last = now;
    for (const auto& d : dropped)
        log::warn("[AudioEngine] Dropped {} MIDI events on track {}: more than {} in one block", d.count, d.track + 1,
                  block_event_room);
}

TransportSnapshot& transport_snapshot() {
    static TransportSnapshot snapshot;
    return t_transport ? *t_transport : snapshot;
}

TransportSnapshot* current_transport() noexcept { return t_transport; }

TransportScope::TransportScope(TransportSnapshot* own) noexcept : previous_(t_transport) { t_transport = own; }
TransportScope::~TransportScope() { t_transport = previous_; }

}  // namespace plix::core
