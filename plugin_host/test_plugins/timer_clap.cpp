// A CLAP plug-in for the host's timer test: at init it registers a 1000 ms timer and counts its
// calls. Its state is that count (8 bytes) and the monotonic clock's time of each of the first
// calls, in nanoseconds (8 bytes each), so that a test can tell the periods apart however late it
// looks; loading a state of 4 bytes instead makes the next timer call hold the thread that fires
// the timers, the plug-in's main thread, for that many milliseconds. Silent otherwise.
#include "plugin_hosting/abi/clap_core.hpp"
#include "plugin_hosting/abi/clap_ext.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <time.h>

namespace {

using namespace plix::clap;

std::atomic<int64_t> timer_calls{0};
std::atomic<uint32_t> stall_ms{0};
constexpr size_t kept_times = 64;
std::array<std::atomic<int64_t>, kept_times> call_times{};

const char* const features[] = {"instrument", nullptr};
const clap_plugin_descriptor descriptor = {{1, 2, 0}, "plix.test.timer", "Timer", "Plix tests", "", "", "", "1",
                                           "", features};

const clap_host* the_host = nullptr;

bool p_init(const clap_plugin*) {
    const auto* timers = static_cast<const clap_host_timer_support*>(the_host->get_extension(the_host, ext_timer_support));
    clap_id id = invalid_id;
    return timers && timers->register_timer && timers->register_timer(the_host, 1000, &id);
}
void p_destroy(const clap_plugin*) {}
bool p_activate(const clap_plugin*, double, uint32_t, uint32_t) { return true; }
void p_deactivate(const clap_plugin*) {}
bool p_start(const clap_plugin*) { return true; }
void p_stop(const clap_plugin*) {}
void p_reset(const clap_plugin*) {}
int32_t p_process(const clap_plugin*, const clap_process*) { return 1; }

bool save(const clap_plugin*, const clap_ostream* out) {
    const int64_t n = timer_calls.load();
    if (out->write(out, &n, sizeof n) != static_cast<int64_t>(sizeof n)) return false;
    for (size_t i = 0; i < std::min<size_t>(static_cast<size_t>(n), kept_times); ++i) {
        const int64_t t = call_times[i].load();
        if (out->write(out, &t, sizeof t) != static_cast<int64_t>(sizeof t)) return false;
    }
    return true;
}
bool load(const clap_plugin*, const clap_istream* in) {
    uint32_t ms = 0;
    if (in->read(in, &ms, sizeof ms) != static_cast<int64_t>(sizeof ms)) return false;
    stall_ms.store(ms);
    return true;
}
const clap_plugin_state state = {save, load};

void on_timer(const clap_plugin*, clap_id) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t at = int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
    // The time first, so that a count read after it finds the time of every call it counts.
    const int64_t i = timer_calls.load();
    if (i >= 0 && static_cast<size_t>(i) < kept_times) call_times[static_cast<size_t>(i)].store(at);
    timer_calls.fetch_add(1);
    if (const uint32_t ms = stall_ms.exchange(0)) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
const clap_plugin_timer_support timer = {on_timer};

const void* p_extension(const clap_plugin*, const char* id) {
    if (!std::strcmp(id, ext_state)) return &state;
    if (!std::strcmp(id, ext_timer_support)) return &timer;
    return nullptr;
}
void p_main_thread(const clap_plugin*) {}

clap_plugin plugin = {&descriptor, nullptr,  p_init,  p_destroy,   p_activate,   p_deactivate, p_start,
                      p_stop,      p_reset,  p_process, p_extension, p_main_thread};

uint32_t count(const clap_plugin_factory*) { return 1; }
const clap_plugin_descriptor* describe(const clap_plugin_factory*, uint32_t i) { return i == 0 ? &descriptor : nullptr; }
const clap_plugin* create(const clap_plugin_factory*, const clap_host* host, const char* id) {
    if (std::strcmp(id, descriptor.id) != 0) return nullptr;
    the_host = host;
    return &plugin;
}
const clap_plugin_factory factory = {count, describe, create};

bool entry_init(const char*) { return true; }
void entry_deinit() {}
const void* get_factory(const char* id) { return std::strcmp(id, plugin_factory_id) == 0 ? &factory : nullptr; }

}  // namespace

extern "C" __attribute__((visibility("default"))) const clap_plugin_entry clap_entry = {{1, 2, 0}, entry_init,
                                                                                         entry_deinit, get_factory};
