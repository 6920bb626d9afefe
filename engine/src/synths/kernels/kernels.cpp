// The classic shapes, unison, distortion curves and filter kernels of the subtractive synths.
#include "synths/kernels/kernels.hpp"

#include <algorithm>
#include <cstring>
#include <numbers>

namespace plix::synths::kernels {

namespace {
// Eight floats in one vector (two registers where the processor has no wider ones).
using f8 = float __attribute__((vector_size(32)));
}  // namespace
// Every helper that takes or returns a wide vector is inlined, so no call passes one (the compiler
// reports the would-be calling convention at the end of the file, hence no pop).
#pragma GCC diagnostic ignored "-Wpsabi"

float decimate_2x(float (&in)[3], float (&out)[3], float o1, float o2) {
    // Each section is y = c * (x - previous y) + previous x. A steady input passes unchanged,
    // while an input that alternates in sign on each doubled-rate step comes out negated by every
    // section.
    static constexpr float coef[3] = {0.0694f, 0.2467f, 0.4599f};
    auto run = [&](float x) {
        for (int i = 0; i < 3; ++i) {
            // y needs the section's previous input and output, so it is worked out before in[i]
            // and out[i] are overwritten. The result then becomes the next section's input.
            const float y = coef[i] * (x - out[i]) + in[i];
            in[i] = x;
            out[i] = y;
            x = y;
        }
        return x;
    };
    // The result of the first half-step is dropped, but the call still has to happen, and happen
    // first: it moves the section states on, and the second run continues from them.
    run(o1);
    const float w = run(o2);
    // Averaging the allpass chain with the plain second step passes a steady signal at full level.
    // A signal alternating +1, -1 at the doubled rate settles to w = -o2, since three negations
    // leave one, and cancels to 0.
    return (w + o2) * 0.5f;
}

namespace {

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
constexpr float pi = std::numbers::pi_v<float>;


// The three first-order allpass sections that bring the doubled-rate kernels back down.
float decimate(FilterMemory& m, float o1, float o2) { return decimate_2x(m.decim_in, m.decim_out, o1, o2); }

// One trapezoidal state-variable step. Both outputs come from the old ic1 and ic2, so the states
// may only be replaced after bp and lp are known; each new state is twice the output minus the old
// state. With a constant input x the filter rests at ic1 = 0 and ic2 = x, which gives lp = x and
// bp = 0.
float svf_stage(const FilterCoefficients& c, float& ic1, float& ic2, float x, float& bp) {
    const float t = x - ic2;
    bp = c.a1 * ic1 + c.a2 * t;
    const float lp = ic2 + c.a2 * ic1 + c.a3 * t;
    ic1 = 2.0f * bp - ic1;
    ic2 = 2.0f * lp - ic2;
    return lp;
}

// One ladder step for N independent channels at once: their chains of saturator divisions
// interleave, so extra channels cost little more than the first. Each lane has its own G and k.
template <int N>
void ladder_lanes(float* const* s, const float* G, const float* k, const float* x, float* out) {
    // h keeps the saturated stage states from the start of the step. Both estimating passes and
    // the final update use these same values, so s must stay untouched until the last loop.
    float h[N][4], t[N], u[N], Y[N], in[N];
    for (int c = 0; c < N; ++c)
        for (int j = 0; j < 4; ++j) h[c][j] = saturate(s[c][j]);
    // The feedback loop has no closed solution because of the saturators, so it is approached in
    // passes. The first guess takes stage four's old state as the fed-back output, and the four
    // lines below carry that guess through all stages.
    for (int c = 0; c < N; ++c) u[c] = saturate(x[c] - k[c] * h[c][3]);
    for (int c = 0; c < N; ++c) t[c] = saturate((u[c] - h[c][0]) * G[c] + s[c][0]);                  // e1
    for (int c = 0; c < N; ++c) t[c] = saturate((t[c] - h[c][1]) * G[c] + s[c][1]);                  // e2
    for (int c = 0; c < N; ++c) t[c] = saturate((t[c] - h[c][2]) * G[c] + s[c][2]);
    for (int c = 0; c < N; ++c) t[c] = saturate((t[c] - h[c][3]) * G[c] + s[c][3]);                  // e4
    // The second pass starts again from the input, now with the first pass's estimate of stage
    // four as the feedback.
    for (int c = 0; c < N; ++c) t[c] = saturate(x[c] - k[c] * t[c]);
    for (int c = 0; c < N; ++c) t[c] = saturate((t[c] - h[c][0]) * G[c] + s[c][0]);                  // r1
    for (int c = 0; c < N; ++c) t[c] = saturate((t[c] - h[c][1]) * G[c] + s[c][1]);
    for (int c = 0; c < N; ++c) t[c] = saturate((t[c] - h[c][2]) * G[c] + s[c][2]);                  // r3
    for (int c = 0; c < N; ++c) Y[c] = saturate((t[c] - h[c][3]) * G[c] + s[c][3]);
    // The second estimate Y sets the input that the real update uses. Up to here only local arrays
    // have been written.
    for (int c = 0; c < N; ++c) in[c] = saturate(x[c] - k[c] * Y[c]);
    // This loop commits the step: each stage moves by v to its output and by v again to its new
    // state. With s = 0, in = 0.5 and G = 0.2, v is 0.1, the output 0.1 and the stored state 0.2.
    for (int j = 0; j < 4; ++j) {
        for (int c = 0; c < N; ++c) {
            const float v = (in[c] - h[c][j]) * G[c];
            out[c] = s[c][j] + v;
            s[c][j] = out[c] + v;
        }
        // The saturator sits between stages only, so the output of stage four leaves the ladder
        // unsaturated.
        if (j < 3)
            for (int c = 0; c < N; ++c) in[c] = saturate(out[c]);
    }
}

// One 303 step for N channels side by side (their dependent chains overlap); out takes the outputs.
template <int N>
void tb303_lanes(const FilterCoefficients& c, float* const* s, const float* x, float accent, float* out) {
    // Resonance and accent add up but are capped together before scaling, so the feedback never
    // exceeds 17. With rho303 = 0.5 and accent = 0.25 it is 0.6 * 17 = 10.2; with 0.8 and 1 the
    // sum 1.2 is cut to 1.
    const float fb = std::min(c.rho303 + 0.4f * accent, 1.0f) * 17.0f;
    float in[N];
    // The feedback reads stage four as the previous step left it, so this loop has a delay of one
    // step. Clamping it to 4 either way bounds what strong resonance can take from the input.
    for (int ch = 0; ch < N; ++ch) in[ch] = saturate(x[ch] - std::clamp(fb * s[ch][3], -4.0f, 4.0f));
    for (int j = 0; j < 4; ++j)
        for (int ch = 0; ch < N; ++ch) {
            // The stages run in series within one step: stage j sees the value that stage j - 1
            // has just reached, so the order of the j loop matters.
            const float d = in[ch] - s[ch][j];
            // Both slopes are worked out and one is picked: the sign of d follows the audio and
            // would defeat branch prediction.
            const float up = saturate(1.2f * d), down = saturate_1_1(0.8f * d);
            s[ch][j] += (d >= 0.0f ? up : down) * c.u303;
            in[ch] = s[ch][j];
        }
    // Accent raises the output level by up to half at accent = 1, but the state itself is not
    // scaled, so the gain does not feed back into the next step.
    for (int ch = 0; ch < N; ++ch) out[ch] = std::clamp((0.5f * accent + 1.0f) * s[ch][3], -2.0f, 2.0f);
}

}  // namespace

namespace {

// The naive saw or square of four frames, and which of them sit next to a step, where the
// polynomial correction of classic_osc is not zero and the frame takes the scalar form.
template <int Shape>
void classic_four(const float* phase, const float* dt, float pw, float* out) {
    using f4 = float __attribute__((vector_size(16)));
    using i4 = int __attribute__((vector_size(16)));
    f4 p, d;
    // The copies through memcpy allow the arrays to start at any float, without the 16-byte
    // alignment the vector type would otherwise promise.
    std::memcpy(&p, phase, sizeof p);
    std::memcpy(&d, dt, sizeof d);
    f4 y;
    // A frame counts as near when its phase lies within one increment of the wrap, on either side.
    // With d = 0.01, phase 0.995 is near and phase 0.4 is not.
    i4 near = (p < d) | (p > 1.0f - d);
    if constexpr (Shape == 1) {
        y = 2.0f * p - 1.0f;
    } else {
        // The square has a second step at half a cycle. Shifting the phase by 0.5 puts that step
        // at q = 0, so the same test finds it: p = 0.495 becomes q = 0.995, which is near for d =
        // 0.01.
        const f4 moved = p + 0.5f;
        const f4 q = moved >= 1.0f ? moved - 1.0f : moved;
        near |= (q < d) | (q > 1.0f - d);
        y = p < 0.5f ? f4{} + 1.0f : f4{} - 1.0f;
    }
    // The four lane masks are read as two 64-bit words, so one test tells whether a lane is set.
    // Most groups have none and skip the scalar calls altogether.
    uint64_t words[2];
    std::memcpy(words, &near, sizeof words);
    if ((words[0] | words[1]) != 0)
        for (int i = 0; i < 4; ++i)
            if (near[i]) y[i] = classic_osc(Shape, phase[i], dt[i], pw);
    std::memcpy(out, &y, sizeof y);
}

}  // namespace

// Takes phases that have already been stepped, with the increment of each frame beside them, and
// keeps no state. Only shapes 1 and 2 have a vector form; every other shape goes entirely through
// the scalar loop at the end.
void classic_osc_block(int shape, const float* phase, const float* dt, size_t frames, float pw, float* out) {
    size_t f = 0;
    // Away from a step the corrections are +0, so the naive value is the sample itself.
    if (shape == 1)
        for (; f + 4 <= frames; f += 4) classic_four<1>(phase + f, dt + f, pw, out + f);
    else if (shape == 2)
        for (; f + 4 <= frames; f += 4) classic_four<2>(phase + f, dt + f, pw, out + f);
    // This loop finishes what the groups of four leave over, at most three frames for the vector
    // shapes: of 10 frames, 8 are done above and 2 here.
    for (; f < frames; ++f) out[f] = classic_osc(shape, phase[f], dt[f], pw);
}

namespace {

// The detuned voices of one shape, with the shape chosen once for the loop.
template <int Shape>
void unison_voices(int n, float base, float pw, std::span<float, 8> phases, const UnisonCache& cache,
                   StereoSample& out) {
    for (int i = 0; i < n; ++i) {
        // With the increment held to at most half a cycle and the stored phase below 1, the sum
        // stays below 1.5, so subtracting 1 once is enough to wrap it.
        const float dt = std::clamp(cache.ratio[i] * base, 0.0f, 0.5f);
        float p = phases[i] + dt;
        const bool wrapped = p >= 1.0f;
        if (wrapped) p -= 1.0f;
        phases[i] = p;
        // Only voice 0 reports a wrap, so a caller sees one cycle start however many detuned
        // voices run.
        if (i == 0) out.wrapped = wrapped;
        const float y = classic_osc(Shape, p, dt, pw);
        // The voices are added to what `out` already holds, so the caller has to pass in a fresh
        // sample.
        out.left += y * cache.gain_left[i];
        out.right += y * cache.gain_right[i];
    }
}

// The saw voices side by side: phases, increments and the plain ramp four at a time; only a voice
// next to its step (rarely more than one in a sample) takes the scalar correction. The samples
// are summed in voice order, so the result equals unison_voices<1> exactly.
void unison_saws(int n, float base, std::span<float, 8> phases, const UnisonCache& cache, StereoSample& out) {
    using f4 = float __attribute__((vector_size(16)));
    using i4 = int __attribute__((vector_size(16)));
    float l[8], r[8];
    // Whole vectors are read and written even when n is not a multiple of four: n = 5 takes two
    // passes and touches entries 0 to 7. What the lanes from n upwards compute must therefore be
    // kept out of the results.
    for (int h = 0; h < n; h += 4) {
        f4 ratio, gl, gr, old;
        std::memcpy(&ratio, cache.ratio.data() + h, sizeof ratio);
        std::memcpy(&gl, cache.gain_left.data() + h, sizeof gl);
        std::memcpy(&gr, cache.gain_right.data() + h, sizeof gr);
        std::memcpy(&old, phases.data() + h, sizeof old);
        const f4 d = ratio * base;
        // This is the clamp to 0..0.5 of the scalar voices, comparison for comparison, so each
        // lane gets the same increment as unison_voices would give it.
        const f4 dt = d < 0.0f ? f4{} : (0.5f < d ? f4{} + 0.5f : d);
        const f4 moved = old + dt;
        const f4 p = moved >= 1.0f ? moved - 1.0f : moved;
        const i4 lane = i4{0, 1, 2, 3} + h;
        // The mask marks the lanes that hold real voices. For n = 5 and h = 4 only lane 4 is used;
        // phases 5 to 7 are written back with their old values, so they are unchanged if the voice
        // count rises again.
        const i4 used = lane < n;
        const f4 kept = used ? p : old;
        std::memcpy(phases.data() + h, &kept, sizeof kept);
        if (h == 0) out.wrapped = moved[0] >= 1.0f;
        f4 y = 2.0f * p - 1.0f;
        // Masking with `used` spares the idle lanes a pointless scalar correction.
        const i4 near = ((p < dt) | (p > 1.0f - dt)) & used;
        uint64_t words[2];
        std::memcpy(words, &near, sizeof words);
        if ((words[0] | words[1]) != 0)
            for (int i = 0; i < 4; ++i)
                if (near[i]) y[i] = y[i] - polyblep(p[i], dt[i]);
        // Idle lanes store products here as well, but the summing loop below stops at n and never
        // reads them.
        const f4 yl = y * gl, yr = y * gr;
        std::memcpy(l + h, &yl, sizeof yl);
        std::memcpy(r + h, &yr, sizeof yr);
    }
    // Float addition depends on its order, so the sum runs voice by voice instead of adding up
    // lanes within a vector.
    for (int i = 0; i < n; ++i) {
        out.left += l[i];
        out.right += r[i];
    }
}

// Recomputes ratios and gains only when the voice count, detune or spread differs from the last
// call. It needs n of at least 2, because the position q divides by n - 1; both callers handle a
// single voice without coming here.
void settle_unison_cache(int n, float detune_cents, float spread, UnisonCache& cache) {
    if (cache.voices != n || cache.detune != detune_cents || cache.spread != spread) {
        cache.voices = n;
        cache.detune = detune_cents;
        cache.spread = spread;
        // The squared left and right gains of one voice add up to 1 / n, so over all voices they
        // total 1 whatever the voice count.
        const float norm = 1.0f / std::sqrt(static_cast<float>(n));
        for (int i = 0; i < n; ++i) {
            const float q = static_cast<float>(i) / static_cast<float>(n - 1);
            // The voices spread evenly in pitch from -detune_cents to +detune_cents. Three voices
            // at 10 cents get ratios for -10, 0 and +10 cents.
            cache.ratio[i] = std::exp2((2.0f * q - 1.0f) * detune_cents / 1200.0f);
            // The angle runs from 0 (left) to a quarter turn (right). With spread 0 every voice
            // sits at an eighth of a turn, the centre; with spread 1 the first voice is fully left
            // and the last fully right.
            const float angle = (q * spread + (1.0f - spread) / 2.0f) * pi / 2.0f;
            cache.gain_left[i] = std::cos(angle) * norm;
            cache.gain_right[i] = std::sin(angle) * norm;
        }
    }
}

// A single voice of one shape over a block: the phases are stepped first (each depends on the
// one before), then shaped side by side.
template <int Shape>
void single_block(const float* freq, size_t frames, float pw, float sample_rate, float& phase, float* left,
                  float* right) {
    // The work is split into pieces so that the phases and increments fit in small stack arrays:
    // 150 frames run as 64, 64 and 22.
    constexpr size_t piece = 64;
    float p = phase, ps[piece], dts[piece];
    for (size_t done = 0; done < frames; done += piece) {
        const size_t n = std::min(piece, frames - done);
        // The increments depend on nothing before them: four at a time.
        using f4 = float __attribute__((vector_size(16)));
        size_t f = 0;
        for (; f + 4 <= n; f += 4) {
            f4 x;
            std::memcpy(&x, freq + done + f, sizeof x);
            // The division by the sample rate is kept as it is in unison_osc. Multiplying by a
            // reciprocal would round differently, and the difference would add up in the phase.
            const f4 d = x / sample_rate;
            const f4 dt = d < 0.0f ? f4{} : (0.5f < d ? f4{} + 0.5f : d);  // std::clamp's order
            std::memcpy(dts + f, &dt, sizeof dt);
        }
        for (; f < n; ++f) dts[f] = std::clamp(freq[done + f] / sample_rate, 0.0f, 0.5f);
        for (f = 0; f < n; ++f) {
            // The phase moves before it is stored, so a frame is shaped at its new phase, the same
            // order as unison_osc uses.
            p += dts[f];
            if (p >= 1.0f) p -= 1.0f;
            ps[f] = p;
        }
        classic_osc_block(Shape, ps, dts, n, pw, left + done);
        // Both sides carry the same signal for a single voice, so it is shaped once and copied.
        // The two output buffers must not overlap.
        std::memcpy(right + done, left + done, n * sizeof(float));
    }
    // The running phase is written back once after all pieces, ready for the next block to
    // continue from.
    phase = p;
}

template <int Shape>
void unison_one(int n, float base, float pw, std::span<float, 8> phases, const UnisonCache& cache,
                StereoSample& out) {
    if constexpr (Shape == 1)
        unison_saws(n, base, phases, cache, out);
    else
        unison_voices<Shape>(n, base, pw, phases, cache, out);
}

template <int Shape>
void unison_block_of(int n, const float* freq, size_t frames, float pw, float sample_rate, std::span<float, 8> phases,
                     const UnisonCache& cache, float* left, float* right) {
    // One voice bypasses the detune cache, the pan gains and the level scaling, and goes out at
    // full level on both sides.
    if (n == 1) {
        single_block<Shape>(freq, frames, pw, sample_rate, phases[0], left, right);
        return;
    }
    for (size_t f = 0; f < frames; ++f) {
        // A fresh sample is needed for each frame because the voices add into it. Its wrap flag is
        // not passed on by the block form.
        StereoSample out;
        unison_one<Shape>(n, freq[f] / sample_rate, pw, phases, cache, out);
        left[f] = out.left;
        right[f] = out.right;
    }
}

}  // namespace

// One sample of the oscillator: the phases step first, then the voices are shaped at the new
// phases and mixed. The voice count is held to 1..8, the number of phase slots.
StereoSample unison_osc(int shape, int voices, float freq, float detune_cents, float spread, float pw,
                        float sample_rate, std::span<float, 8> phases, UnisonCache& cache) {
    const int n = std::clamp(voices, 1, 8);
    StereoSample out;
    if (n == 1) {
        // A lone voice skips the unison cache, so it has no detune, panning or 1 / sqrt(n)
        // scaling.
        const float dt = std::clamp(freq / sample_rate, 0.0f, 0.5f);
        float p = phases[0] + dt;
        if (p >= 1.0f) {
            p -= 1.0f;
            out.wrapped = true;
        }
        phases[0] = p;
        out.left = out.right = classic_osc(shape, p, dt, pw);
        return out;
    }
    // The ratios and gains have to match the current settings before a voice reads them, so this
    // comes before the switch.
    settle_unison_cache(n, detune_cents, spread, cache);
    const float base = freq / sample_rate;
    // The switch turns the shape into a template argument, so the voice loop holds no shape test.
    // A shape outside 1 to 5 runs as shape 0.
    switch (shape) {
        case 1: unison_one<1>(n, base, pw, phases, cache, out); break;
        case 2: unison_one<2>(n, base, pw, phases, cache, out); break;
        case 3: unison_one<3>(n, base, pw, phases, cache, out); break;
        case 4: unison_one<4>(n, base, pw, phases, cache, out); break;
        case 5: unison_one<5>(n, base, pw, phases, cache, out); break;
        default: unison_one<0>(n, base, pw, phases, cache, out); break;
    }
    return out;
}

// The block form of unison_osc: pitch may change with every frame, while detune, spread and pw
// hold for the whole block. This lets the cache be settled once up front. The outputs are
// overwritten, not added to.
void unison_block(int shape, int voices, const float* freq, size_t frames, float detune_cents, float spread, float pw,
                  float sample_rate, std::span<float, 8> phases, UnisonCache& cache, float* left, float* right) {
    const int n = std::clamp(voices, 1, 8);
    if (n > 1) settle_unison_cache(n, detune_cents, spread, cache);
    switch (shape) {
        case 1: unison_block_of<1>(n, freq, frames, pw, sample_rate, phases, cache, left, right); break;
        case 2: unison_block_of<2>(n, freq, frames, pw, sample_rate, phases, cache, left, right); break;
        case 3: unison_block_of<3>(n, freq, frames, pw, sample_rate, phases, cache, left, right); break;
        case 4: unison_block_of<4>(n, freq, frames, pw, sample_rate, phases, cache, left, right); break;
        case 5: unison_block_of<5>(n, freq, frames, pw, sample_rate, phases, cache, left, right); break;
        default: unison_block_of<0>(n, freq, frames, pw, sample_rate, phases, cache, left, right); break;
    }
}

float distort(int type, float x, float amount) {
    // Below this amount the input is returned untouched, so the curves do not colour the sound
    // when the effect is turned down.
    if (amount < 0.001f) return x;
    // There are two drive gains: u reaches 11 times the input at full amount and v 41 times. At
    // amount 0.5 they are 6 and 21.
    float u = x * (10.0f * amount + 1.0f);
    const float v = x * (40.0f * amount + 1.0f);
    switch (type) {
        case 1:
            return std::clamp(u, -1.0f, 1.0f);
        case 2:
            // Folds the signal back at the limits: 3.5 becomes -1.5, then -0.5. Each fold takes 2
            // off a large magnitude, so eight of them bring values up to 17 back into -1..1, and
            // the fixed limit bounds the work per sample.
            for (int i = 0; i < 8 && std::fabs(u) > 1.0f; ++i) u = u > 1.0f ? 2.0f - u : -2.0f - u;
            return u;
        case 3:
            return std::atan(v) * 2.0f / pi;
        case 4:
            return std::clamp(std::tanh(v) + 0.05f * std::fabs(v) * v, -1.0f, 1.0f);
        case 5:
            return v >= 0.0f ? std::clamp(1.0f - std::exp2(1.5f * v), -1.0f, 1.0f)
                             : std::clamp(std::exp2(-0.8f * v) - 1.0f, -1.0f, 1.0f);
        case 6: {
            const float w = x * (200.0f * amount + 1.0f);
            // This curve approaches 1 in magnitude without reaching it in exact arithmetic, so it
            // needs no clamp even with a gain of 201 at full amount.
            return w / (std::fabs(w) + 1.0f);
        }
        case 7:
            return std::min(std::fabs(v), 1.0f);
        case 8:
            return v > 0.0f ? std::atan(v) * 2.0f / pi : 0.0f;
        case 9: {
            const float a = std::fabs(v);
            // Small signals pass linearly and larger ones are compressed. The two parts meet at
            // 0.3 with the same slope, and the upper one levels off towards 1.3; for example a =
            // 1.3 gives 0.5 + 0.3 = 0.8.
            if (a < 0.3f) return v;
            return std::copysign((a - 0.3f) / (a - 0.3f + 1.0f) + 0.3f, v);
        }
        default: {
            // The cubic peaks at 2/3 for c = 1 and falls again after that, to 0.375 at 1.5. The
            // clamp stops it there, before it could swing far to the other side.
            const float c = std::clamp(u, -1.5f, 1.5f);
            return c - c * c * c / 3.0f;
        }
    }
}

// Resets every state but keeps the comb line attached. The line is only a view of storage held
// elsewhere, and the plain reset would lose it, so it is saved first and put back afterwards.
void FilterMemory::clear() {
    std::span<float> line = comb;
    const bool written = comb_written;
    *this = FilterMemory{};
    comb = line;
    // The line is zeroed only if the comb filter has written to it since the last clear, which
    // makes clearing cheap for all other modes.
    if (written) std::fill(comb.begin(), comb.end(), 0.0f);
}

// Turns the settings into coefficients and returns at once when none of the five has changed. Only
// the fields of the chosen mode's group are computed; those of other groups keep whatever an
// earlier mode left in them.
void FilterCoefficients::prepare(int m, float fc_in, float res, float drv, float sr) {
    if (m == mode && fc_in == cutoff && res == resonance && drv == drive && sr == sample_rate) return;
    mode = m;
    cutoff = fc_in;
    resonance = res;
    drive = drv;
    sample_rate = sr;
    if (m <= 4) {
        // The upper bound keeps the tangent's argument at or below 0.49 * pi, short of the pole at
        // pi / 2. At 48 kHz the cutoff stops at 23520 Hz.
        const float fc = std::clamp(fc_in, 20.0f, 0.49f * sr);
        g = tan_below_half_pi(pi * fc / sr);
        // k is the damping, so it falls as resonance rises: from 2 at resonance 0 to 1 / 25 = 0.04
        // at resonance 1.
        k = 1.0f / (24.5f * res + 0.5f);
        // a1 to a3 are the solution of the filter's feedback loop for this g and k, so svf_stage
        // needs no division per sample.
        a1 = 1.0f / (1.0f + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    } else if (m == 5) {
        // The ladder takes two steps per sample, so its coefficient is computed for the doubled
        // rate and the cutoff may go up to 0.9 times the sample rate.
        const float rate = 2.0f * sr;
        const float fc = std::clamp(fc_in, 20.0f, 0.45f * rate);
        const float gg = tan_below_half_pi(pi * fc / rate);
        ladder_g = gg / (1.0f + gg);
        // Full resonance gives 3.9, just short of 4, where a linear four-stage ladder begins to
        // oscillate by itself.
        ladder_k = 3.9f * res;
    } else if (m == 6) {
        const float cr = fc_in / (2.0f * sr);
        rho303 = std::min(res, 1.0f);
        // This is the one-pole coefficient at the doubled rate. The constant is the same formula
        // at cr = 0.49, so the value stops rising there without a jump.
        u303 = cr > 0.49f ? 0.9539838f : 1.0f - std::exp(-two_pi * cr);
    } else if (m <= 8) {
        two_pole_g = two_pi * std::clamp(fc_in / sr, 0.001f, 0.49f);
        two_pole_q = 20.0f * res + 0.5f;
    } else {
        // The delay is one period of the cutoff in samples, about 109.1 for 440 Hz at 48 kHz. It
        // must be at least 1: a shorter delay would make the interpolation read the slot that the
        // current sample has yet to fill.
        comb_delay = std::clamp(sr / std::max(fc_in, 10.0f), 1.0f, 4798.0f);
    }
}

// Runs one sample through the mode that prepare last set in `c`. The coefficients are only read;
// all that lasts between samples lives in `m`, so each channel needs a memory of its own.
float filter_sample(const FilterCoefficients& c, FilterMemory& m, float x, float accent) {
    switch (c.mode) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4: {
            // With drive at or below 0.01 the saturator is left out entirely, which keeps this
            // filter linear. At full drive the input is raised five times before it.
            if (c.drive > 0.01f) x = saturate(x * (4.0f * c.drive + 1.0f));
            float bp = 0.0f;
            const float lp = svf_stage(c, m.ic1[0], m.ic2[0], x, bp);
            if (c.mode == 0) return lp;
            if (c.mode == 1) {
                // Mode 1 sends the low-pass output through a second stage with the same
                // coefficients but its own pair of states, which doubles the slope.
                float bp2 = 0.0f;
                return svf_stage(c, m.ic1[1], m.ic2[1], lp, bp2);
            }
            // The high-pass is what remains of the input once the damped band-pass and the
            // low-pass are taken away. The last return leaves the low-pass in, which gives a
            // notch.
            if (c.mode == 2) return x - c.k * bp - lp;
            if (c.mode == 3) return bp;
            return x - c.k * bp;
        }
        case 5: {
            if (c.drive > 0.01f) x = saturate(x * (3.0f * c.drive + 1.0f));
            float* s[1] = {m.ladder};
            float o1 = 0.0f, o2 = 0.0f;
            const float zero = 0.0f;
            // Two steps on the same states make up one sample at the doubled rate: the first takes
            // the input, the second a zero. Their order matters, and the decimator needs both
            // outputs.
            ladder_lanes<1>(s, &c.ladder_g, &c.ladder_k, &x, &o1);
            ladder_lanes<1>(s, &c.ladder_g, &c.ladder_k, &zero, &o2);
            return decimate(m, o1, o2);
        }
        case 6: {
            if (c.drive > 0.01f) x = saturate(x * (3.0f * c.drive + 1.0f));
            float* st[1] = {m.tb303};
            const float zero = 0.0f;
            float o1 = 0.0f, o2 = 0.0f;
            tb303_lanes<1>(c, st, &x, accent, &o1);
            tb303_lanes<1>(c, st, &zero, accent, &o2);
            return decimate(m, o1, o2);
        }
        case 7:
        case 8: {
            if (c.drive > 0.01f) x = saturate(x * (2.0f * c.drive + 1.0f));
            const float g = c.two_pole_g, q = c.two_pole_q;
            if (c.mode == 7) {
                // This two-pole loop has no saturator inside, so the clamps on both states are
                // what bounds it at high resonance. s2 is moved by the unclamped t and then
                // clamped itself.
                const float t = (x - m.s2 - m.s1 / q) * g + m.s1;
                m.s1 = std::clamp(t, -4.0f, 4.0f);
                m.s2 = std::clamp(g * t + m.s2, -4.0f, 4.0f);
                return m.s2;
            }
            // Mode 8 does the same update as mode 7 but returns h, the input less both feedback
            // terms, which is taken before the states move.
            const float h = x - m.s2 - m.s1 / q;
            const float t = g * h + m.s1;
            m.s1 = std::clamp(t, -4.0f, 4.0f);
            m.s2 = std::clamp(g * t + m.s2, -4.0f, 4.0f);
            return h;
        }
        default: {
            // Without a full-length delay line attached, the comb passes its input through
            // unchanged, before any drive is applied.
            if (m.comb.size() < static_cast<size_t>(comb_length)) return x;
            // Unlike the other modes, the comb saturates its input at any drive setting, even 0.
            const float xs = saturate(x * (10.0f * c.drive + 1.0f));
            // The read position trails the write position by the delay. When it falls before the
            // start of the ring, one ring length is added to bring it back in.
            float pos = static_cast<float>(m.comb_write) - c.comb_delay;
            if (pos < 0.0f) pos += static_cast<float>(comb_length);
            const int f = static_cast<int>(pos);
            const float frac = pos - static_cast<float>(f);
            // Reads between two neighbouring slots in proportion to the fraction. The remainders
            // cover a position in the last slot, whose neighbour is slot 0, and one that rounding
            // has lifted to the ring's very end.
            const float tap = frac * m.comb[(f + 1) % comb_length] + (1.0f - frac) * m.comb[f % comb_length];
            // Holding the feedback below 1 makes the echoes die away even at full resonance, and
            // the clamp limits what goes back into the line.
            const float y = std::clamp(xs + std::min(c.resonance, 0.99f) * tap, -2.0f, 2.0f);
            m.comb[m.comb_write] = y;
            // Tells clear that the line now holds sound and has to be zeroed.
            m.comb_written = true;
            m.comb_write = (m.comb_write + 1) % comb_length;
            return y * 0.5f;
        }
    }
}

namespace {

// Both oversampled steps and the decimator for N channels; x holds the driven inputs and takes
// the outputs.
template <int N>
void run_ladder(FilterMemory* const* m, const float* G, const float* k, float* x) {
    float* s[N];
    for (int c = 0; c < N; ++c) s[c] = m[c]->ladder;
    float o1[N], o2[N];
    const float zero[N] = {};
    ladder_lanes<N>(s, G, k, x, o1);
    ladder_lanes<N>(s, G, k, zero, o2);
    // The inputs are overwritten only here, after both steps have finished with them.
    for (int c = 0; c < N; ++c) x[c] = decimate(*m[c], o1[c], o2[c]);
}

}  // namespace

// Runs the two channels of one voice with shared coefficients. Drive is not applied here, so xl
// and xr must arrive already driven; they are replaced by the outputs.
void ladder_two(FilterMemory (&m)[2], float g, float k, float& xl, float& xr) {
    FilterMemory* lanes[2] = {&m[0], &m[1]};
    const float G[2] = {g, g}, K[2] = {k, k};
    float x[2] = {xl, xr};
    run_ladder<2>(lanes, G, K, x);
    xl = x[0];
    xr = x[1];
}

// Runs two stereo voices as four lanes, in the order a left, a right, b left, b right. The
// coefficients differ between voices, but the channels of one voice share them.
void ladder_quad(FilterMemory (&a)[2], FilterMemory (&b)[2], float ga, float ka, float gb, float kb, float& al,
                 float& ar, float& bl, float& br) {
    FilterMemory* lanes[4] = {&a[0], &a[1], &b[0], &b[1]};
    const float G[4] = {ga, ga, gb, gb}, K[4] = {ka, ka, kb, kb};
    float x[4] = {al, ar, bl, br};
    run_ladder<4>(lanes, G, K, x);
    al = x[0];
    ar = x[1];
    bl = x[2];
    br = x[3];
}

namespace {

// Eight ladder lanes in one register: the same operations in the same order as the scalar step,
// so the results are identical, with one division instruction serving eight channels where the
// processor has the wide registers (the clones below pick them at load time) and two serving four
// elsewhere. The wide clone leaves fused multiply-add out: it would round differently from the
// scalar step.
constexpr int lanes_per_vector = 8;

// A rational approximation of tanh. It reaches 1 at x = 3 and creeps above it afterwards (about
// 1.0009 at 3.5), so values past 3.5 are replaced by exactly 1. All candidates are computed and
// picked per lane, without a branch.
[[gnu::always_inline]] inline f8 saturate8(const f8& x) {
    const f8 x2 = x * x;
    const f8 r = x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
    const f8 one = f8{} + 1.0f;
    const f8 hi = x > 3.5f ? one : r;
    return x < -3.5f ? -one : hi;
}

// One step for B vectors of lanes; s[b][j] is stage j of vector b.
template <int B>
[[gnu::always_inline]] inline void ladder_step8(f8 (&s)[B][4], const f8 (&G)[B], const f8 (&k)[B], const f8 (&x)[B],
                                                f8 (&out)[B]) {
    // This repeats ladder_lanes line by line. A change to the passes or their order in one has to
    // be made in the other, or a voice would sound different depending on how many lanes run with
    // it.
    f8 h[B][4], t[B], Y[B], in[B];
    for (int b = 0; b < B; ++b)
        for (int j = 0; j < 4; ++j) h[b][j] = saturate8(s[b][j]);
    for (int b = 0; b < B; ++b) t[b] = saturate8(x[b] - k[b] * h[b][3]);
    for (int b = 0; b < B; ++b) t[b] = saturate8((t[b] - h[b][0]) * G[b] + s[b][0]);
    for (int b = 0; b < B; ++b) t[b] = saturate8((t[b] - h[b][1]) * G[b] + s[b][1]);
    for (int b = 0; b < B; ++b) t[b] = saturate8((t[b] - h[b][2]) * G[b] + s[b][2]);
    for (int b = 0; b < B; ++b) t[b] = saturate8((t[b] - h[b][3]) * G[b] + s[b][3]);
    for (int b = 0; b < B; ++b) t[b] = saturate8(x[b] - k[b] * t[b]);
    for (int b = 0; b < B; ++b) t[b] = saturate8((t[b] - h[b][0]) * G[b] + s[b][0]);
    for (int b = 0; b < B; ++b) t[b] = saturate8((t[b] - h[b][1]) * G[b] + s[b][1]);
    for (int b = 0; b < B; ++b) t[b] = saturate8((t[b] - h[b][2]) * G[b] + s[b][2]);
    for (int b = 0; b < B; ++b) Y[b] = saturate8((t[b] - h[b][3]) * G[b] + s[b][3]);
    for (int b = 0; b < B; ++b) in[b] = saturate8(x[b] - k[b] * Y[b]);
    for (int j = 0; j < 4; ++j) {
        for (int b = 0; b < B; ++b) {
            const f8 v = (in[b] - h[b][j]) * G[b];
            out[b] = s[b][j] + v;
            s[b][j] = out[b] + v;
        }
        if (j < 3)
            for (int b = 0; b < B; ++b) in[b] = saturate8(out[b]);
    }
}

// The decimator of decimate_2x on B vectors of lanes.
template <int B>
[[gnu::always_inline]] inline void decimate8(f8 (&in)[B][3], f8 (&out)[B][3], const f8 (&o1)[B], const f8 (&o2)[B],
                                             f8 (&y)[B]) {
    // These coefficients have to equal those in decimate_2x, since a lane's states may be handled
    // by either form from one call to the next.
    static constexpr float coef[3] = {0.0694f, 0.2467f, 0.4599f};
    for (int b = 0; b < B; ++b) {
        f8 x = o1[b];
        for (int i = 0; i < 3; ++i) {
            const f8 r = coef[i] * (x - out[b][i]) + in[b][i];
            in[b][i] = x;
            out[b][i] = r;
            x = r;
        }
        x = o2[b];
        for (int i = 0; i < 3; ++i) {
            const f8 r = coef[i] * (x - out[b][i]) + in[b][i];
            in[b][i] = x;
            out[b][i] = r;
            x = r;
        }
        y[b] = (x + o2[b]) * 0.5f;
    }
}

// 8B lanes over `frames` frames: the stage and decimator states stay in registers for the whole
// run; only the per-frame inputs and outputs pass through memory.
template <int B>
[[gnu::always_inline]] inline void ladder_run8(FilterMemory* const* lanes, const float* const* g,
                                               const float* const* k, float* const* x, size_t frames) {
    // Lane W * b + c sits in element c of vector b: with two vectors, lane 11 is element 3 of the
    // second.
    constexpr int W = lanes_per_vector;
    f8 s[B][4], din[B][3], dout[B][3];
    for (int b = 0; b < B; ++b)
        for (int c = 0; c < W; ++c) {
            const FilterMemory& m = *lanes[W * b + c];
            for (int j = 0; j < 4; ++j) s[b][j][c] = m.ladder[j];
            for (int j = 0; j < 3; ++j) {
                din[b][j][c] = m.decim_in[j];
                dout[b][j][c] = m.decim_out[j];
            }
        }
    f8 zero[B];
    for (int b = 0; b < B; ++b) zero[b] = f8{};
    for (size_t f = 0; f < frames; ++f) {
        f8 G[B], K[B], in[B], o1[B], o2[B], y[B];
        for (int b = 0; b < B; ++b)
            for (int c = 0; c < W; ++c) {
                // Each lane has its own array of coefficients per frame, so cutoff and resonance
                // can move within the block.
                G[b][c] = g[W * b + c][f];
                K[b][c] = k[W * b + c][f];
                in[b][c] = x[W * b + c][f];
            }
        ladder_step8<B>(s, G, K, in, o1);
        ladder_step8<B>(s, G, K, zero, o2);
        decimate8<B>(din, dout, o1, o2, y);
        for (int b = 0; b < B; ++b)
            for (int c = 0; c < W; ++c) x[W * b + c][f] = y[b][c];
    }
    // The states go back to their owners only after the last frame. A memory listed for two lanes
    // would be advanced twice from the same start, and the later lane's result would overwrite the
    // earlier one.
    for (int b = 0; b < B; ++b)
        for (int c = 0; c < W; ++c) {
            FilterMemory& m = *lanes[W * b + c];
            for (int j = 0; j < 4; ++j) m.ladder[j] = s[b][j][c];
            for (int j = 0; j < 3; ++j) {
                m.decim_in[j] = din[b][j][c];
                m.decim_out[j] = dout[b][j][c];
            }
        }
}

}  // namespace

// ThreadSanitizer instruments the clones' resolver, which the loader runs before the sanitizer's
// runtime is up: that build keeps the one default version.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define PLIX_WIDE_CLONES __attribute__((target_clones("avx", "default")))
#else
#define PLIX_WIDE_CLONES
#endif

// Filters the lanes in place, taking as many as possible in vectors of eight. For 45 lanes the
// first round takes 32, the next takes 8, and the last 5 run one at a time. The inputs must
// already carry their drive.
PLIX_WIDE_CLONES void ladder_block(std::span<FilterMemory* const> lanes, const float* const* g, const float* const* k,
                                    float* const* x, size_t frames) {
    constexpr size_t W = lanes_per_vector;
    size_t done = 0;
    // Up to four vectors in step: their chains of dependent divisions overlap.
    while (lanes.size() - done >= W) {
        const size_t n = std::min<size_t>((lanes.size() - done) / W, 4);
        FilterMemory* const* l = lanes.data() + done;
        switch (n) {
            case 4: ladder_run8<4>(l, g + done, k + done, x + done, frames); break;
            case 3: ladder_run8<3>(l, g + done, k + done, x + done, frames); break;
            case 2: ladder_run8<2>(l, g + done, k + done, x + done, frames); break;
            default: ladder_run8<1>(l, g + done, k + done, x + done, frames); break;
        }
        done += n * W;
    }
    // The lanes left over use the scalar step, one lane over all its frames before the next.
    for (; done < lanes.size(); ++done)
        for (size_t f = 0; f < frames; ++f) {
            FilterMemory* one[1] = {lanes[done]};
            run_ladder<1>(one, &g[done][f], &k[done][f], &x[done][f]);
        }
}

namespace {

// The 303 step of tb303_lanes, written once for one lane (T = float) and for eight (T = f8): the
// same operations in the same order either way.
template <class T>
[[gnu::always_inline]] inline T saturate_t(const T& x) {
    // The same curve as saturate8, written so that it compiles for a float and for a vector: the
    // comparisons pick one value in the first case and one per lane in the second.
    const T x2 = x * x;
    const T r = x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
    const T one = T{} + 1.0f;
    const T hi = x > 3.5f ? one : r;
    return x < -3.5f ? -one : hi;
}

template <class T>
[[gnu::always_inline]] inline T clamp_t(const T& v, float lo, float hi) {
    // T{} + lo spreads the bound over all lanes, or yields the plain number for a float.
    const T l = T{} + lo, h = T{} + hi;
    return v < lo ? l : (hi < v ? h : v);
}

template <class T>
[[gnu::always_inline]] inline T tb303_step(T (&s)[4], const T& fb, const T& u, const T& x, float out_gain) {
    // `fb` is the finished feedback amount, as tb303_feedback returns it. tb303_lanes derives it
    // from resonance and accent itself, so here the caller must have done that.
    T in = saturate_t(x - clamp_t(fb * s[3], -4.0f, 4.0f));
    for (int j = 0; j < 4; ++j) {
        const T d = in - s[j];
        const T up = saturate_t(1.2f * d), down = 1.1f * saturate_t(0.8f * d);
        s[j] += (d >= 0.0f ? up : down) * u;
        in = s[j];
    }
    return clamp_t(out_gain * s[3], -2.0f, 2.0f);
}

template <class T>
[[gnu::always_inline]] inline T decimate_t(T (&in)[3], T (&out)[3], const T& o1, const T& o2) {
    static constexpr float coef[3] = {0.0694f, 0.2467f, 0.4599f};
    auto run = [&](T x) {
        for (int i = 0; i < 3; ++i) {
            const T y = coef[i] * (x - out[i]) + in[i];
            in[i] = x;
            out[i] = y;
            x = y;
        }
        return x;
    };
    run(o1);
    const T w = run(o2);
    return (w + o2) * 0.5f;
}

// W lanes (1 or 8) as one T over `frames` frames, states kept in registers for the run.
template <class T, int W>
[[gnu::always_inline]] inline void tb303_run(FilterMemory* const* lanes, const float* const* u, const float* const* fb,
                                             float* const* x, size_t frames, float accent) {
    // Gives access to one lane as a float whether T is a float or a vector, so that loading and
    // storing below are written once.
    auto lane = [](T& v, int c) -> float& {
        if constexpr (W == 1) return v; else return reinterpret_cast<float*>(&v)[c];
    };
    // States are copied in before the first frame and out after the last, so a memory may appear
    // in only one lane of a call.
    T s[4], din[3], dout[3];
    for (int c = 0; c < W; ++c) {
        for (int j = 0; j < 4; ++j) lane(s[j], c) = lanes[c]->tb303[j];
        for (int j = 0; j < 3; ++j) lane(din[j], c) = lanes[c]->decim_in[j], lane(dout[j], c) = lanes[c]->decim_out[j];
    }
    const float out_gain = 0.5f * accent + 1.0f;
    for (size_t f = 0; f < frames; ++f) {
        T U, FB, X;
        for (int c = 0; c < W; ++c) lane(U, c) = u[c][f], lane(FB, c) = fb[c][f], lane(X, c) = x[c][f];
        // The step with the input comes before the step with zero, because both move the same
        // states and the decimator takes their outputs in that order.
        const T o1 = tb303_step(s, FB, U, X, out_gain);
        const T o2 = tb303_step(s, FB, U, T{}, out_gain);
        T y = decimate_t(din, dout, o1, o2);
        for (int c = 0; c < W; ++c) x[c][f] = lane(y, c);
    }
    for (int c = 0; c < W; ++c) {
        for (int j = 0; j < 4; ++j) lanes[c]->tb303[j] = lane(s[j], c);
        for (int j = 0; j < 3; ++j) lanes[c]->decim_in[j] = lane(din[j], c), lanes[c]->decim_out[j] = lane(dout[j], c);
    }
}

}  // namespace

// Processes the lanes in place, eight at a time and then singly. Coefficient and feedback are
// given per lane and frame, while one accent, which here only sets the output gain, serves all
// lanes.
PLIX_WIDE_CLONES void tb303_block(std::span<FilterMemory* const> lanes, const float* const* u, const float* const* fb,
                                   float* const* x, size_t frames, float accent) {
    size_t done = 0;
    for (; lanes.size() - done >= 8; done += 8)
        tb303_run<f8, 8>(lanes.data() + done, u + done, fb + done, x + done, frames, accent);
    for (; done < lanes.size(); ++done)
        tb303_run<float, 1>(lanes.data() + done, u + done, fb + done, x + done, frames, accent);
}

// Four cutoffs clamped to [20, top] in std::clamp's order and prewarped at `rate` with
// tan_below_half_pi's polynomial in four doubles: each lane equals the one-frame form to the bit.
namespace {
using f4 = float __attribute__((vector_size(16)));
using d4 = double __attribute__((vector_size(32)));
[[gnu::always_inline]] inline f4 prewarp4(f4 c, float top, float rate) {
    const f4 fc = c < 20.0f ? f4{} + 20.0f : (top < c ? f4{} + top : c);
    // The argument is computed and rounded in single precision and only then widened, as the
    // scalar form does. Widening earlier would change the last bits of the result.
    const d4 t = __builtin_convertvector(pi * fc / rate, d4), y = t * t;
    const d4 p = 2027025.0 + y * (-270270.0 + y * (6930.0 - 36.0 * y));
    const d4 q = 2027025.0 + y * (-945945.0 + y * (51975.0 + y * (-630.0 + y)));
    return __builtin_convertvector(t * p / q, f4);
}
}  // namespace

// The same operations as prepare in the same order, four frames at a time with the tangent's
// polynomial in four doubles (the wide clone has no fused multiply-add), so each frame's
// coefficients equal prepare's to the bit.
PLIX_WIDE_CLONES void svf_coefficients(const float* cutoff, const float* resonance, size_t frames, float sr,
                                        SvfCoefficientBlock& out) {
    // Frames beyond the block's capacity are dropped, so a longer request has to be split by the
    // caller.
    frames = std::min(frames, SvfCoefficientBlock::frames);
    const float top = 0.49f * sr;
    size_t f = 0;
    for (; f + 4 <= frames; f += 4) {
        f4 c, r;
        std::memcpy(&c, cutoff + f, sizeof c);
        std::memcpy(&r, resonance + f, sizeof r);
        const f4 g = prewarp4(c, top, sr);
        const f4 k = 1.0f / (24.5f * r + 0.5f);
        const f4 a1 = 1.0f / (1.0f + g * (g + k));
        const f4 a2 = g * a1;
        const f4 a3 = g * a2;
        std::memcpy(out.k + f, &k, sizeof k);
        std::memcpy(out.a1 + f, &a1, sizeof a1);
        std::memcpy(out.a2 + f, &a2, sizeof a2);
        std::memcpy(out.a3 + f, &a3, sizeof a3);
    }
    // The last one to three frames repeat the vector lines in scalar form. Grouping such as g * (g
    // + k) has to stay the same in both, or results would depend on where a frame falls in the
    // block.
    for (; f < frames; ++f) {
        const float fc = std::clamp(cutoff[f], 20.0f, top);
        const float g = tan_below_half_pi(pi * fc / sr);
        const float k = 1.0f / (24.5f * resonance[f] + 0.5f);
        const float a1 = 1.0f / (1.0f + g * (g + k));
        const float a2 = g * a1;
        out.k[f] = k;
        out.a1[f] = a1;
        out.a2[f] = a2;
        out.a3[f] = g * a2;
    }
}

// As svf_coefficients: prepare's operations in its order, the tangent four frames at a time.
PLIX_WIDE_CLONES void ladder_coefficients(const float* cutoff, const float* resonance, size_t frames, float sr,
                                           float* g, float* k) {
    // The ladder's doubled rate applies here too. There is no cap on the frame count, so g and k
    // need room for `frames` values.
    const float rate = 2.0f * sr, top = 0.45f * rate;
    size_t f = 0;
    for (; f + 4 <= frames; f += 4) {
        f4 c, r;
        std::memcpy(&c, cutoff + f, sizeof c);
        std::memcpy(&r, resonance + f, sizeof r);
        const f4 gg = prewarp4(c, top, rate);
        const f4 lg = gg / (1.0f + gg), lk = 3.9f * r;
        std::memcpy(g + f, &lg, sizeof lg);
        std::memcpy(k + f, &lk, sizeof lk);
    }
    for (; f < frames; ++f) {
        const float fc = std::clamp(cutoff[f], 20.0f, top);
        const float gg = tan_below_half_pi(pi * fc / rate);
        g[f] = gg / (1.0f + gg);
        k[f] = 3.9f * resonance[f];
    }
}

// The same formula as at the top of tb303_lanes, for callers that fill the per-frame feedback
// arrays of tb303_block.
float tb303_feedback(const FilterCoefficients& c, float accent) { return std::min(c.rho303 + 0.4f * accent, 1.0f) * 17.0f; }

// Presents single values as blocks of one frame: each pointer leads to one lane's entry, which
// ladder_block then reads at index 0. The outputs replace x.
void ladder_eight(FilterMemory* const (&lanes)[8], const float (&g)[8], const float (&k)[8], float (&x)[8]) {
    const float* gp[8];
    const float* kp[8];
    float* xp[8];
    for (int c = 0; c < 8; ++c) gp[c] = &g[c], kp[c] = &k[c], xp[c] = &x[c];
    ladder_block(lanes, gp, kp, xp, 1);
}

void ladder_sixteen(FilterMemory* const (&lanes)[16], const float (&g)[16], const float (&k)[16], float (&x)[16]) {
    const float* gp[16];
    const float* kp[16];
    float* xp[16];
    for (int c = 0; c < 16; ++c) gp[c] = &g[c], kp[c] = &k[c], xp[c] = &x[c];
    ladder_block(lanes, gp, kp, xp, 1);
}

// Filters one sample of both channels with shared coefficients and separate memories. Modes 5 and
// 6 run the channels interleaved because their dependent chains are long; the others simply call
// filter_sample twice.
void filter_stereo(const FilterCoefficients& c, FilterMemory& left, FilterMemory& right, float& xl, float& xr,
                   float accent) {
    if (c.mode == 6) {
        float x[2] = {xl, xr};
        if (c.drive > 0.01f)
            for (float& v : x) v = saturate(v * (3.0f * c.drive + 1.0f));
        float* st[2] = {left.tb303, right.tb303};
        const float zero[2] = {0.0f, 0.0f};
        float o1[2], o2[2];
        tb303_lanes<2>(c, st, x, accent, o1);
        tb303_lanes<2>(c, st, zero, accent, o2);
        xl = decimate(left, o1[0], o2[0]);
        xr = decimate(right, o1[1], o2[1]);
        return;
    }
    if (c.mode != 5) {
        xl = filter_sample(c, left, xl, accent);
        xr = filter_sample(c, right, xr, accent);
        return;
    }
    // The same drive as mode 5 in filter_sample. It is applied before run_ladder, which expects
    // driven inputs.
    if (c.drive > 0.01f) {
        xl = saturate(xl * (3.0f * c.drive + 1.0f));
        xr = saturate(xr * (3.0f * c.drive + 1.0f));
    }
    FilterMemory* lanes[2] = {&left, &right};
    const float G[2] = {c.ladder_g, c.ladder_g}, K[2] = {c.ladder_k, c.ladder_k};
    float x[2] = {xl, xr};
    run_ladder<2>(lanes, G, K, x);
    xl = x[0];
    xr = x[1];
}

// The one-call form. Its coefficients are local and prepared on every call, so the caching in
// prepare brings nothing here; only `m` carries over between samples.
float filter(int mode, FilterMemory& m, float x, float cutoff, float resonance, float drive, float sample_rate,
             float accent) {
    FilterCoefficients c;
    c.prepare(mode, cutoff, resonance, drive, sample_rate);
    return filter_sample(c, m, x, accent);
}

// A single ladder step without drive, zero step or decimator. The coefficients are made for the
// doubled rate, so a caller needs two passes for each output sample and has to decimate them
// itself.
float ladder_pass(const FilterCoefficients& c, FilterMemory& m, float x) {
    float* s[1] = {m.ladder};
    float out = 0.0f;
    ladder_lanes<1>(s, &c.ladder_g, &c.ladder_k, &x, &out);
    return out;
}

// The same for the 303 filter: one step at the doubled rate, with drive and decimation left to the
// caller.
float tb303_pass(const FilterCoefficients& c, FilterMemory& m, float x, float accent) {
    float* s[1] = {m.tb303};
    float out = 0.0f;
    tb303_lanes<1>(c, s, &x, accent, &out);
    return out;
}

namespace {

// The state-variable step of filter_sample on four channels in one register, lane c with the
// coefficients of its own voice: the same operations in the same order per lane. One voice fills
// two lanes (the others run on zeros), two voices all four.
using svf4 = float __attribute__((vector_size(16)));

// Holds the states of up to four channels, with the first stage in ic1 and ic2 and the second in
// ic1b and ic2b. Lanes that are never loaded stay at zero.
struct SvfLanes {
    svf4 ic1{}, ic2{}, ic1b{}, ic2b{};
    void load(int lane, const FilterMemory& m) {
        ic1[lane] = m.ic1[0], ic2[lane] = m.ic2[0], ic1b[lane] = m.ic1[1], ic2b[lane] = m.ic2[1];
    }
    void store(int lane, FilterMemory& m) const {
        m.ic1[0] = ic1[lane], m.ic2[0] = ic2[lane], m.ic1[1] = ic1b[lane], m.ic2[1] = ic2b[lane];
    }
};

template <int Mode>
[[gnu::always_inline]] inline svf4 svf_step4(SvfLanes& m, svf4 x, const svf4& d, const svf4& k, const svf4& a1,
                                             const svf4& a2, const svf4& a3) {
    // Drive is decided per lane, so a driven voice can share the register with a clean one. When
    // no lane is driven, the division in the saturator is skipped.
    const auto driven = d > 0.01f;
    uint64_t words[2];
    std::memcpy(words, &driven, sizeof words);
    if ((words[0] | words[1]) != 0) x = driven ? saturate_t(x * (4.0f * d + 1.0f)) : x;
    const svf4 t = x - m.ic2;
    const svf4 bp = a1 * m.ic1 + a2 * t;
    const svf4 lp = m.ic2 + a2 * m.ic1 + a3 * t;
    m.ic1 = 2.0f * bp - m.ic1;
    m.ic2 = 2.0f * lp - m.ic2;
    if constexpr (Mode == 0) {
        return lp;
    } else if constexpr (Mode == 1) {
        // Only mode 1 moves the second stage's states. The other modes load and store them
        // unchanged.
        const svf4 t2 = lp - m.ic2b;
        const svf4 bp2 = a1 * m.ic1b + a2 * t2;
        const svf4 lp2 = m.ic2b + a2 * m.ic1b + a3 * t2;
        m.ic1b = 2.0f * bp2 - m.ic1b;
        m.ic2b = 2.0f * lp2 - m.ic2b;
        return lp2;
    } else if constexpr (Mode == 2) {
        return x - k * bp - lp;
    } else if constexpr (Mode == 3) {
        return bp;
    } else {
        return x - k * bp;
    }
}

// Frames [from, to) of one voice.
template <int Mode>
void svf_one(const SvfVoice& v, size_t from, size_t to) {
    // Lanes 2 and 3 get zero input and are never stored. An empty range leaves the memories as
    // they were, so callers need not test for one.
    SvfLanes m;
    m.load(0, *v.left);
    m.load(1, *v.right);
    const SvfCoefficientBlock& c = *v.coefficients;
    for (size_t f = from; f < to; ++f) {
        const svf4 y = svf_step4<Mode>(m, svf4{v.xl[f], v.xr[f], 0, 0}, svf4{} + v.drive[f], svf4{} + c.k[f],
                                       svf4{} + c.a1[f], svf4{} + c.a2[f], svf4{} + c.a3[f]);
        v.xl[f] = y[0];
        v.xr[f] = y[1];
    }
    m.store(0, *v.left);
    m.store(1, *v.right);
}

using svf4i = int __attribute__((vector_size(16)));

svf4 load_svf4(const float* p) {
    svf4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void store_svf4(float* p, const svf4& v) { std::memcpy(p, &v, sizeof v); }

// Frame J's values of two voices, {a, a, b, b}, from four frames of each.
template <int J>
svf4 frame_pair(const float* a, const float* b, size_t f) {
    // Indices 0 to 3 pick from a and 4 to 7 from b: for J = 2 the result is a[f + 2] twice, then
    // b[f + 2] twice, one value for each channel of a voice.
    return __builtin_shuffle(load_svf4(a + f), load_svf4(b + f), svf4i{J, J, 4 + J, 4 + J});
}

// The first `frames` frames of two voices side by side: four frames at a time are read and
// written with their channels transposed into and out of one register a frame, so that the
// per-frame recursion is all that runs frame by frame.
template <int Mode>
void svf_two(const SvfVoice& a, const SvfVoice& b, size_t frames) {
    SvfLanes m;
    m.load(0, *a.left);
    m.load(1, *a.right);
    m.load(2, *b.left);
    m.load(3, *b.right);
    const SvfCoefficientBlock& ca = *a.coefficients;
    const SvfCoefficientBlock& cb = *b.coefficients;
    size_t f = 0;
    for (; f + 4 <= frames; f += 4) {
        const svf4 al = load_svf4(a.xl + f), ar = load_svf4(a.xr + f);
        const svf4 bl = load_svf4(b.xl + f), br = load_svf4(b.xr + f);
        // `low` and `high` interleave left and right, and `first` and `second` join the halves of
        // both voices. x[0] thus becomes frame 0 as {a left, a right, b left, b right}, and x[1]
        // to x[3] the frames after it.
        constexpr svf4i low{0, 4, 1, 5}, high{2, 6, 3, 7}, first{0, 1, 4, 5}, second{2, 3, 6, 7};
        const svf4 a01 = __builtin_shuffle(al, ar, low), a23 = __builtin_shuffle(al, ar, high);
        const svf4 b01 = __builtin_shuffle(bl, br, low), b23 = __builtin_shuffle(bl, br, high);
        const svf4 x[4] = {__builtin_shuffle(a01, b01, first), __builtin_shuffle(a01, b01, second),
                           __builtin_shuffle(a23, b23, first), __builtin_shuffle(a23, b23, second)};
        svf4 y[4];
        auto step = [&]<int J>() {
            y[J] = svf_step4<Mode>(m, x[J], frame_pair<J>(a.drive, b.drive, f), frame_pair<J>(ca.k, cb.k, f),
                                   frame_pair<J>(ca.a1, cb.a1, f), frame_pair<J>(ca.a2, cb.a2, f),
                                   frame_pair<J>(ca.a3, cb.a3, f));
        };
        // The four steps must run in frame order because each continues from the states in m. The
        // frame number is a template argument since the shuffles need constant indices.
        step.template operator()<0>();
        step.template operator()<1>();
        step.template operator()<2>();
        step.template operator()<3>();
        // The reverse transposition: u0 and u1 gather voice a and v0 and v1 voice b, and the next
        // shuffles split each into four left and four right samples.
        const svf4 u0 = __builtin_shuffle(y[0], y[1], low), u1 = __builtin_shuffle(y[2], y[3], low);
        const svf4 v0 = __builtin_shuffle(y[0], y[1], high), v1 = __builtin_shuffle(y[2], y[3], high);
        store_svf4(a.xl + f, __builtin_shuffle(u0, u1, first));
        store_svf4(a.xr + f, __builtin_shuffle(u0, u1, second));
        store_svf4(b.xl + f, __builtin_shuffle(v0, v1, first));
        store_svf4(b.xr + f, __builtin_shuffle(v0, v1, second));
    }
    auto pair = [](float u, float w) { return svf4{u, u, w, w}; };
    for (; f < frames; ++f) {
        const svf4 y = svf_step4<Mode>(m, svf4{a.xl[f], a.xr[f], b.xl[f], b.xr[f]}, pair(a.drive[f], b.drive[f]),
                                       pair(ca.k[f], cb.k[f]), pair(ca.a1[f], cb.a1[f]), pair(ca.a2[f], cb.a2[f]),
                                       pair(ca.a3[f], cb.a3[f]));
        a.xl[f] = y[0];
        a.xr[f] = y[1];
        b.xl[f] = y[2];
        b.xr[f] = y[3];
    }
    m.store(0, *a.left);
    m.store(1, *a.right);
    m.store(2, *b.left);
    m.store(3, *b.right);
}

template <int Mode>
void svf_voices_of(std::span<const SvfVoice> voices) {
    size_t i = 0;
    for (; i + 2 <= voices.size(); i += 2) {
        const SvfVoice& a = voices[i];
        const SvfVoice& b = voices[i + 1];
        // Voices in a pair may differ in length. With 64 and 40 frames, 40 run side by side and
        // the longer voice finishes the other 24 alone, from the states that svf_two has just
        // stored.
        const size_t common = std::min(a.frames, b.frames);
        svf_two<Mode>(a, b, common);
        svf_one<Mode>(a, common, a.frames);
        svf_one<Mode>(b, common, b.frames);
    }
    // An odd voice count leaves the last voice without a partner, so it runs alone from its first
    // frame.
    if (i < voices.size()) svf_one<Mode>(voices[i], 0, voices[i].frames);
}

}  // namespace

void svf_block(int mode, const SvfCoefficientBlock& c, const float* drive, size_t frames, FilterMemory& left,
               FilterMemory& right, float* xl, float* xr) {
    // The frame count is cut to the coefficient block's capacity here. svf_voices does no such
    // check, so its callers must keep each voice's frame count within that size.
    const SvfVoice v{&left, &right, xl, xr, &c, drive, std::min(frames, SvfCoefficientBlock::frames)};
    svf_voices(mode, std::span(&v, 1));
}

// Picks the mode once for all voices, which must therefore share it. Any value other than 0 to 3
// runs as mode 4.
void svf_voices(int mode, std::span<const SvfVoice> voices) {
    switch (mode) {
        case 0: svf_voices_of<0>(voices); break;
        case 1: svf_voices_of<1>(voices); break;
        case 2: svf_voices_of<2>(voices); break;
        case 3: svf_voices_of<3>(voices); break;
        default: svf_voices_of<4>(voices); break;
    }
}

}  // namespace plix::synths::kernels
