#pragma once
// The plucked string: each voice runs two slightly detuned string loops filled with a filtered
// noise burst at note-on, summed and coloured by a six-mode body.

#include "dsp/waveguide/body_resonator.hpp"
#include "dsp/waveguide/delay.hpp"
#include "synths/physical_frame/string_instrument.hpp"

#include <array>
#include <string_view>

namespace plix::synths::plucked_synth {

inline constexpr std::string_view uri = "builtin://plucked-synth";
inline constexpr size_t voice_count = 16;
inline constexpr size_t line_size = 4096;
inline constexpr size_t param_count = 13;

// Storage order of the parameters, which is also the order of the saved state.
enum Param : size_t {
    PluckPos, Width, Brightness, Inharm, Damping, Decay, Detune, Release, BodySize, BodyBright, BodyRes, GainDb,
    VelCurve
};

struct StringLoop {
    dsp::waveguide::DelayLine line{line_size};
    float delay = 4.0f;
    float prev = 0.0f;
    float gain = 0.0f;
};

struct PluckedVoice {
    std::array<StringLoop, 2> loops;
    float amp = 1.0f;
    uint32_t quiet_count = 0;
    float release_mult = 1.0f;
    bool active = false;
    bool releasing = false;
    uint8_t note = 0;
    uint8_t velocity = 0;
};

class PluckedSynth final
    : public physical::StringInstrument<PluckedSynth, PluckedVoice, voice_count, param_count, GainDb, uri> {
public:
    explicit PluckedSynth(float sample_rate);

    void set_param(uint32_t id, float value) override;
    std::string_view name() const override { return "Plucked"; }
    std::string display_name() const override { return "Plucked"; }

private:
    friend StringInstrument;
    void take_note(const core::BlockEvent& e);
    void note_on(uint8_t note, uint8_t velocity);
    void note_off(uint8_t note);
    void setup_body();
    float render_voice(PluckedVoice& v);
    float colour(float sum) { return physical::resonate(body_, sum); }

    dsp::waveguide::BodyResonator body_;
    float sample_rate_;
};

}  // namespace plix::synths::plucked_synth
