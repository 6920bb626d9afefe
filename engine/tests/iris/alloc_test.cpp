// Counts what the audio thread allocates and frees while the Alchemy and image synthesizers play
// full voice loads through a saved state swap, picture changes and a hundred parameter changes.
// This test program replaces the global allocation functions; counting is per thread, so the
// baker's and collector's own work is not counted.
#include "synths/alchemy/alchemy_synth.hpp"
#include "synths/iris/engine.hpp"

#include "commands/engine_command.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../support/alloc_counter.hpp"

namespace plix::synths {
namespace {

using namespace std::chrono_literals;

// Shows that the replaced allocation functions really count on this thread, since a dead counter
// would also read zero and let the tests pass. The volatile pointer keeps the compiler from
// dropping the new and delete pair, and exchange leaves both counters at zero for the test that
// follows.
void expect_counter_works() {
    counting = true;
    int* volatile probe = new int(1);
    delete probe;
    counting = false;
    ASSERT_EQ(allocations.exchange(0), 1);
    ASSERT_EQ(frees.exchange(0), 1);
}

TEST(AlchemySynthAlloc, TwentyVoicesThroughAStateSwapAndAutomationAllocateNothing) {
    expect_counter_works();
    alchemy::AlchemySynth synth(48000.0f);
    model::AlchemyData other = model::AlchemyData::make_default();
    other.ingredients = {{26, 2}, {8, 3}, {1, 1}, {79, 1}, {54, 1}};
    other.magic = 0.9f;
    // Parsing the serialized state may allocate, so it is done before counting starts; only the
    // adoption is measured.
    auto prepared = alchemy::AlchemySynth::prepare([&] {
        const std::string t = model::AlchemyData::serialize(other);
        return std::vector<uint8_t>(t.begin(), t.end());
    }());
    ASSERT_TRUE(prepared.ok());
    nodes::PreparedStatePtr state = std::move(prepared.value());

    std::vector<float> buffer(2 * 512);
    std::vector<core::BlockEvent> notes;
    // The k * 20 values end at 380, inside the block's 512 frames.
    for (uint8_t k = 0; k < 20; ++k) notes.push_back({static_cast<uint8_t>(36 + 2 * k), 110, 0, k * 20u, 0});
    std::vector<core::ParamChange> changes(5);
    std::vector<core::CcEvent> reset = {{120, 0, 0}};

    // The note and change lists are at full size by now, so nothing the loop does to them
    // allocates.
    counting = true;
    int changed = 0;
    for (int block = 0; block < 40; ++block) {
        for (auto& c : changes) {
            static constexpr uint32_t ids[] = {0, 12, 13, 15, 17, 21, 23, 1001, 1000, 37, 20, 36};
            // The two cycles of 12 and 9 differ in length, so an id meets other values as the test
            // goes on; a pair comes back only after 36 changes.
            c = {ids[changed % 12], 0.1 * (changed % 9), 0};
            ++changed;
        }
        nodes::ProcessArgs a;
        a.buffer = buffer;
        // The notes are sent again in block 25, so they also start under the state adopted after
        // block 12.
        if (block == 0 || block == 25) a.events = notes;
        // The list is refilled in every block but handed over only in the first 20, which makes 20
        // * 5 = 100 changes that reach the synth.
        if (block < 20) a.param_changes = changes;
        if (block == 30) a.controllers = reset;
        // The rate changes at block 35 with counting on, so the synth's answer to a new rate must
        // not allocate either.
        a.sample_rate = block < 35 ? 48000.0f : 44100.0f;
        synth.process(a);
        if (block == 12) ASSERT_TRUE(synth.adopt_state(state));
    }
    counting = false;
    EXPECT_GE(changed, 100);
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    // The counters are shared by the tests of this program, and the next counter check expects
    // exactly one of each.
    allocations = 0;
    frees = 0;
}

iris::ImagePtr gradient(uint32_t w, uint32_t h) {
    auto img = std::make_shared<iris::IrisImage>();
    img->width = w;
    img->height = h;
    img->pixels.resize(size_t{4} * w * h);
    // Since 7 is odd, the bytes run through all 256 values before they repeat, which takes 64
    // pixels.
    for (size_t i = 0; i < img->pixels.size(); ++i) img->pixels[i] = static_cast<uint8_t>(i * 7 % 256);
    return img;
}

commands::EngineCommand set_image(iris::ImagePtr img) {
    auto msg = std::make_unique<iris::IrisPictureMessage>();
    // Too long for a string's inline buffer, so the message owns heap memory and destroying it on
    // the counted thread would show up as frees.
    msg->path = "/pictures/a-rather-long-file-name-that-does-not-fit-in-a-short-string.png";
    msg->content_hash = "0123456789abcdef0123456789abcdef";
    msg->image = std::move(img);
    return commands::EngineCommand(commands::cmd::SetImageSynthImage{std::move(msg), 0});
}

TEST(IrisSynthAlloc, SixteenVoicesThroughPicturesStateAndAutomationAllocateNothing) {
    expect_counter_works();
    iris::IrisSynth synth(48000.0f);
    model::IrisParams other;
    other.polyphony = 16;
    other.partial_count = 256;
    other.head_b.enabled = true;
    other.head_mix = 0.5f;
    other.image_path = "/somewhere/else/with/a/long/path/name/picture.png";
    auto prepared = iris::IrisSynth::prepare([&] {
        const std::string t = model::IrisParams::serialize(other);
        return std::vector<uint8_t>(t.begin(), t.end());
    }());
    ASSERT_TRUE(prepared.ok());
    nodes::PreparedStatePtr state = std::move(prepared.value());
    // Messages are made and spent off the audio thread; only their handling is counted.
    std::vector<commands::EngineCommand> messages;
    messages.push_back(set_image(gradient(64, 48)));
    messages.push_back(set_image(gradient(300, 200)));
    messages.push_back(commands::EngineCommand(commands::cmd::ClearImageSynthImage{0}));
    messages.push_back(set_image(gradient(128, 128)));

    std::vector<float> buffer(2 * 256);
    std::vector<core::BlockEvent> notes;
    for (uint8_t k = 0; k < 16; ++k) notes.push_back({static_cast<uint8_t>(40 + 2 * k), 100, 0, k * 8u, 0});
    std::vector<core::ParamChange> changes(5);

    counting = true;
    int changed = 0;
    size_t next_message = 0;
    for (int block = 0; block < 160; ++block) {
        // Blocks 5, 35, 65 and 95 send the four messages: two pictures, the clearing, and a last
        // picture so that the test ends with one loaded.
        if (block % 30 == 5 && next_message < messages.size()) synth.handle_command(std::move(messages[next_message++]));
        // Adopted one block before the notes, so that all 16 start under the state that sets the
        // polyphony to 16.
        if (block == 10) ASSERT_TRUE(synth.adopt_state(state));
        for (auto& c : changes) {
            static constexpr uint32_t ids[] = {0, 5, 7, 13, 24, 27, 30, 3, 10, 19};
            // Id 5 gets 200 while the other ids get values from 0.3 to 0.36.
            c = {ids[changed % 10], ids[changed % 10] == 5 ? 200.0 : 0.3 + 0.01 * (changed % 7), 0};
            ++changed;
        }
        nodes::ProcessArgs a;
        a.buffer = buffer;
        if (block == 11) a.events = notes;
        if (block < 20) a.param_changes = changes;
        a.sample_rate = 48000.0f;
        synth.process(a);
        // Counting pauses for the sleep. The 30 blocks between two messages give the other threads
        // at least 30 ms to bake a picture.
        counting = false;
        std::this_thread::sleep_for(1ms);  // the baker's turn
        counting = true;
    }
    counting = false;
    EXPECT_GE(changed, 100);
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    // Zero allocations would mean little from an idle synth, so this checks that the 16 voices
    // still sound and that tables made from a picture are in use.
    int sounding = 0;
    for (const auto& v : synth.voices()) sounding += v.active;
    EXPECT_EQ(sounding, 16);
    EXPECT_GT(synth.tables().width, 0u);
    allocations = 0;
    frees = 0;
}

}  // namespace
}  // namespace plix::synths
