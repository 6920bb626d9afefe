// Replaces every note-on by a short ornament figure (trill, mordent, turn, grace note) scheduled
// on the beat grid; note-offs pass through.
#include "midi_fx/common.hpp"
#include "midi_fx/effects.hpp"

namespace plix::midi_fx {

namespace {

// A note-on is not forwarded: figure turns it into several timed notes, which add puts in pending_
// as absolute beats. After reading the input, process sends the starts and ends that fall in the
// block and removes finished notes. A figure runs its full course even if the key is released
// early, because note-offs do not touch the queue. last_end_beat_ links one played block to the
// next, so that a jump back can be noticed and the old figures released.
constexpr std::size_t kMaxPending = 128;

struct OrnamentNote {
    double start_beat, end_beat;
    std::uint8_t note, velocity, channel;
    bool on_sent, off_sent;
};

class Ornaments final : public MidiEffect {
public:
    Ornaments() { pending_.reserve(kMaxPending); }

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
        const double end = start + frames * bpf;
        // A start more than four frames before the previous end counts as a jump back; the slack
        // absorbs small rounding differences. Sounding notes are released before the clear, which
        // would lose track of them. Forward jumps are not caught here: overdue starts and ends go
        // out at frame 0 instead.
        if (last_end_beat_ > 0.0 && start < last_end_beat_ - 4.0 * bpf) {
            release_sounding(out);
            pending_.clear();
        }
        for (const auto& e : input) {
            if (e.velocity == 0) out.push_back(e);
            else figure(e, start + e.offset * bpf);
        }
        // The tiny lower bound avoids a division by zero when the tempo is 0.
        const double spb = 1.0 / std::max(bpf, 1e-12);
        const double last = static_cast<double>(frames);
        for (auto& n : pending_) {
            if (!n.on_sent) {
                const double f = frame_from_start(n.start_beat, start, spb);
                if (f < last) {
                    out.push_back(MidiEvent{n.note, n.velocity, n.channel, static_cast<std::uint32_t>(std::max(f, 0.0)), 0.0f});
                    n.on_sent = true;
                }
            }
            // Tested after the start, so a note begun just above can also end in this block.
            if (n.on_sent && !n.off_sent) {
                const double f = frame_from_start(n.end_beat, start, spb);
                if (f < last) {
                    out.push_back(note_off(n.note, n.channel, static_cast<std::uint32_t>(std::max(f, 0.0))));
                    n.off_sent = true;
                }
            }
        }
        // Removal waits until the loop is done, since erasing inside it would invalidate its
        // iterators.
        std::erase_if(pending_, [](const OrnamentNote& n) { return n.on_sent && n.off_sent; });
        sort_from(out, first);
        last_end_beat_ = end;
    }

    void flush_into(MidiEventList& out) override {
        release_sounding(out);
        pending_.clear();
    }
    // Unlike a plain flush, a reset also forgets the last position, so the next block may start
    // anywhere without counting as a jump back.
    void reset_into(MidiEventList& out) override {
        flush_into(out);
        last_end_beat_ = -1.0;
    }

    // A value that is not given returns to its default instead of keeping its present setting, so
    // callers must pass the whole set to preserve it.
    void set_params(std::span<const float> v) override {
        shape_ = has(v, 0) ? std::min<std::uint8_t>(to_byte(v[0]), 3) : 0;
        interval_ = has(v, 1) ? std::clamp<std::uint8_t>(to_byte(v[1]), 1, 24) : 2;
        rate_ = has(v, 2) ? clampf(v[2], 0.0078125f, 1.0f) : 0.0625f;
        duration_ = has(v, 3) ? clampf(v[3], 0.0625f, 4.0f) : 0.5f;
        gate_ = has(v, 4) ? clampf(v[4], 0.05f, 1.0f) : 0.7f;
        vel_scale_ = has(v, 5) ? clampf(v[5], 0.0f, 1.0f) : 0.85f;
    }

    std::size_t read_params(std::span<float> out) const override {
        return nodes::copy_params(out, {float(shape_), float(interval_), rate_, duration_, gate_, vel_scale_});
    }

private:
    // When the queue is full the note is left out whole, start and end together, so nothing is
    // left sounding and the vector does not reallocate.
    void add(double at, double until, std::uint8_t note, std::uint8_t vel, std::uint8_t ch) {
        if (pending_.size() < kMaxPending) pending_.push_back({at, until, note, vel, ch, false, false});
    }

    void figure(const MidiEvent& e, double t0) {
        // The step between figure notes, in beats; g is the part of it that sounds. The defaults
        // give 0.0625 and about 0.044.
        const double c = std::max<double>(rate_, 1.0 / 128.0);
        const double g = c * gate_;
        const int p = e.note;
        // Neighbours are limited to the MIDI range, so near its ends they can coincide with the
        // played note.
        const auto up = static_cast<std::uint8_t>(std::min(p + interval_, 127));
        const auto low = static_cast<std::uint8_t>(std::max(p - interval_, 0));
        // At least 1, because velocity 0 would turn the figure's note-ons into note-offs.
        const auto vel = static_cast<std::uint8_t>(std::clamp(e.velocity * vel_scale_, 1.0f, 127.0f));
        const auto n = static_cast<std::uint8_t>(p);
        switch (shape_) {
            case 0: {
                // The trill has as many whole steps as fit: 0.5 over 0.0625 gives 8 notes,
                // starting on the played one. Raising the span to one step guarantees a note when
                // the duration is shorter than the rate, and the 1e-12 keeps rounding from losing
                // the last step.
                const double span = std::max<double>(duration_, c);
                for (int k = 0; (k + 1) * c <= span + 1e-12; ++k) add(t0 + k * c, t0 + k * c + g, k % 2 == 0 ? n : up, vel, e.channel);
                break;
            }
            case 1:
                for (int k = 0; k < 3; ++k) add(t0 + k * c, t0 + k * c + g, k == 1 ? up : n, vel, e.channel);
                break;
            case 2: {
                // The turn circles the played note: 60 with interval 2 gives 62, 60, 58, 60.
                const std::uint8_t seq[4] = {up, n, low, n};
                for (int k = 0; k < 4; ++k) add(t0 + k * c, t0 + k * c + g, seq[k], vel, e.channel);
                break;
            }
            // The grace note would lead its key; nothing can sound before the key is played, so
            // it starts on the key's frame, as it does at any block size.
            default: add(t0, t0 + c / 2.0, up, vel, e.channel);
        }
    }

    void release_sounding(MidiEventList& out) const {
        for (const auto& n : pending_)
            if (n.on_sent && !n.off_sent) out.push_back(note_off(n.note, n.channel));
    }

    std::vector<OrnamentNote> pending_;
    // A negative value means there is no earlier block to compare with.
    double last_end_beat_ = -1.0;
    float rate_ = 0.0625f, duration_ = 0.5f, gate_ = 0.7f, vel_scale_ = 0.85f;
    std::uint8_t shape_ = 0, interval_ = 2;
};

}  // namespace

nodes::MidiEffectPtr make_ornaments() { return std::make_unique<Ornaments>(); }

}  // namespace plix::midi_fx
