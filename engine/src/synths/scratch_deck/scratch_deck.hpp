#pragma once
// The scratch deck: plays one stereo sample the way a hand moves a record, along a gesture's
// position and gain curves over a window of the sample. Twelve gesture slots are chosen by the
// note or by a fixed slot that the note transposes; a jog control nudges or scrubs the gesture.

#include "commands/areas/instrument_state.hpp"
#include "nodes/instrument_node.hpp"
#include "synths/scratch_deck/curve.hpp"
#include "synths/scratch_deck/state.hpp"

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plix::synths::scratch_deck {

inline constexpr std::string_view uri = "builtin://scratch-deck";
inline constexpr std::string_view default_chirp_name = "(default chirp)";
inline constexpr uint32_t deck_param_count = 13;

using CompiledSlots = std::array<std::optional<CompiledGesture>, slot_count>;

// One second of a sweep from 200 Hz towards 2000 Hz under a half sine, interleaved stereo.
std::vector<float> default_chirp(float sample_rate);

// The payload of the gesture command, compiled by its sender: the slot, the record (none clears
// the slot) and what the deck plays. The deck swaps the old slot contents into it.
struct GestureChange final : commands::ScratchGesture {
    uint8_t slot = 0;
    std::optional<model::ScratchCurveSpec> gesture;
    std::optional<CompiledGesture> compiled;
};
// Off the audio thread.
std::unique_ptr<commands::ScratchGesture> make_gesture_change(uint8_t slot,
                                                             std::optional<model::ScratchCurveSpec> gesture);

// A saved state decoded and compiled off the audio thread, for `adopt_state`.
struct PreparedDeck final : nodes::PreparedState {
    ScratchDeckState state;
    CompiledSlots compiled;
};

class ScratchDeck final : public nodes::InstrumentNode {
public:
    explicit ScratchDeck(float sample_rate);

    void process(const nodes::ProcessArgs& args) override;
    void set_block_tempo(float bpm) override { tempo_ = std::max(bpm, 1.0f); }
    void set_param(uint32_t id, float value) override;
    float get_param(uint32_t id) const override;
    std::span<const nodes::InstrumentParameter> parameters() const override { return parameters_; }
    std::string_view name() const override { return "ScratchDeck"; }
    std::string display_name() const override { return "ScratchDeck"; }
    Result<std::vector<uint8_t>> save_state() override;
    // Decodes and compiles on the calling thread; the audio thread takes prepared decks instead.
    Status load_state(std::vector<uint8_t> state) override;
    void handle_command(commands::EngineCommand&& command) override;
    // The playhead cell (the gesture phase while playing, else 0), as the first value.
    std::optional<std::pair<nodes::SharedUiState, nodes::SharedUiState>> shared_ui_state() const override;
    bool adopt_state(nodes::PreparedStatePtr& prepared) override;

    static Result<nodes::PreparedStatePtr> prepare(std::span<const uint8_t> bytes);

    const ScratchDeckState& state() const { return state_; }
    const CompiledSlots& compiled_slots() const { return compiled_; }
    bool playing() const { return playing_; }
    bool releasing() const { return releasing_; }
    float phase() const { return phase_; }
    float pitch_ratio() const { return pitch_ratio_; }
    double position() const { return position_; }
    uint32_t smoothing_counter() const { return smoothing_; }
    float envelope() const { return envelope_; }
    size_t sample_frames() const { return frames_; }
    const std::string& sample_name() const { return *name_; }
    float playhead() const { return playhead_->load(std::memory_order_relaxed); }

private:
    std::vector<nodes::InstrumentParameter> build_parameters() const;
    const CompiledGesture& gesture_in_use() const;
    void note_on(uint8_t note, uint8_t velocity);
    void note_off(uint8_t note);
    void stop_and_clear();
    void take_state(ScratchDeckState& state, CompiledSlots& compiled);

    ScratchDeckState state_;
    CompiledGesture flat_;
    CompiledSlots compiled_;

    std::shared_ptr<const std::vector<float>> chirp_;
    std::shared_ptr<const std::string> chirp_name_;
    std::shared_ptr<const std::vector<float>> sample_;
    std::shared_ptr<const std::string> name_;
    size_t frames_ = 0;

    float sr_;
    float tempo_ = 120.0f;

    bool playing_ = false, releasing_ = false;
    uint8_t note_ = 0;
    float phase_ = 0.0f, phase_increment_ = 0.0f, pitch_ratio_ = 1.0f, velocity_gain_ = 1.0f, note_intensity_ = 1.0f;
    double anchor_frames_ = 0.0, range_frames_ = 0.0, position_ = 0.0, previous_position_ = 0.0;
    float previous_velocity_ = 0.0f;
    uint32_t smoothing_ = 0;
    float previous_out_[2] = {0, 0};
    float envelope_ = 0.0f, release_factor_ = 0.999f;
    uint32_t silence_ = 0;
    float tuning_ = 0.0f, brightness_ = 0.5f, pressure_ = 0.0f;

    float aa_state_[2] = {0, 0};
    float aa_coefficient_ = 0.0f;
    float dc_in_[2] = {0, 0}, dc_out_[2] = {0, 0};
    float dc_r_ = 0.0f;

    float jog_target_ = 0.0f, jog_ = 0.0f, weight_target_ = 1.0f, weight_ = 1.0f, c15_ = 0.0f;
    float gain_target_ = 1.0f, gain_ = 1.0f, c5_ = 0.0f;
    float aa_amount_ = 0.5f;

    std::shared_ptr<std::atomic<float>> playhead_;
    // Built with the node, so that the audio thread reads it without allocating.
    std::vector<nodes::InstrumentParameter> parameters_ = build_parameters();
};

}  // namespace plix::synths::scratch_deck
