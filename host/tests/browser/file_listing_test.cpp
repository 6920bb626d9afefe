/*
 * Checks how the sample browser lists a folder, filters the entries, and formats sizes and file
 * stems. The listing test fills a temporary folder with real files, folders and a link, then
 * compares the entries field by field in their expected order. The same entries then go through
 * the filter, so both steps are tested on one set of names.
 */
#include "browser/file_listing.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace plix::browser {
namespace {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        // mkdtemp writes the final name over the X's, so it needs a writable buffer. If it fails,
        // dir_ stays empty and the destructor removes nothing.
        std::string tmpl = (fs::temp_directory_path() / "plix-listing-XXXXXX").string();
        if (mkdtemp(tmpl.data())) dir_ = tmpl;
    }
    ~TempDir() {
        // With an error code, remove_all reports a file system error without throwing, which would
        // end the program from a destructor.
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

TEST(BrowserListing, FoldersFirstThenNamesWithoutCaseHiddenLeftOutBytesKept) {
    TempDir d;
    for (const char* f : {"b.wav", "A.WAV", ".hidden.wav", "notes.txt", "Kick_01.wav", "caf\xe9.wav"})
        std::ofstream(d.path(f)) << "12345";
    fs::create_directory(d.path("sub"));
    fs::create_directory(d.path("drums"));
    fs::create_directory_symlink(d.path("sub"), d.path("link.wav"));  // a link is listed as a file

    const auto entries = list_dir(d.dir());
    struct Want {
        const char* name;
        const char* file;  // the path's last component, bytes as on disk
        const char* extension;
        // A folder counts as 0. A link counts the bytes of its target's path, not the size of what
        // it points to.
        std::uint64_t size;
        bool is_dir;
        const char* lower;  // what filters compare against
    } want[] = {
        {"drums", "drums", "", 0, true, "drums"},
        {"sub", "sub", "", 0, true, "sub"},
        {"A.WAV", "A.WAV", "wav", 5, false, "a.wav"},
        {"b.wav", "b.wav", "wav", 5, false, "b.wav"},
        {"caf\xEF\xBF\xBD.wav", "caf\xe9.wav", "wav", 5, false, "caf\xEF\xBF\xBD.wav"},
        {"Kick_01.wav", "Kick_01.wav", "wav", 5, false, "kick_01.wav"},
        {"link.wav", "link.wav", "wav", fs::read_symlink(d.path("link.wav")).string().size(), false, "link.wav"},
        {"notes.txt", "notes.txt", "txt", 5, false, "notes.txt"},
    };
    // The loop indexes both lists by position, so a different count has to stop the test here.
    ASSERT_EQ(entries.size(), std::size(want));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(entries[i].name, want[i].name);
        EXPECT_EQ(entries[i].path, d.path(want[i].file));
        EXPECT_EQ(entries[i].extension, want[i].extension);
        EXPECT_EQ(entries[i].size, want[i].size);
        EXPECT_EQ(entries[i].is_dir, want[i].is_dir);
        EXPECT_EQ(entries[i].lower_name, want[i].lower);
    }
    // The real bytes open the file whose name shows with a replacement character.
    EXPECT_TRUE(std::ifstream(entries[4].path).good());

    // An empty query shows everything but notes.txt, which is no sample. Other queries match
    // anywhere in the name without regard to case, and folders are filtered too: "u" finds drums
    // and sub, "kick" hides both.
    struct Filter {
        const char* query;
        std::vector<std::string> shown;
    } filters[] = {
        {"", {"drums", "sub", "A.WAV", "b.wav", "caf\xEF\xBF\xBD.wav", "Kick_01.wav", "link.wav"}},
        {"KICK", {"Kick_01.wav"}},
        {"kick", {"Kick_01.wav"}},
        {"u", {"drums", "sub"}},
    };
    for (const auto& f : filters) {
        std::vector<std::string> shown;
        for (const auto& e : entries)
            if (shows_in_samples(e, f.query)) shown.push_back(e.name);
        EXPECT_EQ(shown, f.shown) << f.query;
    }
    // A folder that is missing, or a path that is a plain file, gives an empty list.
    EXPECT_TRUE(list_dir(d.path("missing")).empty());
    EXPECT_TRUE(list_dir(d.path("b.wav")).empty());
}

TEST(BrowserListing, SizesAndStems) {
    // Each unit begins exactly at its power of 1024: 1023 stays in bytes, and 1536 / 1024 gives
    // 1.5 KB. Gigabytes get two decimals, the smaller units one.
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"}, {1048576, "1.0 MB"}, {1073741824, "1.00 GB"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(format_file_size(bytes), text) << bytes;
    // Only the last extension goes, and the leading dot of a hidden name starts no extension. The
    // stem is display text, so a byte that is not UTF-8 becomes the replacement character.
    const std::pair<const char*, const char*> stems[] = {
        {"/s/kick.wav", "kick"}, {"/s/a.b.wav", "a.b"}, {"/s/.hidden", ".hidden"}, {"noext", "noext"},
        {"/s/caf\xe9.wav", "caf\xEF\xBF\xBD"},
    };
    for (const auto& [path, stem] : stems) EXPECT_EQ(file_stem(path), stem) << path;
}

}  // namespace
}  // namespace plix::browser
