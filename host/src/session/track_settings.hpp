#pragma once
// The gear button of a launcher column and its track settings menu (instrument, routing, group
// bus, freeze, duplicate, delete, colour), with the routing submenu: audio input from another
// track's main or auxiliary outputs, MIDI out, and audio output to the master or a group bus.
// Choices that would make a track's audio feed itself are never offered.

#include "base/uuid.hpp"
#include "model/track.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plix::app {
struct SessionContext;
}

namespace plix::session::mixer {

// One track as the routing menu offers it.
struct RoutingSourceEntry {
    std::string name;
    Uuid id;
    bool is_group = false;
    std::uint64_t aux_output_count = 0;
};
std::vector<RoutingSourceEntry> routing_sources(const app::SessionContext& app);

struct AudioInputChoice {
    std::string label;  // "Own Plugin", "{} / Main", "{} / Aux {}"
    model::TrackAudioSource source;
    std::string hover;  // what the entry's hover text says it receives
};
// Own Plugin, then Main and Aux 1..N of every other non-group track whose audio would not come
// back round to this one.
std::vector<AudioInputChoice> audio_input_choices(const app::SessionContext& app, std::size_t track);
struct AudioOutputChoice {
    std::string label;
    std::optional<Uuid> target;  // none: the master
};
// Master, then every group bus but this track and those that would feed back into it.
std::vector<AudioOutputChoice> audio_output_choices(const app::SessionContext& app, std::size_t track);
// The channel field shows 1..16; the record keeps 0..15.
std::uint8_t midi_channel_from_field(int shown);

// Sets or clears "Group / Bus track" as one step of the history; clearing also lets go of the
// tracks that named it.
void set_track_is_group(app::SessionContext& app, std::size_t track, bool is_group);

void routing_menu(app::SessionContext& app, std::size_t track);
void track_settings_menu(app::SessionContext& app, std::size_t track);
// The gear button, with the routing dot, that opens the menu.
void track_settings_button(app::SessionContext& app, std::size_t track, float width);
// The row of two equal buttons: the track's stop button (learnable) and the gear.
void track_settings_row(app::SessionContext& app, std::size_t track, float width);

}  // namespace plix::session::mixer
