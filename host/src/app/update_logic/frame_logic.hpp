#pragma once
// The non-drawing half of every frame: what the panels of the last frame queued, what the engine
// and the workers answered and this frame's MIDI and keyboard input, applied to the application
// state and turned into engine commands, in a fixed order, before any panel draws. Nothing here
// waits: every channel and ring is read without blocking.

#include "project/project_state.hpp"
#include "app/update_logic/frame_state.hpp"
#include "engine_link/track_mirror.hpp"

#include <chrono>
#include <cstdint>
#include <vector>

namespace plix::app {
class PlixApp;
}
namespace plix::engine_link {
struct EngineLink;
}
namespace plix::ui {
class WindowContext;
}

namespace plix::app::update_logic {

// How soon a playing transport asks for the next frame when nothing else does.
inline constexpr std::chrono::milliseconds kPlayingFrameInterval{33};

// Called once per frame by the application's update, before any panel is drawn.
void run_frame_logic(app::PlixApp& app, ui::WindowContext& window);

// The undo entries the panels recorded in the last frame, those of the toolkit-only editors last,
// taken into the history (the frame does this before the keys act).
void take_panel_steps(app::PlixApp& app);

// The engine as this frame sees it, or null without one.
EngineReadout* engine_readout(FrameState& frame_logic, const engine_link::EngineLink& engine_link);

// The engine mirror of the session table for every track the table holds; tracks beyond it
// show nothing playing. A queued launch that has happened is no longer queued.
void mirror_session(std::vector<project::TrackState>& tracks, engine_link::TrackMirrors& mirrors, const EngineReadout& view);
// Note-activity lights: tracks whose playing clip has a note starting in the sixteenth `step`
// light up (unless muted) when the step moved on; then every light fades by 0.1.
void update_activity(const std::vector<project::TrackState>& tracks, engine_link::TrackMirrors& mirrors, bool playing,
                     std::uint32_t step, std::uint64_t& last_activity_step);
// The auto-randomised lanes of playing step-sequencer clips move on with the playhead.
void tick_auto_randomise(std::vector<project::TrackState>& tracks, const engine_link::TrackMirrors& mirrors,
                         double playhead_beat);

// Puts every automated instrument and effect parameter of the interface's copy back to its
// lane's default value: playback ended, so no lane holds it anymore.
void reset_automated_params(std::vector<project::TrackState>& tracks);

}  // namespace plix::app::update_logic
