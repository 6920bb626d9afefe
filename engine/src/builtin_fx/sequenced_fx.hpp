#pragma once
// The sequenced effect: rows of ordinary insert effects switched on and off, and between per-step
// parameter sets, as the transport moves through a grid of steps. Rows are in series; a row that
// turns on or off is crossfaded over 64 frames. While the transport is stopped audio passes
// unchanged.

#include "builtin_fx/sequenced_fx_editor.hpp"
#include "nodes/effect_node.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace plix::builtin_fx {

// The step at `beat` of a grid of `steps` steps of `length` beats each.
std::uint64_t sequenced_step_at(std::uint64_t steps, double length, double beat);

// The kind a row's effect is made of: a ".plfx" name is a script, a known effect name its kind,
// anything else an EQ.
FxKind sequenced_row_kind(std::string_view name);

class SequencedFx final : public nodes::EffectNode, public SequencedFxEditor {
public:
    static constexpr std::size_t kFadeFrames = 64;
    // Rows beyond this many have no running state and are skipped (the commands add no more).
    static constexpr std::size_t kMaxRows = 32;
    // Script paths up to this long are taken into a row's state without allocating.
    static constexpr std::size_t kPathRoom = 512;

    SequencedFx();

    void process(std::span<float> buffer, std::size_t frames, float sample_rate) override;
    void process_with_sidechain(std::span<float> buffer, std::span<const float>, std::size_t frames,
                                float sample_rate) override {
        process(buffer, frames, sample_rate);
    }
    void reset() override;
    nodes::EffectState get_state() const override;
    void load_state(const nodes::EffectState& state) override;
    std::string_view name() const override { return "Sequenced FX"; }
    bool is_bypassed() const override { return bypassed_; }
    void set_bypassed(bool bypassed) override;
    std::span<const nodes::ParamDescriptor> parameters() const override { return table(); }
    void set_param(std::size_t index, float value) override;
    float get_param(std::size_t index) const override;
    void set_transport(bool playing, double beat_position, double bpm) override {
        playing_ = playing;
        beat_position_ = beat_position;
        bpm_ = bpm;
    }
    std::any as_any_mut() override { return static_cast<SequencedFxEditor*>(this); }

    model::SequencedFxGridData& grid() override { return grid_; }
    std::vector<nodes::EffectNodePtr>& row_effects() override { return effects_; }

    static std::span<const nodes::ParamDescriptor> table();

    std::uint64_t current_step() const { return current_step_; }
    std::uint64_t previous_step() const { return previous_step_; }
    double bpm() const { return bpm_; }

private:
    // The running state of one row, matched to its effect by the effect's instance number, so
    // that rows added or removed by commands keep their neighbours' state.
    struct RowNode {
        std::uint64_t effect_id = 0;
        std::uint64_t current_step = 0;
        std::uint64_t fade_in_remaining = 0;
        std::uint64_t fade_out_remaining = 0;
        bool active = false;
        nodes::EffectState apply;  // the state handed to the row effect at a step, reused
    };

    std::size_t sync_rows();
    void apply_values(RowNode& node, nodes::EffectNode& fx, model::SequencedFxRowData& row,
                      model::SequencedFxCellData& cell);
    void silence_rows();

    model::SequencedFxGridData grid_;
    std::vector<nodes::EffectNodePtr> effects_;
    std::array<RowNode, kMaxRows> nodes_{};
    std::vector<float> scratch_;
    std::uint64_t current_step_ = 0;
    std::uint64_t previous_step_ = 0;
    double beat_position_ = 0.0;
    double bpm_ = 120.0;
    bool bypassed_ = false;
    bool playing_ = false;
};

}  // namespace plix::builtin_fx
