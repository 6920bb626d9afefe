#pragma once
// A fixed array of trivially copyable values, all zero when made, whose pages the process holds
// only once they are written. A delay line sized for a second, or a recording ring sized for the
// longest hold-up of its reader, is mostly never written: a zero-filled vector would hold all of
// it from the start. Large arrays are mapped straight from the system, whose fresh pages read as
// zero without being held; small ones come zeroed from the allocator. Making and dropping one
// allocates and frees: never on the audio thread.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace plix::rt {

template <class T>
class ZeroedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    static_assert(alignof(T) <= alignof(std::max_align_t));

public:
    ZeroedArray() = default;
    explicit ZeroedArray(std::size_t count) : size_(count) {
        if (count == 0) return;
        const std::size_t bytes = count * sizeof(T);
        if (bytes >= mapped_from) {
            void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) throw std::bad_alloc();
            // With transparent huge pages on for every mapping, the first write would hold a
            // whole 2 MiB page of the array.
            ::madvise(p, bytes, MADV_NOHUGEPAGE);
            data_ = static_cast<T*>(p);
            mapped_ = true;
        } else {
            data_ = static_cast<T*>(std::calloc(count, sizeof(T)));
            if (!data_) throw std::bad_alloc();
        }
    }
    ZeroedArray(ZeroedArray&& o) noexcept
        : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), mapped_(o.mapped_) {}
    ZeroedArray& operator=(ZeroedArray&& o) noexcept {
        if (this != &o) {
            release();
            data_ = std::exchange(o.data_, nullptr);
            size_ = std::exchange(o.size_, 0);
            mapped_ = o.mapped_;
        }
        return *this;
    }
    ZeroedArray(const ZeroedArray&) = delete;
    ZeroedArray& operator=(const ZeroedArray&) = delete;
    ~ZeroedArray() { release(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }

    // Every value zero again; the written pages stay held.
    void fill_zero() {
        if (data_) std::memset(static_cast<void*>(data_), 0, size_ * sizeof(T));
    }

    // Has the system hold the pages of values [from, from + count) as though they were written,
    // without writing them: the values stay as they are, and another thread may write into them
    // meanwhile. A writer that must not wait on the kernel (the audio thread) then finds its pages
    // there, and an array only part of which is ever written holds no more than that part. False
    // when the system cannot (a kernel before 5.14, or an array from the allocator): its pages
    // are then held as they are first written.
    bool hold(std::size_t from, std::size_t count) noexcept {
        if (from >= size_ || count == 0) return true;
        if (!mapped_) return false;
        count = count < size_ - from ? count : size_ - from;
        const std::size_t page = page_bytes();
        // The mapping starts on a page and ends on one; the pages the range touches are all in it.
        const std::size_t begin = from * sizeof(T) / page * page;
        const std::size_t end = (from + count) * sizeof(T);
        char* at = reinterpret_cast<char*>(data_) + begin;
        if (::madvise(at, end - begin, populate_write) != 0) return false;
#if defined(__SANITIZE_ADDRESS__)
        // The address checker reads its own record of these pages at the writer's first write
        // too: read here, so that the writer takes no fault for that either.
        (void)__asan_region_is_poisoned(at, end - begin);
#endif
        return true;
    }

    // Gives the pages of a mapped array back to the system: every value reads zero again and
    // holds nothing until written. Nothing may read or write it meanwhile.
    void give_back() noexcept {
        if (mapped_) ::madvise(data_, size_ * sizeof(T), MADV_DONTNEED);
        else fill_zero();
    }

    // Arrays of at least this many bytes are mapped from the system.
    static constexpr std::size_t mapped_from = 64 * 1024;

private:
#ifdef MADV_POPULATE_WRITE
    static constexpr int populate_write = MADV_POPULATE_WRITE;
#else
    static constexpr int populate_write = 23;
#endif
    static std::size_t page_bytes() noexcept {
        static const std::size_t bytes = [] {
            const long b = ::sysconf(_SC_PAGESIZE);
            return b > 0 ? static_cast<std::size_t>(b) : std::size_t{4096};
        }();
        return bytes;
    }

    void release() {
        if (!data_) return;
        if (mapped_) ::munmap(data_, size_ * sizeof(T));
        else std::free(data_);
        data_ = nullptr;
        size_ = 0;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
};

}  // namespace plix::rt
