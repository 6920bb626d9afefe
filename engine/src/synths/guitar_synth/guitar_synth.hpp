#pragma once
// The guitar: one string loop per voice with a shaped pluck (a triangle at the pluck point,
// filtered noise and a few clicks), a dispersion all-pass, a pickup along the string, a DC
// blocker and a six-mode guitar body.

#include "dsp/waveguide/body_resonator.hpp"
#include "dsp/waveguide/delay.hpp"
#include "nodes/instrument_node.hpp"

#include <array>
#include <string_view>

namespace plix::synths::guitar_synth {

inline constexpr std::string_view uri = "builtin://guitar-synth";
inline constexpr size_t voice_count = 16;
inline constexpr size_t line_size = 4096;
inline constexpr size_t param_count = 13;

// Storage order, also the order of the saved state.
enum Param : size_t {
    PluckPos, PluckWidth, Brightness, Inharmonicity, Damping, Decay, Release, BodySize, BodyBright, BodyRes, Pickup,
    GainDb, VelCurve
};

struct GuitarVoice {
    dsp::waveguide::DelayLine line{line_size};
    float delay = 4.0f;
    float ap_state = 0.0f;
    float allpass = 0.0f;  // the dispersion coefficient E of the note
    float prev = 0.0f;
    float loop_gain = 0.0f;
    float pickup = 0.25f;
    float amp = 1.0f;
    float release_mult = 1.0f;
    float pick_prev = 0.0f;
    float dc_state = 0.0f;
    uint32_t quiet_count = 0;
    bool active = false;
    bool releasing = false;
    uint8_t note = 0;
    uint8_t velocity = 0;
};

class GuitarSynth final : public nodes::InstrumentNode {
public:
    explicit GuitarSynth(float sample_rate);

    void process(const nodes::ProcessArgs& args) override;
    void set_param(uint32_t id, float value) override;
    std::span<const nodes::InstrumentParameter> parameters() const override { return parameters_; }
    std::string_view name() const override { return "Guitar"; }
    std::string display_name() const override { return "Guitar"; }
    Result<std::vector<uint8_t>> save_state() override;
    Status load_state(std::vector<uint8_t> state) override;
    bool adopt_state(nodes::PreparedStatePtr& prepared) override;
    static Result<nodes::PreparedStatePtr> prepare(std::span<const uint8_t> bytes);

    const std::array<float, param_count>& values() const { return params_; }
    const std::array<GuitarVoice, voice_count>& voices() const { return voices_; }

private:
    std::vector<nodes::InstrumentParameter> build_parameters() const;
    void note_on(uint8_t note, uint8_t velocity);
    void setup_body();
    float render_voice(GuitarVoice& v);

    std::array<GuitarVoice, voice_count> voices_;
    uint64_t steal_counter_ = 0;
    dsp::waveguide::BodyResonator body_;
    float sample_rate_;
    std::array<float, param_count> params_;
    float release_value_ = 0.98f;
    // Built with the node, so that the audio thread reads it without allocating.
    std::vector<nodes::InstrumentParameter> parameters_ = build_parameters();
};

}  // namespace plix::synths::guitar_synth
