#include "commands/command_intake.hpp"

#include "commands/command_processor.hpp"
#include "commands/note_clip_commands.hpp"
#include "commands/spent_commands.hpp"
#include "commands/value_checks.hpp"
#include "engine_base/recorder_message.hpp"

#include <algorithm>
#include <cmath>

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
    return a.key == b.key && std::fabs(a.start - b.start) < note_match_tolerance - 1e-9;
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

bool take_in_commands(EngineContext& ctx, CommandIntake& intake, const core::SessionReadGate* gate) {
    auto* spent = ctx.links.spent.get();
    bool applied = false;
    const bool unlimited = intake.budget == 0;
    std::int64_t budget = intake.budget;
    auto& batch = intake.batch;
    while ((unlimited || budget > 0) && !lent(gate)) {
        std::optional<EngineCommand> next = std::move(intake.carried);
        intake.carried.reset();
        if (!next) next = ctx.links.command_rx.try_recv();
        if (!next) break;
        // A value that is not a number never reaches the engine: the command is dropped.
        if (!admit_command_values(ctx, *next)) {
            if (spent) spent->retire(std::move(*next));
            continue;
        }
        auto* note = next->get_if<cmd::AddNote>();
        if (!note || !batchable(*note)) {
            budget -= command_cost(ctx, *next);
            apply_command(ctx, *next);
            applied = true;
            // What the handler did not move into the engine (and the old values it swapped out)
            // leaves the audio thread with the message.
            if (spent) spent->retire(std::move(*next));
            continue;
        }
        // Notes for one clip in a row join one batch; the first other command waits its turn.
        batch.clear();
        batch.push_back(std::move(*note));
        while (batch.size() < batch.capacity()) {
            auto more = ctx.links.command_rx.try_recv();
            if (!more) break;
            auto* n = more->get_if<cmd::AddNote>();
            if (!n || !batchable(*n) || n->track != batch.front().track || n->clip != batch.front().clip ||
                !admit_command_values(ctx, *more)) {
                intake.carried = std::move(more);
                break;
            }
            batch.push_back(std::move(*n));
        }
        budget -= static_cast<std::int64_t>(batch.size() + clip_notes(ctx, batch.front().track, batch.front().clip) / 16);
        add_note_batch(ctx, batch, intake.order);
        batch.clear();
    }
    return applied;
}

}  // namespace plix::commands
