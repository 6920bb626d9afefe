#pragma once
// The routing picker of a modulator card: the filter row and the list of every parameter the
// modulator can drive, grouped by what owns it (recently captured parameters, the track's volume
// and pan, the instrument, the track's, the master's and the return buses' effects, the MIDI
// effects). A click on an entry routes the modulator there.

#include "base/uuid.hpp"
#include "commands/areas/modulation_rack.hpp"
#include "commands/command_channel.hpp"
#include "device_chain/mod_routing.hpp"
#include "model/modulation.hpp"

#include <string>
#include <vector>

namespace plix::device_chain {

struct RoutingTargetInputs {
    commands::RackLocation owner;  // kind 0 a track's rack, 1 a return bus's, 2 the master's
    std::vector<model::LiveModRouting>& routings;
    Uuid modulator;
    const RoutingNames& names;
    commands::CommandSender& tx;
    std::string filter;  // lower-cased; empty lists everything
};

// The search field; the text is the caller's.
void routing_filter_row(std::string& search);
// True when an entry added a routing this frame.
bool routing_target_list(RoutingTargetInputs& in);

// The picker window's content: the search row (its text kept per modulator for the whole run) and
// the list in a scroll area at most `height` high; true when an entry added a routing.
bool mod_routing_picker_body(model::LiveModulator& modulator, const commands::RackLocation& rack,
                             const RoutingNames& names, commands::CommandSender& tx, float height);

}  // namespace plix::device_chain
