// The toolbar's MIDI file buttons with a stand-in for the desktop's dialogs: a clip exported and
// imported again, the import's undo step and engine update, failures that change nothing, and the
// chooser that stays open across frames while the editor goes on drawing.

#include "piano_roll_fixture.hpp"

#include "../support/scripted_file_dialogs.hpp"

#include "app/file_dialogs.hpp"
#include "app/file_picks.hpp"
#include "midi_file/midi_writer.hpp"
#include "piano_roll/midi_exchange.hpp"
#include "ui/icons.hpp"

#include <fmt/core.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace plix::piano_roll::test {
namespace {

namespace fs = std::filesystem;

// Answers at the first poll after begin_file with whatever `answer` holds, and keeps the last
// filter for the test to read. An empty `answer` stands for a cancelled dialog.
struct AnsweringDialogs final : app::FileDialogs {
    std::optional<std::string> answer;
    app::FileFilter last;
    std::optional<std::string> save_file(const app::FileFilter& f) override {
        last = f;
        return answer;
    }
    std::optional<std::string> open_file(const app::FileFilter& f) override {
        last = f;
        return answer;
    }
    bool begin_file(const app::FileRequest& r) override {
        last = r.filter;
        open = true;
        return true;
    }
    std::optional<app::FileAnswer> poll_file() override {
        // With no chooser open there is no answer at all, unlike a FileAnswer with an empty path,
        // which is a cancel. The exchange also closes the chooser, so one request is answered
        // once.
        if (!std::exchange(open, false)) return std::nullopt;
        return app::FileAnswer{answer};
    }
    bool open = false;
};

// Gives each test an empty folder under the system's temporary directory, named by process id so
// that test processes running at once keep apart.
class MidiFileExchange : public PianoRollFixture {
protected:
    // Wide enough that the toolbar's file buttons stand in its row, not in its "»" pop-up.
    MidiFileExchange() : PianoRollFixture(ImVec2(2200, 800)), dir(fs::temp_directory_path() / ("plix_pr_midi_" + std::to_string(::getpid()))) {
        // Clears what an interrupted run with the same process id may have left.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~MidiFileExchange() override { fs::remove_all(dir); }
    // A button's whole round: the chooser asked, answered at its first poll, the answer taken.
    bool import_midi(view_state::NoteContext& c) {
        // The steps have to run in this order: picks carries the request to the poll, and then the
        // answer to the clip.
        ask_import_midi(c, picks, &dialogs);
        (void)picks.poll(&dialogs);
        return take_midi_answers(c, picks);
    }
    bool export_midi(view_state::NoteContext& c, std::string_view track_name) {
        ask_export_midi(c, picks, &dialogs, track_name);
        (void)picks.poll(&dialogs);
        (void)take_midi_answers(c, picks);
        // Success is read from the disk and not from take_midi_answers, so the target must not
        // exist beforehand.
        return dialogs.answer && fs::exists(*dialogs.answer);
    }
    fs::path dir;
    AnsweringDialogs dialogs;
    app::FilePicks picks;
};

TEST_F(MidiFileExchange, AnExportedClipComesBackNoteForNoteInOneUndoStep) {
    // The first two notes share key 60 and touch at beat 1, where one's end meets the other's
    // start. Velocities 1 and 127 are the ends of the range for a sounding note, as MIDI reads a
    // note-on of velocity 0 as a note-off.
    std::vector<model::Note> notes = {note(0, 60, 1), note(1, 60, 1), note(0.5, 67, 0.25)};
    notes[0].velocity = 1;
    notes[2].velocity = 127;
    load(notes);
    ref = view_state::SlotRef{0, 0};
    view_state::NoteContext c{clip, state, tx, ref, rig};
    dialogs.answer = (dir / "out.mid").string();
    ASSERT_TRUE(export_midi(c, "Keys"));
    EXPECT_EQ(dialogs.last.suggested_name, "Keys_clip_0.mid");
    EXPECT_EQ(dialogs.last.name, "MIDI File");

    load({note(3, 40, 1)});
    clip.length = 12;
    ASSERT_TRUE(import_midi(c));
    ASSERT_EQ(clip.notes.size(), 3u);
    for (const auto& want : notes) {
        // Looked up by key and start, so the order in which the notes come back does not matter.
        const auto it = std::find_if(clip.notes.begin(), clip.notes.end(),
                                     [&](const model::Note& n) { return n.key == want.key && n.start == want.start; });
        ASSERT_NE(it, clip.notes.end());
        EXPECT_EQ(it->duration, want.duration);
        EXPECT_EQ(it->velocity, want.velocity);
    }
    EXPECT_EQ(clip.name, "Imported Clip 1");
    EXPECT_EQ(clip.length, 12) << "the clip's other settings stay";
    EXPECT_TRUE(engine_in_step());
    ASSERT_TRUE(view_state::undo(c));
    ASSERT_EQ(clip.notes.size(), 1u);
    EXPECT_EQ(clip.notes[0].key, 40);
    EXPECT_TRUE(engine_in_step());
}

TEST_F(MidiFileExchange, FailuresLeaveTheClipAndTheFolderAsTheyWere) {
    load({note(0, 60, 1)});
    view_state::NoteContext c{clip, state, tx, ref, rig};
    // The second case holds zero bytes, so its length is given: 14 for the header and 12 for the
    // track, 26 in all. Without it the string would end at the first zero.
    const struct {
        const char* name;
        std::string bytes;
    } bad[] = {{"not a MIDI file", "hello"},
               {"time-code timing", std::string("MThd\0\0\0\6\0\0\0\1\xE7\x28MTrk\0\0\0\4\0\xFF\x2F\0", 26)}};
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before the import reads them.
        std::ofstream(dir / "bad.mid", std::ios::binary) << b.bytes;
        EXPECT_FALSE(import_midi_path(c, (dir / "bad.mid").string()));
        ASSERT_EQ(clip.notes.size(), 1u);
        EXPECT_EQ(rig.history.undo_count(), 0u) << "no undo step for an import that did not happen";
    }
    EXPECT_FALSE(import_midi_path(c, (dir / "missing.mid").string()));
    dialogs.answer.reset();
    EXPECT_FALSE(import_midi(c)) << "cancelled";
    dialogs.answer = std::string("\xFF\xFE.mid");
    EXPECT_FALSE(import_midi(c)) << "a path that is not UTF-8";
    EXPECT_FALSE(export_midi_path(c, (dir / "no_folder" / "x.mid").string()));
    EXPECT_FALSE(fs::exists(dir / "no_folder"));
    EXPECT_EQ(clip.notes.size(), 1u);
}

// The toolbar's buttons open a chooser that stays open while the editor goes on drawing; the file
// is read or written in the frame its answer arrives, and a cancel does neither.
TEST_F(MidiFileExchange, TheButtonsActOnTheChoosersAnswerFramesLaterAndNotOnACancel) {
    plix::test::ScriptedFileDialogs scripted;
    // The fixture keeps a plain pointer to a local of this test, so no frame may be drawn through
    // it once the body has ended.
    editor_dialogs = &scripted;
    editor_picks = &picks;
    const auto source = dir / "source.mid";
    const auto written = dir / "written.mid";
    load({note(0, 60, 1), note(2, 64, 1)});
    {
        // Two notes go into the source file, so the count tells an import (2) from the clip loaded
        // before each click (1).
        view_state::NoteContext c{clip, state, tx, ref, rig};
        ASSERT_TRUE(export_midi_path(c, source.string()));
    }
    const struct {
        std::string button;
        std::string answer;
        bool import;
    } cases[] = {{ui::icons::text(0xE20A) + " Import MIDI", source.string(), true},
                 {ui::icons::text(0xEAF0) + " Export MIDI", written.string(), false}};
    int frames = 0;
    after_editor = [&] { ++frames; };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.button);
        load({note(3, 40, 1)});
        clip.name = "Keys 1";
        scripted.answers = {k.answer};
        scripted.file_polls_before_answer = 6;
        ASSERT_TRUE(click(k.button));
        ASSERT_TRUE(scripted.file_open) << "the chooser leaves the editor drawing";
        const int asked_at = frames;
        // The cap of 20 frames ends the loop even if the chooser never closes.
        for (int i = 0; i < 20 && scripted.file_open; ++i) {
            ASSERT_EQ(clip.notes.size(), 1u) << "nothing before the answer";
            EXPECT_FALSE(fs::exists(written));
            frame();
        }
        EXPECT_GE(frames - asked_at, 6) << "frames drawn while the chooser is open";
        // One more frame lets the editor act on an answer that came in the last one.
        frame();
        if (k.import) {
            EXPECT_EQ(clip.notes.size(), 2u);
            EXPECT_EQ(clip.name, "Imported Clip 1");
            EXPECT_TRUE(engine_in_step());
        } else {
            EXPECT_TRUE(fs::exists(written));
            EXPECT_EQ(clip.notes.size(), 1u);
        }

        // The same button again with its single answer used up, so the chooser comes back
        // cancelled. The written file is removed first, so that finding none afterwards shows the
        // cancel wrote nothing.
        fs::remove(written);
        load({note(3, 40, 1)});
        clip.name = "Keys 1";
        scripted.file_polls_before_answer = 2;
        ASSERT_TRUE(click(k.button));
        // Six frames are more than the two polls the chooser waits for.
        for (int i = 0; i < 6; ++i) frame();
        EXPECT_FALSE(scripted.file_open);
        ASSERT_EQ(clip.notes.size(), 1u) << "cancelled";
        EXPECT_EQ(clip.notes[0].key, 40);
        EXPECT_EQ(clip.name, "Keys 1");
        EXPECT_FALSE(fs::exists(written));
    }
    EXPECT_EQ(scripted.titles, (std::vector<std::string>{"Import MIDI", "Import MIDI", "Export MIDI", "Export MIDI"}));
}

}  // namespace
}  // namespace plix::piano_roll::test
