/*
 * Plays the engine's output through WASAPI in shared mode and lists the render endpoints to play
 * on. The layer hands out a host, the host hands out devices, and a device opens a stream in its
 * own mix format. play() starts a render thread and waits until the client has been started or has
 * failed to start. That thread runs run_render_loop, which asks the data callback for as many
 * samples as the buffer has room for, then waits for the client's event or the stop event. The
 * loop reaches WASAPI only through the RenderEndpoint interface, and a failed call ends it with
 * one error callback.
 */
#include "platform_win/wasapi_layer.hpp"

#include "audio_engine/win_device_choice.hpp"
#include "platform_win/asio_layer.hpp"
#include "platform_win/win_log.hpp"
#include "platform_win/win_native.hpp"

#include <windows.h>

#include <initguid.h>  // the property key of the friendly name is defined here, not in a library

#include <audioclient.h>
#include <avrt.h>
#include <functiondiscoverykeys_devpkey.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace plix::win32 {
namespace {

using backend::AudioDevice;
using backend::AudioHost;
using backend::OutputConfig;
using backend::OutputConfigRange;
using backend::SampleFormat;

// An owned COM reference.
template <class T>
class Com {
public:
    Com() = default;
    // Takes over the reference the pointer already carries, without an AddRef.
    explicit Com(T* p) : p_(p) {}
    // With this declared there is no implicit move constructor, so std::move on a Com also copies:
    // the count goes up, and the source keeps its reference until it is destroyed.
    Com(const Com& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    // Taking the argument by value makes self-assignment harmless; the old reference is released
    // when o goes out of scope.
    Com& operator=(Com o) {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Com() {
        if (p_) p_->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out-parameters. The held reference is dropped first, because the callee overwrites the
    // pointer without releasing it.
    T** put() {
        *this = Com();
        return &p_;
    }

private:
    T* p_ = nullptr;
};

struct CoTaskString {
    wchar_t* p = nullptr;
    ~CoTaskString() { CoTaskMemFree(p); }
};

// Owns the block GetMixFormat allocates, which the caller has to free with CoTaskMemFree; null is
// accepted there.
struct CoTaskFormat {
    WAVEFORMATEX* p = nullptr;
    ~CoTaskFormat() { CoTaskMemFree(p); }
};

// Enters COM once per thread that builds the layer, and stays: what the layer hands out may
// outlive every scope on that thread. A thread that already has an apartment keeps it.
void enter_com() {
    // The initializer runs on a thread's first pass only, so later calls on that thread do not
    // enter COM again.
    thread_local const bool entered = [] {
        (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        return true;
    }();
    (void)entered;
}

// The sub-format GUIDs of WAVEFORMATEXTENSIBLE share one tail; the first field is the format tag.
bool sub_format_is(const GUID& g, uint16_t tag) {
    static const GUID base = {0x00000000, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
    // Data1 has 32 bits and the tag 16, so a GUID with any higher bit set does not match.
    return g.Data1 == tag && g.Data2 == base.Data2 && g.Data3 == base.Data3 &&
           std::memcmp(g.Data4, base.Data4, sizeof base.Data4) == 0;
}

// The mix format as the engine writes it. Integer samples in a wider container are left-aligned,
// so a 24-bit value in 32 bits is written as 32-bit; only three-byte samples need packing.
Result<RenderFormat> render_format(const WAVEFORMATEX& wf) {
    uint16_t tag = wf.wFormatTag;
    // cbSize counts the bytes after the WAVEFORMATEX. At least 22 (40 - 18) must be there before
    // the cast below may read SubFormat. An unknown sub-format leaves the tag as it is, and no
    // branch below accepts it.
    if (tag == WAVE_FORMAT_EXTENSIBLE && wf.cbSize >= sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) {
        const auto& ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(wf);
        if (sub_format_is(ext.SubFormat, WAVE_FORMAT_IEEE_FLOAT))
            tag = WAVE_FORMAT_IEEE_FLOAT;
        else if (sub_format_is(ext.SubFormat, WAVE_FORMAT_PCM))
            tag = WAVE_FORMAT_PCM;
    }
    RenderFormat f;
    f.channels = wf.nChannels;
    const uint16_t bits = wf.wBitsPerSample;
    bool known = true;
    if (tag == WAVE_FORMAT_IEEE_FLOAT && bits == 32)
        f.format = SampleFormat::f32;
    else if (tag == WAVE_FORMAT_IEEE_FLOAT && bits == 64)
        f.format = SampleFormat::f64;
    else if (tag == WAVE_FORMAT_PCM && bits == 8)
        f.format = SampleFormat::u8;  // eight-bit PCM is unsigned
    else if (tag == WAVE_FORMAT_PCM && bits == 16)
        f.format = SampleFormat::i16;
    else if (tag == WAVE_FORMAT_PCM && bits == 24) {
        // The callback delivers these samples as 32-bit integers; packed24 makes the loop take
        // them through the scratch buffer and pack24.
        f.format = SampleFormat::i24;
        f.packed24 = true;
    } else if (tag == WAVE_FORMAT_PCM && bits == 32)
        f.format = SampleFormat::i32;
    else
        known = false;
    // The loop writes samples without gaps, so a frame must be exactly channels times sample size:
    // two channels of 24 bits need a block of 6 bytes. A format with padding is refused here.
    if (!known || f.channels == 0 || wf.nBlockAlign != f.channels * bits / 8)
        return fail("Unsupported device mix format: tag " + std::to_string(tag) + ", " + std::to_string(bits) + " bits, " +
                    std::to_string(wf.nChannels) + " ch");
    return f;
}

// The raw block is kept beside its translation because Initialize wants the device's own
// description, while the render loop works with the translated one.
struct MixFormat {
    CoTaskFormat raw;
    RenderFormat render;
    uint32_t rate = 0;
};

// Makes a new client on each call. A client can be initialized only once, so asking for the format
// and opening a stream do not share one.
Result<Com<IAudioClient>> activate_client(IMMDevice* device) {
    Com<IAudioClient> client;
    const HRESULT hr =
        device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(client.put()));
    if (FAILED(hr)) return fail(hresult_text("IMMDevice::Activate", hr));
    return client;
}

// Fills the caller's object in place, since a copy of CoTaskFormat would free the same block
// twice.
Status read_mix_format(IAudioClient* client, MixFormat& out) {
    const HRESULT hr = client->GetMixFormat(&out.raw.p);
    if (FAILED(hr) || !out.raw.p) return fail(hresult_text("IAudioClient::GetMixFormat", hr));
    auto f = render_format(*out.raw.p);
    if (!f.ok()) return std::move(f).take_error();
    out.render = *f;
    out.rate = out.raw.p->nSamplesPerSec;
    return {};
}

// ---- the stream ----

class ComEndpoint final : public RenderEndpoint {
public:
    // Borrows everything: the stream owns the interfaces and handles and joins the render thread
    // before it lets them go.
    ComEndpoint(IAudioClient* client, IAudioRenderClient* render, HANDLE ready, HANDLE stop)
        : client_(client), render_(render), ready_(ready), stop_(stop) {}
    bool wait() override {
        // stop_ is first because the lowest signalled index is the one reported, so a stop wins
        // over a buffer event that comes at the same time. Both the ready event and the 200 ms
        // timeout return true; after a timeout the loop's next padding call brings out a lost
        // device.
        HANDLE both[2] = {stop_, ready_};
        // Bounded, so that a device that disappeared without signalling is still noticed.
        return WaitForMultipleObjects(2, both, FALSE, 200) != WAIT_OBJECT_0;
    }
    long padding(uint32_t& frames) override {
        UINT32 f = 0;
        const HRESULT hr = client_->GetCurrentPadding(&f);
        frames = f;
        return hr;
    }
    long get_buffer(uint32_t frames, uint8_t*& data) override {
        BYTE* p = nullptr;
        const HRESULT hr = render_->GetBuffer(frames, &p);
        data = p;
        return hr;
    }
    // Flags of 0 mean the buffer holds sound; the silent flag would make WASAPI ignore what was
    // written.
    long release_buffer(uint32_t frames) override { return render_->ReleaseBuffer(frames, 0); }

private:
    IAudioClient* client_;
    IAudioRenderClient* render_;
    HANDLE ready_;
    HANDLE stop_;
};

class WasapiStream final : public WasapiOutputStream {
public:
    // Takes over the ready event. The scratch buffer is made here for a full device buffer, so
    // that the render thread does not allocate it: 480 frames of two channels need 960 samples. It
    // stays empty unless the format is packed 24-bit. The stop event is manual-reset, so it stays
    // signalled once set.
    WasapiStream(Com<IAudioClient> client, Com<IAudioRenderClient> render, HANDLE ready, RenderFormat format,
                 uint32_t rate, backend::DeviceDataCallback data, backend::DeviceErrorCallback error)
        : client_(std::move(client)),
          render_(std::move(render)),
          ready_(ready),
          stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          format_(format),
          rate_(rate),
          scratch_(format.packed24 ? size_t{format.buffer_frames} * format.channels : 0) {
        callbacks_.data = std::move(data);
        callbacks_.error = std::move(error);
    }

    // The thread uses the client and both events until it is joined, so the join comes before Stop
    // and before the handles are closed.
    ~WasapiStream() override {
        if (thread_.joinable()) {
            SetEvent(stop_);
            thread_.join();
            client_->Stop();
        }
        CloseHandle(stop_);
        CloseHandle(ready_);
    }

    Status play() override {
        // The stream already has its thread, so a repeated call changes nothing.
        if (thread_.joinable()) return {};
        // The render thread fills the whole buffer before it starts the client, so the first
        // period plays the engine's output rather than silence.
        HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!started) return fail(hresult_text("CreateEvent", HRESULT_FROM_WIN32(GetLastError())));
        // Cleared before the thread exists, since from then on the render thread may write it.
        start_error_.clear();
        try {
            thread_ = std::thread([this, started] { render_thread(started); });
        } catch (const std::system_error&) {
            // No thread was made, so nobody else holds the event.
            CloseHandle(started);
            return fail("failed to spawn thread");
        }
        // Waits without a limit, so render_thread has to signal on every path: from the first
        // wait() once Start was tried, or after the loop when that wait() was never reached.
        WaitForSingleObject(started, INFINITE);
        CloseHandle(started);
        if (!start_error_.empty()) {
            // The loop is already on its way out. Joining leaves thread_ not joinable, and so the
            // destructor skips Stop for a client that never ran.
            SetEvent(stop_);
            thread_.join();
            return fail(start_error_);
        }
        return {};
    }

    // Written by the render thread and read from others, hence the acquire here and the release on
    // the store.
    bool promoted() const noexcept override { return promoted_.load(std::memory_order_acquire); }
    uint64_t frames_rendered() const noexcept override { return frames_.load(std::memory_order_acquire); }

private:
    // Starts the client after the first fill and tells play() how that went.
    class StartingEndpoint final : public RenderEndpoint {
    public:
        StartingEndpoint(ComEndpoint& inner, IAudioClient* client, std::string& start_error, HANDLE started)
            : inner_(inner), client_(client), start_error_(start_error), started_(started) {}
        bool wait() override {
            // The loop calls wait() for the first time after it has released the first buffer, so
            // the client starts with sound already queued.
            if (!reported_) {
                const HRESULT hr = client_->Start();
                // Written before report() sets the event, so play() sees the text as soon as it
                // wakes.
                if (FAILED(hr)) start_error_ = hresult_text("IAudioClient::Start", hr);
                report();
                // Ends the loop with an empty failure text: the error callback is not called, and
                // play() alone reports the failed start.
                if (FAILED(hr)) return false;
            }
            return inner_.wait();
        }
        long padding(uint32_t& f) override { return inner_.padding(f); }
        long get_buffer(uint32_t f, uint8_t*& d) override { return inner_.get_buffer(f, d); }
        long release_buffer(uint32_t f) override { return inner_.release_buffer(f); }
        // play() must hear back even when the loop ends before the client was started.
        void report() {
            // Signals once only, because play() closes the event after waking and a later SetEvent
            // would use a closed handle.
            if (reported_) return;
            reported_ = true;
            SetEvent(started_);
        }
        bool reported() const { return reported_; }

    private:
        ComEndpoint& inner_;
        IAudioClient* client_;
        std::string& start_error_;
        HANDLE started_;
        bool reported_ = false;
    };

    void render_thread(HANDLE started) {
        // COM is entered per thread. Any success code, S_FALSE included, needs the CoUninitialize
        // at the end; a failure must not have one.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
        ComEndpoint com_endpoint(client_.get(), render_.get(), ready_, stop_);
        StartingEndpoint endpoint(com_endpoint, client_.get(), start_error_, started);
        void* task = nullptr;
        // Handed to the loop as a callback so that it runs on this thread, at the first buffer. If
        // it fails the stream plays on with the priority set above, and promoted() stays false.
        auto promote = [this, &task] {
            if (auto r = promote_audio_thread(rate_); r.ok()) {
                task = *r;
                promoted_.store(true, std::memory_order_release);
            }
        };
        // Once the start has been reported the returned text is not used any more: the loop has
        // already given it to the error callback.
        std::string failure = run_render_loop(endpoint, format_, callbacks_, scratch_.data(), promote, frames_);
        if (!endpoint.reported()) {
            // The first fill failed: play() fails with it, before the client was ever started.
            start_error_ = failure.empty() ? std::string("the render thread stopped before the stream started") : failure;
            endpoint.report();
        }
        // Must happen on the thread that was promoted, so it cannot move to the destructor.
        if (task) revert_audio_thread(task);
        if (SUCCEEDED(com)) CoUninitialize();
    }

    Com<IAudioClient> client_;
    Com<IAudioRenderClient> render_;
    HANDLE ready_;
    HANDLE stop_;
    RenderFormat format_;
    uint32_t rate_;
    RenderCallbacks callbacks_;
    std::vector<int32_t> scratch_;
    // The event makes this hand-over orderly, so the string needs no lock.
    std::string start_error_;  // written by the render thread before it signals play()
    std::atomic<bool> promoted_{false};
    std::atomic<uint64_t> frames_{0};
    std::thread thread_;
};

// ---- devices and hosts ----

class WasapiDevice final : public AudioDevice {
public:
    explicit WasapiDevice(Com<IMMDevice> device) : device_(std::move(device)) {}

    // An unreadable name becomes an empty one; read_name() keeps the two apart.
    std::string name() const override { return read_name().value_or(""); }

    std::optional<std::string> read_name() const override {
        Com<IPropertyStore> props;
        if (FAILED(device_->OpenPropertyStore(STGM_READ, props.put()))) return std::nullopt;
        PROPVARIANT v;
        PropVariantInit(&v);
        std::optional<std::string> out;
        // The type is checked because a missing property can come back as success with an empty
        // variant. The text belongs to the variant, so it is converted before PropVariantClear
        // frees it.
        if (SUCCEEDED(props->GetValue(PKEY_Device_FriendlyName, &v)) && v.vt == VT_LPWSTR && v.pwszVal)
            out = from_wide(v.pwszVal);
        PropVariantClear(&v);
        return out;
    }

    bool can_output() const override { return true; }  // the host lists render endpoints only

    // Shared mode plays the mix format and nothing else: it is the one configuration there is.
    Result<std::vector<OutputConfigRange>> supported_output_configs() const override {
        auto mix = default_output_config();
        if (!mix.ok()) return std::move(mix).take_error();
        // Lowest and highest rate are the same: a device mixing at 48000 Hz offers the range 48000
        // to 48000.
        return std::vector<OutputConfigRange>{
            OutputConfigRange{mix->channels, mix->sample_rate, mix->sample_rate, mix->format, std::nullopt}};
    }

    // Asks the device on each call, so a mix format changed in the system settings shows up the
    // next time.
    Result<OutputConfig> default_output_config() const override {
        auto client = activate_client(device_.get());
        if (!client.ok()) return std::move(client).take_error();
        MixFormat mix;
        if (auto st = read_mix_format(client->get(), mix); !st.ok()) return std::move(st).take_error();
        return OutputConfig{mix.render.channels, mix.rate, mix.render.format, std::nullopt};
    }

    Result<std::unique_ptr<backend::OutputStream>> build_output_stream(const backend::StreamConfig& config,
                                                                       SampleFormat format,
                                                                       backend::DeviceDataCallback data,
                                                                       backend::DeviceErrorCallback error) override {
        auto client = activate_client(device_.get());
        if (!client.ok()) return std::move(client).take_error();
        // Read again at opening, because the mix format may have changed since the caller picked
        // its configuration; a mismatch is refused below.
        MixFormat mix;
        if (auto st = read_mix_format(client->get(), mix); !st.ok()) return std::move(st).take_error();
        if (config.buffer_size)
            return fail("WASAPI shared mode plays at the system's period: a fixed buffer size cannot be asked for");
        if (config.channels != mix.render.channels || config.sample_rate != mix.rate || format != mix.render.format)
            return fail("WASAPI shared mode plays only the device mix format (" + std::to_string(mix.rate) + " Hz, " +
                        std::to_string(mix.render.channels) + " ch, " +
                        std::string(audio_engine::sample_format_text(mix.render.format)) + ")");

        // No buffer duration: the system's default period applies in event-driven shared mode.
        HRESULT hr = (*client)->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 0, 0, mix.raw.p,
                                           nullptr);
        if (FAILED(hr)) return fail(hresult_text("IAudioClient::Initialize", hr));
        // Auto-reset, so each signal lets the render thread through once.
        HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!ready) return fail(hresult_text("CreateEvent", HRESULT_FROM_WIN32(GetLastError())));
        // In event-driven mode the handle has to be set after Initialize and before Start. The
        // calls from here on run only while hr is good, so that a single exit can close the event.
        hr = (*client)->SetEventHandle(ready);
        UINT32 frames = 0;
        if (SUCCEEDED(hr)) hr = (*client)->GetBufferSize(&frames);
        Com<IAudioRenderClient> render;
        if (SUCCEEDED(hr)) hr = (*client)->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(render.put()));
        if (FAILED(hr)) {
            CloseHandle(ready);
            return fail(hresult_text("IAudioClient setup", hr));
        }
        // render_format knows only the sample layout; the size of the buffer is known once the
        // client has been initialized.
        RenderFormat rf = mix.render;
        rf.buffer_frames = frames;
        // From here the stream owns the ready event and closes it.
        return std::unique_ptr<backend::OutputStream>(std::make_unique<WasapiStream>(
            std::move(*client), std::move(render), ready, rf, mix.rate, std::move(data), std::move(error)));
    }

private:
    Com<IMMDevice> device_;
};

class WasapiHost final : public AudioHost {
public:
    explicit WasapiHost(Com<IMMDeviceEnumerator> e) : enumerator_(std::move(e)) {}
    std::string name() const override { return "Wasapi"; }

    Result<std::vector<std::unique_ptr<AudioDevice>>> devices() const override {
        Com<IMMDeviceCollection> all;
        // Active endpoints only: disabled or unplugged ones are not listed.
        HRESULT hr = enumerator_->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, all.put());
        if (FAILED(hr)) return fail(hresult_text("IMMDeviceEnumerator::EnumAudioEndpoints", hr));
        UINT count = 0;
        hr = all->GetCount(&count);
        if (FAILED(hr)) return fail(hresult_text("IMMDeviceCollection::GetCount", hr));
        std::vector<std::unique_ptr<AudioDevice>> out;
        for (UINT i = 0; i < count; ++i) {
            Com<IMMDevice> d;
            // One endpoint that cannot be read fails the whole call; no shortened list is
            // returned.
            hr = all->Item(i, d.put());
            if (FAILED(hr)) return fail(hresult_text("IMMDeviceCollection::Item", hr));
            out.push_back(std::make_unique<WasapiDevice>(std::move(d)));
        }
        return out;
    }

    // Null when the system names no default endpoint, for instance with no output device present.
    std::unique_ptr<AudioDevice> default_output_device() const override {
        Com<IMMDevice> d;
        if (FAILED(enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, d.put())) || !d) return nullptr;
        return std::make_unique<WasapiDevice>(std::move(d));
    }

private:
    Com<IMMDeviceEnumerator> enumerator_;
};

class WindowsLayer final : public backend::DeviceLayer {
public:
    std::string name() const override { return "WASAPI"; }
    std::vector<std::string> host_names() const override { return audio_engine::windows_audio_hosts(); }
    // An unknown name gives null. The ASIO host is returned before COM is entered here.
    std::unique_ptr<AudioHost> host(const std::string& name) const override {
        if (name == audio_engine::audio_host_kind_name(audio_engine::AudioHostKind::Asio))
            return asio_host();
        if (name != audio_engine::audio_host_kind_name(audio_engine::AudioHostKind::Wasapi)) return nullptr;
        // Entered here as well as in make_windows_device_layer, since the host may be asked for on
        // another thread than the one that built the layer.
        enter_com();
        Com<IMMDeviceEnumerator> e;
        if (FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                    reinterpret_cast<void**>(e.put()))))
            return nullptr;
        return std::make_unique<WasapiHost>(std::move(e));
    }
    // ASIO is reached only by asking for it by name.
    std::unique_ptr<AudioHost> default_host() const override {
        return host(std::string(audio_engine::audio_host_kind_name(audio_engine::AudioHostKind::Wasapi)));
    }
};

// Three bytes of each 32-bit sample; the shared conversion already keeps it to 24 bits, and the
// limit here holds whatever wrote the scratch samples.
void pack24(const int32_t* in, uint8_t* out, size_t samples) noexcept {
    for (size_t i = 0; i < samples; ++i) {
        // Without the limit a value one too high would change its sign: 8388608 is 0x800000, which
        // reads as -8388608 in 24 bits.
        const uint32_t v = static_cast<uint32_t>(std::clamp<int32_t>(in[i], -8388608, 8388607));
        // Lowest byte first: 0x123456 is written as 56 34 12, and -1 as FF FF FF.
        out[3 * i] = static_cast<uint8_t>(v);
        out[3 * i + 1] = static_cast<uint8_t>(v >> 8);
        out[3 * i + 2] = static_cast<uint8_t>(v >> 16);
    }
}

}  // namespace

// COM is entered on the building thread before any host is made.
std::unique_ptr<backend::DeviceLayer> make_windows_device_layer() {
    enter_com();
    return std::make_unique<WindowsLayer>();
}

// Returns the text of the failure, or an empty one when wait() asked it to end. scratch must hold
// a full buffer of samples for a packed 24-bit format and is not touched otherwise.
std::string run_render_loop(RenderEndpoint& endpoint, const RenderFormat& format, RenderCallbacks& callbacks,
                            int32_t* scratch, const std::function<void()>& on_first_buffer,
                            std::atomic<uint64_t>& frames_rendered) {
    bool first = true;
    // The stream's last act: a text is made only now, off the normal path.
    auto failed = [&](const char* call, long hr) {
        std::string text = hr == AUDCLNT_E_DEVICE_INVALIDATED ? std::string(kDeviceInvalidatedText) : hresult_text(call, hr);
        callbacks.error(text);
        return text;
    };
    // Fills before it waits: the client is started from the first wait(), so no buffer event could
    // come earlier.
    do {
        uint32_t queued = 0;
        if (long hr = endpoint.padding(queued); FAILED(hr)) return failed("IAudioClient::GetCurrentPadding", hr);
        // In a do loop continue goes to the condition, so a full buffer still leads to wait() and
        // not to a busy loop.
        if (queued >= format.buffer_frames) continue;
        // Only the free part is asked for: with 1056 frames of buffer and 480 queued that is 576
        // frames, or 1152 samples in stereo. It never exceeds buffer_frames, which is what the
        // scratch buffer was sized for.
        const uint32_t frames = format.buffer_frames - queued;
        uint8_t* data = nullptr;
        if (long hr = endpoint.get_buffer(frames, data); FAILED(hr)) return failed("IAudioRenderClient::GetBuffer", hr);
        if (first) {
            first = false;
            if (on_first_buffer) on_first_buffer();
        }
        const size_t samples = size_t{frames} * format.channels;
        if (format.packed24) {
            callbacks.data(scratch, SampleFormat::i24, samples);
            pack24(scratch, data, samples);
        } else {
            callbacks.data(data, format.format, samples);
        }
        if (long hr = endpoint.release_buffer(frames); FAILED(hr))
            return failed("IAudioRenderClient::ReleaseBuffer", hr);
        // Counted after the release succeeded, so the total holds only frames handed to the
        // device.
        frames_rendered.fetch_add(frames, std::memory_order_acq_rel);
    } while (endpoint.wait());
    return {};
}

// Promotes the calling thread; the rate is only checked for zero. The returned handle belongs to
// this thread and goes to revert_audio_thread.
Result<void*> promote_audio_thread(uint32_t sample_rate) {
    if (sample_rate == 0) return fail("sample rate is zero");
    // Zero asks for a new task group; the call writes the group's index back.
    DWORD index = 0;
    HANDLE task = AvSetMmThreadCharacteristicsW(L"Pro Audio", &index);
    if (!task) return fail(hresult_text("AvSetMmThreadCharacteristicsW", HRESULT_FROM_WIN32(GetLastError())));
    return static_cast<void*>(task);
}

void revert_audio_thread(void* handle) {
    if (handle) AvRevertMmThreadCharacteristics(handle);
}

// Gives, for example, "IAudioClient::Start failed: 0x88890004", followed by the system's text in
// brackets if it has one. The cast keeps the bit pattern of a negative code.
std::string hresult_text(const char* call, long hr) {
    std::string text = std::string(call) + " failed: 0x" + hex8(static_cast<uint32_t>(hr));
    const std::string system = system_error_text(static_cast<uint32_t>(hr));
    if (!system.empty()) text += " (" + system + ")";
    return text;
}

}  // namespace plix::win32

namespace plix::backend {

// The Windows build's device layer, where the Linux build has RtAudio and the null layer: the
// engine start and the device lists reach WASAPI through it.
std::unique_ptr<DeviceLayer> make_device_layer() { return win32::make_windows_device_layer(); }

}  // namespace plix::backend
