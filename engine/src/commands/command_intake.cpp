#include "commands/command_intake.hpp"

#include "commands/command_processor.hpp"
#include "commands/note_clip_commands.hpp"
#include "commands/spent_commands.hpp"
#include "commands/value_checks.hpp"
#include "engine_base/recorder_message.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace plix::commands {

namespace {

// A command that changes the set of tracks moves a few dozen per-track records and takes in an
// instrument: in the flood benchmark a buffer that took 512 of them (at 16 units each) ran past
// its period, so a buffer's share is now 64 of them.
constexpr std::uint32_t track_cost = 128;

bool lent(const core::SessionReadGate* gate) { return gate && gate->is_lent(); }

std::size_t clip_notes(EngineContext& ctx, std::uint64_t track, std::uint64_t clip) {
    const auto* c = ctx.clip(track, clip);
    return c ? c->notes.size() : 0;
}

// A note that can join a batch: finite times (anything else goes through the command's own
// checks one by one).
bool batchable(const cmd::AddNote& n) { return std::isfinite(n.note.start) && std::isfinite(n.note.duration); }

bool before(const model::Note& a, const model::Note& b) { return a.key != b.key ? a.key < b.key : a.start < b.start; }

// The two notes are one to AddNote (the same key, starts within the tolerance).
bool same_note(const model::Note& a, const model::Note& b) {
    return a.key == b.key && model::same_note_start(a.start, b.start);
}

}  // namespace

std::shared_ptr<CommandIntake> make_command_intake() { return std::make_shared<CommandIntake>(); }

CommandIntake::CommandIntake() {
    batch.reserve(note_batch_room);
    order.reserve(note_batch_room);
}

std::uint32_t command_cost(EngineContext& ctx, const EngineCommand& command) {
    if (const auto* n = command.get_if<cmd::AddNote>())
        return 1 + static_cast<std::uint32_t>(std::min<std::size_t>(clip_notes(ctx, n->track, n->clip) / 64, command_budget));
    if (command.is<cmd::AddTrack>() || command.is<cmd::DuplicateTrack>() || command.is<cmd::RemoveTrack>())
        return track_cost;
    if (const auto* load = command.get_if<cmd::LoadProjectState>())
        return track_cost * (1 + static_cast<std::uint32_t>(load->project ? std::min<std::size_t>(load->project->tracks.size(), core::max_tracks) : 0));
    if (command.is<cmd::ResetEngine>()) return track_cost * (1 + static_cast<std::uint32_t>(ctx.project.tracks.size()));
    return 1;
}

void add_note_batch(EngineContext& ctx, std::vector<cmd::AddNote>& batch, std::vector<std::uint32_t>& order) {
    if (batch.empty()) return;
    auto* clip = ctx.clip(batch.front().track, batch.front().clip);
    if (!clip) return;  // AddNote to a missing clip does nothing
    auto& notes = clip->notes;
    order.clear();
    for (std::uint32_t i = 0; i < batch.size(); ++i) order.push_back(i);
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return before(batch[a].note, batch[b].note); });
    // In key and start order two notes of the batch that are one are neighbours.
    bool toggles = false;
    for (std::size_t i = 1; i < order.size() && !toggles; ++i)
        toggles = same_note(batch[order[i - 1]].note, batch[order[i]].note);
    for (std::size_t e = 0; e < notes.size() && !toggles; ++e) {
        const auto& n = notes[e];
        model::Note low = n;
        low.start = n.start - note_match_tolerance;
        auto it = std::lower_bound(order.begin(), order.end(), low,
                                   [&](std::uint32_t i, const model::Note& v) { return before(batch[i].note, v); });
        for (; it != order.end() && batch[*it].note.key == n.key && batch[*it].note.start < n.start + note_match_tolerance;
             ++it)
            if (same_note(batch[*it].note, n)) {
                toggles = true;
                break;
            }
    }
    if (toggles) {
        // Some note removes another: the commands one by one, as they came.
        for (auto& c : batch) handle(ctx, c);
        return;
    }
    for (auto& c : batch) notes.push_back(c.note);
}

namespace {

// A command that holds nothing to free (a plain field edit) may end where it ran.
bool owns_nothing(EngineCommand& command) {
    return command.visit([](auto& c) { return std::is_trivially_destructible_v<std::decay_t<decltype(c)>>; });
}

// Edits that never touch a clip's notes and come in floods of their own between runs of notes:
// the note index stays good across them.
bool leaves_notes(const EngineCommand& c) {
    return c.is<cmd::SetTrackVolume>() || c.is<cmd::SetTrackPan>() || c.is<cmd::SetTrackMute>() ||
           c.is<cmd::SetTrackSolo>() || c.is<cmd::SetMasterVolume>() || c.is<cmd::SetInstrumentParam>() ||
           c.is<cmd::SetTrackSendLevel>() || c.is<cmd::SetPlayheadPosition>() || c.is<cmd::Play>() ||
           c.is<cmd::Pause>() || c.is<cmd::Stop>() || c.is<cmd::LiveNoteOn>() || c.is<cmd::LiveNoteOff>() ||
           c.is<cmd::PreviewNote>();
}

std::uint64_t edits_of(const EngineContext& ctx) { return ctx.project_edits ? *ctx.project_edits : 0; }

// What is left of a buffer's share, and whether the buffer has applied anything yet: the first
// command a buffer meets is applied whatever it costs, so that a command dearer than a whole
// share still goes through, alone in its buffer.
struct Share {
    bool unlimited;
    std::int64_t left;
    bool fresh = true;

    bool allows(std::int64_t cost) const { return unlimited || fresh || cost <= left; }
    void spend(std::int64_t cost) {
        left -= cost;
        fresh = false;
    }
    bool spent() const { return !unlimited && left <= 0; }
};

// Taking a note out of a clip of `notes` notes is a pass over it, as for AddNote on its own.
std::int64_t toggle_cost(std::size_t notes) { return note_cost + static_cast<std::int64_t>(notes / 64); }

// The batch from `from` on, through the pass over the clip (a clip larger than the index holds).
void add_rest_by_pass(EngineContext& ctx, CommandIntake& intake, std::size_t from, Share& share) {
    auto& batch = intake.batch;
    batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(from));
    const std::size_t clip_size = clip_notes(ctx, batch.front().track, batch.front().clip);
    share.spend(static_cast<std::int64_t>(note_cost * batch.size() + clip_size / 16));
    add_note_batch(ctx, batch, intake.order);
    intake.next_note = batch.size();
}

// Applies the waiting notes of the intake's batch, in order, as far as the share allows. False
// when it stopped for the share (the rest waits for the next buffer).
bool apply_waiting_notes(EngineContext& ctx, CommandIntake& intake, Share& share) {
    auto& batch = intake.batch;
    auto& index = intake.index;
    auto* clip = ctx.clip(batch.front().track, batch.front().clip);
    if (!clip) {  // AddNote to a missing clip does nothing
        intake.next_note = batch.size();
        return true;
    }
    auto& notes = clip->notes;
    if (!index.describes(*clip, edits_of(ctx))) {
        const auto cost = 1 + static_cast<std::int64_t>(notes.size() / 16);
        if (!share.allows(cost)) return false;
        share.spend(cost);
        if (!index.fill(*clip)) {
            add_rest_by_pass(ctx, intake, intake.next_note, share);
            if (ctx.project_edits) ++*ctx.project_edits;
            return true;
        }
    }
    bool stopped = false, changed = false, outgrown = false;
    for (; intake.next_note < batch.size(); ++intake.next_note) {
        auto& c = batch[intake.next_note];
        if (!index.meets(c.note)) {
            if (!share.allows(note_cost)) {
                stopped = true;
                break;
            }
            share.spend(note_cost);
            notes.push_back(c.note);
            changed = true;
            if (!index.add(c.note)) {
                outgrown = true;
                break;
            }
            continue;
        }
        // AddNote of a note the clip has takes the first such note away.
        const auto cost = toggle_cost(notes.size());
        if (!share.allows(cost)) {
            stopped = true;
            break;
        }
        share.spend(cost);
        changed = true;
        auto it =
            std::find_if(notes.begin(), notes.end(), [&](const model::Note& n) { return same_note(n, c.note); });
        const model::Note gone = *it;
        notes.erase(it);
        index.remove(gone);
        queue_note_off(ctx, c.track, gone.key);
    }
    // The clip outgrew the index: the rest of the batch goes through the pass.
    if (outgrown && intake.next_note + 1 < batch.size())
        add_rest_by_pass(ctx, intake, intake.next_note + 1, share);
    if (outgrown) intake.next_note = batch.size();
    if (changed && ctx.project_edits) ++*ctx.project_edits;
    if (!outgrown) index.settle(*clip, edits_of(ctx));
    return !stopped;
}

}  // namespace

bool take_in_commands(EngineContext& ctx, CommandIntake& intake, const core::SessionReadGate* gate) {
    auto* spent = ctx.links.spent.get();
    bool applied = false;
    Share share{intake.budget == 0, static_cast<std::int64_t>(intake.budget)};
    auto& batch = intake.batch;
    while (!share.spent() && !lent(gate)) {
        if (intake.next_note < batch.size()) {
            if (!apply_waiting_notes(ctx, intake, share)) break;
            continue;
        }
        std::optional<EngineCommand> next = std::move(intake.carried);
        intake.carried.reset();
        if (!next) next = ctx.links.command_rx.try_recv();
        if (!next) break;
        // A value that is not a number never reaches the engine: the command is dropped.
        if (!admit_command_values(ctx, *next)) {
            if (spent && !owns_nothing(*next)) spent->retire(std::move(*next));
            continue;
        }
        auto* note = next->get_if<cmd::AddNote>();
        if (!note || !batchable(*note)) {
            const std::int64_t cost = command_cost(ctx, *next);
            if (!share.allows(cost)) {
                intake.carried = std::move(next);
                break;
            }
            share.spend(cost);
            const std::uint64_t before = edits_of(ctx);
            apply_command(ctx, *next);
            if (leaves_notes(*next)) intake.index.passed(before, edits_of(ctx));
            applied = true;
            // What the handler did not move into the engine (and the old values it swapped out)
            // leaves the audio thread with the message; a command that owns nothing has nothing
            // to leave with.
            if (spent && !owns_nothing(*next)) spent->retire(std::move(*next));
            continue;
        }
        // Notes for one clip in a row join one batch, no larger than the share left; the first
        // other command waits its turn.
        const std::size_t left = static_cast<std::size_t>(std::max<std::int64_t>(share.left / note_cost, 1));
        const std::size_t room = share.unlimited ? batch.capacity() : std::min(left, batch.capacity());
        batch.clear();
        intake.next_note = 0;
        batch.push_back(std::move(*note));
        batch.back().note.selected = false;  // as AddNote alone: the engine's copy starts clear
        while (batch.size() < room) {
            auto more = ctx.links.command_rx.try_recv();
            if (!more) break;
            auto* n = more->get_if<cmd::AddNote>();
            if (!n || !batchable(*n) || n->track != batch.front().track || n->clip != batch.front().clip ||
                !admit_command_values(ctx, *more)) {
                intake.carried = std::move(more);
                break;
            }
            batch.push_back(std::move(*n));
            batch.back().note.selected = false;
        }
    }
    return applied;
}

}  // namespace plix::commands
