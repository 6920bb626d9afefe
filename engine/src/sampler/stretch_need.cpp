/*
 * Counts the stretch streams that one track or a whole project calls for, holding both counts to
 * the caller's limit.
 */
#include "sampler/stretch_need.hpp"

#include "sampler/sample_source.hpp"
#include "sampler/sampler.hpp"

#include <algorithm>

namespace plix::sampler {

namespace {

// A looped clip, one without markers and one in Repitch mode get no stream.
bool warped(const model::ArrangementClip& c) {
    return c.loop_length == 0 && !c.warp_markers.empty() && c.warp_mode != model::WarpMode::Repitch;
}

}  // namespace

core::StretchCounts stretch_need(const model::Track& t, core::StretchCounts limit) {
    core::StretchCounts need;
    for (const auto& c : t.arrangement.clips)
        if (warped(c)) ++need.clip;
    if (plays_sampler(t)) need.sampler = sampler_voice_slots;
    return {std::min(need.clip, limit.clip), std::min(need.sampler, limit.sampler)};
}

core::StretchCounts stretch_need(const model::Project& project, core::StretchCounts limit) {
    core::StretchCounts need;
    for (const auto& t : project.tracks) {
        const auto n = stretch_need(t, limit);
        need.clip = std::min(limit.clip, need.clip + n.clip);
        need.sampler = std::min(limit.sampler, need.sampler + n.sampler);
        // Once both counts stand at the limit, no later track can change them.
        if (need.clip == limit.clip && need.sampler == limit.sampler) break;
    }
    return need;
}

}  // namespace plix::sampler
