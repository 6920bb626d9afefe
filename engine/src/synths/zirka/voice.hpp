#pragma once
// The sound engine of one drum channel. One trigger plays a hit of up to seven sources (first
// oscillator layer with sub, FM and feedback or a cluster, second layer, click, two noise layers
// with filters, colour and snare wire), mixed into a stereo block that the channel's effect chain
// processes. Frames are handed out one per call but computed in chunks of 64: envelopes, LFOs,
// modulation and coefficients move once per chunk.
//
// Audio thread only: nothing here allocates, locks or frees after construction, including the
// sample-rate update, whose lines are sized for the highest rate up front.

#include <array>
#include <cstdint>
#include <utility>

#include "synths/zirka/dsp/biquad.hpp"
#include "synths/zirka/dsp/noise.hpp"
#include "synths/zirka/dsp/snare_wire.hpp"
#include "synths/zirka/effect_chain.hpp"
#include "synths/zirka/modulation.hpp"
#include "synths/zirka/osc_layer.hpp"
#include "synths/zirka/patch.hpp"

namespace plix::synths::zirka {

// Written by the channel trigger before `trigger`.
struct TriggerValues {
    float pitch_ratio = 1.0f;  // R: 1 plays the patch's own pitch
    float pan = 0.0f;          // channel pan plus step pan, clamped
    float gate = 1.0f;         // scales decay times
    bool reverse = false;
    float velocity = 1.0f;
    float m1 = 0.0f;  // pitch deviation, semitones
    float m3 = 1.0f;  // decay multiplier
    float m4 = 0.0f;  // drive offset, percent
    float m5 = 0.0f;  // pan offset
    float m6 = 0.0f;  // mix offset
};

class ChannelVoice {
public:
    explicit ChannelVoice(float sample_rate);

    void apply_patch(const DrumPatch& patch) noexcept;
    void set_sample_rate(float sample_rate) noexcept;
    void trigger(float velocity) noexcept;
    std::pair<float, float> render_frame() noexcept;
    // The fast fade of choke groups: every sounding layer fades linearly to silence in 5 ms.
    void choke() noexcept;

    TriggerValues trig;
    // Note-expression smoothers; the block render writes their targets.
    Smoother volume{1.0f, 1.0f, 0.0f};
    Smoother pan{0.0f, 0.0f, 0.0f};
    Smoother pressure{0.0f, 0.0f, 0.0f};
    Smoother tuning{0.0f, 0.0f, 0.0f};  // semitones

    bool sounding() const noexcept;
    bool played() const noexcept { return played_; }
    const DrumPatch& patch() const noexcept { return patch_; }
    // The patch after the last chunk's modulation, for tests and meters.
    const DrumPatch& block_patch() const noexcept { return block_; }
    const EffectChain& chain() const noexcept { return chain_; }
    const VoiceEnvelope& amp_envelope() const noexcept { return env_osc_; }
    const VoiceEnvelope& pitch_envelope() const noexcept { return env_pitch_; }
    float sample_rate() const noexcept { return sr_; }
    // The frame within the current 64-frame chunk that the next render_frame hands out.
    std::uint32_t chunk_index() const noexcept { return pos_ >= kBlock ? 0u : static_cast<std::uint32_t>(pos_); }

    // The first (0) or second (1) noise layer's sample, mono; the owner keeps it alive.
    void set_noise_sample(std::size_t layer, const float* data, std::size_t frames, float rate) noexcept {
        noise_[layer & 1].set_sample(data, frames, rate);
    }

private:
    void compute_amp_envelopes(const DrumPatch& p, bool keep_release) noexcept;
    void render_chunk() noexcept;
    void render_click(Block& click) noexcept;
    void render_oscillators(const Block& click, Block& osc_out, Block& sub_raw) noexcept;
    void render_noise(Block& nl, Block& nr) noexcept;
    float pitch_curve_weight(float e, float c) const noexcept;

    DrumPatch patch_ = DrumPatch::make_default();
    DrumPatch block_ = DrumPatch::make_default();
    float sr_;
    float velocity2_ = 1.0f;

    VoiceEnvelope env_osc_, env_pitch_, env_osc2_, env_fm_, env_noise2_, env_noise_, mod_env1_, mod_env2_;
    VoiceLfo lfo1_, lfo2_;
    OscLayer carrier_, sub_, fm_mod_, osc2_, ring_;
    std::array<float, 6> cluster_phase_{};
    int cluster_count_ = 6;
    float click_t_ = 0.0f, click_env_ = 0.0f, click_prev_ = 0.0f;
    std::uint32_t click_rng_ = 7919;
    float feedback_ = 0.0f;

    std::array<dsp::NoiseGenerator, 2> noise_;
    std::array<dsp::DrumBiquad, 4> noise_filter_{};  // layer 1 L, R, layer 2 L, R
    std::array<float, 4> colour_{};
    std::array<dsp::SnareWire, 2> wire_;

    Block out_l_{}, out_r_{};
    Block sub_l_{}, sub_r_{};
    FrameArrays frames_{};
    Block pitch_env_block_{};
    Block pressure_{};
    Block tuning_{};
    Block fm_{};
    std::uint64_t pos_ = kBlock;
    bool played_ = false;

    EffectChain chain_;
};

}  // namespace plix::synths::zirka
