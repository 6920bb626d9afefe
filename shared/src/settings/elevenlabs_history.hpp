#pragma once
// Every generated sound is kept as a file in one per-user folder, with `index.json` recording
// what was asked and when. The index never loses files: one that does not read is kept beside
// as ".bad" and its sounds come back as entries from the folder; an entry can name only a file
// directly inside the folder.

#include "base/result.hpp"
#include "base/uuid.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plix::elevenlabs_history {

enum class HistoryEntryType : std::uint8_t { Sfx, Tts };

struct HistoryEntry {
    Uuid id;
    std::string prompt;  // the effect's prompt, or the spoken text
    std::optional<float> duration_seconds;
    bool loop_audio = false;
    float prompt_influence = 0.3f;
    std::string format = "mp3_44100_128";
    std::string file_name;
    std::uint64_t created_unix = 0;
    std::uint64_t size_bytes = 0;
    HistoryEntryType entry_type = HistoryEntryType::Sfx;
    std::optional<std::string> tts_voice_id;
    std::optional<std::string> tts_voice_name;
    bool operator==(const HistoryEntry&) const = default;
};

struct ElevenLabsHistory {
    std::vector<HistoryEntry> entries;
    bool operator==(const ElevenLabsHistory&) const = default;
};

// "plix/elevenlabs_history" under XDG_DATA_HOME, else HOME/.local/share, else APPDATA.
std::optional<std::filesystem::path> history_dir();

// The index's text, and its reading (the whole index or an error with its position).
std::string index_text(const ElevenLabsHistory& history);
Result<ElevenLabsHistory> parse_index(std::string_view text);

// Start-up: the entries of `folder`'s index. An index that does not read is renamed
// "index.json.bad" and every audio file in the folder comes back as an entry.
std::vector<HistoryEntry> load(const std::optional<std::filesystem::path>& folder);
// Writes the index through a temporary file and a rename; failures are logged.
void save(const std::vector<HistoryEntry>& entries, const std::optional<std::filesystem::path>& folder);

// ASCII letters, digits and underscores from the first 40 characters; "sound" when none.
std::string slugify(std::string_view text);

// The entry's file, when its name is one plain name inside the folder; otherwise none (a name
// like "../x" or "/etc/x" counts as missing: nothing outside the folder is read or deleted).
std::optional<std::filesystem::path> entry_path(const std::filesystem::path& folder, const HistoryEntry& entry);

// Writes the sound, appends its entry and saves the index; the file's path, or the user's text.
Result<std::filesystem::path> add_sound_effect(std::vector<HistoryEntry>& entries,
                                               const std::optional<std::filesystem::path>& folder,
                                               std::string_view prompt, std::optional<float> duration,
                                               bool loop_audio, float prompt_influence, std::string_view format,
                                               std::string_view extension, std::span<const std::uint8_t> bytes);
// The same for speech: "tts_{time}_{voice}_{text}_{id8}_{format}.{extension}", the format with
// "/" and "." made "_".
Result<std::filesystem::path> add_speech(std::vector<HistoryEntry>& entries,
                                         const std::optional<std::filesystem::path>& folder, std::string_view text,
                                         std::string_view voice_id, std::string_view voice_name,
                                         std::string_view format, std::string_view extension,
                                         std::span<const std::uint8_t> bytes);
// Removes the entry with `id` and its file (only a file inside the folder), then saves.
Status delete_entry(std::vector<HistoryEntry>& entries, const std::optional<std::filesystem::path>& folder,
                    const Uuid& id);

}  // namespace plix::elevenlabs_history
