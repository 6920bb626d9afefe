/*
 * Derives a compact effect row's look from the effect's name: a muted colour from its hue and a
 * text cut by code points. No state is kept, so equal arguments give the same row in each frame.
 */
#include "devices/fx_rows.hpp"

#include "devices/fx_chain_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace plix::devices {

namespace {

std::uint8_t channel(float v) {
    const float scaled = std::round((v + 0.084f) * 255.0f);
    return static_cast<std::uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}

// Code points of a UTF-8 text (bytes of a broken sequence count one each).
std::vector<std::size_t> code_point_starts(const std::string& s) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
    return starts;
}

}  // namespace

ImU32 fx_row_colour(const std::string& fx_type, bool bypassed) {
    // An empty name gives s about 1.017 and x about 0.385, hence red 120, green 121, blue 21;
    // bypassed, integer division leaves 40, 40, 7.
    const float h = fx_type.empty() ? 61.0f : static_cast<float>(devices::fx_chain_view::card_hue(fx_type) % 360);
    const float s = h / 60.0f;
    const float c = 0.392f;
    const float x = 0.392f * (1.0f - std::fabs(std::fmod(s, 2.0f) - 1.0f));
    float r = 0, g = 0, b = 0;
    if (s < 1) r = c, g = x;
    else if (s < 2) r = x, g = c;
    else if (s < 3) g = c, b = x;
    else if (s < 4) g = x, b = c;
    else if (s < 5) r = x, b = c;
    else r = c, b = x;
    std::uint8_t R = channel(r), G = channel(g), B = channel(b);
    if (bypassed) R /= 3, G /= 3, B /= 3;
    return IM_COL32(R, G, B, 255);
}

std::string fx_row_name(const std::string& fx_type, float w) {
    std::size_t budget = static_cast<std::size_t>(std::max(0.0f, std::floor(w / 5.5f)));
    if (budget < 3) budget = 2;
    // Cutting at a recorded start keeps multi-byte characters whole: w = 33 gives a budget of 6,
    // so an 8-character name keeps 5 and the ellipsis takes the sixth place.
    const auto starts = code_point_starts(fx_type);
    if (starts.size() <= budget) return fx_type;
    return fx_type.substr(0, starts[budget - 1]) + "\u2026";
}

}  // namespace plix::devices
