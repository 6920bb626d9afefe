#include "offline_render/render_workers.hpp"

#include "engine_base/block_events.hpp"
#include "rt/denormals.hpp"
#include "rt/futex.hpp"
#include "rt/thread.hpp"

#include <algorithm>
#include <chrono>
#include <string>

namespace plix::ftr_export {

namespace {

constexpr unsigned kIndexBits = 20;
constexpr std::uint64_t kIndexMask = (1ull << kIndexBits) - 1;
constexpr std::size_t kMaxItems = kIndexMask;
// The first few workers take part in every batch handed out: more of them, each with a little
// of a cheap batch, are more threads for a busy machine to hold up; the rest sleep until a batch
// is costly enough that each has about kShareUnitNs of it to run.
constexpr unsigned kFirstWorkers = 4;
constexpr double kShareUnitNs = 100000.0;
constexpr double kInlineBelowNs = 40000.0;
constexpr std::uint32_t kRecheckEvery = 64;

std::uint64_t generation_of(std::uint64_t w) { return w >> (2 * kIndexBits); }
std::uint64_t count_of(std::uint64_t w) { return (w >> kIndexBits) & kIndexMask; }
std::uint64_t index_of(std::uint64_t w) { return w & kIndexMask; }

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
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
            worker_main(i < kFirstWorkers ? 0 : 1);
        });
}

RenderWorkers::~RenderWorkers() {
    stop_.store(true, std::memory_order_release);
    for (auto& word : wake_) {
        word.fetch_add(1, std::memory_order_seq_cst);
        rt::futex_wake_all(word);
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
        // start the next, with another count and order.
        const std::uint32_t count = count_;
        const std::uint32_t item = order_[index_of(w)];
        const std::int64_t t0 = now_ns();
        {
            core::TransportScope transport(transport_);
            task_(context_, item);
        }
        const std::int64_t ns = now_ns() - t0;
        // Each item's cost is written by the thread that ran it alone, and read by the render
        // thread once the batch is done.
        item_ns_[item] = static_cast<float>(ns);
        if (spent_ns) *spent_ns += static_cast<std::uint64_t>(ns);
        if (taken) ++*taken;
        // Sequentially consistent against the render thread's waiting flag: either it sees this
        // count before it sleeps, or this sees it waiting and wakes it.
        if (done_.fetch_add(1, std::memory_order_seq_cst) + 1 == count && waiting_.load(std::memory_order_seq_cst))
            rt::futex_wake(done_, 1);
        w = word_.load(std::memory_order_acquire);
    }
}

RenderWorkers::Cost& RenderWorkers::cost_of(Task task) {
    for (auto& c : costs_)
        if (c.task == task) return c;
    Cost& c = costs_[next_cost_];
    next_cost_ = (next_cost_ + 1) % costs_.size();
    c = Cost{};
    c.task = task;
    return c;
}

void RenderWorkers::order_items(Cost& cost, std::size_t count) {
    // Grown only when a batch is larger than any of its kind before (the first blocks): this is
    // the render's own thread, which no device waits on.
    if (cost.item_ns.size() < count) cost.item_ns.resize(count, 0.0f);
    if (order_.size() < count) order_.resize(count);
    bool known = true;
    for (std::size_t i = 0; i < count; ++i) {
        order_[i] = static_cast<std::uint32_t>(i);
        known = known && cost.item_ns[i] > 0.0f;
    }
    item_ns_ = cost.item_ns.data();
    if (!known) return;
    const float* ns = cost.item_ns.data();
    std::sort(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(count),
              [ns](std::uint32_t a, std::uint32_t b) { return ns[a] > ns[b] || (ns[a] == ns[b] && a < b); });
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
    for (;;) {
        passes_.fetch_add(1, std::memory_order_relaxed);
        const std::uint32_t now = wake.load(std::memory_order_acquire);
        if (now == seen) {
            // Sequentially consistent against the render thread's announcement: either it sees
            // this thread counted and wakes it, or the wait finds the word changed.
            sleepers.fetch_add(1, std::memory_order_seq_cst);
            rt::futex_wait(wake, seen);
            sleepers.fetch_sub(1, std::memory_order_acq_rel);
            continue;
        }
        seen = now;
        if (stop_.load(std::memory_order_acquire)) return;
        const std::uint64_t w = word_.load(std::memory_order_acquire);
        if (group == 0) {
            const std::uint32_t more = more_wakes_.exchange(0, std::memory_order_relaxed);
            // Only while the batch has items left: one that is over needs no more hands.
            if (more > 0 && index_of(w) < count_of(w)) rt::futex_wake(wake_[1], more);
        }
        take_items(generation_of(w));
    }
}

void RenderWorkers::run(std::size_t count, Task task, void* context) {
    if (count == 0) return;
    if (on_caller_ || threads_.empty() || count == 1 || count > kMaxItems) {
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
    order_items(cost, count);
    task_ = task;
    context_ = context;
    transport_ = core::current_transport();
    count_ = static_cast<std::uint32_t>(count);
    done_.store(0, std::memory_order_relaxed);
    generation_ = (generation_ + 1) & ((1ull << (64 - 2 * kIndexBits)) - 1);
    // The rest as the batch's measured cost keeps busy besides the first group (all of them
    // while it is unknown); each wake-up is a system call. The first of the first group to find
    // the batch wakes them, so that this thread starts on its own items (the costliest) after one
    // wake-up call instead of two. Told before the batch is announced, so that whoever finds it
    // finds this too.
    std::uint32_t more_wakes = 0;
    const std::size_t first = std::min<std::size_t>(kFirstWorkers, threads_.size());
    if (threads_.size() > first) {
        const double total_ns = cost.ns_per_item * static_cast<double>(count);
        const std::size_t wanted = std::min(
            total_ns > 0.0 ? static_cast<std::size_t>(total_ns / kShareUnitNs) : threads_.size(), count - 1);
        const std::size_t asleep = sleepers_[1].load(std::memory_order_seq_cst);
        const std::size_t awake = threads_.size() - first - std::min(asleep, threads_.size() - first);
        if (asleep > 0 && wanted > first + awake) {
            const std::size_t more = wanted - first - awake;
            more_wakes = static_cast<std::uint32_t>(std::min(more, asleep));
        }
    }
    more_wakes_.store(more_wakes, std::memory_order_relaxed);
    word_.store((generation_ << (2 * kIndexBits)) | (static_cast<std::uint64_t>(count) << kIndexBits),
                std::memory_order_release);
    // Sequentially consistent against the sleeper counts, so that a worker going to sleep either
    // sees the new word or is counted and woken.
    for (auto& word : wake_) word.fetch_add(1, std::memory_order_seq_cst);
    // Of the first group no more than the batch has items for besides this thread's first.
    if (const std::size_t asleep = sleepers_[0].load(std::memory_order_seq_cst); asleep > 0)
        rt::futex_wake(wake_[0], static_cast<std::uint32_t>(std::min(asleep, count - 1)));
    std::uint64_t spent = 0;
    std::size_t taken = 0;
    take_items(generation_, &spent, &taken);

    if (taken > 0) {
        const double per_item = static_cast<double>(spent) / static_cast<double>(taken);
        cost.ns_per_item = cost.ns_per_item > 0.0 ? cost.ns_per_item + 0.25 * (per_item - cost.ns_per_item) : per_item;
    }
    // The stragglers: sleep at once until the last of them wakes this thread. A look before
    // sleeping saves a wake-up now and then, but on a machine whose every processor the export
    // keeps busy it is processor time taken from the workers it waits for.
    waiting_.store(true, std::memory_order_seq_cst);
    for (std::uint32_t d = done_.load(std::memory_order_seq_cst); d < count_; d = done_.load(std::memory_order_seq_cst))
        rt::futex_wait(done_, d);
    waiting_.store(false, std::memory_order_relaxed);
}

}  // namespace plix::ftr_export
