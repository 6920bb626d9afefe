/*
 * Runs interleaved stereo audio in place through a series of row effects, gated by a step grid
 * read at the transport's beat position. set_transport stores that position and process samples it
 * once per block, so a step change takes effect at the start of a block. process first has
 * sync_rows pair the running states with the row effects; then, row by row, it finds the step,
 * loads values through apply_values and blends the effect's output with the row's input while a
 * fade runs. reset and set_bypassed clear the running states through silence_rows.
 */
#include "builtin_fx/sequenced_fx.hpp"

#include "builtin_fx/factory.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace plix::builtin_fx {

namespace {

std::uint64_t to_unsigned(double v) {
    if (!(v > 0.0)) return 0;  // negative and NaN
    // The bound is 2^64: casting a double at or above it to a 64-bit integer is undefined, so it
    // saturates here.
    if (v >= 1.8446744073709552e19) return UINT64_MAX;
    return static_cast<std::uint64_t>(v);
}

// Null for a step beyond the row's cells, which is off.
model::SequencedFxCellData* cell_at(model::SequencedFxRowData& row, std::uint64_t step) {
    return step < row.grid.size() ? &row.grid[step] : nullptr;
}

}  // namespace

std::uint64_t sequenced_step_at(std::uint64_t steps, double length, double beat) {
    if (steps == 0 || !(length > 0.0)) return 0;
    const double span = static_cast<double>(steps) * length;
    double p = std::fmod(beat, span);
    // fmod keeps the sign of the beat, so positions before zero are moved up by one span: beat
    // -0.25 of a 4-beat span becomes 3.75, which is step 15.
    if (p < 0.0) p += std::fabs(span);
    // A tiny negative remainder plus the span can round to the span itself, whose quotient would
    // be `steps`, one past the last step.
    return std::min(to_unsigned(p / length), steps - 1);
}

namespace {

bool is_script_name(std::string_view name) { return name.size() >= 5 && name.substr(name.size() - 5) == ".plfx"; }

// The kind without its path: nothing is allocated.
FxKind sequenced_kind_tag(std::string_view name) {
    return FxKind{is_script_name(name) ? model::FxKind::Script : factory_kind_named(name).value_or(model::FxKind::Eq)};
}

}  // namespace

// Unlike the tag alone, the result owns a copy of a script's path, so this call may allocate.
FxKind sequenced_row_kind(std::string_view name) {
    if (is_script_name(name)) return FxKind{model::FxKind::Script, std::string(name)};
    return sequenced_kind_tag(name);
}

SequencedFx::SequencedFx() : scratch_(4096, 0.0f) {
    grid_.step_count = 16;
    grid_.step_length_beats = 0.25;
    // A row's running state is set up by the block that first meets the row: its room is made here.
    for (auto& node : nodes_) node.apply.fx_type.path.reserve(kPathRoom);
}

// The order of the entries is the index that set_param and get_param switch on, and the order of
// the values in get_state.
std::span<const nodes::ParamDescriptor> SequencedFx::table() {
    static const std::vector<nodes::ParamDescriptor> rows = {
        {"Steps", "", "Grid", 0, 1.0f, 32.0f, 16.0f},
        {"Step Length", "beats", "Grid", 1, 0.0625f, 4.0f, 0.25f},
    };
    return rows;
}

// Matches the running states to the row effects after commands added or removed rows. Returns
// the number of rows that have a state.
std::size_t SequencedFx::sync_rows() {
    const std::size_t n = std::min(effects_.size(), kMaxRows);
    // Slots before i already belong to their rows, so the search for a row's state looks at later
    // slots only. An id of 0 stands for a row without an effect and for a free slot alike, and is
    // never searched out.
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t id = effects_[i] ? effects_[i]->instance_id : 0;
        if (nodes_[i].effect_id == id) continue;
        std::size_t j = i + 1;
        while (j < kMaxRows && nodes_[j].effect_id != id) ++j;
        if (j < kMaxRows && id != 0) {
            // Swapping keeps the displaced state further down, where a later row can still claim
            // it. When A is removed from A, B, C, the slots go to B, A, C and then B, C, A, and
            // the loop below frees the last one.
            std::swap(nodes_[i], nodes_[j]);
            continue;
        }
        // A new row: it starts at step 0, inactive, without fades.
        auto& node = nodes_[i];
        node.effect_id = id;
        node.current_step = node.fade_in_remaining = node.fade_out_remaining = 0;
        node.active = false;
        node.apply.values.clear();
        // The kind from the row's name, as the row's effect was made: asking the effect for its
        // state would allocate its value list here.
        const std::string_view name = i < grid_.rows.size() ? std::string_view(grid_.rows[i].fx_type_str) : std::string_view();
        const FxKind kind = sequenced_kind_tag(name);
        node.apply.fx_type.tag = kind.tag;
        if (kind.tag == model::FxKind::Script) node.apply.fx_type.path.assign(name);
        else node.apply.fx_type.path.clear();
    }
    // A slot past the last row gives up its id, so that no later search finds the old state.
    for (std::size_t i = n; i < kMaxRows; ++i) nodes_[i].effect_id = 0;
    return n;
}

void SequencedFx::apply_values(RowNode& node, nodes::EffectNode& fx, model::SequencedFxRowData& row,
                               model::SequencedFxCellData& cell) {
    // A step without parameters of its own falls back to the row's base values, which undoes what
    // an earlier step had set. An empty list loads nothing and leaves the effect as it is.
    auto& values = cell.params ? *cell.params : row.base_values;
    if (values.empty()) return;
    // The list is lent to the state for the call and taken back: a copy would need room as long
    // as the longest list a row or step may have, which would grow here.
    node.apply.values.swap(values);
    // Bypass and mute of a row are decided in process, so the state handed over never asks for a
    // bypassed effect.
    node.apply.bypassed = false;
    fx.load_state(node.apply);
    node.apply.values.swap(values);
}

void SequencedFx::process(std::span<float> buffer, std::size_t frames, float sample_rate) {
    // An early return freezes everything: steps and fades stay where they were until playback or
    // processing resumes.
    if (bypassed_ || grid_.rows.empty() || !playing_) return;
    // Rows and effects are separate lists paired by index, so the loop stops at the shorter one.
    const std::size_t rows = std::min(sync_rows(), grid_.rows.size());
    // The initial room holds 2048 stereo frames; a longer block allocates here once and the room
    // is kept.
    if (scratch_.size() < 2 * frames) scratch_.resize(2 * frames, 0.0f);
    previous_step_ = current_step_;
    current_step_ = sequenced_step_at(grid_.step_count, grid_.step_length_beats, beat_position_);
    const bool any_solo = std::any_of(grid_.rows.begin(), grid_.rows.end(), [](const auto& r) { return r.solo; });
    float* buf = buffer.data();
    float* dry = scratch_.data();
    constexpr float kFade = static_cast<float>(kFadeFrames);

    for (std::size_t i = 0; i < rows; ++i) {
        auto& row = grid_.rows[i];
        auto& node = nodes_[i];
        nodes::EffectNode* fx = effects_[i].get();
        // A skipped row hands its input on unchanged. Its step and fades do not advance either,
        // since they are touched only further down.
        if (!fx || row.bypass || row.mute || (any_solo && !row.solo)) continue;
        // A row may have its own cycle length. At beat 1 with steps of 0.25, a row of 3 steps is
        // at step 1 while a grid of 16 is at step 4.
        const std::uint64_t steps = row.row_step_count != 0 ? row.row_step_count : grid_.step_count;
        const std::uint64_t step = sequenced_step_at(steps, grid_.step_length_beats, beat_position_);
        const std::uint64_t old = std::exchange(node.current_step, step);
        auto* cell = cell_at(row, step);
        const bool on = cell && cell->active;
        if (step != old) {
            // Between two active steps only the values change: the effect keeps its tail and no
            // fade is started.
            if (on && node.active) {
                apply_values(node, *fx, row, *cell);
            } else if (on) {
                // Turning on clears what the effect still holds from its last run before the
                // values are loaded, and cancels a fade-out in progress.
                fx->reset();
                apply_values(node, *fx, row, *cell);
                node.fade_in_remaining = kFadeFrames;
                node.fade_out_remaining = 0;
            } else if (node.active) {
                // The effect goes on running through the fade-out, so the row turns off without a
                // jump.
                node.fade_out_remaining = kFadeFrames;
                node.fade_in_remaining = 0;
            }
            node.active = on;
        }
        if (!on && node.fade_out_remaining == 0) continue;

        // The row's input is the output of the rows before it; it is kept because the effect
        // overwrites the buffer and the fades need both.
        std::copy(buf, buf + 2 * frames, dry);
        fx->process(buffer, frames, sample_rate);
        if (const std::uint64_t c = node.fade_in_remaining; c > 0) {
            const std::size_t n = std::min<std::uint64_t>(frames, c);
            for (std::size_t j = 0; j < n; ++j) {
                // The gain continues from the frames left, so a fade may span blocks: with 64 left
                // it starts at 0, with 32 left at 0.5.
                const float g = std::clamp(1.0f - static_cast<float>(c) / kFade + static_cast<float>(j) / kFade, 0.0f, 1.0f);
                for (std::size_t ch = 0; ch < 2; ++ch)
                    buf[2 * j + ch] = buf[2 * j + ch] * g + dry[2 * j + ch] * (1.0f - g);
            }
            // The counters are unsigned; the comparison keeps a block longer than the fade from
            // wrapping them round.
            node.fade_in_remaining = c > frames ? c - frames : 0;
        }
        const std::uint64_t d = node.fade_out_remaining;
        if (d > 0) {
            const std::size_t n = std::min<std::uint64_t>(frames, d);
            for (std::size_t k = 0; k < n; ++k) {
                // The mirror of the fade-in: with 64 frames left the gain starts at 1 and reaches
                // 1/64 on the last frame.
                const float g = std::clamp(static_cast<float>(d) / kFade - static_cast<float>(k) / kFade, 0.0f, 1.0f);
                for (std::size_t ch = 0; ch < 2; ++ch)
                    buf[2 * k + ch] = buf[2 * k + ch] * g + dry[2 * k + ch] * (1.0f - g);
            }
            node.fade_out_remaining = d > frames ? d - frames : 0;
        }
        // After its fade-out an inactive row's output is discarded: the tail stops there.
        if (!on && d < frames) std::copy(dry + 2 * d, dry + 2 * frames, buf + 2 * d);
    }
}

void SequencedFx::silence_rows() {
    // The states are matched first, so that the ones cleared belong to the rows as they are now.
    const std::size_t n = sync_rows();
    for (std::size_t i = 0; i < n; ++i) {
        if (effects_[i]) effects_[i]->reset();
        nodes_[i].fade_in_remaining = nodes_[i].fade_out_remaining = 0;
        nodes_[i].active = false;
    }
}

void SequencedFx::reset() {
    current_step_ = previous_step_ = 0;
    silence_rows();
    // This covers all slots, including those without a row, which silence_rows does not visit.
    for (auto& node : nodes_) node.current_step = 0;
}

void SequencedFx::set_bypassed(bool bypassed) {
    bypassed_ = bypassed;
    if (bypassed) silence_rows();
}

// The state carries the two grid parameters and the bypass flag; rows and cells are not part of it
// and are reached through grid().
nodes::EffectState SequencedFx::get_state() const {
    return {FxKind{model::FxKind::SequencedFx},
            {static_cast<float>(grid_.step_count), static_cast<float>(grid_.step_length_beats)},
            bypassed_};
}

void SequencedFx::load_state(const nodes::EffectState& state) {
    bypassed_ = state.bypassed;
    if (state.values.size() < 2) return;
    set_param(0, state.values[0]);
    set_param(1, state.values[1]);
}

void SequencedFx::set_param(std::size_t index, float value) {
    if (index == 0) {
        // Fractions are cut off, so 7.9 gives 7 steps; zero, negative values and NaN end at 1.
        grid_.step_count = std::clamp<std::uint64_t>(to_unsigned(value), 1, 32);
    } else if (index == 1) {
        // The comparison is false for NaN, which therefore takes the shortest length instead of
        // passing through std::min.
        grid_.step_length_beats = value >= 0.0625f ? std::min(static_cast<double>(value), 4.0) : 0.0625;
    }
}

float SequencedFx::get_param(std::size_t index) const {
    if (index == 0) return static_cast<float>(grid_.step_count);
    if (index == 1) return static_cast<float>(grid_.step_length_beats);
    return 0.0f;
}

}  // namespace plix::builtin_fx
