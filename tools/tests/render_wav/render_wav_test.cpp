// plix_render_wav as a user runs it: its options and their refusals, where a render ends (after
// the tail of the last note, at the same time at every rate), projects with nothing arranged or
// saved playing the clip launcher, and the README's hand-written example.
#include "render_plan.hpp"

#include "assets/audio_pool.hpp"
#include "base/log.hpp"
#include "project_io/asset_paths.hpp"
#include "project_io/project_file.hpp"
#include "project_io/wav_writer.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace plix::render_wav {
namespace {

namespace fs = std::filesystem;

// A status of -1 means that the tool could not be started or did not exit by itself, for example
// because a signal ended it.
struct Run {
    int status = -1;
    std::string output;
};

// The arguments pass through a shell unquoted, so a path with a space would split in two. Standard
// error is joined to standard output, which lets the tests compare messages from both in one
// string.
Run run_tool(const std::string& args) {
    Run r;
    FILE* p = ::popen((std::string(PLIX_RENDER_WAV_PROGRAM) + " " + args + " 2>&1").c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    while (std::fgets(buf.data(), buf.size(), p)) r.output += buf.data();
    // pclose gives a wait status, not an exit code; the code has to be taken out of it, and only
    // after a normal exit.
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// The views point into `words`, which lives until the parse is over. Options and errors hold
// strings of their own, so the result may outlive them.
Result<Options> parse(const std::vector<std::string>& words) {
    const std::vector<std::string_view> args(words.begin(), words.end());
    return parse_options(args);
}

// Peak in dBFS of frames [from, to) of interleaved stereo.
double peak_dbfs(const std::vector<float>& s, std::size_t from, std::size_t to) {
    float peak = 0.0f;
    for (std::size_t i = 2 * from; i < 2 * to && i < s.size(); ++i) peak = std::max(peak, std::fabs(s[i]));
    // The floor keeps silence finite: a peak of 0 counts as 1e-12, which is -240 dBFS, so
    // comparisons with it work as usual.
    return 20.0 * std::log10(std::max(peak, 1e-12f));
}

struct RenderTool : ::testing::Test {
    // The process id and the test's name keep apart the folders of tests that run at the same
    // time.
    fs::path dir = fs::temp_directory_path() / ("plix_render_wav_" + std::to_string(::getpid()) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    std::string file(const std::string& name) const { return (dir / name).string(); }

    std::string save(const model::Project& p, const std::string& name) const {
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before its path reaches the tool.
        std::ofstream(file(name)) << project_io::project_text(p);
        return file(name);
    }

    // A polysynth plays one beat of middle C with a 2 s release, through a long reverb.
    static model::Project one_note(bool arranged = true) {
        auto p = model::Project::make_default();
        p.arrangement_mode = true;
        auto t = model::Track::make_default();
        t.id = Uuid::new_v4();
        t.name = "Keys";
        t.plugin_path = "builtin://polysynth";
        t.volume = 1.0f;
        t.parameters[24] = 2000.0f;  // amp release, ms
        model::FxSlotData reverb;
        reverb.fx_type = "Reverb";
        reverb.values = {0.9f, 0.3f, 1.0f, 0.5f, 10.0f};
        t.fx_slots.push_back(reverb);
        model::Note n;
        n.start = 0.0;
        n.duration = 1.0;
        n.key = 60;
        n.velocity = 110;
        // The same note goes either into the arrangement or into a launcher slot. An arrangement
        // clip has its length in samples and a launcher clip in beats, so 48000 and 2.0 are the
        // same second. The note stops at 0.5 s, and its 2 s release carries it well past the
        // clip's end.
        if (arranged) {
            model::ArrangementClip clip;
            clip.clip_type = model::ArrangementClipType::Midi;
            clip.name = "C";
            clip.length.samples = 48000;  // two beats at 120 BPM
            clip.midi_notes.push_back(n);
            t.arrangement.clips.push_back(clip);
        } else {
            model::Clip clip;
            clip.name = "C";
            clip.length = 2.0;
            clip.notes.push_back(n);
            t.clips.push_back(clip);
        }
        p.tracks.push_back(t);
        return p;
    }

    // Returns interleaved stereo, so callers halve the size to get frames. A file that cannot be
    // read marks the test as failed and gives no samples, with `rate` left as it was.
    static std::vector<float> read_wav(const std::string& path, std::uint32_t& rate) {
        auto d = assets::AudioPool::decode_file(path);
        EXPECT_TRUE(d) << (d ? "" : d.error());
        if (!d) return {};
        EXPECT_EQ(d->channels, 2u);
        rate = d->sample_rate;
        return d->samples;
    }
};

// Each row is a command line and the exact message it must give. The rows cover a value outside
// its range, text after a number, a number too large to hold, an unknown option, a missing value
// and a wrong count of files.
TEST(RenderOptions, RefusalsNameWhatIsAccepted) {
    struct Case {
        std::vector<std::string> args;
        const char* error;  // empty: accepted
    };
    const Case cases[] = {
        {{"p.plix", "o.wav"}, ""},
        {{"p.plix", "o.wav", "--bits", "16", "--dither", "4", "--rate", "44100", "--end", "8b"}, ""},
        {{"p.plix", "o.wav", "--bits", "20"}, "unsupported --bits 20: the accepted values are 16, 24 and 32 (float)"},
        {{"p.plix", "o.wav", "--bits", "24bit"},
         "unsupported --bits 24bit: the accepted values are 16, 24 and 32 (float)"},
        {{"p.plix", "o.wav", "--dither", "5"},
         "unsupported --dither 5: the accepted values are 0 (none), 1 (TPDF), 2, 3 and 4 (Pow-r 1 to 3)"},
        {{"p.plix", "o.wav", "--rate", "44000"},
         "unsupported --rate 44000: the accepted values are 22050, 32000, 44100, 48000, 88200, 96000, 176400, "
         "192000"},
        {{"p.plix", "o.wav", "--lufs", "3"}, "unsupported --lufs 3: the accepted values are numbers from -100 to 0"},
        {{"p.plix", "o.wav", "--end", "4 bars"},
         "--end 4 bars: give sample frames at 48000 Hz (N), seconds (Ns) or beats (Nb), not below 0"},
        {{"p.plix", "o.wav", "--start", "-1s"},
         "--start -1s: give sample frames at 48000 Hz (N), seconds (Ns) or beats (Nb), not below 0"},
        {{"p.plix", "o.wav", "--threads", "4"}, ""},
        {{"p.plix", "o.wav", "--threads", "0"},
         "unsupported --threads 0: the accepted values are whole numbers from 1 to 256"},
        {{"p.plix", "o.wav", "--threads", "-2"},
         "unsupported --threads -2: the accepted values are whole numbers from 1 to 256"},
        {{"p.plix", "o.wav", "--threads", "257"},
         "unsupported --threads 257: the accepted values are whole numbers from 1 to 256"},
        {{"p.plix", "o.wav", "--threads", "2.5"},
         "unsupported --threads 2.5: the accepted values are whole numbers from 1 to 256"},
        {{"p.plix", "o.wav", "--threads", "99999999999999999999"},
         "unsupported --threads 99999999999999999999: the accepted values are whole numbers from 1 to 256"},
        {{"p.plix", "o.wav", "--tail", "2"},
         "unknown option --tail; the options are --bits, --dither, --start, --end, --preroll, --lufs, --ceiling, "
         "--rate and --threads"},
        {{"p.plix", "o.wav", "--end"}, "--end needs a value"},
        {{"p.plix"}, "a project file and an output file are needed"},
        {{"p.plix", "o.wav", "x.wav"}, "one project and one output file, not 3 files"},
    };
    for (const auto& c : cases) {
        // An accepted line is compared as an empty error, so the one comparison serves both kinds
        // of row.
        auto o = parse(c.args);
        EXPECT_EQ(o ? std::string() : o.error(), c.error) << c.args.back();
    }
    // One line with all three units: a bare number stays in frames, and each suffix sets its own
    // unit.
    auto o = parse({"p.plix", "o.wav", "--start", "96000", "--end", "2.5s", "--preroll", "3b"});
    // The checks below dereference the result, so a refusal has to end the test here.
    ASSERT_TRUE(o);
    EXPECT_EQ(o->start->unit, Position::Unit::Frames);
    EXPECT_EQ(o->end->unit, Position::Unit::Seconds);
    EXPECT_EQ(o->end->value, 2.5);
    EXPECT_EQ(o->preroll.unit, Position::Unit::Beats);
    EXPECT_EQ(o->threads, 0u) << "no --threads: as many as the processors the render may use";
    auto t = parse({"p.plix", "o.wav", "--threads", "3"});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->threads, 3u);
}

TEST(RenderOptions, PositionsInTimeAndAtEveryRate) {
    auto p = model::Project::make_default();
    p.bpm = 120.0f;
    // 96000 frames at 48000 Hz are 2 s, and 8 beats at 120 BPM are 4 s.
    EXPECT_DOUBLE_EQ(to_seconds({96000, Position::Unit::Frames}, p), 2.0);
    EXPECT_DOUBLE_EQ(to_seconds({8, Position::Unit::Beats}, p), 4.0);
    p.tempo_map.points = {{0.0, 120.0}, {4.0, 60.0}};
    // The first four beats at 120 BPM last 2 s and the next four at 60 BPM last 4 s.
    EXPECT_DOUBLE_EQ(to_seconds({8, Position::Unit::Beats}, p), 2.0 + 4.0);
    // The same time is the same duration in the frames of each rate, whole counts included.
    for (std::uint32_t rate : {44100u, 48000u, 96000u}) EXPECT_EQ(to_frames(2.0, rate), 2u * rate);
    // 144001 frames divided by 48000 is no exact double. Multiplied back it may fall just below
    // the whole number, where plain truncation would give 144000.
    EXPECT_EQ(to_frames(to_seconds({144001, Position::Unit::Frames}, p), 48000), 144001u);
    EXPECT_EQ(to_frames(-1.0, 48000), 0u);

    auto q = model::Project::make_default();
    q.tracks.emplace_back();
    model::ArrangementClip clip;
    clip.start_time.samples = 48000;
    clip.length.samples = 96000;
    model::ArrangementClip take;
    take.start_time.samples = 24000;
    clip.takes.push_back(take);
    q.tracks[0].arrangement.clips.push_back(clip);
    // The copy is rescaled to the project's own rate and has to come out equal in every field.
    auto same = q;
    rescale_positions(same, 48000);
    EXPECT_EQ(same, q);
    // The ratio is 44100 / 48000 = 0.91875, so 48000 becomes 44100, 96000 becomes 88200 and the
    // take's 24000 becomes 22050. The take shows that clips nested in a clip are reached.
    rescale_positions(q, 44100);
    const auto& c = q.tracks[0].arrangement.clips[0];
    EXPECT_EQ(c.start_time.samples, 44100u);
    EXPECT_EQ(c.length.samples, 88200u);
    EXPECT_EQ(c.takes[0].start_time.samples, 22050u);
}

// The sound of the last note rings on through its release and the reverb: the file holds the
// whole tail and ends quiet, and the end falls at the same time at 44.1 and 48 kHz.
TEST_F(RenderTool, EndsAfterTheTailAtTheSameTimeAtEveryRate) {
    const auto project = save(one_note(), "note.plix");
    std::size_t frames48 = 0;
    // 48000 has to come first: its frame count is what the run at 44100 is measured against.
    for (std::uint32_t rate : {48000u, 44100u}) {
        SCOPED_TRACE(rate);
        const auto out = file("note_" + std::to_string(rate) + ".wav");
        const auto r = run_tool(project + " " + out + " --rate " + std::to_string(rate));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("the sound dies away"), std::string::npos) << r.output;
        std::uint32_t file_rate = 0;
        const auto s = read_wav(out, file_rate);
        EXPECT_EQ(file_rate, rate);
        const std::size_t frames = s.size() / 2;
        // Past the clip (1 s), the 2 s release and a second of quiet at least.
        EXPECT_GT(frames, 4u * rate) << r.output;
        // The upper limit shows that the tail was found to end, well before a sound that never
        // dies away would be cut off.
        EXPECT_LT(frames, 30u * rate) << r.output;
        EXPECT_GT(peak_dbfs(s, 0, rate), -30.0);
        EXPECT_GT(peak_dbfs(s, rate, 2 * rate), -70.0) << "the release and the reverb still sound after the clip";
        // The last half second lies inside the quiet the tool waits for, so it has to be far below
        // the level of the tail.
        EXPECT_LT(peak_dbfs(s, frames - rate / 2, frames), -80.0);
        // The expected count takes the way the tool takes, from frames to seconds to frames at the
        // other rate, so both round alike and can be compared exactly.
        if (rate == 48000) frames48 = frames;
        else EXPECT_EQ(frames, to_frames(static_cast<double>(frames48) / 48000.0, rate));
    }
}

TEST_F(RenderTool, AnEndInBeatsOrSecondsLastsTheSameAtEveryRate) {
    const auto project = save(one_note(), "note.plix");
    struct Case {
        const char* end;
        std::uint32_t rate;
        std::size_t frames;
    };
    // A count of frames means time at 48000 Hz whatever the output rate: 96000 is 2 s, or 88200
    // frames at 44100 Hz. The 6 beats last 3 s, which makes 132300 frames.
    const Case cases[] = {
        {"3s", 44100, 132300},
        {"3s", 96000, 288000},
        {"6b", 44100, 132300},     // 6 beats at 120 BPM
        {"96000", 44100, 88200},   // frames at the project's 48 kHz: 2 s
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.end) + " at " + std::to_string(c.rate));
        const auto out = file("end.wav");
        const auto r = run_tool(project + " " + out + " --rate " + std::to_string(c.rate) + " --end " + c.end);
        ASSERT_EQ(r.status, 0) << r.output;
        std::uint32_t file_rate = 0;
        EXPECT_EQ(read_wav(out, file_rate).size() / 2, c.frames);
    }
}

TEST_F(RenderTool, SaysWhatItRendersWhenNothingOrOnlyTheLauncherHoldsTheSong) {
    auto empty = model::Project::make_default();
    const auto r = run_tool(save(empty, "empty.plix") + " " + file("e.wav"));
    EXPECT_EQ(r.status, 1);
    // The whole output is compared, so a line from the log or elsewhere would fail the test as
    // well.
    EXPECT_EQ(r.output, "nothing to render: the arrangement is empty\n");
    // The tool looks at the arrangement before it opens the output, so no empty file may be left
    // behind.
    EXPECT_FALSE(fs::exists(file("e.wav")));

    const auto launcher_only = run_tool(save(one_note(false), "launcher.plix") + " " + file("l.wav"));
    EXPECT_EQ(launcher_only.status, 1);
    EXPECT_EQ(launcher_only.output,
              "nothing to render: the arrangement is empty (its one clip is in the clip launcher only)\n");

    // The clip is arranged but the project was saved in launcher mode. The tool has to switch it
    // over and say so, and the level check below shows that the arranged note really sounds.
    auto session_mode = one_note();
    session_mode.arrangement_mode = false;
    const auto out = file("s.wav");
    const auto s = run_tool(save(session_mode, "session.plix") + " " + out + " --end 2s");
    ASSERT_EQ(s.status, 0) << s.output;
    EXPECT_NE(s.output.find("the project was saved playing the clip launcher: rendering its arrangement"),
              std::string::npos)
        << s.output;
    std::uint32_t rate = 0;
    const auto audio = read_wav(out, rate);
    EXPECT_GT(peak_dbfs(audio, 0, audio.size() / 2), -30.0) << "the arrangement is heard";

    const auto bits = run_tool(save(one_note(), "bits.plix") + " " + file("b.wav") + " --bits 20");
    // Errors in the command line give 2, while a project with nothing to render gives 1.
    EXPECT_EQ(bits.status, 2);
    // The usage text follows the error, so only the first line is compared.
    EXPECT_EQ(bits.output.substr(0, bits.output.find('\n')),
              "Error: unsupported --bits 20: the accepted values are 16, 24 and 32 (float)");
    EXPECT_FALSE(fs::exists(file("b.wav")));
}

// Tracks of both built-in synthesizers with inserts and sends into two returns, as a song has
// them; `tied` has a compressor keyed from the first track, which renders the tracks' instruments
// on the instrument workers instead of with their chains.
model::Project band(bool tied) {
    auto p = model::Project::make_default();
    p.arrangement_mode = true;
    auto fx = [](const char* type) {
        model::FxSlotData slot;
        slot.fx_type = type;
        return slot;
    };
    p.return_buses.push_back(model::ReturnBusData{"Reverb", 0.8f, {fx("Reverb")}, {}, {}});
    p.return_buses.push_back(model::ReturnBusData{"Delay", 0.6f, {fx("Delay")}, {}, {}});
    p.master_fx.push_back(fx("Limiter"));
    // More tracks than the instrument workers render inline however light they are.
    for (int t = 0; t < 9; ++t) {
        auto track = model::Track::make_default();
        track.id = Uuid::new_v4();
        track.plugin_path = t % 2 ? "builtin://bass-synth" : "builtin://polysynth";
        track.volume = 0.5f;
        // Levels are in the order of the return buses: each track sends to the reverb, and tracks
        // 0, 3 and 6 to the delay as well.
        track.send_levels = {0.3f, t % 3 == 0 ? 0.2f : 0.0f};
        track.fx_slots = {fx("Eq"), fx("Compressor")};
        if (t % 3 == 1) track.fx_slots.push_back(fx("Delay"));
        // Slot 1 is the compressor placed just above, so this has to follow the assignment of the
        // slots. Track 3 then needs the signal of track 0 before it can be finished.
        if (tied && t == 3) track.fx_slots[1].sidechain_source = model::SidechainTrack{0};
        model::ArrangementClip clip;
        clip.clip_type = model::ArrangementClipType::Midi;
        clip.length.samples = 96000;
        for (int n = 0; n < 4; ++n) {
            model::Note note;
            note.start = 0.5 * n;
            note.duration = 0.4;
            // Each track starts two semitones above the one before and climbs in steps of three.
            // The highest key is 60 + 16 + 9 = 85 on track 8, within the MIDI range.
            note.key = static_cast<std::uint8_t>((t % 2 ? 36 : 60) + 2 * t + (n % 4) * 3);
            note.velocity = static_cast<std::uint8_t>(80 + 5 * (n % 3));
            clip.midi_notes.push_back(note);
        }
        track.arrangement.clips.push_back(clip);
        p.tracks.push_back(std::move(track));
    }
    return p;
}

// Binary mode keeps each byte as it is, and the comparison takes in the header along with the
// samples.
std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// However many threads the render keeps busy, the file is the same to the byte; a count it
// cannot use is refused before anything is rendered.
TEST_F(RenderTool, EveryThreadCountWritesTheSameFile) {
    for (const bool tied : {false, true}) {
        SCOPED_TRACE(tied ? "tracks tied by a sidechain" : "tracks on their own");
        // The project is saved once for each variant and shared by the three runs. Its tracks get
        // random ids when it is built, so a new one for each run would not be the same input.
        const auto project = save(band(tied), "band.plix");
        std::string first;
        // One thread comes first, which makes its file the reference for the other counts.
        for (const char* threads : {"1", "4", "2"}) {
            SCOPED_TRACE(std::string("--threads ") + threads);
            const auto out = file(std::string("band_") + threads + ".wav");
            // Without dither and in 32-bit float no added noise or rounding to whole steps stands
            // between the render and the bytes. The fixed end keeps the length out of the
            // question.
            const auto r = run_tool(project + " " + out + " --end 2s --bits 32 --dither 0 --threads " + threads);
            ASSERT_EQ(r.status, 0) << r.output;
            const auto bytes = bytes_of(out);
            // Two seconds of 48000 frames at 8 bytes each, two channels of four bytes, are 768000
            // bytes; the header makes the file longer than that.
            ASSERT_GT(bytes.size(), 2u * 48000 * 8);
            if (first.empty()) first = bytes;
            else EXPECT_TRUE(bytes == first) << "the render differs from the one on one thread";
        }
        std::uint32_t rate = 0;
        const auto s = read_wav(file("band_1.wav"), rate);
        // Files of pure silence would be equal too, so the sound itself is checked once.
        EXPECT_GT(peak_dbfs(s, 0, s.size() / 2), -40.0) << "the band is heard";
    }
    // One value below the range, one that is no number and one above the limit of 256 are all
    // refused by the parser, before the project is read or the output opened.
    for (const char* bad : {"0", "many", "1000"}) {
        SCOPED_TRACE(bad);
        const auto r = run_tool(save(band(false), "bad.plix") + " " + file("bad.wav") + " --threads " + bad);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.output.substr(0, r.output.find('\n')),
                  std::string("Error: unsupported --threads ") + bad +
                      ": the accepted values are whole numbers from 1 to 256");
        EXPECT_FALSE(fs::exists(file("bad.wav")));
    }
}

// The instruments and voices that draw at random or stretch time: a drum synthesizer whose kit
// no saved state fixes (it is drawn from the project's seed and the track's id) and an audio
// clip warped to another length. Two runs of the tool on the one file are two processes, each
// with its own entropy, addresses and timing, and they write the same bytes.
TEST_F(RenderTool, TwoProcessesWriteTheSameFileOfDrumsAndWarpedClips) {
    std::vector<float> chord(2 * 48000);
    for (std::size_t f = 0; f < chord.size() / 2; ++f) {
        const double x = 2 * 3.14159265358979 * 220.0 * static_cast<double>(f) / 48000.0;
        // Two sines, at 220 and 330 Hz, go equally into both channels. Their sum stays within 0.4,
        // clear of full scale.
        chord[2 * f] = chord[2 * f + 1] = 0.2f * static_cast<float>(std::sin(x) + std::sin(1.5 * x));
    }
    // The audio folder lies beside the project and carries its name: song.plix looks in
    // song_audio.
    fs::create_directories(dir / "song" / "song_audio");
    ASSERT_TRUE(project_io::write_stereo_float_wav(dir / "song" / "song_audio" / "chord.wav", 48000, chord).ok());
    auto p = model::Project::make_default();
    p.arrangement_mode = true;
    auto drums = model::Track::make_default();
    // The id is drawn once and saved with the project, so both processes read the same one and the
    // drum kit that depends on it is the same.
    drums.id = Uuid::new_v4();
    drums.plugin_path = "builtin://zirka";
    drums.volume = 0.7f;
    model::ArrangementClip beat;
    beat.clip_type = model::ArrangementClipType::Midi;
    beat.length.samples = 96000;
    // Eight different keys, 36 to 43, half a beat apart: the last starts at beat 3.5 and the clip
    // ends at beat 4, which is 2 s or 96000 samples.
    for (int n = 0; n < 8; ++n) {
        model::Note note;
        note.start = 0.5 * n;
        note.duration = 0.25;
        note.key = static_cast<std::uint8_t>(36 + n);
        note.velocity = 100;
        beat.midi_notes.push_back(note);
    }
    drums.arrangement.clips.push_back(beat);
    p.tracks.push_back(std::move(drums));
    auto clips = model::Track::make_default();
    clips.id = Uuid::new_v4();
    clips.volume = 0.7f;
    model::ArrangementClip warped;
    warped.clip_type = model::ArrangementClipType::Audio;
    warped.source_path = "chord.wav";
    // Two seconds on the timeline from a source of one second, so the clip can only be filled by
    // stretching.
    warped.length.samples = 96000;
    warped.fade_in_samples = 480;
    warped.fade_out_samples = 4800;
    warped.warp_mode = model::WarpMode::Complex;
    // The second of the source over four beats at 120 BPM: half its speed.
    warped.warp_markers = {model::WarpMarker{0, 0.0}, model::WarpMarker{47999, 4.0}};
    clips.arrangement.clips.push_back(warped);
    p.tracks.push_back(std::move(clips));
    const std::string project = (dir / "song" / "song.plix").string();
    std::ofstream(project) << project_io::project_text(p);

    std::string first;
    for (const char* name : {"first.wav", "second.wav"}) {
        SCOPED_TRACE(name);
        // Two threads leave the order of work to the scheduler, which must not show in the file.
        const auto r = run_tool(project + " " + file(name) + " --end 2s --bits 32 --dither 0 --threads 2");
        ASSERT_EQ(r.status, 0) << r.output;
        const auto bytes = bytes_of(file(name));
        ASSERT_GT(bytes.size(), 2u * 48000 * 8);
        if (first.empty()) first = bytes;
        else EXPECT_TRUE(bytes == first) << "the second process rendered another file";
    }
    std::uint32_t rate = 0;
    const auto s = read_wav(file("first.wav"), rate);
    EXPECT_GT(peak_dbfs(s, 0, s.size() / 2), -40.0) << "the drums and the clip are heard";
}

// The project the README shows is the example file itself, and the tool renders it.
// A project's audio files are opened by the workstation's rule: a plain name from the project's
// audio folder, an absolute path as it stands. A path that climbs out of the folder (or names a
// subfolder) is refused with the workstation's own message and its clip stays silent, even when
// a file lies there.
TEST_F(RenderTool, OpensAProjectsAudioByTheWorkstationsRule) {
    // A constant 0.5 is about -6 dBFS, well above the -20 dBFS a clip that is heard has to reach
    // and far from the -100 dBFS a silent one has to stay below.
    std::vector<float> tone(2 * 48000, 0.5f);
    fs::create_directories(dir / "victim");
    ASSERT_TRUE(project_io::write_stereo_float_wav(dir / "victim" / "ok16.wav", 48000, tone).ok());
    fs::create_directories(dir / "song" / "song_audio" / "sub");
    ASSERT_TRUE(project_io::write_stereo_float_wav(dir / "song" / "song_audio" / "ok16.wav", 48000, tone).ok());
    // The same sound lies in all three folders, so what decides whether a clip is heard is how the
    // project names it.
    ASSERT_TRUE(project_io::write_stereo_float_wav(dir / "song" / "song_audio" / "sub" / "ok16.wav", 48000, tone).ok());
    auto with_clip = [](const std::string& source) {
        auto p = model::Project::make_default();
        p.arrangement_mode = true;
        auto t = model::Track::make_default();
        t.id = Uuid::new_v4();
        t.volume = 1.0f;
        model::ArrangementClip clip;
        clip.clip_type = model::ArrangementClipType::Audio;
        clip.source_path = source;
        clip.length.samples = 48000;
        t.arrangement.clips.push_back(clip);
        p.tracks.push_back(std::move(t));
        return p;
    };
    struct Row {
        std::string source;
        bool heard;
    };
    // The absolute path is heard although its file lies outside the project's folder. The path
    // that climbs out and comes back into song_audio is refused although it ends at a file that a
    // plain name may open.
    const Row rows[] = {
        {"ok16.wav", true},
        {(dir / "victim" / "ok16.wav").string(), true},
        {"../victim/ok16.wav", false},
        {"../../victim/ok16.wav", false},
        {"../song_audio/ok16.wav", false},
        {"sub/ok16.wav", false},
        {"..", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.source);
        const std::string project = (dir / "song" / "song.plix").string();
        // Each row overwrites the project under the same name, because the name decides which
        // audio folder the tool looks in.
        std::ofstream(project) << project_io::project_text(with_clip(row.source));
        const auto out = file("rule.wav");
        const auto r = run_tool(project + " " + out + " --end 1s");
        // A refused audio file does not fail the render: the tool still exits with 0 and writes
        // the file.
        ASSERT_EQ(r.status, 0) << r.output;
        std::uint32_t rate = 0;
        const auto s = read_wav(out, rate);
        if (row.heard) {
            EXPECT_GT(peak_dbfs(s, 0, s.size() / 2), -20.0) << r.output;
            continue;
        }
        // The tone is the project's only sound, so any level here would mean that the file had
        // been opened.
        EXPECT_LT(peak_dbfs(s, 0, s.size() / 2), -100.0) << r.output;
        // The line the workstation's loader logs for the same reference.
        log::Capture capture;
        // The loader is called in the test's own process with the same folder and name, and its
        // message is captured. The tool's output can then be searched for it without spelling the
        // wording out here.
        EXPECT_FALSE(project_io::project_file(project_io::audio_dir_for(project), row.source, "audio file"));
        // Exactly one message is expected; this also makes sure that there is a first one to read
        // on the next line.
        ASSERT_EQ(capture.messages().size(), 1u);
        EXPECT_NE(r.output.find(capture.messages()[0]), std::string::npos) << r.output;
    }
}

TEST_F(RenderTool, RendersTheReadmeExample) {
    const fs::path source = PLIX_SOURCE_DIR;
    std::ifstream readme_in(source / "README.md");
    std::stringstream readme;
    readme << readme_in.rdbuf();
    std::ifstream example_in(source / "tools/render_wav/example.plix");
    std::stringstream example;
    example << example_in.rdbuf();
    // An empty text is found in any other, so a missing or empty example would make the search
    // below succeed without showing anything.
    ASSERT_FALSE(example.str().empty());
    // The README indents the file by four spaces, line by line.
    std::string indented;
    std::istringstream lines(example.str());
    // getline drops the line break, so it is put back. Blank lines get no indent, as the README is
    // expected to leave them without trailing spaces.
    for (std::string line; std::getline(lines, line);) indented += (line.empty() ? "" : "    " + line) + "\n";
    EXPECT_NE(readme.str().find(indented), std::string::npos) << "README.md shows tools/render_wav/example.plix";

    const auto out = file("example.wav");
    // No end is given, so the example also goes through the search for the end of its sound. The
    // output goes to the test's folder and leaves the source tree as it was.
    const auto r = run_tool((source / "tools/render_wav/example.plix").string() + " " + out);
    ASSERT_EQ(r.status, 0) << r.output;
    std::uint32_t rate = 0;
    const auto s = read_wav(out, rate);
    EXPECT_EQ(rate, 48000u);
    EXPECT_GT(s.size() / 2, 4u * 48000u);
    EXPECT_GT(peak_dbfs(s, 0, s.size() / 2), -30.0);
}

}  // namespace
}  // namespace plix::render_wav
