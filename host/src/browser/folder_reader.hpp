#pragma once
// The computer tab's folder, read off the window's thread. A folder of a hundred thousand files
// takes long enough to list that the window would stall on it, and a listing goes stale when files
// appear, so one worker both reads the folder asked for and keeps watching it: it looks at the
// folder's modification time a few times a second and sends a fresh listing when it moved.

#include "browser/file_listing.hpp"
#include "rt/channel.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plix::browser {

struct FolderListing {
    std::uint64_t request = 0;  // the read it answers; re-reads of a watched folder keep its number
    std::vector<FileEntry> entries;
};

class FolderReader {
public:
    FolderReader();
    // Never waits for the worker: it sees the stop between reads and goes on its own.
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    // Asks for a listing of `folder` (as `list_dir` makes it) and for new ones whenever it
    // changes, in place of the folder asked for before. Never waits.
    void read(std::string folder);
    // The newest listing of the folder last asked for, when one arrived since the last call;
    // listings of folders asked for earlier are dropped. Never waits.
    std::optional<std::vector<FileEntry>> take();
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    rt::Receiver<FolderListing> listings_;
    std::uint64_t request_ = 0;
    bool running_ = false;
    std::optional<std::vector<FileEntry>> unread_;  // read on the window's thread without a worker
};

}  // namespace plix::browser
