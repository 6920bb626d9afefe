#pragma once
// Single-producer single-consumer ring over storage allocated when it is made. The read and
// write indices run modulo twice the capacity, so full (indices differ by the capacity) and
// empty (indices equal) are told apart without a spare slot. Each end caches the other end's
// index and re-reads it only when the cached value says full or empty.

#include "rt/zeroed_array.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace plix::rt {

namespace detail {
template <class T>
struct SpscState {
    explicit SpscState(size_t cap) : capacity(cap < 1 ? 1 : cap), buffer(capacity) {}
    size_t capacity;
    // A slot is read only after it was written: plain values need no filling, and the pages of a
    // ring sized for the worst hold-up are held only as far as the ring was ever filled.
    std::conditional_t<std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T> &&
                           alignof(T) <= alignof(std::max_align_t),
                       ZeroedArray<T>, std::vector<T>>
        buffer;
    alignas(64) std::atomic<size_t> write{0};
    alignas(64) std::atomic<size_t> read{0};

    size_t wrap(size_t i) const { return i >= 2 * capacity ? i - 2 * capacity : i; }
    size_t distance(size_t w, size_t r) const { return w >= r ? w - r : w + 2 * capacity - r; }
    size_t slot(size_t i) const { return i >= capacity ? i - capacity : i; }
};
}  // namespace detail

template <class T>
class RingConsumer;

template <class T>
class RingProducer {
public:
    RingProducer() = default;
    explicit operator bool() const { return state_ != nullptr; }
    size_t capacity() const { return state_ ? state_->capacity : 0; }

    // Pushes one value; false when the ring is full after the reader's index was re-read once.
    bool try_push(const T& value) {
        if (!state_) return false;
        auto& s = *state_;
        size_t w = s.write.load(std::memory_order_relaxed);
        if (room(w, 1) == 0) return false;
        s.buffer[s.slot(w)] = value;
        s.write.store(s.wrap(w + 1), std::memory_order_release);
        return true;
    }

    // Pushes as many of `values` as fit; returns how many went in.
    size_t push_some(const T* values, size_t count) {
        if (!state_ || count == 0) return 0;
        auto& s = *state_;
        size_t w = s.write.load(std::memory_order_relaxed);
        const size_t free = room(w, count);
        size_t n = count < free ? count : free;
        // In at most two runs: up to the storage's end, then from its start.
        const size_t at = s.slot(w);
        const size_t first = n < s.capacity - at ? n : s.capacity - at;
        std::copy(values, values + first, s.buffer.begin() + static_cast<std::ptrdiff_t>(at));
        std::copy(values + first, values + n, s.buffer.begin());
        s.write.store(s.wrap(w + n), std::memory_order_release);
        return n;
    }

    // Room for `count` values past the write index, in at most two runs (up to the storage's end,
    // then from its start), that the reader does not see until `commit`; nothing else may be
    // pushed in between. Empty when the values do not fit.
    struct Window {
        T* first = nullptr;
        size_t first_count = 0;
        T* second = nullptr;
        size_t second_count = 0;
        size_t size() const { return first_count + second_count; }
    };
    Window reserve(size_t count) {
        Window win;
        if (!state_ || count == 0) return win;
        auto& s = *state_;
        const size_t w = s.write.load(std::memory_order_relaxed);
        if (room(w, count) < count) return win;
        const size_t at = s.slot(w);
        win.first = s.buffer.data() + at;
        win.first_count = count < s.capacity - at ? count : s.capacity - at;
        win.second = s.buffer.data();
        win.second_count = count - win.first_count;
        return win;
    }
    // Makes the first `count` values of the last reserved window visible to the reader.
    void commit(size_t count) {
        if (!state_ || count == 0) return;
        auto& s = *state_;
        s.write.store(s.wrap(s.write.load(std::memory_order_relaxed) + count), std::memory_order_release);
    }

    // Free room as last seen (re-reads the reader's index).
    size_t free_space() {
        if (!state_) return 0;
        cached_read_ = state_->read.load(std::memory_order_acquire);
        return state_->capacity -
               state_->distance(state_->write.load(std::memory_order_relaxed), cached_read_);
    }

private:
    template <class U>
    friend std::pair<RingProducer<U>, RingConsumer<U>> spsc_ring(size_t);
    explicit RingProducer(std::shared_ptr<detail::SpscState<T>> s) : state_(std::move(s)) {}
    // Free room past write index `w`; the reader's index is re-read only when the cached one
    // leaves less than `wanted`.
    size_t room(size_t w, size_t wanted) {
        auto& s = *state_;
        if (s.capacity - s.distance(w, cached_read_) < wanted) cached_read_ = s.read.load(std::memory_order_acquire);
        return s.capacity - s.distance(w, cached_read_);
    }
    std::shared_ptr<detail::SpscState<T>> state_;
    size_t cached_read_ = 0;
};

template <class T>
class RingConsumer {
public:
    RingConsumer() = default;
    explicit operator bool() const { return state_ != nullptr; }
    size_t capacity() const { return state_ ? state_->capacity : 0; }

    bool try_pop(T& out) {
        if (!state_) return false;
        auto& s = *state_;
        size_t r = s.read.load(std::memory_order_relaxed);
        if (r == cached_write_) {
            cached_write_ = s.write.load(std::memory_order_acquire);
            if (r == cached_write_) return false;
        }
        out = s.buffer[s.slot(r)];
        s.read.store(s.wrap(r + 1), std::memory_order_release);
        return true;
    }

    size_t pop_some(T* out, size_t count) {
        if (!state_ || count == 0) return 0;
        auto& s = *state_;
        size_t r = s.read.load(std::memory_order_relaxed);
        cached_write_ = s.write.load(std::memory_order_acquire);
        size_t avail = s.distance(cached_write_, r);
        size_t n = count < avail ? count : avail;
        const size_t at = s.slot(r);
        const size_t first = n < s.capacity - at ? n : s.capacity - at;
        const auto start = s.buffer.begin() + static_cast<std::ptrdiff_t>(at);
        std::copy(start, start + static_cast<std::ptrdiff_t>(first), out);
        std::copy(s.buffer.begin(), s.buffer.begin() + static_cast<std::ptrdiff_t>(n - first), out + first);
        s.read.store(s.wrap(r + n), std::memory_order_release);
        return n;
    }

    // Has the system hold the pages of slots [from, from + count) as though written, without
    // writing them, while the producer may be writing there (ZeroedArray::hold); false when it
    // cannot. A ring of values that need no filling holds its pages only as it is first filled.
    bool hold_pages(size_t from, size_t count) {
        if (!state_) return false;
        if constexpr (std::is_same_v<decltype(state_->buffer), ZeroedArray<T>>) return state_->buffer.hold(from, count);
        else return true;  // filled when made
    }

    // Gives the storage's pages back to the system (ZeroedArray::give_back) while the ring is
    // empty and nobody pushes.
    void give_back_pages() {
        if (!state_) return;
        if constexpr (std::is_same_v<decltype(state_->buffer), ZeroedArray<T>>) state_->buffer.give_back();
    }

    size_t available() {
        if (!state_) return 0;
        cached_write_ = state_->write.load(std::memory_order_acquire);
        return state_->distance(cached_write_, state_->read.load(std::memory_order_relaxed));
    }

private:
    template <class U>
    friend std::pair<RingProducer<U>, RingConsumer<U>> spsc_ring(size_t);
    explicit RingConsumer(std::shared_ptr<detail::SpscState<T>> s) : state_(std::move(s)) {}
    std::shared_ptr<detail::SpscState<T>> state_;
    size_t cached_write_ = 0;
};

template <class T>
std::pair<RingProducer<T>, RingConsumer<T>> spsc_ring(size_t capacity) {
    auto s = std::make_shared<detail::SpscState<T>>(capacity);
    return {RingProducer<T>(s), RingConsumer<T>(s)};
}

}  // namespace plix::rt
