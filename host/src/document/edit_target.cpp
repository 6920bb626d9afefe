/*
 * Binds one edit's view of the project to the document's own state, by reference or pointer, so a
 * write through the target lands in the project at once with nothing to copy back.
 */
#include "document/edit_target.hpp"

#include "document/project_document.hpp"

#include <utility>

namespace plix::document {

// Only the loader port is held by value; the document and the sender must outlive the target. The
// pointers name the vectors themselves, so they still hold after a vector grows.
EditTarget::EditTarget(Document& doc, commands::CommandSender& sender, LoaderPort loaders)
    : document(doc),
      command_tx(sender),
      port(std::move(loaders)),
      tracks(doc.state.tracks),
      selected_track(doc.state.selected_track),
      bpm(doc.state.bpm),
      master_volume(doc.state.master_volume),
      time_signature(doc.state.time_signature),
      clip_launch_mode(doc.state.clip_launch_mode),
      scene_chain(doc.state.scene_chain),
      groove(doc.state.groove),
      punch_region(doc.state.punch_region),
      metering_mode(doc.state.metering_mode),
      master_console(doc.state.master_console),
      tempo_map(doc.state.tempo_map),
      time_sig_map(doc.state.time_sig_map),
      arrangement_mode(doc.state.arrangement_mode),
      loop_region(doc.state.loop_region),
      markers(doc.state.markers),
      master_fx(&doc.state.master_fx),
      return_buses(&doc.state.return_buses),
      scenes(&doc.state.scenes),
      master_modulators(&doc.state.master_modulators),
      master_automation(&doc.state.master_automation) {}

// Writing through the references marks nothing by itself.
void EditTarget::mark_dirty() const { document.mark_dirty(); }

}  // namespace plix::document
