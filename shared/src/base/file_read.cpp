#include "base/file_read.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace plix {

std::string system_message(int error) { return std::error_code(error, std::generic_category()).message(); }

namespace {

Error open_error(const std::filesystem::path& path, std::string_view reason) {
    return fail("cannot open " + path.string() + ": " + std::string(reason));
}

// Closes the descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Most of the time of reading a large file from the page cache goes to the kernel handing the
// fresh buffer its pages one by one; several threads, each reading a slice into its own part
// of the buffer, do that side by side. Below the size where that pays, one read does it all.
constexpr std::size_t sliced_read_size = std::size_t{32} << 20;
constexpr std::size_t smallest_slice = std::size_t{16} << 20;
constexpr std::size_t slice_step = std::size_t{1} << 20;  // slices start on a page boundary
constexpr unsigned most_read_threads = 4;

file_read_detail::SliceRead read_slice(int fd, char* data, std::size_t offset, std::size_t length) {
    file_read_detail::SliceRead r{offset, length};
    while (r.got < length) {
        const ssize_t n = ::pread(fd, data + offset + r.got, length - r.got, static_cast<off_t>(offset + r.got));
        if (n < 0) {
            if (errno == EINTR) continue;
            r.error = errno;
            break;
        }
        if (n == 0) break;
        r.got += static_cast<std::size_t>(n);
    }
    return r;
}

std::vector<file_read_detail::SliceRead> read_slices(int fd, char* data, std::size_t size) {
    unsigned threads = 1;
    if (size >= sliced_read_size)
        threads = static_cast<unsigned>(
            std::min<std::size_t>({most_read_threads, std::max(1u, std::thread::hardware_concurrency()),
                                   size / smallest_slice}));
    std::size_t slice = (size + threads - 1) / threads;
    slice = (slice + slice_step - 1) / slice_step * slice_step;
    std::vector<file_read_detail::SliceRead> slices(threads);
    std::vector<std::thread> helpers;
    helpers.reserve(threads);
    for (unsigned i = 1; i < threads; ++i) {
        const std::size_t offset = std::min(size, i * slice);
        const std::size_t length = std::min(slice, size - offset);
        try {
            helpers.emplace_back([&slices, i, fd, data, offset, length] {
                pthread_setname_np(pthread_self(), "file read");
                slices[i] = read_slice(fd, data, offset, length);
            });
        } catch (const std::exception&) {
            // No thread to be had (none left, or no memory for one): this thread reads the
            // slice itself, and the helpers already started are still joined below.
            slices[i] = read_slice(fd, data, offset, length);
        }
    }
    slices[0] = read_slice(fd, data, 0, std::min(slice, size));
    for (auto& t : helpers) t.join();
    return slices;
}

constexpr std::size_t large_page = std::size_t{2} << 20;

// A buffer of `size` bytes. Throws std::bad_alloc when none can be had.
FileBytes::Buffer make_buffer(std::size_t size) {
    if (size >= sliced_read_size) {
        // One large page more than the file, so that the bytes can start on a large page's
        // boundary, where the kernel can back them with large pages.
        const std::size_t mapped = size + large_page;
        void* base = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base != MAP_FAILED) {
            const auto at = (reinterpret_cast<std::uintptr_t>(base) + large_page - 1) & ~(large_page - 1);
            char* data = reinterpret_cast<char*>(at);
            // Only advice: without large pages the buffer works the same, with small ones.
            (void)::madvise(data, size, MADV_HUGEPAGE);
            return FileBytes::Buffer(data, FileBytes::Release(base, mapped));
        }
    }
    return FileBytes::Buffer(new char[size == 0 ? 1 : size], FileBytes::Release());
}

}  // namespace

void FileBytes::Release::operator()(char* data) const noexcept {
    if (mapped == 0)
        delete[] data;
    else
        ::munmap(base, mapped);
}

namespace file_read_detail {

std::variant<std::size_t, int> joined_length(std::span<const SliceRead> slices) {
    std::size_t length = 0;
    for (const auto& s : slices) {
        if (s.error != 0) return s.error;
        length = s.offset + s.got;
        // The file ended inside this slice (it shrank while read): the text ends there too,
        // whatever later slices found after a new end was written.
        if (s.got < s.length) break;
    }
    return length;
}

}  // namespace file_read_detail

Error file_too_large(const std::filesystem::path& path, std::uint64_t size, std::size_t limit) {
    return fail("cannot read " + path.string() + ": file too large (" + std::to_string(size) + " bytes, at most " +
                std::to_string(limit) + ")");
}

Error out_of_memory(const std::filesystem::path& path) {
    return fail("cannot read " + path.string() + ": " + system_message(ENOMEM));
}

std::string_view error_reason(std::string_view message, const std::filesystem::path& path) {
    const std::string named = " " + path.native() + ": ";
    const std::size_t at = message.find(named);
    return at == std::string_view::npos ? message : message.substr(at + named.size());
}

Result<FileBytes> read_regular_file(const std::filesystem::path& path, std::size_t max_size) {
    // O_NONBLOCK: opening a FIFO that has no writer returns at once instead of waiting for one.
    Descriptor in{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (in.fd < 0) return open_error(path, system_message(errno));
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return open_error(path, system_message(errno));
    if (S_ISDIR(st.st_mode)) return open_error(path, system_message(EISDIR));
    // Devices, pipes and sockets have no size to stop at and may never end.
    if (!S_ISREG(st.st_mode)) return open_error(path, "not a regular file");
    // Checked before the buffer is made: a sparse file can claim any size at no cost.
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_size)
        return file_too_large(path, static_cast<std::uint64_t>(st.st_size), max_size);
    const auto size = static_cast<std::size_t>(st.st_size);
    FileBytes::Buffer data;
    try {
        data = make_buffer(size);
    } catch (const std::bad_alloc&) {
        return out_of_memory(path);
    }
    // A file that shrinks meanwhile ends early, one that grows is cut at the size it had when
    // opened.
    std::vector<file_read_detail::SliceRead> slices;
    try {
        slices = read_slices(in.fd, data.get(), size);
    } catch (const std::bad_alloc&) {
        return out_of_memory(path);
    }
    const auto got = file_read_detail::joined_length(slices);
    if (const int* error = std::get_if<int>(&got))
        return fail("cannot read " + path.string() + ": " + system_message(*error));
    return FileBytes(std::move(data), std::get<std::size_t>(got));
}

Result<std::string> read_text_file(const std::filesystem::path& path, std::size_t max_size) {
    auto bytes = read_regular_file(path, max_size);
    if (!bytes) return std::move(bytes).take_error();
    return without_allocation_abort(path, [&]() -> Result<std::string> { return std::string(bytes->text()); });
}

}  // namespace plix
