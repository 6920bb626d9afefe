/*
 * Carries out the clip editor's note commands and works out what its toolbar and rows show. Most
 * commands copy the clip's note list, change the copy and hand both lists to the history in one
 * call, so an edit is one undo step; `add_note_or_chord` writes straight into the clip instead.
 * Copy and paste go through one process-wide clipboard behind a mutex, and paste ends in
 * `insert_notes`. The rest reads notes without changing them: it names the chord of the selection
 * or of the largest stack, lists the keys that have a row, and scrolls to the highest note.
 */
#include "view_state/note_ops.hpp"

#include "base/random.hpp"
#include "theory/melody.hpp"
#include "theory/progressions.hpp"

#include <random>


#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace plix::view_state {

namespace {

// Hands out the one shared list together with the lock that guards it: the reference may be used
// only while the caller's `lock` lives. The mutex is not recursive, so a caller that still holds
// it must not come here again.
std::vector<model::Note>& clipboard(std::unique_lock<std::mutex>& lock) {
    static std::mutex m;
    static std::vector<model::Note> notes;
    lock = std::unique_lock<std::mutex>(m);
    return notes;
}

bool any_selected(const std::vector<model::Note>& notes) {
    return std::any_of(notes.begin(), notes.end(), [](const model::Note& n) { return n.selected; });
}

void deselect_all(std::vector<model::Note>& notes) {
    for (auto& n : notes) n.selected = false;
}

}  // namespace

std::optional<double> snap_grid(std::uint8_t snap) noexcept {
    switch (snap) {
        case 1: return 1.0;
        case 2: return 0.5;
        case 3: return 0.25;
        case 4: return 0.125;
        case 5: return 0.0625;
        default: return std::nullopt;
    }
}

double snap_step(std::uint8_t snap) noexcept { return snap_grid(snap).value_or(0.25); }

// With a grid of 0.25, 0.375 is 1.5 steps, which rounds to 2 and gives 0.5. A grid of zero or less
// is treated like none, which also keeps the division from meeting a zero.
double snap_value(double v, std::optional<double> grid) noexcept {
    if (!grid || *grid <= 0) return v;
    return std::round(v / *grid) * *grid;  // std::round goes half away from zero
}

// A new note comes selected, so that the selection commands act on it next. Fields not set here
// keep the defaults of `model::Note`.
model::Note new_note(double start, std::uint8_t key, double duration) {
    model::Note n;
    n.start = start;
    n.duration = duration;
    n.key = key;
    n.velocity = 100;
    n.selected = true;
    return n;
}

void push_undo_snapshot(NoteContext& c, const std::vector<model::Note>& notes) { c.history.record(c.ref, notes); }
// The notes come from the caller and may be an earlier copy, but the length is the clip's own at
// the moment of the call: call this before changing the length if the old one is to be recorded.
void push_undo_snapshot_with_length(NoteContext& c, const std::vector<model::Note>& notes) {
    c.history.record(c.ref, notes, c.clip.length);
}

bool undo(NoteContext& c) { return c.history.undo(); }
bool redo(NoteContext& c) { return c.history.redo(); }

void delete_selected_notes(NoteContext& c) {
    if (!any_selected(c.clip.notes)) {
        push_undo_snapshot(c, c.clip.notes);  // a step as every press of the command makes one
        return;
    }
    // The change is made on a copy, so that `c.clip.notes` is still the list from before the edit
    // when the history receives both. The other commands below follow the same order.
    std::vector<model::Note> notes = c.clip.notes;
    std::erase_if(notes, [](const model::Note& n) { return n.selected; });
    c.history.apply(c.ref, c.clip.notes, std::move(notes));
}

// Moves by `s` semitones, or by `s` scale steps while the rows are folded to a scale other than
// the chromatic one. With nothing selected it returns without making a step.
void transpose_selected_notes(NoteContext& c, int s) {
    if (!any_selected(c.clip.notes)) return;
    std::vector<model::Note> notes = c.clip.notes;
    const auto scale = static_cast<theory::Scale>(c.state.scale);
    const bool by_scale = c.state.fold == FoldScale && scale != theory::Scale::Chromatic;
    for (auto& n : notes) {
        if (!n.selected) continue;
        const int k = n.key;
        // Clamped to the MIDI key range, so the cast back to eight bits below cannot wrap.
        const int m = std::clamp(k + s, 0, 127);
        int key = m;
        if (by_scale) {
            // A move by zero leaves even a note outside the scale where it is. From 12 upwards `s`
            // counts semitones again, and the result is then pulled onto the scale.
            if (s == 0) key = k;
            else if (std::abs(s) >= 12) key = theory::quantize_note_to_scale(static_cast<std::uint8_t>(m), c.state.scale_root, scale);
            else {
                // Walks one scale note at a time in the direction of the move. In C major, 60
                // moved by 2 goes to 62 and then 64; 61 moved by 1 starts off the scale and lands
                // on 62.
                const int d = s > 0 ? 1 : -1;
                int cur = k;
                for (int step = 0; step < std::abs(s); ++step) {
                    int next = cur;
                    bool outside = false;
                    for (int t = 1; t <= 12; ++t) {
                        const int cand = cur + t * d;
                        if (cand < 0 || cand > 127) {
                            outside = true;
                            break;
                        }
                        if (theory::in_scale(cand, c.state.scale_root, scale)) {
                            next = cand;
                            break;
                        }
                    }
                    // No further scale note lies within 0 to 127: the note stays on the last one
                    // it reached.
                    if (outside) break;
                    cur = next;
                }
                key = cur;
            }
        }
        n.key = static_cast<std::uint8_t>(key);
    }
    c.history.apply(c.ref, c.clip.notes, std::move(notes));
}

// Each start is held at zero on its own: nudged by -0.5, a note at 0.25 goes to 0 while one at 2
// goes to 1.5.
void nudge_selected_notes(NoteContext& c, double beats) {
    if (!any_selected(c.clip.notes)) return;
    std::vector<model::Note> notes = c.clip.notes;
    for (auto& n : notes)
        if (n.selected) n.start = std::max(n.start + beats, 0.0);
    c.history.apply(c.ref, c.clip.notes, std::move(notes));
}

namespace {

// One generated note, timed in beats from the start of the phrase and not yet stretched to the
// note it replaces.
struct Piece {
    double start, duration;
    std::uint8_t key, velocity;
};

// What the chop's melody or progression mode writes over `bars` bars, from a fresh seed.
std::vector<Piece> generated_pieces(const ClipEditorState& s, std::uint64_t bars) {
    std::vector<Piece> out;
    // A bar counts at least one beat, whatever the state holds, and the scale number is capped at
    // the last known scale.
    const double bpb = std::max(s.chop_beats_per_bar, 1.0);
    const auto scale = static_cast<theory::Scale>(std::min<std::size_t>(s.scale, theory::kScaleCount - 1));
    if (s.chop_mode.kind == ChopMode::Kind::Melody) {
        theory::MelodyParams p;
        p.bars = static_cast<std::uint32_t>(bars);
        p.beats_per_bar = bpb;
        p.root = static_cast<std::uint8_t>(s.scale_root % 12);
        p.scale = scale;
        p.density = s.melody_density;
        p.register_ = 1;
        std::random_device rd;
        // Two draws fill the upper and the lower half of the 64-bit seed. The chop calls this once
        // for each selected note, so two notes chopped together get melodies seeded separately.
        WyRand rng((std::uint64_t{rd()} << 32) ^ rd());
        // A style past the list (a state saved by a build with more styles) chops with the first.
        const std::size_t style = s.chop_mode.index < theory::kMelodyStyleCount ? s.chop_mode.index : 0;
        for (const auto& n : theory::generate_melody(style, p, rng)) out.push_back({n.start, n.duration, n.key, n.velocity});
    } else {
        theory::ProgressionParams p;
        p.bars = static_cast<std::uint32_t>(bars);
        p.beats_per_bar = bpb;
        p.key_root = static_cast<std::uint8_t>(s.scale_root % 12);
        p.scale = scale;
        p.octave = 1;
        for (const auto& n : theory::build_preset_progression_notes(s.chop_mode.index, p)) out.push_back({n.start, n.duration, n.key, n.velocity});
    }
    return out;
}

}  // namespace

// Replaces each selected note by equal parts or by a generated phrase squeezed into its length.
// The selected notes leave the list first, so a note that cannot be cut has to be put back or it
// would be lost.
void chop_selected_notes(NoteContext& c) {
    if (!any_selected(c.clip.notes)) return;
    std::vector<model::Note> notes = c.clip.notes;
    std::vector<model::Note> chopped;
    for (const auto& n : notes)
        if (n.selected) chopped.push_back(n);
    std::erase_if(notes, [](const model::Note& n) { return n.selected; });
    // At least two parts. The equal chop takes this as the number of pieces, the generated modes
    // as the number of bars to write.
    const std::uint64_t n_parts = c.state.chop_divisions < 3 ? 2 : c.state.chop_divisions;
    for (const auto& note : chopped) {
        if (c.state.chop_mode.kind != ChopMode::Kind::Equal) {
            const auto pieces = generated_pieces(c.state, n_parts);
            double end = 0;
            // The latest end is not necessarily that of the last piece, so each one is looked at.
            // With an end of 8 and a note of 2 beats, the factor below is 0.25 and a piece at beat
            // 4 starts 1 beat into the note.
            for (const auto& p : pieces) end = std::max(end, p.start + p.duration);
            if (pieces.empty() || !(end > 0)) {
                notes.push_back(note);
                continue;
            }
            // Stretched so that the latest end falls on the note's end.
            const double k = note.duration / end;
            for (const auto& p : pieces) {
                model::Note piece = new_note(note.start + p.start * k, p.key, std::max(p.duration * k, kShortestNote));
                piece.velocity = p.velocity;
                piece.selected = true;
                notes.push_back(piece);
            }
            continue;
        }
        // A 1 beat note in 4 parts gives pieces of 0.25 at 0, 0.25, 0.5 and 0.75 from its start.
        // If the parts would be shorter than `kShortestNote`, the note stays whole.
        const double len = note.duration / static_cast<double>(n_parts);
        if (len < kShortestNote) {
            notes.push_back(note);
            continue;
        }
        for (std::uint64_t j = 0; j < n_parts; ++j) {
            // Copied from the note, so a piece keeps its key, velocity and other fields; a
            // generated piece has the generator's key and velocity instead.
            model::Note piece = note;
            piece.start = note.start + static_cast<double>(j) * len;
            piece.duration = len;
            piece.selected = true;
            notes.push_back(piece);
        }
    }
    c.history.apply(c.ref, c.clip.notes, std::move(notes));
}

// Merges the selected notes of each key into one that runs from the earliest start to the latest
// end, gaps included: 0 to 1 and 3 to 4 on one key become 0 to 4. Different keys are never merged
// with each other.
void join_selected_notes(NoteContext& c) {
    std::size_t count = 0;
    for (const auto& n : c.clip.notes) count += n.selected ? 1 : 0;
    if (count < 2) return;
    std::vector<model::Note> notes = c.clip.notes;
    std::vector<model::Note> removed;
    for (const auto& n : notes)
        if (n.selected) removed.push_back(n);
    std::erase_if(notes, [](const model::Note& n) { return n.selected; });
    for (int key = 0; key < 128; ++key) {
        // Points into `removed`, which no longer changes, and not into `notes`, where the
        // `push_back` below could move the elements. The earliest note gives the merged one its
        // velocity and other fields.
        const model::Note* first = nullptr;
        double end = 0;
        for (const auto& n : removed) {
            if (n.key != key) continue;
            if (!first || n.start < first->start) first = &n;
            end = std::max(end, n.start + n.duration);
        }
        if (!first) continue;
        model::Note merged = *first;
        merged.duration = std::max(end - first->start, kShortestNote);
        merged.selected = true;
        notes.push_back(merged);
    }
    c.history.apply(c.ref, c.clip.notes, std::move(notes));
}

void select_all(std::vector<model::Note>& notes) {
    for (auto& n : notes) n.selected = true;
}

void duplicate_selected_notes(NoteContext& c) {
    if (!any_selected(c.clip.notes)) {
        push_undo_snapshot(c, c.clip.notes);  // a step as every press of the command makes one
        return;
    }
    std::vector<model::Note> notes = c.clip.notes;
    // Start values beyond any real position, so that the first selected note sets both bounds.
    double lo = 1e300, hi = -1e300;
    std::vector<model::Note> copies;
    for (const auto& n : notes)
        if (n.selected) {
            lo = std::min(lo, n.start);
            hi = std::max(hi, n.start + n.duration);
            copies.push_back(n);
        }
    // The copies follow directly after the selection: notes spanning 1 to 3 are copied 2 beats
    // later, from 3 to 5. A span under a quarter beat still moves them by 0.25, so that they do
    // not land almost on the originals.
    const double offset = hi - lo > 0.25 ? hi - lo : 0.25;
    // Only after the copies are picked, since the loop above reads the selection. It then passes
    // to the copies, and repeating the command continues the row.
    deselect_all(notes);
    for (auto& n : copies) {
        n.start += offset;
        n.selected = true;
        notes.push_back(n);
    }
    c.history.apply(c.ref, c.clip.notes, std::move(notes));
}

// Moves the starts only; durations stay as they are. Without a snap grid nothing happens and no
// step is made.
void quantize_selected_notes(NoteContext& c) {
    const auto grid = snap_grid(c.state.snap);
    if (!grid || !any_selected(c.clip.notes)) return;
    std::vector<model::Note> notes = c.clip.notes;
    for (auto& n : notes)
        if (n.selected) n.start = snap_value(n.start, grid);
    c.history.apply(c.ref, c.clip.notes, std::move(notes));
}

// Sets each selected note's duration so that it ends where the next selected one starts: starts at
// 0, 1 and 2.5 give durations of 1 and 1.5. The last has no follower and keeps its own.
void legato_selected_notes(NoteContext& c) {
    if (!any_selected(c.clip.notes)) return;
    std::vector<model::Note> notes = c.clip.notes;
    // Indices are sorted rather than the notes, so the list keeps its order.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (notes[i].selected) order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return notes[a].start < notes[b].start; });
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        auto& n = notes[order[i]];
        n.duration = std::max(notes[order[i + 1]].start - n.start, kShortestNote);
    }
    c.history.apply(c.ref, c.clip.notes, std::move(notes));
}

std::vector<std::uint8_t> chord_pitches(const ClipEditorState& s, std::uint8_t key) {
    if (s.chord_kind == 0) return {key};
    return theory::build_chord_notes(key, static_cast<theory::ChordQuality>(s.chord_kind), static_cast<theory::Scale>(s.scale),
                                     s.scale_root);
}

// Adds to the clip directly and records nothing: a caller that wants an undo step has to take the
// snapshot before calling. Pitches that already have a note at this start are skipped, so the
// returned keys are those really added and may be none.
std::vector<std::uint8_t> add_note_or_chord(NoteContext& c, double start, std::uint8_t key) {
    std::vector<std::uint8_t> added;
    for (std::uint8_t p : chord_pitches(c.state, key)) {
        const bool taken = std::any_of(c.clip.notes.begin(), c.clip.notes.end(), [&](const model::Note& n) {
            return n.key == p && model::same_note_start(n.start, start);
        });
        if (taken || std::find(added.begin(), added.end(), p) != added.end()) continue;
        c.clip.notes.push_back(new_note(start, p, c.state.note_length));
        added.push_back(p);
    }
    return added;
}

void copy_selected_notes(const std::vector<model::Note>& notes) {
    std::vector<model::Note> picked;
    for (const auto& n : notes)
        if (n.selected) picked.push_back(n);
    // Copying without a selection leaves the earlier clipboard contents in place.
    if (picked.empty()) return;
    set_clipboard(std::move(picked));
}

void set_clipboard(std::vector<model::Note> notes) {
    std::unique_lock<std::mutex> lock;
    clipboard(lock) = std::move(notes);
}

bool clipboard_empty() {
    std::unique_lock<std::mutex> lock;
    return clipboard(lock).empty();
}

// The first case that applies wins: the playhead during playback, then the paste marker, then the
// end of the selection, then the clip's start.
double paste_position(const NoteContext& c, bool playing, double transport_beat) {
    // The transport beat is folded into the looping clip: beat 9.5 in a clip of length 4 pastes at
    // 1.5. A negative beat is raised to 0 first, because `fmod` would keep its sign.
    if (playing && c.clip.length > 0) return std::fmod(std::max(transport_beat, 0.0), c.clip.length);
    if (c.state.paste_marker) return *c.state.paste_marker;
    std::optional<double> end;
    for (const auto& n : c.clip.notes)
        if (n.selected) end = std::max(end.value_or(-1e300), n.start + n.duration);
    return end.value_or(0.0);
}

void paste_notes(NoteContext& c, bool playing, double transport_beat) {
    std::vector<model::Note> notes;
    {
        // The lock is held just for the copy and is gone before the clip is edited.
        std::unique_lock<std::mutex> lock;
        notes = clipboard(lock);
    }
    if (notes.empty()) return;
    // Copied notes keep the starts they had in their clip, in list order, so the earliest has to
    // be searched for. With it at 4 and a paste at 1.5 the offset is -2.5, and a note at 5 lands
    // on 2.5.
    double m = notes.front().start;
    for (const auto& n : notes) m = std::min(m, n.start);
    insert_notes(c, notes, paste_position(c, playing, transport_beat) - m);
}

void insert_notes(NoteContext& c, std::span<const model::Note> notes, double offset) {
    if (notes.empty()) return;
    // A separate list, so `notes` may even view the clip's own notes: growing `after` does not
    // disturb the span.
    std::vector<model::Note> after = c.clip.notes;
    deselect_all(after);
    for (model::Note n : notes) {
        n.start = std::max(n.start + offset, 0.0);
        n.selected = true;
        after.push_back(n);
    }
    c.history.apply(c.ref, c.clip.notes, std::move(after));
}

// Needs two different keys. Unisons count once, while the same pitch an octave apart counts as
// two.
std::optional<theory::DetectedChord> selection_chord(const std::vector<model::Note>& notes) {
    std::vector<std::uint8_t> keys;
    for (const auto& n : notes)
        if (n.selected) keys.push_back(n.key);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    if (keys.size() < 2) return std::nullopt;
    return theory::detect_chord_name(keys);
}

// The selection's chord comes first. Otherwise each note in turn gathers the notes that overlap
// it, and the note with the most distinct keys around it names the chord.
std::optional<theory::DetectedChord> largest_stack_chord(const std::vector<model::Note>& notes) {
    if (auto chord = selection_chord(notes)) return chord;
    if (notes.size() < 2) return std::nullopt;
    // Notes in start order: the notes sounding with A start before A ends and end after A starts,
    // so only the neighbours from (A's start - the longest duration) onwards need a look.
    std::vector<std::size_t> order(notes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return notes[a].start < notes[b].start; });
    double longest = 0;
    for (const auto& n : notes) longest = std::max(longest, n.duration);
    std::vector<std::uint8_t> best, stack;
    double best_start = 0;
    for (std::size_t ai = 0; ai < notes.size(); ++ai) {
        const auto& a = notes[ai];
        stack.assign(1, a.key);
        // A note starting earlier than this has ended by the time A starts, even at the longest
        // duration. With A at 8 and a longest note of 2, the search begins at 6.
        auto it = std::lower_bound(order.begin(), order.end(), a.start - longest,
                                   [&](std::size_t i, double v) { return notes[i].start < v; });
        for (; it != order.end() && notes[*it].start < a.start + a.duration; ++it) {
            const auto& b = notes[*it];
            // Both comparisons are strict, so notes that merely touch, such as 0 to 1 and 1 to 2,
            // do not form a stack. A itself is already in it.
            if (*it != ai && a.start < b.start + b.duration) stack.push_back(b.key);
        }
        std::sort(stack.begin(), stack.end());
        stack.erase(std::unique(stack.begin(), stack.end()), stack.end());
        // Among stacks of equal size the one whose note starts latest wins.
        if (stack.size() > best.size() || (stack.size() == best.size() && !best.empty() && a.start > best_start)) {
            best = stack;
            best_start = a.start;
        }
    }
    if (best.size() < 2) return std::nullopt;
    return theory::detect_chord_name(best);
}

// Searches again only if a start, duration, key or selection flag differs, or the list has another
// length or order. The selection belongs to the comparison because a selected chord takes
// precedence. The returned reference points into `cache` and changes with its next refresh.
const std::optional<theory::DetectedChord>& largest_stack_chord(ChordCache& cache, const std::vector<model::Note>& notes) {
    auto same = [&] {
        if (!cache.valid || cache.notes.size() != notes.size()) return false;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const auto& n = notes[i];
            if (!(cache.notes[i] == ChordCache::NoteKey{n.start, n.duration, n.key, n.selected})) return false;
        }
        return true;
    };
    if (same()) return cache.chord;
    cache.notes.clear();
    for (const auto& n : notes) cache.notes.push_back({n.start, n.duration, n.key, n.selected});
    cache.chord = largest_stack_chord(notes);
    cache.valid = true;
    return cache.chord;
}

// Returns the keys that have a row, in ascending order, which `scroll_to_notes` relies on. Folding
// to the chromatic scale, or to used keys in a clip without notes, gives all 128, so the grid does
// not end up empty.
std::vector<std::uint8_t> fold_keys(const ClipEditorState& s, const std::vector<model::Note>& notes) {
    std::vector<std::uint8_t> all(128);
    for (int k = 0; k < 128; ++k) all[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(k);
    const auto scale = static_cast<theory::Scale>(s.scale);
    if (s.fold == FoldScale && scale != theory::Scale::Chromatic) {
        std::vector<std::uint8_t> keys;
        for (int k = 0; k < 128; ++k)
            if (theory::in_scale(k, s.scale_root, scale)) keys.push_back(static_cast<std::uint8_t>(k));
        return keys;
    }
    if (s.fold == FoldUsed && !notes.empty()) {
        std::array<bool, 128> used{};
        // The mask keeps the index inside the 128 entries.
        for (const auto& n : notes) used[n.key & 127] = true;
        std::vector<std::uint8_t> keys;
        for (int k = 0; k < 128; ++k)
            if (used[static_cast<std::size_t>(k)]) keys.push_back(static_cast<std::uint8_t>(k));
        return keys;
    }
    return all;
}

void scroll_to_notes(ClipEditorState& s, const std::vector<model::Note>& notes) {
    if (notes.empty()) return;
    const auto top = std::max_element(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.key < b.key; })->key;
    const auto keys = fold_keys(s, notes);
    const auto at = std::find(keys.begin(), keys.end(), top);
    // The highest note may lie outside the scale that the rows are folded to. It has no row then,
    // and the scroll stays as it was.
    if (at == keys.end()) return;
    // Rows count from the top, the highest key first.
    const auto row = static_cast<float>(keys.end() - at - 1);
    // Leaves two rows above the note. Unfolded, key 72 is in row 128 - 72 - 1 = 55, and rows 20
    // high give (55 - 2) x 20 = 1060.
    s.scroll.second = std::max(0.0f, (row - 2.0f) * s.row_height);
}

std::string_view chord_label(std::uint8_t quality) {
    // Indexed by the quality number, which `chord_category` splits into ranges as well: a label
    // inserted in the middle would shift both.
    static constexpr std::array<std::string_view, 22> kLabels = {
        "None", "Major", "Minor", "Dim",  "Aug",  "Sus2", "Sus4", "Maj7",  "Min7", "Dom7", "Dim7",
        "mMaj7", "Aug7", "m7\u266d5", "Maj9", "Min9", "Dom9", "Add9", "mAdd9", "Maj6", "Min6", "5 (Power)"};
    return quality < kLabels.size() ? kLabels[quality] : std::string_view("None");
}

// Empty for 0 and for numbers past the table, which belong to no group.
std::string_view chord_category(std::uint8_t quality) {
    if (quality >= 1 && quality <= 6) return "Triads";
    if (quality >= 7 && quality <= 13) return "Seventh";
    if (quality >= 14 && quality <= 16) return "Extended";
    if (quality >= 17 && quality <= 20) return "Added tone";
    if (quality == 21) return "Power";
    return "";
}

// Octaves are numbered from -2: key 60 gives 60 / 12 - 2 = 3, and key 0 gives -2.
std::string key_label(std::uint8_t key) {
    return std::string(theory::pitch_class_name(key % 12)) + std::to_string(key / 12 - 2);
}

}  // namespace plix::view_state
