#pragma once
// The acoustic piano: 32 voices of three strings, eight sympathetic strings that ring along while
// the sustain pedal is down, the three pedals, a soundboard of six modes with tone shelves, a
// resonant low-pass and a soft saturation.

#include "nodes/instrument_node.hpp"
#include "synths/piano/piano_voice.hpp"

#include <array>
#include <string_view>

namespace plix::synths::piano {

inline constexpr std::string_view uri = "builtin://piano-synth";
inline constexpr size_t voice_count = 32;
inline constexpr size_t bank_size = 8;
inline constexpr size_t state_size = 85;

std::vector<uint8_t> encode_state(const PianoParams& p);
Result<PianoParams> decode_state(std::span<const uint8_t> bytes);

// The frequency of note n under the instrument's tuning (A4, cents and octave stretch).
float tuned_frequency(const PianoParams& p, int note);

struct PreparedPianoState final : nodes::PreparedState {
    PianoParams params;
};

struct SympatheticString {
    dsp::waveguide::PianoString string;
    float level = 0.0f;
    uint32_t fade_count = 0;
    bool active = false;
    uint8_t note = 0;
};

struct Smoothed {
    float current = 0.0f;
    float target = 0.0f;
    void step(float coef) { current = (current - target) * coef + target; }
};

struct Biquad {
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0, s1 = 0, s2 = 0;
    float run(float x);
};

struct Shelf {
    float b0 = 1, b1 = 0, a1 = 0, s = 0;
    float run(float x);
};

class PianoSynth final : public nodes::InstrumentNode {
public:
    explicit PianoSynth(float sample_rate);

    void process(const nodes::ProcessArgs& args) override;
    void restart() override;
    void set_param(uint32_t id, float value) override;
    std::span<const nodes::InstrumentParameter> parameters() const override { return parameters_; }
    std::string_view name() const override { return "Piano"; }
    std::string display_name() const override { return "Piano"; }
    Result<std::vector<uint8_t>> save_state() override;
    Status load_state(std::vector<uint8_t> state) override;
    bool adopt_state(nodes::PreparedStatePtr& prepared) override;
    static Result<nodes::PreparedStatePtr> prepare(std::span<const uint8_t> bytes);

    const PianoParams& params() const { return p_; }
    const std::array<PianoVoice, voice_count>& voices() const { return voices_; }
    const std::array<SympatheticString, bank_size>& bank() const { return bank_; }
    bool sustain() const { return sustain_; }

private:
    std::vector<nodes::InstrumentParameter> build_parameters() const;
    void apply_params(const PianoParams& p);
    void refresh_coefficients();
    void controller(uint8_t cc, uint8_t value);
    void note_on(uint8_t note, uint8_t velocity);
    void note_off(uint8_t note);
    void open_sympathetic(uint8_t note);
    // One frame of the sympathetic strings, the soundboard and the output stages, given the voices' sum.
    float render_frame(float voices);

    std::array<PianoVoice, voice_count> voices_;
    std::array<SympatheticString, bank_size> bank_;
    float sample_rate_;
    bool bank_open_ = false;
    PianoParams p_;
    Shelf shelf1_, shelf2_;
    std::array<Biquad, 6> modes_;
    std::array<float, 6> mode_b0_{}, mode_b2_{};
    float dc_ = 0.0f, dc_prev_ = 0.0f;
    float body_mix_ = 0.25f;
    Biquad lowpass_;
    std::array<float, 3> sat_x_{}, sat_y_{};
    float z_prev_ = 0.0f;
    Smoothed gain_db_, board_size_, tone_, body_level_, sympathetic_, lp_cutoff_;
    float smooth_coef_;
    bool sustain_ = false;
    bool sostenuto_ = false;
    std::array<bool, 128> sostenuto_held_{};
    bool una_corda_ = false;
    // The gliding values as the piano was made, where play starts again.
    std::array<float, 6> made_{};
    // Built with the node, so that the audio thread reads it without allocating.
    std::vector<nodes::InstrumentParameter> parameters_ = build_parameters();
};

}  // namespace plix::synths::piano
