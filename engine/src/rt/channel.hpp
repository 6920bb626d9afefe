#pragma once
// Multi-producer, single-consumer channels with a closed state seen by both ends.
//
// * `rt::bounded<T>(n)` keeps at most n messages in storage allocated up front; a full channel
//   refuses a send at once and hands the message back.
// * `rt::unbounded<T>()` never refuses while the receiver lives.
//
// `try_send` never waits. Threads that are not real-time may use `send_waiting`, which waits
// while a bounded channel is full (loaders handing requests to an editor thread). A send wakes the receiver only when it is parked in a blocking receive,
// so a producer on the audio thread normally makes no system call. When the last sender goes the
// receiver sees the channel disconnected once the queued messages are taken; when the receiver
// goes every send fails with `disconnected` and returns the message to its caller, who decides
// where it is released.

#include "rt/futex.hpp"

#include <concurrentqueue/concurrentqueue.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace plix::rt {

enum class SendError { full, disconnected };
enum class RecvError { empty, disconnected, timeout };

// A refused send: why, and the message that was not sent.
template <class T>
struct SendFailure {
    SendError error;
    T value;
};

namespace detail {

// Bounded multi-producer ring after D. Vyukov: each cell carries a sequence number that tells
// producers and the consumer whose turn it is. Works for any capacity (positions map by modulo).
template <class T>
class BoundedRing {
public:
    // The cell sequence rule needs two cells at least; a separate count keeps the exact limit.
    explicit BoundedRing(size_t capacity) : limit_(capacity < 1 ? 1 : capacity), capacity_(limit_ < 2 ? 2 : limit_) {
        cells_ = static_cast<Cell*>(::operator new(sizeof(Cell) * capacity_, std::align_val_t{alignof(Cell)}));
        for (size_t i = 0; i < capacity_; ++i) new (&cells_[i]) Cell(i);
    }
    ~BoundedRing() {
        T tmp;
        while (try_pop(tmp)) {
        }
        for (size_t i = 0; i < capacity_; ++i) cells_[i].~Cell();
        ::operator delete(cells_, std::align_val_t{alignof(Cell)});
    }
    BoundedRing(const BoundedRing&) = delete;
    BoundedRing& operator=(const BoundedRing&) = delete;

    size_t capacity() const { return limit_; }

    bool try_push(T& value) {
        if (count_.fetch_add(1, std::memory_order_acq_rel) >= limit_) {
            count_.fetch_sub(1, std::memory_order_acq_rel);
            return false;
        }
        size_t pos = tail_.load(std::memory_order_relaxed);
        Cell* cell;
        for (;;) {
            cell = &cells_[pos % capacity_];
            size_t seq = cell->seq.load(std::memory_order_acquire);
            auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
            if (diff == 0) {
                if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
            } else if (diff < 0) {
                count_.fetch_sub(1, std::memory_order_acq_rel);
                return false;
            } else {
                pos = tail_.load(std::memory_order_relaxed);
            }
        }
        new (cell->storage) T(std::move(value));
        cell->seq.store(pos + 1, std::memory_order_release);
        return true;
    }

    bool try_pop(T& out) {
        size_t pos = head_.load(std::memory_order_relaxed);
        Cell* cell;
        for (;;) {
            cell = &cells_[pos % capacity_];
            size_t seq = cell->seq.load(std::memory_order_acquire);
            auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos + 1);
            if (diff == 0) {
                if (head_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
            } else if (diff < 0) {
                return false;
            } else {
                pos = head_.load(std::memory_order_relaxed);
            }
        }
        T* item = std::launder(reinterpret_cast<T*>(cell->storage));
        out = std::move(*item);
        item->~T();
        cell->seq.store(pos + capacity_, std::memory_order_release);
        count_.fetch_sub(1, std::memory_order_acq_rel);
        return true;
    }

private:
    struct Cell {
        explicit Cell(size_t s) : seq(s) {}
        std::atomic<size_t> seq;
        alignas(T) unsigned char storage[sizeof(T)];
    };
    size_t limit_;
    size_t capacity_;
    Cell* cells_;
    std::atomic<size_t> count_{0};
    alignas(64) std::atomic<size_t> tail_{0};
    alignas(64) std::atomic<size_t> head_{0};
};

// What a channel's ends share apart from the queue itself. A sender copies, drops and asks about
// its channel through this part alone, so that a sender can be held and passed where the message
// type is only declared.
struct ChannelCounters {
    void notify() {
        signal.fetch_add(1, std::memory_order_seq_cst);
        if (waiters.load(std::memory_order_seq_cst) != 0) futex_wake_all(signal);
    }

    std::atomic<size_t> senders{1};
    std::atomic<bool> receiver_alive{true};
    std::atomic<uint32_t> signal{0};
    std::atomic<uint32_t> waiters{0};
    // Bumped when a message leaves a bounded channel while a waiting sender is parked (and when
    // the receiver goes), so that `send_waiting` wakes.
    std::atomic<uint32_t> space{0};
    std::atomic<uint32_t> space_waiters{0};
    void notify_space() {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (space_waiters.load(std::memory_order_seq_cst) != 0) {
            space.fetch_add(1, std::memory_order_seq_cst);
            futex_wake_all(space);
        }
    }
};

template <class T>
struct ChannelState : ChannelCounters {
    explicit ChannelState(size_t bounded_capacity)
        : bounded(bounded_capacity ? std::make_unique<BoundedRing<T>>(bounded_capacity) : nullptr) {}

    bool push(T& value) {
        if (bounded) return bounded->try_push(value);
        return unbounded.enqueue(std::move(value));
    }
    bool pop(T& out) {
        if (bounded) return bounded->try_pop(out);
        return unbounded.try_dequeue(out);
    }

    std::unique_ptr<BoundedRing<T>> bounded;
    moodycamel::ConcurrentQueue<T> unbounded{bounded ? size_t{0} : size_t{32}};
};

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
public:
    Sender() = default;
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) state_->senders.fetch_add(1, std::memory_order_relaxed);
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(const Sender& other) {
        if (this != &other) {
            Sender copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Sender() { release(); }

    explicit operator bool() const { return state_ != nullptr; }

    // Never waits. Returns nothing when the message went in; otherwise the reason and the message.
    [[nodiscard]] std::optional<SendFailure<T>> try_send(T value) {
        if (!state_ || !state_->receiver_alive.load(std::memory_order_acquire))
            return SendFailure<T>{SendError::disconnected, std::move(value)};
        if (!static_cast<detail::ChannelState<T>&>(*state_).push(value))
            return SendFailure<T>{SendError::full, std::move(value)};
        state_->notify();
        return std::nullopt;
    }
    // A value of another type that the message type's own namespace knows how to send on this
    // channel, through a `send_record(Sender<T>&, U)` found beside it (the engine's commands send
    // each record so, without the whole command list). What that returns is returned.
    template <class U>
        requires(!std::is_same_v<std::decay_t<U>, T> &&
                 requires(Sender& s, U&& v) { send_record(s, std::forward<U>(v)); })
    [[nodiscard]] auto try_send(U&& value) {
        return send_record(*this, std::forward<U>(value));
    }
    // Waits while a bounded channel is full, at most `timeout` when given; fails only when the
    // receiver is gone (or the time ran out, as `full`). Never on the audio thread.
    [[nodiscard]] std::optional<SendFailure<T>> send_waiting(
        T value, std::optional<std::chrono::nanoseconds> timeout = std::nullopt) {
        using clock = std::chrono::steady_clock;
        const auto deadline = timeout ? clock::now() + *timeout : clock::time_point::max();
        for (;;) {
            auto refused = try_send(std::move(value));
            if (!refused || refused->error == SendError::disconnected) return refused;
            value = std::move(refused->value);
            const uint32_t seen = state_->space.load(std::memory_order_seq_cst);
            state_->space_waiters.fetch_add(1, std::memory_order_seq_cst);
            std::atomic_thread_fence(std::memory_order_seq_cst);
            refused = try_send(std::move(value));
            if (!refused || refused->error == SendError::disconnected) {
                state_->space_waiters.fetch_sub(1, std::memory_order_seq_cst);
                return refused;
            }
            value = std::move(refused->value);
            if (timeout) {
                const auto left = deadline - clock::now();
                if (left <= clock::duration::zero()) {
                    state_->space_waiters.fetch_sub(1, std::memory_order_seq_cst);
                    return SendFailure<T>{SendError::full, std::move(value)};
                }
                futex_wait(state_->space, seen, std::chrono::duration_cast<std::chrono::nanoseconds>(left));
            } else {
                futex_wait(state_->space, seen);
            }
            state_->space_waiters.fetch_sub(1, std::memory_order_seq_cst);
        }
    }

    // Same as try_send; the name reads better for unbounded channels.
    [[nodiscard]] std::optional<SendFailure<T>> send(T value) { return try_send(std::move(value)); }

    bool is_disconnected() const {
        return !state_ || !state_->receiver_alive.load(std::memory_order_acquire);
    }

private:
    friend class Receiver<T>;
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> bounded(size_t);
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> unbounded();
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}

    void release() {
        if (!state_) return;
        if (state_->senders.fetch_sub(1, std::memory_order_acq_rel) == 1) state_->notify();
        state_.reset();
    }
    // The counters alone, so that copying and dropping a sender need not see the message type.
    std::shared_ptr<detail::ChannelCounters> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
            empty_seen_ = std::exchange(other.empty_seen_, false);
            empty_signal_ = other.empty_signal_;
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { release(); }

    explicit operator bool() const { return state_ != nullptr; }

    // Never waits. `why` (when given) tells empty from disconnected.
    std::optional<T> try_recv(RecvError* why = nullptr) {
        if (!state_) return fail(why, RecvError::disconnected);
        // Every send and every sender leaving bumps the signal after its message is in. While the
        // signal still reads what it read before the last empty look, nothing has arrived since:
        // the queue's own lines, cold after a sleep, stay untouched. A send still in flight is
        // taken on the next call, as if it had come a moment later.
        const uint32_t seen = state_->signal.load(std::memory_order_acquire);
        if (quiet_at(seen)) return fail(why, RecvError::empty);
        empty_seen_ = false;
        T out;
        if (state_->pop(out)) {
            if (state_->bounded) state_->notify_space();
            return std::optional<T>(std::move(out));
        }
        if (state_->senders.load(std::memory_order_acquire) == 0) {
            // A message sent just before the last sender left must still be delivered.
            if (state_->pop(out)) return std::optional<T>(std::move(out));
            return fail(why, RecvError::disconnected);
        }
        empty_seen_ = true;
        empty_signal_ = seen;
        return fail(why, RecvError::empty);
    }

    // Waits until a message arrives or every sender is gone. Not for the audio thread.
    std::optional<T> recv(RecvError* why = nullptr) { return wait(std::nullopt, why); }

    // Waits at most `timeout`. Not for the audio thread.
    std::optional<T> recv_timeout(std::chrono::nanoseconds timeout, RecvError* why = nullptr) {
        return wait(timeout, why);
    }

    bool is_disconnected() const {
        return !state_ || state_->senders.load(std::memory_order_acquire) == 0;
    }

    // True when the last receive found the channel empty and nothing has been sent since (nor a
    // sender left): the next receive would find it empty too, short of a send in flight.
    bool quiet() const {
        return !state_ || quiet_at(state_->signal.load(std::memory_order_acquire));
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> bounded(size_t);
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> unbounded();
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}

    bool quiet_at(uint32_t signal) const { return empty_seen_ && signal == empty_signal_; }

    static std::optional<T> fail(RecvError* why, RecvError e) {
        if (why) *why = e;
        return std::nullopt;
    }

    std::optional<T> wait(std::optional<std::chrono::nanoseconds> timeout, RecvError* why) {
        using clock = std::chrono::steady_clock;
        const auto deadline = timeout ? clock::now() + *timeout : clock::time_point::max();
        for (;;) {
            RecvError e = RecvError::empty;
            if (auto v = try_recv(&e)) return v;
            if (e == RecvError::disconnected) return fail(why, e);
            uint32_t seen = state_->signal.load(std::memory_order_seq_cst);
            state_->waiters.fetch_add(1, std::memory_order_seq_cst);
            if (auto v = try_recv(&e)) {
                state_->waiters.fetch_sub(1, std::memory_order_seq_cst);
                return v;
            }
            if (e == RecvError::disconnected) {
                state_->waiters.fetch_sub(1, std::memory_order_seq_cst);
                return fail(why, e);
            }
            if (timeout) {
                auto left = deadline - clock::now();
                if (left <= clock::duration::zero()) {
                    state_->waiters.fetch_sub(1, std::memory_order_seq_cst);
                    return fail(why, RecvError::timeout);
                }
                futex_wait(state_->signal, seen,
                           std::chrono::duration_cast<std::chrono::nanoseconds>(left));
            } else {
                futex_wait(state_->signal, seen);
            }
            state_->waiters.fetch_sub(1, std::memory_order_seq_cst);
        }
    }

    void release() {
        if (!state_) return;
        state_->receiver_alive.store(false, std::memory_order_release);
        state_->space.fetch_add(1, std::memory_order_seq_cst);  // a waiting sender sees it gone
        futex_wake_all(state_->space);
        // Release what is still queued here, on the receiving thread, instead of leaving it to
        // whichever sender happens to drop the last reference.
        T drop;
        while (state_->pop(drop)) {
        }
        state_.reset();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
    // The signal when the queue was last found empty (the receiver is one thread at a time).
    bool empty_seen_ = false;
    uint32_t empty_signal_ = 0;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity < 1 ? 1 : capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
    auto state = std::make_shared<detail::ChannelState<T>>(0);
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace plix::rt
