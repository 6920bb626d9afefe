#include "document/scratch_curve_slots.hpp"

#include "commands/engine_command.hpp"
#include "synths/scratch_deck/curve.hpp"
#include "synths/scratch_deck/scratch_deck.hpp"
#include "synths/scratch_deck/state.hpp"
#include "base/log.hpp"
#include "ui/track_memory.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <chrono>
#include <utility>

namespace plix::synths::curve_editor {

model::ScratchCurveSpec factory_curve(std::uint8_t slot) {
    auto gestures = scratch_deck::factory_gestures();
    if (slot >= gestures.size()) return model::ScratchCurveSpec::make_default();
    return std::move(gestures[slot]);
}

namespace {

struct TrackCurves {
    std::array<std::optional<model::ScratchCurveSpec>, slot_count> slots;
    bool seeded = false;
};
using EditorCurves = std::map<std::uint64_t, TrackCurves>;

ImGuiID curves_id() { return ui::memory_id("scratch_curve_editor"); }

void forget_tracks(ui::AppMemory& memory) { memory.remove<EditorCurves>(curves_id()); }

void renumber_tracks(ui::AppMemory& memory, const ui::TrackRenumbering& to) {
    auto* curves = memory.get_persisted<EditorCurves>(curves_id());
    if (!curves) return;
    EditorCurves moved;
    for (auto& [track, entry] : *curves)
        if (const auto now = to(static_cast<std::size_t>(track))) moved[*now] = std::move(entry);
    *curves = std::move(moved);
}

EditorCurves& editor_curves(ui::AppMemory& memory) {
    if (auto* curves = memory.get_persisted<EditorCurves>(curves_id())) return *curves;
    ui::register_track_memory(memory, "scratch_curve_editor", {forget_tracks, renumber_tracks});
    return memory.persisted_or<EditorCurves>(curves_id(), [] { return EditorCurves{}; });
}

}  // namespace

model::ScratchCurveSpec& working_copy(ui::AppMemory& memory, std::uint64_t track, std::uint8_t slot) {
    auto& entry = editor_curves(memory)[track].slots[std::min<std::size_t>(slot, slot_count - 1)];
    if (!entry) entry = factory_curve(slot);
    return *entry;
}

void store_working_copy(ui::AppMemory& memory, std::uint64_t track, std::uint8_t slot, model::ScratchCurveSpec curve) {
    editor_curves(memory)[track].slots[std::min<std::size_t>(slot, slot_count - 1)] = std::move(curve);
}

bool has_working_copy(ui::AppMemory& memory, std::uint64_t track, std::uint8_t slot) {
    auto* curves = memory.get_persisted<EditorCurves>(curves_id());
    if (!curves) return false;
    auto it = curves->find(track);
    return it != curves->end() && slot < slot_count && it->second.slots[slot].has_value();
}

void seed_working_copies(ui::AppMemory& memory, std::uint64_t track, std::span<const std::uint8_t> saved_state) {
    TrackCurves& entry = editor_curves(memory)[track];
    if (entry.seeded) return;
    entry.seeded = true;
    if (saved_state.empty()) return;
    auto state = scratch_deck::decode_state(saved_state);
    if (!state) {
        log::warn("scratch deck of track {}: its saved curves do not read ({}); the slots show their factory gestures",
                  track, state.error());
        return;
    }
    for (std::size_t i = 0; i < slot_count; ++i)
        if (!entry.slots[i] && state->slots[i]) entry.slots[i] = std::move(*state->slots[i]);
}

namespace {

commands::EngineCommand curve_command(std::uint64_t track, std::uint8_t slot, const model::ScratchCurveSpec& curve) {
    // Compiled here, off the audio thread; the deck swaps it in as it is.
    return commands::EngineCommand(commands::cmd::SetScratchDeckGesture{scratch_deck::make_gesture_change(slot, curve), track});
}

}  // namespace

bool send_curve(commands::CommandSender& command_tx, std::uint64_t track, std::uint8_t slot,
                const model::ScratchCurveSpec& curve) {
    return !command_tx.try_send(curve_command(track, slot, curve));
}

bool send_curve_waiting(commands::CommandSender& command_tx, std::uint64_t track, std::uint8_t slot,
                        const model::ScratchCurveSpec& curve) {
    return !command_tx.send_waiting(curve_command(track, slot, curve), std::chrono::milliseconds(250));
}

}  // namespace plix::synths::curve_editor
