#pragma once
// What the per-frame logic carries from one frame to the next, held by the application object,
// and the entry points of the steps that other areas of the main window fill in (engine restart,
// dropped files, track requests, recording, exports and bounces).

#include "app/update_logic/engine_readout.hpp"
#include "app/update_logic/shared_frame.hpp"
#include "app/update_logic/midi_output.hpp"
#include "app/update_logic/midi_input.hpp"
#include "app/update_logic/midi_message.hpp"
#include "app/update_logic/server_probe.hpp"
#include "nodes/instrument_node.hpp"
#include "project/tempo_rescale.hpp"
#include "rt/channel.hpp"
#include "rt/reply.hpp"

#include <chrono>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plix::app {
class PlixApp;
}
namespace plix::frame_io {
struct KeyPress;
}
namespace plix::session::sample_loading {
struct SampleLoads;
}

namespace plix::app::update_logic {

using Clock = std::chrono::steady_clock;

// Why the engine is rebuilt. After a dead stream the old engine no longer runs its buffers, so
// the restart must not wait on it for answers.
enum class RestartCause : std::uint8_t { Settings, StreamDead };

// The steps of the frame that belong to other areas, called at their place in the frame. Each
// does nothing until its area provides it. The engine restart, the recording steps and the
// keyboard shortcuts are defined by the main window's own files (engine_restart.cpp,
// recording.cpp, shortcuts.cpp); tests override them to watch the frame's order.
class FrameSteps {
public:
    virtual ~FrameSteps() = default;
    virtual void restart_engine(app::PlixApp&, RestartCause);
    // Whether the JACK server answers again, asked while the settings name JACK and the engine
    // does not run on it. Never waits: the answer comes from a check on another thread.
    virtual bool audio_server_back(app::PlixApp&);
    // Files dropped on the window and on plug-in editors become tracks and clips (session view).
    virtual void dropped_files(app::PlixApp&, const std::vector<std::string>& paths);
    virtual void recording_stopped_at_loop(app::PlixApp&);
    virtual void run_track_requests(app::PlixApp&);
    // Sample files read on jobs since the last frame land on their tracks and decks; true while
    // one is still being read.
    virtual bool sample_loads(app::PlixApp&);
    virtual void keyboard_shortcuts(app::PlixApp&, const std::vector<frame_io::KeyPress>& presses);
    virtual void export_completion(app::PlixApp&) {}
    virtual void plugin_midi_drops(app::PlixApp&);
    virtual void freeze_and_bounces(app::PlixApp&) {}
    virtual void start_recording(app::PlixApp&);
    virtual void stop_recording(app::PlixApp&);
};

// The automatic restart after a dead stream: 3 s apart while an engine runs; without one, and
// for a JACK server found again, each attempt that did not land waits longer, so that a device
// that is gone does not stall the interface with restarts.
struct RestartBackoff {
    static constexpr std::chrono::seconds first{3};
    static constexpr std::chrono::seconds longest{60};
    // While no engine runs at all, a failed attempt costs little: tried at least this often.
    static constexpr std::chrono::seconds without_engine{5};
    // How often the JACK server is looked for while the engine does not run on it. A server
    // found again is used at once; only a restart that still did not land on it makes the next
    // such restart wait, as long as the back-off above says.
    static constexpr std::chrono::milliseconds server_check{500};
    std::optional<Clock::time_point> last_attempt;
    std::chrono::seconds delay = first;
    bool dead_logged = false;  // the death was reported; the recovery will be reported once
    bool retrying = false;     // a restart was tried since the stream last ran
    std::optional<Clock::time_point> server_attempt;  // the last restart for a server found again
    std::chrono::seconds server_delay = first;        // what the next such restart waits after it
};

struct FrameState {
    // Other areas' steps; never null.
    std::unique_ptr<FrameSteps> steps = std::make_unique<FrameSteps>();
    // The monotonic clock the timers read; tests drive their own.
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    // The engine as the frame reads it. Null: the readout of `PlixApp::engine`, made when the engine
    // changes; tests set a fake.
    EngineReadout* engine_override = nullptr;

    RestartBackoff restart;
    // What the panels see of the frame's state; held here, so the frame logic reads it as its own.
    SharedFrame shared;
    ServerProbe server_probe{{}, RestartBackoff::server_check};

    // The engine mirror.
    std::uint32_t current_step16 = 0;
    std::uint64_t playhead_sample = 0;
    std::uint64_t last_activity_step = 0;

    // Session view state the transport and launch operations share.
    std::optional<std::uint64_t> active_scene;

    // MIDI input (the port and the live-note track are shared): the working lists of a frame,
    // kept so their storage is reused.
    std::vector<std::uint32_t> midi_words;
    std::vector<MidiInputMessage> midi_messages;
    std::uint64_t midi_drops_reported = 0;
    std::optional<Clock::time_point> midi_drops_logged_at;

    // The save of the MIDI learn map half a second after the last change.
    std::optional<Clock::time_point> midi_map_dirty_since;
    Clock::duration midi_map_save_delay = std::chrono::milliseconds(500);
    // Where the map is written; none: `midi_map.json` in the configuration folder.
    std::optional<std::string> midi_map_path;
    // The map's text as the file holds it (read at start or written since); none when the file
    // was missing or did not load, so that nothing but a change replaces it.
    std::optional<std::string> midi_map_on_disk;

    // A tempo controller's sweep: the clips' places when it began, and the song's tempo and clips
    // as its last value left them. While nothing else has moved them, each value rescales from
    // the start, so that the clips come back to their places when the tempo does.
    struct LearnedTempoSweep {
        project::TempoEditStart start;
        project::TempoEditStart left;
    };
    std::optional<LearnedTempoSweep> learned_tempo;

    // MIDI output (the device is shared): the controller's feedback and the tracks' playback
    // ports. A port a loaded project names is opened only once the user has chosen it in this run.
    MidiFeedbackOutput midi_feedback_out;
    std::map<std::string, std::unique_ptr<MidiOutConnection>> midi_play_out_ports;
    std::set<std::string> midi_play_out_failed;
    std::set<std::string> midi_play_out_confirmed;
    std::vector<core::MidiOutRecord> midi_play_out_scratch;

    // The computer keyboard's keys sounding, by key code.
    std::map<std::int32_t, std::uint8_t> qwerty_held;

    // The selected track's instrument parameters: the track and instrument last asked about,
    // the list answered (kept in `shared`), the one outstanding request, and the refresh an external plug-in gets
    // once it has had time to report its parameters. The device view's tab returns to the first
    // when the selection moves.
    std::optional<std::uint64_t> param_list_track;  // none: the next frame treats the selection as new
    std::string param_list_path;
    struct ParamListReply {
        std::uint64_t track = 0;
        rt::Receiver<nodes::ParameterTableRef> reply;
    };
    std::optional<ParamListReply> param_list_reply;
    std::optional<Clock::time_point> param_refresh_at;
    // Until when the frame keeps asking for frames to collect the instrument answers it waits
    // for: a lost or never-coming answer (no engine) must not keep an idle window drawing.
    std::optional<Clock::time_point> answers_awaited_until;
    std::optional<Clock::time_point> param_last_refresh;
    std::uint32_t bottom_panel_tab = 0;

    // The last-touched parameter polls. Each query remembers the track it asked about, so that an
    // answer arriving after the selection moved is never written into another track.
    using TouchedReply = std::optional<std::pair<std::uint32_t, float>>;
    struct ParamQuery {
        std::uint64_t track = 0;
        rt::ReplyReceiver<TouchedReply> reply;
    };
    std::optional<ParamQuery> learn_param_query;
    std::optional<ParamQuery> plugin_param_query;
    // The modulation assignment's poll: the listener it serves (UUID words and track), and the
    // answer that stood when listening began, so that only a touch after the click is captured.
    std::optional<ParamQuery> mod_assign_query;
    std::optional<std::array<std::uint64_t, 3>> mod_assign_listener;
    std::optional<TouchedReply> mod_assign_baseline;
    // The engine's answer carries no touch counter: per track, the last accepted answer, so that
    // the same answer again is not a new touch.
    std::map<std::uint64_t, std::pair<std::uint32_t, float>> last_touched;

    // The readout of `PlixApp::engine`, and the engine it was made for.
    std::unique_ptr<EngineReadout> engine_readout;
    const void* viewed_engine = nullptr;
};

}  // namespace plix::app::update_logic
