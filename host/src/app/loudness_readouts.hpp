#pragma once
// The body of the expanded master console: one reading of the master meters the engine
// publishes, the console state kept from it (clip latches, the live integrated loudness), and
// the console's layout: a header strip and three rows, each drawn by the master section.

#include "commands/command_channel.hpp"
#include "model/fx_slots.hpp"
#include "document/master_chain.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plix::master_panel {
// The reference comparison's decode jobs, shared with their workers; defined by the reference
// section.
struct ReferenceJobs;
}  // namespace plix::master_panel
namespace plix::mixbus {
struct MasterMeters;
class SpectrumTapTable;
class ScopeTap;
class ReferencePlayer;
}  // namespace plix::mixbus
namespace plix::model {
struct MasterConsoleSettings;
enum class MeteringMode : std::uint8_t;
}  // namespace plix::model
namespace plix::document {
class EditInlet;
}  // namespace plix::document
namespace plix::project {
struct TrackState;
struct ReturnBusState;
}  // namespace plix::project

namespace plix::app {

// The read-outs' no-signal floor in dB.
inline constexpr float no_signal_db = -144.0f;
// Below this the integrated loudness is not a usable figure for the console.
inline constexpr float live_integrated_floor_lufs = -70.0f;

// One sample of the loudness timeline.
struct LoudnessSample {
    float momentary = no_signal_db;
    float short_term = no_signal_db;
    float integrated = no_signal_db;
};

// The console's run-time state, never stored in the project (the stored settings are the
// project's `master_console` record).
struct MasterConsoleState {
    bool clip_latch_l = false;
    bool clip_latch_r = false;
    std::optional<float> live_integrated_lufs;
    bool export_requested = false;
    // The two comparison versions of the master chain (none: empty) and which one follows the
    // live chain (0 A, 1 B); kept for the run only.
    std::optional<std::vector<model::FxSlotData>> chain_slot_a;
    std::optional<std::vector<model::FxSlotData>> chain_slot_b;
    std::uint8_t active_chain_slot = 0;
    // The plug-in inserts of the chain a recall left (the other slot's), held whole by the
    // engine so that recalling that slot again brings the same instances back; let go of when
    // no slot needs them, and forgotten with the engine that held them.
    document::master_chain::ParkedEffects parked_master_fx;
    // The monitor's listen mode (0 Stereo, 1 Mono, 2 L only, 3 R only, 4 Mid, 5 Side, 6 Swap) and
    // its dim and mute switches, as the top bar shows them.
    std::uint8_t monitor_mode = 0;
    bool monitor_dim = false;
    bool monitor_mute = false;
    // The spectrum's decaying peaks (dB per band, empty until peak hold is first on), and the
    // loudness timeline's history with the input-clock time of its last sample.
    std::vector<float> spectrum_peaks;
    std::deque<LoudnessSample> loudness_history;
    double last_loudness_sample = 0.0;
    // The reference comparison: whether a decoded reference is in the engine's player, whether B
    // is heard, whether a decode runs, the last decode's error; the jobs, and the project and the
    // player the reference was loaded for (another project or a new engine loads it again).
    bool reference_loaded = false;
    bool reference_listen = false;
    bool reference_decoding = false;
    bool blind_ab = false;
    std::optional<std::string> reference_error;
    std::shared_ptr<master_panel::ReferenceJobs> reference_jobs;
    std::optional<std::uint64_t> reference_project_serial;
    // The saved path the player was last given or is decoding (none: no reference), which the
    // section follows when a load, an unload or their undo changes it.
    std::optional<std::string> reference_for;
    std::weak_ptr<mixbus::ReferencePlayer> reference_player_seen;
    // The export section's choices for the hand-off to the export window.
    std::uint8_t export_format = 1;  // 0 WAV 16-bit, 1 WAV 24-bit, 2 WAV Float-32, 3 FLAC
    std::uint32_t export_sample_rate = 48000;
    bool export_dither = true;
    std::uint8_t export_dither_type = 0;
    // The master strip's pan (shown, not sent: the master bus has no pan stage).
    float master_pan = 0.0f;
    // The track whose name is being edited in its strip, with the text so far, and the track
    // whose colour swatches are open.
    std::optional<std::size_t> rename_track;
    std::string rename_buffer;
    std::optional<std::size_t> colour_picker_track;
    // Why the last chain preset could not be saved or loaded, shown in the console header until
    // the next file action.
    std::optional<std::string> chain_file_error;
};

// Which side panels were shown before the console was expanded, to restore on collapse.
struct PanelLayout {
    bool show_return_panel = true;
    bool show_browser = false;
};

struct LoudnessReading {
    float peak_left = 0.0f;
    float peak_right = 0.0f;
    float momentary = no_signal_db;
    float short_term = no_signal_db;
    float integrated = no_signal_db;
    float true_peak_left = no_signal_db;   // dBTP
    float true_peak_right = no_signal_db;  // dBTP
    float correlation = 1.0f;
    float loudness_range = 0.0f;  // LU; NaN when there is none
};

// One reading of the master meters; without them (no engine) the no-signal values. The engine
// publishes true peak as a linear level: the reading turns it into dBTP.
LoudnessReading take_reading(const mixbus::MasterMeters* meters);
// Latches a channel whose peak went above full scale and keeps the live integrated loudness.
void update_console_state(MasterConsoleState& console, const LoudnessReading& reading);
// Height of the strip row for a window `window_height` points tall.
float strip_row_height(float window_height);

inline constexpr float analyzer_row_height = 200.0f;
inline constexpr float bottom_row_height = 240.0f;
inline constexpr float console_gap = 4.0f;
inline constexpr float header_min_height = 44.0f;

struct ConsoleLayoutFlags {
    bool& master_expanded;
    std::optional<PanelLayout>& layout_before_master_expand;
    bool& show_return_panel;
    bool& show_browser;
};

// The monitor settings that live only in the console (mode, dim, mute) and the polarity of the
// project, sent to an engine that started without them.
void send_monitor_settings(commands::CommandSender& tx, const MasterConsoleState& console,
                           const model::MasterConsoleSettings& settings);

// Expanding remembers the return-bus and browser panels and hides them; collapsing brings back
// what was remembered.
void toggle_master_expanded(ConsoleLayoutFlags& flags);

// What the rows draw from; handles are null without an engine.
struct ConsoleRowInputs {
    const mixbus::MasterMeters* meters = nullptr;
    std::shared_ptr<mixbus::SpectrumTapTable> spectrum;
    std::shared_ptr<mixbus::ScopeTap> scope;
    std::shared_ptr<mixbus::ReferencePlayer> reference_player;  // the reference column's
    std::uint64_t project_serial = 0;              // counts project loads and new projects
    commands::CommandSender* command_tx = nullptr;
    // Where the sections hand over their edits of the console's saved settings; none: they
    // change nothing saved.
    const document::EditInlet* edits = nullptr;
    MasterConsoleState* console = nullptr;
    model::MasterConsoleSettings* settings = nullptr;
    // The strip row's.
    float* master_volume = nullptr;
    std::vector<model::FxSlotData>* master_fx = nullptr;
    std::vector<project::TrackState>* tracks = nullptr;
    std::vector<project::ReturnBusState>* return_buses = nullptr;
    model::MeteringMode* metering_mode = nullptr;
};

// The contents of the console's regions, drawn by the master section. Each is called inside a
// region of the full available width; the rows' regions already have their heights.
class MasterConsoleSections {
public:
    virtual ~MasterConsoleSections() = default;
    virtual void header(const LoudnessReading& reading, MasterConsoleState& console, ConsoleLayoutFlags& flags) = 0;
    virtual void analyzer_row(const ConsoleRowInputs& in, float height) = 0;
    virtual void strip_row(const ConsoleRowInputs& in) = 0;
    virtual void bottom_row(const ConsoleRowInputs& in, float height) = 0;
};

// Sections that leave their regions empty, until the master section draws them.
MasterConsoleSections& empty_console_sections();

// The console's body for one frame: the reading, the console state, then the header strip and
// the three rows, top to bottom.
void loudness_readouts(const ConsoleRowInputs& in, ConsoleLayoutFlags& flags, MasterConsoleSections& sections);

}  // namespace plix::app
