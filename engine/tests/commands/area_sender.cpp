// Sees the mixer's and the transport's records and the channel ends, never the whole command
// list: sending one area's records must compile so.
#include "area_sender.hpp"

#include "commands/areas/mixer.hpp"
#include "commands/areas/transport.hpp"

namespace plix::test {

std::vector<commands::SendRefusal> send_from_areas(const commands::CommandSender& tx, uint64_t track, float gain) {
    namespace cmd = commands::cmd;
    commands::CommandSender copy = tx;
    std::vector<commands::SendRefusal> out;
    out.push_back(copy.try_send(cmd::SetTrackColor{track, 1, 2, 3}));
    out.push_back(copy.try_send(cmd::Play{}));
    const cmd::SetMasterGain kept{gain};
    out.push_back(copy.try_send(kept));
    return out;
}

}  // namespace plix::test
