// Single-note generators bounded to a range: an endless scale and a biased random walk.
#include "midi_fx/effects.hpp"
#include "midi_fx/generator.hpp"

namespace plix::midi_fx {

namespace {

constexpr std::array<std::uint16_t, 5> kShepardScales{
    0b101010110101,  // major: 0 2 4 5 7 9 11
    0b010110101101,  // minor: 0 2 3 5 7 8 10
    0b001010010101,  // pentatonic: 0 2 4 7 9
    0b010101010101,  // whole tone
    0b111111111111,  // chromatic
};

// Steps through the scale notes between low_ and high_ by index, wrapping upwards, wrapping
// downwards or bouncing between the ends. The index moves before the note sounds, so after a
// restart an upward run with step 1 begins on the second note, given at least two.
class Shepard final : public Generator<8> {
public:
    void set_params(std::span<const float> v) override {
        set_clock(v);
        direction_ = has(v, 2) ? std::min<std::uint8_t>(to_byte(v[2]), 2) : 0;
        step_degrees_ = has(v, 3) ? byte_at_least_1(v[3], 7) : 1;
        scale_ = has(v, 4) ? std::min<std::uint8_t>(to_byte(v[4]), 4) : 0;
        low_ = has(v, 5) ? std::min<std::uint8_t>(to_byte(v[5]), 127) : 36;
        // Never below low_, which was set just before; the clamp needs its bounds in that order.
        high_ = has(v, 6) ? std::clamp<std::uint8_t>(to_byte(v[6]), low_, 127) : std::max<std::uint8_t>(84, low_);
        velocity_ = has(v, 7) ? byte_at_least_1(v[7], 127) : 100;
    }
    std::size_t read_params(std::span<float> out) const override {
        return nodes::copy_params(out, {rate_, gate_, float(direction_), float(step_degrees_), float(scale_), float(low_), float(high_), float(velocity_)});
    }

private:
    void advance(StepNotes& notes) override {
        const int lo = std::min<int>(low_, 127);
        const int hi = std::min<int>(std::max(low_, high_), 127);
        // Rebuilt at each step, in rising order, so new scale or range settings apply from the
        // next note. Notes above 127 are filtered out, so 128 slots are enough.
        std::array<std::uint8_t, 128> playable{};
        int count = 0;
        for (int k = 0; k <= std::min(hi / 12, 10); ++k)
            for (int d = 0; d < 12; ++d)
                if ((kShepardScales[scale_] >> d) & 1u) {
                    const int n = d + 12 * k;
                    if (n >= lo && n <= hi) playable[static_cast<std::size_t>(count++)] = static_cast<std::uint8_t>(n);
                }
        // A range may hold no scale note, such as 61 to 61 in major. Using 1 then keeps the
        // remainders below defined, and the step is silent.
        const int c = std::max(count, 1);
        const int s = step_degrees_;
        if (direction_ == 0) {
            position_ += s;
            if (position_ >= c) position_ %= c;
        } else if (direction_ == 1) {
            position_ -= s;
            // The remainder of a negative number is negative in C++, hence the second addition:
            // with 7 notes, -1 becomes 6, the top.
            if (position_ < 0) position_ = ((position_ % c) + c) % c;
        } else if (ascending_) {
            // The ends are clamped, not reflected. With 8 notes and step 3 the index goes 0, 3, 6,
            // 7, 4, 1, 0.
            position_ += s;
            if (position_ >= c - 1) {
                position_ = c - 1;
                ascending_ = false;
            }
        } else {
            position_ -= s;
            if (position_ < 1) {
                position_ = 0;
                ascending_ = true;
            }
        }
        // Going down does not pull in an index left beyond a list that has since shrunk, so the
        // bounds are tested before reading.
        if (count > 0 && position_ >= 0 && position_ < count) notes.add(playable[static_cast<std::size_t>(position_)], velocity_);
    }
    void restart() override {
        position_ = 0;
        ascending_ = true;
    }

    std::int32_t position_ = 0;
    bool ascending_ = true;
    std::uint8_t direction_ = 0, step_degrees_ = 1, scale_ = 0, low_ = 36, high_ = 84, velocity_ = 100;
};

class Walks final : public Generator<8> {
public:
    // Matches the initial seed_ of 0; set_params seeds only on a change, so it would not do this
    // for seed 0.
    Walks() { rng_.seed(0); }

    void set_params(std::span<const float> v) override {
        set_clock(v);
        step_max_ = has(v, 2) ? byte_at_least_1(v[2], 24) : 3;
        bias_ = has(v, 3) ? clampf(v[3], -1.0f, 1.0f) : 0.0f;
        low_ = has(v, 4) ? std::min<std::uint8_t>(to_byte(v[4]), 127) : 48;
        high_ = has(v, 5) ? std::clamp<std::uint8_t>(to_byte(v[5]), low_, 127) : std::max<std::uint8_t>(84, low_);
        velocity_ = has(v, 6) ? byte_at_least_1(v[6], 127) : 100;
        const std::uint8_t seed = has(v, 7) ? to_byte(v[7]) : 0;
        // Sending the same seed again with other settings must not restart the random sequence.
        if (seed != seed_) {
            seed_ = seed;
            rng_.seed(seed_);
        }
    }
    std::size_t read_params(std::span<float> out) const override {
        return nodes::copy_params(out, {rate_, gate_, float(step_max_), bias_, float(low_), float(high_), float(velocity_), float(seed_)});
    }
    void seed_random(std::uint64_t seed) override { rng_.seed_fresh(seed); }
    void restart_random() override { rng_.restart(); }

private:
    void advance(StepNotes& notes) override {
        const float u = rng_.uniform();
        // The bias shifts a uniform draw from -1 to 1, and the clamp gathers the excess at the
        // limit. Bias 0.5 with u = 0.75 gives 1, a full step up; bias 1 never moves down.
        const float g = std::clamp(std::clamp(bias_, -1.0f, 1.0f) + 2.0f * u - 1.0f, -1.0f, 1.0f);
        const int d = static_cast<int>(std::round(step_max_ * g));
        int x = current_ + d;
        const int lo = low_;
        const int hi = std::max(low_, high_);
        // Steps past an edge are reflected: with a low of 48, 46 becomes 50.
        if (x < lo) x = 2 * lo - x;
        if (x > hi) x = 2 * hi - x;
        // In a narrow range one reflection can overshoot the other edge. For 60 to 61, 57 becomes
        // 63, then 59, and is held at 60. This also brings back a note left outside by a range
        // change.
        current_ = static_cast<std::uint8_t>(x >= hi ? hi : (x >= lo ? x : lo));
        notes.add(current_, velocity_);
    }
    // Returns to the middle, (48 + 84) / 2 = 66 by default, and reseeds from seed_, so equal
    // settings repeat the same walk.
    void restart() override {
        current_ = static_cast<std::uint8_t>((low_ + high_) / 2);
        rng_.seed(seed_);
    }

    float bias_ = 0.0f;
    Xorshift32 rng_;
    std::uint8_t step_max_ = 3, low_ = 48, high_ = 84, velocity_ = 100, seed_ = 0, current_ = 66;
};

}  // namespace

nodes::MidiEffectPtr make_shepard() { return std::make_unique<Shepard>(); }
nodes::MidiEffectPtr make_walks() { return std::make_unique<Walks>(); }

}  // namespace plix::midi_fx
