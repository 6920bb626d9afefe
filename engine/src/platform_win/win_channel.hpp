#pragma once
// A small multi-producer, single-consumer channel for the Windows GUI threads: bounded or
// unbounded, with the closed state seen by both ends (a send fails once the receiver is gone, a
// receive fails once it is empty and every sender is gone). Requests are few and carry owning
// payloads, so a mutex and a condition variable do.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace plix::win32 {

inline constexpr const char* send_disconnected_text = "sending on a disconnected channel";
inline constexpr const char* recv_disconnected_text = "receiving on an empty and disconnected channel";

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable readable;
    std::condition_variable writable;
    std::deque<T> items;
    size_t capacity = 0;  // 0: unbounded
    size_t senders = 0;
    bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) { attach(); }
    Sender(const Sender& o) : s_(o.s_) { attach(); }
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    ~Sender() { detach(); }

    explicit operator bool() const { return s_ != nullptr; }

    // Waits while a bounded channel is full. False (the value dropped here) once the receiver is
    // gone.
    bool send(T value) {
        if (!s_) return false;
        std::unique_lock lock(s_->mutex);
        s_->writable.wait(lock, [&] {
            return !s_->receiver_alive || s_->capacity == 0 || s_->items.size() < s_->capacity;
        });
        if (!s_->receiver_alive) {
            lock.unlock();
            return false;  // `value` is destroyed by the caller's thread, outside the lock
        }
        s_->items.push_back(std::move(value));
        lock.unlock();
        s_->readable.notify_one();
        return true;
    }

    // Never waits: false when full or closed.
    bool try_send(T value) {
        if (!s_) return false;
        std::unique_lock lock(s_->mutex);
        if (!s_->receiver_alive || (s_->capacity != 0 && s_->items.size() >= s_->capacity)) return false;
        s_->items.push_back(std::move(value));
        lock.unlock();
        s_->readable.notify_one();
        return true;
    }

private:
    void attach() {
        if (!s_) return;
        std::lock_guard lock(s_->mutex);
        ++s_->senders;
    }
    void detach() {
        if (!s_) return;
        bool last;
        {
            std::lock_guard lock(s_->mutex);
            last = --s_->senders == 0;
        }
        if (last) s_->readable.notify_all();
        s_.reset();
    }
    std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            close();
            s_ = std::move(o.s_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    std::optional<T> try_recv() {
        if (!s_) return std::nullopt;
        std::unique_lock lock(s_->mutex);
        if (s_->items.empty()) return std::nullopt;
        return take(lock);
    }

    // Waits at most `wait`; nothing when it ran out or the channel is empty and closed.
    std::optional<T> recv_for(std::chrono::nanoseconds wait) {
        if (!s_) return std::nullopt;
        std::unique_lock lock(s_->mutex);
        s_->readable.wait_for(lock, wait, [&] { return !s_->items.empty() || s_->senders == 0; });
        if (s_->items.empty()) return std::nullopt;
        return take(lock);
    }

    // Waits for a value; nothing once the channel is empty and every sender is gone.
    std::optional<T> recv() {
        if (!s_) return std::nullopt;
        std::unique_lock lock(s_->mutex);
        s_->readable.wait(lock, [&] { return !s_->items.empty() || s_->senders == 0; });
        if (s_->items.empty()) return std::nullopt;
        return take(lock);
    }

    // Whether an empty channel can still receive something.
    bool disconnected() const {
        if (!s_) return true;
        std::lock_guard lock(s_->mutex);
        return s_->items.empty() && s_->senders == 0;
    }

private:
    std::optional<T> take(std::unique_lock<std::mutex>& lock) {
        std::optional<T> v(std::move(s_->items.front()));
        s_->items.pop_front();
        lock.unlock();
        s_->writable.notify_one();
        return v;
    }
    void close() {
        if (!s_) return;
        std::deque<T> left;
        {
            std::lock_guard lock(s_->mutex);
            s_->receiver_alive = false;
            left.swap(s_->items);
        }
        s_->writable.notify_all();
        s_.reset();
        // What nobody will receive is destroyed here, on the receiver's thread, outside the lock.
    }
    std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(size_t capacity = 0) {
    auto s = std::make_shared<detail::ChannelState<T>>();
    s->capacity = capacity;
    return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace plix::win32
