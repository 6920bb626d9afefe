// Alternates two notes along the Thue-Morse sequence over a repeating window.
#include "midi_fx/effects.hpp"
#include "midi_fx/generator.hpp"

#include <bit>

namespace plix::midi_fx {

namespace {

class ThueMorse final : public Generator<4> {
public:
    void set_params(std::span<const float> v) override {
        set_clock(v);
        note_low_ = has(v, 2) ? std::min<std::uint8_t>(to_byte(v[2]), 127) : 60;
        note_high_ = has(v, 3) ? std::min<std::uint8_t>(to_byte(v[3]), 127) : 67;
        vel_low_ = has(v, 4) ? byte_at_least_1(v[4], 127) : 80;
        vel_high_ = has(v, 5) ? byte_at_least_1(v[5], 127) : 110;
        length_mod_ = has(v, 6) ? count_at_least_1(v[6], 256) : 16;
    }
    std::size_t read_params(std::span<float> out) const override {
        return nodes::copy_params(out, {rate_, gate_, float(note_low_), float(note_high_), float(vel_low_), float(vel_high_), float(length_mod_)});
    }

private:
    void advance(StepNotes& notes) override {
        // Wrapping the index makes the pattern start again from its first note every length_mod_
        // steps, whatever the length.
        const std::uint32_t k = counter_ % length_mod_;
        // An even number of set bits picks the low note. Indices 0 to 7 give low, high, high, low,
        // high, low, low, high; index 3 is binary 11, two bits, hence low.
        if (std::popcount(k) % 2 == 0) notes.add(note_low_, vel_low_);
        else notes.add(note_high_, vel_high_);
        ++counter_;
    }
    void restart() override { counter_ = 0; }

    std::uint32_t length_mod_ = 16, counter_ = 0;
    std::uint8_t note_low_ = 60, note_high_ = 67, vel_low_ = 80, vel_high_ = 110;
};

// Walks the Recaman sequence, stepping back by the step number when that lands on a new positive
// term and forward otherwise. One bit per term from 0 to 4095 remembers where it has been.
class Recaman final : public Generator<4> {
public:
    Recaman() { clear_visited(); }

    void set_params(std::span<const float> v) override {
        set_clock(v);
        center_ = has(v, 2) ? std::min<std::uint8_t>(to_byte(v[2]), 127) : 60;
        range_ = has(v, 3) ? byte_at_least_1(v[3], 48) : 12;
        velocity_ = has(v, 4) ? byte_at_least_1(v[4], 127) : 100;
        vel_random_ = has(v, 5) ? clampf(v[5], 0.0f, 1.0f) : 0.0f;
        restart_period_ = has(v, 6) ? count_at_least_1(v[6], 256) : 64;
    }
    std::size_t read_params(std::span<float> out) const override {
        return nodes::copy_params(out, {rate_, gate_, float(center_), float(range_), float(velocity_), vel_random_, float(restart_period_)});
    }
    void seed_random(std::uint64_t seed) override { rng_.seed_fresh(seed); }
    void restart_random() override { rng_.restart(); }

private:
    void advance(StepNotes& notes) override {
        // The index test keeps a fresh sequence from restarting at once, since 0 is a multiple of
        // every period.
        if (term_index_ != 0 && term_index_ % restart_period_ == 0) restart();
        ++term_index_;
        const std::uint32_t n = term_index_;
        // From 0 the terms run 1, 3, 6, 2, 7, 13: step 4 can go back from 6 to 2, but step 6
        // cannot go back from 7 to 1, already visited, so it adds. The comparison with n comes
        // first so that the unsigned subtraction cannot wrap, and the 4095 limit keeps the index
        // inside the bitmap.
        if (term_ > n && term_ - n <= 4095 && !visited(term_ - n)) {
            term_ -= n;
            mark(term_);
        } else if (term_ + n <= 4095) {
            term_ += n;
            mark(term_);
        } else {
            // With neither move possible the sequence begins again. This step still sounds, with
            // term 0 on the centre note.
            clear_visited();
            term_index_ = 0;
            term_ = 0;
        }
        // The draw happens even when vel_random_ is 0, so turning the amount up or down does not
        // shift the random stream.
        const float u = rng_.uniform();
        // The spread is up to 60 either way. Velocity 100 with amount 0.5 and u = 0.25 gives 100 +
        // 30 * -0.5 = 85.
        const float vel = std::clamp(velocity_ + 60.0f * vel_random_ * (2.0f * u - 1.0f), 1.0f, 127.0f);
        // Folds the term into range_ semitones from the centre upwards: term 13 with range 12 and
        // centre 60 plays 61.
        notes.add(std::min<int>(center_ + static_cast<int>(term_ % range_), 127), static_cast<int>(vel));
    }
    // Leaves rng_ alone, because advance also calls this at each period and the velocity stream
    // should run on.
    void restart() override {
        clear_visited();
        term_ = 0;
        term_index_ = 0;
    }

    bool visited(std::uint32_t t) const { return (visited_[t / 64] >> (t % 64)) & 1u; }
    void mark(std::uint32_t t) { visited_[t / 64] |= std::uint64_t{1} << (t % 64); }
    void clear_visited() {
        // Term 0 is where the sequence starts, so it counts as visited after every clear.
        visited_.fill(0);
        mark(0);
    }

    std::array<std::uint64_t, 64> visited_{};
    float vel_random_ = 0.0f;
    std::uint32_t restart_period_ = 64, term_ = 0, term_index_ = 0;
    Xorshift32 rng_{.x = 0x8C022FC1u, .start = 0x8C022FC1u};
    std::uint8_t center_ = 60, range_ = 12, velocity_ = 100;
};

}  // namespace

nodes::MidiEffectPtr make_thue_morse() { return std::make_unique<ThueMorse>(); }
nodes::MidiEffectPtr make_recaman() { return std::make_unique<Recaman>(); }

}  // namespace plix::midi_fx
