// The toolbar's MIDI file buttons with a stand-in for the desktop's dialogs: a clip exported and
// imported again, the import's undo step and engine update, and failures that change nothing.

#include "piano_roll_fixture.hpp"

#include "app/file_dialogs.hpp"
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
};

class MidiFileExchange : public PianoRollFixture {
protected:
    MidiFileExchange() : dir(fs::temp_directory_path() / ("plix_pr_midi_" + std::to_string(::getpid()))) {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~MidiFileExchange() override { fs::remove_all(dir); }
    fs::path dir;
    AnsweringDialogs dialogs;
};

TEST_F(MidiFileExchange, AnExportedClipComesBackNoteForNoteInOneUndoStep) {
    std::vector<model::Note> notes = {note(0, 60, 1), note(1, 60, 1), note(0.5, 67, 0.25)};
    notes[0].velocity = 1;
    notes[2].velocity = 127;
    load(notes);
    ref = ClipRef{0, 0};
    NoteContext c{clip, state, tx, ref, rig};
    dialogs.answer = (dir / "out.mid").string();
    ASSERT_TRUE(export_midi(c, dialogs, "Keys"));
    EXPECT_EQ(dialogs.last.suggested_name, "Keys_clip_0.mid");
    EXPECT_EQ(dialogs.last.name, "MIDI File");

    load({note(3, 40, 1)});
    clip.length = 12;
    ASSERT_TRUE(import_midi(c, dialogs));
    ASSERT_EQ(clip.notes.size(), 3u);
    for (const auto& want : notes) {
        const auto it = std::find_if(clip.notes.begin(), clip.notes.end(),
                                     [&](const model::Note& n) { return n.key == want.key && n.start == want.start; });
        ASSERT_NE(it, clip.notes.end());
        EXPECT_EQ(it->duration, want.duration);
        EXPECT_EQ(it->velocity, want.velocity);
    }
    EXPECT_EQ(clip.name, "Imported Clip 1");
    EXPECT_EQ(clip.length, 12) << "the clip's other settings stay";
    EXPECT_TRUE(engine_in_step());
    ASSERT_TRUE(undo(c));
    ASSERT_EQ(clip.notes.size(), 1u);
    EXPECT_EQ(clip.notes[0].key, 40);
    EXPECT_TRUE(engine_in_step());
}

TEST_F(MidiFileExchange, FailuresLeaveTheClipAndTheFolderAsTheyWere) {
    load({note(0, 60, 1)});
    NoteContext c{clip, state, tx, ref, rig};
    const struct {
        const char* name;
        std::string bytes;
    } bad[] = {{"not a MIDI file", "hello"},
               {"time-code timing", std::string("MThd\0\0\0\6\0\0\0\1\xE7\x28MTrk\0\0\0\4\0\xFF\x2F\0", 26)}};
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        std::ofstream(dir / "bad.mid", std::ios::binary) << b.bytes;
        EXPECT_FALSE(import_midi_path(c, (dir / "bad.mid").string()));
        ASSERT_EQ(clip.notes.size(), 1u);
        EXPECT_EQ(rig.history.undo_count(), 0u) << "no undo step for an import that did not happen";
    }
    EXPECT_FALSE(import_midi_path(c, (dir / "missing.mid").string()));
    dialogs.answer.reset();
    EXPECT_FALSE(import_midi(c, dialogs)) << "cancelled";
    dialogs.answer = std::string("\xFF\xFE.mid");
    EXPECT_FALSE(import_midi(c, dialogs)) << "a path that is not UTF-8";
    EXPECT_FALSE(export_midi_path(c, (dir / "no_folder" / "x.mid").string()));
    EXPECT_FALSE(fs::exists(dir / "no_folder"));
    EXPECT_EQ(clip.notes.size(), 1u);
}

}  // namespace
}  // namespace plix::piano_roll::test
