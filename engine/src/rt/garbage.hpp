#pragma once
// An owned object on its way to the garbage-collection thread. Wrapping a unique_ptr allocates
// nothing, so the audio thread can retire any object it owns; the receiving thread destroys it.

#include "rt/channel.hpp"

#include <memory>
#include <utility>

namespace plix::rt {

class Garbage {
public:
    Garbage() = default;
    template <class T>
    explicit Garbage(std::unique_ptr<T> object)
        : ptr_(object.release()), destroy_([](void* p) { delete static_cast<T*>(p); }) {}
    Garbage(Garbage&& o) noexcept : ptr_(std::exchange(o.ptr_, nullptr)), destroy_(o.destroy_) {}
    Garbage& operator=(Garbage&& o) noexcept {
        if (this != &o) {
            reset();
            ptr_ = std::exchange(o.ptr_, nullptr);
            destroy_ = o.destroy_;
        }
        return *this;
    }
    Garbage(const Garbage&) = delete;
    Garbage& operator=(const Garbage&) = delete;
    ~Garbage() { reset(); }

    explicit operator bool() const { return ptr_ != nullptr; }
    void reset() {
        if (ptr_) destroy_(ptr_);
        ptr_ = nullptr;
    }

private:
    void* ptr_ = nullptr;
    void (*destroy_)(void*) = nullptr;
};

using GarbageSender = Sender<Garbage>;
using GarbageReceiver = Receiver<Garbage>;

// Sends `object` to the collector; when the collector is gone the object is destroyed here.
// Returns true when it went to the collector.
template <class T>
bool retire(GarbageSender& gc, std::unique_ptr<T> object) {
    if (!object) return true;
    auto failure = gc.try_send(Garbage(std::move(object)));
    return !failure.has_value();
}

}  // namespace plix::rt
