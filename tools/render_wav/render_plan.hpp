#pragma once
// What plix_render_wav decides before and after it renders: its command line, where the render
// starts and ends in time, the project's sample positions at the output rate, and where the
// sound of a rendered master has died away.

#include "base/result.hpp"
#include "model/project.hpp"
#include "render/song_end.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace plix::render_wav {

// A project file places its clips by sample positions at the rate the workstation runs at.
inline constexpr std::uint32_t project_rate = 48000;
// The most threads --threads accepts.
inline constexpr unsigned max_threads = 256;
// After the last clip the render goes on until the sound has died away (song_end.hpp).
using song_end::max_tail_seconds;
using song_end::quiet_dbfs;
using song_end::quiet_hold_seconds;

// A place in the song: "N" sample frames at the project's rate, "Ns" seconds or "Nb" beats.
struct Position {
    enum class Unit { Frames, Seconds, Beats };
    double value = 0.0;
    Unit unit = Unit::Frames;
};

struct Options {
    std::string project;
    std::string output;
    std::uint32_t rate = 48000;
    int bits = 24;
    int dither = 1;
    std::optional<Position> start, end;
    Position preroll;
    std::optional<float> lufs, ceiling;
    // The threads the render keeps busy, its own included (0: as many as the processors it may
    // run on).
    unsigned threads = 0;
};

// The arguments after the program's name; an error names the option and what it accepts.
Result<Options> parse_options(std::span<const std::string_view> args);
std::string usage(std::string_view program);

// A position in seconds, beats along the tempo map (each span at the tempo of its first point).
double to_seconds(const Position& p, const model::Project& project);
// Seconds at `rate` as whole frames, truncated (a count within a millionth of a frame of a whole
// one is that one); 0 below zero, saturating above.
std::uint64_t to_frames(double seconds, std::uint32_t rate);

// The end of the last arrangement clip in project frames; none when the arrangement is empty.
std::optional<std::uint64_t> arrangement_end(const model::Project& project);
// Clips with something to play (notes, a sequencer pattern, audio) in the clip launcher's slots.
std::size_t launcher_clip_count(const model::Project& project);

// Moves every arrangement position (clips, their takes, offsets, fades, loops and warp markers)
// from the project's rate to `rate`, so that the song keeps its timing in seconds.
void rescale_positions(model::Project& project, std::uint32_t rate);

using song_end::heard_frames;
using song_end::quiet_end;

}  // namespace plix::render_wav
