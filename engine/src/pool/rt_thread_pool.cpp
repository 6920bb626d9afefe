#include "pool/rt_thread_pool.hpp"

#include "rt/denormals.hpp"
#include "rt/parker.hpp"
#include "rt/thread.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PLIX_PAUSE() _mm_pause()
#else
#define PLIX_PAUSE() std::this_thread::yield()
#endif

namespace plix::pool {

namespace {
constexpr int idle_iterations_before_park = 3000;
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
}  // namespace

struct RtThreadPool::Slot {
    nodes::InstrumentNodePtr node;
    // Working copies of the job's buffers: a worker only ever touches these and the node.
    std::vector<float> audio;
    std::vector<core::BlockEvent> events;
    std::vector<core::ParamChange> params;
    std::vector<core::NoteExpressionEvent> expressions;
    std::vector<core::ModulatedParam> modulated;
    // Generation of the last batch whose job for this slot has not reported done (0 = none).
    std::atomic<uint64_t> running_gen{0};

    Slot() {
        audio.reserve(staged_audio_values);
        events.reserve(staged_events);
        params.reserve(staged_params);
        expressions.reserve(staged_small);
        modulated.reserve(staged_small);
    }
    void run(float sample_rate) {
        if (!node) return;
        nodes::ProcessArgs args{std::span<float>(audio), events, params, expressions, modulated, sample_rate};
        node->process(args);
    }
};

struct RtThreadPool::Shared {
    std::atomic<uint64_t> claim{0};
    std::atomic<uint64_t> done{0};
    std::vector<Slot*> jobs;                       // the job table: one slot per job
    std::vector<std::atomic<uint8_t>> job_done;    // per job: reported done
    std::atomic<float> sample_rate{48000.0f};
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<rt::Parker>> parkers;

    explicit Shared(size_t capacity) : jobs(capacity, nullptr), job_done(capacity) {}

    // Claims and runs one job; false when no job is left in the current batch.
    bool try_run_one() {
        uint64_t w = claim.load(std::memory_order_acquire);
        for (;;) {
            if (word_index(w) >= word_count(w)) return false;
            if (claim.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel, std::memory_order_acquire))
                break;
        }
        size_t i = word_index(w);
        Slot* slot = jobs[i];
        if (slot) slot->run(sample_rate.load(std::memory_order_relaxed));
        if (slot) slot->running_gen.store(0, std::memory_order_release);
        job_done[i].store(1, std::memory_order_release);
        done.fetch_add(1, std::memory_order_acq_rel);
        return true;
    }
};

struct RtThreadPool::Workers {
    std::vector<rt::NamedThread> threads;
    uint64_t generation = 0;
    uint64_t outstanding_count = 0;  // job count of a late batch, 0 when none
};

unsigned RtThreadPool::worker_count_for(unsigned processors) {
    if (processors == 0) return 3;
    if (processors == 1) return 1;
    return processors - 1;
}

RtThreadPool::RtThreadPool(rt::GarbageSender gc, std::optional<unsigned> workers)
    : workers_(std::make_unique<Workers>()), shared_(std::make_shared<Shared>(job_table_capacity)),
      gc_(std::move(gc)) {
    job_scratch_.reserve(64);
    unsigned count = workers ? *workers : worker_count_for(rt::available_processors());
    for (unsigned i = 0; i < count; ++i) shared_->parkers.push_back(std::make_unique<rt::Parker>());
    for (unsigned i = 0; i < count; ++i) {
        auto shared = shared_;
        auto t = rt::NamedThread::spawn(fmt::format("plix-rt-worker-{}", i), 0,
                                        [shared, i] { worker_main(shared, i); });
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
    slot_lists_first_.clear();
    slot_lists_second_.clear();
    shared_->stop.store(true, std::memory_order_release);
    for (auto& p : shared_->parkers) p->unpark();
    for (auto& t : workers_->threads) t.join();
}

size_t RtThreadPool::worker_count() const { return workers_->threads.size(); }

void RtThreadPool::worker_main(std::shared_ptr<Shared> shared, size_t index) {
    if (int err = rt::set_realtime_priority(worker_priority); err != 0) {
        std::fprintf(stderr,
                     "[RtThreadPool] Warning: Failed to set SCHED_FIFO priority for worker thread: %d\n",
                     err);
    }
    rt::enable_flush_denormals();
    rt::Parker& parker = *shared->parkers[index];
    int idle = 0;
    while (!shared->stop.load(std::memory_order_acquire)) {
        if (shared->try_run_one()) {
            idle = 0;
            continue;
        }
        PLIX_PAUSE();
        if (++idle >= idle_iterations_before_park) {
            parker.park();
            idle = 0;
        }
    }
}

uint32_t RtThreadPool::add_node(nodes::InstrumentNodePtr node) {
    if (slots_.size() >= 0xFFFFFFFFu) {
        std::fprintf(stderr, "instrument table is full\n");
        std::abort();
    }
    auto slot = std::make_unique<Slot>();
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
        // The late worker owns this slot until it reports done: hand it over whole.
        auto replacement = std::make_unique<Slot>();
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
    for (uint32_t i = 0; i < slots_.size(); ++i) retire_node(i);
    slots_.clear();
    slot_lists_first_.clear();
}

void RtThreadPool::reap() {
    for (size_t i = 0; i < held_back_.size();) {
        if (held_back_[i]->running_gen.load(std::memory_order_acquire) == 0) {
            rt::retire(gc_, std::move(held_back_[i]->node));
            // The empty slot record is small; it leaves with the collector as well.
            rt::retire(gc_, std::move(held_back_[i]));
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

void RtThreadPool::stage(Slot& slot, const RtJob& job) {
    slot.audio.assign(job.buffer.begin(), job.buffer.end());
    slot.events.assign(job.events.begin(), job.events.end());
    slot.params.assign(job.param_changes.begin(), job.param_changes.end());
    slot.expressions.assign(job.expressions.begin(), job.expressions.end());
    slot.modulated.assign(job.modulated.begin(), job.modulated.end());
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
                                sample_rate};
        slot.node->process(args);
        ++report.completed;
    }
    return report;
}

BatchReport RtThreadPool::run_batch(std::span<const RtJob> jobs, float sample_rate,
                                    std::chrono::nanoseconds bound) {
    // While a late batch still runs its job table is in use: render what is free right here.
    if (batch_outstanding() || workers_->threads.empty()) return run_serial(jobs, sample_rate);

    BatchReport report;
    report.jobs = jobs.size();
    auto& sh = *shared_;
    size_t n = jobs.size() < max_jobs_per_batch ? jobs.size() : max_jobs_per_batch;
    if (n > sh.jobs.size()) {
        sh.jobs.resize(n, nullptr);
        std::vector<std::atomic<uint8_t>> grown(n);
        sh.job_done.swap(grown);
    }
    uint64_t gen = ++workers_->generation;
    if ((gen & 0xFFFFFFFFu) == 0) gen = ++workers_->generation;
    size_t published = 0;
    for (size_t i = 0; i < n; ++i) {
        const RtJob& job = jobs[i];
        Slot* slot = nullptr;
        if (job.node_index < slots_.size() && slots_[job.node_index]->node &&
            slots_[job.node_index]->running_gen.load(std::memory_order_relaxed) != gen) {
            slot = slots_[job.node_index].get();
            stage(*slot, job);
            slot->running_gen.store(gen, std::memory_order_relaxed);
        } else {
            ++report.skipped;
        }
        sh.jobs[published] = slot;
        sh.job_done[published].store(0, std::memory_order_relaxed);
        ++published;
    }
    sh.sample_rate.store(sample_rate, std::memory_order_relaxed);
    sh.done.store(0, std::memory_order_relaxed);
    sh.claim.store(claim_word(gen & 0xFFFFFFFFu, published, 0), std::memory_order_release);
    for (auto& p : sh.parkers) p->unpark();

    while (sh.try_run_one()) {
    }

    const auto deadline = std::chrono::steady_clock::now() + bound;
    unsigned spins = 0;
    while (sh.done.load(std::memory_order_acquire) < published) {
        PLIX_PAUSE();
        if ((++spins & 63) == 0 && std::chrono::steady_clock::now() >= deadline) {
            report.timed_out = true;
            break;
        }
    }

    for (size_t i = 0; i < published; ++i) {
        Slot* slot = sh.jobs[i];
        if (!slot) continue;
        if (sh.job_done[i].load(std::memory_order_acquire) == 0) {
            ++report.skipped;
            continue;
        }
        const RtJob& job = jobs[i];
        std::memcpy(job.buffer.data(), slot->audio.data(),
                    sizeof(float) * (job.buffer.size() < slot->audio.size() ? job.buffer.size() : slot->audio.size()));
        ++report.completed;
    }
    if (report.timed_out) workers_->outstanding_count = published;
    return report;
}

}  // namespace plix::pool
