// Rewrites the velocity of note-ons inside an input window; keeps no per-note state.
#include "midi_fx/common.hpp"
#include "midi_fx/effects.hpp"

namespace plix::midi_fx {

namespace {

class Velocity final : public MidiEffect {
public:
    void process(std::span<const MidiEvent> input, MidiEventList& out, const TransportInfo&, std::uint32_t,
                 float) override {
        for (const auto& e : input) {
            // Velocity 0 marks a note-off, which must pass unchanged whatever the window is.
            if (e.velocity == 0 || e.velocity < in_min_ || e.velocity > in_max_) {
                out.push_back(e);
                continue;
            }
            const double lo = out_min_;
            // Changing out_min_ alone can leave out_max_ at or below it, so the upper end is
            // forced at least one above the lower. The clamp below relies on that order.
            const double hi = std::max<double>(out_min_ + 1, out_max_);
            double r = 0.0;
            if (mode_ == 1) {
                r = std::clamp<double>(e.velocity + offset_, lo, hi);
            } else if (mode_ == 2) {
                r = fixed_;
            } else {
                // Maps velocities 1 to 127 onto 0 to 1.
                const double x = (e.velocity - 1) / 126.0;
                double y = x;
                // A positive curve lowers the middle and a negative one raises it, with both ends
                // fixed. For x = 0.5, curve 1 gives 0.5^4 = 0.0625 and curve -1 gives 0.9375. Near
                // zero the response stays linear.
                if (curve_ > 0.0001f) y = std::pow(x, 1.0 + 3.0 * curve_);
                else if (curve_ < -0.0001f) y = 1.0 - std::pow(1.0 - x, 1.0 - 3.0 * curve_);
                r = lo + y * (hi - lo);
            }
            // Mirrors the value within the output range, in every mode: with 0 to 127, a fixed 100
            // becomes 27.
            if (invert_) r = hi - r + lo;
            // Added after the range has been applied, so the result may leave lo to hi by up to
            // random_.
            if (random_ > 0) r += static_cast<double>(rng_.uniform_int(-random_, random_));
            MidiEvent o = e;
            // The lower limit of 1 matters: a result of 0 would turn the note-on into a note-off.
            o.velocity = static_cast<std::uint8_t>(std::clamp(std::round(r), 1.0, 127.0));
            out.push_back(o);
        }
    }

    void flush_into(MidiEventList&) override {}
    void reset_into(MidiEventList&) override {}

    // A value that `has` rejects leaves its field as it was, rather than restoring a default. The
    // minimums are read before the maximums, which are limited against them.
    void set_params(std::span<const float> v) override {
        if (has(v, 0)) {
            const std::uint8_t m = to_byte(v[0]);
            mode_ = (m == 1 || m == 2) ? m : 0;
        }
        // Stopping at 126 leaves room for a maximum one higher within 127.
        if (has(v, 1)) out_min_ = std::min<std::uint8_t>(to_byte(v[1]), 126);
        if (has(v, 2)) {
            const std::uint8_t b = to_byte(v[2]);
            out_max_ = b == 0 ? static_cast<std::uint8_t>(out_min_ + 1)
                              : std::max<std::uint8_t>(std::min<std::uint8_t>(b, 127), static_cast<std::uint8_t>(out_min_ + 1));
        }
        if (has(v, 3)) curve_ = clampf(v[3], -1.0f, 1.0f);
        if (has(v, 4)) {
            // NaN and huge values are dealt with first, because converting them to int is
            // undefined.
            const float c = std::isnan(v[4]) ? 0.0f : std::clamp(v[4], -32768.0f, 32767.0f);
            offset_ = static_cast<std::int16_t>(std::clamp(static_cast<int>(c), -127, 127));
        }
        if (has(v, 5)) {
            const std::uint8_t b = to_byte(v[5]);
            fixed_ = b == 0 ? 1 : std::min<std::uint8_t>(b, 127);
        }
        if (has(v, 6)) random_ = std::min<std::uint8_t>(to_byte(v[6]), 63);
        if (has(v, 7)) in_min_ = std::min<std::uint8_t>(to_byte(v[7]), 127);
        if (has(v, 8)) {
            const std::uint8_t b = to_byte(v[8]);
            // Raised to in_min_ if lower, so setting both ends together cannot give an empty
            // window.
            in_max_ = std::max<std::uint8_t>(b == 0 ? 1 : std::min<std::uint8_t>(b, 127), in_min_);
        }
        if (has(v, 9)) invert_ = to_byte(v[9]) != 0;
    }

    void seed_random(std::uint64_t seed) override { rng_.seed(seed); }
    void restart_random() override { rng_.restart(); }

    std::size_t read_params(std::span<float> out) const override {
        return nodes::copy_params(out, {float(mode_), float(out_min_), float(out_max_), curve_, float(offset_), float(fixed_), float(random_),
                float(in_min_), float(in_max_), invert_ ? 1.0f : 0.0f});
    }

private:
    EffectRng rng_;
    float curve_ = 0.0f;
    std::int16_t offset_ = 0;
    std::uint8_t out_min_ = 0, out_max_ = 127, fixed_ = 100, random_ = 0, in_min_ = 0, in_max_ = 127, mode_ = 0;
    bool invert_ = false;
};

}  // namespace

nodes::MidiEffectPtr make_velocity() { return std::make_unique<Velocity>(); }

}  // namespace plix::midi_fx
