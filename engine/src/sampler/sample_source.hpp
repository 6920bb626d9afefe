#pragma once
// The one rule for "this track plays a sample", and the address of the built-in drum synthesizer.

#include "model/sampler.hpp"
#include "model/track.hpp"

#include <optional>
#include <string_view>

namespace plix::sampler {

inline constexpr std::string_view drum_synth_uri = "builtin://zirka";

// A sampler has a sample when it names an asset or a file (a file whose load is still pending
// counts: the track is meant to play it).
inline bool has_sample(const model::SamplerData& s) { return s.source_id != 0 || !s.source_path.empty(); }
inline bool has_sample(const std::optional<model::SamplerData>& s) { return s && has_sample(*s); }
inline bool has_sample(const model::Track& t) { return has_sample(t.sampler); }
// The track plays through a built-in sampler of its own: its sampler, or a session clip's (which
// the arrangement's clips made from it play too), has a sample.
inline bool plays_sampler(const model::Track& t) {
    if (has_sample(t.sampler)) return true;
    for (const auto& c : t.clips)
        if (has_sample(c.sampler)) return true;
    return false;
}

inline bool is_drum_synth(const model::Track& t) { return t.plugin_path == drum_synth_uri; }

}  // namespace plix::sampler
