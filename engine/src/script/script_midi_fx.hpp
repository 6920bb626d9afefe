#pragma once
// The MIDI effect that runs a midi-mode script on a chain's note events: note hooks per input
// event, an optional per-frame "sample" hook that makes notes of its own.

#include "nodes/midi_effect.hpp"
#include "script/instance.hpp"

#include <array>
#include <bitset>
#include <string>

namespace plix::script {

class ScriptMidiFx final : public nodes::MidiEffect {
public:
    // The script must be of mode Midi.
    ScriptMidiFx(std::string path, CompiledScript compiled);
    // The stand-in for a script that failed to load: passes its input on unchanged.
    ScriptMidiFx();

    void process(std::span<const nodes::MidiEvent> input, nodes::MidiEventList& out,
                 const nodes::TransportInfo& transport, uint32_t frames, float sample_rate) override;
    // Ends the notes the script started that still sound.
    void flush_into(nodes::MidiEventList& out) override;
    void reset_into(nodes::MidiEventList& out) override;
    void set_params(std::span<const float> values) override { instance_.set_params(values); }
    std::size_t read_params(std::span<float> out) const override {
        return nodes::copy_params(out, instance_.params);
    }

    // Events (made or let through) past midi_event_room in one process call are dropped, and
    // counted here: a script in frame mode on a very long block could otherwise emit without limit.
    uint64_t dropped_events() const { return dropped_; }

    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }
    bool passthrough() const { return passthrough_; }
    bool over_budget() const { return instance_.over_budget; }

private:
    void trigger(const nodes::MidiEvent& e);
    void run(std::span<const nodes::MidiEvent> input, const nodes::TransportInfo& transport, uint32_t frames,
             float sample_rate);
    void append(const ScriptEvent& e, uint8_t channel, uint32_t offset);
    void pass(const nodes::MidiEvent& e);

    std::string path_;
    std::string name_;
    Program init_, block_, sample_, note_on_, note_off_;
    ScriptInstance instance_;
    bool passthrough_ = false;
    std::array<std::bitset<128>, 16> sounding_{};  // notes this effect started, by channel
    nodes::MidiEventList pending_;                 // one call's output, its room reserved at construction
    uint64_t dropped_ = 0;
};

// The factory's entry: the loaded effect, or the pass-through stand-in after logging
// "[ScriptMidiFx] Failed to load '{}': {}". Compiles on the calling thread.
nodes::MidiEffectPtr make_script_midi_fx(std::string_view path);

}  // namespace plix::script
