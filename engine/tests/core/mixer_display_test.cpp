#include "audio_engine/engine_core.hpp"
#include "commands/engine_command.hpp"
#include "engine_base/mixer_buffers.hpp"
#include "mixbus/modulator_display.hpp"
#include "engine_base/work_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using namespace plix;
using namespace plix::core;

TEST(MixerBuffers, ProcessKeepsListsInShape) {
    auto mb = engine::alloc_mixer_buffers(4, 512);
    mb.gain[1] = 0.3f;
    mb.buffer_a[0].assign(512, 1.0f);
    mb.buffer_c[2].assign(512, 1.0f);
    mb.buffer_c_used[2] = 1;
    mb.events[0].push_back(BlockEvent{60, 100, 0, 0, 0});

    mixer::process(mb, 0, 6, 512);  // a buffer of 0 frames still extends every list
    EXPECT_EQ(mb.buffer_a.size(), 6u);
    EXPECT_EQ(mb.events.size(), 6u);
    EXPECT_EQ(mb.gain.size(), 6u);
    EXPECT_EQ(mb.gain[5], 1.0f);
    EXPECT_EQ(mb.pan[5], 0.0f);
    EXPECT_TRUE(mb.events[0].empty());

    mb.buffer_c[2].assign(256, 1.0f);
    mb.buffer_c_used[2] = 1;
    mb.buffer_c[3].assign(256, 1.0f);
    mixer::process(mb, 128, 4, 512);
    EXPECT_EQ(mb.master.size(), 256u);
    // The audio buffers of tracks that left stay for the tracks that come: cutting them to the
    // track count would free them on the audio thread.
    EXPECT_EQ(mb.buffer_a.size(), 6u);
    EXPECT_EQ(mb.gain.size(), 6u);      // gains and pans keep their entries
    EXPECT_EQ(mb.gain[1], 0.3f);
    EXPECT_EQ(mb.buffer_a[0], std::vector<float>(256, 0.0f));
    EXPECT_EQ(mb.buffer_c[2], std::vector<float>(256, 0.0f));  // used: zeroed and the flag cleared
    EXPECT_EQ(mb.buffer_c_used[2], 0);
    EXPECT_EQ(mb.buffer_c[3][0], 1.0f);  // unused: left as it was
    EXPECT_EQ(mb.mono[0].size(), 128u);

    // A pan curve written in one buffer is centred again in the next, whatever the frame count.
    std::fill(mb.mono[1].begin(), mb.mono[1].end(), 0.5f);
    mb.mono_used[1] = 1;
    mixer::process(mb, 64, 4, 512);
    mixer::process(mb, 128, 4, 512);
    EXPECT_EQ(mb.mono[1], std::vector<float>(128, 0.0f));
    EXPECT_EQ(mb.mono_used[1], 0);
}

TEST(ModulatorDisplay, PublishesValuesAndTrails) {
    auto values = std::make_unique<ModulatorValueTable>();
    auto trails = std::make_unique<ModulatorTrailTable>();
    nodes::LfoState lfo_state;
    lfo_state.phase = 3.25;
    nodes::MarblesState marbles_state;
    marbles_state.last_output = 0.75f;
    nodes::LorenzState lorenz_state;
    lorenz_state.x = 20.0;
    lorenz_state.y = -40.0;
    lorenz_state.rho = 2.0f;  // clamps to 1
    nodes::ModulatorSource lfo = lfo_state;
    nodes::ModulatorSource marbles = marbles_state;
    nodes::ModulatorSource orbital = nodes::OrbitalState{2.0, -8.0};
    nodes::ModulatorSource lorenz = lorenz_state;
    nodes::ModulatorSource macro = nodes::MacroState{};
    DisplaySource rack[] = {{&lfo, 11, -0.5f}, {&marbles, 12, 0.75f}, {&orbital, 13}, {&lorenz, 14}, {&macro, 15, 0.3f}};
    modulator_display::publish(rack, 5, *values, *trails);

    auto at = [](size_t rack, size_t m) { return rack * display_sources_per_rack + m; };
    EXPECT_FLOAT_EQ(values->values[at(5, 0)].load(), 0.25f);
    EXPECT_FLOAT_EQ(values->values[at(5, 1)].load(), 0.75f);
    EXPECT_EQ(values->values[at(5, 4)].load(), 0.0f);
    EXPECT_EQ(values->identities[at(5, 3)].load(), 14u);
    // The output goes beside the kind's reading: an LFO's phase is not what it sends, and a kind
    // without a reading of its own still shows its output.
    EXPECT_EQ(values->output(5, 0), -0.5f);
    EXPECT_EQ(values->output(5, 4), 0.3f);
    EXPECT_EQ(values->output(5, 2), 0.0f);
    EXPECT_EQ(values->output(display_racks, 0), 0.0f);

    auto p = mixer::preview_curve(*trails, 5, 2);
    EXPECT_FLOAT_EQ(p.x[0], 0.5f);
    EXPECT_FLOAT_EQ(p.y[0], -1.0f);  // clamped
    EXPECT_EQ(p.head, 1u);
    auto l = mixer::preview_curve(*trails, 5, 3);
    double scale = std::max(3.0 * std::sqrt(50.0), 10.0);
    EXPECT_NEAR(l.x[0], 20.0 / scale, 1e-6);
    EXPECT_EQ(mixer::preview_curve(*trails, 5, 0).head, 0u);  // no trail for the LFO

    for (int i = 0; i < 32; ++i) {
        std::get<nodes::OrbitalState>(orbital).x = 0.1 * (i + 1);
        modulator_display::publish(rack, 5, *values, *trails);
    }
    p = mixer::preview_curve(*trails, 5, 2);
    EXPECT_EQ(p.head, 1u);  // 33 points: the 33rd overwrote the first
    EXPECT_FLOAT_EQ(p.x[0], static_cast<float>(3.2 * 0.25));

    modulator_display::publish(rack, display_racks, *values, *trails);  // out of range: nothing
    auto none = mixer::preview_curve(*trails, display_racks, 0);
    EXPECT_EQ(none.head, 0u);
    EXPECT_EQ(none.x[0], 0.0f);
}

// Pages of a table the system holds (mincore reads the page tables only), and pages it spans.
struct Pages {
    std::size_t held = 0;
    std::size_t spanned = 0;
};
Pages pages_of(const SharedFloats& table) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<std::uintptr_t>(table.data()) / page * page;
    const auto to = reinterpret_cast<std::uintptr_t>(table.data() + table.size());
    std::vector<unsigned char> held((to - from + page - 1) / page);
    if (::mincore(reinterpret_cast<void*>(from), to - from, held.data()) != 0) return {SIZE_MAX, held.size()};
    return {static_cast<std::size_t>(std::count_if(held.begin(), held.end(), [](unsigned char c) { return c & 1; })),
            held.size()};
}

// An engine whose audio thread shows its modulators finds every page of their trails held before
// its first buffer; one that nobody watches holds a page of them only once something is written
// there, and reads and writes them all the same.
TEST(ModulatorDisplay, OnlyAWatchedEngineHoldsItsTrailsBeforeTheyAreWritten) {
    for (const bool unread : {false, true}) {
        SCOPED_TRACE(unread ? "nobody watches" : "watched");
        auto [commands_tx, commands_rx] = rt::unbounded<commands::EngineCommand>();
        auto [gc_tx, gc_rx] = rt::unbounded<rt::Garbage>();
        EngineCoreOptions o;
        o.worker_count = 0;
        o.display_unread = unread;
        auto built = build_core(std::move(commands_rx), std::move(gc_tx), std::move(o));
        ASSERT_TRUE(built.ok()) << built.error();
        auto& trails = built.value().cells->modulator_trails;
        for (const SharedFloats* t : {&trails.xs, &trails.ys}) {
            const Pages p = pages_of(*t);
            ASSERT_GT(p.spanned, 1u);
            EXPECT_EQ(p.held, unread ? 0u : p.spanned);
        }

        nodes::ModulatorSource orbital = nodes::OrbitalState{2.0, -2.0};
        DisplaySource rack[] = {{&orbital, 7}};
        modulator_display::publish(rack, 9, built.value().cells->modulator_values, trails);
        const auto shown = mixer::preview_curve(trails, 9, 0);
        EXPECT_FLOAT_EQ(shown.x[0], 0.5f);
        EXPECT_FLOAT_EQ(shown.y[0], -0.5f);
        EXPECT_EQ(shown.head, 1u);
        if (unread) EXPECT_LE(pages_of(trails.xs).held, 1u) << "one value written";
    }
}

// A Markov walk shows where its clock stands between two ticks; what it sends goes beside.
TEST(ModulatorDisplay, AMarkovWalkShowsItsClockPhase) {
    auto values = std::make_unique<ModulatorValueTable>();
    auto trails = std::make_unique<ModulatorTrailTable>();
    nodes::MarkovState walk;
    walk.phase = 0.375;
    walk.last_output = -0.75f;
    nodes::ModulatorSource markov = walk;
    DisplaySource rack[] = {{&markov, 21, -0.75f}};
    modulator_display::publish(rack, 3, *values, *trails);
    EXPECT_FLOAT_EQ(values->value(3, 0), 0.375f);
    EXPECT_FLOAT_EQ(values->output(3, 0), -0.75f);
}

// Every track a project may hold, every return bus the mix has room for and the master each have
// a row of their own; anything past those has none.
TEST(ModulatorDisplay, EveryRackHasARowOfItsOwn) {
    std::vector<int> owners(display_racks, 0);
    const auto take = [&](uint64_t kind, uint64_t index) {
        const size_t row = display_rack(kind, index);
        ASSERT_LT(row, display_racks) << kind << " " << index;
        EXPECT_EQ(++owners[row], 1) << "row " << row << " is shared, by rack " << kind << " " << index;
    };
    for (uint64_t t = 0; t < max_tracks; ++t) take(track_rack_kind, t);
    for (uint64_t b = 0; b < max_return_buses; ++b) take(return_rack_kind, b);
    take(master_rack_kind, 0);
    EXPECT_EQ(std::count(owners.begin(), owners.end(), 1), static_cast<std::ptrdiff_t>(display_racks));
    EXPECT_EQ(display_rack(master_rack_kind, 7), display_rack(master_rack_kind, 0)) << "one master";
    EXPECT_EQ(display_rack(track_rack_kind, max_tracks), display_racks);
    EXPECT_EQ(display_rack(return_rack_kind, max_return_buses), display_racks);
    EXPECT_EQ(display_rack(3, 0), display_racks);

    auto values = std::make_unique<ModulatorValueTable>();
    values->values.back().store(0.5f);
    EXPECT_EQ(values->value(display_racks - 1, display_sources_per_rack - 1), 0.5f);
    EXPECT_EQ(values->value(display_racks, 0), 0.0f) << "no row: nothing read";
    EXPECT_EQ(values->value(0, display_sources_per_rack), 0.0f) << "past a rack's sources: nothing read";
}

TEST(WorkTables, ShapesAndStartingValues) {
    auto slots = engine::alloc_warp_slots(44100);
    ASSERT_EQ(slots.size(), 16u);
    EXPECT_GE(slots[0].input.capacity(), 4096u);
    EXPECT_GE(slots[0].work.capacity(), 32768u);
    auto c = StretcherConfig::for_rate(44100);
    EXPECT_EQ(c.long_window, 1764u);
    EXPECT_EQ(c.short_window, 661u);
    EXPECT_EQ(StretcherConfig::for_rate(0).sample_rate, 1u);
    WyRand rng(7);
    auto v = engine::alloc_track_voices(rng);
    ASSERT_EQ(v.voices.size(), 8u);
    EXPECT_EQ(v.voices[0].grains[63].increment, 1.0f / 128.0f);
    EXPECT_EQ(v.voices[0].envelopes[2].decay, 2400.0f);
    EXPECT_GE(v.voices[0].pan_jitter, -1.0f);
    EXPECT_LT(v.voices[0].pan_jitter, 1.0f);
    EXPECT_NE(v.voices[0].pan_jitter, v.voices[1].pan_jitter);
    auto ev = engine::alloc_event_buffer();
    ASSERT_EQ(ev.slots.size(), 64u);
    EXPECT_EQ(ev.slots[0].size(), 24u);
    EXPECT_EQ(ev.slots[0][0].gain, 1.0);
}
