#pragma once
// The single consumer of the engine command channel, run on the audio thread as the first step of
// every buffer. Each command area keeps its handlers in its own file (`handle(EngineContext&,
// cmd::X&)` overloads declared in the area's header); the dispatch includes the area headers and
// hands what a handler leaves of a message to the garbage-collection thread. Every command has
// a handler; a command without one does not compile.

#include "commands/engine_context.hpp"

namespace plix::commands {

// Takes in the asset worker's results, then every queued command, without waiting.
void process_commands(EngineContext& ctx);

// Applies one command (the dispatch step of process_commands).
void apply_command(EngineContext& ctx, EngineCommand& command);

}  // namespace plix::commands
