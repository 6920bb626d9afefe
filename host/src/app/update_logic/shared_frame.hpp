#pragma once
// What the panels share with the per-frame logic: the fields a panel reads or sets that the frame
// logic also keeps from one frame to the next (the playhead it mirrors, the MIDI ports and learn
// state, the selected instrument's parameters, the sample files being read). The frame logic's
// own state holds this as one member, so each field has one home; a panel gets only this part.

#include "app/update_logic/midi_input.hpp"
#include "app/update_logic/midi_output.hpp"
#include "base/uuid.hpp"
#include "midi_learn/midi_learn_state.hpp"
#include "nodes/instrument_node.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plix::session::sample_loading {
struct SampleLoads;
}

namespace plix::app::update_logic {

// A message shown under the session view for a few seconds; stamped with the input clock the
// frame after it was set.
struct TimedStatus {
    std::string text;
    double shown_at = 0;
};

// What a project load gave a scratch deck, for the deck's panel to show: the file's name and,
// when the load passed it on, its sound.
struct RestoredDeckSample {
    std::string path;
    std::shared_ptr<const std::vector<float>> samples;
};

struct SharedFrame {
    // Sample files being read for tracks, and those read, until a frame puts them in place.
    std::shared_ptr<session::sample_loading::SampleLoads> sample_loads;
    std::optional<TimedStatus> key_map_status;
    // By track identity: posted by the frame logic after a load, handed to the deck panels before
    // they next draw.
    std::map<Uuid, RestoredDeckSample> restored_deck_samples;
    // By track identity: the file each scratch deck's panel shows (empty once it went back to the
    // built-in chirp), which the frame logic saves in the track. The window hands over what the
    // panels took; a deck without one here is given its track's file after a load.
    std::map<Uuid, std::string> deck_sample_paths;
    // The running engine's sample rate in hertz, which the scratch decks convert the files they
    // load to; none while no engine runs. Set by the frame logic, handed to the decks after it.
    std::optional<float> engine_sample_rate;

    // The engine's playhead as the frame mirrored it.
    double playhead_beat = 0.0;
    // The step sequencer's lane the clip editor shows.
    std::uint32_t step_seq_mode_chosen = 0;

    // MIDI input: the hardware port and its queue, and the track live notes go to (none: the
    // selected track).
    MidiInput midi_input{make_system_midi_input()};
    std::optional<std::uint64_t> midi_target_track;

    midi_learn::MidiLearnState midi_learn;

    // The controller's feedback connection and the ports the tracks may play out of.
    std::unique_ptr<MidiOutputDevice> midi_output = make_system_midi_output();

    // The computer keyboard as a piano: whether it plays, and its octave (0..8).
    bool qwerty_midi_enabled = false;
    std::int32_t qwerty_octave = 4;

    // The selected track's instrument parameters, as last answered.
    std::vector<nodes::InstrumentParameter> param_list;
    // Parameter learn: whether it listens, and what parameter it may bind this frame.
    bool param_learn_active = false;
    std::optional<std::uint32_t> learned_param;
    // The instrument parameter the user moved in the device view while learn listened; the next
    // frame's poll takes it.
    std::optional<std::uint32_t> last_touched_param;
};

}  // namespace plix::app::update_logic
