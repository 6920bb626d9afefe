/*
 * Adds the audio clips of the arrangement to the mixer's per-track stereo buffers. A render call
 * picks the tracks that sound, plays those that may need a stretcher voice on the calling thread
 * and gives the others to the parallel runner if there is one. Each clip is cut to its overlap
 * with the buffer and then takes one of three ways: a straight copy with gain, an interpolated
 * read for loops and repitching, or a stretcher voice for warped clips. A voice lives on from
 * buffer to buffer and is matched by track and clip index, with a queue of stretched output that
 * is refilled on demand. The voices and the call counter are shared state, so only one thread at a
 * time may use them.
 */
#include "sequencing/warp_clip_engine.hpp"

#include "assets/audio_pool.hpp"
#include "engine_base/mix_stage.hpp"
#include "engine_base/mixer_buffers.hpp"
#include "model/track.hpp"
#include "sequencing/arrangement_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plix::sequencing {

namespace {

constexpr double pi = std::numbers::pi;
// Counted in floats of the interleaved queue, so 512 means 256 stereo frames.
constexpr size_t preroll_samples = 512;

// Expects v from 0 to 1 and keeps both ends in place on each curve. Halfway, at 0.5, EqualPower
// and Logarithmic give about 0.707, Linear and SCurve 0.5 and Exponential 0.25.
float shaped(float v, model::FadeCurve curve) {
    switch (curve) {
        case model::FadeCurve::Linear: return v;
        case model::FadeCurve::EqualPower: return static_cast<float>(std::sin(v * pi / 2));
        case model::FadeCurve::SCurve: return (3.0f - 2.0f * v) * v * v;
        case model::FadeCurve::Exponential: return v * v;
        case model::FadeCurve::Logarithmic: return std::sqrt(v);
    }
    return v;
}

struct Frame {
    float l = 0.0f, r = 0.0f;
};

// Frames outside the audio read as silence. Both the stated frame count and the real size of the
// sample vector are checked, since either may be the smaller. The sample pointer itself must not
// be null; render_clip tests it beforehand.
Frame read(const assets::AudioAsset& a, uint64_t k) {
    const auto& s = *a.samples;
    if (k >= a.frames || 2 * k + 1 >= s.size()) return {};
    return {s[2 * k], s[2 * k + 1]};
}

Frame lerp(const assets::AudioAsset& a, uint64_t i0, uint64_t i1, double f) {
    const Frame x = read(a, i0), y = read(a, i1);
    return {static_cast<float>(x.l + (y.l - x.l) * f), static_cast<float>(x.r + (y.r - x.r) * f)};
}

// Saturates instead of wrapping: a huge length would otherwise give an end before the start, and
// the clip would never overlap a buffer.
uint64_t clip_end(const model::ArrangementClip& c) {
    const uint64_t s = c.start_time.samples, l = c.length.samples;
    return l > UINT64_MAX - s ? UINT64_MAX : s + l;
}

}  // namespace

// All voices exist from the start, but only the first ready_ of them own a stretcher. The queues
// get their full room here because feed never lets them grow past their capacity, which keeps the
// audio thread from allocating.
WarpClipEngine::WarpClipEngine(uint32_t sample_rate, size_t voices, size_t made)
    : voices_(voices), ready_(std::min(made, voices)), sample_rate_(sample_rate) {
    for (size_t i = 0; i < ready_; ++i) {
        voices_[i].stretcher = sampler::make_stretch_stream(sample_rate);
        voices_[i].queue.reserve(sampler::clip_queue_room);
    }
}

void WarpClipEngine::take_streams(sampler::StretchDelivery& d) {
    const size_t n = std::min(d.clip_streams.size(), d.clip_queues.size());
    for (size_t k = 0; k < n && ready_ < voices_.size(); ++k) {
        auto& s = d.clip_streams[k];
        // A stream made for another sample rate or a queue with too little room is left in the
        // delivery, and the voice slot waits for the next one.
        if (!s || s->sample_rate() != sample_rate_ || d.clip_queues[k].capacity() < sampler::clip_queue_room) continue;
        // Slots are filled in order, so the voices with a stretcher stay one unbroken run at the
        // front, as warped expects.
        auto& v = voices_[ready_++];
        std::swap(v.stretcher, s);
        std::swap(v.queue, d.clip_queues[k]);
    }
}

// q counts frames from the clip's start. The two fades multiply where they overlap.
float WarpClipEngine::fade_gain(const model::ArrangementClip& c, uint64_t q) {
    float g = 1.0f;
    if (q < c.fade_in_samples) g *= shaped(std::min(1.0f, static_cast<float>(q) / c.fade_in_samples), c.fade_curve);
    const uint64_t len = c.length.samples, out = c.fade_out_samples;
    // A fade-out as long as the clip or longer is ignored. With a length of 1000 and a fade-out of
    // 200, frame 900 is 100 frames into the fade, so w is 0.5 before the curve.
    if (out > 0 && out < len && q >= len - out) {
        const float w = std::clamp(1.0f - static_cast<float>(q - (len - out)) / static_cast<float>(out), 0.0f, 1.0f);
        g *= shaped(w, c.fade_curve);
    }
    return g;
}

// Maps a clip position in samples to a place in the source. Between two markers it interpolates:
// with beat 0 at sample 0, beat 4 at sample 48000 and 24000 samples a beat, x = 48000 is beat 2
// and gives 24000. Before the first and after the last marker the source runs one sample for each
// sample of x. Without markers or a usable tempo, the result is x plus the start offset.
SourcePosition WarpClipEngine::source_position(std::span<const model::WarpMarker> m, uint64_t frames, double x,
                                               uint64_t start, double spb) {
    double p = 0.0;
    if (!m.empty() && spb > 0.0) {
        const double b = x / spb;
        if (b <= m.front().timeline_beat) {
            p = std::max(0.0, static_cast<double>(m.front().source_sample) - spb * (m.front().timeline_beat - b));
        } else if (b >= m.back().timeline_beat) {
            p = static_cast<double>(m.back().source_sample) + spb * (b - m.back().timeline_beat);
        } else {
            size_t j = 0;
            while (j + 1 < m.size() && m[j + 1].timeline_beat <= b) ++j;
            // Markers at most 1e-4 beat apart are treated as one point, which avoids dividing by a
            // gap close to zero.
            if (m[j].timeline_beat == b || j + 1 >= m.size() || m[j + 1].timeline_beat - m[j].timeline_beat <= 1e-4) {
                p = static_cast<double>(m[j].source_sample);
            } else {
                const double f = (b - m[j].timeline_beat) / (m[j + 1].timeline_beat - m[j].timeline_beat);
                p = static_cast<double>(m[j].source_sample) +
                    f * (static_cast<double>(m[j + 1].source_sample) - static_cast<double>(m[j].source_sample));
            }
        }
    } else {
        p = x + static_cast<double>(start);
    }
    const uint64_t last = frames ? frames - 1 : 0;
    SourcePosition out;
    // The indices are held at the last frame, while position is left unlimited so that callers can
    // still see the end of the audio or wrap a loop.
    out.index0 = std::min(to_samples(std::floor(p)), last);
    out.index1 = std::min(to_samples(std::ceil(p)), last);
    out.fraction = p - std::trunc(p);
    out.position = p;
    return out;
}

void WarpClipEngine::set_parallel(core::ParallelFor* runner) {
    parallel_ = runner;
    // The room is reserved here because render fills the list on the audio thread. It compares the
    // track count with this capacity and, if the tracks don't fit, renders them all on its own
    // thread.
    parallel_tracks_.reserve(runner ? 1024 : 0);
}

namespace {

// The asset a clip plays: its session clip's sample when that clip has one, else its own (0: a
// MIDI clip, which sounds nothing here).
uint32_t clip_asset(const model::Track& t, const model::ArrangementClip& c, const model::SamplerData** session_sampler) {
    *session_sampler = nullptr;
    // An index past the track's clips, or a session clip without a sample, falls back to the
    // arrangement clip's own source.
    if (c.source_clip_index && *c.source_clip_index < t.clips.size() && t.clips[*c.source_clip_index].sampler.source_id != 0)
        *session_sampler = &t.clips[*c.source_clip_index].sampler;
    return *session_sampler ? (*session_sampler)->source_id : c.source_id;
}

}  // namespace

void WarpClipEngine::render_track(Block& b, size_t i) {
    const auto& clips = b.tracks[i].arrangement.clips;
    const ClipRange r = clips_to_visit(b.under, clips, i);
    for (size_t k = 0; k < r.count; ++k)
        if (!clips[r[k]].muted) render_clip(b, i, r[k], clips[r[k]]);
}

void WarpClipEngine::render(Block& b) {
    ++calls_;
    const size_t n = std::min({b.tracks.size(), b.track_count, b.levels.size()});
    // A track writes only its own buffers; the stretcher voices are shared, so tracks that may
    // take one stay on this thread, in track order.
    const bool side_by_side = parallel_ && n <= parallel_tracks_.capacity();
    parallel_tracks_.clear();
    for (size_t i = 0; i < n; ++i) {
        const auto& t = b.tracks[i];
        // The negated comparison also skips a level that is NaN.
        if (t.mute || !(b.levels[i] > 0.001f)) continue;
        if (b.ahead && b.ahead->renders_ahead(i)) continue;
        // Only clips that play audio do anything here, and only those under the buffer take a
        // voice: a track of MIDI clips is passed over instead of handed to a worker.
        const auto& clips = t.arrangement.clips;
        const ClipRange r = clips_to_visit(b.under, clips, i);
        bool sounding = false, voiced = false;
        for (size_t k = 0; k < r.count; ++k) {
            const auto& c = clips[r[k]];
            const model::SamplerData* session_sampler = nullptr;
            if (c.muted || clip_asset(t, c, &session_sampler) == 0) continue;
            sounding = true;
            // Must cover each case in which render_clip calls warped. If it missed one, a worker
            // would use the shared voices at the same time as other threads.
            voiced = voiced || (c.loop_length == 0 && !c.warp_markers.empty() && c.warp_mode != model::WarpMode::Repitch);
        }
        if (!sounding) continue;
        if (side_by_side && !voiced) parallel_tracks_.push_back(i);
        else render_track(b, i);
    }
    // The list is filled only when there is a runner, so an empty list also covers a null
    // parallel_.
    if (parallel_tracks_.empty()) return;
    // The batch lives on this stack frame, so run has to finish its tasks before it returns.
    struct Batch {
        WarpClipEngine* engine;
        Block* block;
    } batch{this, &b};
    parallel_->run(
        parallel_tracks_.size(),
        [](void* context, size_t k) {
            auto& j = *static_cast<Batch*>(context);
            j.engine->render_track(*j.block, j.engine->parallel_tracks_[k]);
        },
        &batch);
}

void WarpClipEngine::render_track_alone(Block& b, size_t track) {
    // The counter orders the voices by last use, so it has to advance here as it does in render.
    ++calls_;
    const size_t n = std::min({b.tracks.size(), b.track_count, b.levels.size()});
    if (track >= n || b.tracks[track].mute || !(b.levels[track] > 0.001f)) return;
    render_track(b, track);
}

void WarpClipEngine::render_clip(Block& b, size_t track, size_t index, const model::ArrangementClip& c) {
    const auto& t = b.tracks[track];
    const model::SamplerData* session_sampler = nullptr;
    uint32_t asset_id = clip_asset(t, c, &session_sampler);
    if (asset_id == 0) return;
    // On a sampler track only warped clips are played here, and only if the trigger mode is not
    // Midi.
    if (arrangement::is_sampler_track(t)) {
        const auto mode = session_sampler ? session_sampler->trigger_mode : t.sampler->trigger_mode;
        if (c.warp_markers.empty() || mode == model::TriggerMode::Midi) return;
    }
    const uint64_t w0 = b.clock.start, w1 = b.clock.end();
    // The part of the clip inside the buffer, as a half-open range. For a buffer from 1000 to 1512
    // and a clip starting at 1200, a is 1200, p0 is 0, f0 is 200 and span is 312.
    const uint64_t a = std::max(w0, c.start_time.samples), z = std::min(w1, clip_end(c));
    if (a >= z || !b.pool) return;
    const uint64_t p0 = a - c.start_time.samples;
    const size_t f0 = static_cast<size_t>(a - w0), span = static_cast<size_t>(z - a);
    // Swapped before the lookup, so that the frame count and the limit below belong to the
    // rendered audio.
    if (c.stretch && c.rendered_asset) asset_id = *c.rendered_asset;
    const auto* asset = b.pool->find(asset_id);
    if (!asset || !asset->samples) return;
    const uint64_t frames = std::min<uint64_t>(asset->frames, asset->samples->size() / 2);

    int semis = c.pitch_semitones, cents = c.pitch_cents;
    uint64_t start = c.start_offset.samples, limit = frames;
    // A session clip's sampler replaces the clip's pitch and start offset. An end point beyond the
    // audio is ignored and the limit stays at the last frame.
    if (session_sampler) {
        semis = session_sampler->pitch_shift;
        cents = session_sampler->fine_tune;
        start = session_sampler->sample_start;
        if (session_sampler->sample_end && *session_sampler->sample_end <= frames) limit = *session_sampler->sample_end;
    }
    // The speed ratio for the pitch: 12 semitones give 2.0, and 7 give about 1.498. No shift gives
    // exactly 1.0, which the direct copy below tests for equality.
    const double rho = (semis == 0 && cents == 0) ? 1.0 : std::pow(2.0, (cents + 100.0 * semis) / 1200.0);
    const float gain = c.gain * b.levels[track];

    auto& mb = b.buffers;
    float* dst = nullptr;
    size_t room = 0;
    // Clips not marked dry go to buffer_c, which is flagged as used. Dry clips, and tracks
    // buffer_c has no entry for, go to buffer_a.
    if (!c.dry && track < mb.buffer_c.size()) {
        dst = mb.buffer_c[track].data();
        room = mb.buffer_c[track].size();
        if (track < mb.buffer_c_used.size()) mb.buffer_c_used[track] = 1;
    } else if (track < mb.buffer_a.size()) {
        dst = mb.buffer_a[track].data();
        room = mb.buffer_a[track].size();
    }
    if (!dst) return;
    // Adds to what is already there, since several clips may share a track's buffer.
    auto add = [&](size_t f, Frame x, float g) {
        if (2 * f + 1 >= room) return;
        dst[2 * f] += x.l * g;
        dst[2 * f + 1] += x.r * g;
    };

    // Samples per beat, the inverse of the clock's step. Zero stands for no usable tempo and makes
    // source_position ignore the markers.
    const double spb = b.clock.beats_per_sample > 0.0 ? 1.0 / b.clock.beats_per_sample : 0.0;
    if (c.loop_length == 0 && !c.warp_markers.empty() && c.warp_mode != model::WarpMode::Repitch) {
        warped(b, track, index, c, *asset, limit, rho, p0, f0, span, gain, dst, room);
        return;
    }
    // Doubles hold whole numbers of this size exactly, so integer reading lands on the same frames
    // as the general loop. The bound also keeps start + p0 from overflowing.
    constexpr uint64_t exact_positions = 1ull << 52;
    if (c.loop_length == 0 && c.warp_markers.empty() && rho == 1.0 && start < exact_positions &&
        p0 + span < exact_positions) {
        // Unwarped at the clip's own pitch: the source frame is the clip frame plus the offset,
        // read whole. The same arithmetic as the general loop below, without the per-frame search.
        // Frames past the source's limit are silent, frames past the destination's room are
        // dropped: both end the run. Inside it every frame is read straight from the source, and
        // only the fades need their per-frame gain.
        const uint64_t len = c.length.samples, out = c.fade_out_samples;
        // The same condition as in fade_gain, with the largest value standing for no fade-out.
        const uint64_t fade_out_from = (out > 0 && out < len) ? len - out : UINT64_MAX;
        // With start 9000, p0 800, a limit of 10000 and a span of 512, only 200 source frames are
        // left, so n is 200.
        size_t n = start + p0 < limit ? static_cast<size_t>(std::min<uint64_t>(span, limit - start - p0)) : 0;
        n = std::min(n, room / 2 > f0 ? room / 2 - f0 : 0);
        const float* source = asset->samples->data() + 2 * (start + p0);
        float* to = dst + 2 * f0;
        // Splits the run into fade-in, steady part and fade-out. For p0 = 100, n = 512, a fade-in
        // of 300 and a fade-out starting at 500, the steady part covers frames 200 to 400 of the
        // run.
        const uint64_t steady_from = std::max<uint64_t>(p0, c.fade_in_samples);
        const size_t k_steady = static_cast<size_t>(std::min<uint64_t>(steady_from - p0, n));
        const size_t k_fade_out =
            fade_out_from > p0 ? static_cast<size_t>(std::min<uint64_t>(fade_out_from - p0, n)) : 0;
        auto fading = [&](size_t from, size_t to_k) {
            for (size_t k = from; k < to_k; ++k) {
                const float g = fade_gain(c, p0 + k) * gain;
                to[2 * k] += source[2 * k] * g;
                to[2 * k + 1] += source[2 * k + 1] * g;
            }
        };
        fading(0, k_steady);
        // Counts floats, not frames, hence the doubled bounds. When the fades overlap, the larger
        // bound makes this run empty and the last call covers the rest.
        for (size_t k = 2 * k_steady, e = 2 * std::max(k_steady, k_fade_out); k < e; ++k) to[k] += source[k] * gain;
        fading(std::max(k_steady, k_fade_out), n);
        return;
    }
    for (size_t k = 0; k < span; ++k) {
        const uint64_t q = p0 + k;
        // Scaling the clip position by rho moves through the source faster or slower, which
        // changes the pitch along with the speed.
        auto pos = source_position(c.warp_markers, frames, static_cast<double>(q) * rho, start, spb);
        Frame x;
        if (c.loop_length != 0) {
            const uint64_t L = c.loop_length;
            const uint64_t K = std::max<uint64_t>(16, c.loop_crossfade_samples);
            const uint64_t X = L > K ? L - K : 0;
            // Modulo the loop before any limit to the audio: a loop repeats past the audio's end.
            const double wrapped = std::fmod(std::max(pos.position, 0.0), static_cast<double>(L));
            const uint64_t i0 = static_cast<uint64_t>(wrapped) % L;
            // Rounding up can reach the loop length itself: in a loop of 1000, position 999.5 lies
            // between frame 999 and frame 0.
            const uint64_t i1 = static_cast<uint64_t>(std::ceil(wrapped)) % L;
            if (K < L && i0 >= X) {
                const double th = static_cast<double>(i0 - X) / static_cast<double>(K) * pi / 2;
                const Frame head = lerp(*asset, i0 - X, i1 >= X ? i1 - X : 0, pos.fraction);
                const Frame tail = lerp(*asset, i0, i1, pos.fraction);
                x = {static_cast<float>(std::sin(th) * head.l + std::cos(th) * tail.l),
                     static_cast<float>(std::sin(th) * head.r + std::cos(th) * tail.r)};
            } else {
                x = lerp(*asset, i0, i1, pos.fraction);
            }
        } else {
            // Tests the unlimited position, because index0 stops at the last frame and would
            // repeat it as a constant level.
            if (pos.position >= static_cast<double>(limit)) break;
            x = lerp(*asset, pos.index0, pos.index1, pos.fraction);
        }
        add(f0 + k, x, fade_gain(c, q) * gain);
    }
}

// Runs one step of a voice: drops the queue's played part, passes on at most one block of source
// and collects the output. Returns the number of floats gained, which may be 0 while the stretcher
// still gathers input. The erased part comes first because the queue's free room limits what can
// be collected.
size_t WarpClipEngine::feed(WarpVoice& v, std::span<const model::WarpMarker> m, const assets::AudioAsset& a,
                            uint64_t limit, double spb) {
    if (v.read > 0) {
        v.queue.erase(v.queue.begin(), v.queue.begin() + static_cast<long>(v.read));
        v.read = 0;
    }
    const size_t before = v.queue.size();
    if (v.source < limit) {
        double ratio = 1.0;
        uint64_t bound = UINT64_MAX;
        if (m.size() >= 2 && v.source >= m.front().source_sample && v.source < m.back().source_sample) {
            size_t j = 0;
            while (j + 2 < m.size() && m[j + 1].source_sample <= v.source) ++j;
            const double ds = static_cast<double>(m[j + 1].source_sample) - static_cast<double>(m[j].source_sample);
            // Output length over source length for this segment. Two beats at 24000 samples each
            // over 96000 source samples give 0.5, so the source plays in half its time. Markers
            // without forward distance in the source use 1.
            ratio = ds <= 1e-6 ? 1.0 : spb * (m[j + 1].timeline_beat - m[j].timeline_beat) / ds;
            // The block ends at the next marker, so no block is stretched with the ratio of the
            // wrong segment.
            bound = m[j + 1].source_sample;
        } else if (!m.empty() && v.source < m.front().source_sample) {
            bound = m.front().source_sample;
        }
        // A NaN ratio leaves the last one in force, since clamp would let it through.
        if (!std::isnan(ratio)) {
            ratio = std::clamp(ratio, 0.1, 10.0);
            if (std::fabs(ratio - v.ratio) > 1e-4) {
                v.ratio = ratio;
                v.stretcher->set_time_ratio(ratio);
            }
        }
        const uint64_t to = std::min({v.source + sampler::stretch_block_frames, bound, limit});
        const size_t n = static_cast<size_t>(to > v.source ? to - v.source : 0);
        for (size_t i = 0; i < n; ++i) {
            const Frame f = read(a, v.source + i);
            v.input[2 * i] = f.l;
            v.input[2 * i + 1] = f.r;
        }
        v.source += n;
        v.stretcher->process(v.input.data(), n, false);
    } else if (!v.flushed) {
        // At the end of the source one empty final block tells the stretcher to release what it
        // still holds. The flag keeps this to once per start of the voice.
        v.stretcher->process(v.input.data(), 0, true);
        v.flushed = true;
    }
    // Take what the stretcher holds, as far as the queue's reserved room allows.
    const size_t avail = std::min(v.stretcher->available(), (v.queue.capacity() - v.queue.size()) / 2);
    if (avail > 0) {
        const size_t at = v.queue.size();
        v.queue.resize(at + 2 * avail);
        const size_t got = v.stretcher->retrieve(v.queue.data() + at, avail);
        v.queue.resize(at + 2 * got);
    }
    return v.queue.size() - before;
}

// Plays a warped clip through its voice. The markers must not be empty, since the restart reads
// the first and last one; render_clip calls this only for clips that have some.
void WarpClipEngine::warped(Block& b, size_t track, size_t index, const model::ArrangementClip& c,
                            const assets::AudioAsset& a, uint64_t limit, double rho, uint64_t p0, size_t f0, size_t span,
                            float gain, float* dst, size_t room) {
    // Only the voices that have their stretcher play: the rest wait for theirs.
    const std::span<WarpVoice> voices(voices_.data(), ready_);
    if (voices.empty()) return;
    // The position is divided by this value further down, so a missing tempo falls back to 24000
    // instead of zero.
    const double spb = b.clock.beats_per_sample > 0.0 ? 1.0 / b.clock.beats_per_sample : 24000.0;
    const double pitch = std::clamp(rho, 0.25, 4.0);
    WarpVoice* v = nullptr;
    for (auto& x : voices)
        if (x.in_use && x.track == track && x.clip == index) {
            v = &x;
            break;
        }
    // A voice goes on only if the buffer starts at the very frame it expects. A jump in the
    // timeline, a changed mode or a voice that has run out leads to a restart.
    const bool continues = v && v->expected == p0 && !v->exhausted && v->mode == c.warp_mode &&
                           v->stretcher && v->stretcher->sample_rate() == sample_rate_;
    if (!continues) {
        // The clip's earlier voice is taken first, then a free one, then the one used longest ago.
        // in_use is never cleared here, so once the ready voices have all been taken, each new
        // clip takes over the least recently used.
        if (!v)
            for (auto& x : voices)
                if (!x.in_use) {
                    v = &x;
                    break;
                }
        if (!v) {
            v = &voices[0];
            for (auto& x : voices)
                if (x.last_use < v->last_use) v = &x;
        }
        if (!v->stretcher) return;
        // The stream's mode is an option it changes while running: a new mode never rebuilds it.
        v->stretcher->reset(c.warp_mode);
        v->mode = c.warp_mode;
        v->pitch = pitch;
        v->stretcher->set_pitch_scale(pitch);
        // The stored ratio and the stretcher's are set together, because feed only passes on a
        // change against the stored one.
        v->ratio = 1.0;
        v->stretcher->set_time_ratio(1.0);
        v->in_use = true;
        v->track = track;
        v->clip = index;
        v->exhausted = false;
        v->flushed = false;
        v->queue.clear();
        v->read = 0;
        // The first 128 frames after a restart are ramped up, which softens the jump into new
        // audio.
        v->fade_in = 128;
        v->expected = p0;
        const auto& m = c.warp_markers;
        // Finds the source frame for the entry point, much as source_position does. With beat 0 at
        // sample 0, beat 4 at 48000 and 24000 samples a beat, entering at frame 72000 is beat 3
        // and starts at 36000.
        const double beat = static_cast<double>(p0) / spb;
        double src = 0.0;
        if (beat <= m.front().timeline_beat) {
            src = std::max(0.0, static_cast<double>(m.front().source_sample) - (m.front().timeline_beat - beat) * spb);
        } else if (beat >= m.back().timeline_beat) {
            src = static_cast<double>(m.back().source_sample) + (beat - m.back().timeline_beat) * spb;
        } else {
            size_t j = 0;
            while (j + 2 < m.size() && m[j + 1].timeline_beat <= beat) ++j;
            const double r = m[j].timeline_beat, s = m[j + 1].timeline_beat;
            src = s - r <= 1e-6 ? static_cast<double>(m[j].source_sample)
                                : static_cast<double>(m[j].source_sample) +
                                      (beat - r) / (s - r) *
                                          (static_cast<double>(m[j + 1].source_sample) - static_cast<double>(m[j].source_sample));
        }
        // Held to the last frame before the limit, or 0 if there is no audio.
        v->source = std::min(to_samples(src), limit ? limit - 1 : 0);
        // Fills the queue before the first frame is taken, with a fixed cap on the work. If a feed
        // yields nothing this stops, and the frame loop below goes on feeding.
        for (int i = 0; i < 8 && v->queue.size() < preroll_samples && v->source < limit; ++i)
            if (feed(*v, m, a, limit, spb) == 0) break;
    }
    v->last_use = calls_;
    // A pitch change while playing reaches the stretcher without a restart; tiny differences are
    // not passed on.
    if (std::fabs(pitch - v->pitch) > 1e-4) {
        v->pitch = pitch;
        v->stretcher->set_pitch_scale(pitch);
    }
    for (size_t k = 0; k < span; ++k) {
        Frame x;
        bool got = false;
        // Each attempt either takes a frame or feeds once more, as a stretcher may need several
        // blocks before it gives output. The cap bounds the work spent on one frame.
        for (int attempt = 0; attempt < 64 && !v->exhausted; ++attempt) {
            if (v->queue.size() - v->read >= 2) {
                x = {v->queue[v->read], v->queue[v->read + 1]};
                v->read += 2;
                // A NaN or infinity added to the mix buffer would spoil the sum for the other
                // clips too, so it becomes silence.
                if (!std::isfinite(x.l)) x.l = 0.0f;
                if (!std::isfinite(x.r)) x.r = 0.0f;
                if (v->fade_in > 0) {
                    // Starts at 0 with 128 frames left and reaches 0.5 at 64 left, where the
                    // smooth curve also gives 0.5.
                    const float u = std::clamp(1.0f - static_cast<float>(v->fade_in) / 128.0f, 0.0f, 1.0f);
                    const float g = (3.0f - 2.0f * u) * u * u;
                    x.l *= g;
                    x.r *= g;
                    --v->fade_in;
                }
                got = true;
                break;
            }
            // Read before feeding, because feed may itself consume the last source frames. The
            // voice counts as exhausted only when a feed that began at the end brings nothing
            // after the flush.
            const bool at_end = v->source >= limit;
            if (feed(*v, c.warp_markers, a, limit, spb) == 0 && at_end && v->flushed) {
                v->exhausted = true;
                break;
            }
        }
        const uint64_t q = p0 + k;
        // Advances even when no frame was available, so a short gap doesn't force a restart. After
        // 512 frames from p0 = 1000 the voice expects 1512, which is where the next buffer begins.
        v->expected = q + 1;
        if (!got) continue;
        const size_t f = f0 + k;
        // The frame has already left the queue, so a destination that is too short loses sound but
        // not timing.
        if (2 * f + 1 >= room) continue;
        const float g = fade_gain(c, q) * gain;
        dst[2 * f] += x.l * g;
        dst[2 * f + 1] += x.r * g;
    }
}

}  // namespace plix::sequencing
