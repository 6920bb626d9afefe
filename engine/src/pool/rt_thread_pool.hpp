#pragma once
// The engine's instrument table and the real-time workers that render the instruments of one
// buffer in parallel. The audio thread publishes a batch, works on it too and waits for it with a
// bound in time. Sharing only pays when the work outweighs waking a thread, so a batch is rendered
// inline when its measured cost is small, and only as many workers are woken as the cost can
// keep busy, each worth what waking it costs; the costliest instruments are handed out first.
// Between buffers the workers sleep until a buffer's start wakes them, so an engine that plays
// nothing or renders inline keeps them asleep. Where the period can afford it, the workers a
// batch woke instead sleep on a timer that ends just before the next batch is due, so that they
// are running when it comes: waking a sleeping thread from the audio thread takes longer than
// the buffer's first stages on a virtual machine or a processor in a deep sleep state. Workers
// that are there when the batch comes are worth more, so such a batch may wake more of them.
// Whoever claims a job copies its inputs into the slot's working copy, so the copies of a batch
// are made in parallel. When the bound runs out the batch is closed: a job nobody claimed is
// dropped, and one still running keeps its instrument and its working copy out of the audio
// thread's reach until the worker reports it done: the late result is dropped, the slot is
// skipped in later buffers meanwhile, and an instrument removed meanwhile is held back and
// retired once its worker has finished.
// The audio thread wakes at most four sleeping workers itself; each worker that finds a batch
// wakes two more, so the cost of the wake-up calls is spread over the workers. The same workers
// also run plain tasks of the mix stages (`run`), which the caller waits for in full. A buffer's
// passes of tasks keep their shape from one buffer to the next (the tracks' insert chains, then
// the returns'), so each task's time is measured in its pass and the costliest are handed out
// first; between passes only as many workers keep looking as the next pass had tasks for in the
// last buffer, and the work of the passes counts in what a batch's woken workers must be worth.

#include "engine_base/block_events.hpp"
#include "engine_base/parallel_for.hpp"
#include "nodes/instrument_node.hpp"
#include "rt/garbage.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace plix::pool {

// The five buffer arguments of one instrument process call, and the instrument's slot.
struct RtJob {
    std::span<float> buffer;
    std::span<const core::BlockEvent> events;
    std::span<const core::ParamChange> param_changes;
    std::span<const core::NoteExpressionEvent> expressions;
    std::span<const core::ModulatedParam> modulated;
    uint32_t node_index = 0;
    std::span<const core::CcEvent> controllers;
    // The block's tempo, handed to the instrument by whichever thread runs it, just before it
    // runs (0: none). Set there rather than by the audio thread beforehand, which would touch
    // every instrument once more, each a cache miss before the batch can start, and would reach
    // one that a late worker still runs.
    float tempo = 0.0f;
    // The transport of the engine whose batch the job is in, which the thread that runs it names
    // while it does (stamped when the batch is published; null: the process-wide one).
    core::TransportSnapshot* transport = nullptr;
    // Work on the job's result by the thread that ran the job, once the result is in `buffer` and
    // while it is still in that thread's cache (none while `run` is null). Never run for a job
    // whose result the caller gave up on: its buffer is no longer the job's to read.
    struct FollowUp {
        void (*run)(void* context, std::span<const float> result, uint32_t tag) = nullptr;
        void* context = nullptr;
        uint32_t tag = 0;
    };
    FollowUp follow_up;
};

// Runs a job's follow-up on its result, if it has one.
inline void follow_up(const RtJob& job) {
    if (job.follow_up.run) job.follow_up.run(job.follow_up.context, job.buffer, job.follow_up.tag);
}

// Hands a job's tempo to its instrument, unless the job has none.
inline void hand_block_tempo(nodes::InstrumentNode& node, float tempo) {
    if (tempo > 0.0f) node.set_block_tempo(tempo);
}

struct BatchReport {
    size_t jobs = 0;
    size_t workers_woken = 0;  // 0 when the batch was rendered inline
    size_t completed = 0;  // results written back
    size_t skipped = 0;    // jobs whose instrument was still busy from a late batch, or missing
    bool timed_out = false;
    // How often the calling thread looked whether the other threads' jobs were done, once its
    // own were (a live caller spins, an export's sleeps between looks).
    size_t caller_looks = 0;
};

struct PoolOptions {
    std::optional<unsigned> workers;  // overrides the count (tests)
    // Share every batch of two or more jobs with every worker, whatever it costs (tests of the
    // shared path).
    bool always_share = false;
    // False: the calling thread only waits and every job runs on a worker, so a test knows which
    // thread ran what.
    bool caller_takes_jobs = true;
    // False for a render that no device clock waits on (an export): the workers keep normal
    // priority, are woken by each batch alone (no buffer start announces it) and block as soon
    // as they find no job left, and the calling thread sleeps while it waits for their jobs, so
    // that they never starve the render thread or the rest of the desktop.
    bool realtime = true;
    // False: live workers never wake ahead of a due batch on a timer, only by a buffer's start
    // (tests of the start's wake-ups).
    bool wake_ahead = true;
    // True for a pool whose batches only ever run in place on the calling thread: it starts no
    // workers (whatever `workers` says), and neither its instrument slots nor its job table hold
    // the working copies a shared batch stages its jobs into. For an engine whose instruments
    // only stand in, as the export's engine that works out the blocks ahead of the mix.
    bool serial = false;
};

// When the next live batch is due and how long before it the workers a batch woke should wake on
// a timer, so that the latest of them is there when it comes. A device delivers its buffers at a
// steady cadence, but each batch comes a little late by its own wake-up and the buffer's first
// stages: the due time is the earliest the last few batches point to at the measured cadence,
// which a late one does not push back. The lead covers the workers' own lateness in waking,
// learnt from how early (or late) the latest of them arrived for each batch.
// Every worker woken ahead looks for the batch for about the lead: the workers wake ahead only
// while that costs them together at most an eighth of the period; beyond it they wait for the
// buffer's start to wake them. A batch that may wake more workers than that wakes as many as it
// allows.
class WakeAhead {
public:
    static constexpr int64_t initial_lead_ns = 50000;
    static constexpr int64_t least_lead_ns = 5000;
    static constexpr int64_t most_lead_ns = 500000;
    static constexpr int64_t lead_step_ns = 1000;
    // Batches whose distance measures the cadence, and those whose time points to the next one.
    static constexpr size_t cadence_batches = 16;
    static constexpr size_t pointing_batches = 4;
    // A batch published at `now`, at the cadence of the one before or not. Returns when the next
    // is due (0: not at a cadence).
    int64_t published(int64_t now, bool periodic);
    // How early the latest worker that woke ahead arrived for the last batch (negative: late).
    void arrived(int64_t slack_ns);
    int64_t lead_ns() const { return lead_ns_; }
    // How many workers woken ahead cost within the budget at this cadence (0: not at one).
    size_t affordable_workers() const;
    bool affordable(size_t workers) const { return workers <= affordable_workers(); }

private:
    std::array<int64_t, cadence_batches> at_{};
    size_t count_ = 0;  // batches at the cadence in a row, at most `cadence_batches`
    size_t next_ = 0;
    int64_t cadence_ns_ = 0;
    int64_t lead_ns_ = initial_lead_ns;
    bool reported_ = false;  // an arrival was reported since the last batch
};

// Whether sharing batches pays on this machine, judged by how long shared batches take against
// their inline cost. A machine's hiccups only ever make a batch slower, so the best of a round of
// shared batches is what sharing can do (the first of a round, whose workers were asleep, rarely
// is the best): when even that is slower than inline, batches are rendered inline, and after a
// while a short round is shared to notice when sharing pays again. Each short round that finds
// it still does not pay waits four times as long for the next, so that the few slow buffers a
// round costs stay far below one in a hundred.
// A batch's time does not tell everything: what the workers rendered reaches the rest of the mix
// from their caches, which costs the mix time after the batch. So a round that gains less than
// half is compared, from each batch's start to the end of its buffer's mix, with a round of
// inline batches, and the faster of the two stays; sharing that won is trusted for a while
// before it is compared again, and while its mix keeps ending sooner than that inline round's
// did, for longer still.
class SharingVerdict {
public:
    static constexpr uint32_t round_batches = 8;
    static constexpr uint32_t inline_batches = 64;
    static constexpr uint32_t longest_inline_batches = 4096;
    // The round that looks again after an inline streak.
    static constexpr uint32_t probe_batches = 3;
    // A round whose best batch took at least this share of the inline cost (in thousandths) is
    // compared with an inline round.
    static constexpr int64_t close_permille = 500;
    // Shared rounds taken on trust after sharing won a comparison.
    static constexpr uint32_t trusted_rounds = 8;
    // After that, a close round whose mix still ends sooner than the inline round that lost did
    // is taken without a new inline round (each costs a buffer at the inline time), for up to
    // this many rounds after that comparison.
    static constexpr uint32_t reference_rounds = 128;
    // Whether the next batch worth sharing is shared.
    bool share_next();
    // A shared batch's time against its inline cost, in thousandths.
    void record(int64_t permille);
    // The time from the start of a batch that asked `share_next` to the end of its buffer's mix.
    void record_span(bool shared, int64_t ns);

private:
    bool pays_ = true;
    bool comparing_ = false;  // an inline round measures what the last shared round is compared with
    int64_t best_ = INT64_MAX;
    int64_t best_shared_span_ = INT64_MAX;
    int64_t best_inline_span_ = INT64_MAX;
    uint32_t round_ = 0;
    uint32_t round_length_ = round_batches;
    uint32_t inline_streak_ = 0;
    uint32_t inline_limit_ = inline_batches;  // the length of the next inline streak
    uint32_t trust_ = 0;
    int64_t inline_reference_ = INT64_MAX;  // the best inline span of the last comparison sharing won
    uint32_t reference_age_ = 0;            // rounds since then
    // Sharing does not pay: inline for the next streak, and longer after the next failure.
    void stop_sharing();
};

class RtThreadPool final : public core::ParallelFor {
    struct Slot;
    struct JobRecord;
    struct Claimer;

public:
    // A slot record made off the audio thread, for `add_node` to take instead of making one there.
    class SpareSlot {
    public:
        SpareSlot();
        ~SpareSlot();
        SpareSlot(SpareSlot&&) noexcept;
        SpareSlot& operator=(SpareSlot&&) noexcept;
        explicit operator bool() const { return slot_ != nullptr; }

    private:
        friend class RtThreadPool;
        std::unique_ptr<Slot> slot_;
    };
    // `copies`: with room for a shared batch's working copies (false for a serial pool's slots).
    static SpareSlot make_spare_slot(bool copies = true);
    static constexpr size_t job_table_capacity = 4096;
    static constexpr size_t max_jobs_per_batch = 65535;
    static constexpr int worker_priority = 70;
    // Each worker woken must have about this much work to do. A live worker's buffer costs it
    // 10 to 15 us beyond its jobs (waking, looking, sleeping again), and its jobs run slower than
    // inline: at 20 us the pool's processor time at 64 tracks and 64 frames read 1.31 to 1.51
    // times inline, at 30 us 1.24 to 1.28 with buffers as short. Light batches share less: 32
    // tracks at 64 frames wake one worker instead of three (buffers a fifth longer, still under a
    // tenth of the period).
    static constexpr int64_t share_unit_ns = 30000;
    // A batch of at most `few_jobs` jobs whose measured cost is below `inline_below_ns` is
    // rendered inline: a few light tracks shared came out no faster than inline and slower at
    // the 99th percentile, as each job is a large share of the batch and one that a worker takes
    // up late holds the whole batch up. Many small jobs of the same cost in all share well, as
    // the calling thread takes those a late worker would have.
    static constexpr size_t few_jobs = 8;
    static constexpr int64_t inline_below_ns = 150000;
    // The task passes of a buffer whose tasks are timed, each up to `timed_tasks` tasks (a
    // track's insert chain each, a return's each).
    static constexpr size_t timed_passes = 4;
    static constexpr size_t timed_tasks = 512;

    // Worker count: processors - 1, exactly 1 with one processor, 3 when the count is unknown.
    static unsigned worker_count_for(unsigned processors);
    // Workers for a render of `parallel_jobs` instruments at most side by side: no more than can
    // run at once, and no more than the processors besides the render thread.
    static unsigned render_worker_count(size_t parallel_jobs, unsigned processors);
    // Workers worth waking for `jobs` jobs that together cost `total_ns` (0: render inline).
    static size_t workers_for_cost(int64_t total_ns, size_t jobs, size_t workers);
    // Each worker woken costs `overhead_ns` of processor time beyond its jobs (waking, looking
    // for the batch, going back to sleep): a batch wakes no more of the `wake` workers than half
    // its cost pays for, so that the pool's processor time stays within half as much again as
    // rendering inline, however many jobs it has; at least one.
    static size_t workers_for_overhead(size_t wake, int64_t total_ns, int64_t overhead_ns);
    // A worker woken for a batch that finds every job taken already costs its waking and its
    // search for nothing; with many small jobs the last few woken often do. A live batch wakes
    // at most one more than the most workers that took a job (or a task of the buffer's passes)
    // in any of the `joined` recent shared batches, so that the count grows back by one a batch
    // while every woken one joins.
    static constexpr size_t joined_batches = 4;
    static size_t workers_for_joined(size_t wake, std::span<const uint32_t> joined);
    // A live batch keeps at most `live_busy_threads` threads busy, the calling thread among them,
    // unless that many would take more than a quarter of the period (`period_ns`, 0 when not yet
    // known) over its jobs. Beyond eight busy threads every job ran a fifth to a quarter slower
    // on the machine measured (12.5 against 10.1 us a job at 32 tracks and 256 frames, 3.3
    // against 2.8 at 128 tracks and 64 frames), and for a quarter more processor time the batches
    // came out no shorter at 32 tracks and 256 frames (68 us either way) and 10 us shorter at 128
    // tracks and 64 frames, a period of 1,333 us. A batch heavy enough to need more threads still
    // gets them. At a period shorter than `short_period_ns` the limit is two threads fewer:
    // batches come so often there that the last threads' wake-ups and slower jobs cost more than
    // they save (128 tracks at 64 frames took 1.39 to 1.59 times serial processor time with eight
    // threads, 1.36 to 1.45 with seven; its 99th percentile read 0.19 to 0.27 of the period with
    // eight and 0.24 to 0.47 with seven, below serial's either way). On a machine whose woken
    // processors run their first jobs at half speed, seven still took 1.45 to 1.55 times serial
    // there, six 1.37 to 1.45, with batches as short and the same 99th percentile (0.24 of the
    // period, serial's 0.5). At 128 frames seven threads, with a
    // third of a batch's cost for the overhead, raised the real song's 99th percentile from about
    // 0.43 to 0.5 of serial's: it keeps eight.
    static constexpr size_t live_busy_threads = 8;
    static constexpr size_t short_period_busy_threads = live_busy_threads - 2;
    static constexpr int64_t short_period_ns = 2000000;
    static size_t workers_for_period(size_t wake, int64_t total_ns, int64_t period_ns);
    // Workers that wake ahead of a batch are there when it comes, so each one woken takes its
    // share of the jobs from the start; woken by the buffer's start or by the batch, the last of
    // them arrive when most jobs are taken. So a batch whose workers wake ahead may wake more of
    // the `wake` that its cost is worth: as many as twice its cost pays for, each costing its
    // overhead and its look for the batch (`lead_ns`), with up to `ahead_busy_threads` threads
    // busy. On a virtual machine whose every sleep cost a worker about 35 us of processor time,
    // the half-cost rule woke four workers at 32 tracks and 256 frames (batches of 130 to 200
    // us); this woke seven or eight (80 to 120 us), the whole process's processor time going
    // from 1.2 to 1.3 times serial. A period shorter than `ahead_least_period_ns` keeps the
    // half-cost rule even so, as the more workers' looks come too often: at 128 frames (2.7 ms)
    // the mix with inserts and returns rose from 1.2 to 1.5 times serial, the real song from 1.5
    // to 1.7.
    static constexpr size_t ahead_busy_threads = 9;
    static constexpr int64_t ahead_least_period_ns = 4000000;
    static size_t workers_ahead(size_t wake, int64_t total_ns, int64_t overhead_ns, int64_t lead_ns);
    // The workers a batch at `period_ns` wakes when they wake ahead of the next one: `wake`, or
    // as many of the `ahead` that waking ahead makes it worth as the budget has `room` for.
    static size_t workers_woken_ahead(size_t wake, size_t ahead, size_t room, int64_t period_ns);
    // Sharing shortens a buffer but costs processor time (each worker's waking, its looking for
    // the batch and the tasks, and its sleeping again): playing a 32-track song at 512 frames,
    // shared batches took the engine from 0.29 cores inline to 0.54, for buffers that inline
    // took about a quarter of the period. A live buffer whose measured work (the batch's jobs
    // and the tasks that followed the last one) fits within half the period, known from the
    // distance between batches, is rendered inline: the other half is left for the rest of the
    // mix and a late wake-up. Once shared it stays shared until the work falls below a third, so
    // that a song near the line does not switch at every buffer (shared jobs measure slower than
    // inline ones). With the line at a third, that song's work crossed it under load and then
    // stayed above a quarter, shared. `shared` says whether the last buffer with a known period
    // was shared; an unknown period (0, or a pause) leaves the decision to the other rules.
    static constexpr int64_t share_from_period_part = 2;
    static constexpr int64_t inline_from_period_part = 3;
    static bool period_needs_sharing(int64_t work_ns, int64_t period_ns, bool shared);

    // `workers` overrides the count (tests); `gc` receives instruments that leave the table.
    explicit RtThreadPool(rt::GarbageSender gc, std::optional<unsigned> workers = std::nullopt);
    RtThreadPool(rt::GarbageSender gc, PoolOptions options);
    ~RtThreadPool() override;
    RtThreadPool(const RtThreadPool&) = delete;
    RtThreadPool& operator=(const RtThreadPool&) = delete;

    size_t worker_count() const;

    // Adds an instrument and returns its index (consecutive from 0). Empties the first per-slot list.
    uint32_t add_node(nodes::InstrumentNodePtr node);
    // The same with a slot record made beforehand (`spare` is left empty); without one, or once
    // the table's reserved room is used up, this allocates.
    uint32_t add_node(nodes::InstrumentNodePtr node, SpareSlot& spare);
    size_t node_count() const { return slots_.size(); }
    // The instrument in a slot, or null for an index out of range or an emptied slot.
    nodes::InstrumentNode* node(uint32_t index);
    // True while a late worker still runs this slot's instrument.
    bool node_busy(uint32_t index) const;

    // Puts `node` into slot `index` and retires what was there. False (node retired) when out of range.
    bool replace_node(uint32_t index, nodes::InstrumentNodePtr node);
    // Empties a slot and retires its instrument.
    void retire_node(uint32_t index);
    // Takes slot `index` out of the table; the last slot moves into its index, so slots stay
    // densely numbered. Returns the instrument (null when a late worker still runs it: it is held
    // back and retired once that worker is done), or nothing when the index is out of range.
    std::optional<nodes::InstrumentNodePtr> remove_node(uint32_t index);
    // Empties the whole table, retiring every instrument.
    void retire_all();
    // Sends held-back instruments whose late worker has finished to the collector.
    void reap();
    size_t held_back_count() const { return held_back_.size(); }

    // The two per-slot lists of the mix bus's scheduling step.
    std::vector<std::vector<uint32_t>>& slot_lists_first() { return slot_lists_first_; }
    std::vector<std::vector<uint32_t>>& slot_lists_second() { return slot_lists_second_; }
    std::vector<RtJob>& job_scratch() { return job_scratch_; }

    // Runs the jobs on the workers and the calling thread, waiting at most `bound` for stragglers;
    // inline when sharing would not pay. A batch larger than the job table (job_table_capacity)
    // runs as several, one table's worth after another, so that the table never grows here.
    BatchReport run_batch(std::span<const RtJob> jobs, float sample_rate, std::chrono::nanoseconds bound);
    // Runs the jobs one after another on the calling thread, in place.
    BatchReport run_serial(std::span<const RtJob> jobs, float sample_rate);

    // Blocks until a late batch has finished (not for the audio thread).
    void wait_idle();

    // Runs `count` tasks on the workers woken for the last instrument batch and on the calling
    // thread, and returns when every one has finished; on the calling thread alone when that
    // batch was rendered inline. For short tasks that do not wait on anything.
    void run(std::size_t count, Task task, void* context) override;
    // Workers woken for the last batch: 0 when it was rendered inline (tasks then run inline too).
    size_t workers_sharing() const;
    // A buffer has begun: the workers the last shared batch woke are woken (the first by this
    // call, each woken one waking two more), so that the next batch finds them looking for it:
    // waking a sleeping thread takes a while on a busy or virtual machine, and the buffer's first
    // stages cover it. The first wakes the rest only as early as their waking takes ahead of the
    // soonest recent batch, so that they do not spin through the whole of those stages. Nothing
    // when the last batch was rendered inline, or when its workers wake ahead of the next batch
    // on their own. The audio thread pays one wake-up call here; the batch then finds the
    // workers awake and pays none.
    void heads_up();
    // The woken workers keep looking for work for up to `span` after the next batch instead of
    // sleeping, as tasks follow it within the same buffer; `release_workers` ends it, at the end of
    // the buffer's mix (which the sharing verdict times too).
    void hold_workers(std::chrono::nanoseconds span);
    void release_workers();

    // What the pool has measured, which its sharing and ordering follow: one slot's instrument
    // (0 for an index out of range), and one task of a timed pass (0 beyond the timed ones).
    int64_t slot_cost(uint32_t index) const;
    int64_t task_cost(size_t pass, size_t index) const;
    // An export's workers (not `realtime`): the looks for work they took without finding any,
    // and the times they went to sleep after them, over the pool's life.
    struct IdleLooks {
        uint64_t looks = 0;
        uint64_t sleeps = 0;
    };
    IdleLooks render_idle_looks() const;

private:
    BatchReport run_table(std::span<const RtJob> jobs, float sample_rate, std::chrono::nanoseconds bound);
    struct Shared;
    static void worker_main(std::shared_ptr<Shared> shared, size_t index, bool realtime);
    bool batch_outstanding();
    // The measured cost of the jobs' instruments together.
    int64_t cost_of(std::span<const RtJob> jobs) const;
    // How many workers this batch is worth (0: render inline).
    size_t workers_for(std::span<const RtJob> jobs, int64_t total_ns) const;

    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<std::vector<uint32_t>> slot_lists_first_;
    std::vector<std::vector<uint32_t>> slot_lists_second_;
    std::vector<RtJob> job_scratch_;
    std::vector<uint32_t> order_;  // job indices, costliest first (audio thread only)
    // Each job's measured cost, read once for the sort: each slot's cost lies on a line that the
    // thread that last ran it wrote.
    std::vector<int64_t> order_cost_;
    // The task passes run since this buffer's batch, the tasks of each (this buffer's and the
    // last one's), and what the timed ones cost together.
    size_t passes_ = 0;
    std::array<uint32_t, timed_passes> pass_tasks_{};
    std::array<uint32_t, timed_passes> last_pass_tasks_{};
    int64_t tasks_ns_ = 0;
    int64_t last_tasks_ns_ = 0;
    int64_t last_batch_ns_ = 0;
    // When the last batch (shared or not) came, and whether the period called for sharing then.
    int64_t last_entry_ns_ = 0;
    bool period_shares_ = false;
    // Shared batches in a row that came at the cadence of the one before (the first after a
    // pause finds the workers asleep, not woken by the buffer's start).
    uint32_t steady_shared_ = 0;
    SharingVerdict verdict_;
    WakeAhead wake_ahead_;
    // The start of the last batch that asked the verdict (0: none since the last release), and
    // whether it was shared.
    int64_t span_start_ns_ = 0;
    bool span_shared_ = false;
    // What the last `heads_up` took (0 once a batch has counted it).
    int64_t announce_ns_ = 0;
    // When the last `heads_up` came (0 once its batch has come), how long after their buffer's
    // start the last shared batches came, and how long the start's wake tree takes to wake the
    // workers beyond its root.
    int64_t heads_up_at_ = 0;
    std::array<int64_t, 16> leads_{};
    size_t lead_next_ = 0;
    int64_t spread_ns_ = 0;
    // How many woken workers took a job in each of the last shared batches (UINT32_MAX: not yet
    // known, which leaves the count alone).
    std::array<uint32_t, joined_batches> joined_;
    size_t joined_next_ = 0;
    bool count_joined_ = false;  // the last batch was shared: its count is read at the next batch
    std::vector<std::unique_ptr<Slot>> held_back_;
    // Empty slot records for the indices whose slot is held back (as many as workers).
    std::vector<std::unique_ptr<Slot>> spare_slots_;
    PoolOptions options_;
    struct Workers;
    std::unique_ptr<Workers> workers_;
    std::shared_ptr<Shared> shared_;
    rt::GarbageSender gc_;
};

}  // namespace plix::pool
