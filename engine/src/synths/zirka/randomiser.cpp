/*
 * Fills a drum patch with random settings that fit a chosen drum type and style, and randomises
 * one lane of a step pattern. A patch passes through fixed stages: neutral values, oscillator,
 * drum type, style, modulation, then limits. Later stages overwrite or read what earlier ones
 * left, so their order is part of the result. Every draw comes from the generator the caller
 * passes in, so adding, removing or reordering a draw changes all that follow for the same seed.
 */
#include "synths/zirka/randomiser.hpp"

#include <algorithm>
#include <cmath>
#include <random>

namespace plix::synths::zirka {

// Gives a value from a up to but not including b. When a is not below b, as with equal bounds, the
// loop still ends and gives a.
float DrumRng::uniform(float a, float b) noexcept {
    // Rounding can land on b; that draw is taken again.
    for (;;) {
        // The top 24 bits fit a float exactly, so u runs in even steps from 0 to just under 1.
        const float u = static_cast<float>(next() >> 40) * (1.0f / 16777216.0f);
        const float v = a + (b - a) * u;
        if (v < b || !(a < b)) return v < b ? v : a;
    }
}

// Dividing by 2^24 - 1 instead of 2^24 lets the largest draw reach b itself. The clamp takes off
// rounding overshoot and needs a <= b.
float DrumRng::uniform_closed(float a, float b) noexcept {
    const float u = static_cast<float>(next() >> 40) * (1.0f / 16777215.0f);
    return std::clamp(a + (b - a) * u, a, b);
}

// NaN counts as no chance, because the test is written as a negated comparison. At 0 or below and
// at 1 or above no number is drawn, so the generator does not advance.
bool DrumRng::chance(double p) noexcept {
    if (!(p > 0.0)) return false;
    if (p >= 1.0) return true;
    // Compares the draw with p scaled to the 64-bit range: p = 0.25 gives 2^62, which a quarter of
    // all draws fall below.
    return static_cast<double>(next()) < p * 18446744073709551616.0;
}

// Gives 0 to n - 1. The early return also keeps n = 0 away from the remainder below, which would
// divide by zero.
std::uint32_t DrumRng::below(std::uint32_t n) noexcept {
    if (n <= 1) return 0;
    // Rejection above the largest multiple of n keeps every value equally likely.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    // For n = 10 the limit lies 5 below UINT64_MAX, so the top six values are drawn again and each
    // last digit stays equally likely.
    std::uint64_t x;
    do x = next();
    while (x >= limit);
    return static_cast<std::uint32_t>(x % n);
}

// Each thread seeds its own generator on its first call, so no lock is needed. The reference must
// not be handed to another thread or kept after this one ends.
DrumRng& thread_drum_rng() noexcept {
    thread_local DrumRng rng([] {
        std::random_device rd;
        return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    }());
    return rng;
}

namespace {

using S = SoundStyle;

// Gives a neutral start to the settings that later stages write only in some branches, so nothing
// from the previous sound leaks in through them. A field neither set here nor written later keeps
// its incoming value: phaser_rate, for one, changes only under Chaos, but phaser_mix is 0
// otherwise.
void reset(DrumPatch& p) noexcept {
    auto& fx = p.fx;
    fx.distort = fx.bit_crush = fx.freq_shift = fx.freq_shift_mix = fx.ring_mod_mix = 0.0f;
    fx.widener_amt = fx.wavefold_amt = fx.eq_low_gain = fx.eq_mid_gain = fx.eq_high_gain = 0.0f;
    fx.delay_send = fx.reverb_send = fx.phaser_mix = fx.chorus_mix = 0.0f;
    // Also serves as a mark that no algorithm has been picked yet: the Industrial treatment
    // replaces ArcTan and leaves other choices alone.
    fx.distort_algo = DistortAlgo::ArcTan;
    p.click_level = 0.0f;
    p.click_tune = 4000.0f;
    p.click_duration = 2.0f;
    p.feedback_amount = 0.0f;
    p.click_type = ClickType::Off;
    p.saturation_topology = SaturationTopology::PreFilter;
    p.hat_mode = HatMode::Normal;
    p.osc_ring_mod = false;
    p.osc.cluster_count = 6;
    p.osc.pitch_curve = 0.5f;
    p.osc.pitch_hold = 0.0f;
    p.osc.fm_decay = 100.0f;
    p.osc.cluster_spread = 0.5f;
    p.osc.cluster_ratios = ClusterRatios::Classic808;
    p.osc.sub_bypass = false;
    for (NoiseParams* n : {&p.noise, &p.noise2}) {
        n->color = 50.0f;
        n->wire_tune = 400.0f;
        n->wire_tension = 0.0f;
        n->wire_damping = 50.0f;
        n->wire_mix = 0.0f;
    }
    p.osc2.enabled = false;
    p.noise2.enabled = false;
    for (LfoParams* l : {&p.lfo1, &p.lfo2}) {
        // Empties all routes, since modulation() fills at most the first slot of each source.
        l->mods = ModRoutes{};
        l->rate = 1.0f;
        l->wave = DrumLfoShape::Sine;
        l->polarity = LfoPolarity::Bipolar;
        l->retrig = true;
    }
    for (ModEnvParams* e : {&p.mod_env1, &p.mod_env2}) {
        e->mods = ModRoutes{};
        e->attack = 0.0f;
        e->decay = 10.0f;
        e->sustain = 0.0f;
        e->release = 10.0f;
    }
}

// Picks the wave and synthesis type before the drum type is applied. Several types then set their
// own wave but keep the synthesis type, so a Digital kick is a sine that still has a 70% chance of
// FM.
void oscillator_by_style(DrumPatch& p, S style, DrumRng& r) noexcept {
    auto& o = p.osc;
    o.synthesis_type = SynthesisType::Wave;
    o.fm_amount = 0.0f;
    switch (style) {
    case S::Analog:
        // Works out at 30% square, 30% triangle and 40% sawtooth.
        o.wave = r.chance(0.6) ? (r.coin() ? OscWave::Square : OscWave::Triangle) : OscWave::Sawtooth;
        break;
    case S::Digital:
        o.wave = r.coin() ? OscWave::Triangle : OscWave::Sine;
        if (r.chance(0.7)) {
            o.synthesis_type = SynthesisType::Fm;
            o.fm_ratio = r.uniform(1.0f, 4.0f);
            o.fm_amount = r.uniform(0.2f, 0.8f);
        }
        break;
    case S::Industrial:
        o.wave = r.coin() ? OscWave::Square : OscWave::Sawtooth;
        if (r.chance(0.4)) {
            o.synthesis_type = SynthesisType::Ring;
            o.fm_amount = r.uniform(0.5f, 1.0f);
        }
        break;
    default: o.wave = OscWave::Sine; break;
    }
}

// Draws within 0.1 either side of c, cut to 0..1, so c = 0.8 gives about 0.7 to 0.9.
void mix_around(DrumPatch& p, float c, DrumRng& r) noexcept {
    p.mix = r.uniform_closed(std::max(c - 0.1f, 0.0f), std::min(c + 0.1f, 1.0f));
}

// Writes the ranges that make each drum type recognisable, some of them bent by the style. It
// relies on reset() for whatever a branch leaves out; a percussion click, for example, keeps the
// tune of 4000 and duration of 2 set there. Numbers outside 1 to 7 give a kick.
void archetype(DrumPatch& p, std::uint8_t a, S style, DrumRng& r) noexcept {
    auto& o = p.osc;
    auto& n = p.noise;
    auto& fx = p.fx;
    switch (a) {
    case 1:  // Snare
        o.freq = r.uniform(150, 280);
        o.decay = r.uniform(100, 400);
        o.attack = 0;
        o.pitch_mod_amount = r.uniform(8, 20);
        o.pitch_mod_rate = r.uniform(40, 70);
        o.pitch_curve = r.uniform(0.3f, 0.5f);
        if (r.coin()) {
            p.click_type = style == S::Digital ? ClickType::Digital : ClickType::NoiseBurst;
            p.click_level = r.uniform(0.2f, 0.5f);
            p.click_tune = r.uniform(4000, 10000);
            p.click_duration = r.uniform(1, 3);
        }
        // The centre of the mix depends on the style: 0.8 for Industrial, 0.4 for Clean and 0.6
        // for the rest.
        mix_around(p, style == S::Industrial ? 0.8f : style == S::Clean ? 0.4f : 0.6f, r);
        if (style == S::Digital) {
            n.type_ = NoiseType::Metallic;
            n.metal_tune = r.uniform(2000, 6000);
            n.metal_feedback = r.uniform(50, 80);
        } else {
            n.type_ = r.chance(0.3) ? NoiseType::Pink : NoiseType::White;
        }
        n.filter_mode = DrumFilterMode::HighPass;
        n.filter_freq = r.uniform(300, 1000);
        n.decay = r.uniform(100, 500);
        fx.reverb_send = r.uniform(0.05f, 0.35f);
        if (r.chance(0.7)) {
            n.wire_tune = r.uniform(200, 600);
            n.wire_tension = r.uniform(30, 80);
            n.wire_damping = r.uniform(30, 70);
            n.wire_mix = r.uniform(0.2f, 0.6f);
        }
        if (style == S::Clean) {
            n.color = r.uniform(55, 75);
        } else if (style == S::Industrial) {
            n.color = r.uniform(30, 50);
            p.saturation_topology = SaturationTopology::Parallel;
            // This choice outlives the Industrial treatment, which replaces only ArcTan.
            fx.distort_algo = DistortAlgo::Fuzz;
        } else {
            n.color = r.uniform(40, 65);
            if (style == S::Analog) {
                p.saturation_topology = SaturationTopology::PreFilter;
                fx.distort_algo = DistortAlgo::Tape;
            }
        }
        break;
    case 2:  // HiHat
        // Six in ten hats use a cluster of tones. The rest use FM for Digital and Industrial, and
        // otherwise keep the plain wave the style chose.
        if (r.chance(0.6)) {
            o.synthesis_type = SynthesisType::Cluster;
            o.freq = r.uniform(200, 600);
            // below(3) gives 0 to 2, so the cluster has 4, 5 or 6 tones.
            o.cluster_count = static_cast<std::uint8_t>(4 + r.below(3));
            o.cluster_spread = r.uniform(0.3f, 0.8f);
            o.cluster_ratios = r.chance(0.3) ? ClusterRatios::Cymbal : ClusterRatios::Classic808;
        } else if (style == S::Digital || style == S::Industrial) {
            o.synthesis_type = SynthesisType::Fm;
            o.freq = r.uniform(400, 1200);
            o.fm_ratio = r.uniform(2, 7);
            o.fm_amount = r.uniform(0.5f, 1.0f);
        } else {
            o.freq = r.uniform(300, 800);
        }
        p.mix = r.uniform(0.8f, 1.0f);
        o.decay = r.uniform(50, 400);
        n.decay = r.uniform(30, 400);
        n.filter_mode = DrumFilterMode::HighPass;
        n.filter_freq = r.uniform(6000, 15000);
        n.filter_q = r.uniform(1, 8);
        n.color = r.uniform(60, 85);
        // Closed matters beyond this line: limits() later shortens both decays to 150, whatever
        // was drawn above.
        p.hat_mode = r.coin() ? HatMode::Open : HatMode::Closed;
        break;
    case 3:  // Bass
        o.wave = r.coin() ? OscWave::Triangle : OscWave::Sawtooth;
        o.freq = r.uniform(30, 80);
        o.decay = r.uniform(500, 2000);
        p.mix = 0;
        p.filter.mode = DrumFilterMode::LowPass;
        p.filter.freq = r.uniform(300, 1500);
        p.filter.res = r.uniform(0, 0.5f);
        n.decay = r.uniform(20, 100);
        break;
    case 4:  // Tom
        o.wave = OscWave::Sine;
        o.freq = r.uniform(80, 300);
        o.decay = r.uniform(300, 800);
        o.pitch_mod_mode = PitchModMode::Decay;
        o.pitch_mod_amount = r.uniform(20, 50);
        o.pitch_mod_rate = r.uniform(40, 70);
        o.pitch_curve = r.uniform(0.3f, 0.6f);
        p.mix = r.uniform(0, 0.2f);
        n.decay = r.uniform(50, 200);
        if (r.chance(0.4)) {
            p.click_type = ClickType::Impulse;
            p.click_level = r.uniform(0.1f, 0.4f);
            p.click_tune = r.uniform(2000, 6000);
        }
        if (style == S::Industrial) {
            // A starting amount only; the Industrial treatment takes the larger of this and its
            // own draw.
            fx.distort = r.uniform(10, 40);
            fx.distort_algo = DistortAlgo::Tube;
        }
        break;
    case 5:  // Perc
        o.wave = r.chance(0.6) ? OscWave::Square : OscWave::Triangle;
        o.freq = r.uniform(400, 1200);
        o.decay = r.uniform(100, 500);
        p.mix = r.uniform(0, 0.3f);
        n.decay = r.uniform(50, 300);
        p.filter.mode = DrumFilterMode::BandPass;
        p.filter.freq = r.uniform(500, 2500);
        if (r.chance(0.4)) p.feedback_amount = r.uniform(0.1f, 0.4f);
        if (r.coin()) {
            p.click_type = style == S::Digital ? ClickType::Digital : ClickType::NoiseBurst;
            p.click_level = r.uniform(0.2f, 0.5f);
        }
        n.color = r.uniform(40, 70);
        break;
    case 6:  // Cymbal
        p.mix = r.uniform(0.5f, 0.9f);
        if (r.coin()) {
            o.synthesis_type = SynthesisType::Fm;
            o.fm_ratio = r.uniform(2, 10);
            o.fm_amount = r.uniform(0.5f, 0.9f);
        } else {
            o.synthesis_type = SynthesisType::Cluster;
            o.cluster_count = 6;
            o.cluster_spread = r.uniform(0.5f, 1.0f);
            o.cluster_ratios = r.coin() ? ClusterRatios::Gamelan : ClusterRatios::Cymbal;
        }
        o.freq = r.uniform(300, 800);
        o.decay = r.uniform(1000, 2000);
        n.decay = r.uniform(1000, 2000);
        n.filter_mode = DrumFilterMode::HighPass;
        n.filter_freq = r.uniform(3000, 10000);
        n.type_ = NoiseType::Metallic;
        n.metal_tune = r.uniform(3000, 10000);
        n.metal_feedback = r.uniform(60, 95);
        n.color = r.uniform(55, 80);
        if (r.chance(0.3)) {
            // reset() switched the second oscillator off, so using it for ring modulation means
            // enabling it and giving it a pitch, level and decay as well.
            p.osc_ring_mod = true;
            p.osc2.enabled = true;
            p.osc2.freq = r.uniform(400, 1200);
            p.osc2.level = r.uniform(0.3f, 0.7f);
            p.osc2.decay = r.uniform(800, 1500);
        }
        break;
    case 7:  // FX
        o.wave = r.coin() ? OscWave::Square : OscWave::Sawtooth;
        o.freq = r.uniform(50, 5000);
        o.decay = r.uniform(500, 2000);
        o.pwm = r.uniform(0.1f, 0.9f);
        // Replaces the amount the style set, while the synthesis type from the style stays in
        // force.
        o.fm_amount = r.uniform(0, 1);
        o.fm_ratio = r.uniform(0.5f, 10);
        p.mix = r.uniform(0, 1);
        n.decay = r.uniform(200, 2000);
        fx.delay_send = r.uniform(0.2f, 0.8f);
        fx.reverb_send = r.uniform(0.2f, 0.8f);
        if (r.chance(0.4)) p.feedback_amount = r.uniform(0.2f, 0.6f);
        if (r.chance(0.3)) {
            p.osc_ring_mod = true;
            p.osc2.enabled = true;
            p.osc2.freq = r.uniform(100, 2000);
            p.osc2.level = r.uniform(0.3f, 0.8f);
            p.osc2.decay = r.uniform(500, 2000);
        }
        n.color = r.uniform(20, 80);
        // The cast needs DistortAlgo to have values 0 to 7, and the line after it needs
        // SaturationTopology to have 0 to 3. Keep these counts, and the same ones under Chaos, in
        // step with the enums.
        fx.distort_algo = static_cast<DistortAlgo>(r.below(8));
        p.saturation_topology = static_cast<SaturationTopology>(r.below(4));
        break;
    default:  // Kick
        o.freq = r.uniform(35, 65);
        o.wave = OscWave::Sine;
        o.decay = style == S::Industrial ? r.uniform(500, 2000)
                  : style == S::Clean    ? r.uniform(200, 600)
                                         : r.uniform(200, 1000);
        o.attack = 0;
        o.pitch_mod_mode = PitchModMode::Decay;
        o.pitch_mod_amount = r.uniform(40, 80);
        o.pitch_mod_rate = r.uniform(30, 60);
        o.pitch_curve = style == S::Clean ? r.uniform(0.2f, 0.4f) : r.uniform(0.3f, 0.6f);
        if (style == S::Clean) {
            // Clean kicks get a click in 30% of cases and a quieter one, against 60% for the other
            // styles. Tune and duration are not drawn here and stay at their reset values.
            if (r.chance(0.3)) {
                p.click_type = ClickType::Impulse;
                p.click_level = r.uniform(0.1f, 0.3f);
            }
        } else if (r.chance(0.6)) {
            p.click_type = style == S::Digital ? ClickType::FmBurst : ClickType::Impulse;
            p.click_level = r.uniform(0.3f, 0.7f);
            p.click_tune = r.uniform(3000, 8000);
            p.click_duration = r.uniform(1, 4);
        }
        if (r.chance(0.3)) {
            // The level is written only together with the switch; with the bypass off, an earlier
            // sub_level is left in the patch.
            o.sub_bypass = true;
            o.sub_level = r.uniform(0.3f, 0.6f);
        }
        o.fm_decay = r.uniform(30, 150);
        n.decay = r.uniform(5, 100);
        n.filter_mode = DrumFilterMode::HighPass;
        n.filter_freq = r.uniform(1000, 6000);
        if (style == S::Clean) {
            p.mix = 0;
        } else {
            p.mix = r.uniform(0, 0.2f);
            if (style == S::Industrial) {
                n.type_ = NoiseType::Metallic;
                n.metal_tune = r.uniform(500, 2000);
                n.metal_feedback = r.uniform(60, 90);
                fx.distort = r.uniform(20, 60);
                fx.distort_algo = r.coin() ? DistortAlgo::Tube : DistortAlgo::Tape;
                p.saturation_topology = SaturationTopology::DualStage;
            } else if (style == S::Analog) {
                p.saturation_topology = SaturationTopology::PreFilter;
            }
        }
        break;
    }
}

// Runs after the drum type so that the style has the last word on the effects it touches. Chaos
// goes furthest, redrawing the click, feedback, wire and send settings the drum type had chosen.
void style_treatment(DrumPatch& p, S style, DrumRng& r) noexcept {
    auto& fx = p.fx;
    switch (style) {
    case S::Clean:
        fx.distort = 0;
        fx.bit_crush = 0;
        break;
    case S::Analog:
        fx.distort = r.uniform(5, 25);
        p.filter.model = DrumFilterModel::LittleFatty;
        fx.distort_algo = DistortAlgo::Tape;
        break;
    case S::Digital:
        fx.bit_crush = r.uniform(10, 50);
        fx.freq_shift = r.uniform(-100, 100);
        fx.freq_shift_mix = r.uniform(0.2f, 0.6f);
        break;
    case S::Industrial:
        // Keeps the stronger of the two amounts: a kick at 55 against a draw of 47 stays at 55,
        // and a tom at 30 against 62 becomes 62. The result is at least 40 either way.
        fx.distort = std::max(fx.distort, r.uniform(40, 80));
        fx.bit_crush = r.uniform(10, 50);
        p.comp_thresh = 20;
        p.comp_ratio = 4;
        // Only the untouched default is replaced, so the Fuzz of a snare or the Tube of a tom
        // stays.
        if (fx.distort_algo == DistortAlgo::ArcTan) fx.distort_algo = r.coin() ? DistortAlgo::Rectify : DistortAlgo::Fuzz;
        break;
    case S::Chaos:
        fx.distort = r.uniform(0, 100);
        fx.bit_crush = r.uniform(0, 80);
        fx.delay_send = r.uniform(0, 0.8f);
        fx.reverb_send = r.uniform(0, 0.8f);
        fx.freq_shift = r.uniform(-300, 300);
        fx.freq_shift_mix = r.uniform(0, 1);
        fx.phaser_mix = r.uniform(0, 1);
        fx.phaser_rate = r.uniform(0.1f, 10);
        fx.chorus_mix = r.uniform(0, 1);
        fx.wavefold_amt = r.uniform(0, 1);
        // Needs ClickType to have values 0 to 4.
        p.click_type = static_cast<ClickType>(r.below(5));
        p.click_level = r.uniform(0, 1);
        p.click_tune = r.uniform(500, 16000);
        p.click_duration = r.uniform(0.5f, 10);
        p.feedback_amount = r.uniform(0, 0.5f);
        if (r.chance(0.3)) p.osc_ring_mod = true;
        p.noise.color = r.uniform(0, 100);
        p.noise.wire_tune = r.uniform(100, 1500);
        p.noise.wire_tension = r.uniform(0, 100);
        p.noise.wire_damping = r.uniform(0, 100);
        p.noise.wire_mix = r.uniform(0, 0.8f);
        p.osc.pitch_curve = r.uniform(0, 1);
        fx.distort_algo = static_cast<DistortAlgo>(r.below(8));
        p.saturation_topology = static_cast<SaturationTopology>(r.below(4));
        break;
    default: break;
    }
}

// Adds movement through the first slot of up to three sources, each with its own chance. A source
// that is not picked stays silent because reset() emptied its routes.
void modulation(DrumPatch& p, S style, DrumRng& r) noexcept {
    const double lfo1_chance = style == S::Clean ? 0.1 : style == S::Analog ? 0.6 : 0.4;
    if (r.chance(lfo1_chance)) {
        auto& l = p.lfo1;
        if (style == S::Analog) l.wave = r.chance(0.3) ? DrumLfoShape::Triangle : DrumLfoShape::Sine;
        else if (style == S::Digital || style == S::Chaos) l.wave = r.chance(0.4) ? DrumLfoShape::Random : DrumLfoShape::Square;
        else l.wave = DrumLfoShape::Sine;
        l.rate = style == S::Analog ? r.uniform(0.1f, 2.0f) : style == S::Industrial ? r.uniform(5, 20) : r.uniform(0.5f, 8);
        // Truncation gives 0 to 9 with equal chance, so the tests below mean 30% pitch, 30%
        // filter, 20% pan, 10% pulse width and 10% level.
        const auto part = static_cast<int>(r.uniform(0, 10));
        auto& slot = l.mods[0];
        if (part <= 2) slot = {DrumModTarget::Pitch, r.uniform(5, 20)};
        else if (part <= 5) slot = {DrumModTarget::Filter, r.uniform(10, 60)};
        else if (part <= 7) slot = {DrumModTarget::Pan, r.uniform(10, 60)};
        else if (part == 8) slot = {DrumModTarget::OscPwm, r.uniform(10, 40)};
        else slot = {DrumModTarget::Level, r.uniform(5, 20)};
    }
    // Chaos always gets the second LFO. The chance is drawn only for Digital, as the other styles
    // decide the condition before reaching it.
    if (style == S::Chaos || (style == S::Digital && r.chance(0.4))) {
        p.lfo2.wave = DrumLfoShape::Random;
        p.lfo2.rate = r.uniform(4, 12);
        p.lfo2.mods[0] = {DrumModTarget::Filter, r.uniform(20, 80)};
    }
    if (r.chance(style == S::Clean ? 0.2 : 0.7)) {
        auto& e = p.mod_env1;
        e.attack = r.uniform(0, 5);
        e.decay = r.uniform(5, 100);
        // With no sustain the envelope is a single burst that falls back to zero after the attack.
        e.sustain = 0;
        e.release = r.uniform(5, 50);
        if (r.chance(0.6)) e.mods[0] = {DrumModTarget::Filter, style == S::Industrial ? r.uniform(40, 80) : r.uniform(10, 50)};
        else e.mods[0] = {DrumModTarget::Pitch, r.uniform(10, 50)};
    }
}

// Tames combinations that the earlier stages can only produce together, so it has to run last,
// when distortion, decays and hat mode are final.
void limits(DrumPatch& p, std::uint8_t a) noexcept {
    const float d = p.fx.distort;
    // The level enters at 0.8, so strong distortion brings it down to 0.6.
    if (d > 50 && p.level > 0.6f) p.level = 0.6f;
    if (a != 6 && a != 7) {
        p.osc.decay = std::min(p.osc.decay, 2000.0f);
        p.noise.decay = std::min(p.noise.decay, 2000.0f);
    }
    // Only the bass branch draws a resonance; for the other drum types this holds down a value
    // that came in with the patch.
    if (d > 40 && p.filter.res > 0.6f) p.filter.res = 0.6f;
    p.feedback_amount = std::clamp(p.feedback_amount, 0.0f, 0.8f);
    // Only hats draw a Q, between 1 and 8, so here too the clamp mostly concerns a value the patch
    // already had.
    p.noise.filter_q = std::clamp(p.noise.filter_q, 0.1f, 10.0f);
    // With distortion at 65, a wire mix of 0.7 drops to 0.5; at 60 or less it would stay.
    if (d > 60 && p.noise.wire_mix > 0.5f) p.noise.wire_mix = 0.5f;
    if (d > 70 && p.click_level > 0.5f) p.click_level = 0.5f;
    // Zero stands for no cap, and the test below keeps it from cutting both decays to nothing. A
    // closed hat drawn with a decay of 320 ends at 150, while one of 90 is unchanged.
    const float cap = p.hat_mode == HatMode::Closed ? 150.0f : p.hat_mode == HatMode::Pedal ? 50.0f : 0.0f;
    if (cap > 0) {
        p.osc.decay = std::min(p.osc.decay, cap);
        p.noise.decay = std::min(p.noise.decay, cap);
    }
}

}  // namespace

// Accepts any byte for both choices: a style above 5 counts as Random and a drum type above 7 as a
// kick. The patch is changed in place, so the caller must keep a copy if the old sound is still
// wanted.
void randomise_sound(DrumPatch& p, std::uint8_t archetype_in, std::uint8_t style_in, DrumRng& r) noexcept {
    S style = style_in <= 5 ? static_cast<S>(style_in) : S::Random;
    // Settles Random before any stage runs, as the stages have no branch for it. The draw covers
    // style values 1 to 4, leaving out 0 and 5.
    if (style == S::Random) style = static_cast<S>(1 + r.below(4));
    const std::uint8_t a = archetype_in > 7 ? 0 : archetype_in;
    reset(p);
    p.level = 0.8f;
    p.pan = r.uniform(-0.1f, 0.1f);
    oscillator_by_style(p, style, r);
    archetype(p, a, style, r);
    style_treatment(p, style, r);
    modulation(p, style, r);
    limits(p, a);
}

// Changes one property of the steps and leaves the others as they were. An unknown lane does
// nothing, which also protects the index into lane_lengths.
void randomise_lane(zirkan::ChannelPattern& pattern, std::size_t lane, DrumRng& r) noexcept {
    if (lane >= zirkan::kLaneCount) return;
    // Stops at the lane's own length, so steps beyond it keep their values, and at the number of
    // stored steps if the length is larger.
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(pattern.steps.size(), pattern.lane_lengths[lane]));
    for (std::size_t i = 0; i < n; ++i) {
        zirkan::Step& s = pattern.steps[i];
        switch (lane) {
        case 0: s.volume = r.uniform(0.2f, 1.0f); break;
        case 1: s.probability = r.uniform(0.3f, 1.0f); break;
        // Whole numbers from -12 to 12. The cast to int comes before the subtraction because an
        // unsigned 3 - 12 would wrap to a huge value.
        case 2: s.pitch_offset = static_cast<float>(static_cast<int>(r.below(25)) - 12); break;
        case 3:
            // Three steps in ten repeat 2 to 4 times; the others go back to a single hit.
            s.ratchet_count = r.chance(0.3) ? static_cast<std::uint8_t>(2 + r.below(3)) : 1;
            // Keeps the top two bits of the draw, giving 0 to 3. It is drawn for single hits too.
            s.ratchet_velocity_curve = static_cast<std::uint8_t>((r.next() >> 32) >> 30);
            break;
        case 4:
            // Clears the old condition first, so the 70% of steps that draw none end up with the
            // default. The cast needs ConditionKind to have values 0 to 7.
            s.condition = zirkan::StepCondition{};
            if (r.chance(0.3)) s.condition.kind = static_cast<zirkan::ConditionKind>(r.below(8));
            break;
        case 5: s.pan = r.uniform(-1.0f, 1.0f); break;
        case 6: s.micro_offset = r.uniform(-50.0f, 50.0f); break;
        // Gives the step a gate of its own even where it had none.
        case 7: s.gate = r.uniform(10.0f, 100.0f); break;
        default: s.slide = r.chance(0.25); break;
        }
    }
}

}  // namespace plix::synths::zirka
