/*
 * Works out clip lengths, cuts arrangement clips and lays out the bar and beat grid. Range
 * clearing and the prepare functions all cut through ArrangementClip::split_at, which shortens the
 * clip it is called on and returns the rest, or changes nothing and returns none. The prepare
 * functions work on copies, so the list they are given stays as it was. Arrangement positions are
 * in samples but notes are in beats, so cutting notes needs the sample rate and the tempo. Both
 * grid functions run the same walk_grid and differ in how they take its ticks.
 */
#include "model/clip_time.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/cc_render.hpp"
#include "model/clip.hpp"

namespace plix::model {

// ---------------------------------------------------------------------------------------------
// Clip length

double Clip::length_beats() const noexcept {
    // The mode alone decides, whatever use_sequencer says; a value outside the enum ends at the
    // last return.
    switch (sequencer_mode) {
        case SequencerMode::PianoRoll:
            return length;
        case SequencerMode::StepSequencer:
            return static_cast<double>(step_sequencer.cycle_length_steps()) *
                   step_length_beats(step_sequencer.step_resolution);
        case SequencerMode::Euclidean: {
            // The longest channel counts, not a common multiple: 16 and 12 steps of a quarter beat
            // give 4 beats, not 12.
            double longest = 0.0;
            for (const auto& ch : euclidean_sequencer.channels) {
                double len = static_cast<double>(ch.steps) * step_length_beats(ch.step_resolution);
                if (len > longest) longest = len;  // a NaN product is ignored
            }
            if (longest > 0.0) return longest;
            return 16.0 * step_length_beats(euclidean_sequencer.step_resolution);
        }
        case SequencerMode::DrumMachine: {
            double longest = 0.0;
            for (const auto& pad : drum_rack.pads) {
                double len = static_cast<double>(pad.seq.cycle_length_steps()) *
                             step_length_beats(pad.seq.step_resolution);
                if (len > longest) longest = len;
            }
            return longest > 0.0 ? longest : length;
        }
    }
    return length;
}

void ensure_clip_state_entries(Clip& clip) {
    // Both kinds are prepared whatever the current mode, so a later change of mode does not meet a
    // sequencer without its states.
    clip.step_sequencer.ensure_state_entries();
    for (auto& pad : clip.drum_rack.pads) pad.seq.ensure_state_entries();
}

// ---------------------------------------------------------------------------------------------
// Arrangement edits

bool ArrangementClip::operator==(const ArrangementClip&) const noexcept(false) = default;

namespace {

// Dividing notes needs a usable beat length; without one every note would compare false
// against the split point and be dropped, so such a split is refused.
bool can_divide_notes(const ArrangementClip& c, float sample_rate, float bpm) {
    // These clips are cut in samples alone, so the tempo does not matter to them.
    if (c.source_id != 0 || c.midi_notes.empty()) return true;
    // Samples per beat: 48000 Hz at 120 bpm gives 24000. A bpm of 0 gives infinity or NaN and is
    // refused, as is a negative one.
    const double spb = static_cast<double>(sample_rate) * 60.0 / static_cast<double>(bpm);
    return std::isfinite(spb) && spb > 0.0;
}

}  // namespace

std::optional<ArrangementClip> ArrangementClip::split_at(std::uint64_t p, float sample_rate, float bpm) {
    const std::uint64_t s = start_time.samples;
    const std::uint64_t n = length.samples;
    if (p <= s || p - s >= n) return std::nullopt;  // p - s >= n: p at or past the end, no overflow
    // Both refusals come before any member is changed.
    if (!can_divide_notes(*this, sample_rate, bpm)) return std::nullopt;
    const std::uint64_t a = p - s;

    std::vector<Note> left_notes;
    std::vector<Note> right_notes;
    std::uint64_t right_offset = 0;
    if (source_id == 0 && !midi_notes.empty()) {
        const double spb = static_cast<double>(sample_rate) * 60.0 / static_cast<double>(bpm);
        // In beats, o is the split point and t the start offset; d is then a note's start counted
        // from the clip's left edge.
        const double o = static_cast<double>(a) / spb;
        const double t = static_cast<double>(start_offset.samples) / spb;
        for (const Note& note : midi_notes) {
            const double d = note.start - t;
            const double e = note.duration;
            if (d < o) {
                if (d + e <= o) {
                    left_notes.push_back(note);
                } else {
                    // The note crosses the split and is cut in two. With the split at beat 2, a
                    // note at 1.5 lasting 1 beat leaves 0.5 on the left and 0.5 at the start of
                    // the right part.
                    Note l = note;
                    l.duration = o - d;
                    left_notes.push_back(l);
                    Note r = note;
                    r.start = 0.0;
                    r.duration = e - (o - d);
                    right_notes.push_back(r);
                }
            } else if (d + e > o) {
                Note r = note;
                // The new start already takes in the old offset, which is why right_offset stays 0
                // on this branch.
                r.start = d - o;
                right_notes.push_back(r);
            }
            // else: a note of no length at or after the split is dropped
        }
    } else {
        // An audio clip, or no notes: the left part keeps them all.
        left_notes = std::move(midi_notes);
        // The content is not rewritten here, so the right part has to begin reading where the left
        // part stops.
        right_offset = start_offset.samples + a;
    }

    // Everything else of the right part is a deep copy (takes, CC and automation lanes included).
    midi_notes.clear();
    // The notes were emptied first so that this copy does not duplicate them; each part gets its
    // own list further down.
    ArrangementClip right = *this;
    right.start_time.samples = p;
    // s + n may wrap, but the subtraction wraps back and leaves n - a. A clip at 1000 of length
    // 500 split at 1200 gives lengths 200 and 300.
    right.length.samples = s + n - p;
    right.start_offset.samples = right_offset;
    // The cut itself gets no fade: the left part keeps the fade-in and the right part the
    // fade-out.
    right.fade_in_samples = 0;
    right.loop_length = 0;
    right.selected = false;
    right.is_slice = true;
    right.midi_notes = std::move(right_notes);
    right.name = name + " (R)";

    length.samples = a;
    fade_out_samples = 0;
    loop_length = 0;
    is_slice = true;
    midi_notes = std::move(left_notes);
    return right;
}

bool TrackArrangement::clear_range(std::vector<ArrangementClip>& clips, std::uint64_t start,
                                   std::uint64_t end, float sample_rate, float bpm) {
    if (start >= end) return false;
    std::vector<ArrangementClip> kept;
    kept.reserve(clips.size() + 1);
    bool any = false;
    for (ArrangementClip& clip : clips) {
        const std::uint64_t s = clip.start_time.samples;
        const std::uint64_t n = clip.length.samples;
        // Overlap test written so that s + n cannot overflow.
        const bool before = n <= start && s <= start - n;
        if (before || s >= end) {
            kept.push_back(std::move(clip));
            continue;
        }
        any = true;
        // s < end holds here, so end - s cannot wrap; it is below n when the clip runs past the
        // end.
        const bool needs_split = s < start || end - s < n;
        if (needs_split && !can_divide_notes(clip, sample_rate, bpm)) {
            kept.push_back(std::move(clip));  // cannot be cut: kept whole rather than losing notes
            continue;
        }
        ArrangementClip rest = std::move(clip);
        // Clearing 200 to 300 in a clip from 100 to 500 keeps 100 to 200 here and 300 to 500 from
        // the split at end.
        if (s < start) {
            auto right = rest.split_at(start, sample_rate, bpm);
            kept.push_back(std::move(rest));
            if (!right) continue;  // cannot happen: start lies strictly inside
            rest = std::move(*right);
        }
        if (auto after = rest.split_at(end, sample_rate, bpm)) kept.push_back(std::move(*after));
        // the piece inside the range is dropped
    }
    clips = std::move(kept);
    return any;
}

PreparedClipList prepare_split(const std::vector<ArrangementClip>& clips, std::size_t index,
                               std::uint64_t position, float sample_rate, float bpm) {
    PreparedClipList out;
    out.source_size = clips.size();
    if (index >= clips.size()) return out;
    // Splitting one copied clip first finds a refusal before the whole list is copied.
    ArrangementClip left = clips[index];
    auto right = left.split_at(position, sample_rate, bpm);
    if (!right) return out;
    out.clips.reserve(clips.size() + 1);
    out.clips = clips;
    out.clips[index] = std::move(left);
    out.clips.push_back(std::move(*right));
    out.changed = true;
    return out;
}

PreparedClipList prepare_clear_range(const std::vector<ArrangementClip>& clips, std::uint64_t start,
                                     std::uint64_t end, float sample_rate, float bpm) {
    PreparedClipList out;
    out.source_size = clips.size();
    out.clips = clips;
    out.changed = TrackArrangement::clear_range(out.clips, start, end, sample_rate, bpm);
    // An unchanged result carries no clips, and swap_in ignores it.
    if (!out.changed) out.clips.clear();
    return out;
}

// ---------------------------------------------------------------------------------------------
// Bar and beat grid

namespace {

// The highest number that fits the 32-bit bar of a GridTick.
constexpr double kMaxBar = 4294967295.0;

template <class Emit>
void walk_grid(std::span<const TimeSigPoint> map, std::uint8_t numerator, std::uint8_t denominator,
               double start, double end, Emit&& emit) {
    // Also rejects NaN; an unbounded range would never end.
    if (!(start < end) || !std::isfinite(end)) return;

    if (map.empty()) {
        if (numerator == 0 || denominator == 0) return;
        const double beat_len = 4.0 / denominator;
        const double bar_len = beat_len * numerator;
        // Jumps to the bar that holds start. In 7/8 a beat is 0.5 and a bar 3.5, so a start of 8
        // gives bar 2 at beat 7, whose first two ticks are passed over.
        double first = std::floor(start / bar_len);
        // Clamped at both ends before the cast, because converting a double outside the integer's
        // range is undefined; a negative start begins at bar 0.
        if (!(first > 0.0)) first = 0.0;
        if (first > kMaxBar) first = kMaxBar;
        std::uint64_t bar = static_cast<std::uint64_t>(first);
        double bar_start = static_cast<double>(bar) * bar_len;
        for (; bar <= static_cast<std::uint64_t>(kMaxBar); ++bar, bar_start += bar_len) {
            for (std::uint32_t i = 0; i < numerator; ++i) {
                const double t = bar_start + i * beat_len;
                if (t >= end) return;
                if (t >= start) emit(GridTick{t, static_cast<std::uint32_t>(bar), i == 0, i});
            }
        }
        return;
    }

    // The beat and the bar where the current map entry begins, summed over the entries before it.
    // With 4/4 at bar 0 and 3/4 at bar 2, the second entry begins at beat 8 and bar 3 at beat 11.
    double seg_start = 0.0;
    std::uint64_t bar_count = 0;
    for (std::size_t k = 0; k < map.size(); ++k) {
        const TimeSigPoint& pt = map[k];
        std::uint64_t bars;
        if (k + 1 < map.size()) {
            const std::uint32_t next = map[k + 1].bar;
            // An entry followed by a lower bar number covers no bars, where a plain subtraction
            // would wrap to a huge count.
            bars = next >= pt.bar ? next - pt.bar : 0;
        } else {
            bars = 4294967295u - pt.bar;
        }
        if (pt.denominator == 0) return;  // an endless bar: nothing after it
        const double bar_len = 4.0 / pt.denominator * pt.numerator;
        // Bars with a numerator of 0 have no length and no ticks, so looping over them would come
        // no nearer to end; they still count in bar_count.
        if (pt.numerator != 0) {
            for (std::uint64_t j = 0; j < bars; ++j) {
                // Multiplied out rather than summed, so rounding errors do not build up over many
                // bars.
                const double bar_start = seg_start + static_cast<double>(j) * bar_len;
                if (bar_start >= end) return;
                for (std::uint32_t l = 0; l < pt.numerator; ++l) {
                    const double t = bar_start + l * bar_len / pt.numerator;
                    if (t >= end) return;
                    if (t >= start)
                        emit(GridTick{t, static_cast<std::uint32_t>(bar_count + j), l == 0, l});
                }
            }
        }
        bar_count += bars;
        seg_start += static_cast<double>(bars) * bar_len;
    }
}

}  // namespace

std::vector<GridTick> grid_ticks_in_range(std::span<const TimeSigPoint> map, std::uint8_t numerator,
                                          std::uint8_t denominator, double start, double end) {
    std::vector<GridTick> out;
    walk_grid(map, numerator, denominator, start, end, [&](const GridTick& t) { out.push_back(t); });
    return out;
}

std::size_t grid_ticks_into(std::span<const TimeSigPoint> map, std::uint8_t numerator,
                            std::uint8_t denominator, double start, double end,
                            std::span<GridTick> out) noexcept {
    std::size_t count = 0;
    walk_grid(map, numerator, denominator, start, end, [&](const GridTick& t) {
        // Counting goes on past a full buffer, so a result above out.size() tells the caller how
        // much room is needed.
        if (count < out.size()) out[count] = t;
        ++count;
    });
    return count;
}

}  // namespace plix::model
