// Turns every note-on into a chord, optionally strummed; the note-off releases the whole chord.
#include "midi_fx/common.hpp"
#include "midi_fx/effects.hpp"

#include <array>

namespace plix::midi_fx {

namespace {

constexpr std::size_t kMaxVoices = 6;
// Chords remembered at once. The reserve in the constructor turns this into the capacity that
// process checks, so records_ does not reallocate.
constexpr std::size_t kMaxRecords = 16;

struct Shape {
    std::uint8_t count;
    std::array<std::int8_t, 4> intervals;
};

// Semitones above the root, of which the first `count` are valid. Entry 0 is empty because preset
// 0 uses voices_ instead.
constexpr std::array<Shape, 20> kPresets{{
    {0, {}},           {2, {4, 7}},      {2, {3, 7}},      {2, {3, 6}},      {2, {4, 8}},
    {2, {2, 7}},       {2, {5, 7}},      {3, {4, 7, 11}},  {3, {3, 7, 10}},  {3, {4, 7, 10}},
    {3, {4, 7, 14}},   {2, {7, 12}},     {3, {3, 6, 9}},   {3, {3, 6, 10}},  {3, {3, 7, 11}},
    {4, {4, 7, 11, 14}}, {4, {3, 7, 10, 14}}, {4, {4, 7, 10, 14}}, {3, {4, 7, 9}}, {3, {3, 7, 9}},
}};

// One held key and the chord it started. The notes are stored as they were made, so later changes
// of preset or transposition cannot alter what the note-off releases. The extra place beyond
// kMaxVoices is the root's.
struct ChordRecord {
    MidiEvent input;
    std::array<MidiEvent, kMaxVoices + 1> notes;
    // Frame of each note from the start of the block being played; a strum can put it blocks ahead.
    std::array<std::int64_t, kMaxVoices + 1> due{};
    // Tells notes already started, which need a note-off, from those still waiting for their
    // frame.
    std::array<bool, kMaxVoices + 1> sent{};
    std::uint8_t count = 0;
};

class Chord final : public MidiEffect {
public:
    Chord() { records_.reserve(kMaxRecords); }

    // A strummed note is sent in the block its frame falls in, however many blocks after its key
    // that is, so a strum sounds the same at every block size; a chord let go before its last notes
    // are due leaves them out rather than starting them after their note-off.
    void process(std::span<const MidiEvent> input, MidiEventList& out, const TransportInfo&, std::uint32_t frames,
                 float sample_rate) override {
        // `out` may already hold events; only those added from here on are sorted.
        const std::size_t first = out.size();
        std::array<int, kMaxVoices> ivs{};
        std::size_t n_iv = 0;
        if (preset_ == 0) {
            // A voice of 0 is unused, as it would only double the root.
            for (auto v : voices_)
                if (v != 0) ivs[n_iv++] = v;
        } else {
            for (std::size_t i = 0; i < kPresets[preset_].count; ++i) ivs[n_iv++] = kPresets[preset_].intervals[i];
        }
        // Frames between neighbouring notes, as strum_ is in seconds: 0.0625 at 48000 Hz gives
        // 3000.
        const std::uint32_t strum_samples = static_cast<std::uint32_t>(sample_rate * strum_);

        for (const auto& e : input) {
            if (e.velocity > 0) {
                const int root = std::clamp(e.note + transpose_, 0, 127);
                ChordRecord rec;
                rec.input = e;
                // Adds a note to the record without sending it. `pos` is its place in the strum: a
                // key at frame 100 with 3000 frames between notes puts position 2 at 6100.
                auto add = [&](int note, int vel, std::uint32_t pos) {
                    rec.notes[rec.count] = MidiEvent{static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(vel),
                                                     e.channel, 0, e.detune};
                    rec.due[rec.count] = static_cast<std::int64_t>(e.offset) + std::int64_t{pos} * strum_samples;
                    rec.sent[rec.count] = false;
                    ++rec.count;
                };
                // Upward, the root sounds first and the voices follow in their listed order. A
                // voice outside 0 to 127 is left out but keeps its position, so the strum has a
                // gap there.
                if (!strum_down_) {
                    add(root, e.velocity, 0);
                    for (std::size_t j = 0; j < n_iv; ++j) {
                        const int note = root + ivs[j];
                        if (note >= 0 && note <= 127) add(note, added_velocity(e.velocity), static_cast<std::uint32_t>(j + 1));
                    }
                } else {
                    std::array<int, kMaxVoices> kept{};
                    std::size_t n_kept = 0;
                    // Downward, out-of-range voices go before positions are given, so no gap is
                    // left. The rest play from the highest interval down, with the root last: 60
                    // with 4, 7, 11 gives 71, 67, 64, 60.
                    for (std::size_t j = 0; j < n_iv; ++j)
                        if (root + ivs[j] >= 0 && root + ivs[j] <= 127) kept[n_kept++] = ivs[j];
                    std::sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(n_kept), std::greater<int>());
                    for (std::size_t j = 0; j < n_kept; ++j)
                        add(root + kept[j], added_velocity(e.velocity), static_cast<std::uint32_t>(j));
                    add(root, e.velocity, static_cast<std::uint32_t>(n_kept));
                }
                if (records_.size() < records_.capacity()) {
                    records_.push_back(rec);
                } else {
                    // No room to remember a seventeenth chord sounding at once: its key passes on
                    // alone, so its own note-off ends it; a chord nothing remembers would hang.
                    out.push_back(e);
                }
            } else {
                bool found = false;
                for (std::size_t i = 0; i < records_.size(); ++i) {
                    auto& r = records_[i];
                    // Matched on the key as it came in, not on the transposed root. The oldest
                    // matching record is taken and the loop ends, so a key struck twice needs two
                    // note-offs.
                    if (r.input.note != e.note || r.input.channel != e.channel) continue;
                    for (std::size_t k = 0; k < r.count; ++k) {
                        // With notes due at 0, 3000 and 6000 and a note-off at 4000, the last one
                        // is dropped.
                        if (!r.sent[k] && r.due[k] >= static_cast<std::int64_t>(e.offset)) continue;
                        // Due before the note-off in this same block, but the sending loop below
                        // has not run yet. It has to start here, or its note-off would come
                        // without a note-on.
                        if (!r.sent[k]) send(out, r.notes[k], r.due[k]);
                        out.push_back(note_off(r.notes[k].note, r.notes[k].channel, e.offset));
                    }
                    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(i));
                    found = true;
                    break;
                }
                // Passes on the note-off of a key that has no record, such as one that found no
                // room or whose record a flush removed.
                if (!found) out.push_back(e);
            }
        }
        // Runs after all the input, so chords begun in this block are covered too. A note due at
        // frame `frames` or later waits for a later block.
        for (auto& r : records_)
            for (std::size_t k = 0; k < r.count; ++k) {
                if (!r.sent[k] && r.due[k] < static_cast<std::int64_t>(frames)) {
                    send(out, r.notes[k], r.due[k]);
                    r.sent[k] = true;
                }
                // Makes the frame relative to the next block: 6100 becomes 5588 after a block of
                // 512.
                r.due[k] -= frames;
            }
        // Notes were added chord by chord, so their offsets can be out of order. Equal offsets
        // keep the order in which they were added.
        sort_from(out, first);
    }

    // Releases only what has started; strummed notes still waiting are forgotten with their
    // records and do not sound later.
    void flush_into(MidiEventList& out) override {
        for (const auto& r : records_)
            for (std::size_t k = 0; k < r.count; ++k)
                if (r.sent[k]) out.push_back(note_off(r.notes[k].note, r.notes[k].channel));
        records_.clear();
    }
    void reset_into(MidiEventList& out) override { flush_into(out); }

    // Missing values leave their settings as they are. The order matters: a changed preset first
    // fills voices_ with its own intervals, then values 1 to 6, where present, overwrite them.
    void set_params(std::span<const float> v) override {
        if (has(v, 0)) {
            std::uint8_t p = to_byte(v[0]);
            // Anything outside 1 to 19 selects the free voices, which also keeps the index within
            // kPresets.
            if (p < 1 || p > 19) p = 0;
            if (p != preset_) {
                preset_ = p;
                if (p != 0) {
                    voices_.fill(0);
                    for (std::size_t i = 0; i < kPresets[p].count; ++i) voices_[i] = kPresets[p].intervals[i];
                }
            }
        }
        for (std::size_t i = 0; i < kMaxVoices; ++i)
            if (has(v, 1 + i)) voices_[i] = to_signed(v[1 + i], 128);
        if (has(v, 7)) vel_scale_ = clampf(v[7], 0.0f, 1.0f);
        if (has(v, 8)) strum_ = clampf(v[8], 0.0f, 0.1f);
        if (has(v, 9)) transpose_ = to_signed(v[9], 24);
        if (has(v, 10)) strum_down_ = to_byte(v[10]) == 1;
        if (has(v, 11)) vel_spread_ = clampf(v[11], 0.0f, 1.0f);
    }

    // Counts all 12 values even when `out` is shorter, so the caller learns the full length.
    std::size_t read_params(std::span<float> out) const override {
        std::size_t n = 0;
        const auto put = [&](float v) {
            if (n < out.size()) out[n] = v;
            ++n;
        };
        put(preset_);
        for (auto x : voices_) put(x);
        put(vel_scale_);
        put(strum_);
        put(transpose_);
        put(strum_down_ ? 1.0f : 0.0f);
        put(vel_spread_);
        return n;
    }

    void seed_random(std::uint64_t seed) override { rng_.seed(seed); }
    void restart_random() override { rng_.restart(); }

private:
    static void send(MidiEventList& out, MidiEvent note, std::int64_t due) {
        // The offset is unsigned, so a negative frame would wrap round to a huge one.
        note.offset = static_cast<std::uint32_t>(std::max<std::int64_t>(due, 0));
        out.push_back(note);
    }

    // Velocity of a chord note other than the root, which keeps the key's own. Without a spread it
    // returns before drawing, so the random stream does not move. Velocity 100 with scale 0.75 and
    // spread 0.4 gives 75 plus or minus 6. The lower limit of 1 matters because process treats
    // velocity 0 as a note-off.
    int added_velocity(int v) {
        const int base = static_cast<int>(std::round(v * vel_scale_));
        if (vel_spread_ <= 0.0f) return std::clamp(base, 1, 127);
        const int l = static_cast<int>(std::round(vel_spread_ * 15.0f));
        return std::clamp(static_cast<int>(rng_.uniform_int(base - l, base + l)), 1, 127);
    }

    EffectRng rng_;
    std::vector<ChordRecord> records_;
    float vel_scale_ = 1.0f, strum_ = 0.0f, vel_spread_ = 0.0f;
    // The intervals of preset 1, which is the initial preset_.
    std::array<std::int8_t, kMaxVoices> voices_{4, 7, 0, 0, 0, 0};
    bool strum_down_ = false;
    std::uint8_t preset_ = 1;
    std::int8_t transpose_ = 0;
};

}  // namespace

nodes::MidiEffectPtr make_chord() { return std::make_unique<Chord>(); }

}  // namespace plix::midi_fx
