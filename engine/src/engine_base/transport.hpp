#pragma once
// The audio thread's transport words, and the sizes beyond which commands grow no list on the
// audio thread.

#include <cstddef>
#include <cstdint>

namespace plix::core {

struct Transport {
    uint64_t word = 0;  // handed to the session renderer
    float bpm = 120.0f;
    uint32_t session_word = 0;
};

// The most tracks a project has: the project loader refuses a project with more, the command
// processor refuses a command that would add one more, and the window adds none beyond it. Every
// per-track table of the audio thread reserves its outer list for this many tracks at start.
inline constexpr size_t max_tracks = 256;
// The return buses the mix keeps room for on the audio thread: their lists and every strip's send
// levels are reserved for this many when made, so adding one up to it moves no storage there.
inline constexpr size_t max_return_buses = 64;
// Tracks beyond this make no command grow a list on the audio thread.
inline constexpr size_t max_command_tracks = max_tracks;
// Clip slots and scenes beyond this are refused by commands that would pad lists.
inline constexpr size_t max_command_slots = 1024;
// The tables the user interface reads (launch state, clip progress, chain positions, meters)
// hold a row for every track a command can create, so that no track beyond some fixed count
// goes dark. They are allocated once with the engine's shared cells and never grow.
inline constexpr size_t published_tracks = max_command_tracks;

}  // namespace plix::core
