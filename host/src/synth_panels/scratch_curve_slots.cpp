/*
 * Keeps one editable gesture curve per track and bank slot in the UI's persisted memory and sends
 * whole curves to the engine. Storing and sending are separate steps: a changed working copy is
 * not heard until one of the send functions has passed it on, and sending leaves the stored copy
 * untouched.
 */
#include "synth_panels/scratch_curve_slots.hpp"

#include "commands/engine_command.hpp"
#include "synths/scratch_deck/curve.hpp"
#include "synths/scratch_deck/scratch_deck.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace plix::synths::curve_editor {

// A slot number past the end of the factory bank gets the default curve.
model::ScratchCurveSpec factory_curve(std::uint8_t slot) {
    auto gestures = scratch_deck::factory_gestures();
    if (slot >= gestures.size()) return model::ScratchCurveSpec::make_default();
    return std::move(gestures[slot]);
}

ImGuiID working_copy_id(std::uint64_t track, std::uint8_t slot) {
    return ui::memory_id(fmt::format("scratch_curve_editor/{}/{}", track, slot));
}

// The first call for a slot creates the entry from its factory gesture; later calls return that
// same entry, edits included.
model::ScratchCurveSpec& working_copy(ui::AppMemory& memory, std::uint64_t track, std::uint8_t slot) {
    return memory.persisted_or<model::ScratchCurveSpec>(working_copy_id(track, slot),
                                                        [slot] { return factory_curve(slot); });
}

void store_working_copy(ui::AppMemory& memory, std::uint64_t track, std::uint8_t slot, model::ScratchCurveSpec curve) {
    memory.insert_persisted(working_copy_id(track, slot), std::move(curve));
}

// Asks without creating, unlike working_copy, so a slot that was never touched still reads as
// absent.
bool has_working_copy(ui::AppMemory& memory, std::uint64_t track, std::uint8_t slot) {
    return memory.get_persisted<model::ScratchCurveSpec>(working_copy_id(track, slot)) != nullptr;
}

namespace {

commands::EngineCommand curve_command(std::uint64_t track, std::uint8_t slot, const model::ScratchCurveSpec& curve) {
    // Compiled here, off the audio thread; the deck swaps it in as it is.
    return commands::EngineCommand(commands::cmd::SetScratchDeckGesture{scratch_deck::make_gesture_change(slot, curve), track});
}

}  // namespace

// True when the command was accepted: try_send hands back a value that tests true on refusal,
// hence the negation.
bool send_curve(commands::CommandSender& command_tx, std::uint64_t track, std::uint8_t slot,
                const model::ScratchCurveSpec& curve) {
    return !command_tx.try_send(curve_command(track, slot, curve));
}

// Same result as send_curve, but the caller may be held up for as long as 250 ms.
bool send_curve_waiting(commands::CommandSender& command_tx, std::uint64_t track, std::uint8_t slot,
                        const model::ScratchCurveSpec& curve) {
    return !command_tx.send_waiting(curve_command(track, slot, curve), std::chrono::milliseconds(250));
}

}  // namespace plix::synths::curve_editor
