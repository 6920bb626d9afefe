#pragma once
// The ASIO host of the Windows build: the drivers registered on the machine are its devices, and
// a stream plays stereo (or mono, on a one-output driver) through the driver's double buffer,
// filled from the driver's own thread in its buffer-switch callback.
//
// A driver calls back through plain functions without any context, so the host is one object for
// the whole process and serves one open stream at a time; every `asio_host()` is a view of it.
// Callers need not include <windows.h>.

#include "backend/device_layer.hpp"

#include <memory>
#include <string>
#include <vector>

namespace plix::win32 {

struct AsioDriverEntry {
    std::string description;  // what the device list shows
    std::string clsid;        // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"
};

// The drivers under HKEY_LOCAL_MACHINE\SOFTWARE\ASIO in the registry's order. A key without a
// class id is passed over; one without a description is listed by its key name. No such key: none.
std::vector<AsioDriverEntry> installed_asio_drivers();

// A view of the process-wide ASIO host. Its default device is the first installed driver.
std::unique_ptr<backend::AudioHost> asio_host();

// A playing ASIO stream, for the tests that watch the driver's thread.
class AsioOutputStream : public backend::OutputStream {
public:
    // Whether the driver's thread got the multimedia class scheduler's "Pro Audio" task (asked for
    // on the first buffer switch, given back when the stream closes).
    virtual bool promoted() const noexcept = 0;
};

}  // namespace plix::win32
