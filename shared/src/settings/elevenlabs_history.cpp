/*
 * Stores generated sounds as files and keeps a JSON index of them in step with a list that the
 * caller owns. An addition runs through begin_entry, which readies the folder and starts the
 * entry, then store_entry, which writes the sound, appends the entry and calls save. At start-up
 * load reads the index back through parse_index, or rebuilds the list from the audio files when
 * the text does not parse. No state is held between calls, so the caller must pass the same list
 * and folder each time; save writes exactly the list it is given, and entries absent from it
 * vanish from the index.
 */
#include "settings/elevenlabs_history.hpp"

#include "base/atomic_file.hpp"
#include "base/log.hpp"
#include "json/record.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace plix::elevenlabs_history {

// These strings are what index files on disk contain, so changing one affects the reading of files
// already written.
const json::Enum<HistoryEntryType>& json_enum(json::Tag<HistoryEntryType>) {
    static const json::Enum<HistoryEntryType> e{"HistoryEntryType", {{HistoryEntryType::Sfx, "sfx"}, {HistoryEntryType::Tts, "tts"}}};
    return e;
}

const json::Record<HistoryEntry>& json_record(json::Tag<HistoryEntry>) {
    using T = HistoryEntry;
    // The defaults given here repeat the member initialisers of HistoryEntry, and index_text
    // repeats 0.3 once more; a change to one has to be made in all of them, or an entry read from
    // an index lacking the field will differ from a freshly made one.
    static const json::Record<T> r{"HistoryEntry", {
        json::field<&T::id>("id"),
        json::field<&T::prompt>("prompt"),
        json::field<&T::duration_seconds>("duration_seconds"),
        json::field<&T::loop_audio>("loop_audio").or_default(false),
        json::field<&T::prompt_influence>("prompt_influence").or_default(0.3f),
        json::field<&T::format>("format").or_default(std::string("mp3_44100_128")),
        json::field<&T::file_name>("file_name"),
        json::field<&T::created_unix>("created_unix"),
        json::field<&T::size_bytes>("size_bytes").or_default(std::uint64_t{0}),
        json::field<&T::entry_type>("entry_type").or_default(HistoryEntryType::Sfx),
        json::field<&T::tts_voice_id>("tts_voice_id"),
        json::field<&T::tts_voice_name>("tts_voice_name"),
    }};
    return r;
}

const json::Record<ElevenLabsHistory>& json_record(json::Tag<ElevenLabsHistory>) {
    using T = ElevenLabsHistory;
    static const json::Record<T> r{"ElevenLabsHistory", {
        json::field<&T::entries>("entries").or_default(std::vector<HistoryEntry>{}),
    }};
    return r;
}

namespace {

constexpr std::string_view tag = "[ElevenLabsHistory]";

// A variable that is set but empty comes back as an empty string, not as nullopt. In history_dir
// it therefore still wins over the later choices and gives a path relative to the working
// directory.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

std::uint64_t now_unix() {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A clock set before 1970 gives a negative count, which would turn into a huge number when
    // made unsigned; it becomes 0 instead.
    return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

// Decides by the extension alone, with case ignored, so "Kick.WAV" counts. The cast to unsigned
// char is needed because std::tolower is undefined for negative values, which a plain char can
// hold.
bool is_audio_name(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".mp3" || ext == ".wav" || ext == ".raw" || ext == ".bin" || ext == ".ogg" || ext == ".flac";
}

// An entry for a file the index lost: what the folder still tells about it.
HistoryEntry recovered_entry(const std::filesystem::directory_entry& file) {
    HistoryEntry e;
    // The former id went with the index, so the entry gets a new one, and an id remembered from
    // before no longer finds it.
    e.id = Uuid::new_v4();
    e.file_name = file.path().filename().string();
    // The real prompt is lost too, and the file name without its extension stands in for it:
    // "1700000000_Dog_bark_1a2b3c4d.mp3" gives the prompt "1700000000_Dog_bark_1a2b3c4d".
    e.prompt = file.path().stem().string();
    std::error_code ec;
    e.size_bytes = file.file_size(ec);
    const auto written = std::filesystem::last_write_time(file.path(), ec);
    // Without a readable write time created_unix stays 0, and load then sorts the entry to the
    // front.
    if (!ec) {
        const auto sys = std::chrono::file_clock::to_sys(written);
        const auto s = std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
        e.created_unix = s < 0 ? 0 : static_cast<std::uint64_t>(s);
    }
    // add_speech starts its names with "tts_", while those of add_sound_effect start with the
    // digits of a time, so the prefix tells the two kinds apart. The voice id and voice name stay
    // unset.
    if (e.file_name.starts_with("tts_")) e.entry_type = HistoryEntryType::Tts;
    return e;
}

}  // namespace

std::optional<std::filesystem::path> history_dir() {
    std::optional<std::filesystem::path> base;
    if (auto v = env("XDG_DATA_HOME")) base = std::filesystem::path(*v);
    else if (auto h = env("HOME")) base = std::filesystem::path(*h) / ".local" / "share";
    else if (auto a = env("APPDATA")) base = std::filesystem::path(*a);
    if (!base) return std::nullopt;
    return *base / "plix" / "elevenlabs_history";
}

std::string index_text(const ElevenLabsHistory& history) {
    // A number that is not finite would be written as null and the index would no longer read:
    // such a value is written as its field's default.
    ElevenLabsHistory clean = history;
    for (HistoryEntry& e : clean.entries) {
        if (e.duration_seconds && !std::isfinite(*e.duration_seconds)) e.duration_seconds.reset();
        if (!std::isfinite(e.prompt_influence)) e.prompt_influence = 0.3f;
    }
    return json::write(clean);
}

Result<ElevenLabsHistory> parse_index(std::string_view text) { return json::read<ElevenLabsHistory>(text); }

std::vector<HistoryEntry> load(const std::optional<std::filesystem::path>& folder) {
    if (!folder) return {};
    const auto index = *folder / "index.json";
    std::ifstream in(index, std::ios::binary);
    // An index that cannot be opened, as on a first start, gives an empty list; the rebuild below
    // is only for one that was read and did not parse.
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = parse_index(text.str());
    if (parsed) return std::move(parsed).value().entries;
    // The next save would write an empty index over the old one: it is kept aside, and the
    // entries are found again from the sounds in the folder.
    log::warn("{} Failed to parse {}: {} \u2014 kept as index.json.bad, entries rebuilt from the folder", tag,
              index.string(), parsed.error());
    std::error_code ec;
    std::filesystem::rename(index, *folder / "index.json.bad", ec);
    if (ec) log::warn("{} Cannot keep {} as index.json.bad: {}", tag, index.string(), ec.message());
    std::vector<HistoryEntry> out;
    // Subfolders are not searched, which fits entry_path: an entry can only name a file directly
    // in the folder. The index and its ".bad" copy are passed over because their extensions are
    // not audio ones.
    for (const auto& f : std::filesystem::directory_iterator(*folder, ec))
        if (f.is_regular_file(ec) && is_audio_name(f.path())) out.push_back(recovered_entry(f));
    // Directory order is unspecified. Sorting oldest first matches the order in which additions
    // append, and the file name settles equal times so that the result is repeatable.
    std::sort(out.begin(), out.end(), [](const HistoryEntry& a, const HistoryEntry& b) {
        return std::tie(a.created_unix, a.file_name) < std::tie(b.created_unix, b.file_name);
    });
    // The rebuilt list is written at once, so the next start reads it.
    if (!out.empty()) save(out, folder);
    return out;
}

void save(const std::vector<HistoryEntry>& entries, const std::optional<std::filesystem::path>& folder) {
    if (!folder) {
        log::warn("{} Cannot resolve history path; index not saved", tag);
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) {
        log::warn("{} Cannot create dir {}: {}", tag, folder->string(), ec.message());
        return;
    }
    const auto index = *folder / "index.json";
    // Flushed to storage before it replaces the index, so a crash leaves the old or the new one
    // whole; a failed rename is reported within the write's cause.
    if (Status s = write_file_atomically(index, index_text(ElevenLabsHistory{entries})); !s)
        log::warn("{} Cannot write {}: {}", tag, index.string(), s.error());
}

// Walks the text by UTF-8 character and counts each one towards the 40, kept or not, so a long
// text in a non-Latin script may yield nothing and become "sound". Spaces and hyphens turn into
// underscores, other punctuation is dropped, and underscores at the ends are trimmed: "Dog bark!"
// gives "Dog_bark", and "-bass-" gives "bass".
std::string slugify(std::string_view text) {
    std::string out;
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size() && count < 40; ++count) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte tells the character's length: 0xC3 shifted right by 5 is 0x6, so two bytes
        // are skipped together. A stray continuation byte matches no pattern and counts as one,
        // which keeps the loop moving forward. A sequence cut off at the end takes i past the
        // size, and the loop stops.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (c < 0x80) {
            if (std::isalnum(c)) out.push_back(static_cast<char>(c));
            else if (c == ' ' || c == '-' || c == '_') out.push_back('_');
        }
        i += n;
    }
    const auto a = out.find_first_not_of('_');
    if (a == std::string::npos) return "sound";
    const auto b = out.find_last_not_of('_');
    return out.substr(a, b - a + 1);
}

std::optional<std::filesystem::path> entry_path(const std::filesystem::path& folder, const HistoryEntry& entry) {
    const std::string& name = entry.file_name;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
        return std::nullopt;
    const std::filesystem::path p = folder / name;
    // Catches names that joining does not simply append, such as one with a drive letter on
    // Windows. The comparison is by path text, so the folder must come without a trailing
    // separator, as history_dir returns it; with one, each name would be refused.
    if (p.parent_path() != folder) return std::nullopt;
    return p;
}

namespace {

// The history folder made ready, and an entry begun with what every kind of entry records.
Result<HistoryEntry> begin_entry(const std::optional<std::filesystem::path>& folder, std::string_view prompt,
                                 std::string_view format) {
    if (!folder) return fail("no data dir");
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) return fail(fmt::format("create_dir {}: {}", folder->string(), ec.message()));
    HistoryEntry e;
    e.id = Uuid::new_v4();
    e.created_unix = now_unix();
    e.prompt = std::string(prompt);
    e.format = std::string(format);
    return e;
}

// Writes the sound at `path`, then adds its entry and saves the list: an entry never names a
// file that was not written.
Result<std::filesystem::path> store_entry(std::vector<HistoryEntry>& entries,
                                          const std::optional<std::filesystem::path>& folder, HistoryEntry e,
                                          const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // The size comes from the bytes in hand, so it needs no second look at the file.
    e.size_bytes = bytes.size();
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (Status s = write_file_atomically(path, data); !s) return fail(fmt::format("write {}: {}", path.string(), s.error()));
    entries.push_back(std::move(e));
    // A failure to save the index is only logged. The sound and its entry in the list remain, and
    // the caller still gets the path.
    save(entries, folder);
    return path;
}

}  // namespace

Result<std::filesystem::path> add_sound_effect(std::vector<HistoryEntry>& entries,
                                               const std::optional<std::filesystem::path>& folder,
                                               std::string_view prompt, std::optional<float> duration,
                                               bool loop_audio, float prompt_influence, std::string_view format,
                                               std::string_view extension, std::span<const std::uint8_t> bytes) {
    auto begun = begin_entry(folder, prompt, format);
    // Past this check the folder is known to be present, since begin_entry refuses an absent one;
    // the later uses of *folder rely on that.
    if (!begun) return fail(begun.error());
    HistoryEntry& e = *begun;
    e.duration_seconds = duration;
    e.loop_audio = loop_audio;
    e.prompt_influence = prompt_influence;
    // The first 8 characters of the id keep two sounds apart that were made from the same prompt
    // within the same second.
    e.file_name = fmt::format("{}_{}_{}.{}", e.created_unix, slugify(prompt), e.id.to_string().substr(0, 8), extension);
    // The path has to be built before the entry is moved into store_entry, because the move may
    // leave file_name empty.
    const auto path = *folder / e.file_name;
    return store_entry(entries, folder, std::move(e), path, bytes);
}

Result<std::filesystem::path> add_speech(std::vector<HistoryEntry>& entries,
                                         const std::optional<std::filesystem::path>& folder, std::string_view text,
                                         std::string_view voice_id, std::string_view voice_name,
                                         std::string_view format, std::string_view extension,
                                         std::span<const std::uint8_t> bytes) {
    auto begun = begin_entry(folder, text, format);
    if (!begun) return fail(begun.error());
    HistoryEntry& e = *begun;
    e.prompt_influence = 0.0f;
    // Only the copy used in the file name is altered; the entry keeps the format as given. "a/b.c"
    // appears in the name as "a_b_c".
    std::string format_part(format);
    std::replace(format_part.begin(), format_part.end(), '/', '_');
    std::replace(format_part.begin(), format_part.end(), '.', '_');
    e.file_name = fmt::format("tts_{}_{}_{}_{}_{}.{}", e.created_unix, slugify(voice_name), slugify(text),
                              e.id.to_string().substr(0, 8), format_part, extension);
    e.entry_type = HistoryEntryType::Tts;
    e.tts_voice_id = std::string(voice_id);
    e.tts_voice_name = std::string(voice_name);
    // The name is built from plain pieces only; one that still is not a single name is refused.
    const auto path = entry_path(*folder, e);
    if (!path) return fail(fmt::format("write {}: not a plain file name", e.file_name));
    return store_entry(entries, folder, std::move(e), *path, bytes);
}

// The file goes first and the entry second: if the file cannot be removed, the entry stays in the
// list and the deletion can be tried again. A file that is already gone is no error to
// std::filesystem::remove, so its entry can still be cleared. Where entry_path gives no path, or
// there is no folder, only the entry is dropped.
Status delete_entry(std::vector<HistoryEntry>& entries, const std::optional<std::filesystem::path>& folder, const Uuid& id) {
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const HistoryEntry& e) { return e.id == id; });
    if (it == entries.end()) return fail("no such entry");
    if (folder) {
        if (auto path = entry_path(*folder, *it)) {
            std::error_code ec;
            std::filesystem::remove(*path, ec);
            if (ec) return fail(fmt::format("Cannot delete {}: {}", path->string(), ec.message()));
        }
    }
    entries.erase(it);
    save(entries, folder);
    return {};
}

}  // namespace plix::elevenlabs_history
