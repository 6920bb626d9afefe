#pragma once
// Small pieces that panels hand to generic widgets or draw on their own: the LFO preview's curve
// points, the "Seed" field's text, the add-effect menu's callbacks, and the line shown while an
// outside generation service works.

#include <imgui.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace plix::ui {

struct LfoPreviewInput {
    std::uint64_t n = 64;  // segments
    std::uint8_t shape_a = 0;
    float width_a = 0.5f;
    std::uint8_t shape_b = 0;
    float width_b = 0.5f;
    std::uint8_t mode = 0;  // 0 Blend, 1 FM, 2 Ring
    float amount = 0.0f;
    float left = 0.0f;   // the preview area's left and right edges
    float right = 0.0f;
    float pad = 1.0f;    // the zoom: the curve is inset by 3 pad on both sides
    float mid_y = 0.0f;
    float half_height = 0.0f;
};

// One waveform value at phase p (0 Sine, 1 Saw, 2 Square, 3 Triangle, 4 SuperSaw, 5 Pulse; others
// Sine); the pulse width is limited to 0.05..0.95.
float lfo_wave(std::uint8_t shape, float width, float p);
// Point i of the preview line (0..n).
ImVec2 lfo_preview_point(std::uint64_t i, const LfoPreviewInput& in);

// The text of a "Seed" field: 0 is "auto", anything else has no decimals.
std::string seed_value_formatter(double value);

// The panels' shared palette; the generating line uses its seventh colour.
using Palette = std::array<ImU32, 12>;
const Palette& default_palette();
// A turning arc at the text's height.
void spinner();
// A spinner and "Generating…" in the palette's blue.
void generating_label(const Palette& palette);

}  // namespace plix::ui

namespace plix::ui {

// Callbacks the add-effect menu calls each time it has started loading a plug-in effect.
struct MenuCbSetFlag {
    bool& flag;
    void operator()() const { flag = true; }
};
struct PluginLoadTarget {
    std::uint64_t index = 0;
    std::uint8_t flag = 0;
    bool operator==(const PluginLoadTarget&) const = default;
};
struct MenuCbSetTarget {
    PluginLoadTarget& slot;
    const std::uint64_t& index;
    const std::uint8_t& flag;
    void operator()() const { slot = PluginLoadTarget{index, flag}; }
};
struct MenuCbSetSomeIndex {
    std::optional<std::uint64_t>& out;
    const std::uint64_t& index;
    void operator()() const { out = index; }
};

inline MenuCbSetFlag menu_cb_set_flag(bool& flag) { return {flag}; }
inline MenuCbSetTarget menu_cb_set_target(PluginLoadTarget& slot, const std::uint64_t& index, const std::uint8_t& flag) {
    return {slot, index, flag};
}
inline MenuCbSetSomeIndex menu_cb_set_some_index(std::optional<std::uint64_t>& out, const std::uint64_t& index) {
    return {out, index};
}

}  // namespace plix::ui
