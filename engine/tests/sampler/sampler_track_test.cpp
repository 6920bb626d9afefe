// The sampler on a track, played by the engine's sequencer and heard at the engine's output.
#include "../support/sequencing_fixture.hpp"

#include "model/track.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace plix::sampler {
namespace {

// (right - left) / (right + left) of the summed output levels of a one-note sampler track.
double balance_of(float pan, uint8_t unison_voices) {
    test::SequencingEngine e(512, 0, 0);
    const uint32_t dc = e.add_asset(std::vector<float>(2 * 48000, 0.25f));
    auto track = model::Track::make_default();
    track.sampler = model::SamplerData::make_default();
    track.sampler->source_id = dc;
    track.sampler->pan = pan;
    track.sampler->unison.voices = unison_voices;
    model::ArrangementClip clip;
    clip.clip_type = model::ArrangementClipType::Midi;
    clip.length.samples = 48000;
    clip.midi_notes.push_back(test::note_at(0, 1, 60));
    track.arrangement.clips.push_back(clip);
    e.add_track(track);
    e.play();
    const auto out = e.render(8, 512);
    double left = 0, right = 0;
    for (size_t f = 1024; f < 4096; ++f) {  // past the attack
        left += std::fabs(out[2 * f]);
        right += std::fabs(out[2 * f + 1]);
    }
    EXPECT_GT(left + right, 100.0) << "the note sounds";
    return (right - left) / (right + left);
}

TEST(SamplerTrack, UnisonKeepsTheBalanceTheSamplersPanGives) {
    for (const float pan : {0.5f, -0.7f, 0.2f}) {
        SCOPED_TRACE(pan);
        const double plain = balance_of(pan, 1);
        EXPECT_NEAR(plain, std::tan(pan * M_PI / 4), 0.01) << "equal-power pan";
        for (const uint8_t voices : {2, 4, 7}) EXPECT_NEAR(balance_of(pan, voices), plain, 0.01) << int{voices} << " voices";
    }
}

}  // namespace
}  // namespace plix::sampler
