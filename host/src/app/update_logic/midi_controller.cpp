// Every incoming MIDI message: notes play the target track live and feed the recorder unless a
// note is bound; control changes learn the armed control or drive their bound targets.

#include "app/plix_app.hpp"
#include "app/update_logic/midi_steps.hpp"
#include "commands/areas/live_note.hpp"

namespace plix::app::update_logic {

namespace {

template <class C>
void send(app::PlixApp& app, C&& c) { (void)app.engine_link.command_tx.try_send(std::forward<C>(c)); }

midi_learn::ApplyContext apply_context(app::PlixApp& app) {
    midi_learn::ApplyContext ctx;
    ctx.command_tx = &app.engine_link.command_tx;
    ctx.selected_track = app.document.state.selected_track;
    if (app.document.state.selected_track < app.document.state.tracks.size()) ctx.selected_params = &app.document.state.tracks[app.document.state.selected_track].data.parameters;
    return ctx;
}

}  // namespace

void handle_midi_message(app::PlixApp& app, const MidiInputMessage& message) {
    auto& learn = app.windows.frame_logic.shared.midi_learn;
    const std::uint64_t track = note_target_track(app);
    if (const auto* on = std::get_if<midi_msg::NoteOn>(&message)) {
        if (learn.handle_note_on(on->note, apply_context(app))) return;
        send(app, commands::cmd::LiveNoteOn{track, on->note, on->velocity});
        record_note_on(app, on->note);
    } else if (const auto* off = std::get_if<midi_msg::NoteOff>(&message)) {
        // Also for notes whose note-on a binding took: the instrument never hangs.
        send(app, commands::cmd::LiveNoteOff{track, off->note});
        record_note_off(app, off->note);
    } else if (const auto* cc = std::get_if<midi_msg::ControlChange>(&message)) {
        // Without a selected track (an empty project) nothing learns or moves.
        if (app.document.state.selected_track >= app.document.state.tracks.size()) return;
        learn.handle_control_change(cc->channel, cc->controller, cc->value, apply_context(app));
    }
}

}  // namespace plix::app::update_logic
