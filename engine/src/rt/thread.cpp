#include "rt/thread.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace plix::rt {

void set_current_thread_name(std::string_view name) {
    char buf[16] = {};
    std::memcpy(buf, name.data(), name.size() < 15 ? name.size() : 15);
    pthread_setname_np(pthread_self(), buf);
}

std::string current_thread_name() {
    char buf[32] = {};
    if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return {};
    return buf;
}

int set_realtime_priority(int priority) {
    sched_param p{};
    p.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
}

// On fault: pages are pinned as they are first touched, so large reservations (a sanitizer's
// shadow memory, thread stacks not yet used) are not pinned all at once.
int lock_memory() { return mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) == 0 ? 0 : errno; }

unsigned available_processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 0;
}

struct NamedThread::Impl {
    pthread_t handle{};
    std::string name;
    std::function<void()> body;
    std::atomic<bool> threw{false};
    // A detached thread and its detacher both arrive here; the second one frees the record.
    std::atomic<int> finish_votes{0};
};

static void* thread_entry(void* arg) {
    auto* impl = static_cast<NamedThread::Impl*>(arg);
    set_current_thread_name(impl->name);
    try {
        impl->body();
    } catch (...) {
        impl->threw.store(true);
    }
    impl->body = nullptr;
    if (impl->finish_votes.fetch_add(1) == 1) delete impl;
    return nullptr;
}

NamedThread::NamedThread(NamedThread&&) noexcept = default;
NamedThread& NamedThread::operator=(NamedThread&& o) noexcept {
    if (this != &o) {
        if (joinable()) join();
        impl_ = std::move(o.impl_);
    }
    return *this;
}
NamedThread::~NamedThread() {
    if (joinable()) join();
}

Result<NamedThread> NamedThread::spawn(std::string name, size_t stack_bytes, std::function<void()> body) {
    auto impl = std::make_unique<Impl>();
    impl->name = std::move(name);
    impl->body = std::move(body);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stack_bytes) pthread_attr_setstacksize(&attr, stack_bytes);
    int rc = pthread_create(&impl->handle, &attr, &thread_entry, impl.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return fail(std::strerror(rc));
    NamedThread t;
    t.impl_ = std::move(impl);
    return t;
}

bool NamedThread::join() {
    if (!impl_) return false;
    pthread_join(impl_->handle, nullptr);
    impl_->finish_votes.fetch_add(1);
    bool ok = !impl_->threw.load();
    impl_.reset();
    return ok;
}

void NamedThread::detach() {
    if (!impl_) return;
    // The body keeps running; its Impl must outlive it, so hand ownership to the thread.
    pthread_detach(impl_->handle);
    Impl* raw = impl_.release();
    if (raw->finish_votes.fetch_add(1) == 1) delete raw;
}

}  // namespace plix::rt
