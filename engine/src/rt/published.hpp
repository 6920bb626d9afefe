#pragma once
// A shared, immutable value that other threads replace while the audio thread reads it. A writer
// publishes a whole new value into a one-place mailbox; the audio thread takes it in with `adopt`,
// which hands back the box now holding the value it replaced, for the garbage-collection thread.
// So the audio thread never allocates, never waits and never drops a last reference; what it
// reads it may hand on by reference (an answer to the user interface carries it).

#include <atomic>
#include <memory>
#include <utility>

namespace plix::rt {

template <class T>
class Published {
public:
    using Ref = std::shared_ptr<const T>;
    struct Box {
        Ref value;
    };

    Published() = default;
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;
    ~Published() { delete incoming_.load(std::memory_order_acquire); }

    // Any thread but the audio thread. A value published before and not yet taken in is
    // replaced and freed here: the audio thread never saw it.
    void publish(Ref value) {
        auto* box = new Box{std::move(value)};
        delete incoming_.exchange(box, std::memory_order_acq_rel);
    }

    // The reading thread: takes the newest value in. Null when nothing new came; otherwise the
    // box holds the value replaced, to be retired.
    std::unique_ptr<Box> adopt() {
        std::unique_ptr<Box> box(incoming_.exchange(nullptr, std::memory_order_acq_rel));
        if (box) std::swap(current_, box->value);
        return box;
    }

    // The value taken in last (null before the first); the reading thread only.
    const Ref& current() const { return current_; }

private:
    std::atomic<Box*> incoming_{nullptr};
    Ref current_;
};

}  // namespace plix::rt
