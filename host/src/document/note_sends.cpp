#include "document/note_sends.hpp"
#include "document/engine_send.hpp"

#include "commands/areas/clip_slot.hpp"
#include "commands/areas/note_clip.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace plix::document {

namespace {

// The engine compares with the same margin below its tolerance, so that a start a thousandth
// apart counts as another start here as it does there.
bool same_start(double a, double b) { return model::same_note_start(a, b); }

// Everything the engine plays; the selection is the grid's own.
bool same_sound(model::Note a, model::Note b) {
    a.selected = b.selected = false;
    return a == b;
}

}  // namespace

bool merge_same_key_start(std::vector<model::Note>& notes) {
    // The kept notes of each key by start, so that a big clip is merged without comparing every
    // pair: a note folds into the earliest kept note (by place in the list) whose start is its own.
    using Kept = std::pair<double, std::size_t>;  // start, index
    std::array<std::vector<Kept>, 128> by_key;
    std::vector<bool> gone(notes.size(), false);
    bool merged = false;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        auto& kept = by_key[notes[i].key & 127];
        const double at = notes[i].start;
        auto it = std::lower_bound(kept.begin(), kept.end(), Kept{at - kSameStart, 0});
        std::optional<std::size_t> into;  // place in `kept`
        for (auto k = it; k != kept.end() && k->first < at + kSameStart; ++k)
            if (same_start(k->first, at) && (!into || k->second < kept[*into].second))
                into = static_cast<std::size_t>(k - kept.begin());
        if (!into) {
            kept.insert(std::upper_bound(kept.begin(), kept.end(), Kept{at, i}), Kept{at, i});
            continue;
        }
        gone[i] = merged = true;
        const std::size_t k = kept[*into].second;
        if (notes[i].duration <= notes[k].duration) continue;
        notes[k] = notes[i];
        // The kept note now starts where the longer one did.
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(*into));
        kept.insert(std::upper_bound(kept.begin(), kept.end(), Kept{at, k}), Kept{at, k});
    }
    if (!merged) return false;
    std::size_t w = 0;
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (!gone[i]) notes[w++] = notes[i];
    notes.resize(w);
    return true;
}

NoteDiff diff_notes(const std::vector<model::Note>& before, const std::vector<model::Note>& after) {
    NoteDiff d;
    // Indices of the new notes by key, in start order, so that matching stays fast on big clips.
    std::array<std::vector<std::size_t>, 128> by_key;
    for (std::size_t i = 0; i < after.size(); ++i) by_key[after[i].key & 127].push_back(i);
    for (auto& list : by_key)
        std::sort(list.begin(), list.end(), [&](std::size_t a, std::size_t b) { return after[a].start < after[b].start; });
    std::vector<bool> matched(after.size(), false);
    std::array<std::vector<double>, 128> old_starts;
    for (const auto& o : before) {
        auto& starts = old_starts[o.key & 127];
        for (double s : starts)
            if (same_start(s, o.start)) d.whole_clip = true;  // the engine holds a pair it cannot tell apart
        starts.push_back(o.start);
        const auto& list = by_key[o.key & 127];
        auto it = std::lower_bound(list.begin(), list.end(), o.start - kSameStart,
                                   [&](std::size_t i, double v) { return after[i].start < v; });
        std::optional<std::size_t> hit;
        for (; it != list.end() && after[*it].start < o.start + kSameStart; ++it)
            if (!matched[*it] && same_start(after[*it].start, o.start)) {
                hit = *it;
                break;
            }
        if (!hit) {
            d.removed.emplace_back(o.start, o.key);
            continue;
        }
        matched[*hit] = true;
        if (!same_sound(o, after[*hit])) d.updated.push_back({{o.start, o.key}, after[*hit]});
    }
    for (std::size_t i = 0; i < after.size(); ++i)
        if (!matched[i]) d.added.push_back(after[i]);
    return d;
}

std::optional<std::size_t> NoteRooms::room(const Uuid& track, std::size_t slot) const {
    const auto it = std::find_if(rooms_.begin(), rooms_.end(), [&](const Entry& e) { return e.track == track && e.slot == slot; });
    if (it == rooms_.end()) return std::nullopt;
    return it->room;
}

void NoteRooms::set(const Uuid& track, std::size_t slot, std::size_t room) {
    const auto it = std::find_if(rooms_.begin(), rooms_.end(), [&](const Entry& e) { return e.track == track && e.slot == slot; });
    if (it != rooms_.end()) it->room = room;
    else rooms_.push_back({track, slot, room});
}

void NoteRooms::forget(const Uuid& track, std::size_t slot) {
    std::erase_if(rooms_, [&](const Entry& e) { return e.track == track && e.slot == slot; });
}

bool send_notes(commands::CommandSender& tx, NoteRooms& rooms, const model::Clip& clip, std::uint64_t track,
                std::uint64_t slot, const Uuid& track_id, const std::vector<model::Note>& before) {
    const NoteDiff d = diff_notes(before, clip.notes);
    if (d.size() == 0) return false;
    const auto room = rooms.room(track_id, slot);
    const bool fits = d.added.empty() || (room && d.added.size() <= *room + d.removed.size());
    if (d.whole_clip || d.size() > kBatchLimit || !fits) {
        send(tx, commands::prepare_set_clip({}, clip, track, slot));
        const std::size_t n = clip.notes.size();
        rooms.set(track_id, slot, n == 0 ? 0 : commands::note_room(n));
        return true;
    }
    if (room) rooms.set(track_id, slot, *room + d.removed.size() - d.added.size());
    for (const auto& [start, key] : d.removed) send(tx, commands::cmd::RemoveNote{track, slot, start, key});
    for (const auto& [old, note] : d.updated) send(tx, commands::cmd::UpdateNote{track, slot, old.first, old.second, note});
    for (const auto& note : d.added) send(tx, commands::cmd::AddNote{track, slot, note});
    return true;
}

}  // namespace plix::document
