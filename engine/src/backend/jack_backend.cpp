#include "backend/jack_backend.hpp"
#include "backend/jack_open_retry.hpp"

#include "backend/jack_api.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"

#include "rt/thread.hpp"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

namespace plix::backend {

uint32_t pack_midi_in(const uint8_t* data, size_t size) noexcept {
    const size_t kept = std::min<size_t>(size, 3);
    uint32_t word = static_cast<uint32_t>(kept) << 24;
    for (size_t i = 0; i < kept; ++i) word |= uint32_t{data[i]} << (8 * i);
    return word;
}

std::array<uint8_t, 3> midi_out_bytes(const std::array<uint8_t, 3>& record) noexcept {
    if (record[0] == 0xFF) return {0xB0, 0x7B, 0x00};
    return record;
}

struct JackCallbackContext {
    const jack::JackApi* api = nullptr;
    std::vector<float> out_interleaved;
    std::vector<float> in_interleaved;
    std::unique_ptr<BlockProcessor> callback;
    std::unique_ptr<MidiBridge> midi;
    jack_port_t* out_l = nullptr;
    jack_port_t* out_r = nullptr;
    jack_port_t* in_l = nullptr;
    jack_port_t* in_r = nullptr;
    jack_port_t* midi_in = nullptr;
    jack_port_t* midi_out = nullptr;
    SharedFlag rebuild_requested;
    SharedFlag transport_playing;
    SharedU64 transport_position;
    // JACK may call the notification handlers from more than one of its threads.
    std::atomic<uint32_t> last_buffer_size{0};
    bool last_playing = false;
    jack_client_t* client = nullptr;
    SharedFlag rebuild_requested_2;
    std::atomic<uint32_t> last_sample_rate{0};
    // A client the server has shut down is closed at once on a thread of its own, not when the
    // engine is next rebuilt: the library finds the client's state again through the server's
    // shared-memory registry, and once a server of the same name has started again (a user
    // restarting theirs, seconds later) that registry describes the new server, and closing the
    // old client there crashed inside the library.
    std::mutex closer_mutex;  // the notification thread's start of `closer` against the destructor
    bool destroying = false;
    std::thread closer;
    pid_t notifier = 0;  // the library's thread that ran the shutdown handler
    std::atomic<bool> client_closed{false};
    // The library ends its process thread by cancelling it asynchronously when the client is
    // closed: cancelled inside the engine's block (in the middle of a command, a hand-over to the
    // collector), it would unwind from wherever it stood. Before the close, blocks stop entering
    // the engine, and the one in flight is waited for.
    std::atomic<bool> closing{false};
    std::atomic<int> blocks_inside{0};
};

namespace {

constexpr const char* kAudioType = JACK_DEFAULT_AUDIO_TYPE;  // "32 bit float mono audio"
constexpr const char* kMidiType = JACK_DEFAULT_MIDI_TYPE;    // "8 bit raw midi"

int on_process(jack_nframes_t n, void* arg) {
    auto& c = *static_cast<JackCallbackContext*>(arg);
    const jack::JackApi& j = *c.api;
    // Both orders are sequentially consistent with the teardown's: either it sees this block in
    // flight and waits, or this block sees the close coming and plays silence.
    c.blocks_inside.fetch_add(1, std::memory_order_seq_cst);
    if (c.closing.load(std::memory_order_seq_cst)) {
        for (jack_port_t* port : {c.out_l, c.out_r})
            if (auto* out = static_cast<float*>(j.port_get_buffer(port, n))) std::fill_n(out, n, 0.0f);
        j.midi_clear_buffer(j.port_get_buffer(c.midi_out, n));
        c.blocks_inside.fetch_sub(1, std::memory_order_release);
        return 0;
    }
    const bool playing = c.transport_playing->load(std::memory_order_relaxed);
    if (playing != c.last_playing) {
        c.last_playing = playing;
        if (playing) {
            j.transport_locate(c.client, static_cast<jack_nframes_t>(c.transport_position->load(std::memory_order_relaxed)));
            j.transport_start(c.client);
        } else {
            j.transport_stop(c.client);
        }
    }
    auto* out_l = static_cast<float*>(j.port_get_buffer(c.out_l, n));
    auto* out_r = static_cast<float*>(j.port_get_buffer(c.out_r, n));
    auto* in_l = static_cast<const float*>(j.port_get_buffer(c.in_l, n));
    auto* in_r = static_cast<const float*>(j.port_get_buffer(c.in_r, n));

    void* midi_in = j.port_get_buffer(c.midi_in, n);
    for (uint32_t i = 0;; ++i) {
        jack_midi_event_t ev;
        if (j.midi_event_get(&ev, midi_in, i) != 0 || ev.size == 0 || !ev.buffer) break;
        (void)c.midi->push_midi_in(pack_midi_in(ev.buffer, ev.size));
    }

    const size_t samples = size_t{n} * 2;
    // Only a cycle larger than the one the blocks were sized for grows them, before the rebuild.
    if (c.out_interleaved.size() < samples) c.out_interleaved.resize(samples, 0.0f);
    if (c.in_interleaved.size() < samples) c.in_interleaved.resize(samples, 0.0f);
    for (jack_nframes_t f = 0; f < n; ++f) {
        c.in_interleaved[2 * f] = in_l[f];
        c.in_interleaved[2 * f + 1] = in_r[f];
    }
    c.callback->process_block(std::span<const float>(c.in_interleaved.data(), samples),
                              std::span<float>(c.out_interleaved.data(), samples));
    for (jack_nframes_t f = 0; f < n; ++f) {
        out_l[f] = c.out_interleaved[2 * f];
        out_r[f] = c.out_interleaved[2 * f + 1];
    }

    void* midi_out = j.port_get_buffer(c.midi_out, n);
    j.midi_clear_buffer(midi_out);
    std::array<uint8_t, 3> rec{};
    while (c.midi->pop_midi_out(rec)) {
        const auto bytes = midi_out_bytes(rec);
        (void)j.midi_event_write(midi_out, 0, bytes.data(), 3);
    }
    c.blocks_inside.fetch_sub(1, std::memory_order_release);
    return 0;
}

int on_buffer_size(jack_nframes_t size, void* arg) {
    auto& c = *static_cast<JackCallbackContext*>(arg);
    if (c.last_buffer_size.exchange(size) == size) return 0;
    log::info("[JACK] Server buffer size changed to {} \u2014 scheduling engine rebuild.", size);
    c.rebuild_requested->store(true);
    return 0;
}

int on_sample_rate(jack_nframes_t rate, void* arg) {
    auto& c = *static_cast<JackCallbackContext*>(arg);
    if (c.last_sample_rate.exchange(rate) == rate) return 0;
    log::info("[JACK] Server sample rate changed to {} \u2014 scheduling engine rebuild.", rate);
    c.rebuild_requested_2->store(true);
    return 0;
}

// The library cancels its own threads asynchronously when a client is closed. Cancelled while it
// is still unwinding from the shutdown handler (freeing, or in the thread exit's bookkeeping), the
// thread can die holding a lock of the allocator or the thread registry, and every later
// allocation or join in the process waits for ever. The close waits until the thread that told of
// the shutdown has ended on its own, as it does right after the handler; a thread that lives on is
// waited for no longer than this.
constexpr auto kNotifierExitWait = std::chrono::seconds(2);
// Past this, the engine's teardown gives the close up rather than hang the program with it.
constexpr auto kCloseWait = std::chrono::seconds(10);
// A block that has not ended by then (a plug-in stuck in it) is closed on regardless.
constexpr auto kBlockEndWait = std::chrono::seconds(5);

// No block enters the engine after this returns, and none is inside it, unless one outlived its
// bound.
void stop_blocks(JackCallbackContext& c) {
    c.closing.store(true, std::memory_order_seq_cst);
    const auto until = std::chrono::steady_clock::now() + kBlockEndWait;
    while (c.blocks_inside.load(std::memory_order_seq_cst) != 0) {
        if (std::chrono::steady_clock::now() >= until) {
            log::warn("[JACK] A block still ran {} s after the close began; closing regardless",
                      std::chrono::duration_cast<std::chrono::seconds>(kBlockEndWait).count());
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool thread_alive(pid_t tid) {
    return tid > 0 && syscall(SYS_tgkill, getpid(), tid, 0) == 0;
}

// Contexts whose close never finished: the library may still call into them, so they are kept
// for the life of the process.
std::mutex abandoned_mutex;
std::vector<std::unique_ptr<JackCallbackContext>>& abandoned_contexts() {
    static auto* kept = new std::vector<std::unique_ptr<JackCallbackContext>>();
    return *kept;
}

void on_shutdown(jack_status_t, const char* reason, void* arg) {
    auto& c = *static_cast<JackCallbackContext*>(arg);
    std::string_view text = reason ? std::string_view(reason) : std::string_view();
    if (!utf8::valid(text)) text = "Failed to interpret error.";
    log::error("[JACK] Server shut down the client ({}) \u2014 scheduling rebuild.", text);
    c.rebuild_requested_2->store(true);
    std::lock_guard guard(c.closer_mutex);
    if (c.destroying || c.closer.joinable()) return;
    c.notifier = static_cast<pid_t>(syscall(SYS_gettid));
    try {
        c.closer = std::thread([&c] {
            // Closing the client ends the library's thread that runs this handler, cancelling it
            // wherever it is: still inside the making of this thread, its unwinding freed the
            // state this thread runs from. Once the handler lets go of the lock, `closer` is
            // made and assigned, and the handler has nothing left to do but return.
            { std::lock_guard made(c.closer_mutex); }
            const auto until = std::chrono::steady_clock::now() + kNotifierExitWait;
            while (thread_alive(c.notifier) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            stop_blocks(c);
            std::lock_guard lock(jack::client_lifecycle_mutex());
            c.api->client_close(c.client);
            c.client_closed.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        // No thread: the engine's rebuild closes it, as it would have anyway.
    }
}

void on_thread_init(void*) {}
void on_freewheel(int, void*) {}
void on_client_registration(const char*, int, void*) {}
void on_port_registration(jack_port_id_t, int, void*) {}
void on_port_connect(jack_port_id_t, jack_port_id_t, int, void*) {}
int on_graph_order(void*) { return 0; }
int on_xrun(void*) { return 0; }

// The JACK library locks every segment of the server's shared memory into the client, the whole
// port table among them: a buffer for each port the server can hold, 100 MB with its default
// port count, nearly all of it other clients' ports or none at all. The table stays mapped but no
// longer resident here; the pages of the buffers the engine writes stay locked, and those it reads
// from other clients' ports come back the first time a cycle reads them. A later look over all
// ports (the settings' port lists) brings a part back until the client is opened again.
void release_port_table(const jack::JackApi& j, std::initializer_list<jack_port_t*> own, jack_nframes_t frames) {
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    std::size_t released = 0;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long start = 0, end = 0;
        char path[256] = "";
        if (std::sscanf(line, "%lx-%lx %*s %*s %*s %*s %255s", &start, &end, path) < 2) continue;
        // Only the large segments: the registry and the small control blocks are read every cycle.
        if (std::strncmp(path, "/dev/shm/jack-", 14) != 0 || end - start < (1ul << 20)) continue;
        void* at = reinterpret_cast<void*>(start);
        if (munlock(at, end - start) != 0 || madvise(at, end - start, MADV_DONTNEED) != 0) continue;
        released += end - start;
    }
    std::fclose(maps);
    if (released == 0) return;
    for (jack_port_t* port : own) {
        auto* buffer = static_cast<char*>(j.port_get_buffer(port, frames));
        if (!buffer) continue;
        const auto first = reinterpret_cast<std::uintptr_t>(buffer) & ~(page - 1);
        const auto last = reinterpret_cast<std::uintptr_t>(buffer) + frames * sizeof(float);
        (void)mlock(reinterpret_cast<void*>(first), last - first);
    }
    log::debug("[JACK] Released {} MB of the server's port table from the client's memory", released >> 20);
}

}  // namespace

Result<std::unique_ptr<JackBackend>> JackBackend::open(const std::string& client_name, const jack::JackApi* api) {
    const jack::JackApi* j = api ? api : jack::api();
    if (!j) return fail(jack::load_error());
    jack_status_t status{};
    jack_client_t* client = nullptr;
    client = jack::open_retrying(
        [&](jack_status_t& st) {
            std::lock_guard lock(jack::client_lifecycle_mutex());
            return j->client_open(client_name.c_str(), JackNoStartServer, &st);
        },
        [&](std::chrono::milliseconds wait) {
            log::info("[JACK] The server refused the client ({}); trying again in {} ms", jack::status_text(status),
                      wait.count());
            std::this_thread::sleep_for(wait);
        },
        status);
    if (!client) return fail(fmt::format("Cannot open JACK client '{}': {}", client_name, jack::status_text(status)));
    std::unique_ptr<JackBackend> b(new JackBackend());
    b->api_ = j;
    b->client_ = client;
    const char* actual = j->get_client_name(client);
    b->client_name_ = actual ? actual : client_name;
    b->sample_rate_ = j->get_sample_rate(client);
    b->buffer_size_ = j->get_buffer_size(client);
    log::info("[JACK] Connected as '{}' (status {}) \u2014 sample_rate={} buffer_size={}", b->client_name_,
              static_cast<unsigned>(status), b->sample_rate_, b->buffer_size_);
    return b;
}

JackBackend::~JackBackend() {
    // Closing ends every callback; only then is the context with the callback state released.
    if (context_) {
        {
            std::lock_guard guard(context_->closer_mutex);
            context_->destroying = true;
        }
        if (context_->closer.joinable()) {
            const auto until = std::chrono::steady_clock::now() + kCloseWait;
            while (!context_->client_closed.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!context_->client_closed.load(std::memory_order_acquire)) {
                log::error("[JACK] Closing the client after the server went away did not finish in {} s; leaving it",
                           std::chrono::duration_cast<std::chrono::seconds>(kCloseWait).count());
                context_->closer.detach();
                std::lock_guard keep(abandoned_mutex);
                abandoned_contexts().push_back(std::move(context_));
                return;
            }
            context_->closer.join();
        }
    }
    if (client_ && !(context_ && context_->client_closed.load(std::memory_order_acquire))) {
        if (context_) stop_blocks(*context_);
        std::lock_guard lock(jack::client_lifecycle_mutex());
        api_->client_close(static_cast<jack_client_t*>(client_));
    }
    context_.reset();
}

Status JackBackend::start(std::unique_ptr<BlockProcessor> processor, std::unique_ptr<MidiBridge> midi,
                          SharedFlag rebuild, SharedFlag transport_playing, SharedU64 transport_position,
                          bool auto_connect) {
    const jack::JackApi& j = *api_;
    auto* client = static_cast<jack_client_t*>(client_);
    auto c = std::make_unique<JackCallbackContext>();
    c->api = &j;
    c->client = client;
    c->last_buffer_size = j.get_buffer_size(client);
    c->last_sample_rate = j.get_sample_rate(client);
    c->out_interleaved.assign(size_t{c->last_buffer_size.load()} * 2, 0.0f);
    c->in_interleaved.assign(size_t{c->last_buffer_size.load()} * 2, 0.0f);
    c->callback = std::move(processor);
    c->midi = std::move(midi);
    c->rebuild_requested = rebuild;
    c->rebuild_requested_2 = rebuild;
    c->transport_playing = std::move(transport_playing);
    c->transport_position = std::move(transport_position);

    struct PortSpec {
        const char* name;
        const char* type;
        unsigned long flags;
        jack_port_t** slot;
    } ports[] = {
        {"out_L", kAudioType, JackPortIsOutput, &c->out_l}, {"out_R", kAudioType, JackPortIsOutput, &c->out_r},
        {"in_L", kAudioType, JackPortIsInput, &c->in_l},    {"in_R", kAudioType, JackPortIsInput, &c->in_r},
        {"midi_in", kMidiType, JackPortIsInput, &c->midi_in}, {"midi_out", kMidiType, JackPortIsOutput, &c->midi_out},
    };
    std::string out_l_name, out_r_name;
    for (const auto& p : ports) {
        *p.slot = j.port_register(client, p.name, p.type, p.flags, 0);
        if (!*p.slot) return fail(fmt::format("Cannot register JACK port '{}'", p.name));
        if (p.slot == &c->out_l) out_l_name = j.port_name(c->out_l);
        if (p.slot == &c->out_r) out_r_name = j.port_name(c->out_r);
    }
    void* arg = c.get();
    j.set_thread_init_callback(client, on_thread_init, arg);
    j.on_info_shutdown(client, on_shutdown, arg);
    j.set_process_callback(client, on_process, arg);
    j.set_freewheel_callback(client, on_freewheel, arg);
    j.set_buffer_size_callback(client, on_buffer_size, arg);
    j.set_sample_rate_callback(client, on_sample_rate, arg);
    j.set_client_registration_callback(client, on_client_registration, arg);
    j.set_port_registration_callback(client, on_port_registration, arg);
    j.set_port_connect_callback(client, on_port_connect, arg);
    j.set_graph_order_callback(client, on_graph_order, arg);
    j.set_xrun_callback(client, on_xrun, arg);
    context_ = std::move(c);
    // Before the first cycle, so that no period pays for the system call.
    (void)rt::lock_memory();
    if (const int rc = j.activate(client); rc != 0) return fail(fmt::format("Cannot activate JACK client (error {})", rc));

    if (auto_connect) {
        const char** found = j.get_ports(client, "", kAudioType, JackPortIsPhysical | JackPortIsInput);
        size_t count = 0;
        while (found && found[count]) ++count;
        if (count < 2) {
            log::warn("[JACK] Auto-connect skipped \u2014 found {} physical playback port(s), need 2.", count);
        } else {
            const std::pair<const std::string*, const char*> links[] = {{&out_l_name, found[0]},
                                                                        {&out_r_name, found[1]}};
            for (const auto& [src, dst] : links) {
                if (const int rc = j.connect(client, src->c_str(), dst); rc != 0 && rc != EEXIST)
                    log::warn("[JACK] Failed to auto-connect {} -> {}: {}", *src, dst, fmt::format("error {}", rc));
            }
        }
        if (found) j.free(found);
    }
    // Last: looking the ports up reads every port of the table.
    release_port_table(j, {context_->out_l, context_->out_r, context_->midi_out}, j.get_buffer_size(client));
    return {};
}

bool jack_probe() {
    const jack::JackApi* j = jack::api();
    if (!j) return false;
    const jack::QuietMessages quiet;
    std::lock_guard lock(jack::client_lifecycle_mutex());
    jack_status_t status{};
    jack_client_t* c = j->client_open("PlixProbe", JackNoStartServer, &status);
    if (!c) return false;
    j->client_close(c);
    return true;
}

}  // namespace plix::backend
