#pragma once
// The binary interface between an ASIO host and an installed ASIO driver, declared here from what
// the host needs: the driver is an in-process COM object whose method table follows IUnknown in
// the order below, created with its class id standing in for the interface id as well. Only the
// 64-bit layout is declared (one calling convention); the slots the host never calls are kept
// with opaque arguments so that the later ones land where drivers put them.
//
// The host and the test driver both include this; it needs <windows.h> for IUnknown.

#include <windows.h>

#include <unknwn.h>

namespace plix::win32::asio {

using Bool = long;   // 0 false, 1 true
using Error = long;  // kOk, or one of the failures below

inline constexpr Error kOk = 0;
inline constexpr Error kNotPresent = -1000;
inline constexpr Error kInvalidParameter = -998;
inline constexpr Error kInvalidMode = -997;
inline constexpr Error kNoClock = -995;

// Sample types of a channel. The host writes only the two 32-bit little-endian ones.
inline constexpr long kSampleInt32Lsb = 18;
inline constexpr long kSampleFloat32Lsb = 19;

// Room for the texts that error_message and driver_name write, with the terminating zero.
inline constexpr int kTextCapacity = 128;

struct ChannelInfo {
    long channel = 0;   // asked for by the host
    Bool is_input = 0;  // asked for by the host
    Bool is_active = 0;
    long group = 0;
    long sample_type = 0;
    char name[32] = {};
};

// One channel of the double buffer: the driver fills in both halves' addresses in create_buffers.
struct BufferInfo {
    Bool is_input = 0;
    long channel = 0;
    void* halves[2] = {nullptr, nullptr};
};

// What the host's message callback is asked about.
inline constexpr long kMessageSelectorSupported = 1;
inline constexpr long kMessageEngineVersion = 2;
inline constexpr long kMessageSupportsTimeInfo = 7;

// Plain functions: a driver gives them no context, so the host routes them to its one stream.
struct Callbacks {
    void (*buffer_switch)(long half, Bool direct) = nullptr;
    void (*rate_changed)(double rate) = nullptr;
    long (*message)(long selector, long value, void* data, double* opt) = nullptr;
    // `time` is a record the host does not read; it is handed back unchanged.
    void* (*buffer_switch_with_time)(void* time, long half, Bool direct) = nullptr;
};

class Driver : public IUnknown {
public:
    virtual Bool STDMETHODCALLTYPE init(void* window) = 0;
    virtual void STDMETHODCALLTYPE driver_name(char* name) = 0;
    virtual long STDMETHODCALLTYPE driver_version() = 0;
    virtual void STDMETHODCALLTYPE error_message(char* text) = 0;
    virtual Error STDMETHODCALLTYPE start() = 0;
    virtual Error STDMETHODCALLTYPE stop() = 0;
    virtual Error STDMETHODCALLTYPE channels(long* inputs, long* outputs) = 0;
    virtual Error STDMETHODCALLTYPE latencies(long* input, long* output) = 0;
    virtual Error STDMETHODCALLTYPE buffer_size(long* min, long* max, long* preferred, long* granularity) = 0;
    virtual Error STDMETHODCALLTYPE can_sample_rate(double rate) = 0;
    virtual Error STDMETHODCALLTYPE sample_rate(double* rate) = 0;
    virtual Error STDMETHODCALLTYPE set_sample_rate(double rate) = 0;
    virtual Error STDMETHODCALLTYPE clock_sources(void* sources, long* count) = 0;
    virtual Error STDMETHODCALLTYPE set_clock_source(long index) = 0;
    virtual Error STDMETHODCALLTYPE sample_position(void* position, void* time_stamp) = 0;
    virtual Error STDMETHODCALLTYPE channel_info(ChannelInfo* info) = 0;
    virtual Error STDMETHODCALLTYPE create_buffers(BufferInfo* infos, long count, long frames, Callbacks* callbacks) = 0;
    virtual Error STDMETHODCALLTYPE dispose_buffers() = 0;
    virtual Error STDMETHODCALLTYPE control_panel() = 0;
    virtual Error STDMETHODCALLTYPE future(long selector, void* data) = 0;
    virtual Error STDMETHODCALLTYPE output_ready() = 0;
};

}  // namespace plix::win32::asio
