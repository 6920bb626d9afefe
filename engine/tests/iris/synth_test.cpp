// The image synthesizer as the engine drives it: voices, heads, parameters, pictures arriving
// through commands and saved states, measured on rendered blocks.
#include "synths/iris/engine.hpp"

#include "commands/engine_command.hpp"
#include "synths/builtin_instruments.hpp"

#include "../synths/signal_probe.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <numbers>
#include <thread>
#include <cmath>
#include <string>
#include <vector>

namespace plix::synths::iris {
namespace {

using namespace std::chrono_literals;

// One call's input to the synth. Event offsets count from the start of that block, and a default
// Block renders on with no events, so notes held from earlier calls keep sounding.
struct Block {
    std::vector<core::BlockEvent> notes;
    std::vector<core::CcEvent> controllers;
    std::vector<core::ParamChange> changes;
    float rate = 48000.0f;
};

// Renders one block and returns interleaved stereo: frame n has its left sample at 2n and its
// right at 2n + 1. The synth keeps its voices between calls, so successive runs are one continuous
// stretch of sound.
std::vector<float> run(IrisSynth& s, size_t frames, const Block& b = {}) {
    std::vector<float> out(2 * frames);
    nodes::ProcessArgs a;
    a.buffer = out;
    a.events = b.notes;
    a.controllers = b.controllers;
    a.param_changes = b.changes;
    a.sample_rate = b.rate;
    s.process(a);
    return out;
}

core::BlockEvent on(uint8_t key, uint32_t offset = 0, uint8_t velocity = 100) { return {key, velocity, 0, offset, 0}; }
// A note end is a note event of velocity 0.
core::BlockEvent off(uint8_t key, uint32_t offset = 0) { return {key, 0, 0, offset, 0}; }

// The largest magnitude over both channels; an empty span gives 0.
float peak(std::span<const float> v) {
    float m = 0.0f;
    for (float x : v) m = std::max(m, std::fabs(x));
    return m;
}

// A 16-column picture, black but for full red on one row.
ImagePtr bright_row(uint32_t height, uint32_t row) {
    auto img = std::make_shared<IrisImage>();
    img->width = 16;
    img->height = height;
    img->pixels.assign(size_t{4} * 16 * height, 0);
    // Four bytes a pixel with red first, so (row * 16 + x) * 4 is the red byte of column x. Red is
    // the level, hence the other rows are silent.
    for (uint32_t x = 0; x < 16; ++x) img->pixels[(size_t{row} * 16 + x) * 4] = 255;
    return img;
}

commands::EngineCommand set_image(ImagePtr img, std::string path = "/pictures/row.png") {
    auto msg = std::make_unique<IrisPictureMessage>();
    msg->path = std::move(path);
    msg->content_hash = "abc";
    msg->image = std::move(img);
    // The message owns the picture and moves into the command, so a command can be handled only
    // once.
    return commands::EngineCommand(commands::cmd::SetImageSynthImage{std::move(msg), 0});
}

// Sends a picture and waits for its tables.
void load_picture(IrisSynth& s, ImagePtr img) {
    s.handle_command(set_image(std::move(img)));
    s.wait_for_tables(5s);
    // ASSERT_ macros return without a value, which is why this helper is void. A width above 0
    // shows that the tables were baked and taken within the five seconds.
    ASSERT_GT(s.tables().width, 0u);
}

TEST(IrisSynth, SilentBeforeAPictureButEnvelopesRun) {
    IrisSynth s(48000.0f);
    const auto out = run(s, 4800, Block{{on(60)}, {}, {}});
    EXPECT_EQ(peak(out), 0.0f);
    EXPECT_TRUE(s.voices()[0].active);
    // 4800 frames are 100 ms: 95 ms after the attack, not yet half of the decay.
    EXPECT_EQ(s.voices()[0].state, 2);  // past the 5 ms attack, within the 200 ms decay
    EXPECT_GT(s.voices()[0].level, 0.7f);
}

TEST(IrisSynth, OneBrightRowPlaysItsPartialsFrequency) {
    IrisSynth s(48000.0f);
    // 96 rows for 96 partials: row 95 - k is partial k's band alone.
    const size_t k = 40;
    // Row 0 is the top of the picture and holds the highest partial, so partial 40 of 96 is row
    // 55.
    load_picture(s, bright_row(96, 95 - k));
    std::vector<float> all;
    // The note starts in the first block only; the empty blocks after it carry the same voice on
    // to 20480 frames without a new attack.
    for (int i = 0; i < 20; ++i) {
        auto out = run(s, 1024, i == 0 ? Block{{on(60)}, {}, {}} : Block{});
        all.insert(all.end(), out.begin(), out.end());
    }
    // The partials divide 55 to 8000 Hz into 96 equal steps on a logarithmic scale, each tuned to
    // the middle of its step. For k = 40 that is 55 * 145.45^(40.5 / 96), about 449.5 Hz, and note
    // 60 plays the table untransposed.
    const double expected = 55.0 * std::pow(8000.0 / 55.0, (k + 0.5) / 96.0);
    const auto left = test::left_channel(all);
    // Skipping 2048 frames leaves out the attack; 2048 + 16384 still fits in the 20480 rendered.
    EXPECT_NEAR(test::peak_frequency(std::span(left).subspan(2048, 16384), 48000.0), expected, 0.005 * expected);
    // The default position +0.5 puts more in the right channel.
    float l = 0, r = 0;
    for (size_t i = 4096; i < all.size() / 2; ++i) l += std::fabs(all[2 * i]), r += std::fabs(all[2 * i + 1]);
    // A position p has the pan angle (p + 1) * pi / 4, so +0.5 gives 0.375 pi and a left to right
    // ratio of about 0.383 / 0.924 = 0.414.
    EXPECT_NEAR(l / r, std::cos(0.375 * std::numbers::pi) / std::sin(0.375 * std::numbers::pi), 0.01);
    EXPECT_EQ(s.patch().image_path, "/pictures/row.png");
    EXPECT_EQ(s.patch().image_width, 16u);
}

TEST(IrisSynth, NotesAboveTheTableTuningDropPartialsAtHalfTheRate) {
    IrisSynth s(48000.0f);
    load_picture(s, bright_row(96, 0));  // the top partial, near 7.7 kHz
    run(s, 512, Block{{on(60 + 24)}, {}, {}});  // four times higher: beyond 24 kHz
    EXPECT_EQ(peak(run(s, 4096)), 0.0f);
    // Leaving out partials silences the voice but doesn't end it: its envelope still runs.
    EXPECT_TRUE(s.voices()[0].active);
}

TEST(IrisSynth, VoiceAllocation) {
    {
        SCOPED_TRACE("polyphony 1");
        IrisSynth s(48000.0f);
        s.set_param(29, 1.0f);
        run(s, 4800, Block{{on(60)}, {}, {}});
        const float level = s.voices()[0].level;
        run(s, 1, Block{{on(64)}, {}, {}});
        EXPECT_EQ(s.voices()[0].note, 64);
        EXPECT_EQ(s.voices()[0].declick, 255u);
        // The taken voice begins its new attack from the level it had reached, not from zero, so
        // the envelope has no jump.
        EXPECT_EQ(s.voices()[0].attack_start, level);
        EXPECT_FALSE(s.voices()[1].active);
    }
    {
        SCOPED_TRACE("a ninth note at polyphony 8");
        IrisSynth s(48000.0f);
        Block b;
        for (uint8_t k = 0; k < 8; ++k) b.notes.push_back(on(50 + k));
        // Eight notes fill voices 0 to 7 in order, so note 53 is in voice 3 and note 55 in voice
        // 5.
        run(s, 4800, b);
        run(s, 4800, Block{{off(53), off(55)}, {}, {}});  // two equally quiet voices, 3 the older
        run(s, 1, Block{{on(70)}, {}, {}});
        // The new note takes the quietest voice. Voices 3 and 5 were released on the same frame
        // and tie, and the older one goes.
        EXPECT_EQ(s.voices()[3].note, 70);
        EXPECT_EQ(s.voices()[5].note, 55);
        EXPECT_FALSE(s.voices()[8].active);
    }
    {
        SCOPED_TRACE("a note end beyond the polyphony still releases; the voice waits unrendered");
        IrisSynth s(48000.0f);
        Block b;
        for (uint8_t k = 0; k < 4; ++k) b.notes.push_back(on(50 + k));
        run(s, 4800, b);
        run(s, 1, Block{{}, {}, {{29, 2.0, 0}}});
        // Read after the polyphony fell to 2, when voice 3 is already outside the rendered range.
        const uint64_t rendered = s.voices()[3].samples;
        run(s, 1, Block{{off(53)}, {}, {}});
        EXPECT_EQ(s.voices()[3].state, 4);
        run(s, 480);
        EXPECT_EQ(s.voices()[3].samples, rendered);
        EXPECT_EQ(s.voices()[3].state, 4);
        run(s, 1, Block{{}, {}, {{29, 8.0, 0}}});
        // Back within the polyphony the voice resumes where it stopped: the 481 frames in between
        // are not counted, only the single frame of this block.
        EXPECT_EQ(s.voices()[3].samples, rendered + 1);
    }
    {
        SCOPED_TRACE("controller 123 past the block's end releases all at its last frame");
        IrisSynth s(48000.0f);
        run(s, 512, Block{{on(60), on(62)}, {}, {}});
        run(s, 1, Block{{}, {{123, 0, 400}}, {}});
        EXPECT_EQ(s.voices()[0].state, 4);
        EXPECT_EQ(s.voices()[1].state, 4);
    }
}

// Notes and the controllers that let every note go, at frames inside blocks: the synth renders
// them at their own frames, so that the sound is the same whatever the block size: that of the
// export's blocks of 512 frames, and of the whole stretch rendered at once.
TEST(IrisSynth, ControllersActOnTheirFramesAtEveryBlockSize) {
    // 49152 frames, a multiple of every block size tried below, so each rendering has the same
    // length.
    constexpr size_t frames = 24 * 2048;
    const std::vector<std::pair<size_t, core::BlockEvent>> notes = {
        {0, on(60)}, {7200, on(67)}, {21600, on(64)}, {30000, off(64)}, {33600, on(72)}};
    // The first two fall inside a block at every size: 12016 is 48 frames into a block of 64 and
    // 240 into one of 512. Controller 123 releases the held notes; 120 cuts note 64 before its own
    // end arrives at 30000, which must then do no harm.
    const std::vector<std::pair<size_t, core::CcEvent>> controllers = {
        {12016, {123, 0, 0}}, {26992, {120, 0, 0}}, {40000, {123, 127, 0}}};
    // Renders the whole score with a new synth, so nothing carries over from one block size to the
    // next. Each event goes to the block that contains its frame, with its offset counted from
    // that block's start.
    auto render_in = [&](size_t block) {
        IrisSynth s(48000.0f);
        load_picture(s, bright_row(96, 60));
        std::vector<float> all;
        for (size_t from = 0; from < frames; from += block) {
            Block b;
            for (auto [at, e] : notes)
                if (at >= from && at < from + block) b.notes.push_back({e.key, e.velocity, 0, uint32_t(at - from), 0});
            for (auto [at, c] : controllers)
                if (at >= from && at < from + block) b.controllers.push_back({c.cc, c.value, uint32_t(at - from)});
            const auto out = run(s, block, b);
            all.insert(all.end(), out.begin(), out.end());
        }
        return all;
    };
    // The blocks of 512 are the reference. The last size in the loop below is the whole stretch in
    // a single call.
    const auto whole = render_in(512);
    ASSERT_GT(peak(whole), 0.01f);
    for (const size_t block : {size_t{64}, size_t{256}, size_t{1024}, size_t{2048}, frames}) {
        SCOPED_TRACE(block);
        const auto blocked = render_in(block);
        ASSERT_EQ(blocked.size(), whole.size());
        double signal = 0.0, diff = 0.0;
        for (size_t i = 0; i < whole.size(); ++i) {
            signal += double(whole[i]) * whole[i];
            diff += (double(whole[i]) - blocked[i]) * (double(whole[i]) - blocked[i]);
        }
        // The energy of the difference must be 90 dB below the signal's. The floor of 1e-300 keeps
        // the logarithm finite when the renderings are identical.
        EXPECT_LT(diff, 1e-9 * signal) << "blocks differ by " << 10.0 * std::log10(std::max(diff, 1e-300) / signal) << " dB";
    }
}

// Where play starts the synth is taken back to how it was made: the notes of a play then sound
// as from a new synth with the same picture, whatever the play before left ringing.
TEST(IrisSynth, ARestartedSynthPlaysAsANewOne) {
    // Plays 24 blocks of 512 frames. Both notes end inside the seventh block, at frames 3089 and
    // 3372, so the rest holds their release tails.
    const auto play = [](IrisSynth& s) {
        std::vector<float> all;
        for (int i = 0; i < 24; ++i) {
            Block b;
            if (i == 0) b.notes = {on(60), on(67, 100)};
            if (i == 6) b.notes = {off(60, 17), off(67, 300)};
            const auto out = run(s, 512, b);
            all.insert(all.end(), out.begin(), out.end());
        }
        return all;
    };
    IrisSynth fresh(48000.0f);
    load_picture(fresh, bright_row(96, 60));
    const auto first = play(fresh);
    ASSERT_GT(peak(first), 0.01f);
    IrisSynth again(48000.0f);
    load_picture(again, bright_row(96, 60));
    (void)play(again);
    (void)run(again, 512, Block{{on(72)}, {}, {}});  // a note still sounding when play starts again
    // The picture isn't sent again: a restart drops the voices but must keep the tables, or the
    // second play would be silent.
    again.restart();
    const auto second = play(again);
    ASSERT_EQ(second.size(), first.size());
    double signal = 0.0, diff = 0.0;
    for (size_t i = 0; i < first.size(); ++i) {
        signal += double(first[i]) * first[i];
        diff += (double(first[i]) - second[i]) * (double(first[i]) - second[i]);
    }
    // Exactly zero, with no tolerance: both plays use the same block sizes, so any leftover phase,
    // envelope or gain shows up.
    EXPECT_EQ(diff, 0.0) << "the plays differ by " << 10.0 * std::log10(std::max(diff, 1e-300) / signal) << " dB";
}

TEST(IrisSynth, HeadPositionsByMode) {
    IrisSynth s(48000.0f);
    model::IrisScanHeadParams linear;
    linear.rate_hz = 1.0f;
    linear.offset = 0.25f;
    linear.loop_enabled = false;
    // A copy of the linear head, so it has the same 1 Hz rate and no loop.
    model::IrisScanHeadParams ping = linear;
    ping.mode = model::ScanHeadMode::PingPong;
    ping.offset = 0.0f;
    struct Case {
        const model::IrisScanHeadParams* head;
        uint64_t samples;
        double position;
    };
    // At 1 Hz a head crosses the picture in 48000 samples. Linear from 0.25 is at 0.25 + 0.5 =
    // 0.75 after 24000 samples, and stays at 1 once it arrives. PingPong turns at the end: 72000
    // samples are 1.5 crossings, which fold back to 0.5.
    const Case cases[] = {
        {&linear, 0, 0.25}, {&linear, 24000, 0.75}, {&linear, 36000, 1.0}, {&linear, 96000, 1.0},
        {&ping, 12000, 0.25}, {&ping, 48000, 1.0}, {&ping, 72000, 0.5}, {&ping, 96000, 0.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(s.head_position(*c.head, c.samples), c.position, 1e-9) << c.samples;

    // The cells follow the last voice while it sounds and the tables have frames.
    auto img = bright_row(8, 3);
    load_picture(s, img);
    s.set_param(16, 0.0f);  // head A: no loop
    run(s, 24000, Block{{on(60)}, {}, {}});
    EXPECT_NEAR(s.head_cell(0), 0.5f, 1e-4f);
    EXPECT_EQ(s.head_cell(1), 0.0f);  // head B is off
    run(s, 48000);
    // 72000 frames into the note the head has passed the end, and without a loop its cell rests at
    // exactly 1.
    EXPECT_EQ(s.head_cell(0), 1.0f);
}

TEST(IrisSynth, HeadMixWeighsTheTwoHeads) {
    auto level = [](float mix, bool b_enabled) {
        IrisSynth s(48000.0f);
        load_picture(s, bright_row(96, 50));
        s.set_param(18, b_enabled ? 1.0f : 0.0f);
        s.set_param(23, 1.0f);
        s.set_param(24, mix);
        run(s, 4800, Block{{on(60)}, {}, {}});
        // The first 4800 frames are thrown away, so the peak is taken after the attack.
        return peak(run(s, 4800));
    };
    const float a_only = level(0.0f, true), b_only = level(1.0f, true), both = level(0.5f, true);
    EXPECT_GT(a_only, 0.01f);
    EXPECT_NEAR(b_only, a_only, 0.05f * a_only);   // the same picture under head B alone
    // Mix 0 is head A alone, 1 is head B alone, and 0.5 leaves both at full weight. Two equal
    // heads come to about twice the level, less what the soft clip at the output takes off.
    EXPECT_GT(both, 1.5f * a_only);                 // both at weight 1
    EXPECT_EQ(level(1.0f, false), 0.0f);            // head A has weight 0, head B is off
}

TEST(IrisSynth, ParameterRules) {
    IrisSynth s(48000.0f);
    s.set_param(0, 0.5f);
    // get_param returns the value as it was set, while the patch holds the one in use, here raised
    // to the 1 Hz minimum.
    EXPECT_EQ(s.get_param(0), 0.5f);
    EXPECT_EQ(s.patch().freq_min_hz, 1.0f);
    s.set_param(3, 40.0f);
    EXPECT_EQ(s.get_param(3), 40.0f);
    EXPECT_EQ(s.patch().scale_index, 40);
    // Twelve bits set, one for each pitch class.
    EXPECT_EQ(scale_pitch_classes(40), 0x0FFF);
    s.set_param(5, 2.5f);
    // Whole-number parameters round to the nearest: 2.5 gives 3, and 1.4 below gives mode 1.
    EXPECT_EQ(s.patch().partial_count, 3);
    s.set_param(15, 1.4f);
    EXPECT_EQ(s.patch().head_a.mode, model::ScanHeadMode::PingPong);
    s.set_param(29, 0.0f);
    EXPECT_EQ(s.patch().polyphony, 1);
    s.set_param(31, 5.0f);
    // Ids run from 0 to 30. Setting one beyond them does nothing, and reading it gives 0.
    EXPECT_EQ(s.get_param(31), 0.0f);
    EXPECT_EQ(s.parameters().size(), 31u);
    EXPECT_EQ(s.parameters()[30].name, "Master Gain");
}

TEST(IrisSynth, GainCoefficientFollowsRateChangesAboveHalfAHertz) {
    auto coefficient_after = [](float rate) {
        IrisSynth s(48000.0f);
        load_picture(s, bright_row(96, 50));
        run(s, 4800, Block{{on(60)}, {}, {}, 48000.0f});
        run(s, 1, Block{{}, {}, {}, rate});
        return s.gain_coefficient();
    };
    // A change of 0.4 Hz keeps the coefficient already computed, so the two are equal to the bit;
    // 0.6 Hz computes it anew.
    EXPECT_EQ(coefficient_after(48000.4f), coefficient_after(48000.0f));
    EXPECT_NE(coefficient_after(48000.6f), coefficient_after(48000.0f));
}

TEST(IrisSynth, RefusedBakeIsOfferedAgainUntilTaken) {
    // The baker is held at the picture's job, so two further blocks' requests fill the queue.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // The baker's function holds its own reference to the flag, and waits on it before every bake
    // until it is set.
    IrisSynth s(48000.0f, [release](const IrisBakeJob& j) {
        while (!release->load()) std::this_thread::sleep_for(1ms);
        return bake_tables(j);
    });
    s.handle_command(set_image(bright_row(96, 10)));
    // Gives the baker time to take the picture's job off the queue. If it were still queued, it
    // would fill one of the two places and the second change would be refused instead of the
    // third.
    std::this_thread::sleep_for(50ms);
    for (float f : {100.0f, 110.0f, 120.0f}) run(s, 64, Block{{}, {}, {{0, f, 0}}});
    EXPECT_TRUE(s.bake_pending());  // the third was refused: two jobs wait
    release->store(true);
    // Blocks must keep running, since it is they that offer the refused job again and take up
    // finished tables. The width is tested first because freqs is empty until the first bake
    // arrives. The wait ends after 200 rounds, about a second.
    for (int i = 0; i < 200 && (s.tables().width == 0 || s.tables().freqs[0] < 119.0f); ++i) {
        run(s, 64);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(s.bake_pending());
    // Partial 0 sits half a step above the lowest frequency: about 122.7 Hz for a setting of 120
    // but 112.5 Hz for 110, so 119 tells the last job from the one before.
    EXPECT_GE(s.tables().freqs[0], 119.0f);  // the newest setting was baked
}

TEST(IrisSynth, ClearingReturnsToSilence) {
    IrisSynth s(48000.0f);
    load_picture(s, bright_row(96, 50));
    run(s, 4800, Block{{on(60)}, {}, {}});
    ASSERT_GT(peak(run(s, 512)), 0.0f);
    s.handle_command(commands::EngineCommand(commands::cmd::ClearImageSynthImage{0}));
    // The tables are gone as soon as the command is handled, with no block in between. The note is
    // still held, so the silence below comes from the missing tables and not from a release.
    EXPECT_EQ(s.tables().width, 0u);
    EXPECT_EQ(s.patch().image_path, "");
    EXPECT_EQ(s.patch().image_width, 0u);
    EXPECT_EQ(peak(run(s, 512)), 0.0f);
    // The replaced picture left in the message, not on this thread.
    auto cmd = set_image(bright_row(4, 1), "second.png");
    s.handle_command(std::move(cmd));
    // The patch names the new picture at once, before its tables are baked.
    EXPECT_EQ(s.patch().image_path, "second.png");
}

TEST(IrisSynth, StatesRoundTripAndGarbageChangesNothing) {
    IrisSynth a(48000.0f);
    for (auto [id, v] : {std::pair{0u, 80.0f}, {2u, 2.0f}, {13u, 3.0f}, {21u, 2.0f}, {24u, 0.3f}, {29u, 4.0f}, {30u, 1.2f}})
        a.set_param(id, v);
    const auto saved = a.save_state().value();
    const std::string text(saved.begin(), saved.end());
    EXPECT_TRUE(text.starts_with(R"({"schema_version":1,"image_path":"","image_content_hash":"")")) << text;
    IrisSynth b(48000.0f);
    ASSERT_TRUE(b.load_state(saved).ok());
    EXPECT_EQ(b.patch(), a.patch());
    for (uint32_t id = 0; id < 31; ++id) EXPECT_EQ(b.get_param(id), a.get_param(id)) << id;
    // Saving again gives the same bytes, so loading loses nothing and the order of the fields is
    // fixed.
    EXPECT_EQ(b.save_state().value(), saved);

    // Besides broken JSON: a well-formed state with a value of the wrong type, and a complete
    // state with one character after its end.
    const std::string garbage[] = {"", "{", "[1", R"({"polyphony":"x"})", text + "x"};
    for (const auto& g : garbage) EXPECT_FALSE(b.load_state(std::vector<uint8_t>(g.begin(), g.end())).ok()) << g;
    // A refused state must leave every setting as it was, including any read before the error was
    // met.
    EXPECT_EQ(b.patch(), a.patch());

    // The second way in: the state is parsed ahead, without a synth, and then handed over. It must
    // give the same patch and parameter values as load_state.
    auto prepared = prepare_builtin_state(uri, saved);
    ASSERT_TRUE(prepared.ok());
    nodes::PreparedStatePtr state = std::move(prepared.value());
    IrisSynth c(48000.0f);
    ASSERT_TRUE(c.adopt_state(state));
    EXPECT_EQ(c.patch(), a.patch());
    EXPECT_EQ(c.get_param(29), 4.0f);
}

TEST(IrisSynth, FactoryBuildsItAndDroppingJoinsItsThreads) {
    for (int i = 0; i < 10; ++i) {
        auto node = nodes::create_plugin_node("builtin://iris", nodes::PluginHostMode::Sandbox, 48000.0);
        ASSERT_TRUE(node.ok()) << node.error();
        EXPECT_EQ(node.value()->name(), "Iris");
        // The node is dropped at the end of the round, just after it got a large picture, so its
        // destructor may have to wait for a bake in progress.
        node.value()->handle_command(set_image(bright_row(512, 3)));
        const auto cells = node.value()->shared_ui_state();
        ASSERT_TRUE(cells.has_value());
    }
}

}  // namespace
}  // namespace plix::synths::iris
