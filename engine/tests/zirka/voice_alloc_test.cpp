// Counts what eight drum voices allocate and free on the rendering thread: every effect and
// modulation slot on, each voice retriggered every 64 frames with a fresh patch, and one change of
// the engine's rate halfway. This file replaces the program's allocation functions; counting is
// per thread.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../support/alloc_counter.hpp"
#include "synths/zirka/params.hpp"
#include "voice_probe.hpp"
#include "zirka_support.hpp"

namespace plix::synths::zirka {
namespace {

TEST(ZirkaVoiceAlloc, RetriggeredVoicesWithARateChangeAllocateNothing) {
    counting = true;  // the counter sees this thread's allocations
    // The compiler may remove a matching new and delete; the volatile pointer keeps the pair.
    // Counting exactly one of each shows that the replaced functions are in use, without which the
    // zeros expected later would prove nothing.
    int* volatile check = new int(1);
    delete check;
    counting = false;
    // The exchange reads the counter and sets it back to 0, so the measured part starts clean.
    ASSERT_EQ(allocations.exchange(0), 1);
    ASSERT_EQ(frees.exchange(0), 1);

    // Voices and patches are built while counting is off, because their construction may allocate.
    std::vector<std::unique_ptr<ChannelVoice>> voices;
    for (int i = 0; i < 8; ++i) voices.push_back(std::make_unique<ChannelVoice>(44100.0f));
    std::vector<DrumPatch> patches(8, probe::everything_on());
    for (int i = 0; i < 8; ++i) {
        patches[i].osc.freq = 60.0f + 30.0f * static_cast<float>(i);
        // The remainders spread the kinds over the voices, so one run covers several code paths:
        // with eight voices all seven filter models occur, and model 0 twice.
        patches[i].filter.model = static_cast<DrumFilterModel>(i % 7);
        patches[i].osc.synthesis_type = static_cast<SynthesisType>(i % 4);
        patches[i].noise.type_ = static_cast<NoiseType>(i % 4);
        patches[i].click_type = static_cast<ClickType>(1 + i % 4);
        patches[i].hat_mode = static_cast<HatMode>(i % 4);
    }
    patches[3].fx.reverb_freeze = true;

    float sink = 0.0f;
    counting = true;
    for (int chunk = 0; chunk < 400; ++chunk) {
        // The rate changes while the voices are sounding and counting is on, so buffers that
        // depend on the rate must already have room for 96 kHz.
        if (chunk == 200) {
            for (auto& v : voices) v->set_sample_rate(96000.0f);
        }
        for (int i = 0; i < 8; ++i) {
            ChannelVoice& v = *voices[i];
            // The patch is copied inside the counted part, so a member that puts its data on the
            // heap would fail this test.
            DrumPatch p = patches[i];
            // The size moves by 7 modulo 100 and so visits every value from 1 to 100 within 100
            // chunks: voice 0 gets 1, 8, 15 and so on.
            p.fx.reverb_size = static_cast<float>(1 + (chunk * 7 + i) % 100);  // the lines re-size
            v.trig.reverse = (chunk + i) % 5 == 0;
            v.apply_patch(p);
            // On every third chunk the voice is choked just before its new trigger, so the choke
            // and the restart meet.
            if (chunk % 3 == 1) v.choke();
            v.trigger(0.5f + 0.05f * static_cast<float>(i));
            v.pressure.target = 0.5f;
            for (int f = 0; f < 64; ++f) {
                auto [l, r] = v.render_frame();
                // The sum stays non-finite once a single sample is NaN or infinite, so one check
                // at the end covers all frames. It also keeps the rendered samples in use.
                sink += l + r;
            }
        }
    }
    // Counting stops before the checks, since the test library may allocate when it reports.
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_TRUE(std::isfinite(sink));
}


// The whole node playing a pattern with eight ratchets on every step of every channel while
// parameter changes and clip switches between stored patterns arrive between buffers.
TEST(ZirkaVoiceAlloc, NodePlayingRatchetsAllocatesNothing) {
    using namespace test;
    ZirkaSynth n(kSr);
    zirkan::Pattern p = zirkan::Pattern::make_default();
    for (auto& ch : p.channels)
        for (std::size_t i = 0; i < 16; ++i) {
            ch.steps[i].trigger = true;
            ch.steps[i].ratchet_count = 8;
            ch.steps[i].ratchet_velocity_curve = 3;
            ch.steps[i].probability = 0.9f;
            ch.steps[i].mutation = 0.5f;
        }
    zirkan::Pattern q = p;
    q.channels[2].swing = 40.0f;
    // A pattern is stored under the active clip key, so each key is activated before its pattern
    // is set.
    activate(n, 1);
    set_pattern(n, p);
    activate(n, 2);
    set_pattern(n, q);
    std::vector<float> buf(512 * 2);
    std::vector<core::BlockEvent> midi;
    // The node's notes are appended to this vector inside the counted part. Clearing it keeps its
    // capacity, so the reserved room serves every buffer.
    midi.reserve(8192);
    const core::ParamChange changes[] = {{9999, 0.5, 0}, {2101, 800.0, 0}, {5398, 1.0, 0}, {1003, 2.0, 0}};
    const core::BlockEvent note{37, 90, 0, 100, 0};
    auto& ts = core::transport_snapshot();
    ts.playing.store(1);
    ts.tempo.store(140.0);
    double beat = 0.0;
    std::size_t notes = 0;
    float sink = 0.0f;
    counting = true;
    for (int b = 0; b < 400; ++b) {
        if (b % 50 == 25) {
            // This command is built, moved and destroyed while counting is on, so none of the
            // three may touch the heap.
            commands::EngineCommand c{commands::cmd::PlayDrumSynthSlotPattern{true, std::uint64_t(1 + b % 2), 0, beat}};
            n.handle_command(std::move(c));
        }
        ts.beat_position.store(beat);
        nodes::ProcessArgs a;
        a.buffer = buf;
        // The span only views the note above, and a length of 0 means no event. One buffer in
        // seven carries the note.
        a.events = std::span(&note, b % 7 == 0 ? 1 : 0);
        a.param_changes = std::span(changes, b % 3 == 0 ? 4 : 0);
        a.sample_rate = kSr;
        n.process(a);
        midi.clear();
        n.take_midi_output(midi);
        notes += midi.size();
        sink += buf[0];
        // No clock runs in the test, so the position is advanced by hand: 140 / 60 beats per
        // second times 512 / 48,000 seconds is about 0.0249 beats a buffer, or some ten beats over
        // the loop.
        beat += 140.0 / 60.0 * 512 / kSr;
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    // A node that played nothing would also allocate nothing, so a minimum number of notes shows
    // that the sequencer really worked.
    EXPECT_GT(notes, 1000u);
    EXPECT_TRUE(std::isfinite(sink));
}


// Queries and clip changes arrive between the buffers of a playing node. Each command is made
// before counting starts, as the asker makes it, and destroyed after, as the engine's spent-message
// ring does on the garbage-collection thread: the node itself only fills storage and shares
// patterns. Keys 3 to 5 are first seen halfway, each then given a pattern of its own.
TEST(ZirkaVoiceAlloc, QueriesAndNewClipKeysWhilePlayingAllocateNothing) {
    using namespace test;
    namespace cmd = commands::cmd;
    ZirkaSynth n(kSr);
    zirkan::Pattern p = zirkan::Pattern::make_default();
    for (auto& ch : p.channels)
        for (std::size_t i = 0; i < 16; ++i) {
            ch.steps[i].trigger = true;
            ch.steps[i].ratchet_count = 8;
        }
    activate(n, 1);
    set_pattern(n, p);
    std::vector<float> buf(256 * 2);
    std::vector<core::BlockEvent> midi;
    midi.reserve(8192);
    const core::ParamChange changes[] = {{9999, 0.5, 0}, {2101, 800.0, 0}, {3000, 70.0, 0}};
    auto& ts = core::transport_snapshot();
    ts.playing.store(1);
    ts.tempo.store(120.0);
    double beat = 0.0;
    std::size_t answered = 0, notes = 0;
    allocations = 0;
    frees = 0;
    for (int b = 0; b < 240; ++b) {
        // Made by the asker.
        std::optional<commands::EngineCommand> c;
        std::optional<rt::ReplyReceiver<zirkan::Pattern>> pattern_rx;
        std::optional<rt::ReplyReceiver<commands::DrumSynthSlotPatterns>> slots_rx;
        std::optional<rt::ReplyReceiver<commands::DrumSynthPresetPtr>> preset_rx;
        std::optional<rt::ReplyReceiver<commands::DrumSynthAnswerPtr>> answer_rx;
        // The key goes up every 40 buffers, from 1 to 6. A new key first appears at buffers 40,
        // 80, 120, 160 and 200, and none of these leaves remainder 1 when divided by 6. Each
        // pattern change therefore comes after a switch to the same key; with other numbers it
        // could be stored under the previous clip.
        const std::uint64_t key = 1 + static_cast<std::uint64_t>(b / 40);
        switch (b % 6) {
        case 0: c.emplace(cmd::PlayDrumSynthSlotPattern{true, key, 0, beat}); break;
        case 1: {
            zirkan::Pattern q = p;
            // The swing carries the clip key, which lets the last check tell whose pattern was
            // stored where.
            q.channels[0].swing = static_cast<float>(key);
            c.emplace(commands::prepare_drum_pattern(std::move(q), 0));
            break;
        }
        case 2: {
            auto [tx, rx] = rt::reply_channel<zirkan::Pattern>();
            // The sending half travels inside the command, and the receiving half stays here to be
            // read after the buffer.
            c.emplace(cmd::GetDrumSynthPattern{std::move(tx), 0});
            pattern_rx.emplace(std::move(rx));
            break;
        }
        case 3: {
            auto [tx, rx] = rt::reply_channel<commands::DrumSynthSlotPatterns>();
            c.emplace(cmd::GetDrumSynthSlotPatterns{std::move(tx), 0});
            slots_rx.emplace(std::move(rx));
            break;
        }
        case 4: {
            auto [tx, rx] = rt::reply_channel<commands::DrumSynthPresetPtr>();
            c.emplace(preset_request(std::move(tx), 0));
            preset_rx.emplace(std::move(rx));
            break;
        }
        default: {
            auto [tx, rx] = rt::reply_channel<commands::DrumSynthAnswerPtr>();
            c.emplace(randomise_request(std::move(tx), 0, static_cast<std::uint64_t>(b % 8), 1, 2));
            answer_rx.emplace(std::move(rx));
            break;
        }
        }
        ts.beat_position.store(beat);
        nodes::ProcessArgs a;
        a.buffer = buf;
        a.param_changes = std::span(changes, b % 4 == 0 ? 3 : 0);
        a.sample_rate = kSr;
        // Only the node's own work is counted: taking the command, rendering, and handing over its
        // notes. Building the request and reading the reply happen outside.
        counting = true;
        n.handle_command(std::move(*c));
        n.process(a);
        midi.clear();
        n.take_midi_output(midi);
        counting = false;
        notes += midi.size();
        // Moving from the command leaves the optional filled, so this reset is what destroys it
        // and whatever it still holds. Doing it earlier would count those frees against the node.
        c.reset();  // the spent message, off the audio thread
        if (pattern_rx) {
            // The reply must be there after this one buffer, since nothing waits for it. No
            // command has arrived in between, so it can be compared with the node's present state.
            auto got = pattern_rx->try_recv();
            ASSERT_TRUE(got) << "buffer " << b;
            EXPECT_EQ(*got, n.pattern());
            ++answered;
        }
        if (slots_rx) {
            auto got = slots_rx->try_recv();
            ASSERT_TRUE(got) << "buffer " << b;
            EXPECT_EQ(*got, n.clip_patterns());
            ++answered;
        }
        if (preset_rx) {
            auto got = preset_rx->try_recv();
            ASSERT_TRUE(got && *got);
            // The preset arrives through a base pointer. The cast gives null for any other type,
            // which the next check catches.
            auto* box = dynamic_cast<ZirkaPresetBox*>(got->get());
            ASSERT_TRUE(box && box->preset.pattern);
            EXPECT_EQ(*box->preset.pattern, n.pattern());
            EXPECT_EQ(box->preset.patches, n.kit_a());
            ++answered;
        }
        if (answer_rx) {
            auto got = answer_rx->try_recv();
            ASSERT_TRUE(got && *got);
            EXPECT_EQ(dynamic_cast<ZirkaAnswer*>(got->get())->values.size(), kValueListPerChannel);
            ++answered;
        }
        beat += 2.0 * 256 / kSr;
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    // Four of the six kinds of command are answered, and each kind comes up 40 times in 240
    // buffers, which makes 160.
    EXPECT_EQ(answered, 160u);
    EXPECT_GT(notes, 500u);
    const auto kept = n.clip_patterns();
    ASSERT_EQ(kept.size(), 6u);
    // Each key must still hold its own pattern. If a change to one clip also altered another, or a
    // new key reused an older entry, some swing would differ from its key.
    for (const auto& [k, q] : kept) EXPECT_EQ(q.channels[0].swing, static_cast<float>(k));
}

}  // namespace
}  // namespace plix::synths::zirka
