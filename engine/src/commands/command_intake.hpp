#pragma once
// How much of the command queue one buffer takes in. A flood of commands (a thousand new tracks,
// a hundred thousand notes, a million fader moves sent at once) must not cost one buffer more
// than its period: each buffer applies commands until its share of work is spent, and the rest
// wait in the queue, in order, for the next buffers. Nothing is dropped, only applied later.
// Notes added to one clip in a row are applied as one batch, each told from the clip's own notes
// through an index of the clip (note_index.hpp) rather than a pass over the clip. A buffer stops
// before a command whose cost would take it past its share, unless that command is the first
// it meets; a batch may stop part-way and go on in the next buffer.

#include "commands/areas/note_clip.hpp"
#include "commands/engine_command.hpp"
#include "commands/engine_context.hpp"
#include "commands/note_index.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace plix::core {
class SessionReadGate;
}

namespace plix::commands {

// Work units one buffer spends on commands by default; a plain field edit costs one.
inline constexpr std::uint32_t command_budget = 8192;
// Work units of one note a batch adds: taking it from the queue, checking it and telling it from
// the clip's notes through the index (a cache miss or two) cost about three plain field edits.
inline constexpr std::uint32_t note_cost = 3;
// Notes one batch merges.
inline constexpr std::size_t note_batch_room = 1024;
// Entries of the note index (a power of two): the notes of a clip it can hold are three quarters.
inline constexpr std::size_t note_index_slots = std::size_t{1} << 18;

struct CommandIntake {
    CommandIntake();
    std::uint32_t budget = command_budget;  // per buffer; 0: no limit
    // A command taken from the queue but not yet applied (it ended a batch, or the buffer's
    // budget ran out): the next pass applies it first.
    std::optional<EngineCommand> carried;
    // Notes for one clip taken from the queue; those from `next_note` on are still to be applied.
    std::vector<cmd::AddNote> batch;
    std::size_t next_note = 0;
    std::vector<std::uint32_t> order;  // batch indices by key and start
    NoteIndex index{note_index_slots};

    // True while commands taken from the queue wait to be applied.
    bool waiting() const { return carried.has_value() || next_note < batch.size(); }
};

// The work units of applying `command` to the engine state of `ctx`.
std::uint32_t command_cost(EngineContext& ctx, const EngineCommand& command);

// Audio thread: applies queued commands in order until the buffer's budget is spent, the queue is
// empty or the recorder holds the track list (`gate` lent). True when it applied any.
bool take_in_commands(EngineContext& ctx, CommandIntake& intake, const core::SessionReadGate* gate);

// The notes of `batch` (all for one clip) added as that many AddNote commands in a row would add
// them; when one of them meets a note of the clip or another of the batch (which AddNote
// removes instead), each is applied on its own.
void add_note_batch(EngineContext& ctx, std::vector<cmd::AddNote>& batch, std::vector<std::uint32_t>& order);

}  // namespace plix::commands
