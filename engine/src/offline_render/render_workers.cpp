#include "offline_render/render_workers.hpp"

#include "rt/denormals.hpp"
#include "rt/thread.hpp"

#include <algorithm>
#include <chrono>
#include <string>

namespace plix::ftr_export {

namespace {

constexpr unsigned kIndexBits = 20;
constexpr std::uint64_t kIndexMask = (1ull << kIndexBits) - 1;
constexpr std::size_t kMaxItems = kIndexMask;
// How long the render thread looks for its batch's last items before it sleeps: most finish
// within it, and a wake-up costs about as much.
constexpr auto kFinishSpin = std::chrono::microseconds(20);
// After a kind of batch whose last item was handed out within this of the next batch the last
// time (the chains, then the returns), the looking workers look for the next one about as long as
// that wait, then sleep: batches that follow each other closely would otherwise pay a wake-up
// each. After one whose workers ran out of items longer before the next batch (while its
// costliest item still ran, or the next block's instruments took the cores) they sleep at once:
// looking would only burn their cores while others need them. Of the first few workers no more
// look than the next batch had items for (one for the two return chains that follow the
// tracks); they take part in every batch handed out: more of them, each with a little of
// a cheap batch, are more threads for a busy machine to hold up; the rest sleep until a batch is
// costly enough that each has about kShareUnitNs of it to run.
constexpr std::int64_t kFollowSpinNs = 300000;
constexpr std::int64_t kFollowMarginNs = 20000;
constexpr unsigned kLookingWorkers = 4;
constexpr double kShareUnitNs = 100000.0;
constexpr double kInlineBelowNs = 40000.0;
constexpr std::uint32_t kRecheckEvery = 64;
constexpr std::uint32_t kWakeAll = 0xFFFFFFFFu;

std::uint64_t generation_of(std::uint64_t w) { return w >> (2 * kIndexBits); }
std::uint64_t count_of(std::uint64_t w) { return (w >> kIndexBits) & kIndexMask; }
std::uint64_t index_of(std::uint64_t w) { return w & kIndexMask; }

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How long the looking workers look for the batch after one whose last gap to the next was
// `gap_ns` (negative: not known yet).
std::int64_t follow_for(std::int64_t gap_ns) {
    if (gap_ns < 0) return kFollowSpinNs;
    if (gap_ns >= kFollowSpinNs) return 0;
    return std::min(kFollowSpinNs, gap_ns + gap_ns / 2 + kFollowMarginNs);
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
            worker_main(i < kLookingWorkers ? 0 : 1, i);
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
        // start the next, with another count and order.
        const std::uint32_t count = count_;
        const std::uint32_t item = order_[index_of(w)];
        // From here on the other threads find nothing more in this batch.
        if (index_of(w) + 1 == count) handed_out_ns_.store(now_ns(), std::memory_order_relaxed);
        const std::int64_t t0 = now_ns();
        task_(context_, item);
        const std::int64_t ns = now_ns() - t0;
        // Each item's cost is written by the thread that ran it alone, and read by the render
        // thread once the batch is done.
        item_ns_[item] = static_cast<float>(ns);
        if (spent_ns) *spent_ns += static_cast<std::uint64_t>(ns);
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

void RenderWorkers::worker_main(unsigned group, unsigned index) {
    // The same floating-point mode as the render thread: the results must not depend on which
    // thread ran an item.
    rt::DenormalGuard denormals;
    auto& wake = wake_[group];
    auto& sleepers = sleepers_[group];
    // The word as the constructor left it, not as this thread first finds it: a thread that
    // starts late would otherwise take a batch's or the stop's wake-up for its starting point and
    // sleep through it (and the stop would then wait for it for ever).
    std::uint32_t seen = 0;
    std::int64_t look_until = 0;
    for (;;) {
        std::uint32_t now = wake.load(std::memory_order_acquire);
        if (now == seen && look_until > 0) {
            for (int i = 0; now == seen; ++i) {
                rt::spin_pause();
                now = wake.load(std::memory_order_acquire);
                if ((i & 255) == 255 && now_ns() > look_until) break;
            }
            look_until = 0;
        }
        if (now == seen) {
            sleepers.fetch_add(1, std::memory_order_seq_cst);
            wake.wait(seen, std::memory_order_seq_cst);
            sleepers.fetch_sub(1, std::memory_order_acq_rel);
            continue;
        }
        seen = now;
        if (stop_.load(std::memory_order_acquire)) return;
        const std::uint64_t w = word_.load(std::memory_order_acquire);
        const std::uint64_t batch = generation_of(w);
        if (group == 0) {
            const std::uint32_t more = more_wakes_.exchange(0, std::memory_order_relaxed);
            // Only while the batch has items left: one that is over needs no more hands.
            if (more > 0 && index_of(w) < count_of(w)) {
                if (more == kWakeAll) wake_[1].notify_all();
                else
                    for (std::uint32_t k = 0; k < more; ++k) wake_[1].notify_one();
            }
        }
        const std::int64_t follow =
            group == 0 && index < lookers_.load(std::memory_order_relaxed) ? follow_ns_.load(std::memory_order_relaxed) : 0;
        take_items(batch);
        // A look left over from the last batch (this one came during it) ends here too.
        look_until = follow > 0 ? now_ns() + follow : 0;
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
    // How long the workers of the last batch handed out had nothing to take before this one,
    // which tells them next time whether to look for it.
    const std::int64_t start_ns = now_ns();
    if (last_cost_) {
        last_cost_->gap_ns = start_ns - last_handed_out_ns_;
        last_cost_->next_count = static_cast<std::uint32_t>(count);
    }
    // Every item of the last batch has finished (its done count was reached), so no worker
    // reads these while they change.
    order_items(cost, count);
    follow_ns_.store(follow_for(cost.gap_ns), std::memory_order_relaxed);
    // As many look as the next batch had items for besides the render thread's, the last time
    // (the two return chains after the tracks need one).
    lookers_.store(cost.next_count > 0 ? cost.next_count - 1 : kLookingWorkers, std::memory_order_relaxed);
    task_ = task;
    context_ = context;
    count_ = static_cast<std::uint32_t>(count);
    done_.store(0, std::memory_order_relaxed);
    generation_ = (generation_ + 1) & ((1ull << (64 - 2 * kIndexBits)) - 1);
    // The rest as the batch's measured cost keeps busy besides the first group (all of them
    // while it is unknown); each wake-up is a system call. The first of the first group to find
    // the batch wakes them, so that this thread starts on its own items (the costliest) after one
    // wake-up call instead of two. Told before the batch is announced, so that whoever finds it
    // finds this too.
    std::uint32_t more_wakes = 0;
    const std::size_t looking = std::min<std::size_t>(kLookingWorkers, threads_.size());
    if (threads_.size() > looking) {
        const double total_ns = cost.ns_per_item * static_cast<double>(count);
        const std::size_t wanted = std::min(
            total_ns > 0.0 ? static_cast<std::size_t>(total_ns / kShareUnitNs) : threads_.size(), count - 1);
        const std::size_t asleep = sleepers_[1].load(std::memory_order_seq_cst);
        const std::size_t awake = threads_.size() - looking - std::min(asleep, threads_.size() - looking);
        if (asleep > 0 && wanted > looking + awake) {
            const std::size_t more = wanted - looking - awake;
            more_wakes = more >= asleep ? kWakeAll : static_cast<std::uint32_t>(more);
        }
    }
    more_wakes_.store(more_wakes, std::memory_order_relaxed);
    word_.store((generation_ << (2 * kIndexBits)) | (static_cast<std::uint64_t>(count) << kIndexBits),
                std::memory_order_release);
    // Sequentially consistent against the sleeper counts, so that a worker going to sleep either
    // sees the new word or is counted and woken.
    for (auto& word : wake_) word.fetch_add(1, std::memory_order_seq_cst);
    // Of the first group no more than the batch has items for besides this thread's first.
    const std::size_t asleep = sleepers_[0].load(std::memory_order_seq_cst);
    if (asleep > 0) {
        if (count - 1 >= asleep) wake_[0].notify_all();
        else
            for (std::size_t k = 0; k + 1 < count; ++k) wake_[0].notify_one();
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
        rt::spin_pause();
        if ((i & 63) == 63 && std::chrono::steady_clock::now() > until) break;
    }
    waiting_.store(true, std::memory_order_seq_cst);
    for (std::uint32_t d = done_.load(std::memory_order_seq_cst); d < count_; d = done_.load(std::memory_order_seq_cst))
        done_.wait(d, std::memory_order_seq_cst);
    waiting_.store(false, std::memory_order_relaxed);
    last_cost_ = &cost;
    last_handed_out_ns_ = handed_out_ns_.load(std::memory_order_relaxed);
}

}  // namespace plix::ftr_export
