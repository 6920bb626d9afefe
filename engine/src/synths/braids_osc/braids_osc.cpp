// The 25 macro models, one sample per call. Coefficients that depend only on the controls are
// kept in the state's cache and recomputed when those controls change.
#include "synths/braids_osc/braids_osc.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace plix::synths::braids_osc {

namespace {

// Each sample runs through render, which cleans and bounds the pitch and the two controls, then
// through run_model, whose switch moves the phases by dt, the pitch in cycles per sample, and
// returns a value. The filter, feedback and hold memories in the state mean different things to
// different models, so render clears them on a model change before run_model reads them. Slow
// coefficients sit in the cache under two schemes: rekey guards the shared gains and sum, while
// resonate guards each resonator slot by its own inputs. A non-finite result clears the memories
// again and plays as 0.
constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
constexpr float inv_two_pi = 1.0f / two_pi;

// Modulator-to-carrier frequency ratios, picked by color through round(15 c): color 0.5 gives 7.5,
// rounds to 8 and selects 3.0.
constexpr std::array<float, 16> fm_ratios = {0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.5f,
                                             3.0f, 3.5f,  4.0f, 5.0f,  6.0f, 7.0f,  8.0f, 11.0f};
// One row per vowel and one column per formant. Timbre blends neighbouring rows, so their order
// sets the path of the sweep.
constexpr float vowel_formants[5][3] = {
    {730, 1090, 2440}, {530, 1840, 2480}, {270, 2290, 3010}, {570, 840, 2410}, {300, 870, 2240}};
// Indexed [timbre position][color position][resonator]. Case 28 blends the four entries around the
// two control positions.
constexpr float fof_formants[5][5][5] = {
    {{600, 1040, 2250, 2450, 2750}, {400, 1620, 2400, 2800, 3100}, {250, 1750, 2600, 3050, 3340},
     {400, 750, 2400, 2600, 2900}, {350, 600, 2400, 2675, 2950}},
    {{650, 1080, 2650, 2900, 3250}, {400, 1700, 2600, 3200, 3580}, {290, 1870, 2800, 3250, 3540},
     {400, 800, 2600, 2800, 3000}, {350, 600, 2700, 2900, 3300}},
    {{660, 1120, 2750, 3000, 3350}, {440, 1800, 2700, 3000, 3300}, {270, 1850, 2900, 3350, 3590},
     {430, 820, 2700, 3000, 3300}, {370, 630, 2750, 3000, 3400}},
    {{800, 1150, 2800, 3500, 4950}, {400, 1600, 2700, 3300, 4950}, {350, 1700, 2700, 3700, 4950},
     {450, 800, 2830, 3500, 4950}, {325, 700, 2530, 3500, 4950}},
    {{800, 1150, 2900, 3900, 4950}, {350, 2000, 2800, 3600, 4950}, {270, 2140, 2950, 3900, 4950},
     {450, 800, 2830, 3800, 4950}, {325, 700, 2700, 3800, 4950}},
};
// Level of each of the five resonators in case 28, falling towards the higher formants.
constexpr std::array<float, 5> fof_gains = {1.0f, 0.7f, 0.5f, 0.35f, 0.2f};

// A single conditional wrap replaces a floor, so a phase in [0, 1) stays there only for steps
// below one turn: 0.9 + 0.49 = 1.39 becomes 0.39. This is one reason why callers cap their
// multiplied steps at 0.49.
void advance(float& p, float inc) {
    p += inc;
    if (p >= 1.0f) p -= 1.0f;
    if (p < 0.0f) p += 1.0f;
}
float saw(float p) { return 2.0f * p - 1.0f; }
float tri(float p) { return p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p; }
// Sets tiny values to 0 so that a decaying feedback path doesn't linger in subnormal floats, which
// are slow on many processors. NaN fails the comparison and passes through unchanged.
float flushed(float v) { return std::fabs(v) < 1e-15f ? 0.0f : v; }
float limit(float y) { return std::clamp(y, -1.5f, 1.5f); }
// Truncation for indexes and counts: negative and NaN inputs give 0.
int trunc_index(float v) { return v > 0.0f ? static_cast<int>(v) : 0; }

// One noise step; returns the unipolar value in [0, 2).
float noise(MacroOscState& s) {
    uint32_t x = s.rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Setting the low bit keeps the state from ever being 0, a value that xorshift can't leave.
    // The returned number is unaffected, because the shift by 8 drops that bit and keeps the upper
    // 24.
    s.rng = x | 1u;
    return static_cast<float>(x >> 8) * std::ldexp(1.0f, -23);
}

float lookup(int n, float phase) {
    const auto& w = wavetable_bank()[n];
    const float pos = 256.0f * phase;
    // The cap at 255 keeps w[i + 1] within the 257 samples. Phase 0.998 gives pos 255.488, which
    // blends w[255] with w[256], the copy of the first sample, so the cycle closes without a gap.
    const int i = std::min(trunc_index(pos), 255);
    return w[i] + (w[i + 1] - w[i]) * (pos - static_cast<float>(i));
}

// sin_turns(k p) for k = 1 to 12, four at a time: the same operations in the same order as the
// scalar form (whose guard for huge arguments is not needed below 12 turns), so the same values.
using f4 = float __attribute__((vector_size(16)));
std::array<f4, 3> harmonic_sines(float p) noexcept {
    constexpr float magic = 12582912.0f;
    constexpr f4 ks[3] = {{1.0f, 2.0f, 3.0f, 4.0f}, {5.0f, 6.0f, 7.0f, 8.0f}, {9.0f, 10.0f, 11.0f, 12.0f}};
    std::array<f4, 3> out;
    for (int g = 0; g < 3; ++g) {
        const f4 x = ks[g] * p;
        // Adding and removing the magic number rounds x to the nearest integer: p = 0.3 with k = 4
        // gives 1.2, less 1, so r is 0.2. Compiler options that reorder float arithmetic would
        // cancel the two steps and break this.
        f4 r = x - ((x + magic) - magic);
        // Folds r into the quarter turn that the series covers, lane by lane: 0.4 becomes 0.1,
        // which has the same sine.
        r = r > 0.25f ? 0.5f - r : (r < -0.25f ? -0.5f - r : r);
        out[g] = detail::sin_quarter_turn(r);
    }
    return out;
}

// The band-pass resonator of the noise and formant models; coefficients keyed on their inputs.
float resonate(MacroOscCache& c, int slot, float& x1, float& y1, float& y2, float x, double f, double q,
               double sr) {
    // Several models use the same slots with other frequencies and Q values. As the key holds
    // every input, a change of model just causes a recomputation. The keys start at 0 and callers
    // pass at least 20 Hz, so the first use always computes.
    if (c.res_key_f[slot] != f || c.res_key_q[slot] != q || c.res_key_sr[slot] != sr) {
        const double w = 2.0 * std::numbers::pi * f / sr;
        c.res_alpha[slot] = std::sin(w) / (2.0 * q);
        c.res_cos2[slot] = 2.0 * std::cos(w);
        c.res_key_f[slot] = f;
        c.res_key_q[slot] = q;
        c.res_key_sr[slot] = sr;
    }
    const double a = c.res_alpha[slot];
    // The input enters as a difference, so a constant input dies away. The feedback product (1 -
    // a) / (1 + a) is below 1 for positive a, which makes the ringing decay; a higher q means a
    // smaller a and a longer ring.
    const float y = static_cast<float>((a * (x - x1) + c.res_cos2[slot] * y1 - (1.0 - a) * y2) / (1.0 + a));
    x1 = x;
    // y2 must take the old y1 before the next line overwrites it.
    y2 = flushed(y1);
    y1 = flushed(y);
    return y;
}

// Control-keyed cache check: true when (model, a, b, c) changed, after storing the new key.
bool rekey(MacroOscCache& c, uint8_t model, float a, float b, float k3 = 0.0f) {
    // The model number belongs to the key because cases 11, 12, 19, 20, 22 and 25 store different
    // things in the same gains. The key is stored before the caller has computed anything, so a
    // caller that gets true must refill its values at once.
    if (c.model == model && c.key_a == a && c.key_b == b && c.key_c == k3) return false;
    c.model = model;
    c.key_a = a;
    c.key_b = b;
    c.key_c = k3;
    return true;
}

float harmonic_count(float dt, float most) {
    // Counts the harmonics up to half the sample rate: dt = 0.1 gives 5, while dt = 0.01 gives 50
    // and is cut to the caller's maximum. The floor on dt avoids dividing by 0.
    return std::clamp(std::floor(0.5f / std::max(dt, 1e-6f)), 1.0f, most);
}

float res_window(MacroOscState& s, float dt, float t, float c) {
    advance(s.phase, dt);
    // Timbre moves the ratio from 1 up to 0.5 / dt, or 32 if that is less, so the inner sine stays
    // at or below half the sample rate.
    const float r = (std::clamp(0.5f / std::max(dt, 1e-6f), 1.0f, 32.0f) - 1.0f) * t + 1.0f;
    // The inner sine is derived from the main phase and so restarts with every cycle.
    const float rp = std::fmod(s.phase * r, 1.0f);
    const float w = 0.4f * c + 0.1f;
    float win = 0.0f;
    // The window is 1 where the cycle wraps and falls in a straight line to 0 at distance w on
    // both sides. Color 0 gives w = 0.1, so phase 0.05 has gain 0.5 and phase 0.5 is silent; color
    // 1 gives 0.5, which covers the whole cycle.
    if (s.phase < w)
        win = 1.0f - s.phase / w;
    else if (s.phase > 1.0f - w)
        win = 1.0f - (1.0f - s.phase) / w;
    return sin_turns(rp) * win;
}

// Relies on the bounds set by render: t and c within [0, 1] and dt at most 0.49. Table indexes and
// single-wrap phases depend on them, so call it through render.
float run_model(uint8_t model, MacroOscState& s, float f, float sr, float dt, float t, float c) {
    auto& cache = s.cache;
    switch (model) {
        case 6: {  // CSaw
            advance(s.phase, dt);
            const float w = 0.05f + 0.2f * (1.0f - t);
            const float d = std::fabs(s.phase - 0.35f);
            // A parabolic dip centred on phase 0.35. Timbre deepens it from 0 to 1 while narrowing
            // its half width from 0.25 to 0.05.
            const float notch = d < w ? -t * (1.0f - d / w) * (1.0f - d / w) : 0.0f;
            // Color adds a constant offset of -0.3 to 0.3 before the clip, so it also shifts where
            // clipping begins.
            return std::clamp(saw(s.phase) + notch + 0.6f * (c - 0.5f), -1.0f, 1.0f);
        }
        case 7: {  // Morph
            advance(s.phase, dt);
            const float m = 3.0f * t;
            // k picks the pair of shapes and q the blend: timbre 0.5 gives m = 1.5, hence k = 1
            // and equal parts of saw and square.
            const int k = static_cast<int>(std::floor(m));
            const float q = m - static_cast<float>(k);
            const float sq = s.phase < 0.5f ? 1.0f : -1.0f;
            float y;
            if (k == 0)
                y = q * saw(s.phase) + (1.0f - q) * tri(s.phase);
            else if (k == 1)
                y = (1.0f - q) * saw(s.phase) + q * sq;
            else {
                const float r = std::min(q, 1.0f);
                y = r * sin_turns(s.phase) + (1.0f - r) * sq;
            }
            // Drive rises with color from about 1 to 7. Below 0.001 the shaper is bypassed and the
            // wave stays linear.
            return c < 0.001f ? 0.9f * y : 0.9f * std::tanh((6.0f * c + 1.0f) * y);
        }
        case 8: {  // SawSq
            advance(s.phase, dt);
            // The width runs from 0.05 to 0.95, so the pulse never shrinks to a constant level.
            const float pw = 0.9f * t + 0.05f;
            const float sq = s.phase < pw ? 1.0f : -1.0f;
            return saw(s.phase) * c + sq * (1.0f - c);
        }
        case 9: {  // SinFold
            advance(s.phase, dt);
            float x = (1.0f + 5.0f * t) * ((1.0f - c) * sin_turns(s.phase) + c * tri(s.phase));
            // Each pass reflects the part beyond the limit back inside. The largest input is 6,
            // which goes 6, -4, 2, 0, so three reflections are enough and the loop ends early for
            // smaller ones.
            for (int i = 0; i < 4; ++i) {
                if (x > 1.0f)
                    x = 2.0f - x;
                else if (x < -1.0f)
                    x = -2.0f - x;
                else
                    break;
            }
            return std::clamp(x, -1.0f, 1.0f);
        }
        case 10: {  // Buzz
            advance(s.phase, dt);
            const float nmax = harmonic_count(dt, 32.0f);
            const float sn = sin_turns(0.5f * s.phase);
            float b = 1.0f;
            if (std::fabs(sn) >= 1e-5f) {
                const float n = std::clamp(std::round(nmax * t), 1.0f, nmax);
                // Closed form for the mean of n equal cosines: sin((n + 0.5) p) / sin(0.5 p) is 1
                // plus twice their sum. Where the divisor nears 0 at the ends of the cycle, the
                // mean tends to 1, the value b starts with.
                b = (sin_turns((n + 0.5f) * s.phase) / sn - 1.0f) * 0.5f / n;
            }
            return std::clamp(b * (0.75f + 0.25f * sin_turns(s.phase * (4.0f * c + 0.5f))), -1.0f, 1.0f);
        }
        case 11: {  // 3×Saw
            if (rekey(cache, model, t, c)) {
                // Detunes by -25 to +25 cents, with 0.5 as unison. Even at the top pitch the step
                // is about 0.497, so a single wrap still suffices.
                cache.gains[0] = std::exp2((t - 0.5f) * 50.0f / 1200.0f);
                cache.gains[1] = std::exp2((c - 0.5f) * 50.0f / 1200.0f);
            }
            advance(s.aux_phase[0], dt);
            advance(s.aux_phase[1], cache.gains[0] * dt);
            advance(s.aux_phase[2], cache.gains[1] * dt);
            return (saw(s.aux_phase[0]) + saw(s.aux_phase[1]) + saw(s.aux_phase[2])) / 3.0f;
        }
        case 12: {  // Harmo
            advance(s.phase, dt);
            const float n = harmonic_count(dt, 12.0f);
            // The harmonic count is part of the key because a pitch change can alter how many
            // gains are filled and what they sum to.
            if (rekey(cache, model, t, c, n)) {
                const float m = 11.0f * t, w = 5.0f * c + 0.5f;
                cache.sum = 0.0f;
                for (int k = 1; k <= static_cast<int>(n); ++k) {
                    const float d = static_cast<float>(k - 1) - m;
                    // A bell curve over the harmonics, centred on number 1 + 11 t, with a width of
                    // 0.5 to 5.5 set by color.
                    cache.gains[k - 1] = std::exp(-d * d / (2.0f * w * w));
                    cache.sum += cache.gains[k - 1];
                }
            }
            // At high pitch with a high timbre, the few allowed harmonics can lie so far from the
            // centre that their gains vanish. With n = 1, t = 1 and c = 0 the gain is exp(-242), 0
            // in float, so silence replaces a division by 0.
            if (cache.sum <= 1e-5f) return 0.0f;
            const std::array<f4, 3> partial = harmonic_sines(s.phase);
            // The products four at a time, then summed in order from 0 as one running sum.
            f4 prod[3];
            for (int g = 0; g < 3; ++g) {
                f4 gains;
                std::memcpy(&gains, cache.gains.data() + 4 * g, sizeof gains);
                prod[g] = gains * partial[g];
            }
            float terms[12];
            std::memcpy(terms, prod, sizeof terms);
            float acc = 0.0f;
            const int count = static_cast<int>(n);
            if (count == 12) {
                for (float v : terms) acc += v;
            } else {
                // Gains past count may be left over from an earlier key or model, so their
                // products must stay out of the sum.
                for (int k = 0; k < count; ++k) acc += terms[k];
            }
            return acc / cache.sum;
        }
        case 13: {  // FM
            const float r = fm_ratios[std::min(static_cast<int>(std::round(15.0f * c)), 15)];
            advance(s.phase, dt);
            // Ratio 11 at dt = 0.1 would step 1.1 turns; the cap holds the modulator below half
            // the sample rate and within a single wrap.
            advance(s.mod_phase, std::min(r * dt, 0.49f));
            // The depth 8 t is in radians, and inv_two_pi turns it into turns: up to about 1.27 at
            // full timbre.
            return sin_turns(s.phase + 8.0f * t * sin_turns(s.mod_phase) * inv_two_pi);
        }
        case 14: {  // FeedFM
            const float r = fm_ratios[std::min(static_cast<int>(std::round(15.0f * c)), 15)];
            advance(s.phase, dt);
            advance(s.mod_phase, std::min(r * dt, 0.49f));
            // The feedback loop is chaotic: any change to this sine, however small, grows into a
            // different sample sequence. It keeps the library's, so that the sound stays as it was.
            const float v = std::sin(two_pi * (s.mod_phase + 0.5f * s.feedback));
            s.feedback = flushed(v);
            return sin_turns(s.phase + 8.0f * t * v * inv_two_pi);
        }
        case 15: {  // ChaosFM
            // The last modulator value sets the next rate. At color 1 a value of -1 would give a
            // ratio of -1; the lower bound of 0.25 keeps the modulator moving forward.
            const float r = std::clamp(1.0f + 2.0f * c * s.feedback, 0.25f, 6.0f);
            advance(s.phase, dt);
            advance(s.mod_phase, std::min(r * dt, 0.49f));
            // The modulator steers its own rate: it keeps the library sine, as FeedFM does.
            const float v = std::sin(two_pi * s.mod_phase);
            s.feedback = flushed(v);
            return sin_turns(s.phase + 6.0f * t * v * inv_two_pi);
        }
        case 16: {  // WTable
            advance(s.phase, dt);
            const float x = 31.0f * t;
            const int k = trunc_index(x);
            const float q = x - static_cast<float>(k);
            // At timbre 1, k is 31 and q is 0; the min keeps the second index inside the bank,
            // where its weight is 0.
            const float y = (1.0f - q) * lookup(k, s.phase) + q * lookup(std::min(k + 1, 31), s.phase);
            return c <= 0.001f ? y : 0.5f * c * sin_turns(s.phase) + (1.0f - 0.5f * c) * y;
        }
        case 17: {  // WLine
            advance(s.phase, dt);
            const float x = 15.0f * t;
            const int h = trunc_index(x);
            const float q = x - static_cast<float>(h);
            // Steps through the even-numbered waves only, 0 to 30. At timbre 1 both lookups read
            // wave 30.
            const float y = (1.0f - q) * lookup(2 * h, s.phase) + q * lookup(2 * (std::min(h, 14) + 1), s.phase);
            if (c <= 0.001f) return y;
            const int bits = trunc_index(std::max(8.0f - 6.0f * c, 2.0f));
            // Color 0.5 gives 5 bits, hence steps of 1/32; color 1 gives 2 bits and steps of 1/4.
            const float levels = static_cast<float>(1 << bits);
            return std::round(y * levels) / levels;
        }
        case 18: {  // WMap
            advance(s.phase, dt);
            const float x = 7.0f * t, y = 3.0f * c;
            const int xi = trunc_index(x), yi = trunc_index(y);
            // Treats the bank as 4 rows of 8 waves, with timbre along a row and color across rows.
            // Both controls at 0.5 blend waves 11, 12, 19 and 20 with a weight of 0.25 each.
            const int j = std::min(xi, 7), j1 = std::min(xi + 1, 7);
            const int b = std::min(yi, 3), b1 = std::min(yi + 1, 3);
            const float qx = x - static_cast<float>(xi), qy = y - static_cast<float>(yi);
            return (1.0f - qy) * (1.0f - qx) * lookup(8 * b + j, s.phase) +
                   (1.0f - qy) * qx * lookup(8 * b + j1, s.phase) + qy * (1.0f - qx) * lookup(8 * b1 + j, s.phase) +
                   qy * qx * lookup(8 * b1 + j1, s.phase);
        }
        case 19: {  // Swarm
            if (rekey(cache, model, t, 0.0f)) {
                const float d = 50.0f * t / 1200.0f;
                // Spreads the voices evenly around the middle one, k = 3, whose ratio is 1; at
                // full timbre the outer two are 50 cents away.
                for (int k = 0; k < 7; ++k) cache.gains[k] = std::exp2((static_cast<float>(k) - 3.0f) / 3.0f * d);
            }
            float x = 0.0f;
            for (int k = 0; k < 7; ++k) {
                advance(s.swarm_phase[k], std::min(cache.gains[k] * dt, 0.49f));
                x += saw(s.swarm_phase[k]);
            }
            x /= 7.0f;
            const float fc = 20.0f + 4.0f * f * c;
            const float w = std::clamp(two_pi * fc / sr, 1e-4f, 0.95f);
            const float a = 1.0f / (1.0f + w);
            // A one-pole high-pass: here feedback holds the previous input and svf_band the
            // previous output. Both must be read before the two lines below replace them. Color
            // raises the cutoff from 20 Hz to four times the pitch above that.
            const float y = a * (s.svf_band + x - s.feedback);
            s.feedback = flushed(x);
            s.svf_band = flushed(y);
            return limit(y);
        }
        case 20: {  // 3×Ring
            if (rekey(cache, model, t, c)) {
                // Each control tunes its sine up by as much as four octaves, a ratio of 16.
                cache.gains[0] = std::exp2(4.0f * t);
                cache.gains[1] = std::exp2(4.0f * c);
            }
            advance(s.aux_phase[0], dt);
            advance(s.aux_phase[1], std::min(cache.gains[0] * dt, 0.49f));
            advance(s.aux_phase[2], std::min(cache.gains[1] * dt, 0.49f));
            return limit(sin_turns(s.aux_phase[0]) * sin_turns(s.aux_phase[1]) * sin_turns(s.aux_phase[2]));
        }
        case 21: {  // Toy
            advance(s.phase, dt);
            const float hold = 63.0f * t + 1.0f;
            s.toy_count += 1.0f;
            if (s.toy_count >= hold) {
                // Subtracting hold instead of zeroing keeps the fraction, so uneven holds average
                // out: with hold 1.5 the samples taken are numbers 2, 3, 5, 6 and so on.
                s.toy_count -= hold;
                s.toy_held = saw(s.phase);
            }
            const auto mask = static_cast<uint8_t>(trunc_index(std::clamp(255.0f * c, 0.0f, 255.0f)));
            float y = s.toy_held;
            // Mask 0 skips the 8-bit conversion and leaves the held value at full resolution.
            // Otherwise the value maps around 128, and a result of 0 gives -1.008, which the final
            // clamp trims.
            if (mask != 0) {
                const auto v = static_cast<uint8_t>(trunc_index(std::clamp(127.0f * s.toy_held + 128.0f, 0.0f, 255.0f)));
                y = (static_cast<float>(v ^ mask) - 128.0f) / 127.0f;
            }
            return std::clamp(y, -1.0f, 1.0f);
        }
        case 22: {  // FltNoise
            const float n = 0.7f * noise(s);
            const float fc = std::clamp(f, 20.0f, 0.45f * sr);
            // Keyed on the clamped frequency and the sample rate, as timbre and color don't affect
            // this coefficient.
            if (rekey(cache, model, fc, sr)) cache.gains[0] = std::sin(two_pi * fc / sr);
            const float g = cache.gains[0];
            const float q = std::max(1.0f - 0.98f * t, 0.02f);
            float low = s.svf_low, band = s.svf_band;
            // Two filter passes per sample on the same input. Within a pass, low must be updated
            // first, since high and band build on the new value.
            for (int i = 0; i < 2; ++i) {
                low = low + g * band;
                const float high = n - low - q * band;
                band = band + g * high;
            }
            s.svf_low = flushed(low);
            s.svf_band = flushed(band);
            float y;
            // Color moves from low-pass through band-pass to high-pass. Both branches give pure
            // band at 0.5, so the change of branch is seamless.
            if (c < 0.5f) {
                const float k = 2.0f * c;
                y = (1.0f - k) * s.svf_low + k * s.svf_band;
            } else {
                const float high = n - s.svf_low - q * s.svf_band;
                const float k = 2.0f * (c - 0.5f);
                y = (1.0f - k) * s.svf_band + k * high;
            }
            return limit(y);
        }
        case 23: {  // TwinPk
            const float n = 0.6f * noise(s);
            const float f1 = std::clamp(f, 20.0f, 0.45f * sr);
            // The second peak sits up to three octaves above the first, and the clamp keeps it
            // below half the sample rate.
            const float f2 = std::clamp(f1 * std::exp2(3.0f * c), 20.0f, 0.45f * sr);
            const float q = std::max(30.0f * t + 1.0f, 0.1f);
            const float y1 = resonate(cache, 0, s.res_x1[0], s.res_y1[0], s.res_y2[0], n, f1, q, sr);
            const float y2 = resonate(cache, 1, s.res_x1[1], s.res_y1[1], s.res_y2[1], n, f2, q, sr);
            return limit(0.6f * (y1 + y2));
        }
        case 24: {  // Particle
            float e = 0.0f;
            const float thr = 2.0f * t * t - 1.0f;
            if (noise(s) > thr) {
                noise(s);
                e = 0.8f;
            }
            const float fmax = 0.45f * sr;
            // Color spreads the three resonators: the ratios are about 1, 1.23 and 1.52 at color
            // 0, and 1, 2.83 and 8 at color 1.
            const float fs[3] = {std::clamp(f, 20.0f, fmax), std::clamp(f * std::exp2(1.2f * c + 0.3f), 20.0f, fmax),
                                 std::clamp(f * std::exp2(2.4f * c + 0.6f), 20.0f, fmax)};
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k) sum += resonate(cache, k, s.res_x1[k], s.res_y1[k], s.res_y2[k], e, fs[k], 20.0, sr);
            return limit(0.6f * sum);
        }
        case 25: {  // Grain
            // Timbre shortens the gap between grains from 50 ms to 5 ms: 2400 to 240 samples at 48
            // kHz.
            const float interval = std::max(sr * (0.05f - 0.045f * t), 32.0f);
            s.grain_count += 1.0f;
            if (s.grain_count >= interval) {
                s.grain_count = 0.0f;
                int slot = 0;
                // A new grain takes the slot with the lowest envelope, so it replaces a finished
                // or the quietest grain.
                for (int k = 1; k < 4; ++k)
                    if (s.grain_env[k] < s.grain_env[slot]) slot = k;
                const float u = noise(s);
                s.grain_env[slot] = 1.0f;
                s.grain_phase[slot] = 0.0f;
                // The pitch is fixed at the start of a grain, up to almost two octaves above f;
                // later pitch changes reach new grains only.
                s.grain_freq[slot] = f * std::exp2(c * u);
            }
            // This factor takes an envelope to exp(-6), about 0.0025, in one interval, so a grain
            // ends at the 1e-4 threshold after about 1.5 intervals.
            if (rekey(cache, model, interval, 0.0f)) cache.gains[0] = std::exp(-6.0f / interval);
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                if (s.grain_env[k] <= 1e-4f) continue;
                advance(s.grain_phase[k], s.grain_freq[k] / sr);
                sum += sin_turns(s.grain_phase[k]) * s.grain_env[k] * s.grain_env[k];
                s.grain_env[k] *= cache.gains[0];
            }
            return limit(0.5f * sum);
        }
        case 26: {  // VOSIM
            advance(s.phase, dt);
            const float sn = sin_turns(0.5f * s.phase);
            const float k1 = 14.0f * t + 2.0f, k2 = 14.0f * c + 2.0f;
            // The squared half sine is 0 at both ends of the cycle. It hides the jumps that the
            // two inner sines make at the wrap when k1 or k2 isn't a whole number.
            return limit((sin_turns(s.phase * k1) + 0.7f * c * sin_turns(s.phase * k2)) * sn * sn);
        }
        case 27: {  // Vowel
            const float x = 4.0f * t;
            const int i = trunc_index(x);
            const float q = x - static_cast<float>(i);
            const int r0 = std::min(i, 4), r1 = std::min(i + 1, 4);
            const float scale = std::exp2(c);
            const float p = std::max(48000.0f * dt, 20.0f);
            for (int k = 0; k < 3; ++k) {
                const float fk = ((1.0f - q) * vowel_formants[r0][k] + q * vowel_formants[r1][k]) * scale;
                // Above the floor of 20 on p, dt cancels out and the step is fk / 48000, so the
                // formants stay put while the pitch moves.
                advance(s.formant_phase[k], dt * fk / p);
            }
            advance(s.phase, dt);
            // An envelope tied to the pitch cycle: 0.6 at phase 0, 1 at phase 0.2 and 0 from phase
            // 0.7 on.
            const float g = std::max(1.0f - std::fabs(2.0f * s.phase - 0.4f), 0.0f);
            const float sg = saw(s.phase);
            return limit(0.6f * g *
                             (sin_turns(s.formant_phase[0]) + 0.5f * sin_turns(s.formant_phase[1]) +
                              0.25f * sin_turns(s.formant_phase[2])) +
                         0.2f * (sg - 0.5f * sg * sg * sg));
        }
        case 28: {  // VowelFOF
            advance(s.phase, dt);
            // A short ramp over the first 2% of each cycle strikes the resonators, which then ring
            // by themselves.
            const float e = s.phase < 0.02f ? 1.0f - s.phase / 0.02f : 0.0f;
            const float x = 4.0f * t, y = 4.0f * c;
            const int xi = trunc_index(x), yi = trunc_index(y);
            const int v0 = std::min(xi, 4), v1 = std::min(xi + 1, 4);
            const int w0 = std::min(yi, 4), w1 = std::min(yi + 1, 4);
            const float qx = x - static_cast<float>(xi), qy = y - static_cast<float>(yi);
            float sum = 0.0f;
            for (int k = 0; k < 5; ++k) {
                const float blend = (1.0f - qx) * (1.0f - qy) * fof_formants[v0][w0][k] +
                                    qx * (1.0f - qy) * fof_formants[v1][w0][k] +
                                    (1.0f - qx) * qy * fof_formants[v0][w1][k] + qx * qy * fof_formants[v1][w1][k];
                const float fk = std::clamp(blend, 80.0f, 0.45f * sr);
                // Q grows from 20 to 60 with the formant number. The coefficient slots are shared
                // with cases 23 and 24, but the signal memories are separate fields.
                sum += resonate(cache, k, s.fof_x1[k], s.fof_y1[k], s.fof_y2[k], e, fk, 20.0 + 10.0 * k, sr) *
                       fof_gains[k];
            }
            return limit(0.4f * sum);
        }
        case 29:  // ResLP
            return res_window(s, dt, t, c);
        case 30: {  // ResBP
            const float v = res_window(s, dt, t, c);
            // Subtracting 99% of the previous value leaves 1% of any constant part and favours
            // high frequencies.
            const float out = v - 0.99f * s.feedback;
            s.feedback = flushed(v);
            return out;
        }
        default:
            advance(s.phase, dt);
            return sin_turns(s.phase);
    }
}

}  // namespace

const std::array<std::string_view, model_count>& model_labels() {
    // The position is the model number, so entries must stay in step with the switch in run_model.
    static constexpr std::array<std::string_view, model_count> labels = {
        "Sine",   "Saw",     "Square", "Tri",     "SuperSaw", "Pulse",    "CSaw",     "Morph",
        "SawSq",  "SinFold", "Buzz",   "3×Saw",   "Harmo",    "FM",       "FeedFM",   "ChaosFM",
        "WTable", "WLine",   "WMap",   "Swarm",   "3×Ring",   "Toy",      "FltNoise", "TwinPk",
        "Particle", "Grain", "VOSIM",  "Vowel",   "VowelFOF", "ResLP",    "ResBP"};
    return labels;
}

// Called on a model change and after a non-finite result, so that no recursive path starts from a
// value it can't use.
void clear_model_memories(MacroOscState& s) {
    s.svf_low = s.svf_band = s.feedback = s.toy_held = 0.0f;
    s.res_x1 = s.res_y1 = s.res_y2 = {};
    s.fof_x1 = s.fof_y1 = s.fof_y2 = {};
}

float render(uint8_t model, MacroOscState& s, float freq_hz, float sample_rate, float timbre, float color) {
    // The state starts with model 255, so the first call normally lands here too. Without the
    // reset, a value such as feedback, a past input in one model and a modulator output in
    // another, would leak across.
    if (s.model != model) {
        clear_model_memories(s);
        s.model = model;
    }
    // A non-finite pitch would leave the phases non-finite for good; it plays at the lowest pitch.
    const float f = std::isfinite(freq_hz) ? std::clamp(freq_hz, 1.0f, 0.49f * sample_rate) : 1.0f;
    const float dt = f / sample_rate;
    // Non-finite controls become 0. This also keeps NaN out of the cache keys, where it would
    // never compare equal and would force a recomputation on each sample.
    const float t = std::isfinite(timbre) ? std::clamp(timbre, 0.0f, 1.0f) : 0.0f;
    const float c = std::isfinite(color) ? std::clamp(color, 0.0f, 1.0f) : 0.0f;
    const float y = run_model(model, s, f, sample_rate, dt, t, c);
    if (!std::isfinite(y)) {
        clear_model_memories(s);
        return 0.0f;
    }
    return y;
}

}  // namespace plix::synths::braids_osc
