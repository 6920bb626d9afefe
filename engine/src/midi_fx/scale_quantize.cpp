// Moves out-of-scale note-ons onto the scale (or blocks them) and remembers each mapping so the
// note-off releases the note that was actually sent.
#include "midi_fx/common.hpp"
#include "midi_fx/effects.hpp"
#include "midi_fx/scales.hpp"

namespace plix::midi_fx {

namespace {

// A note-on already in the scale keeps its pitch, while others go through fold or, in fold mode 3,
// are held back and listed in blocked_. The transposition is then added, and the pair of played
// and sent note is stored in mappings_. A note-off looks in blocked_ first and then in mappings_,
// so it follows what its note-on did even if the scale, root or transposition has changed since.
// Flush and reset release what the mappings list and empty both lists.
struct Mapping {
    std::uint8_t input, output, channel;
};
// A key whose note-on was not sent, so its note-off must be swallowed as well.
struct Blocked {
    std::uint8_t note, channel;
};

class ScaleQuantize final : public MidiEffect {
public:
    ScaleQuantize() {
        blocked_.reserve(16);
        mappings_.reserve(32);
        // Makes the mask agree with the default scale_ before any parameters arrive; the two must
        // change together.
        mask_ = scale_mask(0);
    }

    void process(std::span<const MidiEvent> input, MidiEventList& out, const TransportInfo&, std::uint32_t,
                 float) override {
        for (const auto& e : input) {
            if (e.velocity > 0) {
                const int n = e.note;
                int q = n;
                if (!in_scale(n)) {
                    if (fold_ == 3) {
                        if (blocked_.size() < blocked_.capacity()) blocked_.push_back({e.note, e.channel});
                        continue;
                    }
                    q = fold(n);
                }
                // Transposing comes after the fold, so the result can lie outside the scale. Note
                // 126 with +5 stops at 127.
                const auto o = static_cast<std::uint8_t>(std::clamp(q + transpose_, 0, 127));
                // Stored even when the pitch is unchanged, because flush_into knows sounding notes
                // only from this list.
                if (mappings_.size() < mappings_.capacity()) mappings_.push_back({e.note, o, e.channel});
                MidiEvent m = e;
                m.note = o;
                out.push_back(m);
            } else {
                if (take_blocked(e)) continue;
                MidiEvent m = e;
                for (std::size_t i = 0; i < mappings_.size(); ++i)
                    if (mappings_[i].input == e.note && mappings_[i].channel == e.channel) {
                        m.note = mappings_[i].output;
                        mappings_.erase(mappings_.begin() + static_cast<std::ptrdiff_t>(i));
                        break;
                    }
                out.push_back(m);
            }
        }
    }

    void flush_into(MidiEventList& out) override {
        for (const auto& m : mappings_) out.push_back(note_off(m.output, m.channel));
        mappings_.clear();
        blocked_.clear();
    }
    void reset_into(MidiEventList& out) override { flush_into(out); }

    void set_params(std::span<const float> v) override {
        if (has(v, 0)) root_ = to_byte(v[0]) % 12;
        if (has(v, 1)) {
            scale_ = std::min<std::uint8_t>(to_byte(v[1]), kQuantizeScaleCount - 1);
            mask_ = scale_mask(scale_);
        }
        if (has(v, 2)) {
            const std::uint8_t f = to_byte(v[2]);
            fold_ = f >= 4 ? 0 : f;
        }
        if (has(v, 3)) transpose_ = to_signed(v[3], 24);
    }

    std::size_t read_params(std::span<float> out) const override { return nodes::copy_params(out, {float(root_), float(scale_), float(fold_), float(transpose_)}); }

private:
    // The bit index is the distance above the root within an octave: note 60 with root 2 tests bit
    // 10. Adding 12 before the second remainder handles notes below the root, where % gives a
    // negative value.
    bool in_scale(int m) const { return (mask_ >> (((m - root_) % 12 + 12) % 12)) & 1u; }

    int fold(int n) const {
        // Upward only, at most an octave; with no scale note left below 128 the note stays as it
        // is.
        if (fold_ == 1) {
            for (int d = 1; d <= 12; ++d) {
                if (n + d > 127) return n;
                if (in_scale(n + d)) return n + d;
            }
            return n;
        }
        if (fold_ == 2) {
            // The limit min(n, 12) keeps the search from going below note 0.
            for (int d = 1; d <= std::min(n, 12); ++d)
                if (in_scale(n - d)) return n - d;
            return n;
        }
        // 13 stands for not found and loses to any real distance, which is at most 12. The nearer
        // side wins and a tie goes up: with scale notes one step away on both sides, 61 becomes
        // 62.
        int up = 13, down = 13;
        for (int d = 1; d <= 12 && (up == 13 || down == 13); ++d) {
            if (up == 13 && n + d <= 127 && in_scale(n + d)) up = d;
            if (down == 13 && n >= d && in_scale(n - d)) down = d;
        }
        if (up <= down) return std::min(n + up, 127);
        return n - down;
    }

    // Removes one entry for each note-off, so repeated strikes of a blocked key stay paired.
    bool take_blocked(const MidiEvent& e) {
        for (std::size_t i = 0; i < blocked_.size(); ++i)
            if (blocked_[i].note == e.note && blocked_[i].channel == e.channel) {
                blocked_.erase(blocked_.begin() + static_cast<std::ptrdiff_t>(i));
                return true;
            }
        return false;
    }

    std::vector<Blocked> blocked_;
    std::vector<Mapping> mappings_;
    std::uint16_t mask_ = 0;
    std::uint8_t fold_ = 0, root_ = 0, scale_ = 0;
    std::int8_t transpose_ = 0;
};

}  // namespace

nodes::MidiEffectPtr make_scale_quantize() { return std::make_unique<ScaleQuantize>(); }

}  // namespace plix::midi_fx
