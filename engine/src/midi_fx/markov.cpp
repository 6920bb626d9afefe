// Melody generators that walk a structure: a Markov chain over the pitch classes and an L-system
// read like a turtle program.
#include "midi_fx/effects.hpp"
#include "midi_fx/generator.hpp"

#include <string_view>
#include <tuple>

namespace plix::midi_fx {

namespace {

using Matrix = std::array<std::array<std::uint8_t, 12>, 12>;

// The row is the current pitch class, the column the next one, and the entry its weight. Row 0 of
// the first matrix adds up to 24, so classes 4 and 7 each follow with a chance of 8/24. Every
// diagonal is zero, so with these matrices a pitch class never follows itself.
constexpr std::array<Matrix, 3> kMarkovPresets{{
    {{{0, 0, 4, 0, 8, 2, 0, 8, 0, 2, 0, 0}, {4, 0, 0, 4, 4, 0, 0, 0, 0, 0, 0, 0}, {0, 4, 0, 0, 6, 0, 0, 0, 0, 4, 0, 0},
      {0, 0, 4, 0, 8, 0, 0, 4, 0, 0, 0, 0}, {6, 0, 4, 0, 0, 4, 0, 8, 0, 4, 0, 2}, {0, 0, 0, 0, 4, 0, 0, 6, 0, 0, 0, 0},
      {0, 0, 0, 0, 6, 0, 0, 4, 0, 0, 0, 0}, {6, 0, 4, 0, 8, 4, 0, 0, 0, 4, 0, 4}, {0, 0, 0, 0, 4, 0, 0, 6, 0, 0, 0, 0},
      {4, 0, 4, 0, 6, 0, 0, 4, 0, 0, 0, 4}, {0, 0, 0, 0, 4, 0, 0, 4, 0, 4, 0, 0}, {6, 0, 0, 0, 6, 0, 0, 4, 0, 0, 0, 0}}},
    {{{0, 6, 0, 4, 0, 4, 0, 4, 4, 0, 2, 0}, {4, 0, 0, 6, 0, 4, 0, 0, 4, 0, 0, 0}, {4, 4, 0, 4, 0, 4, 0, 4, 0, 0, 0, 0},
      {4, 6, 4, 0, 0, 4, 0, 4, 4, 0, 0, 0}, {4, 0, 4, 4, 0, 0, 0, 4, 0, 0, 0, 0}, {4, 4, 0, 4, 0, 0, 0, 6, 4, 0, 0, 0},
      {0, 0, 0, 0, 4, 4, 0, 4, 0, 0, 0, 0}, {4, 4, 0, 4, 0, 6, 0, 0, 4, 0, 0, 0}, {4, 4, 0, 4, 0, 4, 0, 6, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 4, 0, 4, 4, 0, 4, 0}, {0, 0, 0, 0, 0, 4, 0, 4, 4, 4, 0, 0}, {4, 0, 4, 0, 0, 4, 0, 4, 0, 0, 0, 0}}},
    {{{0, 0, 4, 0, 6, 0, 0, 6, 0, 4, 0, 0}, {4, 0, 4, 0, 4, 0, 0, 4, 0, 4, 0, 0}, {4, 0, 0, 0, 6, 0, 0, 4, 0, 4, 0, 0},
      {4, 0, 4, 0, 4, 0, 0, 4, 0, 4, 0, 0}, {4, 0, 4, 0, 0, 0, 0, 6, 0, 4, 0, 0}, {4, 0, 4, 0, 4, 0, 0, 4, 0, 4, 0, 0},
      {4, 0, 4, 0, 4, 0, 0, 4, 0, 4, 0, 0}, {6, 0, 4, 0, 4, 0, 0, 0, 0, 6, 0, 0}, {4, 0, 4, 0, 4, 0, 0, 4, 0, 4, 0, 0},
      {4, 0, 6, 0, 4, 0, 0, 6, 0, 0, 0, 0}, {4, 0, 4, 0, 4, 0, 0, 4, 0, 4, 0, 0}, {4, 0, 4, 0, 4, 0, 0, 4, 0, 4, 0, 0}}},
}};

// Walks from pitch class to pitch class and places each one in the octave nearest to the previous
// note.
class Markov final : public Generator<8> {
public:
    Markov() { rng_.seed(0); }

    void set_params(std::span<const float> v) override {
        set_clock(v);
        // Preset 3 has no matrix; advance treats it as equal weights for all twelve classes.
        preset_ = has(v, 2) ? std::min<std::uint8_t>(to_byte(v[2]), 3) : 0;
        low_ = has(v, 3) ? std::min<std::uint8_t>(to_byte(v[3]), 127) : 48;
        // low_ has to be set first, since it is the lower limit here. With a low of 90 and no high
        // value given, the high end becomes 90 instead of 84.
        high_ = has(v, 4) ? std::clamp<std::uint8_t>(to_byte(v[4]), low_, 127) : std::max<std::uint8_t>(84, low_);
        velocity_ = has(v, 5) ? byte_at_least_1(v[5], 127) : 100;
        vel_random_ = has(v, 6) ? clampf(v[6], 0.0f, 1.0f) : 0.0f;
        const std::uint8_t seed = has(v, 7) ? to_byte(v[7]) : 0;
        // An unchanged seed must not rewind the stream, or each parameter update would repeat the
        // melody's start.
        if (seed != seed_) {
            seed_ = seed;
            rng_.seed(seed_);
        }
    }
    std::size_t read_params(std::span<float> out) const override {
        return nodes::copy_params(out, {rate_, gate_, float(preset_), float(low_), float(high_), float(velocity_), vel_random_, float(seed_)});
    }

    // Only a reset puts the chain back to class 0. A backward jump calls restart alone, which
    // keeps the current pitch class.
    void reset_into(MidiEventList& out) override {
        Generator<8>::reset_into(out);
        pitch_class_ = 0;
    }
    void seed_random(std::uint64_t seed) override { rng_.seed_fresh(seed); }
    void restart_random() override { rng_.restart(); }

private:
    // Draws once for the pitch class and, if a note fits the range, once more for the velocity.
    void advance(StepNotes& notes) override {
        const std::uint32_t x = rng_.next();
        std::uint32_t total = 0;
        if (preset_ >= 3) {
            total = 12;
        } else {
            for (auto w : kMarkovPresets[preset_][pitch_class_]) total += w;
        }
        // Keeps the modulo below from dividing by zero.
        if (total == 0) {
            pitch_class_ = static_cast<std::uint8_t>(x % 12);
        } else {
            // The first class whose running sum exceeds r wins. In row 0 of the first matrix r = 5
            // passes the sum 4 at class 2 and stops at class 4, where the sum is 12. A weight of
            // zero adds nothing and cannot win.
            const std::uint32_t r = x % total;
            std::uint32_t sum = 0;
            for (std::uint8_t c = 0; c < 12; ++c) {
                sum += preset_ >= 3 ? 1u : kMarkovPresets[preset_][pitch_class_][c];
                if (sum > r) {
                    pitch_class_ = c;
                    // Needed for more than speed: pitch_class_ has just changed, and going on
                    // would add weights from another row.
                    break;
                }
            }
        }
        const int lo = std::min<int>(low_, 127);
        const int hi = std::min<int>(std::max(low_, high_), 127);
        // The first note aims at the middle of the range, 66 for 48 to 84; class 7 would then give
        // 67.
        const int target = has_last_ ? last_note_ : (lo + hi) / 2;
        int best = -1;
        for (int k = 0; k <= 10; ++k) {
            const int n = pitch_class_ + 12 * k;
            if (n < lo || n > hi) continue;
            if (best < 0 || std::abs(n - target) < std::abs(best - target)) best = n;
        }
        // A range narrower than an octave may not contain the class. The step is then silent,
        // though the chain has already moved on.
        if (best < 0) return;
        const float u = rng_.uniform();
        // Full randomness moves the velocity by up to 60 either way, so 100 ranges from 40 to the
        // limit of 127.
        const float vel = std::clamp(velocity_ + 60.0f * vel_random_ * (2.0f * u - 1.0f), 1.0f, 127.0f);
        notes.add(best, static_cast<int>(vel));
        has_last_ = true;
        last_note_ = static_cast<std::uint8_t>(best);
    }
    void restart() override {
        has_last_ = false;
        rng_.seed(seed_);
    }

    float vel_random_ = 0.0f;
    Xorshift32 rng_;
    bool has_last_ = false;
    std::uint8_t last_note_ = 0, preset_ = 0, low_ = 48, high_ = 84, velocity_ = 100, seed_ = 0, pitch_class_ = 0;
};

// A rule whose character is '\0' is an empty place. Symbols without a rule are copied unchanged.
struct LPreset {
    char axiom;
    std::array<std::pair<char, std::string_view>, 2> rules;
};

// Letters A to G play a note, '.' is a rest, and + and - move the pitch. The second preset grows
// from 1 symbol to 9, then 49, then 249.
constexpr std::array<LPreset, 4> kLPresets{{
    {'A', {{{'A', "+B-A-B+"}, {'B', "-A+B+A-"}}}},
    {'F', {{{'F', "F+F-F-F+F"}, {'\0', ""}}}},
    {'F', {{{'F', "F.F"}, {'.', "..."}}}},
    {'F', {{{'F', "+F-F+"}, {'G', "-F+F-"}}}},
}};

// Caps the expanded string, which may end in the middle of a replacement. The second preset
// reaches the cap at depth 5.
constexpr std::size_t kMaxSymbols = 4096;

// Expands the string when preset or depth changes, then reads it in a circle, one note or rest per
// step. It uses no random numbers.
class LSystem final : public Generator<8> {
public:
    // Fills the string at once, so advance has symbols to read before any parameters arrive.
    LSystem() { expand(); }

    void set_params(std::span<const float> v) override {
        set_clock(v);
        const std::uint8_t preset = has(v, 2) ? std::min<std::uint8_t>(to_byte(v[2]), 3) : 0;
        const std::uint8_t depth = has(v, 3) ? byte_at_least_1(v[3], 6) : 4;
        step_ = has(v, 4) ? byte_at_least_1(v[4], 12) : 2;
        base_ = has(v, 5) ? std::min<std::uint8_t>(to_byte(v[5]), 127) : 60;
        velocity_ = has(v, 6) ? byte_at_least_1(v[6], 127) : 100;
        const std::uint8_t range = has(v, 7) ? to_byte(v[7]) : 24;
        // Semitones to each side of the base note, held to 12 to 48.
        range_ = range < 13 ? 12 : std::min<std::uint8_t>(range, 48);
        // Expanding also rewinds the reading position, so it is done only when the string would
        // differ.
        if (preset != preset_ || depth != depth_) {
            preset_ = preset;
            depth_ = depth;
            expand();
        }
    }
    std::size_t read_params(std::span<float> out) const override {
        return nodes::copy_params(out, {rate_, gate_, float(preset_), float(depth_), float(step_), float(base_), float(velocity_), float(range_)});
    }

private:
    void advance(StepNotes& notes) override {
        // Moves and stack symbols take no time, so reading goes on until a note or rest. The limit
        // is twice kMaxSymbols, enough to pass the whole string before reporting a stall.
        for (int read = 0; read < 8192; ++read) {
            const char c = static_cast<char>(symbols_[cursor_]);
            cursor_ = (cursor_ + 1) % count_;
            switch (c) {
                // Stops at the edge of the range: with base 60 and range 24 the pitch stays within
                // 36 to 84.
                case '+': cur_note_ = std::clamp(cur_note_ + step_, base_ - range_, base_ + range_); break;
                case '-': cur_note_ = std::clamp(cur_note_ - step_, base_ - range_, base_ + range_); break;
                case '<': cur_velocity_ = cur_velocity_ - 8 < 2 ? 1 : cur_velocity_ - 8; break;
                case '>': cur_velocity_ = cur_velocity_ + 8 >= 127 ? 127 : cur_velocity_ + 8; break;
                case '[':
                    // A push on a full stack is dropped, and a pop from an empty one is ignored.
                    if (depth_used_ < stack_.size()) stack_[depth_used_++] = {cur_note_, cur_velocity_};
                    break;
                case ']':
                    if (depth_used_ > 0) std::tie(cur_note_, cur_velocity_) = stack_[--depth_used_];
                    break;
                // Returning without a note makes a rest that lasts one normal step.
                case '.': return;
                default:
                    if (c >= 'A' && c <= 'G') {
                        notes.add(std::clamp(cur_note_, 0, 127), std::clamp(cur_velocity_, 1, 127));
                        return;
                    }
            }
        }
        notes.stalled = true;
    }
    void restart() override {
        cursor_ = 0;
        depth_used_ = 0;
        cur_note_ = base_;
        cur_velocity_ = velocity_;
    }

    // Each round builds the new string in next and copies it back afterwards, so text inserted in
    // a round is not rewritten until the following one. The buffer is on the stack, so nothing is
    // allocated.
    void expand() {
        const LPreset& p = kLPresets[preset_];
        std::array<std::uint8_t, kMaxSymbols> next{};
        symbols_[0] = static_cast<std::uint8_t>(p.axiom);
        count_ = 1;
        for (int d = 0; d < depth_ && count_ < kMaxSymbols; ++d) {
            std::size_t n = 0;
            for (std::size_t i = 0; i < count_ && n < kMaxSymbols; ++i) {
                const char c = static_cast<char>(symbols_[i]);
                std::string_view rep;
                bool ruled = false;
                for (const auto& [from, to] : p.rules)
                    if (from != '\0' && from == c) {
                        rep = to;
                        ruled = true;
                    }
                if (!ruled) {
                    next[n++] = static_cast<std::uint8_t>(c);
                    continue;
                }
                for (char r : rep) {
                    if (n == kMaxSymbols) break;
                    next[n++] = static_cast<std::uint8_t>(r);
                }
            }
            std::copy(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(n), symbols_.begin());
            // None of the active rules is empty, so the count stays at least 1, as the modulo in
            // advance requires.
            count_ = n;
        }
        // The old cursor and saved pitches belong to the previous string.
        restart();
    }

    std::array<std::uint8_t, kMaxSymbols> symbols_{};
    std::size_t count_ = 1;
    std::size_t cursor_ = 0;
    // Saved pitch and velocity pairs; depth_used_ is the number in use.
    std::array<std::pair<int, int>, 16> stack_{};
    std::size_t depth_used_ = 0;
    int cur_note_ = 60, cur_velocity_ = 100;
    std::uint8_t preset_ = 0, depth_ = 4, step_ = 2, base_ = 60, velocity_ = 100, range_ = 24;
};

}  // namespace

nodes::MidiEffectPtr make_markov() { return std::make_unique<Markov>(); }
nodes::MidiEffectPtr make_lsystem() { return std::make_unique<LSystem>(); }

}  // namespace plix::midi_fx
