/*
 * Fills drum channel patterns in place with random or archetype-based steps.
 * generate_smart_pattern draws a variant and passes it to generate_smart_pattern_variant, which
 * clears the channel, has write_variant place the part, varies it, adds quiet notes and tops up
 * the hits. The remaining functions work on what a channel already holds: its triggers, the
 * settings of its hits, or one lane. Randomness comes from the caller's WyRand, so adding,
 * removing or reordering a draw changes all the results after it for the same generator state.
 */
#include "synth_panels/drum_generators.hpp"

#include "model/euclidean_rhythm.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace plix::synth_panels::drum_tools {

namespace {

using zirkan::ChannelPattern;
using zirkan::ConditionKind;
using zirkan::Step;

// Takes one draw even when p is 0, so changing a probability to 0 leaves the draws after it in
// step.
bool chance(WyRand& rng, float p) { return rng.next_f32() < p; }
// Uniform whole number in [a, b).
std::int64_t below(WyRand& rng, std::int64_t a, std::int64_t b) {
    // An empty or reversed range returns `a` without a draw; otherwise the difference would become
    // a huge unsigned bound. below(rng, 2, 5) gives 2, 3 or 4.
    return b <= a ? a : a + static_cast<std::int64_t>(rng.below_u32(static_cast<std::uint64_t>(b - a)));
}
float uniform(WyRand& rng, float a, float b) { return a + rng.next_f32() * (b - a); }

// The stored length may exceed the steps present, so the smaller of the two is the bound that
// keeps indexing valid.
std::size_t played(const ChannelPattern& c) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(c.length, c.steps.size()));
}

// The limits randomize_step_params draws from, one entry per archetype in the order of
// write_variant's cases. `accent` and `reverse` are probabilities, pan runs from -pan_width to
// pan_width, and ratchet_max is itself a possible result.
struct ArchetypeRange {
    float vol_lo, vol_hi, pitch_lo, pitch_hi, pan_width, gate_lo, gate_hi, accent, reverse;
    std::uint8_t ratchet_max;
};
constexpr ArchetypeRange ranges[kArchetypeCount] = {
    {0.7f, 1.0f, -3, 3, 0.1f, 40, 90, 0.4f, 0.02f, 2},    {0.5f, 1.0f, -5, 5, 0.3f, 30, 80, 0.35f, 0.05f, 3},
    {0.3f, 0.9f, -7, 7, 0.5f, 10, 50, 0.25f, 0.0f, 4},    {0.6f, 1.0f, -2, 2, 0.05f, 50, 95, 0.3f, 0.01f, 2},
    {0.5f, 1.0f, -7, 12, 0.6f, 30, 80, 0.3f, 0.05f, 3},   {0.4f, 1.0f, -12, 12, 0.8f, 15, 60, 0.35f, 0.1f, 4},
    {0.3f, 0.8f, -5, 5, 0.7f, 40, 95, 0.2f, 0.0f, 2},     {0.2f, 1.0f, -24, 24, 1.0f, 10, 95, 0.4f, 0.2f, 4},
};

// Takes the archetype number as the caller gave it, before clamping, so numbers outside the first
// three all ask for a single hit.
std::size_t minimum_hits(std::uint64_t raw) {
    switch (raw) {
        case 0: return 4;
        case 1: return 2;
        case 2: return 8;
        default: return 1;
    }
}

// Writes the archetype's part `v`; `L` steps play.
void write_variant(ChannelPattern& c, std::uint64_t a, std::uint32_t v, std::size_t L, WyRand& rng) {
    auto& s = c.steps;
    // Returns null past the played length, so a part written for 16 steps loses its later hits on
    // a shorter channel. Callers that set more than the trigger must test the pointer.
    auto on = [&](std::size_t i) -> Step* {
        if (i >= L) return nullptr;
        s[i].trigger = true;
        return &s[i];
    };
    // Starts at step 0 and visits every k-th step; k must not be 0, or the loop would never end.
    auto every = [&](std::size_t k, auto&& extra) {
        for (std::size_t i = 0; i < L; i += k) {
            s[i].trigger = true;
            extra(i, s[i]);
        }
    };
    auto none = [](std::size_t, Step&) {};
    switch (a) {
        case 0:  // Kick
            switch (v) {
                case 0: every(4, [](std::size_t i, Step& st) { st.accent = i == 0; }); break;
                // Variants 1 and 2 share one figure, so it comes up twice as often as another when
                // the variant is drawn evenly.
                case 1:
                case 2: on(0), on(10); break;
                case 3: every(2, [](std::size_t, Step& st) { st.volume = 0.9f; }); break;
                case 4:
                    on(0);
                    if (auto* st = on(3)) st->volume = 0.8f;
                    on(8);
                    if (auto* st = on(11)) st->volume = 0.8f;
                    break;
                case 5: on(0), on(4), on(10), on(14); break;
                case 6:
                    on(0);
                    if (chance(rng, 0.5f)) on(9);
                    break;
                default: on(0), on(3), on(7), on(13); break;
            }
            break;
        case 1:  // Snare
            switch (v) {
                case 0:
                    for (std::size_t i : {4, 12})
                        if (auto* st = on(i)) st->accent = true;
                    break;
                case 1:
                    if (auto* st = on(8)) st->accent = true;
                    if (auto* st = on(14)) st->volume = 0.6f;
                    if (auto* st = on(15)) st->volume = 0.5f;
                    break;
                case 2:
                    on(4), on(12);
                    if (chance(rng, 0.5f))
                        if (auto* st = on(6)) st->volume = 0.7f;
                    break;
                case 3:
                    if (auto* st = on(8)) st->accent = true;
                    break;
                case 4:
                    every(2, [](std::size_t i, Step& st) {
                        if (i % 4 == 0) st.accent = true;
                        else st.volume = 0.6f;
                    });
                    break;
                // After the two main hits, each silent step has a 15% chance of a quiet note.
                // Steps already triggered take no draw, so the main hits keep their volume.
                default:
                    on(4), on(12);
                    for (std::size_t i = 0; i < L; ++i)
                        if (!s[i].trigger && chance(rng, 0.15f)) s[i].trigger = true, s[i].volume = 0.3f;
                    break;
            }
            break;
        case 2:  // HiHat
            switch (v) {
                case 0: every(1, [](std::size_t i, Step& st) { st.volume = i % 4 == 0 ? 1.0f : 0.7f; }); break;
                case 1: every(2, none); break;
                case 2:
                    for (std::size_t i = 2; i < L; i += 4) s[i].trigger = true, s[i].accent = true;
                    break;
                case 3: {
                    every(2, none);
                    const auto n = below(rng, 2, 5);
                    for (std::int64_t k = 0; k < n; ++k) {
                        const auto j = static_cast<std::size_t>(below(rng, 0, static_cast<std::int64_t>(L)));
                        // Two to four positions are drawn, but one that lands on a silent step
                        // changes nothing, and the same step may come up twice. The bar can
                        // therefore end up with fewer ratchets than draws, or none.
                        if (s[j].trigger) s[j].ratchet_count = chance(rng, 0.5f) ? 3 : 4;
                    }
                    break;
                }
                case 4:
                    every(1, [](std::size_t i, Step& st) {
                        // A slow swell between volumes 0.4 and 1.0 that repeats about every 12.6
                        // steps: step 0 gets 0.7 and step 3 almost 1.0.
                        st.volume = (std::sin(0.5f * static_cast<float>(i)) + 1.0f) * 0.3f + 0.4f;
                    });
                    break;
                default: every(3, none); break;
            }
            break;
        case 3:  // Bass
            switch (v) {
                case 0:
                    for (std::size_t i = 0; i < L; ++i)
                        if (i % 4 != 0) s[i].trigger = true, s[i].volume = 0.8f;
                    break;
                case 1: on(0), on(8); break;
                case 2: every(2, [](std::size_t i, Step& st) { st.pitch_offset = i % 4 == 2 ? 12.0f : 0.0f; }); break;
                default: euclidean::fill_channel(c, 5, static_cast<std::uint64_t>(below(rng, 0, 4))); break;
            }
            break;
        case 4:  // Tom
            switch (v) {
                case 0:
                    // The fill at the bar's end is written whole once the channel reaches into it.
                    if (L > 12) {
                        const float pitch[] = {5, 2, 0, -2};
                        // Bounded by the steps present, not by L: with a length of 13 and 16
                        // steps, steps 13 to 15 are written although they do not play yet.
                        for (std::size_t k = 0; k < 4 && 12 + k < s.size(); ++k)
                            s[12 + k].trigger = true, s[12 + k].pitch_offset = pitch[k];
                    }
                    break;
                case 1: on(3), on(6), on(10), on(14); break;
                case 2:
                    if (auto* st = on(14)) st->accent = true;
                    break;
                default: euclidean::fill_channel(c, 3, static_cast<std::uint64_t>(below(rng, 0, 4))); break;
            }
            break;
        case 5:  // Perc
            switch (v) {
                case 0: on(0), on(3), on(6), on(10), on(12); break;
                case 1: {
                    const auto n = below(rng, 2, 5);
                    // Positions may repeat, so two to four draws can leave fewer hits.
                    for (std::int64_t k = 0; k < n; ++k) {
                        auto& st = s[static_cast<std::size_t>(below(rng, 0, static_cast<std::int64_t>(L)))];
                        st.trigger = true, st.ratchet_count = 4, st.volume = 0.7f;
                    }
                    break;
                }
                case 2: on(12), on(15); break;
                default: every(1, [](std::size_t i, Step& st) { st.volume = i % 4 == 0 ? 0.9f : 0.5f; }); break;
            }
            break;
        case 6:  // Cymbal
            switch (v) {
                case 0:
                    if (auto* st = on(0)) st->accent = true, st->volume = 1.0f;
                    break;
                case 1: every(2, [](std::size_t i, Step& st) { st.accent = i % 4 == 2; }); break;
                default:
                    for (std::size_t i : {0, 8})
                        if (auto* st = on(i)) st->gate = 10.0f;
                    break;
            }
            break;
        default:  // FX
            switch (v) {
                case 0: {
                    const int n = chance(rng, 0.5f) ? 1 : 2;
                    for (int k = 0; k < n; ++k) {
                        auto& st = s[static_cast<std::size_t>(below(rng, 0, static_cast<std::int64_t>(L)))];
                        st.trigger = true, st.volume = 0.6f;
                    }
                    break;
                }
                case 1:
                    // A rise in volume towards the end. With 16 steps, step 12 has f = 0.75,
                    // volume 0.8 and one ratchet; step 14 has f = 0.875, volume 0.9 and two.
                    every(2, [L](std::size_t i, Step& st) {
                        const float f = static_cast<float>(i) / static_cast<float>(L);
                        st.volume = 0.2f + 0.8f * f;
                        st.ratchet_count = f > 0.8f ? 2 : 1;
                    });
                    break;
                default:
                    if (auto* st = on(0)) st->accent = true;
                    on(8);
                    break;
            }
            break;
    }
}

}  // namespace

// Adds the part on top of the steps already there, without clearing them. Archetypes past the last
// count as the last, and the variant wraps round. An empty channel is left alone, because the
// random positions in write_variant would otherwise index step 0 of nothing.
void write_archetype_part(ChannelPattern& c, std::uint64_t archetype, std::uint32_t variant, WyRand& rng) {
    const auto a = std::min<std::uint64_t>(archetype, kArchetypeCount - 1);
    if (played(c) > 0) write_variant(c, a, variant % kVariantCounts[a], played(c), rng);
}

void generate_smart_pattern_variant(ChannelPattern& c, std::uint64_t archetype, std::uint64_t raw_archetype,
                                    std::uint32_t variant, WyRand& rng) {
    // Resets all steps, including those past the played length, and does so even when the length
    // is 0.
    for (auto& s : c.steps) s = Step::make_default();
    const std::size_t L = played(c);
    if (L == 0) return;
    const auto a = std::min<std::uint64_t>(archetype, kArchetypeCount - 1);
    const float seed = static_cast<float>(rng.next_u32());
    // 70% of patterns stay as written, 15% are rotated and 15% have one step flipped. The second
    // draw happens only when the first succeeds.
    const int variation = chance(rng, 0.3f) ? (chance(rng, 0.5f) ? 1 : 2) : 0;
    write_variant(c, a, variant % kVariantCounts[a], L, rng);

    if (variation == 1) {
        const auto shift = static_cast<std::size_t>(below(rng, 1, 4));
        std::vector<Step> old(c.steps.begin(), c.steps.begin() + static_cast<std::ptrdiff_t>(L));
        // Rotates to the right by 1 to 3 steps: with 16 steps and a shift of 2, step 2 receives
        // old step 0 and step 0 receives old step 14. It reads from a copy because writing in
        // place would overwrite steps still needed. `shift % L` keeps the unsigned subtraction
        // from going below zero on channels shorter than the shift.
        for (std::size_t i = 0; i < L; ++i) c.steps[i] = old[(i + L - shift % L) % L];
    } else if (variation == 2) {
        auto& st = c.steps[static_cast<std::size_t>(below(rng, 0, static_cast<std::int64_t>(L)))];
        // The flip can remove a hit as well as add one; the top-up at the end makes good any
        // shortfall.
        st.trigger = !st.trigger;
    }

    // Kick and cymbal get no quiet extra notes. For the others, x is a fractional part below 1,
    // and a silent step qualifies only with x under 0.25 and a further 15% chance, so the added
    // volumes lie between 0.2 and 0.275.
    if (a != 0 && a != 6) {
        for (std::size_t i = 0; i < L; ++i) {
            if (c.steps[i].trigger) continue;
            const float h = std::sin(7.3f * static_cast<float>(i) + seed) * 43758.5453f;
            const float x = std::fabs(h - std::trunc(h));
            if (x < 0.25f && chance(rng, 0.15f)) c.steps[i].trigger = true, c.steps[i].volume = 0.2f + 0.3f * x;
        }
    }

    std::size_t hits = 0;
    for (std::size_t i = 0; i < L; ++i) hits += c.steps[i].trigger ? 1 : 0;
    const std::size_t want = minimum_hits(raw_archetype);
    // The limit of 100 draws ends the loop when the minimum cannot be reached, as with 8 wanted
    // hits on a channel of 3 steps. Draws that land on existing hits are used up as well.
    for (int draws = 0; hits < want && draws < 100; ++draws) {
        auto& st = c.steps[static_cast<std::size_t>(below(rng, 0, static_cast<std::int64_t>(L)))];
        if (!st.trigger) st.trigger = true, ++hits;
    }
}

void generate_smart_pattern(ChannelPattern& c, std::uint64_t archetype, std::uint64_t raw_archetype, WyRand& rng) {
    // The clamped number selects the part, while the raw one travels along for the minimum number
    // of hits.
    const auto a = std::min<std::uint64_t>(archetype, kArchetypeCount - 1);
    const auto variant = static_cast<std::uint32_t>(below(rng, 0, kVariantCounts[a]));
    generate_smart_pattern_variant(c, a, raw_archetype, variant, rng);
}

void randomize_triggers(ChannelPattern& c, WyRand& rng) {
    const std::size_t L = played(c);
    for (std::size_t i = 0; i < L; ++i) {
        // The top 24 bits divided by 2^24 give an evenly spaced value in [0, 1) that a float holds
        // exactly. About 40% of the steps become hits.
        const float r = static_cast<float>(rng.next_u32() >> 8) * (1.0f / 16777216.0f);
        if (r < 0.4f) {
            // A new hit starts from default settings, whereas a step switched off below loses just
            // its trigger and keeps the rest.
            c.steps[i] = Step::make_default();
            c.steps[i].trigger = true;
            c.steps[i].accent = chance(rng, 0.3f);
        } else {
            c.steps[i].trigger = false;
        }
    }
}

void randomize_step_params(ChannelPattern& c, std::uint64_t archetype, WyRand& rng) {
    const auto& a = ranges[std::min<std::uint64_t>(archetype, kArchetypeCount - 1)];
    const std::size_t L = played(c);
    for (std::size_t i = 0; i < L; ++i) {
        Step& s = c.steps[i];
        // Silent steps are skipped without a draw, so run this after the triggers are set.
        if (!s.trigger) continue;
        s.volume = uniform(rng, a.vol_lo, a.vol_hi);
        // Cut toward zero to whole semitone steps: 2.9 becomes 2, and anything between -1 and 1
        // becomes 0, which makes 0 the likeliest result.
        s.pitch_offset = std::trunc(uniform(rng, a.pitch_lo, a.pitch_hi));
        s.pan = uniform(rng, -a.pan_width, a.pan_width);
        if (chance(rng, 0.5f)) s.gate = uniform(rng, a.gate_lo, a.gate_hi);
        s.accent = chance(rng, a.accent);
        s.reverse = chance(rng, a.reverse);
        // Gate, ratchet count and probability are replaced only when their chance succeeds and
        // otherwise keep their old values. The upper bound is exclusive, hence the + 1.
        if (chance(rng, 0.15f)) s.ratchet_count = static_cast<std::uint8_t>(below(rng, 1, a.ratchet_max + 1));
        if (chance(rng, 0.2f)) s.probability = uniform(rng, 0.6f, 1.0f);
    }
}

void randomize_pattern_lane(ChannelPattern& c, std::uint64_t lane, WyRand& rng) {
    // Checked before the lane indexes lane_lengths. A lane has its own length, which may differ
    // from the channel's, and silent steps are given values too; triggers are not touched.
    if (lane >= zirkan::kLaneCount) return;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(c.steps.size(), c.lane_lengths[lane]));
    for (std::size_t i = 0; i < n; ++i) {
        Step& s = c.steps[i];
        switch (lane) {
            case 0: s.volume = uniform(rng, 0.2f, 1.0f); break;
            case 1: s.probability = uniform(rng, 0.3f, 1.0f); break;
            // Whole numbers from -12 to 12, as the upper bound is exclusive.
            case 2: s.pitch_offset = static_cast<float>(below(rng, -12, 13)); break;
            case 3:
                // 30% of the steps get 2 to 4 ratchets and the rest go back to 1. The velocity
                // curve is drawn in either case.
                s.ratchet_count = chance(rng, 0.3f) ? static_cast<std::uint8_t>(below(rng, 2, 5)) : 1;
                s.ratchet_velocity_curve = static_cast<std::uint8_t>(below(rng, 0, 4));
                break;
            case 4:
                // Reset first, so that steps missing the 30% chance lose their old condition
                // instead of keeping it.
                s.condition = {};
                if (chance(rng, 0.3f)) s.condition.kind = static_cast<ConditionKind>(below(rng, 0, 8));
                break;
            case 5: s.pan = uniform(rng, -1.0f, 1.0f); break;
            case 6: s.micro_offset = uniform(rng, -50.0f, 50.0f); break;
            case 7: s.gate = uniform(rng, 10.0f, 100.0f); break;
            default: s.slide = chance(rng, 0.25f); break;
        }
    }
}

void clear_channel(ChannelPattern& c) {
    // Covers steps past the played length as well; the channel's length and lane lengths stay as
    // they are.
    for (auto& s : c.steps) s = Step::make_default();
}

}  // namespace plix::synth_panels::drum_tools
