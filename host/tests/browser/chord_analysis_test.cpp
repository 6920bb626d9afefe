/*
 * Checks chord detection end to end and piece by piece. The helpers render sine chords to samples,
 * write them as WAV files in a temporary directory, and the tests pass the paths to analyze_chords
 * and compare key, numerals and steps. Other tests skip the audio and feed hand-made chroma
 * vectors or segments straight to match_chord_templates, refine_progression and progression_text.
 * The last one runs the same analysis through start_chord_analysis and waits for its result. Roots
 * and keys are pitch classes with C as 0, and key mode is 0 for major and 1 for minor.
 */
#include "browser/chord_analyzer.hpp"
#include "browser/chord_progression.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace plix::browser {
namespace {

namespace fs = std::filesystem;
using Q = DetectedChordQuality;

// Shared by render, the WAV headers and the expected durations. They have to agree: a header with
// another rate would shift the pitches that render produced and change the length in seconds.
constexpr double kRate = 44100.0;

// Owns a fresh directory for one test and deletes it with its contents on scope exit. Declare it
// before anything that uses its files, so that it is destroyed last.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "plix-chords-XXXXXX").string();
        // mkdtemp replaces the X characters in place, hence the writable string. On failure dir_
        // stays empty, which the destructor takes as nothing to remove.
        if (mkdtemp(tmpl.data())) dir_ = tmpl;
    }
    ~TempDir() {
        // The error_code overload reports failure without throwing, so a cleanup problem cannot
        // throw out of the destructor.
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// Appends the low `bytes` bytes of v, least significant first, as WAV requires: put(b, 16, 4) adds
// 10 00 00 00 in hex.
void put(std::string& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// 16-bit PCM, as a user's file would be: quiet passages carry the rounding of real files.
void write_wav16(const std::string& path, const std::vector<float>& interleaved, int channels, double rate) {
    // The samples are encoded before the header because both size fields below depend on their
    // byte count.
    std::string data;
    for (float v : interleaved)
        put(data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f))), 2);
    std::string b = "RIFF";
    // The RIFF size leaves out its own 8-byte chunk header: 4 bytes for WAVE, 24 for the fmt chunk
    // and 8 for the data header make 36, plus the samples.
    put(b, static_cast<uint32_t>(36 + data.size()), 4);
    b += "WAVEfmt ";
    put(b, 16, 4);
    put(b, 1, 2);
    put(b, static_cast<uint32_t>(channels), 2);
    put(b, static_cast<uint32_t>(rate), 4);
    // Bytes per second, then bytes per frame: 88200 and 2 for mono at 44100 Hz, 176400 and 4 for
    // stereo.
    put(b, static_cast<uint32_t>(rate) * channels * 2, 4);
    put(b, static_cast<uint32_t>(channels * 2), 2);
    put(b, 16, 2);
    b += "data";
    put(b, static_cast<uint32_t>(data.size()), 4);
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when the caller reads it.
    std::ofstream(path, std::ios::binary) << b << data;
}

// Equal temperament around note 69 at 440 Hz, where 12 notes double the frequency: note 60 gives
// about 261.63 Hz and note 57 gives 220 Hz.
double midi_hz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// One chord of a rendering: MIDI note numbers that sound together, and for how long.
struct Sounding {
    std::vector<int> notes;
    double seconds;
};

// Chords one after the other, each note a sine with `partials` harmonics at 1/k; `fade`
// multiplies the level at each second of the chord's time (1 everywhere when absent).
std::vector<float> render(const std::vector<Sounding>& chords, double (*fade)(double) = nullptr, int partials = 1) {
    std::vector<float> out;
    double t0 = 0.0;
    for (const auto& c : chords) {
        const auto n = static_cast<std::size_t>(c.seconds * kRate);
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / kRate;
            double v = 0.0;
            // The phase runs on absolute time, t0 + t, not on time within the chord. A note held
            // across a change, such as 67 from G to C, therefore continues without a jump that
            // would add a click to the spectrum.
            for (int note : c.notes)
                for (int k = 1; k <= partials; ++k) v += std::sin(2.0 * M_PI * k * midi_hz(note) * (t0 + t)) / k;
            const double level = fade ? fade(t0 + t) : 1.0;
            double harmonic_sum = 0.0;  // keeps the chord clear of clipping
            for (int k = 1; k <= partials; ++k) harmonic_sum += 1.0 / k;
            // Dividing by the harmonic sum (about 2.083 for four partials) limits each note to
            // 0.2, so a triad peaks at no more than 0.6 and a four-note chord at 0.8, provided
            // fade stays within 1.
            out.push_back(static_cast<float>(0.2 * level * v / harmonic_sum));
        }
        t0 += c.seconds;
    }
    return out;
}

// One expected step. There is no duration field, so expect_progression leaves durations unchecked.
struct ProgressionStep {
    int root;
    Q quality;
    double start;
    const char* label;
};

void expect_progression(const ChordAnalysis& a, const std::vector<ProgressionStep>& want) {
    // Stops before the loop can index past a shorter result. ASSERT returns from this helper only,
    // so the calling test carries on.
    ASSERT_EQ(a.progression.size(), want.size()) << a.progression_text;
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.progression[i].root, want[i].root);
        EXPECT_EQ(a.progression[i].quality, want[i].quality);
        EXPECT_DOUBLE_EQ(a.progression[i].start, want[i].start);
        EXPECT_EQ(a.progression[i].label, want[i].label);
        EXPECT_EQ(a.progression[i].notes, chord_notes(want[i].root, want[i].quality));
    }
}

// Full level up to 2 s, then a factor of 10 every half second: 0.1 at 2.5 s, 0.01 at 3 s. With a
// triad's peak of 0.6, every sample rounds to zero in 16 bits from about 4.3 s on.
double fade_after_two(double t) { return t < 2.0 ? 1.0 : std::pow(10.0, -(t - 2.0) * 40.0 / 20.0); }

// Sine chords rendered here, written as 16-bit files and analysed from the file: the chords that
// sound, their key and their numerals.
TEST(ChordAnalysis, RenderedProgressionsGiveTheirChordsKeyAndNumerals) {
    TempDir dir;
    const std::vector<int> C{60, 64, 67}, F{65, 69, 72}, G{67, 71, 74}, Am{57, 60, 64}, Dm{62, 65, 69}, E{64, 68, 71},
        Cm{60, 63, 67}, Fm{65, 68, 72}, C7{60, 64, 67, 70};
    // One rendering with its expected key, text and steps. The name also becomes the WAV file
    // name, so it must be valid as one.
    struct Case {
        const char* name;
        std::vector<float> audio;
        int key_root;
        int key_mode;
        const char* text;
        std::vector<ProgressionStep> steps;
    } cases[] = {
        {"c-f-g-c", render({{C, 2}, {F, 2}, {G, 2}, {C, 2}}), 0, 0, "I \u2013 IV \u2013 V \u2013 I",
         {{0, Q::Major, 0.0, "I"}, {5, Q::Major, 2.0, "IV"}, {7, Q::Major, 4.0, "V"}, {0, Q::Major, 6.0, "I"}}},
        // The same with four harmonics per note, an octave lower: overtones are no notes.
        {"c-f-g-c harmonics", render({{{48, 52, 55}, 2}, {{53, 57, 60}, 2}, {{55, 59, 62}, 2}, {{48, 52, 55}, 2}}, nullptr, 4),
         0, 0, "I \u2013 IV \u2013 V \u2013 I",
         {{0, Q::Major, 0.0, "I"}, {5, Q::Major, 2.0, "IV"}, {7, Q::Major, 4.0, "V"}, {0, Q::Major, 6.0, "I"}}},
        // The dominant of a minor key is a major chord outside its natural scale: named, not numbered.
        {"am-dm-e-am", render({{Am, 2}, {Dm, 2}, {E, 2}, {Am, 2}}), 9, 1, "i \u2013 iv \u2013 E \u2013 i",
         {{9, Q::Minor, 0.0, "i"}, {2, Q::Minor, 2.0, "iv"}, {4, Q::Major, 4.0, "E"}, {9, Q::Minor, 6.0, "i"}}},
        {"cm-fm-g-cm", render({{Cm, 2}, {Fm, 2}, {G, 2}, {Cm, 2}}), 0, 1, "i \u2013 iv \u2013 G \u2013 i",
         {{0, Q::Minor, 0.0, "i"}, {5, Q::Minor, 2.0, "iv"}, {7, Q::Major, 4.0, "G"}, {0, Q::Minor, 6.0, "i"}}},
        // A dominant seventh alone: its root's major key, whose scale lacks the seventh, so it
        // is named rather than numbered "I7".
        {"c7", render({{C7, 4}}), 0, 0, "C7", {{0, Q::Dom7, 0.0, "C7"}}},
        // Two seconds of C, then 40 dB per second down into 16-bit rounding: the tail is no chord.
        {"fade-out", render({{C, 6}}, fade_after_two), 0, 0, "I", {{0, Q::Major, 0.0, "I"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path(std::string(c.name) + ".wav");
        write_wav16(path, c.audio, 1, kRate);
        auto a = analyze_chords(path);
        ASSERT_TRUE(a.ok()) << a.error();
        EXPECT_EQ(a->key_root, c.key_root);
        EXPECT_EQ(a->key_mode, c.key_mode);
        // Only a lower bound is tested, as the exact confidence depends on the audio. The key
        // itself must match exactly.
        EXPECT_GT(a->key_confidence, 0.5f);
        EXPECT_EQ(a->progression_text, c.text);
        expect_progression(*a, c.steps);
        EXPECT_NEAR(a->duration_secs, static_cast<double>(c.audio.size()) / kRate, 1e-9);
        EXPECT_EQ(a->bpm, 120.0);
        // Every raw segment longer than a transition is one of the chords that sound.
        for (const auto& seg : a->chords) {
            // Windows that straddle a change hear both chords, so brief segments may carry some
            // other name. The longer ones are checked for membership only; their order and times
            // are covered by expect_progression.
            if (seg.duration < 0.3) continue;
            bool sounding = false;
            for (const auto& s : c.steps) sounding |= seg.root == s.root && seg.quality == s.quality;
            EXPECT_TRUE(sounding) << chord_name(seg.root, seg.quality) << " at " << seg.start;
        }
    }
}

// A General MIDI rendering of C, F, G, C by fluidsynth, from a MIDI file made here.
TEST(ChordAnalysis, SynthesisedPianoProgressionReadsOneFourFiveOne) {
    const char* font = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    // Both the program and the sound font come from the system, so a machine without either skips
    // the test instead of failing it.
    if (std::system("command -v fluidsynth >/dev/null 2>&1") != 0 || !fs::exists(font))
        GTEST_SKIP() << "fluidsynth and fluid-soundfont-gm are not installed";
    TempDir dir;
    // Format 0, 480 ticks per quarter, four chords of two seconds at 120 bpm (1920 ticks each).
    std::string track;
    // Appends a MIDI variable-length number: 7 bits per byte, highest group first, with the top
    // bit set on all but the last byte. 1920 is 15 * 128 + 0, so it becomes 8F 00; zero still
    // yields one byte.
    auto delta = [&](uint32_t v) {
        std::string bytes(1, static_cast<char>(v & 0x7F));
        while (v >>= 7) bytes.insert(bytes.begin(), static_cast<char>(0x80 | (v & 0x7F)));
        track += bytes;
    };
    const std::vector<std::vector<int>> chords{{60, 64, 67}, {65, 69, 72}, {67, 71, 74}, {60, 64, 67}};
    for (const auto& ch : chords) {
        for (int n : ch) {
            delta(0);
            track += {static_cast<char>(0x90), static_cast<char>(n), static_cast<char>(100)};
        }
        // Delta times count from the previous event, so only the first note-off waits the 1920
        // ticks. The others follow at 0, and the whole chord ends together, just as the next one
        // begins.
        bool first = true;
        for (int n : ch) {
            delta(first ? 1920 : 0);
            first = false;
            track += {static_cast<char>(0x80), static_cast<char>(n), static_cast<char>(0)};
        }
    }
    delta(0);
    // The end-of-track event contains a zero byte, so the length is given explicitly; a plain C
    // string would stop before it. The same holds for the header below.
    track += std::string("\xFF\x2F\x00", 3);
    std::string midi = "MThd";
    // Header length 6, format 0, one track, and 01 E0 for 480 ticks per quarter. No tempo event is
    // written, so MIDI's default of 120 bpm applies.
    midi += std::string("\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0", 10);
    midi += "MTrk";
    // MIDI lengths are big-endian, the reverse of what put writes. The track must be finished by
    // now, since its size is stored here.
    for (int i = 3; i >= 0; --i) midi.push_back(static_cast<char>((track.size() >> (8 * i)) & 0xFF));
    midi += track;
    const std::string mid = dir.path("cfgc.mid"), wav = dir.path("cfgc.wav");
    std::ofstream(mid, std::ios::binary) << midi;
    const std::string cmd = "fluidsynth -ni -g 0.8 -r 44100 -F '" + wav + "' '" + font + "' '" + mid + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    auto a = analyze_chords(wav);
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(a->key_root, 0);
    EXPECT_EQ(a->key_mode, 0);
    EXPECT_EQ(a->progression_text, "I \u2013 IV \u2013 V \u2013 I");
}

TEST(ChordAnalysis, FileEdgesGiveErrorsOrAnEmptyAnalysis) {
    TempDir dir;
    const std::vector<float> chord = render({{{60, 64, 67}, 1.0}});
    // Each left sample is paired with its negative on the right, so the file is loud in both
    // channels yet averages to zero in mono.
    std::vector<float> stereo_cancelling;
    for (float v : chord) {
        stereo_cancelling.push_back(v);
        stereo_cancelling.push_back(-v);
    }
    write_wav16(dir.path("empty.wav"), {}, 1, kRate);
    // The length is one sample below 4096. The analysis must succeed without chords and still
    // report the true duration, about 0.093 s, as checked at the end.
    write_wav16(dir.path("short.wav"), std::vector<float>(4095, 0.3f), 1, kRate);
    write_wav16(dir.path("silence.wav"), std::vector<float>(44100, 0.0f), 1, kRate);
    write_wav16(dir.path("cancelling.wav"), stereo_cancelling, 2, kRate);
    // The file opens but has no audio header, so the failure has to come from decoding rather than
    // opening. empty.wav differs again: its header is valid and its data chunk holds nothing.
    std::ofstream(dir.path("noise.bin"), std::ios::binary) << std::string(8192, 'Z');

    struct ErrorCase {
        std::string path;
        const char* error;  // the message's start
    } errors[] = {
        {dir.path("missing.wav"), "open: No such file or directory"},
        {dir.path("noise.bin"), "decode: "},
        {dir.path("empty.wav"), "Audio file is empty"},
    };
    for (const auto& c : errors) {
        auto a = analyze_chords(c.path);
        ASSERT_FALSE(a.ok()) << c.path;
        // rfind with position 0 can match only at the start, which makes this a prefix test; the
        // rest of a decoder message is free to vary.
        EXPECT_EQ(a.error().rfind(c.error, 0), 0u) << a.error();
    }
    // Too short for one frame, silence, and a stereo file whose channels cancel in the mono mix.
    for (const char* name : {"short.wav", "silence.wav", "cancelling.wav"}) {
        SCOPED_TRACE(name);
        auto a = analyze_chords(dir.path(name));
        ASSERT_TRUE(a.ok()) << a.error();
        EXPECT_TRUE(a->chords.empty());
        EXPECT_TRUE(a->progression.empty());
        EXPECT_EQ(a->progression_text, "");
        // Without chords the key falls back to 0 and 0, the same values as C major, so the zero
        // confidence is what tells the two apart.
        EXPECT_EQ(a->key_root, 0);
        EXPECT_EQ(a->key_mode, 0);
        EXPECT_EQ(a->key_confidence, 0.0f);
    }
    auto s = analyze_chords(dir.path("short.wav"));
    ASSERT_TRUE(s.ok());
    EXPECT_NEAR(s->duration_secs, 4095.0 / kRate, 1e-12);
}

// Classes 0, 4, 8 form an augmented chord on any of the three, and 2, 5, 8, 11 a diminished
// seventh on any of the four, so the lowest root must win. Likewise 0, 2, 7 is also a suspended
// fourth on 7. The empty chroma must score a real 0, since EXPECT_NEAR fails on NaN.
TEST(ChordAnalysis, TemplatesResolveSymmetricChordsToTheLowestRoot) {
    auto chroma = [](std::initializer_list<int> classes) {
        std::array<float, 12> c{};
        for (int q : classes) c[q] = 1.0f;
        return c;
    };
    struct Case {
        std::array<float, 12> chroma;
        int root;
        Q quality;
        float score;
    } cases[] = {
        {chroma({0, 4, 8}), 0, Q::Augmented, 1.0f},
        {chroma({2, 5, 8, 11}), 2, Q::Dim7, 1.0f},
        {chroma({0, 2, 7}), 0, Q::Sus2, 1.0f},
        {chroma({0, 4, 7, 11}), 0, Q::Maj7, 1.0f},
        {chroma({}), 0, Q::Major, 0.0f},
    };
    for (const auto& c : cases) {
        const TemplateMatch m = match_chord_templates(c.chroma);
        EXPECT_EQ(m.root, c.root);
        EXPECT_EQ(m.quality, c.quality);
        EXPECT_NEAR(m.score, c.score, 1e-6f);
    }
}

// Builds a segment whose notes always agree with its root and quality. The initializer follows the
// member order of DetectedChord, which differs from the parameter order here.
DetectedChord seg(int root, Q q, double start, double duration, float confidence) {
    return {chord_notes(root, q), start, duration, confidence, q, static_cast<std::uint8_t>(root)};
}

TEST(ChordAnalysis, LabelsTestEveryToneOfTheChordAgainstTheKey) {
    // One segment and the step it should become. out_root and out_quality differ from the input
    // only where an unsure chord is moved: root 3 major at 0.6 lies between degrees 2 and 4 of C
    // major and becomes 2 minor, while 0.65 and 0.7 are sure enough to stay.
    struct Case {
        int root;
        Q quality;
        float confidence;
        int key_root;
        int key_mode;
        const char* label;
        int out_root;
        Q out_quality;
    } cases[] = {
        {7, Q::Dom7, 0.9f, 0, 0, "V7", 7, Q::Dom7},
        {2, Q::Min7, 0.9f, 0, 0, "ii7", 2, Q::Min7},
        {0, Q::Maj7, 0.9f, 0, 0, "Imaj7", 0, Q::Maj7},
        {5, Q::Maj7, 0.9f, 0, 0, "IVmaj7", 5, Q::Maj7},
        {11, Q::Diminished, 0.9f, 0, 0, "vii\u00b0", 11, Q::Diminished},
        // Sevenths whose seventh lies outside the key are not of the key.
        {0, Q::Dom7, 0.9f, 0, 0, "C7", 0, Q::Dom7},
        {7, Q::Maj7, 0.9f, 0, 0, "Gmaj7", 7, Q::Maj7},
        {11, Q::Dim7, 0.9f, 0, 0, "Bdim7", 11, Q::Dim7},
        // Unsure chords outside the key move to the nearest degree (the lower one on a tie).
        {7, Q::Maj7, 0.5f, 0, 0, "V", 7, Q::Major},
        {3, Q::Major, 0.6f, 0, 0, "ii", 2, Q::Minor},
        {3, Q::Major, 0.7f, 0, 0, "D#", 3, Q::Major},
        {7, Q::Min7, 0.65f, 0, 0, "Gm7", 7, Q::Min7},
        {7, Q::Min7, 0.6f, 0, 0, "V", 7, Q::Major},
        {9, Q::Min7, 0.9f, 9, 1, "i7", 9, Q::Min7},
        {0, Q::Major, 0.9f, 9, 1, "III", 0, Q::Major},
        {4, Q::Major, 0.9f, 9, 1, "E", 4, Q::Major},
        {11, Q::Diminished, 0.9f, 9, 1, "ii\u00b0", 11, Q::Diminished},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(chord_name(c.root, c.quality) + " in key " + std::to_string(c.key_root));
        const DetectedChord in[] = {seg(c.root, c.quality, 0.0, 2.0, c.confidence)};
        const auto p = refine_progression(in, c.key_root, c.key_mode);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].label, c.label);
        EXPECT_EQ(p[0].root, c.out_root);
        EXPECT_EQ(p[0].quality, c.out_quality);
        EXPECT_EQ(p[0].notes, chord_notes(c.out_root, c.out_quality));
        // A step counts as diatonic when its label is a numeral instead of the chord's own name.
        // Moved chords count too: Gmaj7 at 0.5 is labelled V, which differs from its input name.
        EXPECT_EQ(p[0].diatonic, std::string(c.label) != chord_name(c.root, c.quality));
    }
}

TEST(ChordAnalysis, EachHalfSecondGoesToTheChordThatCoversMostOfIt) {
    // In the first case the slot from 2.0 to 2.5 has 0.042 s of Sus2 and 0.458 s of F, so F takes
    // it from 2.0. The last step ends with the last segment, at 3.942, hence 1.942; yet the 0.2 s
    // chord of the second case still counts as a full 0.5.
    struct Case {
        const char* name;
        std::vector<DetectedChord> chords;
        std::vector<std::pair<double, double>> steps;  // start, duration
        const char* text;
    } cases[] = {
        // The short segment a change leaves behind starts the slot but covers little of it.
        {"transition",
         {seg(0, Q::Major, 0.046, 1.95, 0.9f), seg(0, Q::Sus2, 1.996, 0.046, 0.7f), seg(5, Q::Major, 2.042, 1.9, 0.9f)},
         {{0.0, 2.0}, {2.0, 1.942}},
         "I \u2013 IV"},
        // A gap belongs to the chord before it; a chord that returns after another is a new step.
        {"gap and return",
         {seg(0, Q::Major, 0.0, 1.0, 0.9f), seg(7, Q::Major, 2.0, 1.0, 0.9f), seg(0, Q::Major, 3.0, 0.2, 0.9f)},
         {{0.0, 2.0}, {2.0, 1.0}, {3.0, 0.5}},
         "I \u2013 V \u2013 I"},
        // An unsure chord outside the key joins the degree it moves to.
        {"moved and merged",
         {seg(0, Q::Major, 0.0, 1.0, 0.9f), seg(3, Q::Major, 1.0, 1.0, 0.5f), seg(2, Q::Minor, 2.0, 1.0, 0.9f)},
         {{0.0, 1.0}, {1.0, 2.0}},
         "I \u2013 ii"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = refine_progression(c.chords, 0, 0);
        ASSERT_EQ(p.size(), c.steps.size());
        for (std::size_t i = 0; i < p.size(); ++i) {
            // Starts are multiples of half a second and compare exactly. Durations may come from
            // sums such as 2.042 + 1.9, so they get a tolerance.
            EXPECT_DOUBLE_EQ(p[i].start, c.steps[i].first) << i;
            EXPECT_NEAR(p[i].duration, c.steps[i].second, 1e-9) << i;
        }
        EXPECT_EQ(progression_text(p), c.text);
    }
}

TEST(ChordAnalysis, TextLeavesOutALabelEqualToTheOneBefore) {
    std::vector<ProgressionChord> steps(4);
    const char* labels[] = {"I", "I", "V", "I"};
    for (int i = 0; i < 4; ++i) steps[i].label = labels[i];
    EXPECT_EQ(progression_text(steps), "I \u2013 V \u2013 I");
    EXPECT_EQ(progression_text({}), "");
}

TEST(ChordAnalysis, WorkerSendsOneOutcome) {
    TempDir dir;
    write_wav16(dir.path("c.wav"), render({{{60, 64, 67}, 1.0}}), 1, kRate);
    auto ok = start_chord_analysis(dir.path("c.wav"));
    // The timeout turns a worker that never answers into a failed assertion instead of a hung test
    // run.
    auto got = ok.recv_timeout(std::chrono::seconds(120));
    ASSERT_TRUE(got.has_value());
    ASSERT_TRUE(got->analysis.has_value()) << got->error;
    EXPECT_EQ(got->analysis->progression_text, "I");
    auto bad = start_chord_analysis(dir.path("missing.wav"));
    got = bad.recv_timeout(std::chrono::seconds(120));
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(got->analysis.has_value());
    // The worker passes on the same message that analyze_chords returns for a missing file, with
    // no analysis beside it.
    EXPECT_EQ(got->error, "open: No such file or directory");
}

}  // namespace
}  // namespace plix::browser
