/*
 * Computes the curves and texts that editor panels show, and holds copied channels and steps
 * between a copy and a paste. The shape functions all work from the same fraction of i over n.
 * Both clipboards take their lock for each access and hand out copies, so a caller never holds a
 * reference into the shared content.
 */
#include "ui/editor_helpers.hpp"

#include "ui/icons.hpp"

#include <fmt/core.h>

#include <cmath>
#include <numbers>

namespace plix::ui {

namespace {

// n must not be 0. The result reaches 1 only at i = n.
float position(std::uint64_t i, std::uint64_t n) { return static_cast<float>(i) / static_cast<float>(n); }

// Rises from -1 to 1 at the middle and falls back: with n = 100, i = 25 gives 0, 50 gives 1 and 75
// gives 0.
float tri(std::uint64_t i, std::uint64_t n) {
    const float x = position(i, n);
    return x < 0.5f ? 4.0f * x - 1.0f : 3.0f - 4.0f * x;
}
float saw(std::uint64_t i, std::uint64_t n) { return 2.0f * position(i, n) - 1.0f; }
float sqr(std::uint64_t i, std::uint64_t n) { return position(i, n) < 0.5f ? 1.0f : -1.0f; }
// Half a sine period, so it stays between 0 and 1 instead of starting at -1 like the triangle and
// saw.
float half(std::uint64_t i, std::uint64_t n) { return std::sin(std::numbers::pi_v<float> * position(i, n)); }
// A parabola, 0 at both ends and 1 in the middle; a quarter of the way it is 0.75, where the half
// sine is about 0.71.
float bump(std::uint64_t i, std::uint64_t n) {
    const float d = 2.0f * position(i, n) - 1.0f;
    return 1.0f - d * d;
}

// Nearest whole number, an exact half to the even neighbour; a negative value keeps its sign at 0.
float whole(float v) { return std::nearbyint(v); }

}  // namespace

// The icon font's saw, else the box-drawing diagonal: the text faces hold no rising diagonal U+27CB.
const std::string& saw_shape_label() {
    // The font is asked once, on the first call, and that answer holds for the rest of the run.
    static const std::string label = ui::icons::available() ? ui::icons::text(ui::icons::wave_sawtooth) + " Saw" : std::string("\u2571 Saw");
    return label;
}

const std::array<LfoShapePreset, 5>& lfo_shape_presets() {
    static const std::array<LfoShapePreset, 5> presets = {{
        {"\u25B2 Tri", tri},
        {saw_shape_label(), saw},
        {"\u2293 Sqr", sqr},
        // The sans face holds neither U+23D1 nor U+2312: the half-circle arcs it does hold stand in.
        {"\u25E1 Half", half},
        {"\u25E0 Bump", bump},
    }};
    return presets;
}

// Nudge and Pitch arrive in the units shown, the other lanes as fractions: 0.5 in Gate gives
// "Gate: 50%", -12 in Nudge gives "Nudge: -12%".
std::string lane_value_label(StepLane lane, float value) {
    switch (lane) {
        case StepLane::Prob: return fmt::format("{:.0f}%", whole(value * 100.0f));
        case StepLane::Pan: return fmt::format("Pan: {:.0f}%", whole(value * 100.0f));
        case StepLane::Nudge: return fmt::format("Nudge: {:+.0f}%", whole(value));
        case StepLane::Gate: return fmt::format("Gate: {:.0f}%", whole(value * 100.0f));
        case StepLane::Pitch: return fmt::format("{:+.0f}st", whole(value));
    }
    return {};
}

void EuclidChannelClipboard::copy(const model::EuclideanChannelState& channel) {
    std::lock_guard guard(lock_);
    channel_ = channel;
}

bool EuclidChannelClipboard::has_channel() const {
    std::lock_guard guard(lock_);
    return channel_.has_value();
}

// Leaves the content in place, so one copy can be pasted many times. Test the result itself:
// another thread may copy between has_channel and this call.
std::optional<model::EuclideanChannelState> EuclidChannelClipboard::paste() const {
    std::lock_guard guard(lock_);
    return channel_;
}

EuclidChannelClipboard& euclid_channel_clipboard() {
    static EuclidChannelClipboard clipboard;
    return clipboard;
}

std::size_t StepClipboard::kind() const {
    std::lock_guard guard(lock_);
    // The numbers are the order of the variant's alternatives; reordering those changes what
    // callers see.
    return content_.index();
}

void StepClipboard::copy_all(const model::StepSequencerData& data) {
    std::lock_guard guard(lock_);
    content_ = data;
}

std::optional<model::StepSequencerData> StepClipboard::paste_all() const {
    std::lock_guard guard(lock_);
    if (const auto* data = std::get_if<model::StepSequencerData>(&content_)) return *data;
    return std::nullopt;
}

StepClipboard& step_seq_clipboard() {
    static StepClipboard clipboard;
    return clipboard;
}

const std::array<std::string, 256>& step_number_labels() {
    static const std::array<std::string, 256> labels = [] {
        std::array<std::string, 256> l;
        for (std::size_t k = 0; k < l.size(); ++k) l[k] = std::to_string(k + 1);
        return l;
    }();
    return labels;
}

// The view stays valid because the labels are static. Index 0 gives "1", 255 gives "256".
std::string_view step_label(std::size_t index) { return index < 256 ? std::string_view(step_number_labels()[index]) : "?"; }

}  // namespace plix::ui
