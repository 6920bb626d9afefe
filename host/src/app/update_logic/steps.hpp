#pragma once
// The groups of frame steps that live in their own files, in the order the frame calls them.

#include "project/project_state.hpp"
#include "ui/context.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace plix::app {
class PlixApp;
}

namespace plix::app::update_logic {

class EngineReadout;

void steps_parameter_frame_start(app::PlixApp& app);                            // 1
void run_request_steps(app::PlixApp& app, ui::AppMemory& memory);               // 5-7
void run_modulator_requests(app::PlixApp& app, ui::AppMemory& memory);          // 6
void run_chain_edits(app::PlixApp& app);                                         // 7
void run_query_steps(app::PlixApp& app, ui::AppMemory& memory);                 // 10
void run_instrument_queries(app::PlixApp& app);                                 // 10
// Whether an answer to one of those queries is still on its way. Nothing else may ask for a
// frame meanwhile (an idle window sleeps until an event), so the frame asks for one itself:
// otherwise a new instrument's controls would wait for the next pointer move.
bool instrument_answers_pending(const app::PlixApp& app);
// A new engine has taken the old one's place: a parameter list the old one never gave (its
// request went with it, or was sent while none ran) is asked of the new one by the next queries.
void ask_new_engine_for_params(app::PlixApp& app);
void publish_modulator_lists(app::PlixApp& app, ui::AppMemory& memory);         // 9
void run_midi_steps(app::PlixApp& app, ui::WindowContext& window, EngineReadout* view);  // 23-26
void run_reply_steps(app::PlixApp& app, ui::AppMemory& memory);                 // 27, 28
void poll_touched_params(app::PlixApp& app);                                    // 27
void run_scratch_deck_step(app::PlixApp& app);                                  // 31

}  // namespace plix::app::update_logic
