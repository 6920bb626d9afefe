// The drift and chaos sources: a tempo-locked tide with random waves, the Lorenz attractor, a
// kicked orbit around a softened point mass, and a listening point moving over a standing-wave
// plate. The chaotic ones restart from a fresh point when their state diverges.
#include "modulation/sources/common.hpp"
#include "modulation/sources/kinds.hpp"

#include <numbers>

namespace plix::nodes {

using namespace plix::modulation;

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The gain comes after the polarity, so a unipolar output shrinks towards 0 and not towards its
// middle: y = 0 with polarity 1 and gain 0.5 gives 0.25.
float finish(float y, std::uint8_t polarity, float gain, float& last_output) {
    last_output = zero_snap(std::clamp(apply_polarity(y, polarity) * gain, -1.0f, 1.0f));
    return last_output;
}

// Eases from `from` at phase 0 through the midpoint at 0.5 to `to` at 1. The slope is zero at both
// ends, so consecutive segments join without a corner.
float cosine_step(float from, float to, double phase) {
    return from + (to - from) * static_cast<float>((1.0 - std::cos(std::numbers::pi * phase)) * 0.5);
}
}  // namespace

void TidalState::restart() {
    rng = seed != 0 ? seed_hash(seed) : start_rng;
    layer_phase = {};
    layer_from = {};
    // These targets came from the shared generator in `init`, so they are restored from copies;
    // the seed governs only the targets drawn afterwards.
    layer_to = start_layer_to;
    tide_phase = 0.0;
    tide_from = 0.0f;
    tide_to = start_tide_to;
    last_output = 0.0f;
}

float TidalState::tick(float sample_rate, double tempo_bpm) {
    static constexpr double kBars[] = {1, 4, 8, 16, 32, 64};
    // Bars count as four beats. Period 2 is 8 bars or 32 beats, which lasts 16 seconds at 120 BPM.
    // An index outside the table also falls back to 32 beats.
    const double period_beats = period < 6 ? 4.0 * kBars[period] : 32.0;
    tide_phase += tempo_bpm / 60.0 / period_beats / sample_rate;
    if (tide_phase >= 1.0) {
        tide_phase -= std::floor(tide_phase);
        // The reached target becomes the new start before the next one is drawn, which keeps the
        // tide continuous across the wrap.
        tide_from = tide_to;
        tide_to = 2.0f * next_uniform(rng) - 1.0f;
    }
    const float tide = cosine_step(tide_from, tide_to, tide_phase);

    // The slowest layer runs from 0.05 cycles per second at 0 to 4 at 1; each further layer
    // doubles that, so the fourth is eight times as fast.
    const double base = 0.05 * std::pow(80.0, wave_rate);
    // r lies between 0.1 and 0.9, and layer k weighs 2^(-k * r). With r = 0.5 the four weights are
    // 1, 0.71, 0.5 and 0.35.
    const float r = std::clamp(roughness, 0.0f, 1.0f) * 0.8f + 0.1f;
    // One layer at 0, three at 0.5 and four at 1. Layers beyond the count stand still and draw
    // nothing, then resume from where they stopped.
    const int layers = std::clamp(static_cast<int>(std::round(3.0f * octaves)) + 1, 1, 4);
    float weighted = 0.0f, weights = 0.0f;
    for (int k = 0; k < layers; ++k) {
        layer_phase[k] += base * std::exp2(k) / sample_rate;
        if (layer_phase[k] >= 1.0) {
            layer_phase[k] -= std::floor(layer_phase[k]);
            layer_from[k] = layer_to[k];
            layer_to[k] = 2.0f * next_uniform(rng) - 1.0f;
        }
        const float w = std::exp2(-static_cast<float>(k) * r);
        weighted += w * cosine_step(layer_from[k], layer_to[k], layer_phase[k]);
        weights += w;
    }
    // Dividing by the summed weights keeps the wave within -1 to 1 for any number of layers.
    const float wave = weights > 1e-6f ? weighted / weights : 0.0f;
    // With both amounts at 1 the sum can reach 2, hence the clamp.
    const float y = std::clamp(tide_amount * tide + wave_amount * wave, -1.0f, 1.0f);
    return finish(y, polarity, depth, last_output);
}

// Puts each coordinate somewhere in -1 to 3. It goes on with the running generator, so a second
// divergence gets a different point, and a set seed still repeats the whole series.
void LorenzState::scatter() {
    x = 1.0 + 2.0 * (2.0 * next_uniform(rng) - 1.0);
    y = 1.0 + 2.0 * (2.0 * next_uniform(rng) - 1.0);
    z = 1.0 + 2.0 * (2.0 * next_uniform(rng) - 1.0);
}

void LorenzState::restart() {
    rng = seed != 0 ? seed_hash(seed) : start_rng;
    scatter();
    smoothed = 0.0f;
    last_output = 0.0f;
}

// One forward Euler step of the Lorenz equations per sample, then one coordinate is scaled to
// -1..1, smoothed and shaped.
float LorenzState::tick(float sample_rate) {
    // Simulated time runs from 0.15 units per second up to 750, but the step is capped at 0.01
    // because a larger Euler step can blow the system up. At 48 kHz the cap is met at a rate of
    // about 0.95.
    const double dt = std::min(0.15 * std::pow(5000.0, static_cast<double>(rate)) / sample_rate, 0.01);
    // Covers 10 to 50, with `beta` below covering 0.5 to 5. The classic chaotic setting of 28 and
    // 8/3 lies near 0.45 and 0.48.
    const double r = 10.0 + 40.0 * std::clamp(rho, 0.0f, 1.0f);
    const double b = 0.5 + 4.5 * std::clamp(beta, 0.0f, 1.0f);
    constexpr double sigma = 10.0;
    // All three new values are computed from the old point before any is stored; updating x in
    // place would feed it into the other two.
    const double nx = x + dt * sigma * (y - x);
    const double ny = y + dt * (x * (r - z) - y);
    const double nz = z + dt * (x * y - b * z);
    // The finite check is needed besides the limit, since comparing not-a-number with 1e6 is
    // false.
    const auto wild = [](double v) { return !std::isfinite(v) || std::fabs(v) > 1e6; };
    if (wild(nx) || wild(ny) || wild(nz)) {
        scatter();
    } else {
        x = nx;
        y = ny;
        z = nz;
    }
    // The swing of x and y grows with r, so the divisor follows it: about 15.9 for r = 28, and
    // never under 10. z is mapped from 0..2r instead, with z = r in the middle.
    const double n = std::max(3.0 * std::sqrt(r), 10.0);
    float raw;
    switch (axis) {
        case 1: raw = static_cast<float>(std::clamp(y / n, -1.0, 1.0)); break;
        case 2: raw = static_cast<float>(std::clamp(z / (2.0 * r), 0.0, 1.0) * 2.0 - 1.0); break;
        default: raw = static_cast<float>(std::clamp(x / n, -1.0, 1.0)); break;
    }
    // The share of the gap closed per sample: 1 follows at once, and full smoothing closes 0.01, a
    // lag of about 100 samples. It is per sample, so the lag in seconds depends on the sample
    // rate.
    const float k = std::max(1.0f - 0.99f * std::clamp(smoothing, 0.0f, 1.0f), 0.001f);
    smoothed += k * (raw - smoothed);
    return finish(smoothed, polarity, scale, last_output);
}

void OrbitalState::restart() {
    rng = seed != 0 ? seed_hash(seed) : start_rng;
    // The orbit's angle is drawn from the generator, so `rng` has to be set first for a seed to
    // repeat it.
    new_orbit();
    last_output = 0.0f;
}

// Starts on the unit circle, moving counterclockwise at right angles to the radius. The divisor is
// (1 + 0.0225)^1.5, the softened distance term of `tick` at radius 1, so the root is the speed of
// a circular orbit. Taking 0.8 of it makes the path dip inwards instead of staying a circle.
void OrbitalState::new_orbit() {
    const double theta = kTwoPi * next_uniform(rng);
    x = std::cos(theta);
    y = std::sin(theta);
    const double speed = 0.8 * std::sqrt(std::pow(200.0, static_cast<double>(gravity)) / 1.0339391377760105);
    vx = -speed * std::sin(theta);
    vy = speed * std::cos(theta);
}

float OrbitalState::tick(float sample_rate) {
    const double g = std::pow(200.0, static_cast<double>(gravity));
    const double dt = 6.0 / sample_rate;
    // Friction removes a fraction 2 * friction * dt of the speed per sample; the clamp keeps it
    // from ever reversing the motion.
    const double h = std::clamp(1.0 - 2.0 * friction * dt, 0.0, 1.0);
    // The added 0.0225 softens the pull near the centre and keeps the division finite when the
    // point passes through it.
    const double d3 = std::pow(x * x + y * y + 0.0225, 1.5);
    vx -= g * x / d3 * dt;
    vy -= g * y / d3 * dt;
    vx *= h;
    vy *= h;
    // The position uses the velocity just updated. This order, semi-implicit Euler, keeps the
    // orbit's energy from steadily growing as it would with the old velocity.
    x += dt * vx;
    y += dt * vy;
    const bool finite = std::isfinite(x) && std::isfinite(y) && std::isfinite(vx) && std::isfinite(vy);
    if (!finite || std::fabs(x) > 1e6 || std::fabs(y) > 1e6) new_orbit();
    float raw;
    // Output 1 is the angular speed, where 4 radians per time unit reaches full scale. Outputs 2
    // and 3 are the coordinates over 4. The default is the radius: 0 gives -1, 2 gives 0, and 4 or
    // more gives 1.
    switch (output) {
        case 1: raw = static_cast<float>(std::clamp((vy * x - vx * y) / std::max(x * x + y * y, 1e-6) * 0.25, -1.0, 1.0)); break;
        case 2: raw = static_cast<float>(std::clamp(x / 4.0, -1.0, 1.0)); break;
        case 3: raw = static_cast<float>(std::clamp(y / 4.0, -1.0, 1.0)); break;
        default: raw = static_cast<float>(std::min(std::sqrt(x * x + y * y) / 4.0, 1.0) * 2.0 - 1.0); break;
    }
    return finish(raw, polarity, depth, last_output);
}

void OrbitalState::kick(float velocity) {
    const double b = std::clamp(static_cast<double>(kick_blend), 0.0, 1.0);
    const double m = std::clamp(static_cast<double>(impulse), 0.0, 1.0);
    const double r = std::max(std::sqrt(x * x + y * y), 1e-6);
    const double nx = x / r, ny = y / r;
    // Blend 1 pushes straight outwards and blend 0 along the counterclockwise tangent. The result
    // is normalised below so that mixtures push equally hard. Exactly at the centre both
    // directions are zero and the kick does nothing.
    double dx = b * nx - (1.0 - b) * ny, dy = b * ny + (1.0 - b) * nx;
    const double len = std::max(std::sqrt(dx * dx + dy * dy), 1e-6);
    dx /= len;
    dy /= len;
    // Even velocity 0 keeps 30 percent of the push: with full impulse it is 0.6, and velocity 1
    // gives 2.
    const double push = 2.0 * (std::clamp(static_cast<double>(velocity), 0.0, 1.0) * 0.7 + 0.3) * m;
    vx += push * dx;
    vy += push * dy;
    // Limits the orbit's energy to that of a point at rest at radius 3, so a kick from inside
    // cannot throw it much farther out. For g = 1 at radius 1 the speed is cut to sqrt(2 * (1 -
    // 1/3)), about 1.15, keeping its direction. Outside radius 3 the bound would be zero and stop
    // the point dead, so the limit is skipped there.
    if (r < 3.0) {
        const double g = std::pow(200.0, std::clamp(static_cast<double>(gravity), 0.0, 1.0));
        const double speed = std::sqrt(vx * vx + vy * vy);
        if (0.5 * speed * speed - g / r > -g / 3.0 && speed > 1e-9) {
            const double bound = std::sqrt(std::max(2.0 * (g / r - g / 3.0), 0.0));
            vx *= bound / speed;
            vy *= bound / speed;
        }
    }
}

// The listening point follows two sines, from 0.02 to 2 cycles per second each, with
// `phase_offset` shifting the second by up to a full turn. Wrapping the phases keeps them small,
// so precision does not fade over a long run.
float ChladniState::tick(float sample_rate) {
    phase_x += 0.02 * std::pow(100.0, static_cast<double>(freq_x)) / sample_rate;
    phase_y += 0.02 * std::pow(100.0, static_cast<double>(freq_y)) / sample_rate;
    phase_x -= std::floor(phase_x);
    phase_y -= std::floor(phase_y);
    const double px = std::sin(kTwoPi * phase_x);
    const double py = std::sin(kTwoPi * phase_y + kTwoPi * phase_offset);
    double value;
    switch (output) {
        case 1: value = px; break;
        case 2: value = py; break;
        default: {
            static constexpr std::uint32_t kC[] = {0, 0x9E37E78Eu, 0x3C6ECF1Cu, 0xDAA6B78Du, 0x78DD9E39u, 0x17157788u};
            // Two waves at 0, four at 0.5 and six at 1, which is as many as `kC` has entries. The
            // wave number k grows along, from 5.4 to 10.2.
            const int n = std::min(static_cast<int>(std::round(4.0f * sources)) + 2, 6);
            const double k = 1.2 * n + 3.0;
            double field = 0.0;
            for (int j = 0; j < n; ++j) {
                // Hashes the seed with a constant per wave. The same seed gives the same angles on
                // each call, so the plate stays still while the point moves over it.
                std::uint32_t a = static_cast<std::uint32_t>(seed) ^ kC[j];
                a *= 0x85EBCA6Bu;
                a ^= a >> 13;
                a *= 0xC2B2AE35u;
                a ^= a >> 16;
                // The waves are spread evenly around the circle, each turned by up to 0.3 radians
                // either way. Seed 0 leaves a = 0 for the first wave, which puts it at -0.3.
                const double theta = kTwoPi * j / n + 0.6 * (static_cast<double>(a) / 4294967295.0 - 0.5);
                field += std::sin(k * (std::cos(theta) * px + std::sin(theta) * py));
            }
            // The mean of the waves fades with distance from the centre: at full damping and
            // distance 1 about 5 percent is left.
            value = field / n * std::exp(-3.0 * damping * std::sqrt(px * px + py * py));
            break;
        }
    }
    return finish(static_cast<float>(value), polarity, depth, last_output);
}

// Follows the input's level, onsets and brightness on each call whatever the mode, so a mode
// switch finds all three already settled.
float SidechainState::tick(float sample_rate) {
    const float sr = std::max(sample_rate, 1.0f);
    float x = 0.0f;
    if (has_input) {
        x = input;
        // A sample is used once. If none has been handed in by the next call, the input counts as
        // silence and the followers decay.
        has_input = false;
    }
    const float a = std::fabs(x);
    // Decaying followers would otherwise creep into subnormal numbers, which many processors
    // handle slowly.
    const auto snap = [](float& v) {
        if (std::fabs(v) < 1e-20f) v = 0.0f;
    };
    // Attack covers 0.1 to 500 ms and release 10 to 2000 ms, both exponentially: 0.5 gives about 7
    // ms and 141 ms.
    const float time_ms = a > envelope ? 0.1f * std::pow(5000.0f, attack) : 10.0f * std::pow(200.0f, release);
    envelope += (a - envelope) * (1.0f - std::exp(-1.0f / (time_ms * 0.001f * sr)));
    fast += (a - fast) * (1.0f - std::exp(-1.0f / (0.002f * sr)));
    slow += (a - slow) * (1.0f - std::exp(-1.0f / (0.05f * sr)));
    snap(envelope);
    snap(fast);
    snap(slow);

    const float k15 = 1.0f - std::exp(-1.0f / (0.015f * sr));
    const float gain = sensitivity > 1.0f ? 10.0f : 1.0f + 9.0f * sensitivity;
    // The 2 ms follower runs ahead of the 50 ms one when the level jumps; on a steady signal they
    // meet and the difference vanishes. Decays make it negative and are cut to 0.
    const float candidate = std::min(std::max(fast - slow, 0.0f) * gain, 1.0f);
    // Jumps up to a new peak at once, then falls with a 15 ms time constant, so a short onset
    // stays visible for a while.
    transient = transient < candidate ? candidate : transient * (1.0f - k15);

    const float fc = tilt_crossover > 1.0f ? 5000.0f : 200.0f * std::pow(25.0f, tilt_crossover);
    lowpass += (x - lowpass) * (1.0f - std::exp(-1.0f / (sr / fc)));
    // The high band is what the lowpass leaves over, so the two bands add up to the input.
    const float high = x - lowpass;
    low_energy += (std::fabs(lowpass) - low_energy) * k15;
    high_energy += (std::fabs(high) - high_energy) * k15;
    snap(low_energy);
    snap(high_energy);
    const float sum = high_energy + low_energy;
    // Runs from -1 for only low content to 1 for only high: energies of 0.3 low and 0.1 high give
    // -0.5. Near silence it reads 0 instead of dividing by almost nothing.
    const float tilt = sum < 1e-9f ? 0.0f : std::clamp((high_energy - low_energy) / sum, -1.0f, 1.0f);

    const float env = 2.0f * std::clamp(envelope, 0.0f, 1.0f) - 1.0f;
    float y;
    switch (mode) {
        case 1: y = 2.0f * transient - 1.0f; break;
        case 2: y = tilt; break;
        // The plain average of the three other modes, each already in -1 to 1.
        case 3: y = (env + 2.0f * transient - 1.0f + tilt) / 3.0f; break;
        default: y = env; break;
    }
    last_output = zero_snap(std::clamp(apply_polarity(y, polarity) * depth, -1.0f, 1.0f));
    return last_output;
}

}  // namespace plix::nodes

namespace plix::modulation::kinds {

void init(TidalState& s) {
    s.rng = clock_seed(0x74696461u, 0x2A84DEDFu);
    s.start_rng = s.rng;
    for (auto& v : s.layer_to) v = shared_bipolar();
    s.tide_to = shared_bipolar();
    // Saved because `tick` overwrites the targets as it goes, and `restart` needs the first ones.
    s.start_layer_to = s.layer_to;
    s.start_tide_to = s.tide_to;
}

void set(TidalState& s, std::uint32_t i, float v) {
    switch (i) {
        // The cap of 5 is the last entry of the bar table in `tick`.
        case 0: s.period = std::min<std::uint32_t>(to_count(v), 5); break;
        case 1: s.roughness = clamp01(v); break;
        case 2: s.octaves = clamp01(v); break;
        case 3: s.wave_rate = clamp01(v); break;
        case 4: s.tide_amount = clamp01(v); break;
        case 5: s.wave_amount = clamp01(v); break;
        case 6: s.depth = clamp01(v); break;
        case 7: s.polarity = to_choice(v, 2); break;
        // The running segments keep their targets; a new seed is heard from the next draw on.
        case 8: reseed(s.seed, s.rng, v, 0x74696461u, 0x2A84DEDFu); break;
        default: break;
    }
}

float get(const TidalState& s, std::uint32_t i) {
    switch (i) {
        case 0: return static_cast<float>(s.period);
        case 1: return s.roughness;
        case 2: return s.octaves;
        case 3: return s.wave_rate;
        case 4: return s.tide_amount;
        case 5: return s.wave_amount;
        case 6: return s.depth;
        case 7: return s.polarity;
        case 8: return s.seed;
        default: return 0.0f;
    }
}

void init(LorenzState& s) {
    s.rng = clock_seed(0x6C6F7265u, 0x3282C8DBu);
    s.start_rng = s.rng;
    s.scatter();
}

void set(LorenzState& s, std::uint32_t i, float v) {
    switch (i) {
        case 0: s.rate = clamp01(v); break;
        case 1: s.rho = clamp01(v); break;
        case 2: s.beta = clamp01(v); break;
        case 3: s.scale = clamp01(v); break;
        case 4: s.smoothing = clamp01(v); break;
        case 5: s.axis = to_choice(v, 2); break;
        case 6: s.polarity = to_choice(v, 2); break;
        case 7:
            // The point moves only when the seed really changed, so sending the same value again
            // does not make the output jump.
            if (reseed(s.seed, s.rng, v, 0x6C6F7265u, 0x3282C8DBu)) s.scatter();
            break;
        default: break;
    }
}

float get(const LorenzState& s, std::uint32_t i) {
    switch (i) {
        case 0: return s.rate;
        case 1: return s.rho;
        case 2: return s.beta;
        case 3: return s.scale;
        case 4: return s.smoothing;
        case 5: return s.axis;
        case 6: return s.polarity;
        case 7: return s.seed;
        default: return 0.0f;
    }
}

void init(OrbitalState& s) {
    s.rng = clock_seed(0x6F726269u, 0x319FD8D7u);
    s.start_rng = s.rng;
    s.new_orbit();
}

void set(OrbitalState& s, std::uint32_t i, float v) {
    switch (i) {
        // Acts on the running orbit from the next sample. The launch speed is not fitted again
        // until a new orbit starts, so the path changes shape.
        case 0: s.gravity = clamp01(v); break;
        case 1: s.friction = clamp01(v); break;
        case 2: s.kick_blend = clamp01(v); break;
        case 3: s.impulse = clamp01(v); break;
        case 4: s.output = to_choice(v, 3); break;
        case 5: s.depth = clamp01(v); break;
        case 6: s.polarity = to_choice(v, 2); break;
        case 7:
            if (reseed(s.seed, s.rng, v, 0x6F726269u, 0x319FD8D7u)) s.new_orbit();
            break;
        default: break;
    }
}

float get(const OrbitalState& s, std::uint32_t i) {
    switch (i) {
        case 0: return s.gravity;
        case 1: return s.friction;
        case 2: return s.kick_blend;
        case 3: return s.impulse;
        case 4: return s.output;
        case 5: return s.depth;
        case 6: return s.polarity;
        case 7: return s.seed;
        default: return 0.0f;
    }
}

// Nothing is drawn at random here: the seed only picks the wave angles, so 0 is an ordinary seed
// and does not turn to the clock.
void init(ChladniState&) {}

void set(ChladniState& s, std::uint32_t i, float v) {
    switch (i) {
        case 0: s.freq_x = clamp01(v); break;
        case 1: s.freq_y = clamp01(v); break;
        case 2: s.sources = clamp01(v); break;
        case 3: s.damping = clamp01(v); break;
        case 4: s.phase_offset = clamp01(v); break;
        case 5: s.output = to_choice(v, 2); break;
        case 6: s.depth = clamp01(v); break;
        case 7: s.polarity = to_choice(v, 2); break;
        case 8: s.seed = to_byte(v); break;
        default: break;
    }
}

float get(const ChladniState& s, std::uint32_t i) {
    switch (i) {
        case 0: return s.freq_x;
        case 1: return s.freq_y;
        case 2: return s.sources;
        case 3: return s.damping;
        case 4: return s.phase_offset;
        case 5: return s.output;
        case 6: return s.depth;
        case 7: return s.polarity;
        case 8: return s.seed;
        default: return 0.0f;
    }
}

void init(SidechainState&) {}

void set(SidechainState& s, std::uint32_t i, float v) {
    switch (i) {
        case 0: s.attack = clamp01(v); break;
        case 1: s.release = clamp01(v); break;
        case 2: s.sensitivity = clamp01(v); break;
        case 3: s.tilt_crossover = clamp01(v); break;
        case 4: s.mode = to_choice(v, 3); break;
        case 5: s.depth = clamp01(v); break;
        case 6: s.polarity = to_choice(v, 2); break;
        default: break;
    }
}

float get(const SidechainState& s, std::uint32_t i) {
    switch (i) {
        case 0: return s.attack;
        case 1: return s.release;
        case 2: return s.sensitivity;
        case 3: return s.tilt_crossover;
        case 4: return s.mode;
        case 5: return s.depth;
        case 6: return s.polarity;
        default: return 0.0f;
    }
}

}  // namespace plix::modulation::kinds
