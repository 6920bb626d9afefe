#pragma once
// The single-reed wind instrument: twelve reed voices and the stereo body, with a monophonic
// legato mode (held-note stack and portamento), short-fade stealing, breath, expression and
// modulation controllers and per-note pitch and pressure expressions.

#include "nodes/instrument_node.hpp"
#include "synths/reed_synth/reed_state.hpp"
#include "synths/reed_synth/reed_voice.hpp"

#include <array>
#include <string_view>

namespace plix::synths::reed_synth {

inline constexpr std::string_view uri = "builtin://reed-synth";
inline constexpr size_t voice_count = 12;
inline constexpr size_t held_capacity = 16;

struct PreparedReedState final : nodes::PreparedState {
    ReedParams params{};
};

struct HeldNote {
    uint8_t note = 0, velocity = 0;
};

class ReedSynth final : public nodes::InstrumentNode {
public:
    explicit ReedSynth(float sample_rate);

    void process(const nodes::ProcessArgs& args) override;
    void set_param(uint32_t id, float value) override;
    std::span<const nodes::InstrumentParameter> parameters() const override { return parameters_; }
    std::string_view name() const override { return "Reed"; }
    std::string display_name() const override { return "Reed"; }
    Result<std::vector<uint8_t>> save_state() override;
    Status load_state(std::vector<uint8_t> state) override;
    bool adopt_state(nodes::PreparedStatePtr& prepared) override;
    static Result<nodes::PreparedStatePtr> prepare(std::span<const uint8_t> bytes);

    const ReedParams& values() const { return params_; }
    const std::array<ReedVoice, voice_count>& voices() const { return voices_; }
    size_t held_count() const { return held_count_; }

private:
    std::vector<nodes::InstrumentParameter> build_parameters() const;
    void note_on(uint8_t note, uint8_t velocity, float offset);
    void note_off(uint8_t note);

    std::array<ReedVoice, voice_count> voices_;
    ReedBody body_;
    ReedParams params_;
    uint64_t note_serial_ = 0;
    std::array<HeldNote, held_capacity> held_{};
    size_t held_count_ = 0;
    float sample_rate_;
    Controllers controllers_;
    float smoothed_gain_ = 1.0f;
    // Built with the node, so that the audio thread reads it without allocating.
    std::vector<nodes::InstrumentParameter> parameters_ = build_parameters();
};

}  // namespace plix::synths::reed_synth
