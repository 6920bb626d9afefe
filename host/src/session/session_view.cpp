#include "session/session_view.hpp"

#include "app/plix_app.hpp"
#include "ui/widgets.hpp"
#include "ui/color.hpp"

namespace plix::central_panel {

void session_view(app::PlixApp&) { ui::label_sized("Session", 16, ui::palette::inactive); }

}  // namespace plix::central_panel
