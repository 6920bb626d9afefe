/*
 * Works on pitch classes, a key modulo 12, to find scales, propose following chords and match the
 * triads of two keys, then turns a chosen chord into notes. The list builders depend only on their
 * arguments, and the popups call them again in each frame they draw, so no result has to be kept
 * in step with the clip. A clicked scale goes straight into the view state, while a clicked chord
 * goes through insert_chord, which hands the history the notes and length before and after.
 * Diatonic chords come from two triad tables whose index is also the scale degree.
 */
#include "piano_roll/key_tools.hpp"

#include "commands/areas/note_clip.hpp"
#include "piano_roll/toolbar.hpp"
#include "theory/chord_names.hpp"
#include "theory/voice_leading.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace plix::piano_roll {

namespace {

using Q = theory::ChordQuality;

// One diatonic triad, with its root as semitones above the key root, so one table serves all
// twelve keys.
struct Triad {
    std::uint8_t step;
    Q quality;
};
// Ordered by degree, since the index also picks the numeral from kNumerals. No root occurs twice
// in a table, which pivot_chords relies on when it stops at the first match.
constexpr Triad kMajorTriads[7] = {{0, Q::Major}, {2, Q::Minor}, {4, Q::Minor}, {5, Q::Major},
                                   {7, Q::Major}, {9, Q::Minor}, {11, Q::Diminished}};
constexpr Triad kMinorTriads[7] = {{0, Q::Minor}, {2, Q::Diminished}, {3, Q::Major}, {5, Q::Minor},
                                   {7, Q::Minor}, {8, Q::Major}, {10, Q::Major}};
constexpr const char* kNumerals[7] = {"I", "II", "III", "IV", "V", "VI", "VII"};

const Triad* triads(bool minor) { return minor ? kMinorTriads : kMajorTriads; }

std::string name_of(int pc) { return std::string(theory::pitch_class_name(pc)); }

// Lower case marks minor and diminished, so degree 6 of a major key, which is diminished, becomes
// "vii" with a degree sign. The degree must be 0 to 6.
std::string degree_numeral(int degree, Q quality) {
    std::string n = kNumerals[degree];
    if (quality == Q::Minor || quality == Q::Diminished)
        std::transform(n.begin(), n.end(), n.begin(), [](char ch) { return static_cast<char>(std::tolower(ch)); });
    // Added after the lowering, because the sign is more than one byte in UTF-8 and tolower works
    // on single chars.
    if (quality == Q::Diminished) n += "\u00b0";
    return n;
}

std::string numeral_or_unknown(std::uint8_t root, Q quality, std::uint8_t key_root, bool minor) {
    return theory::roman_numeral(root, quality, key_root, minor).value_or("?");
}

// A popup placed 4 points below the item drawn last.
bool begin_popup_below(const char* id, float width, ImVec2 at) {
    // ImGui wants End after every Begin, even one that returns false, so each caller calls End on
    // its early return too.
    ImGui::SetNextWindowPos(at);
    // Equal minimum and maximum widths fix the width, which leaves only the height to the
    // automatic resize.
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, 1e6f));
    return ImGui::Begin(id, nullptr,
                        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                            ImGuiWindowFlags_NoMove);
}

void grey(const char* text) { ui::label(text, IM_COL32(180, 180, 180, 255)); }

}  // namespace

// Each row lists the semitone gaps from one scale note to the next, and the unused slots are zero,
// which ends the row for scale_candidates. A last gap that leads back to the tonic adds no new
// pitch class. ScaleCandidate::kind is an index into this table, and the table order also decides
// between candidates of equal size and tonic.
const std::array<ScaleKind, 14>& scale_kinds() {
    using S = theory::Scale;
    static const std::array<ScaleKind, 14> kinds = {{
        {"Major", {2, 2, 1, 2, 2, 2, 1}, 7, S::Major},
        {"Dorian", {2, 1, 2, 2, 2, 1, 2}, 7, S::Dorian},
        {"Phrygian", {1, 2, 2, 2, 1, 2, 2}, 7, S::Phrygian},
        {"Lydian", {2, 2, 2, 1, 2, 2, 1}, 7, S::Lydian},
        {"Mixolydian", {2, 2, 1, 2, 2, 1, 2}, 7, S::Mixolydian},
        {"Minor", {2, 1, 2, 2, 1, 2, 2}, 7, S::Minor},
        {"Locrian", {1, 2, 2, 1, 2, 2, 2}, 7, S::Locrian},
        {"Harmonic Minor", {2, 1, 2, 2, 1, 3, 1}, 7, S::HarmonicMinor},
        {"Melodic Minor", {2, 1, 2, 2, 2, 2, 1}, 7, S::MelodicMinor},
        {"Pentatonic Major", {2, 2, 3, 2, 3}, 5, S::MajorPentatonic},
        {"Pentatonic Minor", {3, 2, 2, 3, 2}, 5, S::MinorPentatonic},
        {"Blues", {3, 2, 1, 1, 3}, 6, S::Blues},
        {"Chromatic", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 12, S::Chromatic},
        {"Whole Tone", {2, 2, 2, 2, 2, 2}, 6, S::WholeTone},
    }};
    return kinds;
}

// Tries all 14 kinds on all 12 tonics and keeps those whose pitch classes include every one in
// use. Chromatic holds any set, so a returned list is never empty. For C, E and G the list begins
// with C Pentatonic Major and A Pentatonic Minor, both with five pitch classes.
std::optional<std::vector<ScaleCandidate>> scale_candidates(const std::vector<model::Note>& notes) {
    const bool any_selected = std::any_of(notes.begin(), notes.end(), [](const model::Note& n) { return n.selected; });
    std::set<int> pcs;
    std::size_t used = 0;
    for (const auto& n : notes)
        if (!any_selected || n.selected) {
            pcs.insert(n.key % 12);
            ++used;
        }
    if (used < 3 || pcs.size() < 3) return std::nullopt;
    std::vector<ScaleCandidate> out;
    const auto& kinds = scale_kinds();
    for (int tonic = 0; tonic < 12; ++tonic)
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            // Bit p stands for pitch class p. Pentatonic Minor on tonic 9 walks 9, 0, 2, 4, 7 and
            // then back to 9, which sets five bits.
            std::uint16_t set = 1u << tonic;
            int at = tonic;
            for (std::uint8_t step : kinds[k].steps) {
                if (step == 0) break;
                at = (at + step) % 12;
                set = static_cast<std::uint16_t>(set | (1u << at));
            }
            const int size = std::popcount(set);
            // A scale with fewer pitch classes than the notes use cannot hold them all, so the
            // test for each one is skipped.
            if (size < static_cast<int>(pcs.size())) continue;
            if (std::all_of(pcs.begin(), pcs.end(), [set](int pc) { return (set >> pc) & 1; }))
                out.push_back({static_cast<std::uint8_t>(tonic), static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(size)});
        }
    // The stable sort keeps scales of one size in the order found, by tonic and then by table row.
    // The panel shows only the first six, so this order decides what the user sees.
    std::stable_sort(out.begin(), out.end(), [](const ScaleCandidate& a, const ScaleCandidate& b) { return a.size < b.size; });
    return out;
}

// The kind indexes the table unchecked, so the candidate must come from scale_candidates or hold a
// valid row.
std::string candidate_label(const ScaleCandidate& c) {
    return fmt::format("{} {} \u2713", theory::pitch_class_name(c.tonic), scale_kinds()[c.kind].name);
}

// Collects the other diatonic triads, then the dominant seventh on the second degree, then three
// triads related to a major or minor chord. For C major in the key of C major this gives six
// diatonic chords, D7 and C minor; A minor and E minor come up again as related chords and are
// dropped.
std::vector<ChordSuggestion> next_chord_candidates(std::uint8_t r, Q q, std::uint8_t key_root, bool minor) {
    r %= 12;
    key_root %= 12;
    std::vector<ChordSuggestion> out;
    const auto add = [&](int root, Q quality, std::string label, std::string_view description) {
        // Callers pass sums such as r + 9, so the root is folded into 0 to 11 before it is
        // compared or stored.
        const auto rt = static_cast<std::uint8_t>(((root % 12) + 12) % 12);
        // The first entry wins, so a chord that is both diatonic and a transform keeps its
        // diatonic label and description.
        for (const auto& c : out)
            if (c.root == rt && c.quality == quality) return;
        out.push_back({std::move(label), description, quality, rt, 0});
    };
    for (int d = 0; d < 7; ++d) {
        const Triad t = triads(minor)[d];
        const auto root = static_cast<std::uint8_t>((key_root + t.step) % 12);
        // The chord being left is not offered as its own successor.
        if (root == r && t.quality == q) continue;
        add(root, t.quality, fmt::format("{} ({})", name_of(root), degree_numeral(d, t.quality)), "Diatonic chord in the active key");
    }
    // The fifth of the fifth lies 7 + 7 = 14 semitones up, which is 2 modulo 12; in C that is D.
    const int v_of_v = (key_root + 2) % 12;
    add(v_of_v, Q::Dom7, fmt::format("{} (V/V)", name_of(v_of_v)), "Secondary dominant of V \u2014 strong push toward the dominant");
    // The three transforms are defined on major and minor triads only. From C major they give C
    // minor, A minor and E minor; from C minor they give C major, E flat major and A flat major.
    if (q == Q::Major || q == Q::Minor) {
        const bool major = q == Q::Major;
        add(r, major ? Q::Minor : Q::Major, fmt::format("{} (P)", name_of(r)), "Neo-Riemannian Parallel transform (flip major\u2194minor)");
        const int rr = major ? r + 9 : r + 3;
        add(rr, major ? Q::Minor : Q::Major, fmt::format("{} (R)", name_of(rr % 12)), "Neo-Riemannian Relative transform");
        const int l = major ? r + 4 : r + 8;
        add(l, major ? Q::Minor : Q::Major, fmt::format("{} (L)", name_of(l % 12)), "Neo-Riemannian Leading-tone exchange");
    }
    return out;
}

// The distance is the sum of semitones between the sorted reference and the sorted voicing, paired
// from the lowest up; keys beyond the shorter of the two are not counted. A reference of 60, 64,
// 67 against a voicing of 60, 65, 69 gives 0 + 1 + 2 = 3.
void rank_suggestions(std::vector<ChordSuggestion>& candidates, std::span<const std::uint8_t> reference, int octave) {
    std::vector<std::uint8_t> ref(reference.begin(), reference.end());
    std::sort(ref.begin(), ref.end());
    for (auto& c : candidates) {
        if (ref.empty()) {
            // Without a reference every distance is 0, and the stable sort then leaves the
            // candidates in the order they came.
            c.distance = 0;
            continue;
        }
        auto voicing = theory::voiced_chord_keys(c.root, c.quality, octave, ref);
        if (voicing.empty()) {
            // A chord without a voicing gets the largest distance and so sorts to the end.
            c.distance = 255;
            continue;
        }
        std::sort(voicing.begin(), voicing.end());
        int sum = 0;
        for (std::size_t i = 0; i < std::min(ref.size(), voicing.size()); ++i) sum += std::abs(int{ref[i]} - int{voicing[i]});
        // Capped before the narrowing; a sum of 256 would otherwise wrap to 0 and rank first.
        c.distance = static_cast<std::uint8_t>(std::min(sum, 255));
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.distance < b.distance; });
}

// Compares each source triad with the target's by root and quality and returns matches in source
// degree order. From C major to G major the shared ones are C, E minor, G and A minor.
std::vector<PivotChord> pivot_chords(std::uint8_t source_root, bool source_minor, std::uint8_t target_root, bool target_minor) {
    source_root %= 12;
    target_root %= 12;
    std::vector<PivotChord> out;
    if (source_root == target_root && source_minor == target_minor) return out;
    for (int d = 0; d < 7; ++d) {
        const Triad s = triads(source_minor)[d];
        const auto root = static_cast<std::uint8_t>((source_root + s.step) % 12);
        for (int e = 0; e < 7; ++e) {
            const Triad t = triads(target_minor)[e];
            if ((target_root + t.step) % 12 != root || t.quality != s.quality) continue;
            const char* suffix = s.quality == Q::Minor ? "m" : s.quality == Q::Diminished ? "\u00b0" : s.quality == Q::Augmented ? "+" : "";
            out.push_back({name_of(root) + suffix, numeral_or_unknown(root, s.quality, source_root, source_minor),
                           numeral_or_unknown(root, s.quality, target_root, target_minor), s.quality, root});
            break;
        }
    }
    return out;
}

// Takes the list by value because it sorts it. With an even count the upper of the two middle keys
// is used. The result lies in 1 to 8: keys 60, 64, 67 give 64 / 12 = 5, and a middle key of 120 is
// held at 8.
int reference_octave(std::vector<std::uint8_t> keys) {
    if (keys.empty()) return 4;
    std::sort(keys.begin(), keys.end());
    const std::uint8_t mid = keys[keys.size() / 2];
    if (mid < 12) return 1;
    return std::min(mid / 12, 8);
}

std::vector<std::uint8_t> suggestion_reference(const std::vector<model::Note>& notes) {
    const bool any = std::any_of(notes.begin(), notes.end(), [](const model::Note& n) { return n.selected; });
    std::vector<std::uint8_t> keys;
    for (const auto& n : notes)
        if (!any || n.selected) keys.push_back(n.key);
    return keys;
}

std::vector<std::uint8_t> modulation_reference(const std::vector<model::Note>& notes) {
    double latest = 0;
    for (const auto& n : notes) latest = std::max(latest, n.start + n.duration);
    std::vector<std::uint8_t> keys;
    // The small tolerance keeps all notes of a closing chord together when their ends differ by
    // rounding.
    for (const auto& n : notes)
        if (n.start + n.duration >= latest - 0.001) keys.push_back(n.key);
    return keys;
}

// Finds the bar line, voices the chord near the reference keys and applies all new notes in one
// history step. With from_selection the end and the reference both come from the selected notes,
// or from all notes when none is selected; without it the end is that of all notes and the
// reference is the notes that end last.
void insert_chord(view_state::NoteContext& c, std::uint8_t root, Q quality, bool from_selection, std::uint8_t num, std::uint8_t den) {
    const auto& notes = c.clip.notes;
    const bool selection = from_selection && std::any_of(notes.begin(), notes.end(), [](const model::Note& n) { return n.selected; });
    double latest = 0;
    for (const auto& n : notes)
        if (!selection || n.selected) latest = std::max(latest, n.start + n.duration);
    // Bar length in quarter-note beats: 6/8 gives 4 / 8 * 6 = 3. A zero in either part falls back
    // to 4, which also avoids a division by zero.
    const double bar = (num == 0 || den == 0) ? 4.0 : 4.0 / den * num;
    // The small subtraction keeps an end that rounding put just past a bar line on that line. With
    // 4-beat bars an end at 8 gives start 8, and an end at 8.5 gives 12.
    double bars = std::ceil(latest / bar - 1e-9);
    if (bars < 1) bars = 1;
    const double start = bars * bar;
    const auto reference = from_selection ? suggestion_reference(notes) : modulation_reference(notes);
    const auto keys = theory::voiced_chord_keys(root, quality, reference_octave(reference), reference);

    // A full copy, because `notes` refers to the clip's own list, which the history needs as the
    // state before the change.
    std::vector<model::Note> after = notes;
    // The clip is only ever lengthened here; a chord that fits leaves its length alone.
    const double length = std::max(c.clip.length, start + bar);
    for (std::uint8_t key : keys) {
        // MIDI keys end at 127, so a voice above that is left out and the rest of the chord is
        // still written.
        if (key > 127) continue;
        model::Note n = model::Note::make_default();
        n.start = start;
        n.duration = bar;
        n.key = key;
        n.velocity = 100;
        n.release_velocity = 64;
        n.selected = false;
        after.push_back(n);
    }
    c.history.apply(c.ref, notes, std::move(after), c.clip.length, length);
}

void scale_candidates_panel(view_state::NoteContext& c, bool& open, ImVec2 at) {
    if (!begin_popup_below("##pr_scale_candidates", 220, at)) {
        ImGui::End();
        return;
    }
    ui::bold_label("Scale candidates", ui::FontAtlas::default_size);
    ImGui::Separator();
    const auto found = scale_candidates(c.clip.notes);
    if (!found) {
        grey("Need \u22653 distinct pitch classes\nto identify a scale.");
    } else {
        for (std::size_t i = 0; i < std::min<std::size_t>(found->size(), 6); ++i) {
            const ScaleCandidate& s = (*found)[i];
            if (ui::button(candidate_label(s).c_str())) {
                c.state.scale_root = s.tonic;
                // Stores the scale's enum value, not its row in the table. Root and scale are set
                // together, since the chord popups read both as the key.
                c.state.scale = static_cast<std::uint8_t>(scale_kinds()[s.kind].scale);
                open = false;
            }
        }
    }
    ImGui::Separator();
    if (ui::button("Close##scale_candidates")) open = false;
    ImGui::End();
}

void next_chord_popup(const KeyToolInputs& in, const theory::DetectedChord& chord, bool& open, ImVec2 at) {
    if (!begin_popup_below("##pr_next_chord", 280, at)) {
        ImGui::End();
        return;
    }
    auto& c = in.notes;
    ui::bold_label("Next chord suggestions", ui::FontAtlas::default_size);
    ImGui::Separator();
    // The key comes from the view's scale root and scale, while the chord to move on from is
    // passed in by the caller.
    auto candidates = next_chord_candidates(chord.root, static_cast<Q>(chord.quality), c.state.scale_root, minor_key(c.state.scale));
    const auto reference = suggestion_reference(c.clip.notes);
    rank_suggestions(candidates, reference, reference_octave(reference));
    if (candidates.empty()) grey("No suggestions available.");
    for (const auto& s : candidates) {
        if (ui::button(fmt::format("{}   \u0394 {}", s.label, s.distance).c_str())) {
            // insert_chord changes the clip's notes while this loop runs; that is harmless to the
            // loop because the candidates are a local list.
            insert_chord(c, s.root, s.quality, true, in.ts_numerator, in.ts_denominator);
            open = false;
        }
        // The description is a string_view, which need not end in a zero, so it is copied to a
        // string for %s.
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(s.description).c_str());
    }
    ImGui::Separator();
    if (ui::button("Close##next_chord")) open = false;
    ImGui::End();
}

void modulation_from_row(std::uint8_t source_root, bool source_minor) {
    ui::label("From:");
    ImGui::SameLine();
    ui::bold_label(fmt::format("{} {}", theory::pitch_class_name(source_root % 12), source_minor ? "minor" : "major"),
                   ui::FontAtlas::default_size);
}

void modulation_target_root_list(std::uint8_t& target_root) {
    for (int pc = 0; pc < 12; ++pc)
        if (ImGui::Selectable(std::string(theory::pitch_class_name(pc)).c_str(), target_root == pc))
            target_root = static_cast<std::uint8_t>(pc);
}

void modulation_to_row(std::string_view id, std::uint8_t& target_root, int& target_mode) {
    // Both ends of the view are passed because it need not be zero-terminated. The pushed id keeps
    // "##to" and the radio buttons distinct when the row is drawn in more than one place.
    ImGui::PushID(id.data(), id.data() + id.size());
    ui::label("To:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60);
    if (ImGui::BeginCombo("##to", std::string(theory::pitch_class_name(target_root % 12)).c_str())) {
        modulation_target_root_list(target_root);
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    // The mode is 0 for major and 1 for minor; modulation_popup tests for 1.
    ImGui::RadioButton("major", &target_mode, 0);
    ui::log_last_item("major");
    ImGui::SameLine();
    ImGui::RadioButton("minor", &target_mode, 1);
    ui::log_last_item("minor");
    ImGui::PopID();
}

void modulation_popup(const KeyToolInputs& in, bool& open, ImVec2 at) {
    if (!begin_popup_below("##pr_modulation", 300, at)) {
        ImGui::End();
        return;
    }
    auto& c = in.notes;
    auto& memory = ui::memory();
    // The target key is held by reference in the UI memory, so the row edits the stored values
    // directly and the choice outlasts the frame. The defaults are 7, which is G, and 0, which is
    // major.
    std::uint8_t& target_root = memory.persisted_or<std::uint8_t>(ui::memory_id("pr_modulation_target_root"), [] { return std::uint8_t{7}; });
    int& target_mode = memory.persisted_or<int>(ui::memory_id("pr_modulation_target_mode"), [] { return 0; });
    const std::uint8_t source_root = c.state.scale_root % 12;
    const bool source_minor = minor_key(c.state.scale);
    ui::bold_label("Modulation pivot chords", ui::FontAtlas::default_size);
    ImGui::Separator();
    modulation_from_row(source_root, source_minor);
    modulation_to_row("pr_modulation", target_root, target_mode);
    ImGui::Separator();
    // Computed after the target row is drawn, so a target picked in this frame already decides the
    // list below it.
    const auto pivots = pivot_chords(source_root, source_minor, target_root, target_mode == 1);
    if (pivots.empty()) grey("No pivot chords (same key as source).");
    for (const auto& p : pivots) {
        if (ui::button(fmt::format("{}   {} \u2192 {}", p.name, p.source_numeral, p.target_numeral).c_str())) {
            // Passing false makes the chord follow the end of the whole clip, whatever is
            // selected.
            insert_chord(c, p.root, p.quality, false, in.ts_numerator, in.ts_denominator);
            open = false;
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Click to insert this pivot chord at the next bar");
    }
    ImGui::Separator();
    if (ui::button("Close##modulation")) open = false;
    ImGui::End();
}

}  // namespace plix::piano_roll
