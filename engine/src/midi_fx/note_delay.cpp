// Repeats every note-on while the transport runs, each repeat quieter and optionally transposed.
#include "midi_fx/common.hpp"
#include "midi_fx/effects.hpp"

namespace plix::midi_fx {

namespace {

// Input events pass straight through, and during playback process also queues the echoes of each
// note-on in echoes_ as absolute beats. The rest of process turns whatever falls in the current
// block into events with frame offsets. A queued echo leaves the list once its note-on and
// note-off have both been sent. When the transport stops, or on a flush or reset, sounding echoes
// are released before the queue is cleared, since the queue is the record of what still sounds.
constexpr std::size_t kMaxEchoes = 256;

// Times are kept in beats, not frames, so an entry stays valid across blocks and tempo changes.
// off_sent cannot become true before on_sent, because the send loop skips an entry whose note-on
// is not yet due.
struct EchoNote {
    double on_beat, off_beat;
    std::uint8_t note, velocity, channel;
    bool on_sent, off_sent;
};

class NoteDelay final : public MidiEffect {
public:
    NoteDelay() { echoes_.reserve(kMaxEchoes); }

    void process(std::span<const MidiEvent> input, MidiEventList& out, const TransportInfo& tr, std::uint32_t frames,
                 float sample_rate) override {
        // This branch runs once, on the block where playback stops; later stopped blocks take the
        // plain pass-through below.
        if (was_playing_ && !tr.playing) {
            was_playing_ = false;
            release_sounding(out);
            echoes_.clear();
            out.insert(out.end(), input.begin(), input.end());
            return;
        }
        was_playing_ = tr.playing;
        if (!tr.playing) {
            out.insert(out.end(), input.begin(), input.end());
            return;
        }
        const std::size_t first = out.size();
        // Frames per beat: 48000 Hz at 120 bpm gives 24000. The lower bound of 1 bpm keeps a zero
        // tempo from dividing by zero.
        const double spb = sample_rate * 60.0 / std::max(tr.bpm, 1.0);
        const double start = tr.beat;
        for (const auto& in : input) {
            out.push_back(in);
            // An echo takes its length from gate_, so the key's release does not matter to it.
            if (in.velocity == 0) continue;
            // The floor is at least 1 because velocity 0 means note-off. The default 0.1 gives
            // 12.7, cut to 12.
            const int floor = std::max(1, static_cast<int>(std::clamp(vel_floor_ * 127.0f, 0.0f, 255.0f)));
            const double t0 = start + in.offset / spb;
            int v = in.velocity;
            int n = in.note;
            // Velocity and pitch build on the previous repeat: 100 at decay 0.7 gives 70, 49, 34,
            // and a step of 7 takes note 60 to 67, 74, 81.
            for (int k = 1; k <= repeats_; ++k) {
                v = static_cast<int>(std::clamp(std::round(v * static_cast<double>(vel_decay_)), 0.0, 255.0));
                if (v < floor) break;
                n = std::clamp(n + pitch_step_, 0, 127);
                // The list never grows on the audio thread; echoes beyond its room are not made.
                if (echoes_.size() == echoes_.capacity()) break;
                const double on_beat = t0 + static_cast<double>(delay_) * k;
                echoes_.push_back({on_beat, on_beat + static_cast<double>(delay_) * gate_, static_cast<std::uint8_t>(n),
                                   static_cast<std::uint8_t>(v), in.channel, false, false});
            }
        }
        // Echoes are sent after this block's own have been made, so one due in the block of its
        // note sounds there; which block an echo falls in is decided on its rounded frame, so one
        // on a block boundary lands on the same frame from either side of it.
        const auto frame_of = [&](double t) { return std::round((t - start) * spb); };
        const double last = static_cast<double>(frames);
        // Unsent echoes that the playhead has jumped past are dropped silently. This must precede
        // the loop, which casts the note-on frame to unsigned without a lower bound.
        std::erase_if(echoes_, [&](const EchoNote& e) { return !e.on_sent && frame_of(e.on_beat) < 0.0; });
        for (auto& e : echoes_) {
            if (!e.on_sent) {
                const double f = frame_of(e.on_beat);
                if (f >= last) continue;
                out.push_back(MidiEvent{e.note, e.velocity, e.channel, static_cast<std::uint32_t>(f), 0.0f});
                e.on_sent = true;
            }
            // A short echo can start and end in one block. An end already passed is sent at frame
            // 0, so the sounding note is still released.
            const double f = frame_of(e.off_beat);
            if (!e.off_sent && f < last) {
                out.push_back(note_off(e.note, e.channel, static_cast<std::uint32_t>(std::max(f, 0.0))));
                e.off_sent = true;
            }
        }
        std::erase_if(echoes_, [](const EchoNote& e) { return e.on_sent && e.off_sent; });
        sort_from(out, first);
    }

    // Clearing was_playing_ keeps the next stopped block from treating this as a fresh stop.
    void flush_into(MidiEventList& out) override {
        was_playing_ = false;
        release_sounding(out);
        echoes_.clear();
    }
    void reset_into(MidiEventList& out) override { flush_into(out); }

    void set_params(std::span<const float> v) override {
        if (has(v, 0)) delay_ = clampf(v[0], 0.0625f, 8.0f);
        if (has(v, 1)) {
            const std::uint8_t r = to_byte(v[1]);
            // Zero becomes one repeat, and the count is capped at 8.
            repeats_ = r == 0 ? 1 : std::min<std::uint8_t>(r, 8);
        }
        if (has(v, 2)) vel_decay_ = clampf(v[2], 0.0f, 1.0f);
        if (has(v, 3)) pitch_step_ = to_signed(v[3], 24);
        if (has(v, 4)) gate_ = clampf(v[4], 0.05f, 2.0f);
        if (has(v, 5)) vel_floor_ = clampf(v[5], 0.0f, 1.0f);
    }

    std::size_t read_params(std::span<float> out) const override {
        return nodes::copy_params(out, {delay_, float(repeats_), vel_decay_, float(pitch_step_), gate_, vel_floor_});
    }

private:
    void release_sounding(MidiEventList& out) const {
        for (const auto& e : echoes_)
            if (e.on_sent && !e.off_sent) out.push_back(note_off(e.note, e.channel));
    }

    std::vector<EchoNote> echoes_;
    float delay_ = 0.25f, vel_decay_ = 0.7f, gate_ = 0.8f, vel_floor_ = 0.1f;
    bool was_playing_ = false;
    std::uint8_t repeats_ = 3;
    std::int8_t pitch_step_ = 0;
};

}  // namespace

nodes::MidiEffectPtr make_note_delay() { return std::make_unique<NoteDelay>(); }

}  // namespace plix::midi_fx
