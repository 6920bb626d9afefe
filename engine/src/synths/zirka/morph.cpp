/*
 * Walks two patches field by field and writes a third, with the rule for each field passed in as
 * an op object. The field list is written once: morph walks it with Blend and replace_non_finite
 * with Finite, and the op says what f does to a number and s to a choice. Both begin with a full
 * copy of one input, so a field left out of the walk keeps that input's value without any error. A
 * new patch field has to be added here by hand.
 */
#include "synths/zirka/morph.hpp"

#include <algorithm>
#include <cmath>

namespace plix::synths::zirka {

namespace {

// Numbers glide with x while choices flip at one point. take_b is worked out once by the caller,
// so the choices of the whole patch change side together.
struct Blend {
    float x;
    bool take_b;
    // a = 0.2, b = 0.6 and x = 0.25 give 0.3. The float& parameter makes a call with an integer or
    // flag member fail to compile. Both patches need finite numbers: infinity on both sides gives
    // inf - inf, a NaN.
    void f(float& out, float a, float b) const noexcept { out = a + (b - a) * x; }
    // T is deduced from all three arguments, so their types must match exactly. A float member
    // would compile here too, but it would jump instead of gliding, and Finite would not check it.
    template <class T>
    void s(T& out, T a, T b) const noexcept { out = take_b ? b : a; }
};

template <class M>
void routes(const M& m, ModRoutes& o, const ModRoutes& a, const ModRoutes& b) noexcept {
    for (std::size_t i = 0; i < o.size(); ++i) {
        m.s(o[i].target, a[i].target, b[i].target);
        m.f(o[i].amount, a[i].amount, b[i].amount);
    }
}

template <class M>
void osc(const M& m, OscParams& o, const OscParams& a, const OscParams& b) noexcept {
    m.s(o.enabled, a.enabled, b.enabled);
    m.f(o.level, a.level, b.level);
    m.s(o.wave, a.wave, b.wave);
    // The blend is linear in the stored value: 100 and 400 at x = 0.5 give 250, not the 200 that
    // lies midway in pitch.
    m.f(o.freq, a.freq, b.freq);
    m.f(o.attack, a.attack, b.attack);
    m.f(o.decay, a.decay, b.decay);
    m.f(o.pwm, a.pwm, b.pwm);
    m.f(o.sync, a.sync, b.sync);
    m.f(o.sub_level, a.sub_level, b.sub_level);
    m.s(o.synthesis_type, a.synthesis_type, b.synthesis_type);
    m.f(o.fm_amount, a.fm_amount, b.fm_amount);
    m.f(o.fm_ratio, a.fm_ratio, b.fm_ratio);
    m.s(o.pitch_mod_mode, a.pitch_mod_mode, b.pitch_mod_mode);
    m.f(o.pitch_mod_amount, a.pitch_mod_amount, b.pitch_mod_amount);
    m.f(o.pitch_mod_rate, a.pitch_mod_rate, b.pitch_mod_rate);
    m.f(o.pitch_curve, a.pitch_curve, b.pitch_curve);
    m.f(o.pitch_hold, a.pitch_hold, b.pitch_hold);
    m.f(o.fm_decay, a.fm_decay, b.fm_decay);
    m.s(o.sub_bypass, a.sub_bypass, b.sub_bypass);
    // A whole number goes through s, so counts of 2 and 5 give 2 or 5 and never 3 or 4.
    m.s(o.cluster_count, a.cluster_count, b.cluster_count);
    m.f(o.cluster_spread, a.cluster_spread, b.cluster_spread);
    m.s(o.cluster_ratios, a.cluster_ratios, b.cluster_ratios);
    m.s(o.braids_shape, a.braids_shape, b.braids_shape);
    m.f(o.timbre, a.timbre, b.timbre);
    m.f(o.color, a.color, b.color);
}

template <class M>
void noise(const M& m, NoiseParams& o, const NoiseParams& a, const NoiseParams& b) noexcept {
    m.s(o.enabled, a.enabled, b.enabled);
    m.f(o.level, a.level, b.level);
    m.s(o.type_, a.type_, b.type_);
    m.f(o.attack, a.attack, b.attack);
    m.f(o.decay, a.decay, b.decay);
    m.s(o.filter_mode, a.filter_mode, b.filter_mode);
    m.f(o.filter_freq, a.filter_freq, b.filter_freq);
    m.f(o.filter_q, a.filter_q, b.filter_q);
    m.s(o.env_mode, a.env_mode, b.env_mode);
    m.s(o.stereo, a.stereo, b.stereo);
    m.f(o.metal_tune, a.metal_tune, b.metal_tune);
    m.f(o.metal_feedback, a.metal_feedback, b.metal_feedback);
    m.f(o.metal_damp, a.metal_damp, b.metal_damp);
    m.f(o.sample_pitch, a.sample_pitch, b.sample_pitch);
    m.f(o.sample_start, a.sample_start, b.sample_start);
    m.f(o.sample_length, a.sample_length, b.sample_length);
    m.f(o.color, a.color, b.color);
    m.f(o.wire_tune, a.wire_tune, b.wire_tune);
    m.f(o.wire_tension, a.wire_tension, b.wire_tension);
    m.f(o.wire_damping, a.wire_damping, b.wire_damping);
    m.f(o.wire_mix, a.wire_mix, b.wire_mix);
}

template <class M>
void fx(const M& m, FxParams& o, const FxParams& a, const FxParams& b) noexcept {
    m.f(o.distort, a.distort, b.distort);
    // The algorithm flips while distort keeps gliding, so near the midpoint the incoming algorithm
    // starts with a mixed amount.
    m.s(o.distort_algo, a.distort_algo, b.distort_algo);
    m.f(o.bit_crush, a.bit_crush, b.bit_crush);
    m.f(o.freq_shift, a.freq_shift, b.freq_shift);
    m.f(o.freq_shift_mix, a.freq_shift_mix, b.freq_shift_mix);
    m.f(o.ring_mod_freq, a.ring_mod_freq, b.ring_mod_freq);
    m.f(o.ring_mod_mix, a.ring_mod_mix, b.ring_mod_mix);
    m.f(o.widener_amt, a.widener_amt, b.widener_amt);
    m.f(o.wavefold_amt, a.wavefold_amt, b.wavefold_amt);
    m.f(o.eq_low_gain, a.eq_low_gain, b.eq_low_gain);
    m.f(o.eq_mid_gain, a.eq_mid_gain, b.eq_mid_gain);
    m.f(o.eq_mid_freq, a.eq_mid_freq, b.eq_mid_freq);
    m.f(o.eq_high_gain, a.eq_high_gain, b.eq_high_gain);
    m.f(o.delay_send, a.delay_send, b.delay_send);
    m.f(o.delay_time, a.delay_time, b.delay_time);
    m.f(o.delay_feedback, a.delay_feedback, b.delay_feedback);
    m.f(o.reverb_send, a.reverb_send, b.reverb_send);
    m.f(o.reverb_size, a.reverb_size, b.reverb_size);
    m.f(o.reverb_decay, a.reverb_decay, b.reverb_decay);
    m.f(o.reverb_damp, a.reverb_damp, b.reverb_damp);
    m.f(o.reverb_pinch, a.reverb_pinch, b.reverb_pinch);
    m.f(o.reverb_squeeze, a.reverb_squeeze, b.reverb_squeeze);
    m.s(o.reverb_freeze, a.reverb_freeze, b.reverb_freeze);
    m.f(o.phaser_rate, a.phaser_rate, b.phaser_rate);
    m.f(o.phaser_depth, a.phaser_depth, b.phaser_depth);
    m.f(o.phaser_feedback, a.phaser_feedback, b.phaser_feedback);
    m.f(o.phaser_mix, a.phaser_mix, b.phaser_mix);
    m.f(o.chorus_rate, a.chorus_rate, b.chorus_rate);
    m.f(o.chorus_depth, a.chorus_depth, b.chorus_depth);
    m.f(o.chorus_mix, a.chorus_mix, b.chorus_mix);
}

template <class M>
void lfo(const M& m, LfoParams& o, const LfoParams& a, const LfoParams& b) noexcept {
    m.s(o.wave, a.wave, b.wave);
    m.f(o.rate, a.rate, b.rate);
    m.s(o.polarity, a.polarity, b.polarity);
    m.s(o.retrig, a.retrig, b.retrig);
    routes(m, o.mods, a.mods, b.mods);
}

template <class M>
void env(const M& m, ModEnvParams& o, const ModEnvParams& a, const ModEnvParams& b) noexcept {
    m.f(o.attack, a.attack, b.attack);
    m.f(o.decay, a.decay, b.decay);
    m.f(o.sustain, a.sustain, b.sustain);
    m.f(o.release, a.release, b.release);
    routes(m, o.mods, a.mods, b.mods);
}

// Every field of the patch through the op: numbers through f, choices through s.
template <class M>
void all_fields(const M& m, DrumPatch& o, const DrumPatch& a, const DrumPatch& b) noexcept {
    m.f(o.level, a.level, b.level);
    m.f(o.pan, a.pan, b.pan);
    m.f(o.mix, a.mix, b.mix);
    m.s(o.choke_group, a.choke_group, b.choke_group);
    m.f(o.osc_layer_mix, a.osc_layer_mix, b.osc_layer_mix);
    m.f(o.noise_layer_mix, a.noise_layer_mix, b.noise_layer_mix);
    osc(m, o.osc, a.osc, b.osc);
    osc(m, o.osc2, a.osc2, b.osc2);
    noise(m, o.noise, a.noise, b.noise);
    noise(m, o.noise2, a.noise2, b.noise2);
    m.s(o.filter.mode, a.filter.mode, b.filter.mode);
    m.s(o.filter.model, a.filter.model, b.filter.model);
    m.f(o.filter.freq, a.filter.freq, b.filter.freq);
    m.f(o.filter.res, a.filter.res, b.filter.res);
    m.f(o.filter.drive, a.filter.drive, b.filter.drive);
    m.s(o.filter.drive_type, a.filter.drive_type, b.filter.drive_type);
    m.f(o.filter.env_amt, a.filter.env_amt, b.filter.env_amt);
    fx(m, o.fx, a.fx, b.fx);
    lfo(m, o.lfo1, a.lfo1, b.lfo1);
    lfo(m, o.lfo2, a.lfo2, b.lfo2);
    env(m, o.mod_env1, a.mod_env1, b.mod_env1);
    env(m, o.mod_env2, a.mod_env2, b.mod_env2);
    m.f(o.vel_osc, a.vel_osc, b.vel_osc);
    m.f(o.vel_noise, a.vel_noise, b.vel_noise);
    m.f(o.vel_mod, a.vel_mod, b.vel_mod);
    m.f(o.trans_attack, a.trans_attack, b.trans_attack);
    m.f(o.trans_sustain, a.trans_sustain, b.trans_sustain);
    m.f(o.comp_thresh, a.comp_thresh, b.comp_thresh);
    m.f(o.comp_ratio, a.comp_ratio, b.comp_ratio);
    m.f(o.click_level, a.click_level, b.click_level);
    m.s(o.click_type, a.click_type, b.click_type);
    m.f(o.click_tune, a.click_tune, b.click_tune);
    m.f(o.click_duration, a.click_duration, b.click_duration);
    m.s(o.saturation_topology, a.saturation_topology, b.saturation_topology);
    m.f(o.feedback_amount, a.feedback_amount, b.feedback_amount);
    m.s(o.osc_ring_mod, a.osc_ring_mod, b.osc_ring_mod);
    m.s(o.hat_mode, a.hat_mode, b.hat_mode);
}

// Numbers that are not finite take the fallback's value; choices stay.
struct Finite {
    // a is the patch's value and b the fallback's. A finite number far out of range stays as it
    // is, and a fallback that is itself not finite goes through unchecked.
    void f(float& out, float a, float b) const noexcept { out = std::isfinite(a) ? a : b; }
    template <class T>
    void s(T& out, T a, T) const noexcept { out = a; }
};

}  // namespace

// The NaN test has to come before the clamp: std::clamp works by comparing, and a NaN fails every
// comparison and would come out unchanged.
DrumPatch morph(const DrumPatch& a, const DrumPatch& b, float x) noexcept {
    // A NaN would turn every blended number into NaN and silence the channel for good.
    x = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
    // The ends return whole copies because a + (b - a) * 1 can miss b by a rounding error.
    if (x == 0.0f) return a;
    if (x == 1.0f) return b;
    DrumPatch o = a;
    // The comparison is strict: at exactly 0.5 the choices still come from a.
    all_fields(Blend{x, x > 0.5f}, o, a, b);
    return o;
}

DrumPatch replace_non_finite(const DrumPatch& p, const DrumPatch& fallback) noexcept {
    DrumPatch o = p;
    // The argument order matters: p goes in as a, the side Finite keeps, and the fallback as b.
    all_fields(Finite{}, o, p, fallback);
    return o;
}

}  // namespace plix::synths::zirka
