// A random melody generator: gate models decide which of three outputs fire on each tick of its
// own clock, random values shaped by spread and bias are quantised to a scale, and a loop memory
// can replay earlier ticks.
#include "midi_fx/effects.hpp"
#include "midi_fx/generator.hpp"

namespace plix::midi_fx {

namespace {

// Beats per tick for each Sync Div, longest first. Index 8, used when the parameter is absent, is
// one beat.
constexpr std::array<double, 12> kSyncBeats{16, 12, 8, 6, 4, 3, 2, 1.5, 1, 0.5, 0.25, 0.125};

// Only the first count entries of degrees belong to the scale; the rest are zero and must not be
// read as degrees.
struct MarblesScale {
    std::uint8_t count;
    std::array<std::uint8_t, 12> degrees;
};
// Degrees are semitones above the root, ascending from 0. quantise takes the first one as its
// starting candidate and again, an octave up, as the last.
constexpr std::array<MarblesScale, 7> kMarblesScales{{
    {7, {0, 2, 4, 5, 7, 9, 11}},
    {7, {0, 2, 3, 5, 7, 8, 10}},
    {5, {0, 2, 5, 7, 9}},
    {7, {0, 1, 3, 6, 7, 8, 10}},
    {7, {0, 1, 4, 5, 7, 8, 11}},
    {7, {0, 2, 3, 5, 7, 9, 10}},
    {12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
}};

// One remembered tick. Bit k of gates belongs to output k, and the notes are stored after
// quantising, so a replayed tick keeps its pitches even if scale, root or octave have changed
// since.
struct LoopStep {
    std::uint8_t gates = 0, note1 = 0, note2 = 0, note3 = 0, velocity = 0;
};

// All chance comes from rng_, so the order and number of draws decide the melody of a seed; one
// extra draw changes everything after it.
class Marbles final : public Generator<12> {
public:
    Marbles() { rng_.seed(0); }

    void set_params(std::span<const float> v) override {
        auto f = [&](std::size_t i, float fallback, float lo, float hi) { return has(v, i) ? clampf(v[i], lo, hi) : fallback; };
        auto b = [&](std::size_t i, std::uint8_t fallback) { return has(v, i) ? to_byte(v[i]) : fallback; };
        t_rate_ = f(0, 0.5f, 0, 1);
        t_bias_ = f(1, 0.5f, 0, 1);
        t_jitter_ = f(2, 0.0f, 0, 1);
        t_mode_ = b(3, 0);
        // Values of 7 and up fall back to mode 0 instead of being held at the last mode.
        if (t_mode_ >= 7) t_mode_ = 0;
        t_range_ = std::min<std::uint8_t>(b(4, 1), 2);
        x_spread_ = f(5, 0.5f, 0, 1);
        x_bias_ = f(6, 0.5f, 0, 1);
        x_steps_ = f(7, 0.0f, 0, 1);
        x_mode_ = std::min<std::uint8_t>(b(8, 0), 2);
        x_range_ = std::min<std::uint8_t>(b(9, 1), 2);
        deja_vu_ = f(10, 0.0f, 0, 1);
        if (has(v, 11)) {
            // Maps 0 to 1 onto 1 to 16 ticks: 0.5 gives round(7.5) = 8 and so 9, and 1 gives 16.
            // NaN counts as 0 and gives 1.
            const double p = std::isnan(v[11]) ? 0.0 : std::round(static_cast<double>(v[11]) * 15.0);
            dv_length_ = static_cast<std::uint8_t>(p < 0 ? 1 : std::clamp(p + 1.0, 1.0, 16.0));
        } else {
            dv_length_ = 9;
        }
        scale_ = std::min<std::uint8_t>(b(12, 0), 6);
        root_ = std::min<std::uint8_t>(b(13, 0), 11);
        octave_ = std::min<std::uint8_t>(b(14, 4), 7);
        note_len_ = f(15, 0.5f, 0.01f, 4.0f);
        sync_ = has(v, 16) && v[16] >= 0.5f;
        // The negated comparison also sends NaN to 0, and the limit of 11 keeps the index inside
        // kSyncBeats.
        if (has(v, 17)) sync_div_ = !(v[17] > 0.0f) ? 0 : static_cast<std::uint8_t>(std::min(std::trunc(v[17]), 11.0f));
        else sync_div_ = 8;
        const std::uint8_t seed = b(18, 0);
        outputs_ = has(v, 19) ? byte_at_least_1(v[19], 7) : 7;
        vel_mode_ = std::min<std::uint8_t>(b(20, 0), 2);
        vel_fixed_ = has(v, 21) ? byte_at_least_1(v[21], 127) : 100;
        // Reseeding only on a change lets other parameters move without restarting the random
        // stream.
        if (seed != seed_) {
            seed_ = seed;
            rng_.seed(seed_);
        }
    }

    // Writes the values in the order set_params reads them. DV Length goes back to its 0 to 1
    // form: 9 ticks read as 8/15, which set_params turns into 9 again.
    std::size_t read_params(std::span<float> out) const override {
        return nodes::copy_params(out, {t_rate_, t_bias_, t_jitter_, float(t_mode_), float(t_range_), x_spread_, x_bias_, x_steps_,
                float(x_mode_), float(x_range_), deja_vu_, float(dv_length_ - 1) / 15.0f, float(scale_), float(root_),
                float(octave_), note_len_, sync_ ? 1.0f : 0.0f, float(sync_div_), float(seed_), float(outputs_),
                float(vel_mode_), float(vel_fixed_)});
    }
    void seed_random(std::uint64_t seed) override { rng_.seed_fresh(seed); }
    // Rewinds the random stream alone; the loop, the counters and the gate states carry on.
    void restart_random() override { rng_.restart(); }

private:
    // In free mode the rate is in hertz and is converted with the tempo of the current block. T
    // Rate 0.5 in the middle range gives 0.5 * 2^3 = 4 Hz, which at 120 bpm is 0.5 beats.
    double step_length() const override {
        if (sync_) return kSyncBeats[sync_div_];
        static constexpr double kRange[3] = {0.25, 1.0, 4.0};
        const double hz = 0.5 * std::exp2(6.0 * t_rate_) * kRange[t_range_];
        return std::max(bpm_, 1.0) / (60.0 * std::max(hz, 0.001));
    }
    // The length is in beats and ignores the step, so a note may sound on across later ticks.
    double note_length(double) const override { return note_len_; }

    // Replays or draws one tick, emits its open outputs and sets the time of the next. Outputs is
    // applied on emission and not stored, so it also affects replayed ticks.
    void advance(StepNotes& notes) override {
        const std::size_t slot = loop_pos_ % dv_length_;
        LoopStep tick;
        // uniform() stays below 1, so a Déjà Vu of 1 replays every tick. A slot not written yet
        // has no gates set and plays nothing.
        if (deja_vu_ > 0.001f && deja_vu_ > rng_.uniform()) {
            tick = loop_[slot];
        } else {
            tick.gates = gates();
            std::array<float, 3> x{};
            // With a bias of 0.5, a spread of 0.5 yields values from 0.25 to 0.75.
            auto value = [&] { return std::clamp((rng_.uniform() - 0.5f) * x_spread_ + x_bias_, 0.0f, 1.0f); };
            if (x_mode_ == 0) {
                // One draw serves all three outputs.
                x.fill(value());
            } else {
                for (auto& e : x) e = value();
                std::sort(x.begin(), x.end());
                if (x_mode_ == 1) std::swap(x[1], x[2]);  // lowest, highest, middle
            }
            tick.note1 = quantise(x[0]);
            tick.note2 = quantise(x[1]);
            tick.note3 = quantise(x[2]);
            if (vel_mode_ == 0) tick.velocity = vel_fixed_;
            else {
                // Mode 2 ties loudness to the value behind the first note, so 0.5 gives 77.
                const float u = vel_mode_ == 1 ? rng_.uniform() : x[0];
                tick.velocity = static_cast<std::uint8_t>(std::clamp(static_cast<int>(27.0f + 100.0f * u), 27, 127));
            }
            loop_[slot] = tick;
        }
        ++loop_pos_;
        ++step_count_;
        const std::uint8_t n[3] = {tick.note1, tick.note2, tick.note3};
        for (int k = 0; k < 3; ++k)
            if ((outputs_ >> k) & (tick.gates >> k) & 1u) notes.add(n[k], std::max<int>(tick.velocity, 1));
        // The next tick, with jitter.
        const double t = step_length();
        double f = 1.0;
        // Full jitter scales the tick by 0.5 to 1.5.
        if (t_jitter_ > 0.001f) f = 1.0 + t_jitter_ * (2.0 * rng_.uniform() - 1.0) * 0.5;
        // At least one frame, so that the stepping loop in process always moves forward.
        notes.next_step = std::max(t * f, beats_per_frame_);
    }

    std::uint8_t gates() {
        const float bias = t_bias_;
        switch (t_mode_) {
            // The middle output fires on every tick; bias chooses which neighbour joins it.
            case 0: return rng_.uniform() < bias ? 0b011 : 0b110;
            case 1: {
                if (cluster_left_ > 0) {
                    --cluster_left_;
                    return 0b101;
                }
                // With a chance of bias, the next 1 to 3 ticks play the outer two outputs
                // together.
                cluster_left_ = bias > rng_.uniform() ? static_cast<std::uint8_t>(3.0f * rng_.uniform()) + 1 : 0;
                std::uint8_t g = 0b001;
                if (bias > 0.5f && 2.0f * bias - 1.0f > rng_.uniform()) g |= 0b010;
                return g;
            }
            case 2: {
                // A 16-tick pattern in which bit n of a mask stands for tick n. step_count_ also
                // runs during replayed ticks, so the pattern stays in place.
                const std::uint32_t n = static_cast<std::uint32_t>(step_count_ % 16);
                std::uint8_t g = 0;
                if (bias >= 0.1f && ((0x8809u >> n) & 1u)) g |= 0b001;
                if ((0x0404u >> n) & 1u) {
                    // Off the pattern the chance rises from 0 at bias 0.7 to about one half at
                    // 0.85.
                    if (bias >= 0.4f) g |= 0b010;
                } else if (bias > 0.7f && (bias - 0.7f) * 3.33f > rng_.uniform()) {
                    g |= 0b010;
                }
                if (bias >= 0.2f && (step_count_ % 2 == 0 || bias > 0.6f)) g |= 0b100;
                return g;
            }
            case 3: {
                std::uint8_t g = 0;
                for (int k = 0; k < 3; ++k)
                    if (bias > rng_.uniform()) g |= static_cast<std::uint8_t>(1u << k);
                return g;
            }
            case 4: {
                // Divides the clock by 1, 2 and 4: the gates run 001, 011, 001, 111. Replayed
                // ticks do not call this method, so they do not advance the count.
                const std::uint32_t n = div_b_;
                std::uint8_t g = 0b001;
                if (n % 2 == 1) g |= 0b010;
                if (n % 4 == 3) g |= 0b100;
                ++div_a_;
                ++div_b_;
                ++div_c_;
                return g;
            }
            case 5: {
                const std::uint8_t s = three_state_;
                // The current output is fired first and the move applies to the next tick; a high
                // bias stays longer.
                if (rng_.uniform() > bias) three_state_ = static_cast<std::uint8_t>((s + 1) % 3);
                return static_cast<std::uint8_t>(1u << s);
            }
            default: {
                const float u = rng_.uniform();
                // Bias is the chance to stay. At 0.5, a draw below 0.5 stays, one below 0.85 moves
                // to the next output, and the rest jump at random.
                if (bias > u) {
                } else if (u < (1.0f - bias) * 0.7f + bias) {
                    three_state_ = static_cast<std::uint8_t>((three_state_ + 1) % 3);
                } else {
                    const std::uint8_t r = static_cast<std::uint8_t>(rng_.next() % 3);
                    // A jump that lands on the current output moves on by one, so it never stays.
                    three_state_ = r == three_state_ ? static_cast<std::uint8_t>((three_state_ + 1) % 3) : r;
                }
                return static_cast<std::uint8_t>(1u << three_state_);
            }
        }
    }

    // Spreads 0 to 1 over x_range_ + 1 octaves and snaps to the nearest degree. With x 0.5, range
    // 1, root 0 and octave 4 this is 12 semitones, so note 60. On a tie the lower degree stays.
    std::uint8_t quantise(float x) const {
        const float semis = x * static_cast<float>(x_range_ + 1) * 12.0f;
        const float oct = std::floor(semis / 12.0f);
        const float rem = semis - 12.0f * oct;
        const auto& sc = kMarblesScales[scale_];
        int best = sc.degrees[0];
        for (std::size_t i = 1; i < sc.count; ++i)
            if (std::abs(rem - sc.degrees[i]) < std::abs(rem - static_cast<float>(best))) best = sc.degrees[i];
        // The first degree of the next octave may be closer: in the first scale 11.6 is 0.6 from
        // 11 but 0.4 from 12.
        if (std::abs(rem - static_cast<float>(12 + sc.degrees[0])) < std::abs(rem - static_cast<float>(best))) best = 12 + sc.degrees[0];
        const int note = best + root_ + 12 * (static_cast<int>(oct) + octave_);
        return static_cast<std::uint8_t>(std::clamp(note, 0, 127));
    }

    // The contents of loop_ are kept, so ticks recorded earlier can still be replayed, again from
    // slot 0.
    void restart() override {
        step_count_ = 0;
        loop_pos_ = 0;
        three_state_ = 0;
        cluster_left_ = 0;
        div_a_ = div_b_ = div_c_ = 0;
        rng_.seed(seed_);
    }

    // Sixteen slots, the longest DV Length; a shorter loop uses only the first ones.
    std::array<LoopStep, 16> loop_{};
    std::uint64_t step_count_ = 0, loop_pos_ = 0;
    float t_rate_ = 0.5f, t_bias_ = 0.5f, t_jitter_ = 0.0f, x_spread_ = 0.5f, x_bias_ = 0.5f, x_steps_ = 0.0f,
          deja_vu_ = 0.0f, note_len_ = 0.5f;
    Xorshift32 rng_;
    std::uint32_t div_a_ = 0, div_b_ = 0, div_c_ = 0;
    bool sync_ = false;
    std::uint8_t sync_div_ = 8, t_mode_ = 0, t_range_ = 1, x_mode_ = 0, x_range_ = 1, dv_length_ = 8, scale_ = 0,
                 root_ = 0, octave_ = 4, outputs_ = 7, vel_mode_ = 0, vel_fixed_ = 100, seed_ = 0, three_state_ = 0,
                 cluster_left_ = 0;
};

}  // namespace

nodes::MidiEffectPtr make_marbles() { return std::make_unique<Marbles>(); }

}  // namespace plix::midi_fx
