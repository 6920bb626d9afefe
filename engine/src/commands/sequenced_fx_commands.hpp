#pragma once
// Sequenced effects: audio rows inside the effect of a chain slot, and the MIDI rows of a track's
// sequenced MIDI grid for that slot. Grid-wide changes on a track's effect reach the MIDI grid of
// the same slot as well; a row is addressed by its place among the rows of its own kind, so a
// row-wide change reaches the row of that kind only.

#include "commands/areas/sequenced_fx.hpp"

namespace plix::commands {

struct EngineContext;

void handle(EngineContext& ctx, cmd::AddSequencedFxRow& c);
void handle(EngineContext& ctx, cmd::RemoveSequencedFxRow& c);
void handle(EngineContext& ctx, cmd::SetSequencedFxCellActive& c);
void handle(EngineContext& ctx, cmd::SetSequencedFxStepCount& c);
void handle(EngineContext& ctx, cmd::SetSequencedFxStepLength& c);
void handle(EngineContext& ctx, cmd::SetSequencedFxRowBaseValue& c);
void handle(EngineContext& ctx, cmd::SetSequencedFxRowStepCount& c);
void handle(EngineContext& ctx, cmd::SetSequencedFxRowMute& c);
void handle(EngineContext& ctx, cmd::SetSequencedFxRowSolo& c);
void handle(EngineContext& ctx, cmd::RotateSequencedFxRow& c);
void handle(EngineContext& ctx, cmd::RandomizeSequencedFxRow& c);
void handle(EngineContext& ctx, cmd::RandomizeSequencedFxGrid& c);
void handle(EngineContext& ctx, cmd::SetSequencedFxRowValues& c);
void handle(EngineContext& ctx, cmd::SetSequencedFxRowBypass& c);
void handle(EngineContext& ctx, cmd::SetSequencedFxCellParams& c);
void handle(EngineContext& ctx, cmd::AddSequencedMidiFxRow& c);
void handle(EngineContext& ctx, cmd::RemoveSequencedMidiRow& c);
void handle(EngineContext& ctx, cmd::SetSequencedMidiStepActive& c);
void handle(EngineContext& ctx, cmd::SetSequencedMidiRowParam& c);
void handle(EngineContext& ctx, cmd::SetSequencedMidiRowStepCount& c);
void handle(EngineContext& ctx, cmd::SetSequencedMidiRowMute& c);
void handle(EngineContext& ctx, cmd::SetSequencedMidiRowSolo& c);
void handle(EngineContext& ctx, cmd::RotateSequencedMidiRow& c);
void handle(EngineContext& ctx, cmd::RandomizeSequencedMidiRow& c);
void handle(EngineContext& ctx, cmd::RandomizeSequencedMidiGrid& c);
void handle(EngineContext& ctx, cmd::SetSequencedMidiRowValues& c);
void handle(EngineContext& ctx, cmd::SetSequencedMidiRowBypass& c);

}  // namespace plix::commands
