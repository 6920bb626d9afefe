/*
 * Keeps the editable curves of each track's slots and sends them to the engine. A slot fills from
 * whichever comes first: a stored curve, the saved state, or the factory gesture made when the
 * slot is first asked for. Seeding therefore has to run before a slot is read, or the factory
 * gesture takes the saved curve's place.
 */
#include "document/scratch_curve_slots.hpp"

#include "commands/engine_command.hpp"
#include "synths/scratch_deck/curve.hpp"
#include "synths/scratch_deck/scratch_deck.hpp"
#include "synths/scratch_deck/state.hpp"
#include "base/log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <chrono>
#include <utility>

namespace plix::document {

model::ScratchCurveSpec factory_curve(std::uint8_t slot) {
    auto gestures = synths::scratch_deck::factory_gestures();
    if (slot >= gestures.size()) return model::ScratchCurveSpec::make_default();
    return std::move(gestures[slot]);
}

model::ScratchCurveSpec& working_copy(WorkingCopies& copies, const Uuid& track, std::uint8_t slot) {
    // A slot above 11 is clamped to the last entry, so 15 and 11 share one copy. The returned
    // reference points into the store, and edits through it change the kept curve.
    auto& entry = copies.of(track).slots[std::min<std::size_t>(slot, slot_count - 1)];
    if (!entry) entry = factory_curve(slot);
    return *entry;
}

void store_working_copy(WorkingCopies& copies, const Uuid& track, std::uint8_t slot, model::ScratchCurveSpec curve) {
    copies.of(track).slots[std::min<std::size_t>(slot, slot_count - 1)] = std::move(curve);
}

bool has_working_copy(const WorkingCopies& copies, const Uuid& track, std::uint8_t slot) {
    const TrackCurves* curves = copies.find(track);
    return curves != nullptr && slot < slot_count && curves->slots[slot].has_value();
}

void seed_working_copies(WorkingCopies& copies, const Uuid& track, std::span<const std::uint8_t> saved_state) {
    TrackCurves& entry = copies.of(track);
    if (entry.seeded) return;
    // Set before decoding, so an empty or unreadable state also counts as read and is not tried
    // again on later calls.
    entry.seeded = true;
    if (saved_state.empty()) return;
    auto state = synths::scratch_deck::decode_state(saved_state);
    if (!state) {
        log::warn("scratch deck of track {}: its saved curves do not read ({}); the slots show their factory gestures",
                  track.to_string(), state.error());
        return;
    }
    // A slot the state leaves empty stays empty here; working_copy fills it later.
    for (std::size_t i = 0; i < slot_count; ++i)
        if (!entry.slots[i] && state->slots[i]) entry.slots[i] = std::move(*state->slots[i]);
}

namespace {

commands::EngineCommand curve_command(std::uint64_t track, std::uint8_t slot, const model::ScratchCurveSpec& curve) {
    // Compiled here, off the audio thread; the deck swaps it in as it is.
    return commands::EngineCommand(commands::cmd::SetScratchDeckGesture{synths::scratch_deck::make_gesture_change(slot, curve), track});
}

}  // namespace

bool send_curve(commands::CommandSender& command_tx, std::uint64_t track, std::uint8_t slot,
                const model::ScratchCurveSpec& curve) {
    // The channel's result tests true when the command was not taken, hence the negation.
    return !command_tx.try_send(curve_command(track, slot, curve));
}

bool send_curve_waiting(commands::CommandSender& command_tx, std::uint64_t track, std::uint8_t slot,
                        const model::ScratchCurveSpec& curve) {
    // The caller may be held up for as long as 250 ms.
    return !command_tx.send_waiting(curve_command(track, slot, curve), std::chrono::milliseconds(250));
}

}  // namespace plix::document
