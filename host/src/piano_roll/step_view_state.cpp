/*
 * Keeps a pattern's view state in the shared UI memory. Both functions build the record's id
 * through state_id, so a read finds what a write with the same key, track, clip and pad stored.
 */
#include "piano_roll/step_view_state.hpp"

#include "ui/context.hpp"

#include <fmt/core.h>

namespace plix::piano_roll::step_seq_view {

namespace {

ImGuiID state_id(std::string_view key, const Uuid& track, std::uint64_t clip, std::optional<std::uint64_t> pad) {
    const std::string t = track.to_string();
    // A pad adds a fourth part to the text, so clip 3 (key/track/3) and its pad 0 (key/track/3/0)
    // get separate records.
    return ui::memory_id(pad ? fmt::format("{}/{}/{}/{}", key, t, clip, *pad) : fmt::format("{}/{}/{}", key, t, clip));
}

}  // namespace

SeqUiState read_seq_ui_state(std::string_view key, const Uuid& track, std::uint64_t clip, std::optional<std::uint64_t> pad) {
    if (const auto* s = ui::memory().get_persisted<SeqUiState>(state_id(key, track, clip, pad))) return *s;
    return {};
}

void write_seq_ui_state(const SeqUiState& state, std::string_view key, const Uuid& track, std::uint64_t clip,
                        std::optional<std::uint64_t> pad) {
    ui::memory().insert_persisted(state_id(key, track, clip, pad), state);
}

}  // namespace plix::piano_roll::step_seq_view
