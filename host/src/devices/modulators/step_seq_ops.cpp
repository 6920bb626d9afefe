// The step sequencer's parameter layout and its edits of the pattern, without drawing.
#include "devices/modulators/step_seq.hpp"

#include "base/random.hpp"
#include "dsp/shape_generator.hpp"
#include "ui/context.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace plix::devices::modulators::step_seq {

namespace {

// In beats, in the same order as division_labels(), so both tables must change together: "1/4" at
// index 8 is 1 beat and "1 bar" at index 4 is 4.
constexpr double kDivisionBeats[kDivisionCount] = {16, 12, 8, 6, 4, 3, 2, 1.5, 1, 0.5, 0.25, 0.125};

// The engine refuses a value that is not a number, so a step read as NaN from a project would
// keep its old value there while the panel showed the new one: what is written is always a
// number in -1..1 (a NaN becomes 0; -0 stays -0).
float step_value(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f); }

// The steps a loop over the pattern may touch: below n, below 256 and inside the list.
std::size_t reach(const std::vector<float>& params, std::size_t n) {
    return std::min({n, static_cast<std::size_t>(kMaxSteps), params.size()});
}

float unit_draw() {
    // Seeded once per thread from two 32-bit draws, one for each half of the seed; later calls
    // continue the same sequence.
    thread_local WyRand rng{(static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}()};
    return rng.next_f32();
}

// The first n of `steps` as the pattern's new steps, one step of the open document.
void set_steps(devices::ModulatorParamContext& ctx, const std::vector<float>& steps, std::size_t n) {
    devices::ChosenValues values;
    for (std::size_t i = 0; i < n; ++i) values.emplace_back(static_cast<std::uint32_t>(i), step_value(steps[i]));
    devices::choose_values(ctx, values);
}

// Steps 0..n-1 below 256 and inside the list, drawn from the range between the two percentages.
devices::ChosenValues random_steps(const devices::ModulatorParamContext& ctx, std::size_t n, std::uint8_t lower_pct,
                                   std::uint8_t upper_pct) {
    // Ordering the two percentages here lets the caller pass them either way round. With 75 and
    // 25, lo is 0.25 and hi 0.75, so u = 0.5 gives 0.5 and the step becomes 0, within a range of
    // -0.5 to 0.5.
    const float lo = static_cast<float>(std::min(lower_pct, upper_pct)) / 100.0f;
    const float hi = static_cast<float>(std::max(lower_pct, upper_pct)) / 100.0f;
    devices::ChosenValues values;
    for (std::size_t i = 0; i < n; ++i) {
        const float u = unit_draw();  // drawn for every step, also past the last one written
        if (i >= kMaxSteps || i >= ctx.values.size()) continue;
        values.emplace_back(static_cast<std::uint32_t>(i), step_value(2.0f * (lo + u * (hi - lo)) - 1.0f));
    }
    return values;
}

// The field names differ on the two sides: `levels` here takes the quantize setting, while the
// staircase's own `levels` is handed to the generator as a separate argument.
shape_gen::ShapeSettings generator_settings(const ShapeGenSettings& s) {
    shape_gen::ShapeSettings g;
    g.cycles = s.cycles;
    g.offset = s.phase;
    g.curve = s.skew;
    g.amount = s.depth;
    g.smooth_passes = s.smooth;
    g.levels = s.quant;
    g.bipolar = s.bipolar;
    return g;
}

// The shape list's entry as the generator's kind; past the list, the first shape.
std::uint8_t generator_kind(std::uint64_t shape) { return shape < kShapeCount ? static_cast<std::uint8_t>(shape) : 0; }

ImGuiID state_id(const Uuid& id) { return ui::memory_id(fmt::format("step_seq_state_{}", id.to_string())); }

}  // namespace

const std::array<const char*, kDivisionCount>& division_labels() {
    static constexpr std::array<const char*, kDivisionCount> labels = {
        "4 bars", "3 bars", "2 bars", "6/4", "1 bar", "3/4", "1/2", "3/8", "1/4", "1/8", "1/16", "1/32"};
    return labels;
}

double division_beats(std::uint64_t index) { return index < kDivisionCount ? kDivisionBeats[index] : 1.0; }

const std::array<const char*, kShapeCount>& shape_names() {
    static constexpr std::array<const char*, kShapeCount> names = {
        "RampUp", "RampDown", "Triangle", "Sine", "Square", "RandomWalk", "Staircase", "InvTriangle", "Exp", "Log"};
    return names;
}

const char* shape_name(std::uint64_t index) { return index < kShapeCount ? shape_names()[index] : shape_names()[0]; }

std::uint64_t choice_index(float value) {
    // Written as a negated comparison so that NaN, which fails every comparison, returns 0 along
    // with zero and negatives.
    if (!(value > 0.0f)) return 0;
    // As a float this literal rounds to 2^64, the first value that no longer fits; converting it
    // or anything larger would be undefined.
    if (value >= 18446744073709551615.0f) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

void complete_params(std::vector<float>& params) {
    if (params.size() >= kParamCount) return;
    params.resize(kParamCount, 0.0f);
    params[kCount] = 8.0f;
    params[kRate] = 2.0f;
    params[kDivision] = 8.0f;
    params[kDepth] = 1.0f;
}

// Stored 0 gives 1, 8.7 gives 8 and 300 gives 256. Writing the result back keeps the list in
// agreement with the count being used; a list too short to hold a count gives 1 and stays
// unchanged.
std::uint32_t step_count(std::vector<float>& params) {
    const std::uint64_t stored = params.size() > kCount ? choice_index(params[kCount]) : 0;
    const auto count = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(stored, 1, kMaxSteps));
    if (params.size() > kCount) params[kCount] = static_cast<float>(count);
    return count;
}

bool sync_on(const std::vector<float>& params) { return params.size() > kSync && params[kSync] > 0.5f; }

StepSeqUiState load_ui_state(const Uuid& modulator) {
    // The caller gets a copy, or the defaults when nothing is stored yet, so a change lasts only
    // once store_ui_state is called.
    if (auto* s = ui::memory().get_persisted<StepSeqUiState>(state_id(modulator))) return *s;
    return {};
}

void store_ui_state(const Uuid& modulator, const StepSeqUiState& state) {
    ui::memory().insert_persisted(state_id(modulator), state);
}

std::vector<float> shape_preview_values(const ShapeGenSettings& s, std::size_t n) {
    return shape_gen::generate(generator_kind(s.shape), s.levels, generator_settings(s), n);
}

void apply_shape(devices::ModulatorParamContext& ctx, const ShapeGenSettings& s, std::size_t n) {
    n = reach(ctx.values, n);
    if (n == 0) return;
    // The shape is applied to a copy; ctx.values is left for set_steps to change, so the whole
    // pattern goes through one choose_values call.
    auto steps = ctx.values;
    shape_gen::apply_to_range(generator_kind(s.shape), s.levels, std::span<float>(steps.data(), n), 0, n,
                              generator_settings(s), -1.0f);
    set_steps(ctx, steps, n);
}

void mirror_steps(devices::ModulatorParamContext& ctx, std::size_t n) {
    n = reach(ctx.values, n);
    auto steps = ctx.values;
    std::reverse(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(n));
    set_steps(ctx, steps, n);
}

void invert_steps(devices::ModulatorParamContext& ctx, std::size_t n) {
    n = reach(ctx.values, n);
    auto steps = ctx.values;
    for (std::size_t i = 0; i < n; ++i) steps[i] = -steps[i];
    set_steps(ctx, steps, n);
}

void shift_steps(devices::ModulatorParamContext& ctx, std::size_t n, bool left) {
    n = reach(ctx.values, n);
    // An empty pattern has to leave here: first + 1 and last - 1 below would point outside the
    // range.
    if (n == 0) return;
    auto steps = ctx.values;
    const auto first = steps.begin(), last = first + static_cast<std::ptrdiff_t>(n);
    // For [a, b, c], left gives [b, c, a] and right gives [c, a, b]; values beyond the first n
    // stay where they are.
    if (left) std::rotate(first, first + 1, last);
    else std::rotate(first, last - 1, last);
    set_steps(ctx, steps, n);
}

void nudge_steps(devices::ModulatorParamContext& ctx, std::size_t n, float delta) {
    n = reach(ctx.values, n);
    auto steps = ctx.values;
    // The limit applies per step, so repeated nudges flatten the pattern: 0.9 and 0.7 moved by 0.4
    // both end at 1, and moving back does not restore the difference.
    for (std::size_t i = 0; i < n; ++i) steps[i] = step_value(steps[i] + delta);
    set_steps(ctx, steps, n);
}

void step_seq_randomize(devices::ModulatorParamContext& ctx, std::size_t n, std::uint8_t lower_pct,
                        std::uint8_t upper_pct) {
    devices::choose_values(ctx, random_steps(ctx, n, lower_pct, upper_pct));
}

StepDrawAnchor draw_steps(devices::ModulatorParamContext& ctx, std::uint32_t count,
                          const std::optional<StepDrawAnchor>& anchor, std::uint32_t step, float value) {
    value = step_value(value);
    const auto write = [&](std::uint32_t k, float v) {
        if (k < count && k < kMaxSteps) devices::write_value(ctx, k, step_value(v));
    };
    if (anchor && anchor->step != step) {
        const std::uint32_t from = std::min(anchor->step, step), to = std::max(anchor->step, step);
        // Signed, so that t runs from 0 at the anchor to 1 at the new step in either direction,
        // and never zero because the steps differ. From step 2 at 0 to step 6 at 1, step 4 has t =
        // 0.5 and gets 0.5.
        const float span = static_cast<float>(step) - static_cast<float>(anchor->step);
        for (std::uint32_t k = from; k <= to; ++k) {
            const float t = (static_cast<float>(k) - static_cast<float>(anchor->step)) / span;
            write(k, anchor->value + t * (value - anchor->value));
        }
    } else {
        write(step, value);
    }
    return {step, value};
}

std::optional<std::uint32_t> playhead_step(const std::vector<float>& params, std::uint32_t count,
                                           const ui::TransportSnapshot& transport) {
    if (!sync_on(params) || !transport.playing) return std::nullopt;
    const double d = division_beats(params.size() > kDivision ? choice_index(params[kDivision]) : 8);
    const std::uint32_t n = std::max<std::uint32_t>(count, 1);
    const double span = d * n;
    // With 8 steps of 1 beat, beat 9.5 leaves 1.5 and selects step 1. fmod keeps the sign of the
    // beat, so -0.5 needs the span added to become 7.5, step 7.
    double p = std::fmod(transport.beat, span);
    if (p < 0) p += span;
    if (!std::isfinite(p)) return std::nullopt;
    // The remainder matters when a tiny negative beat plus the span rounds to the span itself:
    // that would be step n, and wraps to 0.
    return static_cast<std::uint32_t>(std::floor(p / d)) % n;
}

void auto_randomize(StepSeqUiState& state, devices::ModulatorParamContext& ctx, std::uint32_t count,
                    const ui::TransportSnapshot& transport) {
    if (!state.auto_randomize) {
        // Forgetting the cycle means that switching the randomizer on again first records the
        // current cycle instead of rolling at once.
        state.last_cycle.reset();
        return;
    }
    // `last_cycle` survives a stop, so resuming within the same cycle leaves the pattern as it is.
    if (!transport.playing) return;
    const double n = std::max<std::uint32_t>(count, 1);
    double length;
    if (sync_on(ctx.values)) {
        length = division_beats(choice_index(ctx.values[kDivision])) * n;
    } else {
        const float stored = ctx.values.size() > kRate ? ctx.values[kRate] : 2.0f;
        const double rate = std::isnan(stored) ? 0.01 : std::clamp(static_cast<double>(stored), 0.01, 50.0);
        // Without sync the rate is in steps per second, and the length is converted to beats: 8
        // steps at 2 per second last 4 seconds, which at 120 bpm is 8 beats.
        length = (n / rate) * (std::max(static_cast<double>(transport.bpm), 1.0) / 60.0);
    }
    length *= std::max(static_cast<double>(state.cycle_multiplier), 0.5);
    // The negated test also turns away a NaN length, which a NaN tempo or multiplier would
    // produce.
    if (!(length > 1e-9)) return;
    const double cycles = std::floor(transport.beat / length);
    const std::uint64_t c = !(cycles > 0) ? 0
                            : cycles >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                                               : static_cast<std::uint64_t>(cycles);
    // The first cycle seen is only noted. After that any different number rolls the pattern, a
    // lower one too, as when the transport jumps back.
    if (!state.last_cycle) {
        state.last_cycle = c;
    } else if (*state.last_cycle != c) {
        // The pattern the transport rolls anew each cycle is heard and saved, yet no edit of the
        // musician's: it leaves no step.
        for (const auto& [i, v] : random_steps(ctx, static_cast<std::size_t>(n), state.random_min_pct, state.random_max_pct))
            devices::write_value(ctx, i, v);
        state.last_cycle = c;
    }
}

ImU32 bar_colour(float value, bool current) {
    const float v = std::isnan(value) ? 0.0f : std::clamp(value, -1.0f, 1.0f);
    const float base = current ? 80.0f : 35.0f;
    // A value of 0.5 gives 145, or 190 on the current step. Near full height the current step's
    // sum is cut at 255, so there the lighter colour sets it apart as well.
    const auto alpha = static_cast<int>(std::clamp(220.0f * std::fabs(v) + base, 0.0f, 255.0f));
    if (v >= 0) return current ? IM_COL32(0x64, 0xf0, 0x82, alpha) : IM_COL32(0x4c, 0xd9, 0x64, alpha);
    return current ? IM_COL32(0xff, 0x5a, 0x46, alpha) : IM_COL32(0xff, 0x3b, 0x30, alpha);
}

}  // namespace plix::devices::modulators::step_seq
