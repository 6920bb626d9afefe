#pragma once
// The frame shared by the note generators: a tempo-locked step clock while the transport runs,
// a fixed table of sounding notes released on time, a backward-jump restart, seeding and a cap of
// 64 events a block. Incoming events are discarded. Nothing here allocates after construction.

#include "midi_fx/common.hpp"

#include <array>

namespace plix::midi_fx {

inline constexpr std::size_t kGeneratorEventCap = 64;

// xorshift32 with the seeding rule of the generators; Seed 0 takes the effect's share of the
// project's seed.
struct Xorshift32 {
    static constexpr std::uint32_t kUnseeded = 0x5EED0001u;
    std::uint32_t x = kUnseeded;
    std::uint32_t start = kUnseeded;  // where the last seeding left it
    std::uint32_t fresh = kUnseeded;  // what Seed 0 starts from
    std::uint8_t seeded = 0;

    void seed(std::uint8_t s);
    // The project's share for Seed 0; a generator at Seed 0 starts from it at once.
    void seed_fresh(std::uint64_t s);
    void restart() { x = start; }
    std::uint32_t next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
    // Uniform in [0, 1) from the new state.
    float uniform() { return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f); }
};

struct HeldNote {
    double end_beat = 0.0;
    std::uint8_t note = 0;
    bool active = false;
};

// The notes of one step: up to `kMaxStepNotes` of them.
struct StepNotes {
    static constexpr std::size_t kMaxStepNotes = 32;
    std::array<std::uint8_t, kMaxStepNotes> note{};
    std::array<std::uint8_t, kMaxStepNotes> velocity{};
    std::size_t count = 0;
    bool stalled = false;    // the generator found nothing to do: stop stepping for this block
    double next_step = 0.0;  // beats to the next step when the kind keeps its own clock
    void add(int n, int v) {
        if (count == kMaxStepNotes) return;
        note[count] = static_cast<std::uint8_t>(std::clamp(n, 0, 127));
        velocity[count] = static_cast<std::uint8_t>(std::clamp(v, 1, 127));
        ++count;
    }
};

template <std::size_t HeldSlots>
class Generator : public MidiEffect {
public:
    Generator() { scratch_.reserve(kGeneratorEventCap); }

    void process(std::span<const MidiEvent>, MidiEventList& out, const TransportInfo& tr, std::uint32_t frames,
                 float sample_rate) override {
        scratch_.clear();
        if (frames == 0 || !tr.playing) return;
        const double bpf = std::max(tr.bpm, 1.0) / (sample_rate * 60.0);
        const double start = tr.beat;
        const double end = start + frames * bpf;
        auto offset_of = [&](double t) {
            const double r = std::round((t - start) / std::max(bpf, 1e-12));
            return static_cast<std::uint32_t>(std::clamp(r, 0.0, static_cast<double>(frames - 1)));
        };
        if (last_end_beat_ > 0.0 && start < last_end_beat_ - 4.0 * bpf) {
            for (auto& h : held_)
                if (h.active && scratch_.size() < kGeneratorEventCap) {
                    scratch_.push_back(note_off(h.note, 0, 0));
                    h.active = false;
                }
            next_step_beat_ = start;
            restart();
        }
        // Notes that ended before this block (shorter than the rest of the block they started in)
        // are released at its first frame rather than never.
        release(start, end, offset_of);
        bpm_ = tr.bpm;
        beats_per_frame_ = bpf;
        const double step = step_length();
        const double gate_len = note_length(step);
        if (start > next_step_beat_) next_step_beat_ = start + step;
        while (next_step_beat_ < end) {
            if (scratch_.size() >= kGeneratorEventCap) break;
            const std::uint32_t off = offset_of(next_step_beat_);
            StepNotes notes;
            advance(notes);
            if (notes.stalled) break;
            for (std::size_t i = 0; i < notes.count && scratch_.size() < kGeneratorEventCap; ++i) {
                scratch_.push_back(MidiEvent{notes.note[i], notes.velocity[i], 0, off, 0.0f});
                for (auto& h : held_)
                    if (!h.active) {
                        h = HeldNote{next_step_beat_ + gate_len, notes.note[i], true};
                        break;
                    }
            }
            next_step_beat_ += notes.next_step > 0.0 ? notes.next_step : step;
        }
        release(start, end, offset_of);
        sort_offs_first();
        last_end_beat_ = end;
        out.insert(out.end(), scratch_.begin(), scratch_.end());
        scratch_.clear();
    }

    void flush_into(MidiEventList& out) override {
        for (auto& h : held_)
            if (h.active) {
                out.push_back(note_off(h.note, 0, 0));
                h.active = false;
            }
    }
    void reset_into(MidiEventList& out) override {
        flush_into(out);
        next_step_beat_ = 0.0;
        last_end_beat_ = -1.0;
        restart();
    }

protected:
    // One step of the kind's generator.
    virtual void advance(StepNotes& notes) = 0;
    // The kind's restart on a backward jump and on reset.
    virtual void restart() = 0;

    // The kind's step and note lengths in beats; most kinds use Rate and Gate.
    virtual double step_length() const { return std::max<double>(rate_, 0.015625); }
    virtual double note_length(double step) const { return std::clamp<double>(gate_, 0.05, 1.0) * step; }

    void set_clock(std::span<const float> v) {
        rate_ = has(v, 0) ? clampf(v[0], 0.01f, 16.0f) : 0.25f;
        gate_ = has(v, 1) ? clampf(v[1], 0.05f, 1.0f) : 0.5f;
    }

    float rate_ = 0.25f;
    float gate_ = 0.5f;
    double bpm_ = 120.0;               // of the block being played
    double beats_per_frame_ = 0.0;     // of the block being played

private:
    // By offset; at equal offsets releases come before the notes of a step.
    void sort_offs_first() {
        auto before = [](const MidiEvent& a, const MidiEvent& b) {
            return a.offset != b.offset ? a.offset < b.offset : (a.velocity == 0 && b.velocity != 0);
        };
        for (std::size_t i = 1; i < scratch_.size(); ++i) {
            const MidiEvent e = scratch_[i];
            std::size_t j = i;
            while (j > 0 && before(e, scratch_[j - 1])) {
                scratch_[j] = scratch_[j - 1];
                --j;
            }
            scratch_[j] = e;
        }
    }

    template <class OffsetOf>
    void release(double, double end, OffsetOf&& offset_of) {
        for (auto& h : held_) {
            if (!h.active || !(h.end_beat < end)) continue;
            // Past the cap a note stays held and is released in a later block; a dropped release
            // would leave it hanging.
            if (scratch_.size() >= kGeneratorEventCap) return;
            scratch_.push_back(note_off(h.note, 0, offset_of(h.end_beat)));
            h.active = false;
        }
    }

    MidiEventList scratch_;
    std::array<HeldNote, HeldSlots> held_{};
    double next_step_beat_ = 0.0;
    double last_end_beat_ = -1.0;
};

// Byte with "0 becomes 1" and an upper limit.
inline std::uint8_t byte_at_least_1(float v, std::uint8_t hi) {
    const std::uint8_t b = to_byte(v);
    return b == 0 ? 1 : std::min(b, hi);
}

// Truncated to u32 (negative gives 0), 0 becomes 1, at most `hi`.
inline std::uint32_t count_at_least_1(float v, std::uint32_t hi) {
    if (!(v > 0.0f)) return 1;
    const double d = std::min<double>(v, 4294967295.0);
    const auto u = static_cast<std::uint32_t>(d);
    return u == 0 ? 1 : std::min(u, hi);
}

}  // namespace plix::midi_fx
