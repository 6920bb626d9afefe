#pragma once
// The modal instrument: each note strikes a resonating object of twelve decaying sine modes
// whose ratios, amplitudes and decay times come from one of five mode tables, with an optional
// tremolo; the sum is soft-limited with tanh.

#include "nodes/instrument_node.hpp"

#include <array>
#include <string_view>

namespace plix::synths::modal_synth {

inline constexpr std::string_view uri = "builtin://modal-synth";
inline constexpr size_t voice_count = 24;
inline constexpr size_t mode_count = 12;
inline constexpr size_t param_count = 12;

// Storage order of the parameter block, also the order of the saved state.
enum Param : size_t {
    Hardness, Mass, Damping, Decay, Release, Brightness, Inharm, TremRate, TremDepth, BodyRes, GainDb, VelCurve
};

struct ModeTable {
    std::array<float, mode_count> ratio;
    std::array<float, mode_count> amp;
    std::array<float, mode_count> decay;  // seconds to fall 60 dB, before scaling
};
// Types 1 to 4 have their own table; every other type uses the default, row 0.
const ModeTable& mode_table(uint8_t type);

struct Mode {
    float freq = 0, amp = 0, decay = 0, phase = 0, phase_inc = 0, env = 0;
};

struct ModalVoice {
    std::array<Mode, mode_count> modes{};
    float gain = 1.0f;
    uint32_t silent_count = 0;
    float trem_phase = 0.0f;
    bool active = false;
    bool releasing = false;
    uint8_t note = 0;
    uint8_t velocity = 0;
};

class ModalSynth final : public nodes::InstrumentNode {
public:
    explicit ModalSynth(float sample_rate);

    void process(const nodes::ProcessArgs& args) override;
    void set_param(uint32_t id, float value) override;
    std::span<const nodes::InstrumentParameter> parameters() const override { return parameters_; }
    std::string_view name() const override { return "Modal"; }
    std::string display_name() const override { return "Modal"; }
    Result<std::vector<uint8_t>> save_state() override;
    Status load_state(std::vector<uint8_t> state) override;
    bool adopt_state(nodes::PreparedStatePtr& prepared) override;
    static Result<nodes::PreparedStatePtr> prepare(std::span<const uint8_t> bytes);

    const std::array<float, param_count>& values() const { return params_; }
    uint8_t type() const { return type_; }
    const std::array<ModalVoice, voice_count>& voices() const { return voices_; }

private:
    std::vector<nodes::InstrumentParameter> build_parameters() const;
    void start(ModalVoice& v, uint8_t note, uint8_t velocity);
    float render_voice(ModalVoice& v);

    std::array<ModalVoice, voice_count> voices_;
    std::array<float, param_count> params_;
    uint64_t steal_counter_ = 0;
    float sample_rate_;
    uint8_t type_ = 0;
    // Built with the node, so that the audio thread reads it without allocating.
    std::vector<nodes::InstrumentParameter> parameters_ = build_parameters();
};

}  // namespace plix::synths::modal_synth
