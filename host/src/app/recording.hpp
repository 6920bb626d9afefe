#pragma once
// Recording as the main window runs it: start with a snapshot of every armed track's sound, stop
// at once or at the next loop boundary, and the filing of the takes the engine returns.

#include "engine_base/recorder_message.hpp"

#include <chrono>

namespace plix::app {

class PlixApp;

// How long an immediate stop waits for the takes before leaving them to later frames, and how
// long the start waits for each armed track's instrument state.
inline constexpr std::chrono::seconds stop_answer_wait{2};
inline constexpr std::chrono::milliseconds instrument_state_wait{50};

void start_recording(PlixApp& app, std::chrono::nanoseconds state_wait = instrument_state_wait);
void stop_recording(PlixApp& app, std::chrono::nanoseconds answer_wait = stop_answer_wait);
// A stop still waiting for its takes (at a loop boundary, or answered late); true when they
// arrived this frame and were filed.
bool poll_pending_record_stop(PlixApp& app);

enum class TakeSource { ImmediateStop, LoopBoundary };
// Each take gets its track's snapshot from the start (the snapshots are then gone).
void attach_take_snapshots(PlixApp& app, core::RecordedTakes& takes);
// Snapshots, the lanes of the slot a MIDI take was played from, copies in the tracks'
// arrangement, the controller lanes, the takes to the engine, and the arrangement view.
void file_recorded_takes(PlixApp& app, core::RecordedTakes takes, TakeSource source);

}  // namespace plix::app
