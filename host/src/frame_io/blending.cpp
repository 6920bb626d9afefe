#include "frame_io/blending.hpp"

#include <atomic>

namespace plix::frame_io {

namespace {
// Windows may be drawn on more than one thread; each renderer sets the same switch when it starts.
std::atomic<void (*)()> premultiplied_begin{nullptr};
}  // namespace

void premultiplied_blending(const ImDrawList*, const ImDrawCmd*) {
    if (auto begin = premultiplied_begin.load(std::memory_order_acquire)) begin();
}

void set_premultiplied_blending(void (*begin)()) { premultiplied_begin.store(begin, std::memory_order_release); }

}  // namespace plix::frame_io
