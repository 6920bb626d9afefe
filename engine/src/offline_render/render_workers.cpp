#include "offline_render/render_workers.hpp"

#include "rt/denormals.hpp"

#include <algorithm>
#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace plix::ftr_export {

namespace {

constexpr unsigned kIndexBits = 20;
constexpr std::uint64_t kIndexMask = (1ull << kIndexBits) - 1;
constexpr std::size_t kMaxItems = kIndexMask;
constexpr auto kSpin = std::chrono::microseconds(300);

std::uint64_t generation_of(std::uint64_t w) { return w >> (2 * kIndexBits); }
std::uint64_t count_of(std::uint64_t w) { return (w >> kIndexBits) & kIndexMask; }
std::uint64_t index_of(std::uint64_t w) { return w & kIndexMask; }

void pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

}  // namespace

unsigned RenderWorkers::default_count() {
    const unsigned hw = std::thread::hardware_concurrency();
    return hw > 1 ? std::min(hw - 1, 4u) : 0u;
}

RenderWorkers::RenderWorkers(unsigned workers) {
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { worker_main(); });
}

RenderWorkers::~RenderWorkers() {
    stop_.store(true, std::memory_order_release);
    wake_.fetch_add(1, std::memory_order_release);
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

// Claims items of `batch` (a generation) until none is left; a word of another generation means
// the batch is over.
void RenderWorkers::take_items(std::uint64_t batch) {
    std::uint64_t w = word_.load(std::memory_order_acquire);
    for (;;) {
        if (generation_of(w) != batch || index_of(w) >= count_of(w)) return;
        if (!word_.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
        task_(context_, static_cast<std::size_t>(index_of(w)));
        done_.fetch_add(1, std::memory_order_release);
        w = word_.load(std::memory_order_acquire);
    }
}

void RenderWorkers::worker_main() {
    // The same floating-point mode as the render thread: the results must not depend on which
    // thread ran an item.
    rt::DenormalGuard denormals;
    std::uint32_t seen = wake_.load(std::memory_order_acquire);
    for (;;) {
        std::uint32_t now = wake_.load(std::memory_order_acquire);
        if (now == seen) {
            const auto until = std::chrono::steady_clock::now() + kSpin;
            for (int i = 0; now == seen; ++i) {
                pause();
                now = wake_.load(std::memory_order_acquire);
                if ((i & 255) == 255 && std::chrono::steady_clock::now() > until) break;
            }
        }
        if (now == seen) {
            sleepers_.fetch_add(1, std::memory_order_seq_cst);
            wake_.wait(seen, std::memory_order_seq_cst);
            sleepers_.fetch_sub(1, std::memory_order_acq_rel);
            continue;
        }
        seen = now;
        if (stop_.load(std::memory_order_acquire)) return;
        take_items(generation_of(word_.load(std::memory_order_acquire)));
    }
}

void RenderWorkers::run(std::size_t count, Task task, void* context) {
    if (count == 0) return;
    if (threads_.empty() || count == 1 || count > kMaxItems) {
        for (std::size_t i = 0; i < count; ++i) task(context, i);
        return;
    }
    // Every item of the last batch has finished (its done count was reached), so no worker
    // reads these while they change.
    task_ = task;
    context_ = context;
    done_.store(0, std::memory_order_relaxed);
    generation_ = (generation_ + 1) & ((1ull << (64 - 2 * kIndexBits)) - 1);
    word_.store((generation_ << (2 * kIndexBits)) | (static_cast<std::uint64_t>(count) << kIndexBits),
                std::memory_order_release);
    // Sequentially consistent against the sleeper count, so that a worker going to sleep either
    // sees the new word or is counted and woken.
    wake_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) wake_.notify_all();
    take_items(generation_);
    while (done_.load(std::memory_order_acquire) < count) pause();
}

}  // namespace plix::ftr_export
