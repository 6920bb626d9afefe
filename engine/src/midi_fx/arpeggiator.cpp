// Plays the held keys one at a time on a tempo-locked step grid while the transport runs.
#include "midi_fx/common.hpp"
#include "midi_fx/effects.hpp"

#include <cmath>

namespace plix::midi_fx {

namespace {

enum ArpMode : std::uint8_t { Up, Down, UpDown, Random, Order, DownUp };

class Arpeggiator final : public MidiEffect {
public:
    Arpeggiator() {
        held_.reserve(16);
        latched_.reserve(64);
        pattern_.reserve(64);
    }

    // The block is played in pieces between the frames of its input events, so a key takes part
    // from its own frame on and the note it ends stops there: what sounds is the same whatever
    // the block size.
    void process(std::span<const MidiEvent> input, MidiEventList& out, const TransportInfo& tr, std::uint32_t frames,
                 float sample_rate) override {
        const std::uint32_t last = frames == 0 ? 0 : frames - 1;
        std::uint32_t from = 0;
        for (const auto& e : input) {
            const std::uint32_t at = std::max(from, std::min(e.offset, last));
            play(out, tr, sample_rate, from, at);
            from = at;
            take(e, out, at);
        }
        play(out, tr, sample_rate, from, frames);
    }

    void flush_into(MidiEventList& out) override {
        held_.clear();
        latched_.clear();
        pattern_.clear();
        release(out, 0);
        step_index_ = 0;
        direction_ = 1;
        last_step_beat_ = -100.0;
        note_off_beat_ = -100.0;
    }
    void reset_into(MidiEventList& out) override { flush_into(out); }

    void set_params(std::span<const float> v) override {
        if (has(v, 0)) rate_ = clampf(v[0], 0.0625f, 4.0f);
        if (has(v, 1)) octaves_ = std::clamp<std::uint8_t>(to_byte(v[1]), 1, 4);
        if (has(v, 2)) {
            const std::uint8_t m = to_byte(v[2]);
            mode_ = m >= 6 ? 0 : m;
            rebuild_pattern();
        }
        if (has(v, 3)) gate_ = clampf(v[3], 0.05f, 1.0f);
        if (has(v, 4)) fixed_velocity_ = std::min<std::uint8_t>(to_byte(v[4]), 127);
        if (has(v, 5)) swing_ = clampf(v[5], 0.0f, 0.75f);
        if (has(v, 6)) {
            latch_ = to_byte(v[6]) != 0;
            if (!latch_) {
                latched_.clear();
                rebuild_pattern();
            }
        }
        if (has(v, 7)) vel_spread_ = clampf(v[7], 0.0f, 1.0f);
        if (has(v, 8)) restart_ = to_byte(v[8]) != 0;
    }

    std::size_t read_params(std::span<float> out) const override {
        return nodes::copy_params(out, {rate_, float(octaves_), float(mode_), gate_, float(fixed_velocity_), swing_, latch_ ? 1.0f : 0.0f,
                vel_spread_, restart_ ? 1.0f : 0.0f});
    }

    // Both the velocity spread and the random order draw from the seed.
    void seed_random(std::uint64_t seed) override {
        vel_rng_.seed(seed);
        const auto folded = static_cast<std::uint32_t>(seed ^ (seed >> 32));
        order_start_ = folded != 0 ? folded : kOrderUnseeded;
        rng_ = order_start_;
    }
    void restart_random() override {
        vel_rng_.restart();
        rng_ = order_start_;
    }

private:
    static constexpr std::uint32_t kOrderUnseeded = 0xDEADBEEFu;

    // One input event at frame `at` of the block.
    void take(const MidiEvent& e, MidiEventList& out, std::uint32_t at) {
        bool changed = false;
        if (e.velocity > 0) {
            bool present = false;
            for (const auto& h : held_)
                if (h.note == e.note && h.channel == e.channel) present = true;
            if (!present) {
                push(held_, e);
                changed = true;
                if (restart_) {
                    step_index_ = 0;
                    direction_ = mode_ == DownUp ? -1 : 1;
                    last_step_beat_ = -100.0;
                }
            }
            if (latch_) {
                latched_.assign(held_.begin(), held_.end());
                changed = true;
            }
        } else {
            for (std::size_t i = 0; i < held_.size(); ++i)
                if (held_[i].note == e.note && held_[i].channel == e.channel) {
                    held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(i));
                    changed = true;
                    break;
                }
        }
        if (!changed) return;
        rebuild_pattern();
        if (!((latch_ && !latched_.empty()) || !held_.empty())) {
            release(out, at);
            step_index_ = 0;
            direction_ = 1;
            last_step_beat_ = -100.0;
        }
    }

    // The steps and note-offs that fall on frames [from, to) of the block. Which block a step
    // belongs to is decided on its rounded frame, not on its beat, so a step on a block boundary
    // lands on the same frame from either side of it.
    void play(MidiEventList& out, const TransportInfo& tr, float sample_rate, std::uint32_t from, std::uint32_t to) {
        if (pattern_.empty() || !tr.playing || from >= to) return;
        const double spb = sample_rate * 60.0 / tr.bpm;
        const double start = tr.beat;
        const auto frame_of = [&](double t) { return std::round((t - start) * spb); };
        const double lo = static_cast<double>(from), hi = static_cast<double>(to);
        // A note whose end lies before the piece (the playhead jumped back, or play resumed past
        // it) ends at the piece's first frame; waiting for its beat to come round would hang it.
        const auto release_due = [&](double before) {
            if (!sounding_) return;
            const double f = frame_of(note_off_beat_);
            if (f < before) release(out, static_cast<std::uint32_t>(std::max(f, lo)));
        };
        const double rate = rate_;
        // The grid point after the one the last step belonged to; a pattern starting afresh looks
        // from the grid point before the piece, its steps before the piece are passed over. Rounding
        // the swung time instead would skip the even point after every swung step.
        double g = last_step_beat_ < -50.0 ? (std::floor((start + lo / spb) / rate) - 1.0) * rate
                                           : (std::floor(last_step_beat_ / rate + 1e-6) + 1.0) * rate;
        for (;; g += rate) {
            const double kr = std::round(g / rate);
            const std::uint64_t k = kr > 0.0 ? static_cast<std::uint64_t>(kr) : 0;
            const double t = (k % 2 == 1) ? g + static_cast<double>(swing_) * rate : g;
            const double f = frame_of(t);
            if (f >= hi) break;
            if (f < lo) continue;
            release_due(f + 1.0);
            const std::uint32_t off = static_cast<std::uint32_t>(f);
            release(out, off);
            const MidiEvent p = pattern_[next_index()];
            int vel = fixed_velocity_ != 0 ? fixed_velocity_ : p.velocity;
            if (vel_spread_ > 0.0f) {
                const int r = static_cast<int>(std::round(vel_spread_ * 15.0f));
                vel = std::clamp(vel + static_cast<int>(vel_rng_.uniform_int(-r, r)), 1, 127);
            }
            out.push_back(MidiEvent{p.note, static_cast<std::uint8_t>(vel), p.channel, off, p.detune});
            sounding_ = true;
            sounding_note_ = p.note;
            sounding_channel_ = p.channel;
            note_off_beat_ = t + static_cast<double>(gate_) * rate;
            last_step_beat_ = t;
        }
        release_due(hi);
    }

    static void push(MidiEventList& list, const MidiEvent& e) {
        if (list.size() < list.capacity()) list.push_back(e);
    }

    void release(MidiEventList& out, std::uint32_t offset) {
        if (!sounding_) return;
        out.push_back(note_off(sounding_note_, sounding_channel_, offset));
        sounding_ = false;
    }

    std::size_t next_index() {
        const std::size_t n = pattern_.size();
        switch (mode_) {
            case UpDown:
            case DownUp: {
                if (n == 1) return 0;
                const std::size_t i = step_index_ % n;
                const std::int64_t next = static_cast<std::int64_t>(step_index_) + direction_;
                if (next >= static_cast<std::int64_t>(n)) {
                    direction_ = -1;
                    step_index_ = n - 2;
                } else if (next < 0) {
                    direction_ = 1;
                    step_index_ = 1;
                } else {
                    step_index_ = static_cast<std::uint64_t>(next);
                }
                return i;
            }
            case Random: {
                std::uint32_t x = rng_;
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                rng_ = x;
                return x % n;
            }
            default: {
                const std::size_t i = step_index_ % n;
                step_index_ = (step_index_ + 1) % n;
                return i;
            }
        }
    }

    void rebuild_pattern() {
        pattern_.clear();
        const MidiEventList& src = (latch_ && !latched_.empty()) ? latched_ : held_;
        if (src.empty()) return;
        // Sorted by note into the pattern's own storage, stable, then raised by octaves in place.
        for (const auto& e : src) push(pattern_, e);
        if (mode_ != Order)
            for (std::size_t i = 1; i < pattern_.size(); ++i) {
                const MidiEvent e = pattern_[i];
                std::size_t j = i;
                while (j > 0 && pattern_[j - 1].note > e.note) {
                    pattern_[j] = pattern_[j - 1];
                    --j;
                }
                pattern_[j] = e;
            }
        const std::size_t base = pattern_.size();
        // Octave 0 stays as sorted; higher octaves append the raised copies that fit.
        for (std::uint8_t o = 1; o < octaves_; ++o)
            for (std::size_t i = 0; i < base; ++i) {
                MidiEvent e = pattern_[i];
                if (e.note + 12 * o > 127) continue;
                e.note = static_cast<std::uint8_t>(e.note + 12 * o);
                push(pattern_, e);
            }
        if (mode_ == Down || mode_ == DownUp) std::reverse(pattern_.begin(), pattern_.end());
        if (mode_ == DownUp) direction_ = -1;
        if (!pattern_.empty()) step_index_ %= pattern_.size();
    }

    MidiEventList held_, latched_, pattern_;
    bool sounding_ = false;
    std::uint8_t sounding_note_ = 0, sounding_channel_ = 0;
    std::uint64_t step_index_ = 0;
    double last_step_beat_ = -100.0;
    double note_off_beat_ = -100.0;
    float rate_ = 0.25f, gate_ = 0.8f, swing_ = 0.0f, vel_spread_ = 0.0f;
    std::int32_t direction_ = 1;
    std::uint32_t rng_ = kOrderUnseeded;  // the random order's xorshift32
    std::uint32_t order_start_ = kOrderUnseeded;
    EffectRng vel_rng_;
    bool latch_ = false, restart_ = false;
    std::uint8_t mode_ = 0, octaves_ = 1, fixed_velocity_ = 0;
};

}  // namespace

nodes::MidiEffectPtr make_arpeggiator() { return std::make_unique<Arpeggiator>(); }

}  // namespace plix::midi_fx
