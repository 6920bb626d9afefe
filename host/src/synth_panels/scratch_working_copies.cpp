#include "synth_panels/scratch_working_copies.hpp"

#include "ui/context.hpp"
#include "ui/track_memory.hpp"

namespace plix::synth_panels::curve_editor {

namespace {

ImGuiID copies_id() { return ui::memory_id("scratch_curve_editor"); }

void forget_copies(ui::AppMemory& memory) { memory.remove<document::WorkingCopies>(copies_id()); }

}  // namespace

document::WorkingCopies& working_copies() {
    ui::AppMemory& memory = ui::memory();
    if (auto* copies = memory.get_persisted<document::WorkingCopies>(copies_id())) return *copies;
    // Kept by the track's identity, the copies follow their tracks; another project forgets them.
    ui::register_track_memory(memory, "scratch_curve_editor", forget_copies);
    return memory.persisted_or<document::WorkingCopies>(copies_id(), [] { return document::WorkingCopies{}; });
}

}  // namespace plix::synth_panels::curve_editor
