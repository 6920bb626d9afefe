#pragma once
// The per-block event records of the render cycle, shared by every instrument, MIDI effect and
// the mix bus.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plix::core {

// Kind byte of a BlockEvent that is not a note.
inline constexpr uint8_t block_event_not_a_note = 15;

// One event of a track's block: velocity 0 is a note-off.
struct BlockEvent {
    uint8_t key = 0;
    uint8_t velocity = 0;
    uint8_t kind = 0;
    uint32_t offset = 0;  // sample offset within the block
    uint32_t value = 0;

    bool operator==(const BlockEvent&) const = default;
};

// A note that the session or preview path holds: released when `frames_remaining` runs out.
struct ActiveNote {
    uint8_t key = 0;
    uint64_t frames_remaining = 0;
};

// The room of a track's block event list: the engine reserves it when the track is made, so the
// list never grows on the audio thread. A block that brings more loses the events past the room,
// whatever list it is written to (live, export and freeze drop alike); the last
// `block_note_end_room` places are for note ends only, so that every note start kept finds room
// for its end and no note hangs.
inline constexpr std::size_t block_event_room = 1024;
inline constexpr std::size_t block_note_end_room = 256;

// Whether a note start (or an event that is not a note end) may still join `list`: below the
// room kept for note ends.
inline bool block_list_takes_start(const std::vector<BlockEvent>& list) {
    return list.size() + block_note_end_room < block_event_room;
}

// Room of a track's list of notes held over into later blocks, and of its list of sample releases
// still due (reserved as the block list's is).
inline constexpr std::size_t held_note_room = 256;
inline constexpr std::size_t sample_hold_room = 64;

// Adds `e` to the block event list of track `track` within the list's room; an event that does
// not fit is dropped and counted for the track. False when dropped.
bool add_block_event(std::vector<BlockEvent>& list, const BlockEvent& e, std::size_t track);
// A note and its end, both or neither: `on` joins `list`, and its end (of `end_kind`) at frame
// `end` of the block joins it too when the block holds that frame (`frames`), else waits in `held`
// as a hold measured from the next block's start (no `held`: the end is not kept), within
// `held_room`; an end before the frame after `on` falls on that frame. A note whose end would find
// no room is dropped whole and counted. False when dropped.
bool add_block_note(std::vector<BlockEvent>& list, std::vector<ActiveNote>* held, const BlockEvent& on,
                    std::uint64_t end, std::uint64_t frames, std::size_t track, std::uint8_t end_kind = 0,
                    std::size_t held_room = held_note_room);
// Counts `count` events of track `track` dropped for want of room (audio thread: an atomic add).
void count_dropped_block_events(std::size_t track, std::uint64_t count = 1);

struct DroppedBlockEvents {
    std::size_t track = 0;
    std::uint64_t count = 0;
};
// The drops counted since the last call, per track, and starts counting again. Off the audio
// thread.
std::vector<DroppedBlockEvents> take_dropped_block_events();
// Logs one line per track with drops since the last line, at most every two seconds. From one
// thread, off the audio thread.
void log_dropped_block_events();

// A note event queued for a track outside the block render (commands, stop edge).
struct PendingNoteEvent {
    uint64_t track = 0;
    BlockEvent event;
};

// The room of the shared queue of note events that commands leave for the next block, reserved
// with the mixer's buffers. Past it events are dropped and counted for their track, as a block
// list's are; the last `pending_note_end_room` places are for note ends only, so that a start
// kept always finds room for its end and no note hangs.
inline constexpr std::size_t pending_note_room = 4096;
inline constexpr std::size_t pending_note_end_room = 1024;
// Queues `e` within the room; false (and counted) when dropped.
bool queue_pending_note(std::vector<PendingNoteEvent>& pending, const PendingNoteEvent& e);

// Automation and parameter lanes move on this grid of song frames, counted from the song's start:
// a parameter holds the value of the last grid frame at or before each frame. Played at any
// buffer size, live or in an export, a lane sets the same values at the same frames.
inline constexpr uint64_t automation_step_frames = 64;

// The grid frame in force at song frame `frame`.
inline constexpr uint64_t automation_step_at(uint64_t frame) { return frame - frame % automation_step_frames; }

// One pending parameter change handed to an instrument with its block; the low 32 bits of
// `word` are its frame in the block; high bits set say the value is normalized.
struct ParamChange {
    uint32_t id = 0;
    double value = 0.0;
    uint64_t word = 0;
};
inline uint64_t change_frame(const ParamChange& c) { return c.word & 0xFFFFFFFFu; }

// Per-note expression values of a block (fourth list of an instrument's process call).
struct NoteExpressionEvent {
    uint32_t offset = 0;
    uint8_t key = 0;
    uint8_t kind = 0;
    float value = 0.0f;
};

// A MIDI controller value inside one block, at its frame (the instrument's controller list).
struct CcEvent {
    uint8_t cc = 0;
    uint8_t value = 0;
    uint32_t offset = 0;

    bool operator==(const CcEvent&) const = default;
};

// Parameter values that modulation sets on an instrument for one block (fifth list).
struct ModulatedParam {
    uint32_t id = 0;
    float value = 0.0f;
};

// Six bytes on the MIDI output ring: source track (low byte first), status, two data bytes, 0.
struct MidiOutRecord {
    uint8_t bytes[6] = {0, 0, 0, 0, 0, 0};

    static MidiOutRecord make(uint16_t track, uint8_t status, uint8_t d1, uint8_t d2) {
        MidiOutRecord r;
        r.bytes[0] = static_cast<uint8_t>(track & 0xFF);
        r.bytes[1] = static_cast<uint8_t>(track >> 8);
        r.bytes[2] = status;
        r.bytes[3] = d1;
        r.bytes[4] = d2;
        r.bytes[5] = 0;
        return r;
    }
    // The all-notes-off marker: status 0xFF, zero data, track 0.
    static MidiOutRecord marker() { return make(0, 0xFF, 0, 0); }
    uint16_t track() const { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }
    uint8_t status() const { return bytes[2]; }
    uint8_t data1() const { return bytes[3]; }
    uint8_t data2() const { return bytes[4]; }
    bool is_marker() const { return status() == 0xFF && data1() == 0 && data2() == 0 && track() == 0; }
};
static_assert(sizeof(MidiOutRecord) == 6);

// Process-wide transport facts, rewritten once per buffer by the render cycle and read by plug-in
// hosts and the mix bus. Each field is read on its own, as it is found.
struct TransportSnapshot {
    std::atomic<int32_t> bar_index{0};
    std::atomic<uint32_t> playing{0};
    std::atomic<double> tempo{120.0};
    std::atomic<double> beat_position{0.0};
    std::atomic<double> bar_start_beat{0.0};
    std::atomic<uint32_t> time_signature{0x00040004};
};

// The transport of the engine the calling thread renders for. An offline render keeps one of its
// own, which its threads name while they work for it (TransportScope), so that neither it nor the
// live engine plays by the other's position; every other thread has the process-wide one, which
// the live engine publishes.
TransportSnapshot& transport_snapshot();
// The one the calling thread names; null while it names none (the process-wide one).
TransportSnapshot* current_transport() noexcept;

// Names `own` (null: the process-wide one) as the calling thread's transport while it lives.
class TransportScope {
public:
    explicit TransportScope(TransportSnapshot* own) noexcept;
    ~TransportScope();
    TransportScope(const TransportScope&) = delete;
    TransportScope& operator=(const TransportScope&) = delete;

private:
    TransportSnapshot* previous_;
};

}  // namespace plix::core

namespace plix::core {

// One recorded MIDI event on a track's recording event ring.
struct RecordedEvent {
    int64_t time = 0;  // absolute sample time
    uint8_t key = 0;
    uint8_t velocity = 0;
};

}  // namespace plix::core
