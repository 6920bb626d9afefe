/*
 * Gives the shell the dark style's window fill as a float vector.
 */
#include "ui/shell_kit.hpp"

#include "ui/color.hpp"
#include "ui/style.hpp"

namespace plix::ui {

ImVec4 ShellKit::window_fill() const { return to_vec4(dark_visuals().window_fill); }

}  // namespace plix::ui
