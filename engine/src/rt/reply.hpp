#pragma once
// One-shot reply channels: a query carries the sending end, the asker keeps the receiving end.
// The sending end answers at most once (sending consumes it) and never waits; dropping it
// unanswered shows the asker a disconnected channel. The slot lives in memory the asker
// allocated when it made the request, so answering allocates nothing.
//
// Answering or giving up frees nothing either: the sending end keeps its share of the channel,
// and with it an answer the asker no longer waits for, until the sender object itself is
// destroyed. A sender carried in a command is destroyed with the spent message on the
// garbage-collection thread, so an asker that left early never makes the audio thread free its
// channel or the answer.

#include "rt/channel.hpp"
#include "rt/futex.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace plix::rt {

namespace detail {
template <class T>
struct ReplyState {
    enum : uint32_t { pending = 0, answered = 1, dropped = 2 };
    std::atomic<uint32_t> state{pending};
    std::atomic<bool> receiver_alive{true};
    std::atomic<uint32_t> waiters{0};
    std::optional<T> slot;
};
}  // namespace detail

template <class T>
class ReplyReceiver;

template <class T>
class ReplySender {
public:
    ReplySender() = default;
    ReplySender(ReplySender&&) noexcept = default;
    // Gives this sender's own channel up unanswered and hands it to `other`, which frees it
    // wherever it goes: assigning never frees a channel on the calling thread.
    ReplySender& operator=(ReplySender&& other) noexcept {
        if (this != &other) {
            drop();
            state_.swap(other.state_);
        }
        return *this;
    }
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;
    ~ReplySender() { drop(); }

    explicit operator bool() const { return !spent(); }
    bool receiver_gone() const {
        return spent() || !state_->receiver_alive.load(std::memory_order_acquire);
    }

    // Answers and gives up the sending end. False when already answered (an empty sender) or
    // when the asker is gone; a refused answer stays in the slot and goes with the channel.
    bool send(T value) {
        if (spent()) return false;
        auto& s = *state_;
        const bool asker_waits = s.receiver_alive.load(std::memory_order_acquire);
        s.slot.emplace(std::move(value));
        if (!asker_waits) {
            s.state.store(detail::ReplyState<T>::dropped, std::memory_order_relaxed);
            return false;
        }
        s.state.store(detail::ReplyState<T>::answered, std::memory_order_release);
        if (s.waiters.load(std::memory_order_seq_cst) != 0) futex_wake_all(s.state);
        return true;
    }

private:
    template <class U>
    friend std::pair<ReplySender<U>, ReplyReceiver<U>> reply_channel();
    explicit ReplySender(std::shared_ptr<detail::ReplyState<T>> s) : state_(std::move(s)) {}
    // Only this end changes the state word, so it reads its own writes without ordering.
    bool spent() const {
        return !state_ || state_->state.load(std::memory_order_relaxed) != detail::ReplyState<T>::pending;
    }
    // The asker sees the channel closed; the channel itself stays with this sender.
    void drop() {
        if (spent()) return;
        state_->state.store(detail::ReplyState<T>::dropped, std::memory_order_release);
        if (state_->waiters.load(std::memory_order_seq_cst) != 0) futex_wake_all(state_->state);
    }
    std::shared_ptr<detail::ReplyState<T>> state_;
};

template <class T>
class ReplyReceiver {
public:
    ReplyReceiver() = default;
    ReplyReceiver(ReplyReceiver&&) noexcept = default;
    ReplyReceiver& operator=(ReplyReceiver&&) noexcept = default;
    ReplyReceiver(const ReplyReceiver&) = delete;
    ReplyReceiver& operator=(const ReplyReceiver&) = delete;
    ~ReplyReceiver() {
        if (state_) state_->receiver_alive.store(false, std::memory_order_release);
    }

    // Never waits. empty while unanswered, disconnected when the sender left without answering
    // or the answer was already taken.
    std::optional<T> try_recv(RecvError* why = nullptr) {
        if (!state_) return fail(why, RecvError::disconnected);
        auto st = state_->state.load(std::memory_order_acquire);
        if (st == detail::ReplyState<T>::answered) {
            std::optional<T> out = std::move(state_->slot);
            state_->receiver_alive.store(false, std::memory_order_release);
            state_.reset();
            return out;
        }
        if (st == detail::ReplyState<T>::dropped) return fail(why, RecvError::disconnected);
        return fail(why, RecvError::empty);
    }

    std::optional<T> recv_timeout(std::chrono::nanoseconds timeout, RecvError* why = nullptr) {
        return wait(timeout, why);
    }
    std::optional<T> recv(RecvError* why = nullptr) { return wait(std::nullopt, why); }

private:
    template <class U>
    friend std::pair<ReplySender<U>, ReplyReceiver<U>> reply_channel();
    explicit ReplyReceiver(std::shared_ptr<detail::ReplyState<T>> s) : state_(std::move(s)) {}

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
            if (e != RecvError::empty) return fail(why, e);
            state_->waiters.fetch_add(1, std::memory_order_seq_cst);
            uint32_t st = state_->state.load(std::memory_order_seq_cst);
            if (st == detail::ReplyState<T>::pending) {
                if (timeout) {
                    auto left = deadline - clock::now();
                    if (left <= clock::duration::zero()) {
                        state_->waiters.fetch_sub(1, std::memory_order_seq_cst);
                        return fail(why, RecvError::timeout);
                    }
                    futex_wait(state_->state, st,
                               std::chrono::duration_cast<std::chrono::nanoseconds>(left));
                } else {
                    futex_wait(state_->state, st);
                }
            }
            state_->waiters.fetch_sub(1, std::memory_order_seq_cst);
        }
    }

    std::shared_ptr<detail::ReplyState<T>> state_;
};

template <class T>
std::pair<ReplySender<T>, ReplyReceiver<T>> reply_channel() {
    auto s = std::make_shared<detail::ReplyState<T>>();
    return {ReplySender<T>(s), ReplyReceiver<T>(s)};
}

}  // namespace plix::rt
