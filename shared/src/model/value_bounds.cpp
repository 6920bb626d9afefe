/*
 * Keeps numbers that are not finite or lie out of range from staying in the project model, in two
 * ways. The read-only checks walk a record and stop at the first fault, while `bound_project`
 * edits a whole project in place, clamping what has a usable nearest value and removing what has
 * none. Both work from the same limits, and the repair of notes uses `note_fault` itself as its
 * removal test. One `Bounder` carries the caller's message list through a pass: project-wide
 * values first, then the tracks and their identities, then the master and return buses. A name is
 * bounded before the messages that quote it are built.
 */
#include "model/value_bounds.hpp"

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "model/project.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

namespace plix::model::value_bounds {

// The NaN test must come first: every comparison with NaN is false, so `std::clamp` would hand it
// back unchanged. An infinity needs no such test and lands on `lo` or `hi`. `lo` must not exceed
// `hi`, and `fallback` is returned as given, without being clamped itself.
float clamp_or(float v, float lo, float hi, float fallback) {
    if (std::isnan(v)) return fallback;
    return std::clamp(v, lo, hi);
}

// Beat positions need the double form: near 1e7 a float can only step by whole beats.
double clamp_or(double v, double lo, double hi, double fallback) {
    if (std::isnan(v)) return fallback;
    return std::clamp(v, lo, hi);
}

float bound_bpm(float bpm) { return clamp_or(bpm, kMinBpm, kMaxBpm, 120.0f); }
// A NaN gain becomes silence here, whereas the load path below gives a track's volume and trim
// unity gain instead.
float bound_gain(float gain) { return clamp_or(gain, 0.0f, kMaxGain, 0.0f); }
float bound_pan(float pan) { return clamp_or(pan, kMinPan, kMaxPan, 0.0f); }

double bound_clip_length(double beats, double fallback) {
    if (!finite(beats)) return fallback;
    // Tested before the clamp, which would otherwise raise 0 and negative lengths to the shortest
    // playable loop. So -3 gives 0, 0.001 gives 0.015625 (1/64) and 2e7 gives 1e7.
    if (beats <= 0.0) return 0.0;
    return std::clamp(beats, kMinClipBeats, kMaxBeats);
}

bool in_order(std::span<const AutomationPoint> points) {
    // Starting at minus infinity lets the first point have any finite time, negative ones
    // included. Equal times pass, and so does an empty list.
    double last = -INFINITY;
    for (const auto& p : points) {
        if (!finite(p.time_beats) || !finite(p.value) || !finite(p.curve) || p.time_beats < last) return false;
        last = p.time_beats;
    }
    return true;
}

std::string_view note_fault(const Note& n) {
    // Finiteness is settled before the range tests, because a NaN would make each of those
    // comparisons false and slip through.
    if (!finite(n.start) || !finite(n.duration) || !finite(n.timing_offset) || !finite(n.probability) ||
        !finite(n.pan) || !finite(n.pressure) || !finite(n.volume))
        return "a note value is not a finite number";
    // Start and timing offset are limited by magnitude, so a note may begin before beat 0. The
    // duration may be zero but not negative.
    if (std::fabs(n.start) > kMaxBeats || n.duration < 0.0 || n.duration > kMaxBeats ||
        std::fabs(n.timing_offset) > kMaxBeats)
        return "a note lies beyond the timeline";
    return {};
}

std::string_view segment_fault(const AutomSegment& s) {
    if (!finite(s.start_beat) || !finite(s.length_beats)) return "a segment position is not a finite number";
    if (std::fabs(s.start_beat) > kMaxBeats || std::fabs(s.length_beats) > kMaxBeats)
        return "a segment lies beyond the timeline";
    // The points are checked for finite values and order only; the timeline limit applies to the
    // segment's own position and length.
    if (!in_order(s.points)) return "an automation point is not a finite number or out of time order";
    return {};
}

std::string_view lane_fault(const AutomationLane& lane) {
    if (!finite(lane.value_min) || !finite(lane.value_max) || !finite(lane.default_value))
        return "a lane range is not a finite number";
    if (!in_order(lane.points)) return "an automation point is not a finite number or out of time order";
    // Reports the first faulty segment's text; one bad segment makes the whole lane unacceptable.
    for (const auto& s : lane.segments)
        if (auto f = segment_fault(s); !f.empty()) return f;
    return {};
}

namespace {

std::string_view cc_lanes_fault(const std::vector<MidiCCLane>& lanes) {
    for (const auto& lane : lanes) {
        // Reset for each lane, since time order holds within a lane and not across lanes.
        double last = -INFINITY;
        for (const auto& p : lane.points) {
            if (!finite(p.time_beats) || p.time_beats < last || std::fabs(p.time_beats) > kMaxBeats)
                return "a controller point is not a finite number or out of time order";
            last = p.time_beats;
        }
    }
    return {};
}

}  // namespace

// Checks the length first, then the notes, then the controller lanes, and returns the text of
// whichever fails first.
std::string_view clip_fault(const Clip& clip) {
    if (!finite(clip.length)) return "the clip length is not a finite number";
    if (clip.length > kMaxBeats) return "the clip is longer than the timeline";
    for (const auto& n : clip.notes)
        if (auto f = note_fault(n); !f.empty()) return f;
    return cc_lanes_fault(clip.cc_lanes);
}

std::string_view arrangement_clip_fault(const ArrangementClip& c) {
    const auto beyond = [](std::uint64_t v) { return v > kMaxTimelineSamples; };
    // The end of the clip must fit as well as its start. For a clip starting 10 samples before the
    // limit, a length of 10 passes and 11 is refused.
    if (beyond(c.start_time.samples) || beyond(c.length.samples) ||
        c.length.samples > kMaxTimelineSamples - std::min(c.start_time.samples, kMaxTimelineSamples) ||
        beyond(c.start_offset.samples) || beyond(c.loop_length))
        return "the clip lies beyond the timeline";
    if (!finite(c.start_time.fractional) || !finite(c.length.fractional) || !finite(c.start_offset.fractional) ||
        !finite(c.gain) || !finite(c.stretch_ratio) || !finite(c.original_bpm))
        return "a clip value is not a finite number";
    for (const auto& n : c.midi_notes)
        if (auto f = note_fault(n); !f.empty()) return f;
    for (const auto& lane : c.automation_lanes)
        if (auto f = lane_fault(lane); !f.empty()) return f;
    // Takes are arrangement clips themselves, so the check recurses, and a fault in any nested
    // take refuses the whole clip.
    for (const auto& take : c.takes)
        if (auto f = arrangement_clip_fault(take); !f.empty()) return f;
    return cc_lanes_fault(c.cc_lanes);
}

std::size_t repair_points(std::vector<AutomationPoint>& points, bool* sorted) {
    const std::size_t before = points.size();
    // Must run before the sort: a NaN time breaks the strict ordering that the comparison has to
    // provide.
    std::erase_if(points, [](const AutomationPoint& p) {
        return !finite(p.time_beats) || !finite(p.value) || !finite(p.curve);
    });
    const auto earlier = [](const AutomationPoint& a, const AutomationPoint& b) { return a.time_beats < b.time_beats; };
    const bool moved = !std::is_sorted(points.begin(), points.end(), earlier);
    // A stable sort, because two points at the same beat form a step whose direction depends on
    // their order.
    if (moved) std::stable_sort(points.begin(), points.end(), earlier);
    if (sorted) *sorted = moved;
    // Sorting leaves the size alone, so the difference counts only the dropped points. For times
    // 2, NaN, 1 the result is 1, 2 with one dropped and `sorted` set.
    return before - points.size();
}

std::string bounded_name(std::string name) {
    // NUL bytes go first, so that they do not use up the byte limit and push out visible text.
    std::erase(name, '\0');
    if (name.size() > kMaxNameBytes) name.resize(utf8::cut(name, kMaxNameBytes).size());
    return name;
}

namespace {

// Collects the lines of one load, each naming where the value was.
class Bounder {
public:
    // Keeps a reference to the list, which therefore has to outlive this object.
    explicit Bounder(std::vector<std::string>& out) : out_(out) {}

    template <class... Args>
    void say(fmt::format_string<Args...> f, Args&&... args) {
        out_.push_back("[ProjectIO] " + fmt::format(f, std::forward<Args>(args)...));
    }

    // A name goes into titles, strips and log lines: a NUL byte (which ends the text for the C
    // functions and the display server) is taken out, and a name longer than any display shows
    // is cut, so that a 20 MB name neither ends the window system's connection nor has every
    // frame measure it.
    void name(std::string& n, std::string_view where) {
        if (const auto nuls = std::erase(n, '\0'); nuls > 0)
            say("{}: removed {} NUL character(s) from the name", where, nuls);
        if (n.size() > kMaxNameBytes) {
            // Kept because the message gives both the old and the new size.
            const std::size_t was = n.size();
            n.resize(utf8::cut(n, kMaxNameBytes).size());
            say("{}: a name of {} bytes cut to its first {}", where, was, n.size());
        }
    }

    void value(float& v, float lo, float hi, float fallback, std::string_view where, std::string_view what) {
        const float bounded = clamp_or(v, lo, hi, fallback);
        // A NaN never equals anything, itself included, so it always goes on to be reported and
        // replaced. The message is written before the assignment, while `v` still holds the old
        // number.
        if (bounded == v) return;
        say("{}: {} {} is out of range, set to {}", where, what, v, bounded);
        v = bounded;
    }

    void points(std::vector<AutomationPoint>& p, std::string_view where) {
        bool sorted = false;
        // Dropping and reordering are reported separately, so one list can produce two lines.
        if (const std::size_t dropped = repair_points(p, &sorted))
            say("{}: dropped {} automation point(s) that are not finite numbers", where, dropped);
        if (sorted) say("{}: automation points put in time order", where);
    }

    void lanes(std::vector<AutomationLane>& lanes, std::string_view where) {
        for (auto& lane : lanes) {
            value(lane.value_min, -1e6f, 1e6f, 0.0f, where, "automation minimum");
            value(lane.value_max, -1e6f, 1e6f, 1.0f, where, "automation maximum");
            // The default falls back to the lane's minimum, which is why the minimum has to be
            // bounded before this line.
            value(lane.default_value, -1e6f, 1e6f, lane.value_min, where, "automation default");
            points(lane.points, where);
            const std::size_t before = lane.segments.size();
            // A segment with an unusable position is removed whole. Those that remain have their
            // points repaired below, where `segment_fault` would reject the segment.
            std::erase_if(lane.segments, [](const AutomSegment& s) {
                return !finite(s.start_beat) || !finite(s.length_beats) || std::fabs(s.start_beat) > kMaxBeats ||
                       std::fabs(s.length_beats) > kMaxBeats;
            });
            if (lane.segments.size() != before)
                say("{}: refused {} automation segment(s) beyond the timeline", where, before - lane.segments.size());
            for (auto& s : lane.segments) points(s.points, where);
        }
    }

    void notes(std::vector<Note>& notes, std::string_view where) {
        const std::size_t before = notes.size();
        // Using the same test as the read-only check keeps both in agreement: a note that survives
        // here passes `note_fault`. A NaN in the pan or volume also removes the note.
        std::erase_if(notes, [](const Note& n) { return !note_fault(n).empty(); });
        if (notes.size() != before)
            say("{}: refused {} note(s) with a time that is not a finite number or lies beyond the timeline", where,
                before - notes.size());
    }

    void cc_lanes(std::vector<MidiCCLane>& lanes, std::string_view where) {
        for (auto& lane : lanes) {
            const std::size_t before = lane.points.size();
            std::erase_if(lane.points,
                          [](const MidiCCPoint& p) { return !finite(p.time_beats) || std::fabs(p.time_beats) > kMaxBeats; });
            if (lane.points.size() != before)
                say("{}: dropped {} controller point(s) that are not finite numbers", where, before - lane.points.size());
            // Comparing is valid only now that the NaN times are gone. The stable sort keeps the
            // order of controller values that share a time.
            const auto earlier = [](const MidiCCPoint& a, const MidiCCPoint& b) { return a.time_beats < b.time_beats; };
            if (!std::is_sorted(lane.points.begin(), lane.points.end(), earlier)) {
                std::stable_sort(lane.points.begin(), lane.points.end(), earlier);
                say("{}: controller points put in time order", where);
            }
        }
    }

    // Keeps the values before the first one that is not a number: the effect keeps its own
    // defaults for the rest (a short state list changes only what it carries).
    void effects(std::vector<FxSlotData>& slots, std::string_view where) {
        for (auto& slot : slots) {
            auto bad = std::find_if(slot.values.begin(), slot.values.end(), [](float v) { return !finite(v); });
            if (bad == slot.values.end()) continue;
            // Reported before the erase, which invalidates `bad`. The index counts from 0: with
            // values 0.5, NaN, 0.3 the message names value 1 and only 0.5 is kept.
            say("{}: effect '{}' value {} is not a finite number; it and the values after it take their defaults",
                where, slot.fx_type, bad - slot.values.begin());
            slot.values.erase(bad, slot.values.end());
        }
    }

    void session_clip(Clip& clip, std::string_view where) {
        // A length that is not finite becomes 4 beats; one that is merely out of range moves to
        // the nearest limit.
        const double length = bound_clip_length(clip.length, 4.0);
        if (length != clip.length) {
            say("{}: clip '{}' length {} is out of range, set to {}", where, clip.name, clip.length, length);
            clip.length = length;
        }
        notes(clip.notes, where);
        cc_lanes(clip.cc_lanes, where);
    }

    // False when the clip must be refused.
    bool arrangement_clip(ArrangementClip& c, std::string_view where) {
        const auto beyond = [](std::uint64_t v) { return v > kMaxTimelineSamples; };
        // Decided before anything in the clip is edited, by the same limits as
        // `arrangement_clip_fault`. A position is refused and not clamped.
        if (beyond(c.start_time.samples) || beyond(c.length.samples) ||
            c.length.samples > kMaxTimelineSamples - std::min(c.start_time.samples, kMaxTimelineSamples) ||
            beyond(c.start_offset.samples) || beyond(c.loop_length)) {
            say("{}: refused arrangement clip '{}': it lies beyond the timeline", where, c.name);
            return false;
        }
        // Each fraction is the part of a sample beyond the whole count, so it must lie in [0, 1).
        // Anything else is reset to 0 and the whole sample count stays as it is.
        for (double* f : {&c.start_time.fractional, &c.length.fractional, &c.start_offset.fractional})
            if (!finite(*f) || *f < 0.0 || *f >= 1.0) *f = 0.0;
        // The length is known to be within the timeline by now, so it can serve as the limit. Each
        // fade is held to it separately: in a clip of 1000 samples, a fade of 5000 becomes 1000.
        c.fade_in_samples = std::min(c.fade_in_samples, c.length.samples);
        c.fade_out_samples = std::min(c.fade_out_samples, c.length.samples);
        value(c.gain, 0.0f, kMaxGain, 1.0f, where, "clip gain");
        value(c.stretch_ratio, 0.0f, 100.0f, 0.0f, where, "clip stretch ratio");
        value(c.original_bpm, kMinBpm, kMaxBpm, 120.0f, where, "clip source tempo");
        notes(c.midi_notes, where);
        cc_lanes(c.cc_lanes, where);
        lanes(c.automation_lanes, where);
        // Takes pass through this same method at any depth. A refused take is removed on its own
        // and the clip that holds it stays.
        std::erase_if(c.takes, [&](ArrangementClip& take) { return !arrangement_clip(take, where); });
        return true;
    }

    void track(Track& t, std::size_t index) {
        name(t.name, fmt::format("Track {}", index + 1));
        // Built after the name is bounded, since this text is repeated in the track's later
        // messages. Tracks are numbered from 1 in it.
        const std::string where = fmt::format("Track {} '{}'", index + 1, t.name);
        // Clip names are bounded ahead of the clip checks further down, whose messages quote them.
        for (auto& clip : t.clips) name(clip.name, fmt::format("{}: clip", where));
        for (auto& clip : t.arrangement.clips) name(clip.name, fmt::format("{}: arrangement clip", where));
        value(t.volume, 0.0f, kMaxGain, 1.0f, where, "volume");
        value(t.pan, kMinPan, kMaxPan, 0.0f, where, "pan");
        value(t.trim, 0.0f, kMaxGain, 1.0f, where, "trim");
        value(t.height, 10.0f, 2000.0f, 80.0f, where, "height");
        for (auto& level : t.send_levels) value(level, 0.0f, kMaxGain, 0.0f, where, "send level");
        for (auto it = t.parameters.begin(); it != t.parameters.end();) {
            if (finite(it->second)) {
                ++it;
                continue;
            }
            say("{}: instrument parameter {} is not a finite number; it keeps the instrument's value", where,
                it->first);
            // `erase` returns the next entry, so the iterator advances only on one path or the
            // other. The message above reads the key while the entry still exists.
            it = t.parameters.erase(it);
        }
        effects(t.fx_slots, where);
        for (auto& clip : t.clips) session_clip(clip, where);
        std::erase_if(t.arrangement.clips, [&](ArrangementClip& c) { return !arrangement_clip(c, where); });
        lanes(t.automation.lanes, where);
    }

private:
    std::vector<std::string>& out_;
};

}  // namespace

void bound_project(Project& p, std::vector<std::string>& messages) {
    Bounder b(messages);
    b.name(p.name, "Project");
    b.value(p.bpm, kMinBpm, kMaxBpm, 120.0f, "Project", "tempo");
    b.value(p.master_volume, 0.0f, kMaxGain, 0.8f, "Project", "master volume");
    std::size_t before = p.tempo_map.points.size();
    // A tempo that is zero, negative or not finite has no sensible nearest value, so its point is
    // dropped. A positive one is clamped below: 0.5 becomes 1 and 2000 becomes 999, while -5 never
    // gets that far.
    std::erase_if(p.tempo_map.points, [](const TempoPoint& t) { return !finite(t.beat) || !finite(t.bpm) || !(t.bpm > 0.0); });
    if (p.tempo_map.points.size() != before)
        b.say("Project: dropped {} tempo point(s) without a finite, positive tempo", before - p.tempo_map.points.size());
    for (auto& t : p.tempo_map.points) {
        // The limits are floats and the tempo a double; `std::clamp` needs all three of one type.
        const double bpm = std::clamp(t.bpm, static_cast<double>(kMinBpm), static_cast<double>(kMaxBpm));
        if (bpm != t.bpm) b.say("Project: tempo point at beat {} with tempo {} set to {}", t.beat, t.bpm, bpm);
        t.bpm = bpm;
    }
    b.value(p.groove.swing_amount, -1.0f, 1.0f, 0.0f, "Project", "swing");
    for (auto& o : p.groove.offsets) b.value(o, -4.0f, 4.0f, 0.0f, "Project", "groove offset");
    for (auto& v : p.groove.velocity_scale) b.value(v, 0.0f, 4.0f, 1.0f, "Project", "groove velocity scale");
    // The four positions share one rule: a NaN or negative beat becomes 0, and one past the
    // timeline becomes its last beat.
    for (double* v : {&p.loop_region.start_beats, &p.loop_region.end_beats, &p.punch_region.in_beats,
                      &p.punch_region.out_beats}) {
        const double bounded = clamp_or(*v, 0.0, kMaxBeats, 0.0);
        if (bounded != *v) b.say("Project: loop or punch position {} is out of range, set to {}", *v, bounded);
        *v = bounded;
    }
    for (auto& m : p.markers) m.time_beats = clamp_or(m.time_beats, 0.0, kMaxBeats, 0.0);
    // The console's loudness window and K-meter scale choose from short lists.
    auto& console = p.master_console;
    if (console.lufs_window > 2) {
        b.say("Project: loudness timeline window {} is out of range, set to 1", console.lufs_window);
        // An unknown choice goes to a fixed entry and not to the nearest one, because these
        // numbers select from a list and do not measure anything.
        console.lufs_window = 1;
    }
    if (console.k_system >= 4) {
        b.say("Project: K-meter scale {} is out of range, set to 0", console.k_system);
        console.k_system = 0;
    }
    // Runs before the identity pass, so that the names quoted there are already bounded.
    for (std::size_t t = 0; t < p.tracks.size(); ++t) b.track(p.tracks[t], t);
    // The engine and the window find a track by its identity: a second track with the same one
    // would take the first one's commands, or they its. The later one is given one of its own;
    // what names the identity keeps naming the first.
    std::unordered_map<Uuid, std::size_t> first_with;
    for (std::size_t t = 0; t < p.tracks.size(); ++t) {
        // `emplace` leaves an existing entry untouched, so `at` leads to the first track with this
        // identity, even for a third or fourth duplicate.
        auto [at, fresh] = first_with.emplace(p.tracks[t].id, t);
        if (fresh) continue;
        // Written before the loop below, whose insertions may rehash the map and invalidate `at`.
        b.say("Track {} '{}' has the same identity as track {} '{}'; it is given one of its own", t + 1,
              p.tracks[t].name, at->second + 1, p.tracks[at->second].name);
        // Repeats until the new identity is one the map does not hold yet. The successful
        // insertion also records it, so later tracks are compared against it too.
        do p.tracks[t].id = Uuid::new_v4();
        while (!first_with.emplace(p.tracks[t].id, t).second);
    }
    b.effects(p.master_fx, "Master");
    b.lanes(p.master_automation.lanes, "Master");
    for (std::size_t r = 0; r < p.return_buses.size(); ++r) {
        auto& bus = p.return_buses[r];
        b.name(bus.name, fmt::format("Return bus {}", r + 1));
        // The bus name is bounded first, as with tracks, because this text goes into the bus's
        // later messages.
        const std::string where = fmt::format("Return bus {} '{}'", r + 1, bus.name);
        b.value(bus.volume, 0.0f, kMaxGain, 1.0f, where, "volume");
        b.effects(bus.fx, where);
        b.lanes(bus.automation.lanes, where);
    }
}

std::size_t bound_project_logged(Project& project) {
    std::vector<std::string> lines;
    bound_project(project, lines);
    // The line is passed as an argument and not as the format string, since a name from the
    // project may contain braces.
    for (const auto& line : lines) log::warn("{}", line);
    return lines.size();
}

}  // namespace plix::model::value_bounds
