#include "midi_file/midi_file.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace plix::midi_file {

namespace {

class Bytes {
public:
    explicit Bytes(std::span<const std::uint8_t> b) : b_(b) {}
    std::size_t left() const { return b_.size() - pos_; }
    bool u8(std::uint8_t& out) {
        if (left() < 1) return false;
        out = b_[pos_++];
        return true;
    }
    bool be16(std::uint16_t& out) {
        if (left() < 2) return false;
        out = static_cast<std::uint16_t>((b_[pos_] << 8) | b_[pos_ + 1]);
        pos_ += 2;
        return true;
    }
    bool be32(std::uint32_t& out) {
        if (left() < 4) return false;
        out = (std::uint32_t{b_[pos_]} << 24) | (std::uint32_t{b_[pos_ + 1]} << 16) | (std::uint32_t{b_[pos_ + 2]} << 8) |
              b_[pos_ + 3];
        pos_ += 4;
        return true;
    }
    bool le32(std::uint32_t& out) {
        if (left() < 4) return false;
        out = (std::uint32_t{b_[pos_ + 3]} << 24) | (std::uint32_t{b_[pos_ + 2]} << 16) |
              (std::uint32_t{b_[pos_ + 1]} << 8) | b_[pos_];
        pos_ += 4;
        return true;
    }
    bool tag(std::array<char, 4>& out) {
        if (left() < 4) return false;
        for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(b_[pos_ + i]);
        pos_ += 4;
        return true;
    }
    // A variable-length quantity of at most four bytes (28 bits).
    bool vlq(std::uint32_t& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint8_t c;
            if (!u8(c)) return false;
            out = (out << 7) | (c & 0x7F);
            if (!(c & 0x80)) return true;
        }
        return false;
    }
    bool skip(std::size_t n) {
        if (left() < n) return false;
        pos_ += n;
        return true;
    }
    std::span<const std::uint8_t> take(std::size_t n) {
        auto s = b_.subspan(pos_, n);
        pos_ += n;
        return s;
    }

private:
    std::span<const std::uint8_t> b_;
    std::size_t pos_ = 0;
};

bool is_tag(const std::array<char, 4>& t, const char* want) {
    return t[0] == want[0] && t[1] == want[1] && t[2] == want[2] && t[3] == want[3];
}

// Data bytes of a channel message by its kind (high nibble).
int data_bytes(std::uint8_t status) {
    const std::uint8_t kind = status & 0xF0;
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

Result<std::vector<SmfEvent>> read_track(std::span<const std::uint8_t> chunk) {
    Bytes r(chunk);
    std::vector<SmfEvent> events;
    std::uint8_t running = 0;
    while (r.left() > 0) {
        SmfEvent e;
        if (!r.vlq(e.delta)) return fail("truncated delta time");
        std::uint8_t b;
        if (!r.u8(b)) return fail("truncated event");
        if (b == 0xFF) {
            e.kind = SmfEvent::Kind::Meta;
            std::uint32_t len;
            if (!r.u8(e.meta_type) || !r.vlq(len) || !r.skip(len)) return fail("truncated meta event");
            events.push_back(e);
            if (e.meta_type == 0x2F) break;  // end of track: anything after it is not events
            continue;
        }
        if (b == 0xF0 || b == 0xF7) {
            e.kind = SmfEvent::Kind::SysEx;
            std::uint32_t len;
            if (!r.vlq(len) || !r.skip(len)) return fail("truncated system exclusive event");
            running = 0;
            events.push_back(e);
            continue;
        }
        if (b >= 0xF1) return fail("unexpected system message in a track");
        std::uint8_t first;
        if (b & 0x80) {
            running = b;
            if (!r.u8(first)) return fail("truncated channel message");
        } else {
            if (running == 0) return fail("data byte without a status");
            first = b;
        }
        e.status = running;
        e.data1 = first & 0x7F;
        if (data_bytes(running) == 2) {
            std::uint8_t second;
            if (!r.u8(second)) return fail("truncated channel message");
            e.data2 = second & 0x7F;
        }
        events.push_back(e);
    }
    return events;
}

Result<SmfFile> read_plain(std::span<const std::uint8_t> bytes) {
    Bytes r(bytes);
    std::array<char, 4> tag;
    std::uint32_t len;
    if (!r.tag(tag) || !is_tag(tag, "MThd")) return fail("not a Standard MIDI File");
    if (!r.be32(len) || len < 6 || r.left() < len) return fail("truncated header");
    SmfFile f;
    std::uint16_t ntracks, division;
    if (!r.be16(f.format) || !r.be16(ntracks) || !r.be16(division) || !r.skip(len - 6)) return fail("truncated header");
    if (f.format > 2) return fail("unknown file format");
    if (division & 0x8000) {
        f.smpte = true;
    } else {
        if (division == 0) return fail("division of 0 ticks per quarter note");
        f.ticks_per_quarter = division;
    }
    // Chunks of other kinds are skipped; a track count the file does not hold is an error.
    while (f.tracks.size() < ntracks) {
        if (!r.tag(tag) || !r.be32(len)) return fail("truncated file: fewer tracks than the header names");
        if (len > r.left()) return fail("chunk length past the end of the file");
        auto chunk = r.take(len);
        if (!is_tag(tag, "MTrk")) continue;
        auto track = read_track(chunk);
        if (!track) return std::move(track).take_error();
        f.tracks.push_back(std::move(track.value()));
    }
    return f;
}

}  // namespace

Result<SmfFile> read_smf(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > max_file_bytes) return fail("file larger than 16 MiB");
    Bytes r(bytes);
    std::array<char, 4> tag;
    if (!r.tag(tag)) return fail("file too short");
    if (!is_tag(tag, "RIFF")) return read_plain(bytes);
    // RIFF RMID: the Standard MIDI File is the "data" chunk of the "RMID" form.
    std::uint32_t riff_len;
    if (!r.le32(riff_len) || !r.tag(tag) || !is_tag(tag, "RMID")) return fail("RIFF file that is not RMID");
    while (r.left() >= 8) {
        std::uint32_t len;
        r.tag(tag);
        r.le32(len);
        if (len > r.left()) return fail("RIFF chunk length past the end of the file");
        auto chunk = r.take(len);
        if (is_tag(tag, "data")) return read_plain(chunk);
        if ((len & 1) && r.left() > 0) r.skip(1);  // RIFF chunks are padded to even sizes
    }
    return fail("RMID file without a data chunk");
}

Result<std::vector<model::Note>> parse_midi_file(std::span<const std::uint8_t> bytes, std::string* cause) {
    auto file = read_smf(bytes);
    if (!file) {
        if (cause) *cause = file.error();
        return fail(parse_error_text);
    }
    if (file->smpte) return fail(timing_error_text);
    const double ppq = file->ticks_per_quarter;
    // Every track's events with their absolute ticks, merged in time order (a stable order keeps
    // each track's own order and puts earlier tracks first at equal ticks). A type-1 file keeps its
    // tempo in the first track and its notes in the others: the first alone would import nothing.
    struct Timed {
        std::uint64_t tick;
        std::uint32_t track;
        std::uint8_t status, key, velocity;
    };
    std::vector<Timed> timed;
    for (std::uint32_t t = 0; t < file->tracks.size(); ++t) {
        std::uint64_t tick = 0;
        for (const SmfEvent& e : file->tracks[t]) {
            tick += e.delta;
            if (e.kind != SmfEvent::Kind::Channel) continue;
            const std::uint8_t kind = e.status & 0xF0;
            if (kind != 0x80 && kind != 0x90) continue;
            timed.push_back({tick, t, kind, e.data1, e.data2});
        }
    }
    std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.tick < b.tick; });
    // Open notes by track and key; the channel is not part of a note's identity.
    struct Open {
        std::uint64_t tick;
        std::uint8_t velocity;
    };
    std::vector<std::array<std::optional<Open>, 128>> open(file->tracks.size());
    std::vector<model::Note> notes;
    for (const Timed& e : timed) {
        auto& slot = open[e.track][e.key];
        if (e.status == 0x90 && e.velocity > 0) {
            slot = Open{e.tick, e.velocity};
            continue;
        }
        if (!slot) continue;
        model::Note n = model::Note::make_default();
        n.start = static_cast<double>(slot->tick) / ppq;
        n.duration = static_cast<double>(e.tick - slot->tick) / ppq;
        n.key = e.key;
        // As played: a fixed velocity would lose the file's dynamics, and a clip written out and
        // read back its own.
        n.velocity = slot->velocity;
        // A note-on of velocity 0 is a note-off without a release velocity: the default one.
        n.release_velocity = e.status == 0x80 ? e.velocity : 64;
        notes.push_back(n);
        slot.reset();
    }
    return notes;
}

}  // namespace plix::midi_file
