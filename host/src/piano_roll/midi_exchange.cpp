/*
 * Moves notes between a clip and a MIDI file in two halves. A click asks the chooser under a key
 * made from the clip's identity, and a check in later frames takes the answer under the same key
 * and reads or writes the file there and then. An import fills a copy of the clip and swaps it in
 * whole, so a failed read or parse leaves the clip alone; an export writes the notes as they are
 * when the answer arrives, not as they were at the click.
 */
#include "piano_roll/midi_exchange.hpp"

#include "app/file_dialogs.hpp"
#include "app/file_picks.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "commands/areas/clip_slot.hpp"
#include "midi_file/midi_file.hpp"
#include "midi_file/midi_writer.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

namespace plix::piano_roll {

namespace {

app::FileFilter midi_filter(const char* title) { return app::FileFilter{"MIDI File", "mid", {"midi"}, title, {}}; }

// The answer belongs to the clip that asked, wherever the editor shows then: the chooser stays
// open across frames, and tracks above the clip's may come, go or move meanwhile.
std::string purpose(const char* what, const view_state::NoteContext& c) {
    // Asking and taking must build the same string; the word in front keeps an import's answer
    // apart from an export's for one clip.
    return fmt::format("midi {} {} {}", what, c.track_id.to_string(), c.ref.slot);
}

// The whole file, or none when it cannot be read or is larger than any file the reader takes.
std::optional<std::vector<std::uint8_t>> read_limited(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::uint8_t buf[65536];
    while (true) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
        if (n == 0) break;
        // Checked before the block is added, so the buffer never grows past the limit; a file of
        // exactly the limit still passes.
        if (bytes.size() + n > midi_file::max_file_bytes) return std::nullopt;
        bytes.insert(bytes.end(), buf, buf + n);
    }
    // A read of zero bytes means either the end or an error, and this tells them apart so that
    // half a file is not parsed.
    if (std::ferror(f.get())) return std::nullopt;
    return bytes;
}

}  // namespace

bool import_midi_path(view_state::NoteContext& c, const std::string& path) {
    auto bytes = read_limited(path);
    if (!bytes) {
        log::error("Failed to import MIDI: {}", "Failed to read MIDI file");
        return false;
    }
    std::string cause;
    auto notes = midi_file::parse_midi_file(*bytes, &cause);
    if (!notes) {
        if (cause.empty()) log::error("Failed to import MIDI: {}", notes.error());
        else log::error("Failed to import MIDI: {} ({})", notes.error(), cause);
        return false;
    }
    // The notes and the name it replaces stay one undo away.
    model::Clip copy = c.clip;
    // Only the notes and the name change in the copy; the clip's other fields, its length among
    // them, carry over.
    copy.notes = std::move(notes.value());
    copy.name = fmt::format("Imported Clip {}", c.ref.slot + 1);
    c.history.replace_clip(c.ref, std::move(copy));
    ++c.state.edits;
    return true;
}

bool export_midi_path(const view_state::NoteContext& c, const std::string& path) {
    std::string cause;
    auto written = midi_file::export_midi_file(path, c.clip.notes, &cause);
    if (!written) {
        log::error("Failed to export MIDI: {} ({})", written.error(), cause);
        return false;
    }
    return true;
}

void ask_import_midi(const view_state::NoteContext& c, app::FilePicks& picks, app::FileDialogs* dialogs) {
    (void)picks.ask(dialogs, purpose("import", c), midi_filter("Import MIDI"), app::FileAction::Open);
}

void ask_export_midi(const view_state::NoteContext& c, app::FilePicks& picks, app::FileDialogs* dialogs, std::string_view track_name) {
    app::FileFilter filter = midi_filter("Export MIDI");
    filter.suggested_name = fmt::format("{}_clip_{}.mid", track_name, c.ref.slot);
    (void)picks.ask(dialogs, purpose("export", c), filter, app::FileAction::Save);
}

// The export is handled first, so if both answers wait, the file gets the notes from before the
// import replaces them. The result speaks for the import alone, since an export leaves the clip
// unchanged.
bool take_midi_answers(view_state::NoteContext& c, app::FilePicks& picks) {
    if (auto path = picks.take(purpose("export", c)); path && utf8::valid(*path)) (void)export_midi_path(c, *path);
    auto path = picks.take(purpose("import", c));
    return path && utf8::valid(*path) && import_midi_path(c, *path);
}

}  // namespace plix::piano_roll
