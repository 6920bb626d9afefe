/*
 * Plays a drum synthesizer node one buffer at a time: each step publishes the transport to the
 * engine's snapshot, calls process, then appends the audio and emitted notes to a result. Frame
 * and beat carry over between calls, so successive runs on one player continue where the last
 * ended. The command helpers act on the node directly, without advancing time.
 */
#pragma once
// A drum synthesizer node driven buffer by buffer with the transport it would see in the engine,
// collecting its output and the notes it sends out at their absolute frames.

#include <cstdint>
#include <vector>

#include "commands/engine_command.hpp"
#include "engine_base/block_events.hpp"
#include "synths/zirka/zirka_synth.hpp"

namespace plix::synths::zirka::test {

inline constexpr float kSr = 48000.0f;

struct Played {
    std::vector<float> audio;  // interleaved stereo
    std::vector<std::uint64_t> note_frames;
    std::vector<core::BlockEvent> notes;  // offset holds the absolute frame
};

struct Player {
    ZirkaSynth& node;
    double tempo = 120.0;
    double beat = 0.0;
    bool playing = true;
    std::uint64_t frame = 0;
    std::vector<core::BlockEvent> midi = [] {
        std::vector<core::BlockEvent> v;
        v.reserve(8192);
        return v;
    }();

    void buffer(std::size_t frames, Played& out, std::span<const core::BlockEvent> events = {},
                std::span<const core::ParamChange> params = {},
                std::span<const core::NoteExpressionEvent> expressions = {}) {
        auto& ts = core::transport_snapshot();
        ts.playing.store(playing ? 1 : 0);
        ts.tempo.store(tempo);
        ts.beat_position.store(beat);
        // Filled with ones rather than zeros, so samples the node leaves unwritten show up in the
        // collected audio.
        std::vector<float> buf(frames * 2, 1.0f);
        nodes::ProcessArgs a;
        a.buffer = buf;
        a.events = events;
        a.param_changes = params;
        a.expressions = expressions;
        a.sample_rate = kSr;
        node.process(a);
        midi.clear();
        node.take_midi_output(midi);
        for (auto e : midi) {
            // Offsets count from the buffer's start: offset 10 in a buffer starting at frame 512
            // is recorded as 522.
            out.note_frames.push_back(frame + e.offset);
            e.offset = static_cast<std::uint32_t>(frame + e.offset);
            out.notes.push_back(e);
        }
        out.audio.insert(out.audio.end(), buf.begin(), buf.end());
        frame += frames;
        // The beat holds still while stopped, though frames go on counting. At 120 BPM, 24000
        // frames add 120 / 60 * 24000 / 48000 = 1 beat.
        if (playing) beat += tempo / 60.0 * static_cast<double>(frames) / kSr;
    }
    Played run(std::size_t total, std::size_t block = 512) {
        Played p;
        // The last buffer takes what is left: 1000 frames in blocks of 512 run as 512 and 488. The
        // block size must be above zero for the loop to advance.
        for (std::size_t done = 0; done < total; done += block) buffer(std::min(block, total - done), p);
        return p;
    }
};

inline void send(ZirkaSynth& n, auto command) { n.handle_command(commands::EngineCommand(std::move(command))); }

inline void activate(ZirkaSynth& n, std::uint64_t key = 0, double start = 0.0) {
    send(n, commands::cmd::PlayDrumSynthSlotPattern{true, key, 0, start});
}

inline void set_pattern(ZirkaSynth& n, const zirkan::Pattern& p) {
    send(n, commands::cmd::SetDrumSynthPattern{std::make_unique<zirkan::Pattern>(p), 0, std::nullopt});
}

// A pattern with every channel silent and no steps stored.
inline zirkan::Pattern empty_pattern() {
    zirkan::Pattern p = zirkan::Pattern::make_default();
    for (auto& ch : p.channels)
        for (auto& s : ch.steps) s.trigger = false;
    return p;
}

// The larger magnitude of both channels over a half-open frame range, cut at the end of the audio;
// an empty range gives 0.
inline double peak(const std::vector<float>& a, std::size_t from_frame, std::size_t to_frame) {
    double m = 0;
    for (std::size_t f = from_frame; f < to_frame && 2 * f + 1 < a.size(); ++f)
        m = std::max({m, std::abs(double(a[2 * f])), std::abs(double(a[2 * f + 1]))});
    return m;
}

}  // namespace plix::synths::zirka::test
