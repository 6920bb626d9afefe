/*
 * Produces a voice's control signals and spends them on its settings. An envelope and an LFO each
 * fill a block with values, keeping stage, level and phase between calls so that blocks join
 * without a seam. The router then takes one such block and moves patch fields by its mean, or
 * per-frame arrays either by that mean or frame by frame. It adds to whatever it is handed, in
 * place, so routing twice into the same patch applies the offsets twice. An envelope needs its
 * sample rate and mode set before its rates are worked out.
 */
#include "synths/zirka/modulation.hpp"
#include "synths/zirka/dsp/fast_math.hpp"
#include "synths/zirka/dsp/lanes.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace plix::synths::zirka {

// Turns times in seconds into per-sample rates for both the linear and the multiplying modes.
// release_step depends on the level at the moment of the call; the other rates do not.
void VoiceEnvelope::set_times(float a, float d, float s, float r) noexcept {
    attack = a;
    decay = d;
    sustain = s;
    release = r;
    const float sr = sample_rate;
    // A time shorter than one sample counts as one sample, which avoids a division by zero: an
    // attack of 0 rises in a single step. At 48000 Hz, 0.01 s gives 1/480 per sample.
    attack_inc = 1.0f / std::max(1.0f, sr * a);
    // The linear fall from 1 to the sustain level spread over the decay time: sustain 0.4 and 0.1
    // s at 48000 Hz give 0.6 / 4800 = 0.000125 per sample.
    decay_step = (1.0f - s) / std::max(1.0f, sr * d);
    release_step = level / std::max(1.0f, sr * r);
    // Reaches 1 % after the full time, whatever the sustain: 0.1 s at 48000 Hz gives about 0.99904
    // per sample. A sustain above 1 % is met sooner, one of 0.4 after about a fifth of the decay
    // time.
    decay_mul = std::pow(0.01f, 1.0f / std::max(1.0f, sr * d));
    release_mul = std::pow(0.01f, 1.0f / std::max(1.0f, sr * r));
    // Here the attack setting controls repeated bursts rather than a rise time: 0 spaces them 25
    // ms apart, 0.1 s or more 5 ms. The rise is fixed at 2 ms, so this has to come after the
    // general attack_inc above and replace it.
    if (mode == Mod) {
        burst_length = 0.005f + 0.02f * (1.0f - std::min(1.0f, 10.0f * a));
        attack_inc = 1.0f / (0.002f * sr);
    }
}

// Restarts from level 0 even when the envelope is still sounding, and works out the rates again so
// that they fit the current sample rate and mode.
void VoiceEnvelope::start() noexcept {
    stage = Attack;
    level = 0.0f;
    burst_timer = 0.0f;
    loop_count = 0;
    set_times(attack, decay, sustain, release);
    // An attack of 0 gives 3, 0.05 s gives 5, and 0.1 s or more gives 7. render counts these as
    // restarts after the first burst, so 3 means four bursts in all.
    if (mode == Mod) burst_count = 3 + static_cast<std::int32_t>(4.0f * std::min(1.0f, std::max(0.0f, 10.0f * attack)));
}

// Advances the envelope by one block. A stage change takes effect on the frame where its limit is
// met, and the remaining frames go on in the new stage.
void VoiceEnvelope::render(Block& out) noexcept {
    // Held and idle envelopes keep their level for the whole block.
    if (stage == Idle) {
        out.fill(0.0f);
        return;
    }
    if (stage == Sustain) {
        out.fill(level);
        return;
    }
    const float dt = 1.0f / sample_rate;
    std::size_t from = 0;
    // A decay on its way down, the usual stage of a drum hit, runs alone until it arrives; the
    // frame where it arrives is left to the full step below.
    if (stage == Decay) {
        // Copies in locals keep the loop free of member reads and of the stage switch.
        const float s = sustain, mul = decay_mul, step = decay_step;
        const bool linear = mode == Linear;
        float v = level;
        for (; from < kBlock; ++from) {
            float next = linear ? v - step : v * mul;
            if (next < 1e-9f) next = 0.0f;
            // Leaves before storing the arriving value, so v still holds the last level above the
            // sustain. The full step repeats this frame from there and makes the change of stage
            // in one place.
            if (!(next > s)) break;
            v = next;
            out[from] = v;
        }
        // The level must be written back before the loop below, which carries on from it. If the
        // decay lasted the whole block, from equals kBlock and that loop does not run.
        level = v;
    }
    for (std::size_t i = from; i < kBlock; ++i) {
        float& o = out[i];
        switch (stage) {
            case Idle: o = 0.0f; break;
            case Attack:
                level += attack_inc;
                if (mode == Mod) {
                    burst_timer += dt;
                    // One burst is over: while restarts remain the level drops to 0 and climbs
                    // again, and after the last one the decay starts from full level.
                    if (burst_timer >= burst_length) {
                        burst_timer = 0.0f;
                        if (burst_count <= 0) {
                            stage = Decay;
                            level = 1.0f;
                        } else {
                            --burst_count;
                            level = 0.0f;
                        }
                    }
                } else if (level >= 1.0f) {
                    stage = Decay;
                    level = 1.0f;
                }
                // In burst mode the level would pass 1 after 2 ms while the burst lasts at least
                // 5; the clamp holds it at 1 until the timer runs out.
                level = std::clamp(level, 0.0f, 1.0f);
                o = level;
                break;
            case Decay:
                if (mode == Linear) level -= decay_step;
                else level *= decay_mul;
                // A multiplied level never reaches a sustain of 0: it sinks into the denormals and
                // sticks there (the smallest ones round back to themselves), costing time on every
                // frame. Far below hearing it counts as arrived.
                if (level < 1e-9f) level = 0.0f;
                if (level > sustain) {
                    o = level;
                } else {
                    level = sustain;
                    // Loop mode goes back to the attack up to 64 times, then settles on the
                    // sustain level like the other modes. start() sets the count back to 0.
                    if (mode == Loop && loop_count < 64) {
                        ++loop_count;
                        stage = Attack;
                        level = 0.0f;
                        o = 0.0f;
                    } else {
                        stage = Sustain;
                        o = sustain;
                    }
                }
                break;
            case Sustain: o = level; break;
            default:
                if (mode == Linear) level -= release_step;
                else level *= release_mul;
                // A multiplied level only approaches 0, so 0.001 (-60 dB) counts as the end. As
                // the factor loses 40 dB per release time, a release from full level lasts about
                // 1.5 times the set time.
                if (level <= 0.001f) {
                    level = 0.0f;
                    stage = Idle;
                    o = 0.0f;
                } else {
                    o = level;
                }
                break;
        }
    }
}

namespace {
// One LFO block with its shape and polarity fixed for the whole loop.
template <std::uint8_t Wave, std::uint8_t Polarity>
void lfo_block(VoiceLfo& lfo, Block& out) noexcept {
    // Cycles per sample: 2 Hz at 48000 Hz is about 0.00004. The wrap subtracts 1 only once per
    // sample, so the rate must stay below the sample rate.
    const float q = lfo.rate / lfo.sample_rate;
    if constexpr (Wave == 0) {
        // The phases first (a running sum), then their sines four per vector step.
        Block arg;
        for (float& a : arg) {
            a = 2.0f * std::numbers::pi_v<float> * lfo.phase;
            // The sine has no use for this itself; it is kept current so that a switch to the held
            // random shape compares against the true last phase.
            lfo.prev_phase = lfo.phase;
            lfo.phase += q;
            if (lfo.phase >= 1.0f) lfo.phase -= 1.0f;
        }
        for (std::size_t i = 0; i < kBlock; i += 4) {
            dsp::F4 v;
            std::memcpy(&v, arg.data() + i, sizeof v);
            v = dsp::fast_sin4(v);
            if constexpr (Polarity == 1) v = (v + 1.0f) / 2.0f;
            else if constexpr (Polarity == 2) v = (v - 1.0f) / 2.0f;
            v = v * lfo.depth;
            std::memcpy(out.data() + i, &v, sizeof v);
        }
        return;
    }
    for (float& o : out) {
        const float p = lfo.phase;
        // Over a phase of 0 to 1 the triangle starts at 0, peaks at 1 at a quarter and reaches -1
        // at three quarters; the ramp climbs from -1 towards 1; the square is 1 for the first
        // half.
        float v;
        if constexpr (Wave == 0) v = dsp::fast_sin(2.0f * std::numbers::pi_v<float> * p);
        else if constexpr (Wave == 1) v = p < 0.25f ? 4.0f * p : (p < 0.75f ? 2.0f - 4.0f * p : 4.0f * p - 4.0f);
        else if constexpr (Wave == 2) v = 2.0f * p - 1.0f;
        else if constexpr (Wave == 3) v = p < 0.5f ? 1.0f : -1.0f;
        else {
            // The phase can only be lower than the one before it just after a wrap, so a new value
            // is drawn once per cycle and held in between.
            if (lfo.prev_phase > p) {
                // The large factor makes the fraction of h jump about for small changes in phase.
                // It is a fixed function, so the same phase gives the same value; the next line
                // spreads it over -1 to 1.
                const float h = std::sin(12.9898f * p + 78.233f) * 43758.546875f;
                lfo.held = 2.0f * (h - std::floor(h)) - 1.0f;
            }
            v = lfo.held;
        }
        // Polarity 1 moves the wave to 0 to 1, polarity 2 to -1 to 0: a value of 0.5 becomes 0.75
        // or -0.25. Depth is applied afterwards, so it scales the shifted wave and 0 stays the
        // resting point.
        if constexpr (Polarity == 1) v = (v + 1.0f) / 2.0f;
        else if constexpr (Polarity == 2) v = (v - 1.0f) / 2.0f;
        o = v * lfo.depth;
        lfo.prev_phase = p;
        lfo.phase += q;
        if (lfo.phase >= 1.0f) lfo.phase -= 1.0f;
    }
}

// Picks the polarity once per block, which keeps the test out of the sample loop. Values other
// than 1 and 2 leave the wave bipolar.
template <std::uint8_t Wave>
void lfo_block(VoiceLfo& lfo, Block& out) noexcept {
    switch (lfo.polarity) {
        case 1: lfo_block<Wave, 1>(lfo, out); break;
        case 2: lfo_block<Wave, 2>(lfo, out); break;
        default: lfo_block<Wave, 0>(lfo, out); break;
    }
}
}  // namespace

// Wave numbers of 4 and above all give the held random shape.
void VoiceLfo::render(Block& out) noexcept {
    switch (wave) {
        case 0: lfo_block<0>(*this, out); break;
        case 1: lfo_block<1>(*this, out); break;
        case 2: lfo_block<2>(*this, out); break;
        case 3: lfo_block<3>(*this, out); break;
        default: lfo_block<4>(*this, out); break;
    }
}

namespace {

void add_clamped(float& f, float delta, float lo, float hi) noexcept { f = std::clamp(f + delta, lo, hi); }
// For frequencies, where equal modulation should move equal musical intervals; the callers pass a
// power of two as the factor.
void mul_clamped(float& f, float factor, float lo, float hi) noexcept { f = std::clamp(f * factor, lo, hi); }

}  // namespace

// Applies the slots one after another, each clamped before the next is read, so their order can
// matter: 0.8 with +0.5 and then -0.5 goes to 1 and ends at 0.5, while the reverse order ends at
// 0.8.
void route_modulation(const Block& source, const ModRoutes& slots, FrameArrays& frames, DrumPatch& p) noexcept {
    float sum = 0.0f;
    for (float x : source) sum += x;
    // Patch fields hold one value per block, so they follow the mean of the source.
    const float e = sum / static_cast<float>(kBlock);
    for (const ModRoute& slot : slots) {
        if (slot.target == DrumModTarget::None || slot.amount == 0.0f) continue;
        // The amount is a percentage. With 50 and a block mean of 0.4, V is 0.5 and W is 0.2; V is
        // kept apart for targets that follow the source frame by frame.
        const float V = slot.amount / 100.0f;
        const float W = V * e;
        auto& o = p.osc;
        auto& o2 = p.osc2;
        auto& n = p.noise;
        auto& n2 = p.noise2;
        auto& fx = p.fx;
        using T = DrumModTarget;
        switch (slot.target) {
            // Fields that run from 0 to 1 take W as it is.
            case T::Level: add_clamped(p.level, W, 0, 1); break;
            case T::OscLayerMix: add_clamped(p.osc_layer_mix, W, 0, 1); break;
            case T::NoiseLayerMix: add_clamped(p.noise_layer_mix, W, 0, 1); break;
            case T::SubLevel: add_clamped(o.sub_level, W, 0, 1); break;
            case T::FmAmount: add_clamped(o.fm_amount, W, 0, 1); break;
            case T::FilterRes: add_clamped(p.filter.res, W, 0, 1); break;
            case T::FilterDrive: add_clamped(p.filter.drive, W, 0, 1); break;
            case T::FreqShiftMix: add_clamped(fx.freq_shift_mix, W, 0, 1); break;
            case T::RingModMix: add_clamped(fx.ring_mod_mix, W, 0, 1); break;
            case T::WidenerAmt: add_clamped(fx.widener_amt, W, 0, 1); break;
            case T::WavefoldAmt: add_clamped(fx.wavefold_amt, W, 0, 1); break;
            case T::DelaySend: add_clamped(fx.delay_send, W, 0, 1); break;
            case T::ReverbSend: add_clamped(fx.reverb_send, W, 0, 1); break;
            case T::PhaserDepth: add_clamped(fx.phaser_depth, W, 0, 1); break;
            case T::PhaserMix: add_clamped(fx.phaser_mix, W, 0, 1); break;
            case T::ChorusDepth: add_clamped(fx.chorus_depth, W, 0, 1); break;
            case T::ChorusMix: add_clamped(fx.chorus_mix, W, 0, 1); break;
            case T::Osc2FmAmount: add_clamped(o2.fm_amount, W, 0, 1); break;
            case T::ClickLevel: add_clamped(p.click_level, W, 0, 1); break;
            case T::WireMix: add_clamped(n.wire_mix, W, 0, 1); break;
            case T::PitchCurve: add_clamped(o.pitch_curve, W, 0, 1); break;
            case T::ClusterSpread: add_clamped(o.cluster_spread, W, 0, 1); break;
            case T::FeedbackAmt: add_clamped(p.feedback_amount, W, 0, 1); break;
            case T::OscTimbre: add_clamped(o.timbre, W, 0, 1); break;
            case T::OscColor: add_clamped(o.color, W, 0, 1); break;
            case T::Osc2Timbre: add_clamped(o2.timbre, W, 0, 1); break;
            case T::Osc2Color: add_clamped(o2.color, W, 0, 1); break;

            // Fields that run from 0 to 100 take W as a percentage: 0.2 adds 20.
            case T::CompThresh: add_clamped(p.comp_thresh, 100 * W, 0, 100); break;
            case T::MetalFeedback: add_clamped(n.metal_feedback, 100 * W, 0, 100); break;
            case T::MetalDamp: add_clamped(n.metal_damp, 100 * W, 0, 100); break;
            case T::SampleStart: add_clamped(n.sample_start, 100 * W, 0, 100); break;
            case T::SampleLength: add_clamped(n.sample_length, 100 * W, 0, 100); break;
            case T::Distort: add_clamped(fx.distort, 100 * W, 0, 100); break;
            case T::BitCrush: add_clamped(fx.bit_crush, 100 * W, 0, 100); break;
            case T::ReverbDamp: add_clamped(fx.reverb_damp, 100 * W, 0, 100); break;
            case T::ReverbPinch: add_clamped(fx.reverb_pinch, 100 * W, 0, 100); break;
            case T::ReverbSqueeze: add_clamped(fx.reverb_squeeze, 100 * W, 0, 100); break;
            case T::PitchModAmt: add_clamped(o.pitch_mod_amount, 100 * W, 0, 100); break;
            case T::PitchModRate: add_clamped(o.pitch_mod_rate, 100 * W, 0, 100); break;
            case T::Noise2MetalFeedback: add_clamped(n2.metal_feedback, 100 * W, 0, 100); break;
            case T::Noise2MetalDamp: add_clamped(n2.metal_damp, 100 * W, 0, 100); break;
            case T::Noise2SampleStart: add_clamped(n2.sample_start, 100 * W, 0, 100); break;
            case T::Noise2SampleLength: add_clamped(n2.sample_length, 100 * W, 0, 100); break;
            case T::NoiseColor: add_clamped(n.color, 100 * W, 0, 100); break;
            case T::Noise2Color: add_clamped(n2.color, 100 * W, 0, 100); break;
            case T::WireTension: add_clamped(n.wire_tension, 100 * W, 0, 100); break;
            case T::WireDamping: add_clamped(n.wire_damping, 100 * W, 0, 100); break;

            // Attack and decay times have a floor but no ceiling: attacks may go down to 0, decays
            // stop at 1.
            case T::OscAttack: o.attack = std::max(o.attack + 1000 * W, 0.0f); break;
            case T::NoiseAttack: n.attack = std::max(n.attack + 1000 * W, 0.0f); break;
            case T::Osc2Attack: o2.attack = std::max(o2.attack + 1000 * W, 0.0f); break;
            case T::Noise2Attack: n2.attack = std::max(n2.attack + 1000 * W, 0.0f); break;
            // Both targets move the same field, so slots on each of them add up.
            case T::OscDecay:
            case T::Decay: o.decay = std::max(o.decay + 1000 * W, 1.0f); break;
            case T::NoiseDecay: n.decay = std::max(n.decay + 1000 * W, 1.0f); break;
            case T::Osc2Decay: o2.decay = std::max(o2.decay + 1000 * W, 1.0f); break;
            case T::Noise2Decay: n2.decay = std::max(n2.decay + 1000 * W, 1.0f); break;

            case T::Filter:
            case T::NoiseFilter: {
                // Five octaves at W = 1, so 0.2 doubles the frequency. Either target moves the
                // main filter and the first noise layer's filter together, by the same interval.
                const float f = std::exp2(5 * W);
                mul_clamped(p.filter.freq, f, 20, 20000);
                mul_clamped(n.filter_freq, f, 20, 20000);
                break;
            }
            case T::Noise2Filter: mul_clamped(n2.filter_freq, std::exp2(5 * W), 20, 20000); break;
            case T::Pan: add_clamped(p.pan, W, -1, 1); break;
            case T::CompRatio: add_clamped(p.comp_ratio, 19 * W, 1, 20); break;
            case T::TransAttack: add_clamped(p.trans_attack, 200 * W, -100, 100); break;
            case T::TransSustain: add_clamped(p.trans_sustain, 200 * W, -100, 100); break;
            // The factor is the width of the range, so W = 1 takes the field from its lowest to
            // its highest value.
            case T::OscSync: add_clamped(o.sync, 15 * W, 1, 16); break;
            case T::Osc2Sync: add_clamped(o2.sync, 15 * W, 1, 16); break;
            case T::FmRatio: o.fm_ratio = std::max(o.fm_ratio + 12 * W, 0.0f); break;
            case T::Osc2FmRatio: o2.fm_ratio = std::max(o2.fm_ratio + 12 * W, 0.0f); break;
            case T::NoiseFilterQ: add_clamped(n.filter_q, 10 * W, 0.1f, 10); break;
            case T::Noise2FilterQ: add_clamped(n2.filter_q, 10 * W, 0.1f, 10); break;
            case T::PhaserRate: add_clamped(fx.phaser_rate, 10 * W, 0.1f, 10); break;
            case T::ChorusRate: add_clamped(fx.chorus_rate, 10 * W, 0.1f, 10); break;
            case T::MetalTune: add_clamped(n.metal_tune, 5000 * W, 20, 10000); break;
            case T::Noise2MetalTune: add_clamped(n2.metal_tune, 5000 * W, 20, 10000); break;
            case T::SamplePitch: add_clamped(n.sample_pitch, 48 * W, -48, 48); break;
            case T::Noise2SamplePitch: add_clamped(n2.sample_pitch, 48 * W, -48, 48); break;
            // Left without limits: the shift may go below 0 as well as above.
            case T::FreqShift: fx.freq_shift += 500 * W; break;
            case T::EqLowGain: add_clamped(fx.eq_low_gain, 12 * W, -12, 12); break;
            case T::EqMidGain: add_clamped(fx.eq_mid_gain, 12 * W, -12, 12); break;
            case T::EqHighGain: add_clamped(fx.eq_high_gain, 12 * W, -12, 12); break;
            // Four octaves at W = 1: 0.25 turns 1000 Hz into 2000.
            case T::EqMidFreq: mul_clamped(fx.eq_mid_freq, std::exp2(4 * W), 100, 10000); break;
            case T::RingModFreq: mul_clamped(fx.ring_mod_freq, std::exp2(4 * W), 20, 5000); break;
            case T::DelayTime: add_clamped(fx.delay_time, 1500 * W, 1, 2000); break;
            // The ceiling stays below 1, so modulation cannot push the feedback to a level where
            // repeats stop fading.
            case T::DelayFeedback: add_clamped(fx.delay_feedback, 0.95f * W, 0, 0.95f); break;
            case T::ReverbSize: add_clamped(fx.reverb_size, 100 * W, 1, 100); break;
            case T::ReverbDecay: add_clamped(fx.reverb_decay, 100 * W, 0.1f, 100); break;
            case T::PhaserFeedback: add_clamped(fx.phaser_feedback, 0.99f * W, 0, 0.99f); break;
            case T::WireTune: mul_clamped(n.wire_tune, std::exp2(3 * W), 100, 4000); break;
            case T::FmDecay: add_clamped(o.fm_decay, 500 * W, 1, 500); break;
            // These targets live in per-frame arrays. Every frame gets the same offset, so
            // movement already in the array survives except where the clamp cuts it.
            case T::Mix:
                for (float& m : frames.mix) m = std::clamp(m + W, 0.0f, 1.0f);
                break;
            // Held to 0.1 to 0.9 so that the pulse does not narrow to nothing at either end.
            case T::OscPwm:
                for (float& m : frames.pwm) m = std::clamp(m + W, 0.1f, 0.9f);
                break;
            case T::Osc2Pwm:
                for (float& m : frames.osc2_pwm) m = std::clamp(m + W, 0.1f, 0.9f);
                break;
            // Pitch follows the source frame by frame, since one mean per block would be heard as
            // steps. Nothing is clamped here: V = 0.5 and a source value of 0.4 add 0.2 to that
            // frame.
            case T::Pitch:
                for (std::size_t i = 0; i < kBlock; ++i) frames.pitch[i] += V * source[i];
                break;
            case T::Osc2Pitch:
                for (std::size_t i = 0; i < kBlock; ++i) frames.osc2_pitch[i] += V * source[i];
                break;
            default: break;  // None, FilterModel, ReverbSendOld, SubBypass move nothing
        }
    }
}

}  // namespace plix::synths::zirka
