#pragma once
// Copies of session clips' sampler settings, made off the audio thread and kept per track, so
// that a clip change on the audio thread swaps a copy in instead of copying there (the settings
// hold strings and lists: a copy allocates).

#include "model/sampler.hpp"
#include "model/track.hpp"
#include "rt/garbage.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace plix::core {

struct PreparedSampler {
    std::optional<uint64_t> slot;  // none: a free entry
    std::unique_ptr<model::SamplerData> settings;
};
inline constexpr size_t prepared_samplers_per_track = 8;
// A track's copies: a fixed few that every track has, and room for the copies of a track with
// more sampled clips, reserved by the sender that prepared them.
struct PreparedSamplers {
    std::array<PreparedSampler, prepared_samplers_per_track> fixed;
    std::vector<PreparedSampler> more;
};

// Audio thread. Puts `entry` into the list in place of the entry of the same slot, else into a
// free entry (the reserved room included), else in place of the oldest of the fixed entries;
// what it displaces goes to the collector.
void file_prepared(PreparedSamplers& list, PreparedSampler entry, rt::GarbageSender& gc);

// Audio thread. Every entry of the list goes to the collector.
void clear_prepared(PreparedSamplers& list, rt::GarbageSender& gc);

// Audio thread. Track `t` takes the settings of its clip `slot` (the caller has checked that the
// clip carries a sample): equal settings need nothing; a prepared copy that still equals them is
// swapped in; without one (a clip no command prepared, or `list` null) they are copied here. What
// the track held, while it still equals the settings of clip `previous`, stays in the list as that
// clip's prepared copy.
void take_clip_sampler(model::Track& t, uint64_t slot, std::optional<uint64_t> previous, PreparedSamplers* list,
                       rt::GarbageSender& gc);

}  // namespace plix::core
