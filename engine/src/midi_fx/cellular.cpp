// An elementary cellular automaton spread over a note range; every live cell of a generation
// plays at once.
#include "midi_fx/effects.hpp"
#include "midi_fx/generator.hpp"

namespace plix::midi_fx {

namespace {

// The two rows take turns: one holds the current generation, the other receives the next, and
// current_is_a_ tells which is which. advance computes a generation before it plays one, so the
// starting row itself is not heard.
class Cellular final : public Generator<32> {
public:
    Cellular() {
        rng_.seed(0);
        starting_row();
    }

    // A value missing from the list takes its default rather than keeping the present setting.
    void set_params(std::span<const float> v) override {
        set_clock(v);
        const std::uint8_t rule = has(v, 2) ? to_byte(v[2]) : 30;
        std::uint8_t width = has(v, 3) ? to_byte(v[3]) : 16;
        // At least 4 cells: advance divides by the width minus one. At most 32, the length of the
        // rows.
        width = width < 5 ? 4 : std::min<std::uint8_t>(width, 32);
        low_ = has(v, 4) ? std::min<std::uint8_t>(to_byte(v[4]), 127) : 48;
        // low_ has to be settled first, as it is the lower bound of high_: a low of 60 with a high
        // of 40 gives 60 for both.
        high_ = has(v, 5) ? std::clamp<std::uint8_t>(to_byte(v[5]), low_, 127) : std::max<std::uint8_t>(84, low_);
        velocity_ = has(v, 6) ? byte_at_least_1(v[6], 127) : 100;
        const std::uint8_t seed = has(v, 7) ? to_byte(v[7]) : 0;
        // Compared before the fields are overwritten. Only these three start the pattern afresh; a
        // change of range or velocity leaves the running generation alone.
        const bool rebuild = rule != rule_ || width != width_ || seed != seed_;
        rule_ = rule;
        width_ = width;
        seed_ = seed;
        if (rebuild) starting_row();
    }
    std::size_t read_params(std::span<float> out) const override {
        return nodes::copy_params(out, {rate_, gate_, float(rule_), float(width_), float(low_), float(high_), float(velocity_), float(seed_)});
    }

private:
    void advance(StepNotes& notes) override {
        auto& cur = current_is_a_ ? row_a_ : row_b_;
        auto& next = current_is_a_ ? row_b_ : row_a_;
        const int n = width_;
        for (int i = 0; i < n; ++i) {
            // The row is a ring, so the first and last cells are neighbours. Adding n before
            // subtracting 1 keeps the remainder from going negative at cell 0.
            const int l = cur[static_cast<std::size_t>((i + n - 1) % n)];
            const int c = cur[static_cast<std::size_t>(i)];
            const int r = cur[static_cast<std::size_t>((i + 1) % n)];
            // The three cells form a number from 0 to 7 that picks a bit of the rule. Rule 30 has
            // bits 1 to 4 set, so a lone live cell 8 makes 7, 8 and 9 live in the next generation.
            next[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((rule_ >> (4 * l + 2 * c + r)) & 1u);
        }
        for (std::size_t i = static_cast<std::size_t>(n); i < 32; ++i) next[i] = 0;
        // `next` still refers to the row just written, so the loop below plays the new generation.
        current_is_a_ = !current_is_a_;
        const int lo = std::min<int>(low_, 127);
        const int hi = std::min<int>(std::max(low_, high_), 127);
        // Spreads the cells evenly from lo to hi, rounding down: with 16 cells over 48 to 84, cell
        // 7 gives 48 + 7 * 36 / 15 = 64. A range narrower than the row puts several cells on one
        // note.
        for (int i = 0; i < n; ++i)
            if (next[static_cast<std::size_t>(i)]) notes.add(std::clamp(lo + i * (hi - lo) / (n - 1), 0, 127), velocity_);
    }
    void restart() override { starting_row(); }

    // Seed 0 starts from a single live cell in the middle; another seed gives a random row.
    // Reseeding here makes each restart with the same seed and width begin from the same row.
    void starting_row() {
        row_a_.fill(0);
        row_b_.fill(0);
        current_is_a_ = true;
        if (seed_ == 0) {
            row_a_[width_ / 2] = 1;
            return;
        }
        rng_.seed(seed_);
        for (std::size_t i = 0; i < width_; ++i) row_a_[i] = static_cast<std::uint8_t>(rng_.next() & 1u);
    }

    std::array<std::uint8_t, 32> row_a_{}, row_b_{};
    Xorshift32 rng_;
    bool current_is_a_ = true;
    std::uint8_t rule_ = 30, width_ = 16, low_ = 48, high_ = 84, velocity_ = 100, seed_ = 0;
};

// term yields the next raw number of the chosen sequence, and advance folds it into range_ notes
// above root_, one note a step.
class Sequence final : public Generator<8> {
public:
    // Finds the first 256 primes by trial division, once, so that term only looks them up. The
    // last is 1619, well within 16 bits.
    Sequence() {
        std::size_t count = 0;
        for (std::uint32_t c = 2; count < primes_.size(); ++c) {
            bool prime = true;
            for (std::uint32_t d = 2; d * d <= c; ++d)
                if (c % d == 0) {
                    prime = false;
                    break;
                }
            if (prime) primes_[count++] = static_cast<std::uint16_t>(c);
        }
        rng_.seed(seed_);  // the draws every restart takes up again
        sequence_restart();
    }

    void set_params(std::span<const float> v) override {
        set_clock(v);
        const std::uint8_t algorithm = has(v, 2) ? std::min<std::uint8_t>(to_byte(v[2]), 6) : 0;
        root_ = has(v, 3) ? std::min<std::uint8_t>(to_byte(v[3]), 127) : 48;
        range_ = has(v, 4) ? byte_at_least_1(v[4], 96) : 24;
        velocity_ = has(v, 5) ? byte_at_least_1(v[5], 127) : 100;
        vel_random_ = has(v, 6) ? clampf(v[6], 0.0f, 1.0f) : 0.0f;
        const std::uint8_t seed = has(v, 7) ? byte_at_least_1(v[7], 255) : 7;
        const bool new_algorithm = algorithm != algorithm_;
        algorithm_ = algorithm;
        // A new seed restarts both the velocity draws and the sequence; a new algorithm alone
        // restarts the sequence and lets the draws run on.
        if (seed != seed_) {
            seed_ = seed;
            rng_.seed(seed_);
            sequence_restart();
        } else if (new_algorithm) {
            sequence_restart();
        }
    }
    std::size_t read_params(std::span<float> out) const override {
        return nodes::copy_params(out, {rate_, gate_, float(algorithm_), float(root_), float(range_), float(velocity_), vel_random_, float(seed_)});
    }
    // Seed is never 0 here: the draws are the seed's own, only taken back at each play.
    void restart_random() override { rng_.restart(); }

private:
    static std::uint32_t sat_add(std::uint32_t a, std::uint32_t b) {
        const std::uint64_t s = std::uint64_t{a} + b;
        return s > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(s);
    }
    // True when no base-3 digit of v is 1: 8 is 22 in base 3 and passes, 7 is 21 and does not.
    static bool cantor(std::uint32_t v) {
        for (; v > 0; v /= 3)
            if (v % 3 == 1) return false;
        return true;
    }

    // Cases 0 to 2 step a state of their own as they return; the rest depend only on term_index_,
    // which advance raises after the call.
    std::uint32_t term() {
        switch (algorithm_) {
            // Collatz steps from the seed, begun again once 1 has been returned. Seeds 1 and 2
            // resume at 2, since resuming at 1 would repeat 1 for ever. The cap is a power of two,
            // so a capped value halves straight down to 1.
            case 0: {
                const std::uint32_t w = collatz_;
                if (collatz_ <= 1) collatz_ = (seed_ == 1 || seed_ == 2) ? 2 : seed_;
                else if (collatz_ % 2 == 1) collatz_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(3ull * collatz_ + 1, 1048576));
                else collatz_ /= 2;
                return w;
            }
            // Fibonacci numbers. After 514229 the next sum would be 1346269, past the limit, so
            // the cycle goes back to 0.
            case 1: {
                const std::uint32_t w = fib_a_;
                const std::uint32_t s = sat_add(fib_a_, fib_b_);
                if (s <= 1048576) {
                    fib_a_ = fib_b_;
                    fib_b_ = s;
                } else {
                    fib_a_ = 0;
                    fib_b_ = 1;
                }
                return w;
            }
            // The search is bounded so that a step cannot run long across a wide gap. After 2186
            // the next match is 4374: two steps find nothing, return 0 and move the search on by
            // 1024 each, and the third reaches it.
            case 2: {
                for (std::uint32_t k = 0; k < 1024; ++k) {
                    const std::uint32_t c = sat_add(cantor_next_, k);
                    if (cantor(c)) {
                        cantor_next_ = sat_add(c, 1);
                        return c;
                    }
                }
                cantor_next_ = sat_add(cantor_next_, 1024);
                return 0;
            }
            // Reverses the 16 bits of the one-based index: 1, 2, 3 become 32768, 16384, 49152, so
            // neighbouring terms lie far apart.
            case 3: {
                const std::uint32_t x = (term_index_ + 1) % 65536;
                std::uint32_t r = 0;
                for (int b = 0; b < 16; ++b)
                    if (x & (1u << b)) r |= 1u << (15 - b);
                return r;
            }
            // The fractional part of the index times the golden ratio, scaled to 16 bits: index 1
            // gives 40503.
            case 4: {
                const double p = term_index_ * 1.618033988749895;
                return static_cast<std::uint32_t>((p - std::floor(p)) * 65536.0);
            }
            case 5: return primes_[term_index_ % 256];
            default: return 1u << (term_index_ % 16);
        }
    }

    void advance(StepNotes& notes) override {
        const std::uint32_t w = term();
        ++term_index_;
        // Drawn even when vel_random_ is 0, so the place in the random stream depends on the steps
        // played and not on that setting.
        const float u = rng_.uniform();
        // Moves the velocity by up to 60 either way: 100 with vel_random_ 0.5 and u 0.75 gives
        // 115.
        const float vel = std::clamp(velocity_ + 60.0f * vel_random_ * (2.0f * u - 1.0f), 1.0f, 127.0f);
        // range_ must not be 0 here, as it is a divisor. With root 48 and range 24, term 55 leaves
        // 7 and plays note 55.
        notes.add(static_cast<int>(std::min<std::uint32_t>(root_ + w % range_, 127)), static_cast<int>(vel));
    }
    void restart() override {
        sequence_restart();
        rng_.seed(seed_);
    }
    void sequence_restart() {
        term_index_ = 0;
        collatz_ = seed_;
        fib_a_ = 0;
        fib_b_ = 1;
        cantor_next_ = 0;
    }

    std::array<std::uint16_t, 256> primes_{};
    float vel_random_ = 0.0f;
    std::uint32_t term_index_ = 0, collatz_ = 7, fib_a_ = 0, fib_b_ = 1, cantor_next_ = 0;
    Xorshift32 rng_;
    std::uint8_t algorithm_ = 0, root_ = 48, range_ = 24, velocity_ = 100, seed_ = 7;
};

}  // namespace

nodes::MidiEffectPtr make_cellular() { return std::make_unique<Cellular>(); }
nodes::MidiEffectPtr make_sequence() { return std::make_unique<Sequence>(); }

}  // namespace plix::midi_fx
