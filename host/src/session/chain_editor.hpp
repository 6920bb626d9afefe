#pragma once
// The chain editors: the scene chain of the project and the clip chain of a track, with their
// on/off switch, mode, global repeat, step list and, for a clip chain, the clips' follow actions.
// Each edit is one step of the song's history, handed to the document, which writes the record and
// gives the engine one copy of the whole chain per frame in which anything changed; a drag of a
// step's probability follows the pointer and is one step at its release.

#include "model/chains.hpp"
#include "model/clip.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace plix::app {
struct SessionContext;
}

namespace plix::session::chain_settings {

inline constexpr std::size_t max_steps = 32;

// The step before and after `step` in the walk index 0 .. count-1, Random, RandomFrom, Rest.
model::ClipChainStep clip_step_predecessor(const model::ClipChainStep& step, std::uint64_t count);
model::ClipChainStep clip_step_successor(const model::ClipChainStep& step, std::uint64_t count);
model::SceneChainStep scene_step_predecessor(const model::SceneChainStep& step, std::uint64_t count);
model::SceneChainStep scene_step_successor(const model::SceneChainStep& step, std::uint64_t count);

// A candidate slot of a random-from step after a primary or a secondary click.
std::optional<std::uint64_t> slot_after_click(std::optional<std::uint64_t> slot, std::uint64_t count);
std::optional<std::uint64_t> slot_after_secondary_click(std::optional<std::uint64_t> slot);

// A per-step repeat after a click: 0 (the global repeat), 1 .. 16, then 0 again.
std::uint8_t repeat_after_click(std::uint8_t value);

// The editor panel of the open chain (the content of the chain editor window).
void chain_settings_panel(app::SessionContext& app);

// One clip's follow-action choices.
void clip_follow_action_row(app::SessionContext& app, std::size_t track, std::size_t clip);

}  // namespace plix::session::chain_settings
