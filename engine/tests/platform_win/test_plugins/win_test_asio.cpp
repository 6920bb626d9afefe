// A test-only ASIO driver: an in-process COM server with three classes. Two play two outputs at
// 44100 Hz with a preferred buffer of 256 frames, one in 32-bit float and one in 32-bit integer;
// the third refuses to initialise. Once started, a thread of the driver's own calls the host's
// buffer switch, half after half, and keeps what the host wrote (as float, per output) for the
// test, which reads it through the exports at the end. Its calls that open and close a stream go
// to the program's exported "plix_test_trace" as "asio:..." events.

#include "platform_win/asio_driver.hpp"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace plix::win32::asio;

// {6c1f3a40-7b2d-4e51-9a3c-5d1e0f2a4b01} .. 03
constexpr CLSID kFloatClass = {0x6c1f3a40, 0x7b2d, 0x4e51, {0x9a, 0x3c, 0x5d, 0x1e, 0x0f, 0x2a, 0x4b, 0x01}};
// The ids must agree with the CLSID strings the test writes to the registry.
constexpr CLSID kIntClass = {0x6c1f3a40, 0x7b2d, 0x4e51, {0x9a, 0x3c, 0x5d, 0x1e, 0x0f, 0x2a, 0x4b, 0x02}};
constexpr CLSID kBrokenClass = {0x6c1f3a40, 0x7b2d, 0x4e51, {0x9a, 0x3c, 0x5d, 0x1e, 0x0f, 0x2a, 0x4b, 0x03}};

constexpr long kOutputs = 2;
constexpr double kRate = 44100;
constexpr long kMinFrames = 64, kMaxFrames = 1024, kPreferredFrames = 256;
// 176400 frames, four seconds of audio. Later frames are not kept, so a long run does not grow the
// memory without end.
constexpr size_t kKeptCapacity = 4 * 44100;  // frames per output
// Read as a float this is a NaN, and read as a 32-bit integer sample it is about 0.998. Neither
// can be taken for one of the test's sines, which stay within 0.5.
constexpr uint32_t kUnwritten = 0x7fc0dead;   // what a half holds before the host wrote it

// Looks the function up in the program that loaded the driver, so the driver needs no link to it.
// In a program without that export the event is dropped.
void trace(const std::string& event) {
    using TraceFn = void (*)(const char*);
    auto f = reinterpret_cast<TraceFn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), "plix_test_trace")));
    if (f) f(("asio:" + event).c_str());
}

// Raised and lowered by TestDriver's constructor and destructor. It answers both the test's check
// for leftover instances and COM's question whether the module may be unloaded.
std::atomic<long> g_objects{0};
std::atomic<long> g_switches{0};

// Guards g_kept, which the driver's thread fills and the exports read from the test's thread.
std::mutex g_kept_m;
std::condition_variable g_kept_cv;
// Indexed by the driver's output channel, not by the position in the host's buffer list.
std::vector<float> g_kept[kOutputs];

// `floats_` and `broken_` choose which of the three classes an instance plays. The audio thread
// reads the callbacks and halves without a lock; this rests on the order of calls: buffers are
// created before start and cleared only after the thread has been joined.
class TestDriver final : public Driver {
public:
    TestDriver(bool floats, bool broken) : floats_(floats), broken_(broken) { ++g_objects; }
    ~TestDriver() {
        // Destroying a std::thread that is still joinable ends the process, so the thread is
        // joined even if the host never called stop.
        halt();
        --g_objects;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        // ASIO drivers have no interface id of their own: a host passes the class id as the
        // interface id, so each instance answers to its own class besides IUnknown.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, floats_ ? kFloatClass : broken_ ? kBrokenClass : kIntClass)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) {
            // Traced before the delete, so the event marks the last reference going, after any
            // stop and dispose.
            trace("release");
            delete this;
        }
        // Returns the local copy, since the member is gone after the delete.
        return left;
    }

    // Zero means failure, and the host then fetches the reason through error_message.
    Bool STDMETHODCALLTYPE init(void*) override {
        if (broken_) {
            error_ = "The test device is unplugged";
            return 0;
        }
        return 1;
    }
    void STDMETHODCALLTYPE driver_name(char* name) override { std::strcpy(name, "Plix Test"); }
    long STDMETHODCALLTYPE driver_version() override { return 1; }
    void STDMETHODCALLTYPE error_message(char* text) override { std::strcpy(text, error_.c_str()); }

    Error STDMETHODCALLTYPE start() override {
        // Halves are filled by create_buffers and emptied by dispose_buffers, so a start without
        // buffers is refused. A start while the thread exists succeeds without a second thread.
        if (halves_[0][0].empty()) return kInvalidMode;
        if (thread_.joinable()) return kOk;
        trace("start");
        // Set before the thread is made; otherwise run() could see false and end before its first
        // buffer.
        running_ = true;
        thread_ = std::thread([this] { run(); });
        return kOk;
    }
    Error STDMETHODCALLTYPE stop() override {
        trace("stop");
        halt();
        return kOk;
    }
    Error STDMETHODCALLTYPE channels(long* inputs, long* outputs) override {
        *inputs = 0;
        *outputs = kOutputs;
        return kOk;
    }
    // The output latency is one buffer, and 0 until buffers are created.
    Error STDMETHODCALLTYPE latencies(long* input, long* output) override {
        *input = 0;
        *output = frames_;
        return kOk;
    }
    Error STDMETHODCALLTYPE buffer_size(long* min, long* max, long* preferred, long* granularity) override {
        *min = kMinFrames;
        *max = kMaxFrames;
        *preferred = kPreferredFrames;
        *granularity = 64;
        return kOk;
    }
    // An exact comparison works because 44100 has an exact double value; 48000, for instance, gets
    // kNoClock.
    Error STDMETHODCALLTYPE can_sample_rate(double rate) override { return rate == kRate ? kOk : kNoClock; }
    Error STDMETHODCALLTYPE sample_rate(double* rate) override {
        *rate = kRate;
        return kOk;
    }
    Error STDMETHODCALLTYPE set_sample_rate(double rate) override { return rate == kRate ? kOk : kNoClock; }
    Error STDMETHODCALLTYPE clock_sources(void*, long* count) override {
        *count = 0;
        return kOk;
    }
    Error STDMETHODCALLTYPE set_clock_source(long) override { return kNotPresent; }
    Error STDMETHODCALLTYPE sample_position(void*, void*) override { return kNotPresent; }
    Error STDMETHODCALLTYPE channel_info(ChannelInfo* info) override {
        // There are no inputs, so only output channels 0 and 1 are described.
        if (info->is_input || info->channel < 0 || info->channel >= kOutputs) return kInvalidParameter;
        info->is_active = 0;
        info->group = 0;
        info->sample_type = floats_ ? kSampleFloat32Lsb : kSampleInt32Lsb;
        std::strcpy(info->name, info->channel == 0 ? "Left" : "Right");
        return kOk;
    }
    // Takes one or two outputs and 64 to 1024 frames. A refusal leaves its reason for
    // error_message, as for 2048 frames, and comes before the trace line, so "buffers" is traced
    // only for sizes that are accepted.
    Error STDMETHODCALLTYPE create_buffers(BufferInfo* infos, long count, long frames, Callbacks* callbacks) override {
        if (count < 1 || count > kOutputs || frames < kMinFrames || frames > kMaxFrames || !callbacks) {
            error_ = "Buffers of " + std::to_string(frames) + " frames are not possible";
            return kInvalidMode;
        }
        trace("buffers " + std::to_string(count) + "x" + std::to_string(frames));
        frames_ = frames;
        // The struct is copied, so the host's own need not outlive this call.
        callbacks_ = *callbacks;
        count_ = count;
        for (long i = 0; i < count; ++i) {
            if (infos[i].is_input || infos[i].channel < 0 || infos[i].channel >= kOutputs) return kInvalidParameter;
            // The host may list the outputs in any order, so position i remembers its channel for
            // keeping the samples.
            channel_of_[i] = infos[i].channel;
            for (int h = 0; h < 2; ++h) {
                // Both sample types take 32 bits, so one vector type holds either. The host keeps
                // the raw pointers handed out next, so the vectors must not change size until
                // dispose_buffers.
                halves_[i][h].assign(size_t(frames), kUnwritten);
                infos[i].halves[h] = halves_[i][h].data();
            }
        }
        return kOk;
    }
    Error STDMETHODCALLTYPE dispose_buffers() override {
        trace("dispose");
        // The thread is joined first, because it reads the halves and the host writes into them
        // from its callback.
        halt();
        for (auto& channel : halves_)
            for (auto& half : channel) half.clear();
        return kOk;
    }
    Error STDMETHODCALLTYPE control_panel() override { return kNotPresent; }
    Error STDMETHODCALLTYPE future(long, void*) override { return kNotPresent; }
    Error STDMETHODCALLTYPE output_ready() override { return kNotPresent; }

private:
    // Asks the thread to end and waits for it. Without a thread it does nothing, so stop,
    // dispose_buffers and the destructor can each call it. It must not run on the driver's own
    // thread, which cannot join itself.
    void halt() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }

    // The driver's audio thread: it lets the host fill one half, keeps that half's samples, marks
    // it unwritten and goes on to the other.
    void run() {
        if (callbacks_.message) (void)callbacks_.message(kMessageSupportsTimeInfo, 0, nullptr, nullptr);
        long half = 0;
        while (running_) {
            // Called without the lock, so a test reading kept samples does not hold up the host's
            // callback.
            callbacks_.buffer_switch(half, 1);
            ++g_switches;
            {
                std::lock_guard lock(g_kept_m);
                for (long i = 0; i < count_; ++i) {
                    auto& kept = g_kept[channel_of_[i]];
                    for (uint32_t raw : halves_[i][half]) {
                        // At capacity the samples are dropped but the callbacks go on, so the
                        // stream runs as before.
                        if (kept.size() >= kKeptCapacity) break;
                        float v;
                        // The raw 32 bits are either a float's own bits or an integer scaled by
                        // 2^31: 0x40000000 is 1073741824, which gives 0.5.
                        if (floats_)
                            std::memcpy(&v, &raw, 4);
                        else
                            v = static_cast<float>(static_cast<int32_t>(raw) / 2147483648.0);
                        kept.push_back(v);
                    }
                    // Marked again, so that a half the host skips next time shows.
                    std::fill(halves_[i][half].begin(), halves_[i][half].end(), kUnwritten);
                }
            }
            // Signalled after the lock's block has ended, so a woken waiter does not run straight
            // into a held mutex.
            g_kept_cv.notify_all();
            half ^= 1;
            // A short pause in place of a sound card's clock. 256 frames last 5.8 ms at 44100 Hz,
            // so the driver can run faster than real time and the tests get their second of audio
            // sooner.
            Sleep(1);
        }
    }

    const bool floats_;
    const bool broken_;
    // Starts at 1, the reference of whoever creates the object.
    std::atomic<ULONG> refs_{1};
    std::string error_ = "no error";
    long frames_ = 0;
    long count_ = 0;
    long channel_of_[kOutputs] = {};
    std::vector<uint32_t> halves_[kOutputs][2];
    Callbacks callbacks_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

// The factories are globals that live as long as the module, so their reference counts are fixed
// numbers and handing one out adds no reference.
class Factory final : public IClassFactory {
public:
    explicit Factory(const CLSID& clsid) : clsid_(clsid) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        // The integer class is the one for which both flags are false.
        auto* d = new TestDriver(IsEqualCLSID(clsid_, kFloatClass), IsEqualCLSID(clsid_, kBrokenClass));
        const HRESULT hr = d->QueryInterface(iid, out);
        // Gives up the creator's reference. After a successful query the count goes 1, 2, 1 and
        // the caller owns the object; after a failed one it reaches 0 and the object is deleted
        // here.
        d->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    CLSID clsid_;
};

Factory g_float_factory(kFloatClass), g_int_factory(kIntClass), g_broken_factory(kBrokenClass);

}  // namespace

extern "C" {

// The entry COM calls after loading the module: it picks the factory by class id, and the
// interface check is left to the factory.
__declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    Factory* f = IsEqualCLSID(clsid, kFloatClass)    ? &g_float_factory
                 : IsEqualCLSID(clsid, kIntClass)    ? &g_int_factory
                 : IsEqualCLSID(clsid, kBrokenClass) ? &g_broken_factory
                                                     : nullptr;
    if (!f) {
        *out = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return f->QueryInterface(iid, out);
}

// S_FALSE while an instance lives tells COM to keep the module, whose code that instance still
// runs.
__declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return g_objects.load() == 0 ? S_OK : S_FALSE; }

// ---- for the test ----

__declspec(dllexport) long plix_test_asio_objects() { return g_objects.load(); }
__declspec(dllexport) long plix_test_asio_switches() { return g_switches.load(); }

__declspec(dllexport) void plix_test_asio_clear() {
    std::lock_guard lock(g_kept_m);
    for (auto& k : g_kept) k.clear();
}

// Waits until every output kept `frames` frames or `timeout_ms` passed; true when they did.
__declspec(dllexport) int plix_test_asio_wait_kept(long frames, long timeout_ms) {
    // The lock is released while waiting, so the driver's thread can go on keeping samples, and
    // each buffer it keeps wakes this to count again.
    std::unique_lock lock(g_kept_m);
    return g_kept_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        for (auto& k : g_kept)
            if (k.size() < size_t(frames)) return false;
        return true;
    });
}

// Copies up to `capacity` kept frames of an output; returns how many there were.
__declspec(dllexport) long plix_test_asio_kept(long output, float* out, long capacity) {
    std::lock_guard lock(g_kept_m);
    if (output < 0 || output >= kOutputs) return 0;
    const auto& k = g_kept[output];
    // The result is the number of frames copied: with 50000 kept and a capacity of 44100 it is
    // 44100. An output outside 0 and 1 gives 0 and leaves `out` untouched.
    const size_t n = std::min(k.size(), size_t(capacity));
    std::memcpy(out, k.data(), n * sizeof(float));
    return static_cast<long>(n);
}

}  // extern "C"
