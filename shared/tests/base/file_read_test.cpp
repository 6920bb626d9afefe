// Large files are read in slices side by side: the text must come out whole and in order, and a
// file that changes size while read must still give a text no longer than the file was.
#include "base/file_read.hpp"

#include "../support/env_guard.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace plix {
namespace {

namespace fs = std::filesystem;
using file_read_detail::SliceRead;

// Every 8-byte word holds its own offset, so a slice read into the wrong place shows.
std::vector<char> numbered_bytes(std::size_t size) {
    std::vector<char> bytes(size);
    for (std::size_t at = 0; at + 8 <= size; at += 8) {
        const std::uint64_t word = at;
        std::memcpy(bytes.data() + at, &word, 8);
    }
    for (std::size_t at = size / 8 * 8; at < size; ++at) bytes[at] = static_cast<char>('a' + at % 26);
    return bytes;
}

void write_bytes(const fs::path& file, const std::vector<char>& bytes, std::size_t size) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), size, 0), static_cast<ssize_t>(size));
    ::close(fd);
}

TEST(FileRead, SlicesJoinUpToTheFirstShortOneOrFailOnTheFirstError) {
    const std::size_t mib = 1 << 20;
    struct Case {
        const char* what;
        std::vector<SliceRead> slices;
        std::size_t length;
        int error;
    };
    const Case cases[] = {
        {"one whole slice", {{0, 100, 100, 0}}, 100, 0},
        {"an empty file", {{0, 0, 0, 0}}, 0, 0},
        {"all slices whole", {{0, 16 * mib, 16 * mib, 0}, {16 * mib, 16 * mib, 16 * mib, 0}, {32 * mib, 5, 5, 0}},
         32 * mib + 5, 0},
        {"shrank inside the second slice",
         {{0, 16 * mib, 16 * mib, 0}, {16 * mib, 16 * mib, 7, 0}, {32 * mib, 5, 5, 0}}, 16 * mib + 7, 0},
        {"shrank inside the first slice", {{0, 16 * mib, 3, 0}, {16 * mib, 16 * mib, 16 * mib, 0}}, 3, 0},
        {"an error in a later slice", {{0, 16 * mib, 16 * mib, 0}, {16 * mib, 16 * mib, 0, EIO}}, 0, EIO},
        {"an error after the end is no error", {{0, 16 * mib, 9, 0}, {16 * mib, 16 * mib, 0, EIO}}, 9, 0},
    };
    for (const auto& c : cases) {
        const auto got = file_read_detail::joined_length(c.slices);
        if (c.error != 0) {
            ASSERT_TRUE(std::holds_alternative<int>(got)) << c.what;
            EXPECT_EQ(std::get<int>(got), c.error) << c.what;
        } else {
            ASSERT_TRUE(std::holds_alternative<std::size_t>(got)) << c.what;
            EXPECT_EQ(std::get<std::size_t>(got), c.length) << c.what;
        }
    }
}

TEST(FileRead, ALargeFileReadsWholeAndInOrder) {
    test::TempDir dir;
    const fs::path file = dir.path() / "song.plix";
    // Not a multiple of any slice or page, so the last slice is a short one.
    const std::size_t size = (std::size_t{70} << 20) + 12345;
    const auto bytes = numbered_bytes(size);
    write_bytes(file, bytes, size);
    auto read = read_regular_file(file, file_limits::project);
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->size(), size);
    EXPECT_TRUE(std::memcmp(read->text().data(), bytes.data(), size) == 0);
}

TEST(FileRead, AFileThatShrinksAndGrowsWhileReadNeverGivesMoreThanItHeld) {
    test::TempDir dir;
    const fs::path file = dir.path() / "song.plix";
    const std::size_t size = std::size_t{48} << 20;
    const auto bytes = numbered_bytes(size);
    write_bytes(file, bytes, size);
    std::atomic<bool> stop{false};
    // Another program cutting the file short and writing it out again, over and over.
    std::thread other([&] {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        for (int round = 0; !stop.load(); ++round) {
            (void)!::ftruncate(fd, static_cast<off_t>((round % 5) * (size / 5)));
            (void)!::pwrite(fd, bytes.data(), size, 0);
        }
        ::close(fd);
    });
    for (int i = 0; i < 8; ++i) {
        auto read = read_regular_file(file, file_limits::project);
        ASSERT_TRUE(read) << read.error();
        ASSERT_LE(read->size(), size);
        // Each byte is the file's own or a hole's zero (the part a cut left while the rewrite
        // had not reached it yet): nothing from outside the file.
        const char* text = read->text().data();
        for (std::size_t at = 0; at < read->size(); at += 8) {
            const std::size_t n = std::min<std::size_t>(8, read->size() - at);
            if (std::memcmp(text + at, bytes.data() + at, n) == 0) continue;
            for (std::size_t b = at; b < at + n; ++b)
                ASSERT_TRUE(text[b] == bytes[b] || text[b] == 0) << "at " << b << " of " << read->size();
        }
    }
    stop.store(true);
    other.join();
}

}  // namespace
}  // namespace plix
