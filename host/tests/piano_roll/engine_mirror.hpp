#pragma once
// The engine's copy of one clip as the note commands change it, by the same rules as the
// engine's handlers: an added note that meets one of its key and start removes it instead, a
// removal takes every note of that key and start, an update replaces the first such note, and a
// whole clip replaces the list. Tests read what a sequence of edits left the engine holding.

#include "commands/engine_command.hpp"

#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

namespace plix::piano_roll::test {

struct EngineMirror {
    std::vector<model::Note> notes;
    std::size_t add_notes = 0, remove_notes = 0, update_notes = 0, set_clips = 0, previews = 0, other = 0;
    std::vector<commands::cmd::PreviewNote> preview_list;

    static bool matches(const model::Note& n, std::uint8_t key, double start) {
        return n.key == key && std::fabs(n.start - start) < 0.001 - 1e-9;
    }
    void apply(commands::EngineCommand& c) {
        namespace cmd = commands::cmd;
        if (auto* a = c.get_if<cmd::AddNote>()) {
            ++add_notes;
            auto it = std::find_if(notes.begin(), notes.end(), [&](const model::Note& n) { return matches(n, a->note.key, a->note.start); });
            if (it != notes.end()) notes.erase(it);
            else notes.push_back(a->note);
        } else if (auto* r = c.get_if<cmd::RemoveNote>()) {
            ++remove_notes;
            std::erase_if(notes, [&](const model::Note& n) { return matches(n, r->key, r->start); });
        } else if (auto* u = c.get_if<cmd::UpdateNote>()) {
            ++update_notes;
            for (auto& n : notes)
                if (matches(n, u->old_key, u->old_start)) {
                    n = u->note;
                    break;
                }
        } else if (auto* s = c.get_if<cmd::SetClip>()) {
            ++set_clips;
            if (s->clip) notes = s->clip->notes;
        } else if (auto* p = c.get_if<cmd::PreviewNote>()) {
            ++previews;
            preview_list.push_back(*p);
        } else {
            ++other;
        }
    }
    void drain(commands::CommandReceiver& rx) {
        while (auto c = rx.try_recv()) apply(*c);
    }
    void reset_counts() { add_notes = remove_notes = update_notes = set_clips = previews = other = 0; preview_list.clear(); }
};

// Same notes, ignoring order and the grid's selection.
inline bool same_notes(std::vector<model::Note> a, std::vector<model::Note> b) {
    if (a.size() != b.size()) return false;
    const auto key = [](const model::Note& n) { return std::pair(n.key, n.start); };
    for (auto* v : {&a, &b}) {
        for (auto& n : *v) n.selected = false;
        std::sort(v->begin(), v->end(), [&](const model::Note& x, const model::Note& y) { return key(x) < key(y); });
    }
    return a == b;
}

}  // namespace plix::piano_roll::test
