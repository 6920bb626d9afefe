#include "pool/rt_thread_pool.hpp"

#include "engine_base/transport.hpp"
#include "rt/denormals.hpp"
#include "rt/futex.hpp"
#include "rt/parker.hpp"
#include "rt/thread.hpp"

#include <fmt/core.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PLIX_PAUSE() _mm_pause()
#else
#define PLIX_PAUSE() std::this_thread::yield()
#endif

namespace plix::pool {

namespace {
// After its last job a live worker looks this many times more for the tail of the batch or a
// task that follows it, then sleeps until woken: the tasks that follow its batch are looked for
// by the held workers, whose hold says how long, and the rest have nothing left to find (at 64
// the look cost each several microseconds in every buffer). An export's worker does not look
// again at all (see `worker_main`).
constexpr int live_tail_spin_iterations = 16;
// Intervals longer than this are a stopped stream, not a period.
constexpr int64_t longest_period_ns = 100000000;
// How long the workers a buffer's start woke look for its batch when it does not come.
constexpr int64_t unknown_period_announce_ns = 1000000;
// A timed sleep that returns this close to its end was ended by its timer.
constexpr int64_t timer_early_ns = 2000;

int64_t thread_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t{t.tv_sec} * 1000000000LL + t.tv_nsec;
}

int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000000000LL + t.tv_nsec;
}
constexpr size_t staged_audio_values = 2 * 4096;
constexpr size_t staged_events = 1024;
constexpr size_t staged_params = 1024;
constexpr size_t staged_small = 256;

// The claim word: generation (32 bits) | job count (16 bits) | next index (16 bits). Claiming is
// a compare-and-swap on the whole word, so a claim always belongs to the batch it was made in.
constexpr uint64_t claim_word(uint64_t gen, uint64_t count, uint64_t index) {
    return (gen << 32) | (count << 16) | index;
}
constexpr uint64_t word_count(uint64_t w) { return (w >> 16) & 0xFFFF; }
constexpr uint64_t word_index(uint64_t w) { return w & 0xFFFF; }

// Claims the next index of the batch a claim word names; nothing when the batch is used up.
// `generation` receives the generation of the batch claimed from.
// One add, not a compare-and-swap loop: with a dozen threads claiming from the same line, each
// failed swap cost another trip of the line. The index may pass the count by at most one per
// thread that saw a job left (the others read the word and add nothing), and a batch never has
// so many jobs that this reaches the count's bits (`claim_room`).
std::optional<size_t> claim_next(std::atomic<uint64_t>& word, uint64_t* generation = nullptr) {
    const uint64_t seen = word.load(std::memory_order_acquire);
    if (word_index(seen) >= word_count(seen)) return std::nullopt;
    const uint64_t w = word.fetch_add(1, std::memory_order_acq_rel);
    if (word_index(w) >= word_count(w)) return std::nullopt;
    if (generation) *generation = w >> 32;
    return static_cast<size_t>(word_index(w));
}
// Room left in the index for the threads that may each add one past the count.
constexpr size_t claim_room = 4096;

// Workers the caller wakes itself; each woken worker wakes two more.
constexpr size_t kDirectWakes = 4;

// Timed passes hand their tasks out costliest first; any other pass in index order.
constexpr size_t kTimedPasses = RtThreadPool::timed_passes;
constexpr size_t kTimedTasks = RtThreadPool::timed_tasks;
constexpr size_t kUntimedPass = SIZE_MAX;

int64_t smoothed(int64_t old, int64_t took) { return old == 0 ? took : (7 * old + took) / 8; }

constexpr uint8_t kStaged = 1;
constexpr uint8_t kWritingBack = 2;
constexpr uint8_t kAbandoned = 3;
}  // namespace

struct RtThreadPool::Slot {
    // What the audio thread reads of a slot when it publishes a batch shares one line; the
    // working copies' records, which the job's thread rewrites with every copy, lie beyond it.
    nodes::InstrumentNodePtr node;
    // Generation of the last batch whose job for this slot has not reported done (0 = none).
    std::atomic<uint64_t> running_gen{0};
    // Smoothed time of one process call, whoever ran it.
    std::atomic<int64_t> cost_ns{0};
    // Working copies of the job's buffers: a worker only ever touches these and the node.
    alignas(64) std::vector<float> audio;
    std::vector<core::BlockEvent> events;
    std::vector<core::ParamChange> params;
    std::vector<core::NoteExpressionEvent> expressions;
    std::vector<core::ModulatedParam> modulated;
    std::vector<core::CcEvent> controllers;

    explicit Slot(bool copies = true) {
        if (!copies) return;
        audio.reserve(staged_audio_values);
        events.reserve(staged_events);
        params.reserve(staged_params);
        expressions.reserve(staged_small);
        modulated.reserve(staged_small);
        controllers.reserve(staged_small);
    }
    // Copies the job's inputs in. The thread that claimed the job does this itself, so that the
    // copies of a batch are made in parallel and the audio thread touches no worker's buffers.
    void stage(const RtJob& job) {
        audio.assign(job.buffer.begin(), job.buffer.end());
        events.assign(job.events.begin(), job.events.end());
        params.assign(job.param_changes.begin(), job.param_changes.end());
        expressions.assign(job.expressions.begin(), job.expressions.end());
        modulated.assign(job.modulated.begin(), job.modulated.end());
        controllers.assign(job.controllers.begin(), job.controllers.end());
    }
    // Runs the staged job; `t0` is the clock read when it was claimed. Returns the clock read
    // after it, which also tells the worker how long it worked: one pair of reads a job.
    int64_t run(float sample_rate, float tempo, int64_t t0) {
        if (!node) return t0;
        nodes::ProcessArgs args{std::span<float>(audio), events, params, expressions, modulated, sample_rate, controllers};
        hand_block_tempo(*node, tempo);
        node->process_at_change_frames(args);
        const int64_t t1 = monotonic_ns();
        note_cost(t1 - t0);
        return t1;
    }
    void timed_process(const nodes::ProcessArgs& args, float tempo) {
        const int64_t t0 = monotonic_ns();
        hand_block_tempo(*node, tempo);
        node->process_at_change_frames(args);
        note_cost(monotonic_ns() - t0);
    }
    void note_cost(int64_t took) { cost_ns.store(smoothed(cost_ns.load(std::memory_order_relaxed), took), std::memory_order_relaxed); }
};

// One job of the published batch. Each has lines of its own: its state is written by whichever
// thread claimed it, and side by side the jobs' state bytes made every claimer's write a miss
// for the others.
struct alignas(64) RtThreadPool::JobRecord {
    Slot* slot = nullptr;
    RtJob source;  // the audio thread's buffers to copy in
    // 0 while its inputs are copied in, then `kStaged`; `kWritingBack` once its thread writes
    // the result into the caller's buffer, `kAbandoned` once a caller out of time has given up
    // on it.
    std::atomic<uint8_t> staged{0};
    std::atomic<uint8_t> done{0};  // reported done
};

// What a thread carries from one claim to the next: the batch it last counted itself in, the
// jobs and tasks it finished but has not yet added to the shared counts (it adds them when it
// finds nothing left to claim, right after its last one: one write of the shared line a batch
// instead of one a job, while the waiting caller reads it), and the time it spent in jobs.
struct RtThreadPool::Claimer {
    bool counts_joined = false;
    uint64_t joined_generation = 0;
    uint64_t jobs_done = 0;
    uint64_t tasks_done = 0;
    int64_t work_ns = 0;
};

struct RtThreadPool::Shared {
    // Every field the workers spin on, and every field written while they spin, has a cache line
    // of its own: a write beside a word that fourteen cores are reading costs each of them a
    // miss, and the writer a wait for all of them, several times per buffer otherwise.
    alignas(64) std::atomic<uint64_t> claim{0};
    alignas(64) std::atomic<uint64_t> done{0};
    // Workers that took a job of the current batch (the calling thread not counted).
    alignas(64) std::atomic<uint32_t> joined{0};
    alignas(64) std::vector<JobRecord> jobs;  // the job table
    alignas(64) std::atomic<float> sample_rate{48000.0f};
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<rt::Parker>> parkers;
    // Workers below this index were woken for the last batch and expect the next one.
    std::atomic<size_t> expected_workers{0};
    // The interval between the last two batches (0: not at a cadence).
    std::atomic<int64_t> period_ns{0};
    // What a worker's processor time per batch comes to beyond the jobs it ran (waking, looking
    // ahead, the tail spin, going back to sleep), smoothed over the workers.
    alignas(64) std::atomic<int64_t> overhead_ns{0};

    void note_overhead(int64_t took) {
        const int64_t old = overhead_ns.load(std::memory_order_relaxed);
        overhead_ns.store(old == 0 ? took : (7 * old + took) / 8, std::memory_order_relaxed);
    }
    // While the monotonic clock is below this, workers that ran out of work keep looking.
    alignas(64) std::atomic<int64_t> hold_until_ns{0};
    // Counts the buffers whose start the audio thread announced; until `heads_up_until_ns` (or the
    // batch) the workers it woke look for the batch instead of sleeping.
    alignas(64) std::atomic<uint64_t> heads_up{0};
    std::atomic<int64_t> heads_up_until_ns{0};
    // The audio thread wakes the root of the start's wake tree alone; the root wakes the rest at
    // `rest_at_ns`, just ahead of when recent batches came, so that they look for the batch only
    // as long as it takes them to arrive (when it did: `rest_woken_ns`, 0 not yet). The latest
    // time a worker the root woke this way found the announcement: `arrived_ns`.
    std::atomic<int64_t> rest_at_ns{0};
    std::atomic<int64_t> rest_woken_ns{0};
    alignas(64) std::atomic<int64_t> arrived_ns{0};
    void note_arrival(int64_t now) {
        int64_t seen = arrived_ns.load(std::memory_order_relaxed);
        while (seen < now && !arrived_ns.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
        }
    }
    // Waking ahead: when the next batch is due (0: the workers wait for a buffer's start to wake
    // them), how long before it they wake, and when the current batch was published; written
    // with each batch before its claim word.
    alignas(64) std::atomic<int64_t> due_ns{0};
    std::atomic<int64_t> lead_ns{0};
    std::atomic<int64_t> published_ns{0};
    // How early the latest worker that woke ahead arrived for the current batch (negative: late).
    alignas(64) std::atomic<int64_t> slack_ns{INT64_MAX};
    void note_slack(int64_t slack) {
        int64_t seen = slack_ns.load(std::memory_order_relaxed);
        while (slack < seen && !slack_ns.compare_exchange_weak(seen, slack, std::memory_order_relaxed)) {
        }
    }
    // An export's calling thread, out of jobs of its own, sleeps on `done_wake` while
    // `caller_sleeps`; whoever reports the batch's last jobs done (`batch_jobs` in all) wakes it.
    // A live caller never sleeps here: its workers only read the first line, which stays in
    // their caches, and never the second, written with each of an export's batches.
    alignas(64) std::atomic<uint32_t> caller_sleeps{0};
    std::atomic<uint32_t> done_wake{0};
    alignas(64) std::atomic<uint64_t> batch_jobs{0};
    // Sequentially consistent against the caller's going to sleep: either it sees the count, or
    // this sees it sleeping and wakes it.
    void report_done(uint64_t jobs) {
        const uint64_t now_done = done.fetch_add(jobs, std::memory_order_seq_cst) + jobs;
        if (caller_sleeps.load(std::memory_order_seq_cst) != 0 &&
            now_done >= batch_jobs.load(std::memory_order_relaxed)) {
            done_wake.fetch_add(1, std::memory_order_release);
            rt::futex_wake_all(done_wake);
        }
    }
    // The caller's side: asleep until `jobs` jobs are reported done, or until `deadline` (false
    // then). Each time it looks at the count adds one to `looks`.
    bool await_done(uint64_t jobs, std::chrono::steady_clock::time_point deadline, size_t& looks) {
        bool all = false;
        for (;;) {
            const uint32_t word = done_wake.load(std::memory_order_acquire);
            caller_sleeps.store(1, std::memory_order_seq_cst);
            ++looks;
            if (done.load(std::memory_order_seq_cst) >= jobs) {
                all = true;
                break;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) break;
            rt::futex_wait(done_wake, word, deadline - now);
        }
        caller_sleeps.store(0, std::memory_order_relaxed);
        return all;
    }
    // The looks for work an export's workers took without finding any, and the times they went
    // to sleep after such looks (tests).
    alignas(64) std::atomic<uint64_t> render_idle_looks{0};
    std::atomic<uint64_t> render_sleeps{0};

    // Plain tasks: the same claim word layout; `task_gen` names the task batch.
    alignas(64) std::atomic<uint64_t> task_claim{0};
    alignas(64) std::atomic<uint64_t> task_done{0};
    alignas(64) core::ParallelFor::Task task = nullptr;
    void* task_context = nullptr;
    // The transport of the engine that posted the tasks.
    core::TransportSnapshot* task_transport = nullptr;
    // The pass of the buffer the posted tasks belong to (`kUntimedPass`: beyond the timed ones),
    // the order their indices are handed out in when timed, and the workers the pass can use.
    size_t task_pass = kUntimedPass;
    std::vector<uint32_t> task_order;
    std::atomic<size_t> task_wake{0};
    // Per timed pass and task index: the smoothed time of one run of the task, whoever ran it.
    std::vector<std::atomic<int64_t>> task_cost;
    // While held, only the workers below this index keep looking for the next pass's tasks: as
    // many as that pass could use in the last buffer. The rest sleep until a pass wakes them.
    alignas(64) std::atomic<size_t> held_lookers{0};

    // Wakes workers `first` and `first + 1`, those of them below `limit`.
    void wake_pair(size_t first, size_t limit) {
        for (size_t c = first; c < first + 2 && c < limit; ++c) parkers[c]->unpark();
    }
    // Worker `index` wakes the two workers below it in the wake tree that the batch, or the task
    // pass, needs (the caller wakes the first `kDirectWakes`).
    void wake_children(size_t index) {
        wake_pair(kDirectWakes + 2 * index, expected_workers.load(std::memory_order_relaxed));
    }
    void wake_task_children(size_t index) {
        wake_pair(kDirectWakes + 2 * index, task_wake.load(std::memory_order_relaxed));
    }
    // The same for a buffer's start, whose tree has a single root: the audio thread pays one
    // wake-up call at the start of each buffer, and the batch's own calls then find the workers
    // awake, which costs none.
    void wake_announced_children(size_t index) {
        wake_pair(2 * index + 1, expected_workers.load(std::memory_order_relaxed));
    }

    // Runs task `index` of the posted pass and returns how long it took, which is noted as the
    // task's cost when the pass is a timed one.
    int64_t run_task(size_t pass, size_t index) {
        const int64_t t0 = monotonic_ns();
        {
            core::TransportScope transport(task_transport);
            task(task_context, index);
        }
        const int64_t took = std::max<int64_t>(1, monotonic_ns() - t0);
        if (pass < kTimedPasses && index < kTimedTasks) {
            auto& cost = task_cost[pass * kTimedTasks + index];
            cost.store(smoothed(cost.load(std::memory_order_relaxed), took), std::memory_order_relaxed);
        }
        return took;
    }
    // Claims and runs one plain task; false when none is left. The pass and its order were
    // written before the claim word that names the pass, and are read only while a claim of it
    // is running, which the caller waits for.
    // A worker's task counts it as joined in its buffer's batch too, as the tasks are what the
    // batch's woken workers are also kept for.
    bool try_run_task(Claimer& me) {
        const auto i = claim_next(task_claim);
        if (!i) {
            if (me.tasks_done != 0) task_done.fetch_add(std::exchange(me.tasks_done, 0), std::memory_order_acq_rel);
            return false;
        }
        if (me.counts_joined) count_joined(me, claim.load(std::memory_order_relaxed) >> 32);
        const size_t pass = task_pass;
        me.work_ns += run_task(pass, pass == kUntimedPass ? *i : task_order[*i]);
        ++me.tasks_done;
        return true;
    }

    explicit Shared(size_t capacity) : jobs(capacity), task_cost(kTimedPasses * kTimedTasks) {
        task_order.reserve(kTimedTasks);
    }

    // Counts a worker once in the batch of `generation`.
    void count_joined(Claimer& me, uint64_t generation) {
        if (me.joined_generation == generation) return;
        me.joined_generation = generation;
        joined.fetch_add(1, std::memory_order_relaxed);
    }
    // Claims and runs one job; false when no job is left in the current batch.
    bool try_run_one(Claimer& me) {
        uint64_t generation = 0;
        const auto claimed = claim_next(claim, &generation);
        if (!claimed) {
            if (me.jobs_done != 0) report_done(std::exchange(me.jobs_done, 0));
            return false;
        }
        if (me.counts_joined) count_joined(me, generation);
        JobRecord& job = jobs[*claimed];
        Slot* slot = job.slot;
        if (slot) {
            slot->stage(job.source);
            job.staged.store(kStaged, std::memory_order_release);
            const int64_t t0 = monotonic_ns();
            const float rate = sample_rate.load(std::memory_order_relaxed);
            {
                core::TransportScope transport(job.source.transport);
                me.work_ns += std::max<int64_t>(1, slot->run(rate, job.source.tempo, t0) - t0);
            }
            // The result goes back to the caller's buffer here, unless the caller gave up on
            // the batch meanwhile; then its buffer is no longer this worker's to write.
            uint8_t state = kStaged;
            if (job.staged.compare_exchange_strong(state, kWritingBack, std::memory_order_acq_rel)) {
                const std::span<float> out = job.source.buffer;
                std::memcpy(out.data(), slot->audio.data(),
                            sizeof(float) * (out.size() < slot->audio.size() ? out.size() : slot->audio.size()));
                // Within the write-back, which a caller out of time waits for.
                follow_up(job.source);
            }
            slot->running_gen.store(0, std::memory_order_release);
        } else {
            job.staged.store(kStaged, std::memory_order_release);
        }
        job.done.store(1, std::memory_order_release);
        ++me.jobs_done;
        return true;
    }
};

struct RtThreadPool::Workers {
    std::vector<rt::NamedThread> threads;
    uint64_t generation = 0;
    uint64_t outstanding_count = 0;  // job count of a late batch, 0 when none
    uint64_t task_generation = 0;
};

unsigned RtThreadPool::worker_count_for(unsigned processors) {
    if (processors == 0) return 3;
    if (processors == 1) return 1;
    return processors - 1;
}

unsigned RtThreadPool::render_worker_count(size_t parallel_jobs, unsigned processors) {
    // The render thread takes jobs itself: one job needs no worker.
    const size_t wanted = parallel_jobs > 0 ? parallel_jobs - 1 : 0;
    // One processor is the render thread's alone: a worker beside it would only take turns with it.
    const unsigned besides = processors == 1 ? 0 : worker_count_for(processors);
    return static_cast<unsigned>(std::min<size_t>(wanted, besides));
}

RtThreadPool::RtThreadPool(rt::GarbageSender gc, std::optional<unsigned> workers)
    : RtThreadPool(std::move(gc), PoolOptions{workers}) {}

RtThreadPool::RtThreadPool(rt::GarbageSender gc, PoolOptions options)
    : options_(options), workers_(std::make_unique<Workers>()),
      shared_(std::make_shared<Shared>(options.serial ? 0 : job_table_capacity)), gc_(std::move(gc)) {
    joined_.fill(UINT32_MAX);
    job_scratch_.reserve(core::max_tracks);  // one job per instrument at most
    order_.reserve(job_table_capacity);
    order_cost_.reserve(job_table_capacity);
    // One slot per track at most: adding instruments up to the track limit moves no table.
    slots_.reserve(core::max_tracks);
    held_back_.reserve(core::max_tracks);
    unsigned count = options.serial ? 0 : options.workers ? *options.workers : worker_count_for(rt::available_processors());
    // A slot that a late worker still runs is handed over whole and its index takes a spare. Only
    // a worker can be late, one slot each, and what they held comes back to the stock once they
    // are done: as many spares as workers, made here, never run out.
    spare_slots_.reserve(count);
    for (unsigned i = 0; i < count; ++i) spare_slots_.push_back(std::make_unique<Slot>(!options.serial));
    for (unsigned i = 0; i < count; ++i) shared_->parkers.push_back(std::make_unique<rt::Parker>());
    for (unsigned i = 0; i < count; ++i) {
        auto shared = shared_;
        // "plix-rt-worker-{}" would lose its number to the 15-byte limit of thread names.
        const bool realtime = options.realtime;
        auto t = rt::NamedThread::spawn(realtime ? fmt::format("plix-rtwork-{}", i) : fmt::format("plix-render-{}", i), 0,
                                        [shared, i, realtime] { worker_main(shared, i, realtime); });
        if (!t.ok()) {
            std::fprintf(stderr, "Failed to spawn RT worker thread\n");
            std::abort();
        }
        workers_->threads.push_back(std::move(t.value()));
    }
}

RtThreadPool::~RtThreadPool() {
    // A late worker may still be inside an instrument: let it finish before anything goes.
    wait_idle();
    slots_.clear();
    held_back_.clear();
    spare_slots_.clear();
    slot_lists_first_.clear();
    slot_lists_second_.clear();
    shared_->stop.store(true, std::memory_order_release);
    for (auto& p : shared_->parkers) p->unpark();
    for (auto& t : workers_->threads) t.join();
}

size_t RtThreadPool::worker_count() const { return workers_->threads.size(); }

void RtThreadPool::worker_main(std::shared_ptr<Shared> shared, size_t index, bool realtime) {
    if (int err = realtime ? rt::set_realtime_priority(worker_priority) : 0; err != 0) {
        std::fprintf(stderr,
                     "[RtThreadPool] Warning: Failed to set SCHED_FIFO priority for worker thread: %d\n",
                     err);
    }
    rt::enable_flush_denormals();
    rt::Parker& parker = *shared->parkers[index];
    int idle = 0;
    // The looks after the last job before sleeping; the clock is read when they end and every
    // 64 looks after.
    const int tail = live_tail_spin_iterations;
    // The claim words of the last batch and task batch, and the last buffer start, this worker
    // passed the wake-up on for.
    uint64_t seen = 0, seen_tasks = 0;
    uint64_t seen_heads = shared->heads_up.load(std::memory_order_relaxed);
    // The time spent in jobs since this thread last went to sleep after work (`me.work_ns`), and
    // its processor time then.
    Claimer me;
    me.counts_joined = true;
    int64_t cpu_mark = thread_cpu_ns();
    // A live worker sleeps several times in a buffer (after the batch, between task passes): what
    // it costs is the sum over the buffer, noted when the next buffer's batch comes.
    int64_t buffer_overhead = 0;
    auto before_sleep = [&] {
        if (me.work_ns == 0) return;
        const int64_t cpu = thread_cpu_ns();
        const int64_t overhead = std::max<int64_t>(0, cpu - cpu_mark - me.work_ns);
        if (realtime) buffer_overhead += overhead;
        else shared->note_overhead(overhead);
        cpu_mark = cpu;
        me.work_ns = 0;
    };
    // The root of the start's wake tree: the rest of it is still to be woken.
    bool rest_pending = false;
    // Waking ahead of a due batch: the generation of the batch this worker slept after (a batch
    // closed on a time-out changes its claim word, not its generation), when its timer was to end
    // (0: not sleeping towards a batch, or no time was left to), when it woke from it or began to
    // look (0: not yet, or woken before it by another thread), and how long it looks for the
    // batch then.
    uint64_t ahead_after = 0;
    int64_t ahead_at = 0, ahead_woke = 0, ahead_until = 0;
    while (!shared->stop.load(std::memory_order_acquire)) {
        const uint64_t w = shared->claim.load(std::memory_order_acquire);
        const uint64_t tw = shared->task_claim.load(std::memory_order_acquire);
        if ((ahead_at != 0 || ahead_woke != 0) && (w >> 32) != ahead_after) {
            // The batch came. Woken before the timer ended, this worker would have been there
            // no sooner than the timer's end.
            if (ahead_at != 0)
                shared->note_slack(shared->published_ns.load(std::memory_order_relaxed) -
                                   (ahead_woke != 0 ? ahead_woke : ahead_at));
            // Looking for the batch is what waking ahead costs, which its own budget bounds: it is
            // left out of what a woken worker is measured to cost, so that it does not also cut
            // the workers woken.
            if (ahead_woke != 0) cpu_mark += std::max<int64_t>(0, monotonic_ns() - ahead_woke);
            ahead_at = ahead_woke = 0;
        }
        const bool new_batch = w != seen && word_index(w) < word_count(w);
        const bool new_tasks = tw != seen_tasks && word_index(tw) < word_count(tw);
        if (new_batch || new_tasks) {
            seen = w;
            seen_tasks = tw;
            // A wake-up already sent for this work would only make the next sleep return at once.
            parker.consume();
            if (new_batch) {
                // The batch's own wake tree takes over from the start's.
                rest_pending = false;
                shared->wake_children(index);
                if (buffer_overhead > 0) shared->note_overhead(buffer_overhead);
                buffer_overhead = 0;
            }
            if (new_tasks) shared->wake_task_children(index);
        }
        if (const uint64_t hu = shared->heads_up.load(std::memory_order_acquire); hu != seen_heads) {
            seen_heads = hu;
            parker.consume();
            if (index == 0) {
                rest_pending = true;
            } else {
                shared->note_arrival(monotonic_ns());
                shared->wake_announced_children(index);
            }
        }
        if (rest_pending) {
            if (const int64_t now = monotonic_ns(); now >= shared->rest_at_ns.load(std::memory_order_relaxed)) {
                rest_pending = false;
                shared->rest_woken_ns.store(now, std::memory_order_relaxed);
                shared->wake_announced_children(0);
            }
        }
        if (shared->try_run_one(me) || shared->try_run_task(me)) {
            idle = 0;
            continue;
        }
        // A render's batch has no tail to look for: a job left unclaimed is one no thread
        // claimed, and no task follows it. Its next batch comes when the render thread gets
        // there, not at a device's cadence: nothing to nap towards, so sleep until it wakes this
        // worker. Looking on would take processor time from the render's other threads, which
        // share every processor it may use.
        if (!realtime) {
            shared->render_idle_looks.fetch_add(static_cast<uint64_t>(idle) + 1, std::memory_order_relaxed);
            shared->render_sleeps.fetch_add(1, std::memory_order_relaxed);
            before_sleep();
            parker.park();
            idle = 0;
            continue;
        }
        PLIX_PAUSE();
        if (++idle < tail) continue;
        // Held: tasks follow within this buffer, so go on looking (the clock read now and then), if
        // the next pass has work for this worker.
        if (const int64_t hold = shared->hold_until_ns.load(std::memory_order_relaxed);
            hold != 0 && index < shared->held_lookers.load(std::memory_order_relaxed))
            if (((idle - tail) & 63) != 0 || monotonic_ns() < hold) continue;
        // Woken by the buffer's start: the batch follows within the buffer's first stages.
        if (const int64_t until = shared->heads_up_until_ns.load(std::memory_order_relaxed); until != 0)
            if (((idle - tail) & 63) != 0 || monotonic_ns() < until) continue;
        // Expected for the next batch and it is due at a cadence the budget allows: sleep until
        // just before it, then look for it for a while.
        if (const int64_t due = shared->due_ns.load(std::memory_order_relaxed);
            due != 0 && index < shared->expected_workers.load(std::memory_order_relaxed)) {
            const int64_t now = monotonic_ns();
            if (ahead_woke != 0 && now < ahead_until) continue;
            const int64_t lead = shared->lead_ns.load(std::memory_order_relaxed);
            // Too late to sleep (the buffer's last tasks ran long): look for it from here on,
            // which says nothing of how late a timer wakes this worker.
            if (ahead_woke == 0 && now >= due - lead && now < due + lead) {
                ahead_after = w >> 32;
                ahead_at = 0;
                ahead_woke = now;
                ahead_until = due + lead;
                continue;
            }
            if (ahead_woke == 0 && now < due - lead) {
                before_sleep();
                ahead_after = w >> 32;
                ahead_at = due - lead;
                parker.park(std::chrono::nanoseconds(ahead_at - now));
                // A timer may end a little early; a wake-up well before it is another thread's,
                // and the loop sees what it was for.
                if (const int64_t woke = monotonic_ns(); woke >= ahead_at - timer_early_ns) {
                    ahead_woke = woke;
                    ahead_until = due + lead;
                }
                idle = 0;
                continue;
            }
            // Looked for long enough, or past the time: the buffer's start or the batch wakes
            // this worker.
            ahead_at = ahead_woke = 0;
        }
        // Nothing announced: sleep until a buffer's start or a batch wakes this worker. Napping
        // towards the next buffer's due time regardless of the period cost the workers more
        // processor time than the whole pool saved. Whenever that comes, it says nothing of how
        // waking ahead went.
        ahead_at = ahead_woke = 0;
        before_sleep();
        parker.park();
        idle = 0;
    }
}

RtThreadPool::SpareSlot::SpareSlot() = default;
RtThreadPool::SpareSlot::~SpareSlot() = default;
RtThreadPool::SpareSlot::SpareSlot(SpareSlot&&) noexcept = default;
RtThreadPool::SpareSlot& RtThreadPool::SpareSlot::operator=(SpareSlot&&) noexcept = default;

RtThreadPool::SpareSlot RtThreadPool::make_spare_slot(bool copies) {
    SpareSlot spare;
    spare.slot_ = std::make_unique<Slot>(copies);
    return spare;
}

uint32_t RtThreadPool::add_node(nodes::InstrumentNodePtr node) {
    SpareSlot none;
    return add_node(std::move(node), none);
}

uint32_t RtThreadPool::add_node(nodes::InstrumentNodePtr node, SpareSlot& spare) {
    if (slots_.size() >= 0xFFFFFFFFu) {
        std::fprintf(stderr, "instrument table is full\n");
        std::abort();
    }
    auto slot = spare.slot_ ? std::move(spare.slot_) : std::make_unique<Slot>(!options_.serial);
    slot->node = std::move(node);
    slots_.push_back(std::move(slot));
    slot_lists_first_.clear();
    return static_cast<uint32_t>(slots_.size() - 1);
}

nodes::InstrumentNode* RtThreadPool::node(uint32_t index) {
    if (index >= slots_.size()) return nullptr;
    return slots_[index]->node.get();
}

bool RtThreadPool::node_busy(uint32_t index) const {
    if (index >= slots_.size()) return false;
    return slots_[index]->running_gen.load(std::memory_order_acquire) != 0;
}

bool RtThreadPool::replace_node(uint32_t index, nodes::InstrumentNodePtr node) {
    if (index >= slots_.size()) {
        rt::retire(gc_, std::move(node));
        return false;
    }
    retire_node(index);
    slots_[index]->node = std::move(node);
    return true;
}

void RtThreadPool::retire_node(uint32_t index) {
    if (index >= slots_.size()) return;
    auto& slot = slots_[index];
    if (slot->running_gen.load(std::memory_order_acquire) != 0) {
        // The late worker owns this slot until it reports done: hand it over whole. The stock is
        // empty only while every slot held back is still run; those the workers left since the
        // last buffer come back first.
        if (spare_slots_.empty()) reap();
        std::unique_ptr<Slot> replacement;
        if (!spare_slots_.empty()) {
            replacement = std::move(spare_slots_.back());
            spare_slots_.pop_back();
        } else {
            replacement = std::make_unique<Slot>(!options_.serial);  // more late slots than workers: never seen
        }
        held_back_.push_back(std::move(slot));
        slot = std::move(replacement);
        return;
    }
    rt::retire(gc_, std::move(slot->node));
}

std::optional<nodes::InstrumentNodePtr> RtThreadPool::remove_node(uint32_t index) {
    if (index >= slots_.size()) return std::nullopt;
    auto& slot = slots_[index];
    nodes::InstrumentNodePtr node;
    if (slot->running_gen.load(std::memory_order_acquire) != 0) held_back_.push_back(std::move(slot));
    else node = std::move(slot->node);
    if (index + 1 < slots_.size()) std::swap(slots_[index], slots_.back());
    // The emptied slot record leaves with the collector; only the table's length changes here.
    if (slots_.back()) rt::retire(gc_, std::move(slots_.back()));
    slots_.pop_back();
    slot_lists_first_.clear();
    return node;
}

void RtThreadPool::retire_all() {
    // The emptied slot records leave with the collector too: the table is emptied, not freed here.
    // One a late worker still runs is held back as it is, as no instrument takes its index.
    for (auto& slot : slots_) {
        if (!slot) continue;
        if (slot->running_gen.load(std::memory_order_acquire) != 0) {
            held_back_.push_back(std::move(slot));
            continue;
        }
        rt::retire(gc_, std::move(slot->node));
        rt::retire(gc_, std::move(slot));
    }
    slots_.clear();
    slot_lists_first_.clear();
}

void RtThreadPool::reap() {
    for (size_t i = 0; i < held_back_.size();) {
        if (held_back_[i]->running_gen.load(std::memory_order_acquire) == 0) {
            auto& slot = held_back_[i];
            rt::retire(gc_, std::move(slot->node));
            // The empty record refills the stock of spares first; beyond it, it leaves with the
            // collector as well.
            if (spare_slots_.size() < spare_slots_.capacity()) {
                slot->cost_ns.store(0, std::memory_order_relaxed);
                spare_slots_.push_back(std::move(slot));
            } else {
                rt::retire(gc_, std::move(slot));
            }
            held_back_.erase(held_back_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

bool RtThreadPool::batch_outstanding() {
    auto& w = *workers_;
    if (w.outstanding_count == 0) return false;
    if (shared_->done.load(std::memory_order_acquire) >= w.outstanding_count) {
        w.outstanding_count = 0;
        return false;
    }
    return true;
}

void RtThreadPool::wait_idle() {
    while (batch_outstanding()) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

size_t RtThreadPool::workers_for_cost(int64_t total_ns, size_t jobs, size_t workers) {
    if (jobs < 2 || workers == 0 || (jobs <= few_jobs && total_ns < inline_below_ns)) return 0;
    // The calling thread takes one share itself.
    const int64_t shares = total_ns / share_unit_ns - 1;
    if (shares <= 0) return 0;
    return std::min({static_cast<size_t>(shares), jobs - 1, workers});
}

int64_t RtThreadPool::slot_cost(uint32_t index) const {
    return index < slots_.size() ? slots_[index]->cost_ns.load(std::memory_order_relaxed) : 0;
}

int64_t RtThreadPool::task_cost(size_t pass, size_t index) const {
    if (pass >= kTimedPasses || index >= kTimedTasks) return 0;
    return shared_->task_cost[pass * kTimedTasks + index].load(std::memory_order_relaxed);
}

RtThreadPool::IdleLooks RtThreadPool::render_idle_looks() const {
    return {shared_->render_idle_looks.load(std::memory_order_relaxed),
            shared_->render_sleeps.load(std::memory_order_relaxed)};
}

int64_t RtThreadPool::cost_of(std::span<const RtJob> jobs) const {
    int64_t total = 0;
    for (const auto& job : jobs)
        total += slot_cost(job.node_index);
    return total;
}

size_t RtThreadPool::workers_for_overhead(size_t wake, int64_t total_ns, int64_t overhead_ns) {
    if (wake <= 1 || overhead_ns <= 0) return wake;
    return std::min(wake, std::max<size_t>(1, static_cast<size_t>(total_ns / (2 * overhead_ns))));
}

size_t RtThreadPool::workers_for_joined(size_t wake, std::span<const uint32_t> joined) {
    if (joined.empty()) return wake;
    const uint32_t most = *std::max_element(joined.begin(), joined.end());
    return most == UINT32_MAX ? wake : std::min<size_t>(wake, size_t{most} + 1);
}

size_t RtThreadPool::workers_for_period(size_t wake, int64_t total_ns, int64_t period_ns) {
    if (period_ns > 0 && total_ns / static_cast<int64_t>(live_busy_threads) > period_ns / 4) return wake;
    const size_t busy = period_ns > 0 && period_ns < short_period_ns ? short_period_busy_threads : live_busy_threads;
    return std::min(wake, busy - 1);
}

size_t RtThreadPool::workers_ahead(size_t wake, int64_t total_ns, int64_t overhead_ns, int64_t lead_ns) {
    const int64_t each = overhead_ns + lead_ns;
    if (wake <= 1 || each <= 0) return std::min(wake, ahead_busy_threads - 1);
    return std::min({wake, ahead_busy_threads - 1, std::max<size_t>(1, static_cast<size_t>(2 * total_ns / each))});
}

size_t RtThreadPool::workers_woken_ahead(size_t wake, size_t ahead, size_t room, int64_t period_ns) {
    if (period_ns < ahead_least_period_ns) return wake;
    return std::max(wake, std::min(ahead, room));
}

bool RtThreadPool::period_needs_sharing(int64_t work_ns, int64_t period_ns, bool shared) {
    if (period_ns <= 0) return true;
    return work_ns >= period_ns / (shared ? inline_from_period_part : share_from_period_part);
}

bool SharingVerdict::share_next() {
    if (pays_) return true;
    if (comparing_) {
        if (inline_streak_ < round_batches) {
            ++inline_streak_;
            return false;
        }
        comparing_ = false;
        inline_streak_ = 0;
        const bool shared_faster = best_shared_span_ < best_inline_span_;
        inline_reference_ = shared_faster ? best_inline_span_ : INT64_MAX;
        reference_age_ = 0;
        best_shared_span_ = best_inline_span_ = INT64_MAX;
        if (!shared_faster) {
            stop_sharing();
            ++inline_streak_;  // the first of a long inline streak
            return false;
        }
        pays_ = true;
        trust_ = trusted_rounds;
        round_length_ = round_batches;
        inline_limit_ = inline_batches;
        return true;
    }
    if (++inline_streak_ < inline_limit_) return false;
    pays_ = true;
    inline_streak_ = 0;
    round_length_ = probe_batches;
    return true;
}

int64_t WakeAhead::published(int64_t now, bool periodic) {
    const size_t n = at_.size();
    const size_t last = (next_ + n - 1) % n;
    // Off the cadence by more than a quarter: a new one (the period changed, or batches were
    // rendered inline between).
    if (!periodic || (count_ >= 2 && std::abs(now - at_[last] - cadence_ns_) > cadence_ns_ / 4)) count_ = 0;
    // A lead beyond the budget is never tried, so it is never corrected either: it falls slowly
    // towards the least until the workers wake ahead again and their arrivals say what it is.
    if (!reported_) lead_ns_ += (least_lead_ns - lead_ns_) / 1024;
    reported_ = false;
    at_[next_] = now;
    next_ = (next_ + 1) % n;
    count_ = std::min(count_ + 1, n);
    if (count_ < 2) {
        cadence_ns_ = 0;
        return 0;
    }
    // Over every batch known: each end's lateness counts once, however many lie between.
    const size_t newest = (next_ + n - 1) % n;
    const size_t oldest = (next_ + n - count_) % n;
    cadence_ns_ = (at_[newest] - at_[oldest]) / static_cast<int64_t>(count_ - 1);
    int64_t due = INT64_MAX;
    for (size_t k = 0; k < std::min(count_, pointing_batches); ++k)
        due = std::min(due, at_[(newest + n - k) % n] + static_cast<int64_t>(k + 1) * cadence_ns_);
    return due;
}

void WakeAhead::arrived(int64_t slack_ns) {
    reported_ = true;
    // Three steps up for a batch that a worker came late for, one down for one they were all
    // early for: the lead settles where a quarter of the batches find one of them late. Waiting
    // for the latest in every batch, the lead rose past what the budget allows in half of them.
    const int64_t needed = lead_ns_ - slack_ns;
    lead_ns_ = std::clamp(lead_ns_ + (needed > lead_ns_ ? 3 * lead_step_ns : -lead_step_ns), least_lead_ns, most_lead_ns);
}

size_t WakeAhead::affordable_workers() const {
    return cadence_ns_ > 0 ? static_cast<size_t>(cadence_ns_ / 8 / lead_ns_) : 0;
}

void SharingVerdict::stop_sharing() {
    pays_ = false;
    inline_reference_ = INT64_MAX;
    best_shared_span_ = INT64_MAX;
    inline_streak_ = 0;
    // The first streak after sharing paid is the shortest; each later one four times longer.
    if (round_length_ == round_batches) inline_limit_ = inline_batches;
    else inline_limit_ = std::min(longest_inline_batches, 4 * inline_limit_);
}

void SharingVerdict::record(int64_t permille) {
    best_ = std::min(best_, permille);
    if (++round_ < round_length_) return;
    const int64_t best = best_;
    best_ = INT64_MAX;
    round_ = 0;
    if (reference_age_ < reference_rounds) ++reference_age_;
    const bool beats_reference =
        inline_reference_ != INT64_MAX && best_shared_span_ < inline_reference_ && reference_age_ < reference_rounds;
    if (best >= 1000) {
        stop_sharing();
    } else if (best >= close_permille && best_shared_span_ != INT64_MAX && trust_ == 0 && !beats_reference) {
        // The spans of this round so far (the last batch's comes in before the inline round's).
        pays_ = false;
        comparing_ = true;
        inline_streak_ = 0;
        best_inline_span_ = INT64_MAX;
    } else {
        if (best >= close_permille && trust_ > 0) --trust_;
        best_shared_span_ = INT64_MAX;
        round_length_ = round_batches;
        inline_limit_ = inline_batches;
    }
}

void SharingVerdict::record_span(bool shared, int64_t ns) {
    if (shared) best_shared_span_ = std::min(best_shared_span_, ns);
    else if (comparing_) best_inline_span_ = std::min(best_inline_span_, ns);
}

size_t RtThreadPool::workers_for(std::span<const RtJob> jobs, int64_t total_ns) const {
    const size_t workers = workers_->threads.size();
    if (options_.always_share) return jobs.size() < 2 ? 0 : workers;
    return workers_for_cost(total_ns, jobs.size(), workers);
}

BatchReport RtThreadPool::run_serial(std::span<const RtJob> jobs, float sample_rate) {
    BatchReport report;
    report.jobs = jobs.size();
    batch_outstanding();
    for (const auto& job : jobs) {
        if (job.node_index >= slots_.size()) {
            ++report.skipped;
            continue;
        }
        Slot& slot = *slots_[job.node_index];
        if (slot.running_gen.load(std::memory_order_acquire) != 0 || !slot.node) {
            ++report.skipped;
            continue;
        }
        nodes::ProcessArgs args{job.buffer, job.events, job.param_changes, job.expressions, job.modulated,
                                sample_rate, job.controllers};
        slot.timed_process(args, job.tempo);
        follow_up(job);
        ++report.completed;
    }
    return report;
}

BatchReport RtThreadPool::run_batch(std::span<const RtJob> jobs, float sample_rate,
                                    std::chrono::nanoseconds bound) {
    // A new buffer: its task passes follow this batch.
    last_pass_tasks_ = pass_tasks_;
    pass_tasks_.fill(0);
    passes_ = 0;
    last_tasks_ns_ = tasks_ns_;
    tasks_ns_ = 0;
    const size_t room = std::min({shared_->jobs.size(), order_.capacity(), max_jobs_per_batch - claim_room});
    if (jobs.size() <= room || room == 0) return run_table(jobs.first(std::min(jobs.size(), max_jobs_per_batch)), sample_rate, bound);
    BatchReport total;
    for (size_t first = 0; first < jobs.size(); first += room) {
        const BatchReport part = run_table(jobs.subspan(first, std::min(room, jobs.size() - first)), sample_rate, bound);
        total.jobs += part.jobs;
        total.workers_woken = std::max(total.workers_woken, part.workers_woken);
        total.completed += part.completed;
        total.skipped += part.skipped;
        total.timed_out = total.timed_out || part.timed_out;
    }
    return total;
}

BatchReport RtThreadPool::run_table(std::span<const RtJob> jobs, float sample_rate, std::chrono::nanoseconds bound) {
    auto& sh = *shared_;
    const int64_t entered = monotonic_ns();
    sh.heads_up_until_ns.store(0, std::memory_order_relaxed);
    // While a late batch still runs its job table is in use: render what is free right here.
    // A worker counts itself before its first job or task of a buffer is reported done, and the
    // last buffer's are all done: its count is complete.
    if (count_joined_) {
        joined_[joined_next_] = sh.joined.load(std::memory_order_relaxed);
        joined_next_ = (joined_next_ + 1) % joined_.size();
        count_joined_ = false;
    }
    const int64_t total_ns = cost_of(jobs);
    size_t wake = batch_outstanding() ? 0 : workers_for(jobs, total_ns);
    // The woken workers share the buffer's task passes too: their work counts in what pays for them.
    if (!options_.always_share)
        wake = workers_for_overhead(wake, total_ns + last_tasks_ns_, sh.overhead_ns.load(std::memory_order_relaxed));
    // An export's workers block between batches and cost nothing waiting: only a live batch's
    // woken workers spin for work they may not find. An export keeps its own limit on busy
    // threads, set when its workers are made.
    if (options_.realtime && !options_.always_share) {
        wake = workers_for_joined(wake, joined_);
        wake = workers_for_period(wake, total_ns, sh.period_ns.load(std::memory_order_relaxed));
    }
    // What the batch's cost is worth if its workers wake ahead of it (decided once it is
    // published, when its due time is known).
    size_t ahead_wake = wake;
    if (options_.realtime && options_.wake_ahead && !options_.always_share && wake > 0)
        ahead_wake = std::max(wake, workers_for_joined(workers_ahead(workers_for(jobs, total_ns), total_ns + last_tasks_ns_,
                                                                     sh.overhead_ns.load(std::memory_order_relaxed),
                                                                     wake_ahead_.lead_ns()),
                                                       joined_));
    // A buffer that inline fits well within its period needs no worker.
    const int64_t entry_interval = entered - last_entry_ns_;
    last_entry_ns_ = entered;
    if (options_.realtime && !options_.always_share && wake > 0 && entry_interval > 0 &&
        entry_interval < longest_period_ns) {
        period_shares_ = period_needs_sharing(total_ns + last_tasks_ns_, entry_interval, period_shares_);
        if (!period_shares_) wake = 0;
    }
    const bool asked = wake > 0 && !options_.always_share;
    if (asked && !verdict_.share_next()) wake = 0;
    span_start_ns_ = asked ? entered : 0;
    span_shared_ = wake > 0;
    // A shared batch's buffer also paid for announcing it to the workers.
    span_start_ns_ -= asked && span_shared_ ? announce_ns_ : 0;
    announce_ns_ = 0;
    if (wake == 0) {
        heads_up_at_ = 0;
        sh.expected_workers.store(0, std::memory_order_relaxed);
        sh.due_ns.store(0, std::memory_order_relaxed);
        return run_serial(jobs, sample_rate);
    }
    const int64_t started = monotonic_ns();

    BatchReport report;
    report.jobs = jobs.size();
    report.workers_woken = wake;
    // run_batch keeps each part within the table.
    const size_t n = std::min(jobs.size(), sh.jobs.size());
    // The costliest first, so that the last job to finish is a short one.
    order_.resize(n);
    order_cost_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        order_[i] = static_cast<uint32_t>(i);
        order_cost_[i] = slot_cost(jobs[i].node_index);
    }
    // std::sort, unlike std::stable_sort, never asks for a buffer; the index keeps ties in order.
    std::sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
        const int64_t ca = order_cost_[a], cb = order_cost_[b];
        return ca != cb ? ca > cb : a < b;
    });

    uint64_t gen = ++workers_->generation;
    if ((gen & 0xFFFFFFFFu) == 0) gen = ++workers_->generation;
    size_t published = 0;
    size_t runnable = 0;
    for (size_t k = 0; k < n; ++k) {
        const RtJob& job = jobs[order_[k]];
        JobRecord& record = sh.jobs[published];
        Slot* slot = nullptr;
        if (job.node_index < slots_.size() && slots_[job.node_index]->node &&
            slots_[job.node_index]->running_gen.load(std::memory_order_relaxed) != gen) {
            slot = slots_[job.node_index].get();
            record.source = job;
            record.source.transport = core::current_transport();
            slot->running_gen.store(gen, std::memory_order_relaxed);
            ++runnable;
        } else {
            ++report.skipped;
        }
        record.slot = slot;
        record.done.store(0, std::memory_order_relaxed);
        record.staged.store(0, std::memory_order_relaxed);
        ++published;
    }
    sh.sample_rate.store(sample_rate, std::memory_order_relaxed);
    sh.done.store(0, std::memory_order_relaxed);
    sh.joined.store(0, std::memory_order_relaxed);

    // The cadence, from the distance between the last two batches.
    const int64_t now = monotonic_ns();
    const int64_t interval = now - last_batch_ns_;
    last_batch_ns_ = now;
    const bool periodic = interval > 0 && interval < longest_period_ns;
    steady_shared_ = periodic ? steady_shared_ + 1 : 0;
    sh.period_ns.store(periodic ? interval : 0, std::memory_order_relaxed);
    // How the workers that woke ahead arrived for the last batch teaches the lead; this batch's
    // workers wake ahead of the next one where the budget allows, and then as many of the workers
    // it is worth woken ahead as the budget has room for.
    if (const int64_t slack = sh.slack_ns.exchange(INT64_MAX, std::memory_order_relaxed); slack != INT64_MAX)
        wake_ahead_.arrived(slack);
    const int64_t due = wake_ahead_.published(now, periodic);
    bool ahead = false;
    if (options_.realtime && options_.wake_ahead && due != 0) {
        const size_t room = wake_ahead_.affordable_workers();
        if (wake <= room) {
            wake = workers_woken_ahead(wake, ahead_wake, room, interval);
            report.workers_woken = wake;
            ahead = true;
        }
    }
    sh.lead_ns.store(wake_ahead_.lead_ns(), std::memory_order_relaxed);
    sh.due_ns.store(ahead ? due : 0, std::memory_order_relaxed);
    sh.published_ns.store(now, std::memory_order_relaxed);
    sh.expected_workers.store(wake, std::memory_order_relaxed);
    sh.held_lookers.store(std::min<size_t>(wake, last_pass_tasks_[0] > 0 ? last_pass_tasks_[0] - 1 : 0),
                          std::memory_order_relaxed);

    // How long after its buffer's start this batch came.
    if (heads_up_at_ != 0) {
        leads_[lead_next_] = monotonic_ns() - heads_up_at_;
        lead_next_ = (lead_next_ + 1) % leads_.size();
        heads_up_at_ = 0;
    }
    if (!options_.realtime) sh.batch_jobs.store(published, std::memory_order_relaxed);
    sh.claim.store(claim_word(gen & 0xFFFFFFFFu, published, 0), std::memory_order_release);
    // Only a sleeping worker costs a system call; one the buffer's start woke costs none.
    // Those wake the rest.
    for (size_t i = 0; i < wake && i < kDirectWakes; ++i) sh.parkers[i]->unpark();

    if (options_.caller_takes_jobs) {
        Claimer me;
        while (sh.try_run_one(me)) {
        }
    }

    const auto deadline = std::chrono::steady_clock::now() + bound;
    if (options_.realtime) {
        // The audio thread spins for the stragglers: their jobs are short beside the period, and
        // waking from a sleep would cost it more than they take.
        while (sh.done.load(std::memory_order_acquire) < published) {
            PLIX_PAUSE();
            if ((++report.caller_looks & 63) == 0 && std::chrono::steady_clock::now() >= deadline) {
                report.timed_out = true;
                break;
            }
        }
    } else {
        // A render's thread sleeps: a straggler may wait for a processor that this thread would
        // otherwise keep busy looking.
        report.timed_out = !sh.await_done(published, deadline, report.caller_looks);
    }

    size_t claimed = published;
    if (report.timed_out) {
        // Close the batch, so that no job is claimed from here on.
        uint64_t w = sh.claim.load(std::memory_order_acquire);
        while (!sh.claim.compare_exchange_weak(w, (w & ~uint64_t{0xFFFF}) | word_count(w), std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
        }
        claimed = std::min<size_t>(word_index(w), published);
        // A claimed job reads this thread's buffers only while it copies them in and writes them
        // only while it copies its result back: short waits that run no instrument code.
        for (size_t k = 0; k < claimed; ++k) {
            JobRecord& record = sh.jobs[k];
            while (record.staged.load(std::memory_order_acquire) == 0) PLIX_PAUSE();
            uint8_t state = kStaged;
            if (!record.staged.compare_exchange_strong(state, kAbandoned, std::memory_order_acq_rel) &&
                state == kWritingBack)
                while (record.done.load(std::memory_order_acquire) == 0) PLIX_PAUSE();
        }
        // A job nobody claimed never ran: its instrument is free again at once.
        for (size_t k = claimed; k < published; ++k)
            if (sh.jobs[k].slot) sh.jobs[k].slot->running_gen.store(0, std::memory_order_release);
        for (size_t k = 0; k < published; ++k) {
            const JobRecord& record = sh.jobs[k];
            if (!record.slot) continue;
            if (record.done.load(std::memory_order_acquire) == 0 ||
                record.staged.load(std::memory_order_acquire) != kWritingBack) {
                ++report.skipped;
                continue;
            }
            ++report.completed;
        }
    } else {
        // Every job reported done and none was given up on: each result was written back, and
        // the records, each in the cache of the thread that ran it, need not be read.
        report.completed = runnable;
    }
    if (report.timed_out) workers_->outstanding_count = claimed;
    // The count is read when the next batch comes, once the buffer's tasks are done too; a
    // batch cut short says nothing of how many could have joined.
    count_joined_ = !report.timed_out;
    // The first shared batches after a pause (the engine starting, an inline streak) find the
    // workers asleep, not waiting for the batch: they tell how long a start takes, not whether
    // sharing pays, so no round counts them.
    if (steady_shared_ >= 2) verdict_.record(1000 * (monotonic_ns() - started) / std::max<int64_t>(1, total_ns));
    return report;
}

size_t RtThreadPool::workers_sharing() const { return shared_->expected_workers.load(std::memory_order_relaxed); }

void RtThreadPool::hold_workers(std::chrono::nanoseconds span) {
    shared_->hold_until_ns.store(monotonic_ns() + span.count(), std::memory_order_relaxed);
}

void RtThreadPool::heads_up() {
    // Workers that block between batches are woken by the batch itself.
    if (!options_.realtime) return;
    auto& sh = *shared_;
    const size_t expected = sh.expected_workers.load(std::memory_order_relaxed);
    if (expected == 0) return;
    const int64_t now = monotonic_ns();
    // They wake ahead of the batch on their own timers.
    if (sh.due_ns.load(std::memory_order_relaxed) != 0) {
        heads_up_at_ = now;
        return;
    }
    // At most a quarter of the period: a buffer whose batch is rendered inline after all, or
    // comes late, lets the workers sleep again soon.
    const int64_t period = sh.period_ns.load(std::memory_order_relaxed);
    sh.heads_up_until_ns.store(now + (period > 0 ? period / 4 : unknown_period_announce_ns), std::memory_order_relaxed);
    // How long the last start's tree took to wake the rest, once all of them are up: a sudden rise
    // counts at once, a fall slowly, as arriving late costs more than looking a little longer.
    const int64_t woken = sh.rest_woken_ns.exchange(0, std::memory_order_relaxed);
    const int64_t arrived = sh.arrived_ns.exchange(0, std::memory_order_relaxed);
    if (woken != 0 && arrived > woken) {
        const int64_t spread = arrived - woken;
        spread_ns_ = spread > spread_ns_ ? spread : smoothed(spread_ns_, spread);
    }
    // The soonest that recent batches came after their buffer's start, less that spread; none
    // measured yet: at once.
    const int64_t soonest = *std::min_element(leads_.begin(), leads_.end());
    sh.rest_at_ns.store(now + std::max<int64_t>(0, soonest - spread_ns_), std::memory_order_relaxed);
    heads_up_at_ = now;
    sh.heads_up.fetch_add(1, std::memory_order_release);
    sh.parkers[0]->unpark();
    announce_ns_ = monotonic_ns() - now;
}
void RtThreadPool::release_workers() {
    shared_->hold_until_ns.store(0, std::memory_order_relaxed);
    if (span_start_ns_ == 0) return;
    verdict_.record_span(span_shared_, monotonic_ns() - span_start_ns_);
    span_start_ns_ = 0;
}

void RtThreadPool::run(std::size_t count, Task task, void* context) {
    auto& sh = *shared_;
    const size_t pass = passes_++;
    if (pass < pass_tasks_.size()) pass_tasks_[pass] = static_cast<uint32_t>(std::min<size_t>(count, UINT32_MAX));
    const bool timed = pass < kTimedPasses && count <= kTimedTasks;
    const size_t wake = std::min(workers_sharing(), count > 0 ? count - 1 : 0);
    // No claim of the last pass is running (the caller waited for them all): the task may change.
    sh.task = task;
    sh.task_context = context;
    sh.task_transport = core::current_transport();
    const size_t cost_base = pass * kTimedTasks;
    if (wake == 0 || count > 0xFFFF - claim_room) {
        for (std::size_t i = 0; i < count; ++i) sh.run_task(timed ? pass : kUntimedPass, i);
        if (timed)
            for (std::size_t i = 0; i < count; ++i)
                tasks_ns_ += sh.task_cost[cost_base + i].load(std::memory_order_relaxed);
        return;
    }
    if (timed) {
        // The costliest first, so that the last task to finish is a short one.
        auto& order = sh.task_order;
        order.resize(count);
        for (size_t i = 0; i < count; ++i) {
            order[i] = static_cast<uint32_t>(i);
            tasks_ns_ += sh.task_cost[cost_base + i].load(std::memory_order_relaxed);
        }
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            const int64_t ca = sh.task_cost[cost_base + a].load(std::memory_order_relaxed);
            const int64_t cb = sh.task_cost[cost_base + b].load(std::memory_order_relaxed);
            return ca != cb ? ca > cb : a < b;
        });
    }
    sh.task_pass = timed ? pass : kUntimedPass;
    sh.task_wake.store(wake, std::memory_order_relaxed);
    // The workers the next pass could use in the last buffer keep looking once this one is done.
    const size_t next = pass + 1 < last_pass_tasks_.size() ? last_pass_tasks_[pass + 1] : 0;
    sh.held_lookers.store(std::min<size_t>(workers_sharing(), next > 0 ? next - 1 : 0), std::memory_order_relaxed);
    sh.task_done.store(0, std::memory_order_relaxed);
    const uint64_t gen = ++workers_->task_generation & 0xFFFFFFFFu;
    sh.task_claim.store(claim_word(gen, count, 0), std::memory_order_release);
    for (size_t i = 0; i < wake && i < kDirectWakes; ++i) sh.parkers[i]->unpark();
    Claimer me;
    while (sh.try_run_task(me)) {
    }
    // A task a worker has claimed is short and never waits: it is seen through.
    while (sh.task_done.load(std::memory_order_acquire) < count) PLIX_PAUSE();
}

}  // namespace plix::pool
