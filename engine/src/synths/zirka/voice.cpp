/*
 * Synthesises one drum channel, a chunk of kBlock frames at a time, and hands it out frame by
 * frame. apply_patch stores the sound and has to come before trigger, which starts the envelopes
 * from the stored patch. For each chunk, render_chunk copies patch_ into block_, lets the LFOs and
 * modulation envelopes change that copy, renders click, oscillators and noise from it, mixes them
 * and runs the effects chain. Phases, filter memories and envelope levels live in members, so
 * sound continues across chunk borders. A choke only changes envelope state; the following chunks
 * carry out the fade.
 */
#include "synths/zirka/voice.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "synths/zirka/dsp/xorshift.hpp"

namespace plix::synths::zirka {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Scales the decay and release of every amplitude envelope, whatever the sound is. A 500 ms decay
// becomes 40 ms closed, 2.5 s open and 10 ms with the pedal.
float hat_factor(HatMode m) noexcept {
    switch (m) {
        case HatMode::Closed: return 0.08f;
        case HatMode::Open: return 5.0f;
        case HatMode::Pedal: return 0.02f;
        default: return 1.0f;
    }
}

// Multiples of the base frequency for the cluster oscillator. The patch picks the row, and its
// cluster count picks how many columns are used from the left.
constexpr std::array<std::array<float, 6>, 3> kClusterRatios{{
    {1.0f, 1.4835f, 1.8027f, 2.549f, 2.6358f, 3.9027f},
    {1.0f, 1.342f, 1.826f, 2.411f, 3.145f, 4.023f},
    {1.0f, 2.32f, 3.57f, 4.98f, 5.21f, 6.83f},
}};

// Copies only the settings that shape the tone. Frequency and pulse width are passed frame by
// frame while rendering.
void setup_layer_osc(OscLayer& o, const OscParams& p) noexcept {
    o.wave = static_cast<std::uint8_t>(p.wave);
    o.model = p.braids_shape;
    o.timbre = p.timbre;
    o.color = p.color;
}

void set_noise_filter(dsp::DrumBiquad& b, const NoiseParams& n) noexcept {
    b.type = static_cast<std::uint8_t>(n.filter_mode);
    b.freq = n.filter_freq;
    // The floor keeps Q above zero. update() comes last so that the coefficients are made from the
    // new values.
    b.q = n.filter_q > 0.01f ? n.filter_q : 0.01f;
    b.gain_db = 0.0f;
    b.update();
}

// The chunk's modulation moves the noise filters' frequency and Q: their coefficients follow when
// the modulated values differ from those they were made for.
void follow_noise_filter(dsp::DrumBiquad& l, dsp::DrumBiquad& r, const NoiseParams& n) noexcept {
    // Has to be the same floor as in set_noise_filter. Otherwise a Q of 0 would never equal the
    // stored 0.01 and the coefficients would be rebuilt every chunk.
    const float q = n.filter_q > 0.01f ? n.filter_q : 0.01f;
    // Testing the left filter is enough, because both sides are set together. Exact float
    // comparison works here, as the stored values are plain copies.
    if (l.freq == n.filter_freq && l.q == q && l.type == static_cast<std::uint8_t>(n.filter_mode)) return;
    set_noise_filter(l, n);
    set_noise_filter(r, n);
}

dsp::NoiseInputs noise_inputs(const NoiseParams& n) noexcept {
    return {static_cast<std::uint8_t>(n.type_), n.stereo, n.metal_tune, n.metal_feedback, n.metal_damp,
            n.sample_pitch, n.sample_start, n.sample_length};
}

// Left and right through their own sections at once, in lanes.
void filter_pair(dsp::DrumBiquad& bl, dsp::DrumBiquad& br, Block& l, Block& r) noexcept {
    dsp::DrumBiquad* const sides[2] = {&bl, &br};
    dsp::BiquadLanes q;
    q.load(sides);
    for (std::size_t i = 0; i < kBlock; ++i) {
        const dsp::F4 y = q.process(dsp::F4{l[i], r[i], 0.0f, 0.0f});
        l[i] = y[0];
        r[i] = y[1];
    }
    // Hands the state back to the two filters, so that the next chunk continues from it.
    q.store(sides);
}

// Both noise layers' left and right filters at once, in four lanes.
void filter_quad(std::array<dsp::DrumBiquad, 4>& f, Block& l1, Block& r1, Block& l2, Block& r2) noexcept {
    dsp::DrumBiquad* const sections[4] = {&f[0], &f[1], &f[2], &f[3]};
    dsp::BiquadLanes q;
    q.load(sections);
    for (std::size_t i = 0; i < kBlock; ++i) {
        const dsp::F4 y = q.process(dsp::F4{l1[i], r1[i], l2[i], r2[i]});
        l1[i] = y[0];
        r1[i] = y[1];
        l2[i] = y[2];
        r2[i] = y[3];
    }
    q.store(sections);
}

// One-pole colour tilt of a noise layer: darker below 50, brighter above.
void colour(Block& l, Block& r, float& ml, float& mr, float k) noexcept {
    // Within one unit of the middle the layer passes unchanged, and the filter memories are left
    // as they are.
    if (std::fabs(k - 50.0f) <= 1.0f) return;
    const float c = std::clamp(k / 100.0f, 0.0f, 1.0f);
    if (std::fabs(c - 0.5f) < 0.01f) return;
    // The coefficient shrinks towards both ends of the knob: 0.51 at 25 and 0.02 at 0, where the
    // low-pass is slowest and the sound darkest. Above the middle the same low-pass is subtracted
    // from the input, which leaves the highs.
    const float a = 2.0f * 0.98f * std::min(c, 1.0f - c) + 0.02f;
    const bool dark = c < 0.5f;
    // Both sides in lanes, each with the scalar arithmetic.
    dsp::F4 m{ml, mr};
    for (std::size_t i = 0; i < kBlock; ++i) {
        const dsp::F4 x{l[i], r[i]};
        m += a * (x - m);
        const dsp::F4 y = dark ? m : x - m;
        l[i] = y[0];
        r[i] = y[1];
    }
    ml = m[0];
    mr = m[1];
}

}  // namespace

ChannelVoice::ChannelVoice(float sr)
    : sr_(sr), carrier_(sr), sub_(sr), fm_mod_(sr), osc2_(sr), ring_(sr),
      noise_{dsp::NoiseGenerator(sr), dsp::NoiseGenerator(sr)}, wire_{dsp::SnareWire(sr), dsp::SnareWire(sr)},
      chain_(sr) {
    // A one-pole coefficient with a 10 ms time constant, about 0.0021 at 48 kHz. The lower bound
    // of one frame avoids dividing by zero at a tiny sample rate.
    const float coef = 1.0f - std::exp(-1.0f / std::max(0.01f * sr, 1.0f));
    for (Smoother* s : {&volume, &pan, &pressure, &tuning}) s->coef = coef;
    for (VoiceEnvelope* e : {&env_osc_, &env_pitch_, &env_osc2_, &env_fm_, &env_noise2_, &env_noise_, &mod_env1_, &mod_env2_}) {
        // The rate goes in before recompute(), which derives the per-frame steps from it.
        e->sample_rate = sr;
        e->recompute();
    }
    for (VoiceLfo* l : {&lfo1_, &lfo2_}) l->sample_rate = sr;
    for (auto& b : noise_filter_) b = dsp::DrumBiquad::make(sr);
    frames_.mix.fill(0.0f);
}

// Sets the times of the amplitude envelopes without starting them. It runs on every patch change,
// every hit and, for notes that are not reversed, every chunk, so modulated decays act on a
// sounding note. Only trigger passes false for keep_release: a new hit must get its normal times
// back even if the voice was being choked.
void ChannelVoice::compute_amp_envelopes(const DrumPatch& p, bool keep_release) noexcept {
    const float H = hat_factor(p.hat_mode);
    const float G = trig.gate;
    auto one = [&](VoiceEnvelope& e, float A, float D, bool osc) {
        // A fading envelope (the choke) keeps its own fade.
        if (keep_release && e.stage == VoiceEnvelope::Release) return;
        if (!trig.reverse) {
            if (osc) e.mode = VoiceEnvelope::Exp;
            // Patch times are milliseconds, envelope times seconds, none under 1 ms. A 400 ms
            // decay with gate 0.5 and a closed hat, other scaling at 1, gives 400 x 0.5 x 0.08 =
            // 16 ms. Sustain is 0, so the sound dies away by itself.
            e.set_times(std::max(A / 1000.0f, 0.001f), std::max(D / 1000.0f * trig.m3 * G * H, 0.001f), 0.0f,
                        std::max(H * D / 1000.0f, 0.001f));
        } else {
            if (osc) e.mode = VoiceEnvelope::Linear;
            // A reversed hit swells: the decay time becomes the attack, followed by a 5 ms drop.
            // The patch's attack and the hat factor are not used.
            e.set_times(std::max(D / 1000.0f * G, 0.001f), 0.005f, 0.0f, 0.001f);
        }
    };
    one(env_osc_, p.osc.attack, p.osc.decay, true);
    one(env_noise_, p.noise.attack, p.noise.decay, false);
    // Envelopes of disabled second layers are left alone; sounding() ignores them too.
    if (p.osc2.enabled) one(env_osc2_, p.osc2.attack, p.osc2.decay, true);
    if (p.noise2.enabled) one(env_noise2_, p.noise2.attack, p.noise2.decay, false);
}

// Takes a copy of the patch and restarts nothing, so a sounding note goes on with the new
// settings. A change reaches the output with the next rendered chunk.
void ChannelVoice::apply_patch(const DrumPatch& p) noexcept {
    patch_ = p;
    trig.pan = p.pan;
    setup_layer_osc(carrier_, p.osc);
    // The modulator shares the carrier's waveform but always runs model 0.
    fm_mod_.wave = static_cast<std::uint8_t>(p.osc.wave);
    fm_mod_.model = 0;
    // The noise modes are set first: the Mod mode's burst timing comes from the times.
    env_noise_.mode = static_cast<std::uint8_t>(p.noise.env_mode);
    env_noise2_.mode = static_cast<std::uint8_t>(p.noise2.env_mode);
    compute_amp_envelopes(p, true);
    if (p.osc.pitch_mod_mode == PitchModMode::Decay) {
        env_pitch_.mode = VoiceEnvelope::Exp;
        // Decay time in seconds falls exponentially with the rate: 2 s at 0, 0.1 s at 50 and 5 ms
        // at 100.
        env_pitch_.set_times(0.001f, std::max(2.0f * std::pow(0.0025f, p.osc.pitch_mod_rate / 100.0f), 0.001f), 0.0f, 0.1f);
    } else {
        // In the other modes the envelope rises in 1 ms and then rests at sustain 1, so the pitch
        // amount acts as a steady shift instead of a sweep.
        env_pitch_.set_times(0.001f, 10.0f, 1.0f, 10.0f);
    }
    set_noise_filter(noise_filter_[0], p.noise);
    set_noise_filter(noise_filter_[1], p.noise);
    for (auto [lfo, lp] : {std::pair{&lfo1_, &p.lfo1}, std::pair{&lfo2_, &p.lfo2}}) {
        lfo->rate = lp->rate;
        lfo->wave = static_cast<std::uint8_t>(lp->wave);
        lfo->polarity = static_cast<std::uint8_t>(lp->polarity);
        lfo->retrig = lp->retrig;
        // Full depth, because each route carries its own amount.
        lfo->depth = 1.0f;
    }
    for (auto [env, mp] : {std::pair{&mod_env1_, &p.mod_env1}, std::pair{&mod_env2_, &p.mod_env2}}) {
        // These patch values count tenths of a second, unlike the millisecond times of the
        // amplitude envelopes: an attack of 5 lasts 0.5 s. Sustain is limited to 0 to 1.
        env->set_times(std::max(mp->attack / 10.0f, 0.001f), std::max(mp->decay / 10.0f, 0.001f),
                       std::clamp(mp->sustain, 0.0f, 1.0f), std::max(mp->release / 10.0f, 0.001f));
    }
    chain_.apply_patch(p);
    if (p.osc2.enabled) {
        setup_layer_osc(osc2_, p.osc2);
        ring_.wave = static_cast<std::uint8_t>(p.osc2.wave);
        ring_.model = 0;
    }
    if (p.noise2.enabled) {
        set_noise_filter(noise_filter_[2], p.noise2);
        set_noise_filter(noise_filter_[3], p.noise2);
    }
}

void ChannelVoice::set_sample_rate(float sr) noexcept {
    sr_ = sr;
    for (OscLayer* o : {&carrier_, &sub_, &fm_mod_, &osc2_, &ring_}) o->set_sample_rate(sr);
    for (VoiceEnvelope* e : {&env_osc_, &env_pitch_, &env_osc2_, &env_fm_, &env_noise2_, &env_noise_, &mod_env1_, &mod_env2_}) {
        e->sample_rate = sr;
        // A fading envelope (a choke's 5 ms fade) keeps its own steps.
        if (e->stage != VoiceEnvelope::Release) e->recompute();
    }
    for (VoiceLfo* l : {&lfo1_, &lfo2_}) l->sample_rate = sr;
    for (auto& n : noise_) n.set_sample_rate(sr);
    for (auto& b : noise_filter_) {
        b.sample_rate = sr;
        // The coefficients depend on the sample rate, so each filter is rebuilt after its rate
        // changes.
        b.update();
    }
    for (auto& w : wire_) w.set_sample_rate(sr);
    chain_.set_sample_rate(sr);
}

// Starts a hit from the patch stored earlier. Times are set first, phases and memories are cleared
// next, and the amplitude envelopes start last.
void ChannelVoice::trigger(float velocity) noexcept {
    const DrumPatch& p = patch_;
    chain_.on_trigger();  // transient followers; chorus lines and phasers too (step 14)
    compute_amp_envelopes(p, false);
    velocity2_ = velocity;
    carrier_.restart();
    fm_mod_.restart();
    noise_[0].restart_sample();
    for (VoiceLfo* l : {&lfo1_, &lfo2_})
        if (l->retrig) l->restart();
    mod_env1_.start();
    mod_env2_.start();
    // Without a click the old click state stays; render_click checks the level again and stays
    // silent.
    if (p.click_level > 0.001f) {
        click_t_ = 0.0f;
        click_env_ = 1.0f;
        click_prev_ = 0.0f;
    }
    if (p.osc.fm_amount > 0.001f) {
        env_fm_.mode = VoiceEnvelope::Exp;
        env_fm_.set_times(0.001f, std::max(p.osc.fm_decay / 1000.0f, 0.001f), 0.0f, 0.01f);
        env_fm_.start();
    }
    if (p.osc.synthesis_type == SynthesisType::Cluster) {
        cluster_count_ = std::clamp<int>(p.osc.cluster_count, 2, 6);
        // All partials start at phase 0, so the attack does not depend on where the previous hit
        // stopped.
        cluster_phase_.fill(0.0f);
    }
    // Clears what the last hit left in the feedback path and the colour filters, so it cannot leak
    // into this one.
    feedback_ = 0.0f;
    colour_.fill(0.0f);
    sub_l_.fill(0.0f);
    sub_r_.fill(0.0f);
    if (p.osc2.enabled) {
        osc2_.restart();
        ring_.restart();
        env_osc2_.start();
    } else if (p.osc_ring_mod || p.osc.synthesis_type == SynthesisType::Ring) {
        // Ring modulation needs its own oscillator even when the second oscillator is off.
        ring_.restart();
    }
    if (p.noise2.enabled) {
        noise_[1].restart_sample();
        env_noise2_.start();
    }
    env_osc_.start();
    env_noise_.start();
    env_pitch_.start();
    // From now on render_chunk may keep the effects running after the note, for their tails.
    played_ = true;
    // Marks the current chunk as used up, so the very next frame renders a new one. Without this
    // the hit would wait for the rest of the old chunk.
    pos_ = kBlock;
    // Current and target are both set, so the values jump instead of gliding over from the
    // previous note. Expression meant for this hit has to be set after trigger.
    volume.current = volume.target = 1.0f;
    pan.current = pan.target = 0.0f;
    pressure.current = pressure.target = 0.0f;
    tuning.current = tuning.target = 0.0f;
}

// Fades from the present level in a straight line over 5 ms, so there is no jump. At 48 kHz that
// is 240 frames: a level of 0.6 falls by 0.0025 a frame. Idle envelopes are skipped, because
// putting them into release would make the voice count as sounding again.
void ChannelVoice::choke() noexcept {
    for (VoiceEnvelope* e : {&env_osc_, &env_osc2_, &env_noise_, &env_noise2_}) {
        if (e->idle()) continue;
        e->stage = VoiceEnvelope::Release;
        e->mode = VoiceEnvelope::Linear;
        e->release_step = e->level / std::max(0.005f * sr_, 1.0f);
    }
}

// Only amplitude envelopes of enabled layers count. Click, pitch and modulation envelopes do not
// keep the voice alive, so a click longer than these envelopes is cut off with them.
bool ChannelVoice::sounding() const noexcept {
    return !env_osc_.idle() || !env_noise_.idle() || (patch_.osc2.enabled && !env_osc2_.idle()) ||
           (patch_.noise2.enabled && !env_noise2_.idle());
}

std::pair<float, float> ChannelVoice::render_frame() noexcept {
    if (pos_ >= kBlock) {
        // Changes to patch or expression are picked up only here, at chunk borders.
        render_chunk();
        pos_ = 0;
    }
    const auto i = static_cast<std::size_t>(pos_++);
    return {out_l_[i], out_r_[i]};
}

// Bends the pitch envelope e by the curve c. At 0.25 the exponent is 3 and a level of 0.5 becomes
// 0.125, a quick early drop; at 0.75 it is 1/3 and gives 0.79, a late one. The extremes are steps:
// near 0 the shift lasts only while e is above 0.99, near 1 it holds until e falls below 0.01.
float ChannelVoice::pitch_curve_weight(float e, float c) const noexcept {
    if (c <= 0.01f) return e > 0.99f ? 1.0f : 0.0f;
    if (c >= 0.99f) return e < 0.01f ? 0.0f : 1.0f;
    const float p = c < 0.5f ? 1.0f + 8.0f * (0.5f - c) : 1.0f / (1.0f + 8.0f * (c - 0.5f));
    // The default curve (0.5) is linear: the power would return e itself, at a library call a frame.
    if (p == 1.0f) return std::max(e, 0.0f);
    return std::pow(std::max(e, 0.0f), p);
}

void ChannelVoice::render_click(Block& click) noexcept {
    // Silence first, because the function may return early or stop partway through the chunk.
    click.fill(0.0f);
    const DrumPatch& bp = block_;
    if (bp.click_level <= 0.001f || bp.click_type == ClickType::Off || click_env_ <= 0.001f) return;
    const float n = std::max(1.0f, bp.click_duration * sr_ / 1000.0f);
    // The per-frame factor that brings the envelope from 1 to 0.001 over the click's duration. A
    // 10 ms click at 48 kHz has n = 480 and a factor of about 0.9857.
    const float d = std::pow(0.001f, 1.0f / n);
    const float f = bp.click_tune;
    const float dt = 1.0f / sr_;
    for (float& c : click) {
        if (click_env_ <= 0.001f) break;
        click_env_ *= d;
        const float t = click_t_;
        float x = 0.0f;
        switch (bp.click_type) {
            // Full level for the first two frames, then a sine at half level.
            case ClickType::Impulse: x = t < 2.0f / sr_ ? 1.0f : 0.5f * std::sin(kTwoPi * f * t); break;
            case ClickType::NoiseBurst: x = dsp::xorshift_bipolar(click_rng_); break;
            case ClickType::FmBurst:
                // The modulation depth falls with the envelope, so the burst starts bright and
                // ends close to a plain sine.
                x = std::sin(kTwoPi * f * t + 2.0f * click_env_ * std::sin(kTwoPi * 3.7f * f * t));
                break;
            default: x = dsp::frac(f * t) < 0.5f ? 1.0f : -1.0f; break;
        }
        click_t_ += dt;
        const float y = x * click_env_;
        c = bp.click_level * (y - 0.005f * click_prev_);
        click_prev_ = y;
    }
}

void ChannelVoice::render_oscillators(const Block& click, Block& O, Block& sub_raw) noexcept {
    const DrumPatch& bp = block_;
    const OscParams& o = bp.osc;
    // Every block below that is not zeroed is written whole before it is read.
    Block env, penv;
    env_osc_.render(env);
    penv = pitch_env_block_;  // rendered with the LFOs
    // The floor keeps the frequency above zero however far the pitch is lowered.
    const float R = std::max(0.001f, trig.pitch_ratio + trig.m1 / 12.0f);
    const float f0 = o.freq * R;
    Block o1;
    sub_raw.fill(0.0f);
    const float c = o.pitch_curve;

    if (o.synthesis_type != SynthesisType::Cluster) {
        carrier_.model = o.braids_shape;
        carrier_.timbre = o.timbre;
        carrier_.color = o.color;
        carrier_.wave = static_cast<std::uint8_t>(patch_.osc.wave);
        const bool fm = o.fm_amount > 0.001f;
        const bool sub_on = o.sub_level > 0.001f;
        // The modulator and the sub follow the pitch alone, not the carrier's feedback: each runs
        // over the chunk on its own first, so that their sines are off the carrier's chain of
        // dependencies. Each oscillator still takes its frames in order, so the values are those
        // of one interleaved loop.
        Block freq, fmv, sub;
        for (std::size_t i = 0; i < kBlock; ++i) {
            const float w = pitch_curve_weight(penv[i], c);
            // Pitch amount and tuning are in semitones, the routed pitch already in octaves. An
            // amount of 24 at weight 0.5 adds one octave, so 50 Hz becomes 100 Hz.
            freq[i] = f0 * std::exp2(w * o.pitch_mod_amount / 12.0f + frames_.pitch[i] + tuning_[i] / 12.0f);
        }
        if (fm) {
            fm_mod_.run(freq.data(), std::max(o.fm_ratio, 0.01f), fmv.data(), kBlock);
            for (std::size_t i = 0; i < kBlock; ++i) {
                const float index = o.fm_amount * fm_[i];
                // The deviation is scaled by the note's frequency, so the modulation keeps its
                // relative depth while the pitch sweeps.
                fmv[i] = fmv[i] * index * freq[i];
            }
        } else {
            fmv.fill(0.0f);
        }
        if (sub_on) {
            // The ratio 0.5 puts the sub one octave below the carrier.
            sub_.run(freq.data(), 0.5f, sub.data(), kBlock);
            for (std::size_t i = 0; i < kBlock; ++i) sub[i] = sub[i] * env[i] * o.sub_level;
        }
        for (std::size_t i = 0; i < kBlock; ++i) {
            const float f = freq[i];
            // Uses the previous frame's output, so this loop has to run frame by frame. The value
            // survives in a member from chunk to chunk.
            const float fb = feedback_ * bp.feedback_amount * 0.5f * f;
            const float s = carrier_.tick(f, frames_.pwm[i], fmv[i] + fb);
            float a = s * env[i];
            if (sub_on) {
                // A bypassed sub stays out of the feedback, the ring modulation and the layer mix,
                // and travels to the effects chain as a separate signal.
                if (o.sub_bypass) sub_raw[i] = sub[i];
                else a += sub[i];
            }
            // The click is multiplied by the amplitude envelope, capped at 1, so a choke silences
            // it too.
            o1[i] = a + std::min(1.0f, env[i]) * click[i];
            feedback_ = o1[i];
        }
    } else {
        // At least 2, so the division below has a valid count, and at most 6, the size of the
        // arrays.
        const int n = std::clamp<int>(o.cluster_count, 2, 6);
        cluster_count_ = n;
        const auto& ratios = kClusterRatios[std::min<std::size_t>(static_cast<std::size_t>(o.cluster_ratios), 2)];
        const float s = o.cluster_spread;
        std::array<float, 6> factor{};
        // Spread pushes ratios away from 2: at 1, the ratio 3.9027 rises to about 4.645 and 1
        // falls to 0.9. At 0 the table is used as it is.
        for (int k = 0; k < n; ++k) factor[k] = ratios[k] * (1.0f + (ratios[k] - 2.0f) * s * 0.1f);
        // Correction that rounds off the jump of a square wave within one frame on each side of
        // the edge, which reduces aliasing. t is the phase and q the phase step per frame.
        auto B = [](float t, float q) {
            if (t < q) {
                const float x = t / q;
                return 2.0f * x - x * x - 1.0f;
            }
            if (t > 1.0f - q) {
                const float x = (t - 1.0f) / q;
                return x * x + 2.0f * x + 1.0f;
            }
            return 0.0f;
        };
        for (std::size_t i = 0; i < kBlock; ++i) {
            const float w = pitch_curve_weight(penv[i], c);
            const float f = f0 * std::exp2(w * o.pitch_mod_amount / 12.0f + frames_.pitch[i] + tuning_[i] / 12.0f);
            float sum = 0.0f;
            for (int k = 0; k < n; ++k) {
                // Limits a partial to half the sample rate.
                const float q = std::min(f * factor[k] / sr_, 0.5f);
                float& ph = cluster_phase_[k];
                ph = dsp::frac(ph + q);
                // One correction for the rising edge at phase 0 and one, half a turn later, for
                // the falling edge.
                sum += (ph < 0.5f ? 1.0f : -1.0f) + B(ph, q) - B(dsp::frac(ph + 0.5f), q);
            }
            // Dividing by the number of partials keeps the level within the same range for any
            // cluster count.
            o1[i] = sum / static_cast<float>(n) * env[i] + std::min(1.0f, env[i]) * click[i];
        }
    }

    Block o2{};
    if (bp.osc2.enabled) {
        Block env2;
        env_osc2_.render(env2);
        const OscParams& p2 = bp.osc2;
        osc2_.model = p2.braids_shape;
        osc2_.timbre = p2.timbre;
        osc2_.color = p2.color;
        const float f2 = p2.freq * R;
        for (std::size_t i = 0; i < kBlock; ++i) {
            // The second oscillator follows the pitch envelope directly; the curve applies to the
            // first one only.
            const float f = f2 * std::exp2(p2.pitch_mod_amount / 12.0f * penv[i] + frames_.osc2_pitch[i] + tuning_[i] / 12.0f);
            o2[i] = env2[i] * p2.level * osc2_.tick(f, frames_.osc2_pwm[i], 0.0f);
        }
    }

    const float t = std::clamp(bp.osc_layer_mix, 0.0f, 1.0f);
    const bool ring = bp.osc_ring_mod || o.synthesis_type == SynthesisType::Ring;
    if (!ring) {
        for (std::size_t i = 0; i < kBlock; ++i) O[i] = (1.0f - t) * o1[i] + t * o2[i];
    } else if (bp.osc2.enabled) {
        // The product of the two oscillators replaces the second layer in the mix, so a mix of 0
        // still gives the plain first layer.
        for (std::size_t i = 0; i < kBlock; ++i) O[i] = (1.0f - t) * o1[i] + t * 2.0f * o1[i] * o2[i];
    } else {
        // With the second oscillator off, at least half of the result is ring modulated, even at a
        // mix of 0.
        const float u = std::max(t, 0.5f);
        float fc;
        // The second oscillator's frequency serves as the ring frequency when it is above 20 Hz
        // and more than 1 Hz from the first. Otherwise the FM ratio sets it, unless that is within
        // 0.01 of 1: then 1.498 is used, so a 100 Hz note is multiplied with 149.8 Hz.
        if (bp.osc2.freq > 20.0f && std::fabs(bp.osc2.freq - o.freq) > 1.0f) fc = bp.osc2.freq;
        else fc = f0 * ((o.fm_ratio < 0.99f || o.fm_ratio > 1.01f) ? o.fm_ratio : 1.498f);
        for (std::size_t i = 0; i < kBlock; ++i) {
            const float rc = ring_.tick(fc * std::exp2(tuning_[i] / 12.0f), 0.5f, 0.0f);
            O[i] = o1[i] * (1.0f - u) + o1[i] * rc * 2.0f * u;
        }
    }
}

void ChannelVoice::render_noise(Block& nl, Block& nr) noexcept {
    const DrumPatch& bp = block_;
    Block l1, r1, env;  // written whole by their renders
    noise_[0].render(noise_inputs(bp.noise), l1, r1);
    env_noise_.render(env);
    // The first layer is shaped before its filter, so the filter can ring on after the envelope;
    // the second layer's envelope comes after filter and wire and cuts both.
    for (std::size_t i = 0; i < kBlock; ++i) {
        l1[i] *= env[i];
        r1[i] *= env[i];
    }
    follow_noise_filter(noise_filter_[0], noise_filter_[1], bp.noise);
    Block l2{}, r2{}, env2;
    if (bp.noise2.enabled) {
        env_noise2_.render(env2);
        noise_[1].render(noise_inputs(bp.noise2), l2, r2);
        follow_noise_filter(noise_filter_[2], noise_filter_[3], bp.noise2);
        // The two layers' filters side by side, four sections in lanes: each layer's sources are
        // its own, so rendering the second before filtering the first changes no value.
        filter_quad(noise_filter_, l1, r1, l2, r2);
    } else {
        filter_pair(noise_filter_[0], noise_filter_[1], l1, r1);
    }
    colour(l1, r1, colour_[0], colour_[1], bp.noise.color);
    if (bp.noise.wire_mix > 0.001f && bp.noise.wire_tension > 0.1f)
        wire_[0].process(l1, r1, bp.noise.wire_tune, bp.noise.wire_tension / 100.0f, bp.noise.wire_damping / 100.0f,
                         bp.noise.wire_mix);
    if (bp.noise2.enabled) {
        colour(l2, r2, colour_[2], colour_[3], bp.noise2.color);
        if (bp.noise2.wire_mix > 0.001f && bp.noise2.wire_tension > 0.1f)
            wire_[1].process(l2, r2, bp.noise2.wire_tune, bp.noise2.wire_tension / 100.0f,
                             bp.noise2.wire_damping / 100.0f, bp.noise2.wire_mix);
        for (std::size_t i = 0; i < kBlock; ++i) {
            l2[i] *= bp.noise2.level * env2[i];
            r2[i] *= bp.noise2.level * env2[i];
        }
    }
    // The first layer's level, like the second's, after its filters: its knob is heard.
    if (bp.noise.level != 1.0f) {
        for (std::size_t i = 0; i < kBlock; ++i) {
            l1[i] *= bp.noise.level;
            r1[i] *= bp.noise.level;
        }
    }
    // A linear crossfade: 0 gives only the first layer, 1 only the second.
    const float n = std::clamp(bp.noise_layer_mix, 0.0f, 1.0f);
    for (std::size_t i = 0; i < kBlock; ++i) {
        nl[i] = (1.0f - n) * l1[i] + n * l2[i];
        nr[i] = (1.0f - n) * r1[i] + n * r2[i];
    }
}

void ChannelVoice::render_chunk() noexcept {
    // Holds the addresses of the volume and pan smoothers, not copies of their values at this
    // point.
    const OutputStage stage{&volume, &pan, trig.velocity, velocity2_, trig.pan, trig.m4, trig.m5};
    if (!sounding()) {
        out_l_.fill(0.0f);
        out_r_.fill(0.0f);
        const FxParams& fx = patch_.fx;
        // After the note, silence is fed through the chain as long as the patch uses reverb or
        // delay, so that tails can ring out. A voice that was never triggered skips this.
        if (played_ && (fx.reverb_send > 0.001f || fx.delay_feedback > 0.001f || fx.delay_send > 0.001f || fx.reverb_freeze)) {
            // Takes the plain patch, since block_ still carries the modulation of the last
            // sounding chunk.
            block_ = patch_;
            sub_l_.fill(0.0f);
            sub_r_.fill(0.0f);
            chain_.process(out_l_, out_r_, sub_l_, sub_r_, block_, stage);
        }
        return;
    }

    // 1. Expression smoothers.
    for (std::size_t i = 0; i < kBlock; ++i) {
        // Volume and pan only advance here, while pressure and tuning are also stored frame by
        // frame for the steps below.
        volume.step();
        pan.step();
        pressure_[i] = pressure.step();
        tuning_[i] = tuning.step();
    }
    // 2. LFOs and envelopes.
    Block lfo1, lfo2, me1, me2;  // written whole by their renders
    for (auto [lfo, lp] : {std::pair{&lfo1_, &patch_.lfo1}, std::pair{&lfo2_, &patch_.lfo2}}) {
        lfo->rate = lp->rate;
        lfo->wave = static_cast<std::uint8_t>(lp->wave);
        lfo->polarity = static_cast<std::uint8_t>(lp->polarity);
        lfo->retrig = lp->retrig;
        lfo->depth = 1.0f;
    }
    lfo1_.render(lfo1);
    lfo2_.render(lfo2);
    mod_env1_.render(me1);
    mod_env2_.render(me2);
    // Has to come before render_oscillators, which reads this block for both oscillators.
    env_pitch_.render(pitch_env_block_);
    // 3. Block patch and per-frame arrays.
    block_ = patch_;
    frames_.pitch.fill(0.0f);
    frames_.osc2_pitch.fill(0.0f);
    frames_.mix.fill(std::clamp(patch_.mix + trig.m6, 0.0f, 1.0f));
    frames_.pwm.fill(patch_.osc.pwm);
    frames_.osc2_pwm.fill(patch_.osc2.pwm);
    // 4. Modulation.
    route_modulation(lfo1, patch_.lfo1.mods, frames_, block_);
    route_modulation(lfo2, patch_.lfo2.mods, frames_, block_);
    route_modulation(me1, patch_.mod_env1.mods, frames_, block_);
    route_modulation(me2, patch_.mod_env2.mods, frames_, block_);
    // 5. Envelope times follow the modulated decays.
    if (!trig.reverse) compute_amp_envelopes(block_, true);
    // 7. FM index envelope.
    fm_.fill(1.0f);
    if (block_.osc.fm_amount > 0.001f) {
        // Set again with the modulated decay; the envelope keeps running from the hit and is not
        // restarted.
        env_fm_.mode = VoiceEnvelope::Exp;
        env_fm_.set_times(0.001f, std::max(block_.osc.fm_decay / 1000.0f, 0.001f), 0.0f, 0.01f);
        env_fm_.render(fm_);
    }
    // 8-10. Sources.
    Block click, O, sub_raw, nl, nr;  // written whole by the three renders
    render_click(click);
    render_oscillators(click, O, sub_raw);
    render_noise(nl, nr);
    for (std::size_t i = 0; i < kBlock; ++i) {
        const float x = frames_.mix[i];
        // x fades from oscillators to noise, with the oscillators held at 0.7: at 0.5 they get
        // 0.35 and the noise 0.5. The bypassed sub is scaled by the same factor, so its balance
        // with the oscillators stays.
        const float dry = 0.7f * (1.0f - x);
        out_l_[i] = dry * O[i] + x * nl[i];
        out_r_[i] = dry * O[i] + x * nr[i];
        sub_l_[i] = sub_r_[i] = dry * sub_raw[i];
    }
    // 11. Pressure opens the filter, up to three octaves.
    float pbar = 0.0f;
    for (float v : pressure_) pbar += v;
    pbar /= static_cast<float>(kBlock);
    // One mean value opens the filter for the whole chunk. Full pressure multiplies the frequency
    // by 8, so 500 Hz becomes 4000 Hz; half pressure gives about 1414 Hz. Only block_ changes, so
    // the patch's own frequency is back in the next chunk.
    if (pbar > 0.001f) block_.filter.freq = std::clamp(block_.filter.freq * std::exp2(3.0f * pbar), 20.0f, 20000.0f);
    // 12. Effects.
    chain_.process(out_l_, out_r_, sub_l_, sub_r_, block_, stage);
}

}  // namespace plix::synths::zirka
