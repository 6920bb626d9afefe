// Sixteen script modulators, script audio effects and a script MIDI effect render steadily on an
// audio-like thread without one allocation or free, over-budget blocks included.
#include "script_fixture.hpp"

#include "script/script_fx.hpp"
#include "script/script_midi_fx.hpp"
#include "script/script_modulator.hpp"

#include <thread>

#include "../support/alloc_counter.hpp"

using namespace plix;
using namespace plix::script;
using namespace plix::script::test;

// Builds the script hosts on the test thread, then renders them block by block on a second thread
// while global counters watch for allocations and frees. Files, compilation, buffers and thread
// start all lie outside the counted span. Each block runs the modulators, then the effects in
// place on one shared buffer, then the MIDI effect with its parameters set anew.
TEST(ScriptAllocation, HostsRenderWithoutAllocating) {
    std::vector<std::unique_ptr<ScriptModulator>> mods;
    for (int i = 0; i < 16; ++i) {
        // Even modulators compute a value for each frame and odd ones one for the block, so both
        // ways of rendering are counted.
        const bool per_frame = i % 2 == 0;
        auto m = ScriptModulator::create(write_script(
            std::string("@mode: modulator\n@init\nphase = 0\n") +
            (per_frame ? "@sample\nphase = phase + param[0] / sample_rate output = sin(phase * TWO_PI)\n"
                       : "@modulate\noutput = rand() * 2 - 1\n")));
        ASSERT_TRUE(m) << m.error();
        (*m)->set_param(0, 1.0f + static_cast<float>(i));
        mods.push_back(std::move(*m));
    }
    std::vector<nodes::EffectNodePtr> effects;
    // The last body loops far past the instruction limit, which brings the cut-off path into the
    // counted blocks.
    for (const char* body : {"spl0 = spl0 * 0.5 spl1 = spl1 * 0.5",
                             "z = z + (spl0 - z) * 0.1 spl0 = z spl1 = clamp(spl1 * 4, -1, 1)",
                             "for i in 0..100000 { }"}) {
        auto fx = ScriptFx::create(write_script(std::string("@sample\n") + body + "\n"));
        ASSERT_TRUE(fx) << fx.error();
        effects.push_back(std::move(*fx));
    }
    auto midi = make_script_midi_fx(write_script(
        "@mode: midi\n@midi_note_on\nemit_note(note + 7, velocity, sample_offset + 1)\n@midi_note_off\n"
        "emit_note_off(note + 7, sample_offset)\n"));

    constexpr size_t frames = 256;
    std::vector<float> audio(2 * frames, 0.25f);
    std::vector<float> values(frames);
    nodes::MidiEventList out;
    // Capacity is taken up front and survives clear(), so the few events of a block never make the
    // list grow.
    out.reserve(1024);
    // Velocity 0 marks the second event as a note-off. Both offsets lie inside the 256 frames.
    const std::vector<nodes::MidiEvent> notes{{60, 100, 0, 3, 0.0f}, {60, 0, 0, 200, 0.0f}};
    const std::vector<float> params{0.5f, 1.0f};

    std::thread audio_thread([&] {
        auto block = [&](int i) {
            for (auto& m : mods) m->render_block(values, frames, true, 48000.0f, 120.0, i * 0.1, 1e-4);
            for (auto& fx : effects) fx->process(audio, frames, 48000.0f);
            out.clear();
            midi->set_params(params);
            midi->process(notes, out, nodes::TransportInfo{}, frames, 48000.0f);
            midi->flush_into(out);
        };
        for (int i = 0; i < 4; ++i) block(i);  // settle
        // The counters are cleared before counting starts and counting stops before the thread
        // ends, so neither settling nor thread exit is included.
        allocations = 0;
        frees = 0;
        counting = true;
        for (int i = 0; i < 200; ++i) block(i);
        counting = false;
    });
    audio_thread.join();
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    // Confirms that the endless-looking script really was cut off; without this the zero counts
    // would say nothing about that path.
    EXPECT_TRUE(static_cast<ScriptFx*>(effects[2].get())->over_budget());
}
