#include "commands/note_index.hpp"

#include "commands/note_clip_commands.hpp"

#include <algorithm>
#include <cmath>

namespace plix::commands {

namespace {

// Starts AddNote takes for one (with the same key).
bool near(double a, double b) { return model::same_note_start(a, b); }

std::uint16_t tag(const model::Note& n) { return static_cast<std::uint16_t>(n.key + 1); }

}  // namespace

NoteIndex::NoteIndex(std::size_t slots) : slots_(slots), mask_(slots - 1), table_(slots) {}

// Buckets two tolerances wide: the starts a note meets, less than one tolerance either side of
// its own, lie in at most two neighbouring buckets.
constexpr double bucket_width = 2 * note_match_tolerance;

std::int64_t NoteIndex::bucket(double start) {
    const double q = std::floor(start / bucket_width);
    return static_cast<std::int64_t>(std::clamp(q, -9e15, 9e15));
}

std::size_t NoteIndex::home(std::uint16_t key, std::int64_t b) const {
    std::uint64_t h = static_cast<std::uint64_t>(b) * 0x9E3779B97F4A7C15ull ^ (static_cast<std::uint64_t>(key) << 56);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<std::size_t>(h) & mask_;
}

bool NoteIndex::describes(const model::Clip& clip, std::uint64_t edits) const {
    return clip_ == &clip && data_ == clip.notes.data() && size_ == clip.notes.size() && edits_ == edits;
}

void NoteIndex::forget() {
    if (count_) std::fill(table_.begin(), table_.end(), Slot{});
    count_ = 0;
    clip_ = nullptr;
    data_ = nullptr;
    size_ = 0;
}

bool NoteIndex::fill(const model::Clip& clip) {
    forget();
    if (clip.notes.size() > room()) return false;
    for (const auto& n : clip.notes)
        if (!add(n)) return false;
    return true;
}

void NoteIndex::settle(const model::Clip& clip, std::uint64_t edits) {
    clip_ = &clip;
    data_ = clip.notes.data();
    size_ = clip.notes.size();
    edits_ = edits;
}

bool NoteIndex::meets(const model::Note& note) const {
    if (!std::isfinite(note.start)) return false;
    const std::uint16_t key = tag(note);
    const std::int64_t first = bucket(note.start - note_match_tolerance);
    const std::int64_t last = bucket(note.start + note_match_tolerance);
    for (std::int64_t b = first; b <= last; ++b)
        for (std::size_t i = home(key, b); table_[i].key; i = (i + 1) & mask_)
            if (table_[i].key == key && near(table_[i].start, note.start)) return true;
    return false;
}

bool NoteIndex::add(const model::Note& note) {
    // A start that is not finite meets no note: it needs no entry.
    if (!std::isfinite(note.start)) return true;
    if (count_ >= room()) {
        forget();
        return false;
    }
    const std::uint16_t key = tag(note);
    std::size_t i = home(key, bucket(note.start));
    while (table_[i].key) i = (i + 1) & mask_;
    table_[i] = Slot{note.start, key};
    ++count_;
    return true;
}

void NoteIndex::remove(const model::Note& note) {
    if (!std::isfinite(note.start)) return;
    const std::uint16_t key = tag(note);
    std::size_t i = home(key, bucket(note.start));
    for (; table_[i].key; i = (i + 1) & mask_)
        if (table_[i].key == key && table_[i].start == note.start) break;
    if (!table_[i].key) return;
    table_[i] = Slot{};
    --count_;
    // Entries after the hole that could not sit at their home for it move back into it, so that
    // every entry stays reachable from its home without passing an empty slot.
    for (std::size_t j = (i + 1) & mask_; table_[j].key; j = (j + 1) & mask_) {
        const std::size_t k = home(table_[j].key, bucket(table_[j].start));
        const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
        if (stays) continue;
        table_[i] = table_[j];
        table_[j] = Slot{};
        i = j;
    }
}

}  // namespace plix::commands
