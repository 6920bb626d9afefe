#pragma once
// The convolution reverb: the stereo input convolved with a loaded stereo impulse response and
// mixed with the dry signal. Each effect owns two threads: "conv-reverb-baker" turns queued
// responses into convolver pairs, "conv-reverb-gc" releases the pairs the audio thread retires.
// The audio thread only swaps whole pairs at block boundaries, never builds or frees one.
//
// The wet path lags one partition (512 frames); the dry path is delayed to match, and the effect
// reports that delay as its latency, so compensation lines it up with the rest of the mix.

#include "builtin_fx/convolution_kernel.hpp"
#include "builtin_fx/convolution_target.hpp"
#include "nodes/effect_node.hpp"
#include "rt/channel.hpp"
#include "rt/thread.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plix::builtin_fx {

class ConvolutionReverb final : public nodes::EffectNode, public ImpulseResponseTarget {
public:
    static constexpr std::size_t kMaxFrames = 384000;  // 8 s at 48 kHz
    static constexpr std::size_t kScratch = 8192;
    static constexpr std::size_t kQueue = 4;
    static constexpr std::uint32_t kLatency = PartitionedConvolver::kPartition;

    struct IrRequest {
        std::string name;
        std::shared_ptr<const std::vector<float>> samples;
    };
    struct BakedIr {
        std::unique_ptr<PartitionedConvolver> left, right;
        std::string name;
        std::uint64_t frames = 0;
    };
    // Whatever the audio thread lets go of: an old convolver pair with its name, or a request
    // that did not fit in the queue.
    struct Retired {
        std::unique_ptr<PartitionedConvolver> left, right;
        std::string name;
        std::shared_ptr<const std::vector<float>> samples;
    };

    ConvolutionReverb();
    // Closes the queues and joins both threads; the baker stops after the response it is baking.
    ~ConvolutionReverb() override;

    void process(std::span<float> buffer, std::size_t frames, float sample_rate) override;
    void process_with_sidechain(std::span<float> buffer, std::span<const float>, std::size_t frames,
                                float sample_rate) override {
        process(buffer, frames, sample_rate);
    }
    void reset() override;
    nodes::EffectState get_state() const override;
    std::size_t read_state(std::span<float> out) const override;
    void load_state(const nodes::EffectState& state) override;
    std::string_view name() const override { return "Convolution Reverb"; }
    bool is_bypassed() const override { return bypassed_; }
    bool rests_in_silence() const override { return true; }
    void set_bypassed(bool bypassed) override;
    std::uint32_t latency_samples() const override { return kLatency; }
    void set_param(std::size_t index, float value) override;
    float get_param(std::size_t index) const override;
    // The saved values by index: wet level and pre-gain. Not offered to automation.
    static std::span<const nodes::ParamDescriptor> value_table();
    std::span<const nodes::ParamDescriptor> value_descriptors() const override { return value_table(); }
    std::any as_any_mut() override { return static_cast<ImpulseResponseTarget*>(this); }

    // Offers a response to the baker without waiting; dropped when four are already queued.
    void queue_impulse_response(std::string name, std::shared_ptr<const std::vector<float>> samples);
    void set_impulse_response(std::string name, std::shared_ptr<const std::vector<float>> samples) override {
        queue_impulse_response(std::move(name), std::move(samples));
    }

    const std::string& ir_name() const { return ir_name_; }
    std::uint64_t ir_frames() const { return ir_frames_; }
    bool has_impulse_response() const { return left_ && right_; }

    // Builds the convolver pair of one request, as the baker does: left from the even samples,
    // right from the odd ones, at most kMaxFrames frames. Empty for fewer than two samples.
    static std::optional<BakedIr> bake(const IrRequest& request);

private:
    void take_baked();
    void retire(Retired r);
    void derive_rate(float sample_rate);
    void run_chunk(float* buffer, std::size_t frames, bool wet_path);

    rt::Sender<IrRequest> requests_;
    rt::Receiver<BakedIr> results_;
    rt::Sender<Retired> retired_;
    std::optional<rt::NamedThread> baker_, collector_;

    std::string ir_name_;
    std::uint64_t ir_frames_ = 0;
    std::array<std::vector<float>, 4> scratch_;  // left in, right in, left out, right out
    std::unique_ptr<PartitionedConvolver> left_, right_;
    std::vector<float> dry_delay_;  // interleaved stereo, kLatency frames
    std::size_t dry_pos_ = 0;

    static constexpr float kNewWet = 0.1f, kNewPreGain = 0.2f;
    float wet_ = kNewWet, wet_current_ = kNewWet, wet_target_ = kNewWet, wet_coef_;
    float pre_gain_ = kNewPreGain, pre_gain_current_ = kNewPreGain, pre_gain_target_ = kNewPreGain, pre_gain_coef_;
    float coef_rate_ = 48000.0f;
    bool bypassed_ = false;
};

}  // namespace plix::builtin_fx
