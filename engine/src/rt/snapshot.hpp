#pragma once
// An atomically swappable shared value (read-copy-update style).
//
// Writers (never the audio thread) publish a whole new value; readers take the current one.
// A reader on the audio thread uses a `SnapshotReader`, which owns one hazard slot of the holder:
// reading announces the pointer in that slot and never blocks, allocates or frees. A replaced
// value is freed by a writer (on publish or `collect`) once no hazard slot names it, so the last
// reference of a snapshot is never dropped on the audio thread.

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace plix::rt {

template <class T>
class SnapshotHolder;

// A reader's claim on one hazard slot. Claim it off the audio thread (construction may fail when
// every slot is taken: check `valid()`), then read from any one thread at a time.
template <class T>
class SnapshotReader {
public:
    SnapshotReader() = default;
    SnapshotReader(SnapshotReader&& o) noexcept : holder_(o.holder_), slot_(o.slot_) {
        o.holder_ = nullptr;
    }
    SnapshotReader& operator=(SnapshotReader&& o) noexcept {
        if (this != &o) {
            release();
            holder_ = o.holder_;
            slot_ = o.slot_;
            o.holder_ = nullptr;
        }
        return *this;
    }
    SnapshotReader(const SnapshotReader&) = delete;
    SnapshotReader& operator=(const SnapshotReader&) = delete;
    ~SnapshotReader() { release(); }

    bool valid() const { return holder_ != nullptr; }

    // Scoped read: the value stays alive until the guard ends. Only one guard per reader at a time.
    class Guard {
    public:
        Guard(Guard&& o) noexcept : reader_(o.reader_), value_(o.value_) { o.reader_ = nullptr; }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (reader_) reader_->holder_->hazards_[reader_->slot_].ptr.store(nullptr, std::memory_order_release);
        }
        const T* get() const { return value_; }
        const T* operator->() const { return value_; }
        const T& operator*() const { return *value_; }
        explicit operator bool() const { return value_ != nullptr; }

    private:
        friend class SnapshotReader;
        Guard(SnapshotReader* r, const T* v) : reader_(r), value_(v) {}
        SnapshotReader* reader_;
        const T* value_;
    };

    Guard read() {
        auto& cur = holder_->current_;
        auto& hz = holder_->hazards_[slot_].ptr;
        const T* p = cur.load(std::memory_order_acquire);
        for (;;) {
            hz.store(p, std::memory_order_seq_cst);
            const T* again = cur.load(std::memory_order_seq_cst);
            if (again == p) break;
            p = again;
        }
        return Guard(this, p);
    }

private:
    friend class SnapshotHolder<T>;
    SnapshotReader(SnapshotHolder<T>* h, size_t slot) : holder_(h), slot_(slot) {}
    void release() {
        if (!holder_) return;
        holder_->hazards_[slot_].ptr.store(nullptr, std::memory_order_release);
        holder_->hazards_[slot_].claimed.store(false, std::memory_order_release);
        holder_ = nullptr;
    }
    SnapshotHolder<T>* holder_ = nullptr;
    size_t slot_ = 0;
};

template <class T>
class SnapshotHolder {
public:
    static constexpr size_t max_readers = 32;

    explicit SnapshotHolder(std::shared_ptr<const T> initial) {
        current_.store(initial.get(), std::memory_order_release);
        owned_ = std::move(initial);
    }
    SnapshotHolder(const SnapshotHolder&) = delete;
    SnapshotHolder& operator=(const SnapshotHolder&) = delete;
    // Readers must be gone before the holder goes.
    ~SnapshotHolder() = default;

    // Claims a hazard slot; an invalid reader when all are taken.
    SnapshotReader<T> reader() {
        for (size_t i = 0; i < max_readers; ++i) {
            bool expected = false;
            if (hazards_[i].claimed.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
                return SnapshotReader<T>(this, i);
        }
        return SnapshotReader<T>();
    }

    // A strong reference for threads that may allocate and free (the user interface, workers).
    std::shared_ptr<const T> load() const {
        std::lock_guard lock(writer_mutex_);
        return owned_;
    }

    // Publishes `next` and frees every replaced value that no reader still holds.
    void publish(std::shared_ptr<const T> next) {
        std::lock_guard lock(writer_mutex_);
        current_.store(next.get(), std::memory_order_seq_cst);
        retired_.push_back(std::move(owned_));
        owned_ = std::move(next);
        collect_locked();
    }

    // Frees replaced values that are no longer read. Writers call it; publish does it too.
    void collect() {
        std::lock_guard lock(writer_mutex_);
        collect_locked();
    }

    size_t retired_count() const {
        std::lock_guard lock(writer_mutex_);
        return retired_.size();
    }

private:
    friend class SnapshotReader<T>;
    struct alignas(64) Hazard {
        std::atomic<const T*> ptr{nullptr};
        std::atomic<bool> claimed{false};
    };

    void collect_locked() {
        std::vector<std::shared_ptr<const T>> keep;
        for (auto& r : retired_) {
            bool held = false;
            for (auto& h : hazards_)
                if (h.ptr.load(std::memory_order_seq_cst) == r.get()) held = true;
            if (held) keep.push_back(std::move(r));
        }
        retired_ = std::move(keep);
    }

    std::atomic<const T*> current_{nullptr};
    std::array<Hazard, max_readers> hazards_{};
    mutable std::mutex writer_mutex_;
    std::shared_ptr<const T> owned_;
    std::vector<std::shared_ptr<const T>> retired_;
};

}  // namespace plix::rt
