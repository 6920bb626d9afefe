// The three script hosts on rendered blocks: the audio effect on stereo buffers, the MIDI effect
// on event lists, the modulator on value blocks; load failures with their texts and substitutes,
// the instruction limit of every run and a stack that starts empty on each.
#include "script_fixture.hpp"

#include "base/log.hpp"
#include "builtin_fx/factory.hpp"
#include "midi_fx/chain.hpp"
#include "script/script_fx.hpp"
#include "script/script_midi_fx.hpp"
#include "script/script_modulator.hpp"

#include <cmath>
#include <vector>

using namespace plix;
using namespace plix::script;
using namespace plix::script::test;
using nodes::MidiEvent;

namespace {

// Runs small scripts through the audio, MIDI and modulator hosts and compares the rendered results
// with values worked out by hand. The helpers write the script text to a file, load it through the
// host's own factory and hand back the concrete type, so tests can also ask for over_budget,
// passthrough or last_value. Hosts keep script variables from block to block, and many
// expectations depend on how many blocks ran before. The order of process, run and render_block
// calls within a test therefore matters.
std::unique_ptr<ScriptFx> audio_fx(const std::string& text) {
    auto fx = ScriptFx::create(write_script(text));
    EXPECT_TRUE(fx) << fx.error();
    // release() hands ownership from the effect interface pointer to one of the concrete type; a
    // failed load gives null.
    return std::unique_ptr<ScriptFx>(static_cast<ScriptFx*>(fx ? fx->release() : nullptr));
}

// Fills an interleaved stereo buffer with rising values, 0.01, 0.02 and so on. No two samples are
// equal and none is zero, so swapped channels, shifted frames and muted output all show up.
std::vector<float> ramp(size_t frames) {
    std::vector<float> b(2 * frames);
    for (size_t i = 0; i < b.size(); ++i) b[i] = 0.01f * static_cast<float>(i + 1);
    return b;
}

// The MIDI factory returns a pass-through effect when loading fails, not an error, so
// passthrough() is what tells a broken script here. The mode line is added in front of the given
// text.
std::unique_ptr<ScriptMidiFx> midi_script(const std::string& text) {
    auto e = make_script_midi_fx(write_script("@mode: midi\n" + text));
    auto* fx = static_cast<ScriptMidiFx*>(e.release());
    EXPECT_FALSE(fx->passthrough());
    return std::unique_ptr<ScriptMidiFx>(fx);
}

// Processes one block with a default transport and returns its events. State stays in fx, so
// successive calls act as successive blocks.
nodes::MidiEventList run(nodes::MidiEffect& fx, std::vector<MidiEvent> in, uint32_t frames = 64) {
    return fx.process_to_vec(in, nodes::TransportInfo{}, frames, 48000.0f);
}

// Reports a load error with its text and returns null in that case. The mode line is added here,
// so callers give only hooks and declarations.
std::unique_ptr<ScriptModulator> modulator(const std::string& text) {
    auto m = ScriptModulator::create(write_script("@mode: modulator\n" + text));
    EXPECT_TRUE(m) << m.error();
    return m ? std::move(*m) : nullptr;
}

}  // namespace

TEST(ScriptAudioFx, GainScriptHalvesBothChannels) {
    auto fx = audio_fx("@name: Half\n@sample\nspl0 = spl0 * 0.5 spl1 = spl1 * 0.5\n");
    auto buf = ramp(32);
    // Processing overwrites the buffer, so the input is copied for the comparison.
    const auto in = buf;
    fx->process(buf, 32, 48000.0f);
    for (size_t i = 0; i < buf.size(); ++i) EXPECT_FLOAT_EQ(buf[i], in[i] * 0.5f);
    EXPECT_EQ(fx->name(), "PlixScript FX");
    EXPECT_EQ(fx->script_name(), "Half");

    // The buffer already holds halved samples. Bypass must leave them at half; another run of the
    // script would make them a quarter.
    fx->set_bypassed(true);
    fx->process(buf, 32, 48000.0f);
    EXPECT_FLOAT_EQ(buf[0], in[0] * 0.5f);

    // 1e39 fits a double but not a float, and the host writes 0 in its place. The second channel
    // shows that 0 / 0 counts as 0 inside a script, since only the sample rate remains of the sum.
    auto huge = audio_fx("@sample\nspl0 = 1e39 spl1 = 0 / 0 + sample_rate\n");
    auto b = ramp(4);
    huge->process(b, 4, 44100.0f);
    EXPECT_EQ(b[0], 0.0f);
    EXPECT_EQ(b[1], 44100.0f);

    // Without a sample hook the block hook still runs, but the audio passes through unchanged.
    auto through = audio_fx("@block\nx = 1\n");
    auto c = ramp(8);
    through->process(c, 8, 48000.0f);
    EXPECT_EQ(c, ramp(8));
}

// The script counts frames in one variable and blocks in another, which makes visible how often
// each hook ran. Index 70 is declared to show that a declaration may be listed although the host
// stores no value for it.
TEST(ScriptAudioFx, BlockHookInitResetAndParameters) {
    auto fx = audio_fx(
        "@param[2] name=\"Drive\" min=0 max=10 default=3 unit=\"dB\"\n@param[70] name=\"Far\"\n"
        "@init\ncount = 10\n@block\nblocks = blocks + 1\n@sample\ncount = count + 1 spl0 = count spl1 = param[2] + "
        "blocks * 100\n");
    const auto params = fx->parameters();
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[0].name, "Drive");
    EXPECT_EQ(params[0].unit, "dB");
    EXPECT_EQ(params[0].group, "Script");
    EXPECT_EQ(params[0].index, 2u);
    EXPECT_EQ(params[0].max, 10.0f);
    EXPECT_EQ(params[1].index, 70u);
    EXPECT_EQ(fx->get_param(2), 3.0f);

    std::vector<float> empty;
    fx->process(empty, 0, 48000.0f);  // the block hook runs with no frames
    std::vector<float> b(4, 0.0f);
    fx->set_param(2, 7.5f);
    fx->set_param(70, 1.0f);
    fx->process(b, 2, 48000.0f);
    EXPECT_EQ(b[0], 11.0f);
    EXPECT_EQ(b[2], 12.0f);
    // Two blocks have run, the empty one and this one, so the sum is 7.5 + 2 * 100.
    EXPECT_EQ(b[1], 207.5f);
    // Setting index 70 above was ignored, and reading it gives 0.
    EXPECT_EQ(fx->get_param(70), 0.0f);

    // Reset runs the init hook again and clears the other variables: count restarts at 10 and
    // blocks at 0, giving 11 and 7.5 + 100. The parameter set by hand survives.
    fx->reset();
    fx->process(b, 1, 48000.0f);
    EXPECT_EQ(b[0], 11.0f);
    EXPECT_EQ(b[1], 107.5f);

    auto state = fx->get_state();
    EXPECT_EQ(state.fx_type.tag, model::FxKind::Script);
    ASSERT_EQ(state.values.size(), param_count);
    EXPECT_EQ(state.values[2], 7.5f);
    // A state with fewer values than the host has parameters changes only the indices it covers:
    // index 2 takes 1, while index 20 keeps the 4 set just before loading.
    state.values.assign(10, 1.0f);
    state.bypassed = true;
    fx->set_param(20, 4.0f);
    fx->load_state(state);
    EXPECT_TRUE(fx->is_bypassed());
    EXPECT_EQ(fx->get_param(2), 1.0f);
    EXPECT_EQ(fx->get_param(20), 4.0f);
}

// A script of another mode is refused with its name in the message, or with the default name when
// it has none.
TEST(ScriptAudioFx, WrongModeOrBrokenScriptGivesErrorAndTheFactoryItsEq) {
    const auto midi = write_script("@name: Notes\n@mode: midi\n");
    auto refused = ScriptFx::create(midi);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Script 'Notes' is Midi mode, expected Audio");
    auto mod = ScriptFx::create(write_script("@mode: modulator\n"));
    ASSERT_FALSE(mod);
    EXPECT_EQ(mod.error(), "Script 'Untitled Script' is Modulator mode, expected Audio");

    // The factory puts an EQ in the slot and logs the cause as an error.
    log::Capture cap;
    auto fx = builtin_fx::create(builtin_fx::FxKind(model::FxKind::Script, midi), 48000.0f);
    EXPECT_EQ(fx->name(), "EQ");
    EXPECT_EQ(fx->get_state().fx_type.tag, model::FxKind::Eq);
    const auto lines = cap.lines();
    // Exactly one line, so the cause is not logged a second time on the way through the factory.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, log::Level::error);
    EXPECT_EQ(lines[0].message,
              "[FX] Failed to load PlixScript '" + midi + "': Script 'Notes' is Midi mode, expected Audio");
}

// The instruction limit holds per run: a 100-pass loop in every frame's hook costs about 1,000
// instructions a frame, and every frame of a 64-frame block still runs, in all three hosts.
constexpr const char* kHundredPasses = "for i in 0..100 { acc = acc + i * 0.5 }\n";

// The factors 0.5 and 0.25 are powers of two, so the products are exact and can be compared
// without tolerance. They differ by channel to expose a mix-up of the two.
TEST(ScriptAudioFx, EveryFrameRunsWithinItsOwnInstructionLimit) {
    constexpr size_t frames = 64;
    auto fx = audio_fx(std::string("@sample\n") + kHundredPasses + "spl0 = spl0 * 0.5 spl1 = spl1 * 0.25\n");
    auto buf = ramp(frames);
    const auto in = buf;
    fx->process(buf, frames, 48000.0f);
    for (size_t i = 0; i < frames; ++i) {
        ASSERT_EQ(buf[2 * i], in[2 * i] * 0.5f) << i;
        ASSERT_EQ(buf[2 * i + 1], in[2 * i + 1] * 0.25f) << i;
    }
    EXPECT_FALSE(fx->over_budget());

    // A hook that outruns the limit is cut off in every frame, and still every frame runs it.
    auto expensive = audio_fx("@sample\nspl0 = 5 for i in 0..100000 { }\n");
    auto b = ramp(frames);
    const auto before = b;
    expensive->process(b, frames, 48000.0f);
    EXPECT_TRUE(expensive->over_budget());
    for (size_t i = 0; i < frames; ++i) {
        ASSERT_EQ(b[2 * i], 5.0f) << i;
        ASSERT_EQ(b[2 * i + 1], before[2 * i + 1]) << i;
    }
}

// Each of the 64 frames carries one note of its own, numbered like the frame. A frame skipped for
// lack of budget would leave a gap in the output.
TEST(ScriptMidiFx, EveryFrameRunsWithinItsOwnInstructionLimit) {
    constexpr uint32_t frames = 64;
    auto fx = midi_script(std::string("@midi_note_on\nemit_note(note + 12, velocity, 0)\n@sample\n") + kHundredPasses);
    std::vector<MidiEvent> in;
    for (uint32_t j = 0; j < frames; ++j) in.push_back({static_cast<uint8_t>(j), 100, 0, j, 0.0f});
    const auto out = run(*fx, in, frames);
    ASSERT_EQ(out.size(), in.size());
    // The script passes offset 0, yet the note comes out at frame j, because the event's own
    // offset is used when a sample hook is present.
    for (uint32_t j = 0; j < frames; ++j) EXPECT_EQ(out[j], (MidiEvent{static_cast<uint8_t>(j + 12), 100, 0, j, 0.0f}));
    EXPECT_FALSE(fx->over_budget());
}

TEST(ScriptModulatorHost, EveryFrameRunsWithinItsOwnInstructionLimit) {
    constexpr size_t frames = 64;
    // The output is the beat position itself, from 2.0 in steps of 0.25 up to 17.75. A float holds
    // each of these exactly, so equality is a fair test.
    auto m = modulator(std::string("@sample\n") + kHundredPasses + "output = beat_pos\n");
    std::vector<float> v(frames);
    m->render_block(v, frames, true, 48000.0f, 120.0, 2.0, 0.25);
    for (size_t i = 0; i < frames; ++i) ASSERT_EQ(v[i], static_cast<float>(2.0 + 0.25 * static_cast<double>(i))) << i;
    EXPECT_FALSE(m->over_budget());
}

// A call refused at the depth limit leaves its argument behind in the run that made it; the next
// run starts on an empty stack all the same, so the per-frame arithmetic stays exact for good.
TEST(ScriptAudioFx, ARefusedRecursionInTheBlockHookLeavesNothingForLaterRuns) {
    constexpr size_t frames = 8;
    // The function calls itself without end, so each block hook runs into the depth limit. A
    // thousand blocks let even a single value left behind per run pile up.
    auto fx = audio_fx("fn deeper(x) { return deeper(x + 1) }\n@block\nr = deeper(0)\n@sample\nspl0 = spl0 * 0.5\n");
    for (int block = 0; block < 1000; ++block) {
        auto buf = ramp(frames);
        const auto in = buf;
        fx->process(buf, frames, 48000.0f);
        for (size_t i = 0; i < frames; ++i) ASSERT_EQ(buf[2 * i], in[2 * i] * 0.5f) << "block " << block << " frame " << i;
    }
}

// Without a sample hook the script works on events alone, and the offset given to emit_note is a
// position in the block. The channel, 2 here, is taken over from the incoming event.
TEST(ScriptMidiFx, TransposeInEventMode) {
    auto fx = midi_script("@midi_note_on\nemit_note(note + 12, velocity, sample_offset)\n");
    auto out = run(*fx, {{60, 100, 2, 5, 0.0f}, {60, 0, 2, 10, 0.0f}});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], (MidiEvent{72, 100, 2, 5, 0.0f}));
    EXPECT_EQ(out[1], (MidiEvent{60, 0, 2, 10, 0.0f}));  // no note-off hook: passes unchanged
    // The transposed note still sounds; flushing ends it.
    EXPECT_EQ(fx->flush(), (nodes::MidiEventList{{72, 0, 2, 0, 0.0f}}));
    // The first flush takes the note off the list of sounding notes, so a second one has nothing
    // to end.
    EXPECT_TRUE(fx->flush().empty());

    // Leaves note 64 + 12 = 76 sounding, so that reset has a note to end.
    run(*fx, {{64, 90, 0, 0, 0.0f}});
    EXPECT_EQ(fx->reset(), (nodes::MidiEventList{{76, 0, 0, 0, 0.0f}}));

    // Out-of-range arguments are clamped, not refused: note 200 becomes 127, velocity -3 becomes 0
    // and offset 1000 becomes 63, the last frame of 64.
    auto clamp = midi_script("@midi_note_on\nemit_note(200, -3, 5) emit_note(1, 1, 1000)\n");
    auto c = run(*clamp, {{60, 100, 0, 0, 0.0f}});
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0], (MidiEvent{127, 0, 0, 5, 0.0f}));
    EXPECT_EQ(c[1], (MidiEvent{1, 1, 0, 63, 0.0f}));  // offsets stay inside the block

    // An emitted note with velocity 0 is the same event as a note-off, so the output equals the
    // input.
    auto off = midi_script("@midi_note_off\nemit_note(note, 0, sample_offset)\n");
    auto o = run(*off, {{50, 0, 1, 7, 0.0f}});
    EXPECT_EQ(o, (nodes::MidiEventList{{50, 0, 1, 7, 0.0f}}));
}

TEST(ScriptMidiFx, FrameModeUsesEventAndFrameOffsets) {
    auto fx = midi_script("@midi_note_on\nemit_note(note + 12, velocity, 3)\n@sample\nx = 1\n");
    // The note lands at 17, not at 3 or 20: with a sample hook the event's frame counts and the
    // offset passed to emit_note does not.
    auto out = run(*fx, {{60, 100, 4, 17, 0.0f}, {60, 0, 4, 30, 0.0f}});
    EXPECT_EQ(out, (nodes::MidiEventList{{72, 100, 4, 17, 0.0f}}));  // the note-off without a hook vanishes

    // The incoming note has no hook and vanishes, and the generated one goes to channel 0, not to
    // the input's channel 9. Two blocks show that sample_offset starts again at 0 in each.
    auto gen = midi_script("@sample\nif sample_offset == 0 { emit_note(60, 100, 0) }\n");
    for (int block = 0; block < 2; ++block)
        EXPECT_EQ(run(*gen, {{40, 100, 9, 3, 0.0f}}), (nodes::MidiEventList{{60, 100, 0, 0, 0.0f}}));

    auto late = midi_script("@midi_note_on\nseen = seen + 1 emit_note(1, 1, 0)\n@sample\nif sample_offset == 0 { "
                        "emit_note(seen, 1, 0) }\n");
    // A block of no frames emits nothing, but its note hooks still run and raise seen to 2. The
    // next block with frames shows that count as its note number.
    EXPECT_TRUE(run(*late, {{60, 100, 0, 0, 0.0f}, {61, 100, 0, 5, 0.0f}}, 0).empty());
    auto next = run(*late, {}, 4);
    EXPECT_EQ(next, (nodes::MidiEventList{{2, 1, 0, 0, 0.0f}}));  // both hooks ran in the empty block
}

TEST(ScriptMidiFx, ParametersResetAndTheFailedLoadStandIn) {
    // The note number is base + param[0], and base grows by one per note. The first note is 41 + 2
    // = 43; without the reset the second would be 44.
    auto fx = midi_script("@param[1] default=0.5\n@init\nbase = 40\n@midi_note_on\nbase = base + 1 emit_note(base + "
                      "param[0], velocity, 0)\n");
    auto p = fx->get_params();
    ASSERT_EQ(p.size(), param_count);
    EXPECT_EQ(p[1], 0.5f);
    const std::vector<float> three{2.0f, 3.0f, 4.0f};
    // A list shorter than the parameter array replaces the first three values and leaves the rest
    // as they were.
    fx->set_params(three);
    p = fx->get_params();
    EXPECT_EQ(p[0], 2.0f);
    EXPECT_EQ(p[2], 4.0f);
    EXPECT_EQ(p[3], 0.0f);
    EXPECT_EQ(run(*fx, {{0, 100, 0, 0, 0.0f}})[0].note, 43);
    fx->reset();
    // Reset runs the init hook again, so base is back at 40, while param[0] keeps its 2.
    EXPECT_EQ(run(*fx, {{0, 100, 0, 0, 0.0f}})[0].note, 43);

    for (const auto& path : {write_script("@mode: audio\n"), write_script("@mode: midi\n@sample\n1 +\n")}) {
        auto placeholder = make_script_midi_fx(path);
        ASSERT_TRUE(placeholder);
        auto* s = static_cast<ScriptMidiFx*>(placeholder.get());
        EXPECT_EQ(s->name(), "ScriptMidiFx (load failed)");
        EXPECT_TRUE(s->passthrough());
        const std::vector<MidiEvent> in{{60, 100, 3, 1, 0.5f}, {60, 0, 3, 9, 0.0f}};
        EXPECT_EQ(run(*placeholder, in), in);
        EXPECT_EQ(placeholder->get_params().size(), param_count);
    }
}

TEST(ScriptModulatorHost, ModulateGivesOneValuePerBlockAndSampleOnePerFrame) {
    auto per_block = modulator("@modulate\noutput = sin(beat_pos * TWO_PI)\n");
    // The buffer is twice as long as the block, and the marker value shows that nothing past the
    // requested frames is written.
    std::vector<float> v(64, -9.0f);
    per_block->render_block(v, 32, true, 48000.0f, 120.0, 0.3, 0.001);
    // The hook runs once with the beat position at the start of the block, so the step of 0.001
    // has no effect.
    for (size_t i = 0; i < 32; ++i) EXPECT_FLOAT_EQ(v[i], static_cast<float>(std::sin(0.3 * 2 * M_PI)));
    EXPECT_EQ(v[32], -9.0f);
    EXPECT_FLOAT_EQ(per_block->last_value(), v[0]);

    // Adding blocks * 0 reads a variable of the block hook without changing the result.
    auto per_frame = modulator("@block\nblocks = blocks + 1\n@sample\noutput = sin(beat_pos * TWO_PI) + blocks * 0\n");
    per_frame->render_block(v, 32, true, 48000.0f, 120.0, 0.3, 0.001);
    for (size_t i = 0; i < 32; ++i)
        EXPECT_FLOAT_EQ(v[i], static_cast<float>(std::sin((0.3 + i * 0.001) * 2 * M_PI))) << i;
    EXPECT_FLOAT_EQ(per_frame->last_value(), v[31]);

    auto counts = modulator("@block\nblocks = blocks + 1\n@sample\noutput = blocks\n");
    counts->render_block(v, 0, false, 48000.0f, 120.0, 0.0, 0.0);
    // With no frames there is no value to remember, so last_value stays at its initial 0.
    EXPECT_EQ(counts->last_value(), 0.0f);
    counts->render_block(v, 4, false, 48000.0f, 120.0, 0.0, 0.0);
    EXPECT_EQ(v[3], 2.0f);  // the empty render ran the block hook too
}

TEST(ScriptModulatorHost, ValuesParametersAndErrors) {
    struct ValueCase {
        const char* body;
        float expected;
    };
    // log(0) yields a finite -100 and not minus infinity. 1e39 is beyond the float range and comes
    // out as 0.
    const ValueCase cases[] = {{"output = 5", 5.0f}, {"output = log(0)", -100.0f}, {"output = 1e39", 0.0f}};
    for (const auto& c : cases) {
        auto m = modulator(std::string("@modulate\n") + c.body + "\n");
        std::vector<float> v(4);
        m->render_block(v, 4, true, 48000.0f, 120.0, 0.0, 0.0);
        EXPECT_EQ(v[3], c.expected) << c.body;
    }

    const auto path = write_script("@mode: modulator\n@param[3] min=-2 max=4\n@param[9]\n@modulate\noutput = param[3] + param[64]\n");
    auto m = ScriptModulator::create(path);
    ASSERT_TRUE(m);
    (*m)->set_param(3, 0.25f);
    (*m)->set_param(64, 9.0f);
    std::vector<float> v(2);
    (*m)->render_block(v, 2, true, 48000.0f, 120.0, 0.0, 0.0);
    // Only param[3] contributes. The write to index 64 is ignored and that slot reads 0 here, so
    // the sum is 0.25 + 0.
    EXPECT_EQ(v[0], 0.25f);
    EXPECT_EQ(script_param_ranges(path),
              (std::vector<std::tuple<uint32_t, float, float>>{{3, -2.0f, 4.0f}, {9, 0.0f, 1.0f}}));
    // An unreadable script yields an empty list of ranges, not an error.
    EXPECT_TRUE(script_param_ranges("/nonexistent/m.plfx").empty());

    auto wrong = ScriptModulator::create(write_script("@name: Fx\n@mode: audio\n"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "Script 'Fx' is Audio mode, expected Modulator");
    auto source = make_script_modulator_source(path);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->index(), 14u);
    // The source factory answers a script of the wrong mode with null; unlike create, it gives no
    // text.
    EXPECT_FALSE(make_script_modulator_source(write_script("@mode: midi\n")));
}
