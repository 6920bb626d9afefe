// Frame steps whose areas have not arrived yet: the instrument queries, the parameter polls,
// note names and pattern restores, and the scratch decks' sample paths.

#include "app/update_logic/midi_steps.hpp"
#include "app/update_logic/steps.hpp"

namespace plix::update_logic {

void steps_parameter_frame_start(app::PlixApp&) {}
// 9; the instrument queries of step 10 are not built yet.
void run_query_steps(app::PlixApp& app, ui::AppMemory& memory) { publish_modulator_lists(app, memory); }
void run_reply_steps(app::PlixApp&, ui::AppMemory&) {}
void run_scratch_deck_step(app::PlixApp&) {}

}  // namespace plix::update_logic
