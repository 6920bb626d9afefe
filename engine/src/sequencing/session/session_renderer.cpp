/*
 * Decides for each buffer which clip a session track plays and from which beat, then renders those
 * clips into events and audio. The main render fixes the buffer's beat span, launches chains at
 * the transport's start, lets the scene chain act, moves each track's own launch state, randomizes
 * step lanes, renders and publishes the positions. That order matters: the launch steps write
 * active_clip_index and clip_start_beat, and the render pass derives its clip window and random
 * seed from them. Loop ends are found by comparing the loop positions at the buffer's two ends,
 * and last_end_ carries one buffer's end over to the next.
 */
#include "sequencing/session/session_renderer.hpp"

#include "core/callback_state.hpp"
#include "model/cc_render.hpp"
#include "model/track.hpp"
#include "sequencing/session/euclidean_clip.hpp"
#include "model/euclidean_rhythm.hpp"
#include "sequencing/session/event_order.hpp"
#include "sequencing/session/piano_roll.hpp"
#include "sequencing/session/session_sampler.hpp"
#include "sequencing/session/step_clip.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace plix::sequencing {

namespace {

constexpr double beginning = 0.001;      // beats: the transport counts as at its start below this
constexpr double later_epsilon = 1e-9;   // beats: a clip starting later in this buffer
constexpr double continuity = 1e-6;      // beats: a buffer that starts where the last one ended
constexpr double bar_beats = 4.0;

// The floating remainder made non-negative.
double rem(double x, double l) {
    double r = std::fmod(x, l);
    if (r < 0.0) r += std::fabs(l);
    return r;
}

// The last loop boundary at or before `end` of a loop of length l that started at `ref`. Taken
// from the loop count rather than from `end` minus the remainder, so that a clip launched there
// starts exactly on the grid of the clip it follows.
double boundary_before(double end, double ref, double l) {
    // With end = 8.1, ref = 0 and l = 4 the count is 2 and the boundary 8. The quotient can round
    // up to the next whole loop, and the check after it takes that loop back.
    double k = std::floor((end - ref) / l);
    if (ref + k * l > end) k -= 1.0;
    return ref + k * l;
}

// The chains' random draws from the audio thread's generator.
class ThreadChainRandom final : public model::ChainRandom {
public:
    explicit ThreadChainRandom(WyRand& rng) : rng_(rng) {}
    // With at most one choice the answer is 0 and the generator is not touched.
    uint64_t below(uint64_t n) noexcept override { return n <= 1 ? 0 : rng_.below_u64(n); }

private:
    WyRand& rng_;
};

bool chain_on(const model::ClipChain& c) { return c.enabled && !c.steps.empty(); }

// An index past the end of the clip list counts as no clip, so a track can have an active index
// and still not be playing.
const model::Clip* playing_clip(const model::Track& t) {
    if (!t.active_clip_index || *t.active_clip_index >= t.clips.size()) return nullptr;
    return &t.clips[static_cast<size_t>(*t.active_clip_index)];
}

// A clip outside piano-roll mode counts even if its steps are all off; a piano-roll clip needs
// notes or the audio type.
bool non_empty(const model::Clip& c) {
    return !c.notes.empty() || c.sequencer_mode != model::SequencerMode::PianoRoll || c.clip_type == model::ClipType::Audio;
}

// Output lists may be shorter than the track count; the null lets callers skip that output.
template <class T>
T* at(std::span<T> s, size_t i) {
    return i < s.size() ? &s[i] : nullptr;
}

uint32_t position_word(uint64_t p) { return static_cast<uint32_t>(std::min<uint64_t>(p, UINT32_MAX)); }

}  // namespace

// Span of one buffer in transport beats. bar tells that a 4-beat line was reached, and bar_beat,
// the beat of that line, is to be read only when bar is set.
struct SessionRenderer::Beats {
    double start = 0.0;
    double end = 0.0;
    double samples_per_beat = 1.0;
    bool bar = false;
    double bar_beat = 0.0;
};

SessionRenderer::SessionRenderer(size_t tracks, size_t voices, uint64_t seed)
    : voices_per_track_(voices), jitter_seed_(seed) {
    (void)euclidean::table();  // built here, off the audio thread, before the first hit test
    // Reserved once because non_empty_clips fills only up to this capacity, which keeps its
    // push_back from allocating.
    candidates_.reserve(core::max_command_slots);
    prepare(tracks);
}

// Only grows: a smaller count changes nothing, and tracks already there keep their launch beats.
// The resizes and the reserve can allocate, and rerandomize later relies on the room reserved
// here.
void SessionRenderer::prepare(size_t tracks) {
    if (tracks_.size() < tracks) {
        tracks_.resize(tracks);
        for (auto& t : tracks_)
            if (t.voices.size() < voices_per_track_) t.voices.resize(voices_per_track_);
    }
    if (randomized_.capacity() < tracks * 4) randomized_.reserve(tracks * 4);
}

double SessionRenderer::clip_start_beat(size_t track) const {
    return track < tracks_.size() ? tracks_[track].clip_start_beat : 0.0;
}

void SessionRenderer::set_clip_start_beat(size_t track, double beat) {
    // The next buffer starts where the last one ended (see render); a launch at that beat must
    // land on exactly the same value, or the clip's first note falls just before the window.
    if (last_end_ && std::fabs(beat - *last_end_) <= continuity) beat = *last_end_;
    if (track < tracks_.size()) tracks_[track].clip_start_beat = beat;
}

std::span<const DrumLaneVoice> SessionRenderer::voices(size_t track) const {
    if (track >= tracks_.size()) return {};
    return tracks_[track].voices;
}

void SessionRenderer::render(core::SequencingBlock& block, const SessionLinks& links) {
    auto& s = block.state;
    auto& mb = s.mixer_buffers;
    // The values are matched by position, so their order has to follow the members of
    // SessionInput.
    SessionInput in{s.project.tracks,
                    s.project.scene_chain,
                    s.project.groove,
                    block.track_count,
                    block.sample_rate,
                    block.tempo,
                    block.beat,
                    block.frames,
                    s.session_audible,
                    SessionOutputs{std::span(mb.events), std::span(mb.buffer_a), std::span(mb.expressions),
                                   std::span(mb.params), links.cc, std::span(s.active_notes),
                                   std::span(s.session_position), std::span(mb.buffer_c),
                                   std::span(mb.buffer_c_used)},
                    s.rng,
                    &s.transport.session_word,
                    links.step_count,
                    links.sampler,
                    links.pool,
                    {},
                    s.cells ? std::span(s.cells->clip_progress) : std::span<std::atomic<uint64_t>>{},
                    links.feedback};
    // The recorder may be reading the lent track list: lanes are randomized once it is done.
    in.randomize = !(s.links.session_read && s.links.session_read->is_lent());
    render(in);
}

// A track without a flag belongs to the session, so an empty flag list means all tracks do.
bool SessionRenderer::session_track(const SessionInput& in, size_t t) const {
    return t >= in.session_flags.size() || in.session_flags[t] != 0;
}

// The span looks into the shared candidates_ buffer, so the next call overwrites it. Clips beyond
// the reserved capacity are left out.
std::span<const uint64_t> SessionRenderer::non_empty_clips(const model::Track& track) {
    candidates_.clear();
    for (size_t i = 0; i < track.clips.size() && candidates_.size() < candidates_.capacity(); ++i)
        if (non_empty(track.clips[i])) candidates_.push_back(i);
    return candidates_;
}

void SessionRenderer::chain_launched(const SessionInput& in, size_t t, uint32_t position) {
    if (in.feedback && t < feedback_tracks)
        in.feedback->chain[SessionFeedback::chain_launched + t].store(position, std::memory_order_relaxed);
}

void SessionRenderer::render(const SessionInput& in) {
    const float spb = 60.0f * in.sample_rate / in.tempo;
    // A tempo of 0, a negative one or NaN ends here, before last_end_ changes. At 48000 Hz and 120
    // BPM spb is 24000, so 512 frames span about 0.0213 beats.
    if (!(spb > 0.0f) || !std::isfinite(spb) || in.frames == 0) return;
    Beats b;
    b.samples_per_beat = spb;
    b.start = in.beat;
    // A buffer that follows on from the last one starts exactly where it ended, so that the
    // windows of consecutive buffers meet without a gap or an overlap.
    if (last_end_ && std::fabs(b.start - *last_end_) <= continuity) b.start = *last_end_;
    b.end = b.start + static_cast<double>(in.frames) / b.samples_per_beat;
    last_end_ = b.end;

    if (in.step_display) {
        // Counts sixteenths, wrapped to the step count: beat 5.3 is sixteenth 21, which shows as
        // step 5 of 16. The clamp keeps the cast within 32 bits.
        const double sixteenth = std::clamp(4.0 * b.start, 0.0, 4294967295.0);
        const uint32_t g = in.step_count == 0 ? 1 : in.step_count;
        *in.step_display = static_cast<uint32_t>(sixteenth) % g;
    }
    // Has to come before the scene chain, which measures its loop from the start beats reset here.
    if (b.start < beginning) start_chains(in, b);
    run_scene_chain(in, b);

    const double bs = rem(b.start, bar_beats);
    const double be = rem(b.end, bar_beats);
    const bool first_bar = bs < beginning && b.start < beginning;
    // A line landing exactly on the end belongs to this buffer: from 3.9 to 4.0, be is 0, below
    // bs, and bar_beat is 4.0. The next buffer starts at remainder 0, so it does not count that
    // line again. A span of four beats or more is tested apart, since its remainders need not
    // drop.
    b.bar = first_bar || be < bs || b.end - b.start >= bar_beats;
    b.bar_beat = first_bar ? 0.0 : boundary_before(b.end, 0.0, bar_beats);

    move_launch_state(in, b);
    if (in.randomize) rerandomize(in, b);
    else randomized_.clear();
    render_tracks(in, b);
    publish(in);
}

void SessionRenderer::start_chains(const SessionInput& in, const Beats&) {
    ThreadChainRandom random(in.rng);
    const size_t n = std::min({in.track_limit, in.tracks.size(), tracks_.size()});
    for (size_t t = 0; t < n; ++t) {
        if (!session_track(in, t)) continue;
        auto& track = in.tracks[t];
        // Reset with or without a chain, so that an active clip plays from the transport's first
        // beat.
        tracks_[t].clip_start_beat = 0.0;
        auto& chain = track.clip_chain;
        if (!chain_on(chain)) continue;
        // Reverse begins at the last step; other modes keep the position they have.
        if (chain.mode == model::ChainMode::Reverse) chain.playback.position = chain.steps.size() - 1;
        const auto slot = chain.resolve_step(non_empty_clips(track), random);
        if (slot && *slot < track.clips.size()) {
            track.active_clip_index = *slot;
            chain_launched(in, t, position_word(chain.playback.position));
            chain.playback.skip_next = false;
        }
    }
}

void SessionRenderer::run_scene_chain(const SessionInput& in, const Beats& b) {
    auto& chain = in.scene_chain;
    if (!chain.enabled || chain.steps.empty()) return;
    const size_t known = std::min(in.tracks.size(), tracks_.size());

    double length = 0.0;
    double ref = 0.0;
    // The longest clip playing on a track without its own chain sets the loop: with clips of 4, 16
    // and 8 beats the scene chain acts every 16. Of equal lengths, the first track's start beat is
    // the reference.
    for (size_t t = 0; t < known; ++t) {
        const auto& track = in.tracks[t];
        if (chain_on(track.clip_chain)) continue;
        const auto* clip = playing_clip(track);
        if (!clip) continue;
        const double l = clip->length_beats();
        if (l > length) {
            length = l;
            ref = tracks_[t].clip_start_beat;
        }
    }
    // With nothing to follow, the scene chain falls back to a 4-beat grid from beat 0.
    if (!(length > 0.0)) {
        length = 4.0;
        ref = 0.0;
    }
    const double ps = rem(b.start - ref, length);
    const double pe = rem(b.end - ref, length);
    const bool at_beginning = ps < beginning && b.start < beginning;
    // The loop position drops when a boundary is crossed: with length 16, going from 15.99 to
    // 16.01 gives ps = 15.99 and pe = 0.01. The transport's start shows no such drop and is let
    // through by at_beginning.
    if (!(b.end - b.start >= length || ps > pe || at_beginning)) return;

    uint64_t scenes = 0;
    for (const auto& track : in.tracks) scenes = std::max<uint64_t>(scenes, track.clips.size());
    if (in.tracks.empty()) scenes = 8;
    const bool any_playing =
        std::any_of(in.tracks.begin(), in.tracks.end(), [](const model::Track& t) { return t.active_clip_index.has_value(); });

    ThreadChainRandom random(in.rng);
    // The chain advances only when some track already has an active clip; at the start or from
    // silence the current step is the one to launch, and moving on first would skip it.
    if (any_playing && !at_beginning) chain.advance(random);
    else if (at_beginning && chain.mode == model::ChainMode::Reverse) chain.playback.position = chain.steps.size() - 1;

    const auto scene = chain.resolve_step(scenes, random);
    const double t0 = at_beginning ? 0.0 : boundary_before(b.end, ref, length);
    if (scene && in.feedback)
        in.feedback->chain[SessionFeedback::scene_launched].store(position_word(chain.playback.position),
                                                                  std::memory_order_relaxed);
    const size_t n = std::min({in.track_limit, in.tracks.size(), tracks_.size()});
    for (size_t t = 0; t < n; ++t) {
        auto& track = in.tracks[t];
        // A queued clip, a queued stop or a clip chain of the track's own takes precedence over
        // the scene.
        if (!session_track(in, t) || track.queued_clip_index || track.queued_stop || chain_on(track.clip_chain)) continue;
        // No scene stops the track, while a scene beyond this track's clips leaves it playing what
        // it had.
        if (!scene) {
            track.active_clip_index.reset();
        } else if (*scene < track.clips.size()) {
            track.active_clip_index = *scene;
            tracks_[t].clip_start_beat = t0;
        }
    }
}

void SessionRenderer::move_launch_state(const SessionInput& in, const Beats& b) {
    const size_t n = std::min({in.track_limit, in.tracks.size(), tracks_.size()});
    for (size_t t = 0; t < n; ++t) {
        if (!session_track(in, t)) continue;
        // Without this a fresh launch would look finished at once: a clip of 4 beats launched at
        // 16.0 in a buffer from 15.99 has loop position 3.99 at the start and 0.01 at the end,
        // just like a completed loop.
        if (tracks_[t].clip_start_beat > b.start + later_epsilon) continue;  // its clip begins later in this buffer
        const auto& track = in.tracks[t];
        // A clip queued on a stopped track goes ahead of the track's chain, which in turn waits
        // for a bar line.
        if (playing_clip(track)) playing_track(in, b, t);
        else if (!track.active_clip_index && track.queued_clip_index) queued_on_stopped_track(in, b, t);
        else if (!track.active_clip_index && chain_on(track.clip_chain) && b.bar) chain_on_stopped_track(in, b, t);
    }
}

// Does nothing until the clip's loop ends in this buffer. Then the first that applies wins: a
// queued stop, a queued clip, the clip chain, the clip's follow action.
void SessionRenderer::playing_track(const SessionInput& in, const Beats& b, size_t t) {
    auto& track = in.tracks[t];
    auto& state = tracks_[t];
    const size_t i = static_cast<size_t>(*track.active_clip_index);
    const model::Clip& clip = track.clips[i];
    const double length = clip.length_beats();
    // A clip without length has no loop end, and the remainder by zero would be NaN.
    if (!(length > 0.0)) return;
    const double ps = rem(b.start - state.clip_start_beat, length);
    const double pe = rem(b.end - state.clip_start_beat, length);
    if (!(b.end - b.start >= length || ps > pe)) return;
    const double boundary = boundary_before(b.end, state.clip_start_beat, length);

    if (track.queued_stop) {
        // A clip queued alongside the stop stays queued; once the track is stopped,
        // queued_on_stopped_track takes it up in a later buffer.
        track.active_clip_index.reset();
        track.queued_stop = false;
        auto* held = at(in.out.held_notes, t);
        // Held notes get their note-offs at the buffer's first frame, and the list is emptied so
        // that they are not ended a second time.
        if (held) {
            if (auto* events = at(in.out.events, t))
                for (const auto& h : *held) (void)core::add_block_event(*events, core::BlockEvent{h.key, 0, 0, 0, 0}, t);
            held->clear();
        }
        return;
    }
    if (track.queued_clip_index) {
        const uint64_t q = *track.queued_clip_index;
        track.queued_clip_index.reset();
        // Queueing the clip that already plays only clears the queue: the start beat stays, and
        // with it the seed of the clip's draws.
        if (q != i) {
            track.active_clip_index = q;
            state.clip_start_beat = boundary;
        }
        return;
    }
    auto& chain = track.clip_chain;
    if (chain_on(chain)) {
        ThreadChainRandom random(in.rng);
        // The current step has just played through, so the chain moves on before resolving. A
        // launch restarts the clip at the boundary even if the slot is the same. Without a slot, a
        // Rest step stops the track; anything else lets the current clip loop.
        chain.advance(random);
        const auto slot = chain.resolve_step(non_empty_clips(track), random);
        if (slot && *slot < track.clips.size()) {
            track.active_clip_index = *slot;
            state.clip_start_beat = boundary;
            chain_launched(in, t, position_word(chain.playback.position));
        } else if (!slot &&
                   std::holds_alternative<model::chain_step::Rest>(chain.steps[chain.playback.position % chain.steps.size()])) {
            track.active_clip_index.reset();
        }
        return;
    }

    using K = model::FollowAction::Kind;
    // At least 1, since clip i exists, so the modulo and count - 1 below are valid.
    const size_t count = track.clips.size();
    std::optional<uint64_t> next;
    bool stop = false;
    switch (clip.follow_action.kind) {
        case K::Loop: break;
        case K::Stop: stop = true; break;
        // With four clips, slot 3 is followed by slot 0, and PlayPrevious goes from 0 to 3.
        case K::PlayNext: next = (i + 1) % count; break;
        case K::PlayPrevious: next = i == 0 ? count - 1 : i - 1; break;
        case K::PlayFirst: next = 0; break;
        case K::PlaySpecific:
            // An index past the clip list leaves next empty, and the clip keeps looping.
            if (clip.follow_action.clip_index < count) next = clip.follow_action.clip_index;
            break;
        case K::PlayRandom: next = in.rng.below_u64(count); break;
    }
    if (stop) {
        track.active_clip_index.reset();
        state.clip_start_beat = boundary;
    } else if (next) {
        // next may be the same clip, for instance when there is just one; the new start beat then
        // gives it a new launch seed.
        track.active_clip_index = *next;
        state.clip_start_beat = boundary;
    }
}

// Waits for a loop boundary of the longest clip playing on another track, so that the new clip
// falls in with it. If nothing plays, the grid is the queued clip's own length, at least one beat,
// counted from beat 0, and at the transport's start the clip launches immediately.
void SessionRenderer::queued_on_stopped_track(const SessionInput& in, const Beats& b, size_t t) {
    auto& track = in.tracks[t];
    const uint64_t q = *track.queued_clip_index;
    const double own = q < track.clips.size() ? std::max(track.clips[static_cast<size_t>(q)].length_beats(), 1.0) : 4.0;

    double best = 0.0;
    double ref = 0.0;
    const size_t known = std::min(in.tracks.size(), tracks_.size());
    for (size_t o = 0; o < known; ++o) {
        if (o == t) continue;
        const auto* clip = playing_clip(in.tracks[o]);
        if (!clip) continue;
        const double l = clip->length_beats();
        // The margin keeps the first of practically equal lengths as the reference instead of
        // switching on a rounding difference.
        if (l > best + later_epsilon) {
            best = l;
            ref = tracks_[o].clip_start_beat;
        }
    }
    const bool reference = best >= later_epsilon;
    const double length = reference ? best : own;
    if (!reference) ref = 0.0;
    const double ps = rem(b.start - ref, length);
    const double pe = rem(b.end - ref, length);
    const bool first_start = b.start < beginning && ps < beginning && !reference;

    std::optional<double> launch;
    // For a reference clip of 8 beats started at 4, a buffer from 11.99 to 12.01 has positions
    // 7.99 and 0.01, and the launch beat is 12.
    if (b.end - b.start >= length || ps > pe) launch = first_start ? 0.0 : boundary_before(b.end, ref, length);
    else if (first_start) launch = 0.0;
    if (!launch) return;
    track.active_clip_index = q;
    track.queued_clip_index.reset();
    tracks_[t].clip_start_beat = *launch;
}

// Resolves first and advances only if no clip comes of it, so a step without a playable clip uses
// up this bar line and the chain's new step is tried at the next one. bar_beat is valid here
// because the caller checks bar.
void SessionRenderer::chain_on_stopped_track(const SessionInput& in, const Beats& b, size_t t) {
    auto& track = in.tracks[t];
    auto& chain = track.clip_chain;
    ThreadChainRandom random(in.rng);
    const auto slot = chain.resolve_step(non_empty_clips(track), random);
    if (slot && *slot < track.clips.size()) {
        track.active_clip_index = *slot;
        tracks_[t].clip_start_beat = b.bar_beat;
        chain_launched(in, t, position_word(chain.playback.position));
    } else {
        chain.advance(random);
    }
}

void SessionRenderer::rerandomize(const SessionInput& in, const Beats& b) {
    randomized_.clear();
    const size_t n = std::min({in.track_limit, in.tracks.size(), tracks_.size()});
    for (size_t t = 0; t < n; ++t) {
        if (!session_track(in, t)) continue;
        auto& track = in.tracks[t];
        if (!playing_clip(track)) continue;
        const size_t slot = static_cast<size_t>(*track.active_clip_index);
        auto& clip = track.clips[slot];
        if (clip.sequencer_mode != model::SequencerMode::StepSequencer) continue;
        auto& seq = clip.step_sequencer;
        const bool wanted = std::any_of(seq.auto_randomize.begin(), seq.auto_randomize.end(),
                                        [](const auto& e) { return e.second.enabled; });
        if (!wanted) continue;
        // Randomizing runs even when the list is full; only the record of it is dropped, so that
        // push_back does not allocate. It has to precede render_tracks for this buffer's notes to
        // use the new values.
        if (seq.run_auto_randomize(b.start - tracks_[t].clip_start_beat, model::step_length_beats(seq.step_resolution)) &&
            randomized_.size() < randomized_.capacity())
            randomized_.push_back({t, slot});
    }
}

// Treats every clip slot as a lane, all sounding at once from the track's one start beat,
// whichever clip is active. A lane with a sample turns its note-ons into voices; the other lanes'
// events stay for the instrument.
void SessionRenderer::render_drum_lanes(const SessionInput& in, size_t t, const ClipWindow& w) {
    auto& track = in.tracks[t];
    auto* events = at(in.out.events, t);
    const TrackEvents out{events, at(in.out.held_notes, t), at(in.out.expressions, t), at(in.out.params, t), t};
    const GeneratorContext ctx{in.groove, in.rng, launch_seed(jitter_seed_, tracks_[t].clip_start_beat), t};
    auto& pool = tracks_[t].voices;
    for (size_t slot = 0; slot < track.clips.size(); ++slot) {
        const auto& clip = track.clips[slot];
        // Marks where this lane's events begin, which relies on the generator only appending.
        const size_t before = out.event_count();
        render_step_clip(clip.step_sequencer, w, ctx, out, slot + 1);
        if (clip.sampler.source_id == 0 || pool.empty() || !events) continue;
        for (size_t e = before; e < events->size(); ++e) {
            const auto& ev = (*events)[e];
            // Velocity 0 is a note-off, which starts no voice.
            if (ev.velocity != 0) start_drum_voice(pool, clip.sampler, ev.key, ev.velocity, ev.offset);
        }
        events->resize(before);  // the instrument never sees the sampled lanes' notes
    }
    // Mixed once after all lanes, so voices started above already sound in this buffer.
    if (auto* audio = at(in.out.audio, t)) mix_drum_voices(pool, in.pool, *audio, w.frames);
}

void SessionRenderer::render_tracks(const SessionInput& in, const Beats& b) {
    const size_t n = std::min({in.track_limit, in.tracks.size(), tracks_.size()});
    for (size_t t = 0; t < n; ++t) {
        auto& track = in.tracks[t];
        // Muting skips only the rendering; the launch state has moved on by now, so an unmuted
        // track comes back in step.
        if (track.mute || !session_track(in, t)) continue;
        const double csb = tracks_[t].clip_start_beat;
        // Clip beats are not wrapped to the loop here. A clip starting at 16 in a buffer from
        // 15.99 gets p0 = -0.01, so its beat 0 lands about 240 frames in at 24000 samples per
        // beat.
        const ClipWindow w{b.start - csb, b.end - csb, b.samples_per_beat, static_cast<uint32_t>(in.frames)};
        if (auto* position = at(in.out.clip_positions, t)) *position = w.p0;
        // Drum mode comes before the active-clip test, so its lanes play with no clip active.
        if (track.drum_mode) {
            render_drum_lanes(in, t, w);
            continue;
        }
        // Drum pads' samples ring on to their ends, past a stop of their clip too.
        const auto ring_pads = [&] {
            auto& voices = tracks_[t].voices;
            // Returns early so that side_used is raised only for a buffer that voices were mixed
            // into.
            if (std::none_of(voices.begin(), voices.end(), [](const DrumLaneVoice& v) { return v.active; })) return;
            if (auto* side = at(in.out.side_audio, t); side && t < in.out.side_used.size()) {
                mix_drum_voices(voices, in.pool, *side, w.frames);
                in.out.side_used[t] = 1;
            } else if (auto* audio = at(in.out.audio, t)) {
                mix_drum_voices(voices, in.pool, *audio, w.frames);
            }
        };
        const model::Clip* clip = playing_clip(track);
        if (!clip) {
            ring_pads();
            continue;
        }

        auto* events = at(in.out.events, t);
        const TrackEvents out{events, at(in.out.held_notes, t), at(in.out.expressions, t), at(in.out.params, t), t};
        const GeneratorContext ctx{in.groove, in.rng, launch_seed(jitter_seed_, csb), t};
        using M = model::SequencerMode;
        switch (clip->sequencer_mode) {
            case M::PianoRoll: render_piano_roll_clip(*clip, w, ctx, out); break;
            case M::StepSequencer: render_step_sequencer_clip(*clip, w, ctx, out); break;
            case M::Euclidean:
                render_euclidean_clip(clip->euclidean_sequencer, w, ctx, out);
                if (events) sort_events(*events);
                break;
            case M::DrumMachine: {
                const auto& pads = clip->drum_rack.pads;
                const bool soloed = std::any_of(pads.begin(), pads.end(), [](const model::DrumPad& p) { return p.solo; });
                auto& voices = tracks_[t].voices;
                for (size_t p = 0; p < pads.size(); ++p) {
                    // Mute wins over solo, and once a pad is soloed the pads without solo are
                    // silent.
                    if (pads[p].mute || (soloed && !pads[p].solo)) continue;
                    const size_t before = out.event_count();
                    render_step_clip(pads[p].seq, w, ctx, out, p + 1);
                    // A pad with a sample plays the sample, pitched from the pad's note; the
                    // instrument plays only the pads without one.
                    const auto& sample = pads[p].sample;
                    if (!sample || sample->source_id == 0 || voices.empty() || !events) continue;
                    for (size_t e = before; e < events->size(); ++e) {
                        // The distance from the pad's note sets the pitch: key 43 on a pad at note
                        // 36 gives the voice a shift of 7.
                        const auto& ev = (*events)[e];
                        if (ev.velocity != 0 && ev.kind == 0)
                            start_sample_voice(voices, sample->source_id,
                                               static_cast<double>(ev.key) - static_cast<double>(pads[p].note),
                                               sample->gain_db, ev.velocity, ev.offset);
                    }
                    events->resize(before);
                }
                break;
            }
        }
        if (t < in.out.cc.size())
            model::render_cc_lanes(t, *clip, in.out.cc, w.frames, w.p0, static_cast<float>(b.samples_per_beat));
        const bool sampled = clip->sampler.source_id != 0 || (track.sampler && track.sampler->source_id != 0);
        // Runs after the generators because the sampler is handed the events they wrote.
        if (sampled && in.sampler) {
            auto* audio = at(in.out.audio, t);
            std::span<const core::ModulatedParam> offsets;
            // Offsets handed in for the track take precedence over those the sampler holds.
            if (t < in.param_offsets.size()) offsets = in.param_offsets[t];
            else offsets = in.sampler->offsets(t);
            run_sampler(SamplerPassArgs{t, *clip, track, *in.sampler, in.sample_rate, events,
                                        audio ? std::span<float>(*audio) : std::span<float>{}, in.frames, offsets,
                                        in.sampler_positions});
        }
        // Comes after the switch so that pads started in this buffer are mixed into it at once.
        ring_pads();
    }
}

void SessionRenderer::publish(const SessionInput& in) {
    if (!in.feedback) return;
    auto& f = *in.feedback;
    // An inactive chain publishes "none", so the interface never takes a stale step for its own.
    f.chain[SessionFeedback::scene_position].store(
        in.scene_chain.enabled ? position_word(in.scene_chain.playback.position) : SessionFeedback::none,
        std::memory_order_relaxed);
    // Stops at the number of cells as well; track_limit does not apply, so tracks beyond it are
    // published too.
    const size_t n = std::min({in.tracks.size(), tracks_.size(), feedback_tracks});
    for (size_t t = 0; t < n; ++t) {
        // Each cell is stored relaxed and on its own, so a reader can see a new start beat next to
        // an older chain position.
        f.clip_start[t].store(std::bit_cast<uint64_t>(tracks_[t].clip_start_beat), std::memory_order_relaxed);
        const auto& chain = in.tracks[t].clip_chain;
        f.chain[t].store(chain.enabled ? position_word(chain.playback.position) : SessionFeedback::none,
                         std::memory_order_relaxed);
    }
}

}  // namespace plix::sequencing
