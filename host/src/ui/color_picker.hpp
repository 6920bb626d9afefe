#pragma once
// The one colour chooser of the workstation, drawn inside an open menu: a reset button that goes
// back to the owner's inherited colour, and 67 swatches in five rows. It only reports what was
// clicked; storing, sending and closing the menu are the caller's.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace plix::ui {

using Rgb = std::array<std::uint8_t, 3>;

inline constexpr std::size_t palette_columns = 14;
extern const std::array<Rgb, 67> COLOR_PALETTE;

struct ColorPick {
    enum class Kind : std::uint8_t { Unchanged, Picked, Reset };
    Kind kind = Kind::Unchanged;
    Rgb colour{};  // for Picked

    static ColorPick picked(Rgb c) { return {Kind::Picked, c}; }
    static ColorPick reset() { return {Kind::Reset, {}}; }
    bool operator==(const ColorPick&) const = default;
};

// `current` absent: the owner shows its default, and the reset button is outlined.
ColorPick color_picker_menu(const std::optional<Rgb>& current, Rgb default_colour, std::string_view reset_label,
                            float swatch_size);

// The two parts, for menus that lay them out themselves.
bool color_picker_reset_row(const std::optional<Rgb>& current, Rgb default_colour, std::string_view reset_label);
// Row `row` (0..4); returns the clicked swatch's colour.
std::optional<Rgb> color_picker_palette_row(std::size_t row, const std::optional<Rgb>& current, float swatch_size);

}  // namespace plix::ui
