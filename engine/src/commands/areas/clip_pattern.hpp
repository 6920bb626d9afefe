#pragma once
// Engine commands: replacement of a session clip's pattern records.

#include "commands/areas/common.hpp"
#include "model/clip.hpp"
#include "model/drum_rack.hpp"
#include "model/euclidean.hpp"
#include "model/step_sequencer.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {

// The pattern records of a clip, replaced together.
struct ClipPatternData {
    model::StepSequencerData step_sequencer;
    model::EuclideanSequencerData euclidean_sequencer;
    model::DrumRackData drum_rack;
    // The step pattern's banks and chain: the engine follows the chain itself, so that playback
    // with the editor closed and an offline render play the banks the window shows.
    std::optional<model::PatternBankData> pattern_banks;
};

namespace cmd {

// The sender prepares the records' auto-randomize states (prepare_pattern_states); the clip then
// takes them, with the progress of the lanes it already had.
struct SetClipPatternData {
    std::unique_ptr<ClipPatternData> patterns;
    uint64_t track{};
    uint64_t slot{};
    model::SequencerMode sequencer_mode;
};

}  // namespace cmd

// Sends one of these records to the engine (`tx.try_send(record)` calls it): the record becomes
// the whole command in this area's .cpp, so that a sender needs this header alone.
SendRefusal send_record(CommandSender& tx, cmd::SetClipPatternData command);

// Off the audio thread: inserts the auto-randomize states every enabled lane of the records needs.
void prepare_pattern_states(ClipPatternData& patterns);

}  // namespace plix::commands
