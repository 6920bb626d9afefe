#pragma once
// A song made the way a user makes one, for the export and the paced benchmarks: 32 tracks of
// the built-in polysynth and bass synth playing three minutes of MIDI clips on the timeline, an
// EQ and a compressor on every track, a delay or a reverb on some, sends into two return buses
// (a reverb and a delay) and a limiter on the master. Fixed-cost test instruments hide what real
// voices, envelopes and effect tails cost; this one does not.
#include "base/uuid.hpp"
#include "model/project.hpp"
#include "synths/bass_synth/bass_synth.hpp"
#include "synths/polysynth/polysynth.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace plix::bench {

inline constexpr std::uint32_t kRealSongRate = 48000;
inline constexpr std::size_t kRealSongTracks = 32;
// Three minutes at 120 BPM: 90 bars of 4/4, in clips of two bars (4 seconds).
inline constexpr std::uint64_t kRealSongFrames = 3ull * 60 * kRealSongRate;
inline constexpr std::uint64_t kRealSongClipFrames = 4ull * kRealSongRate;
inline constexpr double kRealSongClipBeats = 8.0;

namespace real_song_detail {

inline model::FxSlotData slot(const char* type, std::vector<float> values = {}) {
    model::FxSlotData fx;
    fx.fx_type = type;
    fx.values = std::move(values);
    return fx;
}

// One two-bar clip's notes. A C - Am - F - G progression, one chord a bar, the two bars of a clip
// taking the next two chords; `role` picks what the track plays over it.
inline std::vector<model::Note> clip_notes(int role, std::size_t clip, std::size_t track) {
    constexpr std::array<int, 4> roots = {48, 45, 41, 43};
    constexpr std::array<bool, 4> minor = {false, true, false, false};
    std::vector<model::Note> notes;
    auto add = [&](double start, double length, int key, int velocity) {
        model::Note n;
        n.start = start;
        n.duration = length;
        n.key = static_cast<std::uint8_t>(key);
        n.velocity = static_cast<std::uint8_t>(velocity);
        notes.push_back(n);
    };
    for (int bar = 0; bar < 2; ++bar) {
        const std::size_t chord = (2 * clip + static_cast<std::size_t>(bar)) % roots.size();
        const int root = roots[chord];
        const int third = minor[chord] ? 3 : 4;
        const double at = 4.0 * bar;
        // A few tracks of each role share a part an octave or a voicing apart, as layered parts do.
        const int shift = 12 * static_cast<int>(track % 2);
        switch (role) {
            case 0:  // pad: the chord held for the bar
                for (int k : {0, third, 7, 12}) add(at, 3.9, root + 12 + k + shift, 80);
                break;
            case 1:  // arpeggio in eighths
                for (int e = 0; e < 8; ++e) {
                    constexpr std::array<int, 4> up = {0, 2, 1, 3};
                    const std::array<int, 4> chord_tones = {0, third, 7, 12};
                    add(at + 0.5 * e, 0.45, root + 24 + chord_tones[up[e % 4]] + shift, 70 + 8 * (e % 2));
                }
                break;
            case 2:  // lead: a phrase of quarters and a held note
                add(at, 1.0, root + 24 + 7, 90);
                add(at + 1.0, 0.5, root + 24 + 12, 84);
                add(at + 1.5, 0.5, root + 24 + third + 12, 84);
                add(at + 2.0, 2.0, root + 24 + 7 + 12 * (bar % 2), 96);
                break;
            default:  // bass: eighth notes on the root with an octave jump
                for (int e = 0; e < 8; ++e) add(at + 0.5 * e, 0.4, root - 12 + (e % 4 == 3 ? 12 : 0), 100 - 10 * (e % 2));
                break;
        }
    }
    return notes;
}

}  // namespace real_song_detail

// A track's id, the same in every run: the instruments seed their own draws from it (a drum
// synthesizer's kit among them), so a random one would make every run's export another song and
// its hash not comparable across runs.
inline Uuid fixed_track_id(std::size_t track) {
    Uuid id;
    for (std::size_t b = 0; b < id.bytes.size(); ++b) id.bytes[b] = static_cast<std::uint8_t>(0x5a + 31 * b);
    id.bytes[6] = 0x40;  // version 4, variant 1, as a generated id has
    id.bytes[8] = 0x80;
    id.bytes[14] = static_cast<std::uint8_t>(track >> 8);
    id.bytes[15] = static_cast<std::uint8_t>(track);
    return id;
}

// The song: tracks 0 to 15 play the polysynth (pads, arpeggios, leads), 16 to 31 the bass synth.
inline model::Project real_song() {
    using real_song_detail::slot;
    auto p = model::Project::make_default();
    p.name = "Real Song";
    p.bpm = 120.0f;
    p.arrangement_mode = true;
    // Reverb return: all wet; delay return: the delay's own settings.
    p.return_buses.push_back(model::ReturnBusData{"Reverb", 0.8f, {slot("Reverb", {0.7f, 0.5f, 1.0f, 1.0f, 20.0f, 0.0f})}, {}, {}});
    p.return_buses.push_back(model::ReturnBusData{"Delay", 0.6f, {slot("Delay")}, {}, {}});
    p.master_fx.push_back(slot("Limiter"));
    for (std::size_t t = 0; t < kRealSongTracks; ++t) {
        auto track = model::Track::make_default();
        track.id = fixed_track_id(t);
        const bool poly = t < kRealSongTracks / 2;
        track.plugin_path = std::string(poly ? synths::polysynth::uri : synths::bass_synth::uri);
        const int role = poly ? static_cast<int>(t % 3) : 3;
        track.name = (poly ? "Poly " : "Bass ") + std::to_string(t);
        track.volume = 0.35f;
        track.pan = static_cast<float>(static_cast<int>(t % 5) - 2) * 0.2f;
        track.send_levels = {0.25f, t % 3 == 1 ? 0.2f : 0.0f};
        for (std::uint64_t clip = 0; clip * kRealSongClipFrames < kRealSongFrames; ++clip) {
            model::ArrangementClip c;
            c.clip_type = model::ArrangementClipType::Midi;
            c.name = "Part";
            c.start_time.samples = clip * kRealSongClipFrames;
            c.length.samples = kRealSongClipFrames;
            c.midi_notes = real_song_detail::clip_notes(role, static_cast<std::size_t>(clip), t);
            track.arrangement.clips.push_back(std::move(c));
        }
        track.fx_slots = {slot("Eq"), slot("Compressor")};
        if (t % 4 == 1) track.fx_slots.push_back(slot("Delay"));
        if (t % 4 == 3) track.fx_slots.push_back(slot("Reverb"));
        p.tracks.push_back(std::move(track));
    }
    return p;
}

}  // namespace plix::bench
