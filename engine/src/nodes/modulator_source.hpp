#pragma once
// The modulation source kinds, in tag order, as one tagged union. Each kind's state is a plain
// record with its one-frame step; the union sets and reads parameters by number, lists their
// ranges and renders blocks. The steps live in engine/src/modulation/sources/; the script kind's
// body is built by the script code behind the small `ScriptModulatorBody` interface.

#include "base/result.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plix::nodes {

// Beats per cycle of the twelve tempo divisions (4 bars ... 1/32); an index above 11 counts as 1 beat.
inline constexpr std::array<double, 12> DIVISION_BEATS = {16.0, 12.0, 8.0, 6.0, 4.0, 3.0,
                                                         2.0,  1.5,  1.0, 0.5, 0.25, 0.125};
inline double division_beats(std::uint32_t index) { return index < DIVISION_BEATS.size() ? DIVISION_BEATS[index] : 1.0; }

// One parameter's range: its number, minimum and maximum.
struct ParamRange {
    std::uint32_t index = 0;
    float min = 0.0f;
    float max = 1.0f;
};

struct LfoState {
    std::uint32_t division = 8;
    double phase = 0.0;
    double fade_level = 1.0;
    double fade_increment = 0.0;
    std::array<float, 256> table = sine_table();  // the "Handmade" shape
    float rate_hz = 1.0f;
    float phase_offset = 0.0f;
    float fade_ms = 0.0f;
    float depth = 1.0f;
    std::uint32_t steps = 1;
    float held = 0.0f;
    float smooth_from = 0.0f;
    float smooth_to = 0.0f;  // a random value at construction
    float last_sample_rate = 48000.0f;
    std::uint8_t shape = 0;
    std::uint8_t polarity = 0;
    bool sync = false;
    bool retrigger = false;
    bool one_shot = false;
    bool done = false;
    bool was_playing = false;

    float tick(float sample_rate, double tempo_bpm, double beat_position);
    void note_on();
    // Back to the start a new LFO sweeps from: a free rate has no song position to follow.
    void restart();
    static std::array<float, 256> sine_table();
};

struct MacroState {
    float target = 0.0f;
    float smoothing_ms = 5.0f;
    float current = 0.0f;
    float coefficient = 0.0f;
    float last_sample_rate = 0.0f;
};

struct AdsrState {
    float attack_ms = 10.0f;
    float decay_ms = 200.0f;
    float sustain = 0.7f;
    float release_ms = 400.0f;
    float depth = 1.0f;
    float velocity_amount = 0.0f;
    float level = 0.0f;
    float velocity = 1.0f;
    float attack_coef = 0.0f;
    float decay_coef = 0.0f;
    float release_coef = 0.0f;
    float last_sample_rate = 0.0f;
    std::uint8_t stage = 0;  // 0 idle, 1 attack, 2 decay, 3 sustain, 4 release
    bool bipolar = false;

    float tick(float sample_rate);
    void note_on(float velocity01);
    void note_off();
};

struct RandomState {
    std::uint32_t division = 8;
    double phase = 0.0;
    float rate = 1.0f;
    float smooth = 0.0f;
    float depth = 1.0f;
    float held = 0.0f;
    float next = 0.0f;  // a random value at construction
    bool sync = false;
    std::uint32_t rng = 1;  // its own generator: a shared one would hand out values by thread
    // What construction drew, taken up again whenever the transport starts playing.
    std::uint32_t start_rng = 1;
    float start_next = 0.0f;
    bool was_playing = false;

    void restart();
};

struct StepSeqState {
    std::array<float, 256> steps{};
    std::uint32_t length = 8;
    std::uint32_t division = 8;
    double phase = 0.0;
    std::uint32_t step = 0;
    float rate_hz = 2.0f;
    float glide = 0.0f;
    float depth = 1.0f;
    float value = 0.0f;
    float glide_coef = 0.0f;
    float last_sample_rate = 48000.0f;
    bool sync = false;
    bool was_playing = false;

    float tick(bool playing, float sample_rate, double tempo_bpm, double beat_position);
};

struct MarblesState {
    std::array<float, 16> loop{};
    std::uint32_t division = 8;
    double phase = 0.0;
    std::uint32_t position = 0;
    std::uint32_t ticks = 0;
    float rate = 0.5f;
    float bias = 0.5f;
    float spread = 0.5f;
    float smooth = 0.0f;
    float depth = 1.0f;
    float deja_vu = 0.0f;
    float jitter = 0.0f;
    std::uint32_t rng = 1;
    float previous = 0.0f;
    float current = 0.0f;
    float last_output = 0.0f;
    std::uint8_t rate_range = 1;
    std::uint8_t loop_length = 8;
    std::uint8_t seed = 0;
    std::uint8_t polarity = 0;
    bool sync = false;
    // What construction drew, taken up again whenever the transport starts playing.
    std::uint32_t start_rng = 1;
    float start_current = 0.0f;
    bool was_playing = false;

    float tick(float sample_rate, double tempo_bpm);
    void restart();
};

struct MarkovState {
    std::array<std::uint8_t, 8> history{};
    std::array<std::uint8_t, 8> loop{};
    std::uint32_t division = 8;
    double phase = 0.0;
    std::uint32_t node = 0;
    std::uint32_t history_pos = 0;
    std::uint32_t generated = 0;
    std::uint32_t loop_len = 1;
    std::uint32_t loop_pos = 0;
    float rate = 0.5f;
    float entropy = 0.3f;
    float loop_length_param = 0.5f;
    float mutation = 0.1f;
    float glide = 0.0f;
    float depth = 1.0f;
    std::uint32_t rng = 1;
    float previous = -1.0f;
    float current = -1.0f;
    float last_output = 0.0f;
    std::uint8_t polarity = 0;
    std::uint8_t seed = 0;
    bool sync = false;
    bool lock = false;
    bool locked = false;
    std::uint32_t start_rng = 1;  // what construction drew, taken up again at each start of play
    bool was_playing = false;

    float tick(float sample_rate, double tempo_bpm);
    void restart();
};

struct CellularState {
    std::array<std::array<std::uint8_t, 32>, 2> cells{};
    std::uint8_t current = 0;  // which buffer holds the current generation
    std::uint32_t division = 8;
    double phase = 0.0;
    double previous_beat = 0.0;
    float rate = 0.5f;
    float width = 0.5f;
    float flip = 0.0f;
    float depth = 1.0f;
    std::uint32_t rng = 1;
    float last_output = 0.0f;
    std::uint8_t rule = 30;
    std::uint8_t output = 0;
    std::uint8_t seed = 0;
    std::uint8_t polarity = 0;
    bool sync = false;
    bool reseed_per_bar = false;

    // What construction drew, taken up again whenever the transport starts playing.
    std::uint32_t start_rng = 1;
    bool was_playing = false;

    float tick(float sample_rate, double tempo_bpm, double beat_position);
    std::uint32_t grid_width() const;
    void restart();
    void init_grid();
};

struct GranularState {
    std::array<bool, 16> active{};
    std::uint32_t division = 8;
    double phase = 0.0;
    std::array<float, 16> age{};
    std::array<float, 16> length{};
    std::array<float, 16> amplitude{};
    std::array<float, 16> sign = filled(1.0f);
    float rate = 0.5f;
    float grain_length = 0.3f;
    float duration_jitter = 0.3f;
    float amplitude_jitter = 0.3f;
    float shape = 0.5f;
    float depth = 1.0f;
    std::uint32_t rng = 1;
    float last_output = 0.0f;
    bool sync = false;
    std::uint8_t polarity = 0;
    std::uint8_t seed = 0;

    // What construction drew, taken up again whenever the transport starts playing.
    std::uint32_t start_rng = 1;
    bool was_playing = false;

    float tick(float sample_rate, double tempo_bpm);
    void restart();
    static std::array<float, 16> filled(float v) {
        std::array<float, 16> a{};
        a.fill(v);
        return a;
    }
};

struct TidalState {
    std::array<double, 4> layer_phase{};
    std::array<float, 4> layer_from{};
    std::array<float, 4> layer_to{};
    std::uint32_t period = 2;
    double tide_phase = 0.0;
    float roughness = 0.5f;
    float octaves = 0.5f;
    float wave_rate = 0.3f;
    float tide_amount = 1.0f;
    float wave_amount = 0.5f;
    float depth = 1.0f;
    std::uint32_t rng = 1;
    float last_output = 0.0f;
    float tide_from = 0.0f;
    float tide_to = 0.0f;
    std::uint8_t polarity = 0;
    std::uint8_t seed = 0;

    // What construction drew, taken up again whenever the transport starts playing.
    std::uint32_t start_rng = 1;
    std::array<float, 4> start_layer_to{};
    float start_tide_to = 0.0f;
    bool was_playing = false;

    float tick(float sample_rate, double tempo_bpm);
    void restart();
};

struct LorenzState {
    double x = 1.0;
    double y = 1.0;
    double z = 1.0;
    float rate = 0.4f;
    float rho = 0.45f;
    float beta = 0.48f;
    float scale = 1.0f;
    float smoothing = 0.0f;
    std::uint32_t rng = 1;
    float smoothed = 0.0f;
    float last_output = 0.0f;
    std::uint8_t axis = 0;
    std::uint8_t polarity = 0;
    std::uint8_t seed = 0;

    // What construction drew, taken up again whenever the transport starts playing.
    std::uint32_t start_rng = 1;
    bool was_playing = false;

    float tick(float sample_rate);
    void restart();
    void scatter();  // x, y, z from three draws of the generator
};

struct OrbitalState {
    double x = 1.0;
    double y = 0.0;
    double vx = 0.0;
    double vy = 0.0;
    float gravity = 0.3f;
    float friction = 0.0f;
    float kick_blend = 0.3f;
    float impulse = 0.6f;
    float depth = 1.0f;
    std::uint32_t rng = 1;
    float last_output = 0.0f;
    std::uint8_t output = 0;
    std::uint8_t polarity = 0;
    std::uint8_t seed = 0;

    // What construction drew, taken up again whenever the transport starts playing.
    std::uint32_t start_rng = 1;
    bool was_playing = false;

    float tick(float sample_rate);
    void kick(float velocity);
    void new_orbit();  // a new orbit at a random angle
    void restart();
};

struct ChladniState {
    double phase_x = 0.0;
    double phase_y = 0.0;
    float freq_x = 0.2f;
    float freq_y = 0.33f;
    float sources = 0.5f;
    float damping = 0.2f;
    float phase_offset = 0.0f;
    float depth = 1.0f;
    float last_output = 0.0f;
    std::uint8_t output = 0;
    std::uint8_t polarity = 0;
    std::uint8_t seed = 0;

    float tick(float sample_rate);
};

struct SidechainState {
    float attack = 0.1f;
    float release = 0.3f;
    float sensitivity = 0.5f;
    float tilt_crossover = 0.4f;
    float depth = 1.0f;
    float input = 0.0f;
    float envelope = 0.0f;
    float fast = 0.0f;
    float slow = 0.0f;
    float transient = 0.0f;
    float lowpass = 0.0f;
    float low_energy = 0.0f;
    float high_energy = 0.0f;
    float last_output = 0.0f;
    std::uint8_t mode = 0;  // 0 envelope, 1 transient, 2 tilt, 3 blend
    std::uint8_t polarity = 0;
    bool has_input = false;

    float tick(float sample_rate);
    void feed(float sample) {
        input = sample;
        has_input = true;
    }
};

// What a script modulator does, built by the script code from a compiled file of mode Modulator.
// Every call comes from the audio thread except `param_ranges`, which the command processor's
// sender calls on its own thread.
class ScriptModulatorBody {
public:
    virtual ~ScriptModulatorBody() = default;
    // Fills values[0..n) and advances the script by n frames.
    virtual void render_block(std::span<float> values, std::size_t n, bool playing, float sample_rate, double tempo_bpm,
                              double beat_position, double beats_per_frame) = 0;
    virtual void set_param(std::uint32_t index, float value) = 0;
    virtual float get_param(std::uint32_t index) const = 0;
    virtual float last_value() const = 0;
    // The declared parameters' ranges in file order, read when the body was built (off the audio
    // thread); empty when the file could not be read.
    virtual std::span<const ParamRange> param_ranges() const = 0;
};

struct ScriptModulatorState {
    std::string path;
    std::unique_ptr<ScriptModulatorBody> body;
};

using ModulatorStates =
    std::variant<LfoState, MacroState, AdsrState, RandomState, StepSeqState, MarblesState, MarkovState, CellularState,
                 GranularState, TidalState, LorenzState, OrbitalState, ChladniState, SidechainState, ScriptModulatorState>;

inline constexpr std::size_t modulator_kind_count = std::variant_size_v<ModulatorStates>;
static_assert(modulator_kind_count == 15);
inline constexpr std::size_t script_modulator_kind = 14;

// The kind's text name ("lfo", "macro", ...), by tag; empty for an unknown tag.
std::string_view modulator_kind_name(std::size_t kind);

// One modulation source: the tagged union of the kinds with the operations every kind shares.
class ModulatorSource : public ModulatorStates {
public:
    using ModulatorStates::ModulatorStates;
    ModulatorSource() = default;

    // A source of a built-in kind with its defaults (random start values and clock seeds drawn
    // here); the script kind and unknown kinds are refused with a message.
    static Result<ModulatorSource> from_type(std::size_t kind);
    // The same with every draw of the construction (generator states, start values) taken from
    // `seed` instead of the clock, so that a project's modulators start alike in every render.
    static Result<ModulatorSource> from_type(std::size_t kind, std::optional<std::uint64_t> seed);
    static ModulatorSource from_script(std::string path, std::unique_ptr<ScriptModulatorBody> body);

    std::size_t kind() const { return index(); }
    // Clamps and converts the value by the kind's table; unknown numbers are ignored.
    void set_param(std::uint32_t index, float value);
    // The stored value in the units `set_param` takes; unknown numbers read 0.
    float get_param(std::uint32_t index) const;
    // The ranges of a built-in kind's parameters; for the script kind, use the member form.
    static std::vector<ParamRange> param_ranges(std::size_t kind);
    std::vector<ParamRange> param_ranges() const;
    // One parameter's range without allocating; none when the kind has no such parameter.
    static std::optional<ParamRange> param_range(std::size_t kind, std::uint32_t index);
    std::optional<ParamRange> param_range(std::uint32_t index) const;
    // Writes values[0..n) (n at most values.size()) and advances the state by n frames; frame i
    // sits at beat_position + i * beats_per_frame.
    void render_block(std::span<float> values, std::size_t n, bool playing, float sample_rate, double tempo_bpm,
                      double beat_position, double beats_per_frame);

    // Note events of the owning track, strength = min(1, velocity / 127).
    void note_on(float strength);
    void note_off();
};

}  // namespace plix::nodes
