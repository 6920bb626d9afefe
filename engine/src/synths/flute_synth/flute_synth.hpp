#pragma once
// The flute: each voice is a jet-and-bore waveguide. Breath with noise enters a short jet line,
// passes a cubic jet nonlinearity and a DC blocker into the bore, whose low-passed output feeds
// back into the jet and, inverted and halved, into the bore. The vibrato moves the breath, not
// the pitch.

#include "dsp/waveguide/delay.hpp"
#include "nodes/instrument_node.hpp"

#include <array>
#include <string_view>

namespace plix::synths::flute_synth {

inline constexpr std::string_view uri = "builtin://flute-synth";
inline constexpr size_t voice_count = 12;
inline constexpr size_t param_count = 13;

// Storage order (the table's), also the order of the saved state.
enum Param : size_t {
    Breath, Embouchure, Noise, Damping, Decay, Release, BodySize, Brightness, BodyRes, VibRate, VibDepth, GainDb,
    VelCurve
};

// The bore's read delay that makes the jet-and-bore loop sound at `freq`, for the loop low-pass
// coefficient and the jet's share of the bore.
double dc_pole(double sample_rate);
double bore_length(double freq, double sample_rate, double lp_coef, double jet_ratio);

struct FluteVoice {
    dsp::waveguide::DelayLine bore{4096};
    dsp::waveguide::DelayLine jet{1024};
    float lp_coef = 0.5f, lp = 0.0f;
    float bore_len = 100.0f, jet_len = 32.0f;
    float jet_feedback = 0.5f, bore_reflect = 0.5f, jet_ratio = 0.32f;
    float breath_level = 0.0f, noise_amt = 0.15f, vib_to_breath = 0.05f;
    uint32_t noise_state = 55555;
    float vib_phase = 0.0f, vib_rate = 5.5f, vib_depth = 0.0f, vib_delay = 0.0f;
    uint32_t age = 0;
    uint32_t vib_state = 77777;
    float vib_drift = 0.0f;
    float freq = 440.0f, env = 0.0f, env_target = 1.0f, attack_step = 0.005f, fade_in = 0.0f, release_step = 0.01f;
    float amp = 1.0f;
    float dc_x = 0.0f, dc_y = 0.0f, dc_coef = 0.995f;
    uint32_t quiet_frames = 0;
    float sample_rate = 48000.0f;
    bool active = false;
    bool releasing = false;
    uint8_t note = 0;
    uint8_t velocity = 0;

    void start(uint8_t note, uint8_t velocity, const std::array<float, param_count>& params, float freq, float sample_rate);
    float render();
    // The breath's vibrato term of the last frame (0 while the vibrato waits).
    float last_vibrato = 0.0f;
};

class FluteSynth final : public nodes::InstrumentNode {
public:
    explicit FluteSynth(float sample_rate);

    void process(const nodes::ProcessArgs& args) override;
    void set_param(uint32_t id, float value) override;
    void restart() override;
    std::span<const nodes::InstrumentParameter> parameters() const override { return parameters_; }
    std::string_view name() const override { return "Flute"; }
    std::string display_name() const override { return "Flute"; }
    Result<std::vector<uint8_t>> save_state() override;
    Status load_state(std::vector<uint8_t> state) override;
    bool adopt_state(nodes::PreparedStatePtr& prepared) override;
    static Result<nodes::PreparedStatePtr> prepare(std::span<const uint8_t> bytes);

    const std::array<float, param_count>& values() const { return params_; }
    const std::array<FluteVoice, voice_count>& voices() const { return voices_; }

private:
    std::vector<nodes::InstrumentParameter> build_parameters() const;
    std::array<FluteVoice, voice_count> voices_;
    uint64_t steal_counter_ = 0;
    float sample_rate_;
    std::array<float, param_count> params_;
    // A voice as it is made, copied over every voice where play starts (its lines are as long as
    // theirs, so the copy allocates nothing).
    FluteVoice blank_voice_;
    // Built with the node, so that the audio thread reads it without allocating.
    std::vector<nodes::InstrumentParameter> parameters_ = build_parameters();
};

}  // namespace plix::synths::flute_synth
