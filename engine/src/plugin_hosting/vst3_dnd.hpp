#pragma once
// MIDI files dropped on VST3 editor windows: the URI list a drop carries becomes file paths, each
// MIDI file among them is read with the one MIDI file reader, and its notes travel to the main
// thread over a small channel. The reading runs on "vst3-gui".

#include "model/note.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plix::vst3 {

inline constexpr size_t dropped_notes_room = 8;
// Larger dropped files are refused before they are read.
inline constexpr size_t max_dropped_file_bytes = 16u * 1024u * 1024u;

// One line of a URI list: a local path, or why it is refused.
struct DroppedPath {
    std::string path;
    bool refused = false;  // a file URI naming another host
};

// The lines of a "text/uri-list" text in order, comments and blank lines left out. Only
// "file:///..." and "file://localhost/..." URIs name local files; another authority is refused,
// never read as a relative path. Other lines are taken as paths.
std::vector<DroppedPath> dropped_paths(std::string_view uri_list);

// "%" with two hexadecimal digits becomes that byte; any other "%" stays.
std::string percent_decode(std::string_view text);

// Reads every MIDI file the list names and sends each file's notes on the channel; what cannot
// be used is logged and skipped. Returns the number of note lists sent.
size_t handle_dropped_text(std::string_view uri_list);

// The oldest note list waiting, or nothing; never waits.
std::optional<std::vector<model::Note>> take_dropped_notes();

}  // namespace plix::vst3
