#pragma once
// What the window last learned from the engine about each track, each return bus and the master,
// kept by identity beside the project and never saved: the questions asked without waiting, and
// the answers the frames took in. A track that moves, or is deleted and brought back by undo,
// finds its own again; opening a project forgets them all.

#include "base/uuid.hpp"
#include "commands/areas/queries.hpp"
#include "model/drum_pattern.hpp"
#include "nodes/instrument_node.hpp"
#include "project/by_track.hpp"
#include "rt/channel.hpp"
#include "rt/reply.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::engine_link {

// An effect chain's automatable parameters as the engine listed them, and the list asked for.
struct ChainMirror {
    std::vector<commands::AutomatableParam> param_descriptors;
    std::optional<rt::Receiver<commands::ParamAnswer>> param_descriptors_rx;
};

struct TrackMirror {
    double launch_beat = 0.0;  // the beat at which the playing clip started
    float activity = 0.0f;     // the note-activity light: 1 when a note starts, fading each frame
    // The parameters the track offers for automation (its instrument's and its effects').
    ChainMirror params;
    // The parameter list a plug-in effect's load job asks the engine for.
    std::optional<rt::Receiver<commands::ParamAnswer>> param_reply;
    // How many auxiliary outputs the instrument at `aux_count_path` has; the engine records the
    // count when the instrument is set, so one answer per path is final.
    std::uint64_t aux_output_count = 0;
    std::string aux_count_path;
    std::optional<rt::ReplyReceiver<std::uint64_t>> aux_count_rx;
    // Flipped each time the plug-in's own editor window is asked to open from the track's menu.
    bool plugin_window_open = false;
    // The notes the instrument plays (none: all of them).
    std::optional<std::vector<std::int16_t>> valid_notes;
    // The drum synthesizer's pattern a load asked the engine for, and the answer, which waits for
    // the track's drum editor to take it.
    std::optional<rt::ReplyReceiver<zirkan::Pattern>> pattern_reply;
    std::optional<zirkan::Pattern> reported_pattern;
};

using TrackMirrors = project::ByTrack<TrackMirror>;
// By the return bus's identity.
using ReturnMirrors = project::ByTrack<ChainMirror>;

// The note names of the last loaded track with an instrument, read by a later frame.
struct NoteNamesQuery {
    Uuid track;
    rt::ReplyReceiver<nodes::NoteNames> reply;
};

// Which chain a parameter list belongs to: a track's or a return bus's (by its identity), or the
// master's.
struct ParamChain {
    enum class Kind : std::uint8_t { Track, ReturnBus, Master };
    Kind kind = Kind::Master;
    Uuid id;  // nil for the master
    bool operator==(const ParamChain&) const = default;
};

// A panel's question for a chain's parameter list, for the frame logic to keep: the answer it
// waits for (none: the list is only forgotten, and asked for again when next shown), and whether
// the list it holds shows until the answer comes.
struct ParamListAsk {
    ParamChain chain;
    std::optional<rt::Receiver<commands::ParamAnswer>> answer;
    bool keep_list = false;
};

}  // namespace plix::engine_link
