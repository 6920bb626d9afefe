#pragma once
// What the frame logic reads of a running engine: its rate, whether its output stream died, the
// transport position, the session table of every track and the two MIDI rings. Every read is a
// lock-free look at a shared cell, so a frame never waits on the audio thread. Tests put a fake
// of their own in place of the engine.

#include "engine_base/block_events.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace plix::audio_engine {
class AudioEngine;
}

namespace plix::app::update_logic {

class EngineReadout {
public:
    virtual ~EngineReadout() = default;
    virtual float sample_rate() const = 0;
    // Set by the back end when the output stream failed or must be rebuilt.
    virtual bool stream_dead() const = 0;
    // Whether it runs on the JACK server (not on the device layer it may have fallen back to).
    virtual bool on_audio_server() const = 0;
    virtual std::uint32_t step16() const = 0;
    virtual std::uint64_t sample_position() const = 0;
    virtual double playhead_beat() const = 0;
    // How many tracks the session table holds; the rows below are valid for indices below it.
    virtual std::size_t session_rows() const = 0;
    virtual std::int32_t playing_slot(std::size_t track) const = 0;  // -1: none
    virtual bool stop_pending(std::size_t track) const = 0;
    virtual double launch_beat(std::size_t track) const = 0;
    // Appends every word waiting in the engine's MIDI-input ring (JACK only).
    virtual void take_midi_in(std::vector<std::uint32_t>& out) = 0;
    // Appends every event waiting in the engine's MIDI playback ring.
    virtual void take_midi_out(std::vector<core::MidiOutRecord>& out) = 0;
};

// The readout of a running engine; it borrows the engine, which must outlive it.
std::unique_ptr<EngineReadout> make_engine_readout(audio_engine::AudioEngine& engine);

}  // namespace plix::app::update_logic
