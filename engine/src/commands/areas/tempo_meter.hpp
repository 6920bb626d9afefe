#pragma once
// Engine commands: tempo and time-signature maps, punch region and metering mode.

#include "commands/areas/common.hpp"
#include "model/project.hpp"
#include "model/timing.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {

namespace cmd {

struct SetTempoMap {
    std::vector<model::TempoPoint> points;
};
struct SetTimeSignatureMap {
    std::vector<model::TimeSigPoint> points;
};
struct SetPunchRegion {
    model::PunchRegion region;
};
struct SetMeteringMode {
    uint8_t mode{};
};

}  // namespace cmd

// Sends one of these records to the engine (`tx.try_send(record)` calls it): the record becomes
// the whole command in this area's .cpp, so that a sender needs this header alone.
SendRefusal send_record(CommandSender& tx, cmd::SetTempoMap command);
SendRefusal send_record(CommandSender& tx, cmd::SetTimeSignatureMap command);
SendRefusal send_record(CommandSender& tx, cmd::SetPunchRegion command);
SendRefusal send_record(CommandSender& tx, cmd::SetMeteringMode command);

// Puts a map in order (stable by beat or bar) and drops what cannot be played: tempo points whose
// tempo is not finite and positive or whose beat is not finite, signature points with a zero
// numerator or denominator. Allocates nothing; returns how many points were dropped.
size_t sanitize_tempo_map(std::vector<model::TempoPoint>& points) noexcept;
size_t sanitize_time_signature_map(std::vector<model::TimeSigPoint>& points) noexcept;
// Off the audio thread: the command with its map in order, and a warning line when points were
// dropped.
cmd::SetTempoMap prepare_tempo_map(std::vector<model::TempoPoint> points);
cmd::SetTimeSignatureMap prepare_time_signature_map(std::vector<model::TimeSigPoint> points);
}  // namespace plix::commands
