/*
 * Turns a Recipe into one playing note, a mono sample at a time. start() copies and limits the
 * settings, and each render() then advances the smoothers and envelopes, runs four oscillators
 * that modulate one another, blends them, and passes the sum through wavefolder, filter, velocity
 * gain, limiter and distortion. The folder and several distortion curves keep the previous input
 * and its antiderivative, so render() has to be called once per output sample and in order.
 * release() lets the envelopes run out and begin_fade() imposes a short fixed fade; both leave it
 * to render() to clear active.
 */
#include "synths/alchemy/voice.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace plix::synths::alchemy {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
// FLT_MIN is the smallest normal float, so this removes denormals, which are slow on many
// processors. NaN passes through unchanged.
float flush(float v) { return std::fabs(v) < FLT_MIN ? 0.0f : v; }
float sat5(float v) { return filter::soft_clip(v); }
float sign(float v) { return v < 0.0f ? -1.0f : 1.0f; }

// The antiderivative of each anti-aliased distortion curve.
float distortion_anti(std::uint32_t type, float h) {
    // The pieces must join without a step, since distort() divides differences of this function.
    // For type 1 both sides give 0.625 at a = 1. Each one is also 0 at h = 0, which matches the
    // values set by clear_memories().
    const float a = std::fabs(h);
    switch (type) {
        case 1: return a <= 1.0f ? 1.5f * (h * h / 2.0f - h * h * h * h / 12.0f) : a - 0.375f;
        case 2: return a <= 1.0f ? h * h / 2.0f : a - 0.5f;
        case 3: {
            // The triangle repeats every 4 and averages zero, so its antiderivative repeats too
            // and the wrap leaves no jump: t = -1 and t = 3 both give 0.5.
            float t = std::fmod(h + 1.0f, 4.0f);
            if (t < 0.0f) t += 4.0f;
            t -= 1.0f;
            return t <= 1.0f ? t * t / 2.0f : -t * t / 2.0f + 2.0f * t - 1.0f;
        }
        case 4: return (2.0f / std::numbers::pi_v<float>) * (h * std::atan(h) - std::log(h * h + 1.0f) / 2.0f);
        case 7: return a - std::log(a + 1.0f);
        case 9: {
            if (a < 0.3f) return h * h / 2.0f;
            // Continues from 0.3 * 0.3 / 2 = 0.045, the value reached at the end of the linear
            // part.
            const float e = a - 0.3f;
            return 1.3f * e + 0.045f - std::log(e + 1.0f);
        }
        default: return 0.0f;
    }
}

// Must name the same types as the cases of distortion_anti(). A type listed here without a case
// there would have a constant antiderivative and fall silent whenever its input moves.
bool anti_aliased(std::uint32_t type) { return type == 1 || type == 2 || type == 3 || type == 4 || type == 7 || type == 9; }

float drive_factor(std::uint32_t type) {
    switch (type) {
        case 1: case 5: return 6.0f;
        case 2: case 4: return 10.0f;
        case 3: case 6: case 9: return 8.0f;
        case 7: return 20.0f;
        default: return 4.0f;  // 8
    }
}

// The fade's raised-cosine gain for each remaining count n = 0..512, as the per-sample formula
// gives it.
const std::array<float, AlchemyVoice::kFadeSamples + 1>& fade_gains() {
    static const auto table = [] {
        std::array<float, AlchemyVoice::kFadeSamples + 1> t{};
        for (std::size_t k = 0; k < t.size(); ++k) {
            const float n = static_cast<float>(k);
            // A full count of 512 gives gain 1, 256 gives 0.5 and 0 gives 0.
            t[k] = 0.5f + 0.5f * std::cos((1.0f - n / 512.0f) * std::numbers::pi_v<float>);
        }
        return t;
    }();
    return table;
}

}  // namespace

// The plain curves, used directly for types without an antiderivative and as the fallback for the
// others when the input barely moves. They must stay the exact derivatives of distortion_anti(),
// or the two paths would disagree. drive matters for type 8 alone.
float distortion_curve(std::uint32_t type, float h, float drive) {
    const float a = std::fabs(h);
    switch (type) {
        case 1: return a <= 1.0f ? 1.5f * (h - h * h * h / 3.0f) : sign(h);
        case 2: return clampf(h, -1.0f, 1.0f);
        case 3: {
            // Folds the input back at ±1: 1.5 gives 0.5, and 3.5 wraps to -0.5.
            float t = std::fmod(h + 1.0f, 4.0f);
            if (t < 0.0f) t += 4.0f;
            t -= 1.0f;
            return t <= 1.0f ? t : 2.0f - t;
        }
        case 4: return (2.0f / std::numbers::pi_v<float>) * std::atan(h);
        case 5: {
            const float t = clampf(h, -5.0f, 5.0f);
            return clampf(t * (t * t + 27.0f) / (9.0f * t * t + 27.0f) + 0.05f * h * a, -1.0f, 1.0f);
        }
        // Inverts the polarity and bends the two halves differently: -1 is reached at h = 2/3, but
        // +1 at h = -1.25.
        case 6: return clampf(h >= 0.0f ? 1.0f - std::exp2(1.5f * h) : std::exp2(-0.8f * h) - 1.0f, -1.0f, 1.0f);
        case 7: return h / (a + 1.0f);
        case 8: return std::min(a, 1.0f) * drive;  // the dry share is added by the caller
        case 9: {
            if (a < 0.3f) return h;
            const float e = a - 0.3f;
            // Starts at 0.3 with slope 1, so it meets the linear part smoothly. It approaches 1.3,
            // not 1.
            return sign(h) * (0.3f + e / (e + 1.0f));
        }
        default: return h;
    }
}

// Combines the mix so far (p) with the next oscillator (c). Modes 0, 1, 7, 14 and 15 work on the
// signed samples; the others map both to 0..1, where silence is 0.5, and map the result back.
// Silence in can therefore give a constant out: mode 4 turns two zeros into -1. An unknown mode
// acts like mode 0.
float blend(std::uint8_t mode, float p, float c) {
    switch (mode) {
        case 0: return 0.7f * (p + c);
        case 1: return clampf(1.4f * p * c, -1.0f, 1.0f);
        case 7: return clampf(p + c, -1.0f, 1.0f);
        case 14: return std::fabs(p) < std::fabs(c) ? p : c;
        case 15: return std::fabs(p) > std::fabs(c) ? p : c;
        default: break;
    }
    const float X = clampf(0.5f * p + 0.5f, 0.0f, 1.0f), Y = clampf(0.5f * c + 0.5f, 0.0f, 1.0f);
    float r;
    switch (mode) {
        case 2: r = 1.0f - (1.0f - X) * (1.0f - Y); break;
        case 3: r = X < 0.5f ? 2.0f * X * Y : 1.0f - 2.0f * (1.0f - X) * (1.0f - Y); break;
        case 4: r = std::fabs(X - Y); break;
        case 5: r = X + Y - 2.0f * X * Y; break;
        case 6: r = clampf(X + Y - 1.0f, 0.0f, 1.0f); break;
        case 8:
            // The floor of 0.05 on the divisors avoids a division by zero when Y reaches 0 or 1.
            r = Y < 0.5f ? 1.0f - (1.0f - X) / std::max(2.0f * Y, 0.05f) : X / std::max(2.0f * (1.0f - Y), 0.05f);
            r = clampf(r, 0.0f, 1.0f);
            break;
        case 9: r = clampf(Y < 0.5f ? std::min(X, 2.0f * Y) : std::max(X, 2.0f * Y - 1.0f), 0.0f, 1.0f); break;
        case 10: r = Y < 0.5f ? 2.0f * X * Y : 1.0f - 2.0f * (1.0f - X) * (1.0f - Y); break;
        case 11: {
            if (Y < 0.5f) {
                r = X - X * (1.0f - 2.0f * Y) * (1.0f - X);
            } else {
                // The polynomial replaces the square root near zero, where the root is infinitely
                // steep. Both give 0.5 at X = 0.25.
                const float D = X < 0.25f ? ((16.0f * X - 12.0f) * X + 4.0f) * X : std::sqrt(X);
                r = X + (2.0f * Y - 1.0f) * (D - X);
            }
            r = clampf(r, 0.0f, 1.0f);
            break;
        }
        case 12: r = std::min(1.0f, X / std::max(1.0f - Y, 0.05f)); break;
        case 13: r = clampf(1.0f - (1.0f - X) / std::max(Y, 0.05f), 0.0f, 1.0f); break;
        default: return 0.7f * (p + c);
    }
    return 2.0f * (r - 0.5f);
}

void VoiceFilter::prepare(float sr, float cutoff_hz, float res) {
    // The coefficients depend on these three alone: a held note asks for the same ones again and
    // again once its smoothers have settled.
    if (prepared && sr == prepared_rate && cutoff_hz == prepared_cutoff && res == prepared_resonance) return;
    prepared = true;
    prepared_rate = sr;
    prepared_cutoff = cutoff_hz;
    prepared_resonance = res;
    sample_rate = sr;
    // The cache above compares the resonance as it was passed in, so a request above 0.99 still
    // matches on the next call.
    resonance = std::min(res, 0.99f);
    filter::kernel_a(coeffs, std::max(sr, 1.0f), cutoff_hz, resonance);
    cutoff = coeffs.cutoff;
}

// Empties the memories of every model but keeps the coefficients, so the cached key in prepare()
// stays valid.
void VoiceFilter::clear() {
    svf = {};
    ladder = {};
    k35 = {};
    comb.clear();
    hold = {};
}

AlchemyVoice::AlchemyVoice() { (void)fade_gains(); }  // built before any audio block

void AlchemyVoice::clear_memories() {
    filter.clear();
    dist_prev_arg = 0.0f, dist_prev_anti = 0.0f;
    // -1 is -cos(0), the folder's antiderivative at angle 0. Any other value would put a click
    // into the first folded sample.
    fold_prev_angle = 0.0f, fold_prev_value = -1.0f;
}

void AlchemyVoice::start(const Recipe& r, std::uint8_t n, float velocity_amp, float sr, std::uint64_t stamp) {
    sample_rate = sr;
    const float srs = std::max(sr, 1.0f);
    // Note 69 is 440 Hz and each 12 notes double it; note 60 gives about 261.6 Hz.
    base_freq = 440.0f * std::exp2((static_cast<float>(n) - 69.0f) / 12.0f);
    for (std::size_t k = 0; k < 4; ++k) {
        const RecipeOsc& ro = r.osc[k];
        VoiceOsc& o = osc[k];
        o.freq = std::min(std::max(ro.ratio * std::exp2(ro.cents / 1200.0f) * base_freq, 0.0f), 0.49f * sr);
        o.send = ro.send;
        o.level = ro.level;
        o.model = ro.model;
        o.timbre = ro.timbre;
        o.color = ro.color;
        o.blend = ro.blend;
        o.sustain = clampf(ro.sustain, 0.0f, 1.0f);
        // The attack is a straight line: 0.005 s at 48 kHz takes 240 samples from zero.
        o.attack_inc = 1.0f / (std::max(ro.attack_s, 0.001f) * srs);
        // The time constant is a fifth of the given time, so after the full decay time e^-5, about
        // 0.7 % of the distance to the sustain level, is left.
        o.decay_coef = std::exp(-1.0f / (std::max(ro.decay_s, 0.001f) * srs * 0.2f));
        o.release_coef = std::exp(-1.0f / (std::max(ro.release_s, 0.001f) * srs * 0.2f));
        // The macro oscillator's state carries over between notes unless the model changes,
        // because state left by one model does not suit another.
        if (ro.model != started_model[k]) osc_state[k] = braids_osc::MacroOscState{};
        started_model[k] = ro.model;
        o.phase = 0.0f;
        o.phase_step = kTwoPi * o.freq / srs;
        o.last = 0.0f;
        o.stage = 1;  // the envelope value stays: a reused voice attacks from where it was
    }
    routing = r.routing;
    // Spreads the bit mask into gains: bit 6 is 4 * 1 + 2, so oscillator 2 modulates oscillator 1
    // with its own send.
    for (std::size_t to = 0; to < 4; ++to)
        for (std::size_t k = 0; k < 4; ++k) route_gain[to][k] = routing & (1u << (4 * to + k)) ? osc[k].send : 0.0f;
    for (std::size_t k = 0; k < 4; ++k) {
        // The shifted mask picks out oscillator k as a source in all four rows; for k = 2 it is
        // 0x4444.
        const bool source = (routing & (0x1111u << k)) != 0 && osc[k].send != 0.0f;
        audible[k] = osc[k].level > 1e-4f || source;
    }
    filter_model = r.filter_model >= 1 && r.filter_model <= 10 ? r.filter_model : 0;
    filter_mode = r.filter_mode < 6 ? r.filter_mode : 0;
    filter_curve = r.filter_curve < 7 ? r.filter_curve : 0;
    filter_drive = clampf(r.filter_drive, 0.0f, 1.0f);
    // The range is checked before the narrowing cast; otherwise 257 would turn into type 1.
    dist_type = r.dist_type >= 1 && r.dist_type <= 9 ? static_cast<std::uint8_t>(r.dist_type) : 0;
    // Value and target are set together so that a reused voice does not glide from the settings of
    // its last note.
    cutoff.value = cutoff.target = r.cutoff_hz;
    resonance.value = resonance.target = r.resonance;
    fold.value = fold.target = r.fold;
    drive.value = drive.target = r.dist_amount;
    cutoff.coefficient = resonance.coefficient = 1.0f - std::exp(-1.0f / std::max(0.03f * sr, 1.0f));
    fold.coefficient = drive.coefficient = 1.0f - std::exp(-1.0f / std::max(0.025f * sr, 1.0f));
    clear_memories();
    // render() first refreshes the coefficients on its eighth sample, so the seven before it
    // depend on this call.
    filter.prepare(sr, clampf(r.cutoff_hz, 20.0f, 0.49f * sr), std::min(r.resonance, 0.99f));
    counter = 0;
    amp = velocity_amp;
    start_stamp = stamp;
    note = n;
    active = true;
    released = false;
    fade = 0;
}

void AlchemyVoice::release() {
    released = true;
    for (auto& o : osc)
        if (o.stage != 0) o.stage = 4;
}

void AlchemyVoice::begin_fade() {
    // A second call does not restart a running fade, so the voice still ends on time. Pinning the
    // targets below stops the parameters from gliding during it.
    if (!active || fade > 0) return;
    fade = kFadeSamples;
    cutoff.target = cutoff.value;
    resonance.target = resonance.value;
    fold.target = fold.value;
    drive.target = drive.value;
}

bool AlchemyVoice::envelopes_idle() const {
    return osc[0].stage == 0 && osc[1].stage == 0 && osc[2].stage == 0 && osc[3].stage == 0;
}

// Models 0, 1, 2, 5, 8 and 9 share one memory, and 3 and 7 share another, so changing the model
// without clear_memories() would start from foreign state.
float AlchemyVoice::apply_filter(float y) {
    using filter::FilterCurve;
    using filter::FilterMode;
    const auto mode = static_cast<FilterMode>(filter_mode);
    const auto curve = static_cast<FilterCurve>(filter_curve);
    const auto& c = filter.coeffs;
    const float J = filter_drive;
    switch (filter_model) {
        case 0: case 1: case 2: return filter::kernel_b(filter.svf, mode, filter_model, curve, y, c.g, c.a, c.k_plus_g, J);
        case 3: return filter::kernel_c(filter.ladder, mode, curve, y, c.g, filter.resonance, J);
        case 4: return filter::k35_step(filter.k35, mode, curve, y, c.g, filter.resonance, J);
        case 5: return filter::obxd_step(filter.svf, mode, y, c.g, c.a, c.k_plus_g, 0.0f);
        // The comb length is one period of the cutoff: 480 Hz at 48 kHz gives 100 samples.
        case 6: return filter::kernel_d(filter.comb, false, y, filter.sample_rate / std::max(filter.cutoff, 20.0f), filter.resonance);
        case 7: return filter::kernel_e(filter.ladder, mode, curve, y, c.g, filter.resonance, J);
        case 8: {
            // The cutoff rises with the input level.
            const float k = c.k;
            // With full drive and |y| = 0.5 the coefficient triples. The same gw must go into both
            // the solution for v and the integrator step, which belong to one implicit equation.
            const float gw = clampf(c.g * (1.0f + 4.0f * clampf(J, 0.0f, 1.0f) * std::fabs(y)), 1e-4f, 10.0f);
            const float v = gw * (y - (k + gw) * filter.svf.s1 - filter.svf.s2) / (1.0f + k * gw + gw * gw);
            const auto t = filter::detail::integrate(filter.svf, v, filter::kernel_core(curve, v, J + 1.0f), gw);
            return filter::detail::warp_out(mode, t, k);
        }
        case 9: {
            // The damping rises with the input level.
            const float g = c.g;
            const float kw = clampf(c.k * (1.0f + 4.0f * clampf(J, 0.0f, 1.0f) * std::fabs(y)), 0.01f, 40.0f);
            const float v = g * (y - (g + kw) * filter.svf.s1 - filter.svf.s2) / (1.0f + g * kw + g * g);
            const auto t = filter::detail::integrate(filter.svf, v, filter::kernel_core(curve, v, J + 1.0f), g);
            return filter::detail::warp_out(mode, t, kw);
        }
        case 10: return filter::sample_hold_step(filter.hold, y, filter.cutoff, std::max(filter.sample_rate, 1.0f));
        default: return y;
    }
}

float AlchemyVoice::distort(float z) {
    const float D = drive.value;
    if (dist_type == 0 || D < 0.001f) return z;
    const float q = D * D;
    const float h = z * (1.0f + drive_factor(dist_type) * q);
    float out;
    if (anti_aliased(dist_type)) {
        const float F = distortion_anti(dist_type, h);
        // The difference quotient is the mean of the curve between two inputs, which softens
        // aliasing. For type 2, going from 0 to 2 gives 1.5 / 2 = 0.75 where plain clipping gives
        // 1. For tiny steps the quotient loses its precision, so the curve is taken at the
        // midpoint.
        out = std::fabs(h - dist_prev_arg) > 0.001f ? (F - dist_prev_anti) / (h - dist_prev_arg)
                                                    : distortion_curve(dist_type, 0.5f * (h + dist_prev_arg), D);
        dist_prev_arg = h;
        dist_prev_anti = F;
    } else if (dist_type == 8) {
        out = z * (1.0f - D) + distortion_curve(8, h, D);
    } else {
        out = distortion_curve(dist_type, h, D);
    }
    return std::isfinite(out) ? out : 0.0f;
}

float AlchemyVoice::render() {
    cutoff.step();
    resonance.step();
    fold.step();
    drive.step();

    // What each oscillator receives through the matrix: a route left out adds an exact zero.
    std::array<float, 4> m{};
    // Collected before the loop changes any last, so each route, self-modulation included, is
    // delayed by one sample whatever the oscillator order.
    if (routing != 0)
        for (std::size_t r = 0; r < 4; ++r)
            m[r] = route_gain[r][0] * osc[0].last + route_gain[r][1] * osc[1].last + route_gain[r][2] * osc[2].last +
                   route_gain[r][3] * osc[3].last;

    float y = 0.0f, level_sum = 0.0f, contribution_sum = 0.0f;
    bool any = false;
    for (std::size_t k = 0; k < 4; ++k) {
        VoiceOsc& o = osc[k];
        switch (o.stage) {
            case 1:
                o.env += o.attack_inc;
                if (o.env >= 1.0f) o.env = 1.0f, o.stage = 2;
                break;
            case 2:
                o.env = o.sustain + (o.env - o.sustain) * o.decay_coef;
                if (std::fabs(o.env - o.sustain) < 1e-4f) o.env = o.sustain, o.stage = 3;
                break;
            case 3: break;
            case 4:
                o.env *= o.release_coef;
                // An exponential never reaches zero, so it is cut here. From full level that takes
                // about 9.2 time constants, or 1.84 times the release time.
                if (o.env < 1e-4f) o.env = 0.0f, o.stage = 0;
                break;
            default: break;
        }
        const float env = o.stage == 0 ? 0.0f : o.env;
        o.phase += o.phase_step;
        // One subtraction is enough because start() keeps the frequency below half the sample
        // rate.
        if (o.phase > kTwoPi) o.phase -= kTwoPi;
        // The envelope has already advanced by now, so a skipped slot still reaches idle and does
        // not keep the voice alive.
        if (!audible[k]) {
            // Neither mixed nor sent anywhere (an empty slot of a short formula): its output
            // would only ever be multiplied by zero.
            o.last = 0.0f;
            continue;
        }
        float sample;
        // An oscillator that is just a modulator plays a sine whatever its model. Incoming
        // modulation moves the timbre of a macro model but the phase of a sine.
        if (o.level > 1e-4f && o.model >= 6)
            sample = braids_osc::render(o.model, osc_state[k], o.freq, sample_rate,
                                        clampf(o.timbre + timbre_offset + 0.15f * m[k], 0.0f, 1.0f),
                                        clampf(o.color + color_offset, 0.0f, 1.0f));
        else
            sample = std::sin(o.phase + m[k]);
        const float out = flush(sample * env);
        // Taken after the envelope but before the level, so modulation depth follows the envelope
        // and a muted oscillator can still modulate.
        o.last = out;
        if (o.level > 1e-4f) {
            const float c = out * o.level;
            // The first heard oscillator becomes the base of the mix, and its own blend mode goes
            // unused.
            if (!any) {
                y = c;
                any = true;
            } else {
                const float s = 0.7f * (y + c);
                // Crossfades from a plain sum to the blend mode as the envelope opens, so modes
                // that turn silence into a constant do not jump in at the note's start.
                y = s + (blend(o.blend, y, c) - s) * clampf(env, 0.0f, 1.0f);
            }
            level_sum += o.level;
            contribution_sum += c;
        }
    }
    // Mixes in 14 % of the plain sum, so the oscillators stay present under harsh blend modes.
    // Dividing by at least 1 avoids boosting quiet recipes.
    if (any && level_sum > 1e-4f) y = flush(clampf(0.86f * y + 0.14f * contribution_sum / std::max(level_sum, 1.0f), -2.0f, 2.0f));

    // Refreshes the filter every eighth sample to save work. The sweep is in octaves: env_depth 1
    // at full envelope adds 3, which takes 1000 Hz to 8000 Hz.
    if ((counter & 7u) == 7u) {
        const float sweep = 2.0f * marbles_depth * x + 3.0f * env_depth * osc[0].env;
        if (!(sweep == sweep_octaves)) sweep_octaves = sweep, sweep_factor = std::exp2(sweep);  // held notes repeat it
        const float fc = std::min(std::max(cutoff.value * sweep_factor, 20.0f), 0.49f * sample_rate);
        filter.prepare(sample_rate, fc, resonance.value);
    }
    ++counter;
    if (!std::isfinite(y)) y = 0.0f;

    // Wavefolder, anti-aliased through the antiderivative of sin.
    const float phi = fold.value;
    if (phi >= 1e-4f) {
        const float a = phi * y;
        const float F = -std::cos(a);
        float w = std::fabs(a - fold_prev_angle) > 0.001f ? (F - fold_prev_value) / (a - fold_prev_angle)
                                                         : std::sin(0.5f * (fold_prev_angle + a));
        fold_prev_angle = a;
        fold_prev_value = F;
        if (!std::isfinite(w)) w = 0.0f;
        // Offsets the gain that folding adds: with phi = 2 and a steady y = 0.5, sin(1) / 1.6 is
        // about 0.53.
        y = w / (0.3f * phi + 1.0f);
    }

    float z = apply_filter(y);
    if (filter_drive > 0.01f || (filter_model >= 1 && filter_model <= 9)) z = sat5(z * (filter_drive + 1.0f));
    if (!std::isfinite(z)) z = 0.0f;

    z *= amp;
    if (!std::isfinite(z)) {
        filter.clear();
        z = 0.0f;
    }
    // Limits softly above 1.2 with no kink at the threshold: 2.2 becomes 1.825, and the output
    // stays below about 2.87. distort() comes afterwards and sees the limited signal.
    if (std::fabs(z) > 1.2f) {
        const float e = std::fabs(z) - 1.2f;
        z = sign(z) * (1.2f + e / (0.6f * e + 1.0f));
    }
    z = distort(z);

    if (fade > 0) {
        // The gain is read before the count drops, so the first faded sample has gain 1 and the
        // last one is almost silent.
        z *= fade_gains()[fade];
        if (--fade == 0) active = false;
    }
    // Covers voices that end by release. The sample computed in this call is still returned.
    if (envelopes_idle()) active = false;
    return z;
}

}  // namespace plix::synths::alchemy
