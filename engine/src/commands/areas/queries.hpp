#pragma once
// Engine commands: parameter queries of a track, a return bus and the master section.

#include "base/uuid.hpp"
#include "commands/areas/common.hpp"
#include "model/automation.hpp"
#include "nodes/effect_node.hpp"
#include "nodes/instrument_node.hpp"
#include "sampler/sampler_params.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plix::commands {

// One entry of the track, return-bus and master parameter answers.
struct AutomatableParam {
    std::string name;
    std::string group;
    std::string detail;
    std::string detail2;
    model::AutomTarget target;
    float min = 0.0f;
    float max = 1.0f;
    float default_value = 0.0f;
    float value = 0.0f;
};

// One effect's run of a parameter answer: its slot and where its names come from, the table it
// published when it was made, or else the table and name it shares with its type for the life of
// the process.
struct EffectParamSection {
    uint64_t slot = 0;
    nodes::EffectParamTableRef own;
    std::span<const nodes::ParamDescriptor> shared_rows;
    std::string_view shared_name;
};

// What a track, return-bus or master parameter query answers. The audio thread writes only the
// values read now and references to tables built off it, so that it copies no names;
// `automatable_params` makes the list on the asker's side. The asker reserves the room
// (`prepare_param_answer`): an answer has at most that many values and effects.
struct ParamAnswer {
    bool track_levels = false;                  // volume, pan and trim come first
    nodes::ParameterTableRef instrument;        // then the instrument's parameters
    bool sampler = false;                       // or, when it lists none, the built-in sampler's
    std::vector<EffectParamSection> effects;    // then each effect's, in slot order
    std::vector<float> values;                  // every entry's value, in that order
};

// The answer as the list of entries, with their names, groups and ranges.
std::vector<AutomatableParam> automatable_params(const ParamAnswer& answer);

// Parameter queries answer on a channel that the user interface polls once per frame.
using ParamListReply = rt::Sender<nodes::ParameterTableRef>;
using AutomatableParamReply = rt::Sender<ParamAnswer>;

// An empty answer with room for `room` values and `effects` effects, made by the asker.
inline ParamAnswer prepare_param_answer(size_t room = 512, size_t effects = 64) {
    ParamAnswer a;
    a.values.reserve(room);
    a.effects.reserve(effects);
    (void)sampler_params::parameters();  // the sampler's table is built here, off the audio thread
    return a;
}

namespace cmd {

struct GetInstrumentParams {
    ParamListReply reply;
    uint64_t track{};
};
struct GetTrackParams {
    AutomatableParamReply reply;
    uint64_t track{};
    ParamAnswer answer;
    // Set: the list is that of the track with this identity when the command is applied, and
    // `track` is not read. A plug-in's loader asks once the plug-in is in, while tracks may have
    // come and gone above its track; a track that is gone gets no answer.
    Uuid track_id{};
};
struct GetReturnFxParams {
    AutomatableParamReply reply;
    uint64_t return_bus{};
    ParamAnswer answer;
};
struct GetMasterFxParams {
    AutomatableParamReply reply;
    ParamAnswer answer;
};

}  // namespace cmd

// Sends one of these records to the engine (`tx.try_send(record)` calls it): the record becomes
// the whole command in this area's .cpp, so that a sender needs this header alone.
SendRefusal send_record(CommandSender& tx, cmd::GetInstrumentParams command);
SendRefusal send_record(CommandSender& tx, cmd::GetTrackParams command);
SendRefusal send_record(CommandSender& tx, cmd::GetReturnFxParams command);
SendRefusal send_record(CommandSender& tx, cmd::GetMasterFxParams command);
}  // namespace plix::commands
