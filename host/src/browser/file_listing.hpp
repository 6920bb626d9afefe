#pragma once
// Folder listings for the browser's samples and computer tabs, and the small texts their rows
// show. A name that is not valid UTF-8 is shown with replacement characters, but its entry keeps
// the path's real bytes, so that the file is still previewed, dragged and loaded.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plix::browser {

struct FileEntry {
    std::string name;       // the file name as text (U+FFFD for bytes that are not UTF-8)
    std::string path;       // the folder joined with the file name, bytes unchanged
    std::string extension;  // lower-cased text after the name's last dot; empty for folders
    std::uint64_t size = 0;  // bytes; 0 for folders
    bool is_dir = false;    // by the entry's own metadata: a link to a folder is a file
    // `name` as `lower_case_name` makes it, for filters: made with the listing, off the window's
    // thread, since a filter typed over a hundred thousand names must not lower-case them all.
    std::string lower_name;
};

// The entries of `folder` without hidden names (those beginning with "."), folders first, then
// by lower-cased name, byte by byte. An unreadable folder lists as empty; entries whose own
// metadata cannot be read are left out.
std::vector<FileEntry> list_dir(const std::string& folder);

// "{} B", "{:.1} KB", "{:.1} MB", "{:.2} GB" with 1024-based units.
std::string format_file_size(std::uint64_t bytes);

// Whether the samples tab shows the entry for the search text: its lower-cased name contains the
// lower-cased query (any name when the query is empty), and it is a folder or an audio file
// (wav, mp3, ogg, aif, aiff, flac).
bool shows_in_samples(const FileEntry& entry, std::string_view query);
// `shows_in_samples` for a query already lower-cased, as a filter over a whole listing asks it:
// the entry's side is its `lower_name`, made with the listing.
bool shows_in_samples_lowered(const FileEntry& entry, std::string_view lowered_query);

// At most `limit` Unicode scalar values: a longer text keeps its first limit - 1 and "…".
std::string shortened(std::string_view text, std::size_t limit);
// The first `count` scalar values of the text (all of it when it is no longer).
std::string first_chars(std::string_view text, std::size_t count);
std::size_t char_count(std::string_view text);

// The name a dragged file carries: the file name up to its last dot (the whole name when it has
// no dot, or its only dot is the first character), as text.
std::string file_stem(const std::string& path);

}  // namespace plix::browser
