#pragma once
// The bowed-string instrument: 16 voices of the bowed string with bow speed, force and
// envelopes, delayed vibrato with jitter, per-note pitch bend and short-fade stealing, through
// the eight-resonator body to a stereo output.

#include "synths/physical_frame/expressive_notes.hpp"
#include "synths/physical_frame/record_state_instrument.hpp"
#include "synths/violin/violin_state.hpp"
#include "synths/violin/violin_voice.hpp"

#include <array>
#include <string_view>

namespace plix::synths::violin {

inline constexpr std::string_view uri = "builtin://violin-synth";
inline constexpr size_t voice_count = 16;

struct PreparedViolinState final : nodes::PreparedState {
    ViolinParams params{};
};

struct ViolinVoice {
    explicit ViolinVoice(float sample_rate) : string(sample_rate) {}

    ViolinString string;
    bool active = false, releasing = false, steal_pending = false;
    uint8_t note = 0, velocity = 0;
    float freq = 440.0f;
    uint64_t stamp = 0;
    bool has_pending = false;
    uint8_t pending_note = 0, pending_velocity = 0;
    float pending_offset = 0.0f;
    float speed_target = 0, force_target = 0, speed = 0, force = 0;
    float position = 0.15f;
    float velocity_gain = 1.0f;
    float tuning = 0.0f, pitch_ratio = 1.0f;
    float release_level = 1.0f, bow_env = 0.0f, onset = 0.0f;
    float release_factor = 0, bow_release_factor = 0, smoothing = 0;
    float fade = 1.0f;
    uint32_t silent = 0;
    float rate = 48000.0f;
    float vib_phase = 0, vib_rate = 5.5f, vib_depth = 25.0f, vib_delay = 0;
    uint32_t counter = 0;
    uint32_t jitter_state = 77777;
    float jitter = 0.0f;
    // The last sample's vibrato pitch factor, for a look at the pitch from outside.
    float pitch_factor = 1.0f;
};

class ViolinSynth final
    : public physical::RecordStateInstrument<ViolinParams, PreparedViolinState, encode_state, decode_state> {
public:
    explicit ViolinSynth(float sample_rate);

    void process(const nodes::ProcessArgs& args) override;
    void set_param(uint32_t id, float value) override;
    void restart() override;
    std::string_view name() const override { return "Violin"; }
    std::string display_name() const override { return "Violin"; }

    const std::array<ViolinVoice, voice_count>& voices() const { return voices_; }

private:
    void block_values(ViolinVoice& v);
    void start(ViolinVoice& v, uint8_t note, uint8_t velocity, float offset);
    void release(ViolinVoice& v);
    // One controller, at the frame it comes on.
    void controller(const core::CcEvent& c);
    void note_on(uint8_t note, uint8_t velocity, float offset);
    void note_off(uint8_t note);
    float render_voice(ViolinVoice& v);

    std::array<ViolinVoice, voice_count> voices_;
    ViolinBody body_;
    uint64_t note_counter_ = 0;
    float sample_rate_;
    float modulation_ = 1.0f, expression_ = 1.0f;
    physical::GainGlide gain_;
    // A voice as it is made, copied over every voice where play starts (its lines are as long as
    // theirs, so the copy allocates nothing).
    ViolinVoice blank_voice_;
};

}  // namespace plix::synths::violin
