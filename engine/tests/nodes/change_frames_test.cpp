// A block's parameter changes take effect at their own frames: the render cuts the block at them
// for an instrument that applies changes at its block's start, and hands each stretch its own
// notes, expressions and controllers, counted from the stretch's start.
#include "nodes/instrument_node.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace plix;
using namespace plix::nodes;

namespace {

// What one process call was given, copied out of its arguments so that the tests can look at every
// stretch after the whole block has been rendered.
struct Call {
    std::size_t frames = 0;
    std::vector<std::pair<std::uint32_t, double>> changes;  // id, value
    // The whole word of each change: the frame in the low 32 bits and the normalized flag in bit
    // 32, as change() packs them.
    std::vector<std::uint64_t> change_words;
    std::vector<std::uint32_t> note_offsets;
    std::vector<std::uint32_t> expression_offsets;
    std::vector<std::uint32_t> controller_offsets;
    std::size_t modulated = 0;
};

// Writes its parameter 1's value into every frame it renders and records each call.
class Recorder final : public InstrumentNode {
public:
    explicit Recorder(bool at_frames) : at_frames_(at_frames) {}
    void process(const ProcessArgs& a) override {
        Call c;
        // The buffer holds interleaved stereo, so two floats make one frame.
        c.frames = a.buffer.size() / 2;
        for (const auto& p : a.param_changes) {
            c.changes.emplace_back(p.id, p.value);
            c.change_words.push_back(p.word);
            // The value outlives the call, so a stretch without a change of parameter 1 goes on
            // with the last one. Within a call the last such change wins for the whole stretch,
            // which is why the result depends on where the block was cut.
            if (p.id == 1) value_ = static_cast<float>(p.value);
        }
        for (const auto& e : a.events) c.note_offsets.push_back(e.offset);
        for (const auto& x : a.expressions) c.expression_offsets.push_back(x.offset);
        for (const auto& k : a.controllers) c.controller_offsets.push_back(k.offset);
        c.modulated = a.modulated.size();
        calls.push_back(c);
        for (auto& v : a.buffer) v = value_;
    }
    void set_param(std::uint32_t, float) override {}
    std::span<const InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<std::uint8_t>> save_state() override { return std::vector<std::uint8_t>{}; }
    Status load_state(std::vector<std::uint8_t>) override { return {}; }
    // Turned around on purpose: Recorder(false) asks for the block to be cut, Recorder(true) takes
    // it whole with the changes at their own frames.
    bool split_at_changes() const override { return !at_frames_; }

    std::vector<Call> calls;

private:
    bool at_frames_;
    float value_ = 0.0f;
};

// Packs frame and flag into one word: change(1, 0.75, 120, true) gives 0x100000078, frame 120
// (0x78) with bit 32 set.
core::ParamChange change(std::uint32_t id, double value, std::uint64_t frame, bool normalized = false) {
    return core::ParamChange{id, value, frame | (normalized ? std::uint64_t{1} << 32 : 0)};
}

TEST(ChangeFrames, ABlockIsCutAtTheFramesOfItsChangesForAnInstrumentThatAppliesThemAtItsStart) {
    struct Case {
        const char* name;
        bool at_frames;
        std::vector<core::ParamChange> changes;
        std::vector<std::size_t> stretches;  // the frames of each process call
    };
    // Every row renders 256 frames, so its stretches add up to 256. In the out-of-order row the
    // changes at 128, 64, 0 and 64 cut at 64 and 128 only: frame 0 needs no cut and the two at 64
    // share one. A change at frame 900 lies past the block and makes no cut.
    const Case cases[] = {
        {"changes on the grid", false, {change(1, 0.1, 0), change(1, 0.2, 64), change(1, 0.3, 128)}, {64, 64, 128}},
        {"out of order, two parameters at one frame", false,
         {change(1, 0.3, 128), change(2, 5.0, 64), change(1, 0.1, 0), change(1, 0.2, 64)}, {64, 64, 128}},
        {"all at the start", false, {change(1, 0.1, 0), change(2, 5.0, 0)}, {256}},
        {"none", false, {}, {256}},
        {"the first one later", false, {change(1, 0.2, 100)}, {100, 156}},
        {"one at the last frame, one past the end", false, {change(1, 0.2, 255), change(1, 0.3, 900)}, {255, 1}},
        {"an instrument that applies them at their frames", true, {change(1, 0.1, 0), change(1, 0.2, 64)}, {256}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder node(c.at_frames);
        std::vector<float> buffer(512, -1.0f);
        // The notes sit at frames 10, 70 and 200. Cut into 64, 64 and 128 frames, they fall one
        // into each stretch, at offsets 10, 6 and 72.
        const std::vector<core::BlockEvent> notes = {{60, 100, 0, 10, 0}, {60, 0, 0, 70, 0}, {64, 90, 0, 200, 0}};
        const std::vector<core::NoteExpressionEvent> expressions = {{5, 60, 1, 0.5f}, {130, 64, 1, 0.2f}};
        // The first controller lies exactly on the cut at 64, so it belongs to the stretch that
        // starts there; the second is at the block's last frame.
        const std::vector<core::CcEvent> controllers = {{1, 20, 64}, {1, 30, 255}};
        const std::vector<core::ModulatedParam> modulated = {{3, 0.5f}};
        node.process_at_change_frames(
            ProcessArgs{buffer, notes, c.changes, expressions, modulated, 48000.0f, controllers});
        // Stops the test on a wrong count, since the loop below indexes the expected stretches by
        // call.
        ASSERT_EQ(node.calls.size(), c.stretches.size());
        std::size_t from = 0;
        std::size_t notes_seen = 0, expressions_seen = 0, controllers_seen = 0;
        for (std::size_t k = 0; k < node.calls.size(); ++k) {
            const auto& call = node.calls[k];
            EXPECT_EQ(call.frames, c.stretches[k]) << "call " << k;
            // Modulation has no offset to sort it by, so the full list goes to every call, while
            // the timed events are shared out.
            EXPECT_EQ(call.modulated, 1u) << "every stretch hears the block's modulation";
            // Each event once, in the stretch it falls in, at its frame from the stretch's start.
            for (auto o : call.note_offsets) EXPECT_LT(o, call.frames);
            for (auto o : call.expression_offsets) EXPECT_LT(o, call.frames);
            for (auto o : call.controller_offsets) EXPECT_LT(o, call.frames);
            notes_seen += call.note_offsets.size();
            expressions_seen += call.expression_offsets.size();
            controllers_seen += call.controller_offsets.size();
            // The mask drops the normalized flag and leaves the frame. The uncut case is left out
            // because its change at 64 keeps that frame.
            if (!c.at_frames) {
                for (auto w : call.change_words) EXPECT_EQ(w & 0xFFFFFFFFu, 0u) << "a change is at its stretch's start";
            }
            from += call.frames;
        }
        // Together with the totals below, this shows that no frame or event was lost or handed out
        // twice.
        EXPECT_EQ(from, 256u);
        EXPECT_EQ(notes_seen, notes.size());
        EXPECT_EQ(expressions_seen, expressions.size());
        EXPECT_EQ(controllers_seen, controllers.size());
    }
}

TEST(ChangeFrames, EachFrameHoldsTheValueOfTheLastChangeAtOrBeforeIt) {
    Recorder node(false);
    std::vector<float> buffer(2 * 200, 0.0f);
    // Cuts the 200 frames into stretches of 50, 70 and 80. The three values are exact in binary,
    // so the float comparisons below need no tolerance.
    const std::vector<core::ParamChange> changes = {change(1, 0.25, 0), change(1, 0.5, 50), change(1, 0.75, 120, true)};
    node.process_at_change_frames(ProcessArgs{buffer, {}, changes, {}, {}, 48000.0f, {}});
    for (std::size_t f = 0; f < 200; ++f) {
        const float want = f < 50 ? 0.25f : f < 120 ? 0.5f : 0.75f;
        ASSERT_EQ(buffer[2 * f], want) << "frame " << f;
        ASSERT_EQ(buffer[2 * f + 1], want) << "frame " << f;
    }
    ASSERT_EQ(node.calls.size(), 3u);
    // Only the third change was made with the flag; moving its frame to the stretch's start must
    // not clear bit 32.
    EXPECT_EQ(node.calls[2].change_words.at(0) >> 32, 1u) << "a normalized change stays normalized";
    // The notes of a stretch start at its own frame 0: one at frame 50 is the second stretch's first.
    Recorder again(false);
    const std::vector<core::BlockEvent> notes = {{60, 100, 0, 50, 0}, {62, 100, 0, 130, 0}};
    again.process_at_change_frames(ProcessArgs{buffer, notes, changes, {}, {}, 48000.0f, {}});
    ASSERT_EQ(again.calls.size(), 3u);
    EXPECT_TRUE(again.calls[0].note_offsets.empty());
    EXPECT_EQ(again.calls[1].note_offsets, std::vector<std::uint32_t>{0});
    // The third stretch starts at frame 120, so the note at 130 comes at 130 - 120 = 10.
    EXPECT_EQ(again.calls[2].note_offsets, std::vector<std::uint32_t>{10});
}

}  // namespace
