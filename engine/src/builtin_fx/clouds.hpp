#pragma once
// Granular clouds: the input is recorded into a two-second circular buffer and played back as up
// to 32 overlapping, windowed, pitch-shifted grains scattered in time and across the stereo field,
// optionally diffused, and mixed with the dry signal. The processor record is shared with the
// Alchemy synthesizer's cloud section, which writes the parameter targets itself.

#include "nodes/effect_node.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace plix::builtin_fx {

namespace clouds {

inline constexpr std::size_t kRecordCapacity = 384000;  // two seconds at 192 kHz
inline constexpr std::size_t kGrains = 32;
inline constexpr std::size_t kStageCapacity = 8192;
inline constexpr std::size_t kParams = 10;

enum Param : std::size_t { Position, Size, Pitch, Density, Texture, DryWet, Spread, Feedback, Reverb, Freeze };

struct CloudsGrain {
    double position = 0.0;
    double increment = 1.0;
    std::uint64_t length = 1;
    std::uint64_t age = 0;
    float gain_left = 1.0f;
    float gain_right = 1.0f;
    bool active = false;
};

struct SmoothedParam {
    float current = 0.0f;
    float target = 0.0f;
    float coefficient = 0.0f;
};

struct DiffusionStage {
    std::vector<float> buffer;  // left half, then right half, kStageCapacity each
    std::uint64_t write_index = 0;
    std::uint64_t length = 4;
    float coefficient = 0.0f;
    std::uint64_t used = 0;  // highest length in use since the last clear: what a reset zeroes
};

struct GranularClouds {
    std::vector<float> record_left, record_right;
    std::array<CloudsGrain, kGrains> grains{};
    std::uint64_t buffer_len = 0;
    std::uint64_t write_pos = 0;
    // Entries at this index and above have not been recorded since the last reset and read as
    // silence: a reset marks two buffers of 384,000 samples silent without touching them.
    std::uint64_t recorded_end = 0;
    double grain_phase = 0.0;
    std::uint64_t rng_state = 0xDEADBEEFCAFE1234ull;
    std::array<SmoothedParam, kParams> params{};
    std::array<DiffusionStage, 4> stages{};
    float prepared_rate = 0.0f;
    bool bypassed = false;
};

// A new processor, prepared for 48 kHz.
void init_buffers(GranularClouds& c);
void process(GranularClouds& c, std::span<float> buffer, std::size_t frames, float sample_rate);
// Silences the record, the grains and the diffusion; parameters and preparation stay.
void reset(GranularClouds& c);
// `reset`, and the grains' random sequence and the gliding settings back where `init_buffers`
// put them: the clouds then render as new ones of the same settings do (where play starts).
void restart(GranularClouds& c);
// Four-point Catmull-Rom read of one record buffer at a fractional position.
float read_interpolated(const GranularClouds& c, const std::vector<float>& buffer, double position);

}  // namespace clouds

class GranularCloudsEffect final : public nodes::EffectNode {
public:
    GranularCloudsEffect() { clouds::init_buffers(c_); }

    void process(std::span<float> buffer, std::size_t frames, float sample_rate) override {
        clouds::process(c_, buffer, frames, sample_rate);
    }
    void process_with_sidechain(std::span<float> buffer, std::span<const float>, std::size_t frames,
                                float sample_rate) override {
        clouds::process(c_, buffer, frames, sample_rate);
    }
    void reset() override { clouds::restart(c_); }
    nodes::EffectState get_state() const override;
    void load_state(const nodes::EffectState& state) override;
    std::string_view name() const override { return "GranularClouds"; }
    bool is_bypassed() const override { return c_.bypassed; }
    void set_bypassed(bool bypassed) override { c_.bypassed = bypassed; }
    std::span<const nodes::ParamDescriptor> parameters() const override { return table(); }
    void set_param(std::size_t index, float value) override {
        if (index < clouds::kParams) c_.params[index].target = value;
    }
    // A loaded value is heard at once, without the glide automation gets.
    void set_value(std::size_t index, float value) override {
        if (index < clouds::kParams) c_.params[index].current = c_.params[index].target = value;
    }
    float get_param(std::size_t index) const override {
        return index < clouds::kParams ? c_.params[index].target : 0.0f;
    }

    static std::span<const nodes::ParamDescriptor> table();
    const clouds::GranularClouds& processor() const { return c_; }

private:
    clouds::GranularClouds c_;
};

}  // namespace plix::builtin_fx
