/*
 * Collects what the audio thread writes into per-track rings while a recording runs, and turns it
 * into arrangement clips when the recording stops. The loop in `run` owns a `RecorderState`, which
 * it changes through the messages it hands to `Handler` and through `poll_rings`, which empties
 * the rings into per-track lists. A stop message leads to `finalise`, which cuts each track's
 * material at its markers and builds audio takes backed by pool assets, or MIDI takes made of
 * notes. MIDI notes go through pairing, cleaning, limiting to their pass and folding of repeated
 * passes, in that order, since each step relies on the one before. Lists are indexed by track and
 * may differ in length, so readers check the index first.
 */
#include "recorder/recorder.hpp"
#include "rt/thread.hpp"

#include "base/log.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

namespace plix::recorder {

namespace {

constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();
// These three tolerances are measured in beats, the unit of note starts and durations here, not in
// fractions of a bar.
constexpr double kSixtyFourth = 1.0 / 64.0;
constexpr double kThirtySecond = 1.0 / 32.0;
constexpr double kEighth = 1.0 / 8.0;

// Beats-to-samples products and other real values as a sample count: negative and not-a-number
// give 0, values beyond the range the maximum.
uint64_t saturating_u64(double v) {
    // The test is written as a negation so that not-a-number, for which every comparison is false,
    // also gives 0.
    if (!(v > 0.0)) return 0;
    // The literal is 2 to the power 64. Casting a double that large to a 64-bit integer is
    // undefined, so the bound must come before the cast.
    if (v >= 18446744073709551616.0) return kMaxU64;
    return static_cast<uint64_t>(v);
}

// The sum is checked by subtraction beforehand, because an unsigned addition that overflows wraps
// silently to a small position.
uint64_t add_sat(uint64_t a, uint64_t b) { return b > kMaxU64 - a ? kMaxU64 : a + b; }
uint64_t mul_sat(uint64_t a, uint64_t b) { return (a != 0 && b > kMaxU64 / a) ? kMaxU64 : a * b; }
// Rounds up without forming `a + b - 1`, which could overflow: 10 over 4 gives 2 plus 1 for the
// remainder, so 3. `b` must not be 0; the caller passes at least 1.
uint64_t ceil_div(uint64_t a, uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// `fmod` keeps the sign of `x`, so a start before the origin needs the correction: -0.25 in a loop
// of 4 becomes 3.75.
double positive_mod(double x, double m) {
    double r = std::fmod(x, m);
    if (r < 0.0) r += m;
    return r;
}

// Grows a list until `track` is a valid index and never shortens it; the new places get the
// element type's empty value.
template <class List>
void extend(List& list, std::size_t track) {
    if (list.size() <= track) list.resize(track + 1);
}
void extend(std::vector<LoopInfo>& list, std::size_t track) {
    if (list.size() <= track) list.resize(track + 1, LoopInfo{});
}

// A track beyond the end of the list counts as not set, so callers need not extend the flags
// before reading them.
bool flag_at(const std::vector<bool>& list, std::size_t t) { return t < list.size() && list[t]; }

// Moves everything the ring holds onto `out`.
template <class T>
void drain_into(rt::RingConsumer<T>& ring, std::vector<T>& out) {
    // The producer may go on writing meanwhile, so the amount is read once; what arrives later
    // waits for the next poll. The second resize trims the places that the pop did not fill, which
    // would otherwise stay in the take as zero values.
    const std::size_t available = ring.available();
    if (available == 0) return;
    const std::size_t old = out.size();
    out.resize(old + available);
    const std::size_t got = ring.pop_some(out.data() + old, available);
    out.resize(old + got);
}

// Advances the ring past what it holds now without keeping it.
template <class T>
void discard(rt::RingConsumer<T>& ring) {
    std::array<T, 1024> scratch;
    // Only the amount present at entry is dropped, so a producer that keeps writing cannot hold
    // the thread in this loop.
    std::size_t left = ring.available();
    while (left > 0) {
        const std::size_t got = ring.pop_some(scratch.data(), std::min(left, scratch.size()));
        if (got == 0) break;
        left -= got;
    }
}

// The settings audio and MIDI takes have in common. Callers still set the name, position, length,
// source and clip type.
model::ArrangementClip make_take() {
    auto clip = model::ArrangementClip::make_default();
    clip.warp_mode = model::WarpMode::Repitch;
    clip.stretch = false;
    clip.stretch_ratio = 1.0f;
    clip.original_bpm = 120.0f;
    clip.fade_curve = model::FadeCurve::Linear;
    clip.gain = 1.0f;
    clip.loop_crossfade_samples = 512;
    clip.dry = true;
    return clip;
}

std::optional<uint64_t> slot_index(const std::optional<std::size_t>& slot) {
    if (!slot) return std::nullopt;
    return static_cast<uint64_t>(*slot);
}

// Every note ends no later than the end of the pass it starts in.
void limit_to_pass(std::vector<model::Note>& notes, double loop_beats) {
    if (!(loop_beats > 0.0)) return;
    for (auto& n : notes) {
        // The room is the distance to the next pass boundary. With a loop of 4 beats, a note at
        // 3.5 has (0 + 1) * 4 - 3.5 = 0.5 beats left, so a duration of 2 becomes 0.5. The floor of
        // 0.001 keeps rounding from producing a zero or negative length.
        const double room = std::max((std::floor(n.start / loop_beats) + 1.0) * loop_beats - n.start, 0.001);
        const double limited = std::min(n.duration, room);
        if (!std::isnan(limited)) n.duration = limited;
    }
}

// One track's view of the recording. The spans point into lists that `finalise` holds, so this
// must not outlive its build step.
struct TrackInput {
    std::size_t track = 0;
    std::span<const RecordMarker> markers;
    std::span<const core::RecordedEvent> events;
    uint64_t start = 0;  // absolute sample of the recording start
    float spb = 0.0f;
};

void audio_take(const TrackInput& in, std::vector<float> buffer, uint64_t from, uint64_t to,
                std::optional<std::size_t> slot, bool capture_notes, float sample_rate, assets::AudioPool& pool,
                core::RecordedTakes& takes) {
    // Samples are interleaved stereo, so an odd count means half a frame at the end, which is
    // dropped to keep left and right paired.
    if (buffer.size() % 2 != 0) buffer.pop_back();
    const uint64_t frames = buffer.size() / 2;
    if (frames == 0) return;
    const uint32_t id = pool.next_id;
    const uint32_t asset = pool.create_stereo_asset(std::move(buffer), fmt::format("[Recorded {}]", id), sample_rate);
    auto clip = make_take();
    clip.name = fmt::format("Recorded_{}", asset);
    clip.start_time.samples = from;
    clip.length.samples = frames;
    clip.source_id = asset;
    clip.source_clip_index = slot_index(slot);
    clip.clip_type = model::ArrangementClipType::Audio;
    // `from` is both the start of the window and the origin, so the notes' beats count from the
    // beginning of this clip and not of the whole recording.
    if (capture_notes && !in.events.empty()) clip.midi_notes = notes_from_events(in.events, from, to, from, in.spb);
    takes.emplace_back(static_cast<uint64_t>(in.track), std::move(clip));
}

// Returns whether an asset was made.
bool audio_takes(const TrackInput& in, const std::vector<float>& samples, bool capture_notes, float sample_rate,
                 assets::AudioPool& pool, core::RecordedTakes& takes) {
    const std::size_t n = samples.size();
    if (n == 0) return false;
    const uint64_t frames = n / 2;
    const std::size_t before = takes.size();
    const auto segments = segments_from_markers(in.markers, in.start, frames);
    // No segments means there were no markers or none of them spans any time. The whole recording
    // then becomes a single take without a slot.
    if (segments.empty()) {
        audio_take(in, samples, in.start, add_sat(in.start, frames), std::nullopt, capture_notes, sample_rate, pool,
                   takes);
        return takes.size() > before;
    }
    for (const auto& seg : segments) {
        // Segments are in frames while `samples` holds two values per frame. Frames 100 to 250
        // become indices 200 to 500. A segment that begins past the recorded audio is skipped, and
        // one that only ends past it is cut to what exists.
        if (seg.start >= seg.end || mul_sat(seg.start, 2) >= n) continue;
        const std::size_t lo = static_cast<std::size_t>(seg.start * 2);
        const std::size_t hi = static_cast<std::size_t>(std::min<uint64_t>(n, mul_sat(seg.end, 2)));
        std::vector<float> buffer(samples.begin() + static_cast<std::ptrdiff_t>(lo),
                                  samples.begin() + static_cast<std::ptrdiff_t>(hi));
        audio_take(in, std::move(buffer), add_sat(in.start, seg.start), add_sat(in.start, seg.end), seg.slot,
                   capture_notes, sample_rate, pool, takes);
    }
    log::info("[Recorder] Audio Track {}: {} segments from {} markers", in.track, segments.size(),
              in.markers.size());
    return takes.size() > before;
}

// Builds the MIDI takes of a track: one for the whole recording when there are no markers,
// otherwise one per segment that still has notes after cleaning. It touches no asset pool, so its
// clips have source id 0.
void midi_takes(const TrackInput& in, const LoopInfo& loop, const core::SessionSnapshot& clips,
                core::RecordedTakes& takes) {
    if (in.events.empty()) return;
    const double l0 = loop.loop_beats;
    const uint64_t loop_samples = saturating_u64(l0 * static_cast<double>(in.spb));
    // At least one sample, because the pass length is a divisor below and a loop of 0 beats would
    // make it 0.
    const uint64_t pass_samples = std::max<uint64_t>(loop_samples, 1);
    int64_t last = in.events.front().time;
    for (const auto& e : in.events) last = std::max(last, e.time);
    const double span_samples = static_cast<double>(last) - static_cast<double>(in.start);
    // Counts the passes needed to reach the last event, rounded up. At 24000 samples per beat a
    // loop of 4 beats is 96000 samples; a last event 200000 samples after the start gives 2.08, so
    // 3 passes and a total of 288000. Events before the start make the span negative, which
    // saturates to 0 and is lifted to 1.
    const uint64_t passes = std::max<uint64_t>(saturating_u64(std::ceil(span_samples / static_cast<double>(pass_samples))), 1);
    const uint64_t total = mul_sat(pass_samples, passes);

    if (in.markers.empty()) {
        auto notes = notes_from_events(in.events, in.start, add_sat(in.start, total), in.start, in.spb);
        notes = clean_notes(std::move(notes), l0);
        if (notes.empty()) return;
        // Limiting comes before folding because folding compares durations, and a note held across
        // the boundary would otherwise differ from its counterpart in another pass.
        limit_to_pass(notes, l0);
        auto folded = fold_loop_passes(notes, passes, l0);
        auto clip = make_take();
        clip.name = fmt::format("MIDI Recorded_{}", in.track);
        // Without a session slot the notes were played against the timeline: the take goes where
        // the recording began, as an audio take of the same pass does.
        clip.start_time.samples = in.start;
        clip.length.samples = total;
        // A folded take keeps the notes of one pass and repeats them through its loop length. An
        // unfolded one keeps the notes of all passes, and a loop length of 0 says that nothing
        // repeats.
        clip.loop_length = folded ? loop_samples : 0;
        clip.midi_notes = folded ? std::move(*folded) : std::move(notes);
        clip.clip_type = model::ArrangementClipType::Midi;
        clip.source_id = 0;
        takes.emplace_back(static_cast<uint64_t>(in.track), std::move(clip));
        return;
    }

    const auto segments = segments_from_markers(in.markers, in.start, total);
    for (const auto& seg : segments) {
        const core::RecordedClipInfo* info = nullptr;
        if (seg.slot) {
            auto it = clips.find(core::SlotKey{in.track, *seg.slot});
            if (it != clips.end()) info = &it->second;
        }
        // A segment played into a known session clip uses that clip's loop length; without a clip,
        // or with a length of practically zero, the track's own loop applies.
        const double l = (info && info->loop_length_beats > 1e-6) ? info->loop_length_beats : l0;
        const uint64_t from = add_sat(in.start, seg.start);
        auto notes = notes_from_events(in.events, from, add_sat(in.start, seg.end), from, in.spb);
        notes = clean_notes(std::move(notes), l);
        if (notes.empty()) continue;
        limit_to_pass(notes, l);
        const uint64_t j = std::max<uint64_t>(saturating_u64(l * static_cast<double>(in.spb)), 1);
        // The segment is rounded up to whole passes. With `j` at 48000 samples, a segment of
        // 120000 gives 3 passes, and the clip becomes 144000 samples long.
        const uint64_t k = std::max<uint64_t>(ceil_div(seg.end - seg.start, j), 1);
        auto folded = fold_loop_passes(notes, k, l);
        auto clip = make_take();
        clip.name = (info && !info->name.empty()) ? info->name : fmt::format("MIDI Recorded_{}", in.track);
        clip.start_time.samples = from;
        clip.length.samples = mul_sat(j, k);
        clip.loop_length = folded ? j : 0;
        clip.midi_notes = folded ? std::move(*folded) : std::move(notes);
        // Only the notes are new in a take recorded over a session clip; the controller and
        // automation lanes are carried over from it.
        if (info) {
            clip.cc_lanes = info->cc_lanes;
            clip.automation_lanes = info->automation_lanes;
        }
        clip.source_clip_index = slot_index(seg.slot);
        clip.clip_type = model::ArrangementClipType::Midi;
        clip.source_id = 0;
        takes.emplace_back(static_cast<uint64_t>(in.track), std::move(clip));
    }
    log::info("[Recorder] MIDI Track {}: {} segments from {} markers", in.track, segments.size(), in.markers.size());
}

// The visitor behind `handle`, with one overload per message. It runs on the thread that calls
// `handle`, so the state it changes needs no lock here.
struct Handler {
    RecorderState& s;

    void operator()(core::recorder::Start& m) {
        m.session.end();
        s.recording = true;
        // Markers belong to one recording. Left in place, old ones would cut the new material at
        // positions from the previous take.
        for (auto& m : s.markers) m.clear();
        log::info("[Recorder] Started");
    }
    void operator()(core::recorder::Stop& stop) {
        // The session material is copied here, off the audio thread, while the track list is lent.
        if (stop.build) stop.session.read([&](const std::vector<model::Track>& tracks) { stop.clips = stop.build(tracks); });
        // The loan ends before `finalise`, so building the takes, which can be long work, does not
        // hold the track list. From here on only the copy in `stop.clips` may be used.
        stop.session.end();
        auto takes = finalise(s, stop.clips, stop.start_sample, stop.bpm);
        // A gone asker loses the takes; the published pool keeps the assets.
        (void)stop.reply.send(std::move(takes));
    }
    void operator()(core::recorder::SetAudioConsumer& m) {
        // Lists only grow: cutting a longer one would lose what later tracks already hold.
        if (m.track >= s.audio_consumers.size()) {
            extend(s.audio_consumers, m.track);
            extend(s.audio_samples, m.track);
            extend(s.records_midi, m.track);
            extend(s.capture_notes, m.track);
            extend(s.loop_info, m.track);
        }
        s.audio_consumers[m.track] = std::move(m.consumer);
    }
    void operator()(core::recorder::SetMidiConsumer& m) {
        if (m.track >= s.midi_consumers.size()) {
            extend(s.midi_consumers, m.track);
            extend(s.midi_events, m.track);
            extend(s.records_midi, m.track);
            extend(s.capture_notes, m.track);
            extend(s.loop_info, m.track);
        }
        s.midi_consumers[m.track] = std::move(m.consumer);
    }
    // Drops only the rings. The lists keep their length, so other tracks keep their indices, and
    // material already collected from this track can still become a take.
    void operator()(core::recorder::RemoveTrack& m) {
        if (m.track < s.audio_consumers.size()) s.audio_consumers[m.track].reset();
        if (m.track < s.midi_consumers.size()) s.midi_consumers[m.track].reset();
    }
    void operator()(core::recorder::SetRecordsMidi& m) {
        extend(s.records_midi, m.track);
        s.records_midi[m.track] = m.value;
        log::debug("[Recorder] Track {} set to {}", m.track, m.value ? "MIDI" : "Audio");
    }
    void operator()(core::recorder::SetCaptureNotes& m) {
        extend(s.capture_notes, m.track);
        s.capture_notes[m.track] = m.value;
    }
    void operator()(core::recorder::SetLoop& m) {
        extend(s.loop_info, m.track);
        double loop = m.loop_beats;
        if (m.slot && m.lengthen)
            m.session.read([&](const std::vector<model::Track>& tracks) { loop = m.lengthen(tracks, m.track, *m.slot, loop); });
        s.loop_info[m.track] = LoopInfo{m.phase_beats, loop};
    }
    void operator()(core::recorder::Marker& m) {
        // Markers are stored in order of arrival, which `segments_from_markers` takes as order in
        // time. Outside a recording they have nothing to divide and are dropped.
        if (!s.recording) return;
        extend(s.markers, m.track);
        s.markers[m.track].push_back(RecordMarker{m.slot, m.position});
    }
    // Empties the collected audio, which `finalise` leaves in place; MIDI events and markers are
    // already cleared there.
    void operator()(core::recorder::ClearBuffers&) {
        for (auto& l : s.audio_samples) l.clear();
        for (auto& l : s.midi_events) l.clear();
        for (auto& l : s.markers) l.clear();
    }
};

}  // namespace

RecorderState RecorderState::make(rt::Receiver<core::RecorderMessage> rx, std::shared_ptr<assets::SharedAudioPool> pool,
                                  float sample_rate) {
    RecorderState s;
    s.rx = std::move(rx);
    s.pool = std::move(pool);
    s.sample_rate = sample_rate;
    s.audio_consumers.reserve(kInitialTracks);
    s.midi_consumers.reserve(kInitialTracks);
    s.audio_samples.reserve(kInitialTracks);
    s.midi_events.reserve(kInitialTracks);
    s.records_midi.reserve(kInitialTracks);
    s.markers.reserve(kInitialTracks);
    s.capture_notes.reserve(kInitialTracks);
    s.loop_info.reserve(kInitialTracks);
    return s;
}

void handle(RecorderState& state, core::RecorderMessage message) { std::visit(Handler{state}, message); }

// Empties every connected ring on each call. Outside a recording the contents are thrown away, so
// that old samples neither fill the ring nor open the next take.
void poll_rings(RecorderState& s) {
    for (std::size_t t = 0; t < s.audio_consumers.size(); ++t) {
        auto& ring = s.audio_consumers[t];
        if (!ring || !*ring) continue;
        if (s.recording) {
            extend(s.audio_samples, t);
            drain_into(*ring, s.audio_samples[t]);
        } else {
            discard(*ring);
        }
    }
    for (std::size_t t = 0; t < s.midi_consumers.size(); ++t) {
        auto& ring = s.midi_consumers[t];
        if (!ring || !*ring) continue;
        if (s.recording) {
            extend(s.midi_events, t);
            drain_into(*ring, s.midi_events[t]);
        } else {
            discard(*ring);
        }
    }
}

// Ends the recording and returns its takes. The last poll must come before `recording` is cleared,
// because afterwards `poll_rings` would discard the tail of the take.
core::RecordedTakes finalise(RecorderState& s, const core::SessionSnapshot& clips, uint64_t start_sample, float bpm) {
    // What the audio thread wrote up to now still belongs to the take (discarded when not recording).
    poll_rings(s);
    s.recording = false;

    auto midi_events = std::move(s.midi_events);
    auto markers = std::move(s.markers);
    // Samples per beat: 48000 * 60 / 120 gives 24000.
    const float spb = s.sample_rate * 60.0f / bpm;
    core::RecordedTakes takes;

    auto build = [&](assets::AudioPool& pool) {
        bool created = false;
        const std::size_t tracks = std::max(s.audio_samples.size(), midi_events.size());
        for (std::size_t t = 0; t < tracks; ++t) {
            TrackInput in;
            in.track = t;
            if (t < markers.size()) in.markers = markers[t];
            if (t < midi_events.size()) in.events = midi_events[t];
            in.start = start_sample;
            in.spb = spb;
            // The track's mode at the time of stopping decides which material counts. For an audio
            // track, events matter only as captured notes inside the audio clip.
            if (flag_at(s.records_midi, t)) {
                midi_takes(in, t < s.loop_info.size() ? s.loop_info[t] : LoopInfo{}, clips, takes);
            } else if (t < s.audio_samples.size()) {
                // `|=` calls the function for every track; a short-circuiting `||` would skip all
                // tracks after the first that made an asset.
                created |= audio_takes(in, s.audio_samples[t], flag_at(s.capture_notes, t), s.sample_rate, pool,
                                       takes);
            }
        }
        return created;
    };

    // The build collects takes as a side effect, so a recording of MIDI alone still returns its
    // takes although the update reports failure and leaves the pool as it was.
    if (s.pool) {
        (void)s.pool->update([&](assets::AudioPool& pool) -> Status {
            if (build(pool)) return {};
            return fail("no recorded audio");  // nothing new: keep the current snapshot
        });
    } else {
        auto scratch = assets::AudioPool::make_default();
        build(scratch);
    }

    // The lists go back emptied but not shortened, so each track keeps its place and its allocated
    // memory for the next recording.
    for (auto& l : midi_events) l.clear();
    for (auto& l : markers) l.clear();
    s.midi_events = std::move(midi_events);
    s.markers = std::move(markers);
    return takes;
}

// Turns markers into half-open ranges of frames counted from `start`, each running to the next
// marker and the last to `total`. With start 1000, total 500 and markers at 1100 and 1300, the
// ranges are 0 to 100 without a slot, 100 to 300 and 300 to 500. Only the last range is bound by
// `total`.
std::vector<RecordSegment> segments_from_markers(std::span<const RecordMarker> markers, uint64_t start,
                                                 uint64_t total) {
    std::vector<RecordSegment> out;
    if (markers.empty()) return out;
    // A marker set before the recording began counts from its first frame; plain unsigned
    // subtraction would wrap.
    auto rel = [start](uint64_t position) { return position > start ? position - start : 0; };
    if (markers.front().position > start) out.push_back(RecordSegment{0, markers.front().position - start, std::nullopt});
    for (std::size_t k = 0; k < markers.size(); ++k) {
        const uint64_t s = rel(markers[k].position);
        const uint64_t e = k + 1 < markers.size() ? rel(markers[k + 1].position) : total;
        // Empty ranges are left out, so of several markers at one position the last one wins.
        if (s < e) out.push_back(RecordSegment{s, e, markers[k].slot});
    }
    return out;
}

// Pairs key presses and releases inside the window from `from` up to but not including `to`, and
// returns notes in beats from `origin`. Notes come in the order of their presses.
std::vector<model::Note> notes_from_events(std::span<const core::RecordedEvent> events, uint64_t from, uint64_t to,
                                           uint64_t origin, float samples_per_beat) {
    auto inside = [&](const core::RecordedEvent& e) {
        // The sign is tested before the cast, which would turn a negative time into a huge
        // position.
        return e.time >= 0 && static_cast<uint64_t>(e.time) >= from && static_cast<uint64_t>(e.time) < to;
    };
    const double spb = samples_per_beat;
    auto beat = [&](uint64_t time) {
        return time >= origin ? static_cast<double>(time - origin) / spb : -static_cast<double>(origin - time) / spb;
    };
    // Some material has no releases at all. This is asked once for the whole window, since it
    // decides how far an unreleased note may be trusted to last.
    const bool has_off = std::any_of(events.begin(), events.end(),
                                     [&](const core::RecordedEvent& e) { return inside(e) && e.velocity == 0; });

    std::vector<model::Note> notes;
    // Holds the index of the sounding note for each key, or -1. An index stays valid when `notes`
    // grows, where a pointer would not.
    std::array<std::ptrdiff_t, 256> pending;
    pending.fill(-1);
    auto finish = [&](std::ptrdiff_t index, double end, bool capped) {
        auto& n = notes[static_cast<std::size_t>(index)];
        double d = std::max(end - n.start, 0.01);
        // Only notes ended by a repeated press or the window's end are capped. A key pressed at
        // beats 1 and 3 gives a first note of 0.25 beats when the window has no release, and of 2
        // beats when it has one.
        if (capped && !has_off) d = std::min(d, 0.25);
        n.duration = d;
    };
    for (const auto& e : events) {
        if (!inside(e)) continue;
        const double at = beat(static_cast<uint64_t>(e.time));
        auto& slot = pending[e.key];
        if (e.velocity > 0) {
            if (slot >= 0) finish(slot, at, true);
            auto n = model::Note::make_default();
            n.start = at;
            n.key = e.key;
            n.velocity = e.velocity;
            notes.push_back(n);
            slot = static_cast<std::ptrdiff_t>(notes.size() - 1);
        } else if (slot >= 0) {
            finish(slot, at, false);
            slot = -1;
        }
    }
    // Keys still held when the window closes end with it.
    const double end = beat(to);
    for (auto index : pending)
        if (index >= 0) finish(index, end, true);

    for (auto& n : notes) {
        n.probability = 1.0;
        n.timing_offset = 0.0;
        n.pan = 0.0f;
        n.pressure = 0.0f;
        n.volume = 1.0f;
        n.velocity_deviation = 0;
        n.pitch_offset = 0;
        n.release_velocity = 64;
        n.condition = model::NoteCondition::make_default();
    }
    return notes;
}

std::vector<model::Note> clean_notes(std::vector<model::Note> notes, double loop_beats) {
    if (!(loop_beats > 0.1)) return notes;
    std::erase_if(notes, [&](const model::Note& n) {
        // Drops a note in the last 1/64 beat before a loop boundary, where it would sound almost
        // together with the loop's start. In a loop of 4, a note at 3.99 has 0.01 left and goes,
        // while one at exactly 4.0 has a remainder of 0, is 4 away from the next boundary and
        // stays.
        return loop_beats - positive_mod(n.start, loop_beats) <= kSixtyFourth;
    });
    // Sorting by key first puts repeats of the same key side by side, so comparing with the last
    // kept note is enough to find doubles.
    std::stable_sort(notes.begin(), notes.end(), [](const model::Note& a, const model::Note& b) {
        return a.key != b.key ? a.key < b.key : a.start < b.start;
    });
    std::vector<model::Note> kept;
    kept.reserve(notes.size());
    for (auto& n : notes) {
        // The distance is taken to the last kept note, not to a dropped one: of starts 0, 0.01 and
        // 0.02 on one key, the second goes and the third stays.
        if (!kept.empty() && kept.back().key == n.key && std::abs(n.start - kept.back().start) < kSixtyFourth) continue;
        kept.push_back(std::move(n));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const model::Note& a, const model::Note& b) {
        return a.start != b.start ? a.start < b.start : a.key < b.key;
    });
    return kept;
}

// Reduces a recording of several passes to its first pass if the others repeat it within the
// tolerances. An empty optional means that the passes differ or the loop is too short, and the
// caller must keep all notes.
std::optional<std::vector<model::Note>> fold_loop_passes(const std::vector<model::Note>& notes, uint64_t passes,
                                                         double pass_beats) {
    if (!(pass_beats > 1e-6)) return std::nullopt;
    if (passes < 2) return notes;

    auto pass_of = [&](const model::Note& n) -> uint64_t {
        const double h = std::floor(n.start / pass_beats);
        // Starts before the origin, or not a number, count to the first pass; those beyond the end
        // count to the last, so the result is a valid index into `by_pass`.
        if (!(h > 0.0)) return 0;
        const uint64_t last = passes - 1;
        return h >= static_cast<double>(last) ? last : static_cast<uint64_t>(h);
    };
    std::size_t first_count = 0;
    for (const auto& n : notes)
        if (pass_of(n) == 0) ++first_count;
    if (first_count == 0) {
        // No notes at all fold to an empty pass, whereas notes that begin only in a later pass
        // have no first pass to repeat.
        if (notes.empty()) return std::vector<model::Note>{};
        return std::nullopt;
    }
    // Every pass between the first and the last needs the first pass's notes: with more passes
    // than notes one of them is necessarily empty.
    if (passes - 2 > notes.size()) return std::nullopt;

    struct Placed {
        double offset;
        const model::Note* note;
    };
    // The check above bounds this allocation by the number of notes plus 2, however large `passes`
    // is.
    std::vector<std::vector<Placed>> by_pass(static_cast<std::size_t>(passes));
    for (const auto& n : notes) {
        const uint64_t h = pass_of(n);
        // The offset is the place within the pass: with passes of 4 beats, a start of 9.02 falls
        // in pass 2 at 1.02. The pointers refer to `notes`, which is not changed here.
        by_pass[static_cast<std::size_t>(h)].push_back(Placed{n.start - static_cast<double>(h) * pass_beats, &n});
    }
    for (auto& p : by_pass)
        std::stable_sort(p.begin(), p.end(), [](const Placed& a, const Placed& b) { return a.offset < b.offset; });

    const auto& first = by_pass[0];
    auto same = [](const Placed& a, const Placed& b) {
        return a.note->key == b.note->key && a.note->velocity == b.note->velocity &&
               std::abs(a.offset - b.offset) <= kThirtySecond &&
               std::abs(a.note->duration - b.note->duration) <= kEighth;
    };
    for (std::size_t h = 1; h < by_pass.size(); ++h) {
        const auto& pass = by_pass[h];
        const bool last = h + 1 == by_pass.size();
        // No pass may have more notes than the first, and only the last may have fewer, since the
        // recording can stop in the middle of it.
        if (pass.size() > first.size() || (!last && pass.size() != first.size())) return std::nullopt;
        for (std::size_t i = 0; i < pass.size(); ++i)
            if (!same(pass[i], first[i])) return std::nullopt;
        if (pass.size() < first.size() && !pass.empty()) {
            // The recording ended inside the last pass: what it lacks must lie after what it has.
            const double reached = pass.back().offset - kThirtySecond;
            for (std::size_t i = pass.size(); i < first.size(); ++i)
                if (first[i].offset < reached) return std::nullopt;
        }
    }

    std::vector<model::Note> folded;
    folded.reserve(first.size());
    for (const auto& p : first) {
        auto n = *p.note;
        n.start = p.offset;
        folded.push_back(n);
    }
    return folded;
}

// The thread's body. It blocks while idle and alternates between messages and polling while
// recording, until every sender is gone.
void run(rt::Receiver<core::RecorderMessage> rx, std::shared_ptr<assets::SharedAudioPool> pool, float sample_rate) {
    rt::set_current_thread_name("plix-recorder");
    auto state = RecorderState::make(std::move(rx), std::move(pool), sample_rate);
    for (;;) {
        // The audio thread writes the rings only during a take, and a take begins with a message:
        // until one comes there is nothing to poll, so an idle engine's recorder only waits.
        if (!state.recording) {
            rt::RecvError why = rt::RecvError::empty;
            auto message = state.rx.recv(&why);
            if (!message) {
                if (why == rt::RecvError::disconnected) return;
                continue;
            }
            handle(state, std::move(*message));
        }
        bool senders_gone = false;
        // All waiting messages are handled before the poll, so a start that has arrived already
        // applies to what the rings hold now.
        for (;;) {
            rt::RecvError why = rt::RecvError::empty;
            auto message = state.rx.try_recv(&why);
            if (!message) {
                senders_gone = why == rt::RecvError::disconnected;
                break;
            }
            handle(state, std::move(*message));
        }
        poll_rings(state);
        // With every sender gone no message can come any more: polling on would only spin.
        if (senders_gone) return;
        // The pause sets how much a ring must hold between polls: 5 ms of stereo at 48000 frames
        // per second is 240 frames, or 480 values, and more when the system wakes the thread late.
        std::this_thread::sleep_for(std::chrono::nanoseconds(5'000'000));
    }
}

// Turns the exception `std::thread` throws when no thread can be started into a failed result. On
// success the caller must join or detach the thread, as destroying a joinable one ends the
// program.
Result<std::thread> spawn_joinable(rt::Receiver<core::RecorderMessage> rx,
                                   std::shared_ptr<assets::SharedAudioPool> pool, float sample_rate) {
    try {
        return std::thread(run, std::move(rx), std::move(pool), sample_rate);
    } catch (const std::system_error&) {
        return fail("Failed to spawn recorder thread");
    }
}

Status spawn(rt::Receiver<core::RecorderMessage> rx, std::shared_ptr<assets::SharedAudioPool> pool,
             float sample_rate) {
    auto thread = spawn_joinable(std::move(rx), std::move(pool), sample_rate);
    if (!thread) return std::move(thread).take_error();
    // Once detached, the thread cannot be waited for; it ends by itself when the last sender of
    // `rx` is gone.
    thread->detach();
    return {};
}

}  // namespace plix::recorder
