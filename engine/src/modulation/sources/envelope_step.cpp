// The note-gated envelope and the step sequencer.
#include "modulation/sources/common.hpp"
#include "modulation/sources/kinds.hpp"

namespace plix::nodes {

using namespace plix::modulation;

namespace {
// Gives the share of the remaining distance that one sample leaves, so after time_ms the distance
// has shrunk to 1/e, about 37 percent. 10 ms at 48000 Hz gives exp(-1/480), about 0.9979. The time
// is thus a time constant and not the full length of a stage.
float coef(float time_ms, float sample_rate) { return std::exp(-1.0f / (time_ms * 0.001f * sample_rate)); }
}  // namespace

// Leaves level alone, so a note struck while an older one still sounds rises from the current
// level instead of jumping to 0.
void AdsrState::note_on(float velocity01) {
    stage = 1;
    velocity = std::min(1.0f, velocity01);
}

void AdsrState::note_off() {
    // An idle envelope stays idle. From any other stage the release starts at the level reached so
    // far, even in the middle of the attack.
    if (stage != 0) stage = 4;
}

float AdsrState::tick(float sample_rate) {
    const float diff = std::fabs(sample_rate - last_sample_rate);
    // Written as a negation so that a NaN difference also takes the branch and refreshes the
    // coefficients. Later ticks at the same rate skip the three exponentials, which is why the
    // parameter setter has to refresh them itself.
    if (!(diff < 1.0f)) {
        last_sample_rate = sample_rate;
        attack_coef = coef(attack_ms, sample_rate);
        decay_coef = coef(decay_ms, sample_rate);
        release_coef = coef(release_ms, sample_rate);
    }
    switch (stage) {
        // A step too small to change a 32-bit level (long times at high rates) would leave the
        // stage unfinished for ever: it counts as arrival.
        case 1: {
            const float next = level + (1.0f - level) * (1.0f - attack_coef);
            const bool stuck = next == level;
            level = next;
            // The curve closes in on 1 without landing on it, so 0.999 counts as arrival. Starting
            // from 0 that takes about 6.9 time constants, or 69 ms for an attack of 10 ms.
            if (level >= 0.999f || stuck) {
                level = 1.0f;
                stage = 2;
            }
            break;
        }
        case 2: {
            // Moves toward sustain from either side, so a sustain raised above the level during
            // the decay is approached upward.
            const float next = level + (sustain - level) * (1.0f - decay_coef);
            const bool stuck = next == level;
            level = next;
            if (std::fabs(level - sustain) < 1e-4f || stuck) {
                level = sustain;
                stage = 3;
            }
            break;
        }
        // Reads sustain again on each tick, so a change made while the note is held is heard at
        // once, without a ramp.
        case 3: level = sustain; break;
        case 4:
            // The release multiplies toward 0 and ends below 0.00001. From full level that is
            // about 11.5 time constants, so a release of 200 ms goes idle after about 2.3 seconds.
            level = level * release_coef;
            if (level < 1e-5f) {
                level = 0.0f;
                stage = 0;
            }
            break;
        default: level = 0.0f; break;
    }
    // velocity_amount blends between full gain and gain by velocity: velocity 0.5 with amount 0.5
    // gives 1 - 0.5 * 0.5 = 0.75.
    float e = (1.0f - (1.0f - velocity) * velocity_amount) * level * depth;
    // Stretches 0..depth to -depth..depth, so an idle envelope in this mode rests at -depth and
    // not at 0.
    if (bipolar) e = 2.0f * e - depth;
    return zero_snap(e);
}

float StepSeqState::tick(bool playing, float sample_rate, double tempo_bpm, double beat_position) {
    if (std::fabs(sample_rate - last_sample_rate) > 0.5f) {
        // The glide setting spans a time constant of 0 to 200 ms, so 0.5 means 100 ms. Close to 0
        // the coefficient is set to 0 directly, which avoids dividing by zero and makes the value
        // jump to its step.
        glide_coef = glide < 1e-4f ? 0.0f : std::exp(-1.0f / (sample_rate * glide * 200.0f * 0.001f));
        last_sample_rate = sample_rate;
    }
    const std::uint32_t L = std::max<std::uint32_t>(length, 1);
    const double b = division_beats(division);
    bool free_running = true;
    double rate = rate_hz;
    if (playing) {
        // Only the first tick after a stop rewinds the sequence. With sync on, the step is then
        // taken from the beat position just below.
        if (!was_playing) {
            phase = 0.0;
            step = 0;
        }
        was_playing = true;
        if (sync) {
            const double span = static_cast<double>(L) * b;
            // Locates the step from the song position alone, so a seek lands on the right step.
            // With 16 steps of 0.25 beats the span is 4 beats: beat 5.3 leaves 1.3, and 1.3 / 0.25
            // floors to step 5.
            double r = std::fmod(beat_position, span);
            // Positions before the song start count back from the end: beat -0.25 becomes 3.75,
            // step 15. If the addition rounds up to the full span, the modulo below turns the
            // result into step 0.
            if (r < 0.0) r += span;
            step = static_cast<std::uint32_t>(std::floor(r / b)) % L;
            free_running = false;
        }
    } else {
        was_playing = false;
        // While the transport stands there is no moving beat to follow, so a synced sequence runs
        // on its own phase at a rate taken from the tempo.
        if (sync) rate = cycles_per_second(tempo_bpm, b);
    }
    if (free_running) {
        phase += rate / sample_rate;
        if (phase >= 1.0) {
            // Keeps the fraction past the wrap so that the timing does not drift. The step moves
            // on by one however far the phase ran over.
            phase = std::fmod(phase, 1.0);
            step = (step + 1) % L;
        } else if (step >= L) {
            step = 0;
        }
    }
    const std::uint32_t i = std::min(step, L - 1);
    // One-pole glide toward the current step value. A coefficient of 0 takes the new value at
    // once.
    value = glide_coef * value + (1.0f - glide_coef) * steps[i];
    return zero_snap(value * depth);
}

}  // namespace plix::nodes

namespace plix::modulation::kinds {

namespace {
// A changed time needs a new coefficient here, because the tick only recomputes on a change of
// sample rate. Until a rate above 0 has been recorded the old coefficient stays, and the tick
// works it out from the stored time.
float recompute(float time_ms, float last_sample_rate, float old) {
    return last_sample_rate > 0.0f ? std::exp(-1.0f / (time_ms * 0.001f * last_sample_rate)) : old;
}
}  // namespace

void init(AdsrState&) {}

void set(AdsrState& s, std::uint32_t i, float v) {
    switch (i) {
        case 0:
            s.attack_ms = clamp_to(v, 1.0f, 10000.0f);
            s.attack_coef = recompute(s.attack_ms, s.last_sample_rate, s.attack_coef);
            break;
        case 1:
            s.decay_ms = clamp_to(v, 1.0f, 10000.0f);
            s.decay_coef = recompute(s.decay_ms, s.last_sample_rate, s.decay_coef);
            break;
        case 2: s.sustain = clamp01(v); break;
        case 3:
            s.release_ms = clamp_to(v, 1.0f, 20000.0f);
            s.release_coef = recompute(s.release_ms, s.last_sample_rate, s.release_coef);
            break;
        case 4: s.depth = clamp01(v); break;
        case 5: s.bipolar = v > 0.5f; break;
        case 6: s.velocity_amount = clamp01(v); break;
        default: break;
    }
}

float get(const AdsrState& s, std::uint32_t i) {
    switch (i) {
        case 0: return s.attack_ms;
        case 1: return s.decay_ms;
        case 2: return s.sustain;
        case 3: return s.release_ms;
        case 4: return s.depth;
        case 5: return s.bipolar ? 1.0f : 0.0f;
        case 6: return s.velocity_amount;
        default: return 0.0f;
    }
}

void init(StepSeqState&) {}

void set(StepSeqState& s, std::uint32_t i, float v) {
    // Indices 0 to 255 are the step values themselves, and the settings follow from 256, the same
    // numbering that the read-back uses.
    if (i < 256) {
        s.steps[i] = clamp_to(v, -1.0f, 1.0f);
        return;
    }
    switch (i) {
        case 256:
            s.length = std::clamp<std::uint32_t>(to_count(v), 1, 256);
            // A shorter length can leave the current step past the end, so the sequence goes back
            // to its first step.
            if (s.step >= s.length) s.step = 0;
            break;
        case 257: s.rate_hz = clamp_to(v, 0.01f, 50.0f); break;
        case 258: s.sync = v > 0.5f; break;
        case 259: s.division = to_division(v); break;
        case 260:
            s.glide = clamp01(v);
            s.glide_coef = s.glide < 1e-4f ? 0.0f : std::exp(-1.0f / (s.last_sample_rate * s.glide * 200.0f * 0.001f));
            break;
        case 261: s.depth = clamp01(v); break;
        default: break;
    }
}

float get(const StepSeqState& s, std::uint32_t i) {
    if (i < 256) return s.steps[i];
    switch (i) {
        case 256: return static_cast<float>(s.length);
        case 257: return s.rate_hz;
        case 258: return s.sync ? 1.0f : 0.0f;
        case 259: return static_cast<float>(s.division);
        case 260: return s.glide;
        case 261: return s.depth;
        default: return 0.0f;
    }
}

}  // namespace plix::modulation::kinds
