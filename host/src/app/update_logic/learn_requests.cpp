#include "app/update_logic/learn_requests.hpp"

#include "app/update_logic/learn_names.hpp"
#include "app/plix_app.hpp"
#include "ui/app_memory.hpp"
#include "app/update_logic/steps.hpp"

#include <utility>
#include <vector>

namespace plix::app::update_logic {

namespace {

// Writes the map and notes what the file now holds.
void write_midi_map(FrameState& f) {
    const bool written = f.midi_map_path ? f.shared.midi_learn.save_to(*f.midi_map_path) : f.shared.midi_learn.save();
    if (written) f.midi_map_on_disk = f.shared.midi_learn.serialize();
}

}  // namespace

void run_midi_learn_step(app::PlixApp& app, ui::AppMemory& memory) {
    auto& f = app.windows.frame_logic;
    auto& learn = f.shared.midi_learn;
    for (auto& r : devices::take_midi_learn_requests(memory)) learn.apply_request(std::move(r));
    auto context = learn.ui_context();
    name_learn_targets(app, context);
    devices::publish_learn_context(memory, std::move(context));
    const auto now = f.now();
    if (std::exchange(learn.changed, false)) f.midi_map_dirty_since = now;
    if (!f.midi_map_dirty_since) return;
    // A clock that reads earlier than the change counts as no time elapsed.
    if (now < *f.midi_map_dirty_since || now - *f.midi_map_dirty_since < f.midi_map_save_delay) return;
    f.midi_map_dirty_since.reset();
    write_midi_map(f);
}

void load_midi_map_at_start(app::PlixApp& app) {
    auto& f = app.windows.frame_logic;
    auto loaded = f.midi_map_path ? midi_learn::load_midi_map(*f.midi_map_path) : midi_learn::load_midi_map();
    f.shared.midi_learn = std::move(loaded.state);
    f.midi_map_on_disk = std::move(loaded.text);
}

void save_midi_map_at_shutdown(app::PlixApp& app) {
    auto& f = app.windows.frame_logic;
    // A change not yet written goes out now. Without one, only a map that was read from the file
    // is written back, when the values applied since moved: a file that did not load (damaged,
    // or of a newer version) is never replaced by an empty map.
    const bool pending = f.midi_map_dirty_since || f.shared.midi_learn.changed;
    if (!pending && !(f.midi_map_on_disk && f.shared.midi_learn.serialize() != *f.midi_map_on_disk)) return;
    f.midi_map_dirty_since.reset();
    f.shared.midi_learn.changed = false;
    write_midi_map(f);
}

void run_request_steps(app::PlixApp& app, ui::AppMemory& memory) {
    run_midi_learn_step(app, memory);
    run_modulator_requests(app, memory);
    run_chain_edits(app);
}

}  // namespace plix::app::update_logic
