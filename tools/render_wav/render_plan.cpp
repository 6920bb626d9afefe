/*
 * Functions without shared state turn argument text into Options, places in the song into seconds,
 * and seconds into frames. A place given as frames, seconds or beats is parsed into a Position,
 * brought to seconds through the tempo map, and from there to whole frames of an output rate, so
 * that it keeps its time at each rate. Sample counts stored in a project take a shorter way: they
 * are multiplied by the ratio of the two rates, in place. Refused input comes back as a failed
 * Result that carries the message for the user.
 */
#include "render_plan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace plix::render_wav {

namespace {

constexpr std::array<std::uint32_t, 8> kRates = {22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};

// Both the usage text and the refusal of --rate take their list from here, so a rate added to
// kRates shows up in both.
std::string rate_list() {
    std::string out;
    for (auto r : kRates) out += (out.empty() ? "" : ", ") + std::to_string(r);
    return out;
}

// The whole text has to be one finite number: "2.5x" stops early, an empty text fails at once, and
// "inf" and "nan", which from_chars reads, are turned away by isfinite.
std::optional<double> number(std::string_view text) {
    double v = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Reads a signed, wide type so that callers can range-check what was typed: "-2" arrives as -2.
// "2.5" stops at the point, and a number too large for long long reports an error; both give none.
std::optional<long long> integer(std::string_view text) {
    long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// The last character picks the unit, and without a suffix the number counts project frames. "4
// bars" ends in s, so it is tried as seconds and refused because "4 bar" is no number; a lone "s"
// leaves no digits and is refused too.
Result<Position> position(std::string_view flag, std::string_view text) {
    Position p;
    std::string_view digits = text;
    if (!digits.empty() && (digits.back() == 's' || digits.back() == 'b')) {
        p.unit = digits.back() == 's' ? Position::Unit::Seconds : Position::Unit::Beats;
        digits.remove_suffix(1);
    }
    const auto v = number(digits);
    if (!v || *v < 0.0)
        return fail(fmt::format("{} {}: give sample frames at {} Hz (N), seconds (Ns) or beats (Nb), not below 0",
                                flag, text, project_rate));
    p.value = *v;
    return p;
}

// Rounds down, so 100 at a ratio of 0.91875 (48000 to 44100 Hz) gives 91. The limits are tested
// before the cast, because converting a double outside the range of the integer is undefined.
std::uint64_t scaled(std::uint64_t count, double ratio) {
    const double v = std::floor(static_cast<double>(count) * ratio);
    if (!(v > 0.0)) return 0;
    return v >= 18446744073709551616.0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(v);
}

void scale(model::Timestamp& t, double ratio) {
    // The total is taken before samples is overwritten, since the new fraction is measured against
    // it: 100 samples become 91.875, stored as 91 and 0.875.
    const double total = (static_cast<double>(t.samples) + t.fractional) * ratio;
    t.samples = scaled(t.samples, ratio);
    t.fractional = std::max(0.0, total - static_cast<double>(t.samples));
    if (t.fractional >= 1.0) t.fractional = 0.0;
}

void scale(model::ArrangementClip& c, double ratio) {
    scale(c.start_time, ratio);
    scale(c.length, ratio);
    scale(c.start_offset, ratio);
    c.fade_in_samples = scaled(c.fade_in_samples, ratio);
    c.fade_out_samples = scaled(c.fade_out_samples, ratio);
    c.loop_length = scaled(c.loop_length, ratio);
    c.loop_crossfade_samples = scaled(c.loop_crossfade_samples, ratio);
    // Only the sample side of a marker depends on the rate; the rest of the marker is left as it
    // was.
    for (auto& m : c.warp_markers) m.source_sample = scaled(m.source_sample, ratio);
    // Takes are clips themselves, so the same function scales them, with their fades, loops and
    // any takes of their own.
    for (auto& take : c.takes) scale(take, ratio);
}

}  // namespace

std::string usage(std::string_view program) {
    return fmt::format(
        "usage: {} PROJECT OUT.wav [--bits 16|24|32] [--dither 0-4] [--start POS] [--end POS]\n"
        "       [--preroll POS] [--lufs TARGET] [--ceiling DB] [--rate HZ] [--threads N]\n"
        "Renders the project's arrangement to a stereo WAV file (default: 24-bit, TPDF dither, 48000 Hz).\n"
        "POS is N sample frames at {} Hz (the rate of the project's positions), Ns seconds or Nb beats.\n"
        "Without --end the render runs on past the last clip until the sound has stayed below {} dBFS\n"
        "for {} s (at most {} s), to the next whole second.\n"
        "--dither: 0 none, 1 TPDF, 2 to 4 noise-shaped (Pow-r 1 to 3). --lufs, --ceiling: -100 to 0.\n"
        "--rate: {}.\n"
        "--threads: the threads the render keeps busy, its own included, 1 to {} (default: as many as the\n"
        "processors it may run on); the file is the same whatever the count.",
        program, project_rate, quiet_dbfs, quiet_hold_seconds, max_tail_seconds, rate_list(), max_threads);
}

// Arguments that do not begin with two dashes are files, in order, project first. An option given
// twice keeps its last value, and the first error found ends the parse.
Result<Options> parse_options(std::span<const std::string_view> args) {
    Options o;
    std::vector<std::string_view> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view flag = args[i];
        if (flag.size() < 2 || flag.substr(0, 2) != "--") {
            files.push_back(flag);
            continue;
        }
        static constexpr std::array<std::string_view, 9> known = {"--bits",    "--dither", "--start",
                                                                  "--end",     "--preroll", "--lufs",
                                                                  "--ceiling", "--rate",    "--threads"};
        // Names are checked before values, so a misspelled option in last place is called unknown
        // and not short of a value. It also ensures that the last branch below sees only --start,
        // --end or --preroll.
        if (std::find(known.begin(), known.end(), flag) == known.end())
            return fail(fmt::format("unknown option {}; the options are --bits, --dither, --start, --end, --preroll, "
                                    "--lufs, --ceiling, --rate and --threads",
                                    flag));
        if (i + 1 >= args.size()) return fail(fmt::format("{} needs a value", flag));
        // The next argument is the value whatever it looks like, so "--start -1s" reaches the
        // range check with its minus sign.
        const std::string_view v = args[++i];
        if (flag == "--bits") {
            const auto b = integer(v);
            if (!b || (*b != 16 && *b != 24 && *b != 32))
                return fail(fmt::format("unsupported --bits {}: the accepted values are 16, 24 and 32 (float)", v));
            o.bits = static_cast<int>(*b);
        } else if (flag == "--dither") {
            const auto d = integer(v);
            if (!d || *d < 0 || *d > 4)
                return fail(fmt::format("unsupported --dither {}: the accepted values are 0 (none), 1 (TPDF), "
                                        "2, 3 and 4 (Pow-r 1 to 3)",
                                        v));
            o.dither = static_cast<int>(*d);
        } else if (flag == "--rate") {
            // The comparison is made in long long and the cast follows it, so a huge number cannot
            // wrap round to an accepted rate.
            const auto r = integer(v);
            if (!r || std::find(kRates.begin(), kRates.end(), *r) == kRates.end())
                return fail(fmt::format("unsupported --rate {}: the accepted values are {}", v, rate_list()));
            o.rate = static_cast<std::uint32_t>(*r);
        } else if (flag == "--threads") {
            const auto n = integer(v);
            if (!n || *n < 1 || *n > max_threads)
                return fail(fmt::format("unsupported --threads {}: the accepted values are whole numbers from 1 to {}",
                                        v, max_threads));
            o.threads = static_cast<unsigned>(*n);
        } else if (flag == "--lufs" || flag == "--ceiling") {
            // A NaN never gets this far, as number refuses it, so the two comparisons cover the
            // whole range.
            const auto x = number(v);
            if (!x || *x > 0.0 || *x < -100.0)
                return fail(fmt::format("unsupported {} {}: the accepted values are numbers from -100 to 0", flag, v));
            (flag == "--lufs" ? o.lufs : o.ceiling) = static_cast<float>(*x);
        } else {
            auto p = position(flag, v);
            if (!p) return std::move(p).take_error();
            if (flag == "--start") o.start = *p;
            else if (flag == "--end") o.end = *p;
            else o.preroll = *p;
        }
    }
    // Files are counted after all options have been read, so a bad option is reported ahead of a
    // missing file.
    if (files.size() != 2)
        return fail(files.size() < 2 ? "a project file and an output file are needed"
                                     : fmt::format("one project and one output file, not {} files", files.size()));
    o.project = std::string(files[0]);
    o.output = std::string(files[1]);
    return o;
}

// Frames and seconds ignore the tempo. Beats are summed span by span: with 120 BPM from beat 0 and
// 60 BPM from beat 4, beat 8 lies at 4 * 60 / 120 + 4 * 60 / 60 = 6 s.
double to_seconds(const Position& p, const model::Project& project) {
    switch (p.unit) {
        case Position::Unit::Frames: return p.value / project_rate;
        case Position::Unit::Seconds: return p.value;
        case Position::Unit::Beats: break;
    }
    const double bpm = project.bpm > 0.0f ? project.bpm : 120.0;
    double previous = 0.0, tempo = bpm, seconds = 0.0;
    for (const auto& point : project.tempo_map.points) {
        // Stopping here relies on points in ascending order of beat. A point exactly at the
        // position changes nothing before it.
        if (point.beat >= p.value) break;
        // The span up to this point is added at the old tempo, so this has to come before the
        // tempo changes.
        if (point.beat > previous) seconds += (point.beat - previous) * 60.0 / tempo;
        previous = point.beat;
        // A tempo of zero or less is passed over and the previous one goes on, which keeps the
        // divisor above zero.
        if (point.bpm > 0.0) tempo = point.bpm;
    }
    if (p.value > previous) seconds += (p.value - previous) * 60.0 / tempo;
    return seconds;
}

std::uint64_t to_frames(double seconds, std::uint32_t rate) {
    double v = seconds * rate;
    // A whole frame count that went through seconds comes back as itself, not one short.
    if (const double whole = std::nearbyint(v); std::fabs(v - whole) < 1e-6) v = whole;
    if (!(v > 0.0)) return 0;
    return v >= 18446744073709551616.0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(v);
}

// Ends are compared in whole samples at the project's rate, so this is to be asked before
// positions are rescaled. An empty arrangement gives none, which differs from clips that end at 0.
std::optional<std::uint64_t> arrangement_end(const model::Project& project) {
    std::optional<std::uint64_t> last;
    for (const auto& t : project.tracks)
        for (const auto& c : t.arrangement.clips)
            last = std::max(last.value_or(0), c.start_time.samples + c.length.samples);
    return last;
}

std::size_t launcher_clip_count(const model::Project& project) {
    std::size_t n = 0;
    for (const auto& t : project.tracks)
        for (const auto& c : t.clips)
            if (c.has_content()) ++n;
    return n;
}

// Works in place and keeps no mark that it ran, so a second call would scale again: use it once on
// each copy. At the project's own rate it returns early and leaves every value untouched,
// fractions included.
void rescale_positions(model::Project& project, std::uint32_t rate) {
    if (rate == project_rate) return;
    const double ratio = static_cast<double>(rate) / project_rate;
    for (auto& t : project.tracks) {
        t.arrangement.auto_crossfade_samples = scaled(t.arrangement.auto_crossfade_samples, ratio);
        for (auto& c : t.arrangement.clips) scale(c, ratio);
    }
}

}  // namespace plix::render_wav
