#include "device_chain/device_chain_row.hpp"

#include "app/plix_app.hpp"
#include "ui/widgets.hpp"
#include "ui/color.hpp"

namespace plix::device_chain {

void device_chain_row(app::PlixApp&) { ui::label_sized("Devices", 16, ui::palette::inactive); }

}  // namespace plix::device_chain
