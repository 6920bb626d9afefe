#pragma once
// What area_sender.cpp does with only two areas' headers in view (no command list): copies,
// holds and drops a command sender and sends records on it.

#include "commands/command_channel.hpp"

#include <cstdint>
#include <vector>

namespace plix::test {

// Sends SetTrackColor{track, 1, 2, 3}, Play and SetMasterGain{gain} on a copy of `tx`, in that
// order; what each send gave back.
std::vector<commands::SendRefusal> send_from_areas(const commands::CommandSender& tx, uint64_t track, float gain);

}  // namespace plix::test
