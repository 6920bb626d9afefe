#pragma once
// The offline render's own worker threads for the work of one buffer that runs side by side
// (each track's instrument and inserts, the return chains, the audio clips). No device clock
// waits on them: they sleep until a batch is there and go back to sleep as soon as they find no
// item left, never looking out for the next batch, so that on a busy machine the processor time
// they take is the render's own work and their wake-ups, nothing more. The render thread wakes
// only the first few of them, no more than the batch has items for besides its own; the others
// are woken only for a batch costly enough to keep them busy, by the first of the few to find it,
// so that the render thread pays one wake-up call before it starts on its own items. A batch's
// items are handed out costliest first, as each cost the last time, so that the longest ones do
// not start last and hold the batch up. The render thread takes items itself and sleeps too once
// only other threads' items are left.

#include "engine_base/parallel_for.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace plix::core {
struct TransportSnapshot;
}

namespace plix::ftr_export {

class RenderWorkers final : public core::ParallelFor {
public:
    // `workers` threads besides the calling one (0: everything runs on the caller).
    explicit RenderWorkers(unsigned workers);
    ~RenderWorkers() override;
    RenderWorkers(const RenderWorkers&) = delete;
    RenderWorkers& operator=(const RenderWorkers&) = delete;

    // Workers for batches of at most `parallel_items` items on `processors` processors: no more
    // than the items besides the render thread's, nor than the processors besides its own.
    static unsigned count_for(std::size_t parallel_items, unsigned processors);

    void run(std::size_t count, Task task, void* context) override;
    std::size_t worker_count() const { return threads_.size(); }
    // While every processor the render may use is kept busy by other threads of it (an export's
    // stretches), its batches run on the calling thread: a worker woken for an item would only
    // take turns with those threads, and on a busy machine hold the caller up while it waits for
    // its turn.
    void run_on_caller(bool on) { on_caller_ = on; }
    // How often the workers went round their loop: each pass either sleeps or looks at a batch
    // once, so a worker that looked for work through its waits shows as passes beyond the batches.
    std::uint64_t worker_passes() const { return passes_.load(std::memory_order_relaxed); }

private:
    // `group` 0: woken by the render thread for every batch handed out; 1: only for costly ones.
    void worker_main(unsigned group);
    // Returns the nanoseconds this thread spent in the items it ran and how many it ran.
    void take_items(std::uint64_t batch, std::uint64_t* spent_ns = nullptr, std::size_t* taken = nullptr);

    // What one item of a kind of batch (keyed by its task) costs, as the caller measured it, and
    // what each item cost when it last ran handed out.
    struct Cost {
        Task task = nullptr;
        double ns_per_item = 0.0;
        std::uint32_t inline_runs = 0;
        std::vector<float> item_ns;
    };
    Cost& cost_of(Task task);
    // The batch's items in the order they are handed out: costliest first once every item's cost
    // is known, else by index.
    void order_items(Cost& cost, std::size_t count);

    bool on_caller_ = false;
    std::vector<std::thread> threads_;
    // The batch word: generation (upper 24 bits), item count (20 bits) and next item (20 bits).
    std::atomic<std::uint64_t> word_{0};
    // The wake-up words and sleeper counts of the two groups: the first few workers, woken for
    // every batch handed out, and the rest, woken only for a batch costly enough to keep them busy.
    std::array<std::atomic<std::uint32_t>, 2> wake_{};
    std::array<std::atomic<std::uint32_t>, 2> sleepers_{};
    // Items of the current batch finished, and how many it has; the render thread sleeps on the
    // first while `waiting_`, and the worker that finishes the last item wakes it.
    std::atomic<std::uint32_t> done_{0};
    std::uint32_t count_ = 0;
    std::atomic<bool> waiting_{false};
    // How many of the second group the current batch wants woken, for the first worker of the
    // first group that finds it.
    std::atomic<std::uint32_t> more_wakes_{0};
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> passes_{0};
    Task task_ = nullptr;
    void* context_ = nullptr;
    // The render's transport, which the items read wherever they run.
    core::TransportSnapshot* transport_ = nullptr;
    // The current batch's hand-out order and where its items' costs go.
    std::vector<std::uint32_t> order_;
    float* item_ns_ = nullptr;
    std::uint64_t generation_ = 0;
    std::array<Cost, 8> costs_{};
    std::size_t next_cost_ = 0;
};

}  // namespace plix::ftr_export
