// Moves notes onto a tuplet grid while the transport runs, holding them back until their time.
#include "midi_fx/common.hpp"
#include "midi_fx/effects.hpp"

namespace plix::midi_fx {

namespace {

constexpr std::size_t kMaxNotes = 64;

// off_beat has a meaning only once off_known is set, that is, after the key's release has arrived.
// An entry leaves the queue when both its events have been sent.
struct TupletNote {
    bool off_known;
    double off_beat, on_beat;
    bool on_sent, off_sent;
    std::uint8_t note, velocity, channel;
};

class Tuplets final : public MidiEffect {
public:
    // process never queues more than kMaxNotes, so this one reservation covers every later
    // push_back.
    Tuplets() { notes_.reserve(kMaxNotes); }

    void process(std::span<const MidiEvent> input, MidiEventList& out, const TransportInfo& tr, std::uint32_t frames,
                 float sample_rate) override {
        if (frames == 0 || !tr.playing) {
            out.insert(out.end(), input.begin(), input.end());
            return;
        }
        const std::size_t first = out.size();
        // Beats per frame: 120 bpm at 48000 Hz gives 1/24000.
        const double bpf = tr.bpm / (sample_rate * 60.0);
        const double start = tr.beat;
        // A start more than four frames before the previous block's end is taken as a jump back;
        // the margin absorbs rounding. Queued times belong to the old position, so sounding notes
        // are released and the rest dropped.
        if (last_end_beat_ > 0.0 && start < last_end_beat_ - 4.0 * bpf) {
            release_sounding(out);
            notes_.clear();
        }
        for (const auto& e : input) {
            const double b = start + e.offset * bpf;
            if (e.velocity > 0) {
                if (notes_.size() < kMaxNotes)
                    // A note pulled ahead of its key cannot sound before it: it starts on the key's frame,
                    // where it would at any block size.
                    notes_.push_back({false, 0.0, std::max(pulled(b), b), false, false, e.note, e.velocity, e.channel});
                else
                    out.push_back(e);
                continue;
            }
            bool found = false;
            // Searching from the newest entry pairs a release with the latest open press of that
            // key when the same note is queued more than once.
            for (std::size_t i = notes_.size(); i-- > 0;) {
                auto& n = notes_[i];
                if (n.note != e.note || n.channel != e.channel || n.off_known) continue;
                const double length = std::max(pulled(b) - n.on_beat, 0.0);
                // The length runs between the quantized ends, is scaled by the gate, and never
                // ends before the real release. On a grid of 1/3, a note at 1.0 released at 1.4
                // has length 0.333: gate 2 ends it at 1.667, while gate 1 gives 1.333 and is held
                // to 1.4.
                n.off_beat = std::max(n.on_beat + length * std::clamp<double>(gate_scale_, 0.1, 2.0), b);
                n.off_known = true;
                found = true;
                break;
            }
            if (!found) out.push_back(e);
        }
        // Frames per beat; the floor avoids a division by zero at a tempo of 0.
        const double spb = 1.0 / std::max(bpf, 1e-12);
        const double last = static_cast<double>(frames);
        const double end = start + frames * bpf;
        for (auto& n : notes_) {
            if (!n.on_sent) {
                const double f = frame_from_start(n.on_beat, start, spb);
                // Anything due after this block stays queued for a later one, and anything already
                // overdue goes out on frame 0.
                if (f < last) {
                    out.push_back(MidiEvent{n.note, n.velocity, n.channel, static_cast<std::uint32_t>(std::max(f, 0.0)), 0.0f});
                    n.on_sent = true;
                }
            }
            // Tested after the note-on so that a short note can start and end in one block. A note
            // whose start is still pending never sends its note-off first.
            if (n.on_sent && !n.off_sent && n.off_known) {
                const double f = frame_from_start(n.off_beat, start, spb);
                if (f < last) {
                    out.push_back(note_off(n.note, n.channel, static_cast<std::uint32_t>(std::max(f, 0.0))));
                    n.off_sent = true;
                }
            }
        }
        std::erase_if(notes_, [](const TupletNote& n) { return n.on_sent && n.off_sent; });
        // Events were appended note by note, not in time order. Starting at `first` spares what
        // the caller already had in the list.
        sort_from(out, first);
        last_end_beat_ = end;
    }

    void flush_into(MidiEventList& out) override {
        release_sounding(out);
        notes_.clear();
    }
    void reset_into(MidiEventList& out) override {
        flush_into(out);
        // A negative value switches off the jump test, so the next block may start at any beat.
        last_end_beat_ = -1.0;
    }

    void set_params(std::span<const float> v) override {
        const std::uint8_t d = has(v, 0) ? to_byte(v[0]) : 3;
        division_ = std::clamp<std::uint8_t>(d, 2, 16);
        const std::uint8_t s = has(v, 1) ? to_byte(v[1]) : 1;
        subdivision_ = std::clamp<std::uint8_t>(s, 1, 4);
        strength_ = has(v, 2) ? clampf(v[2], 0.0f, 1.0f) : 1.0f;
        swing_ = has(v, 3) ? clampf(v[3], -1.0f, 1.0f) : 0.0f;
        gate_scale_ = has(v, 4) ? clampf(v[4], 0.1f, 2.0f) : 1.0f;
    }

    std::size_t read_params(std::span<float> out) const override {
        return nodes::copy_params(out, {float(division_), float(subdivision_), strength_, swing_, gate_scale_});
    }

private:
    double pulled(double b) const {
        const double step = static_cast<double>(std::max<std::uint8_t>(subdivision_, 1)) / std::max<std::uint8_t>(division_, 2);
        const double g = std::round(b / step);
        double q = g * step;
        if (std::abs(swing_) > 0.0001f && static_cast<std::int64_t>(g) % 2 != 0)
            q += step * std::clamp<double>(swing_, -1.0, 1.0) * 0.5;
        return b + (q - b) * std::clamp<double>(strength_, 0.0, 1.0);
    }

    // Notes still waiting to start get no note-off, since their note-on was never sent.
    void release_sounding(MidiEventList& out) const {
        for (const auto& n : notes_)
            if (n.on_sent && !n.off_sent) out.push_back(note_off(n.note, n.channel));
    }

    std::vector<TupletNote> notes_;
    double last_end_beat_ = -1.0;
    float strength_ = 1.0f, swing_ = 0.0f, gate_scale_ = 1.0f;
    std::uint8_t division_ = 3, subdivision_ = 1;
};

}  // namespace

nodes::MidiEffectPtr make_tuplets() { return std::make_unique<Tuplets>(); }

}  // namespace plix::midi_fx
