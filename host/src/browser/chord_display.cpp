/*
 * Carries a chord analysis from request to drag payload. A request starts a worker and keeps its
 * receiver in the slot, and later polls move the outcome there. The slot has no lock, so both
 * belong on one thread. The payload builders turn results into notes timed in beats.
 */
#include "browser/chord_display.hpp"

#include <algorithm>
#include <cmath>

namespace plix::browser {

namespace {

model::Note note_at(std::uint8_t key, double start, double duration) {
    model::Note n = model::Note::make_default();
    n.start = start;
    n.duration = duration;
    n.key = key;
    n.velocity = 100;
    return n;
}

}  // namespace

bool request_chord_analysis(ChordAnalysisSlot& slot, const std::string& path,
                            std::function<rt::Receiver<ChordAnalysisOutcome>(std::string)> start) {
    // The path is recorded when a run starts, so after a failed run it stands without an analysis
    // and the same file can be tried again.
    if (slot.last_analysed_path && *slot.last_analysed_path == path && slot.analysis) return false;
    if (slot.running) return false;
    slot.result_rx = start ? start(path) : start_chord_analysis(path);
    slot.running = true;
    slot.last_analysed_path = path;
    slot.analysis.reset();
    return true;
}

void poll_chord_analysis(ChordAnalysisSlot& slot) {
    if (!slot.running || !slot.result_rx) return;
    rt::RecvError why = rt::RecvError::empty;
    auto outcome = slot.result_rx->try_recv(&why);
    // Only a disconnect goes on without an outcome; otherwise running would stay set and refuse
    // later requests.
    if (!outcome && why != rt::RecvError::disconnected) return;
    slot.running = false;
    slot.result_rx.reset();
    if (outcome && outcome->analysis) slot.analysis = std::move(*outcome->analysis);
    else slot.analysis.reset();
}

std::string key_text(const ChordAnalysis& analysis) {
    return std::string(note_name(analysis.key_root)) + (analysis.key_mode == 1 ? " Minor" : " Major");
}

app::drag::Chords progression_payload(const ChordAnalysis& analysis) {
    app::drag::Chords clip;
    // Beats per second: at 120 bpm this is 2, so a half-second step lasts one beat.
    const double b = analysis.bpm / 60.0;
    double end = 0.0;
    for (const auto& step : analysis.progression) {
        for (std::uint8_t key : step.notes)
            clip.notes.push_back(note_at(key, step.start * b, std::max(step.duration * b, 0.25)));
        end = std::max(end, (step.start + step.duration) * b);
    }
    // An end at beat 9 gives 12; an empty progression gives 0.
    clip.length_beats = std::ceil(end / 4.0) * 4.0;
    clip.name = key_text(analysis) + " progression";
    return clip;
}

app::drag::Chords chord_payload(const std::vector<std::uint8_t>& notes, std::string name) {
    app::drag::Chords clip;
    clip.length_beats = 4.0;
    for (std::uint8_t key : notes) clip.notes.push_back(note_at(key, 0.0, 4.0));
    clip.name = std::move(name);
    return clip;
}

}  // namespace plix::browser
