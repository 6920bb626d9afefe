/*
 * Renders a sampler voice one stereo frame at a time. For each frame the envelopes and LFOs move
 * first, the modulation matrix sums their effect, and glide, tempo and pitch modulation give the
 * playback rate. One of four engines (plain, unison, granular or stretched) then reads the sample,
 * and its frame passes through filter, gain and pan. What lasts between frames lives in the voice,
 * so a voice must be rendered once per output frame and in order. The random generator is passed
 * in and shared between voices, so an added or dropped draw changes what the others receive.
 */
#include "sampler/sampler_voice.hpp"

#include "assets/audio_pool.hpp"
#include "base/random.hpp"
#include "assets/stretch_stream.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plix::sampler {

namespace {

constexpr double pi = std::numbers::pi;

// The top 24 bits fit a float exactly, so the result lies in 0 to 1 without ever rounding up to 1.
// The double version does the same with 53 bits.
float uniform(WyRand& rng) { return static_cast<float>(static_cast<double>(rng.next_u64() >> 40) * 0x1.0p-24); }
double uniform_d(WyRand& rng) { return static_cast<double>(rng.next_u64() >> 11) * 0x1.0p-53; }

// Positions outside the sample read as silence, which lets the interpolators reach past both ends
// without checks of their own. The second test covers a buffer holding fewer values than the frame
// count promises.
StereoFrame frame_at(const float* data, size_t values, uint64_t frames, int64_t k) {
    if (k < 0) return {};
    const auto u = static_cast<uint64_t>(k);
    if (u >= frames || 2 * u + 1 >= values) return {};
    return {data[2 * u], data[2 * u + 1]};
}

// Bends a 0 to 1 progress while keeping both end points. At x = 0.5 a curve of 2 gives 0.25 (slow
// start) and a curve of -2 gives 0.75 (fast start). x must not exceed 1, or the power of a
// negative base could give NaN.
float shape_curve(double x, float c) {
    if (std::fabs(c) < 0.01f) return static_cast<float>(x);
    if (c < 0.0f) return static_cast<float>(1.0 - std::pow(1.0 - x, std::max(-c, 0.1f)));
    return static_cast<float>(std::pow(x, std::max(c, 0.1f)));
}

// At zero the quotient would be 0/0; the limit there is 1.
double sinc(double y) { return std::fabs(y) < 1e-4 ? 1.0 : std::sin(pi * y) / (pi * y); }

// Sums over the matrix slots, scaled where they are used: 1.0 of pitch is one octave, of cutoff
// five octaves, of grain size 100 ms and of grain density 4.
struct ModSums {
    float pitch = 0, cutoff = 0, resonance = 0, amplitude = 0, pan = 0, grain_position = 0, grain_size = 0,
          grain_density = 0;
};

ModSums modulation(const SamplerVoice& v, const model::SamplerData& s, const ExpressionState& e, float lfo1,
                   float lfo2, float amp, float fenv, float penv, WyRand& rng) {
    ModSums m;
    // The limit of 12 and the amount threshold below are repeated in lfo_read. They must agree, or
    // an LFO that a slot reads would be left at 0.
    const size_t n = std::min<size_t>(s.mod_matrix.size(), 12);
    for (size_t i = 0; i < n; ++i) {
        const auto& slot = s.mod_matrix[i];
        if (std::fabs(slot.amount) < 0.001f) continue;
        float src = 0.0f;
        using S = model::SamplerModSource;
        switch (slot.source) {
            case S::Lfo1: src = lfo1; break;
            case S::Lfo2: src = lfo2; break;
            case S::AmpEnvelope: src = amp; break;
            case S::FilterEnvelope: src = fenv; break;
            case S::PitchEnvelope: src = penv; break;
            case S::Velocity: src = v.velocity / 127.0f; break;
            // Note 60 is the zero point: note 120 gives 1 and note 30 gives -0.5.
            case S::KeyTracking: src = (static_cast<float>(v.note) - 60.0f) / 60.0f; break;
            case S::ModWheel: src = e.mod_wheel; break;
            case S::Aftertouch: src = e.aftertouch; break;
            case S::Timbre: src = e.timbre; break;
            case S::Expression: src = e.expression; break;
            // A new value between -1 and 1 for each slot on every frame, drawn from the shared
            // generator. A slot skipped for its small amount draws nothing.
            case S::Random: src = 2.0f * uniform(rng) - 1.0f; break;
        }
        const float value = slot.amount * src;
        using T = model::SamplerModTarget;
        switch (slot.target) {
            case T::Pitch: m.pitch += value; break;
            case T::FilterCutoff: m.cutoff += value; break;
            case T::FilterResonance: m.resonance += value; break;
            case T::Amplitude: m.amplitude += value; break;
            case T::Pan: m.pan += value; break;
            case T::GrainPosition: m.grain_position += value; break;
            case T::GrainSize: m.grain_size += value; break;
            case T::GrainDensity: m.grain_density += value; break;
            case T::SampleStart:
            case T::LoopStart:
            case T::LoopLength: break;
        }
    }
    return m;
}

// Only the flag changes. Positions, filter state and the stretch stream stay in the slot.
void end_voice(SamplerVoice& v) { v.active = false; }

// Plain playback with the loop seam cross-fade and the loop-mode step.
StereoFrame plain_engine(SamplerVoice& v, const model::SamplerData& s, const float* data, size_t values,
                         uint64_t frames) {
    double p = v.play_position;
    const double s0 = static_cast<double>(v.region_start);
    const double e0 = static_cast<double>(v.region_end);
    // Converting a negative double to unsigned is undefined, so positions before the start read
    // frame 0.
    auto index_of = [](double x) { return x < 0.0 ? uint64_t{0} : static_cast<uint64_t>(x); };
    uint64_t i = index_of(p);
    if (i >= frames) {
        if (!v.looping) {
            end_voice(v);
            return {};
        }
        // A position past the data is folded back into the loop. With a region of 100 to 400 in a
        // sample of 300 frames, 450 becomes 100 + (350 mod 300) = 150. An empty region has no
        // length to divide by and simply restarts at its start.
        if (s0 >= e0) {
            p = s0;
        } else {
            const double len = e0 - s0;
            if (p >= e0) p = s0 + std::fmod(p - s0, len);
            else if (p < s0) p = e0 - std::fmod(s0 - p, len);
        }
        v.play_position = p;
        i = index_of(p);
        // A position within the region can still lie past the data; the voice then ends.
        if (i >= frames) {
            end_voice(v);
            return {};
        }
    }
    const float frac = static_cast<float>(p - static_cast<double>(i));
    const auto mode = s.interpolation;
    StereoFrame out;
    const uint64_t X = v.loop_crossfade;
    const uint64_t rs = v.region_start, re = v.region_end;
    if (!v.looping || X == 0 || rs >= re) {
        out = fetch_frame(data, values, frames, i, mode, frac);
    } else if (!v.reverse) {
        const uint64_t xs = X < re ? re - X : rs;
        if (xs <= i && i < re) {
            // The angle runs from 0 to a quarter turn over the X frames before the region end.
            // With a region of 200 to 1000 and X = 100, frame 950 is mixed with frame 250, both at
            // 0.707. The squared weights add up to 1, which holds the power of unrelated material
            // steady.
            const double th = static_cast<double>(i - xs) / static_cast<double>(X) * pi / 2;
            const auto a = fetch_frame(data, values, frames, i, mode, frac);
            const auto b = fetch_frame(data, values, frames, rs + (i - xs), mode, frac);
            out = {static_cast<float>(a.left * std::cos(th) + b.left * std::sin(th)),
                   static_cast<float>(a.right * std::cos(th) + b.right * std::sin(th))};
        } else {
            out = fetch_frame(data, values, frames, i, mode, frac);
        }
    } else if (X <= re && rs <= i && i < rs + X) {
        // The mirrored case: the blend lies in the first X frames of the region, where a reversed
        // voice is about to wrap. The test X <= re above keeps the unsigned re - X from wrapping
        // around.
        const double th = static_cast<double>(i - rs) / static_cast<double>(X) * pi / 2;
        const auto a = fetch_frame(data, values, frames, i, mode, frac);
        const auto b = fetch_frame(data, values, frames, (re - X) + (i - rs), mode, frac);
        out = {static_cast<float>(a.left * std::sin(th) + b.left * std::cos(th)),
               static_cast<float>(a.right * std::sin(th) + b.right * std::cos(th))};
    } else {
        out = fetch_frame(data, values, frames, i, mode, frac);
    }
    return out;
}

// Runs after the frame has been read, so a voice that ends here has still delivered its last
// frame. Overshoot is carried across the loop point rather than dropped, which keeps the loop
// length exact at fractional rates.
void plain_step(SamplerVoice& v) {
    double p = v.play_position;
    const double r = v.current_rate;
    const double s0 = static_cast<double>(v.region_start);
    const double e0 = static_cast<double>(v.region_end);
    // Ping-pong is tested first, so its own direction flag decides and the voice's reverse flag is
    // not looked at. The position is reflected at the edge: with an end of 1000, 1000.5 becomes
    // 999.5.
    if (v.loop_mode == model::LoopMode::PingPong) {
        if (v.pingpong_forward) {
            p += r;
            if (p >= e0) {
                if (v.looping) {
                    p = 2 * e0 - p;
                    v.pingpong_forward = false;
                } else {
                    end_voice(v);
                }
            }
        } else {
            p -= r;
            if (p < s0) {
                if (v.looping) {
                    p = 2 * s0 - p;
                    v.pingpong_forward = true;
                } else {
                    end_voice(v);
                }
            }
        }
    } else if (v.loop_mode == model::LoopMode::Backward || v.reverse) {
        p -= r;
        // With a region of 200 to 1000, 199.5 wraps to 999.5.
        if (p < s0) {
            if (v.looping) p = p - s0 + e0;
            else end_voice(v);
        }
    } else {
        p += r;
        if (p >= e0) {
            if (v.looping) p = s0 + (p - e0);
            else end_voice(v);
        }
    }
    v.play_position = p;
}

// Every copy has its own position, rate factor and pan, and the voice's play position is not used.
// The copies drift apart through their rates, so each one wraps or runs out by itself.
StereoFrame unison_engine(SamplerVoice& v, const model::SamplerData& s, const ModSums& m, const float* data,
                          size_t values, uint64_t frames) {
    const double s0 = static_cast<double>(v.region_start);
    const double e0 = static_cast<double>(v.region_end);
    // The wraps below divide by the region length, and fmod by zero would give NaN.
    const bool loop_ok = v.looping && e0 > s0;
    StereoFrame sum;
    size_t played = 0;
    for (size_t c = 0; c < v.unison_count; ++c) {
        auto& u = v.unison[c];
        if (v.reverse) {
            if (u.position < s0) {
                // A reversed copy that has passed the region start is skipped when it cannot loop;
                // the others play on.
                if (loop_ok) u.position = e0 - std::fmod(s0 - u.position, e0 - s0);
                else continue;
            }
        } else if (loop_ok && u.position >= static_cast<double>(frames) && u.position >= e0) {
            u.position = s0 + std::fmod(u.position - s0, e0 - s0);
        }
        const double pos = std::max(u.position, 0.0);
        const auto i = static_cast<uint64_t>(pos);
        if (i >= frames) continue;
        const auto f = fetch_frame(data, values, frames, i, s.interpolation, static_cast<float>(pos - static_cast<double>(i)));
        // Only the copy's spread and the modulation: the sampler's own pan is applied to the sum of
        // all voices by the instrument, and taking it here as well would pan a unison note twice.
        const float pan = std::clamp(u.pan + m.pan, -1.0f, 1.0f);
        // Equal-power pan: -1 is left only, 0 gives 0.707 on both sides, 1 is right only.
        const double th = (pan + 1.0) * pi / 4;
        sum.left += static_cast<float>(f.left * std::cos(th));
        sum.right += static_cast<float>(f.right * std::sin(th));
        u.position += (v.reverse ? -1.0 : 1.0) * v.current_rate * u.rate;
        ++played;
    }
    // A voice that does not loop ends on the first frame in which no copy had anything left to
    // play.
    if (played == 0 && !v.looping) {
        end_voice(v);
        return {};
    }
    // Scaled by the square root of the copies started, so four copies are each halved. Using the
    // copies still playing instead would make the level jump whenever one runs out.
    const float norm = v.unison_count ? 1.0f / std::sqrt(static_cast<float>(v.unison_count)) : 0.0f;
    return {sum.left * norm, sum.right * norm};
}

// Grains are taken from the whole sample, not from the voice's region, and nothing here ends the
// voice: that is left to the amplitude envelope.
StereoFrame granular_engine(SamplerVoice& v, const model::SamplerData& s, const ModSums& m, const float* data,
                            size_t values, uint64_t frames, float rate, WyRand& rng) {
    v.grain_source_frames = frames;
    if (frames == 0) return {};
    const auto& g = s.granular;
    v.spawn_countdown -= 1.0f;
    if (v.spawn_countdown <= 0.0f) {
        const float density = std::clamp(g.density + 4.0f * m.grain_density, 0.1f, 16.0f);
        const float centre = std::clamp(g.position + m.grain_position, 0.0f, 1.0f);
        const float length = std::max(8.0f, std::clamp(g.grain_size_ms + 100.0f * m.grain_size, 1.0f, 500.0f) * rate / 1000.0f);
        // The density is roughly the number of grains sounding at once. A grain of 60 ms at 48000
        // Hz lasts 2880 frames, so density 4 starts one every 720 frames. The jitter factor is
        // kept between 0.1 and 3, which keeps the countdown above zero.
        v.spawn_countdown = length / density * std::clamp(1.0f + g.spawn_time_jitter * (uniform(rng) - 0.5f), 0.1f, 3.0f);
        // The first free slot takes the grain. With all slots busy the grain is dropped, and the
        // countdown, already restarted, sets the next attempt.
        for (auto& slot : v.grains) {
            if (slot.active) continue;
            // Below 1, so that a grain starts inside the sample.
            const float start = std::clamp(centre + g.spray * (uniform(rng) - 0.5f), 0.0f, 0.9999f);
            slot.position = static_cast<double>(start) * static_cast<double>(frames);
            // The rate is fixed at birth: a later glide or bend reaches only new grains. The
            // jitter is the full width in cents, so 1200 spreads grains by up to half an octave
            // either way.
            slot.rate = v.current_rate * std::pow(2.0, (uniform_d(rng) - 0.5) * g.pitch_jitter / 1200.0);
            slot.age = 0;
            slot.length = static_cast<uint32_t>(length);
            slot.pan = g.stereo_spread * (uniform(rng) - 0.5f);
            // The draw is below 1 and may be 0, so probability 1 reverses every grain and
            // probability 0 none.
            slot.reverse = g.reverse_probability > uniform(rng);
            slot.amplitude = 1.0f;
            slot.shape = g.grain_shape;
            slot.active = true;
            break;
        }
    }
    StereoFrame sum;
    for (auto& slot : v.grains) {
        if (!slot.active) continue;
        const double t = slot.length ? static_cast<double>(slot.age) / slot.length : 0.0;
        double w = 1.0;
        // Shapes 1 (raised cosine) and 3 (triangle) rise from 0 to 1 at the middle of the grain.
        // Shape 2 is a bell that begins at about 0.25. Any other number leaves the grain at full
        // level throughout.
        switch (slot.shape) {
            case 1: w = (1.0 - std::cos(2 * pi * t)) / 2; break;
            case 2: w = std::exp(-0.5 * ((t - 0.5) / 0.3) * ((t - 0.5) / 0.3)); break;
            case 3: w = t < 0.5 ? 2 * t : 2 * (1 - t); break;
            default: break;
        }
        if (slot.length == 0) w = 0.0;
        const double pos = std::max(slot.position, 0.0);
        const auto i = static_cast<uint64_t>(pos);
        if (i >= frames) {
            slot.active = false;
            continue;
        }
        const auto f = fetch_frame(data, values, frames, i, model::InterpolationMode::Hermite,
                                   static_cast<float>(pos - static_cast<double>(i)));
        const double th = (slot.pan + 1.0) * pi / 4;
        sum.left += static_cast<float>(w * slot.amplitude * f.left * std::cos(th));
        sum.right += static_cast<float>(w * slot.amplitude * f.right * std::sin(th));
        if (slot.reverse) {
            slot.position -= slot.rate;
            if (slot.position < 0.0) slot.active = false;
        } else {
            slot.position += slot.rate;
        }
        // A grain ends by age here, or earlier when it runs off either end of the sample.
        if (++slot.age >= slot.length) slot.active = false;
    }
    return sum;
}

// `kept` is the value the stream was last given. It moves only when the stream is told: were it
// to follow every small step, a slow glide or bend would never add up to a re-plan and the
// stream would keep the pitch it started with.
void accept_setting(double value, double& kept, bool& changed) {
    if (!std::isfinite(value) || !(value > 0.0)) return;
    // With 1.0 kept and a glide moving 0.00004 per call, the first two calls pass unnoticed and
    // the third, at 1.00012, reports the change. Zero, negative and non-finite values leave the
    // stream's setting as it is.
    if (std::fabs(value - kept) <= 1e-4) return;
    changed = true;
    kept = value;
}

StereoFrame stretch_engine(SamplerVoice& v, const model::SamplerData& s, const assets::AudioAsset& asset,
                           double tempo_factor) {
    // Without a stream the voice is silent but stays active until its envelope ends.
    if (!v.stretch) return {};
    const float* data = asset.samples->data();
    const size_t values = asset.samples->size();
    const uint64_t frames = std::min<uint64_t>(asset.frames, values / 2);
    // Repeats until one stereo frame is waiting, since a stretcher may take in several blocks
    // before it gives any out. Each pass feeds input, sends the final mark, or drains what is
    // left, and an empty drain ends the voice.
    while (v.stretch_write - v.stretch_read < 2) {
        bool pitch_changed = false, ratio_changed = false;
        // The voice's rate already carries the tempo factor; only a repitching stream keeps it in
        // its pitch, the stretching modes take it as time alone.
        const double unwarped = tempo_factor > 0.0 ? v.current_rate / tempo_factor : v.current_rate;
        // With a tempo factor of 1.5 and a voice rate of 3, the pitch is 2 and the time ratio
        // 1/1.5 = 0.667. A repitching stream gets a pitch of 3 instead.
        accept_setting(v.warp_repitch ? unwarped * tempo_factor : unwarped, v.stretch_pitch, pitch_changed);
        accept_setting(tempo_factor > 0.0 ? 1.0 / tempo_factor : 1.0, v.stretch_ratio, ratio_changed);
        if (pitch_changed) v.stretch->set_pitch_scale(v.stretch_pitch);
        if (ratio_changed) v.stretch->set_time_ratio(v.stretch_ratio);
        // Drop the played values from the front.
        const size_t pending = v.stretch_write - v.stretch_read;
        // Fewer than two values are waiting at this point, so the move is tiny; it frees the whole
        // buffer for the retrieve below.
        std::copy(v.stretch_out.begin() + static_cast<long>(v.stretch_read),
                  v.stretch_out.begin() + static_cast<long>(v.stretch_write), v.stretch_out.begin());
        v.stretch_read = 0;
        v.stretch_write = pending;

        // The region end counts only when the region is not empty and lies within the data;
        // otherwise the whole sample is read.
        const uint64_t end = (v.region_start < v.region_end && v.region_end <= frames) ? v.region_end : frames;
        size_t gathered = 0;
        if (!v.stretch_finished) {
            while (gathered < stretch_block_frames) {
                if (v.warp_read_position >= end) {
                    // The start must lie before the end, or the wrap would land at the end again
                    // and this loop would never finish.
                    if (v.looping && v.region_start < end) {
                        v.warp_read_position = v.region_start;
                        continue;
                    }
                    break;
                }
                const uint64_t k = v.warp_read_position;
                StereoFrame f;
                if (v.looping && v.loop_crossfade > 0 && !v.reverse && v.region_start < v.region_end) {
                    // The same blend as in plain_engine, on whole frames with a fraction of 0,
                    // because the stream does the rate change itself.
                    const uint64_t X = v.loop_crossfade, rs = v.region_start, re = v.region_end;
                    const uint64_t xs = X < re ? re - X : rs;
                    f = fetch_frame(data, values, frames, k, s.interpolation, 0.0f);
                    if (xs <= k && k < re) {
                        const double th = static_cast<double>(k - xs) / static_cast<double>(X) * pi / 2;
                        const auto b = fetch_frame(data, values, frames, rs + (k - xs), s.interpolation, 0.0f);
                        f = {static_cast<float>(f.left * std::cos(th) + b.left * std::sin(th)),
                             static_cast<float>(f.right * std::cos(th) + b.right * std::sin(th))};
                    }
                } else {
                    f = frame_at(data, values, frames, static_cast<int64_t>(k));
                }
                v.stretch_in[2 * gathered] = f.left;
                v.stretch_in[2 * gathered + 1] = f.right;
                ++gathered;
                ++v.warp_read_position;
            }
        }
        // Once the source has run out, an empty block with the final flag is sent a single time,
        // so that the stream gives out its tail. After that only the retrieve runs.
        if (gathered > 0) {
            v.stretch->process(v.stretch_in.data(), gathered, false);
        } else if (!v.stretch_finished) {
            v.stretch->process(v.stretch_in.data(), 0, true);
            v.stretch_finished = true;
        }
        // The buffer counts single values while the stream counts stereo frames, hence the halving
        // here and the doubling on the next line.
        const size_t room = (v.stretch_out.size() - v.stretch_write) / 2;
        v.stretch_write += 2 * v.stretch->retrieve(v.stretch_out.data() + v.stretch_write, room);
        if (gathered == 0 && v.stretch_write - v.stretch_read < 2) {
            end_voice(v);
            return {};
        }
    }
    float l = v.stretch_out[v.stretch_read], r = v.stretch_out[v.stretch_read + 1];
    v.stretch_read += 2;
    // A NaN passed on would settle in the filter's feedback state and spoil every later frame.
    if (!std::isfinite(l)) l = 0.0f;
    if (!std::isfinite(r)) r = 0.0f;
    if (v.declick_remaining > 0) {
        // A smooth fade-in over 128 frames: the gain is 0 with 128 remaining, 0.5 with 64, and 1
        // at the end.
        const float x = std::clamp(1.0f - static_cast<float>(v.declick_remaining) / 128.0f, 0.0f, 1.0f);
        const float g = x * x * (3.0f - 2.0f * x);
        l *= g;
        r *= g;
        --v.declick_remaining;
    }
    return {l, r};
}

}  // namespace

// Reads between frames `index` and `index + 1`, with `fraction` as the distance from the first.
// Neighbours past the end of the sample count as silence.
StereoFrame fetch_frame(const float* data, size_t values, uint64_t frames, uint64_t index, model::InterpolationMode mode,
                        float fraction) {
    const auto i = static_cast<int64_t>(index);
    auto at = [&](int64_t k) { return frame_at(data, values, frames, k); };
    switch (mode) {
        case model::InterpolationMode::None: return at(i);
        case model::InterpolationMode::Linear: {
            const auto p0 = at(i), p1 = at(i + 1);
            return {p0.left + fraction * (p1.left - p0.left), p0.right + fraction * (p1.right - p0.right)};
        }
        case model::InterpolationMode::Hermite: {
            // At the first frame the missing left neighbour is replaced by the frame itself. The
            // curve passes through p0 at fraction 0 and p1 at fraction 1.
            const auto pm = at(i == 0 ? 0 : i - 1), p0 = at(i), p1 = at(i + 1), p2 = at(i + 2);
            const float t = fraction;
            auto h = [t](float m1, float a, float b, float c) {
                return a + t * (0.5f * (b - m1)) + t * t * (m1 - 2.5f * a + 2.0f * b - 0.5f * c) +
                       t * t * t * (1.5f * (a - b) + 0.5f * (c - m1));
            };
            return {h(pm.left, p0.left, p1.left, p2.left), h(pm.right, p0.right, p1.right, p2.right)};
        }
        case model::InterpolationMode::Sinc: {
            // Six taps, two before the frame and three after it, weighted by a Lanczos window.
            // Dividing by the sum of the weights keeps a constant signal at its level for every
            // fraction.
            double wsum = 0.0, l = 0.0, r = 0.0;
            for (int64_t tap = i - 2; tap <= i + 3; ++tap) {
                const double x = static_cast<double>(fraction) - static_cast<double>(tap - i);
                const double w = std::fabs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
                const auto f = at(tap);
                wsum += w;
                l += w * f.left;
                r += w * f.right;
            }
            if (std::fabs(wsum) > 1e-4) return {static_cast<float>(l / wsum), static_cast<float>(r / wsum)};
            return at(i);
        }
    }
    return at(i);
}

// One call per output frame. The phase runs from 0 to 1 within a stage and the rate is one over
// the stage's length in frames, so each change of stage must set both where the next one uses
// them.
float advance_envelope(VoiceEnvelope& e) {
    const double x = std::min(e.phase, 1.0);
    switch (e.stage) {
        case Idle: return 0.0f;
        case Delay:
            e.phase += e.rate;
            if (e.phase >= 1.0) {
                e.stage = Attack;
                e.phase = 0.0;
                e.rate = e.attack > 0.0 ? 1.0 / e.attack : 1.0;
            }
            return e.level;
        case Attack: {
            const float v = shape_curve(x, e.attack_curve);
            if (x < 0.01) {
                const float p = std::max(e.level, 0.0f);
                e.level = v * (1.0f - p) + p;
            } else {
                e.level = v;
            }
            e.phase += e.rate;
            if (e.phase >= 1.0) {
                e.level = 1.0f;
                e.phase = 0.0;
                // A hold shorter than one frame is passed over, which also keeps a hold of 0 out
                // of the division.
                if (e.hold >= 1.0) {
                    e.stage = Hold;
                    e.rate = 1.0 / e.hold;
                } else {
                    e.stage = Decay;
                    e.rate = 1.0 / e.decay;
                }
                return 1.0f;
            }
            return e.level;
        }
        case Hold:
            e.level = 1.0f;
            e.phase += e.rate;
            if (e.phase >= 1.0) {
                e.stage = Decay;
                e.phase = 0.0;
                e.rate = 1.0 / e.decay;
            }
            return e.level;
        case Decay:
            // Falls from 1 to the sustain level: with sustain 0.4 and a straight curve, the
            // halfway level is 0.7.
            e.level = (e.sustain - 1.0f) * shape_curve(x, e.decay_curve) + 1.0f;
            e.phase += e.rate;
            if (e.phase >= 1.0) {
                e.level = e.sustain;
                e.stage = Sustain;
            }
            return e.level;
        // Read again on every frame, so a changed sustain level is heard at once. Only
        // release_envelope leaves this stage.
        case Sustain: e.level = e.sustain; return e.sustain;
        case Release:
            e.level = (1.0f - shape_curve(x, e.release_curve)) * e.release_level;
            e.phase += e.rate;
            // A level below 0.0001 ends the release early. Idle on the amplitude envelope is the
            // sign by which render_voice ends the voice.
            if (e.phase >= 1.0 || e.level < 1e-4f) {
                e.stage = Idle;
                e.level = 0.0f;
                return 0.0f;
            }
            return e.level;
        default: return 0.0f;
    }
}

void release_envelope(VoiceEnvelope& e) {
    if (e.stage == Idle) return;
    // The release falls from the level reached so far: a note let go during its attack at 0.3
    // fades from 0.3 and does not jump. A second call during the release starts a new full-length
    // fade from the current level.
    e.release_level = e.level;
    e.stage = Release;
    e.phase = 0.0;
    e.rate = 1.0 / e.release;
}

void configure_envelope(VoiceEnvelope& e, const model::AdsrEnvelope& c, float rate, bool restart) {
    // 20 ms at 48000 Hz gives 960 frames. Decay and release last at least one frame because their
    // rates are computed as 1 / length without a check.
    auto frames = [rate](float ms, double least) { return std::max(least, static_cast<double>(ms) * rate / 1000.0); };
    e.delay = frames(c.delay_ms, 0.0);
    e.attack = frames(c.attack_ms, 0.0);
    e.hold = frames(c.hold_ms, 0.0);  // 0: straight from attack to decay
    e.decay = frames(c.decay_ms, 1.0);
    e.release = frames(c.release_ms, 1.0);
    e.sustain = std::clamp(c.sustain, 0.0f, 1.0f);
    e.attack_curve = c.attack_curve;
    e.decay_curve = c.decay_curve;
    e.release_curve = c.release_curve;
    // Without a restart the running stage keeps its phase and rate, and new lengths apply from the
    // next stage on. Sustain and curves take effect at once.
    if (!restart) return;
    e.phase = 0.0;
    e.level = 0.0f;
    e.release_level = 0.0f;
    if (e.delay >= 1.0) {
        e.stage = Delay;
        e.rate = 1.0 / e.delay;
    } else {
        e.stage = Attack;
        // A zero attack completes on its first sample.
        e.rate = e.attack > 0.0 ? 1.0 / e.attack : 1.0;
    }
}

// Moves the LFO by one frame and returns -1 to 1 scaled by depth and fade-in. With `shaped` false
// everything moves the same way but the result is 0. A disabled LFO stands still.
float advance_lfo(VoiceLfo& lfo, const model::LfoConfig& c, float sample_rate, float tempo, WyRand& rng,
                  bool shaped) {
    if (!c.enabled) return 0.0f;
    const double rate = sample_rate > 0.0f ? sample_rate : 1.0f;
    // Synced, the rate is the number of beats per cycle: at 120 beats per minute, 0.5 gives 4
    // cycles per second, or 4/48000 of a cycle per frame at 48000 Hz. The floors of 0.001 prevent
    // a division by zero and a standstill.
    const double inc = c.tempo_sync ? (tempo / 60.0 / std::max(c.rate_sync, 0.001f)) / rate : std::max(c.rate_hz, 0.001f) / rate;
    lfo.phase += inc;
    const bool wrapped = lfo.phase >= 1.0;
    if (!shaped) {
        // The random shapes still draw on every cycle, so that the generator's sequence (shared
        // with the other voices) stays what it is when the value is read.
        if (wrapped && c.shape == model::LfoShape::SampleAndHold) lfo.held = 2.0f * uniform(rng) - 1.0f;
        if (wrapped && c.shape == model::LfoShape::SmoothRandom) {
            lfo.previous = lfo.next;
            lfo.next = 2.0f * uniform(rng) - 1.0f;
        }
        if (wrapped) lfo.phase = std::fmod(lfo.phase, 1.0);
        if (lfo.fade < 1.0f) lfo.fade = std::min(1.0f, lfo.fade + lfo.fade_step);
        return 0.0f;
    }
    // On the frame that wraps, the phase is still 1 or more, because it is reduced only after the
    // value has been read.
    const double f = std::fmod(lfo.phase, 1.0);
    float value = 0.0f;
    switch (c.shape) {
        case model::LfoShape::Sine: value = static_cast<float>(std::sin(2 * pi * lfo.phase)); break;
        case model::LfoShape::Triangle: value = static_cast<float>(f < 0.5 ? 4 * f - 1 : 3 - 4 * f); break;
        case model::LfoShape::Saw: value = static_cast<float>(2 * f - 1); break;
        case model::LfoShape::Square: value = f < 0.5 ? 1.0f : -1.0f; break;
        case model::LfoShape::SampleAndHold:
            if (wrapped) lfo.held = 2.0f * uniform(rng) - 1.0f;
            value = lfo.held;
            break;
        case model::LfoShape::SmoothRandom:
            if (wrapped) {
                lfo.previous = lfo.next;
                lfo.next = 2.0f * uniform(rng) - 1.0f;
            }
            // Eases from the previous random value to the next over one cycle, flat at both ends,
            // so the turn at each wrap has no corner.
            value = static_cast<float>(lfo.previous + (lfo.next - lfo.previous) * (3 * f * f - 2 * f * f * f));
            break;
    }
    if (wrapped) lfo.phase = std::fmod(lfo.phase, 1.0);
    if (lfo.fade < 1.0f) lfo.fade = std::min(1.0f, lfo.fade + lfo.fade_step);
    return value * c.depth * lfo.fade;
}

// Filters one sample of one channel. Each channel needs its own state, as the delay line and the
// integrators carry the signal's history.
float filter_sample(VoiceFilterState& st, model::VoiceFilterMode mode, float x, float cutoff, float resonance,
                    float sample_rate, float drive) {
    if (mode == model::VoiceFilterMode::Comb) {
        const float f = std::clamp(cutoff, 20.0f, 10000.0f);
        // The delay is one period of the cutoff: 480 Hz at 48000 Hz gives 100 samples. It is held
        // to 1 up to the line length less one, so the read never hits the slot about to be
        // written. Feedback stays below 1 in size so that the echoes die away.
        const auto d = static_cast<size_t>(std::lround(sample_rate / f));
        const size_t len = st.line.size();
        const size_t delay = d == 0 ? 1 : std::min(d, len - 1);
        const float y = x + std::clamp(resonance, -0.99f, 0.99f) * st.line[(st.write + len - delay) % len];
        st.line[st.write] = y;
        st.write = (st.write + 1) % len;
        return y;
    }
    // Coefficients are worked out again only when an input changes, and the costly tangent only
    // for a new cutoff or sample rate. The cutoff stays below half the sample rate, where the
    // tangent would grow without bound.
    if (cutoff != st.last_cutoff || sample_rate != st.last_rate || resonance != st.last_resonance) {
        if (cutoff != st.last_cutoff || sample_rate != st.last_rate)
            st.last_g = std::tan(pi * std::min(std::max(cutoff, 20.0f), 0.49f * sample_rate) / sample_rate);
        st.last_cutoff = cutoff;
        st.last_rate = sample_rate;
        st.last_resonance = resonance;
        const double g = st.last_g;
        // The damping falls from 2 at resonance 0 to 0.04 at resonance 1 and does not reach zero
        // in that range.
        st.k = 1.0 / (24.5 * resonance + 0.5);
        st.a1 = 1.0 / (1.0 + g * (g + st.k));
        st.a2 = g * st.a1;
        st.a3 = g * st.a2;
    }
    const double k = st.k;
    if (drive > 0.01f) {
        x *= 1.0f + 4.0f * drive;
        // A cubic soft clip after a boost of up to five times. At a size of 1 the curve gives 1 -
        // 1/3 = 2/3, which meets the flat part without a step.
        x = std::fabs(x) <= 1.0f ? x - x * x * x / 3.0f : (x > 0 ? 2.0f / 3.0f : -2.0f / 3.0f);
    }
    const double a1 = st.a1, a2 = st.a2, a3 = st.a3;
    // One state-variable stage giving low and band outputs together; the two references are its
    // memory. High-pass and notch are formed from these outputs and the input after the drive.
    auto stage = [a1, a2, a3](float in, float& ic1, float& ic2, double& band_out) {
        const double u = in - ic2;
        const double band = a1 * ic1 + a2 * u;
        const double low = ic2 + a2 * ic1 + a3 * u;
        ic1 = static_cast<float>(2 * band - ic1);
        ic2 = static_cast<float>(2 * low - ic2);
        band_out = band;
        return low;
    };
    double band = 0.0;
    const double low = stage(x, st.ic1, st.ic2, band);
    switch (mode) {
        case model::VoiceFilterMode::LowPass: return static_cast<float>(low);
        case model::VoiceFilterMode::HighPass: return static_cast<float>(x - k * band - low);
        case model::VoiceFilterMode::BandPass: return static_cast<float>(band);
        case model::VoiceFilterMode::Notch: return static_cast<float>(x - k * band);
        // The low output runs through a second stage with the same coefficients but its own
        // memory; sharing the first pair would mix the two signals.
        case model::VoiceFilterMode::LP24: {
            double band2 = 0.0;
            return static_cast<float>(stage(static_cast<float>(low), st.ic1b, st.ic2b, band2));
        }
        case model::VoiceFilterMode::Comb: break;
    }
    return static_cast<float>(low);
}

StereoFrame render_voice(SamplerVoice& v, const assets::AudioPool* pool, const model::SamplerData& s,
                         const ExpressionState& expression, float rate, float tempo, WyRand& rng) {
    // Looks the asset up on every frame; a caller that already holds it can use the other
    // overload. A missing pool becomes a missing asset, which ends the voice.
    return render_voice(v, pool ? pool->find(v.asset_id) : nullptr, s, expression, rate, tempo, rng);
}

namespace {
// Whether the first twelve modulation slots read the LFO (slots below the amount threshold are
// skipped by the matrix and read nothing).
bool lfo_read(const model::SamplerData& s, model::SamplerModSource lfo) {
    // The negated comparison mirrors the matrix exactly, even for a NaN amount, which neither of
    // them skips.
    const size_t n = std::min<size_t>(s.mod_matrix.size(), 12);
    for (size_t i = 0; i < n; ++i)
        if (s.mod_matrix[i].source == lfo && !(std::fabs(s.mod_matrix[i].amount) < 0.001f)) return true;
    return false;
}
}  // namespace

StereoFrame render_voice(SamplerVoice& v, const assets::AudioAsset* asset, const model::SamplerData& s,
                         const ExpressionState& expression, float rate, float tempo, WyRand& rng) {
    if (!asset || !asset->samples) {
        end_voice(v);
        return {};
    }
    // The amplitude envelope goes first: once it is idle the voice ends before the LFOs move or
    // any random number is drawn.
    const float amp = advance_envelope(v.amp_env);
    if (v.amp_env.stage == Idle) {
        end_voice(v);
        return {};
    }
    const float fenv = advance_envelope(v.filter_env);
    const float penv = advance_envelope(v.pitch_env);
    // An LFO no modulation slot reads only moves on: its waveform is not worked out.
    const float l1 = advance_lfo(v.lfo1, s.lfo1, rate, tempo, rng, lfo_read(s, model::SamplerModSource::Lfo1));
    const float l2 = advance_lfo(v.lfo2, s.lfo2, rate, tempo, rng, lfo_read(s, model::SamplerModSource::Lfo2));
    const ModSums m = modulation(v, s, expression, l1, l2, amp, fenv, penv, rng);

    if (v.glide_remaining > 0) {
        v.glide_ratio += v.glide_step;
        // The last step sets the target itself, removing the rounding error the additions have
        // gathered.
        if (--v.glide_remaining == 0) v.glide_ratio = v.glide_target;
    }
    // A sample recorded at 100 beats per minute plays 1.2 times as fast at a tempo of 120. Without
    // a usable original tempo the factor is 1.
    const double factor = s.tempo_sync && s.original_bpm && *s.original_bpm > 0.0f ? tempo / *s.original_bpm : 1.0;
    // The envelope depth is in semitones, hence the 12: a depth of 12 with the envelope at 1 adds
    // one octave and doubles the rate.
    const double octaves = m.pitch + s.pitch_env_depth * penv / 12.0;
    v.current_rate = v.glide_ratio * factor * (octaves == 0.0 ? 1.0 : std::exp2(octaves));

    const float* data = asset->samples->data();
    const size_t values = asset->samples->size();
    const uint64_t frames = std::min<uint64_t>(asset->frames, values / 2);
    enum class Engine { Plain, Unison, Granular, Stretch } engine = Engine::Plain;
    // Granular comes before all else. Warp playback needs a stream, and a voice without one falls
    // back to unison or plain.
    if (s.playback_mode == model::PlaybackMode::Granular) engine = Engine::Granular;
    else if (s.playback_mode == model::PlaybackMode::Warp && v.stretching) engine = Engine::Stretch;
    else if (s.unison.voices >= 2 && v.unison_count > 0) engine = Engine::Unison;

    StereoFrame raw;
    switch (engine) {
        case Engine::Plain: raw = plain_engine(v, s, data, values, frames); break;
        case Engine::Unison: raw = unison_engine(v, s, m, data, values, frames); break;
        case Engine::Granular: raw = granular_engine(v, s, m, data, values, frames, rate, rng); break;
        case Engine::Stretch: raw = stretch_engine(v, s, *asset, factor); break;
    }

    // The modulation is added to 1 and stops at 0, so strong negative modulation silences the
    // voice instead of inverting it.
    const float gain = std::max(1.0f + m.amplitude, 0.0f) * v.velocity_gain * amp;
    auto filter = [&](StereoFrame f) {
        if (!s.filter.enabled) return f;
        const auto& fc = s.filter;
        // One power of two for the four octave offsets.
        // Without any amount the four offsets are zeros: their sum is not worked out.
        const bool fixed = s.filter_env_depth == 0.0f && fc.key_tracking == 0.0f && fc.velocity_to_cutoff == 0.0f &&
                           m.cutoff == 0.0f && std::isfinite(fenv);
        // Note 72 with full key tracking adds one octave; velocity 127 with an amount of 1 adds
        // 2.5 and velocity 0 takes 2.5 away. The shortcut also asks for a finite envelope, because
        // zero depth times infinity or NaN is not zero.
        const double octaves =
            fixed ? 0.0
                  : s.filter_env_depth * fenv / 12.0 + (static_cast<double>(v.note) - 60.0) * fc.key_tracking / 12.0 +
                        (v.velocity / 127.0 - 0.5) * fc.velocity_to_cutoff * 60.0 / 12.0 + 5.0 * m.cutoff;
        double cutoff = fc.cutoff * (octaves == 0.0 ? 1.0 : std::exp2(octaves));
        cutoff = std::clamp(cutoff, 20.0, 0.49 * rate);
        const float res = std::clamp(fc.resonance + m.resonance, 0.0f, 1.0f);
        return StereoFrame{filter_sample(v.filter_left, fc.mode, f.left, static_cast<float>(cutoff), res, rate, fc.drive),
                           filter_sample(v.filter_right, fc.mode, f.right, static_cast<float>(cutoff), res, rate, fc.drive)};
    };
    StereoFrame out;
    // The place of the gain matters once drive is on, since the clip is not linear: plain and
    // unison voices drive the filter at full sample level, the other two at the level of the note.
    if (engine == Engine::Plain || engine == Engine::Unison) {
        out = filter(raw);
        out = {out.left * gain, out.right * gain};
    } else {
        out = filter({raw.left * gain, raw.right * gain});
    }
    // The unison voices are panned one by one with the modulation; every other engine's frame is
    // balanced here, at equal power about the middle so that no pan modulation leaves it as it is.
    if (engine != Engine::Unison && m.pan != 0.0f) {
        // The factor of the square root of 2 makes the centre exactly 1: 0.707 x 1.414. Fully to
        // one side, that side rises to 1.414 and the other falls to 0.
        const double th = (std::clamp(m.pan, -1.0f, 1.0f) + 1.0) * pi / 4;
        out = {static_cast<float>(out.left * std::cos(th) * std::numbers::sqrt2),
               static_cast<float>(out.right * std::sin(th) * std::numbers::sqrt2)};
    }
    // The play position means something different for each engine: output frames for granular,
    // tempo-scaled frames for stretched playback, and the actual read position for plain. Unison
    // copies have already moved themselves.
    switch (engine) {
        case Engine::Granular: v.play_position += 1.0; break;
        case Engine::Stretch: v.play_position += factor; break;
        case Engine::Unison: break;
        case Engine::Plain:
            if (v.active) plain_step(v);
            break;
    }
    return out;
}

}  // namespace plix::sampler
