#pragma once
// The built-in bass synthesizer: mono with glide, legato and note priority, or eight voices with
// click-free stealing; two oscillators, sub and noise, ten filter modes with drive and
// distortion, three envelopes, two LFOs, a modulation matrix, chorus, bass mono and an output
// saturator. Everything it uses is allocated when it is built.

#include "nodes/instrument_node.hpp"
#include "rt/zeroed_array.hpp"
#include "synths/bass_synth/dsp.hpp"
#include "synths/bass_synth/params.hpp"
#include "synths/bass_synth/patch.hpp"

#include <array>
#include <utility>
#include <vector>

namespace plix::synths::bass_synth {

inline constexpr std::string_view uri = "builtin://bass-synth";
inline constexpr size_t voice_count = 8;
inline constexpr size_t held_capacity = 16;
inline constexpr size_t chorus_length = 4096;

// A patch read off the audio thread, for `adopt_state`.
struct PreparedPatch final : nodes::PreparedState {
    SynthParams patch;
};

class BassSynth final : public nodes::InstrumentNode {
public:
    explicit BassSynth(float sample_rate);

    void process(const nodes::ProcessArgs& args) override;
    void set_block_tempo(float bpm) override;
    void set_param(uint32_t id, float value) override;
    float get_param(uint32_t id) const override;
    std::span<const nodes::InstrumentParameter> parameters() const override { return parameters_; }
    std::string_view name() const override { return "BassSynth"; }
    // Sounds only from its voices and the tail of its chorus.
    bool rests_in_silence() const override { return true; }
    void restart() override;
    std::string display_name() const override { return "BassSynth"; }
    nodes::NoteNames note_names() const override { return {"plix-bass-synth", {}}; }
    Result<std::vector<uint8_t>> save_state() override;
    // Reads and applies on the calling thread; the audio thread takes prepared patches instead.
    Status load_state(std::vector<uint8_t> state) override;
    bool adopt_state(nodes::PreparedStatePtr& prepared) override;

    // Off the audio thread: saved bytes to a patch ready for `adopt_state`.
    static Result<nodes::PreparedStatePtr> prepare(std::span<const uint8_t> bytes);
    // Replaces the patch, rebuilds the raw values and jumps the smoothers; allocation-free.
    void apply_patch(const SynthParams& patch);

    const SynthParams& patch() const { return patch_; }
    const std::array<BassVoice, voice_count>& voices() const { return voices_; }
    float tempo() const { return tempo_; }
    float smoothed_cutoff() const { return smoothers_[0].current; }

private:
    std::vector<nodes::InstrumentParameter> build_parameters() const;
    struct Smoother {
        float current = 0.0f, target = 0.0f, coefficient = 0.0f;
    };
    struct Held {
        uint8_t key = 0, velocity = 0;
    };
    enum SmootherIndex { s_cutoff, s_resonance, s_drive, s_volume, s_pan, s_mix };

    void recompute_smoothing();
    // The voices as the synth is built: silent, each with its own random sequence from its start.
    void fresh_voices();
    void note_on(uint8_t key, uint8_t velocity, float pitch_offset, std::span<const core::NoteExpressionEvent> ex);
    void note_off(uint8_t key);
    void mono_note_on(float f, float v, uint8_t key, float pan, float volume);
    void poly_note_on(float f, float v, uint8_t key, float pan, float volume);
    void voice_start(BassVoice& voice, float f, float v, uint8_t key, float pan, float volume);
    void glide_to(BassVoice& voice, float f);
    void configure_envelopes(BassVoice& voice) const;
    float curved_velocity(uint8_t velocity) const;
    void render_frames(std::span<float> out, size_t from, size_t to);
    // One frame of one voice; `p` is the patch, `envelopes` the frame's envelope levels when
    // they were stepped ahead (null: the frame steps them). Inlined into the run's voice loop.
    [[gnu::always_inline]] inline Stereo render_voice(BassVoice& voice, const Smoothed& s, const SynthParams& p,
                                                      const EnvelopeFrame* envelopes);
    // `needed` false: the caller multiplies the value by zero, so a shape that costs a library
    // call may skip it (the phase and the random values still move).
    [[gnu::always_inline]] inline float lfo_step(BassVoice& v, Lfo& lfo, LfoShape shape, double increment, bool needed);
    // One frame's phase step of an LFO at the current tempo and rate.
    double lfo_increment(bool sync, float sync_rate, float rate) const;
    [[gnu::always_inline]] inline Stereo master(Stereo mix);

    SynthParams patch_;
    PatchRatios ratios_;  // of patch_, refreshed at each run of frames
    double lfo_increments_[2] = {0.0, 0.0};  // likewise
    bool routed_ = false;                     // likewise: a modulation source has a depth
    RawValues raw_;
    // Two lines per voice. Only the comb filter writes them: a patch that never uses it holds
    // none of their pages.
    rt::ZeroedArray<float> comb_lines_;
    std::array<BassVoice, voice_count> voices_;
    std::vector<Held> held_;
    uint64_t note_counter_ = 0;
    float sample_rate_;
    float tempo_ = 120.0f;
    float channel_pressure_ = 0.0f;
    std::array<Smoother, 6> smoothers_;
    std::vector<float> chorus_left_, chorus_right_;
    size_t chorus_write_ = 0;
    double chorus_phase_ = 0.0;
    float bass_mono_low_ = 0.0f;
    bool fresh_ = false;  // restarted, and not yet run since
    // Built with the node, so that the audio thread reads it without allocating.
    std::vector<nodes::InstrumentParameter> parameters_ = build_parameters();
};

}  // namespace plix::synths::bass_synth
