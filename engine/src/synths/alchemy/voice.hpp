#pragma once
// One Alchemy note: four oscillators from the recipe with their own envelopes, cross-modulating
// through the routing matrix and combined by blend modes, then a wavefolder, the voice filter
// (eleven models on the shared filter kernels), velocity gain, a soft limit and the distortion.

#include "builtin_fx/filter_kernels.hpp"
#include "synths/alchemy/chemistry/recipe.hpp"
#include "synths/braids_osc/braids_osc.hpp"

#include <array>
#include <cstdint>

namespace plix::synths::alchemy {

struct VoiceSmoother {
    float value = 0.0f, target = 0.0f, coefficient = 0.0f;
    void step() { value += (target - value) * coefficient; }
};

struct VoiceFilter {
    filter::SvfCoefficients coeffs;
    filter::SvfState svf;          // models 0-2, 5, 8, 9
    filter::LadderState ladder;    // models 3 and 7
    filter::K35State k35;          // model 4
    filter::CombLine comb{16384};  // model 6
    filter::SampleHoldState hold;  // model 10
    float resonance = 0.0f;        // at most 0.99
    float cutoff = 1000.0f;
    float sample_rate = 48000.0f;
    // What the coefficients were last worked out from.
    bool prepared = false;
    float prepared_rate = 0.0f, prepared_cutoff = 0.0f, prepared_resonance = 0.0f;

    void prepare(float sr, float cutoff_hz, float res);
    void clear();
};

struct VoiceOsc {
    float phase = 0.0f;
    float last = 0.0f;
    float freq = 440.0f;
    float phase_step = 0.0f;  // 2 pi freq / rate, fixed at the start
    float send = 0.0f;
    float level = 0.0f;
    float env = 0.0f;
    float sustain = 0.7f;
    float attack_inc = 0.01f;
    float decay_coef = 0.999f;
    float release_coef = 0.999f;
    std::uint8_t stage = 0;  // 0 idle, 1 attack, 2 decay, 3 sustain, 4 release
    std::uint8_t model = 0;
    float timbre = 0.5f;
    float color = 0.5f;
    std::uint8_t blend = 0;
};

// The 2-in-1 blend of the running mix p and the next contribution c.
float blend(std::uint8_t mode, float p, float c);
// The voice distortion's curve for a type (1..9), without the antiderivative step.
float distortion_curve(std::uint32_t type, float h, float drive);

struct AlchemyVoice {
    static constexpr std::uint32_t kFadeSamples = 512;

    AlchemyVoice();

    void start(const Recipe& recipe, std::uint8_t note, float amp, float sample_rate, std::uint64_t stamp);
    void release();
    void begin_fade();
    float render();
    // True when every oscillator's envelope is idle.
    bool envelopes_idle() const;

    std::array<braids_osc::MacroOscState, 4> osc_state{};
    VoiceFilter filter;
    VoiceSmoother cutoff, resonance, fold, drive;
    // Inputs the instrument writes once per segment.
    float env_depth = 0.0f, color_offset = 0.0f, timbre_offset = 0.0f, x = 0.0f, marbles_depth = 0.0f;
    std::uint32_t fade = 0;
    std::uint8_t filter_model = 0, filter_curve = 0, filter_mode = 0;
    float filter_drive = 0.0f;
    std::uint8_t dist_type = 0;
    float dist_prev_arg = 0.0f, dist_prev_anti = 0.0f;
    float fold_prev_angle = 0.0f, fold_prev_value = -1.0f;
    float amp = 0.0f, base_freq = 440.0f, sample_rate = 48000.0f;
    // The cutoff sweep's octaves and their power of two, last worked out.
    float sweep_octaves = 0.0f, sweep_factor = 1.0f;
    std::uint32_t counter = 0;
    std::uint16_t routing = 0;
    // From `routing` and the sends, fixed at the start: what each oscillator receives from each
    // (0 where the matrix has no route) and which oscillators are heard or sent anywhere.
    std::array<std::array<float, 4>, 4> route_gain{};
    std::array<bool, 4> audible{};
    std::array<VoiceOsc, 4> osc{};
    std::array<std::uint8_t, 4> started_model{255, 255, 255, 255};
    std::uint64_t start_stamp = 0;
    std::uint8_t note = 0;
    bool active = false;
    bool released = false;

private:
    float apply_filter(float y);
    float distort(float z);
    void clear_memories();
};

}  // namespace plix::synths::alchemy
