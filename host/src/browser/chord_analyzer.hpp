#pragma once
// Chord analysis of an audio file: the chords that sound over time, the key, and a cleaned-up
// progression with roman numerals, each chord carrying the MIDI notes a user can drag onto a clip.
// A pure function of the file; it runs on a one-shot worker thread and reports on a channel that
// holds one message.

#include "base/result.hpp"
#include "rt/channel.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plix::browser {

// The ten qualities, by the code stored in chords and progression steps. 0-5 are triads.
enum class DetectedChordQuality : std::uint8_t { Major, Minor, Diminished, Augmented, Sus2, Sus4, Maj7, Min7, Dom7, Dim7 };

inline constexpr int kChordQualityCount = 10;

// Semitones above the root, in note order.
std::span<const std::uint8_t> chord_intervals(DetectedChordQuality q);
// What follows the note name in a chord name: "", "m", "dim", "aug", "sus2", "sus4", "maj7", "m7",
// "7", "dim7".
const char* chord_suffix(DetectedChordQuality q);
// Sharps only: "C", "C#", ... "B".
const char* note_name(int pitch_class);
// Root's note name and the quality's suffix: F#m7, A#aug, C.
std::string chord_name(int root, DetectedChordQuality q);
// 60 + root + interval for each interval, leaving out values of 128 or more.
std::vector<std::uint8_t> chord_notes(int root, DetectedChordQuality q);

struct DetectedChord {
    std::vector<std::uint8_t> notes;
    double start = 0.0;     // seconds of the file's timeline
    double duration = 0.0;  // seconds
    float confidence = 0.0f;
    DetectedChordQuality quality = DetectedChordQuality::Major;
    std::uint8_t root = 0;  // pitch class
};

struct ProgressionChord {
    std::string label;  // roman numeral in the key, or the chord name
    std::vector<std::uint8_t> notes;
    double start = 0.0;     // a multiple of 0.5
    double duration = 0.0;  // at least 0.5
    bool diatonic = false;
    DetectedChordQuality quality = DetectedChordQuality::Major;
    std::uint8_t root = 0;
};

struct ChordAnalysis {
    std::vector<DetectedChord> chords;  // raw segments, in time order
    std::vector<ProgressionChord> progression;
    std::string progression_text;  // labels joined with " – "
    float key_confidence = 0.0f;
    std::uint8_t key_mode = 0;  // 0 major, 1 minor
    std::uint8_t key_root = 0;
    double duration_secs = 0.0;
    double bpm = 120.0;
};

// One frame's best template: root and quality with the score, 0 for silence. Of equal scores the
// lower root wins, and at one root the lower quality code.
struct TemplateMatch {
    std::uint8_t root = 0;
    DetectedChordQuality quality = DetectedChordQuality::Major;
    float score = 0.0f;
};
TemplateMatch match_chord_templates(const std::array<float, 12>& chroma);

struct KeyEstimate {
    std::uint8_t root = 0;
    std::uint8_t mode = 0;
    float confidence = 0.0f;
};
// The key whose profile best correlates with the chords' tones, weighted by confidence and
// duration; the root counts twice, so a minor chord votes for its minor key.
KeyEstimate estimate_key(std::span<const DetectedChord> chords);

// The analysis of mono samples at `sample_rate`, steps after decoding.
ChordAnalysis analyze_mono(std::span<const float> mono, double sample_rate);

// Decodes the file (errors "open: {}", "decode: {}", "Audio file is empty") and analyses it.
Result<ChordAnalysis> analyze_chords(const std::string& path);

// What the worker sends: the analysis, or the error text.
struct ChordAnalysisOutcome {
    std::optional<ChordAnalysis> analysis;
    std::string error;
};

// The worker's body: analyses, sends the one outcome (dropped when nobody listens) and returns.
void run_chord_analysis(rt::Sender<ChordAnalysisOutcome> sender, std::string path);

// Starts a detached "chord-analysis" thread for `path`; the outcome arrives on the receiver.
// Nothing arrives (the receiver reports a disconnect) when no thread could be started.
rt::Receiver<ChordAnalysisOutcome> start_chord_analysis(std::string path);

}  // namespace plix::browser
