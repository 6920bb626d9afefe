#pragma once
// The host around the drum synthesizer's editor page: one editor state per track that outlives
// the frame, a pattern queued for the editor, the pattern following the selected session clip,
// the track's macro knobs, the zoom keys of a detached editor, and the page called with all of it.

#include "app/file_picks.hpp"
#include "synth_panels/instrument_dispatch.hpp"
#include "model/clip.hpp"
#include "model/drum_pattern.hpp"
#include "model/modulation.hpp"
#include "project/project_state.hpp"
#include "synths/zirka/zirka_synth.hpp"

#include <imgui.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plix::synth_panels {

// One macro knob of a drum channel as the page shows it.
struct ZirkaMacroKnob {
    std::string name;
    std::uint32_t local_param_id = 0;
    float min = 0.0f;
    float max = 0.0f;
    bool log = false;
    bool operator==(const ZirkaMacroKnob&) const = default;
};

inline constexpr std::size_t kZirkaMacrosPerChannel = 10;

// What the drum editor keeps between frames. The host reads and writes the first six members;
// the rest belong to the page.
struct ZirkaEditorState {
    std::optional<std::uint64_t> last_selected_clip;
    zirkan::Pattern pattern = zirkan::Pattern::make_default();
    std::array<std::vector<ZirkaMacroKnob>, zirkan::kChannelCount> macro_lists;
    // Swapped with the track's override map around the page while `exchange_params` is set.
    std::map<std::uint32_t, float> stored_params;
    std::array<std::uint8_t, zirkan::kChannelCount> channel_order{0, 1, 2, 3, 4, 5, 6, 7};
    bool exchange_params = false;

    // Page-owned.
    std::uint64_t page = 0;    // 0 Main, 1 FX, 2 Seq; anything else shows the header alone
    std::uint64_t section = 0;  // synthesis tab; 5 and above MASTER
    std::uint64_t fx_tab = 0;   // effect tab; 8 and above WIDTH
    std::uint64_t channel = 0;  // selected channel 0..7
    std::uint64_t bank = 0;     // 0 shows channels 1-4, 1 channels 5-8
    std::uint64_t lane = 0;     // step-parameter lane 0..8
    std::optional<std::uint64_t> macro_picker;  // channel whose "Add Macro" window is open
    std::array<std::uint64_t, zirkan::kChannelCount> archetypes{0, 1, 2, 3, 4, 5, 6, 7};
    std::uint64_t rnd_style = 0;
    float morph = 0.0f;
    bool ab_edit = false;
    std::string status;
    std::int32_t status_timer = 0;  // drawn frames the status stays
    bool show_lane = false;
    bool fill = false;
    // A paint drag across step cells: 0 paints off, 1 paints on, 2 none in progress.
    std::uint8_t paint_value = 2;
    // The kit the engine gave when Save was pressed, written once the save dialog names a file.
    std::optional<synths::zirka::ZirkanPreset> preset_to_save;
    // The selected clip's pattern as the editor last took it from the clip or gave it: a clip that
    // comes to hold another (an undo, a redo) is shown anew. None until the editor first holds one.
    std::optional<std::vector<std::uint8_t>> shown_bytes;
    // A stroke across the step cells is one step at its release, back to the clip's pattern at
    // its press, which is kept here while the button is held.
    struct PatternAtPress {
        std::uint64_t slot = 0;
        std::optional<std::vector<std::uint8_t>> bytes;
        double length = 0.0;
    };
    std::optional<PatternAtPress> stroke;

    static ZirkaEditorState make_default() { return {}; }
};

// The seven colours the page draws with, in the order it is handed them.
inline constexpr std::array<ImU32, 7> zirka_palette = {
    IM_COL32(0x50, 0xc8, 0x78, 255), IM_COL32(0xb4, 0x78, 0xff, 255), IM_COL32(0xff, 0xa0, 0x50, 255),
    IM_COL32(0x64, 0xa0, 0xff, 255), IM_COL32(0xff, 0x64, 0x64, 255), IM_COL32(0x78, 0xdc, 0xdc, 255),
    IM_COL32(0xff, 0xdc, 0x64, 255),
};

// The state the host keeps for a track, by the track's identity so that it stays with a track
// that moves; null before its editor was first shown.
ZirkaEditorState* zirka_editor_state(const Uuid& track);

// Inputs the dispatcher does not carry for other editors.
struct ZirkaHostInputs {
    // The track's clip slots, whose patterns the document writes (`InstrumentPanelArgs::edits`);
    // without one they are written here, with no step.
    std::vector<project::ClipState>* clips = nullptr;
    std::optional<std::uint64_t> selected_clip;
    // The track's macro knobs: read into an empty editor, rewritten from it on every
    // sequencer-page frame.
    std::vector<model::MacroAssignment>* macro_assignments = nullptr;
    std::optional<zirkan::Pattern>* pending_pattern = nullptr;  // taken, left empty
};

void zirka_editor_host(InstrumentPanelArgs& args, ZirkaHostInputs& inputs);

// The editor's pattern becomes the clip `slot` of `clips` holds, and the engine plays it: one step
// of the document `edits` at once, or, while `held` (a stroke across the cells), written and
// played as it goes and one step at the release (`finish_pattern_stroke`). Without a document it
// is written with no step; without the clip the engine plays it alone.
struct PatternPlace {
    std::vector<project::ClipState>* clips = nullptr;
    std::optional<std::uint64_t> slot;
    const document::EditInlet* edits = nullptr;
    Uuid track_id{};
    std::uint64_t track = 0;
};
void store_pattern(ZirkaEditorState& state, const PatternPlace& place, commands::CommandSender& tx, bool held);
// The release of a stroke `store_pattern` wrote as it went: one step back to the pattern at its press.
void finish_pattern_stroke(ZirkaEditorState& state, const PatternPlace& place);

}  // namespace plix::synth_panels

namespace plix::synth_panels::zirka_ui {

struct PageContext {
    float zoom = 1.0f;  // the zoom this frame draws at
    synth_panels::ZirkaEditorState& state;
    commands::CommandSender& command_tx;
    std::uint64_t track = 0;
    std::map<std::uint32_t, float>& overrides;
    ImU32 accent = 0;
    bool& detached;
    float& stored_zoom;
    std::span<const devices::InstrumentParamDescriptor> descriptors;
    std::array<ImU32, 6> colours{};
    std::vector<project::ClipState>* clips = nullptr;
    std::optional<std::uint64_t> selected_clip;
    std::vector<model::MacroAssignment>* macro_assignments = nullptr;
    app::FileDialogs* dialogs = nullptr;  // none: Save and Load do nothing
    app::FilePicks* file_picks = nullptr;  // where the dialogs' answers arrive; none: as without dialogs
    Uuid track_id{};  // names the preset dialogs, so that an answer lands on the track that asked
    ui::TransportSnapshot transport{};  // the playhead the sequencer page lights
    // The document the page's values become steps of; none: they are written and sent with no step.
    const document::EditInlet* edits = nullptr;
};

// The drum synthesizer's editor page (`editor_page`), or the page a test installed in its place
// with `install_main_page`.
void main_page(PageContext& ctx);

using MainPage = void (*)(PageContext&);
// Puts `page` in place of the drawn page and gives back the one before (null: none).
MainPage install_main_page(MainPage page);

}  // namespace plix::synth_panels::zirka_ui
