#include "commands/note_clip_commands.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plix::commands {

namespace {

// Beats are decimal to the user: 1.001 against 1.0 is a thousandth apart, not a rounding error
// below it, so the comparison allows for the binary representation.
bool matches(const model::Note& n, uint8_t key, double start) {
    return n.key == key && model::same_note_start(n.start, start);
}

void hold_note(EngineContext& ctx, uint64_t track, uint8_t key, uint8_t velocity, uint64_t frames) {
    // A track beyond the engine's track limit is ignored whole: no list grows for it, and no event
    // is queued for a track that can never exist.
    if (track >= core::max_command_tracks) return;
    (void)core::queue_pending_note(ctx.mixer_buffers.pending, core::PendingNoteEvent{track, core::BlockEvent{key, velocity, 0, 0, 0}});
    while (ctx.active_notes.size() <= track) {
        ctx.active_notes.emplace_back();
        ctx.active_notes.back().reserve(core::held_note_room);
    }
    auto& notes = ctx.active_notes[track];
    notes.erase(std::remove_if(notes.begin(), notes.end(), [&](const core::ActiveNote& n) { return n.key == key; }),
                notes.end());
    // Its note-on sits at the buffer's first frame: an end there too would be ordered before it
    // and leave the key held, so a note lasts at least one frame.
    notes.push_back(core::ActiveNote{key, std::max<uint64_t>(frames, 1)});
}

}  // namespace

void handle(EngineContext& ctx, cmd::AddNote& c) {
    auto* clip = ctx.clip(c.track, c.clip);
    if (!clip) return;
    auto& notes = clip->notes;
    auto it = std::find_if(notes.begin(), notes.end(), [&](const model::Note& n) { return matches(n, c.note.key, c.note.start); });
    if (it != notes.end()) {
        uint8_t key = it->key;
        notes.erase(it);
        queue_note_off(ctx, c.track, key);
        return;
    }
    notes.push_back(std::move(c.note));
    notes.back().selected = false;  // the piano roll's selection is its own; the engine's copy starts clear
}

void handle(EngineContext& ctx, cmd::RemoveNote& c) {
    auto* clip = ctx.clip(c.track, c.clip);
    if (!clip) return;
    auto& notes = clip->notes;
    auto end = std::remove_if(notes.begin(), notes.end(), [&](const model::Note& n) { return matches(n, c.key, c.start); });
    bool removed = end != notes.end();
    notes.erase(end, notes.end());
    if (removed) queue_note_off(ctx, c.track, c.key);
}

void handle(EngineContext& ctx, cmd::UpdateNote& c) {
    auto* clip = ctx.clip(c.track, c.clip);
    if (!clip) return;
    for (auto& n : clip->notes) {
        if (matches(n, c.old_key, c.old_start)) {
            const bool selected = n.selected;
            n = c.note;
            n.selected = selected;
            return;
        }
    }
}

void handle(EngineContext& ctx, cmd::SetClipLength& c) {
    if (auto* clip = ctx.clip(c.track, c.slot)) clip->length = c.length;
}

void handle(EngineContext& ctx, cmd::SetClipFollowAction& c) {
    if (auto* clip = ctx.clip(c.track, c.slot)) clip->follow_action = c.action;
}

void handle(EngineContext& ctx, cmd::PreviewNote& c) { hold_note(ctx, c.track, c.pitch, c.velocity, c.duration_frames); }

void handle(EngineContext& ctx, cmd::LiveNoteOn& c) {
    hold_note(ctx, c.track, c.pitch, c.velocity, std::numeric_limits<uint64_t>::max());
}

void handle(EngineContext& ctx, cmd::LiveNoteOff& c) {
    (void)core::queue_pending_note(ctx.mixer_buffers.pending, core::PendingNoteEvent{c.track, core::BlockEvent{c.pitch, 0, 0, 0, 0}});
    if (c.track < ctx.active_notes.size()) {
        auto& notes = ctx.active_notes[c.track];
        notes.erase(std::remove_if(notes.begin(), notes.end(), [&](const core::ActiveNote& n) { return n.key == c.pitch; }),
                    notes.end());
    }
}

}  // namespace plix::commands
