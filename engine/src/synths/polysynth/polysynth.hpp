#pragma once
// The built-in polyphonic subtractive synthesizer: 16 voices, two oscillators (classic shapes
// with unison, or the macro oscillator), sub and noise, ten filter modes, envelopes, LFOs and its
// own chorus, delay and reverb. Everything it uses is allocated when it is built.

#include "nodes/instrument_node.hpp"
#include "rt/zeroed_array.hpp"
#include "synths/polysynth/effect_chain.hpp"
#include "synths/polysynth/params.hpp"
#include "synths/polysynth/voice.hpp"

#include <array>
#include <vector>

namespace plix::synths::polysynth {

inline constexpr std::string_view uri = "builtin://polysynth";

// A saved state decoded off the audio thread, for `adopt_state`.
struct PreparedSettings final : nodes::PreparedState {
    PolySynthSettings settings;
};

class PolySynth final : public nodes::InstrumentNode {
public:
    explicit PolySynth(float sample_rate);

    void process(const nodes::ProcessArgs& args) override;
    void set_param(uint32_t id, float value) override;
    float get_param(uint32_t id) const override;
    std::span<const nodes::InstrumentParameter> parameters() const override { return parameters_; }
    std::string_view name() const override { return "PolySynth"; }
    // Sounds only from its voices and the tails of its own effects.
    bool rests_in_silence() const override { return true; }
    void restart() override;
    std::string display_name() const override { return "PolySynth"; }
    nodes::NoteNames note_names() const override { return {"plix-polysynth", {}}; }
    Result<std::vector<uint8_t>> save_state() override;
    // Decodes and applies on the calling thread; the audio thread takes prepared settings instead.
    Status load_state(std::vector<uint8_t> state) override;
    // Swaps in prepared settings; the ones they replace go back in `prepared`. Allocation-free.
    bool adopt_state(nodes::PreparedStatePtr& prepared) override;

    // Off the audio thread: saved bytes to settings ready for `adopt_state`.
    static Result<nodes::PreparedStatePtr> prepare(std::span<const uint8_t> bytes);
    // Replaces every setting and rebuilds the raw values; allocation-free, for the audio thread.
    void apply_settings(const PolySynthSettings& settings);

    const PolySynthSettings& settings() const { return settings_; }
    const std::array<PolyVoice, voice_count>& voices() const { return voices_; }

private:
    std::vector<nodes::InstrumentParameter> build_parameters() const;
    void note_on(uint8_t key, uint8_t velocity, float pitch_offset, std::span<const core::NoteExpressionEvent> ex);
    void note_off(uint8_t key);
    size_t choose_voice() const;
    // The voices as the synth is built: silent, each with its own random sequence from its start.
    void fresh_voices();
    void render_span(std::span<float> out, size_t frames, const BlockConstants& k);

    PolySynthSettings settings_;
    RawValues raw_;
    float sample_rate_;
    // Two lines per voice. Only the comb filter writes them: a patch that never uses it holds
    // none of their pages.
    rt::ZeroedArray<float> comb_lines_;
    std::array<PolyVoice, voice_count> voices_;
    std::array<VoiceChunk, voice_count> chunks_;
    uint64_t note_counter_ = 0;
    EffectChain chain_;
    // Built with the node, so that the audio thread reads it without allocating.
    std::vector<nodes::InstrumentParameter> parameters_ = build_parameters();
};

}  // namespace plix::synths::polysynth
