#include "platform_win/asio_layer.hpp"

#include "audio_engine/win_device_choice.hpp"
#include "platform_win/asio_driver.hpp"
#include "platform_win/wasapi_layer.hpp"
#include "platform_win/win_log.hpp"
#include "platform_win/win_native.hpp"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace plix::win32 {
namespace {

using backend::AudioDevice;
using backend::OutputConfig;
using backend::OutputConfigRange;
using backend::SampleFormat;

// The rates offered besides the driver's current one, when the start asks for a rate.
constexpr double kCommonRates[] = {44100, 48000, 88200, 96000, 176400, 192000};

// Enters COM on a thread that has no apartment yet; one that has keeps its own.
void enter_com() {
    thread_local const bool entered = [] {
        (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        return true;
    }();
    (void)entered;
}

std::optional<std::wstring> read_text_value(HKEY key, const wchar_t* name) {
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
}

// ---- a loaded driver ----

// The driver and, when the host loaded it itself, its module, which goes after the driver.
class DriverRef {
public:
    DriverRef() = default;
    DriverRef(asio::Driver* p, ModuleRef module) : p_(p), module_(std::move(module)) {}
    DriverRef(DriverRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)), module_(std::move(o.module_)) {}
    DriverRef& operator=(DriverRef&& o) noexcept {
        std::swap(p_, o.p_);
        std::swap(module_, o.module_);
        return *this;
    }
    ~DriverRef() {
        if (p_) p_->Release();
    }
    asio::Driver* operator->() const { return p_; }
    asio::Driver& operator*() const { return *p_; }

private:
    asio::Driver* p_ = nullptr;
    ModuleRef module_;
};

std::string driver_error_text(asio::Driver& driver) {
    char text[asio::kTextCapacity] = {};
    driver.error_message(text);
    text[sizeof text - 1] = '\0';
    return text[0] ? std::string(text) : std::string("no reason given");
}

std::string named(const AsioDriverEntry& e) { return "ASIO driver '" + e.description + "'"; }

// Loads the driver's in-process server named in the class registry and asks its class factory.
Result<std::pair<asio::Driver*, ModuleRef>> create_from_server(const CLSID& clsid, const std::string& clsid_text) {
    auto wide = to_wide("CLSID\\" + clsid_text + "\\InprocServer32");
    if (!wide.ok()) return std::move(wide).take_error();
    wchar_t path[MAX_PATH * 2] = {};
    DWORD bytes = sizeof path;
    // A path of the expanding type comes back expanded.
    const LONG r = RegGetValueW(HKEY_CLASSES_ROOT, wide->c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path, &bytes);
    if (r != ERROR_SUCCESS) return fail("no in-process server registered (" + system_error_text(uint32_t(r)) + ")");
    auto module = load_plugin_module(from_wide(path));
    if (!module.ok()) return std::move(module).take_error();
    auto entry = module_symbol(*module, "DllGetClassObject");
    if (!entry.ok()) return std::move(entry).take_error();
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    IClassFactory* factory = nullptr;
    HRESULT hr = reinterpret_cast<GetClassObject>(*entry)(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr) || !factory) return fail(hresult_text("DllGetClassObject", hr));
    asio::Driver* driver = nullptr;
    hr = factory->CreateInstance(nullptr, clsid, reinterpret_cast<void**>(&driver));
    factory->Release();
    if (FAILED(hr) || !driver) return fail(hresult_text("IClassFactory::CreateInstance", hr));
    return std::make_pair(driver, std::move(*module));
}

// Creates and initialises the driver; an instance whose init failed is released again.
Result<DriverRef> load_driver(const AsioDriverEntry& entry) {
    enter_com();
    CLSID clsid{};
    auto wide = to_wide(entry.clsid);
    if (!wide.ok() || FAILED(CLSIDFromString(wide->c_str(), &clsid)))
        return fail(named(entry) + " has no valid class id: '" + entry.clsid + "'");
    asio::Driver* raw = nullptr;
    // A driver answers to its class id as the interface id.
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, clsid, reinterpret_cast<void**>(&raw));
    ModuleRef module;
    if (hr == E_NOINTERFACE) {
        // Drivers register for the single-threaded apartment, and no proxy exists for their
        // interface to cross into this thread's: the object is made by its server's own factory
        // instead. A driver calls back from threads of its own and needs no apartment.
        auto made = create_from_server(clsid, entry.clsid);
        if (!made.ok()) return fail(named(entry) + " could not be created: " + made.error());
        raw = made->first;
        module = std::move(made->second);
        hr = S_OK;
    }
    if (FAILED(hr) || !raw) return fail(named(entry) + " could not be created: " + hresult_text("CoCreateInstance", hr));
    DriverRef driver(raw, std::move(module));
    // The window is only the parent of the driver's own dialogs.
    if (!driver->init(GetDesktopWindow()))
        return fail(named(entry) + " failed to initialise: " + driver_error_text(*driver));
    return driver;
}

struct DriverFacts {
    uint16_t channels = 0;  // the outputs the host plays: two at most
    double rate = 0;
    SampleFormat format = SampleFormat::f32;
    long min_frames = 0, max_frames = 0, preferred_frames = 0;
};

Result<DriverFacts> read_facts(asio::Driver& driver, const AsioDriverEntry& entry) {
    DriverFacts f;
    long inputs = 0, outputs = 0;
    if (driver.channels(&inputs, &outputs) != asio::kOk)
        return fail(named(entry) + " cannot tell its channels: " + driver_error_text(driver));
    if (outputs < 1) return fail(named(entry) + " has no output channels");
    f.channels = static_cast<uint16_t>(std::min<long>(outputs, 2));
    if (driver.sample_rate(&f.rate) != asio::kOk || f.rate <= 0)
        return fail(named(entry) + " cannot tell its sample rate: " + driver_error_text(driver));
    long granularity = 0;
    if (driver.buffer_size(&f.min_frames, &f.max_frames, &f.preferred_frames, &granularity) != asio::kOk ||
        f.preferred_frames <= 0)
        return fail(named(entry) + " cannot tell its buffer size: " + driver_error_text(driver));
    // The channels played must share one sample type: the engine writes one format.
    std::optional<long> type;
    for (long c = 0; c < f.channels; ++c) {
        asio::ChannelInfo info;
        info.channel = c;
        info.is_input = 0;
        if (driver.channel_info(&info) != asio::kOk)
            return fail(named(entry) + " cannot tell output " + std::to_string(c) + ": " + driver_error_text(driver));
        if (type && *type != info.sample_type)
            return fail(named(entry) + " has outputs of different sample types");
        type = info.sample_type;
    }
    if (*type == asio::kSampleFloat32Lsb)
        f.format = SampleFormat::f32;
    else if (*type == asio::kSampleInt32Lsb)
        f.format = SampleFormat::i32;
    else
        return fail(named(entry) + " plays sample type " + std::to_string(*type) +
                    ", which the host cannot write (32-bit float or 32-bit integer only)");
    return f;
}

std::optional<backend::BufferRange> buffer_range(const DriverFacts& f) {
    if (f.min_frames <= 0 || f.max_frames < f.min_frames) return std::nullopt;
    return backend::BufferRange{static_cast<uint32_t>(f.min_frames), static_cast<uint32_t>(f.max_frames)};
}

// ---- the process-wide host ----

class AsioStream;

// What the driver's plain callbacks reach. `serving` is read on the driver's thread; `in_switch`
// lets a closing stream wait out a callback already under way.
struct Process {
    std::mutex m;
    AsioStream* open = nullptr;  // guarded by m: the one stream that holds a driver
    std::atomic<AsioStream*> serving{nullptr};
    std::atomic<int> in_switch{0};
};

Process& process() {
    static Process p;
    return p;
}

class AsioStream final : public AsioOutputStream {
public:
    AsioStream(AsioDriverEntry entry, DriverRef driver, uint16_t channels, SampleFormat format, long frames,
               uint32_t rate, backend::DeviceDataCallback data)
        : entry_(std::move(entry)),
          driver_(std::move(driver)),
          channels_(channels),
          format_(format),
          frames_(frames),
          rate_(rate),
          scratch_(size_t(frames) * channels),
          infos_(channels),
          data_(std::move(data)) {}

    ~AsioStream() override {
        if (started_) driver_->stop();
        Process& p = process();
        if (p.serving.load() == this) p.serving.store(nullptr);
        // A driver may still be inside a buffer switch that began before stop returned.
        while (p.in_switch.load() != 0) Sleep(1);
        // The driver's thread calls no more: its task is given back from here.
        if (void* task = task_.exchange(nullptr)) revert_audio_thread(task);
        if (buffers_) driver_->dispose_buffers();
        if (registered_) {
            std::lock_guard lock(p.m);
            p.open = nullptr;
        }
        // The driver goes with the last member.
    }

    const AsioDriverEntry& entry() const { return entry_; }
    // Called with the process's lock held: the stream is the open one from now on.
    void register_open() {
        process().open = this;
        registered_ = true;
    }
    asio::Driver& driver() { return *driver_; }

    Status create_buffers(asio::Callbacks* callbacks) {
        for (uint16_t c = 0; c < channels_; ++c) {
            infos_[c].is_input = 0;
            infos_[c].channel = c;
        }
        if (driver_->create_buffers(infos_.data(), channels_, frames_, callbacks) != asio::kOk)
            return fail(named(entry_) + " refused buffers of " + std::to_string(frames_) + " frames: " +
                        driver_error_text(*driver_));
        for (const auto& info : infos_)
            if (!info.halves[0] || !info.halves[1]) {
                driver_->dispose_buffers();
                return fail(named(entry_) + " gave no buffers for output " + std::to_string(info.channel));
            }
        buffers_ = true;
        return {};
    }

    Status play() override {
        if (started_) return {};
        process().serving.store(this);
        if (driver_->start() != asio::kOk) {
            process().serving.store(nullptr);
            return fail(named(entry_) + " did not start: " + driver_error_text(*driver_));
        }
        started_ = true;
        return {};
    }

    bool promoted() const noexcept override { return task_.load(std::memory_order_acquire) != nullptr; }

    // On the driver's thread: the engine renders interleaved, each output takes its column.
    void serve(long half) noexcept {
        if (half != 0 && half != 1) return;
        if (!asked_promotion_) {
            // The driver's own thread, whatever its priority: the scheduler runs it as audio from
            // the first buffer on; a refusal leaves it as it was and the sound goes on.
            asked_promotion_ = true;
            if (auto task = promote_audio_thread(rate_); task.ok()) task_.store(*task, std::memory_order_release);
        }
        data_(scratch_.data(), format_, scratch_.size());
        for (uint16_t c = 0; c < channels_; ++c) {
            auto* out = static_cast<uint32_t*>(infos_[c].halves[half]);
            for (long i = 0; i < frames_; ++i) out[i] = scratch_[size_t(i) * channels_ + c];
        }
    }

private:
    AsioDriverEntry entry_;
    DriverRef driver_;
    uint16_t channels_;
    SampleFormat format_;
    long frames_;
    uint32_t rate_;
    bool asked_promotion_ = false;  // the driver's thread only
    std::atomic<void*> task_{nullptr};
    // Both formats the host writes are four bytes a sample.
    std::vector<uint32_t> scratch_;
    std::vector<asio::BufferInfo> infos_;
    backend::DeviceDataCallback data_;
    bool buffers_ = false;
    bool started_ = false;
    bool registered_ = false;
};

void on_buffer_switch(long half, asio::Bool) {
    Process& p = process();
    p.in_switch.fetch_add(1);
    if (AsioStream* s = p.serving.load()) s->serve(half);
    p.in_switch.fetch_sub(1);
}

void* on_buffer_switch_with_time(void* time, long half, asio::Bool direct) {
    on_buffer_switch(half, direct);
    return time;
}

// The stream keeps the rate it was opened at; a driver that changes it under the stream plays
// on at the new one until the user restarts.
void on_rate_changed(double) {}

long on_message(long selector, long value, void*, double*) {
    switch (selector) {
        case asio::kMessageSelectorSupported: return value == asio::kMessageEngineVersion ? 1 : 0;
        case asio::kMessageEngineVersion: return 2;
        default: return 0;  // time info unsupported: the driver calls the plain buffer switch
    }
}

asio::Callbacks& callbacks() {
    static asio::Callbacks c{on_buffer_switch, on_rate_changed, on_message, on_buffer_switch_with_time};
    return c;
}

// Runs `read` on the driver: the open stream's instance when it is this driver's, else a
// fresh one that goes again afterwards.
template <class T>
Result<T> with_driver(const AsioDriverEntry& entry, const std::function<Result<T>(asio::Driver&)>& read) {
    Process& p = process();
    std::lock_guard lock(p.m);
    if (p.open && p.open->entry().clsid == entry.clsid) return read(p.open->driver());
    auto driver = load_driver(entry);
    if (!driver.ok()) return std::move(driver).take_error();
    return read(**driver);
}

class AsioDevice final : public AudioDevice {
public:
    explicit AsioDevice(AsioDriverEntry entry) : entry_(std::move(entry)) {}

    std::string name() const override { return entry_.description; }
    bool can_output() const override { return true; }

    Result<OutputConfig> default_output_config() const override {
        return with_driver<OutputConfig>(entry_, [&](asio::Driver& d) -> Result<OutputConfig> {
            auto f = read_facts(d, entry_);
            if (!f.ok()) return std::move(f).take_error();
            return OutputConfig{f->channels, static_cast<uint32_t>(f->rate), f->format, buffer_range(*f)};
        });
    }

    // One entry per rate the driver can run at: its current one first, then the common rates.
    Result<std::vector<OutputConfigRange>> supported_output_configs() const override {
        using Ranges = std::vector<OutputConfigRange>;
        return with_driver<Ranges>(entry_, [&](asio::Driver& d) -> Result<Ranges> {
            auto f = read_facts(d, entry_);
            if (!f.ok()) return std::move(f).take_error();
            Ranges out;
            auto add = [&](uint32_t rate) {
                for (const auto& r : out)
                    if (r.min_sample_rate == rate) return;
                out.push_back(OutputConfigRange{f->channels, rate, rate, f->format, buffer_range(*f)});
            };
            add(static_cast<uint32_t>(f->rate));
            for (double rate : kCommonRates)
                if (d.can_sample_rate(rate) == asio::kOk) add(static_cast<uint32_t>(rate));
            return out;
        });
    }

    Result<std::unique_ptr<backend::OutputStream>> build_output_stream(const backend::StreamConfig& config,
                                                                       SampleFormat format,
                                                                       backend::DeviceDataCallback data,
                                                                       backend::DeviceErrorCallback) override {
        // Nothing on this road fails after play: a driver that stops calling back goes quiet.
        Process& p = process();
        std::unique_lock lock(p.m);
        if (p.open)
            return fail("An ASIO stream is already open on " + named(p.open->entry()) +
                        ": the process serves one ASIO driver at a time");
        auto driver = load_driver(entry_);
        if (!driver.ok()) return std::move(driver).take_error();
        auto facts = read_facts(**driver, entry_);
        if (!facts.ok()) return std::move(facts).take_error();
        if (config.channels < 1 || config.channels > facts->channels)
            return fail(named(entry_) + " plays " + std::to_string(facts->channels) + " channels, not " +
                        std::to_string(config.channels));
        if (format != facts->format)
            return fail(named(entry_) + " plays " + std::string(audio_engine::sample_format_text(facts->format)) +
                        ", not " + std::string(audio_engine::sample_format_text(format)));
        if (config.sample_rate != static_cast<uint32_t>(facts->rate)) {
            const double rate = config.sample_rate;
            if ((*driver)->can_sample_rate(rate) != asio::kOk || (*driver)->set_sample_rate(rate) != asio::kOk)
                return fail(named(entry_) + " cannot run at " + std::to_string(config.sample_rate) + " Hz");
        }
        // Without a size asked for, the one set in the driver's own control panel.
        const long frames = config.buffer_size ? static_cast<long>(*config.buffer_size) : facts->preferred_frames;
        auto stream = std::make_unique<AsioStream>(entry_, std::move(*driver), config.channels, format, frames,
                                                   config.sample_rate, std::move(data));
        // A stream that fails here was never the open one, so its close does not take the lock held here.
        if (auto st = stream->create_buffers(&callbacks()); !st.ok()) return std::move(st).take_error();
        stream->register_open();
        lock.unlock();
        return std::unique_ptr<backend::OutputStream>(std::move(stream));
    }

private:
    AsioDriverEntry entry_;
};

class AsioHostView final : public backend::AudioHost {
public:
    std::string name() const override {
        return std::string(audio_engine::audio_host_kind_name(audio_engine::AudioHostKind::Asio));
    }
    Result<std::vector<std::unique_ptr<AudioDevice>>> devices() const override {
        std::vector<std::unique_ptr<AudioDevice>> out;
        for (auto& e : installed_asio_drivers()) out.push_back(std::make_unique<AsioDevice>(std::move(e)));
        return out;
    }
    std::unique_ptr<AudioDevice> default_output_device() const override {
        auto all = installed_asio_drivers();
        if (all.empty()) return nullptr;
        return std::make_unique<AsioDevice>(std::move(all.front()));
    }
};

}  // namespace

std::vector<AsioDriverEntry> installed_asio_drivers() {
    std::vector<AsioDriverEntry> out;
    HKEY root = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO", 0, KEY_READ, &root) != ERROR_SUCCESS) return out;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD length = 256;
        const LONG r = RegEnumKeyExW(root, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS) continue;
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, name, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        const auto clsid = read_text_value(key, L"CLSID");
        const auto description = read_text_value(key, L"Description");
        RegCloseKey(key);
        if (!clsid) {
            log_warn("[ASIO] Driver entry '" + from_wide(name) + "' has no CLSID — skipped");
            continue;
        }
        out.push_back(AsioDriverEntry{from_wide(description && !description->empty() ? *description : name),
                                      from_wide(*clsid)});
    }
    RegCloseKey(root);
    return out;
}

std::unique_ptr<backend::AudioHost> asio_host() { return std::make_unique<AsioHostView>(); }

}  // namespace plix::win32
