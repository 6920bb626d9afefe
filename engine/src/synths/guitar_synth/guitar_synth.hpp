#pragma once
// The guitar: one string loop per voice with a shaped pluck (a triangle at the pluck point,
// filtered noise and a few clicks), a dispersion all-pass, a pickup along the string, a DC
// blocker and a six-mode guitar body.

#include "dsp/waveguide/body_resonator.hpp"
#include "dsp/waveguide/delay.hpp"
#include "synths/physical_frame/string_instrument.hpp"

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

class GuitarSynth final
    : public physical::StringInstrument<GuitarSynth, GuitarVoice, voice_count, param_count, GainDb, uri> {
public:
    explicit GuitarSynth(float sample_rate);

    void set_param(uint32_t id, float value) override;
    std::string_view name() const override { return "Guitar"; }
    std::string display_name() const override { return "Guitar"; }

private:
    friend StringInstrument;
    void take_note(const core::BlockEvent& e);
    void note_on(uint8_t note, uint8_t velocity);
    void setup_body();
    float render_voice(GuitarVoice& v);
    float colour(float sum);

    dsp::waveguide::BodyResonator body_;
    float sample_rate_;
    float release_value_ = 0.98f;
};

}  // namespace plix::synths::guitar_synth
