#pragma once
// The device layer of the Windows build: the hosts "Asio" and "Wasapi" behind the interface that
// the device choice reads. WASAPI plays in shared mode only, at the device's mix format, on a
// render thread of its own that waits on the stream's event and asks for no buffer duration, so
// the system's default period applies. The ASIO host is asio_layer's.
//
// Callers need not include <windows.h>; the COM work stays in wasapi_layer.cpp.

#include "backend/device_layer.hpp"
#include "base/result.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace plix::win32 {

// The layer. It enters COM on the calling thread (the multithreaded apartment, unless the thread
// already has an apartment of its own) and stays in it: the devices and streams it hands out
// outlive the layer object.
std::unique_ptr<backend::DeviceLayer> make_windows_device_layer();

// A playing WASAPI stream, for the tests that watch its render thread.
class WasapiOutputStream : public backend::OutputStream {
public:
    // Whether the render thread got the multimedia class scheduler's "Pro Audio" task (asked for
    // on the first buffer).
    virtual bool promoted() const noexcept = 0;
    // Frames handed to the device so far.
    virtual uint64_t frames_rendered() const noexcept = 0;
};

// The text the error callback gets when the endpoint has gone (unplugged, disabled, or its
// format changed under the stream).
inline constexpr const char* kDeviceInvalidatedText = "The audio device is no longer available (AUDCLNT_E_DEVICE_INVALIDATED)";

// ---- the render loop, apart from COM so that its roads can be driven by a scripted endpoint ----

// What the render loop asks of the endpoint; the results are HRESULT values.
class RenderEndpoint {
public:
    virtual ~RenderEndpoint() = default;
    // Waits for the stream's event; false when the loop is to stop. A timeout returns true, so
    // that a device that went away without signalling is still noticed by the next padding call.
    virtual bool wait() = 0;
    virtual long padding(uint32_t& frames) = 0;
    virtual long get_buffer(uint32_t frames, uint8_t*& data) = 0;
    virtual long release_buffer(uint32_t frames) = 0;
};

// The layout of the device's buffer and the engine's view of it.
struct RenderFormat {
    backend::SampleFormat format = backend::SampleFormat::f32;  // what the data callback writes
    uint16_t channels = 2;
    uint32_t buffer_frames = 0;  // the endpoint buffer, the most one call may ask for
    bool packed24 = false;       // three bytes a sample: the callback writes I24 into a scratch first
};

struct RenderCallbacks {
    backend::DeviceDataCallback data;
    backend::DeviceErrorCallback error;
};

// Fills whatever the endpoint has room for on each wake until `wait` says stop or the endpoint
// fails; a failure reaches the error callback once (the invalidated device with
// `kDeviceInvalidatedText`) and ends the loop. `scratch` holds buffer_frames x channels int32
// samples when the format is packed. `on_first_buffer` runs once, before the first data call.
// Returns the failure's text, empty when `wait` ended the loop.
std::string run_render_loop(RenderEndpoint& endpoint, const RenderFormat& format, RenderCallbacks& callbacks,
                            int32_t* scratch, const std::function<void()>& on_first_buffer,
                            std::atomic<uint64_t>& frames_rendered);

// Asks the multimedia class scheduler to run the calling thread as a "Pro Audio" task. A rate
// of zero is refused ("sample rate is zero"); a refusal leaves the thread as it was. The handle
// goes back through `revert_audio_thread` on the same thread.
Result<void*> promote_audio_thread(uint32_t sample_rate);
void revert_audio_thread(void* handle);

// Error text of a failed WASAPI call: the call, the code in hexadecimal and the system's text.
std::string hresult_text(const char* call, long hr);

}  // namespace plix::win32
