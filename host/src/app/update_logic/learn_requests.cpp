#include "app/update_logic/learn_requests.hpp"

#include "app/plix_app.hpp"
#include "ui/app_memory.hpp"
#include "app/update_logic/steps.hpp"

#include <utility>
#include <vector>

namespace plix::update_logic {

void run_midi_learn_step(app::PlixApp& app, ui::AppMemory& memory) {
    auto& f = app.frame_logic;
    auto& learn = f.midi_learn;
    for (auto& r : take_midi_learn_requests(memory)) learn.apply_request(std::move(r));
    publish_learn_context(memory, learn.ui_context());
    const auto now = f.now();
    if (std::exchange(learn.dirty, false)) f.midi_map_dirty_since = now;
    if (!f.midi_map_dirty_since) return;
    // A clock that reads earlier than the change counts as no time elapsed.
    if (now < *f.midi_map_dirty_since || now - *f.midi_map_dirty_since < f.midi_map_save_delay) return;
    f.midi_map_dirty_since.reset();
    if (f.midi_map_path) learn.save_to(*f.midi_map_path);
    else learn.save();
}

void load_midi_map_at_start(app::PlixApp& app) {
    auto& f = app.frame_logic;
    auto loaded = f.midi_map_path ? midi_learn::load_midi_map(*f.midi_map_path) : midi_learn::load_midi_map();
    f.midi_learn = std::move(loaded.state);
}

void save_midi_map_at_shutdown(app::PlixApp& app) {
    auto& f = app.frame_logic;
    if (!f.midi_map_dirty_since && !f.midi_learn.dirty) return;
    f.midi_map_dirty_since.reset();
    f.midi_learn.dirty = false;
    if (f.midi_map_path) f.midi_learn.save_to(*f.midi_map_path);
    else f.midi_learn.save();
}

void run_request_steps(app::PlixApp& app, ui::AppMemory& memory) {
    run_midi_learn_step(app, memory);
    run_modulator_requests(app, memory);
    run_chain_edits(app, memory);
}

}  // namespace plix::update_logic
