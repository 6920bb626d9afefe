#pragma once
// The harp: 32 plucked strings, each a loop with a two-point average and a loss factor, excited
// by a low-passed noise burst. A string plucked again while it rings keeps its vibration: the new
// burst is added and the loop's feedback comes back in over 64 frames.

#include "dsp/waveguide/body_resonator.hpp"
#include "dsp/waveguide/delay.hpp"
#include "synths/physical_frame/string_instrument.hpp"

#include <array>
#include <string_view>

namespace plix::synths::harp_synth {

inline constexpr std::string_view uri = "builtin://harp-synth";
inline constexpr size_t voice_count = 32;
inline constexpr size_t line_size = 4096;
inline constexpr size_t param_count = 13;

// Storage order, also the order of the saved state.
enum Param : size_t {
    PluckPos, Width, Brightness, Inharm, Damping, Decay, Release, Sympathy, BodySize, BodyBrightness, BodyRes, GainDb,
    VelCurve
};

struct HarpVoice {
    dsp::waveguide::DelayLine string{line_size};
    float string_len = 100.0f;
    float prev = 0.0f;
    float loop_gain = 0.99f;
    float feedback_ramp = 1.0f;
    float ramp_step = 0.0f;
    float out_gain = 1.0f;
    uint32_t quiet_frames = 0;
    float release_damp = 0.99f;
    bool active = false;
    bool releasing = false;
    uint8_t note = 0;
    uint8_t velocity = 0;

    void pluck(uint8_t note, uint8_t velocity, const std::array<float, param_count>& params, float freq, float sample_rate);
    float render();
};

class HarpSynth final
    : public physical::StringInstrument<HarpSynth, HarpVoice, voice_count, param_count, GainDb, uri> {
public:
    explicit HarpSynth(float sample_rate);

    void set_param(uint32_t id, float value) override;
    std::string_view name() const override { return "Harp"; }
    std::string display_name() const override { return "Harp"; }

    const dsp::waveguide::BodyResonator& body() const { return body_; }

private:
    friend StringInstrument;
    void setup_body();
    void take_note(const core::BlockEvent& e);
    static float render_voice(HarpVoice& v) { return v.render(); }
    float colour(float sum) { return physical::resonate(body_, sum); }

    dsp::waveguide::BodyResonator body_;
    float sample_rate_;
};

}  // namespace plix::synths::harp_synth
