#pragma once
// The Alchemy synthesizer: a sound derived from a chemical formula. Sixteen voices and four tail
// voices, eight random-voltage modulation slots, a master chain of amplitude wobble, the feedback
// delay network, stereo width and the granular processor, and a click-free soft reset whenever the
// formula or the recipe's structure changes. Everything is allocated when it is built.

#include "builtin_fx/clouds.hpp"
#include "model/alchemy.hpp"
#include "nodes/instrument_node.hpp"
#include "nodes/modulator_source.hpp"
#include "synths/alchemy/chemistry/recipe.hpp"
#include "synths/alchemy/dsp/fdn.hpp"
#include "synths/alchemy/voice.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace plix::synths::alchemy {

inline constexpr std::string_view uri = "builtin://alchemy";
inline constexpr std::size_t kVoices = 16, kTailVoices = 4;

// A copy of a patch for the thread that serialises the synthesizer's state, tagged with the
// count of whole-patch changes it follows.
struct PatchCopy {
    model::AlchemyData patch;
    uint64_t generation = 0;
};

// A saved patch decoded off the audio thread, for `adopt_state`; `copy` (made with it) goes on to
// the state thread, so that the audio thread hands over a pointer instead of copying the patch.
struct PreparedPatch final : nodes::PreparedState {
    model::AlchemyData patch;
    std::unique_ptr<PatchCopy> copy;
};

struct StateCopies;

struct Smoother {
    float value = 0.0f, target = 0.0f, coefficient = 1.0f;
    void step() { value += (target - value) * coefficient; }
};

class AlchemySynth final : public nodes::InstrumentNode {
public:
    explicit AlchemySynth(float sample_rate);
    ~AlchemySynth() override;

    void process(const nodes::ProcessArgs& args) override;
    void restart() override;
    void set_param(uint32_t id, float value) override;
    float get_param(uint32_t id) const override;
    std::span<const nodes::InstrumentParameter> parameters() const override;
    std::string_view name() const override { return "Alchemy"; }
    std::string display_name() const override { return "Alchemy"; }
    // Moves a copy that the state thread serialised from the current patch; only when none is
    // ready (the patch changed a moment ago) does it serialise on the calling thread.
    Result<std::vector<uint8_t>> save_state() override;
    // Whether the state thread has a copy of the current patch ready, so that a save would move
    // it out (on the thread that renders, between blocks).
    bool state_copy_ready() const;
    // Decodes on the calling thread; the engine hands the audio thread a prepared patch instead.
    Status load_state(std::vector<uint8_t> state) override;
    // Swaps in a prepared patch; the replaced one goes back in `prepared`. Allocation-free.
    bool adopt_state(nodes::PreparedStatePtr& prepared) override;

    // Off the audio thread: saved bytes to a patch ready for `adopt_state`.
    static Result<nodes::PreparedStatePtr> prepare(std::span<const uint8_t> bytes);

    const model::AlchemyData& patch() const { return patch_; }
    const Recipe& recipe() const { return recipe_; }
    const std::array<AlchemyVoice, kVoices>& voices() const { return voices_; }
    const std::array<AlchemyVoice, kTailVoices>& tail_voices() const { return tails_; }
    const Fdn& reverb() const { return fdn_; }
    float out_gain() const { return out_gain_; }
    // The modulated value of parameter `id` with base value `base` at generator output `x`.
    float modulated(uint32_t id, float base, float x) const;

private:
    std::vector<nodes::InstrumentParameter> build_parameters() const;
    void evaluate_recipe();
    void adopt_patch_effects();
    void detect_changes();
    void soft_reset();
    void hard_reset();
    void note_on(uint8_t note, uint8_t velocity);
    void note_off(uint8_t note);
    void render_segment(std::span<float> out, size_t frames);
    void run_clouds(std::span<float> buffer, size_t frames, float x);
    void output_stage(std::span<float> buffer, size_t frames);
    float slot_sum(uint32_t id) const;
    void hand_over_patch(std::unique_ptr<PatchCopy>& copy);
    void publish_fields();

    model::AlchemyData patch_;
    std::array<AlchemyVoice, kVoices> voices_;
    std::array<AlchemyVoice, kTailVoices> tails_;
    Fdn fdn_;
    builtin_fx::clouds::GranularClouds clouds_;
    nodes::MarblesState marbles_;
    std::array<double, 2> lfo_phase_{0.0, 0.0};
    std::array<float, 2> lfo_rate_{0.5f, 0.5f};
    uint64_t ingredient_hash_ = 0, recipe_hash_ = 0;
    float sample_rate_;
    // Master gain, cutoff (st), resonance, drive, color, timbre, marbles depth, grain mix.
    enum SmootherIndex { kGain, kCutoff, kResonance, kDrive, kColor, kTimbre, kDepth, kGrainMix };
    std::array<Smoother, 8> smoothers_;
    struct Raw {
        float marbles_rate = 1.0f, marbles_bias = 0.5f, marbles_spread = 0.5f, marbles_smooth = 0.65f;
        float marbles_deja_vu = 0.0f, marbles_jitter = 0.0f;
        float cloud_position = 0.5f, cloud_density = 0.35f, cloud_texture = 0.75f, cloud_spread = 0.55f;
        float cloud_feedback = 0.0f, cloud_reverb = 0.2f, cloud_freeze = 0.0f, cloud_size = 0.08f, grain_pitch = 12.0f;
    } raw_;
    float dc_r_ = 0.0f;
    std::array<float, 2> dc_x_{}, dc_y_{};
    float pair_mix_ = 0.2f, pair_feedback_ = 0.6f;
    Recipe recipe_;
    float out_gain_ = 1.0f, out_gain_target_ = 1.0f;
    bool reset_pending_ = false;
    uint64_t note_counter_ = 0;
    // Whole-patch changes (loads and swaps), and the state thread with its copies.
    uint64_t patch_generation_ = 0;
    std::unique_ptr<StateCopies> copies_;
    // Per-segment values the frames read.
    struct SegmentValues {
        float gain_offset = 0.0f, d1 = 0.0f, d2 = 0.0f, tension = 0.0f, width = 1.0f;
    } seg_;
    // What the synth was made with, where play starts again.
    std::array<float, 8> made_smoothers_{};
    std::array<float, 2> made_pair_{};
    const AlchemyVoice blank_voice_{};
    // Built with the node; the defaults that follow its state are rewritten in place.
    mutable std::vector<nodes::InstrumentParameter> parameters_ = build_parameters();
};

}  // namespace plix::synths::alchemy
