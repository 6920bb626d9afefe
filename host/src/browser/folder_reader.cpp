#include "browser/folder_reader.hpp"

#include "base/log.hpp"

#include <pthread.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace plix::browser {

namespace {

// Often enough that a file saved from elsewhere shows within a moment, seldom enough that a
// stat of one folder costs nothing.
constexpr auto watch_interval = std::chrono::milliseconds(400);

// What changes when an entry is added, removed or renamed; none for a folder that cannot be read.
struct Stamp {
    std::int64_t seconds = 0, nanoseconds = 0;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Stamp&) const = default;
};

std::optional<Stamp> stamp_of(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
    return Stamp{st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_dev, st.st_ino};
}

}  // namespace

struct FolderReader::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::optional<std::pair<std::uint64_t, std::string>> asked;
};

namespace {

void watch_folders(const std::shared_ptr<FolderReader::Shared>& shared, rt::Sender<FolderListing> out) {
    std::uint64_t request = 0;
    std::string folder;
    std::optional<Stamp> last;
    bool fresh = false;
    for (;;) {
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait_for(lock, watch_interval, [&] { return shared->stop || shared->asked.has_value(); });
            if (shared->stop) return;
            if (shared->asked) {
                std::tie(request, folder) = std::move(*shared->asked);
                shared->asked.reset();
                fresh = true;
            }
        }
        if (!fresh && folder.empty()) continue;
        // The stamp is taken before the listing, so that a file added while it is read moves the
        // stamp past it and is picked up by the next look.
        const auto now = stamp_of(folder);
        if (!fresh && now == last) continue;
        last = now;
        fresh = false;
        if (out.try_send(FolderListing{request, list_dir(folder)})) return;  // the reader is gone
    }
}

}  // namespace

FolderReader::FolderReader() : shared_(std::make_shared<Shared>()) {
    auto [tx, rx] = rt::unbounded<FolderListing>();
    listings_ = std::move(rx);
    try {
        std::thread([shared = shared_, tx = std::move(tx)]() mutable {
            pthread_setname_np(pthread_self(), "folder-reader");
            watch_folders(shared, std::move(tx));
        }).detach();
        running_ = true;
    } catch (const std::system_error& e) {
        log::warn("[Browser] No thread to read folders on ({}); they are read as the window draws", e.what());
    }
}

FolderReader::~FolderReader() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->wake.notify_one();
}

void FolderReader::read(std::string folder) {
    if (!running_) {
        // Without a worker the window reads the folder itself: late, but not never.
        unread_ = list_dir(folder);
        return;
    }
    {
        std::lock_guard lock(shared_->mutex);
        shared_->asked.emplace(++request_, std::move(folder));
    }
    shared_->wake.notify_one();
}

std::optional<std::vector<FileEntry>> FolderReader::take() {
    std::optional<std::vector<FileEntry>> newest = std::exchange(unread_, std::nullopt);
    while (auto l = listings_.try_recv())
        if (l->request == request_) newest = std::move(l->entries);
    return newest;
}

}  // namespace plix::browser
