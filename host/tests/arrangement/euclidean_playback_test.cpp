// Euclidean clips converted to notes against the same clips played by the session: with the
// launch's seed the notes converted are the notes played, for a table of rhythms with
// probabilities, conditions, ratchets, modulation, morphing and humanize.

#include "app/update_logic/note_generators.hpp"
#include "model/clip.hpp"
#include "../support/played_events.hpp"
#include "sequencing/session/euclidean_clip.hpp"
#include "sequencing/session/piano_roll.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace plix::app::note_generators {
namespace {

constexpr double spb = 4800.0;  // a sixteenth is 1200 frames

using test::Played;
using Lists = test::PlayedLists;

sequencing::ClipWindow whole(double beats) { return test::whole_clip(beats, spb); }

Played play_clip(const model::EuclideanSequencerData& d, double beats, std::uint64_t seed) {
    const auto groove = model::GrooveTemplate::make_default();
    WyRand thread_rng(1);
    Lists l;
    sequencing::render_euclidean_clip(d, whole(beats), sequencing::GeneratorContext{groove, thread_rng, seed, 0}, l.out());
    return l.played();
}

Played play_notes(std::vector<model::Note> notes, double beats) { return test::play_notes(std::move(notes), beats, spb); }

// Every channel silent but those a case sets up; swing off.
model::EuclideanSequencerData silent() {
    auto d = model::EuclideanSequencerData::make_default();
    for (auto& ch : d.channels) ch.pulses = 0, ch.mute = false, ch.solo = false, ch.choke_group = 0;
    d.swing = 50;
    d.mod_matrix.clear();
    return d;
}

model::EuclideanChannelState& rhythm(model::EuclideanSequencerData& d, std::size_t c, std::uint64_t steps,
                                     std::uint64_t pulses, std::uint64_t offset, std::uint8_t key) {
    auto& ch = d.channels[c];
    ch.steps = steps, ch.pulses = pulses, ch.offset = offset, ch.target_note = key;
    return ch;
}

// What an instrument hears of a played list: each note from its note-on to the next note-off or
// note-on of its key (a note-off with nothing sounding ends nothing), and the notes still held at
// the end. A choke sends note-offs to every channel of its group whether it sounds or not, and
// the cut note's own note-off still follows; the notes are what counts.
struct Heard {
    std::vector<std::tuple<std::uint8_t, std::uint32_t, std::uint32_t, std::uint8_t>> ended;  // key, on, off, velocity
    std::vector<std::tuple<std::uint8_t, std::uint32_t, std::uint8_t>> sounding;             // key, on, velocity
    std::vector<std::pair<std::uint8_t, std::uint64_t>> held;
    bool operator==(const Heard&) const = default;
};

Heard heard(const Played& p) {
    Heard h;
    std::map<std::uint8_t, std::pair<std::uint32_t, std::uint8_t>> on;
    for (const auto& [frame, key, velocity] : p.events) {  // in frame order, note-offs first
        if (auto it = on.find(key); it != on.end()) {
            h.ended.emplace_back(key, it->second.first, frame, it->second.second);
            on.erase(it);
        }
        if (velocity != 0) on[key] = {frame, velocity};
    }
    for (const auto& [key, note] : on) h.sounding.emplace_back(key, note.first, note.second);
    h.held = p.held;
    std::sort(h.ended.begin(), h.ended.end());
    return h;
}

// The first note of `a` that `b` does not have, allowing a note-off one frame away: a cut note's
// length is whole frames from its own start, which may fall a frame short of the frame of the
// choking note's beat. Empty when they agree.
std::string heard_difference(const Heard& a, const Heard& b) {
    if (a.sounding != b.sounding || a.held != b.held) return "the notes sounding at the end";
    if (a.ended.size() != b.ended.size())
        return fmt::format("{} notes against {}", a.ended.size(), b.ended.size());
    for (std::size_t i = 0; i < a.ended.size(); ++i) {
        const auto& [key, on, off, velocity] = a.ended[i];
        const auto& [key_b, on_b, off_b, velocity_b] = b.ended[i];
        if (key != key_b || on != on_b || velocity != velocity_b || (off > off_b ? off - off_b : off_b - off) > 1)
            return fmt::format("key {} at {} to {} against key {} at {} to {}", key, on, off, key_b, on_b, off_b);
    }
    return {};
}

struct Case {
    std::string name;
    std::function<void(model::EuclideanSequencerData&)> set_up;
    // Compared as heard rather than event for event.
    bool as_heard = false;
    // The playback is rendered as one window this long: within what one block's event list holds.
    double beats = 32.0;
};

const std::vector<Case>& cases() {
    using K = model::StepCondition::Kind;
    static const std::vector<Case> table = {
        {"rotated rhythms, swing, accents and velocity lanes",
         [](auto& d) {
             d.swing = 62;
             auto& a = rhythm(d, 0, 16, 5, 3, 36);
             a.step_vel_mod[1] = -30, a.step_accent_mod[4] = true, a.step_gate_mod[4] = 50;
             rhythm(d, 1, 7, 3, 1, 38).step_resolution = model::StepResolution::Eighth;
             rhythm(d, 2, 12, 12, 0, 42).step_resolution = model::StepResolution::SixteenthTriplet;
         }},
        {"probabilities and conditions",
         [](auto& d) {
             auto& a = rhythm(d, 0, 8, 8, 0, 40);
             a.probability = 30;
             a.step_prob_mod[2] = 50;
             a.step_cond_mod[1] = {K::Coin};
             a.step_cond_mod[3] = {K::Pre};
             a.step_cond_mod[4] = {K::NotPre};
             a.step_cond_mod[5] = model::StepCondition::iteration(2, 3);
             a.step_cond_mod[6] = {K::First};
             a.step_cond_mod[7] = {K::NotFirst};
             auto& b = rhythm(d, 1, 5, 3, 0, 44);
             b.probability = 60;
             b.step_cond_mod[0] = {K::Pre};
         }},
        {"ratchets by every velocity curve",
         [](auto& d) {
             for (std::uint8_t curve = 0; curve < 4; ++curve) {
                 auto& ch = rhythm(d, curve, 4, 1, curve, static_cast<std::uint8_t>(50 + curve));
                 ch.ratchet = {3, curve};
                 ch.step_resolution = model::StepResolution::Eighth;
             }
             rhythm(d, 4, 8, 3, 0, 60).step_ratchet_mod[3] = 4;  // 10010010: the lane's ratchet on step 3
         }},
        {"directions, pitch lanes and a scale",
         [](auto& d) {
             d.scale = model::Scale::Major, d.root_note = 2;
             auto& a = rhythm(d, 0, 6, 4, 0, 48);
             a.direction = model::LaneDirection::Pingpong;
             for (std::size_t k = 0; k < 6; ++k) a.step_pitch_mod[k] = static_cast<std::int8_t>(k);
             auto& b = rhythm(d, 1, 5, 5, 0, 60);
             b.direction = model::LaneDirection::Backward;
             b.step_bend_mod[2] = 7;
         }},
        {"rhythms combined with another channel, ties and slides",
         [](auto& d) {
             rhythm(d, 0, 8, 3, 0, 36);
             auto& b = rhythm(d, 1, 8, 5, 1, 38);
             b.pattern_op = model::PatternOp::Xor, b.pattern_op_source = 0;
             auto& c = rhythm(d, 2, 16, 7, 0, 40);
             c.pattern_op = model::PatternOp::AndNot, c.pattern_op_source = 0;
             c.step_tie_mod[0] = true, c.step_slide_mod[2] = true;
         }},
        {"LFOs on velocity, probability, pulses and ratchets, and morphing",
         [](auto& d) {
             d.lfos[0] = {model::LfoShape::SampleAndHold, 1.0f, 0.0f, false};
             d.lfos[1] = {model::LfoShape::Triangle, 3.0f, 0.25f, false};
             d.lfos[2] = {model::LfoShape::SmoothRandom, 2.0f, 0.0f, true};
             rhythm(d, 0, 16, 6, 0, 36);
             rhythm(d, 1, 12, 4, 2, 38);
             d.mod_matrix = {{0, 0, model::EuclideanModTarget::Velocity, 0.3f},
                             {1, 0, model::EuclideanModTarget::Probability, -0.6f},
                             {2, 0, model::EuclideanModTarget::Pulses, 0.4f},
                             {1, 1, model::EuclideanModTarget::Ratchet, 0.3f},
                             {2, 1, model::EuclideanModTarget::MorphPos, 0.5f}};
             model::EuclideanChannelSnapshot bank;
             bank.steps = 8, bank.pulses = 3;
             d.channels[1].pattern_banks[0] = bank;
             bank.steps = 16, bank.pulses = 9;
             d.channels[1].pattern_banks[2] = bank;
         }},
        {"choke groups across channels and resolutions",
         // Each note is shorter than the way to its channel's next hit: the other channels of its
         // group are what cut it.
         [](auto& d) {
             auto& open = rhythm(d, 0, 8, 5, 0, 46);
             open.choke_group = 1, open.gate_length = 1.0f;
             auto& closed = rhythm(d, 1, 16, 7, 2, 42);
             closed.choke_group = 1, closed.gate_length = 2.0f;
             auto& pedal = rhythm(d, 2, 12, 5, 1, 44);
             pedal.choke_group = 1, pedal.step_resolution = model::StepResolution::SixteenthTriplet, pedal.gate_length = 2.0f;
             rhythm(d, 3, 16, 9, 0, 36).gate_length = 1.0f;  // no group: cut by nobody
             auto& other = rhythm(d, 4, 8, 3, 1, 49);
             other.choke_group = 2, other.gate_length = 2.0f;
             rhythm(d, 5, 5, 2, 0, 51).choke_group = 2;
         },
         // Every hit sends note-offs to each channel of its group: 32 beats in one window is
         // more than the 1,024 events a block's list holds (no engine block comes near it).
         true, 12.0},
        {"humanized timing, velocity and gate, solo",
         [](auto& d) {
             auto& a = rhythm(d, 0, 16, 11, 0, 36);
             a.humanize.timing_amount = 0.3f, a.humanize.velocity_amount = 20, a.humanize.gate_amount = 0.2f;
             a.step_nudge_mod[0] = -40;
             a.solo = true;
             rhythm(d, 1, 4, 4, 0, 38);  // left out by the solo
         }},
    };
    return table;
}

TEST(EuclideanPlayback, TheNotesConvertedAreTheNotesPlayed) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        const double beats = c.beats;
        auto d = silent();
        c.set_up(d);
        for (std::uint64_t seed : {1ull, 77ull, 0x5eedull}) {
            SCOPED_TRACE(seed);
            const Played played = play_clip(d, beats, seed);
            const Played converted = play_notes(euclidean_to_notes(d, beats, EuclideanSeed{seed, 0}), beats);
            EXPECT_GT(played.ons(), 20u);
            if (c.as_heard) EXPECT_EQ(heard_difference(heard(converted), heard(played)), "");
            else EXPECT_EQ(converted, played);
        }
    }
}

TEST(EuclideanPlayback, AStepOfSomeChancePlaysOnlySometimesOnceConverted) {
    auto d = silent();
    rhythm(d, 0, 16, 16, 0, 36).probability = 30;
    const double beats = 64.0;  // 256 steps
    const auto notes = euclidean_to_notes(d, beats);
    EXPECT_GT(notes.size(), 40u);
    EXPECT_LT(notes.size(), 115u);
    EXPECT_EQ(notes.size(), play_clip(d, beats, EuclideanSeed::launched_at_start().seed).ons());
    EXPECT_NE(euclidean_to_notes(d, beats, EuclideanSeed{1, 0}), euclidean_to_notes(d, beats, EuclideanSeed{2, 0}));
}

}  // namespace
}  // namespace plix::app::note_generators
