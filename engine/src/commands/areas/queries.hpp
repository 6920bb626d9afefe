#pragma once
// Engine commands: parameter queries of a track, a return bus and the master section.

#include "commands/areas/common.hpp"
#include "model/automation.hpp"
#include "nodes/instrument_node.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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

// Parameter queries answer on a channel that the user interface polls once per frame. The answer
// list travels in the query: the asker reserves it (`prepare_param_answer`) so that filling it on
// the audio thread does not grow it.
using ParamListReply = rt::Sender<std::vector<nodes::InstrumentParameter>>;
using AutomatableParamReply = rt::Sender<std::vector<AutomatableParam>>;

// An empty answer list with room for `room` entries, made by the asker.
inline std::vector<AutomatableParam> prepare_param_answer(size_t room = 512) {
    std::vector<AutomatableParam> v;
    v.reserve(room);
    return v;
}

namespace cmd {

struct GetInstrumentParams {
    ParamListReply reply;
    uint64_t track{};
};
struct GetTrackParams {
    AutomatableParamReply reply;
    uint64_t track{};
    std::vector<AutomatableParam> answer;
};
struct GetReturnFxParams {
    AutomatableParamReply reply;
    uint64_t return_bus{};
    std::vector<AutomatableParam> answer;
};
struct GetMasterFxParams {
    AutomatableParamReply reply;
    std::vector<AutomatableParam> answer;
};

}  // namespace cmd

// Sends one of these records to the engine (`tx.try_send(record)` calls it): the record becomes
// the whole command in this area's .cpp, so that a sender needs this header alone.
SendRefusal send_record(CommandSender& tx, cmd::GetInstrumentParams command);
SendRefusal send_record(CommandSender& tx, cmd::GetTrackParams command);
SendRefusal send_record(CommandSender& tx, cmd::GetReturnFxParams command);
SendRefusal send_record(CommandSender& tx, cmd::GetMasterFxParams command);
}  // namespace plix::commands
