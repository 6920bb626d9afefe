/*
 * Turns a chain's note events into a script's output. process() collects one call's events in
 * pending_ and then adds them to the caller's list. run() works in one of three ways: plain
 * pass-through, note hooks per input event, or frame by frame when there is a sample hook.
 * Script-made notes go through append(), which marks them in sounding_ so that flush_into() can
 * end them; events let through by pass() are not marked.
 */
#include "script/script_midi_fx.hpp"

#include "base/log.hpp"

#include <algorithm>

namespace plix::script {

ScriptMidiFx::ScriptMidiFx(std::string path, CompiledScript compiled)
    : path_(std::move(path)),
      name_(std::move(compiled.name)),
      init_(std::move(compiled.init)),
      block_(std::move(compiled.block)),
      sample_(std::move(compiled.sample)),
      note_on_(std::move(compiled.midi_note_on)),
      note_off_(std::move(compiled.midi_note_off)),
      instance_(compiled.params) {
    pending_.reserve(nodes::midi_event_room);
    instance_.load_params();
    instance_.vm->run(init_);
}

ScriptMidiFx::ScriptMidiFx() : name_("ScriptMidiFx (load failed)"), instance_({}), passthrough_(true) {
    pending_.reserve(nodes::midi_event_room);
}

// Velocity 0 selects the note-off hook. The events it emits stay in the Vm, so the caller must
// read recorded() before the next hook runs.
void ScriptMidiFx::trigger(const nodes::MidiEvent& e) {
    auto& vm = *instance_.vm;
    vm.vars[slot::note] = e.note;
    vm.vars[slot::velocity] = e.velocity;
    vm.vars[slot::sample_offset] = e.offset;
    vm.event_count = 0;
    instance_.run(e.velocity > 0 ? note_on_ : note_off_);
}

void ScriptMidiFx::pass(const nodes::MidiEvent& e) {
    // The capacity is the limit, so push_back never reallocates here; clear() in process() keeps
    // that capacity.
    if (pending_.size() == pending_.capacity()) {
        ++dropped_;
        return;
    }
    pending_.push_back(e);
}

void ScriptMidiFx::append(const ScriptEvent& e, uint8_t channel, uint32_t offset) {
    if (pending_.size() == pending_.capacity()) {
        ++dropped_;  // a dropped note-on never sounds; a dropped note-off's note ends at the next flush
        return;
    }
    // A note-on emitted with velocity 0 is treated as a note-off and clears the mark as well.
    const uint8_t velocity = e.kind == 0 ? e.velocity : 0;
    auto& held = sounding_[channel & 15];
    // bitset::set throws for a position above 127; the notes the Vm records are already limited to
    // 0..127.
    if (velocity > 0) held.set(e.note);
    else held.reset(e.note);
    pending_.push_back(nodes::MidiEvent{e.note, velocity, channel, offset, 0.0f});
}

void ScriptMidiFx::process(std::span<const nodes::MidiEvent> input, nodes::MidiEventList& out,
                           const nodes::TransportInfo& transport, uint32_t frames, float sample_rate) {
    pending_.clear();
    run(input, transport, frames, sample_rate);
    out.insert(out.end(), pending_.begin(), pending_.end());
}

void ScriptMidiFx::run(std::span<const nodes::MidiEvent> input, const nodes::TransportInfo& transport, uint32_t frames,
                       float sample_rate) {
    if (passthrough_) {
        for (const auto& e : input) pass(e);
        return;
    }
    auto& vm = *instance_.vm;
    instance_.load_params();
    vm.vars[slot::sample_rate] = sample_rate;
    vm.vars[slot::tempo] = transport.bpm;
    vm.vars[slot::beat_pos] = transport.beat;
    vm.vars[slot::frames] = frames;
    vm.vars[slot::play_state] = transport.playing ? 1.0 : 0.0;
    instance_.run(block_);
    // Offsets a script states are kept inside the block.
    const uint32_t last_frame = frames > 0 ? frames - 1 : 0;

    if (!has_hook(sample_)) {
        for (const auto& e : input) {
            trigger(e);
            // A hook that emits nothing lets the input event through unchanged. In the frame mode
            // below, input is not passed on; just what the hooks emit is.
            if (vm.event_count == 0) {
                pass(e);
                continue;
            }
            for (const auto& r : vm.recorded()) append(r, e.channel, std::min(r.offset, last_frame));
        }
        return;
    }

    size_t next = 0;
    for (uint32_t j = 0; j < frames; ++j) {
        // Relies on input sorted by offset: the loop stops at the first event that lies ahead of
        // frame j.
        while (next < input.size() && input[next].offset <= j) {
            const auto& e = input[next++];
            trigger(e);
            // The input event's own offset is used here, not the one the script stated. Notes from
            // the sample hook go out on channel 0 at the current frame.
            for (const auto& r : vm.recorded()) append(r, e.channel, e.offset);
        }
        vm.vars[slot::sample_offset] = j;
        vm.event_count = 0;
        instance_.run(sample_);
        for (const auto& r : vm.recorded()) append(r, 0, j);
    }
    // Events at or past the block's end still run their hooks, which can change the script's
    // variables, but nothing they emit is sent on.
    for (; next < input.size(); ++next) trigger(input[next]);
}

// The notes the script started end here as every other effect's do: left sounding, a bypass or a
// removal would leave them hanging.
void ScriptMidiFx::flush_into(nodes::MidiEventList& out) {
    for (uint8_t ch = 0; ch < 16; ++ch) {
        auto& held = sounding_[ch];
        if (held.none()) continue;
        for (uint8_t n = 0; n < 128; ++n)
            if (held.test(n)) out.push_back(nodes::MidiEvent{n, 0, ch, 0, 0.0f});
        held.reset();
    }
}

void ScriptMidiFx::reset_into(nodes::MidiEventList& out) {
    flush_into(out);
    if (!passthrough_) instance_.restart(init_);
}

nodes::MidiEffectPtr make_script_midi_fx(std::string_view path) {
    auto compiled = compile_for(path, ScriptMode::Midi);
    if (!compiled) {
        log::warn("[ScriptMidiFx] Failed to load '{}': {}", path, compiled.error());
        return std::make_unique<ScriptMidiFx>();
    }
    return std::make_unique<ScriptMidiFx>(std::string(path), std::move(*compiled));
}

}  // namespace plix::script
