#pragma once
// Renders a channel voice into buffers and measures them: RMS in short windows, zero-crossing
// pitch, and the "everything on" patch the allocation, file and speed checks share.

#include <cmath>
#include <vector>

#include "synths/zirka/voice.hpp"

namespace plix::synths::zirka::probe {

struct Stereo {
    std::vector<float> l, r;
};

inline Stereo render(ChannelVoice& v, std::size_t frames) {
    Stereo s;
    s.l.reserve(frames);
    s.r.reserve(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        auto [a, b] = v.render_frame();
        s.l.push_back(a);
        s.r.push_back(b);
    }
    return s;
}

// RMS of consecutive windows of `w` frames.
inline std::vector<float> rms(const std::vector<float>& x, std::size_t w) {
    std::vector<float> out;
    for (std::size_t i = 0; i + w <= x.size(); i += w) {
        double e = 0;
        for (std::size_t k = i; k < i + w; ++k) e += double(x[k]) * x[k];
        out.push_back(static_cast<float>(std::sqrt(e / double(w))));
    }
    return out;
}

// Index of the first window after the loudest one whose RMS is below `fraction` of it.
inline std::size_t fall_to(const std::vector<float>& env, float fraction) {
    std::size_t peak = 0;
    for (std::size_t i = 0; i < env.size(); ++i)
        if (env[i] > env[peak]) peak = i;
    for (std::size_t i = peak; i < env.size(); ++i)
        if (env[i] < fraction * env[peak]) return i;
    return env.size();
}

// Positive-going zero crossings, interpolated between samples.
inline std::vector<double> crossings(const std::vector<float>& x) {
    std::vector<double> c;
    for (std::size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) c.push_back(double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]));
    return c;
}

// Frequency from the crossings inside [from, to) samples.
inline double frequency(const std::vector<float>& x, double from, double to, double sr) {
    auto c = crossings(x);
    std::vector<double> in;
    for (double t : c)
        if (t >= from && t < to) in.push_back(t);
    if (in.size() < 2) return 0.0;
    return sr * double(in.size() - 1) / (in.back() - in.front());
}

// A single pure tone: the first oscillator alone, a sine with no noise in the mix.
inline DrumPatch tone(float freq, float decay_ms) {
    DrumPatch p = DrumPatch::make_default();
    p.level = 1.0f;
    p.osc.freq = freq;
    p.osc.decay = decay_ms;
    p.mix = 0.0f;
    return p;
}

// Every effect stage and every modulation slot in use.
inline DrumPatch everything_on() {
    DrumPatch p = DrumPatch::make_default();
    p.level = 0.35f;
    p.mix = 0.5f;
    p.osc.freq = 80.0f;
    p.osc.decay = 300.0f;
    p.osc.fm_amount = 0.3f;
    p.osc.fm_ratio = 1.5f;
    p.osc.sub_level = 0.3f;
    p.osc.pitch_mod_amount = 12.0f;
    p.osc.pitch_mod_rate = 60.0f;
    p.osc2.enabled = true;
    p.osc2.wave = OscWave::Triangle;
    p.osc2.freq = 210.0f;
    p.osc2.braids_shape = 12;
    p.noise.type_ = NoiseType::Metallic;
    p.noise.wire_mix = 0.5f;
    p.noise.wire_tension = 60.0f;
    p.noise.color = 30.0f;
    p.noise2.enabled = true;
    p.noise2.type_ = NoiseType::Pink;
    p.noise2.stereo = true;
    p.noise2.color = 70.0f;
    p.filter.model = DrumFilterModel::ThreeOhThree;
    p.filter.freq = 3000.0f;
    p.filter.res = 0.5f;
    p.filter.drive = 0.3f;
    p.click_level = 0.5f;
    p.click_type = ClickType::FmBurst;
    p.feedback_amount = 0.2f;
    p.trans_attack = 50.0f;
    p.trans_sustain = -20.0f;
    p.comp_thresh = 0.0f;
    p.comp_ratio = 4.0f;
    p.saturation_topology = SaturationTopology::DualStage;
    FxParams& f = p.fx;
    f.distort = 30.0f;
    f.distort_algo = DistortAlgo::Tube;
    f.bit_crush = 20.0f;
    f.freq_shift = 30.0f;
    f.freq_shift_mix = 0.3f;
    f.ring_mod_mix = 0.2f;
    f.widener_amt = 0.5f;
    f.wavefold_amt = 0.3f;
    f.eq_low_gain = 3.0f;
    f.eq_mid_gain = -2.0f;
    f.eq_high_gain = 2.0f;
    f.delay_send = 0.3f;
    f.delay_time = 120.0f;
    f.delay_feedback = 0.4f;
    f.reverb_send = 0.3f;
    f.phaser_mix = 0.4f;
    f.chorus_mix = 0.4f;
    const DrumModTarget targets[16] = {
        DrumModTarget::Filter, DrumModTarget::Pitch, DrumModTarget::Pan, DrumModTarget::Distort,
        DrumModTarget::ReverbSize, DrumModTarget::DelayTime, DrumModTarget::MetalTune, DrumModTarget::Mix,
        DrumModTarget::OscPwm, DrumModTarget::EqMidFreq, DrumModTarget::Decay, DrumModTarget::NoiseFilter,
        DrumModTarget::ChorusRate, DrumModTarget::FmAmount, DrumModTarget::Osc2Pitch, DrumModTarget::WireTune};
    ModRoutes* slots[4] = {&p.lfo1.mods, &p.lfo2.mods, &p.mod_env1.mods, &p.mod_env2.mods};
    for (int s = 0; s < 4; ++s)
        for (int k = 0; k < 4; ++k) (*slots[s])[k] = {targets[s * 4 + k], k % 2 ? -20.0f : 25.0f};
    p.lfo1.rate = 3.0f;
    p.lfo2.wave = DrumLfoShape::Random;
    p.lfo2.rate = 7.0f;
    p.mod_env1.decay = 2.0f;
    p.mod_env2.attack = 0.5f;
    return p;
}

}  // namespace plix::synths::zirka::probe
