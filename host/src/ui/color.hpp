#pragma once
// Colours of the user interface. Panels name their colours as 8-bit sRGB, and colours with an
// alpha as premultiplied values (as the painter blends them); the toolkit takes unpremultiplied
// 32-bit colours, so every conversion goes through here.

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace plix::ui {

// An opaque colour.
constexpr ImU32 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return IM_COL32(r, g, b, 255); }
constexpr ImU32 grey(std::uint8_t n) { return rgb(n, n, n); }
// A colour with an unpremultiplied alpha out of 255.
constexpr ImU32 rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) { return IM_COL32(r, g, b, a); }

// A premultiplied colour (each channel already scaled by the alpha) in the toolkit's form. A
// channel above the alpha is not a valid premultiplied value and is clamped to full intensity.
constexpr ImU32 premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    if (a == 0) return IM_COL32(0, 0, 0, 0);
    auto un = [a](std::uint8_t c) -> std::uint8_t {
        const unsigned v = (static_cast<unsigned>(c) * 255u + a / 2u) / a;
        return static_cast<std::uint8_t>(v > 255u ? 255u : v);
    };
    return IM_COL32(un(r), un(g), un(b), a);
}

// The same colour with its alpha multiplied by `factor` (0 to 1), as fades and weak text use.
inline ImU32 with_opacity(ImU32 colour, float factor) {
    const float a = static_cast<float>((colour >> IM_COL32_A_SHIFT) & 0xFF) * factor;
    const auto alpha = static_cast<ImU32>(a < 0 ? 0 : a > 255 ? 255 : a + 0.5f);
    return (colour & ~IM_COL32_A_MASK) | (alpha << IM_COL32_A_SHIFT);
}

inline ImVec4 to_vec4(ImU32 colour) { return ImGui::ColorConvertU32ToFloat4(colour); }

// The accent green that marks hovered and pressed outlines and the selection.
inline constexpr ImU32 accent = rgb(76, 217, 100);

// The palette shared by the top bar and many panels. Its two greys are the text of a control at
// rest and a quiet caption or hint: each still reads at 4.5:1, the first on a button's face, the
// second on a panel's fill, and the caption stays the dimmer of the two.
namespace palette {
inline constexpr ImU32 inactive = rgb(0xA4, 0xA9, 0xB3);
inline constexpr ImU32 green = rgb(0x4C, 0xD9, 0x64);
inline constexpr ImU32 red = rgb(0xFF, 0x3B, 0x30);
// The red of a word on a button's face: the marks' red is too dark to read on the grey.
inline constexpr ImU32 red_label = rgb(0xFF, 0x84, 0x7C);
inline constexpr ImU32 blue = rgb(0x5A, 0x96, 0xFF);
inline constexpr ImU32 dim = rgb(0x80, 0x87, 0x94);
}  // namespace palette

// One 8-bit channel of a toolkit colour.
constexpr std::uint8_t colour_channel(ImU32 c, int shift) { return static_cast<std::uint8_t>((c >> shift) & 0xFF); }

// Blends `a` toward `b` by `t` (clamped to 0..1): red, green and blue move linearly, the alpha
// moves from a's toward opaque whatever b's is.
inline ImU32 blend_color(ImU32 a, ImU32 b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    auto mix = [t](std::uint8_t x, std::uint8_t y) {
        const float v = static_cast<float>(x) + (static_cast<float>(y) - static_cast<float>(x)) * t;
        return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    };
    const float alpha = static_cast<float>(colour_channel(a, IM_COL32_A_SHIFT));
    const auto out_alpha = static_cast<std::uint8_t>(std::clamp(alpha + (255.0f - alpha) * t, 0.0f, 255.0f));
    if (out_alpha == 0) return IM_COL32(0, 0, 0, 0);
    return IM_COL32(mix(colour_channel(a, IM_COL32_R_SHIFT), colour_channel(b, IM_COL32_R_SHIFT)),
                    mix(colour_channel(a, IM_COL32_G_SHIFT), colour_channel(b, IM_COL32_G_SHIFT)),
                    mix(colour_channel(a, IM_COL32_B_SHIFT), colour_channel(b, IM_COL32_B_SHIFT)), out_alpha);
}

// An opaque colour taken into linear light, scaled there by `factor` (0 to 1) together with its
// coverage, and brought back to 8-bit sRGB: a premultiplied colour whose channels may exceed its
// alpha (it adds more light than it hides), to be drawn with premultiplied blending only.
inline ImU32 linear_multiply(ImU32 opaque, float factor) {
    factor = std::clamp(factor, 0.0f, 1.0f);
    auto channel = [factor](std::uint8_t c) {
        const float s = static_cast<float>(c) / 255.0f;
        const float l = (s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f)) * factor;
        const float back = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
        return static_cast<std::uint8_t>(std::clamp(back * 255.0f + 0.5f, 0.0f, 255.0f));
    };
    return IM_COL32(channel(colour_channel(opaque, IM_COL32_R_SHIFT)), channel(colour_channel(opaque, IM_COL32_G_SHIFT)),
                    channel(colour_channel(opaque, IM_COL32_B_SHIFT)),
                    static_cast<std::uint8_t>(factor * 255.0f + 0.5f));
}

}  // namespace plix::ui
