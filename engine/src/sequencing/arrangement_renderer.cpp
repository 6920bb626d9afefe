#include "sequencing/arrangement_renderer.hpp"

#include "model/track.hpp"
#include "sampler/sampler.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plix::sequencing::arrangement {

namespace {

using model::ArrangementClip;
using model::Track;

uint64_t clip_start(const ArrangementClip& c) { return c.start_time.samples; }
uint64_t clip_end(const ArrangementClip& c) {
    const uint64_t s = c.start_time.samples, l = c.length.samples;
    return l > UINT64_MAX - s ? UINT64_MAX : s + l;
}
bool overlaps(const ArrangementClip& c, uint64_t from, uint64_t to) { return clip_start(c) < to && from < clip_end(c); }

const model::Clip* session_clip(const Track& t, const ArrangementClip& c) {
    if (!c.source_clip_index || *c.source_clip_index >= t.clips.size()) return nullptr;
    return &t.clips[*c.source_clip_index];
}

bool track_plays(const ArrangementBlock& b, size_t i) {
    return i < b.track_count && i < b.active.size() && i < b.tracks.size() && !b.tracks[i].mute && b.active[i];
}

core::BlockEvent note(uint8_t key, uint8_t velocity, uint64_t offset, uint8_t kind = 0, uint32_t value = 0) {
    return core::BlockEvent{key, velocity, kind, static_cast<uint32_t>(offset), value};
}

// A note `on` of the buffer [w0, w1) with its end at timeline frame `end`: the note-off (of
// `kind`) in this buffer at its own frame, or a hold measured from the next buffer's start, which
// the next buffers count down before their own notes are placed. Both or neither, within the
// lists' room: a note whose end finds no room is not played.
void add_note(std::vector<core::BlockEvent>& events, std::vector<core::ActiveNote>* held, const core::BlockEvent& on,
              uint64_t end, uint64_t w0, uint64_t w1, size_t track, uint8_t kind = 0) {
    const size_t room = kind == sampler::sample_release_kind ? core::sample_hold_room : core::held_note_room;
    (void)core::add_block_note(events, held, on, end > w0 ? end - w0 : 0, w1 - w0, track, kind, room);
}

uint32_t float_bits(float f) {
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// The notes a clip plays and the period after which they repeat.
struct Material {
    const std::vector<model::Note>* notes = nullptr;
    uint64_t period = 0;
    uint64_t passes = 1;
};

Material material(const Track& t, const ArrangementClip& c, const SongClock& clock) {
    Material m;
    const uint64_t length = c.length.samples;
    if (c.loop_length == 0) {
        if (c.midi_notes.empty()) return m;
        return {&c.midi_notes, length, 1};
    }
    if (const auto* sc = session_clip(t, c); sc && !sc->notes.empty()) {
        // The period is a length in beats, taken at the tempo in force where the clip starts.
        const double origin = clock.beat_at(static_cast<double>(clip_start(c)));
        const double period = clock.sample_at(origin + sc->length_beats()) - static_cast<double>(clip_start(c));
        m.notes = &sc->notes;
        m.period = std::max<uint64_t>(1, to_samples(period));
        m.passes = (length + m.period - 1) / m.period;
        return m;
    }
    if (c.midi_notes.empty()) return m;
    const double origin = clock.beat_at(static_cast<double>(clip_start(c)) - static_cast<double>(c.start_offset.samples));
    const double start = static_cast<double>(clip_start(c)) - static_cast<double>(c.start_offset.samples);
    const bool inside = std::all_of(c.midi_notes.begin(), c.midi_notes.end(), [&](const model::Note& n) {
        return clock.sample_at(origin + n.start) - start < static_cast<double>(c.loop_length);
    });
    m.notes = &c.midi_notes;
    if (inside) {
        m.period = c.loop_length;
        m.passes = (length + m.period - 1) / m.period;
    } else {
        m.period = length;
    }
    return m;
}

void clip_notes(ArrangementBlock& b, size_t i, const ArrangementClip& c) {
    const auto& clock = b.clock;
    const Material m = material(b.tracks[i], c, clock);
    if (!m.notes || m.period == 0 || i >= b.lists.events.size()) return;
    auto& events = b.lists.events[i];
    auto* held = i < b.lists.held_notes.size() ? &b.lists.held_notes[i] : nullptr;
    const uint64_t w0 = clock.start, w1 = clock.end();
    const uint64_t end = clip_end(c);
    // Only the passes that can meet this buffer are walked: the first is the one under its start
    // (one earlier for a note held over), the last the one under its end; a one-sample loop on a
    // long clip costs the buffer its own length, not the clip's.
    const uint64_t cs = clip_start(c);
    uint64_t k = w0 > cs ? (w0 - cs) / m.period : 0;
    if (k > 0) --k;
    for (; k < m.passes; ++k) {
        const uint64_t S = cs + k * m.period;
        if (S >= w1 || S < cs) break;  // past the buffer, or past the largest position
        const uint64_t E = std::min(S + m.period, end);
        if (!(S < w1 && w0 < E)) continue;
        const uint64_t lag = S <= w0 ? w0 - S : 0;
        // Source position 0 of this pass on the timeline; notes are placed through the tempo map.
        const double origin_sample = static_cast<double>(S) - static_cast<double>(c.start_offset.samples);
        const double origin = clock.beat_at(origin_sample);
        for (const auto& n : *m.notes) {
            const double on = clock.sample_at(origin + n.start);
            const double off = clock.sample_at(origin + n.start + n.duration);
            if (on < static_cast<double>(S) || !(off > static_cast<double>(S))) continue;
            const uint64_t T = to_samples(on);
            if (T >= end) continue;  // notes beyond the clip's end never play
            // At least one frame long: a note-off at its note-on's frame would be ordered first.
            const uint64_t note_end = std::max(std::min(to_samples(off), end), T + 1);
            if (T >= w0 && T < w1)
                add_note(events, held, note(n.key, n.velocity, T - w0), note_end, w0, w1, i);
            else if (T < w0 && note_end > w0 && !b.continuing && lag < note_catch_frames)
                add_note(events, held, note(n.key, n.velocity, 0), note_end, w0, w1, i);
        }
    }
}

uint8_t cc_value(const model::MidiCCLane& lane, double beat) {
    const auto& p = lane.points;
    if (beat <= p.front().time_beats) return p.front().value;
    if (beat >= p.back().time_beats) return p.back().value;
    auto it = std::upper_bound(p.begin(), p.end(), beat,
                               [](double b, const model::MidiCCPoint& q) { return b < q.time_beats; });
    if (it == p.begin()) return p.front().value;  // a point time that is not a number
    if (it == p.end()) return p.back().value;
    const auto& a = *(it - 1);
    const auto& z = *it;
    if (lane.interpolation == model::CcInterpolation::Step || z.time_beats - a.time_beats <= 0.0) return a.value;
    const double f = (beat - a.time_beats) / (z.time_beats - a.time_beats);
    const double v = std::round(a.value + (static_cast<double>(z.value) - a.value) * f);
    return static_cast<uint8_t>(std::clamp(v, 0.0, 127.0));
}

void clip_cc_lanes(ArrangementBlock& b, size_t j, const ArrangementClip& c) {
    auto& lists = b.lists.cc_events;
    while (lists.size() <= j) {
        lists.emplace_back();
        lists.back().reserve(cc_event_room);
    }
    auto& out = lists[j];
    const auto& clock = b.clock;
    const uint64_t Q = c.loop_length ? c.loop_length : c.length.samples;
    const double origin_sample = static_cast<double>(clip_start(c)) - static_cast<double>(c.start_offset.samples);
    const double origin = clock.beat_at(origin_sample);
    const uint64_t from = std::max(clock.start, clip_start(c));
    const uint64_t to = std::min(clock.end(), clip_end(c));
    if (from >= to) return;
    // The lanes' values at song frame `s`, placed at buffer frame `at`, within the list's room
    // only: the audio thread never grows it.
    auto values = [&](uint64_t s, uint64_t at) {
        uint64_t r = s - clip_start(c) + c.start_offset.samples;
        if (Q != 0) r %= Q;
        const double beat = clock.beat_at(origin_sample + static_cast<double>(r)) - origin;
        for (const auto& lane : c.cc_lanes) {
            if (!lane.enabled || lane.points.empty() || out.size() == out.capacity()) continue;
            const double bb = lane.loop_beats > 1e-9 ? std::fmod(beat, lane.loop_beats) : beat;
            out.push_back({lane.cc_number, cc_value(lane, bb), static_cast<uint32_t>(at - clock.start)});
        }
    };
    // A value at the clip's start and at every step of a grid counted from the song's start, so
    // that the values and their frames are those of every other buffer size. A buffer that starts
    // between two steps first gives the value in force there again.
    values(std::max(clip_start(c), from - from % cc_lane_step), from);
    for (uint64_t s = from - from % cc_lane_step + cc_lane_step; s < to; s += cc_lane_step) values(s, s);
}

bool has_event(const std::vector<core::BlockEvent>& events, uint8_t key, uint8_t kind) {
    return std::any_of(events.begin(), events.end(),
                       [&](const core::BlockEvent& e) { return e.key == key && e.velocity == 0 && e.kind == kind; });
}
bool ends_key(const std::vector<core::BlockEvent>& events, uint8_t key) {
    return std::any_of(events.begin(), events.end(),
                       [&](const core::BlockEvent& e) { return e.key == key && e.velocity == 0; });
}
bool holds(const std::vector<core::ActiveNote>* list, uint8_t key) {
    return list && std::any_of(list->begin(), list->end(), [&](const core::ActiveNote& n) { return n.key == key; });
}

void sampler_clip(ArrangementBlock& b, size_t i, const ArrangementClip& c) {
    const Track& t = b.tracks[i];
    const auto* sc = session_clip(t, c);
    const uint32_t source = sc && sc->sampler.source_id != 0 ? sc->sampler.source_id : c.source_id;
    const auto& clock = b.clock;
    const uint64_t w0 = clock.start, w1 = clock.end();
    if (source == 0 || !overlaps(c, w0, w1) || i >= b.lists.events.size()) return;
    auto& events = b.lists.events[i];
    auto* held = i < b.lists.held_notes.size() ? &b.lists.held_notes[i] : nullptr;
    auto* holds_list = i < b.lists.sample_holds.size() ? &b.lists.sample_holds[i] : nullptr;
    if (!c.midi_notes.empty()) {
        const double origin = clock.beat_at(static_cast<double>(clip_start(c)));
        for (const auto& n : c.midi_notes) {
            const uint64_t on = to_samples(clock.sample_at(origin + n.start));
            const uint64_t end = std::max(to_samples(clock.sample_at(origin + n.start + n.duration)), on + 1);
            if (on >= w0 && on < w1)
                add_note(events, held, note(n.key, n.velocity, on - w0), end, w0, w1, i);
            else if (on < w0 && end > w0 && !holds(held, n.key) && !ends_key(events, n.key))
                add_note(events, held, note(n.key, n.velocity, 0), end, w0, w1, i);
        }
        return;
    }
    if (!c.warp_markers.empty()) return;  // the warped clip player plays it
    const model::SamplerData* settings = sc ? &sc->sampler : (t.sampler ? &*t.sampler : nullptr);
    if (!settings || settings->trigger_mode == model::TriggerMode::Midi) return;
    const uint8_t key = settings->root_note;
    const uint64_t start = clip_start(c), end = std::max(clip_end(c), start + 1);
    if (start >= w0 && start < w1) {
        add_note(events, holds_list,
                 note(key, 100, start - w0, sampler::sample_trigger_kind, float_bits(static_cast<float>(c.start_offset.samples))),
                 end, w0, w1, i, sampler::sample_release_kind);
    } else if (start < w0) {
        if (has_event(events, key, sampler::sample_release_kind) || holds(holds_list, key)) return;
        add_note(events, holds_list,
                 note(key, 100, 0, sampler::sample_trigger_kind, float_bits(static_cast<float>(c.start_offset.samples + (w0 - start)))),
                 end, w0, w1, i, sampler::sample_release_kind);
    }
}

}  // namespace

bool is_sampler_track(const Track& t) { return t.sampler && t.sampler->source_id != 0; }

void release_held_samples(ArrangementBlock& b) {
    const size_t frames = b.clock.frames;
    for (size_t t = 0; t < b.lists.sample_holds.size() && t < b.track_count; ++t) {
        auto& list = b.lists.sample_holds[t];
        size_t keep = 0;
        for (size_t k = 0; k < list.size(); ++k) {
            auto n = list[k];
            if (n.frames_remaining < frames) {
                if (t < b.lists.events.size())
                    (void)core::add_block_event(b.lists.events[t], note(n.key, 0, n.frames_remaining, sampler::sample_release_kind), t);
            } else {
                n.frames_remaining -= frames;
                list[keep++] = n;
            }
        }
        list.resize(keep);
    }
}

void render_midi_clips(ArrangementBlock& b) {
    const uint64_t w0 = b.clock.start, w1 = b.clock.end();
    for (size_t i = 0; i < b.tracks.size(); ++i) {
        if (!track_plays(b, i)) continue;
        const auto& clips = b.tracks[i].arrangement.clips;
        const ClipRange r = clips_to_visit(b.under, clips, i);
        for (size_t k = 0; k < r.count; ++k) {
            const auto& c = clips[r[k]];
            if (!c.muted && c.source_id == 0 && overlaps(c, w0, w1)) clip_notes(b, i, c);
        }
    }
    for (size_t j = 0; j < b.tracks.size() && j < b.track_count; ++j) {
        if (b.tracks[j].mute) continue;
        const auto& clips = b.tracks[j].arrangement.clips;
        const ClipRange r = clips_to_visit(b.under, clips, j);
        for (size_t k = 0; k < r.count; ++k) {
            const auto& c = clips[r[k]];
            if (!c.muted && c.source_id == 0 && !c.cc_lanes.empty() && overlaps(c, w0, w1)) clip_cc_lanes(b, j, c);
        }
    }
}

void render_notes(ArrangementBlock& b) {
    for (size_t i = 0; i < b.tracks.size(); ++i) {
        if (!track_plays(b, i) || !is_sampler_track(b.tracks[i])) continue;
        const auto& clips = b.tracks[i].arrangement.clips;
        const ClipRange r = clips_to_visit(b.under, clips, i);
        for (size_t k = 0; k < r.count; ++k)
            if (!clips[r[k]].muted) sampler_clip(b, i, clips[r[k]]);
    }
}

void mark_midi_tracks(const ArrangementBlock& b, std::span<uint8_t> flags) {
    std::fill(flags.begin(), flags.end(), uint8_t{0});
    const uint64_t w0 = b.clock.start, w1 = b.clock.end();
    for (size_t i = 0; i < b.tracks.size() && i < flags.size(); ++i) {
        if (!track_plays(b, i)) continue;
        const Track& t = b.tracks[i];
        const ClipRange r = clips_to_visit(b.under, t.arrangement.clips, i);
        for (size_t k = 0; k < r.count; ++k) {
            const auto& c = t.arrangement.clips[r[k]];
            if (c.muted || c.source_id != 0 || !overlaps(c, w0, w1)) continue;
            const auto* sc = session_clip(t, c);
            if (!c.midi_notes.empty() || (c.loop_length != 0 && sc && !sc->notes.empty())) {
                flags[i] = 1;
                break;
            }
        }
    }
}

}  // namespace plix::sequencing::arrangement

namespace plix::sequencing {

void ClipsUnderBlock::reserve(size_t tracks, size_t clips) {
    tracks_.assign(tracks, Found{});
    indices_.clear();
    indices_.reserve(clips);
    found_ = 0;
}

void ClipsUnderBlock::find(const std::vector<model::Track>& tracks, uint64_t from, uint64_t to) {
    const uint64_t end = to > from ? to : from + 1;
    indices_.clear();
    found_ = std::min(tracks.size(), tracks_.size());
    from_ = from;
    end_ = end;
    first_end_ = UINT64_MAX;
    next_start_ = UINT64_MAX;
    for (size_t i = 0; i < found_; ++i) {
        const auto& clips = tracks[i].arrangement.clips;
        Found& f = tracks_[i];
        f.data = clips.data();
        f.size = clips.size();
        f.first = static_cast<uint32_t>(indices_.size());
        f.listed = clips.size() <= UINT32_MAX;
        for (size_t k = 0; k < clips.size() && f.listed; ++k) {
            if (!arrangement::overlaps(clips[k], from, end)) {
                const uint64_t start = arrangement::clip_start(clips[k]);
                if (start >= end) next_start_ = std::min(next_start_, start);
                continue;
            }
            first_end_ = std::min(first_end_, arrangement::clip_end(clips[k]));
            // Never grown here: a track that does not fit is visited whole.
            if (indices_.size() == indices_.capacity()) {
                indices_.resize(f.first);
                f.listed = false;
                break;
            }
            indices_.push_back(static_cast<uint32_t>(k));
        }
        f.count = static_cast<uint32_t>(indices_.size() - f.first);
    }
}

bool ClipsUnderBlock::still_holds(uint64_t from, uint64_t to) const {
    // A clip found reaches in while the block starts before its end; one that ended by the last
    // block's start stays out; one after the last block comes in once the block reaches it.
    const uint64_t end = to > from ? to : from + 1;
    return from >= from_ && end >= end_ && from < first_end_ && end <= next_start_;
}

ClipRange ClipsUnderBlock::of(const std::vector<model::ArrangementClip>& clips, size_t track) const {
    if (track < found_) {
        const Found& f = tracks_[track];
        if (f.listed && f.data == clips.data() && f.size == clips.size()) return {indices_.data() + f.first, f.count};
    }
    return {nullptr, clips.size()};
}

ClipRange clips_to_visit(const ClipsUnderBlock* under, const std::vector<model::ArrangementClip>& clips, size_t track) {
    return under ? under->of(clips, track) : ClipRange{nullptr, clips.size()};
}

}  // namespace plix::sequencing
