#pragma once
// A track's MIDI-effect chain, kept twice: the live effects in the mix bus and the records in the
// track, changed together.

#include "commands/areas/midi_fx_chain.hpp"

namespace plix::commands {

struct EngineContext;

void handle(EngineContext& ctx, cmd::AddMidiEffect& c);
void handle(EngineContext& ctx, cmd::RemoveMidiEffect& c);
void handle(EngineContext& ctx, cmd::SetMidiEffectParam& c);
void handle(EngineContext& ctx, cmd::SetMidiEffectBypassed& c);
void handle(EngineContext& ctx, cmd::MoveMidiEffect& c);
void handle(EngineContext& ctx, cmd::SetMidiEffectChain& c);

}  // namespace plix::commands
