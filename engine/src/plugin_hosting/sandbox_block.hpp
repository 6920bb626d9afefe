#pragma once
// The 65536-byte shared-memory block through which one sandboxed plug-in gets an audio buffer
// with its events and transport, and gives the processed audio back. The workstation creates and
// removes it; the plug-in host opens it. Counters are read and written through std::atomic_ref
// and waited on with process-shared futexes. All fields little-endian (the machine's order).

#include "base/result.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace plix::sandbox {

inline constexpr uint32_t block_magic = 0x01131109;
inline constexpr size_t block_size = 65536;

namespace offset {
inline constexpr size_t magic = 0x00;
// 1 when the plug-in is to be taken back to its start (voices let go, oscillators at their first
// phase, its parameters kept) before it processes this block, else 0. It lies in bytes an older
// host never reads and an older workstation leaves zero, so either side may be the older one.
inline constexpr size_t restart = 0x10;
inline constexpr size_t request_counter = 0x14;
inline constexpr size_t done_counter = 0x18;
inline constexpr size_t sample_count = 0x1C;
inline constexpr size_t note_count = 0x20;
inline constexpr size_t note_offset = 0x24;
inline constexpr size_t param_count = 0x28;
inline constexpr size_t param_offset = 0x2C;
inline constexpr size_t expression_count = 0x30;
inline constexpr size_t expression_offset = 0x34;
inline constexpr size_t controller_count = 0x38;
inline constexpr size_t controller_offset = 0x3C;
inline constexpr size_t touched_id = 0x40;
inline constexpr size_t touched_value = 0x44;
inline constexpr size_t touched_counter = 0x48;
inline constexpr size_t playing = 0x4C;
inline constexpr size_t tempo = 0x50;
inline constexpr size_t position = 0x58;
inline constexpr size_t bar_start = 0x60;
inline constexpr size_t bar_number = 0x68;
inline constexpr size_t numerator = 0x6C;
inline constexpr size_t denominator = 0x6E;
inline constexpr size_t latency = 0x70;
inline constexpr size_t block_counter = 0x74;
inline constexpr size_t audio = 0x78;
}  // namespace offset

inline constexpr uint32_t max_notes = 256, max_params = 256, max_expressions = 256, max_controllers = 128;
inline constexpr size_t note_record = 12, param_record = 24, expression_record = 24, controller_record = 8;
// With every event area reserved: (65536 - 16504) / 4 samples.
inline constexpr uint32_t max_block_samples = 12258;
// The plug-in host's exit status when a block's header holds sizes outside the shared block:
// whatever wrote them, nothing in that block can be trusted, and a fresh host starts clean.
inline constexpr int unreadable_block_exit = 102;
inline constexpr uint32_t max_block_frames = max_block_samples / 2;

// Where each area starts for a buffer of `sample_count` f32 values, and where the last one ends.
struct BlockLayout {
    uint32_t notes, params, expressions, controllers, end;
};
constexpr BlockLayout layout_for(uint32_t sample_count) {
    const uint32_t a = 4 * sample_count;
    return {120 + a, 3192 + a, 9336 + a, 15480 + a, 16504 + a};
}

// The records of the four event areas, packed as they lie in the block.
#pragma pack(push, 1)
struct WireNote {
    uint8_t key, velocity, channel, pad;
    uint32_t time;
    float pitch_offset;
};
struct WireParam {
    uint32_t id, pad0;
    double value;
    uint32_t time;
    uint8_t normalized, pad1[3];
};
struct WireExpression {
    uint8_t key, channel, pad[2];
    uint32_t expression_id;
    double value;
    uint32_t time, pad1;
};
struct WireController {
    uint8_t controller, value, channel, pad;
    uint32_t time;
};
#pragma pack(pop)
static_assert(sizeof(WireNote) == note_record && sizeof(WireParam) == param_record);
static_assert(sizeof(WireExpression) == expression_record && sizeof(WireController) == controller_record);

struct BlockTransport {
    bool playing = false;
    double tempo = 0.0, position = 0.0, bar_start = 0.0;
    int32_t bar_number = 0;
    uint16_t numerator = 0, denominator = 0;
};

// The request counter after `c`: never 0 once posted.
constexpr uint32_t next_request(uint32_t c) { return c == 0xFFFFFFFFu ? 1u : c + 1u; }

// Wait on / wake a 32-bit word that another process maps too (never the private futex).
void shared_futex_wait(uint32_t* word, uint32_t expected, std::chrono::nanoseconds timeout);
void shared_futex_wake_one(uint32_t* word);

// One mapping of a block. Moves, never copies; unmaps when it goes. The owner also removes the
// name.
class SharedBlock {
public:
    SharedBlock() = default;
    SharedBlock(SharedBlock&&) noexcept;
    SharedBlock& operator=(SharedBlock&&) noexcept;
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;
    ~SharedBlock();

    // Workstation: creates the object exclusively with mode 0600, sizes and maps it, writes the
    // magic and zeroes the counters and the restart word.
    static Result<SharedBlock> create(const std::string& name, size_t size = block_size);
    // Host: opens the existing object read/write and maps it whole (its size as the system reports).
    static Result<SharedBlock> open(const std::string& name);

    bool valid() const { return base_ != nullptr; }
    uint8_t* base() const { return base_; }
    size_t size() const { return size_; }
    const std::string& name() const { return name_; }

    std::atomic_ref<uint32_t> word(size_t at) const { return std::atomic_ref<uint32_t>(*u32_at(at)); }
    uint32_t* u32_at(size_t at) const { return reinterpret_cast<uint32_t*>(base_ + at); }
    float* audio() const { return reinterpret_cast<float*>(base_ + offset::audio); }

    template <class T>
    T read(size_t at) const {
        T v;
        std::memcpy(&v, base_ + at, sizeof v);
        return v;
    }
    template <class T>
    void write(size_t at, T v) const {
        std::memcpy(base_ + at, &v, sizeof v);
    }

    // Zeroes the request, done and block counters (a fresh child starts counting again).
    void reset_counters() const;
    // Removes the name; the mapping stays until this object goes.
    void unlink() const;

private:
    uint8_t* base_ = nullptr;
    size_t size_ = 0;
    std::string name_;
};

// Workstation side of one exchange.
struct PostedBlock {
    std::span<const WireNote> notes;
    std::span<const WireParam> params;
    std::span<const WireExpression> expressions;
    std::span<const WireController> controllers;
    BlockTransport transport;
    bool restart = false;
};
// Writes the audio (`samples` values, at most max_block_samples), the counts, offsets, records
// and transport, then the request counter, and wakes the host. Lists beyond their areas' room
// are cut.
void post_block(const SharedBlock& block, std::span<const float> samples, const PostedBlock& what, uint32_t request);
// How long the workstation watches the done counter before it sleeps on it.
inline constexpr std::chrono::microseconds spin_before_sleep{50};
// Waits until the done counter reaches `request` or `deadline` passes; true when it did.
bool wait_block(const SharedBlock& block, uint32_t request, std::chrono::steady_clock::time_point deadline);

// Host side: what the header says about the posted block, checked against the mapping, so that
// a wrong count or offset is never followed outside it.
struct ServedBlock {
    uint32_t sample_count = 0;
    std::span<WireNote> notes;
    std::span<WireParam> params;
    std::span<WireExpression> expressions;
    std::span<WireController> controllers;
    BlockTransport transport;
    bool restart = false;
};
// False (nothing allocated) when a count or offset would leave the mapping.
bool read_posted(const SharedBlock& block, ServedBlock& out);
// Latency, block counter, done counter (in this order), then the wake.
void finish_block(const SharedBlock& block, uint32_t request, const uint32_t* latency);

}  // namespace plix::sandbox
