/*
 * Carries one audio buffer at a time between two processes through a shared mapping. The posting
 * side writes audio, event records and transport with post_block, then publishes them by storing
 * the request counter. The serving side checks the header with read_posted and answers with
 * finish_block, which stores the done counter that wait_block watches. Audio and most header
 * fields are plain memory, so the release stores and acquire loads on the counters are what order
 * them between the processes: each counter must be stored after the data it announces.
 */
#include "plugin_hosting/sandbox_block.hpp"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace plix::sandbox {

// The kernel sleeps only if the word still equals `expected`, so a change made just before the
// call is not missed. The result is dropped: a wake, a timeout, a signal and a changed word all
// look alike, and the caller must read the word again. A negative timeout becomes zero; 1.5 s
// becomes 1 s and 500000000 ns.
void shared_futex_wait(uint32_t* word, uint32_t expected, std::chrono::nanoseconds timeout) {
    const auto ns = std::max<int64_t>(0, timeout.count());
    timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    syscall(SYS_futex, word, FUTEX_WAIT, expected, &ts, nullptr, 0);
}

void shared_futex_wake_one(uint32_t* word) { syscall(SYS_futex, word, FUTEX_WAKE, 1, nullptr, nullptr, 0); }

SharedBlock::SharedBlock(SharedBlock&& o) noexcept : base_(o.base_), size_(o.size_), name_(std::move(o.name_)) {
    // A null base keeps the source's destructor from unmapping memory this object now holds.
    o.base_ = nullptr;
    o.size_ = 0;
}
SharedBlock& SharedBlock::operator=(SharedBlock&& o) noexcept {
    if (this != &o) {
        // The old mapping goes first, since its address is about to be overwritten. Its name stays
        // in the system until someone unlinks it.
        if (base_) munmap(base_, size_);
        base_ = o.base_;
        size_ = o.size_;
        name_ = std::move(o.name_);
        o.base_ = nullptr;
        o.size_ = 0;
    }
    return *this;
}
SharedBlock::~SharedBlock() {
    if (base_) munmap(base_, size_);
}

// Takes the error number as an argument because cleanup calls such as close may change errno
// before the message is built.
static std::string os_error(const char* what, const std::string& name, int err) {
    return fmt::format("{} '{}' failed: {} (os error {})", what, name, std::strerror(err), err);
}

Result<SharedBlock> SharedBlock::create(const std::string& name, size_t size) {
    // With no audio, layout_for(0).end is 16504 bytes: the 120-byte header and the four full event
    // areas.
    if (size < layout_for(0).end) return fail(fmt::format("shared block of {} bytes is too small", size));
    // O_EXCL makes an existing name an error, so a block already in use is never taken over.
    const int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return fail(os_error("shm_open", name, errno));
    // A new object has length zero, and touching a page beyond its end would raise SIGBUS, so it
    // is sized before it is mapped. Each failure from here on also removes the name.
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        const int err = errno;
        close(fd);
        shm_unlink(name.c_str());
        return fail(os_error("ftruncate", name, err));
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // Saved before close can overwrite it. The mapping outlives the descriptor.
    const int err = errno;
    close(fd);
    if (p == MAP_FAILED) {
        shm_unlink(name.c_str());
        return fail(os_error("mmap", name, err));
    }
    SharedBlock b;
    b.base_ = static_cast<uint8_t*>(p);
    b.size_ = size;
    b.name_ = name;
    b.write<uint32_t>(offset::magic, block_magic);
    // Clears 0x08 to 0x13, which takes in the restart word at 0x10; the request counter at 0x14
    // follows and is zeroed by reset_counters.
    std::memset(b.base_ + 0x08, 0, 12);
    b.reset_counters();
    return b;
}

Result<SharedBlock> SharedBlock::open(const std::string& name) {
    const int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return fail(os_error("shm_open", name, errno));
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        return fail(os_error("fstat", name, err));
    }
    // The real size is kept because read_posted measures every count and offset against it.
    const auto size = static_cast<size_t>(st.st_size);
    if (size < layout_for(0).end) {
        close(fd);
        return fail(fmt::format("shared block '{}' holds {} bytes, fewer than a block needs", name, size));
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const int err = errno;
    close(fd);
    if (p == MAP_FAILED) return fail(os_error("mmap", name, err));
    SharedBlock b;
    b.base_ = static_cast<uint8_t*>(p);
    b.size_ = size;
    b.name_ = name;
    return b;
}

void SharedBlock::reset_counters() const {
    word(offset::request_counter).store(0, std::memory_order_release);
    word(offset::done_counter).store(0, std::memory_order_release);
    word(offset::block_counter).store(0, std::memory_order_release);
}

void SharedBlock::unlink() const {
    if (!name_.empty()) shm_unlink(name_.c_str());
}

void post_block(const SharedBlock& block, std::span<const float> samples, const PostedBlock& what, uint32_t request) {
    // At the limit of 12258 samples the audio takes 49032 bytes, and 49032 + 16504 is exactly
    // 65536. The mapping must hold layout_for(sample_count).end bytes.
    const auto sample_count = static_cast<uint32_t>(std::min<size_t>(samples.size(), max_block_samples));
    const BlockLayout l = layout_for(sample_count);
    uint8_t* base = block.base();
    std::memcpy(base + offset::audio, samples.data(), sample_count * sizeof(float));
    block.write<uint32_t>(offset::sample_count, sample_count);

    // Areas start right after the audio, so they move with its length: for 512 samples (2048
    // bytes) notes start at 2168 and params at 5240, 3072 bytes later, which is 256 notes of 12
    // bytes. An empty list still gets an offset, which the reader ignores when the count is zero.
    auto area = [&](size_t count_at, size_t offset_at, uint32_t at, auto list, uint32_t room) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(list.size(), room));
        block.write<uint32_t>(count_at, n);
        block.write<uint32_t>(offset_at, at);
        if (n) std::memcpy(base + at, list.data(), n * sizeof(list[0]));
    };
    area(offset::note_count, offset::note_offset, l.notes, what.notes, max_notes);
    area(offset::param_count, offset::param_offset, l.params, what.params, max_params);
    area(offset::expression_count, offset::expression_offset, l.expressions, what.expressions, max_expressions);
    area(offset::controller_count, offset::controller_offset, l.controllers, what.controllers, max_controllers);

    const BlockTransport& t = what.transport;
    block.write<uint32_t>(offset::playing, t.playing ? 1u : 0u);
    block.write<double>(offset::tempo, t.tempo);
    block.write<double>(offset::position, t.position);
    block.write<double>(offset::bar_start, t.bar_start);
    block.write<int32_t>(offset::bar_number, t.bar_number);
    block.write<uint16_t>(offset::numerator, t.numerator);
    block.write<uint16_t>(offset::denominator, t.denominator);
    block.write<uint32_t>(offset::restart, what.restart ? 1u : 0u);

    // Must stay last: the release store makes everything written above visible to a reader that
    // acquires this value.
    block.word(offset::request_counter).store(request, std::memory_order_release);
    shared_futex_wake_one(block.u32_at(offset::request_counter));
}

bool wait_block(const SharedBlock& block, uint32_t request, std::chrono::steady_clock::time_point deadline) {
    auto done = block.word(offset::done_counter);
    // A child that is running answers within microseconds: watch for that first, so that the
    // answer does not wait for this thread to be woken and scheduled again.
    const auto spin_until = std::min(deadline, std::chrono::steady_clock::now() + spin_before_sleep);
    // A deadline already past skips the spin, but the loop below still checks the counter once
    // before giving up.
    while (std::chrono::steady_clock::now() < spin_until) {
        if (done.load(std::memory_order_acquire) == request) return true;
        __builtin_ia32_pause();
    }
    for (;;) {
        // `seen` is both the value tested and the value slept on, so an answer arriving in between
        // ends the wait at once. Only an exact match counts; a late answer to another request does
        // not.
        const uint32_t seen = done.load(std::memory_order_acquire);
        if (seen == request) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        shared_futex_wait(block.u32_at(offset::done_counter), seen,
                          std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now));
    }
}

// On false, `out` may already hold some of the fields, so the caller must not use it.
bool read_posted(const SharedBlock& block, ServedBlock& out) {
    const size_t size = block.size();
    const auto samples = block.read<uint32_t>(offset::sample_count);
    // Widened to size_t before multiplying: 0x40000000 samples times 4 would wrap to 0 in 32 bits
    // and pass.
    if (offset::audio + size_t{samples} * 4 > size) return false;
    out.sample_count = samples;
    uint8_t* base = block.base();
    auto area = [&](size_t count_at, size_t offset_at, uint32_t room, auto& span) {
        using Rec = typename std::remove_reference_t<decltype(span)>::element_type;
        const auto n = block.read<uint32_t>(count_at);
        if (n == 0) {
            span = {};
            return true;
        }
        // Count and offset are each copied once into a local, and the checked copies are the ones
        // used, so a later change in the shared header cannot alter the span.
        const auto at = block.read<uint32_t>(offset_at);
        // An area must lie after the audio and inside the mapping.
        if (n > room || at < offset::audio + size_t{samples} * 4 || size_t{at} + size_t{n} * sizeof(Rec) > size)
            return false;
        // The span points into the shared memory itself, so it is valid only while the mapping
        // lives and writes through it reach the other process.
        span = std::span<Rec>(reinterpret_cast<Rec*>(base + at), n);
        return true;
    };
    if (!area(offset::note_count, offset::note_offset, max_notes, out.notes)) return false;
    if (!area(offset::param_count, offset::param_offset, max_params, out.params)) return false;
    if (!area(offset::expression_count, offset::expression_offset, max_expressions, out.expressions)) return false;
    if (!area(offset::controller_count, offset::controller_offset, max_controllers, out.controllers)) return false;
    BlockTransport& t = out.transport;
    t.playing = block.read<uint32_t>(offset::playing) != 0;
    t.tempo = block.read<double>(offset::tempo);
    t.position = block.read<double>(offset::position);
    t.bar_start = block.read<double>(offset::bar_start);
    t.bar_number = block.read<int32_t>(offset::bar_number);
    t.numerator = block.read<uint16_t>(offset::numerator);
    t.denominator = block.read<uint16_t>(offset::denominator);
    out.restart = block.read<uint32_t>(offset::restart) == 1u;
    return true;
}

void finish_block(const SharedBlock& block, uint32_t request, const uint32_t* latency) {
    // A null `latency` leaves the last reported value in place. The relaxed writes here are
    // published by the release store of the done counter, which therefore comes after them.
    if (latency) block.word(offset::latency).store(*latency, std::memory_order_relaxed);
    block.word(offset::block_counter).fetch_add(1, std::memory_order_relaxed);
    block.word(offset::done_counter).store(request, std::memory_order_release);
    shared_futex_wake_one(block.u32_at(offset::done_counter));
}

}  // namespace plix::sandbox
