#pragma once
// The single-reed wind instrument: twelve reed voices and the stereo body, with a monophonic
// legato mode (held-note stack and portamento), short-fade stealing, breath, expression and
// modulation controllers and per-note pitch and pressure expressions.

#include "synths/physical_frame/expressive_notes.hpp"
#include "synths/physical_frame/record_state_instrument.hpp"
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

class ReedSynth final
    : public physical::RecordStateInstrument<ReedParams, PreparedReedState, encode_state, decode_state> {
public:
    explicit ReedSynth(float sample_rate);

    void process(const nodes::ProcessArgs& args) override;
    void set_param(uint32_t id, float value) override;
    void restart() override;
    std::string_view name() const override { return "Reed"; }
    std::string display_name() const override { return "Reed"; }

    const std::array<ReedVoice, voice_count>& voices() const { return voices_; }
    size_t held_count() const { return held_count_; }

private:
    void note_on(uint8_t note, uint8_t velocity, float offset);
    void note_off(uint8_t note);
    // One controller, at the frame it comes on.
    void controller(const core::CcEvent& c);

    std::array<ReedVoice, voice_count> voices_;
    ReedBody body_;
    uint64_t note_serial_ = 0;
    std::array<HeldNote, held_capacity> held_{};
    size_t held_count_ = 0;
    float sample_rate_;
    Controllers controllers_;
    physical::GainGlide gain_;
    // A voice as it is made, copied over every voice where play starts (its lines are as long as
    // theirs, so the copy allocates nothing).
    ReedVoice blank_voice_;
};

}  // namespace plix::synths::reed_synth
