#pragma once
// What the drum synthesizer's flows do with the songs they saved: render one offline (see
// song_render.hpp), and make the kit's chance steps certain so that two renders of one song can
// be compared sample for sample.

#include "flow_run.hpp"
#include "song_render.hpp"
#include "wav_file.hpp"

#include "project_io/project_file.hpp"
#include "synths/zirka/randomiser.hpp"
#include "synths/zirka/storage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace plix::flows {

// The drum synthesizer draws its chance steps (probability, coin conditions, random ratchet
// velocities) from a generator each new instance seeds afresh, so an offline render of a song with
// such steps differs from the last one. The saved kit with those steps made certain, so renders of
// one song can be compared sample for sample; its pattern as saved, to compare those steps.
struct CertainKit {
    model::Project song;
    zirkan::Pattern pattern;
};

inline CertainKit made_certain(model::Project song) {
    CertainKit out;
    auto& state = song.tracks.at(0).plugin_state;
    EXPECT_TRUE(state);
    if (!state) return out;
    auto kit = synths::zirka::decode_state(*state);
    EXPECT_TRUE(kit) << (kit ? "" : kit.error());
    if (!kit) return out;
    out.pattern = kit->pattern;
    const auto certain = [](zirkan::Pattern& p) {
        for (auto& channel : p.channels)
            for (auto& step : channel.steps) {
                step.probability = 1.0f;
                if (step.condition.kind == zirkan::ConditionKind::Coin) step.condition = {};
                if (step.ratchet_velocity_curve == 3) step.ratchet_velocity_curve = 0;
            }
    };
    certain(kit->pattern);
    for (auto& [slot, p] : kit->clip_patterns) certain(p);
    state = synths::zirka::encode_state(*kit);
    out.song = std::move(song);
    return out;
}

// The song with its drum kit replaced by one drawn as a new instance draws it, from a fixed seed;
// the pattern and all else as saved. A new track's kit is drawn afresh each time, and some draws
// have tails that move all along, which an onset detector hears as onsets between the hits: where
// the steps fall is checked on the saved steps played by one known kit.
inline model::Project with_known_kit(model::Project song, std::uint64_t seed) {
    auto& state = song.tracks.at(0).plugin_state;
    EXPECT_TRUE(state);
    if (!state) return song;
    auto kit = synths::zirka::decode_state(*state);
    EXPECT_TRUE(kit) << (kit ? "" : kit.error());
    if (!kit) return song;
    synths::zirka::DrumRng rng(seed);
    for (std::size_t c = 0; c < kit->patches.size(); ++c) {
        kit->patches[c] = synths::zirka::DrumPatch::make_default();
        synths::zirka::randomise_sound(kit->patches[c], static_cast<std::uint8_t>(c), 1, rng);
    }
    kit->patches_b = kit->patches;
    state = synths::zirka::encode_state(*kit);
    return song;
}

// The largest sample difference of two renders; infinite when their lengths differ.
inline float largest_difference(const std::vector<float>& a, const std::vector<float>& b) {
    float m = a.size() == b.size() ? 0.0f : INFINITY;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

}  // namespace plix::flows
