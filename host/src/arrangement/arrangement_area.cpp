#include "arrangement/arrangement_area.hpp"

#include "app/plix_app.hpp"
#include "ui/widgets.hpp"
#include "ui/color.hpp"

namespace plix::central_panel {

void arrangement_area(app::PlixApp&) { ui::label_sized("Arrangement", 16, ui::palette::inactive); }

}  // namespace plix::central_panel
