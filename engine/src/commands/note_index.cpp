#include "commands/note_index.hpp"

#include "commands/note_clip_commands.hpp"

#include <algorithm>
#include <cmath>

namespace plix::commands {

namespace {

// As AddNote matches: the same key, starts within the tolerance.
bool same_note(std::uint8_t key_a, double start_a, std::uint8_t key_b, double start_b) {
    return key_a == key_b && std::fabs(start_a - start_b) < note_match_tolerance - 1e-9;
}

}  // namespace

NoteIndex::NoteIndex(std::size_t slots)
    : slots_(slots), mask_(slots - 1), keys_(slots, std::uint16_t{0}), starts_(slots, 0.0) {}

// Starts less than one tolerance apart fall in the same bucket or in neighbouring ones.
std::int64_t NoteIndex::bucket(double start) {
    const double q = std::floor(start / note_match_tolerance);
    return static_cast<std::int64_t>(std::clamp(q, -9e15, 9e15));
}

std::size_t NoteIndex::home(std::uint8_t key, std::int64_t b) const {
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
    if (count_) std::fill(keys_.begin(), keys_.end(), std::uint16_t{0});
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
    const std::int64_t b = bucket(note.start);
    for (std::int64_t near = b - 1; near <= b + 1; ++near)
        for (std::size_t i = home(note.key, near); keys_[i]; i = (i + 1) & mask_)
            if (same_note(static_cast<std::uint8_t>(keys_[i] - 1), starts_[i], note.key, note.start)) return true;
    return false;
}

bool NoteIndex::add(const model::Note& note) {
    // A start that is not finite meets no note: it needs no entry.
    if (!std::isfinite(note.start)) return true;
    if (count_ >= room()) {
        forget();
        return false;
    }
    std::size_t i = home(note.key, bucket(note.start));
    while (keys_[i]) i = (i + 1) & mask_;
    keys_[i] = static_cast<std::uint16_t>(note.key + 1);
    starts_[i] = note.start;
    ++count_;
    return true;
}

void NoteIndex::remove(const model::Note& note) {
    if (!std::isfinite(note.start)) return;
    std::size_t i = home(note.key, bucket(note.start));
    for (; keys_[i]; i = (i + 1) & mask_)
        if (keys_[i] == note.key + 1 && starts_[i] == note.start) break;
    if (!keys_[i]) return;
    keys_[i] = 0;
    --count_;
    // Entries after the hole that could not sit at their home for it move back into it, so that
    // every entry stays reachable from its home without passing an empty slot.
    for (std::size_t j = (i + 1) & mask_; keys_[j]; j = (j + 1) & mask_) {
        const std::size_t k = home(static_cast<std::uint8_t>(keys_[j] - 1), bucket(starts_[j]));
        const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
        if (stays) continue;
        keys_[i] = keys_[j];
        starts_[i] = starts_[j];
        keys_[j] = 0;
        i = j;
    }
}

}  // namespace plix::commands
