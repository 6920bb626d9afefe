// Drops, re-pitches, re-velocities and shifts note-ons by chance, from a generator of its own that
// a seed makes repeatable.
#include "midi_fx/common.hpp"
#include "midi_fx/effects.hpp"

namespace plix::midi_fx {

namespace {

// Each note-on first faces the chance of being dropped, then may have its pitch, velocity and
// offset changed, in that order. Dropped notes are listed in dropped_ and re-pitched ones in
// remapped_, so that the later note-off is swallowed or sent to the pitch that sounded. All chance
// comes from the single state rng_, so the order of draws is part of the result. A setting that is
// switched off draws nothing, so turning one on or off alters what the following notes get.
struct Dropped {
    std::uint8_t note, channel;
};
// Recorded only when the pitch really changed; a note-off with no entry goes out as it came.
struct Remapped {
    std::uint8_t input, output, channel;
};

class NoteRandom final : public MidiEffect {
public:
    NoteRandom() {
        dropped_.reserve(16);
        remapped_.reserve(32);
        rng_ = start_state();
    }

    void process(std::span<const MidiEvent> input, MidiEventList& out, const TransportInfo& tr, std::uint32_t frames,
                 float sample_rate) override {
        for (const auto& e : input) {
            if (e.velocity == 0) {
                // A dropped note's release must vanish too, as its note-on was never sent.
                if (take_dropped(e)) continue;
                MidiEvent m = e;
                for (std::size_t i = 0; i < remapped_.size(); ++i)
                    if (remapped_[i].input == e.note && remapped_[i].channel == e.channel) {
                        m.note = remapped_[i].output;
                        remapped_.erase(remapped_.begin() + static_cast<std::ptrdiff_t>(i));
                        break;
                    }
                out.push_back(m);
                continue;
            }
            // At probability 1 the first test fails and no number is drawn. At 0.25 a draw of 0.5
            // drops the note.
            if (probability_ < 1.0f && probability_ < draw()) {
                if (dropped_.size() < dropped_.capacity()) dropped_.push_back({e.note, e.channel});
                continue;
            }
            int n = e.note;
            // With range 12 and sign 0, a draw of 0.75 adds 6, taking note 60 to 66.
            if (pitch_range_ > 0) n = std::clamp(n + static_cast<int>(std::round(signed_amount(pitch_sign_, pitch_range_))), 0, 127);
            int v = e.velocity;
            if (vel_range_ > 0) {
                // This mode scales the velocity instead of adding to it: range 32 allows up to
                // half either way, so a draw of 0.75 with sign 0 turns 100 into 125. Both modes
                // stop at 1, because 0 would read as a note-off.
                if (vel_mode_) v = static_cast<int>(std::clamp(std::round((1.0 + signed_amount(vel_sign_, vel_range_ / 64.0)) * v), 1.0, 127.0));
                else v = std::clamp(v + static_cast<int>(std::round(signed_amount(vel_sign_, vel_range_))), 1, 127);
            }
            std::int64_t o = e.offset;
            if (timing_ > 0.0f) {
                // Converts beats to frames: 0.1 beat at 120 bpm and 48000 Hz is 2400. The result
                // is held inside the current block, so a note near an edge moves less than was
                // drawn. The test for zero frames keeps the unsigned frames - 1 from wrapping.
                const double shift = signed_amount(timing_sign_, timing_) * sample_rate * 60.0 / std::max(tr.bpm, 1.0);
                o = std::clamp<std::int64_t>(o + static_cast<std::int64_t>(shift), 0, frames == 0 ? 0 : frames - 1);
            }
            if (n != e.note && remapped_.size() < remapped_.capacity())
                remapped_.push_back({e.note, static_cast<std::uint8_t>(n), e.channel});
            out.push_back(MidiEvent{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(v), e.channel,
                                    static_cast<std::uint32_t>(o), e.detune});
        }
    }

    // Only re-pitched notes are released here, since notes sent at their own pitch are not
    // tracked. Dropped ones never sounded and are just forgotten.
    void flush_into(MidiEventList& out) override {
        dropped_.clear();
        for (const auto& r : remapped_) out.push_back(note_off(r.output, r.channel));
        remapped_.clear();
    }
    void reset_into(MidiEventList& out) override { flush_into(out); }

    void set_params(std::span<const float> v) override {
        if (has(v, 0)) pitch_range_ = std::min<std::uint8_t>(to_byte(v[0]), 24);
        if (has(v, 1)) pitch_sign_ = std::min<std::uint8_t>(to_byte(v[1]), 2);
        if (has(v, 2)) vel_range_ = std::min<std::uint8_t>(to_byte(v[2]), 63);
        if (has(v, 3)) vel_mode_ = to_byte(v[3]) != 0;
        if (has(v, 4)) timing_ = clampf(v[4], 0.0f, 0.5f);
        if (has(v, 5)) probability_ = clampf(v[5], 0.0f, 1.0f);
        if (has(v, 6)) timing_sign_ = std::min<std::uint8_t>(to_byte(v[6]), 2);
        // A set seed starts its sequence again whenever it is given; Seed 0 only when it is new,
        // or modulation, which hands every value over on every block, would repeat the draws.
        if (has(v, 7) && (to_byte(v[7]) != 0 || seed_ != 0)) {
            // The seed must be stored before the restart, because start_state reads it.
            seed_ = to_byte(v[7]);
            rng_ = start_state();
        }
        if (has(v, 8)) vel_sign_ = std::min<std::uint8_t>(to_byte(v[8]), 2);
    }

    std::size_t read_params(std::span<float> out) const override {
        return nodes::copy_params(out, {float(pitch_range_), float(pitch_sign_), float(vel_range_), vel_mode_ ? 1.0f : 0.0f, timing_,
                probability_, float(timing_sign_), float(seed_), float(vel_sign_)});
    }

    // A set seed stands for its own sequence; seed 0 for the project's.
    void seed_random(std::uint64_t seed) override {
        // Kept even while a set seed overrides it, so that going back to seed 0 finds the
        // project's sequence.
        project_seed_ = seed;
        rng_ = start_state();
    }
    void restart_random() override { rng_ = start_state(); }

private:
    std::uint64_t start_state() const { return seed_ != 0 ? seed_ * 0x9E3779B97F4A7C15ULL : project_seed_; }

    // splitmix64: the state alone decides the sequence, and any state (also 0) works.
    float draw() {
        rng_ += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = rng_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        // The shift leaves 23 bits, which a float holds exactly, so the result runs from 0 to just
        // below 1 and cannot round up to 1.
        return static_cast<float>(z >> 41) / static_cast<float>(1u << 23);
    }

    // Sign 1 gives upward amounts, 2 downward, and 0 both ways: a draw of 0.25 with a = 12 yields
    // 3, -3 or -6. One number is drawn in each case, so changing the sign does not shift the
    // sequence.
    double signed_amount(std::uint8_t sign, double a) {
        const double u = draw();
        if (sign == 1) return u * a;
        if (sign == 2) return -u * a;
        return (2.0 * u - 1.0) * a;
    }

    // Removes just the first match, so two dropped strikes of one key swallow two note-offs.
    bool take_dropped(const MidiEvent& e) {
        for (std::size_t i = 0; i < dropped_.size(); ++i)
            if (dropped_[i].note == e.note && dropped_[i].channel == e.channel) {
                dropped_.erase(dropped_.begin() + static_cast<std::ptrdiff_t>(i));
                return true;
            }
        return false;
    }

    std::vector<Dropped> dropped_;
    std::vector<Remapped> remapped_;
    std::uint64_t rng_ = 0;
    std::uint64_t project_seed_ = 0;
    float timing_ = 0.0f, probability_ = 1.0f;
    std::uint8_t pitch_range_ = 0, pitch_sign_ = 0, vel_range_ = 0;
    bool vel_mode_ = false;
    std::uint8_t timing_sign_ = 0, seed_ = 0, vel_sign_ = 0;
};

}  // namespace

nodes::MidiEffectPtr make_note_random() { return std::make_unique<NoteRandom>(); }

}  // namespace plix::midi_fx
