// The reader against files that csvmidi (an independent writer) makes at test time from a text
// description: several tracks, running status and velocity-0 note-offs as that writer encodes
// them.

#include "midi_file/midi_file.hpp"
#include "midi_file/midi_writer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace plix::midi_file {
namespace {

namespace fs = std::filesystem;

// The file csvmidi writes for `csv`, or nothing when the tool is missing or refuses the text.
std::optional<std::vector<std::uint8_t>> csvmidi(const std::string& csv, const std::string& name) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("plix_csvmidi_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path in = dir / (name + ".csv"), out = dir / (name + ".mid");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool opens it.
    std::ofstream(in) << csv;
    const std::string cmd = "csvmidi '" + in.string() + "' '" + out.string() + "' 2>/dev/null";
    // A missing tool and a refused text both give a non-zero status, so the caller checks for the
    // tool first to tell them apart.
    if (std::system(cmd.c_str()) != 0) return std::nullopt;
    std::ifstream f(out, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
    fs::remove_all(dir);
    return bytes;
}

// Times are in beats, that is, ticks divided by the header's division.
struct Want {
    std::uint8_t key;
    double start, duration;
};

TEST(MidiFile, FilesWrittenByCsvmidiGiveTheirNotesOfEveryTrackInTimeOrder) {
    // The tool is optional on a test machine, so its absence skips the test and does not fail it.
    if (std::system("command -v csvmidi >/dev/null 2>&1") != 0) GTEST_SKIP() << "csvmidi missing";
    // In the first case key 67 sounds from tick 240 to 480, at 480 ticks a beat: start 0.5,
    // duration 0.5. It is expected before key 60, which starts earlier but ends later, at tick
    // 960. In the second, 192 / 96 gives beat 2. In the third, the note-on at tick 10 replaces the
    // one at 0, the velocity-0 note-on at 20 ends it, and the note-off at 30 finds nothing to end.
    const struct {
        const char* name;
        std::string csv;
        std::vector<Want> notes;
    } cases[] = {
        {"format1_tempo_first",
         "0, 0, Header, 1, 3, 480\n"
         "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, Time_signature, 4, 2, 24, 8\n1, 0, End_track\n"
         "2, 0, Start_track\n2, 0, Note_on_c, 0, 60, 90\n2, 960, Note_off_c, 0, 60, 0\n2, 1440, End_track\n"
         "3, 0, Start_track\n3, 240, Note_on_c, 1, 67, 80\n3, 480, Note_on_c, 1, 67, 0\n3, 480, End_track\n"
         "0, 0, End_of_file\n",
         {{67, 0.5, 0.5}, {60, 0.0, 2.0}}},
        {"ppq96",
         "0, 0, Header, 0, 1, 96\n1, 0, Start_track\n1, 100, Control_c, 0, 7, 100\n1, 192, Note_on_c, 0, 72, 1\n"
         "1, 288, Note_off_c, 0, 72, 0\n1, 288, End_track\n0, 0, End_of_file\n",
         {{72, 2.0, 1.0}}},
        {"retrigger",
         "0, 0, Header, 0, 1, 480\n1, 0, Start_track\n1, 0, Note_on_c, 0, 60, 100\n1, 10, Note_on_c, 0, 60, 100\n"
         "1, 20, Note_on_c, 0, 60, 0\n1, 30, Note_off_c, 0, 60, 0\n1, 30, End_track\n0, 0, End_of_file\n",
         {{60, 10.0 / 480, 10.0 / 480}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = csvmidi(c.csv, c.name);
        ASSERT_TRUE(bytes.has_value()) << "csvmidi refused the text";
        auto notes = parse_midi_file(*bytes);
        ASSERT_TRUE(notes.ok()) << notes.error();
        ASSERT_EQ(notes->size(), c.notes.size());
        // Compared index by index, so the order of the returned notes is checked along with their
        // values.
        for (std::size_t i = 0; i < c.notes.size(); ++i) {
            EXPECT_EQ((*notes)[i].key, c.notes[i].key) << i;
            EXPECT_DOUBLE_EQ((*notes)[i].start, c.notes[i].start) << i;
            EXPECT_DOUBLE_EQ((*notes)[i].duration, c.notes[i].duration) << i;
        }
    }
}

TEST(MidiFile, MidicsvReadsAnExportedClipAsTheseEvents) {
    if (std::system("command -v midicsv >/dev/null 2>&1") != 0) GTEST_SKIP() << "midicsv missing";
    // make_default() fills the members that a MIDI file of this kind does not set here.
    auto note = [](double start, std::uint8_t key, double duration, std::uint8_t velocity) {
        model::Note n = model::Note::make_default();
        n.start = start, n.key = key, n.duration = duration, n.velocity = velocity;
        return n;
    };
    const fs::path dir = fs::temp_directory_path() / ("plix_midicsv_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Velocities 0 and 200 lie outside what the export may write: a note-on with velocity 0 would
    // be read as a note-off, and a data byte cannot exceed 127. In ticks, key 64 runs from 960 to
    // 1440 and key 67 from 960 to 1920.
    const std::vector<model::Note> notes = {note(0, 60, 1, 100), note(1, 64, 0.5, 0), note(1, 67, 1, 200)};
    ASSERT_TRUE(export_midi_file(dir / "clip.mid", notes).ok());
    std::string text;
    // Error output is joined to the normal output, so a complaint from midicsv also shows up in
    // the compared text.
    if (FILE* p = ::popen(("midicsv '" + (dir / "clip.mid").string() + "' 2>&1").c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) text += buf;
        // pclose() waits for the tool and returns its status; the text is complete only after the
        // loop above has read to the end.
        EXPECT_EQ(::pclose(p), 0) << text;
    }
    // Removed before the comparison, since the text is already in memory.
    fs::remove_all(dir);
    // One track at 960 ticks a beat; at tick 960 the ending note goes before the two that start,
    // and the velocities are kept within 1..127.
    EXPECT_EQ(text,
              "0, 0, Header, 0, 1, 960\n"
              "1, 0, Start_track\n"
              "1, 0, Note_on_c, 0, 60, 100\n"
              "1, 960, Note_off_c, 0, 60, 0\n"
              "1, 960, Note_on_c, 0, 64, 1\n"
              "1, 960, Note_on_c, 0, 67, 127\n"
              "1, 1440, Note_off_c, 0, 64, 0\n"
              "1, 1920, Note_off_c, 0, 67, 0\n"
              "1, 1920, End_track\n"
              "0, 0, End_of_file\n");
}

}  // namespace
}  // namespace plix::midi_file
