#pragma once
// Small steps the command handlers share: reaching a track's instrument and the concrete mix bus,
// answering without waiting, and keeping index-named lists within fixed bounds.

#include "commands/engine_context.hpp"
#include "mixbus/mix_bus.hpp"

#include <cstddef>
#include <optional>
#include <utility>

namespace plix::commands {

// The instrument of track `track` in the instrument table, or null. The project's track list is
// not consulted: the mapping alone decides.
inline nodes::InstrumentNode* track_instrument(EngineContext& ctx, uint64_t track) {
    if (track >= ctx.track_node_index.size()) return nullptr;
    const uint32_t slot = ctx.track_node_index[track];
    return slot < ctx.rt_pool.node_count() ? ctx.rt_pool.node(slot) : nullptr;
}

// The row of the track with this identity, or the number of tracks when there is none.
inline std::size_t track_row(const EngineContext& ctx, const Uuid& id) {
    const auto& tracks = ctx.project.tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == id) return i;
    return tracks.size();
}

// The engine's mix bus when it is the full one (tests may run a simpler stage), else null.
inline mixbus::MixBus* full_mix_bus(EngineContext& ctx) { return dynamic_cast<mixbus::MixBus*>(ctx.mix_bus); }

// Answers on a channel reply without ever waiting. A refused answer (a full channel or a gone
// asker) comes back into `answer`, which lives in the message, so that it leaves with the spent
// message for the garbage-collection thread instead of being freed here. The audio thread never
// blocks on a reply.
template <class T>
bool reply_now(rt::Sender<T>& reply, T& answer) {
    auto refused = reply.try_send(std::move(answer));
    if (!refused) return true;
    answer = std::move(refused->value);
    return false;
}
// A one-shot reply keeps a refused answer with its channel, which goes with the message.
template <class T>
bool reply_now(rt::ReplySender<T>& reply, T value) {
    return reply.send(std::move(value));
}

// The old value leaves with the message (and so reaches the garbage-collection thread); the
// engine keeps the new one.
template <class T>
void exchange_into(T& engine_value, T& payload_value) {
    using std::swap;
    swap(engine_value, payload_value);
}

// Indices that name a position in a list the command may grow (clip slots, scenes, send rows,
// live-note lists, sequenced MIDI rows) stay below these bounds whatever the user interface sends.
inline constexpr size_t max_send_columns = 64;
inline constexpr size_t max_sequenced_midi_slots = 64;
inline constexpr size_t max_sequenced_midi_rows = 32;

}  // namespace plix::commands
