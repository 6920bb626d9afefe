#include "offline_render/render_workers.hpp"

#include "rt/denormals.hpp"
#include "rt/thread.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace plix::ftr_export {

namespace {

constexpr unsigned kIndexBits = 20;
constexpr std::uint64_t kIndexMask = (1ull << kIndexBits) - 1;
constexpr std::size_t kMaxItems = kIndexMask;
// How long the render thread looks for its batch's last items before it sleeps: most finish
// within it, and a wake-up costs about as much.
constexpr auto kFinishSpin = std::chrono::microseconds(20);
// A worker whose last batch came within this of the one before looks for the next as long,
// then sleeps: batches that follow each other closely (an audio clip pass, then the chains)
// would otherwise pay a wake-up each. One that came later (the chains of a song whose
// instruments take most of a block) finds it asleep, and it goes back to sleep at once. Only the
// first few workers look, and they take part in every batch handed out: more of them, each with a
// little of a cheap batch, are more threads for a busy machine to hold up; the rest sleep until a
// batch is costly enough that each has about kShareUnitNs of it to run.
constexpr auto kFollowSpin = std::chrono::microseconds(300);
constexpr unsigned kLookingWorkers = 4;
constexpr double kShareUnitNs = 100000.0;
constexpr double kInlineBelowNs = 40000.0;
constexpr std::uint32_t kRecheckEvery = 64;

std::uint64_t generation_of(std::uint64_t w) { return w >> (2 * kIndexBits); }
std::uint64_t count_of(std::uint64_t w) { return (w >> kIndexBits) & kIndexMask; }
std::uint64_t index_of(std::uint64_t w) { return w & kIndexMask; }

void pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

}  // namespace

unsigned RenderWorkers::count_for(std::size_t parallel_items, unsigned processors) {
    const std::size_t besides_caller = parallel_items > 0 ? parallel_items - 1 : 0;
    const unsigned cores = processors > 1 ? processors - 1 : 0;
    return static_cast<unsigned>(std::min<std::size_t>(besides_caller, cores));
}

RenderWorkers::RenderWorkers(unsigned workers) {
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i)
        threads_.emplace_back([this, i] {
            rt::set_current_thread_name("plix-fx-" + std::to_string(i));
            worker_main(i < kLookingWorkers ? 0 : 1);
        });
}

RenderWorkers::~RenderWorkers() {
    stop_.store(true, std::memory_order_release);
    for (auto& word : wake_) {
        word.fetch_add(1, std::memory_order_release);
        word.notify_all();
    }
    for (auto& t : threads_) t.join();
}

// Claims items of `batch` (a generation) until none is left; a word of another generation means
// the batch is over.
void RenderWorkers::take_items(std::uint64_t batch, std::uint64_t* spent_ns, std::size_t* taken) {
    std::uint64_t w = word_.load(std::memory_order_acquire);
    for (;;) {
        if (generation_of(w) != batch || index_of(w) >= count_of(w)) return;
        if (!word_.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
        // Read before this item counts as done: once the batch is done the render thread may
        // start the next, with another count.
        const std::uint32_t count = count_;
        if (spent_ns) {
            const auto t0 = std::chrono::steady_clock::now();
            task_(context_, static_cast<std::size_t>(index_of(w)));
            *spent_ns += static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
        } else {
            task_(context_, static_cast<std::size_t>(index_of(w)));
        }
        if (taken) ++*taken;
        // Sequentially consistent against the render thread's waiting flag: either it sees this
        // count before it sleeps, or this sees it waiting and wakes it.
        if (done_.fetch_add(1, std::memory_order_seq_cst) + 1 == count && waiting_.load(std::memory_order_seq_cst))
            done_.notify_one();
        w = word_.load(std::memory_order_acquire);
    }
}

RenderWorkers::Cost& RenderWorkers::cost_of(Task task) {
    for (auto& c : costs_)
        if (c.task == task) return c;
    Cost& c = costs_[next_cost_];
    next_cost_ = (next_cost_ + 1) % costs_.size();
    c = Cost{task, 0.0, 0};
    return c;
}

void RenderWorkers::worker_main(unsigned group) {
    // The same floating-point mode as the render thread: the results must not depend on which
    // thread ran an item.
    rt::DenormalGuard denormals;
    auto& wake = wake_[group];
    auto& sleepers = sleepers_[group];
    // The word as the constructor left it, not as this thread first finds it: a thread that
    // starts late would otherwise take a batch's or the stop's wake-up for its starting point and
    // sleep through it (and the stop would then wait for it for ever).
    std::uint32_t seen = 0;
    bool close_batches = false;
    auto idle_since = std::chrono::steady_clock::now();
    for (;;) {
        std::uint32_t now = wake.load(std::memory_order_acquire);
        if (now == seen && close_batches) {
            const auto until = idle_since + kFollowSpin;
            for (int i = 0; now == seen; ++i) {
                pause();
                now = wake.load(std::memory_order_acquire);
                if ((i & 255) == 255 && std::chrono::steady_clock::now() > until) break;
            }
        }
        if (now == seen) {
            sleepers.fetch_add(1, std::memory_order_seq_cst);
            wake.wait(seen, std::memory_order_seq_cst);
            sleepers.fetch_sub(1, std::memory_order_acq_rel);
            continue;
        }
        seen = now;
        if (stop_.load(std::memory_order_acquire)) return;
        close_batches = group == 0 && std::chrono::steady_clock::now() - idle_since < kFollowSpin;
        take_items(generation_of(word_.load(std::memory_order_acquire)));
        idle_since = std::chrono::steady_clock::now();
    }
}

void RenderWorkers::run(std::size_t count, Task task, void* context) {
    if (count == 0) return;
    if (threads_.empty() || count == 1 || count > kMaxItems) {
        for (std::size_t i = 0; i < count; ++i) task(context, i);
        return;
    }
    // A batch whose items together cost less than handing them out (waking the workers, moving
    // the buffers between caches, waiting for the last item) runs here. Which thread runs an item
    // never changes its result, only how long the batch takes; every so often a small batch is
    // handed out again, so that a kind whose items have grown is noticed.
    Cost& cost = cost_of(task);
    if (cost.ns_per_item > 0.0 && cost.ns_per_item * static_cast<double>(count) < kInlineBelowNs &&
        ++cost.inline_runs % kRecheckEvery != 0) {
        const auto t0 = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < count; ++i) task(context, i);
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
        cost.ns_per_item += 0.25 * (static_cast<double>(ns) / static_cast<double>(count) - cost.ns_per_item);
        return;
    }
    // Every item of the last batch has finished (its done count was reached), so no worker
    // reads these while they change.
    task_ = task;
    context_ = context;
    count_ = static_cast<std::uint32_t>(count);
    done_.store(0, std::memory_order_relaxed);
    generation_ = (generation_ + 1) & ((1ull << (64 - 2 * kIndexBits)) - 1);
    word_.store((generation_ << (2 * kIndexBits)) | (static_cast<std::uint64_t>(count) << kIndexBits),
                std::memory_order_release);
    // Sequentially consistent against the sleeper counts, so that a worker going to sleep either
    // sees the new word or is counted and woken.
    for (auto& word : wake_) word.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_[0].load(std::memory_order_seq_cst) > 0) wake_[0].notify_all();
    // The rest as the batch's measured cost keeps busy besides the first group (all of them
    // while it is unknown); each wake-up is a system call here.
    const std::size_t looking = std::min<std::size_t>(kLookingWorkers, threads_.size());
    if (threads_.size() > looking) {
        const double total_ns = cost.ns_per_item * static_cast<double>(count);
        const std::size_t wanted = std::min(
            total_ns > 0.0 ? static_cast<std::size_t>(total_ns / kShareUnitNs) : threads_.size(), count - 1);
        const std::size_t asleep = sleepers_[1].load(std::memory_order_seq_cst);
        const std::size_t awake = threads_.size() - looking - std::min(asleep, threads_.size() - looking);
        if (asleep > 0 && wanted > looking + awake) {
            const std::size_t more = wanted - looking - awake;
            if (more >= asleep) wake_[1].notify_all();
            else
                for (std::size_t k = 0; k < more; ++k) wake_[1].notify_one();
        }
    }
    std::uint64_t spent = 0;
    std::size_t taken = 0;
    take_items(generation_, &spent, &taken);
    if (taken > 0) {
        const double per_item = static_cast<double>(spent) / static_cast<double>(taken);
        cost.ns_per_item = cost.ns_per_item > 0.0 ? cost.ns_per_item + 0.25 * (per_item - cost.ns_per_item) : per_item;
    }
    // The stragglers: a short look, then sleep until the last of them wakes this thread.
    const auto until = std::chrono::steady_clock::now() + kFinishSpin;
    for (int i = 0; done_.load(std::memory_order_acquire) < count_; ++i) {
        pause();
        if ((i & 63) == 63 && std::chrono::steady_clock::now() > until) break;
    }
    waiting_.store(true, std::memory_order_seq_cst);
    for (std::uint32_t d = done_.load(std::memory_order_seq_cst); d < count_; d = done_.load(std::memory_order_seq_cst))
        done_.wait(d, std::memory_order_seq_cst);
    waiting_.store(false, std::memory_order_relaxed);
}

}  // namespace plix::ftr_export
