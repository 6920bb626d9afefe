// Re-times note-offs while the transport runs: fixed, relative or clamped lengths, or legato.
#include "midi_fx/common.hpp"
#include "midi_fx/effects.hpp"

namespace plix::midi_fx {

namespace {

// During playback a note-on goes out at once and its start beat is kept in open_. The matching
// note-off is held back: process works out a new end from the start beat, puts it in pending_, and
// sends it in the block where it falls due. Mode 3 uses neither list, but keeps one legato note
// that sounds until the next note-on replaces it. With the transport stopped, input passes
// unchanged. Flush and reset send the note-offs still owed by pending_ and the legato note.
constexpr double kShortest = 1.0 / 192.0;

// The end of a note whose key is already up, in absolute beats so that it can wait over several
// blocks.
struct PendingOff {
    double beat;
    std::uint8_t note, channel;
};
// A key still held; its start beat is needed to measure the played length at release.
struct OpenNote {
    double start_beat;
    std::uint8_t note, channel;
};

class NoteLength final : public MidiEffect {
public:
    NoteLength() {
        pending_.reserve(16);
        open_.reserve(16);
    }

    void process(std::span<const MidiEvent> input, MidiEventList& out, const TransportInfo& tr, std::uint32_t frames,
                 float sample_rate) override {
        if (!tr.playing) {
            out.insert(out.end(), input.begin(), input.end());
            return;
        }
        const double spb = sample_rate * 60.0 / tr.bpm;
        const double start = tr.beat;
        const std::size_t first = out.size();
        // Every end is scheduled, and sent below in the block its frame falls in. An end that lies
        // before its note-off (a note held past its length) falls on the note-off's own frame, not
        // on the start of the block the note-off came in, which would move with the block size.
        const auto end_note = [&](double beat, const MidiEvent& released, double released_beat) {
            // A note started at beat 1 with length 0.25 and released at beat 2 ends at 2, not
            // 1.25. A length can therefore extend a note past its release but not cut it while the
            // key is down.
            if (pending_.size() < pending_.capacity())
                pending_.push_back({std::max(beat, released_beat), released.note, released.channel});
            else
                out.push_back(note_off(released.note, released.channel, released.offset));  // no room: now rather than never
        };
        for (const auto& e : input) {
            const double b = start + e.offset / spb;
            if (e.velocity > 0) {
                if (mode_ == 3) {
                    // The old note's end is appended ahead of the new start at the same offset, so
                    // that a repeated pitch is not ended just as it begins.
                    if (legato_active_) out.push_back(note_off(legato_note_, legato_channel_, e.offset));
                    legato_active_ = true;
                    legato_note_ = e.note;
                    legato_channel_ = e.channel;
                    out.push_back(e);
                    continue;
                }
                out.push_back(e);
                // With open_ full the note still sounds, but is not tracked; its note-off then
                // finds no entry and keeps its played timing.
                if (open_.size() < open_.capacity()) open_.push_back({b, e.note, e.channel});
                continue;
            }
            // Key releases are swallowed in legato mode, where the next note-on or a flush ends
            // the note.
            if (mode_ == 3) continue;
            std::size_t i = 0;
            while (i < open_.size() && !(open_[i].note == e.note && open_[i].channel == e.channel)) ++i;
            // Also taken by a key that was pressed before the transport started, whose start beat
            // was not recorded.
            if (i == open_.size()) {
                out.push_back(e);
                continue;
            }
            // Entries stand in order of arrival and the search stops at the first match, so when a
            // key was struck twice the earlier start is paired first.
            const double st = open_[i].start_beat;
            open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(i));
            // The playhead may have jumped back while the key was held, which would make the
            // difference negative.
            const double played = std::max(b - st, 0.0);
            // For a note held 0.5 beat, mode 0 gives fixed_, mode 1 at scale 0.5 gives 0.25, and
            // mode 2 with limits 0.125 and 2 leaves 0.5.
            double length = fixed_;
            if (mode_ == 1) length = std::max(played * scale_, kShortest);
            else if (mode_ == 2) length = std::clamp<double>(played, min_, std::max(min_, max_));
            if (humanize_ > 0.0f) length += humanize_ * (2.0 * rng_.uniform_f32() - 1.0);
            // The 1/192 beat minimum keeps the end after the start even when the humanize shift is
            // larger than the length.
            end_note(st + std::max(length, kShortest), e, b);
        }
        const double last = static_cast<double>(frames);
        // This runs after the input loop so that ends just scheduled can go out in the same block.
        // The index moves on only past kept entries, as erasing shifts the next one into place.
        for (std::size_t i = 0; i < pending_.size();) {
            const auto& p = pending_[i];
            const double f = frame_from_start(p.beat, start, spb);
            if (f >= last) {
                ++i;
                continue;
            }
            // One whose time the playhead jumped past is sent at once rather than left hanging.
            out.push_back(note_off(p.note, p.channel, static_cast<std::uint32_t>(std::max(f, 0.0))));
            pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        sort_from(out, first);
    }

    // Held notes in open_ get no note-off here, as their keys are still down; they are just
    // forgotten.
    void flush_into(MidiEventList& out) override {
        for (const auto& p : pending_) out.push_back(note_off(p.note, p.channel));
        pending_.clear();
        if (legato_active_) out.push_back(note_off(legato_note_, legato_channel_));
        legato_active_ = false;
        open_.clear();
    }
    void reset_into(MidiEventList& out) override { flush_into(out); }

    void set_params(std::span<const float> v) override {
        if (has(v, 0)) {
            const std::uint8_t m = to_byte(v[0]);
            mode_ = m >= 4 ? 0 : m;
        }
        if (has(v, 1)) fixed_ = clampf(v[1], 0.0625f, 8.0f);
        if (has(v, 2)) scale_ = clampf(v[2], 0.05f, 4.0f);
        if (has(v, 3)) min_ = clampf(v[3], 0.0625f, 8.0f);
        // max_ stays at least 0.0625 above min_ when it is given. Raising min_ alone can pass it,
        // hence the std::max in process, since std::clamp needs ordered limits.
        if (has(v, 4)) max_ = std::max(clampf(v[4], 0.0625f, 32.0f), min_ + 0.0625f);
        if (has(v, 5)) humanize_ = clampf(v[5], 0.0f, 0.5f);
    }

    std::size_t read_params(std::span<float> out) const override { return nodes::copy_params(out, {float(mode_), fixed_, scale_, min_, max_, humanize_}); }

    void seed_random(std::uint64_t seed) override { rng_.seed(seed); }
    void restart_random() override { rng_.restart(); }

private:
    EffectRng rng_;
    bool legato_active_ = false;
    std::uint8_t legato_note_ = 0, legato_channel_ = 0;
    std::vector<PendingOff> pending_;
    std::vector<OpenNote> open_;
    float fixed_ = 0.25f, scale_ = 1.0f, min_ = 0.125f, max_ = 2.0f, humanize_ = 0.0f;
    std::uint8_t mode_ = 0;
};

}  // namespace

nodes::MidiEffectPtr make_note_length() { return std::make_unique<NoteLength>(); }

}  // namespace plix::midi_fx
