#pragma once
// Questions to one track's instrument, its saved state, and the scratch-deck and image-synthesizer
// commands that the engine hands to the instrument whole.

#include "commands/areas/instrument_state.hpp"

namespace plix::commands {

struct EngineContext;

void handle(EngineContext& ctx, cmd::GetInstrumentNoteNames& c);
void handle(EngineContext& ctx, cmd::GetLastTouchedParam& c);
void handle(EngineContext& ctx, cmd::GetInstrumentState& c);
void handle(EngineContext& ctx, cmd::LoadInstrumentState& c);
void handle(EngineContext& ctx, cmd::SetScratchDeckGesture& c);
void handle(EngineContext& ctx, cmd::SetScratchDeckSample& c);
void handle(EngineContext& ctx, cmd::ResetScratchDeckSample& c);
void handle(EngineContext& ctx, cmd::GetScratchDeckState& c);
void handle(EngineContext& ctx, cmd::SetImageSynthImage& c);
void handle(EngineContext& ctx, cmd::ClearImageSynthImage& c);
void handle(EngineContext& ctx, cmd::GetImageSynthState& c);

}  // namespace plix::commands
