#pragma once
// The samples tab's chord-analysis slot and what its display hands out: one analysis at a time,
// polled without blocking, and the chords of a result as MIDI-clip drag payloads.

#include "app/drag_label.hpp"
#include "browser/chord_analyzer.hpp"

#include <functional>
#include <optional>
#include <string>

namespace plix::browser {

struct ChordAnalysisSlot {
    bool running = false;
    std::optional<rt::Receiver<ChordAnalysisOutcome>> result_rx;
    std::optional<ChordAnalysis> analysis;
    std::optional<std::string> last_analysed_path;
};

// Starts an analysis of `path` unless that file's result is the one shown, or one is running.
// `start` starts the worker (start_chord_analysis when empty). True when one was started.
bool request_chord_analysis(ChordAnalysisSlot& slot, const std::string& path,
                            std::function<rt::Receiver<ChordAnalysisOutcome>(std::string)> start = {});

// Takes the running analysis's outcome if it has come: a result replaces the shown one, an error
// clears it. A worker that ended without a word ends the wait as an error does.
void poll_chord_analysis(ChordAnalysisSlot& slot);

// "C Major", "A Minor".
std::string key_text(const ChordAnalysis& analysis);

// The whole refined progression as one clip: notes at the steps' times in beats (at the
// analysis's tempo), each at least a quarter beat long, the clip whole bars of four beats long;
// named "{key} progression".
app::drag::Chords progression_payload(const ChordAnalysis& analysis);

// One chord as a one-bar clip: every note from 0 for four beats.
app::drag::Chords chord_payload(const std::vector<std::uint8_t>& notes, std::string name);

}  // namespace plix::browser
