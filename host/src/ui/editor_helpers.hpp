#pragma once
// Small values the editor panels share: the LFO editor's shape presets, the drum sequencer's lane
// value labels, the Euclidean and step-sequencer clipboards and the step-number labels. The
// clipboards and the labels exist once in the process, made on first use.

#include "model/euclidean.hpp"
#include "model/step_sequencer.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace plix::ui {

// Value of a shape at point i of n points (x = i / n).
using ShapeFunction = float (*)(std::uint64_t i, std::uint64_t n);

// The saw's face: the icon font's sawtooth and "Saw". The rising diagonal U+27CB is in none of
// the text fonts, so a build without the icon font shows the box-drawing diagonal, "\u2571 Saw".
const std::string& saw_shape_label();

struct LfoShapePreset {
    std::string_view label;
    ShapeFunction shape;
};
// "▲ Tri", saw_shape_label(), "⊓ Sqr", "◡ Half", "◠ Bump", in the order the LFO editor shows them.
const std::array<LfoShapePreset, 5>& lfo_shape_presets();

enum class StepLane : std::uint8_t { Prob, Pan, Nudge, Gate, Pitch };
// The text a step's control shows in its lane: "{}%", "Pan: {}%", "Nudge: {}%", "Gate: {}%", "{}st".
std::string lane_value_label(StepLane lane, float value);

// "Copy Channel" and "Paste Channel" of the Euclidean pattern editor.
class EuclidChannelClipboard {
public:
    void copy(const model::EuclideanChannelState& channel);
    bool has_channel() const;
    std::optional<model::EuclideanChannelState> paste() const;

private:
    mutable std::mutex lock_;
    std::optional<model::EuclideanChannelState> channel_;
};
EuclidChannelClipboard& euclid_channel_clipboard();

// The step sequencer's clipboard: empty, a whole sequencer ("Copy All") or one lane.
class StepClipboard {
public:
    // 0 empty, 1 a whole sequencer, 2 a lane of u8 steps, 3 of i8 steps, 4 of float steps.
    std::size_t kind() const;
    void copy_all(const model::StepSequencerData& data);
    // The copied sequencer; none unless the content is a whole sequencer.
    std::optional<model::StepSequencerData> paste_all() const;
    template <class T>
    void copy_lane(const model::SequencerLane<T>& lane) {
        std::lock_guard guard(lock_);
        content_ = lane;
    }
    // The copied lane when it has steps of this type.
    template <class T>
    std::optional<model::SequencerLane<T>> paste_lane() const {
        std::lock_guard guard(lock_);
        if (const auto* lane = std::get_if<model::SequencerLane<T>>(&content_)) return *lane;
        return std::nullopt;
    }

private:
    mutable std::mutex lock_;
    std::variant<std::monostate, model::StepSequencerData, model::SequencerLane<std::uint8_t>,
                 model::SequencerLane<std::int8_t>, model::SequencerLane<float>>
        content_;
};
StepClipboard& step_seq_clipboard();

// "1" to "256".
const std::array<std::string, 256>& step_number_labels();
// The label of a step counted from 0; "?" from 256 on.
std::string_view step_label(std::size_t index);

}  // namespace plix::ui
