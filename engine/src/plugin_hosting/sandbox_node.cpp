#include "plugin_hosting/sandbox_node.hpp"

#include "base/log.hpp"
#include "engine_base/block_events.hpp"
#include "plugin_hosting/fixed_error.hpp"
#include "plugin_hosting/sandbox_child.hpp"
#include "plugin_hosting/state_hand_over.hpp"
#include "rt/futex.hpp"

#include <poll.h>

#include <fmt/core.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace plix::sandbox {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto watchdog_tick = 50ms;
constexpr auto late_limit = 2s;
constexpr auto warm_up_wait = 100ms;
constexpr auto backoff_first = 50ms;
constexpr auto backoff_last = 5000ms;
// A child that crashes this soon after it started counts as a failed restart: the next one waits.
constexpr auto crash_loop_window = 5s;
constexpr uint32_t warm_up_frames = 64;
constexpr auto state_refresh_period = 5s;

// Request bits the audio thread sets for the request thread.
constexpr uint32_t want_parameters = 1, want_names = 2, want_state = 4, want_editor = 8, want_values = 16;

std::mutex crashes_mutex;
std::vector<SandboxCrash>& crash_list() {
    static std::vector<SandboxCrash> list;
    return list;
}
void record_crash(const std::string& path, const std::string& reason) {
    std::lock_guard lock(crashes_mutex);
    auto& list = crash_list();
    for (auto& c : list)
        if (c.path == path) {
            c.reason = reason;
            return;
        }
    list.push_back({path, reason, 0});
}
void record_restart(const std::string& path) {
    std::lock_guard lock(crashes_mutex);
    for (auto& c : crash_list())
        if (c.path == path) ++c.restarts;
}

// Parameter values set through the node, written on the audio thread without a lock: an open-
// addressed table of fixed size whose keys are claimed once and never removed.
class ParamTable {
public:
    static constexpr size_t slots = 2048;
    bool set(uint32_t id, float value) {
        const uint64_t key = uint64_t{id} + 1;
        for (size_t i = 0, at = hash(id); i < slots; ++i, at = (at + 1) % slots) {
            uint64_t k = keys_[at].load(std::memory_order_acquire);
            if (k == 0) {
                uint64_t expected = 0;
                if (keys_[at].compare_exchange_strong(expected, key, std::memory_order_acq_rel))
                    k = key;
                else
                    k = expected;
            }
            if (k == key) {
                values_[at].store(std::bit_cast<uint32_t>(value), std::memory_order_release);
                set_[at].store(true, std::memory_order_release);
                dirty_[at].store(true, std::memory_order_release);
                return true;
            }
        }
        return false;  // full: the value still reaches the child inside the block
    }
    std::optional<float> get(uint32_t id) const {
        const uint64_t key = uint64_t{id} + 1;
        for (size_t i = 0, at = hash(id); i < slots; ++i, at = (at + 1) % slots) {
            const uint64_t k = keys_[at].load(std::memory_order_acquire);
            if (k == 0) return std::nullopt;
            if (k == key) {
                if (!set_[at].load(std::memory_order_acquire)) return std::nullopt;
                return std::bit_cast<float>(values_[at].load(std::memory_order_acquire));
            }
        }
        return std::nullopt;
    }
    // In id order, so that a replay is the same every time.
    std::map<uint32_t, float> entries() const {
        std::map<uint32_t, float> out;
        for (size_t i = 0; i < slots; ++i) {
            const uint64_t k = keys_[i].load(std::memory_order_acquire);
            if (k != 0 && set_[i].load(std::memory_order_acquire))
                out[static_cast<uint32_t>(k - 1)] = std::bit_cast<float>(values_[i].load(std::memory_order_acquire));
        }
        return out;
    }

    // The values set since the last call, each with the latest value it was set to.
    template <class F>
    void take_changed(F&& each) {
        for (size_t i = 0; i < slots; ++i) {
            if (!dirty_[i].exchange(false, std::memory_order_acq_rel)) continue;
            const uint64_t k = keys_[i].load(std::memory_order_acquire);
            each(static_cast<uint32_t>(k - 1), std::bit_cast<float>(values_[i].load(std::memory_order_acquire)));
        }
    }

private:
    static size_t hash(uint32_t id) { return (id * 2654435761u) % slots; }
    std::array<std::atomic<uint64_t>, slots> keys_{};
    std::array<std::atomic<uint32_t>, slots> values_{};
    std::array<std::atomic<bool>, slots> set_{};
    std::array<std::atomic<bool>, slots> dirty_{};
};

std::vector<nodes::InstrumentParameter> to_parameters(const std::vector<ParamInfo>& wire) {
    std::vector<nodes::InstrumentParameter> out;
    out.reserve(wire.size());
    for (const auto& p : wire)
        out.push_back({p.name, p.min, p.max, p.default_value, p.id, p.flags});
    return out;
}

nodes::NoteNames to_note_names(const resp::NoteNames& wire) {
    nodes::NoteNames out;
    out.id = wire.source;
    for (const auto& n : wire.names)
        if (n.key >= 0 && n.key <= 127) out.notes.push_back({static_cast<uint8_t>(n.key), n.name});
    return out;
}

}  // namespace

std::vector<SandboxCrash> sandbox_crashes() {
    std::lock_guard lock(crashes_mutex);
    return crash_list();
}
void clear_sandbox_crashes() {
    std::lock_guard lock(crashes_mutex);
    crash_list().clear();
}

struct NodeShared {
    std::string path;
    ShmemConfig shmem;
    double sample_rate = 48000.0;
    SandboxOptions options;
    SharedBlock block;

    // The pipes, one line or one request and its answer at a time.
    std::mutex io_mutex;
    ChildIo io;

    std::atomic<bool> dead{false}, restart_requested{false}, shutdown{false}, fresh{true};
    // Set by the audio thread while it posts or waits, so that a restart never resets the block
    // under a block in flight.
    std::atomic<bool> in_process{false};
    std::atomic<uint32_t> request{0};
    std::atomic<uint32_t> pending{0};
    std::atomic<uint32_t> restarts{0};
    std::atomic<int> child_pid{-1};
    // Answers taken in: counted once what an answer said is published, so that whoever sees the
    // count go up finds the answer's list, names or state already there.
    std::atomic<uint64_t> answered{0};
    // The watchdog's own count of its rounds, and the round in which it last saw a child end: how
    // quickly a crash is noticed, in the watchdog's terms rather than the clock's.
    std::atomic<uint64_t> watchdog_rounds{0};
    std::atomic<uint64_t> crash_seen_in_round{0};

    ParamTable params;
    rt::SnapshotHolder<std::vector<nodes::InstrumentParameter>> parameters{
        std::make_shared<const std::vector<nodes::InstrumentParameter>>()};
    // The same list with the node's display name, published for the parameter queries.
    rt::Published<nodes::ParameterTable> table;
    std::string group;
    rt::SnapshotHolder<nodes::NoteNames> note_names{std::make_shared<const nodes::NoteNames>()};
    // The state learned last, for the watchdog, which hands it to a restarted child.
    rt::SnapshotHolder<std::vector<uint8_t>> state{std::make_shared<const std::vector<uint8_t>>()};
    std::atomic<bool> has_state{false};
    // Loads from the audio thread, copies of the latest state back to it: the request thread is
    // the plug-in's thread of the hand-over the in-process hosts use. A load counts as applied
    // once the child has answered a question asked after it (or, while it is dead, once it has
    // gone to the watchdog that hands it to the next one).
    plugin_hosting::StateHandOver hand_over;

    // Request thread: the child's (or a load's) state is the one to hand out; a state the child
    // saved answers the questions held against up to `stamp` changes.
    void learned_state(std::vector<uint8_t> bytes, std::optional<uint32_t> stamp = std::nullopt) {
        state.publish(std::make_shared<const std::vector<uint8_t>>(bytes));
        has_state.store(true);
        if (stamp) hand_over.set_good(std::move(bytes), *stamp);
        else hand_over.set_good(std::move(bytes));
    }

    // One request and its answer. A failed read means the child is gone or hung: ask for a
    // restart.
    Result<HostResponse> request_answer(const HostCommand& command) {
        std::lock_guard lock(io_mutex);
        if (!io.open() || dead.load()) return fail("Plugin unavailable (watchdog resurrecting)");
        const auto deadline = Clock::now() + request_answer_wait;
        if (auto w = io.send(command, deadline); !w.ok()) return fail(w.error());
        auto answer = io.receive(deadline);
        // An answer too long to take (a state of more than 48 MB) fails this request only: the
        // child is fine, and the reader drops the rest of the line.
        if (!answer.ok() && answer.error() == line_too_long) return fail(answer.error());
        if (!answer.ok()) {
            dead.store(true);
            restart_requested.store(true);
            return fail(fmt::format("plugin IPC query failed; requested resurrection: {}", answer.error()));
        }
        return answer;
    }
    void send_only(const HostCommand& command) {
        std::lock_guard lock(io_mutex);
        if (!io.open()) return;
        (void)io.send(command, Clock::now() + request_answer_wait);
    }

    // An answer of another kind (here and in the two below) leaves the copies as they were: the
    // node goes on answering from what it last learned instead of failing its callers.
    void refresh_parameters() {
        auto a = request_answer(cmd::GetParameters{});
        if (!a.ok()) return;
        if (const auto* p = std::get_if<resp::Parameters>(&a.value())) {
            auto list = to_parameters(p->params);
            table.publish(std::make_shared<const nodes::ParameterTable>(nodes::ParameterTable{group, list}));
            parameters.publish(std::make_shared<const std::vector<nodes::InstrumentParameter>>(std::move(list)));
        }
        answered.fetch_add(1);
    }
    void refresh_names() {
        auto a = request_answer(cmd::GetNoteNames{});
        if (!a.ok()) return;
        if (const auto* n = std::get_if<resp::NoteNames>(&a.value()))
            note_names.publish(std::make_shared<const nodes::NoteNames>(to_note_names(*n)));
        answered.fetch_add(1);
    }
    // Values set through the node go to the child at once: its blocks bring them too, but no
    // block comes while the transport is stopped and the track's instrument is not run.
    void send_values() {
        params.take_changed([&](uint32_t id, float value) { send_only(cmd::SetParameter{id, value}); });
    }
    // `stamp`: the changes the child has taken for sure, read before the values set since were
    // sent and before the question (the pipe keeps the order).
    void refresh_state(uint32_t stamp) {
        // The copies carry the generation last applied: a load handed over meanwhile makes them
        // outdated.
        auto a = request_answer(cmd::GetState{});
        if (!a.ok()) return;
        if (auto* st = std::get_if<resp::State>(&a.value())) {
            learned_state(std::move(st->data), stamp);
            hand_over.publish(true);
        } else if (const auto* e = std::get_if<resp::Error>(&a.value())) {
            log::debug("[PluginNode] GetState of '{}' failed: {}", path, e->message);
        }
        answered.fetch_add(1);
    }

    // Posts one silent block from the calling thread and waits the start-up allowance for it, so
    // that the audio thread's first block finds a child that has processed before.
    void warm_up() {
        static const std::array<float, 2 * warm_up_frames> silence{};
        const uint32_t r = next_request(request.load());
        request.store(r);
        post_block(block, silence, PostedBlock{}, r);
        (void)wait_block(block, r, Clock::now() + warm_up_wait);
    }

    void request_thread() {
        // The state a project save takes is the one learned last: keep it fresh while the
        // plug-in plays, since playing (and its editor) can change it.
        auto last_refresh = Clock::now();
        // Not read here: blocks may already have run before this thread got going.
        uint32_t blocks_at_refresh = 0;
        while (!shutdown.load()) {
            if (Clock::now() - last_refresh >= state_refresh_period) {
                last_refresh = Clock::now();
                const uint32_t blocks = block.word(offset::block_counter).load();
                if (blocks != blocks_at_refresh) pending.fetch_or(want_state);
                blocks_at_refresh = blocks;
            }
            uint32_t bits = pending.exchange(0);
            std::vector<uint8_t> bytes;
            // Read before the take: copies made under it never outlive a load handed over later.
            const uint32_t generation = hand_over.load_generation();
            const bool load = hand_over.take_load(bytes);
            if (!bits && !load) {
                // Copies the audio thread took are made again here.
                hand_over.publish(hand_over.mark_applied(generation));
                rt::futex_wait(pending, 0, 10ms);
                continue;
            }
            if (load) {
                learned_state(bytes);
                // While dead the watchdog sends it to the new child.
                if (!dead.load()) {
                    send_only(cmd::SetState{std::move(bytes)});
                    // The child plays blocks while its commands wait: sent is not yet taken, and
                    // a render or a play that started once the load stopped pending heard the
                    // plug-in's defaults. The child answers its commands in order, so this answer
                    // comes once the plug-in holds the state.
                    refresh_state(hand_over.changes());
                }
                (void)hand_over.mark_applied(generation);
                hand_over.publish(true);
            }
            if (dead.load()) continue;  // the caches answer until the child is back
            const uint32_t stamp = hand_over.changes();
            if (bits & (want_values | want_state)) send_values();
            if (bits & want_editor) send_only(cmd::OpenEditor{});
            if (bits & want_parameters) refresh_parameters();
            if (bits & want_names) refresh_names();
            if (bits & want_state) refresh_state(stamp);
        }
    }

    void watchdog_thread(Child child) {
        auto backoff = std::chrono::milliseconds(0);
        auto next_attempt = Clock::now();
        auto started_at = Clock::now();
        std::string last_failure;
        bool reported = false;  // the crash of this run of failures was logged
        while (!shutdown.load()) {
            bool crashed = false;
            std::string reason;
            if (child.running() && child.exit_fd() >= 0) {
                pollfd p{child.exit_fd(), POLLIN, 0};
                (void)::poll(&p, 1, static_cast<int>(watchdog_tick.count()));
            } else {
                std::this_thread::sleep_for(watchdog_tick);
            }
            if (shutdown.load()) break;
            const uint64_t round = watchdog_rounds.fetch_add(1) + 1;
            if (child.running()) {
                if (auto e = child.poll_exit()) {
                    crashed = true;
                    reason = e->describe();
                    crash_seen_in_round.store(round);
                }
            }
            const bool requested = restart_requested.load();
            if (crashed) {
                // One line per run of crashes: a plug-in that crashes at every start is reported
                // once, not at every restart.
                const bool in_loop = Clock::now() - started_at < crash_loop_window;
                if (!in_loop) reported = false;
                if (!reported) {
                    log::error("[PluginWatchdog] child exited unexpectedly: {}", reason);
                    log::warn("[PluginWatchdog] Resurrection triggered \u2014 crashed=true requested={}",
                              restart_requested.load());
                    reported = true;
                } else {
                    log::debug("[PluginWatchdog] '{}' crashed again: {}", path, reason);
                }
                record_crash(path, reason);
                dead.store(true);
                // A crash right after a start is a restart that failed.
                if (Clock::now() - started_at < crash_loop_window) {
                    backoff = backoff.count() == 0 ? backoff_first : std::min(backoff * 2, backoff_last);
                    next_attempt = Clock::now() + backoff;
                } else {
                    backoff = {};
                    next_attempt = Clock::now();
                }
            } else if (requested && child.running()) {
                reason = "not responding";
                log::warn("[PluginWatchdog] Resurrection triggered \u2014 crashed=false requested=true");
                record_crash(path, reason);
                next_attempt = Clock::now();
            }
            const bool want = crashed || requested || (dead.load() && !child.running());
            if (!want || Clock::now() < next_attempt) continue;

            // Restart: keep the audio thread off the block, end the old child, start a new one.
            dead.store(true);
            while (in_process.load()) std::this_thread::yield();
            (void)child.kill_and_reap();
            {
                std::lock_guard lock(io_mutex);
                io.close();
            }
            child_pid.store(-1);
            auto spawned = spawn_child(path, shmem, sample_rate);
            restart_requested.store(false);
            if (!spawned.ok()) {
                backoff = backoff.count() == 0 ? backoff_first : std::min(backoff * 2, backoff_last);
                next_attempt = Clock::now() + backoff;
                // Paced, not every tick: a program that cannot start would otherwise be spawned
                // and reported twenty times a second for as long as it is missing.
                if (spawned.error() != last_failure) {
                    log::error("[PluginWatchdog] Resurrection FAILED: {} — retrying with a {} ms pause at most",
                               spawned.error(), backoff_last.count());
                    last_failure = spawned.error();
                }
                child = Child();
                continue;
            }
            child = std::move(spawned).value();
            started_at = Clock::now();
            child_pid.store(child.pid());
            {
                std::lock_guard lock(io_mutex);
                io = child.take_io();
                const auto deadline = Clock::now() + request_answer_wait;
                // The plug-in's state first, then the values set since, which it may not hold.
                if (has_state.load()) {
                    auto saved = state.load();
                    if (saved && !saved->empty()) (void)io.send(cmd::SetState{*saved}, deadline);
                }
                for (const auto& [id, value] : params.entries()) (void)io.send(cmd::SetParameter{id, value}, deadline);
            }
            block.reset_counters();
            warm_up();
            // Counted before the node is live again, so a reader never sees a block of the new
            // life (a wait, a crash) against the count of the old one.
            const uint32_t restart = restarts.fetch_add(1) + 1;
            record_restart(path);
            fresh.store(true);
            dead.store(false);
            last_failure.clear();
            if (restart == 1 || backoff.count() == 0)
                log::warn("[PluginWatchdog] Resurrection COMPLETE.");
            else
                log::debug("[PluginWatchdog] Resurrection COMPLETE.");
            pending.fetch_or(want_parameters | want_names);
        }
        (void)child.kill_and_reap();
    }
};

Result<std::unique_ptr<PluginNode>> PluginNode::create(const std::string& plugin_path, double sample_rate,
                                                       SandboxOptions options) {
    auto s = std::make_shared<NodeShared>();
    s->path = plugin_path;
    s->sample_rate = sample_rate;
    s->options = options;
    s->shmem = ShmemConfig{"/plix_" + Uuid::new_v4().to_string(), block_size};
    auto block = SharedBlock::create(s->shmem.name, block_size);
    if (!block.ok()) return fail(block.error());
    s->block = std::move(block).value();

    auto spawned = spawn_child(plugin_path, s->shmem, sample_rate);
    if (!spawned.ok()) {
        s->block.unlink();
        return fail(spawned.error());
    }
    Child child = std::move(spawned).value();
    s->child_pid.store(child.pid());
    s->io = child.take_io();
    s->warm_up();
    // The first answers, so that the node can answer at once.
    s->refresh_parameters();
    s->refresh_names();
    s->refresh_state(s->hand_over.changes());

    std::unique_ptr<PluginNode> node(new PluginNode());
    node->s_ = s;
    node->params_reader_ = s->parameters.reader();
    // The first list again with the node's name, published without asking the child anew.
    s->group = node->display_name();
    s->table.publish(std::make_shared<const nodes::ParameterTable>(nodes::ParameterTable{s->group, *s->parameters.load()}));
    node->names_reader_ = s->note_names.reader();
    node->state_reader_ = s->state.reader();

    auto writer = rt::NamedThread::spawn(fmt::format("plugin-writer-{}", plugin_path), 256 * 1024,
                                         [s] { s->request_thread(); });
    if (writer.ok()) node->writer_.emplace(std::move(writer).value());
    auto watchdog = rt::NamedThread::spawn(fmt::format("plugin-watchdog-{}", plugin_path), 256 * 1024,
                                           [s, c = std::make_shared<Child>(std::move(child))]() mutable {
                                               s->watchdog_thread(std::move(*c));
                                           });
    if (!watchdog.ok()) {
        log::error("failed to spawn plugin watchdog thread");
        std::abort();
    }
    node->watchdog_.emplace(std::move(watchdog).value());
    return node;
}

PluginNode::~PluginNode() {
    if (!s_) return;
    s_->shutdown.store(true);
    rt::futex_wake_all(s_->pending);
    if (watchdog_ && watchdog_->joinable()) watchdog_->join();
    if (writer_ && writer_->joinable()) writer_->join();
    params_held_.reset();
    params_reader_ = {};
    names_reader_ = {};
    state_reader_ = {};
    s_->block.unlink();
}

void PluginNode::post_chunk(const nodes::ProcessArgs& a, size_t start, size_t frames, bool last) {
    const uint64_t end = start + frames;
    auto in_chunk = [&](uint64_t t) { return t >= start && (t < end || last); };
    auto local = [&](uint64_t t) { return static_cast<uint32_t>(t - start); };
    size_t n = 0;
    for (const auto& e : a.events) {
        if (e.kind == core::block_event_not_a_note || !in_chunk(e.offset) || n == notes_.size()) continue;
        float pitch = std::bit_cast<float>(e.value);
        if (!std::isfinite(pitch)) pitch = 0.0f;
        notes_[n++] = WireNote{e.key, e.velocity, static_cast<uint8_t>(e.kind & 0x0F), 0, local(e.offset), pitch};
    }
    size_t np = 0;
    for (const auto& p : a.param_changes) {
        const uint64_t t = p.word & 0xFFFFFFFFu;
        if (!in_chunk(t) || np == params_.size()) continue;
        WireParam w{};
        w.id = p.id;
        w.value = p.value;
        w.time = local(t);
        w.normalized = (p.word >> 32) != 0 ? 1 : 0;
        params_[np++] = w;
    }
    size_t nx = 0;
    for (const auto& x : a.expressions) {
        if (!in_chunk(x.offset) || nx == expressions_.size()) continue;
        WireExpression w{};
        w.key = x.key;
        w.expression_id = x.kind;
        w.value = x.value;
        w.time = local(x.offset);
        expressions_[nx++] = w;
    }
    size_t nc = 0;
    for (const auto& c : a.controllers) {
        if (!in_chunk(c.offset) || nc == controllers_.size()) continue;
        controllers_[nc++] = WireController{c.cc, c.value, 0, 0, local(c.offset)};
    }
    const auto& snap = core::transport_snapshot();
    BlockTransport t;
    t.playing = snap.playing.load(std::memory_order_relaxed) != 0;
    t.tempo = snap.tempo.load(std::memory_order_relaxed);
    t.position = snap.beat_position.load(std::memory_order_relaxed);
    t.bar_start = snap.bar_start_beat.load(std::memory_order_relaxed);
    t.bar_number = snap.bar_index.load(std::memory_order_relaxed);
    const uint32_t sig = snap.time_signature.load(std::memory_order_relaxed);
    t.numerator = static_cast<uint16_t>(sig >> 16);
    t.denominator = static_cast<uint16_t>(sig & 0xFFFF);

    PostedBlock what{{notes_.data(), n}, {params_.data(), np}, {expressions_.data(), nx}, {controllers_.data(), nc}, t};
    what.restart = start == 0 && restart_pending_.exchange(false, std::memory_order_relaxed);
    const uint32_t r = next_request(s_->request.load(std::memory_order_relaxed));
    s_->request.store(r, std::memory_order_relaxed);
    post_block(s_->block, a.buffer.subspan(2 * start, 2 * frames), what, r);
}

void PluginNode::process(const nodes::ProcessArgs& a) {
    NodeShared& s = *s_;
    const size_t frames = a.buffer.size() / 2;
    auto silence = [&] { std::fill(a.buffer.begin(), a.buffer.end(), 0.0f); };
    s.in_process.store(true);
    struct Leave {
        std::atomic<bool>& flag;
        ~Leave() { flag.store(false); }
    } leave{s.in_process};
    if (s.dead.load()) return silence();

    const auto now = Clock::now();
    if (s.fresh.exchange(false)) {
        late_ = false;
        late_since_.reset();
    } else if (late_) {
        if (s.block.word(offset::done_counter).load(std::memory_order_acquire) == s.request.load()) {
            late_ = false;
            late_since_.reset();
        } else {
            if (!late_since_) late_since_ = now;
            if (now - *late_since_ > late_limit) {
                late_ = false;
                late_since_.reset();
                s.restart_requested.store(true);
                s.dead.store(true);
            }
            return silence();
        }
    }
    if (frames == 0) return;

    // Changes the block brings (automation, or the plug-in's own editor) count once the child has
    // taken the block; a block whose wait ran out is taken later, and counted with the next.
    const uint32_t touched = s.block.word(offset::touched_counter).load(std::memory_order_acquire);
    if (!a.param_changes.empty() || touched != touched_seen_) change_unconfirmed_ = true;
    touched_seen_ = touched;
    const double rate = std::max(static_cast<double>(a.sample_rate), 1.0);
    const double wait_seconds =
        std::max(s.options.wait_periods * static_cast<double>(frames) / rate, s.options.least_wait_seconds);
    const auto budget = std::chrono::nanoseconds(static_cast<int64_t>(wait_seconds * 1e9));
    const auto deadline = now + budget;
    for (size_t start = 0; start < frames; start += max_block_frames) {
        const size_t n = std::min<size_t>(max_block_frames, frames - start);
        post_chunk(a, start, n, start + n >= frames);
        if (!wait_block(s.block, s.request.load(std::memory_order_relaxed), deadline)) {
            ++waits_run_out_;
            late_ = true;
            late_since_ = Clock::now();
            return silence();
        }
        std::memcpy(a.buffer.data() + 2 * start, s.block.audio(), 2 * n * sizeof(float));
    }
    if (change_unconfirmed_) {
        change_unconfirmed_ = false;
        s.hand_over.note_change();
    }
}

void PluginNode::set_param(uint32_t id, float value) {
    // Counted now: the request thread reads the count before it sends the values set since, and
    // asks for a state only after them.
    if (!s_->params.set(id, value)) return;
    s_->hand_over.note_change();
    s_->pending.fetch_or(want_values);
}

float PluginNode::get_param(uint32_t id) const { return s_->params.get(id).value_or(0.0f); }

std::span<const nodes::InstrumentParameter> PluginNode::parameters() const {
    s_->pending.fetch_or(want_parameters);
    // A reader holds one table at a time: the one handed out last is let go first.
    params_held_.reset();
    if (!params_reader_.valid()) return {};
    params_held_.emplace(params_reader_.read());
    return *params_held_ ? std::span<const nodes::InstrumentParameter>(**params_held_)
                         : std::span<const nodes::InstrumentParameter>();
}

rt::Published<nodes::ParameterTable>& PluginNode::parameter_table() {
    s_->pending.fetch_or(want_parameters);  // as every look at the list does: it may have changed
    return s_->table;
}

nodes::NoteNames PluginNode::note_names() const {
    s_->pending.fetch_or(want_names);
    auto g = names_reader_.read();
    return g ? *g : nodes::NoteNames{};
}

void PluginNode::simulate_crash() {
    log::warn("[PluginNode] SIMULATING CRASH: signalling watchdog to respawn...");
    s_->restart_requested.store(true);
    s_->dead.store(true);
}

void PluginNode::open_editor() { s_->pending.fetch_or(want_editor); }

std::optional<std::pair<uint32_t, float>> PluginNode::last_touched_param() const {
    const auto& b = s_->block;
    if (b.word(offset::touched_counter).load(std::memory_order_acquire) == 0) return std::nullopt;
    return std::pair{b.read<uint32_t>(offset::touched_id), b.read<float>(offset::touched_value)};
}

uint64_t PluginNode::latency_samples() const {
    return s_->block.word(offset::latency).load(std::memory_order_relaxed);
}

Result<std::vector<uint8_t>> PluginNode::save_state() {
    s_->pending.fetch_or(want_state);
    // The errors are short fixed texts: a longer one would allocate here.
    std::vector<uint8_t> bytes;
    if (s_->hand_over.take_saved(bytes)) return bytes;
    if (s_->dead.load()) return plugin_hosting::fixed_error("plugin restarts");
    return plugin_hosting::fixed_error("state pending");
}

Status PluginNode::load_state(std::vector<uint8_t> state) {
    // From here no save hands out a copy of the state this one replaces.
    if (!s_->hand_over.hand_over_load(std::move(state))) return plugin_hosting::fixed_error("load pending");
    return {};
}

void PluginNode::render_offline() { s_->options.least_wait_seconds = offline_wait_seconds; }

bool PluginNode::state_pending() const {
    return s_->hand_over.load_pending();
}

bool PluginNode::dead() const { return s_->dead.load(); }
uint32_t PluginNode::restarts() const { return s_->restarts.load(); }
int PluginNode::child_pid() const { return s_->child_pid.load(); }
uint64_t PluginNode::requests_answered() const { return s_->answered.load(); }
uint32_t PluginNode::last_request() const { return s_->request.load(); }
uint64_t PluginNode::watchdog_rounds() const { return s_->watchdog_rounds.load(); }
uint64_t PluginNode::crash_seen_in_round() const { return s_->crash_seen_in_round.load(); }

Result<nodes::InstrumentNodePtr> create_sandboxed_instrument(const std::string& plugin_path, double sample_rate) {
    auto node = PluginNode::create(plugin_path, sample_rate);
    if (!node.ok()) return fail(node.error());
    return nodes::InstrumentNodePtr(std::move(node).value());
}

}  // namespace plix::sandbox
