#pragma once
// The MIDI steps of the frame: the hardware input and the engine's JACK input, each message to
// the controller handler; the controllers' queued actions, feedback and mixer values; the tracks'
// MIDI playback output; the computer keyboard as a piano.

#include "midi_learn/midi_learn_state.hpp"
#include "app/update_logic/midi_message.hpp"
#include "app/update_logic/midi_output.hpp"

#include <deque>

#include <array>
#include <string>

namespace plix::app {
class PlixApp;
}
namespace plix::frame_io {
struct FrameInput;
}

namespace plix::app::update_logic {

class EngineReadout;

// One incoming message: live notes on the target track (unless a note is bound), learned
// controllers and the learning of an armed control.
void handle_midi_message(app::PlixApp& app, const MidiInputMessage& message);

void drain_midi_input(app::PlixApp& app, EngineReadout* view);                    // 23
void run_controller_queues(app::PlixApp& app);                                 // 24
void run_midi_play_out(app::PlixApp& app, EngineReadout* view);                   // 25
void play_computer_keyboard(app::PlixApp& app, const frame_io::FrameInput& input);  // 26

// Empties the feedback queue into the chosen port, when one is connected.
void send_midi_feedback(MidiFeedbackOutput& out, std::deque<midi_learn::FeedbackItem>& queue);
// The three bytes of a controller feedback item.
std::array<std::uint8_t, 3> feedback_bytes(const midi_learn::FeedbackItem& item);

// The track live notes go to: the MIDI target when set, else the selected track.
std::uint64_t note_target_track(const app::PlixApp& app);

}  // namespace plix::app::update_logic
