/*
 * Turns the assistants' replies into piano roll notes along two paths. Melody entries pass one by
 * one through `reply_note`, which refuses or repairs them, and are then fitted to the clip. Chord
 * steps go through the theory generator, whose output is rebuilt as notes. The stateless adapter
 * from `make_note_tools` forwards to the same code, but a single note parsed through it is not cut
 * to any clip.
 */
#include "app/note_tools.hpp"

#include "document/note_sends.hpp"
#include "view_state/note_ops.hpp"
#include "theory/chord_names.hpp"
#include "theory/progressions.hpp"

#include <algorithm>
#include <cmath>

namespace plix::app {

namespace {

std::optional<model::Note> reply_note(const app::ai::AiGeneratedNote& r) {
    auto key = theory::parse_note_name(r.note);
    if (!key.ok() || !std::isfinite(r.start_beats) || r.start_beats < 0) return std::nullopt;
    model::Note n;
    n.start = r.start_beats;
    // A zero, negative, NaN or infinite duration becomes 0.0625 beats, so the note is kept; a bad
    // name or start drops it.
    n.duration = r.duration_beats > 0 && std::isfinite(r.duration_beats) ? r.duration_beats : 0.0625;
    n.key = key.value();
    n.velocity = std::clamp<std::uint8_t>(r.velocity, 1, 127);
    return n;
}

class PianoRollNoteTools final : public app::ai::NoteTools {
public:

    std::optional<model::Note> parse_note_name(const app::ai::AiGeneratedNote& entry) override { return reply_note(entry); }

    // The progression generator's chords: qualities adapted to the request's scale, voiced in
    // root position or with minimum movement as the request's voicing says.
    std::vector<model::Note> build_progression_notes(std::span<const theory::ChordStep> steps,
                                                     const app::ai::ProgressionAiRequest& request) override {
        return app::assistant_progression_notes(steps, request);
    }
};

}  // namespace

std::vector<model::Note> ai_notes_to_clip_notes(const std::vector<app::ai::AiGeneratedNote>& replies, double clip_length) {
    std::vector<model::Note> out;
    for (const auto& r : replies) {
        auto n = reply_note(r);
        // A start equal to the clip's end is dropped too, which keeps the cut duration above zero:
        // in a 4-beat clip, start 3.5 with duration 1 becomes 0.5. The negated test also refuses
        // every note when the length is NaN.
        if (!n || !(n->start < clip_length)) continue;
        n->duration = std::min(n->duration, clip_length - n->start);
        out.push_back(*n);
    }
    return out;
}

std::vector<model::Note> assistant_progression_notes(std::span<const theory::ChordStep> steps, const app::ai::ProgressionAiRequest& request) {
    std::vector<theory::ProgressionStep> chords;
    for (const auto& s : steps) chords.push_back({s.degree, s.quality, static_cast<double>(s.bars)});
    theory::ProgressionParams p;
    p.bars = request.bars;
    p.beats_per_bar = std::max<std::uint32_t>(request.numerator, 1);
    p.key_root = static_cast<std::uint8_t>(request.root % 12);
    // The range check must precede the cast: an unknown scale number falls back to Major.
    p.scale = request.scale < theory::kScaleCount ? static_cast<theory::Scale>(request.scale) : theory::Scale::Major;
    p.chord_type = request.chord_tool_quality;
    p.octave = request.octave;
    p.voice_leading = request.smooth;
    std::vector<model::Note> out;
    for (const auto& g : theory::build_progression_notes(chords, p)) {
        model::Note n = view_state::new_note(g.start, g.key, g.duration);
        n.velocity = g.velocity;
        n.selected = false;
        out.push_back(n);
    }
    document::merge_same_key_start(out);
    return out;
}

std::shared_ptr<app::ai::NoteTools> make_note_tools() { return std::make_shared<PianoRollNoteTools>(); }

}  // namespace plix::app
