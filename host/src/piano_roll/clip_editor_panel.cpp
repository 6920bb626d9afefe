#include "piano_roll/clip_editor_panel.hpp"

#include "app/plix_app.hpp"
#include "ui/widgets.hpp"
#include "ui/color.hpp"

namespace plix::clip_editor {

void clip_editor_panel(app::PlixApp&) { ui::label_sized("Clip editor", 16, ui::palette::inactive); }

}  // namespace plix::clip_editor
