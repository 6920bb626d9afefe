#include "top_bar/top_bar.hpp"

#include "app/plix_app.hpp"
#include "ui/widgets.hpp"
#include "ui/color.hpp"

namespace plix::top_bar {

void show(app::PlixApp&) { ui::label_sized("Plix", 16, ui::palette::inactive); }

}  // namespace plix::top_bar
