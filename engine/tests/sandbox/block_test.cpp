// The shared block: its layout, its counters and the handshake across two processes.
#include "base/uuid.hpp"
#include "plugin_hosting/sandbox_block.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

using namespace plix::sandbox;
using namespace std::chrono_literals;

namespace {

// A random name for each call keeps the exclusively created blocks of tests running side by side
// apart, and a further call gives a name that no block was made under.
std::string fresh_name() { return "/plix_" + plix::Uuid::new_v4().to_string(); }

// Each test gets a block of its own, and its name is removed afterwards even when the test fails.
struct BlockFixture : ::testing::Test {
    SharedBlock block;
    void SetUp() override {
        auto b = SharedBlock::create(fresh_name());
        ASSERT_TRUE(b.ok()) << b.error();
        block = std::move(b).value();
    }
    void TearDown() override { block.unlink(); }
};

}  // namespace

TEST(SharedBlock, AreasFollowTheAudioAtFixedDistances) {
    struct Case {
        uint32_t samples;
        BlockLayout expected;
    };
    // The audio starts at byte 120 with 4 bytes a sample, so 1024 samples put the notes at 120 +
    // 4096 = 4216. The areas after it keep their sizes: 3072 bytes of notes, 6144 each of
    // parameters and expressions, 1024 of controllers. At the largest sample count they end
    // exactly at 65536.
    const Case cases[] = {
        {1024, {4216, 7288, 13432, 19576, 20600}},
        {0, {120, 3192, 9336, 15480, 16504}},
        {max_block_samples, {120 + 4 * 12258, 3192 + 4 * 12258, 9336 + 4 * 12258, 15480 + 4 * 12258, 65536}},
    };
    for (const auto& c : cases) {
        const auto l = layout_for(c.samples);
        EXPECT_EQ(l.notes, c.expected.notes) << c.samples;
        EXPECT_EQ(l.params, c.expected.params) << c.samples;
        EXPECT_EQ(l.expressions, c.expected.expressions) << c.samples;
        EXPECT_EQ(l.controllers, c.expected.controllers) << c.samples;
        EXPECT_EQ(l.end, c.expected.end) << c.samples;
    }
    // A frame is two samples, so 12258 samples make 6129 frames.
    EXPECT_EQ(max_block_frames, 6129u);
}

TEST(SharedBlock, RequestCounterSkipsZeroWhenItWraps) {
    // Zero is kept for "nothing posted yet", which the serving loop further down relies on, so the
    // value after 0xFFFFFFFF is 1.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 1}, {1, 2}, {0xFFFFFFFEu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 1}};
    for (auto [in, out] : cases) EXPECT_EQ(next_request(in), out) << in;
}

TEST_F(BlockFixture, CreationWritesTheMagicAndZeroCounters) {
    EXPECT_EQ(block.read<uint32_t>(offset::magic), block_magic);
    for (size_t at : {offset::request_counter, offset::done_counter, offset::block_counter})
        EXPECT_EQ(block.read<uint32_t>(at), 0u) << at;
    auto again = SharedBlock::create(block.name());
    EXPECT_FALSE(again.ok()) << "created exclusively";
    auto opened = SharedBlock::open(block.name());
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(opened.value().size(), block_size);
    EXPECT_FALSE(SharedBlock::open(fresh_name()).ok());
}

// A restart goes with the one block it was posted with. Its word lies in header bytes a new block
// holds as zero and an older workstation never writes, so such a workstation's blocks ask none.
TEST_F(BlockFixture, ARestartGoesWithTheBlockItWasPostedWith) {
    static_assert(offset::restart >= 0x04 && offset::restart + 4 <= offset::request_counter);
    ServedBlock got;
    std::vector<float> audio(64, 0.0f);
    // A block nothing was posted to still reads as valid, with the restart flag clear.
    ASSERT_TRUE(read_posted(block, got));
    EXPECT_FALSE(got.restart) << "a new block";
    // Two restarts in a row and a false after a true: a flag that stuck or toggled would fail
    // here. The same ServedBlock is read into each time, so a value left from the block before
    // would show too.
    const bool posted[] = {true, false, true, true, false};
    uint32_t request = 0;
    for (bool restart : posted) {
        PostedBlock what;
        what.restart = restart;
        post_block(block, audio, what, request = next_request(request));
        ASSERT_TRUE(read_posted(block, got));
        EXPECT_EQ(got.restart, restart) << request;
    }
}

TEST_F(BlockFixture, PostedListsArriveCutToTheirAreas) {
    std::vector<float> audio(1024);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<float>(i) * 0.001f;
    // 44 more notes than the area's 256, each with its index as its time, so that the last one
    // read tells that the first 256 were kept in order.
    std::vector<WireNote> notes(300);
    for (size_t i = 0; i < notes.size(); ++i) notes[i] = WireNote{static_cast<uint8_t>(i % 128), 100, 0, 0, uint32_t(i), 0};
    std::vector<WireController> ccs(130, WireController{7, 64, 0, 0, 5});
    WireParam param{};
    param.id = 3;
    param.value = 0.25;
    param.normalized = 1;
    PostedBlock what;
    what.notes = notes;
    what.controllers = ccs;
    what.params = {&param, 1};
    what.transport = {true, 128.0, 9.5, 8.0, 3, 7, 8};
    post_block(block, audio, what, 42);

    ServedBlock got;
    ASSERT_TRUE(read_posted(block, got));
    EXPECT_EQ(got.sample_count, 1024u);
    EXPECT_EQ(got.notes.size(), 256u);
    EXPECT_EQ(got.notes[255].time, 255u);
    EXPECT_EQ(got.controllers.size(), 128u);
    ASSERT_EQ(got.params.size(), 1u);
    EXPECT_EQ(got.params[0].value, 0.25);
    EXPECT_TRUE(got.expressions.empty());
    EXPECT_EQ(block.read<uint32_t>(offset::note_offset), 4216u);
    EXPECT_EQ(got.transport.tempo, 128.0);
    EXPECT_EQ(got.transport.bar_number, 3);
    EXPECT_EQ(got.transport.denominator, 8);
    EXPECT_TRUE(got.transport.playing);
    EXPECT_EQ(block.audio()[1023], audio[1023]);
    EXPECT_EQ(block.read<uint32_t>(offset::request_counter), 42u);
}

TEST_F(BlockFixture, AHeaderPointingOutsideTheMappingIsRefused) {
    const std::vector<float> audio(64);
    post_block(block, audio, PostedBlock{}, 1);
    struct Case {
        const char* what;
        size_t field;
        uint32_t value;
    };
    // Each value just breaks one bound: 20000 samples exceed the 12258 that fit, a 12-byte note at
    // 65530 would end at 65542, past 65536, and 64 samples of audio fill bytes 120 to 375, which a
    // controller area at 130 would overlap.
    const Case cases[] = {
        {"sample count past the end", offset::sample_count, 20000},
        {"note count over 256", offset::note_count, 257},
        {"note area past the end", offset::note_offset, 65530},
        {"controller area inside the audio", offset::controller_offset, 130},
    };
    for (const auto& c : cases) {
        // Posting afresh restores a valid header, so each case is refused for its own field alone.
        post_block(block, audio, PostedBlock{}, 1);
        // The posted lists are empty, so an offset case also claims one entry for the offset to
        // matter.
        if (c.field == offset::note_offset || c.field == offset::controller_offset)
            block.write<uint32_t>(c.field == offset::note_offset ? offset::note_count : offset::controller_count, 1);
        block.write<uint32_t>(c.field, c.value);
        ServedBlock got;
        EXPECT_FALSE(read_posted(block, got)) << c.what;
    }
}

TEST_F(BlockFixture, TwoProcessesHandOverBlocksThroughTheCounters) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The host side: serve three blocks, doubling the audio.
        auto opened = SharedBlock::open(block.name());
        // The child leaves through _exit, never through a test assertion, so that it doesn't run
        // the parent's teardown or remaining tests. The code tells which step failed.
        if (!opened.ok()) _exit(2);
        const SharedBlock& b = opened.value();
        uint32_t last = 0;
        for (int served = 0; served < 3;) {
            // The acquire load keeps the reads of the header and audio from moving ahead of the
            // counter's.
            const uint32_t r = b.word(offset::request_counter).load(std::memory_order_acquire);
            if (r != 0 && r != last) {
                ServedBlock s;
                if (!read_posted(b, s)) _exit(3);
                for (uint32_t i = 0; i < s.sample_count; ++i) b.audio()[i] *= 2.0f;
                const uint32_t latency = 64;
                finish_block(b, r, &latency);
                last = r;
                ++served;
                continue;
            }
            // The wait returns at once if the counter no longer holds r, so a request posted since
            // the load isn't slept through; the 50 ms bound makes the loop look again regardless.
            shared_futex_wait(b.u32_at(offset::request_counter), r, 50ms);
        }
        _exit(0);
    }
    // The three requests are 0xFFFFFFFF, 1 and 2.
    uint32_t request = 0xFFFFFFFEu;  // crosses the wrap
    for (int k = 0; k < 3; ++k) {
        // A different level each round, 0.5, 1.5 and 2.5, so that audio left from the round before
        // can't pass as this round's answer.
        std::vector<float> audio(256, 0.5f + static_cast<float>(k));
        request = next_request(request);
        post_block(block, audio, PostedBlock{}, request);
        ASSERT_TRUE(wait_block(block, request, std::chrono::steady_clock::now() + 30s)) << k;
        EXPECT_EQ(block.audio()[255], 2.0f * audio[255]);
    }
    EXPECT_EQ(request, 2u);
    EXPECT_EQ(block.read<uint32_t>(offset::latency), 64u);
    // This counts finished blocks, not request numbers, so the wrap leaves it at 3.
    EXPECT_EQ(block.read<uint32_t>(offset::block_counter), 3u);
    // Nobody serves now: the wait ends at its deadline.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(wait_block(block, next_request(request), start + 20ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
    int status = 0;
    // Reaps the child; status 0 means it served all three blocks.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
