#include "midi_file/midi_writer.hpp"

#include "base/atomic_file.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace plix::midi_file {

namespace {

// The largest delta time a variable-length quantity of four bytes holds.
constexpr std::uint32_t kMaxDelta = 0x0FFFFFFF;
// The latest time the file holds.
constexpr std::uint32_t kLastTick = 4294967295u;

struct Event {
    std::uint32_t tick;
    bool on;
    std::uint8_t key, velocity;
};

std::uint32_t to_tick(double beats) {
    const double t = beats * export_ticks_per_quarter;
    if (!(t > 0)) return 0;
    if (t >= static_cast<double>(kLastTick)) return kLastTick;
    // To the nearest tick: a time such as 1/3 beat is 319.99999... ticks in binary and must not
    // lose a tick on the way out.
    return static_cast<std::uint32_t>(std::llround(t));
}

void put_vlq(std::vector<std::uint8_t>& out, std::uint32_t v) {
    std::uint8_t buf[4];
    int n = 0;
    buf[n++] = v & 0x7F;
    while ((v >>= 7) && n < 4) buf[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
    while (n > 0) out.push_back(buf[--n]);
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

}  // namespace

Result<std::vector<std::uint8_t>> write_smf(std::span<const model::Note> notes) {
    std::vector<Event> events;
    events.reserve(notes.size() * 2);
    for (const model::Note& n : notes) {
        if (!std::isfinite(n.start) || !std::isfinite(n.duration)) return fail("a note's time is not a finite number");
        const auto key = static_cast<std::uint8_t>(n.key & 0x7F);
        // Velocity 0 (or the low bits of 128) would be a note-off: the note is kept at 1..127.
        const auto velocity = std::clamp<std::uint8_t>(n.velocity, 1, 127);
        // A note that starts and ends on one tick is one tick long: its note-off would otherwise
        // be written before its note-on and the note be lost on the way back in.
        const std::uint32_t start = std::min(to_tick(n.start), kLastTick - 1);
        const std::uint32_t end = std::max(to_tick(n.start + n.duration), start + 1);
        events.push_back({start, true, key, velocity});
        events.push_back({end, false, key, 0});
    }
    // Note-offs first at one tick; otherwise the order of the clip.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        return !a.on && b.on;
    });
    std::vector<std::uint8_t> track;
    track.reserve(events.size() * 5 + 4);
    std::uint32_t last = 0;
    for (const Event& e : events) {
        std::uint32_t delta = e.tick - last;
        while (delta > kMaxDelta) {
            put_vlq(track, kMaxDelta);
            track.insert(track.end(), {0xFF, 0x01, 0x00});  // an empty text event carries the time
            delta -= kMaxDelta;
        }
        put_vlq(track, delta);
        track.insert(track.end(), {static_cast<std::uint8_t>(e.on ? 0x90 : 0x80), e.key, e.velocity});
        last = e.tick;
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});

    std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1,
                                     static_cast<std::uint8_t>(export_ticks_per_quarter >> 8),
                                     static_cast<std::uint8_t>(export_ticks_per_quarter & 0xFF),
                                     'M', 'T', 'r', 'k'};
    put_be32(out, static_cast<std::uint32_t>(track.size()));
    out.insert(out.end(), track.begin(), track.end());
    return out;
}

Status export_midi_file(const std::filesystem::path& path, std::span<const model::Note> notes, std::string* cause) {
    auto bytes = write_smf(notes);
    if (!bytes) {
        if (cause) *cause = bytes.error();
        return fail(save_error_text);
    }
    const std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    auto written = write_file_atomically(path, view);
    if (!written) {
        if (cause) *cause = written.error();
        return fail(save_error_text);
    }
    return {};
}

}  // namespace plix::midi_file
