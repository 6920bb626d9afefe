// The command processor takes in a buffer's share of the queue at a time: whatever the flood,
// every command is applied, in the order sent, with the same result as applying each on its
// own; only later.
#include "command_rig.hpp"

#include "commands/command_intake.hpp"
#include "commands/spent_commands.hpp"
#include "commands/track_rooms.hpp"
#include "nodes/gain_node.hpp"

#include "commands/value_checks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace plix {
namespace {

namespace cmd = commands::cmd;

model::Note note(double start, std::uint8_t key) {
    model::Note n;
    n.start = start;
    n.duration = 0.25;
    n.key = key;
    n.velocity = 100;
    return n;
}

using Script = std::function<std::vector<commands::EngineCommand>()>;

struct Case {
    const char* name;
    Script script;
};

std::vector<commands::EngineCommand> many_notes() {
    std::vector<commands::EngineCommand> out;
    for (int i = 0; i < 3000; ++i) out.emplace_back(cmd::AddNote{0, 0, note(0.125 * (i / 50), static_cast<std::uint8_t>(i % 50))});
    return out;
}

std::vector<commands::EngineCommand> repeated_in_a_row() {
    // The second of two equal notes in a row takes the first away again; a third brings it back.
    std::vector<commands::EngineCommand> out;
    for (int i = 0; i < 40; ++i) {
        out.emplace_back(cmd::AddNote{0, 0, note(i, 60)});
        if (i % 3 == 0) out.emplace_back(cmd::AddNote{0, 0, note(i + 0.0004, 60)});
        if (i % 9 == 0) out.emplace_back(cmd::AddNote{0, 0, note(i, 60)});
    }
    return out;
}

std::vector<commands::EngineCommand> already_in_the_clip() {
    std::vector<commands::EngineCommand> out;
    for (int i = 0; i < 30; ++i) out.emplace_back(cmd::AddNote{0, 0, note(i, 62)});
    out.emplace_back(cmd::SetTrackVolume{0, 0.5f});
    for (int i = 0; i < 30; ++i) out.emplace_back(cmd::AddNote{0, 0, note(i < 10 ? i : 100 + i, 62)});
    return out;
}

std::vector<commands::EngineCommand> two_clips_and_edits() {
    std::vector<commands::EngineCommand> out;
    for (int i = 0; i < 500; ++i) {
        out.emplace_back(cmd::AddNote{0, static_cast<std::uint64_t>(i % 2), note(i, 64)});
        if (i % 7 == 0) out.emplace_back(cmd::SetTrackVolume{0, 0.001f * static_cast<float>(i)});
        if (i % 11 == 0) out.emplace_back(cmd::RemoveNote{0, 0, static_cast<double>(i - 2), 64});
        if (i % 13 == 0) out.emplace_back(cmd::SetTrackName{i % 2 ? "Odd" : "Even", 0});
        if (i % 17 == 0) out.emplace_back(cmd::AddNote{0, 5, note(i, 64)});  // no such clip
    }
    return out;
}

std::vector<commands::EngineCommand> not_finite_among_them() {
    std::vector<commands::EngineCommand> out;
    for (int i = 0; i < 60; ++i) {
        const double start = i == 20 ? std::numeric_limits<double>::quiet_NaN() : i == 40 ? INFINITY : 0.5 * i;
        out.emplace_back(cmd::AddNote{0, 0, note(start, 67)});
    }
    return out;
}

std::vector<commands::EngineCommand> moved_between_runs() {
    // A note moved in place between two runs: the second run meets it where it went, not where
    // it was.
    std::vector<commands::EngineCommand> out;
    for (int i = 0; i < 40; ++i) out.emplace_back(cmd::AddNote{0, 0, note(0.5 * i, 60)});
    out.emplace_back(cmd::UpdateNote{0, 0, 3.0, 60, note(100.0, 61)});
    for (int i = 0; i < 40; ++i)
        out.emplace_back(cmd::AddNote{0, 0, note(i % 2 ? 3.0 : 100.0 + 0.0002 * i, i % 2 ? 60 : 61)});
    return out;
}

std::vector<commands::EngineCommand> on_and_off_again() {
    // Close starts on a few keys, each added and taken away over and over, in long runs.
    std::vector<commands::EngineCommand> out;
    for (int pass = 0; pass < 5; ++pass)
        for (int i = 0; i < 600; ++i)
            out.emplace_back(
                cmd::AddNote{0, 0, note(0.0015 * (i / 3) + 0.0001 * pass, static_cast<std::uint8_t>(40 + i % 3))});
    return out;
}

std::vector<model::Note> notes_of(test::CommandRig& rig, std::size_t clip) { return rig.project().tracks[0].clips[clip].notes; }

void expect_same_notes(const std::vector<model::Note>& got, const std::vector<model::Note>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        // NaN starts compare unequal to themselves: compare them as bits.
        EXPECT_EQ(std::memcmp(&got[i].start, &want[i].start, sizeof(double)), 0) << "note " << i;
        EXPECT_EQ(got[i].key, want[i].key) << "note " << i;
    }
}

TEST(CommandIntake, CommandsSpreadOverBuffersGiveWhatTheyGiveOneByOne) {
    for (const Case& c : {Case{"many notes for one clip", many_notes}, Case{"equal notes in a row", repeated_in_a_row},
                          Case{"notes already in the clip", already_in_the_clip},
                          Case{"two clips and field edits", two_clips_and_edits},
                          Case{"not finite among them", not_finite_among_them},
                          Case{"a note moved between runs", moved_between_runs},
                          Case{"on and off again", on_and_off_again}}) {
        SCOPED_TRACE(c.name);
        test::CommandRig reference;
        reference.add_track(std::make_unique<nodes::GainNode>());
        // One by one, as the processor applies them: a value that is not a number is dropped.
        for (auto& command : c.script()) {
            auto ctx = commands::EngineContext::of(reference.state());
            if (commands::admit_command_values(ctx, command)) commands::apply_command(ctx, command);
        }
        // A small share per buffer, so that batches and waiting commands meet buffer ends, and the
        // engine's own, so that whole batches meet the clip's notes.
        for (const std::uint32_t budget : {8u, commands::command_budget}) {
            SCOPED_TRACE(budget);
            test::CommandRig queued;
            queued.add_track(std::make_unique<nodes::GainNode>());
            queued.state().links.intake->budget = budget;
            queued.state().links.spent = commands::SpentCommands::make(commands::spent_command_room);
            for (auto& command : c.script()) queued.send(std::move(command));

            int buffers = 0;
            queued.backend.pump(64);
            const auto& links = queued.state().links;
            for (; buffers < 100000 && !(links.command_rx.quiet() && !links.intake->waiting()); ++buffers) {
                queued.backend.pump(64);
                queued.collect();
            }
            for (std::size_t clip = 0; clip < 2; ++clip)
                expect_same_notes(notes_of(queued, clip), notes_of(reference, clip));
            EXPECT_EQ(queued.project().tracks[0].volume, reference.project().tracks[0].volume);
            EXPECT_EQ(queued.project().tracks[0].name, reference.project().tracks[0].name);
        }
    }
}

// With the engine's own share, a million fader moves take many buffers; the last one sent is
// the one that stays, and none is skipped on the way (the track's value only ever grows).
TEST(CommandIntake, AMillionFaderMovesAreAllAppliedInOrderOverManyBuffers) {
    test::CommandRig rig;
    rig.add_track(std::make_unique<nodes::GainNode>());
    constexpr std::size_t moves = 1000000;
    // Each move a step further, exactly, and the last still within the fader's range.
    constexpr float step = 1.0f / 262144.0f;
    for (std::size_t i = 1; i <= moves; ++i) rig.send(cmd::SetTrackVolume{0, step * static_cast<float>(i)});
    const float final_volume = step * static_cast<float>(moves);
    float last = 0.0f;
    std::size_t buffers = 0;
    while (rig.project().tracks[0].volume < final_volume && buffers < moves) {
        rig.backend.pump(64);
        const float now = rig.project().tracks[0].volume;
        ASSERT_GE(now, last);
        // No buffer takes in more than its share.
        ASSERT_LE(now - last, step * static_cast<float>(commands::command_budget));
        last = now;
        ++buffers;
    }
    EXPECT_EQ(rig.project().tracks[0].volume, final_volume);
    EXPECT_GE(buffers, moves / commands::command_budget);
}

}  // namespace
}  // namespace plix

namespace plix {
namespace {

// A thousand new tracks sent at once are spread over buffers like any other flood: no buffer
// takes in more than a quarter of the track limit, and in the end the limit is reached, in the
// order sent, with the rest refused and counted.
TEST(CommandIntake, AThousandNewTracksAreSpreadOverBuffers) {
    test::CommandRig rig;
    rig.state().links.spent = commands::SpentCommands::make(commands::spent_command_room);
    rig.add_track(std::make_unique<nodes::GainNode>());
    const auto* rooms = rig.state().cells->track_rooms.get();
    constexpr std::size_t added = 1000;
    for (std::size_t i = 0; i < added; ++i)
        rig.send(commands::prepare_add_track("T" + std::to_string(i), std::nullopt, std::make_unique<nodes::GainNode>(),
                                             Uuid::new_v4(), rooms, 1 + i));
    std::size_t last = rig.project().tracks.size(), buffers = 0;
    while (!(rig.state().links.command_rx.quiet() && !rig.state().links.intake->waiting()) && buffers < 10000) {
        rig.backend.pump(256);
        rig.collect();
        const std::size_t now = rig.project().tracks.size();
        EXPECT_LE(now - last, core::max_tracks / 4) << "buffer " << buffers;
        last = now;
        ++buffers;
    }
    ASSERT_EQ(rig.project().tracks.size(), core::max_tracks);
    for (std::size_t t = 1; t < core::max_tracks; ++t) EXPECT_EQ(rig.project().tracks[t].name, "T" + std::to_string(t - 1));
    EXPECT_EQ(rig.state().cells->refused_tracks.load(), 1 + added - core::max_tracks);
}

}  // namespace
}  // namespace plix

namespace plix {
namespace {

// A flood of notes for one clip, with fader moves between runs of them, sent before one buffer:
// each buffer applies at most its share (a fader move is one unit of it, a new note `note_cost`),
// the commands arrive in the order sent, and all of them within the periods their units fill,
// give or take one. A share that a clip's growing length ate into, or a batch that took more than the
// share left, both take periods that the units do not account for.
struct Flood {
    const char* name;
    std::uint32_t budget;
    std::size_t notes;
    std::size_t moves;
    std::size_t run;  // notes between two runs of fader moves (0: all notes first)
};

TEST(CommandIntake, FloodsAreAppliedInOrderWithinTheirShareOfPeriods) {
    for (const Flood& f : {Flood{"notes for an empty clip", commands::command_budget, 40000, 0, 0},
                           Flood{"notes and fader moves in runs", commands::command_budget, 24000, 24000, 600},
                           Flood{"a share smaller than a batch", 300, 6000, 3000, 900}}) {
        SCOPED_TRACE(f.name);
        test::CommandRig rig;
        rig.add_track(std::make_unique<nodes::GainNode>());
        rig.state().links.intake->budget = f.budget;
        auto& track = rig.project().tracks[0];
        track.clips[0].notes.reserve(f.notes);
        track.volume = 0.0f;
        constexpr float step = 1.0f / 65536.0f;
        std::vector<model::Note> sent;
        std::size_t moves = 0;
        for (std::size_t i = 0; i < f.notes; ++i) {
            sent.push_back(note(0.01 * static_cast<double>(i / 64), static_cast<std::uint8_t>(i % 64)));
            rig.send(cmd::AddNote{0, 0, sent.back()});
            if (f.run && (i + 1) % f.run == 0)
                for (std::size_t m = 0; m < f.run && moves < f.moves; ++m)
                    rig.send(cmd::SetTrackVolume{0, step * static_cast<float>(++moves)});
        }
        while (moves < f.moves) rig.send(cmd::SetTrackVolume{0, step * static_cast<float>(++moves)});

        const auto& notes = track.clips[0].notes;
        const float last_volume = step * static_cast<float>(f.moves);
        const std::size_t units = commands::note_cost * f.notes + f.moves;
        const std::size_t bound = (units + f.budget - 1) / f.budget + 1;
        std::size_t periods = 0, last_notes = 0, last_moves = 0;
        while ((notes.size() < f.notes || track.volume < last_volume) && periods < 10 * bound) {
            rig.backend.pump(256);
            ++periods;
            const std::size_t now_notes = notes.size();
            const auto now_moves = static_cast<std::size_t>(std::lround(track.volume / step));
            ASSERT_GE(now_moves, last_moves) << "period " << periods;
            EXPECT_LE(commands::note_cost * (now_notes - last_notes) + now_moves - last_moves, f.budget)
                << "period " << periods;
            for (std::size_t i = last_notes; i < now_notes; ++i) ASSERT_EQ(notes[i], sent[i]) << "note " << i;
            last_notes = now_notes;
            last_moves = now_moves;
        }
        EXPECT_EQ(notes.size(), f.notes);
        EXPECT_EQ(track.volume, last_volume);
        EXPECT_LE(periods, bound);
    }
}

}  // namespace
}  // namespace plix

namespace plix {
namespace {

// Spent commands wait in a ring of bounded room for the collector. A flood of fader moves holds
// nothing to free, so it must leave that room to the command after it whose old name has to be
// freed off the audio thread: once the ring is full, a spent command is destroyed in the buffer.
TEST(CommandIntake, FieldEditsLeaveTheSpentRingToCommandsThatOwnSomething) {
    test::CommandRig rig;
    rig.add_track(std::make_unique<nodes::GainNode>());
    rig.state().links.spent = commands::SpentCommands::make(commands::spent_command_room);
    for (std::size_t i = 1; i <= 2 * commands::spent_command_room; ++i)
        rig.send(cmd::SetTrackVolume{0, static_cast<float>(i) / 4096.0f});
    rig.send(cmd::SetTrackName{std::string(64, 'n'), 0});
    rig.backend.pump(256);
    ASSERT_EQ(rig.project().tracks[0].name, std::string(64, 'n'));
    EXPECT_EQ(rig.state().links.spent->waiting(), 1u) << "the old name waits for the collector";
}

}  // namespace
}  // namespace plix
