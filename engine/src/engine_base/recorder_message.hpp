#pragma once
// Messages to the recorder thread (bounded channel of 1,024). The ring hand-overs at engine start
// use a blocking send; every other sender uses a non-blocking one and releases a message that
// does not fit or whose recorder is gone.

#include "engine_base/block_events.hpp"
#include "model/arrangement.hpp"
#include "rt/reply.hpp"
#include "rt/spsc_ring.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <thread>
#include <variant>
#include <vector>

namespace plix::model {
struct Track;
}

namespace plix::core {

// What the session played in one clip slot, for the recorder to turn into arrangement material.
struct RecordedClipInfo {
    std::vector<model::MidiCCLane> cc_lanes;             // enabled lanes that hold points
    std::vector<model::AutomationLane> automation_lanes;  // the clip's active step parameter lanes
    std::string name;
    double loop_length_beats = 0.0;
    bool operator==(const RecordedClipInfo&) const = default;
};

struct SlotKey {
    std::size_t track = 0;
    std::size_t clip = 0;
    bool operator==(const SlotKey&) const = default;
};
struct SlotKeyHash {
    std::size_t operator()(const SlotKey& k) const noexcept {
        return std::hash<std::size_t>()(k.track) * 0x9e3779b97f4a7c15ull ^ std::hash<std::size_t>()(k.clip);
    }
};
// (track index, slot index) -> what that slot holds.
using SessionSnapshot = std::unordered_map<SlotKey, RecordedClipInfo, SlotKeyHash>;

// The recorder's answer to a stop: (track index, take) in track order, then segment order.
using RecordedTakes = std::vector<std::pair<uint64_t, model::ArrangementClip>>;
using TakesReply = rt::ReplySender<RecordedTakes>;

// The audio thread's track list lent to the recorder thread, so that the recorder copies what it
// needs instead of the audio thread. While it is lent the command processor takes no command and
// the step sequencer's randomizer waits: nothing the reader looks at changes, rendering goes on.
class SessionReadGate {
public:
    static std::shared_ptr<SessionReadGate> make() { return std::make_shared<SessionReadGate>(); }

    // Audio thread. False while an earlier loan has not ended.
    bool lend(const std::vector<model::Track>& tracks) noexcept {
        if (phase_.load(std::memory_order_acquire) != idle) return false;
        tracks_ = &tracks;
        phase_.store(lent, std::memory_order_release);
        return true;
    }
    bool is_lent() const noexcept {
        const int p = phase_.load(std::memory_order_acquire);
        return p == lent || p == reading;
    }

    // Reader thread: runs `read(tracks)` while the loan lasts; false when it has ended.
    template <class F>
    bool read(F&& read) {
        int expected = lent;
        if (!phase_.compare_exchange_strong(expected, reading, std::memory_order_acq_rel)) return false;
        read(*tracks_);
        phase_.store(lent, std::memory_order_release);
        return true;
    }
    // Ends the loan (no effect once revoked).
    void give_back() noexcept {
        int expected = lent;
        phase_.compare_exchange_strong(expected, idle, std::memory_order_acq_rel);
    }
    // The owner's teardown: waits for a read in progress and refuses every later one, since the
    // track list goes away while a message may still carry its loan.
    void revoke() noexcept {
        for (;;) {
            int p = phase_.load(std::memory_order_acquire);
            if (p == revoked) return;
            if (p == reading) {
                std::this_thread::yield();
                continue;
            }
            if (phase_.compare_exchange_weak(p, revoked, std::memory_order_acq_rel)) return;
        }
    }

private:
    enum : int { idle, lent, reading, revoked };
    std::atomic<int> phase_{idle};
    const std::vector<model::Track>* tracks_ = nullptr;
};

// Read access to a lent track list, carried by a message.
class SessionView {
public:
    SessionView() = default;
    explicit SessionView(std::shared_ptr<SessionReadGate> gate) noexcept : gate_(std::move(gate)) {}
    template <class F>
    bool read(F&& f) const {
        return gate_ && gate_->read(std::forward<F>(f));
    }
    explicit operator bool() const noexcept { return static_cast<bool>(gate_); }

protected:
    std::shared_ptr<SessionReadGate> gate_;
};

// The loan itself: it ends when its message is handled or dropped (the audio thread's own
// reference keeps the gate alive, so a dropped message frees nothing there).
class SessionLoan : public SessionView {
public:
    SessionLoan() = default;
    explicit SessionLoan(std::shared_ptr<SessionReadGate> gate) noexcept : SessionView(std::move(gate)) {}
    SessionLoan(SessionLoan&&) noexcept = default;
    SessionLoan& operator=(SessionLoan&& other) noexcept {
        if (this != &other) {
            end();
            gate_ = std::move(other.gate_);
        }
        return *this;
    }
    ~SessionLoan() { end(); }
    void end() noexcept {
        if (!gate_) return;
        gate_->give_back();
        gate_.reset();
    }
};

// Built on the recorder thread from the lent track list.
using SnapshotBuilder = SessionSnapshot (*)(const std::vector<model::Track>& tracks);
// The loop length of `track` playing `slot`, from the quantum the audio thread found.
using LoopLengthener = double (*)(const std::vector<model::Track>& tracks, std::size_t track, std::size_t slot,
                                  double quantum);

namespace recorder {
struct Start {
    SessionLoan session;  // ends the loan that the SetLoop messages before it read
};
struct Stop {
    TakesReply reply;
    SessionSnapshot clips;
    uint64_t start_sample = 0;
    float bpm = 120.0f;
    // When set, `clips` is built from the lent track list before the takes.
    SessionLoan session;
    SnapshotBuilder build = nullptr;
};
struct SetAudioConsumer {
    rt::RingConsumer<float> consumer;  // stereo interleaved
    std::size_t track = 0;
};
struct SetMidiConsumer {
    rt::RingConsumer<RecordedEvent> consumer;
    std::size_t track = 0;
};
struct RemoveTrack {
    std::size_t track = 0;
};
struct SetRecordsMidi {
    std::size_t track = 0;
    bool value = false;
};
struct SetCaptureNotes {
    std::size_t track = 0;
    bool value = false;
};
struct SetLoop {
    std::size_t track = 0;
    double phase_beats = 0.0;
    double loop_beats = 4.0;
    // When set, the loop may be longer than the clip: `lengthen` reads `slot` from the lent list.
    std::optional<std::size_t> slot;
    SessionView session;
    LoopLengthener lengthen = nullptr;
};
struct Marker {
    std::optional<std::size_t> slot;  // the slot the track plays from here on; none: it stopped
    std::size_t track = 0;
    uint64_t position = 0;
};
struct ClearBuffers {};
}  // namespace recorder

using RecorderMessage =
    std::variant<recorder::Start, recorder::Stop, recorder::SetAudioConsumer, recorder::SetMidiConsumer,
                 recorder::RemoveTrack, recorder::SetRecordsMidi, recorder::SetCaptureNotes, recorder::SetLoop,
                 recorder::Marker, recorder::ClearBuffers>;

inline constexpr std::size_t kRecorderChannelCapacity = 1024;

}  // namespace plix::core
