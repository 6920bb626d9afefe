#pragma once
// A file system that is full, as a user's disk is: a tmpfs of a few pages mounted on a fresh
// folder, the space left after the files a test puts there taken by a filler file, so that the
// next write fails with "No space left on device". Mounting needs the right to mount (root, as
// the test machines run); where it is missing, `mounted()` is false and the test skips the case.

#include <sys/mount.h>
#include <unistd.h>
// The mount header's names for block sizes are macros that other headers use as member names.
#undef BLOCK_SIZE
#undef BLOCK_SIZE_BITS

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace plix::test {

class FullFilesystem {
public:
    explicit FullFilesystem(const std::filesystem::path& folder, std::size_t bytes = 64 * 1024) : folder_(folder) {
        std::error_code ec;
        std::filesystem::create_directories(folder_, ec);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        mounted_ = ::mount("plix-full", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~FullFilesystem() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    FullFilesystem(const FullFilesystem&) = delete;
    FullFilesystem& operator=(const FullFilesystem&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& folder() const { return folder_; }

    // Takes every byte left: afterwards no file there can grow.
    void fill() {
        std::ofstream filler(folder_ / "filler", std::ios::binary);
        const std::vector<char> block(4096, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
        filler.clear();
        // What is left is less than a block: taken a byte at a time.
        while (filler.put('f')) filler.flush();
    }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

}  // namespace plix::test
